/*
 * Routes message boxes and beeps through one replaceable service held in a static pointer.
 * MessageDlg, ShowMessage and ShowError end in its show, Beep in its beep, and MessageService
 * makes the dialog-backed one when the pointer is empty. That service builds a QMessageBox from
 * the button flags and maps the clicked button back to a modal result. The scripted service takes
 * its results from a list and opens no window.
 */
#include "platform/ui/Message.h"

#include "platform/ui/Termination.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace {

class TDialogMessageService : public IMessageService
{
public:
    // A caller can get mrNone even when it offered only Yes and No: that is the result when no
    // button was clicked and Cancel was not offered.
    int show(TMsgDlgType type, const QString &text, TMsgDlgButtons buttons, TMsgDlgBtn defaultButton,
             QWidget *parent) override
    {
        // The program is ending: no one is there to answer.
        if (TerminationRequested()) return (buttons & mbCancel) ? mrCancel : mrNone;
        QMessageBox box(parent);
        QString t = text;
        // The pair goes first; the other way round "a\r\nb" would end up with two line breaks.
        t.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
        box.setText(t);
        box.setWindowTitle(QApplication::applicationDisplayName());
        switch (type) {
        case TMsgDlgType::mtWarning:
            box.setIcon(QMessageBox::Warning);
            box.setWindowTitle(QStringLiteral("Waarschuwing"));
            break;
        case TMsgDlgType::mtError:
            box.setIcon(QMessageBox::Critical);
            box.setWindowTitle(QStringLiteral("Fout"));
            break;
        case TMsgDlgType::mtInformation:
            box.setIcon(QMessageBox::Information);
            box.setWindowTitle(QStringLiteral("Informatie"));
            break;
        case TMsgDlgType::mtConfirmation:
            box.setIcon(QMessageBox::Question);
            box.setWindowTitle(QStringLiteral("Bevestigen"));
            break;
        case TMsgDlgType::mtCustom:
            break;
        }
        struct B
        {
            TMsgDlgBtn btn;
            const char *caption;
            QMessageBox::ButtonRole role;
            int result;
        };
        // Flags and results are numbered differently: mbYes is 1 but gives mrYes, 6. Buttons are
        // added in this order, whatever order the caller combined the flags in.
        static const B all[] = {
            {mbYes, "&Ja", QMessageBox::YesRole, mrYes},
            {mbNo, "&Nee", QMessageBox::NoRole, mrNo},
            {mbOK, "OK", QMessageBox::AcceptRole, mrOk},
            {mbCancel, "Annuleren", QMessageBox::RejectRole, mrCancel},
            {mbAbort, "&Afbreken", QMessageBox::RejectRole, mrAbort},
            {mbRetry, "&Opnieuw", QMessageBox::AcceptRole, mrRetry},
            {mbIgnore, "&Negeren", QMessageBox::AcceptRole, mrIgnore},
            {mbAll, "&Alle", QMessageBox::AcceptRole, mrAll},
            {mbNoToAll, "N&ee op alles", QMessageBox::NoRole, mrNoToAll},
            {mbYesToAll, "Ja op &alles", QMessageBox::YesRole, mrYesToAll},
            {mbHelp, "&Help", QMessageBox::HelpRole, mrHelp},
            {mbClose, "&Sluiten", QMessageBox::RejectRole, mrClose},
        };
        QList<std::pair<QAbstractButton *, int>> made;
        // With no button added, QMessageBox would supply its own, and a click on that would not be
        // found in made.
        if (buttons == 0) buttons = mbOK;
        for (const B &b : all) {
            if (!(buttons & b.btn)) continue;
            QPushButton *pb = box.addButton(QString::fromUtf8(b.caption), b.role);
            made.append({pb, b.result});
            if (b.btn == defaultButton) box.setDefaultButton(pb);
            // Escape means Cancel where offered, otherwise No: Yes and No alone give mrNo, with
            // Cancel added it gives mrCancel.
            if (b.btn == mbCancel || (b.btn == mbNo && !(buttons & mbCancel))) box.setEscapeButton(pb);
        }
        box.exec();
        for (const auto &[btn, res] : made)
            if (box.clickedButton() == btn) return res;
        return (buttons & mbCancel) ? mrCancel : mrNone;
    }

    void beep() override { QApplication::beep(); }
};

// A static inside a function is built on first use, so callers do not depend on the order in which
// statics are initialised.
std::unique_ptr<IMessageService> &current()
{
    static std::unique_ptr<IMessageService> s;
    return s;
}

} // namespace

IMessageService &MessageService()
{
    auto &s = current();
    // Also reached after SetMessageService(nullptr), which thus brings the real dialogs back.
    if (!s) s = std::make_unique<TDialogMessageService>();
    return *s;
}

std::unique_ptr<IMessageService> SetMessageService(std::unique_ptr<IMessageService> service)
{
    // Null when no service was in place yet; passing that null back later restores the default.
    auto prev = std::move(current());
    current() = std::move(service);
    return prev;
}

int MessageDlg(const QString &text, TMsgDlgType type, TMsgDlgButtons buttons, TMsgDlgBtn defaultButton,
               QWidget *parent)
{
    return MessageService().show(type, text, buttons, defaultButton, parent);
}

void ShowMessage(const QString &text, QWidget *parent)
{
    MessageDlg(text, TMsgDlgType::mtCustom, mbOK, mbOK, parent);
}

void ShowError(const QString &text, QWidget *parent)
{
    MessageDlg(text, TMsgDlgType::mtError, mbOK, mbOK, parent);
}

void Beep()
{
    MessageService().beep();
}

// The answer is not checked against buttons, so a script can return a result that was not offered.
int TScriptedMessageService::show(TMsgDlgType type, const QString &text, TMsgDlgButtons buttons, TMsgDlgBtn,
                                  QWidget *)
{
    const int r = answers.isEmpty() ? defaultAnswer : answers.takeFirst();
    shown.append({type, text, buttons, r});
    return r;
}
