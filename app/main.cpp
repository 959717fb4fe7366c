#include "bindings/edibulb/EDIbulbPorts.h"
#include "bindings/kre/KREPorts.h"
#include "core/Startup.h"
#include "edibulb/EDIbulbCommands.h"
#include "edibulb/KRdmod.h"
#include "trade/ProgramParts.h"

int main(int argc, char **argv)
{
    // The web-service bindings register their ports and types before any window exists.
    RegisterEDIbulbBindings();
    RegisterKREBindings();
    TProgramParts parts = QuivaneProgramParts();
    AddKRdmodPart(parts);
    AddEDIbulbParts(parts);
    const int result = RunQuivane(argc, argv, parts);
    FinalizeKREBindings();
    FinalizeEDIbulbBindings();
    return result;
}
