#pragma once
#include <QDialog>
#include <functional>

class QLabel;
class QPushButton;

// "Database back-up": asks before the periodic backup. OK accepts, "Annuleer"
// rejects; "Instellingen" opens the backup settings and leaves the question open.
class TBUconfirmDlg : public QDialog
{
    Q_OBJECT
public:
    explicit TBUconfirmDlg(QWidget *owner = nullptr);

    QLabel *MsgLabel = nullptr;
    QPushButton *OKBtn = nullptr;
    QPushButton *CancelBtn = nullptr;
    QPushButton *SettingsBtn = nullptr;

    std::function<void()> onSettings;
};
