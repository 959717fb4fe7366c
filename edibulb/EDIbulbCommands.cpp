/*
 * Connects the EDIbulb window to the main window and the trade module. Running the command freezes
 * the main grids, reopens the shared letters query without its list filter, shows the window
 * modally and then puts the main view back. Two small QObject parts hold the links: one handles
 * the main window's commands, the other lets the trade module bring up the outbox tab. Both keep
 * QPointers and undo their link when destroyed, so the parts and windows may go in either order.
 * AddEDIbulbParts registers the factories for all this, the window first.
 */
#include "edibulb/EDIbulbCommands.h"

#include "core/InfoMemoForm.h"
#include "core/QVDmodUnit.h"
#include "core/QVaflevunit.h"
#include "edibulb/EDIbulbUnit.h"
#include "platform/dataset/DataSource.h"
#include "platform/dataset/Query.h"
#include "platform/dataset/SQLScripts.h"
#include "platform/grid/GridView.h"
#include "platform/ui/FrozenPicture.h"
#include "trade/AflevDM.h"
#include "trade/NotaUnit.h"
#include "trade/OutboxPage.h"
#include "trade/QVaflevCommands.h"
#include "trade/TradeTexts.h"

#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QScopeGuard>
#include <memory>
#include <vector>

namespace {

// Must match the text in the qryKBrieven script character for character. Otherwise the replace
// below changes nothing, and the query keeps its :ID_QVMASTER condition with no master to fill it.
const QString kListCondition = QStringLiteral("(K.ID_QVMASTER = :ID_QVMASTER)");

} // namespace

void EDIbulbBtnClick(TQuivaneMainForm &main, TAflevDMod &trade, TEDIbulbForm &form)
{
    const QList<TGridView *> grids = {main.KbrievencxGridDBBandedTableView1,
                                      main.KbrievencxGridDBBandedTableView2, main.KBpartijencxGrid,
                                      main.NotascxGrid};
    // The grids show what they showed until the window closes; the letters under them change meanwhile.
    std::vector<std::unique_ptr<TFrozenPicture>> pictures;
    for (TGridView *g : grids)
        pictures.push_back(std::make_unique<TFrozenPicture>(g));
    for (TGridView *g : grids)
        g->beginUpdate();
    // Declared after the pictures and therefore run before they are destroyed: the grids resume
    // updating while still covered. It also keeps each beginUpdate paired with an endUpdate when
    // something throws.
    auto unfreeze = qScopeGuard([&] {
        for (TGridView *g : grids)
            g->endUpdate();
    });

    // The letters of all lists, unfiltered, while the window is open.
    TQuery *letters = trade.qryKBrieven;
    TDataSource *master = letters->MasterSource();
    TDataSet *lists = master ? master->DataSet() : nullptr;
    // Remembers the current list to return to it later; it stays an invalid QVariant when there is
    // no open list or no row, and the Locate is then skipped.
    const QVariant listId = lists && lists->Active() && !lists->IsEmpty()
                                ? lists->FieldByName(QStringLiteral("ID"))->Value()
                                : QVariant();
    // Closed before the master link, filter and SQL change, and detached from the master so that
    // moving through the lists no longer restricts the letters.
    letters->Close();
    letters->SetMasterSource(nullptr, QString());
    letters->SetFiltered(false);
    letters->SetSQL(trade.FDScripts()
                        .SQL(QStringLiteral("qryKBrieven"))
                        .replace(kListCondition, QStringLiteral("(1 = 1)")) +
                    QStringLiteral("\nORDER BY K.ORDERDATETIME DESC, K.ID DESC"));
    letters->Open();

    const QString selector = main.IVBselectcxImageComboBox->currentText();
    form.setWindowTitle(QStringLiteral("EDIbulb   -   ") + selector);
    form.Panel3->setText(QStringLiteral("EDIbulb met ") + selector);
    ModalWindowRunner()(form);

    // Back to the main window's view: selector, letters and lots of the list that was current.
    RefillIVBselecxImageComboBox(main, trade);
    if (lists && listId.isValid() && lists->Active()) {
        lists->Refresh();
        lists->Locate(QStringLiteral("ID"), listId);
    }
    letters->Close();
    // The master link is restored while the query is closed, and only then is it opened for the
    // selected value.
    if (master) letters->SetMasterSource(master, QStringLiteral("ID"), QStringLiteral("ID_QVMASTER"));
    trade.OpenKBrievenQuery(main.IVBselectValue());
    if (trade.qryAllSchedKBpartijen->Active()) trade.OpenqryAllSchedKBpartijen(main.IVBselectValue());
    Set_In_or_Verk_Kbrieven(trade, main.InkVerkTabIndex());
    if (trade.qryKBpartijen->Active()) trade.qryKBpartijen->Refresh();
    if (trade.qryKBriefNotas->Active()) trade.qryKBriefNotas->Refresh();
}

namespace {

class TEDIbulbCommandBinding : public QObject, public IQVaflevCommandHandler
{
public:
    TEDIbulbCommandBinding(TQuivaneMainForm &main, TAflevDMod &trade, TEDIbulbForm &form)
        : m_main(&main), m_trade(&trade), m_form(&form)
    {
        for (TQVaflevCommand c : {TQVaflevCommand::EDIbulb, TQVaflevCommand::WindowEDIbulb})
            main.BindCommand(c, this);
    }
    ~TEDIbulbCommandBinding() override
    {
        // The pointer is null once the main window has been destroyed, and there is nothing left
        // to unbind.
        if (!m_main) return;
        for (TQVaflevCommand c : {TQVaflevCommand::EDIbulb, TQVaflevCommand::WindowEDIbulb})
            m_main->BindCommand(c, nullptr);
    }
    void RunCommand(TQVaflevCommand) override
    {
        // Does nothing when one of the three objects is already gone.
        if (m_main && m_trade && m_form) EDIbulbBtnClick(*m_main, *m_trade, *m_form);
    }

private:
    QPointer<TQuivaneMainForm> m_main;
    QPointer<TAflevDMod> m_trade;
    QPointer<TEDIbulbForm> m_form;
};

} // namespace

std::unique_ptr<QObject> BindEDIbulbCommand(TQuivaneMainForm &main, TAflevDMod &trade, TEDIbulbForm &form)
{
    return std::make_unique<TEDIbulbCommandBinding>(main, trade, form);
}

namespace {

class TOutboxPagePart : public QObject, public IOutboxPage
{
public:
    TOutboxPagePart(TAflevDMod &trade, TEDIbulbForm &form) : m_trade(&trade), m_window(&form)
    {
        trade.ExchangeLinks.OutboxPage = this;
    }
    ~TOutboxPagePart() override
    {
        // The link is cleared only if it still points to this object, so a page registered later
        // keeps its place.
        if (m_trade && m_trade->ExchangeLinks.OutboxPage == this) m_trade->ExchangeLinks.OutboxPage = nullptr;
    }
    void ShowOutboxPage() override
    {
        if (m_window) m_window->PageControl1->setCurrentWidget(m_window->OutboxTabsheet);
    }

private:
    QPointer<TAflevDMod> m_trade;
    QPointer<TEDIbulbForm> m_window;
};

} // namespace

std::unique_ptr<QObject> MakeOutboxPage(TAflevDMod &trade, TEDIbulbForm &form)
{
    return std::make_unique<TOutboxPagePart>(trade, form);
}

// The later factories test the global EDIbulbForm and give null without it, so the entry that
// creates the window has to stay first.
void AddEDIbulbParts(TProgramParts &parts)
{
    // The window is the last of the parts made with the database.
    parts.whenConnected.push_back([]() -> std::unique_ptr<QObject> { return CreateEDIbulbForm(); });
    parts.whenConnected.push_back([]() -> std::unique_ptr<QObject> {
        return AflevDMod && EDIbulbForm ? MakeOutboxPage(*AflevDMod, *EDIbulbForm) : nullptr;
    });
    parts.whenConnected.push_back([]() -> std::unique_ptr<QObject> {
        if (!QuivaneMainForm || !AflevDMod || !EDIbulbForm) return nullptr;
        return BindEDIbulbCommand(*QuivaneMainForm, *AflevDMod, *EDIbulbForm);
    });
    parts.whenConnected.push_back([]() -> std::unique_ptr<QObject> {
        return AflevDMod && EDIbulbForm ? MakeKoopbriefFetcher(*AflevDMod) : nullptr;
    });
}
