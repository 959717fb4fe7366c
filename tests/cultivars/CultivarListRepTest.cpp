/*
 * Checks the cultivar list report from its layout rules up to the editor's "Print" button.
 * Prepared pages are turned into text and compared with golden files, while pictures and the
 * exported PDF are checked on their own. CultivarListRepTest adds report data to the seeded
 * database and points the global DMod and the page footer hook at test values.
 * CultivarListPrintTest puts the editor form on top of that. Both undo their set-up in reverse,
 * since these globals outlive a single test.
 */
#include "core/QVrepunit.h"
#include "cultivars/CdataForm.h"
#include "cultivars/CdataprintoptUnit.h"
#include "cultivars/CultivarListRepRules.h"
#include "cultivars/CultivarListReportPrinter.h"
#include "cultivars/QVCultivarListRepunit.h"
#include "platform/report/PreparedReport.h"
#include "tests/cultivars/CultivarDb.h"
#include "tests/support/FakePreviewer.h"
#include "tests/support/PdfText.h"

#include <QBuffer>
#include <QCheckBox>
#include <QFile>
#include <QImage>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

// A picture of the given size and format as stored bytes.
QByteArray pictureBytes(int w, int h, const char *format)
{
    // Encodes the picture in memory. The buffer writes into bytes, which is therefore declared
    // first and outlives it.
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(QColor(200, 30, 30));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// The seeded cultivars with locations, bulb-growing standards and forcing data on their sizes:
// cultivar 1 (sizes 10/11 and 11/12) with garbage as its picture, cultivar 2 inactive, cultivar 3
// without sizes with a bitmap picture of 40 x 30.
class CultivarListRepTest : public CultivarDbTest
{
protected:
    // The base set-up comes first, as the updates below need its seeded rows.
    void SetUp() override
    {
        CultivarDbTest::SetUp();
        // A fatal assertion leaves only the function it is in, so the base set-up can fail and
        // still return here.
        if (HasFatalFailure()) return;
        // Record 11 gets water distribution 0 and record 12 gets NULL, which lets a test tell a
        // stored zero from a missing value. The golden files depend on these numbers, so a change
        // here means writing them again.
        for (const char *sql : {
                 "INSERT INTO LOCATIES (\"ID\", \"Naam\") VALUES (1, 'Schuur A')",
                 "INSERT INTO LOCATIES (\"ID\", \"Naam\") VALUES (2, 'Koelcel 3')",
                 "UPDATE CSIZES SET LOCATIE_ID_PLTGD = 1, \"Locatie_pltgd_row\" = 4, \"Locatie_pltgd_col\" = "
                 "2, "
                 "LOCATIE_ID_BROEI = 2, \"Std_Plant_dichtheid\" = 120, \"Std_teeltkosten_bol\" = 0.05, "
                 "\"Npertray\" = 25, \"Npertray_w\" = 40, \"Oogstverdeling_w\" = 0, \"Prijs\" = 0.3 WHERE ID "
                 "= 11",
                 "UPDATE CSIZES SET \"Dk_p1\" = 10, \"Oogstverdeling\" = 2, \"Oogstverdeling_w\" = NULL, "
                 "\"Npertray_ice\" = 45, \"Kd_p_ice\" = 20, \"Dk_p_ice\" = 70 WHERE ID = 12",
                 "UPDATE CDATA SET REMARKS = 'vroeg', \"Country_of_Origin\" = 'NL', \"CertifNr\" = 'C-77' "
                 "WHERE ID = 1",
             })
            exec(QString::fromUtf8(sql));
        // Plain text that no image format can decode.
        setPicture(1, QByteArray("no picture at all"));
        setPicture(3, pictureBytes(40, 30, "BMP"));
        // Inactive cultivar 2 has to stay in the list, or the total of 3 records would not come
        // out.
        settings.WriteBool(QStringLiteral("ActiveCultivarOnly"), false);
        // The hook is shared by all report forms, so the old one is kept for TearDown.
        footer = TQVrepForm::DoPageFooter();
        // A fixed answer keeps the page footer the same in every run.
        TQVrepForm::DoPageFooter() = [] { return true; };
        // module() creates the TDMod on this first call; the fixture keeps ownership and the
        // global only points to it.
        DMod = &module();
    }

    // DMod is cleared before the base class destroys the module, so the global never points to a
    // dead object. The dialog seam is emptied too, because a test's lambda may refer to its local
    // variables.
    void TearDown() override
    {
        TQVrepForm::DoPageFooter() = footer;
        TCultivarListReportPrinter::TestSeams = {};
        DMod = nullptr;
        CultivarDbTest::TearDown();
    }

    // Writes the bytes as a hexadecimal SQL literal: the two bytes "BM" become x'424d'. Hex digits
    // need no escaping inside the quotes.
    void setPicture(int id, const QByteArray &bytes)
    {
        exec(QStringLiteral("UPDATE CDATA SET \"Graphic\" = x'%1' WHERE ID = %2")
                 .arg(QString::fromLatin1(bytes.toHex()))
                 .arg(id));
    }

    // The report prepared as chosen, at a fixed print time.
    std::unique_ptr<TQVcultivarListRepForm> prepared(const TCultivarListFlags &flags)
    {
        // The flags and the print time must be set before Prepare, which builds the pages from
        // them. Without the fixed time the golden text could differ with every run. The caller
        // owns the form and must keep it while reading its pages.
        auto rep = std::make_unique<TQVcultivarListRepForm>(module());
        rep->SetFlags(flags);
        rep->QVreport->PrintDateTime = QDateTime(QDate(2026, 3, 2), QTime(9, 30));
        rep->QVreport->Prepare();
        return rep;
    }

    // Puts a form feed on a line of its own between pages, so a golden file also shows where each
    // page breaks, and ends the text with a line break.
    static QString pagesText(const TQVcultivarListRepForm &rep)
    {
        QStringList pages;
        const TPreparedReport &p = rep.QVreport->PreparedPages();
        for (int i = 0; i < p.PageCount(); ++i)
            pages << p.PageText(i);
        return pages.join(QStringLiteral("\n\f\n")) + QLatin1Char('\n');
    }

    // Compares the text with the stored file of that name. The ASSERTs leave only this helper, so
    // the calling test goes on with its next check.
    static void checkGolden(const QString &text, const QString &name)
    {
        QFile file(QStringLiteral(QUIVANE_SOURCE_DIR "/tests/cultivars/golden/%1.txt").arg(name));
        // Any non-zero number, as in QUIVANE_WRITE_GOLDEN=1, writes the file anew and compares
        // nothing. An unset or non-numeric variable reads as 0 and compares.
        if (qEnvironmentVariableIntValue("QUIVANE_WRITE_GOLDEN")) {
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(text.toUtf8());
            return;
        }
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
        EXPECT_EQ(text.toStdString(), QString::fromUtf8(file.readAll()).toStdString()) << name.toStdString();
    }

    std::function<bool()> footer;
};

// One choice of report boxes and settings, with what its pages must and must not hold. The name is
// also the name of the golden file.
struct TListCase
{
    const char *name = "";
    TCultivarListFlags flags = {};
    // Days per shown unit: 7 prints weeks and 1 prints days.
    int tussenTunit = 7, kperiodunit = 7;
    bool alleenVoorraad = false;
    QStringList lines;  // runs of cells that some line of the pages holds
    QStringList absent; // texts no page holds
};

} // namespace

TEST_F(CultivarListRepTest, PagesOfEachChoiceMatchTheirGoldenText)
{
    TCultivarListFlags broei;
    broei.PrintBroeiData = true;
    TCultivarListFlags locBulb;
    locBulb.PrintLocaties = locBulb.PrintBollenTeeltData = true;
    TCultivarListFlags stock;
    stock.PrintVoorraad = true;
    // The stock figures follow from the seed: records 11 and 12 hold 100 and 90, together 190, of
    // which 40 are booked, leaving 150. The stock-only case counts 1 cultivar, since just cultivar
    // 1 has bulbs. Tabs separate the cells of a printed line.
    const TListCase cases[] = {
        {"NoBoxes",
         {},
         7,
         7,
         false,
         {QStringLiteral("Selectie:\t- Alle cultivars/ziften"),
          QStringLiteral("Totaal aantal cultivar records:\t3")},
         {QStringLiteral("Broeigegevens"), QStringLiteral("Totalen"), QStringLiteral("Zift"),
          QStringLiteral("10/11"), QStringLiteral("Cultivar totalen")}},
        {"BroeiDaysWeeks",
         broei,
         1,
         7,
         false,
         {QStringLiteral("Wk_1/2/3/4/5 ="), QStringLiteral("Weken koude bij inhaaldatum"),
          QStringLiteral("DG20=Dagen tussentemperatuur"),
          QStringLiteral("11/12\tBroeigegevens\tDG20\tWk_1\tOd_1\tKd_1\tWk_2"),
          QStringLiteral("DLV/LBO\tGrond:\t1,5\t"),
          QStringLiteral("Totalen Broeigegevens: \t3\tcultivar records")},
         {QStringLiteral("Dk_1"), QStringLiteral("WG20")}},
        {"BroeiDays",
         broei,
         1,
         1,
         false,
         {QStringLiteral("Dk_1/2/3/4/5 ="), QStringLiteral("Dagen koude bij inhaaldatum"),
          QStringLiteral("10/11\tBroeigegevens\tDG20\tDk_1\tOd_1\tKd_1\tDk_2")},
         {QStringLiteral("Wk_")}},
        {"LocatiesBollen",
         locBulb,
         7,
         7,
         false,
         {QStringLiteral("10/11\tLocaties\tPlantgoed:\tSchuur A\tR=\t4\tK=\t2\tBroeivoorraad:\tKoelcel 3"),
          QStringLiteral("Bollenteelt\tStd.Plantdichtgheid\t120")},
         {QStringLiteral("Voorraden:"), QStringLiteral("Broeigegevens afkortingen")}},
        {"StockOnlyPlantingStock",
         stock,
         7,
         7,
         true,
         {QStringLiteral("Selectie:\t- Alleen Plantgoedvoorraad"), QStringLiteral("Cultivar totalen:"),
          QStringLiteral(
              "Totalen Broeigegevens: \t1\tcultivar records\tvoorraad:\t190\tgeboekt:\t40\trest:\t150")},
         {QStringLiteral("Voorraden:"), QStringLiteral("Zift")}},
        {"Stock",
         stock,
         7,
         7,
         false,
         {QStringLiteral("Zift  \tLocatie\tBroeivoorr\tAfgebkt\tRest\tLoc"),
          QStringLiteral("10/11\tVoorraden:\tSchuur A\t100\t40\t60\tKoelcel 3"),
          QStringLiteral("Tot.Br.voorr\tAfgeboekt\tRest"), QStringLiteral("0\t0\t0\toppl.kstn. grond:\t0"),
          QStringLiteral("190\t40\t150\toppl.kstn. grond:\t6\twater:\t3\tijstulpen:\t2\tkoel.kstn.:\t7")},
         {QStringLiteral("Broeigegevens afkortingen")}},
    };
    // All cases share one module, so each round sets every setting again and nothing carries over
    // from the case before.
    for (const TListCase &c : cases) {
        SCOPED_TRACE(c.name);
        settings.WriteBool(QStringLiteral("CdataAlleenVoorraad"), c.alleenVoorraad);
        // The rows must be fetched again to match the setting written above.
        module().ReopenCdataCsizes(c.alleenVoorraad);
        module().TussenTunit = c.tussenTunit;
        module().Kperiodunit = c.kperiodunit;
        const auto rep = prepared(c.flags);
        const QString text = pagesText(*rep);
        checkGolden(text, QLatin1String(c.name));
        const QStringList lines = text.split(QLatin1Char('\n'));
        // Each expected run of cells starts at a cell of some line.
        for (const QString &cells : c.lines)
            EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const QString &l) {
                // The tab put before both texts ties the match to the start of a cell: "10/11" is
                // not found inside "110/11". The end is open, so the last cell only has to begin
                // with the expected text.
                return QString(u'\t' + l).contains(QString(u'\t' + cells));
            })) << cells.toStdString();
        // Searched anywhere in the text, without regard to cells, so "Wk_" rules out every heading
        // that contains it.
        for (const QString &part : c.absent)
            EXPECT_FALSE(text.contains(part)) << part.toStdString();
    }
}

TEST_F(CultivarListRepTest, HarvestDistributionsPrintTheirNames)
{
    TCultivarListFlags broei;
    broei.PrintBroeiData = true;
    const auto rep = prepared(broei);
    const QString text = pagesText(*rep);
    // Size 12: soil "S-curve", water empty; size 11: soil "Beta", water "Uniform".
    EXPECT_TRUE(text.contains(QStringLiteral("S-curve")));
    EXPECT_TRUE(text.contains(QStringLiteral("Beta")));
    // Exactly one, from the stored 0 of size 11. A second one would mean that the NULL of size 12
    // was read as 0.
    EXPECT_EQ(text.count(QStringLiteral("Uniform")), 1);
    // A missing value gives an empty text, and a number without a name, such as 7, is printed as
    // the number itself.
    for (const auto &[value, name] :
         std::initializer_list<std::pair<QVariant, QString>>{{QVariant(), QString()},
                                                             {0, QStringLiteral("Uniform")},
                                                             {2, QStringLiteral("S-curve")},
                                                             {7, QStringLiteral("7")}})
        EXPECT_EQ(TCultivarListRepRules::HarvestDistributionText(value), name);
}

TEST_F(CultivarListRepTest, OnlyAPictureThatDecodesPrintsInItsBox)
{
    TCultivarListFlags flags;
    flags.PrintGraphic = true;
    const auto rep = prepared(flags);
    std::vector<QRectF> pictures;
    const TPreparedReport &p = rep->QVreport->PreparedPages();
    // Counts only decoded images that start more than 1 mm to the right of the 12.7 mm margin, so
    // an image placed at the margin itself is left out.
    for (int i = 0; i < p.PageCount(); ++i)
        for (const TPreparedItem &item : p.Page(i).Items)
            if (item.Kind == TPreparedItemKind::pkImage && !item.Image.isNull() &&
                item.Rect.left() > 12.7 + 1)
                pictures.push_back(item.Rect);
    // Cultivar 3's bitmap at its own size (40 x 30 report pixels); cultivar 1's bytes are no picture.
    ASSERT_EQ(pictures.size(), 1u);
    // Small enough to print unscaled. The rules put 1283 pixels on 271.6 mm, about 4.72 to the
    // millimetre, so 40 pixels are some 8.5 mm wide.
    EXPECT_NEAR(pictures[0].width(), TCultivarListRepRules::PixelsToMm(40), 0.01);
    EXPECT_NEAR(pictures[0].height(), TCultivarListRepRules::PixelsToMm(30), 0.01);
    // The box starts 10 pixels, about 2.1 mm, inside the margin, which is enough to pass the
    // filter above.
    EXPECT_NEAR(pictures[0].left(), 12.7 + TCultivarListRepRules::PixelsToMm(10), 0.01);
}

// A picture is shrunk to fit 192 pixels in height and the section width less 8, and is never
// enlarged. The smaller of the two scales applies to both sides, so the shape is kept.
TEST(CultivarListRules, PictureBoxFitsTheRoomKeepingTheShape)
{
    struct Case
    {
        // Picture width and height, then the width of the section, all in pixels.
        int w = 0, h = 0, section = 0;
        TPictureBox box = {};
    };
    // For 1600 x 1200 the height decides: 192 / 1200 = 0.16 gives 256 x 192. For 3000 x 100 the
    // width does: 1275 / 3000 = 0.425 gives 42.5 high. The third number of each box is its height
    // plus 8, as in 192 and 200. A picture without size gives an empty box.
    for (const Case &c : {
             Case{1600, 1200, 1283, {256, 192, 200}},
             Case{160, 120, 1283, {160, 120, 128}},
             Case{3000, 100, 1283, {1275, 42, 50}}, // 42.5 rounds to even
             Case{100, 500, 1283, {38, 192, 200}},
             Case{0, 0, 1283, {}},
         })
        EXPECT_EQ(TCultivarListRepRules::PictureBox(c.w, c.h, c.section), c.box) << c.w << "x" << c.h;
    // The section width used above: 297 mm less a margin of 12.7 mm on both sides.
    EXPECT_EQ(TCultivarListRepRules::MmToPixels(297 - 2 * 12.7), 1283);
}

TEST(CultivarListRules, SelectionTextNamesEveryChoice)
{
    struct Case
    {
        bool alleenVoorraad = false, activeOnly = false;
        const char *selectCode = "";
        const char *text = "";
    };
    // The stock and active lines each end with a line break, even when nothing follows, but the
    // select code line does not. The text for all cultivars appears only when no choice is made.
    for (const Case &c : {
             Case{false, false, "", "- Alle cultivars/ziften"},
             Case{true, false, "", "- Alleen Plantgoedvoorraad\r\n"},
             Case{false, true, "", "- Alleen actieve\r\n"},
             Case{true, true, "Eigen",
                  "- Alleen Plantgoedvoorraad\r\n- Alleen actieve\r\n- Selectiecode: Eigen"},
             Case{false, false, "Eigen", "- Selectiecode: Eigen"},
         })
        EXPECT_EQ(
            TCultivarListRepRules::SelectionText(c.alleenVoorraad, c.activeOnly, QLatin1String(c.selectCode)),
            QLatin1String(c.text));
}

// The editor's "Print" button: the dialog's boxes go to the report, the list is previewed, the
// exported PDF reads back.
class CultivarListPrintTest : public CultivarListRepTest
{
protected:
    // The form takes no module as argument, so it is built after the base set-up has filled DMod.
    void SetUp() override
    {
        CultivarListRepTest::SetUp();
        if (HasFatalFailure()) return;
        form = std::make_unique<TCdataForm>();
        form->show();
    }
    // The form has to go before the base class clears DMod and destroys the module. It is null
    // when the set-up stopped early.
    void TearDown() override
    {
        if (form) form->close();
        form.reset();
        CultivarListRepTest::TearDown();
    }
    std::unique_ptr<TCdataForm> form;
};

TEST_F(CultivarListPrintTest, CancelPrintsNothingAndKeepsTheCultivar)
{
    gotoCultivar(3);
    bool shown = false, unchecked = true;
    // Takes the place of showing the dialog, which would otherwise wait for a user.
    TCultivarListReportPrinter::TestSeams.ShowModal = [&](TCdataPrintOptionForm &dlg) {
        // Stays true only if every box starts unticked.
        for (QCheckBox *b : dlg.findChildren<QCheckBox *>())
            unchecked = unchecked && !b->isChecked();
        // A ticked box must not matter once the dialog is rejected.
        dlg.VoorraadCBox->setChecked(true);
        return int(QDialog::Rejected);
    };
    // Would note any preview, and has to stay in scope during the click.
    TFakePreviewer previewer([&](TReport &) { shown = true; });
    form->PrintBtn->click();
    EXPECT_FALSE(shown);
    EXPECT_TRUE(unchecked);
    EXPECT_EQ(mod->tbCdata->FieldByName(QStringLiteral("ID"))->AsInteger(), 3);
}

TEST_F(CultivarListPrintTest, OkPreviewsWithPendingEditsAndExportsAReadablePdf)
{
    gotoCultivar(3);
    // Left unposted on purpose: the print run itself has to post it before the report reads the
    // data.
    mod->tbCdata->Edit();
    mod->tbCdata->FieldByName(QStringLiteral("Source"))->SetAsString(QStringLiteral("Partij N"));
    TCultivarListReportPrinter::TestSeams.ShowModal = [](TCdataPrintOptionForm &dlg) {
        dlg.BroeiCBox->setChecked(true);
        return int(QDialog::Accepted);
    };
    QString text, pdf;
    // Called while the click is still running, so the report is alive here. Pages are read and the
    // PDF is exported inside the callback, and only the texts are carried out of it.
    TFakePreviewer previewer([&](TReport &report) {
        report.Prepare();
        for (int i = 0; i < report.PreparedPages().PageCount(); ++i)
            text += report.PreparedPages().PageText(i);
        const QString file = folder() + QStringLiteral("/list.pdf");
        report.Export(file, TExportFormat::efPDF);
        pdf = PdfLayoutText(file);
    });
    form->PrintBtn->click();
    EXPECT_TRUE(text.contains(QStringLiteral("Partij N")));
    EXPECT_TRUE(text.contains(QStringLiteral("Quivane  16.0")));
    // Read from the database, which proves that the edit was saved and not just shown from the
    // edit buffer.
    EXPECT_EQ(committed(QStringLiteral("SELECT \"Source\" FROM CDATA WHERE ID = 3")).toString(),
              QStringLiteral("Partij N"));
    EXPECT_TRUE(pdf.contains(QStringLiteral("Cultivargegevenstabel")));
    EXPECT_TRUE(pdf.contains(QStringLiteral("Broeigegevens afkortingen:")));
    // A finished print run leaves the cursor on the first record, whereas a cancelled one stays on
    // its cultivar.
    EXPECT_EQ(mod->tbCdata->RecNo(), 1);
}

TEST_F(CultivarListPrintTest, APendingEditThatCannotBePostedIsShownAndNothingPrints)
{
    gotoCultivar(2, 21);
    mod->tbCsizes->Edit();
    // A size record without a size code cannot be posted, which makes the print run fail before
    // its preview.
    mod->tbCsizes->FieldByName(QStringLiteral("SIZECODE"))->Clear();
    TCultivarListReportPrinter::TestSeams.ShowModal = [](TCdataPrintOptionForm &) {
        return int(QDialog::Accepted);
    };
    // A count that no report can give, so it tells "never previewed" apart from a report with 0
    // pages.
    int pages = -1;
    TFakePreviewer previewer([&](TReport &report) {
        report.Prepare();
        pages = report.PreparedPages().PageCount();
    });
    TestEnv::ScriptedMessages messages;
    form->PrintBtn->click();
    // Fatal, because the next check reads the first message.
    ASSERT_EQ(messages->shown.size(), 1);
    EXPECT_TRUE(messages->shown[0].text.startsWith(QStringLiteral("Error QV 8")))
        << messages->shown[0].text.toStdString();
    EXPECT_EQ(pages, -1);
    // Drops the broken edit, so the form closes without a pending record.
    mod->tbCsizes->Cancel();
}
