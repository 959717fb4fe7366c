#pragma once
// The registries of the KRE binding's tests: the EDIbulb binding first, then the KRE binding, as at
// start-up. Made once for the test program, read only.
#include "bindings/edibulb/EDIbulbPorts.h"
#include "bindings/kre/KREPorts.h"
#include "platform/soap/InvokeRegistry.h"
#include "platform/soap/TypeRegistry.h"

struct TKRERegistries
{
    soap::TInvokableClassRegistry interfaces;
    soap::TRemotableTypeRegistry types;
    TKRERegistries()
    {
        RegisterEDIbulbBindings(interfaces, types);
        RegisterKREBindings(interfaces, types);
    }
};

inline TKRERegistries &KRERegistries()
{
    static TKRERegistries *r = new TKRERegistries;
    return *r;
}
