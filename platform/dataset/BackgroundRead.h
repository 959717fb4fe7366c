#pragma once
// Statements read on an attachment and in a thread of their own while the window goes on: a total
// over a whole list, say, that would otherwise hold the window up.
#include "platform/fb/FbConnection.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

// A statement with its parameters' values by name, as a dataset would bind them.
struct TReadStatement
{
    QString sql;
    QList<QPair<QString, QVariant>> params;
};

// Reads the statements one after the other in a read-only read-committed transaction on a new
// attachment made with the given parameters, in a thread of its own. The rows of every statement
// (or std::nullopt when a statement, the attachment or the transaction failed) come to done in
// the thread of context, through its event loop. Destroying the read cancels what still runs and
// waits for the thread; done is not called after that, nor when context is gone. Made without a
// context (and done), the read runs while its caller goes on, and wait gives the rows.
class TBackgroundRead
{
public:
    using TRows = QList<QVariantList>;
    using TDone = std::function<void(std::optional<std::vector<TRows>> rows)>;

    TBackgroundRead(TFbConnectParams params, std::vector<TReadStatement> statements, QObject *context,
                    TDone done);
    ~TBackgroundRead();
    TBackgroundRead(const TBackgroundRead &) = delete;
    TBackgroundRead &operator=(const TBackgroundRead &) = delete;

    // The rows (or the failure) have been handed to done.
    bool finished() const;
    // A read made without a context: waits for its thread and gives its rows (std::nullopt when it
    // failed, or when asked again).
    std::optional<std::vector<TRows>> wait();

private:
    struct State;
    std::shared_ptr<State> m_state;
    std::thread m_thread;
};
