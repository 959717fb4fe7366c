#include "components/PXReg.h"
