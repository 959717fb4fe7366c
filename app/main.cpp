#include "core/Startup.h"
#include "cultivars/BROEIDm.h"
#include "trade/AflevDM.h"

int main(int argc, char **argv)
{
    TProgramParts parts;
    parts.whenConnected = {
        [] { return std::unique_ptr<QObject>(CreateDMod()); },
        [] { return std::unique_ptr<QObject>(CreateAflevDMod()); },
    };
    return RunQuivane(argc, argv, parts);
}
