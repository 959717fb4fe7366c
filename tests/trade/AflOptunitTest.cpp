/*
 * Drives the settings window TAflOptForm through its controls, buttons and grids, then checks what
 * ended up in the settings store (reg()), in the Firebird tables and in the window itself. The
 * window works on the fixture's connection, while exec and scalar open connections of their own,
 * so a test reads from the tables only what the window has committed. Building the window loads
 * the settings into the controls; showing it loads them again and also fills in the passwords. The
 * AflOpt functions answer from the store while there is no window and from the window once
 * AflOptForm is set, so several tests read a value both ways. Message boxes, the file dialog and
 * the code list import are replaced by preset replies and hooks.
 */
#include "trade/AflOptunit.h"
#include "tests/support/ExecSql.h"

#include "components/NumFld.h"
#include "components/PXReg.h"
#include "core/CodeListActive.h"
#include "core/QVglobal.h"
#include "core/RegForm.h"
#include "platform/dataset/DataSet.h"
#include "platform/dataset/Query.h"
#include "platform/dataset/Table.h"
#include "platform/fb/FbConnection.h"
#include "platform/fb/FbStatement.h"
#include "platform/fb/FbTransaction.h"
#include "platform/grid/GridColumn.h"
#include "platform/grid/GridView.h"
#include "platform/registry/SettingsHive.h"
#include "tests/support/GlobalModulesTest.h"
#include "trade/AflOptSettings.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QtTest/QTest>
#include <gtest/gtest.h>
#include <memory>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

// Turns Qt text into std::string, which gtest can compare with a plain literal by content and
// prints readably when a check fails.
std::string s(const QString &q)
{
    return q.toStdString();
}

// Counts how often a file is replaced by a new one (as the settings store writes it).
class FileReplacements
{
public:
    // Only the bare file name is kept, because the events of a watched directory carry names
    // without a path.
    explicit FileReplacements(const QString &fileName) : m_name(QFileInfo(fileName).fileName().toUtf8())
    {
        // Non-blocking, so that count() can read until nothing is left without waiting for a next
        // event.
        m_fd = ::inotify_init1(IN_NONBLOCK);
        // The directory is watched and not the file: a file replaced by a rename is a new inode,
        // and a watch on the old one would miss it. IN_MOVED_TO reports a finished rename into the
        // directory, so writes to a temporary file beside it do not count.
        if (m_fd >= 0)
            ::inotify_add_watch(m_fd, QFile::encodeName(QFileInfo(fileName).absolutePath()), IN_MOVED_TO);
    }
    ~FileReplacements()
    {
        if (m_fd >= 0) ::close(m_fd);
    }
    // Collects the events that are waiting and returns the total since construction, not since the
    // last call, because m_count is not reset. Without a descriptor the read fails and the answer
    // stays 0.
    int count()
    {
        // The buffer is read as inotify_event records, so it needs their alignment.
        alignas(inotify_event) char buf[8192];
        for (;;) {
            const ssize_t n = ::read(m_fd, buf, sizeof buf);
            // Ends the loop when the queue is empty (the read then fails with EAGAIN) as well as
            // on a real error.
            if (n <= 0) break;
            for (ssize_t i = 0; i < n;) {
                const auto *e = reinterpret_cast<const inotify_event *>(buf + i);
                // An event without a name has len 0 and no name to compare. The name is
                // zero-terminated and may be padded with more zeros, so it is compared as a C
                // string and not by len.
                if (e->len > 0 && m_name == e->name) ++m_count;
                // Records differ in length: a 16-byte header followed by len bytes of name, so
                // with len 16 the next record starts 32 bytes on.
                i += ssize_t(sizeof(inotify_event) + e->len);
            }
        }
        return m_count;
    }

private:
    QByteArray m_name;
    int m_fd = -1;
    int m_count = 0;
};

// Fixture with a database connection and at most one settings window per test. It also keeps the
// global AflOptForm in step with the window it owns, since the free AflOpt functions depend on
// that pointer.
class AflOptTest : public GlobalModulesTest
{
protected:
    AflOptTest() : GlobalModulesTest(true) {}

    // Passed to the window in makeForm, so it has to stay attached for as long as the form exists.
    TFbConnection db;
    // Owns the window; AflOptForm is only a plain pointer to it. Declared after db, so that it is
    // destroyed before it.
    std::unique_ptr<TAflOptForm> form;

    void SetUp() override
    {
        GlobalModulesTest::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so it has to be asked
        // for here before the database is used.
        if (HasFatalFailure()) return;
        // Each test starts without an import; the test of the manual imports relies on this for
        // its first click.
        CodeListImportHook() = nullptr;
        db.attach(params());
    }
    void TearDown() override
    {
        // The window goes first, while its connection is still attached, and AflOptForm is cleared
        // right after so that it does not point to a destroyed window. Only then is the connection
        // closed and the base fixture taken down.
        form.reset();
        AflOptForm = nullptr;
        db.detach();
        GlobalModulesTest::TearDown();
    }
    TFbConnectParams params() const
    {
        TFbConnectParams p;
        p.database = dbPath();
        return p;
    }

    // Builds the window without showing it and publishes it in AflOptForm. The controls hold the
    // settings from here on, but the password fields are still empty.
    TAflOptForm &makeForm()
    {
        form = std::make_unique<TAflOptForm>(db);
        AflOptForm = form.get();
        return *form;
    }
    // Shows the window as a user would meet it. Tests that end with OKBtn or CancelBtn start here.
    TAflOptForm &showForm()
    {
        makeForm().show();
        return *form;
    }

    // Statements on a connection of their own, committed at once.
    void exec(const QString &sql)
    {
        TFbConnection c;
        c.attach(params());
        ExecCommitted(c, sql);
    }
    // First column of the first row, or an invalid QVariant when the query gives no row. The
    // connection and transaction are new for each call, so uncommitted changes of the window are
    // not seen; that is how the tests tell a commit from a mere post.
    QVariant scalar(const QString &sql)
    {
        TFbConnection c;
        c.attach(params());
        TFbTransaction tr(c);
        tr.start();
        TFbStatement st(c);
        st.prepare(tr, sql);
        st.execute(tr);
        // The value is taken out before the commit, while the statement's row is still there.
        QVariant v = st.fetch() ? st.value(0) : QVariant();
        tr.commit();
        return v;
    }

    // Model row of a code in a grid's model.
    static int rowOf(TGridView *grid, const QString &field, const QVariant &value)
    {
        QAbstractItemModel *m = grid->model();
        const int col = GridFindField(m, field);
        for (int r = 0; r < m->rowCount(); ++r)
            if (GridModelValue(m, r, col) == value) return r;
        // No such row. Tests that depend on the row check for a value of 0 or more before they use
        // it.
        return -1;
    }
    static QModelIndex cell(TGridView *grid, int row, const QString &field)
    {
        QAbstractItemModel *m = grid->model();
        return m->index(row, GridFindField(m, field));
    }
    // Looks through all messages shown since the test began, not just the last one.
    bool shown(const QString &part)
    {
        for (const TShownMessage &m : messages->shown)
            if (m.text.contains(part)) return true;
        return false;
    }
};

// --- defaults ---------------------------------------------------------------------------

struct DefaultCase
{
    // Name of the setting, the same in the store and in the window.
    const char *key;
    char type;
    // The value as valueText writes it, so a float has no trailing zeros: "9" here, although the
    // control shows "9,00".
    const char *expected;
};

// Expected values on an empty store. They are compared twice, once from the store and once from
// the controls, so a control that cannot hold its default shows up as a difference between the two
// rounds.
const DefaultCase kDefaults[] = {
    {"AutoBoek", 'B', "true"},
    {"AutoBoekReport", 'B', "true"},
    {"StdMaxOB", 'B', "false"},
    {"FilterCSonOogstVerk", 'B', "false"},
    {"FilterCSonOogstInk", 'B', "false"},
    {"StdABfullwidth", 'B', "false"},
    {"ConfirmKbriefCancel", 'B', "true"},
    {"KBinvulcheck", 'B', "true"},
    {"StdVerkPrijsEenhCode", 'I', "18"},
    {"AutoInvulKBriefNr", 'B', "true"},
    {"AllowKBriefNrChange", 'B', "false"},
    {"ConfirmFactuurdata", 'B', "true"},
    {"NotanrUniqueCheck", 'B', "true"},
    {"RepeatVerveorderPlAfzPasp", 'B', "true"},
    {"ConfirmNotaCancel", 'B', "true"},
    {"StdFrancoIndex", 'I', "-1"},
    {"LeverDatumNextWorkDay", 'B', "false"},
    {"InvoiceAlertMargin", 'I', "14"},
    {"LevDateAlertMargin", 'I', "14"},
    {"ExcludeDeletedInVerkOverz", 'B', "true"},
    {"BedrNaam", 'T', ""},
    {"FYTOSANNR", 'T', ""},
    {"BedrDataMinFontSize", 'I', "6"},
    {"LandBouwReg", 'B', "true"},
    {"RelnrHOB", 'T', ""},
    {"BedrLogoEdit", 'T', ""},
    {"LaagBTWperc", 'F', "9"},
    {"HoogBTWperc", 'F', "21"},
    {"NoVATwithNumber", 'B', "true"},
    {"ProvisiePerc", 'F', "0"},
    {"VoorschotPercHV", 'F', "85"},
    {"OverigeKostenOmschr", 'T', ""},
    {"OwnProdDescr", 'B', "false"},
    {"AutoAddCdata", 'B', "true"},
    {"LevNotaAutoOutBox", 'B', "false"},
    {"MaxSOAPorderReqPages", 'I', "10"},
    {"EDIbulbRolIndex", 'I', "-1"},
    {"LevNotaPDFdesignFileName", 'T', "Standaard"},
    {"GetAllPDFsAfterKBsync", 'B', "false"},
    {"AutoAddVoorraadAndSize", 'B', "true"},
    {"StdVeiling", 'I', "-1"},
    {"NAW_ABM", 'T', "1647"},
    {"NAW_CNB", 'T', "1695"},
    {"NAW_HOB", 'T', "10253"},
    {"NAW_FBT", 'T', ""},
    {"NAW_IGH", 'T', "16167"},
    {"NAW_BEB", 'T', "18528"},
    {"EdiEmail_ABM", 'T', ""},
    {"EdiEmail_BEB", 'T', ""},
    {"EDIhost", 'T', ""},
    {"SMTPpassword", 'T', ""},
    {"SMTPauth", 'B', "false"},
    {"POPTLS", 'B', "false"},
    {"MailBoxType", 'I', "0"},
    {"SMTPportnr", 'I', "25"},
    {"POPportnr", 'I', "110"},
    {"LevNotaLeftmargin", 'F', "3"},
    {"LevNotaTopmargin", 'F', "15"},
    {"LevNotaBottommargin", 'F', "5"},
    {"TitleYshift", 'I', "0"},
    {"LabelOpmMemo", 'T', ""},
    {"LevNotaVoorgeprint", 'B', "true"},
    {"KoopbriefPrintCount", 'I', "1"},
    {"ZuurreclamePrintCount", 'I', "1"},
    {"LabelPrintVoorraadKoppelControle", 'B', "false"},
    {"FustcodesFilterActive", 'B', "true"},
    {"CondsFilterActive", 'B', "false"},
    {"PayCondsFilterActive", 'B', "false"},
    {"KR_UN", 'T', ""},
    {"KR_PW", 'T', ""},
};

// Reads a setting by its type and writes it as text, so that one table can cover all types. With
// viaWindow the window is asked, and AflOptForm must be set; without it the free functions are
// used.
QString valueText(char type, const QString &key, bool viaWindow)
{
    switch (type) {
    case 'B':
        return (viaWindow ? AflOptForm->BoolValue(key) : AflOptBool(key)) ? QStringLiteral("true")
                                                                          : QStringLiteral("false");
    case 'I':
        return QString::number(viaWindow ? AflOptForm->IntValue(key) : AflOptInt(key));
    case 'F':
        // QString::number drops trailing zeros, so 85.0 becomes "85", the form used in kDefaults.
        return QString::number(viaWindow ? AflOptForm->FloatValue(key) : AflOptFloat(key));
    default:
        return viaWindow ? AflOptForm->TextValue(key) : AflOptText(key);
    }
}

TEST_F(AflOptTest, DefaultsFromAnEmptySettingsStore)
{
    // Without the window the store's defaults, with it the controls: the same values.
    for (const DefaultCase &c : kDefaults)
        EXPECT_EQ(s(valueText(c.type, QString::fromLatin1(c.key), false)), c.expected) << c.key;
    // From here on the window exists, and the same table is compared with its controls. It need
    // not be shown for that.
    makeForm();
    for (const DefaultCase &c : kDefaults)
        EXPECT_EQ(s(valueText(c.type, QString::fromLatin1(c.key), true)), c.expected) << c.key;

    // As the controls show them.
    EXPECT_EQ(s(form->VoorschotPercHV->text()), "85,00");
    EXPECT_EQ(s(form->HoogBTWperc->text()), "21,00");
    EXPECT_EQ(s(form->LaagBTWperc->text()), "9,00");
    EXPECT_EQ(s(form->StdVeiling->currentText()), "Alle koopbrieven");
    EXPECT_EQ(form->StdFrancoIndex->currentIndex(), -1);
    // The radio group counts from 0 and the setting from -1, so the default -1 is the first
    // button. The OK test goes the other way: item 2 is stored as 1.
    EXPECT_EQ(static_cast<TRadioGrpFld *>(form->SettingControl("EDIbulbRolIndex"))->ItemIndex(), 0);
    EXPECT_TRUE(form->KR_SOAP_URL->text().endsWith("/ws/kre.php"));
    // Column 0 of this grid holds the captions and column 1 the values; the OK test edits the name
    // of the firm in row 0, column 1.
    EXPECT_EQ(form->BedrGegGrid->item(0, 0)->text(), "Naam");
    EXPECT_EQ(form->BedrGegGrid->item(15, 0)->text(), "Fytosan.reg.nr.");
    // The e-mail defaults of CNB and HOB come back when the stored text is empty.
    reg().WriteString("EdiEmail_CNB", "");
    reg().WriteString("EdiEmail_IGH", "");
    // Loads the controls again from the store. An empty stored text gives way to a default only
    // where the setting has one: EdiEmail_CNB gets its text back, EdiEmail_IGH stays empty.
    form->GetDataFromRegistry();
    EXPECT_EQ(form->TextValue("EdiEmail_CNB"), AflOptDefault("EdiEmail_CNB"));
    EXPECT_FALSE(AflOptDefault("EdiEmail_CNB").isEmpty());
    EXPECT_EQ(form->TextValue("EdiEmail_IGH"), "");

    // Asking for a setting with the reader of another type, or for a name that is no setting,
    // throws and does not return a default. A misspelt key is noticed at once that way.
    EXPECT_THROW(form->BoolValue("LaagBTWperc"), EQuivaneError);
    EXPECT_THROW(AflOptInt("GeenInstelling"), EQuivaneError);
    EXPECT_TRUE(messages->shown.isEmpty());
}

// Every numeric control has the range of its setting, a positive minimum ("Minimale lettergrootte
// in printouts", the numbers of copies) included.
TEST_F(AflOptTest, NumericControlsKeepTheRangesOfTheirSettings)
{
    makeForm();
    for (const AflOpt::TOptDef &d : AflOpt::Settings()) {
        // Only settings with a numeric control are compared; the settings table decides which, so
        // a new numeric setting is covered without a change here.
        if (d.ctl != AflOpt::C::Num) continue;
        const auto *n = qobject_cast<TNumFld *>(form->SettingControl(QString::fromLatin1(d.key)));
        // Stops the test if the control is missing or of another class, as the next lines read
        // through the pointer.
        ASSERT_NE(n, nullptr) << d.key;
        EXPECT_EQ(double(n->Min()), d.min) << d.key;
        EXPECT_EQ(double(n->Max()), d.max) << d.key;
    }
}

TEST_F(AflOptTest, OkStoresTheSettingsAndTheCodeTableEdits)
{
    exec("INSERT INTO FUSTCODES (FUSTCODE, FUSTOMSCHR, ACTIVE) VALUES (10, 'Kist', 1)");
    showForm();
    ASSERT_TRUE(form->isVisible());
    form->AutoBoek->setChecked(false);
    form->LaagBTWperc->SetValue(7);
    static_cast<TNumFld *>(form->SettingControl("KoopbriefPrintCount"))->SetValue(3);
    form->BedrGegGrid->item(0, 1)->setText("Bollenbedrijf Zuid");
    static_cast<TMemoFld *>(form->SettingControl("LabelOpmMemo"))->setPlainText("regel 1\nregel 2");
    static_cast<TRadioGrpFld *>(form->SettingControl("EDIbulbRolIndex"))->SetItemIndex(2);
    TGridView *grid = form->FustcodescxGrid;
    const int row = rowOf(grid, "FUSTCODE", 10);
    ASSERT_GE(row, 0);
    // The cell edit is left unposted on purpose: OK itself has to post it before it commits.
    ASSERT_TRUE(grid->model()->setData(cell(grid, row, "FUSTOMSCHR"), "Kist groot"));
    {
        // All settings reach the settings file in one write.
        FileReplacements writes(TSettingsHive::currentUserFileName());
        // The watch is made just before the click, so files written while the window was built and
        // shown are not counted. A store that wrote each setting by itself would give a count far
        // above 1.
        form->OKBtn->click();
        EXPECT_EQ(writes.count(), 1);
    }

    EXPECT_FALSE(form->isVisible());
    // Read on another connection, so this holds only if OK both posted the pending edit and
    // committed it.
    EXPECT_EQ(s(scalar("SELECT FUSTOMSCHR FROM FUSTCODES WHERE FUSTCODE = 10").toString()), "Kist groot");
    EXPECT_FALSE(reg().ReadBool("AutoBoek", true));
    EXPECT_DOUBLE_EQ(reg().ReadFloat("LaagBTWperc", 0), 7);
    EXPECT_EQ(reg().ReadInteger("KoopbriefPrintCount", 0), 3);
    EXPECT_EQ(s(reg().ReadString("BedrNaam", "")), "Bollenbedrijf Zuid");
    // The memo gives line ends as a single line feed; the store gets them as carriage return and
    // line feed.
    EXPECT_EQ(s(reg().ReadString("LabelOpmMemo", "")), "regel 1\r\nregel 2");
    EXPECT_EQ(reg().ReadInteger("EDIbulbRolIndex", 9), 1);
    EXPECT_DOUBLE_EQ(reg().ReadFloat("VoorschotPercHV", 0), 85); // untouched defaults are stored too
    // The closed window still answers with what was accepted.
    EXPECT_FALSE(AflOptBool("AutoBoek"));
    EXPECT_DOUBLE_EQ(AflOptFloat("LaagBTWperc"), 7);
    // No transaction may stay open behind a closed window.
    EXPECT_FALSE(form->AflOptFDTransaction.isActive());
}

TEST_F(AflOptTest, CancelRollsBackAPackageCodeEditAndRestoresTheControls)
{
    exec("INSERT INTO FUSTCODES (FUSTCODE, FUSTOMSCHR, ACTIVE) VALUES (10, 'Kist', 1)");
    // Stored explicitly, so that its return after Cancel is a return to a stored value, while
    // LaagBTWperc, which is not stored, has to return to its default.
    reg().WriteBool("AutoBoek", true);
    showForm();
    TGridView *grid = form->FustcodescxGrid;
    const int row = rowOf(grid, "FUSTCODE", 10);
    ASSERT_TRUE(grid->model()->setData(cell(grid, row, "FUSTOMSCHR"), "Kist groot"));
    // Posting makes the change part of the transaction, so Cancel cannot just drop an edit in
    // progress but has to roll back.
    form->tbFustcodes->Post(); // posted inside the window's transaction
    form->AutoBoek->setChecked(false);
    form->LaagBTWperc->SetValue(7);
    form->KR_PW->setText("nieuw");
    form->CancelBtn->click();

    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(s(scalar("SELECT FUSTOMSCHR FROM FUSTCODES WHERE FUSTCODE = 10").toString()), "Kist");
    // The window's own dataset has to show the old text too; a rollback in the database alone
    // would leave the edited row in its buffer.
    EXPECT_EQ(s(form->tbFustcodes->Lookup("FUSTCODE", 10, "FUSTOMSCHR").toString()), "Kist");
    EXPECT_TRUE(form->AutoBoek->isChecked());
    EXPECT_DOUBLE_EQ(double(form->LaagBTWperc->Value()), 9);
    EXPECT_EQ(form->KR_PW->text(), "");
    // Cancel has to write nothing, not even the old value: a stored 9 would look the same in the
    // control, so the key itself is checked.
    EXPECT_FALSE(reg().ValueExists("LaagBTWperc"));
    EXPECT_FALSE(reg().ValueExists("KR_PW"));
    EXPECT_TRUE(AflOptBool("AutoBoek"));

    // Closing by Escape (or the window's close box) is a Cancel too.
    form->show();
    form->LaagBTWperc->SetValue(12);
    QTest::keyClick(form.get(), Qt::Key_Escape);
    EXPECT_FALSE(form->isVisible());
    // 9 and not the 12 typed before Escape: the closed window answers with the accepted value.
    EXPECT_DOUBLE_EQ(AflOptFloat("LaagBTWperc"), 9);
}

// --- special mappings -----------------------------------------------------------------

TEST_F(AflOptTest, StdVeilingAndFrancoMapBetweenStoreAndList)
{
    makeForm();
    struct Case
    {
        // Value put in the store before the controls are loaded.
        int stored;
        const char *shown;
        // Value expected back in the store when the window writes it without a choice by the user.
        int written;
    };
    // The list shows texts in an order of its own, so the stored number is no list index. Values
    // with no entry, such as 9 and -7, fall back to "Alle koopbrieven" and are written back as -1:
    // load and save change them.
    const Case veiling[] = {
        {0, "Directe levering", 0},
        {1, "ABM", 1},
        {3, "Hobaho", 3},
        {8, "Bol en Business (BEB)", 8},
        {-1, "Alle koopbrieven", -1},
        {9, "Alle koopbrieven", -1},
        {-7, "Alle koopbrieven", -1},
    };
    for (const Case &c : veiling) {
        reg().WriteInteger("StdVeiling", c.stored);
        form->GetDataFromRegistry();
        EXPECT_EQ(s(form->StdVeiling->currentText()), c.shown) << c.stored;
        form->WriteDataToRegistry();
        // 99 is none of the expected values, so a value that was not written cannot pass by way of
        // the fallback.
        EXPECT_EQ(reg().ReadInteger("StdVeiling", 99), c.written) << c.stored;
    }
    // Chosen in the list.
    form->StdVeiling->setCurrentIndex(form->StdVeiling->count() - 1);
    form->WriteDataToRegistry();
    // The last entry is "Directe levering", stored as 0, and the first is "Alle koopbrieven",
    // stored as -1. An index written straight to the store would fail both checks.
    EXPECT_EQ(reg().ReadInteger("StdVeiling", 99), 0);
    form->StdVeiling->setCurrentIndex(0);
    form->WriteDataToRegistry();
    EXPECT_EQ(reg().ReadInteger("StdVeiling", 99), -1);

    // Unlike StdVeiling, a stored value without an entry is kept: 0 shows an empty text and is
    // still written back as 0, not as -1.
    const Case franco[] = {{276, "Franco (thuis geleverd)", 276},
                           {277, "Bollen gehaald door koper bij koelhuis", 277},
                           {0, "", 0},
                           {-1, "", -1}};
    for (const Case &c : franco) {
        reg().WriteInteger("StdFrancoIndex", c.stored);
        form->GetDataFromRegistry();
        EXPECT_EQ(s(form->StdFrancoIndex->currentText()), c.shown) << c.stored;
        form->WriteDataToRegistry();
        EXPECT_EQ(reg().ReadInteger("StdFrancoIndex", 99), c.written) << c.stored;
    }
    form->StdFrancoIndex->setCurrentIndex(0); // "Niet Franco"
    form->WriteDataToRegistry();
    // -1 comes from an explicit choice here; the same value as the default, where no entry is
    // selected at all.
    EXPECT_EQ(reg().ReadInteger("StdFrancoIndex", 99), -1);
}

TEST_F(AflOptTest, TheDefaultUnitIsChosenFromTheUnitCodes)
{
    // The codes are inserted before the window is made, so that its list can offer them. 18 is the
    // default of the setting and therefore comes up selected.
    exec("INSERT INTO UNITCODES (UNITCODE, UNITOMSCHR, ACTIVE) VALUES (18, 'Per 1000 stuks', 1)");
    exec("INSERT INTO UNITCODES (UNITCODE, UNITOMSCHR, ACTIVE) VALUES (11, 'Per stuk', 1)");
    makeForm();
    EXPECT_EQ(s(form->StdVerkPrijsEenhCode->currentText()), "Per 1000 stuks");
    form->StdVerkPrijsEenhCode->setCurrentIndex(form->StdVerkPrijsEenhCode->findText("Per stuk"));
    form->WriteDataToRegistry();
    // The code of the chosen unit is stored, 11, and not its place in the list.
    EXPECT_EQ(reg().ReadInteger("StdVerkPrijsEenhCode", 0), 11);
    // A code the table lacks is kept as it is.
    reg().WriteInteger("StdVerkPrijsEenhCode", 77);
    form->GetDataFromRegistry();
    // Nothing is selected, yet the window still answers 77. Taking the value from the selection
    // alone would lose the code at the next save.
    EXPECT_EQ(form->StdVerkPrijsEenhCode->currentIndex(), -1);
    EXPECT_EQ(form->IntValue("StdVerkPrijsEenhCode"), 77);
}

TEST_F(AflOptTest, ChangedKRSoapUrlIsStoredButReplacedAtTheNextLoad)
{
    showForm();
    const QString builtIn = KRSoapUrlDefault();
    EXPECT_TRUE(builtIn.endsWith("/ws/kre.php"));
    EXPECT_EQ(form->KR_SOAP_URL->text(), builtIn);
    // An edited address lasts only until the next load: OK stores it, and showing the window puts
    // the built-in one back in the control and in the store.
    form->KR_SOAP_URL->setText("https://kr.example.test/ws/kre.php");
    form->OKBtn->click();
    EXPECT_EQ(s(reg().ReadString("KR_SOAP_URL", "")), "https://kr.example.test/ws/kre.php");

    form->show(); // loads the settings again
    EXPECT_EQ(form->KR_SOAP_URL->text(), builtIn);
    EXPECT_EQ(reg().ReadString("KR_SOAP_URL", ""), builtIn);
    form->CancelBtn->click();
}

// --- passwords ------------------------------------------------------------------------

TEST_F(AflOptTest, PasswordsAreStoredEncipheredAndReadBack)
{
    showForm();
    form->KR_PW->setText("kr geheim");
    static_cast<TStringFld *>(form->SettingControl("SMTPpassword"))->setText("smtp-pw");
    static_cast<TStringFld *>(form->SettingControl("EDIPassword"))->setText("pop-pw");
    EXPECT_EQ(form->KR_PW->echoMode(), QLineEdit::Password);
    form->OKBtn->click();

    // Each stored password has to be hexadecimal text, upper case and not empty. The clear texts
    // used here contain other characters, so none of them could match.
    for (const char *key : {"KR_PW", "SMTPpassword", "EDIPassword"}) {
        const QString stored = reg().ReadString(key, "");
        EXPECT_FALSE(stored.isEmpty()) << key;
        EXPECT_TRUE(QRegularExpression("^[0-9A-F]+$").match(stored).hasMatch()) << key;
    }
    EXPECT_NE(reg().ReadString("KR_PW", ""), "kr geheim");
    // This flag tells ReadKRPassword that the stored text is enciphered; without it the text is
    // taken as a clear password.
    EXPECT_TRUE(reg().ReadBool("KR_PWEnc", false));
    EXPECT_EQ(s(ReadKRPassword()), "kr geheim");
    EXPECT_EQ(s(RegForm->GetEDIPassWordFromReg("SMTPpassword")), "smtp-pw");

    // With the window gone, AflOptText has to read and decipher the stored value by itself.
    form.reset();
    AflOptForm = nullptr;
    EXPECT_EQ(s(AflOptText("EDIPassword")), "pop-pw");
    // Deciphered into the fields only while the window shows.
    makeForm();
    // Made but not shown, the window keeps the field empty, although a password is stored.
    EXPECT_EQ(s(form->KR_PW->text()), "");
    form->show();
    EXPECT_EQ(s(form->KR_PW->text()), "kr geheim");
    EXPECT_EQ(s(form->TextValue("SMTPpassword")), "smtp-pw");
    form->CancelBtn->click();
    // Closing empties the fields again, with Cancel as well.
    EXPECT_EQ(s(form->KR_PW->text()), "");
    EXPECT_EQ(s(form->TextValue("SMTPpassword")), "");
}

TEST_F(AflOptTest, AClearLegacyKRPasswordIsAcceptedAndEnciphered)
{
    // Stored without the KR_PWEnc flag, which marks it as clear text. The first read returns it,
    // stores it again enciphered and sets the flag; the second read has to decipher it and give
    // the same text.
    reg().WriteString("KR_PW", "oud-wachtwoord");
    EXPECT_EQ(s(ReadKRPassword()), "oud-wachtwoord");
    EXPECT_TRUE(reg().ReadBool("KR_PWEnc", false));
    EXPECT_NE(reg().ReadString("KR_PW", ""), "oud-wachtwoord");
    EXPECT_EQ(s(ReadKRPassword()), "oud-wachtwoord");

    // A window made on a store with the clear value shows it as well.
    reg().WriteString("KR_PW", "nog-ouder");
    // Without the flag the new text counts as clear again. Were the flag left in place, the text
    // would be deciphered as if it were enciphered.
    reg().DeleteValue("KR_PWEnc");
    showForm();
    EXPECT_EQ(s(form->KR_PW->text()), "nog-ouder");
    EXPECT_EQ(s(AflOptText("KR_PW")), "nog-ouder");
    EXPECT_TRUE(reg().ReadBool("KR_PWEnc", false));

    // An empty password stays empty.
    WriteKRPassword("");
    EXPECT_EQ(ReadKRPassword(), "");
}

// --- code tables ----------------------------------------------------------------------

TEST_F(AflOptTest, ConditionSearchWrapsAroundAndColoursItsText)
{
    exec("INSERT INTO CONDITIES (\"Code\", \"Omschrijving\", ACTIVE) VALUES (1, 'Tulp rood', 1)");
    exec("INSERT INTO CONDITIES (\"Code\", \"Omschrijving\", ACTIVE) VALUES (2, 'Narcis', 1)");
    exec("INSERT INTO CONDITIES (\"Code\", \"Omschrijving\", ACTIVE) VALUES (3, 'Gemengd TULPEN', 0)");
    exec("INSERT INTO CONDITIES (\"Code\", \"Omschrijving\", ACTIVE) VALUES (4, 'Lelie', 1)");
    showForm();
    form->PageControl1->setCurrentWidget(form->CondsTSheet);
    TGridView *grid = form->CondscxGrid;
    auto focusedCode = [&] {
        // Answers with the code of the focused row, or -1 without a focused row, so the checks do
        // not depend on row numbers.
        const int row = grid->focusedRow();
        return row < 0 ? -1
                       : GridModelValue(grid->model(), row, GridFindField(grid->model(), "Code")).toInt();
    };
    QLineEdit *edit = form->ZoekConditieEdit;
    // Kept from before the first search, to tell later whether the normal text colour has come
    // back.
    const QPalette normal = edit->palette();

    // The search begins on the last row, so finding code 1 shows that it starts at the top and not
    // below the focused row.
    grid->setFocusedRow(rowOf(grid, "Code", 4));
    // The blanks around the text are ignored, and so is case: "tulp" also finds "Gemengd TULPEN"
    // further on.
    edit->setText("  tulp ");
    form->ZoekConditieBtn->click();
    EXPECT_EQ(focusedCode(), 1); // the first row too
    EXPECT_EQ(edit->palette().color(QPalette::Text), QColor(0, 128, 0));
    EXPECT_TRUE(edit->font().bold());
    form->ZoekConditieBtn->click();
    EXPECT_EQ(focusedCode(), 3);
    form->ZoekConditieBtn->click(); // past the last row: not found
    // A search without a result leaves the focus on the last hit and only turns the text red. The
    // next search starts from the first row, which is how code 1 is found again.
    EXPECT_EQ(focusedCode(), 3);
    EXPECT_EQ(edit->palette().color(QPalette::Text), QColor(255, 0, 0));
    EXPECT_TRUE(edit->font().bold());
    QTest::keyClick(edit, Qt::Key_Return); // Enter searches too, from the first row again
    EXPECT_EQ(focusedCode(), 1);
    EXPECT_TRUE(form->isVisible());

    // Another row resets the search.
    grid->setFocusedRow(rowOf(grid, "Code", 2));
    // -1 means that no search is under way, so the next one starts at the top: from code 2 it goes
    // to 1 and not on to 3.
    EXPECT_EQ(form->SearchRecordIndex, -1);
    EXPECT_EQ(edit->palette().color(QPalette::Text), normal.color(QPalette::Text));
    EXPECT_FALSE(edit->font().bold());
    form->ZoekConditieBtn->click();
    EXPECT_EQ(focusedCode(), 1);
    // Typing resets it as well.
    edit->setText("tulp");
    QTest::keyClick(edit, Qt::Key_End);
    // Real key strokes, as a user would type. The text becomes "tulpen", which only code 3
    // contains.
    QTest::keyClicks(edit, "en");
    EXPECT_EQ(form->SearchRecordIndex, -1);
    EXPECT_FALSE(edit->font().bold());
    form->ZoekConditieBtn->click(); // "tulpen"
    EXPECT_EQ(focusedCode(), 3);

    // With only the active conditions shown the search sees only those.
    form->CondsFilterActiveCBox->setChecked(true);
    edit->setText("tulp");
    // Code 3 is inactive and hidden by the filter, so code 1 is the only hit and the second call
    // returns false.
    EXPECT_TRUE(form->ZoekConditie());
    EXPECT_EQ(focusedCode(), 1);
    EXPECT_FALSE(form->ZoekConditie());
    // An empty text does nothing.
    edit->setText("   ");
    EXPECT_FALSE(form->ZoekConditie());
    form->CancelBtn->click();
}

TEST_F(AflOptTest, MakeAllInactiveWithTheFilterOnLeavesNoRows)
{
    exec("INSERT INTO PAYCONDITIES (CODE, OMSCHRIJVING, ACTIVE) VALUES (1, 'Contant', 1)");
    exec("INSERT INTO PAYCONDITIES (CODE, OMSCHRIJVING, ACTIVE) VALUES (2, '30 dagen', 1)");
    exec("INSERT INTO PAYCONDITIES (CODE, OMSCHRIJVING, ACTIVE) VALUES (3, 'Oud', 0)");
    showForm();
    TGridView *grid = form->PayCondscxGrid;
    EXPECT_EQ(grid->rowCount(), 3);
    // The filter hides code 3, the inactive one, so two of the three rows remain.
    form->PayCondsFilterActiveCBox->setChecked(true);
    EXPECT_EQ(grid->rowCount(), 2);

    // Preset reply to the question the action is about to ask. After No the two rows have to be
    // still there.
    messages->answers = {mrNo};
    form->AllInactiveAction(TAflOptCodeTable::Paycondities)->trigger();
    EXPECT_EQ(grid->rowCount(), 2);
    ASSERT_EQ(messages->shown.size(), 1);
    EXPECT_TRUE(messages->shown[0].text.startsWith("Wilt u echt alle Betalingscondities deactiveren?\r\n"));

    messages->answers = {mrYes};
    EXPECT_EQ(s(form->AllInactiveAction(TAflOptCodeTable::Paycondities)->text()),
              "Maak alle betalingscondities &INactief");
    form->AllInactiveAction(TAflOptCodeTable::Paycondities)->trigger();
    // Every row has just become inactive, so with the filter on none is left. Switching it off
    // shows that all three still exist, with ACTIVE 0.
    EXPECT_EQ(grid->rowCount(), 0);
    form->PayCondsFilterActiveCBox->setChecked(false);
    ASSERT_EQ(grid->rowCount(), 3);
    for (int r = 0; r < 3; ++r)
        EXPECT_EQ(GridModelValue(grid->model(), r, GridFindField(grid->model(), "ACTIVE")).toInt(), 0);

    // Conditions change through their unfiltered table; the grid follows.
    exec("INSERT INTO CONDITIES (\"Code\", \"Omschrijving\", ACTIVE) VALUES (7, 'Geplant', 0)");
    form->CondsFilterActiveCBox->setChecked(true);
    // The row was inserted on another connection, so the dataset has to read again before it can
    // know of it. The row is inactive and the filter hides it, hence 0 rows.
    form->tbCondities->Refresh();
    EXPECT_EQ(form->CondscxGrid->rowCount(), 0);
    messages->answers = {mrYes};
    // The grid shows no row at this point, yet code 7 has to be activated: the action must reach
    // rows that the filter hides. It then appears in the grid.
    form->AllActiveAction(TAflOptCodeTable::Condities)->trigger();
    EXPECT_EQ(form->CondscxGrid->rowCount(), 1);
    EXPECT_TRUE(messages->shown.last().text.contains("alle Condities activeren?"));

    // Cancel: nothing of it stays.
    form->CancelBtn->click();
    // Codes 1 and 2 were active at the start and are so again: the posted changes of both tables
    // were rolled back together.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM PAYCONDITIES WHERE ACTIVE = 1").toInt(), 2);
    EXPECT_EQ(scalar("SELECT ACTIVE FROM CONDITIES WHERE \"Code\" = 7").toInt(), 0);
    EXPECT_FALSE(form->tbPaycondities->Filtered()); // the look-ups see every row while closed
}

TEST_F(AflOptTest, SetAllCodesActiveTakesOnlyPlainTableNames)
{
    makeForm();
    // The second argument is refused unless it is a plain table name, so no other SQL text can
    // come along with it.
    EXPECT_THROW(SetAllCodesActive(*form->tbFustcodes, "FUSTCODES; DELETE FROM IVBS", 1, QString()),
                 EQuivaneError);
    exec("INSERT INTO FUSTCODES (FUSTCODE, FUSTOMSCHR, ACTIVE) VALUES (5, 'Doos', 0)");
    // Without a name nothing is asked; the window's closed datasets commit at once.
    EXPECT_TRUE(SetAllCodesActive(*form->tbFustcodes, "FUSTCODES", 1, QString()));
    EXPECT_TRUE(messages->shown.isEmpty());
    EXPECT_EQ(scalar("SELECT ACTIVE FROM FUSTCODES WHERE FUSTCODE = 5").toInt(), 1);
    // The dataset of the window has to see the new value as well, not only the table.
    EXPECT_EQ(form->tbFustcodes->Lookup("FUSTCODE", 5, "ACTIVE").toInt(), 1);
}

TEST_F(AflOptTest, ManualImportsHandTheCodeListRequestToTheImport)
{
    const QString file = QDir(folder()).filePath("C209_20240301.txt");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // One line in the form of a code list. Counted from 0, its fields 0, 2 and 3 are 209, 10
        // and Kist, the positions every request has to name in FileColumns.
        f.write("209;E08;10;Kist\n");
    }
    struct Case
    {
        TAflOptCodeTable table;
        // Expected target table, key and description column, sub-list code, title and date column
        // of the request.
        const char *tableName, *key, *descr, *subList, *title, *dateColumn;
        // Whether the field names have to be quoted; false for UNITCODES only.
        bool quoted;
        const char *dialogTitle;
    };
    const Case cases[] = {
        {TAflOptCodeTable::Fustcodes, "FUSTCODES", "FUSTCODE", "FUSTOMSCHR", "E08", "Fustcodes",
         "LASTUPDATE_FUSTCODES", true, "Importeer/update Fustcodes uit codelijst"},
        {TAflOptCodeTable::Condities, "CONDITIES", "Code", "Omschrijving", "E03", "Condities",
         "LASTUPDATE_CONDITIONS", true, "Importeer/update koopbrief productconditie-codes uit codelijst"},
        {TAflOptCodeTable::Paycondities, "PAYCONDITIES", "CODE", "OMSCHRIJVING", "E13", "Betalingscondities",
         "LASTUPDATE_PAYCONDITIONS", true, "Importeer/update koopbrief betaalconditie-codes uit codelijst"},
        {TAflOptCodeTable::UnitCodes, "UNITCODES", "UNITCODE", "UNITOMSCHR", "E04", "Eenheidcodes",
         "LASTUPDATE_UNITCODES", false, "Importeer/update eenheid-codes uit codelijst"},
    };
    showForm();

    // Before the import is there the button says so.
    form->ImportButton(TAflOptCodeTable::Fustcodes)->click();
    EXPECT_TRUE(shown("Error CODELIST 1"));

    QList<TCodeListImportRequest> requests;
    // The hook only records the request, so the test checks what is handed over and no import
    // runs.
    CodeListImportHook() = [&](const TCodeListImportRequest &r) { requests << r; };
    QString askedTitle, askedFolder, askedFilter, answer = file;
    const TOpenFileChooser previous = OpenFileChooser();
    OpenFileChooser() = [&](QWidget *, const QString &title, const QString &dir, const QString &filter) {
        askedTitle = title;
        askedFolder = dir;
        askedFilter = filter;
        return answer;
    };
    // Both hooks refer to local variables of this test, so they have to be taken out before those
    // end, also when an ASSERT leaves the function early. The guard is declared after the
    // variables and therefore runs before they are destroyed.
    auto restore = qScopeGuard([&] {
        OpenFileChooser() = previous;
        CodeListImportHook() = nullptr;
    });
    for (const Case &c : cases) {
        requests.clear();
        form->ImportButton(c.table)->click();
        // Stops here if there is no request, because the next line takes the first one.
        ASSERT_EQ(requests.size(), 1) << c.tableName;
        const TCodeListImportRequest &r = requests[0];
        EXPECT_EQ(s(askedTitle), c.dialogTitle);
        EXPECT_EQ(askedFolder, CodelistFolder);
        EXPECT_TRUE(askedFilter.startsWith("EDIbulb codelijst (C209*.txt)"));
        EXPECT_EQ(r.FileName, file);
        // The date of the code list is the modification time of the file. Less than a second of
        // difference is allowed, as the two types need not keep the same precision.
        EXPECT_LT(qAbs(r.CodeListDateTime.toQDateTime().msecsTo(QFileInfo(file).lastModified())), 1000);
        EXPECT_EQ(s(r.TableName), c.tableName);
        EXPECT_EQ(s(r.KeyFieldName), c.key);
        EXPECT_EQ(r.ImportColumns, QStringList({c.key, c.descr}));
        EXPECT_EQ(r.FileColumns, QList<int>({0, 2, 3}));
        EXPECT_EQ(r.FilterColumns, QList<int>({-1}));
        EXPECT_EQ(r.FilterValues, QStringList({c.subList}));
        EXPECT_EQ(r.CodeListID, 209);
        EXPECT_EQ(s(r.CodeListName), c.title);
        EXPECT_EQ(s(r.LastUpdateDateField), c.dateColumn);
        EXPECT_EQ(r.QuoteFieldNames, c.quoted);
        // The import gets the window's own dataset and not a copy.
        EXPECT_EQ(r.DataSet, form->CodeTable(c.table));
        EXPECT_TRUE(r.AlwaysUpdate);
    }
    // No file chosen: no import.
    answer.clear();
    // The hook reads answer by reference, so clearing it makes the dialog return an empty name, as
    // when the user cancels.
    requests.clear();
    form->ImportButton(TAflOptCodeTable::UnitCodes)->click();
    EXPECT_TRUE(requests.isEmpty());
    form->CancelBtn->click();
}

// --- agent parties --------------------------------------------------------------------

TEST_F(AflOptTest, OnTheDirectDeliveryRowOnlyActiveAndLetterEditingChange)
{
    exec("INSERT INTO IVBS (GLN, DESCRIPTION, ACTIVE, ALLOWEDITORDER, SOAPURL, PW) "
         "VALUES (8710000000009, 'Veiling X', 1, 0, 'https://x.test/ws', 'geheim')");
    showForm();
    TGridView *grid = form->IVBscxGrid;
    QAbstractItemModel *m = grid->model();
    // The row with GLN 0 is the direct-delivery one. The test does not insert it; it is there when
    // the window shows, and together with the inserted row makes the 2 counted at the end.
    const int direct = form->IVBsRowOfGln(0);
    const int other = form->IVBsRowOfGln(8710000000009);
    ASSERT_GE(direct, 0);
    ASSERT_GE(other, 0);
    for (const char *field :
         {"SOAPURL", "SOAPURL_CUST", "DESCRIPTION", "GLN", "UN", "PW", "RELATIENR", "GLN_SELLER"}) {
        // Each field is checked on both rows, so that a column closed for every row does not pass
        // for the special treatment of this one.
        EXPECT_FALSE(m->flags(cell(grid, direct, field)) & Qt::ItemIsEditable) << field;
        EXPECT_TRUE(m->flags(cell(grid, other, field)) & Qt::ItemIsEditable) << field;
    }
    // The model itself refuses the value, so an edit made past the flags has no effect either.
    EXPECT_FALSE(m->setData(cell(grid, direct, "SOAPURL"), "https://elders.test"));
    EXPECT_TRUE(m->flags(cell(grid, direct, "ACTIVE")) & Qt::ItemIsEditable);
    ASSERT_TRUE(m->setData(cell(grid, direct, "ALLOWEDITORDER"), 1));
    // The grid shows the text for the stored number: 1 reads "Toevoegen".
    EXPECT_EQ(s(grid->cellText(direct, "ALLOWEDITORDER")), "Toevoegen");
    ASSERT_TRUE(m->setData(cell(grid, other, "SOAPURL"), "https://y.test/ws"));
    // Drawn in its own style; the password column is masked.
    EXPECT_TRUE(grid->cellStyle(direct, "DESCRIPTION").background.isValid());
    EXPECT_FALSE(grid->cellStyle(other, "DESCRIPTION").background.isValid());
    EXPECT_TRUE(static_cast<bool>(grid->cellPainter()));
    // The direct-delivery row cannot be deleted.
    form->IVBsFDQuery->Post();
    ASSERT_TRUE(form->IVBsFDQuery->Locate("GLN", 0));
    // The refused deletion must not spoil the rest: OK still stores both edits afterwards.
    EXPECT_THROW(form->IVBsFDQuery->Delete(), EQuivaneError);
    form->OKBtn->click();

    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(scalar("SELECT ALLOWEDITORDER FROM IVBS WHERE GLN = 0").toInt(), 1);
    EXPECT_EQ(s(scalar("SELECT SOAPURL FROM IVBS WHERE GLN = 0").toString()), "");
    EXPECT_EQ(s(scalar("SELECT SOAPURL FROM IVBS WHERE GLN = 8710000000009").toString()),
              "https://y.test/ws");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM IVBS").toInt(), 2);
}

// --- logo and note design --------------------------------------------------------------

TEST_F(AflOptTest, LogoIsLoadedAndAnUnreadableFileIsReported)
{
    makeForm();
    const QString good = QDir(folder()).filePath("logo.png");
    QImage img(40, 20, QImage::Format_RGB32);
    img.fill(Qt::blue);
    ASSERT_TRUE(img.save(good));
    form->BedrLogoEdit->setText(good);
    // Changing the path is followed by an explicit load each time; LoadBedrijfsLogo reads the file
    // named in the edit.
    form->LoadBedrijfsLogo();
    EXPECT_FALSE(form->BedrLogoImage->pixmap().isNull());

    const QString bad = QDir(folder()).filePath("kapot.png");
    {
        QFile f(bad);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Text under a picture's name: the file exists but cannot be read as an image. That is the
        // case with a warning, unlike a file that does not exist.
        f.write("geen afbeelding");
    }
    form->BedrLogoEdit->setText(bad);
    form->LoadBedrijfsLogo();
    // The earlier picture has to go, or the window would show a logo that does not belong to the
    // path.
    EXPECT_TRUE(form->BedrLogoImage->pixmap().isNull());
    ASSERT_EQ(messages->shown.size(), 1);
    EXPECT_EQ(messages->shown[0].type, TMsgDlgType::mtWarning);
    EXPECT_TRUE(messages->shown[0].text.contains(bad));

    // A missing file shows nothing and says nothing; "&Leeg" clears both.
    form->BedrLogoEdit->setText(QDir(folder()).filePath("weg.png"));
    form->LoadBedrijfsLogo();
    // Still the one message of the unreadable file.
    EXPECT_EQ(messages->shown.size(), 1);
    form->BedrLogoEdit->setText(good);
    form->LoadBedrijfsLogo();
    form->LeegLogoBtn->click();
    EXPECT_TRUE(form->BedrLogoEdit->text().isEmpty());
    EXPECT_TRUE(form->BedrLogoImage->pixmap().isNull());

    // Stored with the settings and loaded with them.
    form->BedrLogoEdit->setText(good);
    form->WriteDataToRegistry();
    form->BedrLogoEdit->clear();
    form->GetDataFromRegistry();
    EXPECT_EQ(form->BedrLogoEdit->text(), good);
    // LoadBedrijfsLogo was not called by the test this time, so loading the settings has to bring
    // back the picture along with the path.
    EXPECT_FALSE(form->BedrLogoImage->pixmap().isNull());
}

TEST_F(AflOptTest, NoteDesignChoiceWithoutLayoutsIsTheStandardOne)
{
    makeForm();
    // Makes sure the folder for the layouts exists; with no layout in it there is nothing to
    // choose from, and the name of the own design gives way to "Standaard".
    QDir().mkpath(ReportsFolder + "nota");
    form->LevNotaPDFdesignFileName->setText("eigen.fr3");
    form->SelectLevNotaDesignBtn->click();
    EXPECT_EQ(s(form->LevNotaPDFdesignFileName->text()), "Standaard");
}

TEST_F(AflOptTest, PagesAndHiddenParts)
{
    makeForm();
    QTabWidget *tabs = form->PageControl1;
    // This page is not in the tab widget at all, so indexOf gives -1, for which isTabVisible
    // answers false.
    EXPECT_FALSE(tabs->isTabVisible(tabs->indexOf(form->InternetTabSheet)));
    for (QWidget *page : {form->AlgemeenTabSheet, form->FustCodesTabSheet, form->CondsTSheet,
                          form->PayConditionsTabSheet, form->UnitCodesTabSheet, form->IVBsTabSheet})
        EXPECT_TRUE(tabs->isTabVisible(tabs->indexOf(page)));
    EXPECT_EQ(s(tabs->tabText(tabs->indexOf(form->CondsTSheet))), "Productcondities");
    form->show();
    EXPECT_FALSE(form->StdVeiling->isVisible());
    EXPECT_FALSE(form->VeilingGegGrid->isVisibleTo(form.get()));
    // The SMTP account is only open with authentication.
    QWidget *user = form->SettingControl("SMTPuserID");
    // The default is already false, so this need not change anything: the account field has to be
    // closed from the loading of the settings, not only after a click.
    form->SMTPauth->setChecked(false);
    EXPECT_FALSE(user->isEnabled());
    form->SMTPauth->setChecked(true);
    EXPECT_TRUE(user->isEnabled());
    EXPECT_EQ(form->FBedrGeg(1, 2, "BEDRNAAM"), QString());
    form->CancelBtn->click();
}

} // namespace

TEST_F(AflOptTest, EveryTabIsInSightAtTheDefaultSize)
{
    makeForm();
    QTabWidget *pages = form->PageControl1;
    QTabBar *bar = pages->tabBar();
    // No hidden tab in the bar: its scroll arrows would stop there.
    for (int i = 0; i < bar->count(); ++i)
        EXPECT_TRUE(bar->isTabVisible(i)) << s(bar->tabText(i));
    // Taken out of the widget and not just hidden, since a hidden tab would still take up a place
    // in the bar.
    EXPECT_EQ(pages->indexOf(form->InternetTabSheet), -1);
    const QStringList last{"KR", "Fustcodes", "Productcondities", "Betalingscondities", "Eenheden"};
    for (const QString &caption : last) {
        bool found = false;
        // Searched by caption, so the order of the tabs is free.
        for (int i = 0; i < bar->count(); ++i)
            found = found || bar->tabText(i) == caption;
        EXPECT_TRUE(found) << s(caption);
    }
    // The default width holds the whole bar, unless the screen is narrower.
    const int screen = QGuiApplication::primaryScreen()->availableGeometry().width() - 40;
    // The width is compared only after showing. It has to hold the whole bar or be equal to the
    // available screen width less 40 pixels.
    form->show();
    EXPECT_TRUE(form->width() >= bar->sizeHint().width() || form->width() == screen)
        << form->width() << " " << bar->sizeHint().width();
    // Single tabs are checked only when the window is at least 10 pixels wider than the bar wants
    // to be. On a narrower screen some tabs may rightly lie outside, reached by the scroll arrows.
    if (form->width() >= bar->sizeHint().width() + 10) {
        for (int i = 0; i < bar->count(); ++i) {
            EXPECT_LE(bar->tabRect(i).right(), bar->width()) << s(bar->tabText(i));
        }
    }
    form->hide();
}
