#pragma once
// What a fetch or a send asks of the one who runs it: its messages and its one
// question go to a window (or the message service), and between its steps it
// asks whether the user stopped it.
#include "platform/net/HttpPost.h"
#include "platform/ui/Message.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <exception>

// The answer to whether lots that have a chain-register number register again.
enum class TRegisterAgain
{
    Register, // register them again
    Keep,     // keep the numbers they have
    Cancel,   // send nothing
};

class IExchangeUser
{
public:
    virtual ~IExchangeUser() = default;
    virtual void ShowError(const QString &text) = 0;
    virtual void ShowMessage(const QString &text) = 0;
    virtual TRegisterAgain AskRegisterAgain(const QString &text) = 0;
    // Lets the window's events through between steps; true once the user asked to stop.
    virtual bool ProcessMessagesAborted() = 0;
    // Whether an error is the end of a call that the user stopped.
    virtual bool StoppedByUser(const std::exception &e) const = 0;
    // How a call waits for its reply.
    virtual net::TWaitMode WaitMode() const = 0;
    // An exchange begins and ends (a window refuses its actions meanwhile).
    virtual void ExchangeStarts() {}
    virtual void ExchangeEnds() {}
    // A fetch begins and ends with the stop released.
    virtual void ReleaseStop() {}
};

// The message service's dialogs over a window (none: the application's); nothing stops
// the exchange, and the user's input waits while a call does.
class TDialogExchangeUser : public IExchangeUser
{
public:
    explicit TDialogExchangeUser(QWidget *parent = nullptr) : m_parent(parent) {}
    void ShowError(const QString &text) override { ::ShowError(text, m_parent); }
    void ShowMessage(const QString &text) override { ::ShowMessage(text, m_parent); }
    TRegisterAgain AskRegisterAgain(const QString &text) override
    {
        const int answer =
            MessageDlg(text, TMsgDlgType::mtConfirmation, mbYes | mbNo | mbCancel, mbYes, m_parent);
        return answer == mrCancel ? TRegisterAgain::Cancel
               : answer == mrYes  ? TRegisterAgain::Register
                                  : TRegisterAgain::Keep;
    }
    bool ProcessMessagesAborted() override { return false; }
    bool StoppedByUser(const std::exception &) const override { return false; }
    net::TWaitMode WaitMode() const override { return net::TWaitMode::EventLoopWithoutInput; }

private:
    QPointer<QWidget> m_parent;
};
