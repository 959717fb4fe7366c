/*
 * Runs small code-list files through the trade module and checks what ends up in the tables, in
 * the per-list dates in SETTINGS, in the messages and in the report. Most tests write
 * semicolon-separated files into CodelistFolder and then start one import, the run over the whole
 * folder, the settings window or the download. The answers queued in messages play the user, so a
 * test sets them before the call that asks. The trade module works on the database of the
 * fixture's dm, which fixes the order of set-up and tear-down. Expected dates derive from
 * kFileDate, so an old date that survives shows that a list was not marked as updated.
 */
#include "core/CodeListImport.h"
#include "cultivars/BROEIDm.h"
#include "platform/dataset/Table.h"
#include "platform/dbctrl/DBControls.h"
#include "platform/ui/FileDialog.h"
#include "tests/core/codelists/CodeListFixture.h"
#include "trade/AflOptunit.h"
#include "trade/AflevDM.h"
#include "trade/CodeListRoutines.h"

#include <QScopeGuard>

namespace {

// The code lists as the trade module processes them into its tables.
class CodeListTest : public CodeListFixture
{
protected:
    // Works on dm's database, so it is created after the base set-up and released before the base
    // tear-down.
    std::unique_ptr<TAflevDMod> trade;

    void SetUp() override
    {
        // Must come first: dm, used two lines down, belongs to the base fixture.
        CodeListFixture::SetUp();
        // A fatal failure in the base only returns from the base's SetUp. Without this check the
        // lines below would run on a fixture that is half built.
        if (HasFatalFailure()) return;
        trade = std::make_unique<TAflevDMod>(dm->QVdatabase, TAflevDModLinks{});
        InstallCodeListRoutines(*trade);
    }
    void TearDown() override
    {
        // Report windows are top-level widgets that outlive the call that opened them. Left open,
        // they could be found by a later test that searches the top-level widgets.
        closeReports();
        // Released by hand because the member itself would live until after TearDown, when the
        // base has already cleaned up.
        trade.reset();
        CodeListFixture::TearDown();
    }
};

// Adds the running server to the trade module, so that tests that only read local files do without
// it.
class CodeListDownloadTest : public CodeListTest
{
protected:
    void SetUp() override
    {
        CodeListTest::SetUp();
        // CodeListTest::SetUp may itself have returned early, so the check is repeated at this
        // level.
        if (HasFatalFailure()) return;
        startServer();
    }
};

} // namespace

// Needs no database, hence a plain TEST without the fixture.
TEST(CodeListText, ProductNameParts)
{
    struct Case
    {
        const char *name, *geslacht, *soort, *cultivar;
    };
    // The rows fix the splitting rules. Brackets count as a pair only in the right order: "Iris )
    // x (" has no soort, its geslacht runs up to the "(" and its cultivar starts after the ")". An
    // apostrophe inside a word does not close a quoted name, so "Jeanne d'Arc" stays whole, while
    // "'l'Oeuvre" has no closing quote and yields no cultivar.
    const Case cases[] = {
        {"Tulipa (Darwin Hybr.) 'Apeldoorn'", "Tulipa", "Darwin Hybr.", "Apeldoorn"},
        {"Crocus", "Crocus", "", ""},
        {"Narcissus 'Tête-à-tête' extra", "Narcissus", "", "Tête-à-tête"},
        {"Allium (Giganteum) Globemaster", "Allium", "Giganteum", "Globemaster"},
        {"Iris ) x (", "Iris ) x", "", "x ("},
        {"Tulipa (Triumph) 'Jeanne d'Arc'", "Tulipa", "Triumph", "Jeanne d'Arc"},
        {"Narcissus 'Jeanne d'Arc' extra", "Narcissus", "", "Jeanne d'Arc"},
        {"Crocus 'l'Oeuvre", "Crocus", "", ""},
    };
    for (const Case &c : cases) {
        QString g, so, cu;
        SplitProductName(QString::fromUtf8(c.name), g, so, cu);
        EXPECT_EQ(s(g), c.geslacht) << c.name;
        EXPECT_EQ(s(so), c.soort) << c.name;
        EXPECT_EQ(s(cu), c.cultivar) << c.name;
    }
}

// One file holds a complete line, a bare name, an unreadable code and two names that are too long,
// so the counts in info can be checked against known lines.
TEST_F(CodeListTest, ProductCodesTakeTheirNamePartsAndCutLongNames)
{
    // 60 two-byte characters: 120 bytes, cut to 52 characters (104 bytes).
    const QString longName = QString(60, QChar(0xE9));
    // One character of four UTF-8 bytes, which QString stores as two units. A cut that counts
    // units could split it.
    const QString smile = QString::fromUtf8("\xF0\x9F\x98\x80");
    // Code 105 has 69 letters, the four-byte character and two more letters: 72 characters, of
    // which 70 fit in GESLACHT. The line with x103 is the only one that can't be read.
    QByteArray file = "201;101;1;Tulipa (Darwin Hybr.) 'Apeldoorn';TAP;1;55\n"
                      "201;102;1;Crocus;CR;1;\n"
                      "201;x103;1;Kapot;K;1;\n"
                      "201;104;1;" +
                      longName.toUtf8() + " 'Lang';L;1;\n" + "201;105;1;" + QString(69, u'g').toUtf8() +
                      smile.toUtf8() + "gg;G;1;\n";
    writeFile(CodelistFolder + "C201.txt", file);
    QString info;
    const int r =
        trade->ImportQuivaneProductcodelist(CodelistFolder + "C201.txt", "LASTUPDATE_PRODUCTCODES", info,
                                            false, false, TDateTime::fromQDate(kFileDate.date()));
    EXPECT_EQ(r, cliCompleted);
    // Parts that the name or line lacks are stored as null, not as empty text: Crocus has no
    // soort, cultivar or registration number.
    EXPECT_EQ(
        s(rows("SELECT PRODUCTCODE, GESLACHT, SOORT, CULTIVAR, SHORTNAME, PLANT_REG_NUMBER FROM PRODUCTCODES "
               "WHERE PRODUCTCODE IN (101, 102) ORDER BY 1")),
        "101|Tulipa|Darwin Hybr.|Apeldoorn|TAP|55\n102|Crocus|null|null|CR|null");
    const QString stored = scalar("SELECT PRODUCTNAAM FROM PRODUCTCODES WHERE PRODUCTCODE = 104").toString();
    // 105 is odd and each character takes two bytes, so 52 fit and the last byte stays unused
    // rather than holding half a character.
    EXPECT_LE(stored.toUtf8().size(), 105);
    EXPECT_EQ(stored, longName.left(52));
    // The quoted part starts after the 60th character, beyond the cut at 52. It is still found, so
    // the name must be split before it is shortened.
    EXPECT_EQ(s(rows("SELECT CULTIVAR FROM PRODUCTCODES WHERE PRODUCTCODE = 104")), "Lang");
    // GESLACHT holds 70 characters: a four-byte character as the 70th stays whole.
    EXPECT_TRUE(scalar("SELECT GESLACHT FROM PRODUCTCODES WHERE PRODUCTCODE = 105").toString() ==
                QString(69, u'g') + smile)
        << s(scalar("SELECT GESLACHT FROM PRODUCTCODES WHERE PRODUCTCODE = 105").toString());
    // Only the unreadable line raises a message; the two shortened ones are merely counted.
    ASSERT_EQ(messages->shown.size(), 1);
    EXPECT_TRUE(messages->shown[0].text.startsWith("Kan regel:\r\n\r\n201;x103"))
        << s(messages->shown[0].text);
    EXPECT_TRUE(info.startsWith("Productcodelijst update:\r\n")) << s(info);
    // The two shortened lines are 104, whose full name was cut, and 105, whose name fits in 105
    // bytes (75) but whose GESLACHT was cut.
    EXPECT_TRUE(info.endsWith("1 regels overgeslagen (onleesbaar), 2 regels ingekort")) << s(info);
}

// 2,000 product codes that are no numbers between two good lines.
QByteArray manyBadProductCodes()
{
    // The good line in front shows whether a stop also undoes what was already read; the one at
    // the end shows whether the run got past all the bad lines.
    QByteArray data = "201;101;1;Crocus;CR;1;\n";
    // Runs from x0 to x1999; the tests look for x0 as the first line reported.
    for (int i = 0; i < 2000; ++i)
        data += "201;x" + QByteArray::number(i) + ";1;Kapot;K;1;\n";
    return data + "201;102;1;Tulipa;TU;1;\n";
}

// However many lines are unreadable, the question comes once, and its answer holds for the rest of
// the file.
TEST_F(CodeListTest, ManyUnreadableProductCodesAskOnceAndStopKeepsNothing)
{
    writeFile(CodelistFolder + "C201.txt", manyBadProductCodes());
    const struct
    {
        const char *what;
        // The question is whether to stop, so mrYes ends the import and mrNo carries on.
        int answer;
        int result;
        const char *codes;
    } cases[] = {
        {"stop", mrYes, cliError, ""},
        {"go on", mrNo, cliCompleted, "101,102"},
    };
    // Both cases share one database. "stop" has to come first, because "go on" leaves 101 and 102
    // in the table.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A known old date in each pass, so that an untouched date can be told from a newly
        // written one.
        exec("UPDATE SETTINGS SET LASTUPDATE_PRODUCTCODES = '2020-01-01'");
        messages->shown.clear();
        // One answer is enough for 2,000 bad lines.
        messages->answers = {c.answer};
        QString info;
        // As the product-code window calls it.
        EXPECT_EQ(trade->ImportQuivaneProductcodelist(CodelistFolder + "C201.txt", "LASTUPDATE_PRODUCTCODES",
                                                      info, true, true,
                                                      TDateTime::fromQDate(kFileDate.date())),
                  c.result);
        // Fatal, because the next lines read the first message.
        ASSERT_GE(messages->shown.size(), 1);
        EXPECT_TRUE(messages->shown[0].text.startsWith("Kan regel:\r\n\r\n201;x0;"));
        EXPECT_EQ(messages->shown[0].buttons, TMsgDlgButtons(mbYes | mbNo));
        EXPECT_EQ(messages->shown.size(), c.result == cliCompleted ? 2 : 1); // then the result
        // After a stop no row matches; LIST then gives null, which toString turns into the empty
        // text expected. This shows that code 101, read before the question, was not kept.
        EXPECT_EQ(s(scalar("SELECT LIST(PRODUCTCODE, ',') FROM (SELECT PRODUCTCODE FROM PRODUCTCODES WHERE "
                           "PRODUCTCODE IN (101, 102) ORDER BY 1)")
                        .toString()),
                  c.codes);
        // The date moves together with the rows: it becomes the date passed to the import, or
        // stays at 2020 after a stop.
        EXPECT_EQ(scalar("SELECT LASTUPDATE_PRODUCTCODES FROM SETTINGS").toDate(),
                  c.result == cliCompleted ? kFileDate.date() : QDate(2020, 1, 1));
        if (c.result == cliCompleted) {
            EXPECT_TRUE(info.endsWith("2000 regels overgeslagen (onleesbaar), 0 regels ingekort")) << s(info);
        }
    }
}

// Skipping bad lines is allowed only while something remains. With nothing read, the import fails
// even though the user chose to go on.
TEST_F(CodeListTest, AProductCodeFileWithNoReadableLineFailsAndKeepsTheDate)
{
    const struct
    {
        // A line is also unreadable when its code is good but its application id is not. A file
        // without any lines gets an error text of its own instead of a count.
        const char *what;
        QByteArray data;
        const char *error;
    } cases[] = {
        {"codes no numbers", "201;x1;1;Kapot;K;1;\n201;x2;1;Kapot;K;1;\n", "(2 regels onleesbaar)"},
        {"application ids no numbers", "201;101;x;Crocus;CR;1;\n", "(1 regels onleesbaar)"},
        {"empty", "\r\n", "bevat geen regels voor de Productcode codelijst"},
    };
    exec("UPDATE SETTINGS SET LASTUPDATE_PRODUCTCODES = '2020-01-01'");
    // Compared with the count before, so rows already in the table don't matter.
    const QVariant before = scalar("SELECT COUNT(*) FROM PRODUCTCODES");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(CodelistFolder + "C201.txt", c.data);
        messages->shown.clear();
        // Chooses to go on, so that the error comes from the empty result and not from a stop by
        // the user.
        messages->answers = {mrNo};
        QString info;
        EXPECT_EQ(trade->ImportQuivaneProductcodelist(CodelistFolder + "C201.txt", "LASTUPDATE_PRODUCTCODES",
                                                      info, true, true,
                                                      TDateTime::fromQDate(kFileDate.date())),
                  cliError);
        EXPECT_TRUE(info.startsWith("Error CODE 7\r\n")) << s(info);
        EXPECT_TRUE(info.contains(c.error)) << s(info);
        ASSERT_FALSE(messages->shown.isEmpty());
        // The last message, since the question about unreadable lines may come before it.
        EXPECT_EQ(messages->shown.last().text, info); // shown as the error
        EXPECT_EQ(scalar("SELECT COUNT(*) FROM PRODUCTCODES"), before);
        EXPECT_EQ(scalar("SELECT LASTUPDATE_PRODUCTCODES FROM SETTINGS").toDate(), QDate(2020, 1, 1));
    }
}

// The processing after a download asks nothing: unreadable lines are skipped and reported, and a
// list of which nothing could be read fails and keeps its date, so the next run tries it again.
TEST_F(CodeListTest, TheProcessingSkipsUnreadableLinesWithoutAQuestion)
{
    writeFile(CodelistFolder + "C201.txt", manyBadProductCodes());
    // One file feeds several lists, told apart by the second field. Only the E08 lines are
    // unreadable, so E13, E03, E04 and E02 must still be imported.
    writeFile(CodelistFolder + "C209.txt",
              "209;E08;x1;Geen getal\n209;E08;x2;Geen getal\n209;E13;1;Contant\n209;E03;5;Gezond\n"
              "209;E04;1;Stuks\n209;E02;10;10/12\n");
    QStringList report;
    int skipped = 0, updated = 0;
    EXPECT_FALSE(trade->UpdateTablesFromCodelijsten(report, false, skipped, updated));
    EXPECT_TRUE(messages->shown.isEmpty()) << s(messages->shown.value(0).text);
    // Joined for the searches on part of a text; contains on the list itself matches only a whole
    // entry.
    const QString all = report.join("|");
    EXPECT_TRUE(all.contains("2000 regels overgeslagen (onleesbaar), 0 regels ingekort\r\n"
                             "Eerste overgeslagen regel: 201;x0;1;Kapot;K;1;"))
        << s(all);
    EXPECT_TRUE(report.contains("Productcodelijst succesvol geupdate van file C201.txt.")) << s(all);
    // Skipped lines don't hold back the date as long as other lines were read.
    EXPECT_EQ(scalar("SELECT LASTUPDATE_PRODUCTCODES FROM SETTINGS").toDate(), kFileDate.date());
    EXPECT_TRUE(all.contains("Fustcodes-codelijst update afgebroken door fout.\r\n\r\nError CODE 7\r\n"
                             "Uit bestand C209.txt is geen enkele regel ingelezen (2 regels onleesbaar)."))
        << s(all);
    // Still null, so the packaging codes count as never updated.
    EXPECT_FALSE(scalar("SELECT LASTUPDATE_FUSTCODES FROM SETTINGS").isValid());
    EXPECT_EQ(scalar("SELECT LASTUPDATE_SIZES FROM SETTINGS").toDate(), kFileDate.date());
    // The product codes plus the four readable lists of C209: sizes, conditions, payment
    // conditions and units.
    EXPECT_EQ(updated, 5);
}

// Three passes over the same files: a first import, a repeat that finds everything current, and a
// forced repeat.
TEST_F(CodeListTest, ProcessingReportsEveryListAndForcesAllButProductCodes)
{
    writeFile(CodelistFolder + "C209.txt", kC209);
    writeFile(CodelistFolder + "C204.txt", kC204);
    writeFile(CodelistFolder + "C251.txt", kC251);
    writeFile(CodelistFolder + "C201.txt", "201;101;1;Crocus;CR;1;\n");
    ASSERT_TRUE(dm->ProcessCodeListsPresentInCodeListFolderIntoTables(false, false));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM GESLACHTEN").toInt(), 2);
    EXPECT_EQ(s(rows("SELECT SIZENAME FROM SIZES WHERE SIZECODE = 10")), "10/12");
    EXPECT_EQ(s(rows("SELECT \"Omschrijving\" FROM CONDITIES")), "Gezond");

    // Same day: up to date, unless forced (not the product codes).
    QStringList report;
    int skipped = 0, updated = 0;
    EXPECT_FALSE(trade->UpdateTablesFromCodelijsten(report, false, skipped, updated));
    // The stored dates equal the dates of the files, so nothing is read again.
    EXPECT_EQ(updated, 0);
    EXPECT_TRUE(report.contains("Fustcodes-codelijst is reeds up-to-date.")) << s(report.join("|"));
    EXPECT_TRUE(report.contains("Productcodelijst is reeds up-to-date."));
    // Emptied because the next pass looks for the same product-code line, which the earlier report
    // already holds.
    report.clear();
    EXPECT_FALSE(trade->UpdateTablesFromCodelijsten(report, true, skipped, updated));
    // Seven forced lists and the product codes left alone make up the eight that the summary line
    // counts.
    EXPECT_EQ(updated, 7);
    EXPECT_EQ(skipped, 1);
    EXPECT_TRUE(report.contains("Productcodelijst is reeds up-to-date."));
    EXPECT_TRUE(report.contains(
        "Geslachtcodes bollen-codelijst succesvol geupdate van file C204.txt (datum 5-3-2024)."))
        << s(report.join("|"));

    // The report window: shown when forced, with the summary line.
    closeReports();
    // The first argument brings up the window but forces no import: the lists are still current,
    // so the summary gives 0 updated and 8 not.
    dm->ProcessCodeListsPresentInCodeListFolderIntoTables(true, false);
    // The call hands back no window, so it is looked up among the top-level widgets. Earlier
    // reports were closed above to leave only this run's.
    TProgressMemoForm *form = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *f = qobject_cast<TProgressMemoForm *>(w)) form = f;
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->windowTitle(), "Codelijst-tabellen geupdate");
    EXPECT_TRUE(form->DoorgaanBtn->isEnabled());
    EXPECT_EQ(form->Lines().last(), "0 codelijsten geupdate (8 niet geupdate).");
}

// A cancel ends the whole run, not just the list being read, and leaves no partial rows behind.
TEST_F(CodeListTest, ACancelStopsTheRunAndLaterListsKeepTheirDates)
{
    writeFile(CodelistFolder + "C209.txt", kC209);
    writeFile(CodelistFolder + "C204.txt", kC204);
    // One list gets an old date and the packaging codes keep none, so both kinds of starting value
    // are seen to survive.
    exec("UPDATE SETTINGS SET LASTUPDATE_GESLACHTEN = '2020-01-01'");
    QStringList report;
    int skipped = 0, updated = 0;
    // Arranged beforehand, because the call below returns only when the run is over.
    cancelSoon();
    EXPECT_FALSE(trade->UpdateTablesFromCodelijsten(report, false, skipped, updated));
    // The last entry, so no later list was started after the cancel.
    EXPECT_EQ(report.last(), "Fustcodes-codelijst update afgebroken door gebruiker.");
    EXPECT_EQ(updated, 0);
    // The cancelled list counts as skipped along with the seven that were never reached.
    EXPECT_EQ(skipped, 8);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM FUSTCODES").toInt(), 0);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM GESLACHTEN").toInt(), 0);
    EXPECT_EQ(scalar("SELECT LASTUPDATE_GESLACHTEN FROM SETTINGS").toDate(), QDate(2020, 1, 1));
    EXPECT_FALSE(scalar("SELECT LASTUPDATE_FUSTCODES FROM SETTINGS").isValid());
}

// The import from the settings window becomes final only when the window is accepted; rows and
// date share that fate.
TEST_F(CodeListTest, TheSettingsWindowsImportCommitsOnOkAndRollsBackOnCancel)
{
    writeFile(CodelistFolder + "C209.txt", kC209);
    // The window's import button works through this hook and shows an error when none is set.
    InstallCodeListImportHook();
    const TOpenFileChooser previous = OpenFileChooser();
    // Replaces the file dialog, which would otherwise wait for a user.
    OpenFileChooser() = [&](QWidget *, const QString &, const QString &, const QString &) {
        return CodelistFolder + "C209.txt";
    };
    TAflOptForm form(dm->QVdatabase);
    // Also runs when an ASSERT leaves the test early, so no later test inherits the replaced
    // chooser or the hook. Declared after the form, it runs before the form is destroyed.
    auto restore = qScopeGuard([&] {
        OpenFileChooser() = previous;
        CodeListImportHook() = nullptr;
        AflOptForm = nullptr;
    });
    // Cancel goes first: it must leave the table empty for the second pass, which again expects 0
    // rows before the OK.
    for (const bool ok : {false, true}) {
        form.show();
        messages->shown.clear();
        form.ImportButton(TAflOptCodeTable::Fustcodes)->click();
        ASSERT_EQ(messages->shown.size(), 1);
        EXPECT_TRUE(messages->shown[0].text.startsWith("Fustcodes codelijst update:\r\n2 records toegevoegd"))
            << s(messages->shown[0].text);
        EXPECT_EQ(scalar("SELECT COUNT(*) FROM FUSTCODES").toInt(), 0); // not before the window's OK
        if (ok)
            form.accept();
        else
            form.reject();
        EXPECT_EQ(scalar("SELECT COUNT(*) FROM FUSTCODES").toInt(), ok ? 2 : 0) << ok;
        // The date column is null until the first committed import, so isValid tells whether the
        // date was kept.
        EXPECT_EQ(scalar("SELECT LASTUPDATE_FUSTCODES FROM SETTINGS").isValid(), ok);
    }
}

// The whole route at once: download, unpacking, import and report, without a single question.
TEST_F(CodeListDownloadTest, MenuUpdateFetchesBothArchivesAndFillsTheTables)
{
    EXPECT_TRUE(dm->UpdateCodeListsFromFlorecomFTP(true, true, true));
    // entryList sorts by name, so the expected names stand in that order. The archives stay in the
    // folder beside the files taken from them.
    EXPECT_EQ(QDir(CodelistFolder).entryList(QDir::Files),
              (QStringList{"C201_2024.txt", "C204_2024.txt", "C209_2024.txt", "C251_2024.txt",
                           "EBC010201.zip", "EBC020201.zip"}));
    // Unpacked files carry their own dates rather than the time of unpacking. That matters because
    // the file date ends up in SETTINGS, as the product codes below show: one day before
    // kFileDate.
    EXPECT_EQ(QFileInfo(CodelistFolder + "C201_2024.txt").lastModified(), kFileDate.addDays(-1));
    EXPECT_EQ(QFileInfo(CodelistFolder + "C251_2024.txt").lastModified(), kFileDate);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM FUSTCODES").toInt(), 2);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM EANCOMNRS WHERE EAN = 8710000000011").toInt(), 1);
    EXPECT_EQ(scalar("SELECT LASTUPDATE_PRODUCTCODES FROM SETTINGS").toDate(), kFileDate.date().addDays(-1));
    // TDateTime counts in days, so 0.01 leaves a margin of about 14 minutes.
    EXPECT_GT(lastAttempt(), TDateTime::now().value - 0.01);
    EXPECT_EQ(reg().ReadInteger("Codelijsten_Loaded", 0), 1);
    EXPECT_TRUE(messages->shown.isEmpty()) << s(messages->shown.value(0).text);
    bool report = false;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *f = qobject_cast<TProgressMemoForm *>(w))
            report = f->Lines().contains("alle 8 codelijsten geupdate.");
    EXPECT_TRUE(report);
}

// Three calls in a row: declined by the user, carried out without a question, and refused because
// the interval has not passed.
TEST_F(CodeListDownloadTest, TheAutomaticUpdateAsksAndLeavesTheListsWaiting)
{
    reg().WriteInteger("clupdinterval", 1);
    reg().WriteBool("clupdconfirm", true);
    messages->answers = {mrCancel};
    EXPECT_FALSE(dm->AutoCodelistUpdate());
    // This flag says that downloaded lists wait to be processed. After a refusal nothing was
    // fetched, so it stays off.
    EXPECT_FALSE(dm->DoCodelistUpd);
    ASSERT_EQ(messages->shown.size(), 1);
    EXPECT_TRUE(
        messages->shown[0].text.startsWith("Uw laatste codelijst update was op\r\n\r\nNooit / Onbekend\r\n"));

    reg().WriteBool("clupdconfirm", false);
    EXPECT_TRUE(dm->AutoCodelistUpdate());
    // Only the download has happened; the tables stay empty until a trade module picks up the
    // flag.
    EXPECT_TRUE(dm->DoCodelistUpd);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM FUSTCODES").toInt(),
              0); // processed by the trade module's creation
    // Within the interval: not again.
    messages->shown.clear();
    // The call before counts as the latest update, so the interval of 1 is not over yet.
    EXPECT_FALSE(dm->AutoCodelistUpdate());
    EXPECT_TRUE(messages->shown.isEmpty());
    // The trade module's creation processes what waits.
    dm->DoCodelistUpd = true;
    // A second module beside the fixture's, since that one was created before anything was
    // waiting.
    TAflevDMod second(dm->QVdatabase, TAflevDModLinks{});
    InstallCodeListRoutines(second);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM FUSTCODES").toInt(), 2);
    // second is destroyed when this test ends, so the routines are tied to the fixture's module
    // again.
    InstallCodeListRoutines(*trade);
}

TEST_F(CodeListTest, OpenLookupListsShowTheImportedCodesOnceTheImportCommits)
{
    // The cultivar editor's bulb product codes and sizes, open while the lists are imported.
    TDMod cultivars(dm->QVdatabase, nullptr);
    TDBLookupComboBox productCodes;
    productCodes.SetListSource(cultivars.dsProductcodesBOLLEN, "PRODUCTCODE", "CULTIVAR");
    // Reads the keys afresh on each call, so the same helper shows the list before and after an
    // import.
    const auto offered = [&] {
        QStringList out;
        for (const QVariant &k : productCodes.ListKeys())
            out << k.toString();
        return out;
    };
    // Lookup finds no row before the import, which gives an empty text.
    const auto size10 = [&] { return cultivars.tbAllSizes->Lookup("SIZECODE", 10, "SIZENAME").toString(); };
    ASSERT_FALSE(offered().contains("101"));

    // A failed import offers nothing new.
    writeFile(CodelistFolder + "C201.txt", "201;101;1;Crocus;CR;1;\n204;1;Tulipa\n");
    QString info;
    // The second line, in the form of another list, fails the import as a whole, unlike an
    // unreadable code, which is only skipped. The good first line must not show up either.
    EXPECT_EQ(trade->ImportQuivaneProductcodelist(CodelistFolder + "C201.txt", "LASTUPDATE_PRODUCTCODES",
                                                  info, false, true, TDateTime::fromQDate(kFileDate.date())),
              cliError);
    EXPECT_FALSE(offered().contains("101"));

    writeFile(CodelistFolder + "C201.txt", "201;101;1;Crocus;CR;1;\n201;102;1;Tulipa 'Apeldoorn';TA;1;\n");
    EXPECT_EQ(trade->ImportQuivaneProductcodelist(CodelistFolder + "C201.txt", "LASTUPDATE_PRODUCTCODES",
                                                  info, false, true, TDateTime::fromQDate(kFileDate.date())),
              cliCompleted);
    // The test neither reopens nor refreshes the list, so the import itself has to bring the new
    // rows into it.
    EXPECT_TRUE(offered().contains("101"));
    EXPECT_TRUE(offered().contains("102"));

    // The menu's run over the folder: sizes of list 209 in the cultivar module's lists too.
    writeFile(CodelistFolder + "C209.txt", kC209);
    EXPECT_TRUE(size10().isEmpty());
    dm->ProcessCodeListsPresentInCodeListFolderIntoTables(false, true);
    // The same table object that found nothing above now finds the size, again without a refresh
    // by the test.
    EXPECT_EQ(s(size10()), "10/12");
}
