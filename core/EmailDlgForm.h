#pragma once
#include <QDialog>
#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

// "E-mail back-up bestand": the address a backup is mailed to. OK checks the
// address first; a refused address keeps the window open unless the user
// cancels at the message.
class TEmailDlgForm : public QDialog
{
    Q_OBJECT
public:
    explicit TEmailDlgForm(QWidget *owner = nullptr);

    QLabel *InfoLabel1 = nullptr;
    QLabel *InfoLabel2 = nullptr;
    QLabel *EmailLabel = nullptr;
    QLineEdit *EmailEdit = nullptr;
    QCheckBox *AlwaysSendCheckBox = nullptr;
    QPushButton *OKButton = nullptr;
    QPushButton *CancelButton = nullptr;
    QPushButton *SettingsButton = nullptr;
    QPushButton *SupportButton = nullptr;

    // The settings page of the backups; afterwards the address is read again.
    std::function<void()> onSettings;

    // The message for an address that cannot be used; empty when it can.
    static QString AddressProblem(const QString &address);
    // OK's check: true closes the window with OK.
    void OKButtonClick();
    void SettingsButtonClick();
    void SupportButtonClick();

    static QString SupportAddress();
    static QString DefaultBackupAddress();
};
