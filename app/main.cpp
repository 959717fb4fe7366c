#include "core/Startup.h"
#include "trade/ProgramParts.h"

int main(int argc, char **argv)
{
    return RunQuivane(argc, argv, QuivaneProgramParts());
}
