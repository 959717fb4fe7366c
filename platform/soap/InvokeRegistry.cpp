/*
 * Holds the descriptions of SOAP ports in one list keyed by interface ID and works out from them
 * which SOAP action a call sends. A port has to be added with RegisterInterface first: the other
 * registration calls look it up and silently do nothing when it is absent. Each public method
 * takes the same mutex for its whole run, and lookups return copies, so callers need no lock of
 * their own.
 */
#include "platform/soap/InvokeRegistry.h"

namespace soap {

// The caller must hold m_lock. The pointer leads into the vector, so a later push_back may
// invalidate it.
TIntfEntry *TInvokableClassRegistry::find(const QUuid &iid)
{
    for (TIntfEntry &e : m_entries)
        if (e.Info->IID == iid) return &e;
    return nullptr;
}

const TIntfEntry *TInvokableClassRegistry::find(const QUuid &iid) const
{
    for (const TIntfEntry &e : m_entries)
        if (e.Info->IID == iid) return &e;
    return nullptr;
}

void TInvokableClassRegistry::RegisterInterface(const TIntfMetaData &intf, const QString &ns,
                                                const QString &encoding, const QString &documentation,
                                                const QString &extName)
{
    const std::lock_guard lock(m_lock);
    if (find(intf.IID)) return;
    TIntfEntry e;
    // Only the address is stored, so the metadata must outlive the registry.
    e.Info = &intf;
    e.Namespace = ns;
    e.Encoding = encoding;
    e.Documentation = documentation;
    e.ExtName = extName;
    if (!ns.isEmpty()) e.Options.include(ioHasNamespace);
    m_entries.push_back(std::move(e));
}

void TInvokableClassRegistry::RegisterDefaultSOAPAction(const TIntfMetaData &intf, const QString &action)
{
    const std::lock_guard lock(m_lock);
    if (TIntfEntry *e = find(intf.IID)) {
        e->DefaultSOAPAction = action;
        e->Options.include(ioHasDefaultSOAPAction);
    }
}

void TInvokableClassRegistry::RegisterAllSOAPActions(const TIntfMetaData &intf, const QString &actions)
{
    const std::lock_guard lock(m_lock);
    if (TIntfEntry *e = find(intf.IID)) {
        QStringList list = actions.split(u'|');
        // The leading "|" yields an empty first part: "|a|b" splits into "", "a", "b", and
        // dropping the first puts "a" at index 0, the first method's position.
        if (!list.isEmpty() && list.first().isEmpty()) list.removeFirst();
        e->SOAPActions = list;
    }
}

void TInvokableClassRegistry::RegisterInvokeOptions(const TIntfMetaData &intf, TIntfInvokeOption option)
{
    const std::lock_guard lock(m_lock);
    if (TIntfEntry *e = find(intf.IID)) e->Options.include(option);
}

std::optional<TIntfEntry> TInvokableClassRegistry::Entry(const QUuid &iid) const
{
    const std::lock_guard lock(m_lock);
    if (const TIntfEntry *e = find(iid)) return *e;
    return std::nullopt;
}

TIntfInvokeOptions TInvokableClassRegistry::InvokeOptions(const QUuid &iid) const
{
    const std::lock_guard lock(m_lock);
    const TIntfEntry *e = find(iid);
    return e ? e->Options : TIntfInvokeOptions();
}

QString TInvokableClassRegistry::SOAPAction(const QUuid &iid, const QString &method) const
{
    const std::lock_guard lock(m_lock);
    const TIntfEntry *e = find(iid);
    if (!e) return {};
    for (std::size_t i = 0; i < e->Info->MethodCount; ++i)
        if (method == QLatin1String(e->Info->Methods[i])) {
            // A list that is too short, or an empty entry, falls through to the default action.
            if (qsizetype(i) < e->SOAPActions.size() && !e->SOAPActions[qsizetype(i)].isEmpty())
                return e->SOAPActions[qsizetype(i)];
            break;
        }
    if (e->Options.contains(ioHasDefaultSOAPAction)) {
        // replace() edits in place, so it works on a copy and the stored pattern keeps its
        // placeholder.
        QString action = e->DefaultSOAPAction;
        return action.replace(QLatin1String("%operationName%"), method);
    }
    return e->Namespace + u'#' + method;
}

std::size_t TInvokableClassRegistry::Count() const
{
    const std::lock_guard lock(m_lock);
    return m_entries.size();
}

TInvokableClassRegistry &InvRegistry()
{
    static TInvokableClassRegistry registry;
    return registry;
}

} // namespace soap
