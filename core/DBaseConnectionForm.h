#pragma once
#include <QDialog>
#include <QString>
#include <functional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class TNumFld;
class TQVglobalDmod;

// The connection settings as they were when the window was shown.
struct TConnectionData
{
    int FBdbaseType = 0;
    QString FBembeddeddbasepath;
    QString ServerName;
    QString ServerDatabase;
    QString ServerUserName;
    QString ServerPassword;
    int ServerPort = 3050;
    bool operator==(const TConnectionData &) const = default;
};

// "Database connection settings": a local database file or a database on a
// Firebird server, connect and disconnect, versions, remembered paths and
// server names. Created once and reused.
class TDBaseConnectionForm : public QDialog
{
    Q_OBJECT
public:
    explicit TDBaseConnectionForm(TQVglobalDmod &dm, QWidget *parent = nullptr);
    ~TDBaseConnectionForm() override;

    QLabel *Label1;
    QLabel *Label2;
    QLabel *LabelConnectStatus;
    QLabel *LocalDbaseVersionLabel;
    QLabel *ServerDbaseVersionLabel;
    QRadioButton *LocalEmbeddedDbaseRadioButton;
    QRadioButton *FirebirdServerDbaseRadioButton;
    QGroupBox *LocalDbaseGroupBox;
    QComboBox *LocalEmbeddedDBaseFileComboBox;
    QPushButton *SelectDbaseFileButton;
    QPushButton *StandardDbaseFileButton;
    QGroupBox *ServerGroupBox;
    QLineEdit *ServerUserNameEdit;
    QLineEdit *ServerPasswordMaskEdit;
    QComboBox *ServerLHistoryOrListComboBox;
    QPushButton *RefreshServerListButton;
    QComboBox *ServerDBaseFileComboBox;
    TNumFld *ServerPortNumFld;
    QCheckBox *AutoConnectionInfoCheckBox;
    QPushButton *ConnectButton;
    QPushButton *OKButton;
    QPushButton *CancelButton;
    QPushButton *HelpButton;

    bool SettingsChanged = false;
    bool Initialising = false;
    TConnectionData SaveConnectionData;

    static constexpr int HelpContext = 650;
    // What tests put in place of the screen.
    struct TTestSeams
    {
        // Shows a help topic; null: none (no help viewer on this platform).
        std::function<void(int helpContext)> ShowHelpTopic;
    };
    static TTestSeams TestSeams;

    // The routines of the window.
    void LoadSettings();
    void SaveConnectionSettings();
    void UpdateControls();
    void ShowVersions();
    void Connect();
    // The connection settings as the settings store has them now.
    static TConnectionData StoredConnectionData();
    static void WriteConnectionData(const TConnectionData &data);

    // Events.
    void FormShow();
    void RadioButtonClick();
    void SelectDbaseFileClick();
    void StandardDbaseFileClick();
    void RefreshServerListClick();
    void ConnectClick();
    void OKClick();
    // Leaving one of the three remembered combo boxes.
    static void ComboBoxExit(QComboBox *box);

public Q_SLOTS:
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;
    // The password is held deciphered only while the window shows.
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void useLocalFile(const QString &file);
    // The question of a close while not connected; true when it connected.
    void askToConnect();
    void changed();
    TQVglobalDmod &m_dm;
};

extern TDBaseConnectionForm *DBaseConnectionForm;

// Makes the program's one window (when missing) and binds the main window's
// "&Netwerk..." and "&Update database" to it and to the upgrade on demand.
TDBaseConnectionForm *CreateDBaseConnectionForm();
// Shows it modally, captioned as given (the usual caption when empty).
int ShowDBaseConnectionForm(const QString &caption = QString());
