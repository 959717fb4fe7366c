// The KRE binding's tables against the published figures, exactly: types by kind and
// namespace, the nine batches, the member and code texts, the data types, the aggregate
// families and the code lists.
#include "EDIbulbNamespaces.h"
#include "bindings/kre/KREPorts.h"
#include "bindings/kre/KRERegistration.h"
#include "platform/soap/TypeRegistry.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QHash>
#include <QSet>
#include <QStringList>

#include <map>
#include <string>

namespace {

using Fn = void (*)(soap::TRemotableTypeRegistry &);
// Slot b - 1 holds batch b. The Batches test indexes the array that way, so the order here is part
// of what it checks.
const Fn kBatches[] = {kre::RegisterKRETypesBatch1, kre::RegisterKRETypesBatch2, kre::RegisterKRETypesBatch3,
                       kre::RegisterKRETypesBatch4, kre::RegisterKRETypesBatch5, kre::RegisterKRETypesBatch6,
                       kre::RegisterKRETypesBatch7, kre::RegisterKRETypesBatch8, kre::RegisterKRETypesBatch9};

// The binding's types alone, in a registry of their own.
soap::TRemotableTypeRegistry &kreRegistry()
{
    // The lambda runs on the first call alone and fills one registry with all nine batches. The
    // registry is never deleted, so references handed out stay valid until the program ends.
    static soap::TRemotableTypeRegistry *r = [] {
        auto *reg = new soap::TRemotableTypeRegistry;
        for (Fn batch : kBatches)
            batch(*reg);
        return reg;
    }();
    return *r;
}

// Finds the registered entry by the address of the type info, not by name. The result points into
// a static hash that is filled once and not changed afterwards, so it stays valid. A type that
// isn't registered gives nullptr.
const soap::TRemRegEntry *entryOf(const soap::TTypeInfo &info)
{
    static QHash<const soap::TTypeInfo *, soap::TRemRegEntry> entries = [] {
        QHash<const soap::TTypeInfo *, soap::TRemRegEntry> e;
        soap::TRemotableTypeRegistry &reg = kreRegistry();
        for (std::size_t i = 0; i < reg.Count(); ++i)
            if (!e.contains(reg.Entry(i).Info)) e.insert(reg.Entry(i).Info, reg.Entry(i));
        return e;
    }();
    const auto it = entries.constFind(&info);
    return it == entries.cend() ? nullptr : &*it;
}

// Linear, case-sensitive search of the binding's table that gives the first match or nullptr.
// Batches uses it to get from a registered name back to the kind and batch number.
const kre::TKREType *typeNamed(const char *name)
{
    for (const kre::TKREType &t : kre::KRETypes())
        if (qstrcmp(t.Info->Name, name) == 0) return &t;
    return nullptr;
}

// Counts the texts that open with a bracket, the key and an equals sign: for the key ExtName, a
// text starting [ExtName= adds one. A key further on in a text is not counted.
int memberTexts(const soap::TRemRegEntry &e, const char *key)
{
    int n = 0;
    for (const auto &[member, text] : e.PropNameMap)
        n += text.startsWith(QLatin1Char('[') + QLatin1String(key) + QLatin1Char('='));
    return n;
}

// Element classes count as classes in the namespace and batch figures: 379 of kind class and 185
// of kind element make the 564 that both tables add up to.
bool isClass(const kre::TKREType &t)
{
    return qstrcmp(t.Kind, "class") == 0 || qstrcmp(t.Kind, "element") == 0;
}

// Gives the data rows as raw tab-separated lines. Blank lines and lines starting with # are
// dropped wherever they stand, and the first line left is taken as the column heads. If the file
// can't be opened, the running test is marked failed and goes on with an empty list.
QStringList tableRows(const char *file)
{
    QFile f(QStringLiteral(QUIVANE_SOURCE_DIR "/tests/bindings/kre/") + QLatin1String(file));
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
        ADD_FAILURE() << "cannot read " << file;
        return {};
    }
    QStringList rows;
    bool header = true;
    while (!f.atEnd()) {
        // readLine keeps the line end and chopped(1) takes it off, so the last row of the table
        // needs its newline too.
        const QString line = QString::fromUtf8(f.readLine()).chopped(1);
        if (line.isEmpty() || line.startsWith(u'#')) continue;
        if (header) {
            header = false;
            continue;
        }
        rows << line;
    }
    return rows;
}

} // namespace

TEST(KREFigures, TypesByKind)
{
    std::map<std::string, int> kinds;
    int externalNames = 0, withPairs = 0;
    for (const kre::TKREType &t : kre::KRETypes()) {
        ++kinds[t.Kind];
        const soap::TRemRegEntry *e = entryOf(*t.Info);
        ASSERT_TRUE(e) << t.Info->Name;
        externalNames += !e->ExtName.isEmpty();
        withPairs += !e->PropNameMap.empty();
        EXPECT_EQ(e->Name, QLatin1String(t.Info->Name));
    }
    EXPECT_EQ(kre::KRETypes().size(), 880u);
    // The whole map is compared, so a kind that isn't listed fails the test as well. The eight
    // counts add up to 880.
    EXPECT_EQ(kinds, (std::map<std::string, int>{{"class", 379},
                                                 {"element", 185},
                                                 {"enum", 98},
                                                 {"enumalias", 98},
                                                 {"boolalias", 2},
                                                 {"textalias", 2},
                                                 {"scalar", 14},
                                                 {"array", 102}}));
    EXPECT_EQ(externalNames, 134);
    // 62 of these are enumerations, the 98 lists less the 36 that CodeLists finds without entries.
    // The other 225 are types with member texts.
    EXPECT_EQ(withPairs, 287);
    // Every type once: the registry holds the 880 and the run time's own types.
    EXPECT_EQ(kreRegistry().Count(), soap::TRemotableTypeRegistry().Count() + 880);
}

TEST(KREFigures, Namespaces)
{
    struct Row
    {
        QString ns;
        // The zeros matter: found[ns] starts counting from them, and found.value gives them for a
        // namespace without types.
        int classes = 0, scalars = 0, arrays = 0, other = 0;
    };
    const Row rows[] = {
        {kre::KREMessageNamespace(), 37, 0, 10, 0},
        {QStringLiteral("urn:ebl:edibulb:xml:data:draft:ReusableAggregateBusinessInformationEntity:3"), 32, 0,
         11, 0},
        {QStringLiteral("urn:un:unece:uncefact:data:standard:ReusableAggregateBusinessInformationEntity:3"),
         368, 0, 66, 0},
        {QStringLiteral("urn:un:unece:uncefact:data:standard:QualifiedDataType:3"), 34, 0, 3, 1},
        {QStringLiteral("urn:un:unece:uncefact:data:standard:QualifiedDataType:7"), 59, 0, 0, 1},
        {QStringLiteral("urn:un:unece:uncefact:data:standard:UnqualifiedDataType:4"), 12, 7, 10, 1},
        {QStringLiteral("urn:un:unece:uncefact:data:standard:UnqualifiedDataType:8"), 12, 7, 0, 1},
        {QStringLiteral("urn:un:unece:uncefact:documentation:standard:CoreComponentType:2"), 10, 0, 2, 0},
    };
    QHash<QString, Row> found;
    QHash<QString, int> codeLists;
    for (const kre::TKREType &t : kre::KRETypes()) {
        const QString ns = QString::fromUtf8(t.Namespace);
        EXPECT_EQ(entryOf(*t.Info)->URI, ns) << t.Info->Name;
        // Code lists are tallied apart, and the continue keeps their namespaces out of found,
        // which must end with exactly eight.
        if (qstrcmp(t.Kind, "enum") == 0 || qstrcmp(t.Kind, "enumalias") == 0) {
            ++codeLists[ns];
            continue;
        }
        Row &r = found[ns];
        r.classes += isClass(t);
        r.scalars += qstrcmp(t.Kind, "scalar") == 0;
        r.arrays += qstrcmp(t.Kind, "array") == 0;
        r.other += qstrcmp(t.Kind, "boolalias") == 0 || qstrcmp(t.Kind, "textalias") == 0;
    }
    EXPECT_EQ(found.size() + codeLists.size(), 106);
    EXPECT_EQ(found.size(), 8);
    for (const Row &r : rows) {
        SCOPED_TRACE(r.ns.toStdString());
        const Row f = found.value(r.ns);
        EXPECT_EQ(f.classes, r.classes);
        EXPECT_EQ(f.scalars, r.scalars);
        EXPECT_EQ(f.arrays, r.arrays);
        EXPECT_EQ(f.other, r.other);
    }
    EXPECT_EQ(codeLists.size(), 98);
    // Enumerations and aliases are counted together here: 98 namespaces with 2 types each give the
    // 196 types of those kinds.
    for (auto it = codeLists.cbegin(); it != codeLists.cend(); ++it)
        EXPECT_EQ(it.value(), 2) << it.key().toStdString();
    // An array lies in the namespace of its items.
    for (const kre::TKREType &t : kre::KRETypes()) {
        if (qstrcmp(t.Kind, "array") == 0 && t.Info->ElementType->Kind == soap::TTypeKind::Class) {
            EXPECT_EQ(entryOf(*t.Info)->URI, entryOf(*t.Info->ElementType)->URI) << t.Info->Name;
        }
    }
}

// Each batch goes into a registry of its own, so that what it adds can be counted apart from the
// other eight. The binding's table then gives the kind of each entry and the batch it should be
// in.
TEST(KREFigures, Batches)
{
    struct Row
    {
        // The rows below fill these in order. Batch 2 has 15 classes, 65 arrays and 20 code list
        // types, together 100, with 1600 value texts and 2 member texts.
        int classes, scalars, arrays, codeLists, booleans, texts, valuePairs, memberPairs;
    };
    const Row rows[9] = {
        {0, 0, 0, 100, 0, 0, 3238, 0},  {15, 0, 65, 20, 0, 0, 1600, 2}, {66, 0, 34, 0, 0, 0, 0, 21},
        {65, 6, 3, 24, 2, 0, 1636, 33}, {90, 8, 0, 0, 0, 2, 0, 82},     {50, 0, 0, 50, 0, 0, 1190, 56},
        {98, 0, 0, 2, 0, 0, 0, 18},     {100, 0, 0, 0, 0, 0, 0, 27},    {80, 0, 0, 0, 0, 0, 0, 26},
    };
    int extNames = 0, namespaces = 0, itemNames = 0, valuePairs = 0;
    for (int b = 1; b <= 9; ++b) {
        SCOPED_TRACE(b);
        soap::TRemotableTypeRegistry reg;
        // The loop starts at this index to pass over what a new registry holds by itself. That
        // relies on the batch adding its entries at the end.
        const std::size_t builtIn = reg.Count();
        kBatches[b - 1](reg);
        Row got{};
        int types = 0;
        for (std::size_t i = builtIn; i < reg.Count(); ++i) {
            const soap::TRemRegEntry e = reg.Entry(i);
            const kre::TKREType *t = typeNamed(e.Name.toLatin1().constData());
            ASSERT_TRUE(t) << e.Name.toStdString();
            EXPECT_EQ(t->Batch, b) << t->Info->Name;
            ++types;
            got.classes += isClass(*t);
            got.scalars += qstrcmp(t->Kind, "scalar") == 0;
            got.arrays += qstrcmp(t->Kind, "array") == 0;
            got.codeLists += qstrcmp(t->Kind, "enum") == 0 || qstrcmp(t->Kind, "enumalias") == 0;
            got.booleans += qstrcmp(t->Kind, "boolalias") == 0;
            got.texts += qstrcmp(t->Kind, "textalias") == 0;
            // For an enumeration the map holds value texts, for other kinds member texts, so the
            // two are summed apart. The member column adds up to 265, the same as the 137, 125 and
            // 3 texts counted by key.
            if (qstrcmp(t->Kind, "enum") == 0)
                got.valuePairs += int(e.PropNameMap.size());
            else
                got.memberPairs += int(e.PropNameMap.size());
            extNames += memberTexts(e, "ExtName");
            namespaces += memberTexts(e, "Namespace");
            itemNames += memberTexts(e, "ArrayItemName");
        }
        valuePairs += got.valuePairs;
        const Row &r = rows[b - 1];
        // Eight batches of 100 and one of 80 give the 880 types.
        EXPECT_EQ(types, b == 9 ? 80 : 100);
        EXPECT_EQ(got.classes, r.classes);
        EXPECT_EQ(got.scalars, r.scalars);
        EXPECT_EQ(got.arrays, r.arrays);
        EXPECT_EQ(got.codeLists, r.codeLists);
        EXPECT_EQ(got.booleans, r.booleans);
        EXPECT_EQ(got.texts, r.texts);
        EXPECT_EQ(got.valuePairs, r.valuePairs);
        EXPECT_EQ(got.memberPairs, r.memberPairs);
    }
    EXPECT_EQ(valuePairs, 7664);
    EXPECT_EQ(extNames, 137);
    EXPECT_EQ(namespaces, 125);
    EXPECT_EQ(itemNames, 3);

    // The 125 attributes that register a namespace are those written without it.
    soap::TRemotableTypeRegistry &reg = kreRegistry();
    int unqualified = 0;
    for (const kre::TKREType &t : kre::KRETypes()) {
        if (qstrcmp(t.Kind, "class") != 0) continue;
        const soap::TClassInfo &c = *t.Info->Class;
        for (std::size_t i = 0; i < c.MemberCount; ++i) {
            const soap::TMemberInfo &m = c.Members[i];
            // The flag must be set for an attribute with a registered namespace and clear in every
            // other case, so the comparison catches a flag too many as well as one missing.
            const bool registered = !reg.MemberXml(c, QString::fromLatin1(m.Name)).Namespace.isEmpty();
            EXPECT_EQ(m.Unqualified, registered && m.Form == soap::TMemberForm::Attribute)
                << t.Info->Name << '.' << m.Name;
            unqualified += m.Unqualified;
        }
    }
    EXPECT_EQ(unqualified, 125);
}

// An element class must come after its parent in the table, carry the parent's name without the
// suffix and have no member texts itself. seen gathers the types passed so far, which makes the
// order checkable.
TEST(KREFigures, ElementClassesFollowTheirAggregates)
{
    int elements = 0, inheriting = 0;
    QSet<const soap::TTypeInfo *> seen;
    for (const kre::TKREType &t : kre::KRETypes()) {
        seen.insert(t.Info);
        if (qstrcmp(t.Kind, "element") != 0) continue;
        ++elements;
        const soap::TClassInfo &base = *t.Info->Class->Parent;
        EXPECT_TRUE(seen.contains(base.Type)) << t.Info->Name << " before its aggregate";
        // Four characters come off the parent's name, or five if it ends in 2: a parent named
        // CodeType2 would call for an element class named Code.
        EXPECT_EQ(QLatin1String(base.name()).chopped(QLatin1String(base.name()).endsWith(u'2') ? 5 : 4),
                  QLatin1String(t.Info->Name));
        EXPECT_TRUE(entryOf(*t.Info)->PropNameMap.empty()) << t.Info->Name;
        inheriting += !entryOf(*base.Type)->PropNameMap.empty();
    }
    EXPECT_EQ(elements, 185);
    EXPECT_EQ(inheriting, 96);
}

TEST(KREFigures, DataTypesOutsideThePortsMessages)
{
    // The data-type classes that no message of the port reaches, and their optional attributes.
    const QSet<QString> reached = {"CodeType",      "TextType",       "IDType",           "CodeType2",
                                   "DateTimeType3", "QuantityType3",  "TextType2",        "NumericType3",
                                   "IDType2",       "IndicatorType3", "DocumentCodeType2"};
    // By the Namespaces test these five hold 34 + 59 + 12 + 12 + 10 = 127 classes. Leaving out the
    // 11 reached names gives the 116 expected below.
    const QSet<QString> dataNamespaces = {
        QStringLiteral("urn:un:unece:uncefact:data:standard:QualifiedDataType:3"),
        QStringLiteral("urn:un:unece:uncefact:data:standard:QualifiedDataType:7"),
        QStringLiteral("urn:un:unece:uncefact:data:standard:UnqualifiedDataType:4"),
        QStringLiteral("urn:un:unece:uncefact:data:standard:UnqualifiedDataType:8"),
        QStringLiteral("urn:un:unece:uncefact:documentation:standard:CoreComponentType:2")};
    int classes = 0, optionalAttributes = 0, destructors = 0;
    for (const kre::TKREType &t : kre::KRETypes()) {
        if (qstrcmp(t.Kind, "class") != 0 || !dataNamespaces.contains(QString::fromUtf8(t.Namespace)) ||
            reached.contains(QLatin1String(t.Info->Name)))
            continue;
        ++classes;
        const soap::TClassInfo &c = *t.Info->Class;
        ASSERT_GT(c.MemberCount, 0u) << t.Info->Name;
        // The element's text comes first and each later member is an attribute, which is why the
        // loop below starts at 1.
        EXPECT_EQ(c.Members[0].Form, soap::TMemberForm::Text) << t.Info->Name;
        for (std::size_t i = 1; i < c.MemberCount; ++i) {
            EXPECT_EQ(c.Members[i].Form, soap::TMemberForm::Attribute) << t.Info->Name;
            optionalAttributes += c.Members[i].Optional;
        }
        // Counts the classes whose text member is itself of a class type; no destructor is looked
        // at here.
        destructors += c.Members[0].Type->Kind == soap::TTypeKind::Class;
    }
    EXPECT_EQ(classes, 116);
    EXPECT_EQ(optionalAttributes, 394);
    EXPECT_EQ(destructors, 10);
}

TEST(KREFigures, AggregateFamilies)
{
    struct Figures
    {
        int classes = 0, members = 0, required = 0, optional = 0, repeated = 0, requiredRepeated = 0;
        int booleans = 0, dateTexts = 0;
    };
    QHash<QString, Figures> byFamily;
    Figures cross;
    for (const QString &row : tableRows("aggregate_families.tsv")) {
        const QStringList cells = row.split(u'\t');
        const kre::TKREType *t = typeNamed(cells[0].toLatin1().constData());
        ASSERT_TRUE(t) << cells[0].toStdString();
        ASSERT_STREQ(t->Kind, "class");
        // The second column separates domain classes from the rest, and the third, the family, is
        // read for domain classes alone. byFamily[] adds a family at its first row, so a misspelt
        // name shows up as an extra one in the size check.
        Figures &f = cells[1] == QLatin1String("domain") ? byFamily[cells[2]] : cross;
        ++f.classes;
        const soap::TClassInfo &c = *t->Info->Class;
        for (std::size_t i = 0; i < c.MemberCount; ++i) {
            const soap::TMemberInfo &m = c.Members[i];
            ++f.members;
            const bool array = m.Type->Kind == soap::TTypeKind::DynArray;
            // These four counts split the members without overlap, by array or not and optional or
            // not, so they add up to members: 51 + 298 + 64 + 0 = 413 for the cross group. The
            // boolean and date counts run over the same members again.
            f.required += !array && !m.Optional;
            f.optional += !array && m.Optional;
            f.repeated += array && m.Optional;
            f.requiredRepeated += array && !m.Optional;
            f.booleans += m.Type->Kind == soap::TTypeKind::Boolean;
            f.dateTexts += qstrcmp(m.Type->Name, "DateMandatoryDateTimeType") == 0;
        }
    }
    EXPECT_EQ(cross.classes, 65);
    EXPECT_EQ(cross.members, 413);
    EXPECT_EQ(cross.required, 51);
    EXPECT_EQ(cross.optional, 298);
    EXPECT_EQ(cross.repeated, 64);
    EXPECT_EQ(cross.requiredRepeated, 0);

    // The numbers follow the order of the struct. In the first row 15 + 150 + 25 + 2 gives its 192
    // members.
    const struct
    {
        const char *family;
        int classes, members, required, optional, repeated, requiredRepeated, booleans, dateTexts;
    } families[] = {
        {"Project management and scheduling", 20, 192, 15, 150, 25, 2, 7, 8},
        {"Cost and earned-value reporting", 14, 168, 6, 127, 34, 1, 3, 6},
        {"Work items and bills of quantities", 7, 66, 13, 17, 36, 0, 0, 0},
        {"Tendering and procurement", 34, 184, 27, 125, 27, 5, 7, 0},
        {"Guarantees", 5, 16, 12, 3, 1, 0, 0, 0},
        {"Registrations and qualifications", 10, 47, 4, 39, 4, 0, 2, 0},
        {"Lodging and tourism facilities", 22, 210, 22, 116, 68, 4, 4, 0},
    };
    EXPECT_EQ(byFamily.size(), 7);
    for (const auto &r : families) {
        SCOPED_TRACE(r.family);
        const Figures f = byFamily.value(QLatin1String(r.family));
        EXPECT_EQ(f.classes, r.classes);
        EXPECT_EQ(f.members, r.members);
        EXPECT_EQ(f.required, r.required);
        EXPECT_EQ(f.optional, r.optional);
        EXPECT_EQ(f.repeated, r.repeated);
        EXPECT_EQ(f.requiredRepeated, r.requiredRepeated);
        EXPECT_EQ(f.booleans, r.booleans);
        EXPECT_EQ(f.dateTexts, r.dateTexts);
    }
}

TEST(KREFigures, CodeLists)
{
    int lists = 0, values = 0, withoutEntries = 0, everyValue = 0, entries = 0;
    for (const kre::TKREType &t : kre::KRETypes()) {
        const soap::TRemRegEntry &e = *entryOf(*t.Info);
        // An alias must have no texts of its own; the totals below come from the enumerations
        // alone.
        if (qstrcmp(t.Kind, "enumalias") == 0) {
            EXPECT_TRUE(e.PropNameMap.empty()) << t.Info->Name;
            continue;
        }
        if (qstrcmp(t.Kind, "enum") != 0) continue;
        ++lists;
        const std::size_t count = t.Info->Enum->Count;
        values += int(count);
        entries += int(e.PropNameMap.size());
        // These two mark the ends: lists without a text and lists with one for each value. A list
        // with no values at all would count in both. If there is none, 98 - 36 - 33 leaves 29
        // lists with texts for part of their values.
        withoutEntries += e.PropNameMap.empty();
        everyValue += e.PropNameMap.size() == count;
    }
    EXPECT_EQ(lists, 98);
    EXPECT_EQ(values, 13437);
    EXPECT_EQ(entries, 7664);
    EXPECT_EQ(withoutEntries, 36);
    EXPECT_EQ(everyValue, 33);
}
