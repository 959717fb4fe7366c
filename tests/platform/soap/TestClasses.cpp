/*
 * Builds the run-time descriptions of the test classes and a registry that knows them. Accessor
 * objects bind to data members through template arguments, member tables pair each accessor with
 * an XML form and a type, and each class description ties such a table to a parent class and a
 * create function. The objects refer to one another by address only, so a table can point at a
 * type defined further down. Registry() then enters the classes under their XML names at its first
 * call.
 */
#include "TestClasses.h"

namespace SoapTest {

namespace {

// Each class description holds a pointer to one instance of this template, so code that has only
// the description can make the object. The result is owned through the base class, whose virtual
// destructor lets it be deleted that way.
template <class T> std::unique_ptr<soap::TRemotable> create()
{
    return std::make_unique<T>();
}

const soap::TTextAccess<TItem, &TItem::FText> kItemText;
// A member with a _Specified flag also passes that flag and its Assign method, so a value set
// through the accessor can mark the member as present. FText above has neither.
const soap::TTextAccess<TItem, &TItem::Fcode, &TItem::Fcode_Specified, &TItem::Assigncode> kItemCode;
// The first of the two booleans is true for the members that have a _Specified flag, here code.
const soap::TMemberInfo kItemMembers[] = {
    {"Text", soap::TMemberForm::Text, &soap::TypeInfoString, false, false, &kItemText},
    {"code", soap::TMemberForm::Attribute, &soap::TypeInfoString, true, false, &kItemCode},
};

const soap::TObjectAccess<THolder, TItem, &THolder::FItem> kHolderItem;
const soap::TArrayAccess<THolder, TItem, &THolder::FItems> kHolderItems;
// The accessor goes through AssignFlags, so an array that was read but is empty can still be told
// from one that was absent.
const soap::TBooleanArrayAccess<THolder, &THolder::FFlags, &THolder::FFlags_Specified, &THolder::AssignFlags>
    kHolderFlags;
const soap::TBytesAccess<THolder, &THolder::FData> kHolderData;
const soap::TObjectAccess<THolder, soap::TXSDecimal, &THolder::FAmount> kHolderAmount;
const soap::TObjectAccess<THolder, soap::TXSDateTime, &THolder::FWhen> kHolderWhen;
// THolder is both owner and target here, which makes the description recursive: a holder can
// contain a chain of further holders.
const soap::TObjectAccess<THolder, THolder, &THolder::FNext, &THolder::FNext_Specified, &THolder::AssignNext>
    kHolderNext;
const soap::TInt64Access<THolder, &THolder::FCount> kHolderCount;
// The number of rows is repeated by hand in THolder::ClassInfo below. A row added here is not seen
// until that 8 is raised too.
const soap::TMemberInfo kHolderMembers[] = {
    {"count", soap::TMemberForm::Attribute, &soap::TypeInfoInt64, false, false, &kHolderCount},
    {"Item", soap::TMemberForm::Element, &TItem::TypeInfo, false, false, &kHolderItem},
    {"Items", soap::TMemberForm::Element, &TypeInfo_Items, false, false, &kHolderItems},
    {"Flags", soap::TMemberForm::Element, &TypeInfo_Flags, true, true, &kHolderFlags},
    {"Data", soap::TMemberForm::Element, &soap::TypeInfoBytes, false, false, &kHolderData},
    {"Amount", soap::TMemberForm::Element, &soap::TXSDecimal::TypeInfo, false, false, &kHolderAmount},
    {"When", soap::TMemberForm::Element, &soap::TXSDateTime::TypeInfo, false, false, &kHolderWhen},
    {"Next", soap::TMemberForm::Element, &THolder::TypeInfo, true, false, &kHolderNext},
};

} // namespace

const soap::TTypeInfo TItem::TypeInfo{"TItem", soap::TTypeKind::Class, &TItem::ClassInfo};
// The 2 is the length of kItemMembers. The null pointer before the create function says that there
// is no parent description.
const soap::TClassInfo TItem::ClassInfo{&TItem::TypeInfo, nullptr, &create<TItem>,
                                        kItemMembers,     2,       soap::TScalarKind::None};
const soap::TTypeInfo TSpecialItem::TypeInfo{"TSpecialItem", soap::TTypeKind::Class,
                                             &TSpecialItem::ClassInfo};
// No members of its own: the table is null with length 0, and Text and code are reached through
// the parent pointer to TItem::ClassInfo.
const soap::TClassInfo TSpecialItem::ClassInfo{
    &TSpecialItem::TypeInfo, &TItem::ClassInfo, &create<TSpecialItem>, nullptr, 0, soap::TScalarKind::None};
const soap::TTypeInfo THolder::TypeInfo{"THolder", soap::TTypeKind::Class, &THolder::ClassInfo};
const soap::TClassInfo THolder::ClassInfo{&THolder::TypeInfo, nullptr, &create<THolder>,
                                          kHolderMembers,     8,       soap::TScalarKind::None};
// For an array the last pointer gives the element type, here TItem.
const soap::TTypeInfo TypeInfo_Items{"Array_Of_TItem", soap::TTypeKind::DynArray, nullptr, nullptr,
                                     &TItem::TypeInfo};
const soap::TTypeInfo TypeInfo_Flags{"Array_Of_Boolean", soap::TTypeKind::DynArray, nullptr, nullptr,
                                     &soap::TypeInfoBoolean};

// The body runs before the members' own destructors, so the helpers receive the objects while the
// unique_ptrs still hold them. Each holder in FNext passes through this destructor in turn.
THolder::~THolder()
{
    soap::FreeItems(FItems);
    soap::FreeObject(FItem);
    soap::FreeObject(FAmount);
    soap::FreeObject(FWhen);
    soap::FreeObject(FNext);
}

soap::TRemotableTypeRegistry &Registry()
{
    // Built once, at the first call, and not deleted, so the reference stays valid even while
    // other static objects are destroyed at exit. Callers share this one registry, and an entry
    // added by one test is seen by later ones.
    static soap::TRemotableTypeRegistry *registry = [] {
        auto *r = new soap::TRemotableTypeRegistry;
        r->RegisterXSClass(TItem::ClassInfo, kNs, QStringLiteral("TItem"), QStringLiteral("Item"));
        r->RegisterXSClass(TSpecialItem::ClassInfo, kNs, QStringLiteral("TSpecialItem"),
                           QStringLiteral("Special"));
        r->RegisterXSClass(THolder::ClassInfo, kNs, QStringLiteral("THolder"), QStringLiteral("Holder"));
        r->RegisterXSInfo(TypeInfo_Items, kNs, QStringLiteral("Array_Of_TItem"));
        // Must follow the registration of THolder, because a text for an unregistered type is
        // dropped. It gives the elements inside Items the name Entry.
        r->RegisterExternalPropName(THolder::TypeInfo, QStringLiteral("Items"),
                                    QStringLiteral("[ArrayItemName='Entry']"));
        return r;
    }();
    return *registry;
}

} // namespace SoapTest
