#include "core/ConnectedParts.h"

#include "core/QVDmodUnit.h"
#include "core/QVglobalDmod.h"
#include "core/RegForm.h"
#include "platform/base/Errors.h"

#include <QScopedValueRollback>

TConnectedParts::TConnectedParts(TQVglobalDmod &global, const TProgramParts &parts, QObject *parent)
    : QObject(parent), m_global(global), m_factories(parts.whenConnected)
{
}

TConnectedParts::~TConnectedParts()
{
    while (!m_made.empty())
        m_made.pop_back();
    m_lists.reset();
}

bool TConnectedParts::Complete() const
{
    return m_lists && m_made.size() == m_factories.size();
}

void TConnectedParts::MakeMissing()
{
    // A part's opening may open the database again: one round at a time.
    if (m_making) return;
    const QScopedValueRollback<bool> making(m_making, true);
    try {
        if (!m_lists) {
            if (!m_global.DatabaseOpen()) return;
            m_lists = std::make_unique<TQVDmod>(m_global.QVdatabase);
            QVDmod = m_lists.get();
        }
        while (m_made.size() < m_factories.size()) {
            // A part whose tables would not open leaves the rest for the next opening.
            if (!m_global.DatabaseOpen()) return;
            m_made.push_back(m_factories[m_made.size()]());
        }
    } catch (const EAbort &) {
        // stopped by the user: the rest waits for the next opening
    } catch (const EQuivaneError &e) {
        m_global.HandleDBaseOpenError(e.message(),
                                      RegForm ? RegForm->ApplicDisplayName : QStringLiteral("Quivane"));
    }
}

void TConnectedParts::FollowDatabase()
{
    // Queued: the parts are made once the connect that opened the database has returned.
    connect(
        &m_global, &TQVglobalDmod::databaseOpenChanged, this,
        [this](bool open) {
            if (open) MakeMissing();
        },
        Qt::QueuedConnection);
}
