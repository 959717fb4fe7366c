#pragma once
#include "core/Startup.h"

// The modules and windows the program makes once the database is connected,
// in their order: the cultivar module, the purchase and sales settings, the
// trade module (with its routines and the settings' code tables), and the
// link that lets the main window follow the trade module.
TProgramParts QuivaneProgramParts();
