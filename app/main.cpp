#include "bindings/edibulb/EDIbulbPorts.h"
#include "core/Startup.h"
#include "edibulb/EDIbulbCommands.h"
#include "trade/ProgramParts.h"

int main(int argc, char **argv)
{
    // The web-service bindings register their ports and types before any window exists.
    RegisterEDIbulbBindings();
    TProgramParts parts = QuivaneProgramParts();
    AddEDIbulbParts(parts);
    const int result = RunQuivane(argc, argv, parts);
    FinalizeEDIbulbBindings();
    return result;
}
