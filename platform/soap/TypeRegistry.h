#pragma once
// The remotable-type registry: which namespace and XML name each type has,
// the XML forms of class members and the code texts of enumeration literals.

#include "platform/soap/Remotable.h"

#include <QHash>
#include <QString>

#include <mutex>
#include <utility>
#include <vector>

namespace soap {

enum TObjMultiOptions : std::uint8_t
{
    ocDefault,
    ocMultiRef,
    ocNoMultiRef
};

extern const QString XMLSchemaNameSpace;     // "http://www.w3.org/2001/XMLSchema"
extern const QString XMLSchemaInstNameSpace; // "http://www.w3.org/2001/XMLSchema-instance"
extern const QString DefaultTypeNameSpace;   // where a type used unregistered lands

struct TRemRegEntry
{
    const TTypeInfo *Info = nullptr;
    QString URI;
    QString Name;
    QString ExtName;
    bool IsScalar = false;
    TObjMultiOptions MultiRefOpt = ocDefault;
    TSerializationOptions SerializationOpt;
    std::vector<std::pair<QString, QString>> PropNameMap; // (internal name, external text)

    // ExtName when given, else Name.
    const QString &XMLName() const { return ExtName.isEmpty() ? Name : ExtName; }
};

// The options of an external text "[Key=\"value\", ...]".
struct TExternalOptions
{
    bool IsOptionText = false; // the text had the bracket form
    QString ExtName;
    QString Namespace;
    QString ArrayItemName;
};
// Parses an external text. A text without the bracket form is a plain name
// (returned with IsOptionText false and the text in ExtName).
TExternalOptions ParseExternalText(const QString &text);

// How a member of a class is written, as its registrations say.
struct TMemberXml
{
    QString Name;          // the XML name
    QString Namespace;     // a namespace of the member's own; empty when none is registered
    QString ArrayItemName; // item element name of a wrapped array; empty when none is registered
};

class TRemotableTypeRegistry
{
public:
    // A registry holding the run time's own types (text, Boolean, Int64,
    // bytes, decimal, date, time and date-time in the XML Schema namespace).
    TRemotableTypeRegistry();

    // Appends an entry for the class unless one for the class under that Name
    // exists. An empty Name stands for the class name.
    void RegisterXSClass(const TClassInfo &cls, const QString &uri, const QString &name = {},
                         const QString &extName = {}, bool isScalar = false,
                         TObjMultiOptions multiRefOpt = ocDefault);
    // The same for a type given by its type information.
    void RegisterXSInfo(const TTypeInfo &info, const QString &uri, const QString &name = {},
                        const QString &extName = {});
    // Appends the pair to the first entry of the type; a type without an entry is left alone.
    void RegisterExternalPropName(const TTypeInfo &info, const QString &internalName,
                                  const QString &externalName);
    // Stores the options on the class's first entry; a class without an entry is left alone.
    void RegisterSerializeOptions(const TClassInfo &cls, TSerializationOptions options);

    // Namespace and XML name of the type's first entry.
    bool TypeInfoToXSD(const TTypeInfo &info, QString &uri, QString &xmlName) const;
    bool IsRegistered(const TTypeInfo &info) const;
    // The first entry, in registration order, with that namespace and XML name.
    const TTypeInfo *XSDToTypeInfo(const QString &uri, const QString &xmlName) const;
    // The registered options of the class's first entry.
    TSerializationOptions SerializeOptions(const TClassInfo &cls) const;

    // Code text of a literal (or external text of a member) from the type's
    // first entry: the first pair with that internal name, else the name itself.
    QString GetExternalPropName(const TTypeInfo &info, const QString &internalName) const;
    // The internal name of the first pair whose external text equals the text
    // exactly, else the text itself.
    QString GetInternalPropName(const TTypeInfo &info, const QString &externalName) const;

    // The member's external text, searched in the class's map, then in its
    // ancestors' maps; an empty result when none has a pair for it.
    QString MemberExternalText(const TClassInfo &cls, const QString &member) const;
    TMemberXml MemberXml(const TClassInfo &cls, const QString &member) const;

    // Registers the type under DefaultTypeNameSpace when it has no entry yet.
    void EnsureRegistered(const TTypeInfo &info);

    std::size_t Count() const;
    TRemRegEntry Entry(std::size_t index) const;

private:
    const TRemRegEntry *firstEntry(const TTypeInfo &info) const;
    TRemRegEntry *firstEntry(const TTypeInfo &info);
    void appendEntry(const TTypeInfo &info, const QString &uri, const QString &name, const QString &extName,
                     bool isScalar, TObjMultiOptions multiRefOpt);

    mutable std::recursive_mutex m_lock;
    std::vector<TRemRegEntry> m_entries;
    QHash<const TTypeInfo *, std::size_t> m_firstByType; // first entry of each type
    QHash<QString, std::size_t> m_firstByXml;            // first entry of namespace + XML name
};

// The program's one registry.
TRemotableTypeRegistry &RemTypeRegistry();

} // namespace soap
