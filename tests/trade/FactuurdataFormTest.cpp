/*
 * Checks invoicing of delivery notes, from the rules for type, label, file name and SQL to the
 * printed and mailed result. The fixture seeds notes of one buyer over two days and two lists and
 * opens the form on one of them. The notes chosen in the grid determine the ids in the SQL of
 * qryFactuur; the report built from it reaches a fake previewer, which prepares the pages and
 * starts the mail export as a user would. The form works in a transaction owned by the fixture, so
 * the transaction has to outlive it.
 */
#include "TradeDb.h"
#include "WindowChild.h"

#include "core/QVglobal.h"
#include "platform/fb/FbTransaction.h"
#include "platform/grid/GridView.h"
#include "platform/report/PreparedReport.h"
#include "platform/report/Report.h"
#include "platform/report/ReportMailExport.h"
#include "tests/support/FakePreviewer.h"
#include "tests/support/RecordingProgram.h"
#include "trade/FactuurRules.h"
#include "trade/FactuurdataForm.h"
#include "trade/LEVLabAmountsForm.h"
#include "trade/PrintEditReportFrame.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>

namespace {

// The type follows from the down payment percentage and the number of invoices printed: 85 % gives
// an advance invoice first and a rest invoice after one is printed.
TEST(FactuurRules, InvoiceTypeLabelsAndFileNames)
{
    EXPECT_EQ(TFactuurRules::InvoiceType(85, 0), TFactuurRules::ftVoorschot);
    EXPECT_EQ(TFactuurRules::InvoiceType(85, 1), TFactuurRules::ftRest);
    EXPECT_EQ(TFactuurRules::InvoiceType(0, 0), TFactuurRules::ftVolledig);
    // A percentage as small as 0.009 counts as no down payment, so a rounding remainder does not
    // split the invoice in two.
    EXPECT_EQ(TFactuurRules::InvoiceType(0.009, 0), TFactuurRules::ftVolledig);
    // The line needs both an advance invoice and a large enough amount: 0.5 shows it, 0.1 does
    // not, and a rest invoice leaves it out even at 0.5.
    EXPECT_TRUE(TFactuurRules::ShowZuurLine(TFactuurRules::ftVoorschot, 0.5));
    EXPECT_FALSE(TFactuurRules::ShowZuurLine(TFactuurRules::ftRest, 0.5));
    EXPECT_FALSE(TFactuurRules::ShowZuurLine(TFactuurRules::ftVoorschot, 0.1));
    // The label without VAT needs the setting to be on and a VAT number that is more than spaces.
    EXPECT_EQ(TFactuurRules::TotalLabel(true, QStringLiteral(" NL1 ")),
              QStringLiteral("Totaal huidige nota (geen BTW)"));
    EXPECT_EQ(TFactuurRules::TotalLabel(true, QStringLiteral("  ")),
              QStringLiteral("Totaal incl.BTW huidige nota"));
    EXPECT_EQ(TFactuurRules::TotalLabel(false, QStringLiteral("NL1")),
              QStringLiteral("Totaal incl.BTW huidige nota"));

    // With 1 as first argument the file is named after the second number, with 0 after the first.
    EXPECT_EQ(TFactuurRules::ExportFileName(1, QStringLiteral("2024-17F"), QStringLiteral("2024-17FV")),
              QStringLiteral("Factuur_2024-17FV"));
    EXPECT_EQ(TFactuurRules::ExportFileName(0, QStringLiteral("2024-17F"), QStringLiteral("2024-17FV")),
              QStringLiteral("Factuur_2024-17F"));
    // Slashes become underscores, so a number cannot lead the file into another folder: "../x/17F"
    // turns into ".._x_17F".
    EXPECT_EQ(TFactuurRules::ExportFileName(2, QStringLiteral("../x/17F"), {}),
              QStringLiteral("Factuur_.._x_17F"));
}

TEST(FactuurRules, TheInvoiceSqlTakesTheChosenIdsOrTheOpenNote)
{
    // Chosen ids take precedence over the open note 3, which is used when nothing is chosen.
    EXPECT_TRUE(TFactuurRules::FactuurSQL(QStringLiteral("SELECT"), {12, 15}, 3)
                    .endsWith("WHERE (L.ID IN (12, 15))"));
    EXPECT_TRUE(TFactuurRules::FactuurSQL(QStringLiteral("SELECT"), {}, 3).endsWith("\nWHERE (L.ID IN (3))"));
    // An id beyond the range of 32 bits must reach the SQL with all its digits.
    EXPECT_TRUE(
        TFactuurRules::FactuurSQL(QStringLiteral("S"), {8710000000001LL}, 3).endsWith("(8710000000001))"));
    // A list of exactly MaxInvoiceNotas ids is accepted; one more must throw.
    QList<qint64> many;
    for (int i = 1; i <= TFactuurRules::MaxInvoiceNotas; ++i)
        many << i;
    EXPECT_NO_THROW(TFactuurRules::IdList(many, 1));
    many << 1501;
    // Caught by hand so that the message can be checked too; the failure line is reached when
    // nothing is thrown.
    try {
        TFactuurRules::IdList(many, 1);
        ADD_FAILURE() << "1501 notes taken";
    } catch (const EQuivaneError &e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Error NOTA 2"))) << e.message().toStdString();
    }
    // With true the query is limited to one list by a parameter. With false the name is absent
    // altogether, so there is no parameter left to fill.
    const QString all = TFactuurRules::CandidatesSQL(QStringLiteral("S"), true);
    EXPECT_TRUE(all.endsWith("  AND (ID_QVMASTER=:ID_QVMASTER)"));
    EXPECT_FALSE(TFactuurRules::CandidatesSQL(QStringLiteral("S"), false).contains("ID_QVMASTER"));
}

// Holds the form together with the transaction it works in. Tests call make themselves, since some
// change the rows before the form reads them.
class FactuurdataFormTest : public TradeDbTest
{
protected:
    void SetUp() override
    {
        TradeDbTest::SetUp();
        if (HasFatalFailure()) return;
        InitQVglobal(SystemBaseFolders());
        // Set after InitQVglobal, so this folder is the one in force when the report designs are
        // looked up.
        StdReportsFolder = QStringLiteral(QUIVANE_STDREPORTS_DIR "/");
        // Clears out the PDFs of earlier runs; a file found by a test was then written by that
        // test.
        QDir(FactuurAttachmentsFolder).removeRecursively();
        // Removes stored settings, so each test starts from the defaults and not from what an
        // earlier form saved on closing.
        for (const char *key : {"FactuurCurrentListOnly", "BTWenVoorschotPerNota", "FactuurPrintCount",
                                "ReportPrinter", "NoVATwithNumber", "Bedremail", "BedrNaam"})
            settings.DeleteValue(QLatin1String(key));
        // N1 and N2 of buyer 1, valuta 1 May 2024, in list 100; N7 of the same buyer and day in list 200;
        // N3 of the buyer on another day.
        exec("UPDATE LEVNOTAS SET BUYER = 8710000000001, VALUTADATE = '2024-05-01', FACTUURNR = NOTANR || "
             "'F', "
             "VOORSCHFACTNR = NOTANR || 'FV', TRANSACTIONTYPE = 0 WHERE ID IN (1, 2)");
        // Another valuta date keeps N3 out of the candidates, whichever lists are shown.
        exec("UPDATE LEVNOTAS SET BUYER = 8710000000001, VALUTADATE = '2024-05-02' WHERE ID = 3");
        exec("INSERT INTO LEVNOTAS (ID, ID_QVMASTER, NOTANR, STATUS, TRANSACTIONTYPE, BUYER, VALUTADATE, "
             "FACTUURNR) "
             "VALUES (7, 200, 'N7', ' 1', 0, 8710000000001, '2024-05-01', 'N7F')");
        transaction = std::make_unique<TFbTransaction>(conn);
        transaction->start();
    }
    void TearDown() override
    {
        // The form refers to the transaction and must be gone before it.
        form.reset();
        transaction.reset();
        TradeDbTest::TearDown();
    }

    // Opens the form on the given note as its caller would: the properties first, then FormShow,
    // which uses them to find the candidates. A second call replaces the earlier form.
    TFactuurdataForm &make(qint64 nota = 1)
    {
        form = std::make_unique<TFactuurdataForm>(*transaction, &module(), nullptr, &settings);
        form->NotaID = nota;
        form->QVMASTERID = 100;
        form->BUYER_EAN = Buyer;
        form->ValutaDate = TDateTime::fromQDate(QDate(2024, 5, 1));
        form->NoteFactuurnr = QStringLiteral("N1F");
        // Answers the question for a report design at once without naming a file, so no dialog
        // stops the test and the job goes on.
        form->ReportPrinter().SelectDesign = [](QWidget *, const QString &, const QString &, QString &file) {
            file.clear();
            return int(mrOk);
        };
        form->FormShow();
        return *form;
    }
    QStringList candidates()
    {
        return column(*Child<TQuery>(*form, "qryFactuurNotas"), QStringLiteral("NOTANR"));
    }
    // The position in the radio group, which the tests compare directly with the ft values of
    // TFactuurRules.
    int invoiceType() { return Child<TRadioGroupBox>(*form, "FactureringRadioGroup")->ItemIndex(); }

    // Declared before the form, so it is also destroyed after it if TearDown has not released
    // them.
    std::unique_ptr<TFbTransaction> transaction;
    std::unique_ptr<TFactuurdataForm> form;
};

TEST_F(FactuurdataFormTest, TheOpenNoteSetsTheInvoiceTypeAndWhatShows)
{
    struct Case
    {
        // SQL text and not numbers, so that a case can write NULL as the percentage.
        const char *perc, *printed;
        int type;
        bool group, zuur;
    };
    // N1 has 2 acid-rot pieces at 0.25: 0.50.
    const Case cases[] = {
        {"85", "0", TFactuurRules::ftVoorschot, true, true},
        {"85", "1", TFactuurRules::ftRest, true, false},
        {"NULL", "0", TFactuurRules::ftVolledig, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        exec(QStringLiteral("UPDATE LEVNOTAS SET VOORSCHOTPERC = %1, FACTURENPRINTED = %2 WHERE ID = 1")
                 .arg(QLatin1String(c.perc), QLatin1String(c.printed)));
        // Each case ends the previous transaction and begins a new one after its update, then
        // builds a new form on it.
        transaction->commit();
        transaction->start();
        make();
        EXPECT_EQ(invoiceType(), c.type);
        // isHidden tells what the form decided for the widget itself. isVisible would be false
        // throughout, as the form's window is not shown in this test.
        EXPECT_EQ(!Child<QWidget>(*form, "HuidigeNotaGroupBox")->isHidden(), c.group);
        EXPECT_EQ(!Child<QWidget>(*form, "ZuurWidget")->isHidden(), c.zuur);
        // The buyer has a VAT number: no VAT while the setting is on (its default).
        EXPECT_EQ(Child<QLabel>(*form, "TotaalLabel")->text(),
                  QStringLiteral("Totaal huidige nota (geen BTW)"));
        EXPECT_EQ(form->SelectedNotaIds(), QList<qint64>{1}); // the open note is chosen
    }
}

TEST_F(FactuurdataFormTest, CandidatesOfTheListOrOfAllListsAndTheirSelection)
{
    make();
    EXPECT_EQ(candidates(), (QStringList{QStringLiteral("N1"), QStringLiteral("N2")}));
    auto *list = Child<QCheckBox>(*form, "CurrentListCheckBox");
    // N7 is in list 200 and joins once the limit is off; N3, also of this buyer, stays out by its
    // date.
    list->setChecked(false); // reopens the candidates
    EXPECT_EQ(candidates(), (QStringList{QStringLiteral("N1"), QStringLiteral("N2"), QStringLiteral("N7")}));

    // "Alles" selects every row, whether it sets or clears the tick; a row click clears the tick.
    auto *alles = Child<QCheckBox>(*form, "AllesCheckBox");
    alles->click();
    EXPECT_TRUE(alles->isChecked());
    EXPECT_EQ(form->SelectedNotaIds(), (QList<qint64>{1, 2, 7}));
    alles->click();
    EXPECT_FALSE(alles->isChecked());
    EXPECT_EQ(form->SelectedNotaIds().size(), 3);
    alles->click();
    auto *grid = Child<TGridView>(*form, "NotascxGrid");
    grid->selectRow(1); // N2 alone
    EXPECT_FALSE(alles->isChecked());
    EXPECT_EQ(form->SelectedNotaIds(), QList<qint64>{2});
    // The second argument adds the row to the selection instead of replacing it. The ids come back
    // in the order of choosing, 2 before 1, not in grid order.
    grid->selectRow(0, true); // then N1: chosen second
    EXPECT_EQ(form->SelectedNotaIds(), (QList<qint64>{2, 1}));

    // Closing saves the two settings.
    Child<QPushButton>(*form, "SluitenBtn")->click();
    // Read with true as default, so false can come only from a value that was saved.
    EXPECT_FALSE(settings.ReadBool(QStringLiteral("FactuurCurrentListOnly"), true));
    EXPECT_FALSE(Child<TQuery>(*form, "qryFactuurNotas")->Active());
}

TEST_F(FactuurdataFormTest, TwoNotesPreviewAndMailToTheBuyer)
{
    // Takes the place of the desktop mail program and records its arguments, so no real mail
    // window opens.
    RecordingProgram mailer(QStringLiteral("xdg-email"));
    QStringList pages;
    // Acts as the preview window: prepares the report, keeps the page texts and exports to mail
    // from within the preview, while the form's mail setup is still in place.
    TFakePreviewer previewer([&](TReport &r) {
        r.Prepare();
        for (int i = 0; i < r.PreparedPages().PageCount(); ++i)
            pages << r.PreparedPages().PageText(i);
        module().frxMailExport1->Export(r.PreparedPages(), r.Options.Title);
    });
    make();
    Child<QCheckBox>(*form, "AllesCheckBox")->click();
    auto *frame = Child<TPrintEditReportFrame>(*form, "FactuurPrintFrame");
    ASSERT_TRUE(form->PrintClick(frame->PrintPreviewBitBtn)) << qPrintable(messages->shown.value(0).text);
    EXPECT_TRUE(messages->shown.isEmpty()) << qPrintable(messages->shown.value(0).text);
    const QString text = pages.join(QLatin1Char('\n'));
    EXPECT_TRUE(text.contains(QStringLiteral("Leveringsnota N1"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Leveringsnota N2"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Koper BV")));
    EXPECT_TRUE(text.contains(QStringLiteral("Factuurnr.: N1F")));
    EXPECT_TRUE(Child<TQuery>(*form, "qryFactuur")->SQL().endsWith(QStringLiteral("WHERE (L.ID IN (1, 2))")));
    // Two notes share one file, named after the first of them.
    EXPECT_EQ(form->ReportPrinter().ExportFile, QStringLiteral("Factuur_N1F"));
    EXPECT_EQ(module().ReportExportDefaultFileName, QStringLiteral("Factuur_N1F"));

    // The mail program runs as a process of its own, so its arguments can be read only after it
    // has run.
    ASSERT_TRUE(mailer.waitForRun());
    const QStringList args = mailer.arguments();
    // The value follows its option in the list. If the option is missing, indexOf gives -1 and the
    // first argument is compared instead.
    EXPECT_EQ(args.value(args.indexOf(QStringLiteral("--subject")) + 1), QStringLiteral("Factuur N1F"));
    EXPECT_TRUE(args.contains(QStringLiteral("koper@example.nl"))) << args.join(' ').toStdString();
    const QString attached = args.value(args.indexOf(QStringLiteral("--attach")) + 1);
    EXPECT_TRUE(attached.startsWith(FactuurAttachmentsFolder)) << attached.toStdString();
    QFile f(attached);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << attached.toStdString();
    // The first four bytes show that the attachment is a real PDF and not an empty file.
    EXPECT_EQ(f.read(4), QByteArray("%PDF"));
    // Afterwards the mail export is as it was.
    EXPECT_FALSE(module().frxMailExport1->OnBeginExport);
}

TEST_F(FactuurdataFormTest, NoAddressKeepsThePdfAndMakesNoMail)
{
    exec("UPDATE EANCOMNRS SET EMAIL = NULL WHERE EAN = 8710000000001");
    RecordingProgram mailer(QStringLiteral("xdg-email"));
    QString refused;
    // The error is caught inside the preview, as it belongs to the mail step; PrintClick still
    // reports success.
    TFakePreviewer previewer([&](TReport &r) {
        r.Prepare();
        try {
            module().frxMailExport1->Export(r.PreparedPages(), r.Options.Title);
        } catch (const EQuivaneError &e) {
            refused = e.message();
        }
    });
    make(2);
    ASSERT_TRUE(
        form->PrintClick(Child<TPrintEditReportFrame>(*form, "FactuurPrintFrame")->PrintPreviewBitBtn));
    EXPECT_TRUE(refused.startsWith(QStringLiteral("Error MAIL 3"))) << refused.toStdString();
    EXPECT_FALSE(mailer.ran());
    // The PDF is written before the address is needed, so it survives the refusal. Its name comes
    // from the invoiced note N2, although make passes N1F as the number of the open note.
    QFile kept(FactuurAttachmentsFolder + QStringLiteral("Factuur_N2F.pdf"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.read(4), QByteArray("%PDF"));
}

TEST_F(FactuurdataFormTest, AMissingTemplateStopsTheJob)
{
    int previews = 0;
    TFakePreviewer previewer([&](TReport &) { ++previews; });
    make();
    // Set after make, which installs its own answer. This one names a design that does not exist.
    form->ReportPrinter().SelectDesign = [](QWidget *, const QString &, const QString &, QString &file) {
        file = QStringLiteral("weg.fr3");
        return int(mrOk);
    };
    EXPECT_FALSE(
        form->PrintClick(Child<TPrintEditReportFrame>(*form, "FactuurPrintFrame")->PrintPreviewBitBtn));
    // One message and no more: the job stops at the missing design, before any preview is opened.
    ASSERT_EQ(messages->shown.size(), 1);
    EXPECT_TRUE(messages->shown[0].text.startsWith(QStringLiteral("Report design bestand (")))
        << qPrintable(messages->shown[0].text);
    EXPECT_TRUE(messages->shown[0].text.contains(QStringLiteral("weg.fr3")));
    EXPECT_EQ(previews, 0);
}

} // namespace
