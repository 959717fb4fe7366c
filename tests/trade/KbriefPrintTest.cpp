/*
 * Prints a trade letter, its packing list and its labels from the letter window against a test
 * database, then checks what reaches the preview, the PDF or the mail client. The fixture replaces
 * the interactive points: design choice and preview are stubbed for each test, while printer
 * setup, label count and mail program are replaced where a test needs it. A typical test writes
 * rows and settings, opens a letter and passes a button to PrintPreviewDesignReport, which picks
 * the document and its route from that button. Afterwards it reads the printer object, the
 * captured page texts or the written files. Rows and settings have to be in place before the
 * letter is opened and printed, and a test that goes through several letters closes the form
 * between them.
 */
#include "KbriefTestDb.h"
#include "WindowChild.h"

#include "components/NumInpDlgForm.h"
#include "core/QVglobal.h"
#include "core/QVpreview.h"
#include "platform/report/PreparedReport.h"
#include "platform/report/Report.h"
#include "platform/report/ReportMailExport.h"
#include "tests/support/FakePreviewer.h"
#include "tests/support/PdfText.h"
#include "trade/KoperNummersUnit.h"
#include "trade/PrintEditReportFrame.h"
#include "trade/QVaflevCommands.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPrinter>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

namespace {

// Calls the two static calculations directly, so no database, window or report is needed.
TEST(KbriefPrintRules, DownPaymentTextsAndLabelCounts)
{
    struct Case
    {
        QList<double> notes;
        const char *voorschot = nullptr, *rest = nullptr;
    };
    const Case cases[] = {
        {{}, "85%", "15%"},       // no notes: the settings' percentage
        {{80, 85}, "", ""},       // the notes disagree
        {{70, 70}, "70%", "30%"}, // all the same
        {{87.5}, "87,5%", "12,5%"},
    };
    for (const Case &c : cases) {
        // The 85 is the fallback percentage and counts only when there are no notes. Otherwise the
        // notes must agree: {70, 70} gives 70% and the remainder 100 - 70 = 30%, while {80, 85}
        // gives two empty texts instead of picking one. A fraction is kept and written with a
        // decimal comma, as 87.5 gives 87,5% and 12,5%.
        const auto t = TKbriefReportPrinter::DownPaymentTexts(c.notes, 85);
        EXPECT_EQ(t.Voorschot, QString::fromUtf8(c.voorschot));
        EXPECT_EQ(t.Rest, QString::fromUtf8(c.rest));
    }
    // A started package needs its own label, so 1050 / 100 = 10.5 goes up to 11, while the exact
    // 1000 / 100 stays at 10. With 0.01 per package the division would give 105000 labels; for
    // such a tiny quantity the proposal is 1.
    EXPECT_EQ(TKbriefReportPrinter::ProposedLabelCount(1050, 100), 11);
    EXPECT_EQ(TKbriefReportPrinter::ProposedLabelCount(1000, 100), 10);
    EXPECT_EQ(TKbriefReportPrinter::ProposedLabelCount(1050, 0.01), 1);
}

class KbriefPrintTest : public KbriefDbTest
{
protected:
    void SetUp() override
    {
        KbriefDbTest::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so it has to be
        // tested here before form and settings are used.
        if (HasFatalFailure()) return;
        InitQVglobal(SystemBaseFolders());
        // The tests append template names directly to this folder, so the closing slash is part of
        // the value.
        StdReportsFolder = QStringLiteral(QUIVANE_STDREPORTS_DIR "/");
        // Template copies and exported PDFs from an earlier run would let a file check pass
        // without this run having made the file, so both folders start out removed.
        QDir(ReportsFolder).removeRecursively();
        QDir(OrderAttachmentsFolder).removeRecursively();
        // Without stored values for these keys, a test sees only the print counts, company data
        // and link check that it writes itself.
        for (const char *key :
             {"KoopbriefPrintCount", "PaklijstPrintCount", "PartijkaartPrintCount", "BedrNaam", "BedrAdres",
              "BedrPCPlaats", "Bedrtel", "Bedremail", "BedrKvK", "Bedrbtw", "BedrLogoEdit", "ReportPrinter",
              "LabelPrintVoorraadKoppelControle"})
            settings.DeleteValue(QLatin1String(key));
        // Letter 3 is the purchase letter of these tests. Its seller gets a mail address here,
        // which is the one the mailing test expects for a purchase.
        exec("UPDATE EANCOMNRS SET EMAIL = 'kweker@example.nl' WHERE EAN = 8710000000002");
        exec("UPDATE KBRIEVEN SET SELLER = 8710000000002 WHERE ID = 3");
        // Answers the design choice with OK and no file, so a job goes on with the standard
        // template and no dialog waits for input.
        form->ReportPrinter().SelectDesign = [](QWidget *, const QString &, const QString &, QString &file,
                                                int, int, bool) {
            file.clear();
            return int(mrOk);
        };
        // Stands in for the preview window. The pages exist only after Prepare, hence the order,
        // and just the text of the first page is kept. The size of previewed therefore also tells
        // how many previews were opened, and an empty list shows that a job was printed, mailed or
        // ended without one.
        previewer.run = [this](TReport &r) {
            r.Prepare();
            previewed.append(r.PreparedPages().PageText(0));
        };
    }
    void TearDown() override
    {
        // PATH belongs to the whole process, so a test's fake mail client would otherwise stay in
        // front for the tests after it. For a test that installed none this writes back the same
        // value.
        qputenv("PATH", oldPath);
        KbriefDbTest::TearDown();
    }

    // A recording xdg-email first on PATH, ending with exitCode.
    void installMailClient(int exitCode)
    {
        // QFile creates the file but not its folder.
        QDir().mkpath(dir.filePath("bin"));
        QFile f(dir.filePath("bin/xdg-email"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The script writes one argument per line and overwrites the file on each run, so the file
        // holds the last call only. The exit code is how a test makes the client succeed with 0 or
        // fail with another number.
        f.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                dir.filePath("args").toUtf8() + "'\nexit " + QByteArray::number(exitCode) + "\n");
        f.close();
        // Without the execute permission the PATH lookup would pass over the script and could find
        // an installed xdg-email instead.
        f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
        qputenv("PATH", dir.filePath("bin").toUtf8() + ":" + oldPath);
    }
    // Returns the recorded arguments in the order given, or an empty list when the script has not
    // run since the file was last removed. The last line break would yield an empty extra entry,
    // which SkipEmptyParts drops.
    QStringList mailArguments() const
    {
        QFile f(dir.filePath("args"));
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    QTemporaryDir dir;
    // Read when the fixture is constructed, before a test body can change PATH, so it holds the
    // value to go back to.
    QByteArray oldPath = qgetenv("PATH");
    TFakePreviewer previewer;
    QStringList previewed;
};

TEST_F(KbriefPrintTest, EachFrameLoadsItsTemplateFolderAndCopiesByLetterType)
{
    for (TPrintEditReportFrame *frame : {Child<TPrintEditReportFrame>(*form, "KoopbriefPrintEditReportFrame"),
                                         Child<TPrintEditReportFrame>(*form, "PaklijstPrintEditReportFrame"),
                                         Child<TPrintEditReportFrame>(*form, "LabelsPrintEditReportFrame")})
        EXPECT_EQ(form->findChild<TPrintEditReportFrame *>(frame->objectName()), frame);
    EXPECT_EQ(Child<TPrintEditReportFrame>(*form, "LabelsPrintEditReportFrame")->objectName(),
              QStringLiteral("LabelsPrintEditReportFrame"));
    // Three different counts, so that a document reading another document's setting shows up in
    // the copies below.
    settings.WriteInteger(QStringLiteral("KoopbriefPrintCount"), 2);
    settings.WriteInteger(QStringLiteral("PaklijstPrintCount"), 3);
    settings.WriteInteger(QStringLiteral("PartijkaartPrintCount"), 4);
    struct Case
    {
        int tab;
        qint64 letter;
        bool packing;
        const char *caption, *templ, *folder, *exportFile, *title;
        int copies;
    };
    // The packing list frame serves two documents: on a sale letter it prints the packing list, on
    // a purchase letter the Partijkaart, with its own template, folder, file name and print count.
    // The last case therefore uses the same frame as the second one but expects 4 copies instead
    // of 3.
    const Case cases[] = {
        {0, 1, false, "Koopbrief", "Kbrief.fr3", "kbrief/", "KB1", "Koopbrief Verkoop", 2},
        {0, 1, true, "Paklijst", "paklijst.fr3", "paklijst/", "PaklijstKB1", "Paklijst Verkoop", 3},
        {1, 3, true, "Partijkaart", "pkaart.fr3", "partijkaart/", "PartijkaartKB3", "Partijkaart Inkoop", 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.templ);
        // The tab tells sale (0) from purchase (1) and is set before the letter opens, because the
        // caption is checked right after opening.
        mainForm.tab = c.tab;
        openLetter(c.letter);
        TPrintEditReportFrame *frame =
            c.packing ? Child<TPrintEditReportFrame>(*form, "PaklijstPrintEditReportFrame")
                      : Child<TPrintEditReportFrame>(*form, "KoopbriefPrintEditReportFrame");
        EXPECT_EQ(frame->Caption(), QString::fromUtf8(c.caption));
        previewed.clear();
        ASSERT_TRUE(form->PrintPreviewDesignReport(frame->PrintPreviewBitBtn));
        // Two paths are involved: the printer object keeps the standard template, while the report
        // itself uses the file of the same name in the document's own folder under ReportsFolder.
        EXPECT_EQ(form->ReportPrinter().TemplateFile, StdReportsFolder + QLatin1String(c.templ));
        EXPECT_EQ(form->ReportPrinter().KBrieffrxReport().TemplateFile,
                  ReportsFolder + QLatin1String(c.folder) + c.templ);
        EXPECT_EQ(form->ReportPrinter().Copies, c.copies);
        EXPECT_EQ(form->ReportPrinter().ExportFile, QString::fromUtf8(c.exportFile));
        EXPECT_EQ(module().ReportExportDefaultFileName, QString::fromUtf8(c.exportFile));
        EXPECT_TRUE(form->ReportPrinter().ExportFolder.startsWith(OrderAttachmentsFolder));
        ASSERT_EQ(previewed.size(), 1);
        EXPECT_TRUE(previewed[0].contains(QString::fromUtf8(c.title))) << previewed[0].toStdString();
        // The report queries are closed again.
        EXPECT_FALSE(Child<TQuery>(*form, "qryKB_CONDITIES_Report")->Active());
        closeForm();
    }
}

TEST_F(KbriefPrintTest, AMissingTemplateOrACancelledUnlinkedLotQuestionEndsTheJob)
{
    openLetter(1);
    // This folder is not created, so the template cannot be found there and the job has to stop
    // with a message.
    StdReportsFolder = dir.filePath(QStringLiteral("leeg/"));
    EXPECT_FALSE(form->PrintPreviewDesignReport(
        Child<TPrintEditReportFrame>(*form, "KoopbriefPrintEditReportFrame")->PrintPreviewBitBtn));
    ASSERT_FALSE(messages->shown.isEmpty());
    EXPECT_TRUE(messages->shown.last().text.startsWith(QStringLiteral("Report design bestand (")));
    // A job that ends early must close its report queries just as a finished one does.
    EXPECT_FALSE(Child<TQuery>(*form, "qryKB_CONDITIES_Report")->Active());
    EXPECT_FALSE(Child<TQuery>(*form, "qryKBP_CONDITIES_Report")->Active());

    // Lot 12 is not linked to stock: the question, Cancel ends before any count is asked.
    settings.WriteBool(QStringLiteral("LabelPrintVoorraadKoppelControle"), true);
    // The question concerns the lots of this letter, so the test first makes sure that lot 12
    // really has no stock link; otherwise no question would be due.
    ASSERT_TRUE(Child<TQuery>(*form, "qryEditKBpartijen")->Locate(QStringLiteral("ID"), 12));
    ASSERT_TRUE(lot("CDATA_ID")->IsNull());
    bool asked = false;
    // Records the call and accepts the count, so a job that wrongly went on after Cancel would set
    // asked and could get as far as the preview.
    form->ReportPrinter().ExecLabelCount = [&](double &) { return asked = true; };
    // The answer is queued before the call, since the question is put while
    // PrintPreviewDesignReport runs.
    messages->answers << mrCancel;
    EXPECT_FALSE(form->PrintPreviewDesignReport(
        Child<TPrintEditReportFrame>(*form, "LabelsPrintEditReportFrame")->PrintPreviewBitBtn));
    EXPECT_TRUE(
        messages->shown.last().text.startsWith(QStringLiteral("Nog niet alle partijen aan voorraad")));
    EXPECT_FALSE(asked);
    EXPECT_TRUE(previewed.isEmpty());
}

TEST_F(KbriefPrintTest, ACompanyNameWithAQuoteReachesThePageIntact)
{
    // The name has an apostrophe inside a word and quotes around a part of it, so text that is
    // placed between single quotes without escaping would end too early.
    settings.WriteString(QStringLiteral("BedrNaam"), QStringLiteral("Bulb's 'B.V.'"));
    openLetter(1);
    ASSERT_TRUE(form->PrintPreviewDesignReport(
        Child<TPrintEditReportFrame>(*form, "KoopbriefPrintEditReportFrame")->PrintPreviewBitBtn));
    ASSERT_EQ(previewed.size(), 1);
    EXPECT_TRUE(previewed[0].contains(QStringLiteral("Bulb's 'B.V.'"))) << previewed[0].toStdString();
}

TEST_F(KbriefPrintTest, ALotsPaymentConditionPrintsUnderThatLot)
{
    // Lot 11 gets both a payment condition and product condition 5, so the order of the two
    // printed lines can be checked; lot 12 gets neither.
    exec("INSERT INTO PAYCONDITIES (CODE, OMSCHRIJVING, ACTIVE) VALUES (901, 'Contant binnen 8 dagen', 1)");
    exec("INSERT INTO KBP_PAYCONDITIES (ID, CODE, ID_KBPARTIJEN) VALUES (901, 901, 11)");
    exec("INSERT INTO KBP_CONDITIES (ID, CODE, ID_KBPARTIJEN) VALUES (901, 5, 11)");
    openLetter(1);
    ASSERT_TRUE(form->PrintPreviewDesignReport(
        Child<TPrintEditReportFrame>(*form, "KoopbriefPrintEditReportFrame")->PrintPreviewBitBtn));
    ASSERT_EQ(previewed.size(), 1);
    const QStringList lines = previewed[0].split(QLatin1Char('\n'));
    // Gives the index of the first line that begins with the text, or -1. The tab in the searches
    // for lot numbers ends the first column, so "1" does not also match a line beginning with 10.
    auto lineOf = [&](const QString &start) {
        for (int i = 0; i < lines.size(); ++i)
            if (lines[i].startsWith(start)) return i;
        return -1;
    };
    // Lot 1's product condition, then its payment condition; lot 2 has none.
    const int pay = lineOf(QStringLiteral("Betalingsconditie: "));
    ASSERT_GE(pay, 0) << previewed[0].toStdString();
    EXPECT_EQ(lines[pay], QStringLiteral("Betalingsconditie: Contant binnen 8 dagen"));
    // The expected order is the line of lot 1, its product condition, its payment condition and
    // then the line of lot 2. A payment condition printed at the end of the letter or under the
    // wrong lot breaks one of these comparisons.
    EXPECT_EQ(lines.value(pay - 1), QStringLiteral("Klasse I"));
    EXPECT_LT(lineOf(QStringLiteral("1\t")), pay - 1);
    EXPECT_GT(lineOf(QStringLiteral("2\t")), pay);
    EXPECT_EQ(previewed[0].count(QStringLiteral("Betalingsconditie")), 1);
}

// The letter prints the conditions per lot unless every lot has the same product conditions;
// dates and payment conditions of the lots do not count.
TEST_F(KbriefPrintTest, LotsShareConditionsWhenTheirProductConditionCodesAgree)
{
    struct Case
    {
        QList<int> lot1, lot2;
        bool sameOtherwise = false; // lot 2 takes lot 1's dates, payment condition and condition texts
        bool same = false;
    };
    // Codes are compared as sets: {5, 6} equals {6, 5}, but {5, 6} against {5} differs, and so
    // does an empty list against {6}. Two lots without conditions count as the same.
    const Case cases[] = {
        {{}, {}, false, true},   {{5}, {5}, false, true},    {{5, 6}, {6, 5}, false, true},
        {{5}, {6}, true, false}, {{5, 6}, {5}, true, false}, {{}, {6}, true, false},
    };
    // Keeps rising over all cases, so each inserted row has an ID of its own.
    int id = 950;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.lot1.size() * 10 + c.lot2.size());
        exec("DELETE FROM KBP_CONDITIES");
        for (int code : c.lot1)
            exec(QStringLiteral("INSERT INTO KBP_CONDITIES (ID, CODE, ID_KBPARTIJEN) VALUES (%1, %2, 11)")
                     .arg(++id)
                     .arg(code));
        for (int code : c.lot2)
            exec(QStringLiteral("INSERT INTO KBP_CONDITIES (ID, CODE, ID_KBPARTIJEN) VALUES (%1, %2, 12)")
                     .arg(++id)
                     .arg(code));
        // The other columns are set against the expected outcome. Where the codes agree, lot 2 has
        // these columns empty and yet must count as the same; where the codes differ, it gets the
        // values of lot 1 and yet must count as different. A comparison that looked at these
        // columns would fail one group.
        exec(c.sameOtherwise ? "UPDATE KBPARTIJEN SET LEVDATETIME = '2020-01-01', PAYCONDINDEX = 3, "
                               "CONDCODES = 'A1' WHERE ID = 12"
                             : "UPDATE KBPARTIJEN SET LEVDATETIME = NULL, PAYCONDINDEX = NULL, "
                               "CONDCODES = NULL WHERE ID = 12");
        openLetter(1);
        EXPECT_EQ(form->AllLotsSameConditions(), c.same);
        ASSERT_TRUE(form->PrintPreviewDesignReport(
            Child<TPrintEditReportFrame>(*form, "KoopbriefPrintEditReportFrame")->PrintPreviewBitBtn));
        // The variable holds the opposite of the comparison: true when the lots differ and the
        // conditions are printed per lot. ReportValueText gives the boolean the same text form as
        // the report uses.
        EXPECT_EQ(form->ReportPrinter().KBrieffrxReport().VariableText(QStringLiteral("FixedCondVariable")),
                  ReportValueText(QVariant(!c.same)));
        closeForm();
    }
}

TEST_F(KbriefPrintTest, ASeriesClearsOnItsFirstLetterAndPrintsAfterItsLast)
{
    const QString pdf = dir.filePath("serie.pdf");
    // Sends the print job to a PDF file, so no printer is needed. The path is captured by
    // reference, so this function may be called only while the test body runs.
    form->ReportPrinter().ConfigurePrinter = [&pdf](QPrinter &p) {
        p.setOutputFormat(QPrinter::PdfFormat);
        p.setOutputFileName(pdf);
    };
    QWidget *button =
        Child<TPrintEditReportFrame>(*form, "KoopbriefPrintEditReportFrame")->PrintPreviewBitBtn;
    openLetter(1);
    // A series left unfinished before: its pages go with the next first letter.
    ASSERT_TRUE(form->PrintPreviewDesignReport(button, true, true, false));
    // The arguments after the button are direct printing, first letter and last letter. This
    // second first letter must drop the pages of the call before it, which makes the page count
    // below that of a single letter. If the pages were kept, one would be two letters' worth and
    // the final total five, not the six that 3 * one asks for.
    ASSERT_TRUE(form->PrintPreviewDesignReport(button, true, false, false));
    const int one = form->ReportPrinter().KBrieffrxReport().PreparedPages().PageCount();
    ASSERT_GT(one, 0);
    const bool flags[][2] = {{true, false}, {false, false}, {false, true}};
    for (const auto &[first, last] : flags) {
        // Tested before each call, the last one included: the first two letters only collect
        // pages, and the file appears with the letter marked as last.
        EXPECT_FALSE(QFile::exists(pdf));
        ASSERT_TRUE(form->PrintPreviewDesignReport(button, true, first, last));
    }
    EXPECT_EQ(form->ReportPrinter().KBrieffrxReport().PreparedPages().PageCount(), 3 * one);
    QFile f(pdf);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.read(4) == "%PDF");
    EXPECT_TRUE(previewed.isEmpty());
}

TEST_F(KbriefPrintTest, TheMainWindowPrintsSelectedLettersAsOneSeriesAndADirectLettersPdfColumnPreviews)
{
    TQVaflevCommands commands(module(), *form, nullptr, &settings);
    const QString pdf = dir.filePath("serie.pdf");
    form->ReportPrinter().ConfigurePrinter = [&pdf](QPrinter &p) {
        p.setOutputFormat(QPrinter::PdfFormat);
        p.setOutputFileName(pdf);
    };
    Set_In_or_Verk_Kbrieven(module(), 0);
    // An empty selection gives one message and starts no series.
    commands.PrintLetterSeries(false, {});
    ASSERT_EQ(messages->shown.size(), 1);
    EXPECT_TRUE(messages->shown[0].text.startsWith(QStringLiteral("Geen kooprieven geselecteerd")));

    // With true the packing lists are printed. The export name is set per letter, so after the
    // series it is that of the last one, letter 2.
    commands.PrintLetterSeries(true, {1, 2});
    EXPECT_TRUE(QFile::exists(pdf));
    EXPECT_EQ(form->ReportPrinter().ExportFile, QStringLiteral("PaklijstKB2"));
    // The series has to leave nothing behind: the flag is reset and the lot query closed, so that
    // a letter opened later starts normally.
    EXPECT_FALSE(module().PrintingSeriesKBrieven);
    EXPECT_FALSE(Child<TQuery>(*form, "qryEditKBpartijen")->Active());
    EXPECT_TRUE(previewed.isEmpty());

    // Letter 2 has no agent party: its report is previewed.
    ASSERT_TRUE(module().qryKBrieven->Locate(QStringLiteral("ID"), 2));
    commands.OpenLetterPdf();
    ASSERT_EQ(previewed.size(), 1);
    EXPECT_TRUE(previewed[0].contains(QStringLiteral("KB2")));
}

TEST_F(KbriefPrintTest, AMailedLetterGoesAsPdfToTheTradingPartner)
{
    installMailClient(0);
    struct Case
    {
        int tab;
        qint64 letter;
        const char *to, *subject;
    };
    const Case cases[] = {
        {0, 1, "koper@example.nl", "Koopbrief KB1"},  // sale: the buyer
        {1, 3, "kweker@example.nl", "Koopbrief KB3"}, // purchase: the seller
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.subject);
        // Removes the arguments of the previous case; if no mail were sent now, they could be
        // taken for the new ones.
        QFile::remove(dir.filePath("args"));
        mainForm.tab = c.tab;
        openLetter(c.letter);
        ASSERT_TRUE(form->PrintPreviewDesignReport(Child<QPushButton>(*form, "EmailBitBtn")));
        const QStringList args = mailArguments();
        const qsizetype to = args.indexOf(QStringLiteral("--to"));
        // Without the option indexOf gives -1, and the entry after it would be the first argument,
        // so presence is tested before the address is read.
        ASSERT_GE(to, 0) << args.join(' ').toStdString();
        EXPECT_EQ(args.value(to + 1), QString::fromUtf8(c.to));
        EXPECT_EQ(args.value(args.indexOf(QStringLiteral("--subject")) + 1), QString::fromUtf8(c.subject));
        const QString attached = args.value(args.indexOf(QStringLiteral("--attach")) + 1);
        EXPECT_TRUE(attached.startsWith(form->ReportPrinter().ExportFolder)) << attached.toStdString();
        QFile f(attached);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << attached.toStdString();
        // A PDF begins with these four characters, which shows that the attachment is a real
        // document and not just an empty file with the right name.
        EXPECT_TRUE(f.read(4) == "%PDF");
        closeForm();
    }
}

TEST_F(KbriefPrintTest, AFailingMailClientIsToldAndThePdfStays)
{
    // The client starts but ends with code 4, so the mail is handed over and then reported as
    // failed.
    installMailClient(4);
    openLetter(1);
    EXPECT_FALSE(form->PrintPreviewDesignReport(Child<QPushButton>(*form, "EmailBitBtn")));
    ASSERT_FALSE(messages->shown.isEmpty());
    EXPECT_TRUE(messages->shown.last().text.startsWith(QStringLiteral("Error MAIL 2")))
        << messages->shown.last().text.toStdString();
    EXPECT_TRUE(QFile::exists(form->ReportPrinter().ExportFolder + QStringLiteral("KB1.pdf")));

    // No address: refused before anything is handed over.
    exec("UPDATE EANCOMNRS SET EMAIL = NULL WHERE EAN = 8710000000001");
    // Closing and opening again makes the letter read the buyer's address anew. With the argument
    // file removed as well, its absence at the end proves that the mail client was not started.
    closeForm();
    QFile::remove(dir.filePath("args"));
    openLetter(1);
    EXPECT_FALSE(form->PrintPreviewDesignReport(Child<QPushButton>(*form, "EmailBitBtn")));
    EXPECT_TRUE(messages->shown.last().text.startsWith(QStringLiteral("Error MAIL 3")));
    EXPECT_FALSE(QFile::exists(dir.filePath("args")));
}

TEST_F(KbriefPrintTest, TheLabelCountIsProposedAndALabelPrintKeepsTheLetterUndoable)
{
    exec("UPDATE KBPARTIJEN SET QTYVERKOCHT = 1050, QTYPERFUSTVOORK = 100 WHERE ID = 11");
    openLetter(1);
    ASSERT_TRUE(Child<TQuery>(*form, "qryEditKBpartijen")->Locate(QStringLiteral("ID"), 11));
    // Leaves an unsaved remark in the lot while the labels are printed. The printing may not
    // commit it, since closing the form must still be able to drop it.
    Child<TQuery>(*form, "qryEditKBpartijen")->Edit();
    lot("OPM")->SetAsString(QStringLiteral("niet bewaard"));
    QList<double> proposed;
    double answer = 0;
    // Keeps the proposed count and replaces it by answer. As answer is captured by reference, the
    // second print gets 3 without a new handler.
    form->ReportPrinter().ExecLabelCount = [&](double &v) {
        proposed << v;
        v = answer;
        return true;
    };
    QWidget *button = Child<TPrintEditReportFrame>(*form, "LabelsPrintEditReportFrame")->PrintPreviewBitBtn;
    EXPECT_FALSE(form->PrintPreviewDesignReport(button)); // 0 is refused
    answer = 3;
    EXPECT_TRUE(form->PrintPreviewDesignReport(button))
        << (messages->shown.isEmpty() ? std::string() : messages->shown.last().text.toStdString());
    // Both jobs propose 1050 / 100 rounded up, so the refused 0 was not remembered as the next
    // proposal.
    EXPECT_EQ(proposed, (QList<double>{11, 11}));
    EXPECT_EQ(form->ReportPrinter().TemplateFile, StdReportsFolder + QStringLiteral("levlabel.fr3"));
    EXPECT_EQ(form->ReportPrinter().KBrieffrxReport().VariableText(QStringLiteral("AantalPerPartijRegel")),
              QStringLiteral("3"));
    closeForm();
    // The remark is empty in the committed data, so neither the label job nor closing the form has
    // saved it. COALESCE makes a null remark and an empty one compare alike.
    EXPECT_EQ(committed("SELECT COALESCE(OPM, '') FROM KBPARTIJEN WHERE ID = 11").toString(), QString());
}

TEST_F(KbriefPrintTest, TheLabelCountDialogShowsAWholeCount)
{
    exec("UPDATE KBPARTIJEN SET QTYVERKOCHT = 1050, QTYPERFUSTVOORK = 100 WHERE ID = 11");
    openLetter(1);
    ASSERT_TRUE(Child<TQuery>(*form, "qryEditKBpartijen")->Locate(QStringLiteral("ID"), 11));
    // Without a handler the real dialog is shown, which is what this test needs.
    form->ReportPrinter().ExecLabelCount = nullptr;
    QString shown;
    QTimer poll;
    // The dialog blocks the print call until it is closed, so it can be read only from a timer
    // that runs in its event loop. Ticks before it has opened find no such modal window and do
    // nothing. The timer stops before reject, so the dialog is handled once, and rejecting makes
    // the print call return false.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *dlg = qobject_cast<TNumInpDlgForm *>(QApplication::activeModalWidget());
        if (!dlg) return;
        poll.stop();
        shown = dlg->NumFld1->text();
        dlg->reject();
    });
    poll.start(5);
    EXPECT_FALSE(form->PrintPreviewDesignReport(
        Child<TPrintEditReportFrame>(*form, "LabelsPrintEditReportFrame")->PrintPreviewBitBtn));
    EXPECT_EQ(shown, QStringLiteral("11"));
    EXPECT_TRUE(previewed.isEmpty());
}

TEST_F(KbriefPrintTest, TheLetterShowsLotPricesFieldsUnderTheirTemplateNamesAndTheLogo)
{
    exec("UPDATE KBPARTIJEN SET QTYVERKOCHT = 12345 WHERE ID = 11"); // 250 per 1000: 0,25 a piece
    exec("UPDATE KBPARTIJEN SET SELLUNITPRICE = NULL WHERE ID = 12");
    // The unusual size of 8 by 4 serves to recognise the logo among the images on the page.
    QImage logo(8, 4, QImage::Format_RGB32);
    logo.fill(Qt::darkGreen);
    ASSERT_TRUE(logo.save(dir.filePath("logo.png")));
    settings.WriteString(QStringLiteral("BedrLogoEdit"), dir.filePath("logo.png"));
    openLetter(1);
    ASSERT_TRUE(form->PrintPreviewDesignReport(
        Child<TPrintEditReportFrame>(*form, "KoopbriefPrintEditReportFrame")->PrintPreviewBitBtn));
    const TPreparedReport &pages = form->ReportPrinter().KBrieffrxReport().PreparedPages();
    ASSERT_GT(pages.PageCount(), 0);
    // The texts of a column by its left edge (page margin included), top to bottom.
    auto column = [&](double left) {
        QStringList texts;
        for (const TPreparedItem &item : pages.Page(0).Items)
            if (item.Kind == TPreparedItemKind::pkText && std::abs(item.Rect.left() - left) < 0.01)
                texts << item.text();
        return texts;
    };
    // Quantity times the piece price; a lot without a price has none.
    EXPECT_EQ(column(170), (QStringList{QStringLiteral("Partijprijs"), QStringLiteral("3.086,25"), QString(),
                                        QStringLiteral("3.086,25")})); // and the letter's total
    // SELLUNITPRICE as the template's SellUnitPrice, in its display format.
    EXPECT_EQ(column(131).value(1), QStringLiteral("250,00"));
    EXPECT_TRUE(previewed[0].contains(QStringLiteral("Aantal partijen: 2"))) << previewed[0].toStdString();
    int pictures = 0;
    for (const TPreparedItem &item : pages.Page(0).Items)
        if (item.Kind == TPreparedItemKind::pkImage && item.Image.size() == QSize(8, 4)) ++pictures;
    EXPECT_EQ(pictures, 1);
}

TEST_F(KbriefPrintTest, ThePreviewsMailActionSendsTheLettersPdfToTheBuyer)
{
    installMailClient(0);
    bool mailed = false;
    // Replaces the fixture's preview by the real preview form on the same report. A failing ASSERT
    // leaves only this function, not the test; mailed then stays false and the check after the
    // print call catches it.
    previewer.run = [&](TReport &r) {
        TQVPreviewForm preview(nullptr, std::make_unique<TReportPreviewSource>(r));
        ASSERT_TRUE(preview.PrepareReport());
        // Its tool button shows where a mail export is registered.
        QAction *action = nullptr;
        // In a toolbar the visibility of a button is governed by its action, so the action that
        // belongs to the mail button is looked up first.
        for (QToolBar *bar : preview.findChildren<QToolBar *>())
            for (QAction *a : bar->actions())
                if (bar->widgetForAction(a) == preview.MailExportBtn) action = a;
        ASSERT_TRUE(action && action->isVisible());
        mailed = preview.MailExportClick();
    };
    openLetter(1);
    ASSERT_TRUE(form->PrintPreviewDesignReport(
        Child<TPrintEditReportFrame>(*form, "KoopbriefPrintEditReportFrame")->PrintPreviewBitBtn));
    ASSERT_TRUE(mailed) << (messages->shown.isEmpty() ? std::string()
                                                      : messages->shown.last().text.toStdString());
    const QStringList args = mailArguments();
    EXPECT_EQ(args.value(args.indexOf(QStringLiteral("--to")) + 1), QStringLiteral("koper@example.nl"));
    EXPECT_EQ(args.value(args.indexOf(QStringLiteral("--subject")) + 1), QStringLiteral("Koopbrief KB1"));
    const QString attached = args.value(args.indexOf(QStringLiteral("--attach")) + 1);
    EXPECT_EQ(attached, form->ReportPrinter().ExportFolder + QStringLiteral("KB1.pdf"));
    QFile f(attached);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.read(4) == "%PDF");
    // After the job the mail export no longer addresses this letter.
    EXPECT_FALSE(module().frxMailExport1->OnBeginExport);
    EXPECT_TRUE(module().frxMailExport1->Address.isEmpty());
}

// The own company as the settings give it.
void writeOwnCompany(TPXRegistry &settings)
{
    const std::pair<const char *, const char *> company[] = {
        {"BedrNaam", "Bollenhandel Eigen BV"}, {"BedrAdres", "Stationsweg 4"},
        {"BedrPCPlaats", "2161 AB Lisse"},     {"Bedrtel", "0252-123456"},
        {"Bedremail", "info@eigen.nl"},        {"BedrKvK", "28012345"},
        {"Bedrbtw", "NL001234567B01"},
    };
    for (const auto &[key, value] : company)
        settings.WriteString(QLatin1String(key), QString::fromUtf8(value));
}

// On a sale letter the own company is the seller, on a purchase letter the buyer; the trading
// partner takes the other side, and the letter ends with its grand total. Each document of the
// letter carries the own company's data.
TEST_F(KbriefPrintTest, TheOwnCompanyTakesItsSideOfTheLetterInThePdf)
{
    writeOwnCompany(settings);
    const QString pdf = dir.filePath("brief.pdf");
    form->ReportPrinter().ConfigurePrinter = [&pdf](QPrinter &p) {
        p.setOutputFormat(QPrinter::PdfFormat);
        p.setOutputFileName(pdf);
    };
    struct Case
    {
        int tab;
        qint64 letter;
        bool packing;
        const char *left, *right; // the names on the line under "Koper" and "Verkoper"
        const char *absent;       // the letter's party on the own company's side
        const char *total;        // the grand total ("" : the document has none)
    };
    // The names are listed from left to right, buyer first. On sale letter 1 the own company
    // replaces Kweker BV as the seller, on purchase letter 3 it replaces Koper BV as the buyer,
    // and the replaced name may not appear anywhere. The packing documents follow the same sides
    // but have no total.
    const Case cases[] = {
        {0, 1, false, "Koper BV", "Bollenhandel Eigen BV", "Kweker BV", "350,00"},
        {0, 1, true, "Koper BV", "Bollenhandel Eigen BV", "Kweker BV", ""},
        {1, 3, false, "Bollenhandel Eigen BV", "Kweker BV", "Koper BV", "10,00"},
        {1, 3, true, "Bollenhandel Eigen BV", "Kweker BV", "Koper BV", ""},
    };
    // Gives the purchase letter a buyer of its own; only then does the absence of that name show
    // that the own company took its place.
    exec("UPDATE KBRIEVEN SET BUYER = 8710000000001 WHERE ID = 3");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.letter * 10 + c.packing);
        QFile::remove(pdf);
        mainForm.tab = c.tab;
        openLetter(c.letter);
        TPrintEditReportFrame *frame =
            c.packing ? Child<TPrintEditReportFrame>(*form, "PaklijstPrintEditReportFrame")
                      : Child<TPrintEditReportFrame>(*form, "KoopbriefPrintEditReportFrame");
        // Being both first and last makes this a series of one letter, which is cleared, filled
        // and printed in a single call.
        ASSERT_TRUE(form->PrintPreviewDesignReport(frame->PrintPreviewBitBtn, true, true, true));
        const QString text = PdfLayoutText(pdf);
        ASSERT_FALSE(text.isEmpty());
        for (const char *shown : {"Bollenhandel Eigen BV", "Stationsweg 4", "2161 AB Lisse",
                                  "Tel. 0252-123456", "info@eigen.nl", "KvK 28012345", "BTW NL001234567B01"})
            EXPECT_TRUE(text.contains(QString::fromUtf8(shown))) << shown << "\n" << qPrintable(text);
        const QString parties = LineWithAll(text, {QStringLiteral("Koper"), QStringLiteral("Verkoper")});
        ASSERT_FALSE(parties.isEmpty()) << qPrintable(text);
        const QString names = LineWithAll(text, {QString::fromUtf8(c.left), QString::fromUtf8(c.right)});
        EXPECT_FALSE(names.isEmpty()) << qPrintable(text);
        // Both names stand on one line, so their positions in it show who is under which heading.
        EXPECT_LT(names.indexOf(QString::fromUtf8(c.left)), names.indexOf(QString::fromUtf8(c.right)));
        EXPECT_FALSE(text.contains(QString::fromUtf8(c.absent))) << qPrintable(text);
        const QString total = LineWithAll(text, {QStringLiteral("Totaal")});
        // An empty string begins with its terminating zero, so this is false for the packing
        // documents, which must then have no line with a total at all.
        if (*c.total)
            EXPECT_TRUE(total.contains(QString::fromUtf8(c.total))) << qPrintable(text);
        else
            EXPECT_TRUE(total.isEmpty()) << qPrintable(text);
        closeForm();
    }
}

// The letter and the packing list give a lot's quantity with its unit and the packing list its
// packages; the own address prints as an address, without the ";" the settings ask for; the labels
// of a letter's lot name the letter, and a quantity per package only when the lot has one.
TEST_F(KbriefPrintTest, LinesAndLabelsReadAsATraderMeansThem)
{
    writeOwnCompany(settings);
    // Written after writeOwnCompany, which would otherwise overwrite these two values with
    // addresses that have no semicolon.
    settings.WriteString(QStringLiteral("BedrAdres"), QStringLiteral("Stationsweg; 4"));
    settings.WriteString(QStringLiteral("BedrPCPlaats"), QStringLiteral("2161 AB;Lisse"));
    // 40000 pieces at 4000 per package make the "10 x 4.000 Kist" expected on the packing list,
    // and the same 4.000 is expected on the label.
    exec("UPDATE KBPARTIJEN SET QTYVERKOCHT = 40000, SELLUNITQTY = 40, SELLUNITCODE = 18, "
         "QTYPERFUSTVOORK = 4000, FUSTCODEVOORKEUR = 1, FUSTOMSCHRVOORK = 'Kist' WHERE ID = 11");
    const QString pdf = dir.filePath("brief.pdf");
    form->ReportPrinter().ConfigurePrinter = [&pdf](QPrinter &p) {
        p.setOutputFormat(QPrinter::PdfFormat);
        p.setOutputFileName(pdf);
    };
    // Accepts the proposed label count unchanged.
    form->ReportPrinter().ExecLabelCount = [](double &) { return true; };
    // Each call opens the letter afresh, so an update made between two calls is seen. Lot 11 is
    // made current because the labels are for the current lot. The checks are EXPECT because an
    // ASSERT cannot be used in a function that returns a value.
    const auto print = [&](const char *frame) {
        QFile::remove(pdf);
        openLetter(1);
        EXPECT_TRUE(Child<TQuery>(*form, "qryEditKBpartijen")->Locate(QStringLiteral("ID"), 11));
        EXPECT_TRUE(form->PrintPreviewDesignReport(
            Child<TPrintEditReportFrame>(*form, frame)->PrintPreviewBitBtn, true, true, true));
        QString text = PdfLayoutText(pdf);
        closeForm();
        return text;
    };

    const QString letter = print("KoopbriefPrintEditReportFrame");
    EXPECT_FALSE(LineWithAll(letter, {QStringLiteral("40.000 stuks"), QStringLiteral("per 1000")}).isEmpty())
        << qPrintable(letter);
    const QString packing = print("PaklijstPrintEditReportFrame");
    EXPECT_FALSE(
        LineWithAll(packing, {QStringLiteral("40.000 stuks"), QStringLiteral("10 x 4.000 Kist")}).isEmpty())
        << qPrintable(packing);
    for (const QString &text : {letter, packing}) {
        EXPECT_TRUE(text.contains(QStringLiteral("Stationsweg 4"))) << qPrintable(text);
        EXPECT_FALSE(LineWithAll(text, {QStringLiteral("2161 AB"), QStringLiteral("Lisse")}).isEmpty());
        EXPECT_FALSE(text.contains(QLatin1Char(';'))) << qPrintable(text);
    }

    const QString labels = print("LabelsPrintEditReportFrame");
    EXPECT_FALSE(LineWithAll(labels, {QStringLiteral("Koopbrief KB1"), QStringLiteral("partij 1")}).isEmpty())
        << qPrintable(labels);
    EXPECT_FALSE(labels.contains(QStringLiteral("Nota "))) << qPrintable(labels);
    EXPECT_TRUE(labels.contains(QStringLiteral("Aantal per fust: 4.000"))) << qPrintable(labels);
    // With the package quantity empty the label must still print, only without the line for it,
    // instead of showing a zero or a bare caption.
    exec("UPDATE KBPARTIJEN SET QTYPERFUSTVOORK = NULL WHERE ID = 11");
    const QString unpacked = print("LabelsPrintEditReportFrame");
    EXPECT_TRUE(unpacked.contains(QStringLiteral("Koopbrief KB1"))) << qPrintable(unpacked);
    EXPECT_FALSE(unpacked.contains(QStringLiteral("Aantal per fust"))) << qPrintable(unpacked);
}

// A company chosen from the company codes shows without a leading blank and with its country,
// also when the country list has not been read in.
TEST_F(KbriefPrintTest, AChosenCompanyHasNoLeadingBlankAndKeepsItsCountry)
{
    exec("INSERT INTO EANCOMNRS (EAN, COMPANY_NAME, STREET_NAME, STREET_NUMBER, POSTCODE, CITY_NAME, "
         "COUNTRY_CODE, ROLE_CODE, ACTIVE) VALUES (8710000000044, 'Exporthandel Keukenhof', 'Stationsweg', "
         "'166', '2161 AM', 'Lisse', 'BE', 'B', 1)");
    const auto previousModal = TKoperNummersForm::TestSeams.ShowModal;
    // The replaced function is static and so shared by all tests. The guard puts the old one back
    // even when an ASSERT ends this test early.
    const auto back = qScopeGuard([&] { TKoperNummersForm::TestSeams.ShowModal = previousModal; });
    // Stands in for the user's choice in the company list. FormShow is called by hand because the
    // window is not really shown, then the new company is made current and the dialog is answered
    // with OK.
    TKoperNummersForm::TestSeams.ShowModal = [](TKoperNummersForm &codes) {
        codes.FormShow();
        EXPECT_TRUE(codes.qryEANcom->Locate(QStringLiteral("EAN"), 8710000000044LL));
        return int(mrOk);
    };
    const QString pdf = dir.filePath("keukenhof.pdf");
    form->ReportPrinter().ConfigurePrinter = [&pdf](QPrinter &p) {
        p.setOutputFormat(QPrinter::PdfFormat);
        p.setOutputFileName(pdf);
    };
    openLetter(1);
    TDataSet &letter = *module().qryKBrieven;
    form->SelectTradingPartner(letter.FieldByName(QStringLiteral("BUYER")));
    EXPECT_EQ(letter.FieldByName(QStringLiteral("BUYER"))->AsLargeInt(), 8710000000044LL);
    EXPECT_EQ(letter.FieldByName(QStringLiteral("BUYERDISPLAYNAME"))->AsString(),
              QStringLiteral("Exporthandel Keukenhof"));
    EXPECT_EQ(letter.FieldByName(QStringLiteral("BUYERCOUNTRY"))->AsString(), QStringLiteral("BE"));
    // With a first name the two are joined by one blank; a known country shows by name.
    exec("UPDATE EANCOMNRS SET VOORNAAM = 'Piet', COUNTRY_CODE = 'NL' WHERE EAN = 8710000000044");
    // The update went straight to the database, so the open letter shows it only after a refresh.
    letter.Refresh();
    EXPECT_EQ(letter.FieldByName(QStringLiteral("BUYERDISPLAYNAME"))->AsString(),
              QStringLiteral("Piet Exporthandel Keukenhof"));
    EXPECT_EQ(letter.FieldByName(QStringLiteral("BUYERCOUNTRY"))->AsString(), QStringLiteral("Nederland"));
    // Back to a company without a first name and with a country shown by its code, so the PDF is
    // checked for both cases at once.
    exec("UPDATE EANCOMNRS SET VOORNAAM = NULL, COUNTRY_CODE = 'BE' WHERE EAN = 8710000000044");
    letter.Refresh();
    ASSERT_TRUE(form->PrintPreviewDesignReport(
        Child<TPrintEditReportFrame>(*form, "KoopbriefPrintEditReportFrame")->PrintPreviewBitBtn, true, true,
        true));
    const QString text = PdfLayoutText(pdf);
    const QString name = LineWithAll(text, {QStringLiteral("Exporthandel Keukenhof")});
    // The line is not trimmed here, so a blank in front of the name would make this fail.
    EXPECT_TRUE(name.startsWith(QStringLiteral("Exporthandel Keukenhof"))) << qPrintable(text);
    EXPECT_TRUE(LineWithAll(text, {QStringLiteral("2161 AM"), QStringLiteral("Lisse")}).size() > 0);
    bool country = false;
    // Looks for a line of its own that begins with the country code; this one is trimmed, since
    // only the presence of the country matters.
    for (const QString &line : text.split(QLatin1Char('\n')))
        country = country || line.trimmed().startsWith(QStringLiteral("BE"));
    EXPECT_TRUE(country) << qPrintable(text);
}

} // namespace
