// The purchase-letter window on the trade test database, driven through its methods offscreen:
// lot numbers, units, the conditions tab, copying from lot 1, edit rights, drawing and the checks
// before OK.
#include "KbriefTestDb.h"
#include "StockSums.h"
#include "WindowChild.h"

#include "components/NumFld.h"
#include "core/RegForm.h"
#include "platform/grid/GridColumn.h"
#include "platform/grid/GridView.h"
#include "platform/grid/GridViewModel.h"

#include "platform/dbctrl/DBControls.h"
#include "platform/dbctrl/DBNavigator.h"
#include "tests/support/DatePopupDriver.h"
#include "trade/AflOptunit.h"
#include "trade/NotaUnit.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <gtest/gtest.h>

namespace {

// The unnamed namespace keeps this helper local to the file, and the tests after its closing brace
// can still call it.
std::string s(const QString &q)
{
    return q.toStdString();
}

TEST(KbriefRules, CancelledLotsAreStruckOutButTheirNumberAndUpdatedOnesBlue)
{
    const struct
    {
        // A cancelled lot (status 3) is red and struck out except in the column with tag 1, which
        // stays legible. Status 9 expects an invalid QColor, meaning that the style sets no
        // colour.
        int status = 0, tag = 0;
        QColor color;
        bool struck = false;
    } cases[] = {
        {3, 0, Qt::red, true}, {3, 1, Qt::red, false}, {5, 0, Qt::blue, false}, {9, 0, QColor(), false}};
    for (const auto &c : cases) {
        const TGridCellStyle st = TKbriefForm::LotCellStyle(c.status, c.tag);
        EXPECT_EQ(st.textColor, c.color) << c.status;
        EXPECT_EQ(st.strikeOut, c.struck) << c.status << " " << c.tag;
    }
}

TEST_F(KbriefDbTest, TheGridShowsTheLotsWithFixedNumberAndCultivarBands)
{
    openLetter(1);
    EXPECT_EQ(Child<TGridView>(*form, "KPpartijencxGrid")->rowCount(), 2);
    EXPECT_EQ(s(Child<QLabel>(*form, "PartijenCountLabel")->text()), "2 partijen in koopbrief");
    // The visible columns come in display order, so the lot number must be the leftmost one.
    const QStringList shown = Child<TGridView>(*form, "KPpartijencxGrid")->visibleColumns();
    ASSERT_GE(shown.size(), 3);
    EXPECT_EQ(s(shown[0]), "KBpartijnr");
    EXPECT_TRUE(Child<TGridView>(*form, "KPpartijencxGrid")->gridData().band(0).fixed);
    EXPECT_TRUE(Child<TGridView>(*form, "KPpartijencxGrid")->gridData().band(1).fixed);
    EXPECT_FALSE(Child<TGridView>(*form, "KPpartijencxGrid")->columnVisible(QStringLiteral("SIZECODECODE")));
    // Delivered totals of lot 11: lines 10x20 + 5x20 + 2x10 + 1x10 + 1x10 + 3x10.
    ASSERT_TRUE(Child<TQuery>(*form, "qryEditKBpartijen")->Locate(QStringLiteral("ID"), 11));
    // The sum of the lines is 200 + 100 + 20 + 10 + 10 + 30 = 370 pieces.
    EXPECT_DOUBLE_EQ(lot("QTYGELEVERD")->AsFloat(), 370);
    // The sold value does not follow the delivered 370: 1000 pieces sold at 250 per 1000 make 250.
    EXPECT_DOUBLE_EQ(lot("Partijprijsverk")->AsFloat(), 250);
    // Tab visibility is asked by index, so the page is first looked up in its tab control.
    EXPECT_FALSE(
        Child<QTabWidget>(*form, "PageControl3")
            ->isTabVisible(
                Child<QTabWidget>(*form, "PageControl3")->indexOf(Child<QWidget>(*form, "EDITabSheet"))));
}

TEST_F(KbriefDbTest, AStoredHarvestYearOutsideTheOfferedOnesShowsAsItIs)
{
    // 2001 lies before 2006, the first harvest year offered for choice. The grid must still show
    // the stored year and not an empty cell.
    exec("UPDATE KBPARTIJEN SET OOGSTJAAR = 2001 WHERE ID = 12");
    exec("UPDATE KBPARTIJEN SET OOGSTJAAR = 2024 WHERE ID = 11");
    openLetter(1);
    QStringList shown;
    for (int row : Child<TGridView>(*form, "KPpartijencxGrid")->rows())
        shown << Child<TGridView>(*form, "KPpartijencxGrid")->cellText(row, QStringLiteral("Oogstjaar"));
    EXPECT_EQ(s(shown.join(QLatin1Char(','))), "2024,2001");
}

TEST_F(KbriefDbTest, ChangedLotsThatFailTheChecksKeepTheLotsTabInsteadOfTheNotes)
{
    openLetter(1); // lot 12 has neither product code nor size
    // The cursor stands on a complete lot, so the refusal can only come from a check that looks at
    // the other lots as well.
    ASSERT_TRUE(
        Child<TQuery>(*form, "qryEditKBpartijen")->Locate(QStringLiteral("ID"), 11)); // complete itself
    form->SetKBrieven_or_partijen_changed(true);
    // The return value is true although the window stays on the lots tab. A caller cannot read it
    // as proof that the requested page is showing; the current widget tells that.
    EXPECT_TRUE(form->ChangePage(Child<QWidget>(*form, "AflevNotasTabSheet")));
    EXPECT_EQ(Child<QTabWidget>(*form, "PageControl3")->currentWidget(),
              Child<QWidget>(*form, "GenTabSheet"));
    EXPECT_FALSE(form->DoReopenNotaTabsheet());
    // The failed checks must not end the window as if OK had been pressed.
    EXPECT_NE(form->result(), int(mrOk));
}

TEST_F(KbriefDbTest, SellUnitQuantitiesConvertBothWays)
{
    openLetter(1);
    ASSERT_TRUE(Child<TQuery>(*form, "qryEditKBpartijen")->Locate(QStringLiteral("ID"), 12));
    // No conversion is called here. Setting a field in the edited row is enough for the window to
    // work out the other quantity, unlike the rules' own test, which calls the two methods.
    Child<TQuery>(*form, "qryEditKBpartijen")->Edit();
    lot("SellUnitCode")->SetAsInteger(18);
    lot("SELLUNITQTY")->SetAsFloat(2.5);
    EXPECT_DOUBLE_EQ(lot("QtyVerkocht")->AsFloat(), 2500);
    // The new unit recounts the pieces first; the 2500 set next then gives 2500 / 100 = 25 sell
    // units.
    lot("SellUnitCode")->SetAsInteger(19);
    lot("QtyVerkocht")->SetAsFloat(2500);
    EXPECT_DOUBLE_EQ(lot("SELLUNITQTY")->AsFloat(), 25);
}

TEST_F(KbriefDbTest, NewLotsTakeTheFirstFreeNumberHarvestYearAndPriceUnit)
{
    exec("UPDATE KBPARTIJEN SET KBPARTIJNR = 4 WHERE ID = 12");
    // The numbers in use are now 1, 4 and 2, so the first free one is 3, neither the highest plus
    // one nor the number of lots plus one.
    exec("INSERT INTO KBPARTIJEN (ID, ID_KOOPBRIEF, KBPARTIJNR) VALUES (16, 1, 2)");
    openLetter(1);
    form->AppendLot();
    EXPECT_EQ(lot("KBpartijnr")->AsInteger(), 3);
    EXPECT_EQ(lot("Oogstjaar")->AsInteger(), 2024);
    EXPECT_EQ(lot("PriceUnitCode")->AsInteger(), 18);
    // The row is still being added here, since the copy from lot 1 did not post it as it does for
    // a direct letter.
    Child<TQuery>(*form, "qryEditKBpartijen")->Cancel();
}

TEST_F(KbriefDbTest, ConditionsTabSetsEveryLotsDates)
{
    // Both lots get the same harvest year and the same old delivery date, so a date that changes
    // on only one of them shows up in the joined text.
    exec("UPDATE KBPARTIJEN SET OOGSTJAAR = 2023, LEVDATETIME = '2024-05-01' WHERE ID_KOOPBRIEF = 1");
    openLetter(1);
    // Walks the window's own lots query and leaves its cursor at the end. It sees the changes that
    // are not yet committed.
    const auto dates = [this](const char *field) {
        QStringList out;
        for (Child<TQuery>(*form, "qryEditKBpartijen")->First();
             !Child<TQuery>(*form, "qryEditKBpartijen")->Eof();
             Child<TQuery>(*form, "qryEditKBpartijen")->Next())
            out << lot(field)->AsDateTime().toQDate().toString(Qt::ISODate);
        return out.join(QLatin1Char(','));
    };
    form->LevCondComboBoxChange(6); // "Voor of op 15 december "
    EXPECT_EQ(s(dates("LEVDATETIME")), "2023-12-15,2023-12-15");
    form->LevCondComboBoxChange(0); // "Direct": the order date
    EXPECT_EQ(s(dates("LEVDATETIME")), "2024-03-01,2024-03-01");

    // Closing the valuta calendar on a date: every lot, payment condition none, empty text.
    form->ValDatumCloseUp(TDateTime::fromQDate(QDate(2024, 9, 30)));
    EXPECT_EQ(s(dates("ValutaDate")), "2024-09-30,2024-09-30");
    // Picking a date by hand replaces the payment condition, so each lot's index goes to -1 and
    // the label above the date is emptied.
    for (Child<TQuery>(*form, "qryEditKBpartijen")->First();
         !Child<TQuery>(*form, "qryEditKBpartijen")->Eof(); Child<TQuery>(*form, "qryEditKBpartijen")->Next())
        EXPECT_EQ(lot("PayCondIndex")->AsInteger(), -1);
    EXPECT_EQ(s(Child<QLabel>(*form, "BetCondStaticText")->text()), "");
    EXPECT_EQ(Child<QDateTimeEdit>(*form, "ValDatumcxDateEdit")->date(), QDate(2024, 9, 30));
    // Nothing is stored before OK.
    EXPECT_EQ(committed("SELECT COUNT(*) FROM KBPARTIJEN WHERE VALUTADATE IS NOT NULL").toInt(), 0);
}

TEST_F(KbriefDbTest, DifferingLotsLeaveTheDateEmptyAndSayVariabelOnlyForPaymentConditions)
{
    const struct
    {
        // Lot 11 keeps delivery on 1 January 2020 and payment condition 3. Both cases give lot 12
        // another delivery date, but only the second gives it another payment condition.
        const char *lot12;
        const char *text;
    } cases[] = {
        {"LEVDATETIME = '2024-06-01', PAYCONDINDEX = 3", "30 dgn na factuurdatum"},
        {"LEVDATETIME = '2024-06-01', PAYCONDINDEX = 1", "variabel"},
    };
    for (const auto &c : cases) {
        exec(QStringLiteral("UPDATE KBPARTIJEN SET ") + QString::fromLatin1(c.lot12) +
             QStringLiteral(" WHERE ID = 12"));
        openLetter(1);
        // A QDateTimeEdit always holds some date. Its minimum serves as the empty state, so that
        // is the value compared when the lots do not share a date.
        EXPECT_EQ(Child<QDateTimeEdit>(*form, "LevDatumcxDateEdit")->dateTime(),
                  Child<QDateTimeEdit>(*form, "LevDatumcxDateEdit")->minimumDateTime());
        EXPECT_EQ(s(Child<QLabel>(*form, "BetCondStaticText")->text()), c.text);
        // Closing ends the window's transaction, so the next case reads lot 12 with its new
        // values.
        closeForm();
    }
}

TEST_F(KbriefDbTest, ANewLotCopiesLotOnesConditionsButLotOneAndASingleLotCopyNothing)
{
    // Lot 13 is the only lot of letter 3 and gets values that can be recognised in the new lot.
    exec("UPDATE KBPARTIJEN SET OPM = 'eerste', CONDCODES = 'C1', QTYPERFUSTVOORK = 50, TEELTWIJZE = 2 "
         "WHERE ID = 13");
    exec("INSERT INTO KBP_CONDITIES (ID, CODE, ID_KBPARTIJEN) VALUES (1, 5, 13)");
    exec("INSERT INTO KBP_PAYCONDITIES (ID, CODE, ID_KBPARTIJEN) VALUES (1, 7, 13)");
    // The copied rows draw their IDs from these generators, which must stay clear of the rows
    // inserted above with ID 1.
    exec("SET GENERATOR KBP_CONDITIES_ID_GEN TO 100");
    exec("SET GENERATOR KBP_PAYCONDITIES_ID_GEN TO 100");
    // The tab is set before the letter opens, because openLetter uses it to choose the list to
    // search and the kind of letter.
    mainForm.tab = 1;
    openLetter(3); // direct delivery
    // The window is not shown in this test, so isVisible would be false for each child.
    // isVisibleTo asks whether the box would show if the window did.
    ASSERT_TRUE(Child<QCheckBox>(*form, "CopyConditionsCheckBox")->isVisibleTo(form.get()));
    ASSERT_TRUE(Child<QCheckBox>(*form, "CopyConditionsCheckBox")->isChecked());
    // Lot 1 of a letter of one lot copies nothing.
    EXPECT_FALSE(form->CopyAllConditionsAndOpmFromFirstPartij());

    form->AppendLot();
    // With the box checked, adding the lot also copies from lot 1 and posts, so the new row is
    // already stored in the transaction and has its ID.
    EXPECT_EQ(Child<TQuery>(*form, "qryEditKBpartijen")->State(), TDataSetState::dsBrowse);
    EXPECT_EQ(lot("KBpartijnr")->AsInteger(), 2);
    EXPECT_EQ(s(lot("OPM")->AsString()), "eerste");
    EXPECT_EQ(s(lot("CONDCODES")->AsString()), "C1");
    EXPECT_DOUBLE_EQ(lot("Qtyperfustvoork")->AsFloat(), 50);
    const qint64 newLot = lot("ID")->AsLargeInt();
    // Counts inside the window's transaction, where the new rows are. The codes 5 and 7 cover both
    // tables, as each holds just one of the two.
    const auto count = [&](const char *table, qint64 id) {
        return TFbStatement::selectValue(form->EditKbriefFDTransaction(),
                                         QStringLiteral("SELECT COUNT(*) FROM ") +
                                             QString::fromLatin1(table) +
                                             QStringLiteral(" WHERE ID_KBPARTIJEN = :ID AND CODE IN (5, 7)"),
                                         {{QStringLiteral("ID"), id}})
            .toInt();
    };
    EXPECT_EQ(count("KBP_CONDITIES", newLot), 1);
    EXPECT_EQ(count("KBP_PAYCONDITIES", newLot), 1);

    // Lot 1 itself copies nothing, with two lots either.
    ASSERT_TRUE(Child<TQuery>(*form, "qryEditKBpartijen")->Locate(QStringLiteral("ID"), 13));
    EXPECT_FALSE(form->CopyAllConditionsAndOpmFromFirstPartij());
    // A count of 1 shows that lot 1 was not copied onto itself, which could have doubled its row
    // or removed it.
    EXPECT_EQ(count("KBP_CONDITIES", 13), 1);
}

TEST_F(KbriefDbTest, AReadOnlyEdibulbLetterStillLetsTheStockColumnsBeEdited)
{
    // Without edit rights the columns that tie a lot to stock stay open, while price, quantity and
    // product are closed.
    openLetter(4, false);
    const struct
    {
        const char *column;
        bool editable;
    } cases[] = {{"ID_CSIZES", true},        {"ID_CDATA", true},         {"Teeltwijze", true},
                 {"FUSTCODEVOORKEUR", true}, {"Qtyperfustvoork", true},  {"ALTSIZECODE", true},
                 {"SELLUNITPRICE", false},   {"PRODUCTCODENAAM", false}, {"QtyVerkocht", false},
                 {"STUKSPRICE", false},      {"Partijprijsverk", false}};
    for (const auto &c : cases) {
        TGridColumn *col = Child<TGridView>(*form, "KPpartijencxGrid")->column(QString::fromLatin1(c.column));
        // A misspelt or missing column would give a null pointer, so the test stops here before it
        // is used.
        ASSERT_TRUE(col) << c.column;
        EXPECT_EQ(!col->readOnly(), c.editable) << c.column;
    }
    EXPECT_EQ(
        s(Child<TGridView>(*form, "KPpartijencxGrid")->column(QStringLiteral("ARTIKELOMSCHR"))->caption()),
        "Omschr. in order");
    EXPECT_FALSE(Child<QGroupBox>(*form, "LevGroupBox")->isEnabled());
    EXPECT_EQ(s(Child<QGroupBox>(*form, "LevGroupBox")->title()), "Levering");
    EXPECT_FALSE(
        Child<TDBNavigator>(*form, "KBpartijencxDBNavigator")->Button(TNavigateBtn::nbAppend)->isVisible());
    // The same letter is opened again with edit rights. Closing first makes the window set up its
    // columns anew, so the second half also shows that the read-only state is undone.
    closeForm();

    openLetter(4, true);
    EXPECT_FALSE(
        Child<TGridView>(*form, "KPpartijencxGrid")->column(QStringLiteral("SELLUNITPRICE"))->readOnly());
    // The caption depends on the edit right too: the same column reads "Omschr. in order" when
    // read-only and "Eigen naam" when it can be edited.
    EXPECT_EQ(
        s(Child<TGridView>(*form, "KPpartijencxGrid")->column(QStringLiteral("ARTIKELOMSCHR"))->caption()),
        "Eigen naam");
    EXPECT_TRUE(Child<QGroupBox>(*form, "LevGroupBox")->isEnabled());
}

TEST_F(KbriefDbTest, ValidationNamesTheFirstMissingFieldAndReturnsToTheFocusedLot)
{
    // Lot 12 is completed so that the new lot 16, which has a size but no product, is the only
    // incomplete one.
    exec("UPDATE KBPARTIJEN SET PRODUCTCODE = 1001, SIZECODE = 10 WHERE ID = 12");
    exec("INSERT INTO KBPARTIJEN (ID, ID_KOOPBRIEF, KBPARTIJNR, SIZECODE) VALUES (16, 1, 3, 10)");
    openLetter(1);
    ASSERT_TRUE(Child<TQuery>(*form, "qryEditKBpartijen")->Locate(QStringLiteral("ID"), 11));
    // The check starts from another tab and another lot than the faulty one. It must bring back
    // the lots tab, yet leave the cursor on lot 11.
    Child<QTabWidget>(*form, "PageControl3")->setCurrentWidget(Child<QWidget>(*form, "CondTabSheet"));
    EXPECT_FALSE(form->ValidateKB());
    // last() may not be called on an empty list, so the test stops here if no message was shown.
    ASSERT_FALSE(messages->shown.isEmpty());
    EXPECT_EQ(
        s(messages->shown.last().text),
        "Error AVB 5\r\nAlle verplichte (witte) velden nog niet (correct) ingevuld!\r\n\r\nVeld = Cultivar");
    EXPECT_EQ(Child<QTabWidget>(*form, "PageControl3")->currentWidget(),
              Child<QWidget>(*form, "GenTabSheet"));
    EXPECT_EQ(lot("ID")->AsLargeInt(), 11);

    // A complete letter whose number is blank names the number; with the number all pass.
    exec("UPDATE KBPARTIJEN SET PRODUCTCODE = 1001 WHERE ID = 16");
    closeForm();
    openLetter(1);
    TDataSet *letter = module().qryKBrieven;
    letter->Edit();
    // Two blanks count as no number, so the check cannot be a plain test for an empty text.
    letter->FieldByName(QStringLiteral("Koopbriefnr"))->SetAsString(QStringLiteral("  "));
    EXPECT_FALSE(form->ValidateKB());
    EXPECT_TRUE(messages->shown.last().text.endsWith(QStringLiteral("Veld = Koopbriefnr.")));
    letter->FieldByName(QStringLiteral("Koopbriefnr"))->SetAsString(QStringLiteral("KB1"));
    EXPECT_TRUE(form->ValidateKB());
    // The letter was only edited to test the check, so the change is dropped without a post.
    letter->Cancel();
}

TEST_F(KbriefDbTest, ALetterWithoutLotsOrALotWithoutProductCodeIsRefused)
{
    openLetter(2);
    EXPECT_FALSE(form->ValidateKB());
    // A letter without lots gets a message of its own instead of the one that names a missing
    // field.
    EXPECT_EQ(s(messages->shown.last().text), "Geen Partijen ingevuld");
    closeForm();

    // The product code is asked before the size; the lots tab is not left meanwhile.
    exec("INSERT INTO KBPARTIJEN (ID, ID_KOOPBRIEF, KBPARTIJNR) VALUES (16, 2, 1)");
    openLetter(2);
    EXPECT_EQ(s(form->FirstMissingRequiredField()), "Cultivar");
    // Here ChangePage returns false and the tab stays, because there is a lot and it is
    // incomplete. A letter with no lots may change tab.
    EXPECT_FALSE(form->ChangePage(Child<QWidget>(*form, "CondTabSheet")));
    EXPECT_TRUE(messages->shown.last().text.endsWith(QStringLiteral("Veld = Cultivar")));
    EXPECT_EQ(Child<QTabWidget>(*form, "PageControl3")->currentWidget(),
              Child<QWidget>(*form, "GenTabSheet"));
    QString extra;
    // The further checks have nothing against this letter, so the refusal rests on the missing
    // product code alone.
    EXPECT_TRUE(form->OtherValidate(extra));
}

TEST_F(KbriefDbTest, ABlankNumberKeepsTheTabsDisabled)
{
    openLetter(1);
    EXPECT_TRUE(Child<QTabWidget>(*form, "PageControl3")->isEnabled());
    // The text is set in the edit and not posted, so the tabs must follow the control's content at
    // once.
    Child<TDBEdit>(*form, "KbriefNrDBedit")->setText(QString());
    EXPECT_FALSE(Child<QTabWidget>(*form, "PageControl3")->isEnabled());
    EXPECT_EQ(s(form->toolTip()), "Voer eerst Koopbriefnr en Via in alvorens gegevens in te vullen");
}

TEST_F(KbriefDbTest, AStockLinkOnADirectLetterTakesItsCodesAndANewSizeClearsIt)
{
    mainForm.tab = 1;
    openLetter(3);
    // The stock row gets a product code of its own, so the code that appears in the lot can be
    // traced to it.
    exec("UPDATE CDATA SET BOLPRODUCTCODE = 1001 WHERE ID = 1");
    EXPECT_EQ(form->OpenKbriefStockMatchBySize(false), 1);
    Child<TQuery>(*form, "qryEditKBpartijen")->Edit();
    // Setting this one link fills three other fields: product 1001, size 11 and the stock row's ID
    // 1. No method is called in between.
    lot("ID_CSIZES")->SetAsInteger(11);
    EXPECT_EQ(lot("PRODUCTCODE")->AsInteger(), 1001);
    EXPECT_EQ(lot("SIZECODE")->AsInteger(), 11);
    EXPECT_EQ(lot("ID_CDATA")->AsInteger(), 1);
    Child<TQuery>(*form, "qryEditKBpartijen")->Post();
    EXPECT_EQ(s(lot("CDSOURCE")->AsString()), "A"); // re-read with the joined stock
    // The filtered list: the lot's product and size, or its own link.
    EXPECT_EQ(form->OpenKbriefStockMatchBySize(true), 1);

    // A stock row that is not there clears the linked codes; a new size clears the link.
    Child<TQuery>(*form, "qryEditKBpartijen")->Edit();
    // No stock row has size ID 999. The lot must not keep the codes taken from the previous link,
    // so both become null.
    lot("ID_CSIZES")->SetAsInteger(999);
    EXPECT_TRUE(lot("PRODUCTCODE")->IsNull());
    EXPECT_TRUE(lot("SIZECODE")->IsNull());
    lot("ID_CSIZES")->SetAsInteger(11);
    // The link is restored first, so its loss can only come from choosing size 10, which no longer
    // agrees with the linked size 11.
    lot("SIZECODE")->SetAsInteger(10);
    EXPECT_TRUE(lot("ID_CSIZES")->IsNull());
    Child<TQuery>(*form, "qryEditKBpartijen")->Cancel();
}

TEST_F(KbriefDbTest, OkPostsTheLetterWithItsRewrittenStatus)
{
    openLetter(1);
    exec("UPDATE KBPARTIJEN SET SIZECODE = 10, PRODUCTCODE = 1001 WHERE ID = 12");
    // The lot was completed after the letter had been opened, so the window's query must read it
    // again or OK would find it incomplete.
    Child<TQuery>(*form, "qryEditKBpartijen")->Refresh();
    Child<QCheckBox>(*form, "TestberichtCheckBox")->setChecked(true);
    form->OKBtnClick();
    EXPECT_EQ(form->result(), int(mrOk));
    // The status is stored as text and is read back into a set, so the test does not depend on the
    // order of the flags in it.
    const TKBstatus st =
        TAflevDMod::GetKBstatus(module().qryKBrieven->FieldByName(QStringLiteral("Status"))->AsString());
    EXPECT_TRUE(st.Contains(svEKBtest));
    EXPECT_TRUE(st.Contains(svEKBsentoriginal));
    // The transaction is still open after OK, so the test ends it itself. The letter query is
    // taken off it first and so does not stay tied to a transaction that has ended.
    module().qryKBrieven->UseAutoCommit();
    form->EditKbriefFDTransaction().rollback();
}

} // namespace

// The totals tab: Dutch captions, counts and money, and the unit of the piece price.
TEST_F(KbriefDbTest, TheTotalsTabShowsDutchCaptionsCountsMoneyAndThePriceUnit)
{
    exec(QStringLiteral("UPDATE KBPARTIJEN SET QTYVERKOCHT = 50000, QTYUNIT = NULL WHERE ID = 11"));
    openLetter(1);
    TGridView *totals = Child<TGridView>(*form, "TotalsPartijencxGrid");
    for (TGridView *grid : {totals, Child<TGridView>(*form, "TotalsNotascxGrid")})
        for (const QString &name : grid->visibleColumns()) {
            const TGridColumn *c = grid->column(name);
            ASSERT_TRUE(c) << s(name);
            // A caption equal to its own capitals is taken for a bare field name, so each visible
            // column of both grids needs a caption with at least one small letter.
            EXPECT_NE(c->caption(), c->caption().toUpper()) << s(c->caption()); // no raw field name
        }
    EXPECT_EQ(s(totals->column(QStringLiteral("ARTIKELOMSCHR"))->caption()), "Omschrijving");
    EXPECT_EQ(s(totals->column(QStringLiteral("QTYRETOUR"))->caption()), "Retour");
    // The test does not assume an order of the rows. It looks for lot 1, and as there are two rows
    // the other one is 1 - row.
    const int row = totals->cellText(0, QStringLiteral("KBpartijnr")) == QStringLiteral("1") ? 0 : 1;
    // 50.000 pieces at 250 per 1000: 12.500,00; delivered 370.
    EXPECT_EQ(s(totals->cellText(row, QStringLiteral("QtyVerkocht"))), "50.000");
    EXPECT_EQ(s(totals->cellText(row, QStringLiteral("Partijprijsverk"))), "12.500,00");
    // The delivered pieces use the same price as the sold ones: 370 x 250 / 1000 = 92.50, shown
    // with a decimal comma.
    EXPECT_EQ(s(totals->cellText(row, QStringLiteral("Partijprijslev"))), "92,50");
    // A lot without a quantity unit is priced by the piece, never by the kilogram.
    EXPECT_NE(s(totals->cellText(row, QStringLiteral("PriceUnit"))), "Kg");
    EXPECT_EQ(s(totals->cellText(1 - row, QStringLiteral("PriceUnit"))), "Kg"); // lot 12 is in kilograms
}

TEST_F(KbriefDbTest, TheEmptyDeliveryAndPaymentDatePickersOpenOnTodayAndFillNothing)
{
    // Lot 11 is delivered on 1 Jan 2020, lot 12 has no date: both edits are empty.
    openLetter(1);
    // The popup and its mouse clicks need a window that is really on screen, so the test waits
    // until it is exposed.
    form->show();
    Child<QTabWidget>(*form, "PageControl3")->setCurrentWidget(Child<QWidget>(*form, "CondTabSheet"));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    const QDate today = QDate::currentDate();
    // A null date is written as "-", so an untouched lot can be told from one that was given some
    // date.
    const auto lotDates = [this](const char *field) {
        QStringList out;
        for (Child<TQuery>(*form, "qryEditKBpartijen")->First();
             !Child<TQuery>(*form, "qryEditKBpartijen")->Eof();
             Child<TQuery>(*form, "qryEditKBpartijen")->Next())
            out << (lot(field)->IsNull() ? QStringLiteral("-")
                                         : lot(field)->AsDateTime().toQDate().toString(Qt::ISODate));
        return out.join(QLatin1Char(','));
    };
    for (QDateTimeEdit *edit : {Child<QDateTimeEdit>(*form, "LevDatumcxDateEdit"),
                                Child<QDateTimeEdit>(*form, "ValDatumcxDateEdit")}) {
        ASSERT_EQ(edit->dateTime(), edit->minimumDateTime()) << s(edit->objectName());
        ASSERT_TRUE(DatePopupDriver::Open(edit)) << s(edit->objectName());
        // The edit holds its minimum date as the empty value, yet the calendar must not open on
        // that month but on today's.
        EXPECT_EQ(edit->calendarWidget()->yearShown(), today.year()) << s(edit->objectName());
        EXPECT_EQ(edit->calendarWidget()->monthShown(), today.month());
        // Opening the calendar on today must not put today into the edit, and neither must closing
        // it with Escape.
        EXPECT_EQ(edit->dateTime(), edit->minimumDateTime()) << s(edit->objectName());
        ASSERT_TRUE(DatePopupDriver::Escape(edit));
        EXPECT_EQ(edit->dateTime(), edit->minimumDateTime()) << s(edit->objectName());
        // The lots are checked as well as the edit: lot 11 keeps its date and lot 12 stays null,
        // so nothing was written behind an empty edit.
        EXPECT_EQ(s(lotDates("LEVDATETIME")), "2020-01-01,-") << s(edit->objectName());
        EXPECT_EQ(s(lotDates("ValutaDate")), "-,-") << s(edit->objectName());
    }
    // A picked day goes to every lot.
    ASSERT_TRUE(DatePopupDriver::Open(Child<QDateTimeEdit>(*form, "ValDatumcxDateEdit")));
    // Day 15 exists in each month, so the test works whatever today is. The calendar shows the
    // current month, which gives the expected date.
    ASSERT_TRUE(DatePopupDriver::ClickDay(Child<QDateTimeEdit>(*form, "ValDatumcxDateEdit"), 15));
    const QString picked = QDate(today.year(), today.month(), 15).toString(Qt::ISODate);
    EXPECT_EQ(s(lotDates("ValutaDate")), s(picked + u',' + picked));
    form->hide();
}

TEST_F(KbriefDbTest, TheSettingsWindowsOkMakesTheOpenLetterReadItsSettingsAgain)
{
    // The settings window with a settings store of its own.
    TRegForm store;
    // RegForm and AflOptForm are global pointers that here point at local objects.
    RegForm = &store;
    TAflOptForm settingsWindow(conn);
    AflOptForm = &settingsWindow;
    // Declared after both objects, the guard runs before they are destroyed, also when an ASSERT
    // leaves the test early, so the globals do not point at dead objects.
    const auto noWindow = qScopeGuard([] {
        AflOptForm = nullptr;
        RegForm = nullptr;
    });
    TNotaForm noteWindow(module(), nullptr, &settings);
    TAflevDMod &m = module();
    // Reads through the module's open table and not from the database, so it shows whether the
    // application has read the changed row again.
    const auto description = [&m](int code) {
        return m.tbAllCondities->Lookup(QStringLiteral("Code"), code, QStringLiteral("Omschrijving"))
            .toString();
    };
    const struct
    {
        QPushButton *button;
        bool ok;
    } cases[] = {{Child<QPushButton>(*form, "InstBtn"), false},
                 {Child<QPushButton>(*form, "InstBtn"), true},
                 {Child<QPushButton>(noteWindow, "InstBtn"), true}};
    for (const auto &c : cases) {
        const QString name = c.button == Child<QPushButton>(*form, "InstBtn") ? QStringLiteral("letter")
                                                                              : QStringLiteral("note");
        // Each case starts from the old text and an unfiltered list, so what an earlier case
        // loaded cannot make this one pass.
        exec("UPDATE CONDITIES SET \"Omschrijving\" = 'Oud' WHERE \"Code\" = 6");
        settings.WriteBool(QStringLiteral("ActiveEANcomOnly"), false);
        openLetter(1);
        ASSERT_EQ(s(description(6)), "Oud");
        ASSERT_FALSE(m.qryEANcom->Filtered());
        // What the user changes meanwhile, committed with the window's OK.
        QTimer::singleShot(0, &settingsWindow, [&] {
            // The stored data changes in the cancelled case too. That the letter then still shows
            // "Oud" proves that only OK makes it read again.
            exec("UPDATE CONDITIES SET \"Omschrijving\" = 'Klasse II' WHERE \"Code\" = 6");
            settings.WriteBool(QStringLiteral("ActiveEANcomOnly"), true);
            if (c.ok)
                settingsWindow.accept();
            else
                settingsWindow.reject();
            // A refused OK fails the test instead of leaving the window open.
            if (settingsWindow.isVisible()) settingsWindow.QDialog::done(QDialog::Rejected);
        });
        c.button->click();
        EXPECT_EQ(s(description(6)), c.ok ? "Klasse II" : "Oud") << s(name) << c.ok;
        EXPECT_EQ(m.qryEANcom->Filtered(), c.ok) << s(name) << c.ok;
        EXPECT_TRUE(settingsWindow.AutoBoek->isEnabled());
        closeForm();
    }
}

TEST_F(KbriefDbTest, TheStockListsHoldTheLettersOwnSizesWithTheSumsOfTheWholeList)
{
    for (const char *sql : StockSumsRows)
        exec(QString::fromUtf8(sql));
    // Each value reads sold, a bar, then delivered: 320 + 15 = 335 for size 11 and 50 + 14 = 64
    // for size 12.
    const QMap<QString, QString> sums = StockSums(conn, 100);
    // Size 11: lot 11 sold 1,000; delivered 320 without an own size, 15 with size 11 as its own.
    // Size 12: lot 14 sold 20; delivered 50 with size 12 as its own, 14 through lot 14.
    ASSERT_EQ(sums, (QMap<QString, QString>{{"11", "1000|335"}, {"12", "20|64"}}));
    TQuery *sizes = Child<TQuery>(*form, "qryCdataMatchingProductCodeAndSize");
    TQuery *cultivars = Child<TQuery>(*form, "qryCdataMatchingProductCode");
    const struct
    {
        qint64 letter = 0;
        QStringList sizes, cultivars;
    } cases[] = {{1, {"11"}, {}}, {4, {"12"}, {}}, {2, {}, {}}};
    // Letter 1 must show only size 11 and letter 4 only size 12, while letter 2, without lots,
    // shows none. No letter here has a lot linked to a cultivar alone.
    for (const auto &c : cases) {
        openLetter(c.letter);
        const QMap<QString, QString> shown = StockRows(*sizes, QStringLiteral("IDCSIZES"));
        EXPECT_EQ(shown.keys(), c.sizes) << c.letter;
        EXPECT_EQ(StockRows(*cultivars, QStringLiteral("IDCDATA")).keys(), c.cultivars) << c.letter;
        // The whole list, as the unfiltered drop-down reads it, has the same rows for them.
        EXPECT_EQ(form->OpenKbriefStockMatchBySize(false), 2);
        const QMap<QString, QString> whole = StockRows(*sizes, QStringLiteral("IDCSIZES"));
        // Filtering may leave rows out but must not change their sums, so each remaining row is
        // compared with its twin in the whole list.
        for (const QString &size : c.sizes)
            EXPECT_EQ(shown.value(size), whole.value(size)) << c.letter;
        EXPECT_EQ(StockListSums(*sizes, QStringLiteral("IDCSIZES"), true), sums);
        EXPECT_EQ(form->OpenKbriefStockMatch(false), 1);
        closeForm();
    }

    // A lot linked to another size: the list follows once the lot is posted.
    openLetter(1);
    ASSERT_TRUE(Child<TQuery>(*form, "qryEditKBpartijen")->Locate(QStringLiteral("ID"), 12));
    Child<TQuery>(*form, "qryEditKBpartijen")->Edit();
    // Lot 12 had no stock size before, so its link adds a second size to the letter's list. The
    // list is read after the post, when it follows.
    lot("ID_CSIZES")->SetAsInteger(12);
    Child<TQuery>(*form, "qryEditKBpartijen")->Post();
    EXPECT_EQ(StockRows(*sizes, QStringLiteral("IDCSIZES")).keys(), (QStringList{"11", "12"}));
    // With lot 12's 50 sold and 50 delivered, in the window's transaction.
    EXPECT_EQ(StockListSums(*sizes, QStringLiteral("IDCSIZES"), true).value("12"), "70|114");
    // Linked to the cultivar alone (which drops its size): the cultivar list follows.
    Child<TQuery>(*form, "qryEditKBpartijen")->Edit();
    lot("ID_CDATA")->SetAsInteger(1);
    Child<TQuery>(*form, "qryEditKBpartijen")->Post();
    EXPECT_EQ(StockRows(*cultivars, QStringLiteral("IDCDATA")).keys(), QStringList{"1"});
}

// A letter without lots changes tab without a word; it is checked when it is saved.
TEST_F(KbriefDbTest, ALetterWithoutLotsChangesTabAndIsCheckedOnSave)
{
    // With no lot there is no incomplete one to hold the user back, so the tabs change both ways
    // without a message. Saving is where the absence of lots is refused.
    openLetter(2);
    EXPECT_TRUE(form->ChangePage(Child<QWidget>(*form, "CondTabSheet")));
    EXPECT_TRUE(form->ChangePage(Child<QWidget>(*form, "GenTabSheet")));
    EXPECT_TRUE(messages->shown.isEmpty());
    EXPECT_FALSE(form->ValidateKB());
    EXPECT_EQ(s(messages->shown.last().text), "Geen Partijen ingevuld");
}

// A new lot is sold and priced in the standard unit; a new sell unit counts the pieces anew, a new
// price unit the lot's price, and a quantity without a sell unit is said to have none.
TEST_F(KbriefDbTest, UnitsOfANewLotAndTheirChanges)
{
    openLetter(1);
    form->AppendLot();
    EXPECT_EQ(lot("SellUnitCode")->AsInteger(), 18);
    EXPECT_EQ(lot("PriceUnitCode")->AsInteger(), 18);
    // The new row is cancelled before the test moves to lot 11, so it is not posted by the move.
    Child<TQuery>(*form, "qryEditKBpartijen")->Cancel();

    ASSERT_TRUE(Child<TQuery>(*form, "qryEditKBpartijen")->Locate(QStringLiteral("ID"), 11));
    Child<TQuery>(*form, "qryEditKBpartijen")->Edit(); // 1000 pieces at 250 per 1000
    lot("SellUnitCode")->SetAsInteger(18);
    lot("SELLUNITQTY")->SetAsFloat(2.5);
    // 2.5 thousands are 2500 pieces, and 2500 x 250 / 1000 = 625.
    EXPECT_DOUBLE_EQ(lot("Partijprijsverk")->AsFloat(), 625);
    lot("SellUnitCode")->SetAsInteger(19);
    // The quantity of 2.5 stays and only the pieces follow the new unit: 2.5 x 100 = 250.
    EXPECT_DOUBLE_EQ(lot("QtyVerkocht")->AsFloat(), 250);
    lot("PriceUnitCode")->SetAsInteger(19);
    // The price now counts per 100, so 250 pieces x 250 / 100 is 625 again. The same amount as
    // before comes from other numbers.
    EXPECT_DOUBLE_EQ(lot("Partijprijsverk")->AsFloat(), 625);
    lot("SELLUNITPRICE")->SetAsFloat(30);
    // 250 pieces at 30 per 100 make 75, and the price of one piece after the post is 30 / 100 =
    // 0.3.
    EXPECT_DOUBLE_EQ(lot("Partijprijsverk")->AsFloat(), 75);
    Child<TQuery>(*form, "qryEditKBpartijen")->Post();
    EXPECT_DOUBLE_EQ(lot("STUKSPRICE")->AsFloat(), 0.3);
    EXPECT_TRUE(messages->shown.isEmpty());

    Child<TQuery>(*form, "qryEditKBpartijen")->Edit();
    lot("SellUnitCode")->Clear();
    lot("QtyVerkocht")->SetAsFloat(30);
    // The message about the missing unit is awaited through the event loop, so pending events are
    // handled before the list is examined.
    QApplication::processEvents();
    // Just one message is allowed, although two fields were changed one after the other.
    ASSERT_EQ(messages->shown.size(), 1);
    EXPECT_TRUE(messages->shown[0].text.startsWith(QStringLiteral("Partij 1 heeft geen verkoopeenheid")));
}

// "Klik hier om nieuwe afleveringsnota toe te voegen" opens the note window on a new note; a
// cancelled note adds nothing.
TEST_F(KbriefDbTest, TheNotesNewRowLineOpensANewNote)
{
    openLetter(1);
    TGridView *notes = Child<TGridView>(*form, "NotascxGrid");
    EXPECT_TRUE(notes->newRowVisible());
    EXPECT_EQ(s(notes->newRowText()), "Klik hier om nieuwe afleveringsnota toe te voegen");
    QList<qint64> opened;
    notaForms.make = [this](TAflevDMod &owner) {
        return std::make_unique<TNotaForm>(owner, nullptr, &settings);
    };
    // The seam stands in for the modal window: it notes which note was asked for and returns 0,
    // which is not OK and so counts as cancelled.
    TNotaForm::TestSeams.ShowModal = [&](TNotaForm &f) {
        opened << f.NotaID;
        return 0;
    };
    // The seam outlives the test while its lambda refers to local variables, so it is cleared on
    // each way out.
    const auto noSeam = qScopeGuard([] { TNotaForm::TestSeams.ShowModal = nullptr; });
    form->resize(1000, 700);
    Child<QTabWidget>(*form, "PageControl3")->setCurrentWidget(Child<QWidget>(*form, "AflevNotasTabSheet"));
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    const int before = module().qryKBriefNotas->RecordCount();
    // Focusing makes the new-row line the current index. Its rectangle then gives the point for a
    // real mouse click.
    ASSERT_TRUE(notes->focusNewRow());
    const QRect line = notes->treeView()->visualRect(notes->treeView()->currentIndex());
    QTest::mouseClick(notes->treeView()->viewport(), Qt::LeftButton, Qt::NoModifier, line.center());
    // One entry means that the click opened the window once, and -1 is the ID given for a note
    // that does not exist yet.
    EXPECT_EQ(opened, QList<qint64>{-1});
    EXPECT_EQ(module().qryKBriefNotas->RecordCount(), before);
    form->hide();
}

// Scrolled to the right, the fixed bands "Nr" and "Cultivar" stay at the left, where a click finds
// them.
TEST_F(KbriefDbTest, TheFixedBandsStayInViewScrolledSideways)
{
    openLetter(1);
    // The window is made narrower than its columns, so there is something to scroll.
    form->resize(900, 700);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    TGridView *grid = Child<TGridView>(*form, "KPpartijencxGrid");
    QTreeView *tree = grid->treeView();
    // Turns a column name into the view index of the first lot's cell. The grid's column number is
    // translated by the view model, since the two need not be equal.
    const auto cell = [&](const char *column) {
        const TGridNode *n = grid->gridData().nodeOfSourceRow(0);
        return grid->viewModel()->indexOf(
            n, TGridViewModel::columnOf(grid->gridData().columnIndex(QLatin1String(column))));
    };
    // The place is noted before scrolling and is compared with the place afterwards.
    const QRect number = tree->visualRect(cell("KBpartijnr"));
    tree->scrollTo(cell("OPM"));
    QApplication::processEvents();
    // Without a real scroll the cell would trivially stay where it was and the checks below would
    // prove nothing.
    ASSERT_GT(tree->horizontalScrollBar()->value(), 300);
    EXPECT_EQ(tree->visualRect(cell("KBpartijnr")).left(), number.left());
    // Drawing the column at the left is not enough. A click at its old place must also find it and
    // not the column scrolled beneath it.
    EXPECT_EQ(tree->indexAt(number.center()).column(), cell("KBpartijnr").column());
    const QModelIndex name = cell("PRODUCTCODE");
    EXPECT_EQ(tree->indexAt(tree->visualRect(name).center()).column(), name.column());
    // A scrolled column comes out to the right of the fixed ones.
    tree->scrollTo(cell("Oogstjaar"));
    QApplication::processEvents();
    // A column brought into view has to stop at the right edge of the cultivar column, or the
    // fixed band would cover it.
    EXPECT_GE(tree->visualRect(cell("Oogstjaar")).left(), tree->visualRect(name).right());
    form->hide();
}
