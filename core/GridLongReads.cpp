#include "core/GridLongReads.h"

#include "components/Progrbox.h"

namespace {

class TProgressBoxRead : public IGridLongRead
{
public:
    explicit TProgressBoxRead(QWidget *view)
    {
        m_box.setWindowTitle(QStringLiteral("Rijen lezen"));
        m_box.CancelBtn->setText(QStringLiteral("Stop"));
        // The box alone takes input: what is clicked meanwhile is not done afterwards.
        m_box.setWindowModality(Qt::ApplicationModal);
        if (QWidget *window = view ? view->window() : nullptr)
            m_box.move(window->geometry().center() - m_box.rect().center());
        m_box.show();
    }
    bool progress(double percent) override
    {
        // Of a read whose length is not known the bar only shows that it works.
        if (percent < 0) m_box.ProgressBar->setRange(0, 0);
        return !m_box.SetProgress_or_Exit(percent < 0 ? 0 : percent);
    }

private:
    TProgressBox m_box;
};

} // namespace

std::unique_ptr<IGridLongRead> TGridLongReads::start(QWidget *view)
{
    return std::make_unique<TProgressBoxRead>(view);
}
