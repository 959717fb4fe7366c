#include "core/Startup.h"
#include "cultivars/BROEIDm.h"

int main(int argc, char **argv)
{
    TProgramParts parts;
    parts.whenConnected = {
        [] { return std::unique_ptr<QObject>(CreateDMod()); },
    };
    return RunQuivane(argc, argv, parts);
}
