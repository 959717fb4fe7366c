// The main window on a seeded database, connected to the trade data module:
// the letters of the tabs, the lots and notes of the focused letter, the two
// upper views, the agent-party selector, the cultivar search and the caption.
#include "TradeDb.h"

#include "core/QVaflevunit.h"
#include "core/QVglobalDmodRoutines.h"
#include "platform/grid/GridColumn.h"
#include "platform/grid/GridData.h"
#include "platform/grid/GridView.h"
#include "trade/QVaflevTradeLink.h"
#include "trade/TradeTexts.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTabBar>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <gtest/gtest.h>

namespace {

using C = TQVaflevCommand;

// Counts the runs of the commands bound to it.
struct CountingCommands : IQVaflevCommandHandler
{
    int runs = 0;
    void RunCommand(TQVaflevCommand) override { ++runs; }
};

// The lot search without conditions, with the letters as KB and the cultivars as CD, the
// aliases the window's search conditions name.
const QString kSearchScript = QStringLiteral(
    "SELECT KB.ID_QVMASTER, KBP.ID_KOOPBRIEF, KBP.ID,\n"
    "  COALESCE(NULLIF(TRIM(CD.OLDPRODUCTNAAM),''), NULLIF(TRIM(PC.EIGENNAAM),''), PC.CULTIVAR,\n"
    "    PC.PRODUCTNAAM, KBP.ARTIKELOMSCHR) AS PRODUCTDISPLAYNAME\n"
    "FROM KBPARTIJEN KBP\n"
    "JOIN KBRIEVEN KB ON (KB.ID = KBP.ID_KOOPBRIEF)\n"
    "LEFT JOIN PRODUCTCODES PC ON (PC.PRODUCTCODE = KBP.PRODUCTCODE)\n"
    "LEFT JOIN CSIZES CS ON (CS.ID = KBP.ID_CSIZES)\n"
    "LEFT JOIN CDATA CD ON (CD.ID = CS.IDCDATA)");

class QVaflevTradeLinkTest : public TradeDbTest
{
protected:
    void SetUp() override
    {
        TradeDbTest::SetUp();
        if (HasFatalFailure()) return;
        InitQVglobal(SystemBaseFolders());
        QDir(GridLayoutFolder()).removeRecursively();
        // Long statements are split over two lines, not lists missing a comma.
        // NOLINTBEGIN(bugprone-suspicious-missing-comma)
        for (const char *sql : {
                 // Tulips to search: "Tulipa" by its product name, "TULP geel" by its description,
                 // "Mijn tulp" by its own name; one in the purchase letter, one in the other list.
                 "INSERT INTO PRODUCTCODES (PRODUCTCODE, PRODUCTNAAM, EIGENNAAM, ACTIVE) VALUES (1003, "
                 "'Tulipa', '', 1)",
                 "INSERT INTO KBPARTIJEN (ID, ID_KOOPBRIEF, KBPARTIJNR, PRODUCTCODE) VALUES (16, 2, 1, 1003)",
                 "INSERT INTO KBPARTIJEN (ID, ID_KOOPBRIEF, KBPARTIJNR, ARTIKELOMSCHR) VALUES (17, 1, 3, "
                 "'TULP geel')",
                 "INSERT INTO KBPARTIJEN (ID, ID_KOOPBRIEF, KBPARTIJNR, PRODUCTCODE) VALUES (18, 4, 2, 1001)",
                 "INSERT INTO KBPARTIJEN (ID, ID_KOOPBRIEF, KBPARTIJNR, PRODUCTCODE) VALUES (19, 3, 2, 1001)",
                 "UPDATE KBPARTIJEN SET PRODUCTCODE = 1001 WHERE ID = 15",
                 // Document states: letter 4 cancelled, letter 2 changed, lot 12 cancelled, lot 14 changed.
                 "UPDATE KBRIEVEN SET DOCSTATUS = 3 WHERE ID = 4",
                 "UPDATE KBRIEVEN SET DOCSTATUS = 5 WHERE ID = 2",
                 "UPDATE KBPARTIJEN SET PARTIJDOCSTATUS = 3 WHERE ID = 12",
                 "UPDATE KBPARTIJEN SET PARTIJDOCSTATUS = 5 WHERE ID = 14",
             })
            exec(QString::fromUtf8(sql));
        // NOLINTEND(bugprone-suspicious-missing-comma)
    }

    // The window shown and connected to the module.
    struct Window
    {
        std::unique_ptr<TQuivaneMainForm> form;
        std::unique_ptr<TQVaflevTradeLink> link;
        TQuivaneMainForm *operator->() const { return form.get(); }
    };
    // The module is made with the first window (after the test's settings).
    Window window()
    {
        if (!mod)
            mod = std::make_unique<TAflevDMod>(
                conn, TAflevDModLinks{.dsQuivaneMaster = listSource.get(), .Reg = &settings});
        Window w;
        w.form = std::make_unique<TQuivaneMainForm>();
        w.link = std::make_unique<TQVaflevTradeLink>(*w.form, listSource.get(), *mod);
        w.form->show();
        return w;
    }

    // The values of a column over the rows a view shows, top to bottom.
    static QStringList shown(TGridView *view, const QString &field)
    {
        QStringList out;
        for (int r : view->rows())
            out << view->gridData().fieldValue(r, field).toString();
        return out;
    }
    static int rowOf(TGridView *view, const QString &field, const QVariant &value)
    {
        for (int r : view->rows())
            if (view->gridData().fieldValue(r, field).toString() == value.toString()) return r;
        return -1;
    }
    static QString focused(TGridView *view, const QString &field)
    {
        const int r = view->focusedRow();
        return r < 0 ? QString() : view->gridData().fieldValue(r, field).toString();
    }
    // The all-lots query of the sales letters opened again, read two rows at a time.
    void reopenLotsInWindows()
    {
        mod->qryAllSchedKBpartijen->RowsetSize = 2;
        Set_In_or_Verk_Kbrieven(*mod, 0);
        mod->OpenqryAllSchedKBpartijen(-1);
        QApplication::processEvents();
    }
    static void fetchAll(TGridView *view)
    {
        while (view->model()->canFetchMore(QModelIndex()))
            view->model()->fetchMore(QModelIndex());
        QApplication::processEvents();
    }
    // count more lots on letter 1 (IDs from 1000, lot numbers from 10), each of qty sold.
    void addLotsToFirstLetter(int count, int qty)
    {
        for (int i = 0; i < count; ++i)
            exec(QStringLiteral("INSERT INTO KBPARTIJEN (ID, ID_KOOPBRIEF, KBPARTIJNR, QTYVERKOCHT) "
                                "VALUES (%1, 1, %2, %3)")
                     .arg(1000 + i)
                     .arg(10 + i)
                     .arg(qty));
    }
    // The all-lots footer's totals, read apart from the window, have come.
    static void waitForTotals(TGridView *view)
    {
        const auto *form = qobject_cast<TQuivaneMainForm *>(view->window());
        QElapsedTimer t;
        t.start();
        while (form && form->LotsTotalsPending() && t.elapsed() < 30000)
            QApplication::processEvents(QEventLoop::AllEvents, 10);
        ASSERT_FALSE(form && form->LotsTotalsPending());
    }
    static QString footerText(TGridView *view, const QString &column)
    {
        waitForTotals(view);
        return view->footerText(column);
    }
    // The footer texts under every column.
    static QStringList footer(TGridView *view)
    {
        waitForTotals(view);
        QStringList texts;
        const TGridData &g = view->gridData();
        for (int c = 0; c < g.columnCount(); ++c)
            texts << g.footerTexts(c).join(QLatin1Char('|'));
        return texts;
    }
    // The window searches with kSearchScript.
    void searchWithConditionAliases(Window &w)
    {
        TQuivaneMainFormData d = w.link->MainFormData();
        d.SearchCultivarScript = kSearchScript;
        w->ConnectData(d);
    }
    QString currentLetter() const { return mod->qryKBrieven->FieldByName(QStringLiteral("ID"))->AsString(); }
};

} // namespace

TEST_F(QVaflevTradeLinkTest, ShowsTheLettersOfTheTabsWithTheLotsAndNotesOfTheFocusedLetter)
{
    Window w = window();
    TGridView *letters = w->KbrievencxGridDBBandedTableView1;
    EXPECT_TRUE(w->DataConnected());
    EXPECT_TRUE(w->InkVerkTabControl->parentWidget()->isEnabled());
    // Sales letters of the current list, newest first.
    EXPECT_EQ(shown(letters, "Koopbriefnr"), (QStringList{"KB2", "KB1", "KB4"}));
    EXPECT_EQ(letters->footerText("Koopbriefnr"), "3 brieven");
    EXPECT_EQ(letters->cellText(rowOf(letters, "ID", 1), "AGENTNAME"), "Veiling X");
    EXPECT_EQ(letters->cellText(rowOf(letters, "ID", 4), "DOCSTATUS"), "Vervallen");
    EXPECT_EQ(w->DBText1->text(), "Lijst A");

    // The focused letter's lots and notes.
    ASSERT_TRUE(letters->locate("ID", 1));
    EXPECT_EQ(currentLetter(), "1");
    EXPECT_EQ(shown(w->KBpartijencxGrid, "ID_KOOPBRIEF").value(0), "1");
    EXPECT_EQ(w->KBpartijencxGrid->footerText("PRODUCTDISPLAYNAME"), "3 partijen");
    EXPECT_EQ(w->KBpartijencxGrid->footerText("QtyVerkocht"), "1.050");
    EXPECT_EQ(w->KBpartijencxGrid->cellText(rowOf(w->KBpartijencxGrid, "ID", 11), "QtyUnit"),
              TDMod::QtyunitString(1));
    QStringList notes = shown(w->NotascxGrid, "NOTANR");
    notes.sort();
    EXPECT_EQ(notes, (QStringList{"N1", "N2"}));
    ASSERT_TRUE(letters->locate("ID", 4));
    EXPECT_EQ(shown(w->KBpartijencxGrid, "ID"), (QStringList{"14", "18"}));

    // The models the views show pass the item-model checks while the tab changes.
    QAbstractItemModelTester lettersModel(letters->model(),
                                          QAbstractItemModelTester::FailureReportingMode::Fatal);
    QAbstractItemModelTester lotsModel(w->KBpartijencxGrid->model(),
                                       QAbstractItemModelTester::FailureReportingMode::Fatal);

    // The purchase tab.
    w->InkVerkTabControl->setCurrentIndex(1);
    EXPECT_EQ(shown(letters, "Koopbriefnr"), QStringList{"KB3"});
    EXPECT_EQ(w->PrintPaklijstenAction->text(), "Partijkaart");
    w->InkVerkTabControl->setCurrentIndex(0);
    EXPECT_EQ(w->PrintPaklijstenAction->text(), "Paklijst");
    EXPECT_EQ(shown(letters, "Koopbriefnr"), (QStringList{"KB2", "KB1", "KB4"}));
}

TEST_F(QVaflevTradeLinkTest, CopyOfALetterOnlyForNumberedLettersWithoutAgentParty)
{
    CountingCommands commands;
    Window w = window();
    w->BindCommand(C::CopyLetter, &commands);
    TGridView *letters = w->KbrievencxGridDBBandedTableView1;
    ASSERT_TRUE(letters->locate("ID", 2)); // no agent party
    EXPECT_TRUE(w->CopyKBriefAction->isEnabled());
    ASSERT_TRUE(letters->locate("ID", 1)); // Veiling X
    EXPECT_FALSE(w->CopyKBriefAction->isEnabled());
    exec("UPDATE KBRIEVEN SET KOOPBRIEFNR = '  ' WHERE ID = 2");
    mod->qryKBrieven->Refresh();
    ASSERT_TRUE(letters->locate("ID", 2));
    EXPECT_FALSE(w->CopyKBriefAction->isEnabled());
}

TEST_F(QVaflevTradeLinkTest, LotsViewKeepsTheFocusedLetterBothWays)
{
    Window w = window();
    TGridView *letters = w->KbrievencxGridDBBandedTableView1;
    TGridView *lots = w->KbrievencxGridDBBandedTableView2;
    ASSERT_TRUE(letters->locate("ID", 1));
    ASSERT_TRUE(w->KBpartijencxGrid->locate("ID", 12));

    w->KBpartijenRadioButton->click();
    EXPECT_TRUE(w->LotsViewShown());
    EXPECT_EQ(w->KoopbrievenGroupBox->title(), "Koopbriefpartijen");
    EXPECT_TRUE(mod->qryAllSchedKBpartijen->Active());
    // All sales lots of the list, newest letter first; the remembered lot has the focus.
    EXPECT_EQ(lots->rowCount(), 6);
    EXPECT_EQ(focused(lots, "ID"), "12");
    EXPECT_EQ(currentLetter(), "1");

    // Another lot: its letter becomes the current one, and the lower grids follow it.
    ASSERT_TRUE(lots->locate("ID", 14));
    EXPECT_EQ(currentLetter(), "4");
    EXPECT_EQ(shown(w->KBpartijencxGrid, "ID"), (QStringList{"14", "18"}));

    w->KoopbrievenRadioButton->click();
    EXPECT_FALSE(w->LotsViewShown());
    EXPECT_EQ(w->KoopbrievenGroupBox->title(), "Koopbrieven");
    EXPECT_FALSE(mod->qryAllSchedKBpartijen->Active());
    EXPECT_EQ(currentLetter(), "4");
    EXPECT_EQ(focused(letters, "ID"), "4");
}

// A find in the all-lots view takes the letters, read in windows of one, to the focused lot's letter
// and back; shown again, the letters grid has the current letter focused.
TEST_F(QVaflevTradeLinkTest, FoundLotTakesTheLettersToItsLetter)
{
    Window w = window();
    w->ShowLotsView(true);
    mod->qryKBrieven->RowsetSize = 1;
    mod->OpenKBrievenQuery(-1);
    QApplication::processEvents();
    // KB2, KB1, KB4 newest first.
    ASSERT_EQ(currentLetter(), "2");
    TGridView *lots = w->KbrievencxGridDBBandedTableView2;
    lots->setFindText(QStringLiteral("KB4"));
    QApplication::processEvents();
    EXPECT_EQ(currentLetter(), "4");
    EXPECT_EQ(shown(w->KBpartijencxGrid, "ID_KOOPBRIEF").value(0), "4");
    lots->setFindText(QString());
    QApplication::processEvents();
    ASSERT_TRUE(lots->locate("ID", 12));
    EXPECT_EQ(currentLetter(), "1");
    EXPECT_EQ(shown(w->KBpartijencxGrid, "ID_KOOPBRIEF").value(0), "1");
    w->KoopbrievenRadioButton->click();
    EXPECT_EQ(focused(w->KbrievencxGridDBBandedTableView1, "ID"), "1");
}

TEST_F(QVaflevTradeLinkTest, GridsReadTheirCellsStraightAsThroughTheirModel)
{
    // The grids read the window's rows without an index per cell: the same values, of the same
    // types, as the model's roles give them (a quantity unit as its word).
    Window w = window();
    w->KBpartijenRadioButton->click();
    for (TGridView *v : {w->KbrievencxGridDBBandedTableView2, w->KBpartijencxGrid}) {
        const TGridData &g = v->gridData();
        const int n = g.source()->rowCount();
        ASSERT_GT(n, 0) << v->objectName().toStdString();
        for (int r = -1; r <= n; ++r)
            for (int c = 0; c < g.columnCount(); ++c) {
                const int sc = g.column(c).sourceColumn();
                if (sc < 0) continue;
                const QVariant straight = g.value(r, c), through = GridModelValue(g.source(), r, sc);
                EXPECT_EQ(straight.metaType(), through.metaType())
                    << g.column(c).name().toStdString() << " " << r;
                EXPECT_EQ(straight, through) << g.column(c).name().toStdString() << " " << r;
            }
    }
}

TEST_F(QVaflevTradeLinkTest, AgentPartySelectorFiltersTheLettersAndTheLots)
{
    settings.WriteString("IVBselectGLN", QString::number(Agent9));
    CountingCommands commands;
    Window w = window();
    w->BindCommand(C::EDIbulb, &commands);
    w->BindCommand(C::EditLetter, &commands);
    TGridView *letters = w->KbrievencxGridDBBandedTableView1;
    QComboBox *box = w->IVBselectcxImageComboBox;
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    EXPECT_EQ(items.first(), "Alle IVBs");
    EXPECT_EQ(items.last(), "Directe levering");
    EXPECT_EQ(items.size(), 4); // one item per agent party
    // The stored agent party is chosen at show.
    EXPECT_EQ(w->IVBselectValue(), Agent9);
    EXPECT_EQ(box->currentData().toLongLong(), Agent9);
    EXPECT_EQ(shown(letters, "Koopbriefnr"), QStringList{"KB1"});

    struct Case
    {
        qint64 value = 0;
        QStringList letters;
        bool edibulb = false;
    };
    const Case cases[] = {{0, {"KB2"}, false}, {-1, {"KB2", "KB1", "KB4"}, true}, {Agent8, {"KB4"}, true}};
    for (const Case &c : cases) {
        w->ChooseAgentParty(c.value);
        EXPECT_EQ(shown(letters, "Koopbriefnr"), c.letters) << c.value;
        EXPECT_EQ(w->EDIbulbBtn->isEnabled(), c.edibulb) << c.value;
        EXPECT_TRUE(w->BewAVBtn->isEnabled()) << c.value;
    }
    // An agent party without letters: nothing to edit.
    w->ChooseAgentParty(8710000000099);
    EXPECT_EQ(letters->rowCount(), 0);
    EXPECT_FALSE(w->BewAVBtn->isEnabled());

    // With the lots view shown its lots follow the choice too.
    w->ChooseAgentParty(-1);
    w->ShowLotsView(true);
    EXPECT_EQ(w->KbrievencxGridDBBandedTableView2->rowCount(), 6);
    w->ChooseAgentParty(Agent9);
    EXPECT_EQ(shown(w->KbrievencxGridDBBandedTableView2, "ID_KOOPBRIEF"), (QStringList{"1", "1", "1"}));

    // The choice is stored at close.
    w->close();
    EXPECT_EQ(settings.ReadString("IVBselectGLN", ""), QString::number(Agent9));
}

TEST_F(QVaflevTradeLinkTest, CultivarSearchStepsThroughTheLettersAndWraps)
{
    Window w = window();
    searchWithConditionAliases(w);
    QLineEdit *text = w->SearchStringcxTextEdit;
    text->setText("tul");
    const auto colour = [text] { return text->palette().color(QPalette::Text); };

    // Newest letter first; each step reaches the next letter, not the next lot of the same letter.
    const struct
    {
        bool forward;
        const char *letter;
    } steps[] = {{true, "2"},  {true, "1"},  {true, "4"}, {true, "2"},
                 {false, "4"}, {false, "1"}, {false, "2"}};
    for (const auto &s : steps) {
        if (s.forward)
            w->SearchNextCultivar();
        else
            w->SearchPriorCultivar();
        EXPECT_EQ(currentLetter(), s.letter);
        EXPECT_EQ(focused(w->KbrievencxGridDBBandedTableView1, "ID"), s.letter);
        EXPECT_EQ(colour(), TQuivaneMainForm::SearchFoundColor());
        EXPECT_EQ(w->SearchCountLabel->text(), "4 partijen gevonden");
    }
    // The lot found is the current lot of the letter below.
    EXPECT_EQ(focused(w->KBpartijencxGrid, "ID"), "16");
    EXPECT_EQ(w->KbrievencxGridDBBandedTableView1->selectedRows(),
              QList<int>{w->KbrievencxGridDBBandedTableView1->focusedRow()});

    // Changing the text starts anew ("Tulipa" is no "TULP"); Enter searches forward.
    text->setText("TULP");
    EXPECT_FALSE(mod->SearchCultivarKBriefPartijFDQuery->Active());
    EXPECT_NE(colour(), TQuivaneMainForm::SearchFoundColor());
    QTest::keyClick(text, Qt::Key_Return);
    EXPECT_EQ(currentLetter(), "1");
    EXPECT_EQ(w->SearchCountLabel->text(), "3 partijen gevonden");
    EXPECT_TRUE(mod->SearchCultivarKBriefPartijFDQuery->Active());

    // Nothing found: red, no count.
    text->setText("roos");
    w->SearchNextCultivar();
    EXPECT_EQ(colour(), TQuivaneMainForm::SearchNotFoundColor());
    EXPECT_EQ(w->SearchCountLabel->text(), " ");
}

TEST_F(QVaflevTradeLinkTest, CultivarSearchKeepsToTheTabTheAgentPartyAndTheView)
{
    Window w = window();
    searchWithConditionAliases(w);
    w->SearchStringcxTextEdit->setText("tul");

    // One agent party: its letter's two lots, the same letter on every step.
    w->ChooseAgentParty(Agent9);
    w->SearchNextCultivar();
    EXPECT_EQ(w->SearchCountLabel->text(), "2 partijen gevonden");
    w->SearchNextCultivar();
    EXPECT_EQ(currentLetter(), "1");

    // Direct delivery: letters without agent party.
    w->ChooseAgentParty(0);
    w->SearchNextCultivar();
    EXPECT_EQ(w->SearchCountLabel->text(), "1 partijen gevonden");
    EXPECT_EQ(currentLetter(), "2");

    // The purchase tab.
    w->ChooseAgentParty(-1);
    w->InkVerkTabControl->setCurrentIndex(1);
    w->SearchNextCultivar();
    EXPECT_EQ(w->SearchCountLabel->text(), "1 partijen gevonden");
    EXPECT_EQ(focused(w->KBpartijencxGrid, "ID"), "19");

    // In the lots view every lot is a step.
    w->InkVerkTabControl->setCurrentIndex(0);
    w->ShowLotsView(true);
    TGridView *lots = w->KbrievencxGridDBBandedTableView2;
    for (const char *lot : {"16", "11", "17", "18", "16"}) {
        w->SearchNextCultivar();
        EXPECT_EQ(focused(lots, "ID"), lot);
        EXPECT_EQ(currentLetter(), mod->qryAllSchedKBpartijen->FieldByName("ID_KOOPBRIEF")->AsString());
    }
}

// The module's own search script must name the letters KB and the cultivars CD.
TEST_F(QVaflevTradeLinkTest, TheModulesSearchScriptTakesTheSearchConditions)
{
    Window w = window();
    w->SearchStringcxTextEdit->setText("tul");
    w->SearchNextCultivar();
    EXPECT_TRUE(messages->shown.isEmpty());
    EXPECT_EQ(w->SearchCountLabel->text(), "4 partijen gevonden");
}

TEST_F(QVaflevTradeLinkTest, CancelledAndChangedRowsAndTheStatusCells)
{
    Window w = window();
    TGridView *letters = w->KbrievencxGridDBBandedTableView1;
    const int cancelled = rowOf(letters, "ID", 4);
    const int changed = rowOf(letters, "ID", 2);
    for (const char *column : {"Status", "Koopbriefnr"}) {
        const TGridCellStyle s = letters->cellStyle(cancelled, QLatin1String(column));
        EXPECT_EQ(s.textColor, QColor(Qt::red)) << column;
        EXPECT_FALSE(s.strikeOut) << column;
    }
    EXPECT_TRUE(letters->cellStyle(cancelled, "BUYERNAME").strikeOut);
    EXPECT_EQ(letters->cellStyle(changed, "BUYERNAME").textColor, QColor(Qt::blue));
    EXPECT_FALSE(letters->cellStyle(rowOf(letters, "ID", 1), "BUYERNAME").textColor.isValid());

    ASSERT_TRUE(letters->locate("ID", 1));
    TGridView *letterLots = w->KBpartijencxGrid;
    const int lot12 = rowOf(letterLots, "ID", 12);
    EXPECT_FALSE(letterLots->cellStyle(lot12, "KBpartijnr").strikeOut);
    EXPECT_FALSE(letterLots->cellStyle(lot12, "PARTIJDOCSTATUS").strikeOut);
    EXPECT_TRUE(letterLots->cellStyle(lot12, "PRODUCTDISPLAYNAME").strikeOut);

    w->ShowLotsView(true);
    TGridView *lots = w->KbrievencxGridDBBandedTableView2;
    // The lots of a cancelled letter and cancelled lots are struck out in every column, a changed
    // lot of a cancelled letter too.
    EXPECT_TRUE(lots->cellStyle(rowOf(lots, "ID", 18), "KOOPBRIEFNR").strikeOut);
    EXPECT_TRUE(lots->cellStyle(rowOf(lots, "ID", 12), "KOOPBRIEFNR").strikeOut);
    EXPECT_EQ(lots->cellStyle(rowOf(lots, "ID", 14), "KOOPBRIEFNR").textColor, QColor(Qt::red));
    w->ShowLotsView(false);

    // The status cells are drawn as images on the window colour; other cells draw normally.
    QImage image(100, 20, QImage::Format_ARGB32);
    image.fill(Qt::black);
    QPainter p(&image);
    const TGridRow row(&letters->gridData(), rowOf(letters, "ID", 1));
    const TGridColumn &status = *letters->column("Status");
    EXPECT_TRUE(letters->cellPainter()(p, image.rect(), row, status, {}));
    EXPECT_FALSE(letters->cellPainter()(p, image.rect(), row, *letters->column("Koopbriefnr"), {}));
    p.end();
    EXPECT_EQ(image.pixelColor(99, 0), w->palette().color(QPalette::Base));
    EXPECT_EQ(letters->cellText(rowOf(letters, "ID", 1), "Status"), "");
}

TEST_F(QVaflevTradeLinkTest, CaptionNamesTheCurrentList)
{
    Window w = window();
    EXPECT_EQ(w->windowTitle(), "Quivane 16.0        Koopbrievenlijst: Lijst A   Oogstjaar: 2024");
    ASSERT_TRUE(lists->Locate(QStringLiteral("ID"), 200));
    w->SetFormCaption();
    EXPECT_EQ(w->windowTitle(), "Quivane 16.0        Koopbrievenlijst: Lijst B   Oogstjaar: 2025");
    EXPECT_EQ(w->DBText1->text(), "Lijst B");
    EXPECT_EQ(shown(w->KbrievencxGridDBBandedTableView1, "Koopbriefnr"), QStringList{"KB5"});

    // The module renews the caption through the link (its sale/purchase filter does).
    w->setWindowTitle(QString());
    w->InkVerkTabControl->setCurrentIndex(1);
    EXPECT_EQ(w->windowTitle(), "Quivane 16.0        Koopbrievenlijst: Lijst B   Oogstjaar: 2025");
}

TEST_F(QVaflevTradeLinkTest, TheWindowLetsGoWhenTheLinkOrTheModuleGoes)
{
    Window w = window();
    EXPECT_EQ(mod->MainForm(), w.link.get());
    w.link.reset();
    EXPECT_EQ(mod->MainForm(), nullptr);
    EXPECT_FALSE(w->DataConnected());
    EXPECT_EQ(w->KbrievencxGridDBBandedTableView1->rowCount(), 0);
    EXPECT_FALSE(w->InkVerkTabControl->parentWidget()->isEnabled());

    w.link = std::make_unique<TQVaflevTradeLink>(*w.form, listSource.get(), *mod);
    EXPECT_EQ(w->KbrievencxGridDBBandedTableView1->rowCount(), 3);
    mod.reset();
    EXPECT_FALSE(w->DataConnected());
    w->SearchStringcxTextEdit->setText("tul");
    w->SearchNextCultivar();
    w->close();
}

TEST_F(QVaflevTradeLinkTest, GridsShowMoneyAndCaptionsAsATraderReadsThem)
{
    Window w = window();
    TGridView *letters = w->KbrievencxGridDBBandedTableView1;
    ASSERT_TRUE(letters->locate("ID", 1));
    // Amounts in the field's money format, in the cells and the footer sums, whole.
    TGridView *lots = w->KBpartijencxGrid;
    EXPECT_EQ(lots->cellText(rowOf(lots, "ID", 11), "Partijprijsverk"), "250,00");
    const QRegularExpression money(QStringLiteral("^-?\\d{1,3}(\\.\\d{3})*,\\d\\d$"));
    EXPECT_TRUE(money.match(footerText(lots, "Partijprijsverk")).hasMatch())
        << footerText(lots, "Partijprijsverk").toStdString();
    for (const char *column : {"Partijprijsverk", "PRODUCTDISPLAYNAME"}) {
        const int c = lots->gridData().columnIndex(QString::fromLatin1(column));
        const QString text = footerText(lots, QString::fromLatin1(column));
        EXPECT_GE(lots->columnWidth(QString::fromLatin1(column)), lots->fontMetrics().horizontalAdvance(text))
            << column << " " << c;
    }

    // No header is a bare field name.
    for (TGridView *view : {letters, w->KbrievencxGridDBBandedTableView2, lots, w->NotascxGrid}) {
        const TGridData &grid = view->gridData();
        for (int c = 0; c < grid.columnCount(); ++c) {
            const QString field = grid.column(c).field();
            const QString caption = grid.column(c).caption();
            const bool bareName =
                field.contains(QLatin1Char('_')) || (field.size() > 3 && field == field.toUpper());
            EXPECT_FALSE(caption.isEmpty()) << field.toStdString();
            if (bareName) {
                EXPECT_NE(caption, field) << view->objectName().toStdString();
            }
        }
    }

    // The find box hides the focused letter: the lots and notes follow the letter still shown.
    letters->setFindText("KB2");
    EXPECT_EQ(shown(letters, "Koopbriefnr"), QStringList{"KB2"});
    EXPECT_EQ(currentLetter(), "2");
    EXPECT_EQ(shown(lots, "ID"), QStringList{"16"});

    // No letter left: no lots or notes shown as if they were its own; back when letters show again.
    letters->setFindText("geen-enkele-brief");
    EXPECT_TRUE(shown(letters, "Koopbriefnr").isEmpty());
    EXPECT_FALSE(lots->isVisibleTo(w.form.get()));
    EXPECT_FALSE(w->NotascxGrid->isVisibleTo(w.form.get()));
    letters->setFindText(QString());
    EXPECT_TRUE(lots->isVisibleTo(w.form.get()));
    EXPECT_TRUE(w->NotascxGrid->isVisibleTo(w.form.get()));
}

TEST_F(QVaflevTradeLinkTest, FooterTotalsFromTheQueriesMatchTheSumsOfAllRows)
{
    Window w = window();
    w->ShowLotsView(true);
    TGridView *letters = w->KbrievencxGridDBBandedTableView1, *lots = w->KbrievencxGridDBBandedTableView2;
    const auto namedFooter = [](TGridView *view) {
        waitForTotals(view);
        QStringList texts;
        const TGridData &g = view->gridData();
        for (int c = 0; c < g.columnCount(); ++c)
            texts << g.column(c).name() + QLatin1Char('=') + g.footerTexts(c).join(QLatin1Char('|'));
        return texts;
    };
    // Small windows, so that the footers come from the queries while rows are still to fetch.
    const auto reopen = [&](int tab) {
        mod->qryKBrieven->RowsetSize = 1;
        mod->qryAllSchedKBpartijen->RowsetSize = 2;
        Set_In_or_Verk_Kbrieven(*mod, tab);
        mod->OpenKBrievenQuery(-1);
        mod->OpenqryAllSchedKBpartijen(-1);
        QApplication::processEvents();
    };
    bool supplied = false;
    for (int tab : {0, 1}) {
        reopen(tab);
        for (TGridView *view : {letters, lots}) {
            SCOPED_TRACE(view->objectName().toStdString() + " tab " + std::to_string(tab));
            const bool windowed = view->model()->canFetchMore(QModelIndex());
            if (windowed) {
                EXPECT_TRUE(view->gridData().footerSupplied());
            }
            supplied = supplied || view->gridData().footerSupplied();
            const QStringList fromQuery = namedFooter(view);
            fetchAll(view);
            if (windowed) {
                EXPECT_FALSE(view->gridData().footerSupplied());
            }
            EXPECT_EQ(namedFooter(view), fromQuery);
        }
    }
    EXPECT_TRUE(supplied);

    // A client filter hides rows the query counts: the grid sums the rows it shows.
    mod->qryAllSchedKBpartijen->SetFilter(
        [](TDataSet &ds) { return ds.FieldByName(QStringLiteral("ID_KOOPBRIEF"))->AsInteger() == 1; });
    reopen(0);
    mod->qryAllSchedKBpartijen->SetFiltered(true);
    QApplication::processEvents();
    EXPECT_FALSE(lots->gridData().footerSupplied());
    fetchAll(lots);
    EXPECT_EQ(footerText(lots, QStringLiteral("KBpartijnr")),
              QStringLiteral("%1 partijen").arg(lots->rows().size()));
    mod->qryAllSchedKBpartijen->SetFiltered(false);
}

// The all-lots totals run over every lot of the list: the view shows its first lots at once with
// the footer empty, and the totals read apart fill it; a read the lots changed under is read again.
TEST_F(QVaflevTradeLinkTest, AllLotsFooterTotalsComeAfterTheViewFromAReadApart)
{
    addLotsToFirstLetter(30, 3);
    Window w = window();
    TGridView *lots = w->KbrievencxGridDBBandedTableView2;
    mod->qryAllSchedKBpartijen->RowsetSize = 2;
    w->ShowLotsView(true);
    ASSERT_TRUE(lots->model()->canFetchMore(QModelIndex()));
    EXPECT_TRUE(w->LotsTotalsPending());
    EXPECT_TRUE(lots->footerText(QStringLiteral("KBpartijnr")).isEmpty());
    EXPECT_TRUE(lots->footerText(QStringLiteral("QtyVerkocht")).isEmpty());
    const QStringList apart = footer(lots);
    EXPECT_FALSE(w->LotsTotalsPending());
    EXPECT_TRUE(lots->model()->canFetchMore(QModelIndex()));
    EXPECT_TRUE(lots->gridData().footerSupplied());
    // The grid's own sums of every lot agree.
    fetchAll(lots);
    EXPECT_FALSE(lots->gridData().footerSupplied());
    EXPECT_EQ(footer(lots), apart);

    // Sorted or grouped while the totals are read: the read gives way to the view's and is started
    // again, and the footer comes all the same.
    for (const bool grouped : {false, true}) {
        SCOPED_TRACE(grouped ? "grouped" : "sorted");
        reopenLotsInWindows();
        ASSERT_TRUE(w->LotsTotalsPending());
        // No lot focused: grouped, the view opens no group of its own to show it (its read would
        // give way to the view's again).
        lots->treeView()->setCurrentIndex(QModelIndex());
        if (grouped)
            lots->setGroupKeys({{QStringLiteral("PRODUCTDISPLAYNAME"), Qt::AscendingOrder}});
        else
            lots->clickColumn(QStringLiteral("QtyVerkocht"));
        // Whether the read started again is still running here depends on the machine's load.
        QApplication::processEvents();
        EXPECT_EQ(footer(lots), apart);
        lots->setGroupKeys({});
        lots->setSortKeys(lots->gridData().declaredSortKeys());
    }

    // Read again while the read of the first runs: the second read's totals stand.
    reopenLotsInWindows();
    exec("INSERT INTO KBPARTIJEN (ID, ID_KOOPBRIEF, KBPARTIJNR, QTYVERKOCHT) VALUES (2000, 1, 3, 7)");
    reopenLotsInWindows();
    const QStringList after = footer(lots);
    EXPECT_NE(after, apart);
    fetchAll(lots);
    EXPECT_EQ(footer(lots), after);
    // The window closed while its totals are read: the read is dropped with it.
    reopenLotsInWindows();
    EXPECT_TRUE(w->LotsTotalsPending());
    w.link.reset();
    w.form.reset();
}

// The footer totals are read once per read of the query: the windows the view fetches later keep
// them (what another workstation commits meanwhile shows once the query is read again).
TEST_F(QVaflevTradeLinkTest, FooterTotalsHoldWhileLaterWindowsAreFetched)
{
    // More lots than the view shows at once.
    addLotsToFirstLetter(60, 1);
    Window w = window();
    w->ShowLotsView(true);
    TGridView *lots = w->KbrievencxGridDBBandedTableView2;
    mod->qryAllSchedKBpartijen->RowsetSize = 1;
    mod->OpenqryAllSchedKBpartijen(-1);
    QApplication::processEvents();
    ASSERT_TRUE(lots->model()->canFetchMore(QModelIndex()));
    ASSERT_TRUE(lots->gridData().footerSupplied());
    const QString before = footerText(lots, QStringLiteral("KBpartijnr"));
    exec("INSERT INTO KBPARTIJEN (ID, ID_KOOPBRIEF, KBPARTIJNR, QTYVERKOCHT) VALUES (2000, 1, 3, 7)");
    ASSERT_TRUE(lots->model()->canFetchMore(QModelIndex()));
    lots->model()->fetchMore(QModelIndex());
    QApplication::processEvents();
    ASSERT_TRUE(lots->model()->canFetchMore(QModelIndex()));
    ASSERT_TRUE(lots->gridData().footerSupplied());
    EXPECT_EQ(footerText(lots, QStringLiteral("KBpartijnr")), before);
    mod->OpenqryAllSchedKBpartijen(-1);
    QApplication::processEvents();
    EXPECT_NE(footerText(lots, QStringLiteral("KBpartijnr")), before);
}

TEST_F(QVaflevTradeLinkTest, AllLotsSortedByTheQueryAsTheGridSortsThem)
{
    // More lots than a view shows at once, with ties and empty values, on the sales letters; texts
    // differing in case and trailing blanks, named by their product, its own name or their own.
    exec(QStringLiteral("INSERT INTO PRODUCTCODES (PRODUCTCODE, PRODUCTNAAM, EIGENNAAM, CULTIVAR, ACTIVE) "
                        "VALUES (1004, 'Tulipa', 'tulp', 'Apeldoorn', 1)"));
    // Sizes and units from their code tables, a size with a trailing blank and a unit in other case.
    exec(QStringLiteral("INSERT INTO SIZES (SIZECODE, SIZENAME, ACTIVE) VALUES (13, '11/12 ', 1)"));
    exec(QStringLiteral("INSERT INTO UNITCODES (UNITCODE, UNITOMSCHR, ACTIVE) VALUES (2, 'stuks', 1)"));
    // More sizes, named in another order than their codes, and stock sizes of them.
    exec(QStringLiteral("EXECUTE BLOCK AS DECLARE I INTEGER = 20; BEGIN WHILE (I < 50) DO BEGIN "
                        "INSERT INTO SIZES (SIZECODE, SIZENAME, ACTIVE) VALUES (:I, "
                        "IIF(MOD(:I, 2) = 0, 'maat ', 'Maat ') || (80 - :I), 1); I = I + 1; END END"));
    exec(QStringLiteral("INSERT INTO CSIZES (ID, IDCDATA, SIZECODE) VALUES (30, 1, 25)"));
    exec(QStringLiteral("INSERT INTO CSIZES (ID, IDCDATA, SIZECODE) VALUES (31, 1, 13)"));
    exec(QStringLiteral(
        "EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < 80) DO BEGIN "
        "INSERT INTO KBPARTIJEN (ID, ID_KOOPBRIEF, KBPARTIJNR, QTYVERKOCHT, LEVDATETIME, ARTIKELOMSCHR, "
        "PRODUCTCODE, SIZECODE, SELLUNITCODE, PRICEUNITCODE, OPM, ID_CSIZES) VALUES ("
        "500 + :I, DECODE(MOD(:I, 3), 0, 1, 1, 2, 4), 10 + MOD(:I * 7, 13), "
        "IIF(MOD(:I, 9) = 0, NULL, MOD(:I * 11, 17) * 10), "
        "IIF(MOD(:I, 5) = 0, NULL, DATEADD(MOD(:I, 4) DAY TO TIMESTAMP '2024-05-01 08:00')), "
        "DECODE(MOD(:I, 7), 0, NULL, 1, '', 2, 'tulp', 3, 'Tulp', 4, 'tulp ', 5, 'TULP', 'narcis'), "
        "DECODE(MOD(:I, 4), 0, 1001, 1, 1003, 2, 1004, NULL), "
        "DECODE(MOD(:I, 5), 0, 10, 1, 11, 2, 13, 3, 20 + MOD(:I * 3, 30), NULL), "
        "DECODE(MOD(:I, 6), 0, 1, 1, 2, 2, 18, NULL), DECODE(MOD(:I, 3), 0, 11, 1, 1, NULL), "
        "DECODE(MOD(:I, 4), 0, NULL, 1, 'Bel b', 2, 'bel a', 'Bel'), DECODE(MOD(:I, 4), 0, 11, 1, 30, 2, 31, "
        "NULL)); "
        "I = I + 1; END END"));
    Window w = window();
    w->ShowLotsView(true);
    TGridView *lots = w->KbrievencxGridDBBandedTableView2;
    const auto reopen = [&] {
        lots->setSortKeys({});
        reopenLotsInWindows();
    };
    const std::pair<const char *, Qt::SortOrder> sorts[] = {
        {"QtyVerkocht", Qt::AscendingOrder},        {"QtyVerkocht", Qt::DescendingOrder},
        {"LEVDATETIME", Qt::AscendingOrder},        {"KBpartijnr", Qt::DescendingOrder},
        {"ORDERDATETIME", Qt::DescendingOrder}, // the letters' own order
        {"ARTIKELOMSCHR", Qt::AscendingOrder},      {"ARTIKELOMSCHR", Qt::DescendingOrder},
        {"PRODUCTDISPLAYNAME", Qt::AscendingOrder}, {"PRODUCTDISPLAYNAME", Qt::DescendingOrder},
        {"AGENTNAME", Qt::AscendingOrder},          {"BUYERNAME", Qt::DescendingOrder},
        {"KOOPBRIEFNR", Qt::AscendingOrder},        {"SIZENAME", Qt::AscendingOrder},
        {"CSSIZENAME", Qt::DescendingOrder},        {"QTYUNITNAME", Qt::DescendingOrder},
        {"PRICEUNITNAME", Qt::AscendingOrder},      {"Opm", Qt::AscendingOrder},
    };
    for (const auto &[column, order] : sorts) {
        SCOPED_TRACE(std::string(column) + (order == Qt::AscendingOrder ? " up" : " down"));
        QList<TGridSortKey> sort{{QString::fromLatin1(column), order}};
        // A text then a number (shift-click).
        if (QByteArray(column) == "PRODUCTDISPLAYNAME" && order == Qt::DescendingOrder)
            sort << TGridSortKey{QStringLiteral("QtyVerkocht"), Qt::AscendingOrder};
        // The grid's own sort: every row read first.
        reopen();
        fetchAll(lots);
        const QStringList footerOfAll = footer(lots);
        lots->setSortKeys(sort);
        const QStringList own = shown(lots, QStringLiteral("ID"));
        ASSERT_GE(own.size(), 3);
        // Sorted by the query, in windows: the same rows in the same order, the same footer.
        reopen();
        ASSERT_TRUE(lots->model()->canFetchMore(QModelIndex()));
        const QStringList footerOfWindow = footer(lots);
        lots->setSortKeys(sort);
        EXPECT_TRUE(lots->model()->canFetchMore(QModelIndex()));
        EXPECT_EQ(footer(lots), footerOfWindow);
        // A name of a code table is sorted by the code's place among its names.
        if (QByteArray(column).endsWith("SIZENAME") || QByteArray(column).endsWith("UNITNAME")) {
            EXPECT_TRUE(mod->qryAllSchedKBpartijen->SQL().contains(QLatin1String("DECODE(")));
        }
        fetchAll(lots);
        EXPECT_EQ(shown(lots, QStringLiteral("ID")), own);
        EXPECT_EQ(footer(lots), footerOfAll);
        // The view starts at its first lot again, and the letters follow it.
        EXPECT_EQ(lots->focusedRow(), mod->qryAllSchedKBpartijen->CurrentRow());
        EXPECT_EQ(currentLetter(), mod->qryAllSchedKBpartijen->FieldByName("ID_KOOPBRIEF")->AsString());
        // The letters follow the focused lot.
        lots->setFocusedRow(lots->rows().at(1));
        QApplication::processEvents();
        EXPECT_EQ(currentLetter(), mod->qryAllSchedKBpartijen->FieldByName("ID_KOOPBRIEF")->AsString());
        EXPECT_EQ(lots->gridData().fieldValue(lots->focusedRow(), QStringLiteral("ID")).toString(),
                  own.at(1));
    }
    reopen();
}

TEST_F(QVaflevTradeLinkTest, SmallestAndLargestFootersFromTheQueriesMatchTheGridsOwn)
{
    Window w = window();
    w->ShowLotsView(true);
    TGridView *letters = w->KbrievencxGridDBBandedTableView1, *lots = w->KbrievencxGridDBBandedTableView2;
    // Numbers and dates of the letter or the lot come from the query; a field shown as its text
    // (the quantity unit as a word) or a name of another table only from the rows.
    const struct
    {
        TGridView *view;
        const char *column;
        TGridSummaryKind kind;
        bool fromQuery;
    } cases[] = {
        {lots, "QtyVerkocht", TGridSummaryKind::Min, true},
        {lots, "QtyVerkocht", TGridSummaryKind::Max, true},
        {lots, "ORDERDATETIME", TGridSummaryKind::Max, true},
        {lots, "LEVDATETIME", TGridSummaryKind::Min, true},
        {lots, "QtyUnit", TGridSummaryKind::Max, false},
        {lots, "BUYERNAME", TGridSummaryKind::Min, false},
        {letters, "ORDERDATETIME", TGridSummaryKind::Min, true},
        {letters, "Provisiepercsell", TGridSummaryKind::Max, true},
    };
    // As the footer's menu sets a column's kind.
    const auto setKind = [](TGridView *view, const QString &column, TGridSummaryKind kind) {
        QList<TGridSummaryDef> sums = view->summaries();
        sums.removeIf([&](const TGridSummaryDef &s) {
            return s.place == TGridSummaryPlace::Footer && s.column.compare(column, Qt::CaseInsensitive) == 0;
        });
        if (kind != TGridSummaryKind::None) sums.append({column, kind, QString(), TGridSummaryPlace::Footer});
        view->setSummaries(sums);
    };
    for (const auto &c : cases) {
        const QString column = QString::fromLatin1(c.column);
        SCOPED_TRACE(c.view->objectName().toStdString() + " " + c.column + " " +
                     GridSummaryKindName(c.kind).toStdString());
        mod->qryKBrieven->RowsetSize = 1;
        mod->qryAllSchedKBpartijen->RowsetSize = 2;
        Set_In_or_Verk_Kbrieven(*mod, 0);
        mod->OpenKBrievenQuery(-1);
        mod->OpenqryAllSchedKBpartijen(-1);
        // Asked before the shown view fills its rows.
        ASSERT_GE(c.view->gridData().columnIndex(column), 0);
        ASSERT_TRUE(c.view->model()->canFetchMore(QModelIndex()));
        setKind(c.view, column, c.kind);
        EXPECT_EQ(c.view->gridData().footerSupplied(), c.fromQuery);
        const QString fromQuery = footerText(c.view, column);
        while (c.view->model()->canFetchMore(QModelIndex()))
            c.view->model()->fetchMore(QModelIndex());
        QApplication::processEvents();
        EXPECT_FALSE(c.view->gridData().footerSupplied());
        EXPECT_FALSE(footerText(c.view, column).isEmpty());
        EXPECT_EQ(footerText(c.view, column), fromQuery);
        setKind(c.view, column, TGridSummaryKind::None);
    }
}

TEST_F(QVaflevTradeLinkTest, AllLotsFindReadsTheLotsThatMayHoldTheTextAsTheGridFindsThem)
{
    // More lots than a view shows at once; names the engine compares without case other than the
    // grid does (a capital umlaut in a product name held as bytes, a sharp s), lots of other units.
    for (const char *sql : {
             "UPDATE EANCOMNRS SET COMPANY_NAME = 'Kweker Straße' WHERE EAN = 8710000000002",
             "INSERT INTO PRODUCTCODES (PRODUCTCODE, PRODUCTNAAM, EIGENNAAM, ACTIVE) VALUES (1004, "
             "'Tulipa MÜLLER', '', 1)",
             "INSERT INTO KBPARTIJEN (ID, ID_KOOPBRIEF, KBPARTIJNR, PRODUCTCODE, QTYUNIT, SELLUNITCODE, "
             "PRICEUNITCODE) VALUES (20, 2, 2, 1004, 0, 18, 1)",
             "INSERT INTO KBPARTIJEN (ID, ID_KOOPBRIEF, KBPARTIJNR, ARTIKELOMSCHR, QTYUNIT) VALUES (21, 4, "
             "2, "
             "'Grootte 11/12 per 1000', 7)",
             // Letters the engine and the grid compare without case alike or not: a dotless i, a long
             // s, a Kelvin sign.
             "INSERT INTO KBPARTIJEN (ID, ID_KOOPBRIEF, KBPARTIJNR, ARTIKELOMSCHR, QTYUNIT) VALUES (22, 2, "
             "3, 'Kırmızı ſter \u212Aweek', 1)",
         })
        exec(QString::fromUtf8(sql));
    addLotsToFirstLetter(12, 2);
    Window w = window();
    w->ShowLotsView(true);
    TGridView *lots = w->KbrievencxGridDBBandedTableView2;
    TGridData &grid = lots->gridData();
    QStringList needles = {"tulipa",  "TULP",  "Apeldoorn", "strasse", "müller", "MÜLLER", "directe",
                           "veiling", "11/12", "per 1000",  "stuk",    "kg",     "????",   "c-1",
                           "12",      "zzz",   "kir",       "ster",    "kweek",  "er ",    " 1000"};
    for (const TGridComboItem &item : grid.column(grid.columnIndex(QStringLiteral("DOCSTATUS"))).items())
        needles << item.text;
    const TGridFindSupplier supplier = grid.findSupplier();
    ASSERT_TRUE(supplier);
    // Read by the lots' keys, or (as for a text most lots of a season hold) tested by the query as
    // it reads the lots in windows, its totals over every lot or over those its keys find.
    enum class TRead
    {
        Keys,
        Tested,
        TestedByKeys
    };
    for (const TRead read : {TRead::Keys, TRead::Tested, TRead::TestedByKeys})
        for (const QString &needle : needles) {
            const bool holding = read != TRead::Keys;
            SCOPED_TRACE(needle.toStdString() + (read == TRead::Keys     ? " by the keys"
                                                 : read == TRead::Tested ? " tested by the query"
                                                                         : " tested among its keys' lots"));
            mod->SetLotFindSample(holding ? 1 : 2000, holding ? -1 : 0.005,
                                  read == TRead::TestedByKeys ? 2 : -1);
            // The grid's own find over every lot.
            grid.setFindSupplier({});
            reopenLotsInWindows();
            fetchAll(lots);
            lots->setFindText(needle);
            const QStringList own = shown(lots, QStringLiteral("ID"));
            const QStringList ownFooter = footer(lots);
            lots->setFindText(QString());
            // Read by the query: the same lots in the same order, the same footer.
            grid.setFindSupplier(supplier);
            reopenLotsInWindows();
            ASSERT_TRUE(lots->model()->canFetchMore(QModelIndex()));
            lots->setFindText(needle);
            // Tested by the query: the footer from it while lots are still to come.
            const bool held = grid.findHolding();
            const QStringList heldFooter = held ? footer(lots) : QStringList();
            if (held) fetchAll(lots);
            EXPECT_EQ(shown(lots, QStringLiteral("ID")), own);
            EXPECT_EQ(footer(lots), ownFooter);
            if (held && own.size() > 2) {
                EXPECT_EQ(heldFooter, ownFooter);
            }
            // Texts with a letter are never those of a number or a date; plain ASCII the query tests.
            const bool supplied = grid.findSupplied();
            if (std::any_of(needle.begin(), needle.end(), [](QChar c) { return c.isLetter(); })) {
                const bool ascii =
                    std::all_of(needle.begin(), needle.end(), [](QChar c) { return c.unicode() < 0x7f; });
                EXPECT_EQ(held, holding && ascii);
                if (!holding) {
                    EXPECT_TRUE(supplied);
                }
            }
            // No text: every lot again, in windows.
            lots->setFindText(QString());
            EXPECT_FALSE(grid.findSupplied());
            EXPECT_EQ(lots->model()->canFetchMore(QModelIndex()), supplied);
        }
    // Sorted by the query while it tests the find, over every lot before the sort, among its keys'
    // lots, or as it reads every lot sorted: the same lots in the grid's order.
    enum class TSorted
    {
        Tested,
        TestedByKeys,
        TestedAsRead
    };
    for (const QList<TGridSortKey> &sort :
         {QList<TGridSortKey>{{QStringLiteral("QtyVerkocht"), Qt::DescendingOrder}},
          QList<TGridSortKey>{{QStringLiteral("PRODUCTDISPLAYNAME"), Qt::AscendingOrder}}})
        for (const TSorted sorted : {TSorted::Tested, TSorted::TestedByKeys, TSorted::TestedAsRead}) {
            const double keyedSortShare = sorted == TSorted::TestedByKeys ? 2.0 : -1.0;
            SCOPED_TRACE(sort.front().column.toStdString() + (sorted == TSorted::TestedByKeys
                                                                  ? " among the keys' lots"
                                                              : sorted == TSorted::TestedAsRead ? " as read"
                                                                                                : ""));
            mod->SetLotFindSample(1, -1, keyedSortShare, sorted == TSorted::TestedAsRead ? -2.0 : 2.0);
            grid.setFindSupplier({});
            reopenLotsInWindows();
            fetchAll(lots);
            lots->setFindText(QStringLiteral("t"));
            lots->setSortKeys(sort);
            const QStringList sortedOwn = shown(lots, QStringLiteral("ID"));
            lots->setSortKeys({});
            lots->setFindText(QString());
            grid.setFindSupplier(supplier);
            reopenLotsInWindows();
            lots->setFindText(QStringLiteral("t"));
            ASSERT_TRUE(grid.findHolding());
            lots->setSortKeys(sort);
            EXPECT_TRUE(grid.findHolding());
            const QString sql = mod->qryAllSchedKBpartijen->SQL();
            EXPECT_EQ(sql.contains(QLatin1String("FOUND_LOT")), sorted == TSorted::TestedByKeys);
            // Tested as read: the sort itself tests nothing.
            EXPECT_EQ(sql.indexOf(QLatin1String("POSITION(UPPER(")) > sql.indexOf(QLatin1String(") O\n")),
                      sorted == TSorted::TestedAsRead);
            fetchAll(lots);
            EXPECT_EQ(shown(lots, QStringLiteral("ID")), sortedOwn);
            lots->setSortKeys({});
            lots->setFindText(QString());
        }
    mod->SetLotFindSample(2000, 0.005);
    EXPECT_FALSE(grid.findSupplied());
    // A text of digits may be a number's: every lot is read and the grid finds among them.
    lots->setFindText(QStringLiteral("12"));
    EXPECT_FALSE(grid.findSupplied());
    EXPECT_FALSE(lots->model()->canFetchMore(QModelIndex()));
    EXPECT_EQ(mod->qryAllSchedKBpartijen->SQL().contains(QLatin1String("FOUND_LOT")), false);
    // Typed on from a text read by the query, the lots read serve.
    lots->setFindText(QString());
    reopenLotsInWindows();
    lots->setFindText(QStringLiteral("tul"));
    ASSERT_TRUE(grid.findSupplied());
    const QStringList tul = shown(lots, QStringLiteral("ID"));
    lots->setFindText(QStringLiteral("tulipa m"));
    EXPECT_EQ(shown(lots, QStringLiteral("ID")), QStringList{"20"});
    lots->setFindText(QStringLiteral("tul"));
    EXPECT_EQ(shown(lots, QStringLiteral("ID")), tul);
    lots->setFindText(QString());
}

TEST_F(QVaflevTradeLinkTest, AllLotsGroupedByTheQueryAsTheGridGroupsThem)
{
    // More lots than a view shows at once: ties, empty values, texts differing in case and trailing
    // blanks, and delivered lots, on the sales letters (three agents, one of them none).
    exec(QStringLiteral("INSERT INTO SIZES (SIZECODE, SIZENAME, ACTIVE) VALUES (13, '11/12 ', 1)"));
    exec(QStringLiteral(
        "EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < 80) DO BEGIN "
        "INSERT INTO KBPARTIJEN (ID, ID_KOOPBRIEF, KBPARTIJNR, QTYVERKOCHT, LEVDATETIME, ARTIKELOMSCHR, "
        "SELLUNITPRICE, PRODUCTCODE, SIZECODE) VALUES (500 + :I, DECODE(MOD(:I, 3), 0, 1, 1, 2, 4), "
        "10 + MOD(:I * 7, 13), "
        "IIF(MOD(:I, 9) = 0, NULL, MOD(:I * 11, 17) * 10), "
        "IIF(MOD(:I, 5) = 0, NULL, DATEADD(MOD(:I, 4) DAY TO TIMESTAMP '2024-05-01 08:00')), "
        "DECODE(MOD(:I, 7), 0, NULL, 1, '', 2, 'tulp', 3, 'Tulp', 4, 'tulp ', 5, 'TULP', 'narcis'), "
        "MOD(:I, 4), DECODE(MOD(:I, 5), 0, 1001, 1, 1003, NULL), DECODE(MOD(:I, 4), 0, 10, 1, 11, 2, 13, "
        "NULL)); "
        "IF (MOD(:I, 6) = 0) THEN BEGIN "
        "INSERT INTO LEVPARTIJEN (ID, ID_KBPARTIJEN, ID_LEVNOTAS, PARTIJNR, QTYUITVAL) "
        "VALUES (700 + :I, 500 + :I, 1, 10 + :I, MOD(:I, 5)); "
        "INSERT INTO LEVPARTIJREGELS (ID, ID_LEVPARTIJEN, FUSTCODE, FUSTCOUNT, QTYPERFUST, REGELNR) "
        "VALUES (700 + :I, 700 + :I, 1, 2, 10 + :I, 1); END "
        "I = I + 1; END END"));
    Window w = window();
    w->ShowLotsView(true);
    TGridView *lots = w->KbrievencxGridDBBandedTableView2;
    const auto reopen = [&] {
        lots->setGroupKeys({});
        lots->setSortKeys(lots->gridData().declaredSortKeys());
        reopenLotsInWindows();
    };
    // Per group: its row text, its footer under every column, and the lots read of it.
    const auto groups = [&] {
        QStringList out;
        const TGridData &g = lots->gridData();
        for (const auto &node : g.root()->children) {
            if (node->kind != TGridNode::Group) continue;
            QStringList texts{g.groupRowText(node.get())};
            for (int c = 0; c < g.columnCount(); ++c)
                texts << g.groupFooterTexts(node.get(), c).join(QLatin1Char('|'));
            QStringList ids;
            for (const auto &child : node->children)
                if (child->kind == TGridNode::Data)
                    ids << g.fieldValue(child->sourceRow, QStringLiteral("ID")).toString();
            out << texts.join(QLatin1Char(';')) + QStringLiteral(" [") + ids.join(QLatin1Char(',')) +
                       QLatin1Char(']');
        }
        return out;
    };
    const auto withoutRows = [](QStringList texts) {
        for (QString &t : texts)
            t.truncate(t.lastIndexOf(QStringLiteral(" [")));
        return texts;
    };
    // The group rows alone: a closed group's footer is summed from its lots once they are read.
    const auto groupRows = [](QStringList texts) {
        for (QString &t : texts)
            t.truncate(t.indexOf(QLatin1Char(';')));
        return texts;
    };
    const std::pair<const char *, Qt::SortOrder> keys[] = {
        {"AGENTNAME", Qt::AscendingOrder},     {"AGENTNAME", Qt::DescendingOrder},
        {"ARTIKELOMSCHR", Qt::AscendingOrder}, {"ARTIKELOMSCHR", Qt::DescendingOrder},
        {"QtyVerkocht", Qt::AscendingOrder},   {"LEVDATETIME", Qt::DescendingOrder},
        {"KOOPBRIEFNR", Qt::AscendingOrder},   {"DOCSTATUS", Qt::AscendingOrder},
        {"BUYERNAME", Qt::AscendingOrder},     {"PRODUCTDISPLAYNAME", Qt::DescendingOrder},
        {"SIZENAME", Qt::AscendingOrder},      {"CSSIZENAME", Qt::DescendingOrder},
    };
    for (const auto &[column, order] : keys) {
        SCOPED_TRACE(std::string(column) + (order == Qt::AscendingOrder ? " up" : " down"));
        const QList<TGridSortKey> group{{QString::fromLatin1(column), order}};
        // The grid's own groups: every row read first.
        reopen();
        fetchAll(lots);
        const QStringList footerOfAll = footer(lots);
        lots->setGroupKeys(group);
        ASSERT_FALSE(lots->gridData().groupsSupplied());
        const QStringList own = groups();
        ASSERT_GE(own.size(), 2);
        // Grouped by the query, in windows: the same groups with the same totals, the same footer.
        reopen();
        ASSERT_TRUE(lots->model()->canFetchMore(QModelIndex()));
        lots->setGroupKeys(group);
        EXPECT_TRUE(lots->gridData().groupsSupplied());
        EXPECT_TRUE(mod->qryAllSchedKBpartijen->CanFetchMore());
        const QStringList supplied = groups();
        EXPECT_EQ(groupRows(supplied), groupRows(own));
        // A group whose lots are all read has its footer.
        for (size_t i = 0; i < lots->gridData().root()->children.size(); ++i) {
            const TGridNode *g = lots->gridData().root()->children[i].get();
            if (g->last == g->readTo) {
                EXPECT_EQ(withoutRows(supplied).at(int(i)), withoutRows(own).at(int(i)));
            }
        }
        EXPECT_EQ(footer(lots), footerOfAll);
        // The letters follow the focused lot, or with a group row focused the view's first lot.
        QApplication::processEvents();
        const std::vector<int> &viewRows = lots->gridData().viewRows();
        ASSERT_FALSE(viewRows.empty());
        const int focus = lots->focusedRow() >= 0 ? lots->focusedRow() : viewRows.front();
        EXPECT_EQ(currentLetter(),
                  lots->gridData().fieldValue(focus, QStringLiteral("ID_KOOPBRIEF")).toString());
        // A group opened reads its lots, and only so far.
        const int last = static_cast<int>(own.size()) - 1;
        lots->expandGroup(last / 2);
        QApplication::processEvents();
        const QStringList opened = groups();
        ASSERT_EQ(opened.size(), own.size());
        EXPECT_EQ(opened.at(last / 2), own.at(last / 2));
        // Every group opened: every lot read, the same groups with the same lots in the same order.
        lots->expandAllGroups();
        QApplication::processEvents();
        EXPECT_EQ(groups(), own);
        EXPECT_EQ(footer(lots), footerOfAll);
        // So after a find that moved them, once the find is gone again.
        lots->setFindText(QStringLiteral("KB4"));
        QApplication::processEvents();
        lots->setFindText(QString());
        QApplication::processEvents();
        const int shownLot =
            lots->focusedRow() >= 0 ? lots->focusedRow() : lots->gridData().viewRows().front();
        EXPECT_EQ(currentLetter(),
                  lots->gridData().fieldValue(shownLot, QStringLiteral("ID_KOOPBRIEF")).toString());
        // Ungrouped, the lots come in the letters' order again.
        lots->setGroupKeys({});
        fetchAll(lots);
        const QStringList ids = shown(lots, QStringLiteral("ID"));
        reopen();
        fetchAll(lots);
        EXPECT_EQ(ids, shown(lots, QStringLiteral("ID")));
    }
    reopen();
}

TEST_F(QVaflevTradeLinkTest, AllLotsGroupedKeepTheLettersWithTheFocusedLot)
{
    Window w = window();
    w->ShowLotsView(true);
    TGridView *lots = w->KbrievencxGridDBBandedTableView2;
    const auto letterOfFocusedLot = [&] {
        return lots->gridData().fieldValue(lots->focusedRow(), QStringLiteral("ID_KOOPBRIEF")).toString();
    };
    ASSERT_TRUE(lots->locate("ID", 11));
    // A find that hides the focused lot moves the focus to a lot of another letter.
    lots->setFindText(QStringLiteral("KB4"));
    QApplication::processEvents();
    ASSERT_EQ(letterOfFocusedLot(), "4");
    EXPECT_EQ(currentLetter(), "4");
    lots->setFindText(QString());
    ASSERT_TRUE(lots->locate("ID", 12));
    QApplication::processEvents();
    EXPECT_EQ(currentLetter(), "1");
    // Grouped (by the grid or by the query), the lower grids show the letter of the focused lot.
    for (const char *column : {"AGENTNAME", "QtyVerkocht"}) {
        SCOPED_TRACE(column);
        lots->setGroupKeys({{QString::fromLatin1(column), Qt::AscendingOrder}});
        QApplication::processEvents();
        ASSERT_GE(lots->focusedRow(), 0);
        EXPECT_EQ(currentLetter(), letterOfFocusedLot());
        EXPECT_EQ(shown(w->KBpartijencxGrid, "ID_KOOPBRIEF").value(0), letterOfFocusedLot());
        lots->setGroupKeys({});
        QApplication::processEvents();
    }
}

// The highlighted letter is the current one, whatever moves it: the start, a click, the navigator,
// a key, a find and another tab.
TEST_F(QVaflevTradeLinkTest, TheHighlightedLetterIsTheCurrentOne)
{
    Window w = window();
    TGridView *letters = w->KbrievencxGridDBBandedTableView1;
    const auto highlighted = [letters] {
        QStringList out;
        for (int r : letters->selectedRows())
            out << letters->gridData().fieldValue(r, QStringLiteral("ID")).toString();
        return out;
    };
    // Shown: KB2, KB1, KB4 newest first; the newest is current and highlighted.
    EXPECT_EQ(currentLetter(), "2");
    EXPECT_EQ(focused(letters, "ID"), "2");
    EXPECT_EQ(highlighted(), QStringList{"2"});

    // A click on KB4, then "Volgende koopbrief" twice: KB2 is current, highlighted, its lots below.
    QTreeView *tree = letters->treeView();
    QRect kb4;
    for (int c = 1; kb4.isEmpty() && c < tree->model()->columnCount(); ++c)
        kb4 = tree->visualRect(tree->model()->index(2, c));
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, kb4.center());
    EXPECT_EQ(currentLetter(), "4");
    EXPECT_EQ(highlighted(), QStringList{"4"});
    auto *volgende = w->DBNavigator1->findChild<QToolButton *>(QStringLiteral("nbPrior"));
    ASSERT_NE(volgende, nullptr);
    ASSERT_EQ(volgende->toolTip(), "Volgende koopbrief");
    volgende->click();
    volgende->click();
    EXPECT_EQ(currentLetter(), "2");
    EXPECT_EQ(focused(letters, "ID"), "2");
    EXPECT_EQ(highlighted(), QStringList{"2"});
    EXPECT_EQ(shown(w->KBpartijencxGrid, "ID_KOOPBRIEF").value(0), "2");

    // A key.
    tree->setFocus();
    QTest::keyClick(tree, Qt::Key_Down);
    EXPECT_EQ(currentLetter(), "1");
    EXPECT_EQ(highlighted(), QStringList{"1"});

    // A find that hides the current letter.
    letters->setFindText(QStringLiteral("KB4"));
    QApplication::processEvents();
    EXPECT_EQ(currentLetter(), "4");
    EXPECT_EQ(highlighted(), QStringList{"4"});
    letters->setFindText(QString());
    QApplication::processEvents();
    EXPECT_EQ(highlighted(), QStringList{"4"});

    // The other tab's letters.
    w->InkVerkTabControl->setCurrentIndex(1);
    QApplication::processEvents();
    EXPECT_EQ(currentLetter(), "3");
    EXPECT_EQ(highlighted(), QStringList{"3"});
}

// The own company has no company code: a letter's side that is the own GLN shows the own name.
TEST_F(QVaflevTradeLinkTest, TheOwnCompanyNamesItsSideOfALetter)
{
    settings.WriteString(QStringLiteral("GLN"), QStringLiteral("8712345678901"));
    settings.WriteString(QStringLiteral("BedrNaam"), QStringLiteral("Bollenhandel Eigen BV"));
    exec("UPDATE KBRIEVEN SET BUYER = 8712345678901 WHERE ID = 3");
    exec("UPDATE KBRIEVEN SET SELLER = 8712345678901 WHERE ID = 2");
    Window w = window();
    TGridView *letters = w->KbrievencxGridDBBandedTableView1;
    EXPECT_EQ(letters->cellText(rowOf(letters, "ID", 2), "SELLERNAME"), "Bollenhandel Eigen BV");
    EXPECT_EQ(letters->cellText(rowOf(letters, "ID", 1), "BUYERNAME"), "Koper BV");
    w->InkVerkTabControl->setCurrentIndex(1);
    EXPECT_EQ(letters->cellText(rowOf(letters, "ID", 3), "BUYERNAME"), "Bollenhandel Eigen BV");
}
