/*
 * Joins the main window and the trade module for as long as both live. The constructor registers
 * the link with the module and hands the window a bundle of queries, lists and a pointer to the
 * link itself; from then on the module's questions go to the window and the window's requests go
 * to the module. Both ends are held as guarded pointers that turn null when the object goes, so
 * the forwarding methods test their end first and otherwise answer with a neutral value.
 */
#include "trade/QVaflevTradeLink.h"

#include "core/QVDmodUnit.h"
#include "platform/dataset/Query.h"
#include "platform/dataset/SQLScripts.h"
#include "trade/KBlijstUnit.h"
#include "trade/TradeTexts.h"

#include <QComboBox>

TQVaflevTradeLink::TQVaflevTradeLink(TQuivaneMainForm &form, TDataSource *dsQuivaneMaster, TAflevDMod &trade,
                                     QObject *parent)
    : QObject(parent), m_form(&form), m_trade(&trade), m_lists(dsQuivaneMaster)
{
    trade.SetMainForm(this);
    form.ConnectData(MainFormData());
    TQuery *letters = trade.qryKBrieven;
    // Sets the edit button for the state the letters query is in now; later changes come through
    // SetBewAVBtnEnabled.
    form.SetBewAVBtnEnabled(letters->Active() && !letters->IsEmpty());
    // The module goes first when the program ends: the window lets go of its datasets.
    connect(&trade, &QObject::destroyed, this, [this] { disconnectForm(); });
}

TQVaflevTradeLink::~TQVaflevTradeLink()
{
    // The module may by now have been given another main form; only a registration that is still
    // this link's is withdrawn.
    if (m_trade && m_trade->MainForm() == this) m_trade->SetMainForm(nullptr);
    disconnectForm();
}

void TQVaflevTradeLink::disconnectForm()
{
    // m_form is null after the first run, so the destructor does nothing more here when the
    // module's end has already disconnected the window. Only the window is touched, since m_trade
    // is already null when the module's destroyed signal arrives.
    if (!m_form) return;
    m_form->DisconnectData();
    m_form->SetBewAVBtnEnabled(false);
    m_form = nullptr;
}

int TQVaflevTradeLink::InkVerkTabIndex() const
{
    return m_form ? m_form->InkVerkTabIndex() : 0;
}

qint64 TQVaflevTradeLink::IVBselectValue() const
{
    return m_form ? m_form->IVBselectValue() : -1;
}

void TQVaflevTradeLink::SetBewAVBtnEnabled(bool enabled)
{
    if (m_form) m_form->SetBewAVBtnEnabled(enabled);
}

void TQVaflevTradeLink::SetFormCaption()
{
    if (m_form) m_form->SetFormCaption();
}

void TQVaflevTradeLink::FillIVBselecxImageComboBox(QComboBox &combo, bool activeOnly, bool addAllItems)
{
    // The leading :: picks the free function, which the member of the same name would otherwise
    // hide.
    if (m_trade) ::FillIVBselecxImageComboBox(*m_trade, activeOnly, addAllItems, &combo);
}

void TQVaflevTradeLink::Set_In_or_Verk_Kbrieven(int inVerkIndex)
{
    if (m_trade) ::Set_In_or_Verk_Kbrieven(*m_trade, inVerkIndex);
}

void TQVaflevTradeLink::OpenKBrievenQuery(qint64 agentParty)
{
    if (m_trade) m_trade->OpenKBrievenQuery(agentParty);
}

void TQVaflevTradeLink::OpenqryAllSchedKBpartijen(qint64 agentParty)
{
    if (m_trade) m_trade->OpenqryAllSchedKBpartijen(agentParty);
}

bool TQVaflevTradeLink::OrderqryAllSchedKBpartijen(const QList<TGridSortKey> &fields)
{
    return m_trade && m_trade->OrderqryAllSchedKBpartijen(fields);
}

TGridFindRows TQVaflevTradeLink::FindqryAllSchedKBpartijen(const QString &folded,
                                                           const std::vector<TGridFindField> &fields)
{
    return m_trade ? m_trade->FindqryAllSchedKBpartijen(folded, fields) : TGridFindRows::Every;
}

std::optional<std::vector<TGridGroupTotals>>
TQVaflevTradeLink::GroupqryAllSchedKBpartijen(const QList<TGridSortKey> &group,
                                              const QList<TGridSummaryDef> &totals)
{
    // No result at all, which a caller can tell from an empty list of groups.
    if (!m_trade) return std::nullopt;
    return m_trade->GroupqryAllSchedKBpartijen(group, totals);
}

bool TQVaflevTradeLink::OrderqryKBrieven(const QList<TGridSortKey> &fields)
{
    return m_trade && m_trade->OrderqryKBrieven(fields);
}

std::optional<QVariantList> TQVaflevTradeLink::QueryTotals(TQuery &query,
                                                           const QList<TGridSummaryDef> &totals)
{
    if (!m_trade) return std::nullopt;
    return m_trade->QueryTotals(query, totals);
}

std::unique_ptr<TBackgroundRead>
TQVaflevTradeLink::StartQueryTotals(TQuery &query, const QList<TGridSummaryDef> &totals, QObject *context,
                                    std::function<void(std::optional<QVariantList>)> done)
{
    // done is not called in this case; the null return is the caller's only sign that no totals
    // will come.
    if (!m_trade) return nullptr;
    return m_trade->StartQueryTotals(query, totals, context, std::move(done));
}

void TQVaflevTradeLink::DrawStatusIncxCanvasRect(QPainter &painter, const QRect &rect, const QVariant &status)
{
    if (m_trade) m_trade->DrawStatusIncxCanvasRect(painter, rect, status);
}

bool TQVaflevTradeLink::HasKBlijstForm() const
{
    return KBlijstForm != nullptr;
}

void TQVaflevTradeLink::ShowKBlijstForm()
{
    if (KBlijstForm) KBlijstForm->exec();
}

TQuivaneMainFormData TQVaflevTradeLink::MainFormData()
{
    TQuivaneMainFormData d;
    if (!m_trade) return d;
    TAflevDMod &trade = *m_trade;
    d.dsQuivaneMaster = m_lists;
    d.qryKBrieven = trade.qryKBrieven;
    d.qryAllSchedKBpartijen = trade.qryAllSchedKBpartijen;
    d.qryKBpartijen = trade.qryKBpartijen;
    d.qryKBriefNotas = trade.qryKBriefNotas;
    d.SearchCultivarKBriefPartijFDQuery = trade.SearchCultivarKBriefPartijFDQuery;
    d.SearchCultivarScript = trade.FDScripts().SQL(QStringLiteral("SearchCultivarKBriefFDQuery"));
    d.DocStatusItems = trade.DOCSTATUSImageComboBoxItem.items;
    d.LevDateTypeItems = trade.LEVDATETYPEComboBoxItem.items;
    // The window gets a bare pointer to this link, so DisconnectData has to run before the link is
    // gone; the destructor sees to that.
    d.Trade = this;
    return d;
}

std::unique_ptr<QObject> CreateQVaflevTradeLink()
{
    if (!QuivaneMainForm || !QVDmod || !AflevDMod) return nullptr;
    return std::make_unique<TQVaflevTradeLink>(*QuivaneMainForm, QVDmod->dsQuivaneMaster, *AflevDMod);
}
