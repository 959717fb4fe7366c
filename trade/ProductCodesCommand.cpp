/*
 * Opens the product-code window on the code of the current lot. The handler binds itself to the
 * main window when made and unbinds when destroyed, so the command works while the returned object
 * lives. Window and trade module are held by guarded pointers, which turn null if either is
 * destroyed first.
 */
#include "trade/ProductCodesCommand.h"

#include "core/QVaflevunit.h"
#include "cultivars/ProductCodesForm.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/Query.h"
#include "trade/AflevDM.h"

#include <QObject>
#include <QPointer>

QVariant CurrentLotProductCode(const TQuivaneMainForm &form, const TAflevDMod &trade)
{
    TQuery *lots = form.LotsViewShown() ? trade.qryAllSchedKBpartijen : trade.qryKBpartijen;
    if (!lots || !lots->Active() || lots->IsEmpty()) return {};
    const TField *code = lots->FindField(QStringLiteral("PRODUCTCODE"));
    // A query without this column gives null, the same answer as no current lot.
    return code ? code->Value() : QVariant();
}

namespace {

class TProductCodesCommand : public QObject, public IQVaflevCommandHandler
{
public:
    TProductCodesCommand(TQuivaneMainForm &form, TAflevDMod &trade) : m_form(&form), m_trade(&trade)
    {
        form.BindCommand(TQVaflevCommand::ProductCodes, this);
    }
    ~TProductCodesCommand() override
    {
        // At shutdown the window may be gone already, and then there is nothing to unbind.
        if (m_form) m_form->BindCommand(TQVaflevCommand::ProductCodes, nullptr);
    }
    void RunCommand(TQVaflevCommand) override
    {
        if (m_form && m_trade) ShowProductCodesForm(CurrentLotProductCode(*m_form, *m_trade));
    }

private:
    QPointer<TQuivaneMainForm> m_form;
    QPointer<TAflevDMod> m_trade;
};

} // namespace

std::unique_ptr<QObject> BindProductCodesCommand(TQuivaneMainForm &form, TAflevDMod &trade)
{
    return std::make_unique<TProductCodesCommand>(form, trade);
}
