/*
 * Lets the user edit the database connection settings and applies them to the data module m_dm.
 * FormShow loads the settings store into the widgets, lays the live connection over them and keeps
 * a snapshot of the stored values; later edits raise SettingsChanged. Connect writes the widgets
 * to the store before it opens the database, so the store can change long before OK is pressed.
 * For that reason Cancel writes the snapshot back, reloads the widgets and connects again, while
 * OK keeps the edits and offers to reconnect. The functions at the end create the one dialog, tie
 * its life to the data module and hook it to the main window's commands.
 */
#include "core/DBaseConnectionForm.h"

#include "components/NumFld.h"
#include "components/PXReg.h"
#include "components/Progrbox.h"
#include "core/QVaflevunit.h"
#include "core/QVglobal.h"
#include "core/QVglobalDmod.h"
#include "core/RegForm.h"
#include "platform/fb/FbStatement.h"
#include "platform/fb/FbTransaction.h"
#include "platform/ui/FileDialog.h"
#include "platform/ui/Guard.h"
#include "platform/ui/Message.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

TDBaseConnectionForm *DBaseConnectionForm = nullptr;
// ShowHelpTopic starts out empty, and the Help button then does nothing.
TDBaseConnectionForm::TTestSeams TDBaseConnectionForm::TestSeams;

namespace {

const QString kCaption = QStringLiteral("Database connection settings");

// Shows the wait cursor for the length of a scope. Qt stacks override cursors, so each set needs
// its own restore; the destructor supplies it on an early return or an exception too.
class TBusyCursor
{
public:
    TBusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TBusyCursor() { QApplication::restoreOverrideCursor(); }
};

// Changes a copy of the label's own palette, so roles other than WindowText keep their colours.
void setColor(QLabel *label, const QColor &color)
{
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, color);
    label->setPalette(pal);
}

// Makes an editable combo box whose list is a history. NoInsert stops Qt from adding the typed
// text on Enter; the RegForm routines look after the list instead.
QComboBox *historyCombo(QWidget *parent, const char *name)
{
    auto *c = new QComboBox(parent);
    c->setObjectName(QString::fromLatin1(name));
    c->setEditable(true);
    c->setInsertPolicy(QComboBox::NoInsert);
    c->setMinimumContentsLength(40);
    return c;
}

QPushButton *button(QWidget *parent, const char *name, const QString &caption)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    // Inside a QDialog push buttons are auto-default, and a focused one would take over the Enter
    // key. Switching that off leaves Enter with OKButton, which the constructor makes the default.
    b->setAutoDefault(false);
    return b;
}

} // namespace

// Builds the widgets first and connects the signals last, so the initial values set here do not
// raise SettingsChanged. The widgets have Qt parents and are deleted with the dialog. The dialog
// keeps a reference to dm, which must therefore stay alive as long as the dialog is used.
TDBaseConnectionForm::TDBaseConnectionForm(TQVglobalDmod &dm, QWidget *parent) : QDialog(parent), m_dm(dm)
{
    setObjectName(QStringLiteral("DBaseConnectionForm"));
    setWindowTitle(kCaption);
    auto *top = new QVBoxLayout(this);

    Label1 = new QLabel(QStringLiteral("Database local embedded"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label2 = new QLabel(QStringLiteral("This PC has CLIENT (low) access rights"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    LabelConnectStatus = new QLabel(QStringLiteral("Disconnected"), this);
    LabelConnectStatus->setObjectName(QStringLiteral("LabelConnectStatus"));
    auto *status = new QHBoxLayout;
    status->addWidget(Label1);
    status->addStretch();
    status->addWidget(LabelConnectStatus);
    top->addLayout(status);
    top->addWidget(Label2);

    LocalEmbeddedDbaseRadioButton = new QRadioButton(
        QStringLiteral("Local database on this computer              ('Firebird embedded server')"), this);
    LocalEmbeddedDbaseRadioButton->setObjectName(QStringLiteral("LocalEmbeddedDbaseRadioButton"));
    // Both radio buttons have the dialog as their parent, which makes them exclusive: checking one
    // unchecks the other. The rest of the code relies on one of the two being checked.
    LocalEmbeddedDbaseRadioButton->setChecked(true);
    FirebirdServerDbaseRadioButton =
        new QRadioButton(QStringLiteral("Database on Firebird 3 server       (multi-user)"), this);
    FirebirdServerDbaseRadioButton->setObjectName(QStringLiteral("FirebirdServerDbaseRadioButton"));
    top->addWidget(LocalEmbeddedDbaseRadioButton);
    top->addWidget(FirebirdServerDbaseRadioButton);

    LocalDbaseGroupBox = new QGroupBox(
        QStringLiteral(
            "Local database file      (note that that path entered here must have write access, also in "
            "server mode)"),
        this);
    LocalDbaseGroupBox->setObjectName(QStringLiteral("LocalDbaseGroupBox"));
    auto *local = new QVBoxLayout(LocalDbaseGroupBox);
    LocalEmbeddedDBaseFileComboBox = historyCombo(LocalDbaseGroupBox, "LocalEmbeddedDBaseFileComboBox");
    SelectDbaseFileButton = button(LocalDbaseGroupBox, "SelectDbaseFileButton", QStringLiteral("&Select..."));
    StandardDbaseFileButton =
        button(LocalDbaseGroupBox, "StandardDbaseFileButton", QStringLiteral("&Standard"));
    StandardDbaseFileButton->setToolTip(QStringLiteral("Standard local database location"));
    LocalDbaseVersionLabel = new QLabel(QStringLiteral("(no version information)"), LocalDbaseGroupBox);
    LocalDbaseVersionLabel->setObjectName(QStringLiteral("LocalDbaseVersionLabel"));
    auto *localRow = new QHBoxLayout;
    localRow->addWidget(LocalEmbeddedDBaseFileComboBox, 1);
    localRow->addWidget(SelectDbaseFileButton);
    localRow->addWidget(StandardDbaseFileButton);
    local->addLayout(localRow);
    local->addWidget(LocalDbaseVersionLabel);
    top->addWidget(LocalDbaseGroupBox);

    ServerGroupBox = new QGroupBox(QStringLiteral("Server connection"), this);
    ServerGroupBox->setObjectName(QStringLiteral("ServerGroupBox"));
    auto *form = new QFormLayout(ServerGroupBox);
    ServerUserNameEdit = new QLineEdit(ServerGroupBox);
    ServerUserNameEdit->setObjectName(QStringLiteral("ServerUserNameEdit"));
    ServerPasswordMaskEdit = new QLineEdit(ServerGroupBox);
    ServerPasswordMaskEdit->setObjectName(QStringLiteral("ServerPasswordMaskEdit"));
    ServerPasswordMaskEdit->setEchoMode(QLineEdit::Password);
    ServerLHistoryOrListComboBox = historyCombo(ServerGroupBox, "ServerLHistoryOrListComboBox");
    RefreshServerListButton =
        button(ServerGroupBox, "RefreshServerListButton", QStringLiteral("Refresh network server list"));
    ServerDBaseFileComboBox = historyCombo(ServerGroupBox, "ServerDBaseFileComboBox");
    ServerPortNumFld = new TNumFld(ServerGroupBox);
    ServerPortNumFld->setObjectName(QStringLiteral("ServerPortNumFld"));
    ServerPortNumFld->SetDataType(dtInteger);
    ServerPortNumFld->SetMin(0);
    ServerPortNumFld->SetMax(100000);
    ServerPortNumFld->SetValidate(true);
    ServerPortNumFld->SetValue(3050);
    ServerPortNumFld->setMaximumWidth(90);
    // The field's own caption labels its row; a port has no unit.
    ServerPortNumFld->SetUnitVisible(false);
    ServerPortNumFld->EditLabel()->SetCaption(QStringLiteral("Port"));
    AutoConnectionInfoCheckBox =
        new QCheckBox(QStringLiteral("Automatische pop-up lijst met andere databasegebruikers op netwerk  "),
                      ServerGroupBox);
    AutoConnectionInfoCheckBox->setObjectName(QStringLiteral("AutoConnectionInfoCheckBox"));
    ServerDbaseVersionLabel = new QLabel(QStringLiteral("(no version information)"), ServerGroupBox);
    ServerDbaseVersionLabel->setObjectName(QStringLiteral("ServerDbaseVersionLabel"));
    auto *serverRow = new QHBoxLayout;
    serverRow->addWidget(ServerLHistoryOrListComboBox, 1);
    serverRow->addWidget(RefreshServerListButton);
    form->addRow(QStringLiteral("Username"), ServerUserNameEdit);
    form->addRow(QStringLiteral("Password"), ServerPasswordMaskEdit);
    form->addRow(QStringLiteral("Server"), serverRow);
    form->addRow(QStringLiteral("Database file path on server"), ServerDBaseFileComboBox);
    form->addRow(ServerPortNumFld->EditLabel(), ServerPortNumFld);
    form->addRow(AutoConnectionInfoCheckBox);
    form->addRow(ServerDbaseVersionLabel);
    top->addWidget(ServerGroupBox);

    ConnectButton = button(this, "ConnectButton", QStringLiteral("Connect"));
    OKButton = button(this, "OKButton", QStringLiteral("&OK"));
    OKButton->setDefault(true);
    CancelButton = button(this, "CancelButton", QStringLiteral("&Cancel"));
    HelpButton = button(this, "HelpButton", QStringLiteral("&Help"));
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(ConnectButton);
    buttons->addStretch();
    buttons->addWidget(OKButton);
    buttons->addWidget(CancelButton);
    buttons->addWidget(HelpButton);
    top->addLayout(buttons);

    // Turns a member handler into a slot that runs inside Guarded, because Qt does not support
    // exceptions that leave a slot and reach the event loop. The handler pointer is captured by
    // value, as the slot outlives this constructor.
    const auto guarded = [this](void (TDBaseConnectionForm::*handler)()) {
        return [this, handler] { Guarded([this, handler] { (this->*handler)(); }, this); };
    };
    // A click is the user's: loading the settings checks the buttons without one.
    connect(LocalEmbeddedDbaseRadioButton, &QRadioButton::clicked, this,
            guarded(&TDBaseConnectionForm::RadioButtonClick));
    connect(FirebirdServerDbaseRadioButton, &QRadioButton::clicked, this,
            guarded(&TDBaseConnectionForm::RadioButtonClick));
    // These signals also fire when code sets the text, so LoadSettings and hideEvent come through
    // here as well. The lambdas run without Guarded and count on ShowVersions catching the errors
    // of its own query.
    for (QLineEdit *e : {ServerUserNameEdit, ServerPasswordMaskEdit})
        connect(e, &QLineEdit::textChanged, this, [this] {
            changed();
            ShowVersions();
        });
    connect(ServerDBaseFileComboBox, &QComboBox::editTextChanged, this, [this] {
        changed();
        ShowVersions();
    });
    connect(ServerLHistoryOrListComboBox, &QComboBox::editTextChanged, this, &TDBaseConnectionForm::changed);
    connect(LocalEmbeddedDBaseFileComboBox, &QComboBox::editTextChanged, this,
            &TDBaseConnectionForm::changed);
    connect(ServerPortNumFld, &QLineEdit::textChanged, this, &TDBaseConnectionForm::changed);
    // Two objects are watched per combo box: the box itself receives the loss of focus, while key
    // presses go to its list view when the list is dropped down. See eventFilter.
    for (QComboBox *c :
         {LocalEmbeddedDBaseFileComboBox, ServerLHistoryOrListComboBox, ServerDBaseFileComboBox}) {
        c->installEventFilter(this);
        c->view()->installEventFilter(this);
    }
    connect(SelectDbaseFileButton, &QPushButton::clicked, this,
            guarded(&TDBaseConnectionForm::SelectDbaseFileClick));
    connect(StandardDbaseFileButton, &QPushButton::clicked, this,
            guarded(&TDBaseConnectionForm::StandardDbaseFileClick));
    connect(RefreshServerListButton, &QPushButton::clicked, this,
            guarded(&TDBaseConnectionForm::RefreshServerListClick));
    connect(ConnectButton, &QPushButton::clicked, this, guarded(&TDBaseConnectionForm::ConnectClick));
    connect(OKButton, &QPushButton::clicked, this, guarded(&TDBaseConnectionForm::OKClick));
    // Connected without the guarded wrapper because reject sets up its own.
    connect(CancelButton, &QPushButton::clicked, this, &TDBaseConnectionForm::reject);
    connect(HelpButton, &QPushButton::clicked, this, [] {
        if (TestSeams.ShowHelpTopic) TestSeams.ShowHelpTopic(HelpContext);
    });
}

TDBaseConnectionForm::~TDBaseConnectionForm()
{
    // Clears the global pointer only if it refers to this instance. CreateDBaseConnectionForm can
    // then make a new dialog instead of returning a dangling one.
    if (DBaseConnectionForm == this) DBaseConnectionForm = nullptr;
}

// Runs for user edits and for values set by code alike. That is why FormShow clears the flag again
// after it has filled the widgets.
void TDBaseConnectionForm::changed()
{
    SettingsChanged = true;
}

// Reads the store without touching the widgets. Keys and defaults must stay equal to those in
// LoadSettings, or Cancel would restore something other than what was shown; an empty store gives
// type 0, user SYSDBA and port 3050. AutoConnectionInfo is not part of the data, so Cancel does
// not roll it back.
TConnectionData TDBaseConnectionForm::StoredConnectionData()
{
    TPXRegistry &r = TQVglobalDmod::Settings();
    TConnectionData d;
    d.FBdbaseType = r.ReadInteger(QStringLiteral("FBdbaseType"), 0);
    d.FBembeddeddbasepath = r.ReadString(QStringLiteral("FBembeddeddbasepath"), DefaultDatabaseFile);
    d.ServerName = r.ReadString(QStringLiteral("ServerName"), QString());
    d.ServerDatabase = r.ReadString(QStringLiteral("ServerDatabase"), QString());
    d.ServerUserName = r.ReadString(QStringLiteral("ServerUserName"), QStringLiteral("SYSDBA"));
    d.ServerPassword = TQVglobalDmod::ReadServerPassword();
    d.ServerPort = r.ReadInteger(QStringLiteral("ServerPort"), 3050);
    return d;
}

// Puts a snapshot back under the same keys that SaveConnectionSettings uses. It takes its values
// from d and not from the widgets, so LoadSettings must follow before anything saves the widgets
// again. The password goes through WriteServerPassword, the counterpart of the read in
// StoredConnectionData.
void TDBaseConnectionForm::WriteConnectionData(const TConnectionData &d)
{
    TPXRegistry &r = TQVglobalDmod::Settings();
    r.WriteInteger(QStringLiteral("FBdbaseType"), d.FBdbaseType);
    r.WriteString(QStringLiteral("FBembeddeddbasepath"), d.FBembeddeddbasepath);
    r.WriteString(QStringLiteral("ServerName"), d.ServerName);
    r.WriteString(QStringLiteral("ServerDatabase"), d.ServerDatabase);
    r.WriteString(QStringLiteral("ServerUserName"), d.ServerUserName);
    TQVglobalDmod::WriteServerPassword(d.ServerPassword);
    r.WriteInteger(QStringLiteral("ServerPort"), d.ServerPort);
}

// Fills the widgets from the store. This raises SettingsChanged through the change signals, and a
// caller that needs a clean state must reset it afterwards. It does not enable or disable the
// group boxes; that is left to UpdateControls.
void TDBaseConnectionForm::LoadSettings()
{
    TPXRegistry &r = TQVglobalDmod::Settings();
    // Checks the local option first and replaces it when the stored type is not 0. Any other
    // number counts as the server, although SaveConnectionSettings writes just 0 or 1.
    LocalEmbeddedDbaseRadioButton->setChecked(true);
    if (r.ReadInteger(QStringLiteral("FBdbaseType"), 0) != 0)
        FirebirdServerDbaseRadioButton->setChecked(true);
    RegForm->ReadComboBoxTextAndHistoryItemsFromReg(
        LocalEmbeddedDBaseFileComboBox, QStringLiteral("FBembeddeddbasepath"), DefaultDatabaseFile);
    RegForm->ReadComboBoxTextAndHistoryItemsFromReg(ServerLHistoryOrListComboBox,
                                                    QStringLiteral("ServerName"), QString());
    RegForm->ReadComboBoxTextAndHistoryItemsFromReg(ServerDBaseFileComboBox, QStringLiteral("ServerDatabase"),
                                                    QString());
    ServerUserNameEdit->setText(r.ReadString(QStringLiteral("ServerUserName"), QStringLiteral("SYSDBA")));
    ServerPasswordMaskEdit->setText(TQVglobalDmod::ReadServerPassword());
    ServerPortNumFld->SetValue(r.ReadInteger(QStringLiteral("ServerPort"), 3050));
    AutoConnectionInfoCheckBox->setChecked(r.ReadBool(QStringLiteral("AutoConnectionInfo"), true));
}

// Stores the local and the server fields together, whichever option is chosen, so the values of
// the other side are still there after a switch. The values come straight from the widgets; the
// AutoConnectionInfo box is left to OKClick.
void TDBaseConnectionForm::SaveConnectionSettings()
{
    TPXRegistry &r = TQVglobalDmod::Settings();
    r.WriteInteger(QStringLiteral("FBdbaseType"), FirebirdServerDbaseRadioButton->isChecked() ? 1 : 0);
    RegForm->WriteComboBoxTextAndHistoryItemsToReg(LocalEmbeddedDBaseFileComboBox,
                                                   QStringLiteral("FBembeddeddbasepath"));
    RegForm->WriteComboBoxTextAndHistoryItemsToReg(ServerLHistoryOrListComboBox,
                                                   QStringLiteral("ServerName"));
    RegForm->WriteComboBoxTextAndHistoryItemsToReg(ServerDBaseFileComboBox, QStringLiteral("ServerDatabase"));
    r.WriteString(QStringLiteral("ServerUserName"), ServerUserNameEdit->text());
    TQVglobalDmod::WriteServerPassword(ServerPasswordMaskEdit->text());
    r.WriteInteger(QStringLiteral("ServerPort"), ServerPortNumFld->AsInteger());
}

// Derives the enabled groups from the radio buttons and the status from m_dm. Nothing here listens
// for a change of connection, so this has to be called after opening or closing the database. The
// button caption follows the same Connected test that ConnectClick uses to choose its action.
void TDBaseConnectionForm::UpdateControls()
{
    const bool local = LocalEmbeddedDbaseRadioButton->isChecked();
    LocalDbaseGroupBox->setEnabled(local);
    ServerGroupBox->setEnabled(FirebirdServerDbaseRadioButton->isChecked());
    const bool connected = m_dm.Connected();
    LabelConnectStatus->setText(connected ? QStringLiteral("Connected") : QStringLiteral("Disconnected"));
    setColor(LabelConnectStatus, connected ? QColor(Qt::blue) : QColor(Qt::red));
    ConnectButton->setText(connected ? QStringLiteral("Disconnect") : QStringLiteral("Connect"));
}

// Fills both version labels. The local label shows the Firebird client version even without a
// connection; the server label needs an open database, and the engine is queried only if the
// server option is checked as well.
void TDBaseConnectionForm::ShowVersions()
{
    const QString client = FbClientVersion();
    LocalDbaseVersionLabel->setText(QStringLiteral("(version: ") + client + QLatin1Char(')'));
    if (!m_dm.Connected()) {
        ServerDbaseVersionLabel->setText(QStringLiteral("(no version information)"));
        return;
    }
    QString text = QStringLiteral("(client version: ") + client;
    if (FirebirdServerDbaseRadioButton->isChecked()) {
        QString engine;
        // The version is mere information, so a failing query must not stop the caller. Besides
        // the guarded buttons, the plain text-change lambdas call this, and an exception would
        // leave their slot.
        try {
            // The query gets a short transaction of its own, separate from other work on the
            // database. rdb$database holds exactly one row, so the select yields exactly one
            // value.
            TFbTransaction tr(m_dm.QVdatabase,
                              TFbTransactionOptions{TFbTransactionOptions::Isolation::ReadCommitted, true});
            engine =
                TFbStatement::selectValue(
                    tr,
                    QStringLiteral("SELECT rdb$get_context('SYSTEM', 'ENGINE_VERSION') from rdb$database"))
                    .toString();
            tr.commit();
        } catch (const std::exception &) {
            // the server version stays empty
        }
        text += QStringLiteral("  Server version: ") + engine + QLatin1Char(')');
    }
    ServerDbaseVersionLabel->setText(text);
}

// Saves before opening, so the entered settings are stored even if the database cannot be opened.
// The local path and the server fields are both passed, and the first argument tells which side is
// meant. The status display is not refreshed here; callers that keep the window open call
// UpdateControls.
void TDBaseConnectionForm::Connect()
{
    SaveConnectionSettings();
    m_dm.OpenDataBase(FirebirdServerDbaseRadioButton->isChecked(),
                      LocalEmbeddedDBaseFileComboBox->currentText(), true, ServerPortNumFld->AsInteger(),
                      ServerPasswordMaskEdit->text(), ServerUserNameEdit->text(),
                      ServerDBaseFileComboBox->currentText(), ServerLHistoryOrListComboBox->currentText());
}

void TDBaseConnectionForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A spontaneous show comes from the window system, for example when a minimised window is
    // restored. Running FormShow then would overwrite unsaved edits and replace the snapshot that
    // Cancel needs.
    if (!event->spontaneous()) Guarded([this] { FormShow(); }, this);
}

// Wipes the password from the edit field and the snapshot when the program hides the window;
// minimising it is spontaneous and leaves both alone. OKClick and reject must finish with Connect
// before they close the dialog, because Connect reads the password from the field.
void TDBaseConnectionForm::hideEvent(QHideEvent *event)
{
    QDialog::hideEvent(event);
    if (event->spontaneous()) return;
    ServerPasswordMaskEdit->clear();
    SaveConnectionData.ServerPassword.clear();
}

// Prepares the dialog for a new session. The order matters: load the store, overlay the live
// connection, take the snapshot, then clear SettingsChanged, which the filling has raised.
void TDBaseConnectionForm::FormShow()
{
    SettingsChanged = false;
    // While this is set, RadioButtonClick does not close the database.
    Initialising = true;
    {
        TBusyCursor busy;
        LoadSettings();
        // Without a connection this shows the local text, whatever the stored type is.
        Label1->setText(m_dm.Connected() && !m_dm.DBaseIsLocalEmbedded()
                            ? QStringLiteral("Database on Server")
                            : QStringLiteral("Database local embedded"));
        Label2->setText(m_dm.DBaseMaster ? QStringLiteral("This PC has MASTER (admin) access rights")
                                         : QStringLiteral("This PC has CLIENT (low) access rights"));
        // The live connection wins over the stored values.
        if (m_dm.Connected()) {
            const TFbDatabaseName name = m_dm.QVdatabase.databaseName();
            // Only the fields of the connected side are replaced; those of the other side keep
            // their stored values.
            if (name.isServer()) {
                ServerLHistoryOrListComboBox->setEditText(name.host);
                ServerDBaseFileComboBox->setEditText(name.path);
            } else {
                LocalEmbeddedDBaseFileComboBox->setEditText(name.path);
            }
        }
        // With a user name but no stored password, the password is what the user still has to
        // enter.
        if (!ServerUserNameEdit->text().isEmpty() && ServerPasswordMaskEdit->text().isEmpty())
            ServerPasswordMaskEdit->setFocus();
    }
    Initialising = false;
    ShowVersions();
    // The snapshot comes from the store and not from the widgets, so the overlay of the live
    // connection is not in it. With server A stored and a live connection to B, the field shows B,
    // the snapshot keeps A, and SettingsChanged is false until the user edits something.
    SaveConnectionData = StoredConnectionData();
    SettingsChanged = false;
    UpdateControls();
}

// The open connection belongs to the old choice, so it is closed without opening another; that
// waits for Connect, OK or Cancel. Qt sends clicked also for a radio button that was already
// checked, so such a click disconnects too.
void TDBaseConnectionForm::RadioButtonClick()
{
    if (!Initialising) {
        m_dm.CloseDataBase(true);
        UpdateControls();
    }
    SettingsChanged = true;
    ShowVersions();
}

// Stores the path and connects to it at once. The two buttons that lead here sit in the local
// group, which is enabled only with the local option checked, so Connect opens the file and not
// the server.
void TDBaseConnectionForm::useLocalFile(const QString &file)
{
    LocalEmbeddedDBaseFileComboBox->setEditText(file);
    Connect();
    UpdateControls();
    // Set explicitly because setEditText sends no signal if the text stays the same. The flag
    // makes Cancel offer to restore the former connection.
    SettingsChanged = true;
}

void TDBaseConnectionForm::SelectDbaseFileClick()
{
    const QString file =
        OpenFileChooser()(this, QStringLiteral("Database"), LocalEmbeddedDBaseFileComboBox->currentText(),
                          QStringLiteral("Firebird database (*.fdb);;All files (*)"));
    // An empty result leaves the path and the current connection as they are.
    if (!file.isEmpty()) useLocalFile(file);
}

void TDBaseConnectionForm::StandardDbaseFileClick()
{
    useLocalFile(DefaultDatabaseFile);
}

// Replaces the remembered server names in the list by those found on the network, keeps what was
// typed and drops the list down. The progress box belongs to the data module, so it is hidden
// afterwards and not deleted.
void TDBaseConnectionForm::RefreshServerListClick()
{
    TBusyCursor busy;
    TProgressBox *box = m_dm.ProgressBox;
    box->setWindowTitle(QStringLiteral("Wait, searching servers in network...."));
    box->ProgressBar->setMaximum(100);
    box->Init();
    box->show();
    const QStringList names = m_dm.GetServerNames();
    box->hide();
    // Clearing an editable combo box also empties its edit field, and adding items to an empty one
    // selects the first. The text is therefore saved here and put back after the list has been
    // filled.
    const QString text = ServerLHistoryOrListComboBox->currentText();
    ServerLHistoryOrListComboBox->clear();
    ServerLHistoryOrListComboBox->addItems(names);
    ServerLHistoryOrListComboBox->setEditText(text);
    ServerLHistoryOrListComboBox->showPopup();
}

// One button toggles the connection. SettingsChanged is left alone, so after connecting with
// edited fields Cancel can still go back to the snapshot.
void TDBaseConnectionForm::ConnectClick()
{
    if (m_dm.Connected())
        m_dm.CloseDataBase(false);
    else
        Connect();
    UpdateControls();
    ShowVersions();
}

// Answering No simply returns; both callers then go on to close the window without a connection.
void TDBaseConnectionForm::askToConnect()
{
    if (MessageDlg(QStringLiteral(
                       "Not connected to a database. Do you want to connect (Y/N)?\r\n\r\n(if not, you can "
                       "later connect by opening the Database connection dialog again)"),
                   TMsgDlgType::mtConfirmation, mbYes | mbNo, mbYes, this) == mrYes)
        Connect();
}

void TDBaseConnectionForm::OKClick()
{
    // Written before the questions and regardless of SettingsChanged, because ticking this box
    // does not raise that flag.
    TQVglobalDmod::Settings().WriteBool(QStringLiteral("AutoConnectionInfo"),
                                        AutoConnectionInfoCheckBox->isChecked());
    if (m_dm.Connected()) {
        // With a live connection and no changes there is nothing to ask. Otherwise OK saves,
        // closes the old connection and opens the new one, while Cancel reloads the widgets and
        // keeps the connection. Either way the dialog closes.
        if (SettingsChanged) {
            if (MessageDlg(QStringLiteral(
                               "Connection settings have changed. Do you want to re-connect with the new "
                               "connection data (Ok) or Cancel the changes and keep the current connection "
                               "(Cancel)?"),
                           TMsgDlgType::mtConfirmation, mbOK | mbCancel, mbOK, this) == mrOk) {
                SaveConnectionSettings();
                m_dm.CloseDataBase(true);
                Connect();
            } else {
                LoadSettings();
            }
        }
    } else {
        // Saved before the question, so the edits survive if the user answers No to connecting.
        if (SettingsChanged) SaveConnectionSettings();
        askToConnect();
    }
    accept();
}

// Reached by the Cancel button and also by Escape and the window's close button, which QDialog
// routes through reject. So no way of dismissing the window skips the question about changes.
void TDBaseConnectionForm::reject()
{
    Guarded(
        [this] {
            if (SettingsChanged) {
                if (MessageDlg(
                        QStringLiteral("Do you want to revert to the original database network settings "
                                       "(undo all changes)? (Ok),\r\nor return to the Connection settings "
                                       "(Cancel)."),
                        TMsgDlgType::mtConfirmation, mbOK | mbCancel, mbOK, this) != mrOk)
                    return;
                // The order is fixed: LoadSettings reads the store and Connect saves the widgets
                // to it. Say the port was 3050 and the user connected with 3051: the store holds
                // 3051, this line writes 3050, LoadSettings shows 3050, and Connect saves and uses
                // 3050. Connecting before loading would store 3051 again.
                WriteConnectionData(SaveConnectionData);
                LoadSettings();
                Connect();
            } else if (!m_dm.Connected()) {
                askToConnect();
            }
            QDialog::reject();
        },
        this);
}

void TDBaseConnectionForm::ComboBoxExit(QComboBox *box)
{
    TRegForm::ComboBoxExitHistoryListUpdate(box);
}

// Handles the history lists of the three combo boxes. A loss of focus updates the history and is
// then passed on, as the box still needs the event itself.
bool TDBaseConnectionForm::eventFilter(QObject *watched, QEvent *event)
{
    for (QComboBox *c :
         {LocalEmbeddedDBaseFileComboBox, ServerLHistoryOrListComboBox, ServerDBaseFileComboBox}) {
        if (watched == c && event->type() == QEvent::FocusOut) {
            ComboBoxExit(c);
        } else if (watched == c->view() && event->type() == QEvent::KeyPress &&
                   static_cast<QKeyEvent *>(event)->key() == Qt::Key_Delete) {
            // Delete in the dropped-down list forgets the entry.
            const int row = c->view()->currentIndex().row();
            if (row >= 0) {
                // Removing the current item makes the combo box take over another item's text. The
                // field must not change when an entry is forgotten, so its text is saved and
                // restored.
                const QString text = c->currentText();
                c->removeItem(row);
                c->setEditText(text);
                SettingsChanged = true;
            }
            // The Delete key is consumed even when no row is current, so the list view does not
            // see it.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Returns the existing dialog or makes it, and returns null as long as there is neither a dialog
// nor a data module. Repeated calls are harmless: they bind the same command object again.
TDBaseConnectionForm *CreateDBaseConnectionForm()
{
    if (!DBaseConnectionForm && QVglobalDmod) {
        DBaseConnectionForm = new TDBaseConnectionForm(*QVglobalDmod, QuivaneMainForm);
        // It works on the global data module and goes with it.
        QObject::connect(QVglobalDmod, &QObject::destroyed, DBaseConnectionForm,
                         [f = QPointer<TDBaseConnectionForm>(DBaseConnectionForm)] { delete f.data(); });
    }
    // The Instellingen menu's network settings and the Bestand menu's database update.
    class TConnectionCommands : public IQVaflevCommandHandler
    {
    public:
        void RunCommand(TQVaflevCommand command) override
        {
            // Whatever is not NetworkSettings is taken as the table update. Only two commands are
            // bound below; a third would need its own branch here.
            if (command == TQVaflevCommand::NetworkSettings)
                ShowDBaseConnectionForm();
            else if (QVglobalDmod)
                QVglobalDmod->UpdateDbaseTables();
        }
    };
    // Static because the main window is given its address, which has to remain valid after this
    // function returns.
    static TConnectionCommands commands;
    if (QuivaneMainForm) {
        QuivaneMainForm->BindCommand(TQVaflevCommand::NetworkSettings, &commands);
        QuivaneMainForm->BindCommand(TQVaflevCommand::UpdateDatabase, &commands);
    }
    return DBaseConnectionForm;
}

// Runs the dialog modally and returns its result code, or mrCancel if no dialog could be made. The
// usual caption is put back afterwards because the same dialog is used again.
int ShowDBaseConnectionForm(const QString &caption)
{
    TDBaseConnectionForm *form = CreateDBaseConnectionForm();
    if (!form) return mrCancel;
    form->setWindowTitle(caption.isEmpty() ? kCaption : caption);
    const int r = form->exec();
    form->setWindowTitle(kCaption);
    return r;
}
