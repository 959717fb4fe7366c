#include "core/Startup.h"

#include "platform/ui/Guard.h"

int RunQuivane(int argc, char **argv)
{
    TGuardedApplication app(argc, argv);
    return 0;
}
