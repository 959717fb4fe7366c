// Compares what the binding's tables generate with the published figures, exactly:
// every class, batch, namespace and code list, and the totals of the whole binding.
#include "BindingFixture.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QHash>
#include <QSet>
#include <QStringList>

#include <optional>

using namespace EdibulbTest;

namespace {

using Row = QHash<QString, QString>;

// Reads a tab-separated table: the first line that is neither blank nor a # comment names the
// columns, and each later one becomes a map from column name to cell. An unreadable file yields no
// rows, so the callers' loops would do nothing; the failure added here is what turns the test red.
std::vector<Row> readTable(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
        ADD_FAILURE() << "cannot read " << path.toStdString();
        return {};
    }
    std::vector<Row> rows;
    QStringList header;
    while (!f.atEnd()) {
        // Drops the line end. Text mode has already reduced a carriage return and line feed to one
        // character, so one is enough. The last line needs its newline as well, or its final cell
        // loses a character.
        const QString line = QString::fromUtf8(f.readLine()).chopped(1);
        if (line.isEmpty() || line.startsWith(u'#')) continue;
        const QStringList cells = line.split(u'\t');
        if (header.isEmpty()) {
            header = cells;
            continue;
        }
        Row r;
        // Runs over the header, not the cells: a short row gets empty cells for its missing
        // columns through value(), and cells beyond the header are ignored.
        for (int i = 0; i < header.size(); ++i)
            r.insert(header[i], cells.value(i));
        rows.push_back(r);
    }
    return rows;
}

QString here(const char *file)
{
    // The macro has to expand to a string literal, since it is joined with the path at compile
    // time.
    return QStringLiteral(QUIVANE_SOURCE_DIR "/tests/bindings/edibulb/") + QString::fromLatin1(file);
}

// Maps the short keys used in the figure tables to full namespace URIs. The file may write the
// common base as a placeholder, which is replaced by EDIbulbNamespaceBase, so the comparison
// follows that constant. If a key appears twice, the later row wins.
QHash<QString, QString> namespaceKeys()
{
    QHash<QString, QString> keys;
    for (const Row &r :
         readTable(QStringLiteral(QUIVANE_SOURCE_DIR "/bindings/edibulb/schema/namespaces.tsv")))
        keys.insert(r[QStringLiteral("key")],
                    QString(r[QStringLiteral("uri")])
                        .replace(QStringLiteral("${EDIbulbNamespaceBase}"), EDIbulbNamespaceBase));
    return keys;
}

// Looks for the exact name in the catalogue, one entry after another. It returns nullptr for an
// unknown name, which callers test before reading Info.
const TEDIbulbType *typeNamed(const QString &name)
{
    for (const auto &t : EDIbulbTypes())
        if (QString::fromLatin1(t.Info->Name) == name) return &t;
    return nullptr;
}

// A column that does not exist and a cell that is no number both give 0. A misspelt column name
// therefore shows up as a comparison with 0 and not as an error of its own.
int num(const Row &r, const char *column)
{
    return r.value(QString::fromLatin1(column)).toInt();
}

struct Counts
{
    // Counts per kind, after the folding done in measureBatch. The first and last names follow the
    // order of registration, and texts are split by whether the entry is an enumeration.
    QHash<QString, int> byKind;
    int types = 0, memberTexts = 0, literalTexts = 0;
    QString first, last;
};

// What one batch registers, measured in a registry of its own.
Counts measureBatch(int batch)
{
    using Fn = void (*)(soap::TRemotableTypeRegistry &);
    // Batch numbers start at 1 and the array at 0, so batch must lie between 1 and 12; batch 12
    // uses index 11.
    static const Fn batches[] = {RegisterTypesBatch1,  RegisterTypesBatch2,  RegisterTypesBatch3,
                                 RegisterTypesBatch4,  RegisterTypesBatch5,  RegisterTypesBatch6,
                                 RegisterTypesBatch7,  RegisterTypesBatch8,  RegisterTypesBatch9,
                                 RegisterTypesBatch10, RegisterTypesBatch11, RegisterTypesBatch12};
    soap::TRemotableTypeRegistry reg;
    // A new registry may already hold entries of its own. Counting them before the batch runs lets
    // the loop start at the first entry that the batch added.
    const std::size_t builtIn = reg.Count();
    batches[batch - 1](reg);
    Counts c;
    for (std::size_t i = builtIn; i < reg.Count(); ++i) {
        const soap::TRemRegEntry e = reg.Entry(i);
        const TEDIbulbType *t = typeNamed(e.Name);
        if (!t) {
            ADD_FAILURE() << e.Name.toStdString() << " is registered but not in the catalogue";
            continue;
        }
        // Ties two sources together: the batch that really registered the type and the batch
        // number the catalogue gives for it.
        EXPECT_EQ(t->Batch, batch) << t->Info->Name;
        QString kind = QString::fromLatin1(t->Kind);
        // The figures per batch have no columns for elements or Boolean aliases, so these are
        // counted as classes and enumeration aliases. WholeBinding uses the unfolded kinds.
        if (kind == QLatin1String("element")) kind = QStringLiteral("class");
        if (kind == QLatin1String("boolalias")) kind = QStringLiteral("enumalias");
        ++c.byKind[kind];
        ++c.types;
        (kind == QLatin1String("enum") ? c.literalTexts : c.memberTexts) += int(e.PropNameMap.size());
        // Set once by the first entry, while last is overwritten on each pass and so ends at the
        // final one.
        if (c.first.isEmpty()) c.first = e.Name;
        c.last = e.Name;
    }
    return c;
}

// Figures of a member-declaring class as its descriptors give them.
struct ClassFigures
{
    // Objects and objectArrays cover required and optional members alike, so they can exceed their
    // optional counterparts.
    int members = 0, optional = 0, objects = 0, objectArrays = 0;
    // These four split the optional count by the kind of member. In the totals they add up
    // exactly: 1376 + 590 + 192 + 347 = 2505.
    int optionalObjects = 0, optionalArrays = 0, optionalValues = 0, optionalTexts = 0;
    // Filled only from a table row by figuresOf; measureClass leaves it at 0.
    int memberTexts = 0;
    // A class counts as having a destructor when it holds at least one object, directly or in an
    // array.
    bool destructor() const { return objects + objectArrays > 0; }
    ClassFigures &operator+=(const ClassFigures &o)
    {
        members += o.members, optional += o.optional, objects += o.objects, objectArrays += o.objectArrays;
        optionalObjects += o.optionalObjects, optionalArrays += o.optionalArrays;
        optionalValues += o.optionalValues, optionalTexts += o.optionalTexts, memberTexts += o.memberTexts;
        return *this;
    }
};

// Counts what the class itself declares; members of a base class are not followed. The comparisons
// yield 0 or 1 and are added directly.
ClassFigures measureClass(const soap::TClassInfo &c)
{
    ClassFigures f;
    f.members = int(c.MemberCount);
    for (std::size_t i = 0; i < c.MemberCount; ++i) {
        const soap::TMemberInfo &m = c.Members[i];
        const soap::TTypeKind kind = m.Type->Kind;
        f.objects += kind == soap::TTypeKind::Class;
        // Only arrays whose elements are classes count here, whereas optionalArrays below takes an
        // array of anything. The two figures therefore need not agree for one class.
        f.objectArrays +=
            kind == soap::TTypeKind::DynArray && m.Type->ElementType->Kind == soap::TTypeKind::Class;
        if (!m.Optional) continue;
        ++f.optional;
        f.optionalObjects += kind == soap::TTypeKind::Class;
        f.optionalArrays += kind == soap::TTypeKind::DynArray;
        // Enumerations and Booleans form one group. An optional member of a kind outside the four
        // groups, such as Bytes, would raise only the optional count.
        f.optionalValues += kind == soap::TTypeKind::Enumeration || kind == soap::TTypeKind::Boolean;
        f.optionalTexts += kind == soap::TTypeKind::String;
    }
    return f;
}

// Gives a table row the same shape as measureClass gives a descriptor, so that MemberFamilies can
// add recorded and measured figures into one sum.
ClassFigures figuresOf(const Row &r)
{
    ClassFigures f;
    f.members = num(r, "members"), f.optional = num(r, "optional");
    f.objects = num(r, "objects"), f.objectArrays = num(r, "object_arrays");
    f.optionalObjects = num(r, "optional_objects"), f.optionalArrays = num(r, "optional_arrays");
    f.optionalValues = num(r, "optional_values"), f.optionalTexts = num(r, "optional_texts");
    f.memberTexts = num(r, "member_texts");
    return f;
}

// The recorded figures of classes whose descriptors have no members, keyed by class name.
// Measuring such a class gives 0 throughout, so the tests take its figures from here instead.
QHash<QString, Row> memberless()
{
    QHash<QString, Row> rows;
    for (const Row &r : readTable(here("memberless_class_figures.tsv")))
        rows.insert(r[QStringLiteral("class")], r);
    return rows;
}

// Member texts registered on a class entry, by their form.
struct MemberTexts
{
    int extName = 0, ns = 0, itemName = 0, other = 0;
};

// Sorts each text by how it begins, so a text counts once, under its first bracket. Whatever fits
// none of the three forms lands in other, which MemberTextsAndLiteralTexts requires to be 0.
MemberTexts memberTextsOf(const soap::TRemRegEntry &e)
{
    MemberTexts t;
    for (const auto &[member, text] : e.PropNameMap) {
        if (text.startsWith(QLatin1String("[ExtName=")))
            ++t.extName;
        else if (text.startsWith(QLatin1String("[Namespace=")))
            ++t.ns;
        else if (text.startsWith(QLatin1String("[ArrayItemName=")))
            ++t.itemName;
        else
            ++t.other;
    }
    return t;
}

} // namespace

TEST(EdibulbFigures, ClassMembers)
{
    const auto keys = namespaceKeys();
    const auto without = memberless();
    for (const Row &r : readTable(here("published_class_figures.tsv"))) {
        const QString name = r[QStringLiteral("class")];
        SCOPED_TRACE(name.toStdString());
        const TEDIbulbType *t = typeNamed(name);
        // Stops the whole test, because the pointer is read on the next line.
        ASSERT_TRUE(t) << "a published class is missing from the tables";
        EXPECT_EQ(QString::fromUtf8(t->Namespace), keys.value(r[QStringLiteral("key")]));
        const ClassFigures f = measureClass(*t->Info->Class);
        if (without.contains(name)) {
            // Declared without members; its published figures are recorded instead.
            EXPECT_EQ(f.members, 0);
            const ClassFigures recorded = figuresOf(without[name]);
            // The class stands in two tables, and both must tell the same figures; the descriptors
            // cannot serve as a check here since they are empty.
            EXPECT_EQ(recorded.members, num(r, "members"));
            EXPECT_EQ(recorded.optional, num(r, "optional"));
            EXPECT_EQ(recorded.objects, num(r, "objects"));
            EXPECT_EQ(recorded.objectArrays, num(r, "object_arrays"));
            // Shows that the recorded optional members fall completely into the four groups, which
            // the sums in MemberFamilies depend on.
            EXPECT_EQ(recorded.optional, recorded.optionalObjects + recorded.optionalArrays +
                                             recorded.optionalValues + recorded.optionalTexts);
            continue;
        }
        EXPECT_EQ(f.members, num(r, "members"));
        EXPECT_EQ(f.optional, num(r, "optional"));
        EXPECT_EQ(f.objects, num(r, "objects"));
        EXPECT_EQ(f.objectArrays, num(r, "object_arrays"));
    }
    // The loop above meets only classes of the published table, so a recorded name outside it
    // would go unnoticed. The kind has to be "class" because MemberFamilies skips other kinds and
    // would leave the recorded figures out.
    for (const QString &name : without.keys()) {
        const TEDIbulbType *t = typeNamed(name);
        ASSERT_TRUE(t) << name.toStdString();
        EXPECT_STREQ(t->Kind, "class") << name.toStdString();
    }
}

TEST(EdibulbFigures, Batches)
{
    for (const Row &r : readTable(here("published_batch_figures.tsv"))) {
        const int batch = num(r, "batch");
        SCOPED_TRACE(batch);
        const Counts c = measureBatch(batch);
        // Pairs each folded kind with its column. A kind that a batch does not register is looked
        // up as 0, so the table must hold 0 for it.
        const std::pair<const char *, const char *> kinds[] = {
            {"class", "classes"}, {"scalar", "scalars"},         {"array", "arrays"},
            {"enum", "enums"},    {"enumalias", "enum_aliases"}, {"textalias", "text_aliases"}};
        EXPECT_EQ(c.types, num(r, "types"));
        for (const auto &[kind, column] : kinds)
            EXPECT_EQ(c.byKind.value(QString::fromLatin1(kind)), num(r, column)) << column;
        // Together with the last name this pins both ends of the registration order, which counts
        // alone would not show.
        EXPECT_EQ(c.first, r[QStringLiteral("first")]);
        EXPECT_EQ(c.last, r[QStringLiteral("last")]);
        EXPECT_EQ(c.memberTexts, num(r, "member_texts"));
        EXPECT_EQ(c.literalTexts, num(r, "literal_texts"));
    }
}

TEST(EdibulbFigures, Namespaces)
{
    const auto keys = namespaceKeys();
    for (const Row &r : readTable(here("published_namespace_figures.tsv"))) {
        const QString uri = keys.value(r[QStringLiteral("key")]);
        SCOPED_TRACE(r[QStringLiteral("key")].toStdString());
        // A key unknown to namespaces.tsv gives an empty URI, and counting types against that
        // would say nothing about the row.
        ASSERT_FALSE(uri.isEmpty());
        int classes = 0, scalars = 0, arrays = 0, other = 0;
        for (const auto &t : EDIbulbTypes()) {
            if (QString::fromUtf8(t.Namespace) != uri) continue;
            const QString kind = QString::fromLatin1(t.Kind);
            if (kind == QLatin1String("class") || kind == QLatin1String("element"))
                ++classes;
            else if (kind == QLatin1String("scalar"))
                ++scalars;
            else if (kind == QLatin1String("array"))
                ++arrays;
            else
                ++other;
        }
        // Each matching type lands in exactly one of the four counters, so their sum is the number
        // of types in the namespace. Enumerations and aliases make up the last counter.
        EXPECT_EQ(classes + scalars + arrays + other, num(r, "types"));
        EXPECT_EQ(classes, num(r, "classes"));
        EXPECT_EQ(scalars, num(r, "scalars"));
        EXPECT_EQ(arrays, num(r, "arrays"));
        EXPECT_EQ(other, num(r, "other"));
    }
}

TEST(EdibulbFigures, CodeLists)
{
    auto &reg = Registry();
    int checked = 0;
    for (const Row &r : readTable(here("published_enumeration_figures.tsv"))) {
        const TEDIbulbType *t = typeNamed(r[QStringLiteral("enumeration")]);
        ASSERT_TRUE(t) << r[QStringLiteral("enumeration")].toStdString();
        ++checked;
        SCOPED_TRACE(t->Info->Name);
        EXPECT_EQ(QString::fromLatin1(t->Kind), QStringLiteral("enum"));
        EXPECT_EQ(QString::fromUtf8(t->Namespace), r[QStringLiteral("namespace")]);
        EXPECT_EQ(t->Batch, num(r, "batch"));
        EXPECT_EQ(int(t->Info->Enum->Count), num(r, "codes"));
        // A blank cell means that no figure is given for this single list. Such lists are checked
        // only as a group, in CodeListTotals.
        if (!r[QStringLiteral("registered")].isEmpty()) {
            int registered = 0;
            for (std::size_t i = 0; i < t->Info->Enum->Count; ++i) {
                const QString name = QString::fromUtf8(t->Info->Enum->Names[i]);
                // A literal counts when its external name differs from its own: TRY_ is written as
                // TRY and counts, while EUR is written as EUR and does not.
                registered += reg.GetExternalPropName(*t->Info, name) != name;
            }
            EXPECT_EQ(registered, num(r, "registered"));
        }
    }
    // Guards against a table that lost rows, which the loop alone would accept without complaint.
    EXPECT_EQ(checked, 111);
}

TEST(EdibulbFigures, CodeListTotals)
{
    // 90 UN/ECE lists: 8180 literals, 5743 of them with a code text; 8469 code texts in all.
    auto &reg = Registry();
    int unece = 0, uneceLiterals = 0, uneceTexts = 0, texts = 0, lists = 0;
    for (const Row &r : readTable(here("published_enumeration_figures.tsv"))) {
        const TEDIbulbType *t = typeNamed(r[QStringLiteral("enumeration")]);
        ASSERT_TRUE(t) << r[QStringLiteral("enumeration")].toStdString();
        ++lists;
        int registered = 0;
        for (std::size_t i = 0; i < t->Info->Enum->Count; ++i) {
            const QString name = QString::fromUtf8(t->Info->Enum->Names[i]);
            registered += reg.GetExternalPropName(*t->Info, name) != name;
        }
        texts += registered;
        // The blank cell is what marks a list as one of the 90. The other 21 carry their own
        // figure and are compared one by one in CodeLists; they account for the remaining 8469 -
        // 5743 = 2726 code texts.
        if (r[QStringLiteral("registered")].isEmpty()) {
            ++unece;
            uneceLiterals += int(t->Info->Enum->Count);
            uneceTexts += registered;
        }
    }
    EXPECT_EQ(lists, 111);
    EXPECT_EQ(unece, 90);
    EXPECT_EQ(uneceLiterals, 8180);
    EXPECT_EQ(uneceTexts, 5743);
    EXPECT_EQ(texts, 8469);
}

TEST(EdibulbFigures, DataTypes)
{
    // 153 simple-content classes (15 text, 15 decimal, 112 code, 11 byte contents) with 453
    // attributes, 451 of them optional; 131 code-list attributes register their list's
    // namespace, 24 members name_ the XML name "name".
    auto &reg = Registry();
    int classes = 0, attributes = 0, optional = 0, namespaces = 0, names = 0;
    QHash<int, int> contents;
    for (const auto &t : EDIbulbTypes()) {
        if (QString::fromLatin1(t.Kind) != QLatin1String("class")) continue;
        const soap::TClassInfo &c = *t.Info->Class;
        // A class has simple content when its first member is the element's text. The count must
        // be tested first, since a class without members has no Members[0].
        if (c.MemberCount == 0 || c.Members[0].Form != soap::TMemberForm::Text) continue;
        ++classes;
        // Grouped by the kind of the text member. Decimal contents appear under Class because
        // their value is held in an object.
        ++contents[int(c.Members[0].Type->Kind)];
        // Starts at 1 because index 0 is the text; everything after it must be an attribute.
        for (std::size_t i = 1; i < c.MemberCount; ++i) {
            const soap::TMemberInfo &m = c.Members[i];
            EXPECT_EQ(m.Form, soap::TMemberForm::Attribute) << t.Info->Name << '.' << m.Name;
            ++attributes;
            // Adds 1 for an optional attribute. The two left over, 453 - 451, are the unitCode
            // attributes of DurationMeasureType and DurationMeasureType2, which are written even
            // when not set.
            optional += m.Optional;
            const soap::TMemberXml x = reg.MemberXml(c, QString::fromLatin1(m.Name));
            // Written in the namespace it registers.
            EXPECT_FALSE(m.Unqualified) << t.Info->Name << '.' << m.Name;
            if (m.Type->Kind == soap::TTypeKind::Enumeration) {
                QString uri, name;
                reg.TypeInfoToXSD(*m.Type, uri, name);
                // An attribute holding a code must be registered in the namespace of its code
                // list, and the branch below requires that the others have none.
                EXPECT_EQ(x.Namespace, uri) << t.Info->Name << '.' << m.Name;
                namespaces += !x.Namespace.isEmpty();
            } else {
                EXPECT_TRUE(x.Namespace.isEmpty()) << t.Info->Name << '.' << m.Name;
            }
            // Counts the members whose C++ name carries a trailing underscore that must not reach
            // the XML.
            names += x.Name == QLatin1String("name") && QString::fromLatin1(m.Name) == QLatin1String("name_");
        }
    }
    const std::pair<int, int> figures[] = {{classes, 153},
                                           {attributes, 453},
                                           {optional, 451},
                                           {namespaces, 131},
                                           {names, 24},
                                           {contents[int(soap::TTypeKind::String)], 15},
                                           {contents[int(soap::TTypeKind::Class)], 15},
                                           {contents[int(soap::TTypeKind::Enumeration)], 112},
                                           {contents[int(soap::TTypeKind::Bytes)], 11}};
    for (const auto &[generated, published] : figures)
        EXPECT_EQ(generated, published);
}

TEST(EdibulbFigures, WholeBinding)
{
    // 1103 types: 710 classes (696 registered as classes, 14 scalar), 167 arrays, 111 code
    // lists, 113 enumeration aliases (two of them Boolean), 2 text aliases.
    QHash<QString, int> kinds;
    for (const auto &t : EDIbulbTypes())
        ++kinds[QString::fromLatin1(t.Kind)];
    // Elements are classes with a kind of their own in the catalogue: 481 + 215 = 696. With the 14
    // scalar ones that makes 710, and 710 + 167 + 111 + 113 + 2 = 1103.
    const int classes = kinds[QStringLiteral("class")] + kinds[QStringLiteral("element")];
    const std::pair<int, int> figures[] = {
        {int(EDIbulbTypes().size()), 1103},
        {classes, 696},
        {kinds[QStringLiteral("element")], 215},
        {kinds[QStringLiteral("scalar")], 14},
        {kinds[QStringLiteral("array")], 167},
        {kinds[QStringLiteral("enum")], 111},
        {kinds[QStringLiteral("enumalias")] + kinds[QStringLiteral("boolalias")], 113},
        {kinds[QStringLiteral("boolalias")], 2},
        {kinds[QStringLiteral("textalias")], 2}};
    for (const auto &[generated, published] : figures)
        EXPECT_EQ(generated, published);
}

TEST(EdibulbFigures, MemberTextsAndLiteralTexts)
{
    // 293 member texts: 150 ExtName, 133 Namespace, 10 ArrayItemName; 8469 literal texts.
    auto &reg = Registry();
    MemberTexts texts;
    int literals = 0;
    for (const auto &t : EDIbulbTypes()) {
        // The entry is found by its type descriptor's address and not by name, so the registered
        // name plays no part. The loop ends once an entry is found; a type that was not registered
        // leaves e empty and stops the test below.
        std::optional<soap::TRemRegEntry> e;
        for (std::size_t i = 0; i < reg.Count() && !e; ++i)
            if (reg.Entry(i).Info == t.Info) e = reg.Entry(i);
        ASSERT_TRUE(e) << t.Info->Name;
        // For an enumeration the map holds code texts of literals, not member texts, so its size
        // goes into a separate sum. It must reach the same 8469 that CodeListTotals finds by
        // comparing names.
        if (QString::fromLatin1(t.Kind) == QLatin1String("enum")) {
            literals += int(e->PropNameMap.size());
            continue;
        }
        const MemberTexts m = memberTextsOf(*e);
        EXPECT_EQ(m.other, 0) << t.Info->Name;
        texts.extName += m.extName, texts.ns += m.ns, texts.itemName += m.itemName;
    }
    // Classes without members register no member texts, so their recorded ones are added here, as
    // ExtName texts. Only with them does the sum reach 150.
    for (const Row &r : memberless().values())
        texts.extName += num(r, "member_texts");
    EXPECT_EQ(texts.extName, 150);
    EXPECT_EQ(texts.ns, 133);
    EXPECT_EQ(texts.itemName, 10);
    EXPECT_EQ(texts.extName + texts.ns + texts.itemName, 293);
    EXPECT_EQ(literals, 8469);
}

TEST(EdibulbFigures, MemberFamilies)
{
    // The whole binding, the closing stretch of the published per-class table and the
    // first stretch (everything before it), with the recorded figures of the classes
    // registered without members.
    const auto without = memberless();
    // The names in the published table mark the closing stretch; a declaring class outside this
    // set belongs to the first.
    QSet<QString> closing;
    for (const Row &r : readTable(here("published_class_figures.tsv")))
        closing.insert(r[QStringLiteral("class")]);
    ClassFigures all, last, first;
    int declaring = 0, destructors = 0, lastDestructors = 0, firstDestructors = 0;
    for (const auto &t : EDIbulbTypes()) {
        if (QString::fromLatin1(t.Kind) != QLatin1String("class")) continue;
        const QString name = QString::fromLatin1(t.Info->Name);
        // Recorded figures take precedence, since measuring these classes would give 0 and the
        // next line would drop them.
        const ClassFigures f =
            without.contains(name) ? figuresOf(without[name]) : measureClass(*t.Info->Class);
        if (f.members == 0) continue;
        // The expected 481 equals the number of catalogue entries of kind "class" (696 - 215), so
        // with the recorded figures no class is skipped for lack of members.
        ++declaring;
        all += f;
        destructors += f.destructor();
        // Each declaring class goes into exactly one of the two stretches, so their figures add up
        // to the whole: 1023 + 1482 = 2505 optional members and 108 + 234 = 342 destructors.
        if (closing.contains(name)) {
            last += f;
            lastDestructors += f.destructor();
        } else {
            first += f;
            firstDestructors += f.destructor();
        }
    }
    const std::pair<int, int> figures[] = {
        {declaring, 481},
        {all.optional, 2505},
        {all.optionalObjects, 1376},
        {all.optionalArrays, 590},
        {all.optionalValues, 192},
        {all.optionalTexts, 347},
        {destructors, 342},
        {int(closing.size()), 119},
        {last.members, 1150},
        {last.optional, 1023},
        {last.optionalObjects, 529},
        {last.optionalArrays, 417},
        {last.optionalValues, 42},
        {last.optionalTexts, 35},
        {last.objects, 630},
        {last.objectArrays, 428},
        {lastDestructors, 108},
        {first.optional, 1482},
        {first.optionalObjects, 847},
        {first.optionalArrays, 173},
        {first.optionalValues, 150},
        {first.optionalTexts, 312},
        {firstDestructors, 234},
    };
    // The position is printed because the pairs carry no label. It counts from 0, so "figure 6" is
    // the number of destructors in the whole binding.
    for (std::size_t i = 0; i < std::size(figures); ++i)
        EXPECT_EQ(figures[i].first, figures[i].second) << "figure " << i;
}
