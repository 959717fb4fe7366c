// Compares what the binding's tables generate with the published figures: a
// class, batch, namespace or code list that the tables hold must show its
// published figures; one the tables hold in part may not exceed them.
#include "BindingFixture.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QHash>
#include <QStringList>

using namespace EdibulbTest;

namespace {

using Row = QHash<QString, QString>;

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
        const QString line = QString::fromUtf8(f.readLine()).chopped(1);
        if (line.isEmpty() || line.startsWith(u'#')) continue;
        const QStringList cells = line.split(u'\t');
        if (header.isEmpty()) {
            header = cells;
            continue;
        }
        Row r;
        for (int i = 0; i < header.size(); ++i)
            r.insert(header[i], cells.value(i));
        rows.push_back(r);
    }
    return rows;
}

QString here(const char *file)
{
    return QStringLiteral(QUIVANE_SOURCE_DIR "/tests/bindings/edibulb/") + QString::fromLatin1(file);
}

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

const TEDIbulbType *typeNamed(const QString &name)
{
    for (const auto &t : EDIbulbTypes())
        if (QString::fromLatin1(t.Info->Name) == name) return &t;
    return nullptr;
}

int num(const Row &r, const char *column)
{
    return r.value(QString::fromLatin1(column)).toInt();
}

struct Counts
{
    QHash<QString, int> byKind;
    int types = 0, memberTexts = 0, literalTexts = 0;
    QString first, last;
};

// What one batch registers, measured in a registry of its own.
Counts measureBatch(int batch)
{
    using Fn = void (*)(soap::TRemotableTypeRegistry &);
    static const Fn batches[] = {RegisterTypesBatch1,  RegisterTypesBatch2,  RegisterTypesBatch3,
                                 RegisterTypesBatch4,  RegisterTypesBatch5,  RegisterTypesBatch6,
                                 RegisterTypesBatch7,  RegisterTypesBatch8,  RegisterTypesBatch9,
                                 RegisterTypesBatch10, RegisterTypesBatch11, RegisterTypesBatch12};
    soap::TRemotableTypeRegistry reg;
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
        EXPECT_EQ(t->Batch, batch) << t->Info->Name;
        QString kind = QString::fromLatin1(t->Kind);
        if (kind == QLatin1String("element")) kind = QStringLiteral("class");
        if (kind == QLatin1String("boolalias")) kind = QStringLiteral("enumalias");
        ++c.byKind[kind];
        ++c.types;
        (kind == QLatin1String("enum") ? c.literalTexts : c.memberTexts) += int(e.PropNameMap.size());
        if (c.first.isEmpty()) c.first = e.Name;
        c.last = e.Name;
    }
    return c;
}

} // namespace

TEST(EdibulbFigures, ClassMembers)
{
    const auto keys = namespaceKeys();
    int checked = 0;
    for (const Row &r : readTable(here("published_class_figures.tsv"))) {
        const TEDIbulbType *t = typeNamed(r[QStringLiteral("class")]);
        if (!t) continue;
        ++checked;
        SCOPED_TRACE(t->Info->Name);
        EXPECT_EQ(QString::fromUtf8(t->Namespace), keys.value(r[QStringLiteral("key")]));
        const soap::TClassInfo &c = *t->Info->Class;
        int optional = 0, objects = 0, arrays = 0;
        for (std::size_t i = 0; i < c.MemberCount; ++i) {
            const soap::TMemberInfo &m = c.Members[i];
            optional += m.Optional;
            objects += m.Type->Kind == soap::TTypeKind::Class;
            arrays += m.Type->Kind == soap::TTypeKind::DynArray &&
                      m.Type->ElementType->Kind == soap::TTypeKind::Class;
        }
        EXPECT_EQ(int(c.MemberCount), num(r, "members"));
        EXPECT_EQ(optional, num(r, "optional"));
        EXPECT_EQ(objects, num(r, "objects"));
        EXPECT_EQ(arrays, num(r, "object_arrays"));
    }
    EXPECT_GT(checked, 0) << "no published class is in the tables";
}

TEST(EdibulbFigures, Batches)
{
    int complete = 0;
    for (const Row &r : readTable(here("published_batch_figures.tsv"))) {
        const int batch = num(r, "batch");
        SCOPED_TRACE(batch);
        const Counts c = measureBatch(batch);
        const std::pair<const char *, const char *> kinds[] = {
            {"class", "classes"}, {"scalar", "scalars"},         {"array", "arrays"},
            {"enum", "enums"},    {"enumalias", "enum_aliases"}, {"textalias", "text_aliases"}};
        const bool whole = c.types == num(r, "types");
        complete += whole;
        for (const auto &[kind, column] : kinds) {
            if (whole)
                EXPECT_EQ(c.byKind.value(QString::fromLatin1(kind)), num(r, column)) << column;
            else
                EXPECT_LE(c.byKind.value(QString::fromLatin1(kind)), num(r, column)) << column;
        }
        if (whole) {
            EXPECT_EQ(c.first, r[QStringLiteral("first")]);
            EXPECT_EQ(c.last, r[QStringLiteral("last")]);
            EXPECT_EQ(c.memberTexts, num(r, "member_texts"));
            EXPECT_EQ(c.literalTexts, num(r, "literal_texts"));
        } else {
            EXPECT_LT(c.types, num(r, "types"));
            EXPECT_LE(c.memberTexts, num(r, "member_texts"));
            // With all its code lists the batch registers all its literal texts.
            if (c.byKind.value(QStringLiteral("enum")) == num(r, "enums"))
                EXPECT_EQ(c.literalTexts, num(r, "literal_texts"));
            else
                EXPECT_LE(c.literalTexts, num(r, "literal_texts"));
            // A published first or last type that the tables hold keeps its place.
            for (const char *column : {"first", "last"}) {
                const QString published = r[QString::fromLatin1(column)];
                if (typeNamed(published)) {
                    EXPECT_EQ((column[0] == 'f' ? c.first : c.last).toStdString(), published.toStdString());
                }
            }
        }
    }
    EXPECT_GT(complete, 0) << "no batch is complete in the tables";
}

TEST(EdibulbFigures, Namespaces)
{
    const auto keys = namespaceKeys();
    for (const Row &r : readTable(here("published_namespace_figures.tsv"))) {
        const QString uri = keys.value(r[QStringLiteral("key")]);
        SCOPED_TRACE(r[QStringLiteral("key")].toStdString());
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
        const int total = classes + scalars + arrays + other;
        if (total == num(r, "types")) {
            EXPECT_EQ(classes, num(r, "classes"));
            EXPECT_EQ(scalars, num(r, "scalars"));
            EXPECT_EQ(arrays, num(r, "arrays"));
            EXPECT_EQ(other, num(r, "other"));
        } else {
            EXPECT_LT(total, num(r, "types"));
            EXPECT_LE(classes, num(r, "classes"));
            EXPECT_LE(scalars, num(r, "scalars"));
            EXPECT_LE(arrays, num(r, "arrays"));
            EXPECT_LE(other, num(r, "other"));
        }
    }
}

TEST(EdibulbFigures, CodeLists)
{
    auto &reg = Registry();
    int checked = 0;
    for (const Row &r : readTable(here("published_enumeration_figures.tsv"))) {
        const TEDIbulbType *t = typeNamed(r[QStringLiteral("enumeration")]);
        if (!t) continue;
        ++checked;
        SCOPED_TRACE(t->Info->Name);
        EXPECT_EQ(QString::fromLatin1(t->Kind), QStringLiteral("enum"));
        EXPECT_EQ(QString::fromUtf8(t->Namespace), r[QStringLiteral("namespace")]);
        EXPECT_EQ(t->Batch, num(r, "batch"));
        EXPECT_EQ(int(t->Info->Enum->Count), num(r, "codes"));
        if (!r[QStringLiteral("registered")].isEmpty()) {
            int registered = 0;
            for (std::size_t i = 0; i < t->Info->Enum->Count; ++i) {
                const QString name = QString::fromUtf8(t->Info->Enum->Names[i]);
                registered += reg.GetExternalPropName(*t->Info, name) != name;
            }
            EXPECT_EQ(registered, num(r, "registered"));
        }
    }
    EXPECT_GT(checked, 0);
}

TEST(EdibulbFigures, CodeListTotals)
{
    // 90 UN/ECE lists: 8180 literals, 5743 of them with a code text; 8469 code texts in all.
    auto &reg = Registry();
    int unece = 0, uneceLiterals = 0, uneceTexts = 0, texts = 0, lists = 0;
    for (const Row &r : readTable(here("published_enumeration_figures.tsv"))) {
        const TEDIbulbType *t = typeNamed(r[QStringLiteral("enumeration")]);
        if (!t) continue;
        ++lists;
        int registered = 0;
        for (std::size_t i = 0; i < t->Info->Enum->Count; ++i) {
            const QString name = QString::fromUtf8(t->Info->Enum->Names[i]);
            registered += reg.GetExternalPropName(*t->Info, name) != name;
        }
        texts += registered;
        if (r[QStringLiteral("registered")].isEmpty()) {
            ++unece;
            uneceLiterals += int(t->Info->Enum->Count);
            uneceTexts += registered;
        }
    }
    if (unece == 90) {
        EXPECT_EQ(uneceLiterals, 8180);
        EXPECT_EQ(uneceTexts, 5743);
    }
    if (lists == 111) {
        EXPECT_EQ(texts, 8469);
    }
    EXPECT_GT(lists, 0);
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
        if (c.MemberCount == 0 || c.Members[0].Form != soap::TMemberForm::Text) continue;
        ++classes;
        ++contents[int(c.Members[0].Type->Kind)];
        for (std::size_t i = 1; i < c.MemberCount; ++i) {
            const soap::TMemberInfo &m = c.Members[i];
            EXPECT_EQ(m.Form, soap::TMemberForm::Attribute) << t.Info->Name << '.' << m.Name;
            ++attributes;
            optional += m.Optional;
            const soap::TMemberXml x = reg.MemberXml(c, QString::fromLatin1(m.Name));
            if (m.Type->Kind == soap::TTypeKind::Enumeration) {
                QString uri, name;
                reg.TypeInfoToXSD(*m.Type, uri, name);
                EXPECT_EQ(x.Namespace, uri) << t.Info->Name << '.' << m.Name;
                namespaces += !x.Namespace.isEmpty();
            } else {
                EXPECT_TRUE(x.Namespace.isEmpty()) << t.Info->Name << '.' << m.Name;
            }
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
    // 1103 types: 710 classes, 167 arrays, 111 code lists, 113 enumeration aliases, 2 text aliases.
    QHash<QString, int> kinds;
    for (const auto &t : EDIbulbTypes())
        ++kinds[QString::fromLatin1(t.Kind)];
    const int classes =
        kinds[QStringLiteral("class")] + kinds[QStringLiteral("element")] + kinds[QStringLiteral("scalar")];
    const int aliases = kinds[QStringLiteral("enumalias")] + kinds[QStringLiteral("boolalias")];
    const std::pair<int, int> figures[] = {
        {int(EDIbulbTypes().size()), 1103},     {classes, 710},
        {kinds[QStringLiteral("scalar")], 14},  {kinds[QStringLiteral("array")], 167},
        {kinds[QStringLiteral("enum")], 111},   {aliases, 113},
        {kinds[QStringLiteral("textalias")], 2}};
    const bool whole = int(EDIbulbTypes().size()) == 1103;
    for (const auto &[generated, published] : figures) {
        if (whole)
            EXPECT_EQ(generated, published);
        else
            EXPECT_LE(generated, published);
    }
}
