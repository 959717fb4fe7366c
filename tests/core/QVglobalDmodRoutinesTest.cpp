/*
 * Exercises naming, record-copy, layout and file helpers, from pure text functions up to a real
 * database table and a grid. The text tests call the helpers directly. The table tests attach to a
 * fresh database, empty one table and fill it through committed SQL, so datasets opened afterwards
 * see known rows. The layout tests share a global registry form and two settings folders, which
 * have to be set up before a helper runs and let go afterwards. Message boxes are recorded instead
 * of shown, so a test can prove both a warning and its absence.
 */
#include "core/QVglobalDmodRoutines.h"
#include "tests/support/ExecSql.h"

#include "core/QVglobal.h"
#include "core/RegForm.h"
#include "platform/dataset/DataSetModel.h"
#include "platform/dataset/Table.h"
#include "platform/fb/FbConnection.h"
#include "platform/fb/FbTransaction.h"
#include "platform/grid/GridView.h"
#include "platform/grid/GridViewModel.h"
#include "tests/support/FreshDatabase.h"
#include "tests/support/TestEnv.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Gives both sides of a comparison the same type, so a failed check prints plain text.
QString str(const QVariant &v)
{
    return v.toString();
}

// --- names

TEST(IncrementNameSuffix, RaisesTheNumberAndKeepsWithinTheLength)
{
    // With strip, a number at the end is taken off, raised by one and put back: "Rose9" gives base
    // "Rose" and 10, joined by the separator to "Rose_10". A number that reads as a year stays
    // part of the name and starts a new count behind it, so "KB2024" becomes "KB20241" and not
    // "KB2025". In "LIJST2024" with length 6 the digits 20241 take five places, which leaves one
    // letter. "X" with length 1 shows that separator and number stay even when they alone exceed
    // the length.
    const struct
    {
        const char *value;
        const char *sep;
        int maxLength;
        bool strip;
        const char *expected;
    } cases[] = {
        {"Lijst", "_", 20, true, "Lijst_1"},
        {"Lijst_1", "_", 20, true, "Lijst_2"},
        {"Lijst 2024", "_", 20, true, "Lijst 2024_1"},
        {"Lijst 2024_1", "_", 20, true, "Lijst 2024_2"},
        {"Rose9", "_", 20, true, "Rose_10"},
        {"KB12", "", 15, true, "KB13"},
        {"KB", "", 15, true, "KB1"},
        {"KB2024", "", 15, true, "KB20241"},
        // the years are 2001 to 2049 only
        {"KB2000", "", 15, true, "KB2001"},
        {"KB2050", "", 15, true, "KB2051"},
        // leading zeros are not kept; a number beyond 32 bits counts as none
        {"KB007", "", 15, true, "KB8"},
        {"KB99999999999", "", 15, true, "KB1"},
        // the text before the number is shortened, never the number
        {"ABCDEFGHIJKLMNOPQRST", "_", 20, true, "ABCDEFGHIJKLMNOPQR_1"},
        {"ABCDEFGHIJKLMNOPQ_99", "_", 20, true, "ABCDEFGHIJKLMNOPQ100"},
        {"KLMNOPQRSTUVWXYZ99", "", 15, true, "KLMNOPQRSTUV100"},
        {"LIJST2024", "", 6, true, "L20241"},
        {"X", "_", 1, true, "_1"},
        // an empty text or one ending in the separator gets no separator
        {"", "_", 20, true, "1"},
        {"Lijst_", "_", 20, true, "Lijst_1"},
        // without stripping the whole text is the base
        {"Lijst 9", "_", 20, false, "Lijst 9_1"},
    };
    for (const auto &c : cases) {
        QVariant v = QString::fromUtf8(c.value);
        // The value is changed in place, so each row starts from a new variant.
        IncrementNameSuffix(v, QString::fromUtf8(c.sep), c.maxLength, c.strip);
        EXPECT_EQ(str(v), QString::fromUtf8(c.expected))
            << c.value << " sep '" << c.sep << "' max " << c.maxLength;
    }
}

// Letter case is ignored but the whole name has to match: "IDX" is not found by way of "ID". An
// empty list contains nothing.
TEST(NameInList, IgnoresLetterCase)
{
    EXPECT_TRUE(NameInList("id", {"ID", "NAME"}));
    EXPECT_TRUE(NameInList("Name", {"ID", "NAME"}));
    EXPECT_FALSE(NameInList("IDX", {"ID", "NAME"}));
    EXPECT_FALSE(NameInList("ID", {}));
}

// Base for tests on the lists table. The connection is a member, so it outlives the tables that a
// test body makes on it: locals of the body are destroyed before the fixture.
class ListsTableTest : public FreshDatabaseTest
{
protected:
    void SetUp() override
    {
        FreshDatabaseTest::SetUp();
        TFbConnectParams p;
        p.database = dbPath();
        conn.attach(p);
        // Rows that come with the fresh database would take names and change the counts, so each
        // test starts with an empty table.
        exec("DELETE FROM QUIVANEMASTER");
    }
    void exec(const QString &sql) { ExecCommitted(conn, sql); }
    // A null opm is written as SQL NULL, while an empty but non-null one would become an empty
    // text; the tests on missing values need that difference. The texts are put between quotes as
    // they are, so they must not contain an apostrophe. Both are filled in by one arg call, so a
    // percent sign in the name is not taken for a placeholder.
    void addList(const QString &name, const QString &opm = QString())
    {
        exec(QStringLiteral("INSERT INTO QUIVANEMASTER (SCHEDULE, OOGSTJAAR, OPM) VALUES ('%1', 2024, %2)")
                 .arg(name,
                      opm.isNull() ? QStringLiteral("NULL") : QLatin1Char('\'') + opm + QLatin1Char('\'')));
    }
    // Each call gives a separate dataset with its own current record, which lets a test use one as
    // source and another as target of the same table. The order on ID makes first and last follow
    // the order of insertion. Rows added after Open need a Refresh before the dataset shows them.
    std::unique_ptr<TTable> table()
    {
        auto t = std::make_unique<TTable>(conn);
        t->TableName = "QUIVANEMASTER";
        t->IndexFieldNames = "ID";
        t->GeneratorName = "QUIVANEMASTER_ID_GEN";
        t->Open();
        return t;
    }
    TFbConnection conn;
};

// The start value itself is tried first and comes back unchanged when it is free. Otherwise the
// suffix is raised until no record has the name: "Lijst 2024" is taken, "Lijst 2024_1" too, so
// "Lijst 2024_2" is the answer. Starting from "Lijst 2024_1" ends at the same name, since its
// number is raised rather than a second suffix added.
TEST_F(ListsTableTest, UniqueStringFieldValueFindsTheFirstFreeName)
{
    addList("Lijst 2024");
    addList("Lijst 2024_1");
    addList("Rose9");
    addList("ABCDEFGHIJKLMNOPQRST");
    auto t = table();
    const struct
    {
        const char *init;
        const char *expected;
    } cases[] = {
        {"Lijst 2023", "Lijst 2023"},
        {"Lijst 2024", "Lijst 2024_2"},
        {"Lijst 2024_1", "Lijst 2024_2"},
        {"lijst 2024", "lijst 2024"}, // exact comparison
        {"Rose9", "Rose_10"},
        {"ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKLMNOPQR_1"}, // within the column's 20 characters
    };
    for (const auto &c : cases)
        EXPECT_EQ(UniqueStringFieldValue("SCHEDULE", "ID", "_", *t, QString::fromUtf8(c.init)),
                  QString::fromUtf8(c.expected))
            << c.init;

    // Only the records that pass the filter count.
    TField *schedule = t->FieldByName("SCHEDULE");
    // With "Lijst 2024_1" hidden by the filter that name counts as free, so the answer is one
    // lower than before. The field pointer belongs to the table and follows its current record, so
    // the filter reads the record being judged.
    t->SetFilter([schedule](TDataSet &) { return schedule->AsString() != "Lijst 2024_1"; });
    t->SetFiltered(true);
    EXPECT_EQ(UniqueStringFieldValue("SCHEDULE", "ID", "_", *t, QString("Lijst 2024")), "Lijst 2024_1");
    // A search that walks through the records with the controls disabled has to enable them again,
    // or views on this table would stop following it.
    EXPECT_FALSE(t->ControlsDisabled());
}

TEST_F(ListsTableTest, UniqueStringFieldValueCountsAnEmptyValueAsTakenWhenARecordHasNone)
{
    addList("A", "x");
    {
        // The only record has OPM "x", so an empty value is still free and is returned as it is.
        // The inner scope closes this table before more rows are added.
        auto t = table();
        EXPECT_EQ(UniqueStringFieldValue("OPM", "ID", "_", *t, QString()), "");
    }
    addList("B"); // OPM null
    addList("C", "1");
    auto t = table();
    // Record B has no OPM, which makes the empty value taken. An empty base gets no separator, so
    // the next candidate is "1"; record C has that, which leaves "2".
    EXPECT_EQ(UniqueStringFieldValue("OPM", "ID", "_", *t, QString()), "2");
}

TEST_F(ListsTableTest, CopyRecordFieldsAddsACopyWithAUniqueName)
{
    addList("Lijst 2024", "tulpen");
    addList("Lijst 2025", "lelies");
    auto source = table();
    auto target = table();
    target->Last(); // the copy is of the list target stands on
    // The source opens on its first record, "Lijst 2024", while the target stands on the last. The
    // checks below find the source on "Lijst 2025", so the call has moved it to the target's
    // record before copying. The name is taken by the original and gets "_1". The excluded name is
    // given as "id" to show that letter case does not matter there.
    ASSERT_TRUE(CopyRecordFields(*target, *source, "ID", "ID", "SCHEDULE", "_", {"id"}, true));
    EXPECT_EQ(source->FieldByName("SCHEDULE")->AsString(), "Lijst 2025");
    EXPECT_EQ(target->State(), TDataSetState::dsBrowse);
    EXPECT_EQ(target->FieldByName("SCHEDULE")->AsString(), "Lijst 2025_1");
    EXPECT_EQ(target->FieldByName("OPM")->AsString(), "lelies");
    EXPECT_EQ(target->FieldByName("OOGSTJAAR")->AsInteger(), 2024);
    // The key is excluded from the copy, so the new record gets its number from the generator,
    // above that of the original.
    EXPECT_GT(target->FieldByName("ID")->AsInteger(), source->FieldByName("ID")->AsInteger());

    // Excluded fields stay empty; without post the record stays in insert.
    ASSERT_TRUE(CopyRecordFields(*target, *source, "ID", QString(), "SCHEDULE", "_", {"ID", "opm"}, false));
    EXPECT_EQ(target->State(), TDataSetState::dsInsert);
    EXPECT_TRUE(target->FieldByName("OPM")->IsNull());
    target->Cancel();
    // Two lists were added and one copy was posted. The second copy was cancelled before a post,
    // so it does not count.
    EXPECT_EQ(target->RecordCount(), 3);
}

TEST_F(ListsTableTest, CopyRecordFieldsRefusesAnEmptySourceAndCancelsOnAnError)
{
    auto source = table();
    auto target = table();
    // Without a source record there is nothing to copy: the call returns false and has not left
    // the target in insert.
    EXPECT_FALSE(CopyRecordFields(*target, *source, "ID", QString(), "SCHEDULE", "_", {"ID"}, true));
    EXPECT_EQ(target->State(), TDataSetState::dsBrowse);

    addList("Lijst 2024");
    // Both tables were opened while the table was still empty, so they have to read it again to
    // see the new list.
    source->Refresh();
    target->Refresh();
    // A field the target lacks: the insert is undone, the error passes on.
    EXPECT_THROW(CopyRecordFields(*target, *source, "ID", QString(), "NOSUCHFIELD", "_", {"ID"}, true),
                 EDatabaseError);
    EXPECT_EQ(target->State(), TDataSetState::dsBrowse);
    // A post the database refuses (duplicate key) leaves nothing behind either.
    EXPECT_ANY_THROW(CopyRecordFields(*target, *source, "ID", QString(), QString(), "_", {}, true));
    EXPECT_EQ(target->State(), TDataSetState::dsBrowse);
    target->Refresh();
    EXPECT_EQ(target->RecordCount(), 1);
}

// A grid over the real table: the rows it shows, sorts, groups and sums, and
// its layout kept between two views.
TEST_F(ListsTableTest, AGridOverTheListsTableSortsGroupsSumsAndKeepsItsLayout)
{
    // The layout is saved in a settings folder, so the folder variables must be filled before the
    // grid is saved.
    InitQVglobal(SystemBaseFolders());
    exec("INSERT INTO QUIVANEMASTER (SCHEDULE, OOGSTJAAR) VALUES ('Lijst A', 2023)");
    exec("INSERT INTO QUIVANEMASTER (SCHEDULE, OOGSTJAAR) VALUES ('Lijst C', 2024)");
    // List B is added after C, so the order of ID differs from the order of names and a sort by
    // name can be told from the table's own order.
    exec("INSERT INTO QUIVANEMASTER (SCHEDULE, OOGSTJAAR) VALUES ('Lijst B', 2024)");
    exec("INSERT INTO QUIVANEMASTER (SCHEDULE, OOGSTJAAR) VALUES ('Lijst D', 2025)");
    auto t = table();
    // Table, model and grids are declared in the order in which they depend on each other; they
    // are destroyed in reverse, so a grid does not outlive the model it shows.
    TDataSetModel model(t.get());
    static const TGridColumnDef columns[] = {{.field = "ID"},
                                             {.field = "SCHEDULE", .caption = "Lijst"},
                                             {.field = "OOGSTJAAR", .caption = "Jaar"},
                                             {.field = "OPM"}};
    static const TGridSummaryDef summaries[] = {
        {.column = "SCHEDULE", .kind = TGridSummaryKind::Count, .format = "0 lijsten"},
        {.column = "OOGSTJAAR", .kind = TGridSummaryKind::Sum, .format = "0"},
        {.column = "SCHEDULE",
         .kind = TGridSummaryKind::Count,
         .format = "0 lijsten",
         .place = TGridSummaryPlace::GroupRow},
    };
    const TGridViewDef def{
        .columns = columns, .summaries = summaries, .options = {.showFooter = true, .keyField = "ID"}};
    // Reads the data rows in the order in which the grid shows them, leaving out group rows.
    const auto names = [](const TGridView &g) {
        QStringList out;
        for (int r : g.rows())
            out << g.cellText(r, "SCHEDULE");
        return out;
    };
    // Takes the top level of the view model. Once the grid is grouped these are the group rows,
    // with the caption, the value and the group summary in one text.
    const auto groups = [](const TGridView &g) {
        QStringList out;
        for (int r = 0; r < g.viewModel()->rowCount(); ++r)
            out << g.viewModel()->index(r, 0).data().toString();
        return out;
    };

    TGridView grid;
    grid.setDefinition(def);
    grid.setModel(&model);
    EXPECT_EQ(names(grid), (QStringList{"Lijst A", "Lijst C", "Lijst B", "Lijst D"}));
    EXPECT_EQ(grid.footerText("SCHEDULE"), "4 lijsten");
    // The footer adds the years as plain numbers: 2023 + 2024 + 2024 + 2025 = 8096.
    EXPECT_EQ(grid.footerText("OOGSTJAAR"), "8096");
    grid.setSortKeys({{"SCHEDULE", Qt::DescendingOrder}});
    grid.groupByColumn("OOGSTJAAR");
    grid.setColumnVisible("OPM", false);
    EXPECT_EQ(groups(grid),
              (QStringList{"Jaar : 2023 (1 lijsten)", "Jaar : 2024 (2 lijsten)", "Jaar : 2025 (1 lijsten)"}));
    // The years come first, in ascending order, and the descending sort works within a year: 2024
    // gives C before B. The result equals the unsorted order only because of how the rows were
    // added.
    EXPECT_EQ(names(grid), (QStringList{"Lijst A", "Lijst C", "Lijst B", "Lijst D"}));
    SaveGridLayout("Lijstenbeheer", grid);

    TGridView restored;
    restored.setDefinition(def);
    restored.setModel(&model);
    // Definition and model are set first, because a layout is laid over columns that already
    // exist. The footer is checked too, to show that the summaries of the definition survive the
    // restore.
    RestoreGridLayout("Lijstenbeheer", restored);
    EXPECT_EQ(groups(restored), groups(grid));
    EXPECT_EQ(names(restored), names(grid));
    EXPECT_FALSE(restored.columnVisible("OPM"));
    EXPECT_EQ(restored.footerText("OOGSTJAAR"), "8096");
}

// --- layouts

class LayoutTest : public ::testing::Test
{
protected:
    // Brings registry and folders back to a known start. InitQVglobal comes first because the
    // folder names used below are empty or old until then. Deleting the value puts the roaming
    // choice back to its default, and removing both folders keeps a layout from an earlier test
    // from being found.
    void SetUp() override
    {
        InitQVglobal(SystemBaseFolders());
        regForm = std::make_unique<TRegForm>();
        RegForm = regForm.get();
        RegForm->Reg->DeleteValue("cxPropertiesStoredRoaming");
        QDir(RoamingFolder + "gridviews").removeRecursively();
        QDir(LocalFolder + "gridviews").removeRecursively();
    }
    void TearDown() override
    {
        // The global pointer does not own the form, so it is cleared before the form is destroyed
        // and does not point at freed memory in between.
        RegForm = nullptr;
        regForm.reset();
    }
    std::unique_ptr<TRegForm> regForm;
    TestEnv::ScriptedMessages messages;
};

const TGridColumnDef kColumns[] = {
    {.field = "NAME", .width = 120},
    {.field = "YEAR_NR", .caption = "Jaar"},
    {.field = "QTY", .caption = "Aantal"},
    {.field = "REMARK", .caption = "Opmerking"},
};
// Equal to the columns above but for the last, so a layout saved with one set partly fits the
// other.
const TGridColumnDef kOtherColumns[] = {
    {.field = "NAME", .width = 120},
    {.field = "YEAR_NR", .caption = "Jaar"},
    {.field = "QTY", .caption = "Aantal"},
    {.field = "EXTRA"},
};

// Builds six rows whose header labels are the field names. YEAR_NR alternates between 2020 and
// 2021, which gives two groups of three; the other cells hold field name and row number, such as
// "NAME3". The model takes over the items.
std::unique_ptr<QStandardItemModel> rowsModel(const QStringList &fields)
{
    auto m = std::make_unique<QStandardItemModel>(0, int(fields.size()));
    m->setHorizontalHeaderLabels(fields);
    for (int r = 0; r < 6; ++r) {
        QList<QStandardItem *> row;
        for (const QString &f : fields)
            row << new QStandardItem(f == "YEAR_NR" ? QString::number(2020 + r % 2) : f + QString::number(r));
        m->appendRow(row);
    }
    return m;
}

TEST_F(LayoutTest, FoldersFollowTheRoamingSetting)
{
    EXPECT_EQ(LayoutBaseFolder(), RoamingFolder);
    EXPECT_EQ(GridLayoutFolder(), RoamingFolder + "gridviews/");
    // The folder was removed in SetUp, so its presence here shows that asking for the path also
    // creates it.
    EXPECT_TRUE(QDir(RoamingFolder + "gridviews").exists());
    // No restart or new form is needed: the setting is read again at the next call.
    RegForm->Reg->WriteBool("cxPropertiesStoredRoaming", false);
    EXPECT_EQ(LayoutBaseFolder(), LocalFolder);
    EXPECT_EQ(GridLayoutFolder(), LocalFolder + "gridviews/");
    EXPECT_TRUE(QDir(LocalFolder + "gridviews").exists());
}

TEST_F(LayoutTest, GridLayoutRoundTripWithGroupingSortingAndAHiddenColumn)
{
    auto model = rowsModel({"NAME", "YEAR_NR", "QTY", "REMARK"});
    TGridView saved;
    saved.setDefinition({.columns = kColumns});
    saved.setModel(model.get());
    // Each change departs from the definition, so a restore that skipped one of them would show up
    // as the default value below.
    saved.groupByColumn("YEAR_NR");
    saved.setSortKeys({{"NAME", Qt::DescendingOrder}});
    saved.setColumnVisible("REMARK", false);
    saved.setColumnWidth("QTY", 123);
    saved.moveColumn("QTY", 0);
    SaveGridLayout("Lijsten", saved);
    EXPECT_TRUE(messages->shown.isEmpty());
    EXPECT_TRUE(QFile::exists(RoamingFolder + "gridviews/Lijsten.ini"));

    TGridView restored;
    restored.setDefinition({.columns = kColumns});
    restored.setModel(model.get());
    RestoreGridLayout("Lijsten", restored);
    EXPECT_EQ(restored.groupKeys(), (QList<TGridSortKey>{{"YEAR_NR", Qt::AscendingOrder}}));
    EXPECT_EQ(restored.sortKeys(), (QList<TGridSortKey>{{"NAME", Qt::DescendingOrder}}));
    EXPECT_FALSE(restored.columnVisible("REMARK"));
    EXPECT_TRUE(restored.columnVisible("NAME"));
    EXPECT_EQ(restored.columnWidth("QTY"), 123);
    EXPECT_EQ(restored.columnPosition("QTY"), 0);

    // A view of other columns takes what it has and keeps the rest.
    auto otherModel = rowsModel({"NAME", "YEAR_NR", "QTY", "EXTRA"});
    TGridView other;
    other.setDefinition({.columns = kOtherColumns});
    other.setModel(otherModel.get());
    // The layout knows REMARK, which this view lacks, and does not know EXTRA. The unknown entry
    // is passed over without adding a column, and EXTRA keeps its default, visible.
    RestoreGridLayout("Lijsten", other);
    EXPECT_EQ(other.columnCount(), 4);
    EXPECT_EQ(other.groupKeys(), restored.groupKeys());
    EXPECT_TRUE(other.columnVisible("EXTRA"));
    EXPECT_EQ(other.columnWidth("QTY"), 123);

    // Each save writes the layout anew.
    saved.ungroupColumn("YEAR_NR");
    saved.setColumnVisible("REMARK", true);
    SaveGridLayout("Lijsten", saved);
    // This view still has the grouping and the hidden column of the first restore. Both have to
    // disappear, so a restore also takes away what the layout no longer has.
    RestoreGridLayout("Lijsten", restored);
    EXPECT_TRUE(restored.groupKeys().isEmpty());
    EXPECT_TRUE(restored.columnVisible("REMARK"));
}

TEST_F(LayoutTest, AMissingOrDamagedLayoutLeavesTheView)
{
    auto model = rowsModel({"NAME", "YEAR_NR", "QTY", "REMARK"});
    TGridView view;
    view.setDefinition({.columns = kColumns});
    view.setModel(model.get());
    // A sort key that no layout mentions serves as the mark: if a failed restore cleared or half
    // changed the view, the key would be gone.
    view.setSortKeys({{"QTY", Qt::AscendingOrder}});
    RestoreGridLayout("Geen", view);
    QFile damaged(GridLayoutFolder() + "Kapot.ini");
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write("\x01\x02 geen layout");
    damaged.close();
    RestoreGridLayout("Kapot", view);
    EXPECT_EQ(view.sortKeys(), (QList<TGridSortKey>{{"QTY", Qt::AscendingOrder}}));
    EXPECT_TRUE(messages->shown.isEmpty());
}

TEST_F(LayoutTest, LayoutsOfTheRoamingFolderAreNotSeenFromTheLocalOne)
{
    auto model = rowsModel({"NAME", "YEAR_NR", "QTY", "REMARK"});
    TGridView saved;
    saved.setDefinition({.columns = kColumns});
    saved.setModel(model.get());
    saved.setColumnVisible("REMARK", false);
    SaveGridLayout("Lijsten", saved);

    RegForm->Reg->WriteBool("cxPropertiesStoredRoaming", false);
    TGridView view;
    view.setDefinition({.columns = kColumns});
    view.setModel(model.get());
    RestoreGridLayout("Lijsten", view);
    EXPECT_TRUE(view.columnVisible("REMARK"));
    // Looking for a layout in the local folder neither copies the roaming one nor writes a new
    // file.
    EXPECT_FALSE(QFile::exists(LocalFolder + "gridviews/Lijsten.ini"));
}

TEST_F(LayoutTest, AGridLayoutThatCannotBeWrittenGivesTheWarning)
{
    auto model = rowsModel({"NAME", "YEAR_NR", "QTY", "REMARK"});
    TGridView view;
    view.setDefinition({.columns = kColumns});
    view.setModel(model.get());
    // A folder cannot be opened for writing as a file, which makes the save fail on any platform
    // without changing permissions.
    ASSERT_TRUE(QDir().mkpath(GridLayoutFolder() + "Bezet.ini")); // a folder in the file's place
    SaveGridLayout("Bezet", view);
    ASSERT_EQ(messages->shown.size(), 1);
    EXPECT_EQ(messages->shown[0].type, TMsgDlgType::mtWarning);
    EXPECT_EQ(messages->shown[0].buttons, TMsgDlgButtons(mbOK));
    // The warning gives the bare file name without its folder, and the save returns normally
    // instead of throwing.
    EXPECT_EQ(messages->shown[0].text, "Kan bestand:\r\n\r\nBezet.ini\r\n\r\nvoor onthouden beeldarchief "
                                       "layout instellingen niet opslaan.\r\n"
                                       "(waarschijnlijk fout/instelling in virusscanner Kaspersky of AVG)\r\n"
                                       "Pas evt. de instellingen van uw virusscanner aan.");
}

// --- report-link settings

class TTestReportLink : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString ReportTitle MEMBER ReportTitle)
    Q_PROPERTY(QString FooterRight MEMBER FooterRight)
    Q_PROPERTY(bool Shading MEMBER Shading)
    Q_PROPERTY(TOrientation Orientation MEMBER Orientation)
    Q_PROPERTY(int Copies MEMBER Copies)
    Q_PROPERTY(qlonglong Counter MEMBER Counter)
    Q_PROPERTY(double LeftMargin MEMBER LeftMargin)
    Q_PROPERTY(QColor ShadeColor MEMBER ShadeColor)
public:
    // Registered with the meta-object system below, so that code which knows the properties only
    // by name can also handle this type.
    enum TOrientation
    {
        poPortrait,
        poLandscape
    };
    Q_ENUM(TOrientation)

    QString ReportTitle = "Cultivar gegevens tabel";
    QString FooterRight = "Pagina [Page #] van [Total Pages]";
    bool Shading = true;
    TOrientation Orientation = poLandscape;
    int Copies = 1;
    qlonglong Counter = 0;
    double LeftMargin = 12.5;
    QColor ShadeColor = QColor(Qt::lightGray);
    // Counts the calls of restoreDefaults. It is not a property and is left out of the comparison,
    // so it is neither stored nor able to make two equal links differ.
    int resets = 0;

    // Callable by name through the meta-object. The defaults come from a fresh object, so the
    // member initialisers stay the single place where they are written. A QObject cannot be
    // copied, hence the assignments one by one; a new property has to be added here, in
    // userSettings and in the comparison.
    Q_INVOKABLE void restoreDefaults()
    {
        TTestReportLink d;
        ReportTitle = d.ReportTitle;
        FooterRight = d.FooterRight;
        Shading = d.Shading;
        Orientation = d.Orientation;
        Copies = d.Copies;
        Counter = d.Counter;
        LeftMargin = d.LeftMargin;
        ShadeColor = d.ShadeColor;
        ++resets;
    }
    // Every value differs from its default and several test a limit: 40000 does not fit in 16
    // signed bits, 10000000000 not in 32 bits, and the euro sign is outside Latin-1. 7.25 is exact
    // in binary, so comparing it with == after a round trip is sound.
    void userSettings()
    {
        ReportTitle = QString(300, QLatin1Char('x')); // beyond a short text
        FooterRight = "Blad € [Page #]";
        Shading = false;
        Orientation = poPortrait;
        Copies = 40000;
        Counter = 10000000000LL;
        LeftMargin = 7.25;
        ShadeColor = QColor(10, 20, 30);
    }
    bool operator==(const TTestReportLink &o) const
    {
        return ReportTitle == o.ReportTitle && FooterRight == o.FooterRight && Shading == o.Shading &&
               Orientation == o.Orientation && Copies == o.Copies && Counter == o.Counter &&
               LeftMargin == o.LeftMargin && ShadeColor == o.ShadeColor;
    }
};

TEST_F(LayoutTest, ReportLinkSettingsStandardAndUser)
{
    // SetUp empties only the grid folders, so user settings left by an earlier run have to be
    // removed here.
    QFile::remove(RoamingFolder + "CultivartabelSettings.str");
    const TTestReportLink design;
    TTestReportLink link;
    StoreStdAndLoadUserLayout(link, "CultivartabelSettings");
    EXPECT_TRUE(QFile::exists(RoamingFolder + "CultivartabelSettingsStd.str"));
    EXPECT_EQ(link.resets, 0); // no user settings yet
    EXPECT_TRUE(link == design);

    link.userSettings();
    TTestReportLink user;
    user.userSettings();
    EXPECT_TRUE(SaveUserLayout(link, "CultivartabelSettings"));

    // The next window: standard settings written anew, the user's loaded.
    TTestReportLink next;
    // The standard file must be written before the user's settings are loaded into the same
    // object. In the other order it would hold the user's values, and LoadStdLayout below would
    // bring those back instead of the design.
    StoreStdAndLoadUserLayout(next, "CultivartabelSettings");
    EXPECT_TRUE(next == user);
    LoadStdLayout(next, "CultivartabelSettings");
    EXPECT_TRUE(next == design);
    EXPECT_TRUE(messages->shown.isEmpty());
}

TEST_F(LayoutTest, ReportLinkSettingsErrors)
{
    TTestReportLink link;
    // The link first gets values other than the defaults, so both a half finished load and a reset
    // to defaults would be noticed.
    link.userSettings();
    const QString userPath = RoamingFolder + "KapotSettings.str";
    QFile f(userPath);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("TPF0\x06\x0fTTestReportLink\x06");
    f.close();
    // A damaged file passes its error on and changes nothing.
    EXPECT_THROW(LoadReportLinkFromFile(link, userPath), EQuivaneError);
    TTestReportLink user;
    user.userSettings();
    EXPECT_TRUE(link == user);
    // The damaged file has to go first, because a folder cannot be made where a file of that name
    // stands.
    QFile::remove(userPath);

    // A file that cannot be written: warning with the path twice, false.
    ASSERT_TRUE(QDir().mkpath(userPath));
    EXPECT_FALSE(SaveUserLayout(link, "KapotSettings"));
    ASSERT_EQ(messages->shown.size(), 1);
    EXPECT_EQ(messages->shown[0].type, TMsgDlgType::mtWarning);
    EXPECT_TRUE(messages->shown[0].text.startsWith("Kan bestand:\r\n\r\n" + userPath + "\r\n\r\n(object " +
                                                   userPath + ")\r\n\r\nvoor onthouden beeldarchief layout"));
    // The lower function throws where SaveUserLayout turned the same failure into a warning and
    // false.
    EXPECT_THROW(SaveReportLinkToFile(link, userPath), EQuivaneError);
}

// --- files

TEST(FilesByMask, CopyAndDelete)
{
    QTemporaryDir src, dst;
    // The fatal check needs a function without a return value and ends only this lambda. The file
    // is closed when it goes out of scope, so its content is on disk before the helpers read it.
    const auto write = [](const QString &path, const QByteArray &content) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    };
    const QString s = src.path() + "/", d = dst.path() + "/";
    write(s + "Nota.fr3", "nota");
    write(s + "Factuur.FR3", "factuur");
    write(s + "leesmij.txt", "txt");
    write(s + "zonderextensie", "x");

    // The result is the number of files copied. "Factuur.FR3" counts as well, so the mask ignores
    // letter case.
    EXPECT_EQ(CopyFilesByMask(s, d, "*.fr3", false), 2);
    EXPECT_TRUE(QFile::exists(d + "Nota.fr3"));
    EXPECT_TRUE(QFile::exists(d + "Factuur.FR3"));
    EXPECT_FALSE(QFile::exists(d + "leesmij.txt"));
    // Without overwrite nothing is copied again; with it the files are replaced.
    write(d + "Nota.fr3", "eigen");
    EXPECT_EQ(CopyFilesByMask(s, d, "*.fr3", false), 0);
    QFile kept(d + "Nota.fr3");
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "eigen");
    // Closed before the next copy, since some platforms refuse to replace a file that is still
    // open.
    kept.close();
    EXPECT_EQ(CopyFilesByMask(s, d, "*.fr3", true), 2);
    QFile replaced(d + "Nota.fr3");
    ASSERT_TRUE(replaced.open(QIODevice::ReadOnly));
    EXPECT_EQ(replaced.readAll(), "nota");

    DeleteFilesByMask(s, "*.txt");
    EXPECT_FALSE(QFile::exists(s + "leesmij.txt"));
    EXPECT_TRUE(QFile::exists(s + "Nota.fr3"));
    // The folder name has a dot and would fit the mask, so it stays because it is a folder and not
    // because of its name.
    QDir().mkpath(s + "sub.d");
    DeleteFilesByMask(s, "*.*"); // every file, also one without extension; folders stay
    EXPECT_EQ(QDir(s).entryList(QDir::Files | QDir::Hidden).size(), 0);
    EXPECT_TRUE(QDir(s + "sub.d").exists());
    // A folder that does not exist is accepted without an error.
    DeleteFilesByMask(s + "missing/", "*.*");
}

} // namespace

#include "QVglobalDmodRoutinesTest.moc"
