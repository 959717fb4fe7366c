/*
 * Exercises the import of code lists in layers: text helpers that split, decode and date the
 * lists, the import of one file into a database table, and the download of archives from a test
 * FTP server. An import test writes a list into CodelistFolder, hands a TCodeListImportArgs to
 * ImportCodeListFile, then checks the result code, the report text, the rows and the date kept in
 * SETTINGS. Questions asked on the way take their answer from messages->answers and are kept in
 * messages->shown. The fixtures build on each other, so SetUp runs its base first and TearDown
 * ends with it.
 */
#include "core/CodeListImport.h"
#include "core/ModuleTables.h"
#include "core/QVInstAlg.h"
#include "platform/dataset/Query.h"
#include "platform/dataset/Table.h"
#include "tests/core/codelists/CodeListFixture.h"

#include <QFileInfo>
#include <QLineEdit>
#include <QSpinBox>

namespace {

// The code tables on datasets of the test's own, as the modules open them.
class CodeListTest : public CodeListFixture
{
protected:
    std::unique_ptr<TTable> fustcodes;
    std::unique_ptr<TQuery> companies;

    void SetUp() override
    {
        CodeListFixture::SetUp();
        // A fatal failure in the base only returns from the base's SetUp, so it is asked for here
        // before dm is used.
        if (HasFatalFailure()) return;
        fustcodes = std::make_unique<TTable>(dm->QVdatabase);
        fustcodes->TableName = "FUSTCODES";
        fustcodes->IndexFieldNames = "FUSTCODE";
        // A query in place of a table: it is told which table and key its changes belong to,
        // because the company import writes through it.
        companies = std::make_unique<TQuery>(dm->QVdatabase);
        companies->SetSQL("SELECT * FROM EANCOMNRS ORDER BY EAN");
        companies->UpdateTable = "EANCOMNRS";
        companies->KeyFields = "EAN";
    }
    void TearDown() override
    {
        // Both datasets were made on dm->QVdatabase, so they go before the base takes its own
        // set-up down.
        companies.reset();
        fustcodes.reset();
        CodeListFixture::TearDown();
    }

    // Describes an import of sub-list E08 of list 209 into FUSTCODES. AlwaysUpdate is left alone,
    // so the stored date decides whether the import runs; a test that imports twice has to clear
    // that date or set the flag.
    TCodeListImportArgs fustArgs(const QString &file)
    {
        TCodeListImportArgs a;
        a.AFileName = file;
        // Names the SETTINGS column that receives CodeListDateTime after a completed import and is
        // compared with it before the next one.
        a.LastUpdateDateField = "LASTUPDATE_FUSTCODES";
        a.CodeListDateTime = TDateTime::fromQDate(kFileDate.date());
        a.CodeListName = "Fustcodes";
        a.KeyFieldName = "FUSTCODE";
        a.TableName = "FUSTCODES";
        a.ADataSet = fustcodes.get();
        a.CodeListID = 209;
        a.Columns = {"FUSTCODE", "FUSTOMSCHR"};
        // One entry more than Columns: position 0 holds the list number, and the rest pair up with
        // Columns. From "209;E08;1;Kist", position 2 gives FUSTCODE 1 and position 3 gives
        // FUSTOMSCHR Kist.
        a.FileColumns = {0, 2, 3};
        a.FilterColumns = {-1};
        a.FilterValues = {"E08"};
        a.QuoteFieldNames = true;
        return a;
    }
};

// The processing of the downloaded lists only counted: the tables' own is the trade module's.
class CountedCodeListTables : public ICodeListTables
{
public:
    // Stays 0 as long as a download stops before its lists are handed over for processing.
    int runs = 0;
    bool UpdateTablesFromCodelijsten(QStringList &, bool, int &, int &) override
    {
        ++runs;
        return true;
    }
};

// Adds the FTP server and the counter to the import fixture, so a download runs from the server's
// files up to the point where the tables would be processed.
class CodeListDownloadTest : public CodeListTest
{
protected:
    CountedCodeListTables tables;

    void SetUp() override
    {
        CodeListTest::SetUp();
        if (HasFatalFailure()) return;
        // The module gets the address of a member of this fixture, so its calls land in the
        // counter that the tests read.
        dm->CodeListTables = &tables;
        startServer();
    }
};

} // namespace

TEST(CodeListText, FieldsZerosAndEncodings)
{
    // The second argument is the exact number of fields returned. The last one takes the rest of
    // the line, so the semicolons in "Kist; met ;" are kept as text.
    EXPECT_EQ(SplitSemicolonFields("209;E08;1;Kist; met ;", 4),
              (QStringList{"209", "E08", "1", "Kist; met ;"}));
    // A line with too few fields is filled up with empty ones, so a caller can index up to the
    // count without checking the length.
    EXPECT_EQ(SplitSemicolonFields("204;1", 4), (QStringList{"204", "1", "", ""}));
    EXPECT_EQ(SplitSemicolonFields("", 2), (QStringList{"", ""}));
    EXPECT_EQ(StripLeadingZeros("000120"), "120");
    // One zero has to remain, or the code 0 would turn into an empty text; a text that was empty
    // to begin with stays empty.
    EXPECT_EQ(StripLeadingZeros("000"), "0");
    EXPECT_EQ(StripLeadingZeros(""), "");
    // C3 A9 is é and E2 82 AC is € in UTF-8. The next case holds single bytes that are not valid
    // UTF-8, which is what moves the decoder to its other reading.
    EXPECT_EQ(DecodeCodeListLine("Caf\xC3\xA9 \xE2\x82\xAC"), QString::fromUtf8("Café €"));
    // Not UTF-8: read as cp1252.
    EXPECT_EQ(DecodeCodeListLine("Caf\xE9 \x80 \x96"), QString::fromUtf8("Café € –"));
}

TEST(CodeListText, IntervalAndLastAttempt)
{
    // Noon on a fixed day keeps the cases independent of the clock. A TDateTime counts in days, so
    // 6.9 days is 2.4 hours short of a week.
    const TDateTime now = TDateTime::fromQDateTime(QDateTime(QDate(2024, 6, 1), QTime(12, 0)));
    struct Case
    {
        double daysAgo;
        int interval;
        bool due;
    };
    // Each interval is tried on both sides of its limit: 1 is due at 31 days but not at 30, 2 from
    // 7 days, 3 from 1 day. The values 0 and 4 are not due even after 400 days.
    const Case cases[] = {{31, 1, true}, {30, 1, false},  {7, 2, true},    {6.9, 2, false},
                          {1, 3, true},  {0.9, 3, false}, {400, 0, false}, {400, 4, false}};
    for (const Case &c : cases)
        EXPECT_EQ(TQVglobalDmod::CodelistUpdateDue(TDateTime(now.value - c.daysAgo), c.interval, now), c.due)
            << c.daysAgo << " days, interval " << c.interval;
    // Zero stands for no update at all. Stored dates up to 17 October 2012 read as unknown too,
    // and the first moment tried on the 18th is shown as a date, with the hour padded to 09.
    EXPECT_EQ(TQVglobalDmod::LastCodelistUpdateText(TDateTime(0)), "Nooit / Onbekend");
    EXPECT_EQ(TQVglobalDmod::LastCodelistUpdateText(
                  TDateTime::fromQDateTime(QDateTime(QDate(2012, 10, 17), QTime(23, 0)))),
              "Nooit / Onbekend");
    EXPECT_EQ(TQVglobalDmod::LastCodelistUpdateText(
                  TDateTime::fromQDateTime(QDateTime(QDate(2012, 10, 18), QTime(9, 5)))),
              "18-okt-2012 09:05 uur");
}

TEST_F(CodeListTest, NewestFileWinsAndOfEqualDatesTheFirst)
{
    // The three 209 files are written out of name order. C209_a and C209_c share the newest date,
    // and a wins although it was written last, so the tie goes by name and not by order of
    // writing.
    writeFile(CodelistFolder + "C209_b.txt", "x", kFileDate.addDays(-2));
    writeFile(CodelistFolder + "C209_c.txt", "x", kFileDate);
    writeFile(CodelistFolder + "C209_a.txt", "x", kFileDate);
    // Newer than the others by five days, but outside the pattern "C209*.txt", so it must not win.
    writeFile(CodelistFolder + "C204.txt", "x", kFileDate.addDays(5));
    QString name;
    EXPECT_EQ(NewestCodeListFile("C209*.txt", name), TDateTime::fromQDateTime(kFileDate));
    EXPECT_EQ(QFileInfo(name).fileName(), "C209_a.txt");
    // Without a match the result is the zero date, and name, still filled by the call before, has
    // to be emptied so that no caller goes on with an old file.
    EXPECT_EQ(NewestCodeListFile("C251*.txt", name), TDateTime(0));
    EXPECT_TRUE(name.isEmpty());
}

TEST_F(CodeListTest, PackageMergeKeepsActiveAddsCodesAndCounts)
{
    // ACTIVE and ABBREV are not among the imported Columns. The existing row must keep its 1 and
    // KST while the description changes to "Kist nieuw"; the added row 2 gets null in both.
    exec("INSERT INTO FUSTCODES (FUSTCODE, FUSTOMSCHR, ACTIVE, ABBREV) VALUES (1, 'Kist', 1, 'KST')");
    writeFile(CodelistFolder + "C209.txt", kC209);
    QString info;
    EXPECT_EQ(ImportCodeListFile(fustArgs(CodelistFolder + "C209.txt"), info), cliCompleted);
    EXPECT_EQ(
        s(info),
        "Fustcodes codelijst update:\r\n1 records toegevoegd\r\n1 records aangepast (of dubbel in lijst)");
    EXPECT_EQ(s(rows("SELECT FUSTCODE, FUSTOMSCHR, ACTIVE, ABBREV FROM FUSTCODES ORDER BY 1")),
              "1|Kist nieuw|1|KST\n2|Doos|null|null");
    // The date stored is the one passed in the arguments, not the day on which the import ran.
    EXPECT_EQ(scalar("SELECT LASTUPDATE_FUSTCODES FROM SETTINGS").toDate(), kFileDate.date());
    // Not newer than the stored date: nothing to do unless forced.
    exec("UPDATE FUSTCODES SET FUSTOMSCHR = 'eigen'");
    // Both descriptions were changed by hand just before, so a second write would show at once:
    // the count of 'eigen' would drop below 2.
    EXPECT_EQ(ImportCodeListFile(fustArgs(CodelistFolder + "C209.txt"), info), cliNotNecessary);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM FUSTCODES WHERE FUSTOMSCHR = 'eigen'").toInt(), 2);
}

TEST_F(CodeListTest, UnreadableLinesAskAndWrongListNumbersStop)
{
    // A key that is no number, a code longer than the column, a description too long.
    writeFile(CodelistFolder + "C209.txt",
              "209;E08;abc;Geen getal\n209;E08;3;Goed\n209;E08;99999999999;Te groot\n");
    QString info;
    // No means going on without the line, as the question offers. The answer holds for the rest of
    // the import, so the line with 99999999999 is skipped silently, yet counted in the total of 2.
    messages->answers = {mrNo};
    EXPECT_EQ(ImportCodeListFile(fustArgs(CodelistFolder + "C209.txt"), info), cliCompleted);
    EXPECT_EQ(s(rows("SELECT FUSTCODE FROM FUSTCODES")), "3");
    ASSERT_EQ(messages->shown.size(), 1); // asked once: the later line goes without a question
    EXPECT_TRUE(messages->shown[0].text.startsWith("Kan regel:\r\n\r\n209;E08;abc;Geen getal"))
        << s(messages->shown[0].text);
    EXPECT_TRUE(info.endsWith("2 regels overgeslagen (onleesbaar), 0 regels ingekort")) << s(info);

    // Yes to the question: everything of this import is undone.
    exec("DELETE FROM FUSTCODES");
    // The import above stored the file's date. Left in place, it would make the next import with
    // the same date return cliNotNecessary before a line is read.
    exec("UPDATE SETTINGS SET LASTUPDATE_FUSTCODES = NULL");
    // The good line comes first on purpose here: code 3 has already been read when the question
    // appears, so an empty table afterwards shows that the work was undone.
    writeFile(CodelistFolder + "C209.txt", "209;E08;3;Goed\n209;E08;abc;Geen getal\n");
    messages->shown.clear();
    messages->answers = {mrYes};
    EXPECT_EQ(ImportCodeListFile(fustArgs(CodelistFolder + "C209.txt"), info), cliError);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM FUSTCODES").toInt(), 0);
    EXPECT_FALSE(scalar("SELECT LASTUPDATE_FUSTCODES FROM SETTINGS").isValid());

    // A line of another list is no unreadable line to skip: it ends the import with both list
    // numbers in the report, and the valid line before it is undone as well.
    writeFile(CodelistFolder + "C209.txt", "209;E08;3;Goed\n204;1;Tulipa\n");
    messages->shown.clear();
    EXPECT_EQ(ImportCodeListFile(fustArgs(CodelistFolder + "C209.txt"), info), cliError);
    EXPECT_TRUE(info.startsWith("Fout bij inlezen Fustcodes codes,\r\nCode list id = 204, moet zijn 209\r\n"))
        << s(info);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM FUSTCODES").toInt(), 0);
}

TEST_F(CodeListTest, AFileWithNoReadableLineFailsAndKeepsTheDate)
{
    // A thousand lines whose keys run from x0 to x999. None is a number, so a question per line
    // would show up as a thousand messages.
    QByteArray unreadable;
    for (int i = 0; i < 1000; ++i)
        unreadable += "209;E08;x" + QByteArray::number(i) + ";Geen getal\n";
    // Four ways to end up with nothing to import. With AskOnBadLines off there is no question, and
    // the report quotes the first skipped line instead. Lines of E13 and E02 are filtered out by
    // E08, so they count neither as rows nor as unreadable.
    const struct
    {
        const char *what;
        QByteArray data;
        bool ask;
        qsizetype questions;
        const char *error;
    } cases[] = {
        {"unreadable, going on", unreadable, true, 1, "(1000 regels onleesbaar)"},
        {"unreadable, unattended", unreadable, false, 0, "Eerste overgeslagen regel: 209;E08;x0;Geen getal"},
        {"empty", "", true, 0, "bevat geen regels voor de Fustcodes codelijst"},
        {"only other sub-lists", "209;E13;1;Contant\n209;E02;10;10/12\n", false, 0, "bevat geen regels"},
    };
    exec("INSERT INTO FUSTCODES (FUSTCODE, FUSTOMSCHR) VALUES (7, 'Eigen')");
    // A failed import must leave this date alone. If it moved to the file's date, a later attempt
    // with that same date would be turned away as not necessary.
    exec("UPDATE SETTINGS SET LASTUPDATE_FUSTCODES = '2020-01-01'");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(CodelistFolder + "C209.txt", c.data);
        messages->shown.clear();
        messages->answers = {mrNo};
        TCodeListImportArgs a = fustArgs(CodelistFolder + "C209.txt");
        a.AskOnBadLines = c.ask;
        a.DeleteFirst = true; // nothing read deletes nothing either
        QString info;
        EXPECT_EQ(ImportCodeListFile(a, info), cliError);
        EXPECT_EQ(messages->shown.size(), c.questions);
        EXPECT_TRUE(info.startsWith("Error CODE 7\r\n")) << s(info);
        EXPECT_TRUE(info.contains(c.error)) << s(info);
        // The row with code 7 is in none of the files, so with DeleteFirst set it survives only
        // when the deletion is held back or undone.
        EXPECT_EQ(s(rows("SELECT FUSTCODE, FUSTOMSCHR FROM FUSTCODES")), "7|Eigen");
        EXPECT_EQ(scalar("SELECT LASTUPDATE_FUSTCODES FROM SETTINGS").toDate(), QDate(2020, 1, 1));
    }
}

TEST(CodeListText, LinesEndAtCrLfLfOrALoneCr)
{
    QTemporaryDir dir;
    struct Case
    {
        const char *what;
        QByteArray data;
        QList<QByteArray> lines;
    };
    // The byte order mark is a literal of its own because a hex escape runs on over hex digits:
    // written as one literal, the a after BF would be taken into the escape. In "mixed", the lone
    // CR after a CR LF and the CR after a LF each make a blank line, which the reader drops,
    // leaving three lines.
    const Case cases[] = {
        {"CR LF",
         "\xEF\xBB\xBF"
         "a;1\r\nb;2\r\n",
         {"a;1", "b;2"}},
        {"LF", "a;1\nb;2", {"a;1", "b;2"}},
        {"CR alone", "a;1\rb;2\r\rc;3", {"a;1", "b;2", "c;3"}},
        {"mixed", "a;1\r\n\rb;2\n\rc;3\r", {"a;1", "b;2", "c;3"}},
        {"blank lines", " \r\t\n", {}},
    };
    // The splitting itself keeps blank lines; a line end at the end adds none.
    EXPECT_EQ(SplitCodeListLines("a\r\rb\r\n\nc\n"), (QList<QByteArray>{"a", "", "b", "", "c"}));
    // Text after the last line end counts as a line even when it is only a space; dropping such
    // lines is left to ReadCodeListLines.
    EXPECT_EQ(SplitCodeListLines("a\n "), (QList<QByteArray>{"a", " "}));
    EXPECT_TRUE(SplitCodeListLines("").isEmpty());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString file = dir.filePath("list.txt");
        writeFile(file, c.data);
        EXPECT_EQ(ReadCodeListLines(file), c.lines);
    }
}

TEST_F(CodeListTest, ACrOnlyFileKeepsEveryRow)
{
    // Were a lone CR no line end, the whole file would be a single line and at most one row would
    // come in.
    writeFile(CodelistFolder + "C209.txt", "209;E08;1;Kist\r209;E08;2;Doos\r209;E08;3;Krat\r");
    QString info;
    EXPECT_EQ(ImportCodeListFile(fustArgs(CodelistFolder + "C209.txt"), info), cliCompleted);
    EXPECT_EQ(s(rows("SELECT FUSTCODE, FUSTOMSCHR FROM FUSTCODES ORDER BY 1")), "1|Kist\n2|Doos\n3|Krat");
}

TEST_F(CodeListTest, ATextLongerThanItsColumnStopsTheImportAndKeepsNothing)
{
    // FUSTOMSCHR is VARCHAR(2000) in UTF-8.
    const QString x = "x", e = QString(QChar(0xE9)), smile = QString::fromUtf8("\xF0\x9F\x98\x80");
    struct Case
    {
        const char *what;
        QString text;
        bool fits;
    };
    // The limit counts characters: 2,000 euro signs are 6,000 bytes and fit, and 1,999 x's with a
    // smiley fit although the QString is 2,001 units long. The larger sizes must be refused and
    // not wrapped: 65,536 is 2 to the 16th, so a length held in 16 bits would read as 0. The last
    // case is 524,288 times two bytes.
    const Case cases[] = {
        {"2,000 three-byte characters", QString(2000, QChar(0x20AC)), true},
        {"a four-byte character as the 2,000th", x.repeated(1999) + smile, true},
        {"2,001 characters", x.repeated(2000) + e, false},
        {"32,765 bytes", x.repeated(32765), false},
        {"32,766 bytes, a two-byte character over the limit", x.repeated(32764) + e, false},
        {"32,766 bytes", x.repeated(32766), false},
        {"65,536 bytes", x.repeated(65536), false},
        {"1 MiB", e.repeated(1 << 19), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        exec("DELETE FROM FUSTCODES");
        // Cases that fit store the date, so it is cleared on each round along with the rows.
        exec("UPDATE SETTINGS SET LASTUPDATE_FUSTCODES = NULL");
        // The short first line is valid by itself. After a refused second line it must be gone
        // too, which the count of 0 further down checks.
        writeFile(CodelistFolder + "C209.txt", "209;E08;1;Eerst\n209;E08;2;" + c.text.toUtf8() + "\n");
        messages->shown.clear();
        // Yes stops the import at the refused line. When the text fits, no question comes and the
        // answer stays unused.
        messages->answers = {mrYes};
        QString info;
        const TCodelistImportResult r = ImportCodeListFile(fustArgs(CodelistFolder + "C209.txt"), info);
        if (c.fits) {
            EXPECT_EQ(r, cliCompleted);
            EXPECT_TRUE(messages->shown.isEmpty());
            // Compared as a bool, so a mismatch does not print two texts of 2,000 characters.
            EXPECT_TRUE(scalar("SELECT FUSTOMSCHR FROM FUSTCODES WHERE FUSTCODE = 2").toString() == c.text);
            continue;
        }
        EXPECT_EQ(r, cliError);
        ASSERT_EQ(messages->shown.size(), 1);
        const QString &asked = messages->shown[0].text;
        EXPECT_TRUE(asked.startsWith("Kan regel:\r\n\r\n209;E08;2;")) << s(asked.left(100));
        // The line is cut off with dots in the question. Even the text of 1 MiB must leave a
        // message under 300 characters with the choice still readable at its end.
        EXPECT_TRUE(asked.endsWith("...\r\n\r\nniet inlezen.\r\n\r\nImport afbreken (Ok) of doorgaan (N)?"))
            << s(asked.right(100));
        EXPECT_LT(asked.size(), 300);
        EXPECT_EQ(scalar("SELECT COUNT(*) FROM FUSTCODES").toInt(), 0);
        EXPECT_FALSE(scalar("SELECT LASTUPDATE_FUSTCODES FROM SETTINGS").isValid());
    }

    // Going on past the refused line keeps the others and counts it.
    writeFile(CodelistFolder + "C209.txt",
              "209;E08;1;Eerst\n209;E08;2;" + x.repeated(65536).toUtf8() + "\n209;E08;3;Derde\n");
    // The last case above ended with an empty table and no stored date, so this import starts
    // clean; the only change is that No lets it go on past the long line.
    messages->answers = {mrNo};
    QString info;
    EXPECT_EQ(ImportCodeListFile(fustArgs(CodelistFolder + "C209.txt"), info), cliCompleted);
    EXPECT_EQ(s(rows("SELECT FUSTCODE, FUSTOMSCHR FROM FUSTCODES ORDER BY 1")), "1|Eerst\n3|Derde");
    EXPECT_TRUE(info.endsWith("1 regels overgeslagen (onleesbaar), 0 regels ingekort")) << s(info);
}

TEST_F(CodeListTest, CompanyCodeDeletionCondition)
{
    // The five rows try the two ways out of the table. Of the large numbers, only the one with no
    // data of its own goes: a mail address or ACTIVE 1 keeps the other two. Of the small ones,
    // 12345 stays although it is empty, and 12346 goes on ACTIVE 0 despite its mail address.
    exec("INSERT INTO EANCOMNRS (EAN, COMPANY_NAME, ACTIVE, EMAIL) VALUES (8710000000001, 'Groot leeg', "
         "NULL, NULL)");
    exec("INSERT INTO EANCOMNRS (EAN, COMPANY_NAME, ACTIVE, EMAIL) VALUES (8710000000002, 'Groot mail', "
         "NULL, 'a@b')");
    exec("INSERT INTO EANCOMNRS (EAN, COMPANY_NAME, ACTIVE, EMAIL) VALUES (8710000000003, 'Groot actief', 1, "
         "NULL)");
    exec("INSERT INTO EANCOMNRS (EAN, COMPANY_NAME, ACTIVE, EMAIL) VALUES (12345, 'Klein leeg', NULL, NULL)");
    exec("INSERT INTO EANCOMNRS (EAN, COMPANY_NAME, ACTIVE, EMAIL) VALUES (12346, 'Klein inactief', 0, "
         "'x@y')");
    // Counted instead of written as 5, so rows already in the table do not disturb the comparison
    // after the cancel.
    const qint64 before = scalar("SELECT COUNT(*) FROM EANCOMNRS").toLongLong();
    writeFile(CodelistFolder + "C251.txt", kC251);
    TCodeListImportArgs a;
    a.AFileName = CodelistFolder + "C251.txt";
    a.LastUpdateDateField = "LASTUPDATE_EANCOMCODES";
    a.AlwaysUpdate = true;
    a.CodeListDateTime = TDateTime::fromQDate(kFileDate.date());
    a.CodeListName = "EDIbulb bedrijfscodes";
    a.KeyFieldName = "EAN";
    a.TableName = "EANCOMNRS";
    a.ADataSet = companies.get();
    a.CodeListID = 251;
    a.Columns = {"EAN", "COMPANY_NAME", "CITY_NAME"};
    a.FileColumns = {0, 1, 2, 18};
    a.DeleteFirst = true;
    a.EmptyFieldsForDelete = {"ACTIVE", "EMAIL", "TEL", "OPM", "WWW", "VATNR", "BKD"};
    // From this value on a number counts as large: 8710000000001 lies above it, 12345 far below.
    // Only for large numbers do empty fields alone lead to deletion.
    a.MinLargeIntValue = 1000000000000;
    a.LargeIntFieldName = "EAN";
    QString info;
    // A cancelled import leaves every row.
    cancelSoon();
    // DeleteFirst is set, so this also shows that a cancel gives back whatever had been deleted by
    // then.
    EXPECT_EQ(ImportCodeListFile(a, info), cliUserAbort);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM EANCOMNRS").toLongLong(), before);

    // The same arguments run again, now to the end. The report names 2 deleted records, which are
    // 8710000000001 and 12346.
    EXPECT_EQ(ImportCodeListFile(a, info), cliCompleted);
    EXPECT_EQ(
        s(info),
        "EDIbulb bedrijfscodes codelijst update:\r\nalle oude 2 records verwijderd\r\n1 records toegevoegd");
    EXPECT_FALSE(scalar("SELECT COUNT(*) FROM EANCOMNRS WHERE EAN IN (8710000000001, 12346)").toInt());
    EXPECT_EQ(
        scalar("SELECT COUNT(*) FROM EANCOMNRS WHERE EAN IN (8710000000002, 8710000000003, 12345)").toInt(),
        3);
    EXPECT_EQ(s(rows("SELECT COMPANY_NAME, CITY_NAME FROM EANCOMNRS WHERE EAN = 8710000000011")),
              "Kweker A|Lisse");
}

TEST_F(CodeListTest, AnImportInsideACallersTransactionLastsOnlyWithIt)
{
    writeFile(CodelistFolder + "C209.txt", kC209);
    // Declared before the table that uses it, so it is destroyed after it and the table never
    // points to a transaction that is gone.
    TFbTransaction edit(dm->QVdatabase);
    TTable fust(dm->QVdatabase);
    fust.TableName = "FUSTCODES";
    fust.SetTransaction(&edit);
    edit.start();
    fust.Open();
    // The rollback comes first because it leaves the table empty, so the round with the commit can
    // expect exactly the two rows of the list.
    for (bool ok : {false, true}) {
        // The first round finds the transaction started above; the second has to start it again
        // after the rollback.
        if (!edit.isActive()) edit.start();
        TCodeListImportArgs a = fustArgs(CodelistFolder + "C209.txt");
        a.ADataSet = &fust;
        a.AlwaysUpdate = true;
        QString info;
        ASSERT_EQ(ImportCodeListFile(a, info), cliCompleted);
        // The count is read outside the caller's transaction. A row seen here would mean that the
        // import had committed work that is not its own to commit.
        EXPECT_EQ(scalar("SELECT COUNT(*) FROM FUSTCODES").toInt(), 0); // not yet committed
        if (ok)
            edit.commit();
        else
            edit.rollback();
        EXPECT_EQ(scalar("SELECT COUNT(*) FROM FUSTCODES").toInt(), ok ? 2 : 0);
        // The date has to share the fate of the rows. Kept after a rollback, it would block the
        // next import while the table lacks its data.
        EXPECT_EQ(scalar("SELECT LASTUPDATE_FUSTCODES FROM SETTINGS").isValid(), ok);
    }
}

TEST_F(CodeListDownloadTest, AMissingSecondArchiveIsNotRecorded)
{
    QFile::remove(served("EBC020201.zip"));
    // An older copy in the folder must neither be overwritten nor pass for the archive that the
    // server does not have.
    writeFile(CodelistFolder + "EBC020201.zip", "oud archief");
    EXPECT_FALSE(dm->UpdateCodeListsFromFlorecomFTP(true, true, true));
    // Still 0, so the attempt does not count for the update interval; no message appears either.
    EXPECT_EQ(lastAttempt(), 0);
    EXPECT_TRUE(messages->shown.isEmpty());
    QFile old(CodelistFolder + "EBC020201.zip");
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), "oud archief");
    EXPECT_EQ(tables.runs, 0); // the lists of the first archive wait
}

TEST_F(CodeListDownloadTest, ARefusedLoginOrClosedPortWarnsAndRecords)
{
    for (int round = 0; round < 2; ++round) {
        if (round == 0)
            TQVglobalDmod::WriteCodelistServerPassword("verkeerd-wachtwoord");
        else
            reg().WriteInteger("CodelistFtpPort", TTestFtpServer::FreePort());
        // Set back on each round, so the check at the end sees the attempt of that round and not
        // the one before.
        reg().WriteFloat("LastClupddatetime", 0);
        messages->shown.clear();
        EXPECT_FALSE(dm->UpdateCodeListsFromFlorecomFTP(true, true, true));
        ASSERT_EQ(messages->shown.size(), 1) << round;
        const QString text = messages->shown[0].text;
        EXPECT_TRUE(text.startsWith("Kan de EDIbulb codelijsten niet downloaden.\r\n\r\nFoutmelding: "))
            << s(text);
        EXPECT_TRUE(text.endsWith("Controleer uw internet verbinding (met 127.0.0.1)\r\n"
                                  "en evt. uw virusscanner en/of firewall instellingen."))
            << s(text);
        // The wrong password set in the first round is still stored in the second, so this check
        // means something for both messages.
        EXPECT_FALSE(text.contains("verkeerd-wachtwoord"));
        EXPECT_GT(lastAttempt(), 0) << round;
    }
}

TEST_F(CodeListDownloadTest, AnArchivePastItsSizeIsReportedAndNotKept)
{
    // 3 shifted by 20 is 3,145,728 bytes, more than the limit of 2 MB set below. The content need
    // not be a real archive, because the size stops the download first.
    writeFile(served("EBC010201.zip"), QByteArray(3 << 20, 'z'));
    writeFile(CodelistFolder + "EBC010201.zip", "oud archief");
    reg().WriteInteger("CodelistFtpMaxMB", 2);
    EXPECT_FALSE(dm->UpdateCodeListsFromFlorecomFTP(true, true, true));
    ASSERT_EQ(messages->shown.size(), 1);
    const QString text = messages->shown[0].text;
    EXPECT_TRUE(
        text.startsWith("Kan de EDIbulb codelijsten niet downloaden.\r\n\r\nFoutmelding: Error NET 7: "))
        << s(text);
    EXPECT_TRUE(text.contains(
        QStringLiteral("ftp://127.0.0.1:%1/EBC010201.zip stuurt meer dan 2 MB").arg(server->Port())))
        << s(text);
    // Hidden files are listed too, so a partial download left under any other name would fail the
    // comparison.
    EXPECT_EQ(QDir(CodelistFolder).entryList(QDir::Files | QDir::Hidden), QStringList{"EBC010201.zip"});
    QFile old(CodelistFolder + "EBC010201.zip");
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), "oud archief");
    reg().DeleteValue("CodelistFtpMaxMB");
}

TEST_F(CodeListDownloadTest, NoServerSetSaysWhereToSetIt)
{
    // A host of nothing but spaces counts as not set. Advice about the connection would mislead
    // then, so the message has to point to the settings instead.
    reg().WriteString("CodelistFtpHost", " ");
    EXPECT_FALSE(dm->UpdateCodeListsFromFlorecomFTP(true, true, true));
    ASSERT_EQ(messages->shown.size(), 1);
    const QString text = messages->shown[0].text;
    EXPECT_TRUE(text.endsWith("Foutmelding: Error NET 4: Geen FTP-server ingesteld.\r\n"
                              "Stel de FTP-server voor de codelijsten in bij Instellingen | "
                              "Algemeen/Printen/Backup, tabblad Onderhoud."))
        << s(text);
    EXPECT_FALSE(text.contains("internet verbinding")) << s(text);
}

TEST_F(CodeListDownloadTest, AnEntryLeavingTheFolderWritesNothing)
{
    // The good entry stands before the one that leads out of the folder, yet it must not be left
    // behind either: the archive is taken whole or not at all.
    writeZip(served("EBC010201.zip"), {{"C209_ok.txt", kC209}, {"../C209_buiten.txt", kC209}});
    EXPECT_FALSE(dm->UpdateCodeListsFromFlorecomFTP(true, true, true));
    EXPECT_FALSE(QFileInfo::exists(QDir(CodelistFolder).absoluteFilePath("../C209_buiten.txt")));
    EXPECT_FALSE(QFileInfo::exists(CodelistFolder + "C209_ok.txt"));
    EXPECT_EQ(lastAttempt(), 0);
}

TEST_F(CodeListDownloadTest, NuUpdatenUsesTheServerOnScreenAndShowsTheLastDownloadThatCameIn)
{
    // Nothing saved yet: the server is only typed in the settings dialog.
    reg().WriteString("CodelistFtpHost", " ");
    reg().WriteString("CodelistFtpUser", "");
    reg().WriteString("CodelistFtpPassword", "");
    TQVInstAlgForm form(nullptr, &reg());
    form.show();
    // Only kept to see the field change; what it says before a first download does not matter
    // here.
    const QString never = form.LastCodeListUpdcxEdit->text();
    form.CodelistFtpHostEdit->setText("127.0.0.1");
    form.CodelistFtpPortEdit->setValue(server->Port());
    form.CodelistFtpUserEdit->setText("qvuser");
    form.CodelistFtpPasswordEdit->setText("qv-geheim");
    form.UpdateCodelistsNowButton->click();
    EXPECT_TRUE(messages->shown.isEmpty()) << (messages->shown.isEmpty() ? "" : s(messages->shown[0].text));
    EXPECT_EQ(tables.runs, 1);
    const QString done = form.LastCodeListUpdcxEdit->text();
    EXPECT_NE(done, never);
    EXPECT_EQ(reg().ReadString("CodelistFtpHost", "x").trimmed(), "") << "typed, not saved";

    // A failed attempt moves the interval's date, not the one shown.
    reg().WriteFloat("LastClupdOKdatetime", 1.0);
    form.CodelistFtpPortEdit->setValue(TTestFtpServer::FreePort());
    form.UpdateCodelistsNowButton->click();
    EXPECT_EQ(messages->shown.size(), 1);
    EXPECT_GT(lastAttempt(), 1.0);
    EXPECT_TRUE(form.LastCodeListUpdcxEdit->text().startsWith("31 december 1899"))
        << s(form.LastCodeListUpdcxEdit->text());
}
