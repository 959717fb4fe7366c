/*
 * Holds the program's one exporter, made empty on the first call.
 */
#include "trade/NotaPdfSeam.h"

TNotaPdfExporter &NotaPdfExporter()
{
    static TNotaPdfExporter exporter;
    return exporter;
}
