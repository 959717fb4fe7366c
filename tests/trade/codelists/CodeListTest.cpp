#include "components/PXReg.h"
#include "components/Progrbox.h"
#include "core/CodeListImport.h"
#include "core/ProgressMemoForm.h"
#include "core/QVglobal.h"
#include "core/QVglobalDmod.h"
#include "core/RegForm.h"
#include "cultivars/BROEIDm.h"
#include "platform/dataset/Query.h"
#include "platform/dataset/Table.h"
#include "platform/dbctrl/DBControls.h"
#include "platform/fb/FbConnection.h"
#include "platform/fb/FbStatement.h"
#include "platform/fb/FbTransaction.h"
#include "platform/ui/FileDialog.h"
#include "tests/support/FtpServer.h"
#include "tests/support/GlobalModulesTest.h"
#include "tests/support/TestZip.h"
#include "trade/AflOptunit.h"
#include "trade/AflevDM.h"
#include "trade/CodeListRoutines.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

std::string s(const QString &q)
{
    return q.toStdString();
}

const QDateTime kFileDate(QDate(2024, 3, 5), QTime(9, 30));

void writeFile(const QString &path, const QByteArray &data, const QDateTime &date = kFileDate)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
    f.flush();
    f.setFileTime(date, QFileDevice::FileModificationTime);
}

struct ZipItem
{
    QString name;
    QByteArray data;
    QDateTime date = kFileDate;
};

void writeZip(const QString &path, const QList<ZipItem> &items)
{
    QList<TTestZipItem> entries;
    for (const ZipItem &it : items)
        entries.append({it.name, it.data, it.date});
    WriteTestZip(path, entries);
}

const QByteArray kC209 = "209;E08;1;Kist nieuw\n"
                         "209;E08;0002;Doos\n"
                         "209;E13;1;Contant\n"
                         "209;E03;5;Gezond\n"
                         "209;E04;1;Stuks\n"
                         "209;E02;10;10/12\n"
                         "\n"
                         "209;E99;1;onbekend\n";
const QByteArray kC204 = "204;1;Tulipa\n204;2;Narcissus\n";
const QByteArray kC251 =
    "251;8710000000011;Kweker A;;;;1;K;;;;123;12345678;Kweker A BV;Dorpsstraat;1;a;1234AB;Lisse;NL\n";

class CodeListTest : public GlobalModulesTest
{
protected:
    CodeListTest() : GlobalModulesTest(true) {}

    std::unique_ptr<TQVglobalDmod> dm;
    std::unique_ptr<TAflevDMod> trade;

    void SetUp() override
    {
        GlobalModulesTest::SetUp();
        if (HasFatalFailure()) return;
        dm = std::make_unique<TQVglobalDmod>(nullptr, false);
        QVglobalDmod = dm.get();
        dm->OpenTheDataBase();
        ASSERT_TRUE(dm->Connected());
        dm->DBaseMaster = true;
        trade = std::make_unique<TAflevDMod>(dm->QVdatabase, TAflevDModLinks{});
        InstallCodeListRoutines(*trade);
        QDir(CodelistFolder).removeRecursively();
        QDir().mkpath(CodelistFolder);
        exec("DELETE FROM FUSTCODES");
        exec("DELETE FROM PAYCONDITIES");
        exec("DELETE FROM CONDITIES");
        exec("DELETE FROM UNITCODES");
        exec("DELETE FROM GESLACHTEN");
    }
    void closeReports()
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *f = qobject_cast<TProgressMemoForm *>(w)) {
                f->Busy = false;
                delete f;
            }
    }
    void TearDown() override
    {
        closeReports();
        trade.reset();
        dm.reset();
        QVglobalDmod = nullptr;
        GlobalModulesTest::TearDown();
    }

    void exec(const QString &sql)
    {
        TFbConnection c;
        TFbConnectParams p;
        p.database = dbPath();
        c.attach(p);
        TFbTransaction tr(c);
        tr.start();
        c.executeImmediate(tr, sql);
        tr.commit();
    }
    QVariant scalar(const QString &sql)
    {
        TFbConnection c;
        TFbConnectParams p;
        p.database = dbPath();
        c.attach(p);
        TFbTransaction tr(c);
        tr.start();
        TFbStatement st(c);
        st.prepare(tr, sql);
        st.execute(tr);
        QVariant v = st.fetch() ? st.value(0) : QVariant();
        st.closeCursor();
        tr.commit();
        return v;
    }
    QString rows(const QString &sql)
    {
        TFbConnection c;
        TFbConnectParams p;
        p.database = dbPath();
        c.attach(p);
        TFbTransaction tr(c);
        tr.start();
        TFbStatement st(c);
        st.prepare(tr, sql);
        st.execute(tr);
        QStringList out;
        while (st.fetch()) {
            QStringList cols;
            for (int i = 0; i < st.columnCount(); ++i)
                cols << (st.isNull(i) ? QStringLiteral("null") : st.value(i).toString());
            out << cols.join(u'|');
        }
        st.closeCursor();
        tr.commit();
        return out.join(u'\n');
    }
    // The next progress step finds the cancel button pressed.
    void cancelSoon() { QTimer::singleShot(0, dm->ProgressBox->CancelBtn, &QPushButton::click); }
    TCodeListImportArgs fustArgs(const QString &file)
    {
        TCodeListImportArgs a;
        a.AFileName = file;
        a.LastUpdateDateField = "LASTUPDATE_FUSTCODES";
        a.CodeListDateTime = TDateTime::fromQDate(kFileDate.date());
        a.CodeListName = "Fustcodes";
        a.KeyFieldName = "FUSTCODE";
        a.TableName = "FUSTCODES";
        a.ADataSet = trade->tbFustcodes;
        a.CodeListID = 209;
        a.Columns = {"FUSTCODE", "FUSTOMSCHR"};
        a.FileColumns = {0, 2, 3};
        a.FilterColumns = {-1};
        a.FilterValues = {"E08"};
        a.QuoteFieldNames = true;
        return a;
    }
};

} // namespace

TEST(CodeListText, FieldsZerosAndEncodings)
{
    EXPECT_EQ(SplitSemicolonFields("209;E08;1;Kist; met ;", 4),
              (QStringList{"209", "E08", "1", "Kist; met ;"}));
    EXPECT_EQ(SplitSemicolonFields("204;1", 4), (QStringList{"204", "1", "", ""}));
    EXPECT_EQ(SplitSemicolonFields("", 2), (QStringList{"", ""}));
    EXPECT_EQ(StripLeadingZeros("000120"), "120");
    EXPECT_EQ(StripLeadingZeros("000"), "0");
    EXPECT_EQ(StripLeadingZeros(""), "");
    EXPECT_EQ(DecodeCodeListLine("Caf\xC3\xA9 \xE2\x82\xAC"), QString::fromUtf8("Café €"));
    // Not UTF-8: read as cp1252.
    EXPECT_EQ(DecodeCodeListLine("Caf\xE9 \x80 \x96"), QString::fromUtf8("Café € –"));
}

TEST(CodeListText, ProductNameParts)
{
    struct Case
    {
        const char *name, *geslacht, *soort, *cultivar;
    };
    const Case cases[] = {
        {"Tulipa (Darwin Hybr.) 'Apeldoorn'", "Tulipa", "Darwin Hybr.", "Apeldoorn"},
        {"Crocus", "Crocus", "", ""},
        {"Narcissus 'Tête-à-tête' extra", "Narcissus", "", "Tête-à-tête"},
        {"Allium (Giganteum) Globemaster", "Allium", "Giganteum", "Globemaster"},
        {"Iris ) x (", "Iris ) x", "", "x ("},
    };
    for (const Case &c : cases) {
        QString g, so, cu;
        SplitProductName(QString::fromUtf8(c.name), g, so, cu);
        EXPECT_EQ(s(g), c.geslacht) << c.name;
        EXPECT_EQ(s(so), c.soort) << c.name;
        EXPECT_EQ(s(cu), c.cultivar) << c.name;
    }
}

TEST(CodeListText, IntervalAndLastAttempt)
{
    const TDateTime now = TDateTime::fromQDateTime(QDateTime(QDate(2024, 6, 1), QTime(12, 0)));
    struct Case
    {
        double daysAgo;
        int interval;
        bool due;
    };
    const Case cases[] = {{31, 1, true}, {30, 1, false},  {7, 2, true},    {6.9, 2, false},
                          {1, 3, true},  {0.9, 3, false}, {400, 0, false}, {400, 4, false}};
    for (const Case &c : cases)
        EXPECT_EQ(TQVglobalDmod::CodelistUpdateDue(TDateTime(now.value - c.daysAgo), c.interval, now), c.due)
            << c.daysAgo << " days, interval " << c.interval;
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
    writeFile(CodelistFolder + "C209_b.txt", "x", kFileDate.addDays(-2));
    writeFile(CodelistFolder + "C209_c.txt", "x", kFileDate);
    writeFile(CodelistFolder + "C209_a.txt", "x", kFileDate);
    writeFile(CodelistFolder + "C204.txt", "x", kFileDate.addDays(5));
    QString name;
    EXPECT_EQ(NewestCodeListFile("C209*.txt", name), TDateTime::fromQDateTime(kFileDate));
    EXPECT_EQ(QFileInfo(name).fileName(), "C209_a.txt");
    EXPECT_EQ(NewestCodeListFile("C251*.txt", name), TDateTime(0));
    EXPECT_TRUE(name.isEmpty());
}

TEST_F(CodeListTest, PackageMergeKeepsActiveAddsCodesAndCounts)
{
    exec("INSERT INTO FUSTCODES (FUSTCODE, FUSTOMSCHR, ACTIVE, ABBREV) VALUES (1, 'Kist', 1, 'KST')");
    writeFile(CodelistFolder + "C209.txt", kC209);
    QString info;
    EXPECT_EQ(ImportCodeListFile(fustArgs(CodelistFolder + "C209.txt"), info), cliCompleted);
    EXPECT_EQ(
        s(info),
        "Fustcodes codelijst update:\r\n1 records toegevoegd\r\n1 records aangepast (of dubbel in lijst)");
    EXPECT_EQ(s(rows("SELECT FUSTCODE, FUSTOMSCHR, ACTIVE, ABBREV FROM FUSTCODES ORDER BY 1")),
              "1|Kist nieuw|1|KST\n2|Doos|null|null");
    EXPECT_EQ(scalar("SELECT LASTUPDATE_FUSTCODES FROM SETTINGS").toDate(), kFileDate.date());
    // Not newer than the stored date: nothing to do unless forced.
    exec("UPDATE FUSTCODES SET FUSTOMSCHR = 'eigen'");
    EXPECT_EQ(ImportCodeListFile(fustArgs(CodelistFolder + "C209.txt"), info), cliNotNecessary);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM FUSTCODES WHERE FUSTOMSCHR = 'eigen'").toInt(), 2);
}

TEST_F(CodeListTest, UnreadableLinesAskAndWrongListNumbersStop)
{
    // A key that is no number, a code longer than the column, a description too long.
    writeFile(CodelistFolder + "C209.txt",
              "209;E08;abc;Geen getal\n209;E08;3;Goed\n209;E08;99999999999;Te groot\n");
    QString info;
    messages->answers = {mrNo, mrNo};
    EXPECT_EQ(ImportCodeListFile(fustArgs(CodelistFolder + "C209.txt"), info), cliCompleted);
    EXPECT_EQ(s(rows("SELECT FUSTCODE FROM FUSTCODES")), "3");
    ASSERT_GE(messages->shown.size(), 1);
    EXPECT_TRUE(messages->shown[0].text.startsWith("Kan regel:\r\n\r\n209;E08;abc;Geen getal"))
        << s(messages->shown[0].text);
    EXPECT_TRUE(info.endsWith("2 regels overgeslagen (onleesbaar), 0 regels ingekort")) << s(info);

    // Yes to the question: everything of this import is undone.
    exec("DELETE FROM FUSTCODES");
    exec("UPDATE SETTINGS SET LASTUPDATE_FUSTCODES = NULL");
    writeFile(CodelistFolder + "C209.txt", "209;E08;3;Goed\n209;E08;abc;Geen getal\n");
    messages->shown.clear();
    messages->answers = {mrYes};
    EXPECT_EQ(ImportCodeListFile(fustArgs(CodelistFolder + "C209.txt"), info), cliError);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM FUSTCODES").toInt(), 0);
    EXPECT_FALSE(scalar("SELECT LASTUPDATE_FUSTCODES FROM SETTINGS").isValid());

    writeFile(CodelistFolder + "C209.txt", "209;E08;3;Goed\n204;1;Tulipa\n");
    messages->shown.clear();
    EXPECT_EQ(ImportCodeListFile(fustArgs(CodelistFolder + "C209.txt"), info), cliError);
    EXPECT_TRUE(info.startsWith("Fout bij inlezen Fustcodes codes,\r\nCode list id = 204, moet zijn 209\r\n"))
        << s(info);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM FUSTCODES").toInt(), 0);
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
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString file = dir.filePath("list.txt");
        writeFile(file, c.data);
        EXPECT_EQ(ReadCodeListLines(file), c.lines);
    }
}

TEST_F(CodeListTest, ACrOnlyFileKeepsEveryRow)
{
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
        exec("UPDATE SETTINGS SET LASTUPDATE_FUSTCODES = NULL");
        writeFile(CodelistFolder + "C209.txt", "209;E08;1;Eerst\n209;E08;2;" + c.text.toUtf8() + "\n");
        messages->shown.clear();
        messages->answers = {mrYes};
        QString info;
        const TCodelistImportResult r = ImportCodeListFile(fustArgs(CodelistFolder + "C209.txt"), info);
        if (c.fits) {
            EXPECT_EQ(r, cliCompleted);
            EXPECT_TRUE(messages->shown.isEmpty());
            EXPECT_TRUE(scalar("SELECT FUSTOMSCHR FROM FUSTCODES WHERE FUSTCODE = 2").toString() == c.text);
            continue;
        }
        EXPECT_EQ(r, cliError);
        ASSERT_EQ(messages->shown.size(), 1);
        const QString &asked = messages->shown[0].text;
        EXPECT_TRUE(asked.startsWith("Kan regel:\r\n\r\n209;E08;2;")) << s(asked.left(100));
        EXPECT_TRUE(asked.endsWith("...\r\n\r\nniet inlezen.\r\n\r\nImport afbreken (Ok) of doorgaan (N)?"))
            << s(asked.right(100));
        EXPECT_LT(asked.size(), 300);
        EXPECT_EQ(scalar("SELECT COUNT(*) FROM FUSTCODES").toInt(), 0);
        EXPECT_FALSE(scalar("SELECT LASTUPDATE_FUSTCODES FROM SETTINGS").isValid());
    }

    // Going on past the refused line keeps the others and counts it.
    writeFile(CodelistFolder + "C209.txt",
              "209;E08;1;Eerst\n209;E08;2;" + x.repeated(65536).toUtf8() + "\n209;E08;3;Derde\n");
    messages->answers = {mrNo};
    QString info;
    EXPECT_EQ(ImportCodeListFile(fustArgs(CodelistFolder + "C209.txt"), info), cliCompleted);
    EXPECT_EQ(s(rows("SELECT FUSTCODE, FUSTOMSCHR FROM FUSTCODES ORDER BY 1")), "1|Eerst\n3|Derde");
    EXPECT_TRUE(info.endsWith("1 regels overgeslagen (onleesbaar), 0 regels ingekort")) << s(info);
}

TEST_F(CodeListTest, CompanyCodeDeletionCondition)
{
    exec("INSERT INTO EANCOMNRS (EAN, COMPANY_NAME, ACTIVE, EMAIL) VALUES (8710000000001, 'Groot leeg', "
         "NULL, NULL)");
    exec("INSERT INTO EANCOMNRS (EAN, COMPANY_NAME, ACTIVE, EMAIL) VALUES (8710000000002, 'Groot mail', "
         "NULL, 'a@b')");
    exec("INSERT INTO EANCOMNRS (EAN, COMPANY_NAME, ACTIVE, EMAIL) VALUES (8710000000003, 'Groot actief', 1, "
         "NULL)");
    exec("INSERT INTO EANCOMNRS (EAN, COMPANY_NAME, ACTIVE, EMAIL) VALUES (12345, 'Klein leeg', NULL, NULL)");
    exec("INSERT INTO EANCOMNRS (EAN, COMPANY_NAME, ACTIVE, EMAIL) VALUES (12346, 'Klein inactief', 0, "
         "'x@y')");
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
    a.ADataSet = trade->qryEANcom;
    a.CodeListID = 251;
    a.Columns = {"EAN", "COMPANY_NAME", "CITY_NAME"};
    a.FileColumns = {0, 1, 2, 18};
    a.DeleteFirst = true;
    a.EmptyFieldsForDelete = {"ACTIVE", "EMAIL", "TEL", "OPM", "WWW", "VATNR", "BKD"};
    a.MinLargeIntValue = 1000000000000;
    a.LargeIntFieldName = "EAN";
    QString info;
    // A cancelled import leaves every row.
    cancelSoon();
    EXPECT_EQ(ImportCodeListFile(a, info), cliUserAbort);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM EANCOMNRS").toLongLong(), before);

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

TEST_F(CodeListTest, ProductCodesTakeTheirNamePartsAndCutLongNames)
{
    // 60 two-byte characters: 120 bytes, cut to 52 characters (104 bytes).
    const QString longName = QString(60, QChar(0xE9));
    const QString smile = QString::fromUtf8("\xF0\x9F\x98\x80");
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
    EXPECT_EQ(
        s(rows("SELECT PRODUCTCODE, GESLACHT, SOORT, CULTIVAR, SHORTNAME, PLANT_REG_NUMBER FROM PRODUCTCODES "
               "WHERE PRODUCTCODE IN (101, 102) ORDER BY 1")),
        "101|Tulipa|Darwin Hybr.|Apeldoorn|TAP|55\n102|Crocus|null|null|CR|null");
    const QString stored = scalar("SELECT PRODUCTNAAM FROM PRODUCTCODES WHERE PRODUCTCODE = 104").toString();
    EXPECT_LE(stored.toUtf8().size(), 105);
    EXPECT_EQ(stored, longName.left(52));
    EXPECT_EQ(s(rows("SELECT CULTIVAR FROM PRODUCTCODES WHERE PRODUCTCODE = 104")), "Lang");
    // GESLACHT holds 70 characters: a four-byte character as the 70th stays whole.
    EXPECT_TRUE(scalar("SELECT GESLACHT FROM PRODUCTCODES WHERE PRODUCTCODE = 105").toString() ==
                QString(69, u'g') + smile)
        << s(scalar("SELECT GESLACHT FROM PRODUCTCODES WHERE PRODUCTCODE = 105").toString());
    ASSERT_EQ(messages->shown.size(), 1);
    EXPECT_TRUE(messages->shown[0].text.startsWith("Kan regel:\r\n\r\n201;x103"))
        << s(messages->shown[0].text);
    EXPECT_TRUE(info.startsWith("Productcodelijst update:\r\n")) << s(info);
    EXPECT_TRUE(info.endsWith("1 regels overgeslagen (onleesbaar), 2 regels ingekort")) << s(info);
}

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
    EXPECT_EQ(updated, 0);
    EXPECT_TRUE(report.contains("Fustcodes-codelijst is reeds up-to-date.")) << s(report.join("|"));
    EXPECT_TRUE(report.contains("Productcodelijst is reeds up-to-date."));
    report.clear();
    EXPECT_FALSE(trade->UpdateTablesFromCodelijsten(report, true, skipped, updated));
    EXPECT_EQ(updated, 7);
    EXPECT_EQ(skipped, 1);
    EXPECT_TRUE(report.contains("Productcodelijst is reeds up-to-date."));
    EXPECT_TRUE(report.contains(
        "Geslachtcodes bollen-codelijst succesvol geupdate van file C204.txt (datum 5-3-2024)."))
        << s(report.join("|"));

    // The report window: shown when forced, with the summary line.
    closeReports();
    dm->ProcessCodeListsPresentInCodeListFolderIntoTables(true, false);
    TProgressMemoForm *form = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *f = qobject_cast<TProgressMemoForm *>(w)) form = f;
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->windowTitle(), "Codelijst-tabellen geupdate");
    EXPECT_TRUE(form->DoorgaanBtn->isEnabled());
    EXPECT_EQ(form->Lines().last(), "0 codelijsten geupdate (8 niet geupdate).");
}

TEST_F(CodeListTest, ACancelStopsTheRunAndLaterListsKeepTheirDates)
{
    writeFile(CodelistFolder + "C209.txt", kC209);
    writeFile(CodelistFolder + "C204.txt", kC204);
    exec("UPDATE SETTINGS SET LASTUPDATE_GESLACHTEN = '2020-01-01'");
    QStringList report;
    int skipped = 0, updated = 0;
    cancelSoon();
    EXPECT_FALSE(trade->UpdateTablesFromCodelijsten(report, false, skipped, updated));
    EXPECT_EQ(report.last(), "Fustcodes-codelijst update afgebroken door gebruiker.");
    EXPECT_EQ(updated, 0);
    EXPECT_EQ(skipped, 8);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM FUSTCODES").toInt(), 0);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM GESLACHTEN").toInt(), 0);
    EXPECT_EQ(scalar("SELECT LASTUPDATE_GESLACHTEN FROM SETTINGS").toDate(), QDate(2020, 1, 1));
    EXPECT_FALSE(scalar("SELECT LASTUPDATE_FUSTCODES FROM SETTINGS").isValid());
}

TEST_F(CodeListTest, AnImportInsideACallersTransactionLastsOnlyWithIt)
{
    writeFile(CodelistFolder + "C209.txt", kC209);
    TFbTransaction edit(dm->QVdatabase);
    TTable fust(dm->QVdatabase);
    fust.TableName = "FUSTCODES";
    fust.SetTransaction(&edit);
    edit.start();
    fust.Open();
    for (bool ok : {false, true}) {
        if (!edit.isActive()) edit.start();
        TCodeListImportArgs a = fustArgs(CodelistFolder + "C209.txt");
        a.ADataSet = &fust;
        a.AlwaysUpdate = true;
        QString info;
        ASSERT_EQ(ImportCodeListFile(a, info), cliCompleted);
        EXPECT_EQ(scalar("SELECT COUNT(*) FROM FUSTCODES").toInt(), 0); // not yet committed
        if (ok)
            edit.commit();
        else
            edit.rollback();
        EXPECT_EQ(scalar("SELECT COUNT(*) FROM FUSTCODES").toInt(), ok ? 2 : 0);
        EXPECT_EQ(scalar("SELECT LASTUPDATE_FUSTCODES FROM SETTINGS").isValid(), ok);
    }
}

TEST_F(CodeListTest, TheSettingsWindowsImportCommitsOnOkAndRollsBackOnCancel)
{
    writeFile(CodelistFolder + "C209.txt", kC209);
    InstallCodeListImportHook();
    const TOpenFileChooser previous = OpenFileChooser();
    OpenFileChooser() = [&](QWidget *, const QString &, const QString &, const QString &) {
        return CodelistFolder + "C209.txt";
    };
    TAflOptForm form(dm->QVdatabase);
    auto restore = qScopeGuard([&] {
        OpenFileChooser() = previous;
        CodeListImportHook() = nullptr;
        AflOptForm = nullptr;
    });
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
        EXPECT_EQ(scalar("SELECT LASTUPDATE_FUSTCODES FROM SETTINGS").isValid(), ok);
    }
}

namespace {

class CodeListDownloadTest : public CodeListTest
{
protected:
    QTemporaryDir servedDir;
    std::unique_ptr<TTestFtpServer> server;

    void SetUp() override
    {
        CodeListTest::SetUp();
        if (HasFatalFailure()) return;
        writeZip(served("EBC010201.zip"),
                 {{"C201_2024.txt", "201;101;1;Crocus;CR;1;\n", kFileDate.addDays(-1)},
                  {"C204_2024.txt", kC204},
                  {"C209_2024.txt", kC209},
                  {"leesmij.txt", "niet uitpakken"}});
        writeZip(served("EBC020201.zip"), {{"C251_2024.txt", kC251}});
        server = std::make_unique<TTestFtpServer>(servedDir.path(), "qvuser", "qv-geheim");
        ASSERT_TRUE(server->Running()) << s(server->Output());
        reg().WriteString("CodelistFtpHost", "127.0.0.1");
        reg().WriteInteger("CodelistFtpPort", server->Port());
        reg().WriteString("CodelistFtpUser", "qvuser");
        TQVglobalDmod::WriteCodelistServerPassword("qv-geheim");
        reg().WriteFloat("LastClupddatetime", 0);
    }
    QString served(const QString &name) const { return servedDir.filePath(name); }
    double lastAttempt() { return reg().ReadFloat("LastClupddatetime", 0); }
};

} // namespace

TEST_F(CodeListDownloadTest, MenuUpdateFetchesBothArchivesAndFillsTheTables)
{
    EXPECT_TRUE(dm->UpdateCodeListsFromFlorecomFTP(true, true, true));
    EXPECT_EQ(QDir(CodelistFolder).entryList(QDir::Files),
              (QStringList{"C201_2024.txt", "C204_2024.txt", "C209_2024.txt", "C251_2024.txt",
                           "EBC010201.zip", "EBC020201.zip"}));
    EXPECT_EQ(QFileInfo(CodelistFolder + "C201_2024.txt").lastModified(), kFileDate.addDays(-1));
    EXPECT_EQ(QFileInfo(CodelistFolder + "C251_2024.txt").lastModified(), kFileDate);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM FUSTCODES").toInt(), 2);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM EANCOMNRS WHERE EAN = 8710000000011").toInt(), 1);
    EXPECT_EQ(scalar("SELECT LASTUPDATE_PRODUCTCODES FROM SETTINGS").toDate(), kFileDate.date().addDays(-1));
    EXPECT_GT(lastAttempt(), TDateTime::now().value - 0.01);
    EXPECT_EQ(reg().ReadInteger("Codelijsten_Loaded", 0), 1);
    EXPECT_TRUE(messages->shown.isEmpty()) << s(messages->shown.value(0).text);
    bool report = false;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *f = qobject_cast<TProgressMemoForm *>(w))
            report = f->Lines().contains("alle 8 codelijsten geupdate.");
    EXPECT_TRUE(report);
}

TEST_F(CodeListDownloadTest, AMissingSecondArchiveIsNotRecorded)
{
    QFile::remove(served("EBC020201.zip"));
    writeFile(CodelistFolder + "EBC020201.zip", "oud archief");
    EXPECT_FALSE(dm->UpdateCodeListsFromFlorecomFTP(true, true, true));
    EXPECT_EQ(lastAttempt(), 0);
    EXPECT_TRUE(messages->shown.isEmpty());
    QFile old(CodelistFolder + "EBC020201.zip");
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), "oud archief");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM FUSTCODES").toInt(), 0);
}

TEST_F(CodeListDownloadTest, ARefusedLoginOrClosedPortWarnsAndRecords)
{
    for (int round = 0; round < 2; ++round) {
        if (round == 0)
            TQVglobalDmod::WriteCodelistServerPassword("verkeerd-wachtwoord");
        else
            reg().WriteInteger("CodelistFtpPort", TTestFtpServer::FreePort());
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
        EXPECT_FALSE(text.contains("verkeerd-wachtwoord"));
        EXPECT_GT(lastAttempt(), 0) << round;
    }
}

TEST_F(CodeListDownloadTest, AnArchivePastItsSizeIsReportedAndNotKept)
{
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
    EXPECT_EQ(QDir(CodelistFolder).entryList(QDir::Files | QDir::Hidden), QStringList{"EBC010201.zip"});
    QFile old(CodelistFolder + "EBC010201.zip");
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), "oud archief");
    reg().DeleteValue("CodelistFtpMaxMB");
}

TEST_F(CodeListDownloadTest, NoServerSetSaysWhereToSetIt)
{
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
    writeZip(served("EBC010201.zip"), {{"C209_ok.txt", kC209}, {"../C209_buiten.txt", kC209}});
    EXPECT_FALSE(dm->UpdateCodeListsFromFlorecomFTP(true, true, true));
    EXPECT_FALSE(QFileInfo::exists(QDir(CodelistFolder).absoluteFilePath("../C209_buiten.txt")));
    EXPECT_FALSE(QFileInfo::exists(CodelistFolder + "C209_ok.txt"));
    EXPECT_EQ(lastAttempt(), 0);
}

TEST_F(CodeListDownloadTest, TheAutomaticUpdateAsksAndLeavesTheListsWaiting)
{
    reg().WriteInteger("clupdinterval", 1);
    reg().WriteBool("clupdconfirm", true);
    messages->answers = {mrCancel};
    EXPECT_FALSE(dm->AutoCodelistUpdate());
    EXPECT_FALSE(dm->DoCodelistUpd);
    ASSERT_EQ(messages->shown.size(), 1);
    EXPECT_TRUE(
        messages->shown[0].text.startsWith("Uw laatste codelijst update was op\r\n\r\nNooit / Onbekend\r\n"));

    reg().WriteBool("clupdconfirm", false);
    EXPECT_TRUE(dm->AutoCodelistUpdate());
    EXPECT_TRUE(dm->DoCodelistUpd);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM FUSTCODES").toInt(),
              0); // processed by the trade module's creation
    // Within the interval: not again.
    messages->shown.clear();
    EXPECT_FALSE(dm->AutoCodelistUpdate());
    EXPECT_TRUE(messages->shown.isEmpty());
    // The trade module's creation processes what waits.
    dm->DoCodelistUpd = true;
    TAflevDMod second(dm->QVdatabase, TAflevDModLinks{});
    InstallCodeListRoutines(second);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM FUSTCODES").toInt(), 2);
    InstallCodeListRoutines(*trade);
}

TEST_F(CodeListTest, OpenLookupListsShowTheImportedCodesOnceTheImportCommits)
{
    // The cultivar editor's bulb product codes and sizes, open while the lists are imported.
    TDMod cultivars(dm->QVdatabase, nullptr);
    TDBLookupComboBox productCodes;
    productCodes.SetListSource(cultivars.dsProductcodesBOLLEN, "PRODUCTCODE", "CULTIVAR");
    const auto offered = [&] {
        QStringList out;
        for (const QVariant &k : productCodes.ListKeys())
            out << k.toString();
        return out;
    };
    const auto size10 = [&] { return cultivars.tbAllSizes->Lookup("SIZECODE", 10, "SIZENAME").toString(); };
    ASSERT_FALSE(offered().contains("101"));

    // A failed import offers nothing new.
    writeFile(CodelistFolder + "C201.txt", "201;101;1;Crocus;CR;1;\n204;1;Tulipa\n");
    QString info;
    EXPECT_EQ(trade->ImportQuivaneProductcodelist(CodelistFolder + "C201.txt", "LASTUPDATE_PRODUCTCODES",
                                                  info, false, true, TDateTime::fromQDate(kFileDate.date())),
              cliError);
    EXPECT_FALSE(offered().contains("101"));

    writeFile(CodelistFolder + "C201.txt", "201;101;1;Crocus;CR;1;\n201;102;1;Tulipa 'Apeldoorn';TA;1;\n");
    EXPECT_EQ(trade->ImportQuivaneProductcodelist(CodelistFolder + "C201.txt", "LASTUPDATE_PRODUCTCODES",
                                                  info, false, true, TDateTime::fromQDate(kFileDate.date())),
              cliCompleted);
    EXPECT_TRUE(offered().contains("101"));
    EXPECT_TRUE(offered().contains("102"));

    // The menu's run over the folder: sizes of list 209 in the cultivar module's lists too.
    writeFile(CodelistFolder + "C209.txt", kC209);
    EXPECT_TRUE(size10().isEmpty());
    dm->ProcessCodeListsPresentInCodeListFolderIntoTables(false, true);
    EXPECT_EQ(s(size10()), "10/12");
}
