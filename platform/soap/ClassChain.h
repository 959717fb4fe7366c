#pragma once
// The chain of a remotable class, as the literal reader and writer walk its members.
#include "platform/soap/Remotable.h"

#include <vector>

namespace soap {

// The classes of an object from the one next to TRemotable down to its own.
std::vector<const TClassInfo *> ClassChain(const TClassInfo &cls);

} // namespace soap
