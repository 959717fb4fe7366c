#include "trade/QVaflevTradeLink.h"

#include "core/QVDmodUnit.h"
#include "platform/dataset/Query.h"
#include "platform/dataset/SQLScripts.h"
#include "trade/KBlijstUnit.h"
#include "trade/TradeTexts.h"

#include <QComboBox>

TQVaflevTradeLink::TQVaflevTradeLink(TQuivaneMainForm &form, TDataSource *dsQuivaneMaster, TAflevDMod &trade,
                                     QObject *parent)
    : QObject(parent), m_form(&form), m_trade(&trade)
{
    trade.SetMainForm(this);
    form.ConnectData(MainFormData(trade, dsQuivaneMaster));
    TQuery *letters = trade.qryKBrieven;
    form.SetBewAVBtnEnabled(letters->Active() && !letters->IsEmpty());
    // The module goes first when the program ends: the window lets go of its datasets.
    connect(&trade, &QObject::destroyed, this, [this] { disconnectForm(); });
}

TQVaflevTradeLink::~TQVaflevTradeLink()
{
    if (m_trade && m_trade->MainForm() == this) m_trade->SetMainForm(nullptr);
    disconnectForm();
}

void TQVaflevTradeLink::disconnectForm()
{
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

TQuivaneMainFormData TQVaflevTradeLink::MainFormData(TAflevDMod &trade, TDataSource *dsQuivaneMaster)
{
    QPointer<TAflevDMod> mod(&trade);
    TQuivaneMainFormData d;
    d.dsQuivaneMaster = dsQuivaneMaster;
    d.qryKBrieven = trade.qryKBrieven;
    d.qryAllSchedKBpartijen = trade.qryAllSchedKBpartijen;
    d.qryKBpartijen = trade.qryKBpartijen;
    d.qryKBriefNotas = trade.qryKBriefNotas;
    d.SearchCultivarKBriefPartijFDQuery = trade.SearchCultivarKBriefPartijFDQuery;
    d.SearchCultivarScript = trade.FDScripts().SQL(QStringLiteral("SearchCultivarKBriefFDQuery"));
    d.FillIVBselecxImageComboBox = [mod](QComboBox &combo, bool activeOnly, bool addAllItems) {
        if (mod) FillIVBselecxImageComboBox(*mod, activeOnly, addAllItems, &combo);
    };
    d.Set_In_or_Verk_Kbrieven = [mod](int inVerkIndex) {
        if (mod) Set_In_or_Verk_Kbrieven(*mod, inVerkIndex);
    };
    d.OpenKBrievenQuery = [mod](qint64 agentParty) {
        if (mod) mod->OpenKBrievenQuery(agentParty);
    };
    d.OpenqryAllSchedKBpartijen = [mod](qint64 agentParty) {
        if (mod) mod->OpenqryAllSchedKBpartijen(agentParty);
    };
    d.OrderqryAllSchedKBpartijen = [mod](const QList<TGridSortKey> &fields) {
        return mod && mod->OrderqryAllSchedKBpartijen(fields);
    };
    d.QueryTotals = [mod](TQuery &query,
                          const QList<TGridSummaryDef> &totals) -> std::optional<QVariantList> {
        if (!mod) return std::nullopt;
        return mod->QueryTotals(query, totals);
    };
    d.DrawStatusIncxCanvasRect = [mod](QPainter &painter, const QRect &rect, const QVariant &status) {
        if (mod) mod->DrawStatusIncxCanvasRect(painter, rect, status);
    };
    d.DocStatusItems = trade.DOCSTATUSImageComboBoxItem.items;
    d.LevDateTypeItems = trade.LEVDATETYPEComboBoxItem.items;
    if (KBlijstForm) {
        QPointer<TKBlijstForm> lists(KBlijstForm);
        d.ShowKBlijstForm = [lists] {
            if (lists) lists->exec();
        };
    }
    return d;
}

std::unique_ptr<QObject> CreateQVaflevTradeLink()
{
    if (!QuivaneMainForm || !QVDmod || !AflevDMod) return nullptr;
    return std::make_unique<TQVaflevTradeLink>(*QuivaneMainForm, QVDmod->dsQuivaneMaster, *AflevDMod);
}
