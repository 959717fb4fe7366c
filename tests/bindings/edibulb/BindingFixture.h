/*
 * Gives the binding tests their common ground: namespace constants, one registry built on first
 * use, and helpers that turn objects into XML and back. Write and Read pass the same Registry(),
 * so the names and codes registered there govern both directions. Bare and NamespaceAt then look
 * into written bytes, the first for comparing text and the second for checking which namespace an
 * element landed in. The helpers are inline or templates, so several test sources can include
 * them.
 */
#pragma once
#include "EDIbulbNamespaces.h"
#include "bindings/edibulb/EDIbulbRegistration.h"
#include "bindings/edibulb/EDIbulbTypes.h"
#include "platform/soap/LiteralReader.h"
#include "platform/soap/LiteralWriter.h"

#include <QRegularExpression>
#include <QString>
#include <initializer_list>

namespace EdibulbTest {

inline const QString kOrder2 = EDIbulbNamespaceBase + QStringLiteral("/XML/Order:2");
inline const QString kDelivery2 = EDIbulbNamespaceBase + QStringLiteral("/XML/Delivery:2");
inline const QString kRam3 =
    QStringLiteral("urn:un:unece:uncefact:data:standard:ReusableAggregateBusinessInformationEntity:3");
inline const QString kEbram2 =
    QStringLiteral("urn:ebl:edibulb:xml:data:draft:ReusableAggregateBusinessInformationEntity:2");
inline const QString kAgencyD07A = QStringLiteral("urn:un:unece:uncefact:codelist:standard:6:3055:D07A");

// A registry filled by the twelve batches, once for the test process.
inline soap::TRemotableTypeRegistry &Registry()
{
    // The lambda runs once, at the first call. Nothing deletes the registry, so the returned
    // reference stays valid even while other statics are destroyed at exit.
    static soap::TRemotableTypeRegistry *registry = [] {
        auto *r = new soap::TRemotableTypeRegistry;
        RegisterTypesBatch1(*r);
        RegisterTypesBatch2(*r);
        RegisterTypesBatch3(*r);
        RegisterTypesBatch4(*r);
        RegisterTypesBatch5(*r);
        RegisterTypesBatch6(*r);
        RegisterTypesBatch7(*r);
        RegisterTypesBatch8(*r);
        RegisterTypesBatch9(*r);
        RegisterTypesBatch10(*r);
        RegisterTypesBatch11(*r);
        RegisterTypesBatch12(*r);
        return r;
    }();
    return *registry;
}

inline QByteArray Write(const soap::TRemotable &obj)
{
    return soap::WriteLiteralXml(obj, Registry());
}

template <class T> std::unique_ptr<T> Read(const QByteArray &xml)
{
    return soap::ReadLiteralXml<T>(xml, Registry());
}

template <class T> std::unique_ptr<T> Make()
{
    return std::make_unique<T>();
}

// The kept text of one of the messages the program exchanges (golden/<name>.xml).
inline QString GoldenPath(const char *name)
{
    return QStringLiteral(QUIVANE_SOURCE_DIR "/tests/bindings/edibulb/golden/%1.xml")
        .arg(QString::fromLatin1(name));
}

// The written text without its namespace declarations.
inline QString Bare(const QByteArray &xml)
{
    // The pattern takes the leading space too: <A xmlns="u" x="1"> becomes <A x="1">. Prefixes on
    // names stay, so callers still see text such as NS1:listAgencyID.
    static const QRegularExpression decl(QStringLiteral(" xmlns(:\\w+)?=\"[^\"]*\""));
    return QString::fromUtf8(xml).remove(decl);
}

// The namespace of the element reached from the root by the local names given.
inline QString NamespaceAt(const QByteArray &xml, std::initializer_list<const char *> path)
{
    const auto root = soap::ParseXmlTree(xml);
    const soap::TXmlNode *n = root.get();
    for (const char *name : path) {
        // The walk starts below the root, so the path must not name the root itself. A missing
        // step returns a text naming it, which then shows up in the failed comparison.
        n = n->child(QString::fromLatin1(name));
        if (!n) return QStringLiteral("(missing %1)").arg(QString::fromLatin1(name));
    }
    return n->NamespaceUri;
}

inline std::unique_ptr<IDType> Id(const QString &text)
{
    auto id = std::make_unique<IDType>();
    id->FText = text;
    return id;
}

inline std::unique_ptr<TextType2> Text2(const QString &text)
{
    auto t = std::make_unique<TextType2>();
    t->FText = text;
    return t;
}

} // namespace EdibulbTest
