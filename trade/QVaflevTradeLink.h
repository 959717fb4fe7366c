#pragma once
// Connects the main window with the lists module's current list and the
// trade data module: the window shows the module's letters, lots and notes
// and uses its routines; the module reads the window's tab and agent party,
// enables its edit button and renews its caption.

#include "core/QVaflevunit.h"
#include "trade/AflevDM.h"

#include <QObject>
#include <QPointer>
#include <memory>

class TDataSource;

class TQVaflevTradeLink : public QObject, public IAflevMainForm, public IQuivaneMainFormTrade
{
    Q_OBJECT
public:
    // Connects at once; destroying the link (or the module) disconnects them.
    TQVaflevTradeLink(TQuivaneMainForm &form, TDataSource *dsQuivaneMaster, TAflevDMod &trade,
                      QObject *parent = nullptr);
    ~TQVaflevTradeLink() override;

    // What the module asks of the window.
    int InkVerkTabIndex() const override;
    qint64 IVBselectValue() const override;
    void SetBewAVBtnEnabled(bool enabled) override;
    void SetFormCaption() override;

    // What the window asks of the module (nothing once the module is gone).
    void FillIVBselecxImageComboBox(QComboBox &combo, bool activeOnly, bool addAllItems) override;
    void Set_In_or_Verk_Kbrieven(int inVerkIndex) override;
    void OpenKBrievenQuery(qint64 agentParty) override;
    void OpenqryAllSchedKBpartijen(qint64 agentParty) override;
    bool OrderqryAllSchedKBpartijen(const QList<TGridSortKey> &fields) override;
    TGridFindRows FindqryAllSchedKBpartijen(const QString &folded,
                                            const std::vector<TGridFindField> &fields) override;
    bool OrderqryKBrieven(const QList<TGridSortKey> &fields) override;
    std::optional<QVariantList> QueryTotals(TQuery &query, const QList<TGridSummaryDef> &totals) override;
    std::unique_ptr<TBackgroundRead>
    StartQueryTotals(TQuery &query, const QList<TGridSummaryDef> &totals, QObject *context,
                     std::function<void(std::optional<QVariantList>)> done) override;
    std::optional<std::vector<TGridGroupTotals>>
    GroupqryAllSchedKBpartijen(const QList<TGridSortKey> &group,
                               const QList<TGridSummaryDef> &totals) override;
    void DrawStatusIncxCanvasRect(QPainter &painter, const QRect &rect, const QVariant &status) override;
    bool HasKBlijstForm() const override;
    void ShowKBlijstForm() override;

    // The window's view of the modules, with this link as its routines.
    TQuivaneMainFormData MainFormData();

private:
    void disconnectForm();

    QPointer<TQuivaneMainForm> m_form;
    QPointer<TAflevDMod> m_trade;
    TDataSource *m_lists;
};

// The link of the program's main window, lists module and trade module (the
// globals QuivaneMainForm, QVDmod and AflevDMod); nothing when one of them is
// missing. Made after the trade module among the start-up's connected parts.
std::unique_ptr<QObject> CreateQVaflevTradeLink();
