/*
 * Passes word of a committed table change from the code that made it to the datasets that asked to
 * hear of it. One process-wide object emits the table name; a registered dataset compares it with
 * its own list and refreshes, or waits until its edit has ended.
 */
#include "platform/dataset/TableCommits.h"

#include "platform/dataset/DataSet.h"
#include "platform/fb/FbTransaction.h"

#include <QPointer>
#include <QtDebug>
#include <memory>

namespace {

// The announcements of one process.
class TTableCommits : public QObject
{
    Q_OBJECT
public:
    static TTableCommits &instance()
    {
        static TTableCommits commits;
        return commits;
    }
    void announce(const QString &table) { Q_EMIT committed(table); }

Q_SIGNALS:
    void committed(const QString &table);
};

constexpr const char *kRefreshPending = "qv_refreshAfterCommit";

void refresh(TDataSet &ds)
{
    try {
        ds.Refresh();
    } catch (const std::exception &e) {
        // The next use of the dataset meets the same error and shows it.
        qWarning("Refresh of %s after commit: %s", qPrintable(ds.objectName()), e.what());
    }
}

bool browsing(const TDataSet &ds)
{
    return ds.State() == TDataSetState::dsBrowse;
}

void refreshWhenBrowsing(TDataSet &ds)
{
    if (!ds.Active()) return; // opening reads the table anew
    if (browsing(ds)) {
        refresh(ds);
        return;
    }
    // A record being edited is posted or cancelled first.
    if (ds.property(kRefreshPending).toBool()) return;
    // The flag keeps a second announcement during the same edit from adding a second waiting
    // connection.
    ds.setProperty(kRefreshPending, true);
    // Shared with the lambda, which needs the handle of its own connection to end it when the wait
    // is over.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(
        &ds, &TDataSet::stateChanged, &ds,
        [&ds, connection] {
            // The call is queued, so this tests the state the dataset has by then. A dataset
            // closed meanwhile ends the wait without a refresh.
            if (ds.Active() && !browsing(ds)) return;
            QObject::disconnect(*connection);
            ds.setProperty(kRefreshPending, false);
            if (ds.Active()) refresh(ds);
        },
        Qt::QueuedConnection);
}

} // namespace

void AnnounceTableCommit(TFbTransaction &transaction, const QString &table, bool committed)
{
    if (committed) {
        TTableCommits::instance().announce(table);
        return;
    }
    transaction.runAfterCommit([table] { TTableCommits::instance().announce(table); });
}

void RefreshOnTableCommit(TDataSet &dataSet, const QStringList &tables)
{
    // The dataset is the context object, so its destruction ends the connection.
    QObject::connect(&TTableCommits::instance(), &TTableCommits::committed, &dataSet,
                     [ds = &dataSet, tables](const QString &table) {
                         if (tables.contains(table, Qt::CaseInsensitive)) refreshWhenBrowsing(*ds);
                     });
}

#include "TableCommits.moc"
