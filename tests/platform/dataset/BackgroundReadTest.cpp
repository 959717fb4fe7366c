/*
 * Runs SQL statements in the background against a real database and checks how the rows come back.
 * A read starts as it is constructed and ends in one of two ways: a callback in the context
 * object's thread, which needs that thread's event loop to run, or a blocking wait() when there is
 * no context. The result is an optional: empty after a failure, otherwise one set of rows per
 * statement, in the order given. Two tests end the read or its context early and check that the
 * callback stays silent.
 */
#include "tests/platform/dataset/DataSetTestDb.h"

#include "platform/dataset/BackgroundRead.h"
#include "platform/dataset/Query.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

namespace {

class BackgroundReadTest : public DataSetDbTest
{
protected:
    // Runs the event loop until done was called or the time is up.
    static bool waitFor(const bool &done, int ms = 20000)
    {
        QElapsedTimer t;
        t.start();
        // done refers to the caller's flag, set by a callback that runs inside processEvents on
        // this same thread, so a plain bool is enough. Without this loop the flag would stay
        // false.
        while (!done && t.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return done;
    }

    // A statement that runs for minutes.
    static TReadStatement endless()
    {
        // Four copies of one system table multiply: 200 rows would give 200^4, or 1.6 billion,
        // combinations to count.
        return {QStringLiteral("SELECT COUNT(*) FROM RDB$FIELDS A CROSS JOIN RDB$FIELDS B "
                               "CROSS JOIN RDB$FIELDS C CROSS JOIN RDB$FIELDS D"),
                {}};
    }
};

TEST_F(BackgroundReadTest, ReadsTheQuerysTotalsOnItsOwnAttachmentAndHandsThemToTheCallersThread)
{
    fillLists(6);
    TQuery q(conn);
    q.SetSQL(QStringLiteral("SELECT ID, QTY FROM LISTS WHERE YEAR_NR >= :FROM_YEAR ORDER BY ID"));
    q.ParamByName(QStringLiteral("FROM_YEAR")).Value = 2022;
    q.Open();
    // A change the query's own transaction has not committed is not read.
    TFbTransaction tr(conn);
    tr.start();
    conn.executeImmediate(tr, QStringLiteral("UPDATE LISTS SET QTY = 1000 WHERE ID = 3"));

    // What the callback captures is declared before the read, so the read is destroyed first,
    // while those variables still exist.
    QObject context;
    bool done = false;
    std::optional<std::vector<TBackgroundRead::TRows>> got;
    Qt::HANDLE thread = nullptr;
    // The first statement counts and sums over q's own rows, named X, with FROM_YEAR at 2022; the
    // second brings its own FROM clause, so q's condition does not apply to it.
    TBackgroundRead read(
        params,
        {q.AggregateStatement({QStringLiteral("COUNT(*)"), QStringLiteral("SUM(X.QTY)")}),
         q.AggregateStatement({QStringLiteral("X.ID")}, QStringLiteral("FROM LISTS X WHERE X.ID "
                                                                       "<= 2 ORDER BY X.ID"))},
        &context, [&](const std::optional<std::vector<TBackgroundRead::TRows>> &rows) {
            got = rows;
            thread = QThread::currentThreadId();
            done = true;
        });
    ASSERT_TRUE(waitFor(done));
    EXPECT_TRUE(read.finished());
    EXPECT_EQ(thread, QThread::currentThreadId());
    ASSERT_TRUE(got.has_value());
    ASSERT_EQ(got->size(), 2U);
    // Lists 2, 3 and 4 are of 2022 and later (quantities 20, 30 and 40; not the 1000 uncommitted).
    ASSERT_EQ(got->at(0).size(), 1);
    EXPECT_EQ(got->at(0).at(0).value(0).toInt(), 3);
    EXPECT_EQ(got->at(0).at(0).value(1).toInt(), 90);
    ASSERT_EQ(got->at(1).size(), 2);
    EXPECT_EQ(got->at(1).at(1).value(0).toInt(), 2);
    tr.rollback();
}

TEST_F(BackgroundReadTest, AFailureGivesNoRows)
{
    struct Case
    {
        const char *what;
        TFbConnectParams params;
        std::vector<TReadStatement> statements;
    };
    TFbConnectParams missing = params;
    missing.database = dir.filePath(QStringLiteral("MISSING.FDB"));
    // The first case begins with a valid statement: one failing statement takes the rows of the
    // whole read with it.
    const std::vector<Case> cases = {
        {"unknown table",
         params,
         {{QStringLiteral("SELECT COUNT(*) FROM RDB$DATABASE"), {}},
          {QStringLiteral("SELECT COUNT(*) FROM NO_SUCH_TABLE"), {}}}},
        {"unknown parameter value type",
         params,
         {{QStringLiteral("SELECT COUNT(*) FROM LISTS WHERE ID = :ID"),
           {{QStringLiteral("ID"), QStringLiteral("x")}}}}},
        {"no database", missing, {{QStringLiteral("SELECT COUNT(*) FROM RDB$DATABASE"), {}}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QObject context;
        bool done = false;
        // Starts as true, so that the check passes just when the callback has run and brought an
        // empty optional.
        bool hadRows = true;
        TBackgroundRead read(c.params, c.statements, &context,
                             [&](const std::optional<std::vector<TBackgroundRead::TRows>> &rows) {
                                 hadRows = rows.has_value();
                                 done = true;
                             });
        ASSERT_TRUE(waitFor(done));
        EXPECT_FALSE(hadRows);
        // Waited for, the same.
        TBackgroundRead waited(c.params, c.statements, nullptr, {});
        EXPECT_FALSE(waited.wait().has_value());
    }
}

TEST_F(BackgroundReadTest, AReadWithoutAContextGivesItsRowsOnceToTheOneWhoWaits)
{
    fillLists(3);
    TBackgroundRead read(params, {{QStringLiteral("SELECT COUNT(*) FROM LISTS"), {}}}, nullptr, {});
    const std::optional<std::vector<TBackgroundRead::TRows>> rows = read.wait();
    ASSERT_TRUE(rows.has_value());
    EXPECT_EQ(rows->at(0).at(0).value(0).toInt(), 3);
    // The first wait() took the rows out, so the caller has to keep what it got.
    EXPECT_FALSE(read.wait().has_value());
}

TEST_F(BackgroundReadTest, DroppedWhileReadingItCancelsAndNeverHandsOver)
{
    QObject context;
    bool done = false;
    QElapsedTimer t;
    {
        TBackgroundRead read(
            params, {endless()}, &context,
            [&](const std::optional<std::vector<TBackgroundRead::TRows>> &) { done = true; });
        // Gives the read time to attach and get into the statement; the timer starts afterwards,
        // so it measures the destructor alone.
        QThread::msleep(300);
        t.start();
    }
    EXPECT_LT(t.elapsed(), 5000);
    // A result already queued for this thread would be delivered here.
    QCoreApplication::processEvents();
    EXPECT_FALSE(done);
    // The database is free again: the engine holds no work of the dropped read.
    EXPECT_EQ(committed(QStringLiteral("SELECT COUNT(*) FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID <> "
                                       "CURRENT_CONNECTION AND MON$SYSTEM_FLAG = 0"))
                  .toInt(),
              1);
}

TEST_F(BackgroundReadTest, NothingIsHandedToAContextThatWentAway)
{
    bool done = false;
    auto context = std::make_unique<QObject>();
    TBackgroundRead read(params, {{QStringLiteral("SELECT COUNT(*) FROM RDB$DATABASE"), {}}}, context.get(),
                         [&](const std::optional<std::vector<TBackgroundRead::TRows>> &) { done = true; });
    // No events have been processed since the read began, so the callback cannot have run yet when
    // its context dies.
    context.reset();
    QThread::msleep(500);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_FALSE(done);
}

} // namespace
