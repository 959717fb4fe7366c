// The global data module's network-user monitor: every ten seconds, on a
// server database, the user attachments of MON$ATTACHMENTS, a log of the
// workstations that came and went, and the window "Database gebruikers".
#include "components/PXReg.h"
#include "core/NetworkUsageFrm.h"
#include "core/QVaflevunit.h"
#include "core/QVglobalDmod.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/Query.h"
#include "platform/fb/FbError.h"
#include "platform/fb/FbStatement.h"

#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

namespace {

// Each column named here gets a field of the same name in createMonitor, so a column added to or
// dropped from this list has to change there too.
const QString kAttachmentColumns = QStringLiteral(
    "MON$ATTACHMENT_ID, MON$SERVER_PID, MON$ATTACHMENT_NAME, MON$STATE, MON$USER, MON$REMOTE_PID, "
    "MON$CHARACTER_SET_ID, MON$GARBAGE_COLLECTION, MON$STAT_ID, MON$ROLE, MON$TIMESTAMP, "
    "MON$REMOTE_PROCESS, MON$REMOTE_ADDRESS, MON$REMOTE_PROTOCOL");

// The Window menu's network information; a child of the main window.
class TNetworkInfoCommand : public QObject, public IQVaflevCommandHandler
{
public:
    // The form is the QObject parent and deletes this handler, so nobody else has to keep or free
    // it.
    TNetworkInfoCommand(TQuivaneMainForm &form, TQVglobalDmod &dm) : QObject(&form), m_dm(&dm)
    {
        form.BindCommand(TQVaflevCommand::NetworkInfo, this);
    }
    void RunCommand(TQVaflevCommand) override
    {
        if (m_dm) m_dm->ShowNetworkUsage();
    }

private:
    // The form may outlive the data module; the QPointer turns null when the module is destroyed,
    // and RunCommand then does nothing.
    QPointer<TQVglobalDmod> m_dm;
};

} // namespace

// Builds the transaction first, then the two queries that keep a raw pointer to it, then the
// window that shows the first query, and last the timer and the hook that set them going.
// destroyMonitor takes them down in an order that respects the same dependencies.
void TQVglobalDmod::createMonitor()
{
    // The monitor has its own transaction because restartMonitorTransaction commits and restarts
    // it on each refresh, which must not end work done elsewhere on the same database.
    MonTablesFDTransaction = std::make_unique<TFbTransaction>(
        QVdatabase, TFbTransactionOptions{TFbTransactionOptions::Isolation::ReadCommitted, true, true, 0});

    // The user attachments; the engine's own are left out, and idle ones count too.
    tbMonAttachmentsFDTable = new TQuery(QVdatabase, this);
    tbMonAttachmentsFDTable->setObjectName(QStringLiteral("tbMonAttachmentsFDTable"));
    tbMonAttachmentsFDTable->SetTransaction(MonTablesFDTransaction.get());
    tbMonAttachmentsFDTable->SetSQL(QStringLiteral("SELECT ") + kAttachmentColumns +
                                    QStringLiteral(" FROM MON$ATTACHMENTS WHERE MON$SYSTEM_FLAG = 0 "
                                                   "ORDER BY MON$TIMESTAMP"));
    struct TColumn
    {
        const char *name;
        const char *label;
        bool visible;
    };
    // The grid shows the first three.
    tbMonAttachmentsFDTable->AddField({.FieldName = QStringLiteral("REMOTENAME"),
                                       .DataType = TFieldType::ftString,
                                       .Size = 50,
                                       .FieldKind = TFieldKind::fkCalculated,
                                       .DisplayLabel = QStringLiteral("Computer naam")});
    // Hidden columns still need a field: MON$REMOTE_ADDRESS is never shown, but the calculated
    // REMOTENAME is worked out from it.
    for (const TColumn &c :
         {TColumn{"MON$ATTACHMENT_ID", "Verbinding ID", true}, TColumn{"MON$TIMESTAMP", "Tijd in", true},
          TColumn{"MON$SERVER_PID", "", false}, TColumn{"MON$ATTACHMENT_NAME", "Database", false},
          TColumn{"MON$STATE", "Status", false}, TColumn{"MON$USER", "Gebruiker", false},
          TColumn{"MON$REMOTE_PID", "", false}, TColumn{"MON$CHARACTER_SET_ID", "", false},
          TColumn{"MON$GARBAGE_COLLECTION", "", false}, TColumn{"MON$STAT_ID", "", false},
          TColumn{"MON$ROLE", "Rol", false}, TColumn{"MON$REMOTE_PROCESS", "", false},
          TColumn{"MON$REMOTE_ADDRESS", "", false}, TColumn{"MON$REMOTE_PROTOCOL", "", false}}) {
        tbMonAttachmentsFDTable->AddField({.FieldName = QLatin1String(c.name),
                                           .DisplayLabel = QString::fromUtf8(c.label),
                                           .Visible = c.visible});
    }
    // Firebird gives 1 for an attachment with a running request and 0 for an idle one, so
    // "Inactief" is still a connected user.
    tbMonAttachmentsFDTable->FieldByName(QStringLiteral("MON$STATE"))->OnGetText = [](TField &f,
                                                                                      QString &text, bool) {
        text = f.AsInteger() == 1 ? QStringLiteral("Actief") : QStringLiteral("Inactief");
    };
    tbMonAttachmentsFDTable->OnCalcFields = [this](TDataSet &ds) {
        ds.FieldByName(QStringLiteral("REMOTENAME"))
            ->SetValue(Monitor.RemoteAddressToName(
                ds.FieldByName(QStringLiteral("MON$REMOTE_ADDRESS"))->AsString()));
    };

    // The attachments since the previous run; the lower bound comes from the server's clock.
    NewAddedAttachmentsFDQuery = new TQuery(QVdatabase, this);
    NewAddedAttachmentsFDQuery->setObjectName(QStringLiteral("NewAddedAttachmentsFDQuery"));
    NewAddedAttachmentsFDQuery->SetTransaction(MonTablesFDTransaction.get());
    // The comparison is strict: with PREVTIME at 10:00:00, an attachment stamped exactly 10:00:00
    // is left out and one stamped a moment later is read.
    NewAddedAttachmentsFDQuery->SetSQL(
        QStringLiteral("SELECT MON$ATTACHMENT_ID, MON$REMOTE_ADDRESS, MON$TIMESTAMP FROM MON$ATTACHMENTS "
                       "WHERE MON$SYSTEM_FLAG = 0 AND MON$TIMESTAMP > :PREVTIME ORDER BY MON$TIMESTAMP"));

    NetworkUsageFrm = new TNetworkUsageFrm(tbMonAttachmentsFDTable, nullptr);
    connect(NetworkUsageFrm, &TNetworkUsageFrm::showing, this,
            [this] { NetworkUsageFrm->SetStatus(QVdatabase.serverName(), QVdatabase.isConnected()); });
    // The window is the context object here, so the connection ends with it and the lambda cannot
    // run on a deleted window.
    connect(this, &TQVglobalDmod::statusChanged, NetworkUsageFrm, [this] {
        if (NetworkUsageFrm->isVisible())
            NetworkUsageFrm->SetStatus(QVdatabase.serverName(), QVdatabase.isConnected());
    });
    connect(NetworkUsageFrm->refreshButton(), &QPushButton::clicked, this, [this] {
        if (!QVdatabase.isConnected()) return;
        // A local database file has no other users to list.
        if (!m_serverMode) {
            NetworkUsageFrm->memo()->appendPlainText(QStringLiteral(
                "De gebruikerslijst werkt alleen met een database op een server; deze database "
                "is een lokaal bestand op deze computer."));
            return;
        }
        // Emptied before the run, as that run already works with Monitor. The run passes the same
        // checks as a timer tick, so a click cannot start one while a backup or another run is
        // busy.
        Monitor.AddressArray.clear();
        NetworkDbaseUsageTimerTimer();
    });

    NetworkDbaseUsageTimer = new QTimer(this);
    NetworkDbaseUsageTimer->setObjectName(QStringLiteral("NetworkDbaseUsageTimer"));
    NetworkDbaseUsageTimer->setInterval(10000);
    connect(NetworkDbaseUsageTimer, &QTimer::timeout, this, &TQVglobalDmod::NetworkDbaseUsageTimerTimer);
    NetworkDbaseUsageTimer->start();

    StartupHooks.networkMonitor = [this] { StartNetworkMonitor(); };
    if (QuivaneMainForm) new TNetworkInfoCommand(*QuivaneMainForm, *this); // owned by the form
}

// The window goes first because it was given the attachments table, and the transaction last
// because both queries point to it. Setting NetworkUsageFrm to null also matters to the timer,
// which is not stopped here: a later tick sees the null and returns.
void TQVglobalDmod::destroyMonitor()
{
    delete NetworkUsageFrm;
    NetworkUsageFrm = nullptr;
    delete tbMonAttachmentsFDTable;
    tbMonAttachmentsFDTable = nullptr;
    delete NewAddedAttachmentsFDQuery;
    NewAddedAttachmentsFDQuery = nullptr;
    MonTablesFDTransaction.reset();
}

// Closes both queries before the commit ends the transaction they read in, starts a new one and
// returns the server's time in it. That time is on the same clock as MON$TIMESTAMP, so a
// workstation clock that is off cannot shift the bound for new attachments.
QDateTime TQVglobalDmod::restartMonitorTransaction()
{
    tbMonAttachmentsFDTable->Close();
    NewAddedAttachmentsFDQuery->Close();
    // Each refresh reads a new snapshot of the monitoring tables.
    if (MonTablesFDTransaction->isActive()) MonTablesFDTransaction->commit();
    MonTablesFDTransaction->start();
    // RDB$DATABASE holds exactly one row, which makes it the usual Firebird table for selecting a
    // single expression.
    return TFbStatement::selectValue(*MonTablesFDTransaction,
                                     QStringLiteral("SELECT CURRENT_TIMESTAMP FROM RDB$DATABASE"))
        .toDateTime();
}

void TQVglobalDmod::StartNetworkMonitor()
{
    // The local time is only a first value; on a connected server database it is replaced below by
    // the server's time, and it stays when that cannot be read.
    Monitor.Reset(QDateTime::currentDateTime());
    m_monitorFailed = false;
    m_monitorStarted = true;
    if (!m_serverMode || !QVdatabase.isConnected()) return;
    try {
        Monitor.Reset(restartMonitorTransaction());
        tbMonAttachmentsFDTable->Open();
    } catch (const EFbError &) {
        // The first run reports it.
    }
    NetworkDbaseUsageTimerTimer();
}

// Restarts the transaction first, so that both queries read the same new state, then hands Monitor
// the full list and the newcomers. The result tells the caller whether to pop up the window;
// database errors pass through to it.
bool TQVglobalDmod::RefreshMonAttachments(QStringList *MemoLines)
{
    const QDateTime serverNow = restartMonitorTransaction();
    tbMonAttachmentsFDTable->Open();
    QList<TMonAttachment> current;
    // Only the ID is filled in for the full list; address and time are read just for the newcomers
    // below.
    for (tbMonAttachmentsFDTable->First(); !tbMonAttachmentsFDTable->Eof(); tbMonAttachmentsFDTable->Next())
        current.append(
            {tbMonAttachmentsFDTable->FieldByName(QStringLiteral("MON$ATTACHMENT_ID"))->AsLargeInt(),
             {},
             {}});
    // The loop left the dataset at its end; this puts the grid back on the first row.
    tbMonAttachmentsFDTable->First();
    QList<TMonAttachment> added;
    {
        TQuery &q = *NewAddedAttachmentsFDQuery;
        q.ParamByName(QStringLiteral("PREVTIME")).Value = Monitor.AddedSince();
        // Closes the query when the block is left, also when Open or reading a row throws.
        struct TCloser
        {
            TQuery &q;
            ~TCloser() { q.Close(); }
        } closer{q};
        q.Open();
        for (q.First(); !q.Eof(); q.Next())
            added.append({q.FieldByName(QStringLiteral("MON$ATTACHMENT_ID"))->AsLargeInt(),
                          q.FieldByName(QStringLiteral("MON$REMOTE_ADDRESS"))->AsString(),
                          q.FieldByName(QStringLiteral("MON$TIMESTAMP"))->Value().toDateTime()});
    }
    return Monitor.Refresh(current, added, serverNow, QDateTime::currentDateTime(), MemoLines);
}

void TQVglobalDmod::NetworkDbaseUsageTimerTimer()
{
    // Never inside itself, nor while a backup, restore, upgrade or import holds the database.
    if (m_monitorRunning || NetworkMonitorHeld > 0) return;
    if (!m_serverMode || !NetworkUsageFrm || !QVdatabase.isConnected() || m_dropQueued) return;
    // Read again on each run, so a changed setting takes effect at the next tick without a
    // restart.
    if (!Settings().ReadBool(QStringLiteral("AutoConnectionInfo"), true)) return;
    m_monitorRunning = true;
    QStringList lines;
    bool popUp = false;
    try {
        popUp = RefreshMonAttachments(&lines);
        m_monitorFailed = false;
    } catch (const EFbError &e) {
        // A lost connection is told by the status; another error once until a run succeeds.
        if (!e.isConnectionLost() && !m_monitorFailed)
            lines.append(QDateTime::currentDateTime().toString(QStringLiteral("hh:mm")) +
                         QStringLiteral("  fout: ") + e.message());
        // Set for a lost connection too, so an error that follows one stays silent until a run
        // succeeds. With failures in runs 1, 2 and 4 and a success in run 3, runs 1 and 4 are
        // reported and run 2 is not.
        m_monitorFailed = true;
    } catch (const std::exception &e) {
        if (!m_monitorFailed)
            lines.append(QDateTime::currentDateTime().toString(QStringLiteral("hh:mm")) +
                         QStringLiteral("  fout: ") + QString::fromUtf8(e.what()));
        m_monitorFailed = true;
    }
    // Written after the try block so that error lines reach the memo as well. A failed run leaves
    // popUp false, so an error alone does not open the window.
    for (const QString &line : std::as_const(lines))
        NetworkUsageFrm->memo()->appendPlainText(line);
    if (popUp) NetworkUsageFrm->show();
    if (NetworkUsageFrm->isVisible()) NetworkUsageFrm->memo()->setFocus();
    m_monitorRunning = false;
}

// Runs the monitor at once, so that the user need not wait up to ten seconds for the next tick to
// see the current list.
void TQVglobalDmod::ShowNetworkUsage()
{
    if (!NetworkUsageFrm) return;
    NetworkUsageFrm->show();
    NetworkUsageFrm->raise();
    NetworkDbaseUsageTimerTimer();
}
