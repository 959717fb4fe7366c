/*
 * Holds the shared type descriptors, the walks along a class's parent links, and the process-wide
 * count of live objects with its destroy observer.
 */
#include "platform/soap/Remotable.h"

#include "platform/soap/ClassChain.h"

#include <atomic>

namespace soap {

namespace {
std::atomic<long> g_live{0};
std::atomic<TRemotable::DestroyObserver> g_observer{nullptr};
} // namespace

const TTypeInfo TypeInfoString{"string", TTypeKind::String};
const TTypeInfo TypeInfoBoolean{"Boolean", TTypeKind::Boolean};
const TTypeInfo TypeInfoInt64{"Int64", TTypeKind::Int64};
const TTypeInfo TypeInfoBytes{"TByteDynArray", TTypeKind::Bytes};

bool TClassInfo::inheritsFrom(const TClassInfo &other) const
{
    for (const TClassInfo *c = this; c; c = c->Parent)
        if (c == &other) return true;
    return false;
}

std::vector<const TClassInfo *> ClassChain(const TClassInfo &cls)
{
    std::vector<const TClassInfo *> chain;
    // Inserting at the front puts the root class first: Leaf under Middle under Root gives Root,
    // Middle, Leaf.
    for (const TClassInfo *c = &cls; c; c = c->Parent)
        chain.insert(chain.begin(), c);
    return chain;
}

TRemotable::TRemotable()
{
    ++g_live;
}

TRemotable::~TRemotable()
{
    --g_live;
    // The derived part is already gone, so the observer may use the pointer as an identity but
    // must not call classInfo().
    if (DestroyObserver observer = g_observer.load()) observer(this);
}

long TRemotable::LiveCount()
{
    return g_live.load();
}

TRemotable::DestroyObserver TRemotable::SetDestroyObserver(DestroyObserver observer)
{
    return g_observer.exchange(observer);
}

} // namespace soap
