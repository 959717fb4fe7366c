/*
 * Binds two main-window commands to a handler that opens the matching report dialog. The binding
 * lasts as long as the returned object, so its owner must keep it while the commands are to work.
 */
#include "trade/TradeReportCommands.h"

#include "core/QVaflevCommand.h"
#include "core/QVaflevunit.h"
#include "trade/FinRepRangeUnit.h"
#include "trade/KBpartijenRepprintoptUnit.h"

#include <QPointer>

namespace {

class TTradeReportCommands : public QObject, public IQVaflevCommandHandler
{
public:
    explicit TTradeReportCommands(TQuivaneMainForm &form) : m_form(&form)
    {
        form.BindCommand(TQVaflevCommand::InVerkOverzicht, this);
        form.BindCommand(TQVaflevCommand::Finance, this);
    }
    ~TTradeReportCommands() override
    {
        // The window may have gone first; the guarded pointer is then null and there is nothing to
        // unbind.
        if (!m_form) return;
        m_form->BindCommand(TQVaflevCommand::InVerkOverzicht, nullptr);
        m_form->BindCommand(TQVaflevCommand::Finance, nullptr);
    }
    void RunCommand(TQVaflevCommand command) override
    {
        // Without its form this command does nothing.
        if (command == TQVaflevCommand::InVerkOverzicht && KBpartijenRepPrintOptionForm)
            KBpartijenRepPrintOptionForm->exec();
        else if (command == TQVaflevCommand::Finance)
            ShowFinRepRangeForm();
    }

private:
    QPointer<TQuivaneMainForm> m_form;
};

} // namespace

std::unique_ptr<QObject> BindTradeReportCommands(TQuivaneMainForm &form)
{
    return std::make_unique<TTradeReportCommands>(form);
}
