// The main window's EDIbulb button: the window shown for the chosen agent
// party with the letters of all lists, and the main window as it was after.
#include "EDIbulbTestDb.h"

#include "core/InfoMemoForm.h"
#include "core/QVaflevunit.h"
#include "edibulb/EDIbulbCommands.h"
#include "platform/grid/GridView.h"
#include "trade/NotaUnit.h"
#include "trade/OutboxPage.h"
#include "trade/QVaflevTradeLink.h"

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QScopeGuard>
#include <QTabWidget>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// The cursor is walked from the first row to the end and left there, so a caller that needs a
// current row must move it again. Sorting makes the expected lists independent of the query's own
// order.
QStringList letterNumbers(TQuery &letters)
{
    QStringList out;
    for (letters.First(); !letters.Eof(); letters.Next())
        out << letters.FieldByName(QStringLiteral("Koopbriefnr"))->AsString();
    std::sort(out.begin(), out.end());
    return out;
}

// Swaps the global runner of modal windows, so a click that opens one calls the test's function
// and returns instead of waiting for a user. The destructor puts the old runner back, also when an
// ASSERT leaves the test early.
class ModalScope
{
public:
    explicit ModalScope(TModalWindowRunner runner) : m_old(ModalWindowRunner())
    {
        ModalWindowRunner() = std::move(runner);
    }
    ~ModalScope() { ModalWindowRunner() = m_old; }

private:
    TModalWindowRunner m_old;
};

} // namespace

TEST_F(EDIbulbFormTest, TheMainWindowShowsTheWindowWithTheLettersOfAllLists)
{
    InitQVglobal(SystemBaseFolders());
    TQuivaneMainForm main;
    TQVaflevTradeLink link(main, listSource.get(), module());
    main.show();
    main.ChooseAgentParty(Agent9);
    TEDIbulbFormLinks links;
    links.Trade = &module();
    links.Reg = &settings;
    // Read at the moment of the call, so the window follows a later choice in the main window.
    links.IVBselectValue = [&main] { return main.IVBselectValue(); };
    TEDIbulbForm exchange(links);
    const auto binding = BindEDIbulbCommand(main, module(), exchange);
    ASSERT_TRUE(main.CommandBound(TQVaflevCommand::EDIbulb));
    ASSERT_TRUE(main.CommandBound(TQVaflevCommand::WindowEDIbulb));

    QString caption, panel;
    QStringList during, outbox;
    // Runs inside the click below, in place of the modal loop. No real dialog is shown, so
    // FormShow and FormClose are called by hand, in that order.
    const ModalScope modal([&](QDialog &window) {
        caption = window.windowTitle();
        panel = exchange.Panel3->text();
        // Read before FormShow: the letters of all lists must be there by the time the runner is
        // called.
        during = letterNumbers(*module().qryKBrieven);
        exchange.FormShow();
        // Starts at the current row without First, so it counts on FormShow leaving the query at
        // its first row.
        for (TQuery *q = module().qryOutboxNotas; !q->Eof(); q->Next())
            outbox << q->FieldByName(QStringLiteral("Notanr"))->AsString();
        exchange.FormClose();
        return int(QDialog::Rejected);
    });
    main.EDIbulbBtn->click();
    EXPECT_EQ(caption, QStringLiteral("EDIbulb   -   ") + main.IVBselectcxImageComboBox->currentText());
    EXPECT_EQ(panel, QStringLiteral("EDIbulb met ") + main.IVBselectcxImageComboBox->currentText());
    // All lists, both kinds, while the window is open.
    EXPECT_EQ(during, (QStringList{"KB1", "KB2", "KB3", "KB4", "KB5"}));
    EXPECT_EQ(outbox.size(), 2);
    // After it: the chosen party's sales letters of the current list again.
    EXPECT_EQ(main.IVBselectValue(), Agent9);
    EXPECT_EQ(letterNumbers(*module().qryKBrieven), QStringList{"KB1"});
    EXPECT_EQ(module().qryKBrieven->MasterSource(), listSource.get());

    // Direct delivery disables the button.
    main.ChooseAgentParty(0);
    EXPECT_FALSE(main.EDIbulbBtn->isEnabled());
}

TEST_F(EDIbulbFormTest, TheMainGridsShowTheirRowsAsTheyWereWhileTheWindowIsOpen)
{
    InitQVglobal(SystemBaseFolders());
    TQuivaneMainForm main;
    TQVaflevTradeLink link(main, listSource.get(), module());
    main.resize(1200, 800);
    main.show();
    main.ChooseAgentParty(Agent9);
    // Pending layout and paint events are handled first, so the pictures taken before the click
    // show settled grids.
    QApplication::processEvents();
    TEDIbulbFormLinks links;
    links.Trade = &module();
    links.Reg = &settings;
    links.IVBselectValue = [&main] { return main.IVBselectValue(); };
    TEDIbulbForm exchange(links);
    const auto binding = BindEDIbulbCommand(main, module(), exchange);

    const QList<TGridView *> grids = {main.KbrievencxGridDBBandedTableView1, main.KBpartijencxGrid,
                                      main.NotascxGrid};
    const auto pictures = [&] {
        QList<QImage> out;
        for (TGridView *g : grids)
            out << g->grab().toImage();
        return out;
    };
    const QList<QImage> before = pictures();
    QList<QImage> during;
    const ModalScope modal([&](QDialog &) {
        // The window's own reads run and the main window is drawn again under it.
        exchange.FormShow();
        // update() just schedules a repaint; the processEvents call after it carries it out before
        // the grids are grabbed.
        for (TGridView *g : grids)
            g->update();
        QApplication::processEvents();
        during = pictures();
        exchange.FormClose();
        return int(QDialog::Rejected);
    });
    main.EDIbulbBtn->click();
    // Guards the index in the loop, and fails if the runner was not called and during stayed
    // empty.
    ASSERT_EQ(during.size(), before.size());
    for (qsizetype i = 0; i < before.size(); ++i)
        EXPECT_TRUE(during[i] == before[i]) << grids[i]->objectName().toStdString();
    // Afterwards the grids are live again and show the current list's letter.
    for (TGridView *g : grids)
        EXPECT_EQ(g->findChild<QWidget *>(QStringLiteral("FrozenPicture")), nullptr);
    EXPECT_EQ(main.KbrievencxGridDBBandedTableView1->rowCount(), module().qryKBrieven->RowCount());
}

TEST_F(EDIbulbFormTest, TheExchangePartsShowTheOutboxPageWhenANoteIsPutInTheOutbox)
{
    AflevDMod = &module();
    // Declared before the vector of parts, so on an early return the parts are destroyed first,
    // while AflevDMod still points to the module.
    const auto noModule = qScopeGuard([] { AflevDMod = nullptr; });
    TProgramParts parts;
    AddEDIbulbParts(parts);
    std::vector<std::unique_ptr<QObject>> made;
    // A factory may give null, which is skipped. The order of creation is kept for the teardown at
    // the end.
    for (const TProgramParts::TFactory &make : parts.whenConnected)
        if (auto part = make()) made.push_back(std::move(part));
    ASSERT_NE(EDIbulbForm, nullptr);
    ASSERT_TRUE(module().ExchangeLinks.OutboxPage);
    // Starts on another page, so that the switch to the outbox page can be seen.
    EDIbulbForm->PageControl1->setCurrentWidget(EDIbulbForm->InfoTabSheet);

    TNotaForm note(module(), nullptr, &settings);
    note.NotaID = 1;
    note.QVMASTERID = 100;
    note.OriginTransactionType = 0;
    note.BUYER_EAN = Buyer;
    note.AGENT_EAN = Agent9;
    note.SELLER_EAN = Seller;
    // Started before the tables are opened and rolled back at the end, so the note's changes are
    // not kept.
    note.EditNotaFDTransaction().start();
    note.OpenNotaTables(1);
    note.PutNotaInOutbox();
    EXPECT_EQ(EDIbulbForm->PageControl1->currentWidget(), EDIbulbForm->OutboxTabsheet);
    note.CloseNotaTables();
    note.EditNotaFDTransaction().rollback();

    // The parts end in reverse: no hook is left on a window that is gone.
    while (!made.empty())
        made.pop_back();
    EXPECT_EQ(EDIbulbForm, nullptr);
    EXPECT_EQ(module().ExchangeLinks.OutboxPage, nullptr);
}
