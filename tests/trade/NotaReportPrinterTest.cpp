/*
 * Prints delivery notes, receipts, labels and acid complaints from database rows and checks the
 * outcome in the prepared pages, the written PDF and the printer's fields. NoteHost opens a note
 * with its lots and lines, open() sets a TNotaReportPrinter on it, and the button and report kind
 * given to the print call decide the route. Functions stand in for the design choice, preview,
 * label dialog and printing device, so no window waits for a user. Settings and folder globals are
 * shared between tests; SetUp resets them, and a test writes its own before the print call that
 * reads them. The file name, the button frame and the label form are also tested without the
 * fixture.
 */
#include "TradeDb.h"

#include "components/PXReg.h"
#include "core/QVglobal.h"
#include "core/ReportDesignSelectForm.h"
#include "platform/dataset/DataSource.h"
#include "platform/format/ConvertError.h"
#include "platform/report/PreparedReport.h"
#include "platform/report/Report.h"
#include "platform/report/ReportExportFilter.h"
#include "tests/support/FakePreviewer.h"
#include "tests/support/PdfText.h"
#include "trade/LEVLabAmountsForm.h"
#include "trade/NotaReportPrinter.h"
#include "trade/NotaUnit.h"
#include "trade/PrintEditReportFrame.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPushButton>
#include <QTemporaryDir>

namespace {

// The note datasets as the note window opens them, over one note.
class NoteHost : public INotaReportHost
{
public:
    // The datasets open from the top down: the note by its ID, the lots by the note's ID through
    // notaSource, the lines by the lot's ID through partijSource. Each source must exist before
    // the query that follows it is opened.
    NoteHost(TFbConnection &conn, qint64 notaId)
    {
        // The amounts are constants in the SQL, so the figures expected on paper do not follow
        // from the lots. They do agree with each other: 1234.50 - 12.25 + 8 = 1230.25, and with
        // 110.72 VAT that is 1340.97. FUSTCOUNT is really summed, 10 + 8 + 4 + 3 = 25 for note 7.
        // A note without an agent looks for GLN 0 in IVBS.
        notas = std::make_unique<TQuery>(conn);
        notas->SetSQL(QStringLiteral(
            "SELECT L.*, B.COMPANY_NAME, B.STREET_NAME, B.STREET_NUMBER, B.STREET_NUMBER_SUFFIX, B.POSTCODE, "
            "B.CITY_NAME, B.VATNR, B.COMPANY_NAME_LEV, B.STREET_NAME_LEV, B.STREET_NUMBER_LEV, "
            "B.STREET_NUMBER_SUFFIX_LEV, B.POSTCODE_LEV, B.CITY_NAME_LEV, B.KVK, B.BKD, KL.LAND AS "
            "KOPER_LAND, "
            "LL.LAND AS LEV_LAND, S.COMPANY_NAME AS SELLER_NAME, S.STREET_NAME AS SELLER_STREET, "
            "S.STREET_NUMBER AS SELLER_STREETNR, S.STREET_NUMBER_SUFFIX AS SELLER_STREETNR_SUFFIX, "
            "S.POSTCODE AS SELLER_POSTCODE, S.CITY_NAME AS SELLER_CITY, SL.LAND AS VERKOPER_LAND, "
            "I.DESCRIPTION AS AGENTNAME, I.RELATIENR, I.GLN AS IVBGLN, "
            "(SELECT MIN(KB.KOOPBRIEFNR) FROM LEVPARTIJEN LP JOIN KBPARTIJEN KBP ON KBP.ID = "
            "LP.ID_KBPARTIJEN "
            "JOIN KBRIEVEN KB ON KB.ID = KBP.ID_KOOPBRIEF WHERE LP.ID_LEVNOTAS = L.ID) AS MINKOOPBRIEFNR, "
            "(SELECT SUM(R.FUSTCOUNT) FROM LEVPARTIJREGELS R JOIN LEVPARTIJEN LP ON LP.ID = R.ID_LEVPARTIJEN "
            "WHERE LP.ID_LEVNOTAS = L.ID) AS FUSTCOUNT, "
            "CAST(4100 AS DOUBLE PRECISION) AS QTYGROSS, CAST(1234.5 AS DOUBLE PRECISION) AS NOTAPRIJSGROSS, "
            "CAST(0 AS DOUBLE PRECISION) AS UITVALPRIJS, CAST(12.25 AS DOUBLE PRECISION) AS ZUURPRIJS, "
            "CAST(0 AS DOUBLE PRECISION) AS TEKORTPRIJS, CAST(0 AS DOUBLE PRECISION) AS RETOURPRIJS, "
            "CAST(3 AS DOUBLE PRECISION) AS FUSTKOSTEN, CAST(8 AS DOUBLE PRECISION) AS TOTKOSTEN, "
            "CAST(1230.25 AS DOUBLE PRECISION) AS NOTAPRIJSNET, CAST(110.72 AS DOUBLE PRECISION) AS "
            "BTWTOTAAL, "
            "CAST(1340.97 AS DOUBLE PRECISION) AS NOTAPRIJSTOTINCLBTW "
            "FROM LEVNOTAS L LEFT JOIN EANCOMNRS B ON B.EAN = L.BUYER LEFT JOIN EANCOMNRS S ON S.EAN = "
            "L.SELLER "
            "LEFT JOIN UBDLANDCODES KL ON KL.UDBCODE = B.COUNTRY_CODE "
            "LEFT JOIN UBDLANDCODES LL ON LL.UDBCODE = B.COUNTRY_CODE_LEV "
            "LEFT JOIN UBDLANDCODES SL ON SL.UDBCODE = S.COUNTRY_CODE "
            "LEFT JOIN IVBS I ON I.GLN = COALESCE(L.AGENT, 0) AND (I.GLN_SELLER = L.SELLER OR I.GLN_SELLER "
            "IS "
            "NULL) WHERE L.ID = :IDNOTA"));
        notas->ParamByName(QStringLiteral("IDNOTA")).SetAsLargeInt(notaId);
        notas->Open();
        // The formats belong to the fields of the opened query and decide how the report shows
        // them: 1234.5 becomes 1.234,50 in the test's expected text.
        for (const char *f : {"NOTAPRIJSGROSS", "ZUURPRIJS", "TOTKOSTEN", "NOTAPRIJSNET", "BTWTOTAAL",
                              "NOTAPRIJSTOTINCLBTW", "FUSTKOSTEN"})
            notas->FieldByName(QLatin1String(f))->DisplayFormat = QStringLiteral("#,##0.00");
        notas->FieldByName(QStringLiteral("QTYGROSS"))->DisplayFormat = QStringLiteral("#,##0");
        notaSource = std::make_unique<TDataSource>(notas.get());
        partijen = std::make_unique<TQuery>(conn);
        // QTY is cases times pieces over the lot's lines: 10 x 100 + 8 x 100 = 1800 for lot 701,
        // and less 49 acid rot 1751 net. Lot 702 has no acid rot; COALESCE makes that 0, so its
        // net quantity stays 350 and does not become null.
        partijen->SetSQL(QStringLiteral(
            "SELECT LP.*, KBP.KBPARTIJNR, KB.KOOPBRIEFNR, PC.PRODUCTNAAM, PC.CULTIVAR, "
            "COALESCE(PC.EIGENNAAM, PC.CULTIVAR, PC.PRODUCTNAAM) AS PRODUCTDISPLAYNAME, SZ.SIZENAME, "
            "SZ.SIZENAME AS ALTSIZENAME, CAST('Klasse I' AS VARCHAR(40)) AS KLASSECOND, "
            "CAST(NULL AS VARCHAR(40)) AS AMVRIJCOND, CAST('NL' AS VARCHAR(3)) AS LANDCODE, KBP.STUKSPRICE, "
            "(SELECT SUM(R.FUSTCOUNT * R.QTYPERFUST) FROM LEVPARTIJREGELS R WHERE R.ID_LEVPARTIJEN = LP.ID) "
            "AS QTY, "
            "(SELECT SUM(R.FUSTCOUNT * R.QTYPERFUST) FROM LEVPARTIJREGELS R WHERE R.ID_LEVPARTIJEN = LP.ID) "
            "- "
            "COALESCE(LP.QTYUITVALZUUR, 0) AS QTYNETTO, CAST(10 AS DOUBLE PRECISION) AS PRIJSNETTO, "
            "COALESCE(LP.QTYUITVALZUUR, 0) * KBP.STUKSPRICE AS ZUURPRIJS "
            "FROM LEVPARTIJEN LP JOIN KBPARTIJEN KBP ON KBP.ID = LP.ID_KBPARTIJEN "
            "JOIN KBRIEVEN KB ON KB.ID = KBP.ID_KOOPBRIEF LEFT JOIN PRODUCTCODES PC ON PC.PRODUCTCODE = "
            "KBP.PRODUCTCODE LEFT JOIN SIZES SZ ON SZ.SIZECODE = KBP.SIZECODE "
            "WHERE LP.ID_LEVNOTAS = :ID ORDER BY LP.PARTIJNR"));
        partijen->SetMasterSource(notaSource.get(), QStringLiteral("ID"));
        partijen->Open();
        partijSource = std::make_unique<TDataSource>(partijen.get());
        regels = std::make_unique<TQuery>(conn);
        regels->SetSQL(QStringLiteral("SELECT R.*, F.FUSTOMSCHR AS FUSTNAAM FROM LEVPARTIJREGELS R LEFT JOIN "
                                      "FUSTCODES F ON F.FUSTCODE = R.FUSTCODE WHERE R.ID_LEVPARTIJEN = :ID "
                                      "ORDER BY R.REGELNR"));
        regels->SetMasterSource(partijSource.get(), QStringLiteral("ID"));
        regels->Open();
    }

    TDataSet &Notas() override { return *notas; }
    TDataSet &Partijen() override { return *partijen; }
    TDataSet &Partijregels() override { return *regels; }
    // The host counts the calls where a window would act, so a test can tell that a print began
    // and ended once, or that the invoice window was asked for.
    void BeginPrint() override { ++begun; }
    void EndPrint() override { ++ended; }
    void ShowInvoiceWindow() override { ++invoiceWindows; }

    std::unique_ptr<TQuery> notas, partijen, regels;
    std::unique_ptr<TDataSource> notaSource, partijSource;
    int begun = 0, ended = 0, invoiceWindows = 0;
};

class NotaReportPrinterTest : public TradeDbTest
{
protected:
    void SetUp() override
    {
        TradeDbTest::SetUp();
        // A fatal failure in the base SetUp ends just that function, so it is asked for here
        // before anything builds on the database.
        if (HasFatalFailure()) return;
        InitQVglobal(SystemBaseFolders());
        // Set after InitQVglobal, so that this folder, given by the build, is the one the standard
        // templates are read from.
        StdReportsFolder = QStringLiteral(QUIVANE_STDREPORTS_DIR "/");
        // Files of an earlier test would spoil the checks on what a print writes: one test expects
        // a single PDF in the year's folder, another that the template folder is not there yet.
        QDir(ReportsFolder).removeRecursively();
        QDir(LevNotaAttachmentsFolder).removeRecursively();
        QDir(ZuurreclameAttachmentsFolder).removeRecursively();
        // The settings outlive a test, so every key the tests write or whose default they count on
        // is removed first.
        for (const char *key : {"LevNotaPDFdesignFileName",
                                "LevNotaPrintCount",
                                "OntvBewijsPrintCount",
                                "ReportPrinter",
                                "LabelPrinter",
                                "LevNotaVoorgeprint",
                                "FYTOSANNR",
                                "BedrNaam",
                                "BedrAdres",
                                "BedrPCPlaats",
                                "Bedrtel",
                                "Bedrfax",
                                "Bedremail",
                                "BedrKvK",
                                "Bedrbtw",
                                "Bedrbankrek",
                                "BedrLogoEdit",
                                "LabelPrintOptperLEVinzet",
                                "LabelPrintOptLEVaantal",
                                "LevLabOpmOption"})
            settings.DeleteValue(QLatin1String(key));
        // Note 7 is a delivery with a buyer, an agent and two lots, 701 and 702, with two lines
        // each. Its 4 lines and 25 cases are what the label test counts with, so a line added here
        // changes those totals.
        for (const char *sql : {
                 "INSERT INTO EANCOMNRS (EAN, COMPANY_NAME, STREET_NAME, STREET_NUMBER, POSTCODE, CITY_NAME, "
                 "COUNTRY_CODE, ROLE_CODE, ACTIVE) VALUES (8710000000003, 'Bulb & Co BV', 'Laan', '1', "
                 "'2161 AA', 'Lisse', 'NL', 'B', 1)",
                 "INSERT INTO IVBS (ID, GLN, DESCRIPTION, RELATIENR, ALLOWEDITORDER, ACTIVE) VALUES (7, "
                 "8710000000007, 'Noord Agentuur', 'R-77', 1, 1)",
                 "INSERT INTO LEVNOTAS (ID, ID_QVMASTER, NOTANR, TRANSACTIONTYPE, BUYER, AGENT, SELLER, "
                 "LEVDATE, "
                 "PAYCONDINDEX, VALUTADATE, OPM) VALUES (7, 100, '2024-17', 0, 8710000000003, 8710000000007, "
                 "8710000000002, '2024-05-03', 3, '2024-06-02', 'Nota opmerking')",
                 "INSERT INTO LEVPARTIJEN (ID, ID_KBPARTIJEN, ID_LEVNOTAS, PARTIJNR, QTYUITVALZUUR, OPM) "
                 "VALUES "
                 "(701, 11, 7, 1, 49, 'Partij opmerking')",
                 "INSERT INTO LEVPARTIJEN (ID, ID_KBPARTIJEN, ID_LEVNOTAS, PARTIJNR) VALUES (702, 11, 7, 2)",
                 "INSERT INTO LEVPARTIJREGELS (ID, ID_LEVPARTIJEN, FUSTCODE, FUSTCOUNT, QTYPERFUST, REGELNR) "
                 "VALUES (71, 701, 1, 10, 100, 1)",
                 "INSERT INTO LEVPARTIJREGELS (ID, ID_LEVPARTIJEN, FUSTCODE, FUSTCOUNT, QTYPERFUST, REGELNR) "
                 "VALUES (72, 701, 1, 8, 100, 2)",
                 "INSERT INTO LEVPARTIJREGELS (ID, ID_LEVPARTIJEN, FUSTCODE, FUSTCOUNT, QTYPERFUST, REGELNR) "
                 "VALUES (73, 702, 1, 4, 50, 1)",
                 "INSERT INTO LEVPARTIJREGELS (ID, ID_LEVPARTIJEN, FUSTCODE, FUSTCOUNT, QTYPERFUST, REGELNR) "
                 "VALUES (74, 702, 1, 3, 50, 2)",
                 // A receipt note from the grower with acid rot, a number that is no file name.
                 "INSERT INTO LEVNOTAS (ID, ID_QVMASTER, NOTANR, TRANSACTIONTYPE, SELLER, LEVDATE) VALUES "
                 "(8, "
                 "100, 'Z:8/1', 1, 8710000000002, '2024-05-04')",
                 "INSERT INTO LEVPARTIJEN (ID, ID_KBPARTIJEN, ID_LEVNOTAS, PARTIJNR, QTYUITVALZUUR) VALUES "
                 "(801, "
                 "11, 8, 1, 40)",
                 "INSERT INTO LEVPARTIJREGELS (ID, ID_LEVPARTIJEN, FUSTCODE, FUSTCOUNT, QTYPERFUST, REGELNR) "
                 "VALUES (81, 801, 1, 2, 100, 1)",
             })
            exec(QString::fromUtf8(sql));
        // In place of showing the report, the preview prepares it and keeps its page count. Each
        // entry in previewed is thus one preview, and an empty list means that none was opened.
        previewer.run = [this](TReport &r) {
            r.Prepare();
            previewed.append(r.PreparedPages().PageCount());
        };
    }
    void TearDown() override
    {
        // The printer was made on a reference to the host, so it goes before the host, and the
        // host's queries go before the base class's teardown.
        printer.reset();
        host.reset();
        TradeDbTest::TearDown();
    }

    // Puts a fresh host and printer on the note. The reference given back holds until the next
    // open(), which replaces both. The note is read here, so rows must be changed before the call,
    // while settings may still be written after it.
    TNotaReportPrinter &open(qint64 notaId)
    {
        host = std::make_unique<NoteHost>(conn, notaId);
        printer = std::make_unique<TNotaReportPrinter>(*host, &module(), &settings);
        // Answers for the design list: it notes under which key the choice was asked, hands over
        // chosenFile and returns chooseResult. As set up, that is OK with no file named, on which
        // the standard template is used.
        printer->SelectDesign = [this](QWidget *, const QString &key, const QString &, QString &fileName) {
            chosenKeys << key;
            fileName = chosenFile;
            return chooseResult;
        };
        return *printer;
    }

    // Joins the text of all prepared pages. It tells what was printed but not where; tests that
    // need the layout read the PDF.
    static QString text(const TReport &r)
    {
        QString all;
        for (int p = 0; p < r.PreparedPages().PageCount(); ++p)
            all += r.PreparedPages().PageText(p) + QLatin1Char('\n');
        return all;
    }

    std::unique_ptr<NoteHost> host;
    std::unique_ptr<TNotaReportPrinter> printer;
    TFakePreviewer previewer;
    QList<int> previewed;
    QStringList chosenKeys;
    QString chosenFile;
    int chooseResult = mrOk;
};

} // namespace

// The agent part is cut to three characters before it is trimmed: " A b" gives " A " and then "A",
// not "A b". An empty agent leaves two underscores in a row. Slashes and colons become underscores
// while dots stay, so "../x" turns into ".._x" and remains part of one file name.
TEST(NotaExportName, AgentBuyerAndNumberMadeSafe)
{
    struct Case
    {
        const char *kind, *agent, *name, *nr, *expected;
    } cases[] = {
        {"LevNota", "Noord Agentuur", "Bulb & Co BV", "2024-17", "LevNota_Noo_20240503_Bulb & Co BV_2024-17"},
        {"LevNota", "VX", "Koper BV", "N1", "LevNota_VX_20240503_Koper BV_N1"},
        {"LevNota", " A b", "Koper", "N1", "LevNota_A_20240503_Koper_N1"},
        {"OntvBewijs", "", "Kweker BV", "N6", "OntvBewijs__20240503_Kweker BV_N6"},
        {"LevNota", "Noord", "Bulb/Co: Lisse", "7", "LevNota_Noo_20240503_Bulb_Co_ Lisse_7"},
        {"LevNota", "Noord", "Koper", "../x", "LevNota_Noo_20240503_Koper_.._x"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TNotaReportPrinter::ExportFileName(QLatin1String(c.kind), QString::fromUtf8(c.agent),
                                                     QDate(2024, 5, 3), QString::fromUtf8(c.name),
                                                     QLatin1String(c.nr)),
                  QString::fromUtf8(c.expected))
            << c.name;
}

TEST_F(NotaReportPrinterTest, SilentPdfOfTheDeliveryNote)
{
    // Set before open(), as the host reads the note's row there.
    exec(QStringLiteral("UPDATE LEVNOTAS SET BTWPERC_LAAG = 9, BTWPERC_HOOG = 21 WHERE ID = 7"));
    TNotaReportPrinter &p = open(7);
    // Quotes and square brackets have a meaning in report expressions; the name must reach the
    // page as plain text all the same.
    settings.WriteString(QStringLiteral("BedrNaam"), QStringLiteral("Eigen 'Bollen' [BV]"));
    settings.WriteBool(QStringLiteral("LevNotaVoorgeprint"), false);
    // Without a button the note goes straight to a PDF, with no choice of design and no preview.
    ASSERT_TRUE(p.PrintPreviewDesignReport(nullptr));
    // The folder is the year of the delivery date, 2024-05-03, under the attachments folder.
    const QString expected =
        LevNotaAttachmentsFolder + QStringLiteral("2024/LevNota_Noo_20240503_Bulb & Co BV_2024-17.PDF");
    EXPECT_EQ(p.WrittenFile, expected);
    EXPECT_EQ(module().frxPDFExport1->LastFile(), expected);
    EXPECT_FALSE(module().NoBeforeExport);
    QFile pdf(expected);
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    EXPECT_TRUE(pdf.read(4) == "%PDF");
    // The folder holds the PDF and nothing else, so no temporary or second file stays behind.
    EXPECT_EQ(QDir(QFileInfo(expected).absolutePath()).entryList(QDir::Files),
              QStringList{QFileInfo(expected).fileName()});
    const QString page = text(p.NotafrxReport());
    // These texts come from different sources: the amounts from the note query, the payment
    // condition from index 3, "Zuur: 49" from lot 701 and "10 x 100" from its first line.
    for (const char *shown :
         {"Leveringsnota", "Notanr.: 2024-17", "Bulb & Co BV", "IVB: Noord Agentuur", "1.234,50", "1.340,97",
          "Betalingsconditie: 30 dgn na factuurdatum", "Eigen 'Bollen' [BV]", "Zuur: 49", "10 x 100"})
        EXPECT_TRUE(page.contains(QString::fromUtf8(shown))) << shown << "\n" << qPrintable(page);
    // The VAT names its rates: the low one over the bulbs, the high one over the costs.
    const QString printed = PdfLayoutText(expected);
    // Rates and amount must stand on the same line of the laid-out PDF; finding both somewhere on
    // the page would not show that they belong together.
    EXPECT_FALSE(LineWithAll(printed, {QStringLiteral("BTW 9 % / 21 %"), QStringLiteral("110,72")}).isEmpty())
        << qPrintable(printed);
    // Every BeginPrint needs its EndPrint, and one print makes one pair.
    EXPECT_EQ(host->begun, 1);
    EXPECT_EQ(host->ended, 1);
    EXPECT_EQ(module().ReportExportDefaultFileName,
              QStringLiteral("LevNota_Noo_20240503_Bulb & Co BV_2024-17"));
}

// The delivery note and the receipt name the own company as their sender, also on pre-printed
// paper (the default), which leaves out only the header's right-hand side.
TEST_F(NotaReportPrinterTest, NotesNameTheOwnCompanyAlsoOnPrePrintedPaper)
{
    // Each value differs from the others, so finding it on the page proves that this very setting
    // was printed.
    const std::pair<const char *, const char *> company[] = {
        {"BedrNaam", "Bollenhandel Eigen BV"}, {"BedrAdres", "Stationsweg 4"},
        {"BedrPCPlaats", "2161 AB Lisse"},     {"Bedrtel", "0252-123456"},
        {"Bedremail", "info@eigen.nl"},        {"BedrKvK", "28012345"},
        {"Bedrbtw", "NL001234567B01"},         {"Bedrfax", "0252-654321"},
        {"Bedrbankrek", "NL99BANK0123"},
    };
    for (const auto &[key, value] : company)
        settings.WriteString(QLatin1String(key), QString::fromUtf8(value));
    QTemporaryDir logoDir;
    // The odd size of 8 by 4 pixels is how the logo is recognised further down among the images of
    // the page.
    QImage logo(8, 4, QImage::Format_RGB32);
    logo.fill(Qt::darkGreen);
    ASSERT_TRUE(logo.save(logoDir.filePath(QStringLiteral("logo.png"))));
    settings.WriteString(QStringLiteral("BedrLogoEdit"), logoDir.filePath(QStringLiteral("logo.png")));
    struct Case
    {
        qint64 nota;
        int prePrinted; // -1: the setting's default
        const char *title;
        bool rightHandSide;
    };
    // The three cases cover the default on a delivery note, the same note with the setting off,
    // and a receipt under the default.
    const Case cases[] = {
        {7, -1, "Leveringsnota", false},
        {7, 0, "Leveringsnota", true},
        {8, -1, "Ontvangstbewijs", true}, // a receipt is never on pre-printed paper
    };
    for (const Case &c : cases) {
        // Gives 69, 70 and 79, a different trace for each case.
        SCOPED_TRACE(c.nota * 10 + c.prePrinted);
        // The default is tested by removing the key. Without this the third case would still find
        // the false that the second one wrote.
        if (c.prePrinted < 0)
            settings.DeleteValue(QStringLiteral("LevNotaVoorgeprint"));
        else
            settings.WriteBool(QStringLiteral("LevNotaVoorgeprint"), c.prePrinted == 1);
        TNotaReportPrinter &p = open(c.nota);
        ASSERT_TRUE(p.PrintPreviewDesignReport(nullptr));
        const QString text = PdfLayoutText(p.WrittenFile);
        ASSERT_TRUE(text.contains(QLatin1String(c.title))) << qPrintable(text);
        for (const char *shown : {"Bollenhandel Eigen BV", "Stationsweg 4", "2161 AB Lisse",
                                  "Tel. 0252-123456", "info@eigen.nl", "KvK 28012345", "BTW NL001234567B01"})
            EXPECT_TRUE(text.contains(QString::fromUtf8(shown))) << shown << "\n" << qPrintable(text);
        // Compared with the flag and not just looked for, so on pre-printed paper the fax and bank
        // lines must be absent.
        for (const char *right : {"Fax 0252-654321", "Bank NL99BANK0123"})
            EXPECT_EQ(text.contains(QString::fromUtf8(right)), c.rightHandSide) << right << "\n"
                                                                                << qPrintable(text);
        int logos = 0;
        // Counts the images of the logo's size on the first page: one where the right-hand side is
        // printed, none where the paper already has it.
        for (const TPreparedItem &item : p.NotafrxReport().PreparedPages().Page(0).Items)
            if (item.Kind == TPreparedItemKind::pkImage && item.Image.size() == QSize(8, 4)) ++logos;
        EXPECT_EQ(logos, c.rightHandSide ? 1 : 0);
        // The own company heads the page, above the note's title.
        EXPECT_LT(text.indexOf(QStringLiteral("Bollenhandel Eigen BV")),
                  text.indexOf(QLatin1String(c.title)));
    }
}

TEST_F(NotaReportPrinterTest, PdfTemplateByTheSetting)
{
    TNotaReportPrinter &p = open(7);
    // The user's template is the standard one with another title, so the title on the page tells
    // which of the two was used.
    QFile std(StdReportsFolder + QStringLiteral("levnota.fr3"));
    ASSERT_TRUE(std.open(QIODevice::ReadOnly));
    QByteArray own = std.readAll();
    // The angle brackets limit the change to an element whose whole text is the title.
    own.replace(">Leveringsnota<", ">Eigen nota<");
    QFile user(p.NotaReportsPath + QStringLiteral("eigen.fr3"));
    ASSERT_TRUE(user.open(QIODevice::WriteOnly));
    user.write(own);
    user.close();
    // "standaard" in either case and a blank value mean the standard template; another value is a
    // file name in the printer's own template folder.
    struct Case
    {
        const char *value, *template_, *title;
    } cases[] = {
        {"standaard", "levnota.fr3", "Leveringsnota"},
        {"  ", "levnota.fr3", "Leveringsnota"},
        {"STANDAARD", "levnota.fr3", "Leveringsnota"},
        {"eigen.fr3", "eigen.fr3", "Eigen nota"},
    };
    for (const Case &c : cases) {
        // The same printer serves all cases, so the setting must be read again at each print.
        settings.WriteString(QStringLiteral("LevNotaPDFdesignFileName"), QLatin1String(c.value));
        ASSERT_TRUE(p.PrintPreviewDesignReport(nullptr)) << c.value;
        EXPECT_EQ(QFileInfo(p.TemplateFile).fileName(), QLatin1String(c.template_)) << c.value;
        EXPECT_TRUE(text(p.NotafrxReport()).contains(QLatin1String(c.title))) << c.value;
    }
    // A missing template: the message, nothing written.
    QDir(LevNotaAttachmentsFolder).removeRecursively();
    // The cases above wrote into the year's folder, which is why it was removed first: its absence
    // afterwards shows that a failed print does not even make the folder.
    settings.WriteString(QStringLiteral("LevNotaPDFdesignFileName"), QStringLiteral("weg.fr3"));
    EXPECT_FALSE(p.PrintPreviewDesignReport(nullptr));
    ASSERT_FALSE(messages->shown.isEmpty());
    EXPECT_EQ(messages->shown.last().text, QStringLiteral("Report design bestand (%1) niet gevonden")
                                               .arg(QDir::toNativeSeparators(p.NotaReportsPath + "weg.fr3")));
    // The name of the case before must be gone too, or a caller would take the old PDF for a new
    // one.
    EXPECT_TRUE(p.WrittenFile.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(LevNotaAttachmentsFolder + QStringLiteral("2024")));
}

TEST_F(NotaReportPrinterTest, ReceiptNoteCopiesAndPrintingIntoAPdf)
{
    TNotaReportPrinter &p = open(8);
    // The two counts differ, so 3 copies can come just from the receipt's own setting.
    settings.WriteInteger(QStringLiteral("OntvBewijsPrintCount"), 3);
    settings.WriteInteger(QStringLiteral("LevNotaPrintCount"), 5);
    TPrintEditReportFrame frame(nullptr, QStringLiteral("Ontv.Bew."));
    ASSERT_TRUE(p.PrintPreviewDesignReport(frame.PrintPreviewBitBtn));
    EXPECT_EQ(QFileInfo(p.TemplateFile).fileName(), QStringLiteral("ontvbewijs.fr3"));
    // Note 8 has no agent and gets "Dir" in that place. The colon and slash of "Z:8/1" become
    // underscores.
    EXPECT_EQ(p.ExportFile, QStringLiteral("OntvBewijs_Dir_20240504_Kweker BV_Z_8_1"));
    EXPECT_EQ(p.Copies, 3);
    EXPECT_EQ(p.NotafrxReport().PrintOptions.Copies, 3);
    // One preview, of one page: the copies are a print option and do not multiply the prepared
    // pages.
    EXPECT_EQ(previewed, QList<int>{1});
    EXPECT_EQ(chosenKeys, QStringList{QStringLiteral("StdNotaReport")});
    const QString page = text(p.NotafrxReport());
    EXPECT_TRUE(page.contains(QStringLiteral("Ontvangstbewijs")));
    EXPECT_TRUE(page.contains(QStringLiteral("Kweker BV")));

    // A direct print (tag 3) goes through QPrinter, here into a PDF file.
    const QString out = QDir(TestEnv::root()).filePath(QStringLiteral("geprint.pdf"));
    // Called with the device before printing. Sending the output to a file makes the test
    // independent of an installed printer.
    p.ConfigurePrinter = [&out](QPrinter &device) {
        device.setOutputFormat(QPrinter::PdfFormat);
        device.setOutputFileName(out);
    };
    QPushButton direct;
    // The printer goes by the button's Tag property, so a plain button with tag 3 will do.
    direct.setProperty("Tag", 3);
    ASSERT_TRUE(p.PrintPreviewDesignReport(&direct));
    QFile pdf(out);
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    EXPECT_TRUE(pdf.read(4) == "%PDF");

    // A cancelled choice prints nothing.
    chooseResult = mrCancel;
    // The first preview of this test is still in the list and would hide whether the cancelled one
    // opened another.
    previewed.clear();
    EXPECT_FALSE(p.PrintPreviewDesignReport(frame.PrintPreviewBitBtn));
    EXPECT_TRUE(previewed.isEmpty());
}

TEST_F(NotaReportPrinterTest, LabelCountsAndPagesFromTheDialog)
{
    TNotaReportPrinter &p = open(7);
    TPrintEditReportFrame frame(nullptr, QStringLiteral("Labels"));
    struct Case
    {
        int option;
        const char *aantal;
        // With option 0 the number counts per line of the note: 3 x 4 = 12 labels. Option 1 makes
        // one per case, 25, and ignores the 3. The pages agree with six labels to a page, rounded
        // up: 12 gives 2, 25 gives 5 and 4 gives 1.
        int labels, pages;
    } cases[] = {{0, "3", 12, 2}, {1, "3", 25, 5}, {0, "1", 4, 1}};
    for (const Case &c : cases) {
        previewed.clear();
        // Runs in the middle of the print call, in place of the modal dialog, on the form that the
        // printer made. The result true stands for OK. The form is not shown on screen, so
        // FormShow and the click handlers are called by hand.
        p.ExecLabelDialog = [&](TLEVLabAmountsForm &form) {
            EXPECT_TRUE(form.windowTitle().endsWith(QStringLiteral(",  report: levlabel.fr3")));
            form.FormShow();
            form.LabelPrintOptperInzetRgroup->SetItemIndex(c.option);
            form.LabelPrintOptAantal->setText(QLatin1String(c.aantal));
            form.UpdateTotals();
            EXPECT_EQ(form.TotalLabelCount, c.labels) << c.option << c.aantal;
            EXPECT_EQ(form.PageCount, c.pages) << c.option << c.aantal;
            // Text that is no whole number: the conversion error, totals kept.
            const int shown = messages->shown.size();
            // The message comes with option 1 as well, where the number plays no part in the
            // total.
            form.LabelPrintOptAantal->setText(QStringLiteral("drie"));
            form.UpdateTotals();
            EXPECT_EQ(messages->shown.size(), shown + 1);
            EXPECT_EQ(form.TotalLabelCount, c.labels);
            // The valid number must be back before OKClick, which refuses a text that is no
            // number.
            form.LabelPrintOptAantal->setText(QLatin1String(c.aantal));
            // The remark of the note, of the current lot, or the user's own.
            form.LevLabOpmOption->SetItemIndex(0);
            form.RemarkOptionClick();
            EXPECT_EQ(form.LabelOpmMemo->toPlainText(), QStringLiteral("Nota opmerking"));
            form.LevLabOpmOption->SetItemIndex(1);
            form.RemarkOptionClick();
            // UpdateControls locks the remark for the lot's text; the user can edit it just when
            // the remark is his own.
            form.UpdateControls();
            EXPECT_EQ(form.LabelOpmMemo->toPlainText(), QStringLiteral("Partij opmerking"));
            EXPECT_FALSE(form.LabelOpmMemo->isEnabled());
            // OK stores the choices in the settings and keeps the remark last chosen, the lot's,
            // which the labels below must show.
            form.OKClick();
            return true;
        };
        ASSERT_TRUE(p.PrintPreviewDesignReport(frame.PrintPreviewBitBtn, TNotaReportKind::nrkLabels));
        EXPECT_EQ(previewed, QList<int>{c.pages});
        const QString labels = text(p.NotafrxReport());
        // The note number stands once on each label, so counting it counts the labels actually
        // prepared, not just the total the dialog announced.
        EXPECT_EQ(labels.count(QStringLiteral("Nota 2024-17")), c.labels);
        EXPECT_TRUE(labels.contains(QStringLiteral("Partij opmerking")));
        EXPECT_EQ(settings.ReadInteger(QStringLiteral("LabelPrintOptperLEVinzet"), -1), c.option);
    }
    // A cancelled label dialog prints nothing.
    previewed.clear();
    p.ExecLabelDialog = [](TLEVLabAmountsForm &) { return false; };
    EXPECT_FALSE(p.PrintPreviewDesignReport(frame.PrintPreviewBitBtn, TNotaReportKind::nrkLabels));
    EXPECT_TRUE(previewed.isEmpty());
}

TEST_F(NotaReportPrinterTest, AcidComplaintOfAReceiptNote)
{
    TNotaReportPrinter &p = open(8);
    // As with the company name, quotes, a plus and brackets must come out as text and not be
    // worked out as an expression.
    settings.WriteString(QStringLiteral("FYTOSANNR"), QStringLiteral("NL 'x' + [y]"));
    TPrintEditReportFrame frame(nullptr, QStringLiteral("Zuurrecl."));
    // On a receipt note this call prints the acid complaint; on a delivery note, at the end of
    // this test, it hands over to the host's invoice window.
    ASSERT_TRUE(p.PrintInvoiceReport(frame.PrintPreviewBitBtn));
    EXPECT_EQ(chosenKeys.last(), QStringLiteral("StdFactuurReportNota"));
    EXPECT_EQ(p.ExportFolder, ZuurreclameAttachmentsFolder);
    // The complaint's name has no agent, date or company, just the kind and the number made fit
    // for a file.
    EXPECT_EQ(p.ExportFile, QStringLiteral("Zuurreclame_Z_8_1"));
    EXPECT_EQ(module().ReportExportDefaultFileName, QStringLiteral("Zuurreclame_Z_8_1"));
    // The variable for pre-printed paper belongs to the notes and must not be handed to this
    // report.
    EXPECT_FALSE(p.NotafrxReport().HasVariable(QStringLiteral("Voorbedrukt")));
    const QString page = text(p.NotafrxReport());
    EXPECT_TRUE(page.contains(QStringLiteral("Fytosanitair nr.: NL 'x' + [y]"))) << qPrintable(page);
    EXPECT_TRUE(page.contains(QStringLiteral("Reclamatie zuur")));
    // The preview's save proposes the job's name in its folder.
    EXPECT_EQ(TReportExportFilter::Proposal(TExportFormat::efPDF),
              ZuurreclameAttachmentsFolder + QStringLiteral("Zuurreclame_Z_8_1.pdf"));

    // A template that is not there: the message and nothing printed.
    StdReportsFolder = QDir(TestEnv::root()).filePath(QStringLiteral("leeg/"));
    // The folder is made but stays empty, so it is the template that is missing and not the
    // folder. The changed global needs no restoring here, as SetUp sets it again for the next
    // test.
    QDir().mkpath(StdReportsFolder);
    previewed.clear();
    EXPECT_FALSE(p.PrintInvoiceReport(frame.PrintPreviewBitBtn));
    EXPECT_TRUE(messages->shown.last().text.startsWith(QStringLiteral("Report design bestand (")));
    EXPECT_TRUE(previewed.isEmpty());

    // A delivery note's invoice button opens the invoice window.
    TNotaReportPrinter &d = open(7);
    // The standard folder is still the empty one: opening the invoice window needs no template.
    // The open() above has replaced the earlier printer, so p may no longer be used.
    EXPECT_TRUE(d.PrintInvoiceReport(frame.PrintPreviewBitBtn));
    EXPECT_EQ(host->invoiceWindows, 1);
}

// The note window's print job holds the template folders; they are made with the window.
TEST_F(NotaReportPrinterTest, NoteWindowMakesTheTemplateFolders)
{
    // Checked first, because folders left by an earlier test would let the rest pass without the
    // window having made anything.
    ASSERT_FALSE(QDir(ReportsFolder + QStringLiteral("nota/")).exists());
    TNotaForm form(module(), nullptr, &settings);
    const TNotaReportPrinter &p = form.ReportPrinter();
    const std::pair<QString, const char *> folders[] = {
        {p.NotaReportsPath, "nota/"},
        {p.OntvBewijsReportsPath, "ontvbewijs/"},
        {p.LevLabelReportsPath, "levlabel/"},
        {p.ZuurreclameReportsPath, "zuurreclame/"},
    };
    for (const auto &[path, sub] : folders) {
        // The paths end in a slash, as file names are added to them directly.
        EXPECT_EQ(path, ReportsFolder + QLatin1String(sub));
        EXPECT_TRUE(QDir(path).exists()) << sub;
    }
}

TEST_F(NotaReportPrinterTest, ExportFolderThatCannotBeMade)
{
    TNotaReportPrinter &p = open(7);
    // A plain file stands where a folder is needed, so making "sub" below it fails whatever rights
    // the test runs with.
    const QString blocker = QDir(TestEnv::root()).filePath(QStringLiteral("geen-map"));
    QFile f(blocker);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    // The folder is a global. It is put back right after the call and before the assertions, since
    // a failed ASSERT leaves the test at once.
    const QString saved = LevNotaAttachmentsFolder;
    LevNotaAttachmentsFolder = blocker + QStringLiteral("/sub/");
    EXPECT_FALSE(p.PrintPreviewDesignReport(nullptr));
    LevNotaAttachmentsFolder = saved;
    ASSERT_FALSE(messages->shown.isEmpty());
    EXPECT_TRUE(messages->shown.last().text.startsWith(QStringLiteral("De exportmap")));
    EXPECT_TRUE(p.WrittenFile.isEmpty());
}

TEST_F(NotaReportPrinterTest, DesignButtonOpensTheUsersCopyOfTheTemplate)
{
    TNotaReportPrinter &p = open(7);
    QStringList opened;
    // The seam is shared by all reports and the replacement holds a reference to the local list.
    // It is therefore put back before the first ASSERT, which could otherwise leave it pointing at
    // a list that is gone.
    auto previousOpen = TReport::TestSeams().OpenFile;
    TReport::TestSeams().OpenFile = [&opened](const QString &file) {
        opened << file;
        return true;
    };
    TPrintEditReportFrame frame(nullptr, QStringLiteral("Nota"));
    const bool ok = p.PrintPreviewDesignReport(frame.ReportDesignBitBtn);
    TReport::TestSeams().OpenFile = previousOpen;
    ASSERT_TRUE(ok);
    // The design button opens a copy in the user's folder, made from the standard template. The
    // user's changes thus stay out of the standard folder, and the designer's open and save
    // folders both point at the copy's place.
    const QString copy = p.NotaReportsPath + QStringLiteral("levnota.fr3");
    EXPECT_EQ(opened, QStringList{copy});
    EXPECT_TRUE(QFileInfo::exists(copy));
    EXPECT_EQ(module().frxDesigner1->OpenDir, p.NotaReportsPath);
    EXPECT_EQ(module().frxDesigner1->SaveDir, p.NotaReportsPath);
    EXPECT_TRUE(previewed.isEmpty());
}

TEST(PrintEditReportFrame, ButtonsTagsAndHints)
{
    TPrintEditReportFrame frame(nullptr, QStringLiteral("Nota"));
    QList<int> tags;
    QObject::connect(&frame, &TPrintEditReportFrame::ButtonClicked,
                     [&tags](QWidget *b) { tags << ControlTag(b); });
    for (QPushButton *b : {frame.PrintPreviewBitBtn, frame.SelectReportButton, frame.ReportDesignBitBtn})
        b->click();
    // The printer chooses its route by these tags: 0 previews, 1 belongs to the design choice and
    // 2 opens the designer. The direct print's tag 3 has no button in this frame.
    EXPECT_EQ(tags, (QList<int>{0, 1, 2}));
    EXPECT_EQ(frame.PrintPreviewBitBtn->text(), QStringLiteral("Nota"));
    EXPECT_EQ(frame.SelectReportButton->text(), QStringLiteral("..."));
    EXPECT_TRUE(frame.ReportDesignBitBtn->toolTip().startsWith(QStringLiteral("Bewerk het layout design")));
    EXPECT_TRUE(
        frame.SelectReportButton->toolTip().startsWith(QStringLiteral("Klik voor layout-keuzelijst")));
    EXPECT_TRUE(frame.PrintPreviewBitBtn->toolTip().startsWith(QStringLiteral("Print rapport. Klik '...'")));
}

TEST(LEVLabAmountsForm, SettingsControlsAndTotals)
{
    // Catches the messages the form shows; without the fixture the test has to set this up itself.
    TestEnv::ScriptedMessages messages;
    TPXRegistry reg;
    reg.Company = MakerName;
    reg.ApplicName = QStringLiteral("Quivane");
    reg.Version = SettingsVersion;
    // The stored values differ from each other, so the checks after FormShow tell which setting
    // went to which control.
    reg.WriteInteger(QStringLiteral("LabelPrintOptperLEVinzet"), 1);
    reg.WriteInteger(QStringLiteral("LabelPrintOptLEVaantal"), 4);
    reg.WriteString(QStringLiteral("LabelOpmMemo"), QStringLiteral("Eigen tekst"));
    reg.WriteInteger(QStringLiteral("LevLabOpmOption"), 2);
    QList<std::pair<int, int>> prepared;
    // The links take the place of the printer: they give the remarks and counts, and PrepareLabels
    // notes what it was asked and answers with 7 pages. That 7 follows from no count, so seeing it
    // in the label proves the answer was used.
    TLEVLabAmountsLinks links{
        .NotaOpm = [] { return QStringLiteral("nota"); },
        .PartijOpm = [] { return QStringLiteral("partij"); },
        .NotaFustCount = [] { return 25; },
        .PartijRegelCount = [] { return 4; },
        .PrepareLabels =
            [&prepared](int index, int aantal) {
                prepared.append({index, aantal});
                return 7;
            },
    };
    TLEVLabAmountsForm form(links, &reg);
    form.FormShow();
    EXPECT_EQ(form.LabelPrintOptperInzetRgroup->ItemIndex(), 1);
    EXPECT_EQ(form.LabelPrintOptAantal->text(), QStringLiteral("4"));
    // One label per case leaves no number to choose, so the field is locked and the total is the
    // 25 cases, although 4 is still shown. Remark option 2 is the user's own text and leaves the
    // memo open for editing.
    EXPECT_FALSE(form.LabelPrintOptAantal->isEnabled());
    EXPECT_TRUE(form.LabelOpmMemo->isEnabled());
    EXPECT_EQ(form.LabelOpmMemo->toPlainText(), QStringLiteral("Eigen tekst"));
    EXPECT_EQ(form.TotalLabelCount, 25);
    EXPECT_EQ(form.PageCountLabel->text(), QStringLiteral("7"));
    EXPECT_EQ(prepared.last(), (std::pair{1, 4}));

    // Setting the index from code is followed by both updates by hand. The stored 4 counts again:
    // 4 x 4 lines = 16 labels.
    form.LabelPrintOptperInzetRgroup->SetItemIndex(0);
    form.UpdateControls();
    form.UpdateTotals();
    EXPECT_TRUE(form.LabelPrintOptAantal->isEnabled());
    EXPECT_EQ(form.TotalLabelCount, 16);
    EXPECT_EQ(form.LabelCountLabel->text(), QStringLiteral("16"));
    // Out of range or no number: the conversion error, totals kept, OK refused.
    for (const char *bad : {"0", "1001", "2,5", ""}) {
        // 0 and 1001 lie just outside the range, "2,5" is no whole number and the empty text is
        // none at all. UpdateTotals reports each with a message and keeps 16, while OKClick
        // throws.
        form.LabelPrintOptAantal->setText(QLatin1String(bad));
        form.UpdateTotals();
        EXPECT_EQ(form.TotalLabelCount, 16) << bad;
        EXPECT_THROW(form.OKClick(), EConvertError) << bad;
    }
    // Four bad values give four messages, all from UpdateTotals; the exceptions from OKClick add
    // none.
    EXPECT_EQ(messages->shown.size(), 4);
    // A refused OK writes nothing: the option on screen is 0, but the stored one is still 1.
    EXPECT_EQ(reg.ReadInteger(QStringLiteral("LabelPrintOptperLEVinzet"), -1), 1);

    form.LabelPrintOptAantal->setText(QStringLiteral("2"));
    // Option 0 copies the note's remark into the memo, and OK stores the memo as it stands. The
    // user's own stored text, "Eigen tekst", is thereby replaced by "nota".
    form.LevLabOpmOption->SetItemIndex(0);
    form.RemarkOptionClick();
    form.OKClick();
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_EQ(reg.ReadInteger(QStringLiteral("LabelPrintOptperLEVinzet"), -1), 0);
    EXPECT_EQ(reg.ReadInteger(QStringLiteral("LabelPrintOptLEVaantal"), -1), 2);
    EXPECT_EQ(reg.ReadString(QStringLiteral("LabelOpmMemo"), QString()), QStringLiteral("nota"));
    EXPECT_EQ(reg.ReadInteger(QStringLiteral("LevLabOpmOption"), -1), 0);
}
