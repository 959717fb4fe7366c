#pragma once
#include <QDialog>

class QCheckBox;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

// "Auto update": tells of a newer version. OK ("Website openen") opens the
// maker's web site; the administrator of the computer installs the version.
class TUpdateForm : public QDialog
{
    Q_OBJECT
public:
    explicit TUpdateForm(QWidget *owner = nullptr);

    // The memo's text; a major version colours it money green.
    void SetUpdateText(const QString &text, bool major);
    // Checks "Auto update uitschakelen" when the check at start-up is off.
    void LoadAutoUpdateSetting();
    // Writes the check at start-up as the opposite of the box.
    void SaveAutoUpdateSetting() const;

    QPlainTextEdit *memo() const { return UpdateInfoMemo; }
    QCheckBox *disableBox() const { return AutoUpdateUitschakelenCBox; }

private:
    QPlainTextEdit *UpdateInfoMemo = nullptr;
    QRadioButton *StandaardRButton = nullptr;
    QRadioButton *GeavanceerdRButton = nullptr;
    QCheckBox *AutoUpdateUitschakelenCBox = nullptr;
    QPushButton *OKBtn = nullptr;
    QPushButton *CancelBtn = nullptr;
};
