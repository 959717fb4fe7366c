#pragma once
// The invokable registry: the port interfaces a SOAP client can be bound to,
// with their namespaces, SOAP actions and invoke options.

#include <QString>
#include <QStringList>
#include <QUuid>

#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <vector>

namespace soap {

enum TIntfInvokeOption : std::uint8_t
{
    ioDefault,
    ioDocument,
    ioLiteral,
    ioHasDefaultSOAPAction,
    ioHasReturnParamNames,
    ioHasNamespace,
    ioIsAppServerSOAP,
    ioSOAP12,
};

template <class E> class TOptionSet
{
public:
    constexpr TOptionSet() = default;
    constexpr TOptionSet(std::initializer_list<E> opts)
    {
        for (E o : opts)
            m_bits |= 1u << o;
    }
    constexpr bool contains(E o) const { return (m_bits >> o) & 1u; }
    constexpr void include(E o) { m_bits |= 1u << o; }
    constexpr void exclude(E o) { m_bits &= ~(1u << o); }
    constexpr void set(E o, bool on) { on ? include(o) : exclude(o); }
    constexpr bool isEmpty() const { return m_bits == 0; }
    friend constexpr bool operator==(TOptionSet, TOptionSet) = default;

private:
    std::uint32_t m_bits = 0;
};

using TIntfInvokeOptions = TOptionSet<TIntfInvokeOption>;

// The invokable base: what a port interface declares of itself.
struct TIntfMetaData
{
    QUuid IID;
    const char *Name;
    const char *UnitName;
    const char *const *Methods; // operation names in declaration order
    std::size_t MethodCount;
};

struct TIntfEntry
{
    const TIntfMetaData *Info = nullptr;
    QString Namespace;
    QString Encoding;
    QString Documentation;
    QString ExtName;
    QString DefaultSOAPAction;
    QStringList SOAPActions; // per method, from RegisterAllSOAPActions
    TIntfInvokeOptions Options;
};

class TInvokableClassRegistry
{
public:
    // Adds the port; a port already registered stays as it is.
    void RegisterInterface(const TIntfMetaData &intf, const QString &ns, const QString &encoding = {},
                           const QString &documentation = {}, const QString &extName = {});
    // Stores the port's default action (also an empty one) and marks the port as having one.
    void RegisterDefaultSOAPAction(const TIntfMetaData &intf, const QString &action);
    // The actions of all methods as one text, each preceded by "|", in method order.
    void RegisterAllSOAPActions(const TIntfMetaData &intf, const QString &actions);
    void RegisterInvokeOptions(const TIntfMetaData &intf, TIntfInvokeOption option);

    std::optional<TIntfEntry> Entry(const QUuid &iid) const;
    bool IsRegistered(const QUuid &iid) const { return Entry(iid).has_value(); }
    TIntfInvokeOptions InvokeOptions(const QUuid &iid) const;
    // The action of a call: the method's own action, else the default with
    // "%operationName%" replaced, else namespace "#" method.
    QString SOAPAction(const QUuid &iid, const QString &method) const;
    std::size_t Count() const;

private:
    TIntfEntry *find(const QUuid &iid);
    const TIntfEntry *find(const QUuid &iid) const;

    mutable std::mutex m_lock;
    std::vector<TIntfEntry> m_entries;
};

// The program's one registry.
TInvokableClassRegistry &InvRegistry();

} // namespace soap
