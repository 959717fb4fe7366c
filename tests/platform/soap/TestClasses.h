/*
 * Declares three classes that the SOAP tests can fill, write and read back, plus two array types
 * and a shared registry. Values sit in public fields, and each class hands out its static
 * description through classInfo(), so code holding only a base reference still finds the right
 * member table. Fields with a _Specified flag are meant to be set through their Assign method,
 * which keeps value and flag together.
 */
#pragma once
// Small remotable classes described by hand, as the generator describes its own.
#include "platform/soap/TypeRegistry.h"
#include "platform/soap/XSTypes.h"

namespace SoapTest {

inline const QString kNs = QStringLiteral("urn:test:items");

// Has one member without a presence flag, FText, and one with it, Fcode. Writing Fcode directly
// leaves Fcode_Specified false.
class TItem : public soap::TRemotable
{
public:
    QString FText;
    QString Fcode;
    bool Fcode_Specified = false;
    void Assigncode(QString value)
    {
        Fcode = std::move(value);
        Fcode_Specified = true;
    }
    const soap::TClassInfo &classInfo() const override { return ClassInfo; }
    static const soap::TTypeInfo TypeInfo;
    static const soap::TClassInfo ClassInfo;
};

// Adds no data. The override matters all the same: without it an object of this class would
// describe itself as a TItem.
class TSpecialItem : public TItem
{
public:
    const soap::TClassInfo &classInfo() const override { return ClassInfo; }
    static const soap::TTypeInfo TypeInfo;
    static const soap::TClassInfo ClassInfo;
};

// Covers one member of each kind: object, object array, flag array, bytes, decimal, date and time,
// integer, and a nested holder. It owns its objects through unique_ptr, so it cannot be copied.
class THolder : public soap::TRemotable
{
public:
    ~THolder() override;
    std::unique_ptr<TItem> FItem;
    std::vector<std::unique_ptr<TItem>> FItems; // written inside a wrapper
    std::vector<bool> FFlags;
    bool FFlags_Specified = false;
    QByteArray FData;
    std::unique_ptr<soap::TXSDecimal> FAmount;
    std::unique_ptr<soap::TXSDateTime> FWhen;
    std::unique_ptr<THolder> FNext;
    bool FNext_Specified = false;
    qint64 FCount = 0;

    // An empty vector also sets the flag, which keeps an empty array apart from one that was not
    // given.
    void AssignFlags(std::vector<bool> value)
    {
        FFlags = std::move(value);
        FFlags_Specified = true;
    }
    // Takes over ownership and frees any earlier holder. A null pointer still marks the member as
    // specified.
    void AssignNext(std::unique_ptr<THolder> value)
    {
        FNext = std::move(value);
        FNext_Specified = true;
    }
    const soap::TClassInfo &classInfo() const override { return ClassInfo; }
    static const soap::TTypeInfo TypeInfo;
    static const soap::TClassInfo ClassInfo;
};

// The extern is needed because a const object at namespace scope is otherwise private to its
// source file.
extern const soap::TTypeInfo TypeInfo_Items;
extern const soap::TTypeInfo TypeInfo_Flags;

// A registry knowing the test classes.
soap::TRemotableTypeRegistry &Registry();

} // namespace SoapTest
