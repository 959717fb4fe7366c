/*
 * Checks the helper functions by running them against small tables of cases, temporary directories
 * and real Qt widgets. State shared by the whole process ties the tests together: format settings,
 * clipboard, override cursor and main form. The tests that change the settings restore them
 * through a fixture, and the clipboard tests write known text before they look for an untouched
 * clipboard. Modal dialogs and cancelled copies block the caller, so their reactions are queued as
 * zero timers beforehand and run inside the nested event processing. The grid copy tests share a
 * fixture with a small model and scripted answers to message boxes.
 */
#include "components/PXUTIL32.h"

#include "QuivaneVersion.h"
#include "components/Progrbox.h"
#include "platform/format/ConvertError.h"
#include "platform/format/FormatSettings.h"
#include "tests/support/TestEnv.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QMainWindow>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest/QTest>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

TDateTime date(int y, int m, int d)
{
    return TDateTime::fromQDate(QDate(y, m, d));
}

// Creates an empty file, making its parent directories first because opening a file does not
// create them. A failed ASSERT leaves this helper alone, not the calling test, and it compiles
// only because the function returns void.
void touch(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
}

// Keeps the process-wide format settings as they were.
class FormatFixture : public ::testing::Test
{
protected:
    // Copied when the fixture object is built, before the test body runs. TearDown also runs after
    // a failed ASSERT, so a changed separator cannot leak into later tests.
    TFormatSettings saved = FormatSettings();
    void TearDown() override { FormatSettings() = saved; }
};

// A model whose display texts differ from its values, as a dataset's do.
class TFieldsModel : public QAbstractTableModel
{
public:
    // The two texts of a field are kept apart so that a test can tell which one a copy used: 12.5
    // as value and "12,50" as display text give different output.
    struct Cell
    {
        QVariant value;
        QString display;
    };
    QStringList headers;
    QList<QList<Cell>> rows;

    // A valid parent gets 0 rows, as a flat table model must report, or views would take each cell
    // for a tree node.
    int rowCount(const QModelIndex &p = {}) const override { return p.isValid() ? 0 : int(rows.size()); }
    int columnCount(const QModelIndex &p = {}) const override
    {
        return p.isValid() ? 0 : int(headers.size());
    }
    // Indexes straight into the lists without a range check, so each row needs as many cells as
    // there are headers. Roles other than display and edit get an invalid QVariant.
    QVariant data(const QModelIndex &i, int role) const override
    {
        const Cell &c = rows[i.row()][i.column()];
        if (role == Qt::DisplayRole) return c.display;
        if (role == Qt::EditRole) return c.value;
        return {};
    }
    QVariant headerData(int s, Qt::Orientation o, int role) const override
    {
        if (o == Qt::Horizontal && role == Qt::DisplayRole) return headers[s];
        return QAbstractTableModel::headerData(s, o, role);
    }
};

// Searches the top-level windows because a test has no pointer to the box a copy creates itself.
// Null means that none is on screen, which the tests use as proof that the copy has closed it.
TProgressBox *visibleProgressBox()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *box = qobject_cast<TProgressBox *>(w); box && box->isVisible()) return box;
    return nullptr;
}

const QString dashes(80, QLatin1Char('-'));

} // namespace

TEST(WorkingDays, NextWorkingDaySkipsWeekendsAndHolidays)
{
    // The third case has 1 January on a Saturday, so weekend and holiday overlap and the answer is
    // still Monday the 3rd. The two cases from 23 December 2022 differ only in the holiday flag:
    // without it Monday the 26th is a working day, with it the search goes on to the 27th.
    const struct
    {
        TDateTime from;
        bool holidays;
        TDateTime expected;
    } cases[] = {
        {date(2021, 12, 17), false, date(2021, 12, 20)}, // Friday -> Monday
        {date(2021, 12, 24), true, date(2021, 12, 27)},
        {date(2021, 12, 31), true, date(2022, 1, 3)},
        {date(2022, 12, 23), false, date(2022, 12, 26)},
        {date(2022, 12, 23), true, date(2022, 12, 27)},                      // 26 December is a Monday
        {TDateTime(date(2022, 3, 2).value + 0.75), false, date(2022, 3, 3)}, // time of day dropped
    };
    for (const auto &c : cases) {
        // An empty function object means that no holidays are known, which leaves the weekend rule
        // alone.
        const TDateTime got =
            NextWorkingDay(c.holidays ? THolidayFunc(IsFixedHoliday) : THolidayFunc(), c.from);
        EXPECT_EQ(got.toQDate(), c.expected.toQDate()) << c.from.toQDate().toString().toStdString();
        // Compares the raw number too, since a time of day left in the result would not show in
        // the date. Starting from 2 March plus 0.75, the result must be exactly 3 March with no
        // fraction.
        EXPECT_EQ(got.value, c.expected.value);
    }
    EXPECT_FALSE(IsFixedHoliday(date(2021, 12, 24)));
    // The added 0.5 is noon, so the holiday test has to look at the day and not at the full value.
    EXPECT_TRUE(IsFixedHoliday(TDateTime(date(2023, 1, 1).value + 0.5)));
}

TEST_F(FormatFixture, NormalizeAndRepairDecimalSeparator)
{
    FormatSettings().DecimalSeparator = QLatin1Char(',');
    // With a comma as separator a lone point is converted, but "1.234,5" stays as it is because it
    // already holds a comma and its point is a thousands mark.
    const struct
    {
        const char *in, *normal;
    } cases[] = {
        {"12.5", "12,5"}, {"12,5", "12,5"},     {"abc", "abc"},
        {"125", "125"},   {"-1.5E3", "-1,5E3"}, {"1.234,5", "1.234,5"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(NormalizeDecimalSeparator(c.in), QString(c.normal)) << c.in;

    // With the same mark used twice, the last one is taken as the decimal separator and the
    // earlier one stays: "1.234.5" becomes "1.234,5".
    EXPECT_EQ(RepairDecimalSeparator(QStringLiteral("1.234.5")), "1.234,5");
    QString s = QStringLiteral("7.5");
    // The pointer form changes the string in place.
    RepairDecimalSeparator(&s);
    EXPECT_EQ(s, "7,5");

    FormatSettings().DecimalSeparator = QLatin1Char('.');
    EXPECT_EQ(NormalizeDecimalSeparator("12,5"), "12.5");
    EXPECT_EQ(RepairDecimalSeparator(QStringLiteral("1,234,5")), "1,234.5");
}

TEST_F(FormatFixture, LenientNumberReading)
{
    FormatSettings().DecimalSeparator = QLatin1Char(',');
    EXPECT_DOUBLE_EQ(LenientStrToFloat("12.5"), 12.5);
    EXPECT_DOUBLE_EQ(LenientStrToFloat(" 12,5 "), 12.5);
    EXPECT_THROW(LenientStrToFloat("abc"), EConvertError);
    EXPECT_DOUBLE_EQ(LenientStrToFloatDef("abc", -1), -1);
    double d = 0;
    EXPECT_TRUE(LenientTryStrToFloat("-0.25", d));
    EXPECT_DOUBLE_EQ(d, -0.25);
    // A value that no conversion here would produce by chance, so the check below shows that a
    // failed reading leaves the caller's variable alone.
    d = 7;
    EXPECT_FALSE(LenientTryStrToFloat("1.2.3", d));
    EXPECT_EQ(d, 7);
    long double e = 0;
    EXPECT_TRUE(LenientTryStrToFloat("+0.1", e));
    // Compared exactly on purpose: where long double is wider than double, a detour through double
    // would give a value different from 0.1L.
    EXPECT_EQ(e, 0.1L) << "read at extended precision";
    EXPECT_FALSE(LenientTryStrToFloat("x", e));
}

TEST_F(FormatFixture, TrimTrailingZeros)
{
    FormatSettings().DecimalSeparator = QLatin1Char(',');
    // Zeros go only from behind the current decimal separator, and the separator goes too when no
    // digit is left: "3,000" becomes "3". An exponent is kept behind the shortened number, as in
    // "2,50E+03" to "2,5E+03". "100" has no separator and "1.500" has a point while the comma is
    // set, so both keep their zeros.
    const struct
    {
        const char *in, *out;
    } cases[] = {
        {"1,2500", "1,25"}, {"3,000", "3"}, {"2,50E+03", "2,5E+03"}, {"2,00e-03", "2e-03"},
        {"100", "100"},     {"0,0", "0"},   {"10,0", "10"},          {"1.500", "1.500"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TrimTrailingZeros(c.in), QString(c.out)) << c.in;
}

TEST(FileSystem, CountFilesWithExtMatchesExtensionCaseInsensitive)
{
    QTemporaryDir tmp;
    const QString r = tmp.path();
    // At the top level a.txt, b.Txt, c.TXT and .hidden.txt match *.TXT, which makes 4; the two
    // below sub bring it to 6. The file d.txt.bak shows that only the last extension counts, and
    // the hidden file that dot files are included.
    for (const char *f : {"a.txt", "b.Txt", "c.TXT", "d.txt.bak", "e.doc", ".hidden.txt", "sub/f.txt",
                          "sub/deeper/g.tXt", "sub/h.bak"})
        touch(r + "/" + f);
    // A directory whose name fits the pattern must not be counted as a file.
    QDir().mkpath(r + "/folder.txt");

    EXPECT_EQ(CountFilesWithExt(r, "*.TXT", false), 4);
    EXPECT_EQ(CountFilesWithExt(r, "*.TXT", true), 6);
    EXPECT_EQ(CountFilesWithExt(r, "*.*", false), 6);
    EXPECT_EQ(CountFilesWithExt(r, "*.*", true), 9);
    EXPECT_EQ(CountFilesWithExt(r, "*.bak", true), 2);
    EXPECT_EQ(CountFilesWithExt(r + "/missing", "*.*", true), 0);
}

TEST(FileSystem, DirIsWritableIgnoresLeftoverCheckFile)
{
    QTemporaryDir tmp;
    const QString r = tmp.path();
    touch(r + "/chk.tmp");
    // Read-only, so a check that tried to reopen or overwrite this file would wrongly report the
    // directory as not writable.
    QFile::setPermissions(r + "/chk.tmp", QFileDevice::ReadOwner);
    EXPECT_TRUE(DirIsWritable(r));
    EXPECT_EQ(QDir(r).entryList(QDir::Files), QStringList{"chk.tmp"}) << "the probe is removed at once";

    EXPECT_FALSE(DirIsWritable(r + "/missing"));
    // Root is not held back by permission bits, so the read-only directory proves something only
    // for an ordinary user.
    if (::geteuid() != 0) {
        QDir().mkpath(r + "/ro");
        QFile::setPermissions(r + "/ro", QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        EXPECT_FALSE(DirIsWritable(r + "/ro"));
        QFile::setPermissions(r + "/ro",
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
}

TEST(Environment, VersionInformationOfTheProgramFile)
{
    const QString self = QCoreApplication::applicationFilePath();
    EXPECT_EQ(GetFileVersionString(self), QUIVANE_FILE_VERSION);
    EXPECT_EQ(GetFileVersionString(self).split('.').size(), 4);
    EXPECT_EQ(GetVersionInfoString(self, 0), QUIVANE_COMPANY_NAME);
    EXPECT_EQ(GetVersionInfoString(self, 2), QUIVANE_FILE_VERSION);
    EXPECT_EQ(GetVersionInfoString(self, 7), QUIVANE_PRODUCT_NAME);
    EXPECT_EQ(GetVersionInfoString(self, 9), QUIVANE_COMMENTS);
    // An index beyond the known entries gives an empty string and not an error.
    EXPECT_EQ(GetVersionInfoString(self, 10), "");

    QTemporaryDir tmp;
    const QString other = tmp.filePath("other.bin");
    touch(other);
    // An existing file without version data gives an empty entry, while the version string carries
    // the failure text itself. Callers must therefore not take any non-empty result for a version.
    EXPECT_EQ(GetVersionInfoString(other, 0), "");
    EXPECT_TRUE(GetFileVersionString(other).startsWith("GetFileVersionInfo failed: ("));
    EXPECT_TRUE(GetFileVersionString(tmp.filePath("none.exe")).startsWith("GetFileVersionInfo failed: (2) "));
}

TEST(Environment, Utf8BytesAndKeys)
{
    // The three characters take 1, 2 and 3 bytes in UTF-8, so the result has 6 bytes.
    EXPECT_EQ(StrToUtf8PChar(QStringLiteral("b\u00E9\u20AC")), QByteArray("b\xC3\xA9\xE2\x82\xAC"));
    // The explicit length of 5 gets the null character into the string; the conversion then stops
    // there and returns 2 bytes.
    EXPECT_EQ(StrToUtf8PChar(QString::fromLatin1("ab\0cd", 5)), QByteArray("ab"));

    QWidget w;
    w.show();
    EXPECT_FALSE(KeyIsDown(Qt::Key_A));
    // No real key goes down here, only Qt events are sent, so the key state has to follow the
    // application's events.
    QTest::keyPress(&w, Qt::Key_A);
    EXPECT_TRUE(KeyIsDown(Qt::Key_A));
    QTest::keyRelease(&w, Qt::Key_A);
    EXPECT_FALSE(KeyIsDown(Qt::Key_A));
}

TEST(Controls, SetControlsEnabled)
{
    QWidget top;
    auto *panel = new QWidget(&top);
    auto *edit = new QWidget(panel);
    auto *owned = new QDialog(&top); // a window of its own, not a control

    SetControlsEnabled(&top, false, false, false);
    EXPECT_TRUE(top.isEnabled());
    // WA_ForceDisabled marks a widget that was disabled itself. isEnabled() would also be false
    // for edit, merely because its parent is disabled, and could not show how deep the call
    // reached.
    EXPECT_TRUE(panel->testAttribute(Qt::WA_ForceDisabled));
    EXPECT_FALSE(edit->testAttribute(Qt::WA_ForceDisabled));
    EXPECT_FALSE(owned->testAttribute(Qt::WA_ForceDisabled));

    // With both last flags set the call reaches the widget passed in and the nested ones, where
    // the first call stopped at the direct child.
    SetControlsEnabled(&top, false, true, true);
    EXPECT_TRUE(top.testAttribute(Qt::WA_ForceDisabled));
    EXPECT_TRUE(edit->testAttribute(Qt::WA_ForceDisabled));

    SetControlsEnabled(&top, true, true, true);
    EXPECT_TRUE(edit->isEnabled());
    // A null widget is accepted; the test passes if the call simply returns.
    SetControlsEnabled(nullptr, false, true, true);
}

TEST(Controls, FitGridColumns)
{
    // Three columns share 300 pixels. At 50 each, 150 are spare: all go to the last column (200)
    // or 50 go to each (100). At 150 each the total is 450, so nothing changes without force; with
    // force each column loses 50, or the last one alone gives up its 150 and ends at 0.
    const struct
    {
        int width;
        bool grid, lastOnly, force;
        QList<int> expected;
    } cases[] = {
        {50, false, true, false, {50, 50, 200}},     {50, false, false, false, {100, 100, 100}},
        {50, true, false, false, {98, 98, 98}},      // spare 300 - 150 - 4 = 146, 48 each
        {150, false, false, false, {150, 150, 150}}, // no spare width, no force
        {150, false, false, true, {100, 100, 100}},  {150, false, true, true, {150, 150, 0}},
    };
    for (const auto &c : cases) {
        QTableWidget grid(2, 3);
        // Frame, row header and scroll bars would all take pixels from the viewport, so they are
        // switched off to make the widths computable.
        grid.setFrameShape(QFrame::NoFrame);
        grid.verticalHeader()->hide();
        grid.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        grid.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The style's minimum section width could otherwise push a narrow column above the width
        // it was given.
        grid.horizontalHeader()->setMinimumSectionSize(0);
        grid.setShowGrid(c.grid);
        grid.resize(300, 200);
        grid.show();
        // The expected widths rest on this 300, so a different viewport stops the test here and
        // not in a confusing width comparison.
        ASSERT_EQ(grid.viewport()->width(), 300);
        for (int i = 0; i < 3; ++i)
            grid.setColumnWidth(i, c.width);
        FitGridColumns(&grid, c.lastOnly, c.force);
        EXPECT_EQ((QList<int>{grid.columnWidth(0), grid.columnWidth(1), grid.columnWidth(2)}), c.expected);
    }
}

namespace {

// A dialog that closes itself, for testing code that creates, runs and deletes the dialog on its
// own. The test never holds the object, so what it needs to know is kept in static members that
// outlive it.
class TCountedDialog : public QDialog
{
public:
    static inline int alive = 0;
    static inline QWidget *lastOwner = nullptr;
    static inline int answer = mrOk;
    explicit TCountedDialog(QWidget *owner) : QDialog(owner)
    {
        ++alive;
        lastOwner = owner;
        // Runs once the modal event loop has started; calling done() directly in the constructor
        // would come before exec() and not end it. The answer is read when the timer fires, and
        // the timer is dropped if the dialog dies first.
        QTimer::singleShot(0, this, [this] { done(answer); });
    }
    ~TCountedDialog() override { --alive; }
};

} // namespace

TEST(Controls, ShowFormModalOwnsByMainWindowAndFrees)
{
    QMainWindow main;
    SetApplicationMainForm(&main);
    TCountedDialog::answer = mrYes;
    EXPECT_EQ(ShowFormModal<TCountedDialog>(), mrYes);
    EXPECT_EQ(TCountedDialog::lastOwner, &main);
    // Checked straight after the return, so the dialog must already be destroyed by then and not
    // merely queued for deletion.
    EXPECT_EQ(TCountedDialog::alive, 0);

    TCountedDialog::answer = QDialog::Rejected;
    // QDialog's own reject code reaches the caller as mrCancel, so callers can compare with the mr
    // constants alone.
    EXPECT_EQ(ShowFormModal<TCountedDialog>(), mrCancel);
    EXPECT_EQ(TCountedDialog::alive, 0);
    // The main window is a local variable, so the registered pointer must be cleared before it
    // goes out of scope.
    SetApplicationMainForm(nullptr);
}

TEST(Clipboard, StringGridCopiesHeaderAndCellsAsTabSeparatedText)
{
    QTableWidget grid(2, 3);
    grid.setHorizontalHeaderLabels({"Naam", "Maat", "Aantal"});
    grid.verticalHeader()->hide();
    // A line break inside a cell would split the row when pasted, so "\r\n" must become one space,
    // not two, and the single "\n" further down one space as well.
    grid.setItem(0, 0, new QTableWidgetItem("Tulp\r\nrood"));
    grid.setItem(0, 1, new QTableWidgetItem("12/14"));
    grid.setItem(0, 2, new QTableWidgetItem("1.000"));
    grid.setItem(1, 0, new QTableWidgetItem("Lelie\nwit"));

    // The second row has one item only; its two missing cells still produce their tabs, which
    // keeps the columns aligned.
    CopyStringGridToClipboard(&grid);
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              "Naam\tMaat\tAantal\r\nTulp rood\t12/14\t1.000\r\nLelie wit\t\t\r\n");
    EXPECT_EQ(visibleProgressBox(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

    // A visible row header adds a leading column: its text before each row and an empty corner
    // cell in the header line.
    grid.verticalHeader()->show();
    grid.setVerticalHeaderLabels({"1", "2"});
    CopyStringGridToClipboard(&grid);
    EXPECT_TRUE(QGuiApplication::clipboard()->text().startsWith("\tNaam\tMaat\tAantal\r\n1\tTulp rood\t"));
}

// Members are destroyed in reverse order, so the form deletes its view while the model still
// exists. Keep the model declared before the form.
class DBGridCopy : public ::testing::Test
{
protected:
    TFieldsModel model;
    QWidget form;
    QTableView *view = new QTableView(&form);
    TestEnv::ScriptedMessages messages;

    void SetUp() override
    {
        model.headers = {"Naam\r\nkort", "Prijs", "Actief"};
        // The rows cover a number whose display text has an extra zero, a null price, and Booleans
        // with an empty display text next to one showing "Nee".
        model.rows = {
            {{"Tulp", "Tulp"}, {12.5, "12,50"}, {true, ""}},
            {{"Lelie", "Lelie"}, {3.0, "3,00"}, {false, "Nee"}},
            {{"Iris", "Iris"}, {QVariant(), ""}, {true, ""}},
        };
        view->setModel(&model);
        view->setSelectionBehavior(QAbstractItemView::SelectRows);
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    }
};

TEST_F(DBGridCopy, TitleBoxHeaderRowsAndValueTexts)
{
    const QString title = QStringLiteral("Voorraad 21");
    ASSERT_EQ(title.size(), 11);
    CopyDBGridToClipboard(view, false, false, 2, title);
    // The inner width is 33 + 11 + 35 = 79, and the two bars make it 81, one more than the dashed
    // lines. The odd space left over goes to the right of the title.
    const QString bar = "|" + QString(33, ' ') + title + QString(35, ' ') + "|";
    ASSERT_EQ(bar.size(), 81);
    // The count of 2 passed above gives two header lines: "Naam\r\nkort" is spread over both, and
    // the titles with one line leave their second cell empty. A null price is copied as empty
    // text, while False is written out.
    const QString expected = dashes + "\r\n" + bar + "\r\n" + dashes + "\r\n" +
                             "Naam\tPrijs\tActief\r\n"
                             "kort\t\t\r\n"
                             "Tulp\t12,5\tTrue\r\n"
                             "Lelie\t3\tFalse\r\n"
                             "Iris\t\tTrue\r\n" +
                             dashes + "\r\n";
    EXPECT_EQ(QGuiApplication::clipboard()->text(), expected);
    EXPECT_TRUE(messages->shown.isEmpty()) << "no selection, no question";
    EXPECT_EQ(view->currentIndex().row(), 2) << "the grid stays on the row reached last";
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(visibleProgressBox(), nullptr);
}

TEST_F(DBGridCopy, DisplayTextsAndSelectionQuestion)
{
    // A hidden column is left out of both header and rows, so no price appears below.
    view->setColumnHidden(1, true);
    // Row 2 is selected before row 0 so that selection order and table order give different texts.
    view->selectionModel()->select(model.index(2, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    view->selectionModel()->select(model.index(0, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);

    messages->answers = {mrYes};
    // A title of blanks counts as no title, so no box is drawn, and one header line keeps only
    // "Naam" from the first column's two lines.
    CopyDBGridToClipboard(view, true, false, 1, "  ");
    ASSERT_EQ(messages->shown.size(), 1);
    EXPECT_EQ(messages->shown[0].text,
              "Do you want to copy the selection only (Yes)\ror the entire table (No) ?");
    EXPECT_EQ(messages->shown[0].type, TMsgDlgType::mtConfirmation);
    EXPECT_EQ(messages->shown[0].buttons, TMsgDlgButtons(mbYes | mbNo));
    // Selection order; the empty Boolean display text falls back to the value text.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "Naam\tActief\r\nIris\tTrue\r\nTulp\tTrue\r\n");

    messages->answers = {mrNo};
    CopyDBGridToClipboard(view, true, false, 0, QString());
    // Answering No copies all rows in table order, and a header count of 0 drops the header. "Nee"
    // comes from the display text, whereas both True texts come from the value.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "Tulp\tTrue\r\nLelie\tNee\r\nIris\tTrue\r\n");
}

TEST_F(DBGridCopy, CancelLeavesClipboardAsItWasAndRestoresTheForm)
{
    form.show();
    QGuiApplication::clipboard()->setText("vorige inhoud");
    bool formDisabledDuringCopy = false;
    // Queued before the copy starts, because the copy does not return until it is finished or
    // cancelled. The form's state has to be recorded in here, as it is enabled again by the time
    // the call returns.
    QTimer::singleShot(0, [&] {
        formDisabledDuringCopy = !form.isEnabled();
        if (TProgressBox *box = visibleProgressBox()) box->CancelBtn->click();
    });
    CopyDBGridToClipboard(view, false, true, 1, "Titel");
    EXPECT_TRUE(formDisabledDuringCopy);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "vorige inhoud");
    EXPECT_TRUE(form.isEnabled());
    EXPECT_EQ(visibleProgressBox(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

    // Set again so that the string grid half stands by itself and does not lean on the result of
    // the first cancel.
    QGuiApplication::clipboard()->setText("vorige inhoud");
    QTableWidget grid(3, 1);
    QTimer::singleShot(0, [&] {
        if (TProgressBox *box = visibleProgressBox()) box->CancelBtn->click();
    });
    CopyStringGridToClipboard(&grid);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "vorige inhoud");
}
