#include "bindings/edibulb/EDIbulbPorts.h"
#include "core/Startup.h"
#include "trade/ProgramParts.h"

int main(int argc, char **argv)
{
    // The web-service bindings register their ports and types before any window exists.
    RegisterEDIbulbBindings();
    const int result = RunQuivane(argc, argv, QuivaneProgramParts());
    FinalizeEDIbulbBindings();
    return result;
}
