#pragma once
// Whether this workstation has server-management rights on a database server
// (setting "UserRightsLevel"): only a user who may do administrator tasks
// changes it.

#include <QDialog>
#include <optional>

class QCheckBox;
class QPlainTextEdit;
class QPushButton;
class TPXRegistry;

class TNetAccessForm : public QDialog
{
    Q_OBJECT
public:
    // reg null: the program's settings; allowAdminTasks empty: the global data module's rule.
    explicit TNetAccessForm(QWidget *owner = nullptr, TPXRegistry *reg = nullptr,
                            std::optional<bool> allowAdminTasks = std::nullopt);

    // The explanation: where the database is, and the advice (the path stands as it is).
    static QString MemoText(const QString &displayName, const QString &databasePath, bool localFile);

    // OK: writes "UserRightsLevel" (1 checked, 0 not) when administrator tasks are allowed.
    void OkButtonClick();

    QPlainTextEdit *Memo1 = nullptr;
    QCheckBox *ServerControlCBox = nullptr;
    QPushButton *OkButton = nullptr;
    QPushButton *ButtonHelp = nullptr;

private:
    TPXRegistry *m_reg;
    bool m_allowAdmin;
};
