#pragma once
#include <QList>
#include <QString>
#include <functional>
#include <memory>

class QWidget;

enum class TMsgDlgType
{
    mtWarning,
    mtError,
    mtInformation,
    mtConfirmation,
    mtCustom
};

enum TMsgDlgBtn : unsigned
{
    mbYes = 1u << 0,
    mbNo = 1u << 1,
    mbOK = 1u << 2,
    mbCancel = 1u << 3,
    mbAbort = 1u << 4,
    mbRetry = 1u << 5,
    mbIgnore = 1u << 6,
    mbAll = 1u << 7,
    mbNoToAll = 1u << 8,
    mbYesToAll = 1u << 9,
    mbHelp = 1u << 10,
    mbClose = 1u << 11,
};
using TMsgDlgButtons = unsigned;

// Modal results, as the dialogs return them.
enum TModalResult : int
{
    mrNone = 0,
    mrOk = 1,
    mrCancel = 2,
    mrAbort = 3,
    mrRetry = 4,
    mrIgnore = 5,
    mrYes = 6,
    mrNo = 7,
    mrClose = 8,
    mrHelp = 9,
    mrAll = 12,
    mrNoToAll = 13,
    mrYesToAll = 14,
};

// One shown message, as the service saw it (tests read these).
struct TShownMessage
{
    TMsgDlgType type;
    QString text;
    TMsgDlgButtons buttons;
    int result;
};

// Every dialog and question of the program goes through this service.
class IMessageService
{
public:
    virtual ~IMessageService() = default;
    virtual int show(TMsgDlgType type, const QString &text, TMsgDlgButtons buttons, TMsgDlgBtn defaultButton,
                     QWidget *parent) = 0;
    virtual void beep() {}
};

// The service in use; a default one with real dialogs is made on first use.
IMessageService &MessageService();
// Replaces the service (tests); returns the previous one.
std::unique_ptr<IMessageService> SetMessageService(std::unique_ptr<IMessageService> service);

// MessageDlg as the program calls it; returns a TModalResult.
int MessageDlg(const QString &text, TMsgDlgType type, TMsgDlgButtons buttons, TMsgDlgBtn defaultButton = mbOK,
               QWidget *parent = nullptr);
void ShowMessage(const QString &text, QWidget *parent = nullptr);
void ShowError(const QString &text, QWidget *parent = nullptr);
void Beep();

// The answers a test gives: each call takes the next answer (or the default
// answer once they run out) and records the message.
class TScriptedMessageService : public IMessageService
{
public:
    QList<int> answers;
    int defaultAnswer = mrOk;
    QList<TShownMessage> shown;
    int beeps = 0;

    int show(TMsgDlgType type, const QString &text, TMsgDlgButtons buttons, TMsgDlgBtn defaultButton,
             QWidget *parent) override;
    void beep() override { ++beeps; }
};
