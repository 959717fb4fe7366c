/*
 * Opens, watches and closes the program's Firebird database and turns its errors into Dutch
 * messages. The constructor runs prepare(), which makes the tables and installs the hooks; at
 * start-up StartupOpenDatabase() then finds or makes the database, connects, backs up and
 * upgrades. Opening runs from OpenTheDataBase() through OpenDataBase() to ConnectToDbase(), and
 * setOpen() tells the windows once the tables are open. CloseDataBase() and dropLostConnection()
 * go the other way: windows first, then tables, then the attachment. m_serverMode,
 * m_unusableDatabase and m_dropQueued carry what one step found to the later ones.
 */
#include "core/QVglobalDmod.h"

#include "components/PXReg.h"
#include "components/PXUTIL32.h"
#include "components/Progrbox.h"
#include "core/DBaseConnectionForm.h"
#include "core/QVglobal.h"
#include "core/RegForm.h"
#include "core/ShippedDatabase.h"
#include "platform/dataset/DataSource.h"
#include "platform/dataset/Query.h"
#include "platform/dataset/Table.h"
#include "platform/fb/FbMonitor.h"
#include "platform/grid/GridView.h"
#include "platform/ui/DesktopHandOff.h"
#include "platform/ui/FileDialog.h"
#include "platform/ui/Message.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QSysInfo>
#include <QThread>
#include <QUrl>
#include <QUrlQuery>
#include <firebird/Interface.h>

#include <cerrno>

#ifndef QUIVANE_DEFAULT_SERVER_PASSWORD
// Applies when the build defines no value of its own. It is used for the embedded database, for
// the local database beside a remote server, and for a server that has no password in the
// settings.
#define QUIVANE_DEFAULT_SERVER_PASSWORD "masterkey"
#endif
#ifndef QUIVANE_SUPPORT_EMAIL
#define QUIVANE_SUPPORT_EMAIL "support@holmarune.nl"
#endif

TQVglobalDmod *QVglobalDmod = nullptr;

namespace {

// Firebird's built-in administrator role, asked for on both the main and the local attachment.
const QString kRole = QStringLiteral("RDB$ADMIN");

TPXRegistry &reg()
{
    return AppSettings();
}

QString applicDisplayName()
{
    // RegForm may not exist yet, or no longer, so the plain name is the fallback.
    return RegForm ? RegForm->ApplicDisplayName : QStringLiteral("Quivane");
}

// Pascal Format with %0:s, %1:s ... arguments.
QString formatIndexed(QString text, const QStringList &args)
{
    // For i = 0, arg() turns "%%1:s" into "%0:s", and all places with that mark get args[0]. A
    // text may thus use an argument more than once or in another order, as the messages below do.
    for (int i = 0; i < args.size(); ++i)
        text.replace(QStringLiteral("%%1:s").arg(i), args[i]);
    return text;
}

// The lost connection: Dutch only, the engine's English text stays out.
const QString kConnectionLostText = QStringLiteral(
    "De verbinding met de database is verbroken: de server is gestopt of het netwerk is onderbroken.");
const QString kReconnectHint = QStringLiteral("Klik op Verversen om opnieuw te verbinden.");
// Added to the messages of a start without a usable database.
const QString kRestoreOffer =
    QStringLiteral("\r\n\r\nWilt u nu een database back-up terugzetten? (Ja/Nee)\r\n(Dit kan ook later via "
                   "Bestand | Database beheer | Back-up terugzetten.)");

class TBusyCursor
{
public:
    // Qt keeps override cursors on a stack, so these objects may be nested, as when
    // CloseDataBase() runs inside another busy step. The destructor also restores the cursor when
    // an exception leaves the block.
    TBusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TBusyCursor() { QApplication::restoreOverrideCursor(); }
};

} // namespace

// With startUp false the tables, hooks and monitor are prepared but no database is opened; the
// caller then connects when it needs to.
TQVglobalDmod::TQVglobalDmod(QObject *owner, bool startUp) : QObject(owner)
{
    prepare();
    if (startUp) QVglobalDmodCreate();
}

TQVglobalDmod::~TQVglobalDmod()
{
    stopUpdateCheck();
    // Closing at exit; the monitor's datasets go before its transaction.
    destroyMonitor();
    if (QVdatabase.isConnected()) {
        // These close before CloseDataBase(), which would otherwise first try to settle an edit
        // still open in them.
        for (TDataSet *ds : {static_cast<TDataSet *>(tbSettings), static_cast<TDataSet *>(tbUDBlandcodes),
                             static_cast<TDataSet *>(tbLocalSettings)})
            if (ds && ds->Active()) ds->Close();
        CloseDataBase(false);
    }
    // Needed apart from CloseDataBase(), which is skipped when the main database is not connected.
    LocalQVdatabase.detach();
    // The box has no parent to free it. It goes after CloseDataBase(), which still hides it.
    delete ProgressBox;
    // The global is cleared only when it points to this object, so destroying a second module
    // leaves the first one reachable.
    if (QVglobalDmod == this) QVglobalDmod = nullptr;
}

QString TQVglobalDmod::DefaultServerPassword()
{
    return QStringLiteral(QUIVANE_DEFAULT_SERVER_PASSWORD);
}

// Finds the server password in three steps: the default when nothing is stored, the deciphered
// value when the marker is set, and otherwise the stored text as it stands. Deciphering is done by
// RegForm, so the result depends on that form existing.
QString TQVglobalDmod::ReadServerPassword()
{
    TPXRegistry &r = reg();
    if (!r.ValueExists(QStringLiteral("ServerPassWord")) &&
        r.ReadString(QStringLiteral("ServerPassWord"), QString()).isEmpty())
        return DefaultServerPassword();
    // Older versions kept the password in clear; the marker says it is enciphered.
    if (r.ReadBool(QStringLiteral("ServerPassWordEnc"), false) && RegForm)
        return RegForm->GetEDIPassWordFromReg(QStringLiteral("ServerPassWord"));
    return r.ReadString(QStringLiteral("ServerPassWord"), DefaultServerPassword());
}

void TQVglobalDmod::WriteServerPassword(const QString &password)
{
    // Refuses rather than storing the password in readable form, because the enciphering is done
    // by RegForm.
    if (!RegForm)
        throw EQuivaneError(QStringLiteral("Error REG 3"),
                            QStringLiteral("Het wachtwoord kan niet versleuteld bewaard worden."));
    RegForm->SetEDIPassWordToReg(password, QStringLiteral("ServerPassWord"));
    // Written after the password, so that an exception while storing it does not leave a new
    // marker beside an old readable value. ReadServerPassword() relies on the two belonging
    // together.
    RegForm->Reg->WriteBool(QStringLiteral("ServerPassWordEnc"), true);
}

TPXRegistry &TQVglobalDmod::Settings()
{
    return reg();
}

QString TQVglobalDmod::ApplicDisplayName()
{
    return applicDisplayName();
}

bool TQVglobalDmod::NeedsNamedBackup(const QString &dbaseVersion, const QString &exeVersion)
{
    // An empty version means that no settings row could be read, and one starting with "0" is not
    // treated as a release either. StartupOpenDatabase() then makes the periodic backup instead.
    if (dbaseVersion.isEmpty() || dbaseVersion.startsWith(QLatin1Char('0'))) return false;
    return TRegForm::VersionInteger(dbaseVersion, true) != TRegForm::VersionInteger(exeVersion, true);
}

void TQVglobalDmod::prepare()
{
    // The progress box of opening and upgrading.
    if (!ProgressBox) {
        // Made once and used again by opening, upgrading and closing. Its Cancel button is hidden,
        // so the user has no button to break these steps off.
        ProgressBox = new TProgressBox(nullptr);
        ProgressBox->CancelBtn->hide();
    }
    // Start detached; the connection error hook explains engine errors in Dutch.
    QVdatabase.detach();
    LocalQVdatabase.detach();
    DoCodelistUpd = false;
    // The text returned here explains an engine error; an empty text means there is nothing to
    // add. The hook runs inside the failing database call, so it may report a lost connection but
    // must not detach: connectionLost() queues that for later.
    QVdatabase.setErrorHook([this](const EFbError &e) {
        // A failed attach is no lost connection: ConnectToDbase reports it.
        if (e.isConnectionLost() && QVdatabase.isConnected()) {
            connectionLost(e);
            return QString(kConnectionLostText + QStringLiteral("\r\n") + kReconnectHint);
        }
        const QString expl = ExplainEngineError(e);
        return expl.isEmpty() ? QString() : expl + QStringLiteral("\r\nMelding: ") + e.engineText();
    });
    // The backup folder, when it still exists.
    BackupFolder = reg().ReadString(QStringLiteral("AutoBUpath"), DefaultBackupFolder);
    // The stored folder may be on a drive that is gone. Falling back here and adding the slash
    // lets later code append a file name directly.
    if (BackupFolder.isEmpty() || !QDir(BackupFolder).exists()) BackupFolder = DefaultBackupFolder;
    if (!BackupFolder.isEmpty() && !BackupFolder.endsWith(QLatin1Char('/'))) BackupFolder += QLatin1Char('/');
    // The settings tables.
    createDatasets();
    // The upgrade (QVglobalDmodUpgrade.cpp) and the connection dialog.
    StartupHooks.schemaUpgrade = [this] { StartSchemaUpgrade(); };
    StartupHooks.updateDbaseTables = [this] { UpgradeOnConnect(); };
    StartupHooks.showConnectionDialog = [](const QString &caption) { ShowDBaseConnectionForm(caption); };
    installCodeLists();
    installUpdateCheck();
    // Skipped when the network window already exists, so a second prepare() makes no second
    // monitor.
    if (!NetworkUsageFrm) createMonitor();
    // The backups (QVglobalDmodBackup.cpp).
    StartupHooks.periodicBackup = [this] { AutoDBaseBackup(); };
    StartupHooks.namedBackup = [this](const QString &file) {
        BackUpDBaseToZipFile(file, QStringLiteral("Aanmaken database back-up...."), true, false, false,
                             false);
    };
}

void TQVglobalDmod::createDatasets()
{
    // tbSettings stands for the whole set: once it exists the others do too, and a repeated call
    // must not make them twice.
    if (tbSettings) return;
    tbSettings = new TTable(QVdatabase, this);
    tbSettings->setObjectName(QStringLiteral("tbSettings"));
    tbSettings->TableName = QStringLiteral("SETTINGS");
    tbSettings->IndexFieldNames = QStringLiteral("APPLICNAME");
    tbSettings->KeyFields = QStringLiteral("APPLICNAME");
    // Same table name as tbSettings but on the local connection, which is attached only when the
    // server is another computer.
    tbLocalSettings = new TTable(LocalQVdatabase, this);
    tbLocalSettings->setObjectName(QStringLiteral("tbLocalSettings"));
    tbLocalSettings->TableName = QStringLiteral("SETTINGS");
    tbLocalSettings->IndexFieldNames = QStringLiteral("APPLICNAME");
    tbLocalSettings->KeyFields = QStringLiteral("APPLICNAME");
    for (TTable *t : {tbSettings, tbLocalSettings}) {
        // The table's own columns come from the database; the calculated field is ours.
        t->AddField({.FieldName = QStringLiteral("ApplicNameVersion"),
                     .DataType = TFieldType::ftString,
                     .Size = 80,
                     .FieldKind = TFieldKind::fkCalculated});
        // Joins name and version for display: "Quivane" and "16.0" give "Quivane 16.0". The value
        // is calculated for the record at hand and is not a column of the table.
        t->OnCalcFields = [](TDataSet &ds) {
            if (TField *f = ds.FindField(QStringLiteral("ApplicNameVersion")))
                f->SetValue(QString(ds.FieldByName(QStringLiteral("APPLICNAME"))->AsString() +
                                    QLatin1Char(' ') +
                                    ds.FieldByName(QStringLiteral("APPLICVERSION"))->AsString()));
        };
    }
    tbUDBlandcodes = new TTable(QVdatabase, this);
    tbUDBlandcodes->setObjectName(QStringLiteral("tbUDBlandcodes"));
    tbUDBlandcodes->TableName = QStringLiteral("UBDLANDCODES");
    tbUDBlandcodes->IndexFieldNames = QStringLiteral("UDBCODE");
    dsUDBlandcodes = new TDataSource(tbUDBlandcodes, this);
}

void TQVglobalDmod::QVglobalDmodCreate()
{
    // Tell the user a program update completed.
    const QStringList args = QCoreApplication::arguments();
    // The first argument after the program name is compared exactly, and ExeFileVersion must
    // already have been set by InitQVglobal().
    if (args.size() > 1 && args.at(1) == QLatin1String("/updated"))
        MessageDlg(
            QStringLiteral("Automatische update naar versie %1 succesvol voltooid").arg(ExeFileVersion),
            TMsgDlgType::mtInformation, mbOK);
    // A program update ends this run; the new version starts by itself.
    if (reg().ReadBool(QStringLiteral("ProgramAutoUpdate"), true) && StartupHooks.programUpdate &&
        StartupHooks.programUpdate()) {
        // The event loop has not started yet: a direct quit() would be lost.
        QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit,
                                  Qt::QueuedConnection);
        // The database stays closed in this run, so the new version does not meet an attachment of
        // the old one.
        return;
    }
    // Then the database, and the grids' look.
    StartupOpenDatabase();
    ApplyTouchScrollUIMode(reg());
}

void TQVglobalDmod::ApplyTouchScrollUIMode(TPXRegistry &settings)
{
    TGridView::setTouchScrolling(settings.ReadBool(QStringLiteral("TouchScrollUIMode"), false));
}

// Brings the program from its settings to an open, upgraded database, or leaves it running without
// one. The steps depend on each other: a missing file is made or restored before connecting, the
// backup comes before the upgrade, and the version is recorded after it. Each failure is shown to
// the user, after which the method returns with the database closed.
void TQVglobalDmod::StartupOpenDatabase()
{
    TPXRegistry &r = reg();
    const bool serverMode = r.ReadInteger(QStringLiteral("FBdbaseType"), 0) != 0;
    const QString localFile = r.ReadString(QStringLiteral("FBembeddeddbasepath"), DefaultDatabaseFile);
    // Only a master workstation upgrades.
    DBaseMaster = !serverMode || r.ReadInteger(QStringLiteral("UserRightsLevel"), 0) > 0;
    // A new user's first start of an installed program: the database from the shipped schema.
    if (!serverMode && !QFileInfo::exists(localFile) &&
        !r.ValueExists(QStringLiteral("FBembeddeddbasepath")) && localFile == DefaultDatabaseFile) {
        // Only an installed program ships its schema beside its files (a build tree has none).
        const QString schema =
            ProgramDataFolder == ProgramFolder ? QString() : ShippedSchemaFile(ProgramDataFolder);
        if (!schema.isEmpty()) {
            try {
                TBusyCursor busy;
                MakeShippedDatabase(schema, localFile);
            } catch (const EQuivaneError &e) {
                // After a failure the run goes on to the next test, which finds the file still
                // missing and offers a backup.
                MessageDlg(e.message(), TMsgDlgType::mtError, mbOK);
            }
        }
    }
    // No local database file: say so, offer a backup, or start without it.
    if (!serverMode && !QFileInfo::exists(localFile)) {
        // The restore offer is joined to the text before the arguments are filled in. The same
        // answer decides both the offer and whether the start goes on.
        const int answer = MessageDlg(
            formatIndexed(
                QStringLiteral(
                    "Database \r\n   %0:s\r\nkon niet gevonden worden.\r\nVoor de gewone locale versie:\r\n"
                    "  probeer %1:s opnieuw te installeren.\r\nVoor de Netwerk versie:\r\n"
                    "  zorg dat contact gemaakt kan\r\n  worden met de server waar de\r\n"
                    "  database op staat of pas evt.\r\n  de database locatie aan in de\r\n"
                    "  Netwerk instellingen.\r\n\r\n%1:s start nu verder op zonder\r\n"
                    "de database te openen.") +
                    kRestoreOffer,
                {localFile, applicDisplayName()}),
            TMsgDlgType::mtError, mbYes | mbNo, mbYes);
        // Set after the dialog is answered, so that the status label keeps the reason when the
        // program continues without a database.
        UpdateDBstatusString(QStringLiteral("Geen verbinding"), true,
                             QStringLiteral("Het databasebestand %1 bestaat niet.").arg(localFile));
        // A successful restore leaves the database connected, and the test below then skips
        // OpenTheDataBase(). A refusal, a cancelled file choice or a failed restore ends the start
        // here.
        if (answer != mrYes || !restoreAtStartup()) return;
    }
    try {
        if (!QVdatabase.isConnected()) OpenTheDataBase();
        // A database file that is no usable database: offer a backup.
        if (!QVdatabase.isConnected() && !m_unusableDatabase.isEmpty() && QVdatabaseLocal()) {
            const QString file =
                serverMode ? r.ReadString(QStringLiteral("ServerDatabase"), QString()) : localFile;
            const int answer = MessageDlg(
                formatIndexed(
                    QStringLiteral("Error DB 6\r\nDe database\r\n   %0:s\r\nkan niet geopend worden.\r\n"
                                   "%2:s\r\n\r\n%1:s start nu verder op zonder\r\nde database te "
                                   "openen.") +
                        kRestoreOffer,
                    {QDir::toNativeSeparators(file), applicDisplayName(), m_unusableDatabase}),
                TMsgDlgType::mtError, mbYes | mbNo, mbYes);
            if (answer == mrYes) restoreAtStartup();
        }
        // Covers the remaining failures, such as a refused login. ConnectToDbase() has already put
        // the reason in the status label, so no further message appears.
        if (!QVdatabase.isConnected()) return;
        // Back up before the upgrade; a version change takes a named backup.
        try {
            // Without an open settings table or a row in it the version is empty. That differs
            // from ExeFileVersion, so the upgrade is still asked for.
            const QString dbVersion =
                tbSettings->Active() && !tbSettings->IsEmpty()
                    ? tbSettings->FieldByName(QStringLiteral("DBASEVERSION"))->AsString()
                    : QString();
            // HandleDBaseOpenError() leaves the "UpdateDBase" value behind when tables failed to
            // open, so the next start upgrades even if the version numbers are equal.
            DoUpDateDBase = r.ValueExists(QStringLiteral("UpdateDBase")) || dbVersion != ExeFileVersion;
            if (!NeedsNamedBackup(dbVersion, ExeFileVersion)) {
                if (StartupHooks.periodicBackup) StartupHooks.periodicBackup();
            } else if (StartupHooks.namedBackup) {
                QString plain = dbVersion;
                plain.remove(QLatin1Char('.'));
                const QString file = BackupFolder + AppNameStr + plain + QStringLiteral(".qbu");
                MessageDlg(formatIndexed(
                               QStringLiteral("Voordat uw %0:s database wordt geupgrade naar versie %1:s "
                                              "wordt eerst een backup gemaakt van uw huidige database.\r\n"
                                              "Deze kunt u evt. gebruiken indien u de oudere %0:s versie "
                                              "weer wilt gebruiken.\r\n\r\nDe backup bestandsnaam is: %2:s"),
                               {applicDisplayName(), ExeFileVersion, file}),
                           TMsgDlgType::mtInformation, mbOK);
                StartupHooks.namedBackup(file);
            }
        } catch (const std::exception &) {
            DoUpDateDBase = true;
        }
        // Upgrade the schema when the versions differ. A database already of
        // this version that other workstations use is left alone: its list of
        // changes would find nothing to do, and waiting for them to leave would
        // hold this start up.
        bool upgrade = DoUpDateDBase || (RegForm && RegForm->FileVersionChanged);
        // Asked only when the versions are equal and just RegForm reports a changed program file.
        // When an upgrade is really due, other users are no reason to skip it here.
        if (upgrade && !DoUpDateDBase && DBaseMaster) {
            try {
                upgrade = SingleDBUser();
            } catch (const EFbError &) {
                // If the attachments cannot be listed, others may be present, so the optional
                // upgrade is left out.
                upgrade = false;
            }
        }
        if (upgrade && StartupHooks.schemaUpgrade) StartupHooks.schemaUpgrade();
    } catch (const EFbError &e) {
        // The engine error can tell whether a table or column is missing, which decides the dialog
        // that HandleDBaseOpenError() shows. The general error below carries just its text.
        HandleDBaseOpenError(e.message(), applicDisplayName(), e.isObjectMissing());
        return;
    } catch (const EQuivaneError &e) {
        HandleDBaseOpenError(e.message(), applicDisplayName());
        return;
    }
    // The upgrade may have ended with the database detached, so the connection is tested again
    // before tbSettings is used.
    if (!QVdatabase.isConnected()) return;
    // Record the program and settings version that opened the database.
    // Written only when it changes: workstations starting together would otherwise wait on this row.
    if (tbSettings->Active()) {
        const QString name = applicDisplayName();
        const QString version = r.Version.isEmpty() ? SettingsVersion : r.Version;
        // An empty table gets its first row; otherwise the current row is changed. The test on
        // "empty" comes first in the condition because there would be no record to compare.
        const bool empty = tbSettings->IsEmpty();
        if (empty || tbSettings->FieldByName(QStringLiteral("APPLICNAME"))->AsString() != name ||
            tbSettings->FieldByName(QStringLiteral("APPLICVERSION"))->AsString() != version) {
            if (empty)
                tbSettings->Append();
            else
                tbSettings->Edit();
            tbSettings->FieldByName(QStringLiteral("APPLICNAME"))->SetAsString(name);
            tbSettings->FieldByName(QStringLiteral("APPLICVERSION"))->SetAsString(version);
            tbSettings->Post();
        }
    }
    // Code lists and the network monitor once the database is open.
    if (!DatabaseOpen()) return;
    // An interval of 0 switches the update off; without a setting it counts as 1. Workstations
    // without master rights leave the shared lists alone.
    if (r.ReadInteger(QStringLiteral("clupdinterval"), 1) > 0 && DBaseMaster && StartupHooks.codelistUpdate)
        StartupHooks.codelistUpdate();
    if (StartupHooks.networkMonitor) StartupHooks.networkMonitor();
}

// Lets the user choose a backup and restores it. True means that a file was restored and the
// database is connected afterwards; a cancelled dialog, a refused check and a failed restore all
// give false, so the caller can simply stop.
bool TQVglobalDmod::restoreAtStartup()
{
    if (!CheckIfCanMakeOrRestoreBackup(true)) return false;
    const QString file = OpenFileChooser()(
        ApplicationMainForm(), QStringLiteral("Selecteer back-up bestand...."), BackupFolder,
        QStringLiteral("%1 database back-up (*%2)").arg(applicDisplayName(), QStringLiteral(".qbu")));
    if (file.isEmpty()) return false;
    // The user was told there is no usable database: no safety backup.
    const bool restored = RestoreBackupFile(file, nullptr, false) && QVdatabase.isConnected();
    if (restored)
        MessageDlg(
            QStringLiteral("De back-up is teruggezet uit bestand:\r\n%1\r\n\r\n%2 start nu verder met deze "
                           "database.")
                .arg(QDir::toNativeSeparators(file), applicDisplayName()),
            TMsgDlgType::mtInformation, mbOK);
    return restored;
}

namespace {
// The connection settings as OpenTheDataBase reads them.
struct TConnectionSettings
{
    bool serverMode;
    // connectionSettings() fills these by position. Five texts follow each other, so a changed
    // order still compiles but sends, say, the password as the user name.
    QString localFile, serverName, serverDatabase, userName, password;
    int port;
};

// Reads the settings afresh on each call, so a change made in the connection dialog works at the
// next attempt. The port falls back to 3050, Firebird's usual one.
TConnectionSettings connectionSettings()
{
    TPXRegistry &r = reg();
    return {r.ReadInteger(QStringLiteral("FBdbaseType"), 0) != 0,
            r.ReadString(QStringLiteral("FBembeddeddbasepath"), DefaultDatabaseFile),
            r.ReadString(QStringLiteral("ServerName"), QString()),
            r.ReadString(QStringLiteral("ServerDatabase"), QString()),
            r.ReadString(QStringLiteral("ServerUserName"), QStringLiteral("SYSDBA")),
            TQVglobalDmod::ReadServerPassword(),
            r.ReadInteger(QStringLiteral("ServerPort"), 3050)};
}
} // namespace

void TQVglobalDmod::OpenTheDataBase()
{
    const TConnectionSettings c = connectionSettings();
    // The order differs from that of the struct: port, password, user, database, server. The false
    // leaves out the table upgrade on connecting, because StartupOpenDatabase() handles upgrades
    // after its backup.
    OpenDataBase(c.serverMode, c.localFile, false, c.port, c.password, c.userName, c.serverDatabase,
                 c.serverName);
}

// Attaches with the stored settings but opens no tables and does not call setOpen(true). The
// windows therefore still regard the database as closed, also when this returns true.
bool TQVglobalDmod::ConnectWithSettings()
{
    const TConnectionSettings c = connectionSettings();
    return ConnectToDbase(c.serverMode, c.localFile, c.port, c.password, c.userName, c.serverDatabase,
                          c.serverName);
}

// Opens the module's own tables after an attach. Exceptions are left to OpenDataBase(), which
// answers a database error with an upgrade and a second try.
void TQVglobalDmod::openSettingsTables(bool doUpdateDatabaseTables)
{
    tbSettings->Open();
    if (LocalQVdatabase.isConnected()) {
        tbLocalSettings->Open();
        // A new local database has no settings row, so one is made with starting values. An
        // existing row is left as it is, and so keeps what the user entered.
        if (tbLocalSettings->IsEmpty()) {
            tbLocalSettings->Append();
            tbLocalSettings->FieldByName(QStringLiteral("APPLICNAME"))->SetAsString(applicDisplayName());
            tbLocalSettings->FieldByName(QStringLiteral("BTWPERC"))->SetAsFloat(6);
            tbLocalSettings->FieldByName(QStringLiteral("EDALEVDATEMARGIN"))->SetAsInteger(28);
            tbLocalSettings->FieldByName(QStringLiteral("FUSTHUURBTWPERC"))->SetAsFloat(21);
            for (const char *f :
                 {"LASTGLOBALAVBNRFHA", "LASTGLOBALAVBNRFH", "LASTGLOBALAVBNRPLANTION", "LASTGLOBALAVBNRAI2"})
                tbLocalSettings->FieldByName(QLatin1String(f))->SetAsString(QStringLiteral("0"));
            tbLocalSettings->Post();
        }
    }
    // Runs between the two opens: the settings are already readable for it, while tbUDBlandcodes
    // opens afterwards and so sees the table as the upgrade left it.
    if (doUpdateDatabaseTables && StartupHooks.updateDbaseTables) StartupHooks.updateDbaseTables();
    tbUDBlandcodes->Open();
}

// Attaches and opens all tables, reporting the outcome through the status and setOpen() rather
// than a return value. A failed attach ends quietly. A database error while opening tables leads
// to one upgrade and a fresh connection; a second one goes to HandleDBaseOpenError().
void TQVglobalDmod::OpenDataBase(bool serverDB, const QString &localDBfilename, bool doUpdateDatabaseTables,
                                 int port, const QString &pw, const QString &un,
                                 const QString &serverDBfilename, const QString &serverName)
{
    TPXRegistry &r = reg();
    // A local database is the embedded one from now on.
    if (!serverDB) r.WriteInteger(QStringLiteral("FBdbaseType"), 0);
    // Connect and open the tables; a database error gets one schema upgrade and a second try.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        TBusyCursor busy;
        ProgressBox->setWindowTitle(QStringLiteral("Wacht, openen database...."));
        ProgressBox->ProgressBar->setMaximum(100);
        ProgressBox->ProgressBar->setValue(0);
        ProgressBox->DoublePosition = 0;
        ProgressBox->show();
        try {
            if (!ConnectToDbase(serverDB, localDBfilename, port, pw, un, serverDBfilename, serverName)) {
                // A failed attach is not tried again: a schema upgrade needs a connection and
                // could not cure it.
                ProgressBox->hide();
                return;
            }
            // Stored after the attach succeeded, so a mistyped path does not replace the last one
            // that worked.
            if (!serverDB) r.WriteString(QStringLiteral("FBembeddeddbasepath"), localDBfilename);
            openSettingsTables(doUpdateDatabaseTables);
            ProgressBox->SetProgress_or_Exit(10);
            // Cultivars, lists, trade: closeModuleTables() uses the reverse order. A module that
            // has not registered itself is a null pointer and is skipped.
            if (ModuleTables.cultivars) ModuleTables.cultivars->OpenModuleTables();
            ProgressBox->SetProgress_or_Exit(30);
            if (ModuleTables.lists) ModuleTables.lists->OpenModuleTables();
            ProgressBox->SetProgress_or_Exit(60);
            if (ModuleTables.trade) ModuleTables.trade->OpenModuleTables();
            ProgressBox->SetProgress_or_Exit(90);
            ProgressBox->hide();
            // Comes after the last module, because the signal lets windows read those tables at
            // once.
            setOpen(true);
            break;
        } catch (const EQuivaneError &e) {
            // A database error: the engine's, or a table or column the datasets miss.
            const auto *fb = dynamic_cast<const EFbError *>(&e);
            const bool missing = dynamic_cast<const EDatabaseObjectMissing *>(&e) != nullptr;
            // Errors that do not come from the database structure or the engine would not be
            // helped by an upgrade, so they go on to the caller.
            if (!fb && !missing) throw;
            ProgressBox->hide();
            if (attempt == 1) {
                ProgressBox->setWindowTitle(QStringLiteral("Wacht, updaten database...."));
                ProgressBox->Init();
                if (StartupHooks.schemaUpgrade) StartupHooks.schemaUpgrade();
                // The second round starts again with ConnectToDbase(), which closes and detaches
                // whatever the first round left open.
                continue;
            }
            HandleDBaseOpenError(e.message(), applicDisplayName(), missing || (fb && fb->isObjectMissing()));
            break;
        } catch (...) {
            ProgressBox->hide();
            throw;
        }
    }
    // The folder of the database file, for backups and exports.
    setDatabaseFileFolder(serverDB);
    // A monitor started before watches the new attachment from now on.
    if (m_monitorStarted && DatabaseOpen()) StartNetworkMonitor();
}

void TQVglobalDmod::setDatabaseFileFolder(bool serverDB)
{
    TPXRegistry &r = reg();
    QString folder;
    // The server's path means something on this computer only when the server runs here. This
    // looks at the live attachment, so the method has to run after connecting. For a remote server
    // the folder of the local file is used.
    if (serverDB && ServerIsLocalHost())
        folder = QFileInfo(r.ReadString(QStringLiteral("ServerDatabase"), QString())).absolutePath();
    else
        folder = QFileInfo(r.ReadString(QStringLiteral("FBembeddeddbasepath"), DefaultDatabaseFile))
                     .absolutePath();
    // "/data/q/quivane.fdb" gives "/data/q" and then "/data/q/". Backups and exports are written
    // there, so a folder that is missing or not writable is replaced by DatabaseFolder.
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
    if (folder.isEmpty() || !QDir(folder).exists() || !DirIsWritable(folder)) folder = DatabaseFolder;
    DatabaseFileFolder = folder;
}

// Replaces the current connection by a new one and returns whether the main database was attached.
// It opens no tables; OpenDataBase() does that and then calls setOpen(true). On failure the old
// connection is gone as well, since it is dropped before the new one is tried.
bool TQVglobalDmod::ConnectToDbase(bool serverDB, const QString &localDBfilename, int serverPort,
                                   const QString &pw, const QString &un, const QString &serverDBfilename,
                                   const QString &serverName)
{
    // The windows let go first; no dataset is left on the old attachment,
    // which may be a dead one.
    setOpen(false);
    closeModuleTables();
    closeOwnTables();
    QVdatabase.detach();
    LocalQVdatabase.detach();
    // Cancels a drop still queued for the old attachment; otherwise dropLostConnection() would run
    // later and break the new one.
    m_dropQueued = false;
    // Kept even when the attach fails, because QVdatabaseLocal() and HandleDBaseOpenError() need
    // to know what was tried.
    m_serverMode = serverDB;
    m_unusableDatabase.clear();
    UpdateDBstatusString(QStringLiteral("Geen verbinding"), true);
    TFbConnectParams p;
    p.role = kRole;
    p.charset = QStringLiteral("UTF8");
    bool localOpened = false;
    if (serverDB) {
        // Server login; a local file beside it when the server is on another computer.
        p.user = un;
        p.password = pw;
        TFbDatabaseName name;
        name.host = serverName;
        name.port = serverPort;
        name.path = serverDBfilename;
        p.database = name.toString();
        // On this computer the server already has the local data at hand, so the extra connection
        // is made just for a server elsewhere.
        if (!ServerIsLocalHostName(serverName)) {
            TFbConnectParams lp;
            lp.role = kRole;
            lp.database = localDBfilename;
            lp.password = DefaultServerPassword();
            try {
                if (QFileInfo::exists(localDBfilename)) {
                    LocalQVdatabase.attach(lp);
                    // Set after the attach, so a missing file and a failed attach both lead to the
                    // status text "geen locale database".
                    localOpened = true;
                }
            } catch (const std::exception &) {
                // the local database is a convenience only
            }
        }
    } else {
        // The embedded engine with the local file.
        p.user = QStringLiteral("SYSDBA");
        p.password = DefaultServerPassword();
        p.database = localDBfilename;
    }
    // Attach and report the status.
    try {
        QVdatabase.attach(p);
    } catch (const EFbError &e) {
        // No message: the reason goes to the status label's tooltip.
        UpdateDBstatusString(QStringLiteral("Geen verbinding"), true, ExplainConnectError(e));
        // Remembered for StartupOpenDatabase(), which offers a backup for these two causes.
        if (e.isDatabaseFileMissing() || e.isDatabaseFileDamaged())
            m_unusableDatabase = ExplainConnectError(e);
        return false;
    } catch (const std::exception &e) {
        UpdateDBstatusString(QStringLiteral("Geen verbinding"), true, QString::fromUtf8(e.what()));
        return false;
    }
    // The addition about the local database makes sense only for a server on another computer;
    // with a local file or local server the plain text is shown.
    const bool remote = serverDB && !ServerIsLocalHostName(serverName);
    UpdateDBstatusString(remote && !localOpened ? QStringLiteral("Verbonden (geen locale database)")
                                                : QStringLiteral("Verbonden"),
                         false);
    return true;
}

// Closes everything in an order that lets edits settle and keeps windows off a dead attachment. It
// can be called without a connection or before the tables exist, as both are checked.
void TQVglobalDmod::CloseDataBase(bool showScrCursorAndProgress)
{
    TBusyCursor busy;
    if (showScrCursorAndProgress && ProgressBox) {
        ProgressBox->setWindowTitle(QStringLiteral("Wacht, sluiten database...."));
        ProgressBox->ProgressBar->setMaximum(100);
        ProgressBox->SetProgress_or_Exit(0);
        ProgressBox->show();
        ProgressBox->SetProgress_or_Exit(90);
    }
    // The windows and the modules' tables first: no grid reads a detached attachment.
    setOpen(false);
    closeModuleTables();
    for (TDataSet *ds : {static_cast<TDataSet *>(tbSettings), static_cast<TDataSet *>(tbLocalSettings),
                         static_cast<TDataSet *>(tbUDBlandcodes)})
        if (ds && ds->Active()) {
            // An edit may still be open in a table. When it cannot be completed it is cancelled,
            // so that bad input does not keep the database from closing.
            try {
                ds->CheckBrowseMode();
            } catch (const std::exception &) {
                ds->Cancel();
            }
        }
    closeOwnTables();
    LocalQVdatabase.detach();
    // Posted changes are committed as they are posted; what is still open in
    // an explicit transaction was never confirmed and is rolled back.
    QVdatabase.detach();
    if (ProgressBox) ProgressBox->hide();
    UpdateDBstatusString(QStringLiteral("Geen verbinding"), true);
}

void TQVglobalDmod::closeModuleTables()
{
    // Closing a dataset frees its cursor and statement without raising.
    for (IModuleTables *module : {ModuleTables.trade, ModuleTables.lists, ModuleTables.cultivars})
        if (module) {
            try {
                module->CloseModuleTables();
            } catch (const std::exception &) {
                // what cannot be closed is dropped with the attachment
            }
        }
}

// Closes this module's tables and those of the monitor. The pointers may be null, as the monitor's
// sets are made separately. No edits are posted here, which suits a broken connection;
// CloseDataBase() settles them beforehand.
void TQVglobalDmod::closeOwnTables()
{
    for (TDataSet *ds :
         {static_cast<TDataSet *>(tbSettings), static_cast<TDataSet *>(tbLocalSettings),
          static_cast<TDataSet *>(tbUDBlandcodes), static_cast<TDataSet *>(tbMonAttachmentsFDTable),
          static_cast<TDataSet *>(NewAddedAttachmentsFDQuery)})
        if (ds && ds->Active()) ds->Close();
    // Comes after the monitor's datasets are closed, since they read within this transaction. It
    // only reads, so a rollback loses nothing.
    if (MonTablesFDTransaction && MonTablesFDTransaction->isActive()) MonTablesFDTransaction->rollback();
}

void TQVglobalDmod::setOpen(bool open)
{
    // The signal goes out on a real change only, so the closing paths may call setOpen(false)
    // freely without making the windows close twice. m_open is set before the signal, so a slot
    // that asks finds the new state.
    if (m_open == open) return;
    m_open = open;
    Q_EMIT databaseOpenChanged(open);
}

void TQVglobalDmod::connectionLost(const EFbError &)
{
    UpdateDBstatusString(QStringLiteral("Verbinding verbroken"), true, kConnectionLostText);
    // One broken connection can make many calls fail in a row. The status is shown for each, but a
    // single drop is queued.
    if (m_dropQueued) return;
    // The attachment is dropped once the failing call has unwound: a dataset
    // of that call is still on the stack here.
    m_dropQueued = true;
    QMetaObject::invokeMethod(this, &TQVglobalDmod::dropLostConnection, Qt::QueuedConnection);
}

// Runs from the event loop after connectionLost(). It closes without settling edits as
// CloseDataBase() does, since nothing can be posted over a broken connection; connectionDropping()
// gives the edit windows their chance to keep the values.
void TQVglobalDmod::dropLostConnection()
{
    // ConnectToDbase() clears the mark when a new connection was made in the meantime; that one
    // must stay.
    if (!m_dropQueued) return;
    // Still queued while the edit windows keep their values: the monitor waits meanwhile.
    if (QVdatabase.isConnected()) Q_EMIT connectionDropping();
    m_dropQueued = false;
    // Tested again because the slots of connectionDropping() have run since the first test and may
    // have changed the connection.
    if (!QVdatabase.isConnected()) return;
    setOpen(false);
    closeModuleTables();
    closeOwnTables();
    LocalQVdatabase.detach();
    QVdatabase.detach();
    UpdateDBstatusString(QStringLiteral("Verbinding verbroken"), true, kConnectionLostText);
}

void TQVglobalDmod::HandleDBaseOpenError(const QString &errorMsgString, const QString &dataBaseSubgroupname,
                                         bool objectMissing)
{
    // The modules could not open: the database is not usable, whatever the attachment says.
    setOpen(false);
    UpdateDBstatusString(QStringLiteral("Database niet geopend"), true, errorMsgString);
    const QString app = applicDisplayName();
    // On a server the user may have picked the wrong database, so another location is offered. In
    // all other cases the dialog advises a restart and offers to report the error by e-mail.
    if (m_serverMode && objectMissing) {
        const int r =
            MessageDlg(formatIndexed(QStringLiteral("Error DB 3\r\nDe %0:sdatabase kan niet geopend "
                                                    "worden.\r\nDelen van de database ontbreken of de "
                                                    "database is\r\nniet compatible met uw %1:s "
                                                    "versie.\r\n\r\nDe foutmelding = %2:s\r\n\r\nDruk op Ok "
                                                    "om een andere database Netwerk locatie te "
                                                    "proberen.\r\nLukt dit niet, dan kunt u uw laatste "
                                                    "database backup terugzetten of\r\nde database proberen "
                                                    "te repareren (Bestand | Database beheer "
                                                    "menu)\r\n(Maak dan eerst een backup van uw huidige "
                                                    "database !)\r\n\r\nBlijven er problemen, "
                                                    "noteer dan uw %1:s versie nr.,\r\nen neem contact op "
                                                    "met Holmarune.\r\nMaak evt. een backup van "
                                                    "uw database en e-mail deze naar Holmarune"),
                                     {dataBaseSubgroupname, app, errorMsgString}),
                       TMsgDlgType::mtError, mbOK | mbCancel);
        if (r == mrOk && StartupHooks.showConnectionDialog)
            StartupHooks.showConnectionDialog(QStringLiteral("Probeer andere database locatie...."));
    } else {
        const int r =
            MessageDlg(formatIndexed(QStringLiteral("Error DB 1\r\nDe %0:s database of een tabel kan niet "
                                                    "geopend worden.\r\nDe database moet geupdate, "
                                                    "is beschadigd, onvolledig of\r\nniet compatible met uw "
                                                    "%1:s versie.\r\n\r\nDe foutmelding = "
                                                    "%2:s\r\n\r\nStart opnieuw op om uw database te laten "
                                                    "updaten.\r\nU kunt evt. proberen uw laatste "
                                                    "database backup terug te zetten.\r\n\r\nBlijven er "
                                                    "problemen, noteer dan uw %1:s versie nr.,\r\nen "
                                                    "neem contact op met Holmarune.\r\nMaak evt. een backup "
                                                    "van uw database en e-mail deze naar "
                                                    "Holmarune\r\n\r\nFoutmelding naar Holmarune e-mailen?"),
                                     {dataBaseSubgroupname, app, errorMsgString}),
                       TMsgDlgType::mtError, mbYes | mbNo);
        if (r == mrYes) ReportErrorByEmail(errorMsgString, QStringLiteral("database"));
    }
    // An open settings table shows that the database itself works and some other part failed. The
    // value makes StartupOpenDatabase() set DoUpDateDBase at the next start, whatever the version
    // numbers say.
    if (tbSettings && tbSettings->Active())
        reg().WriteString(QStringLiteral("UpdateDBase"), QStringLiteral("UpdateDBase"));
}

void TQVglobalDmod::ReportErrorByEmail(const QString &message, const QString &area)
{
    const int r =
        MessageDlg(QStringLiteral("Foutmelding:\r\n") + message +
                       QStringLiteral("\r\n\r\nGaarne deze melding naar Holmarune support e-mailen.\r\n\r\n"
                                      "Klik op Ok om de melding te e-mailen"),
                   TMsgDlgType::mtError, mbOK | mbCancel);
    if (r != mrOk) return;
    const QString subject =
        QStringList{QStringLiteral("Foutmelding"), applicDisplayName(), ExeFileVersion, area}.join(
            QLatin1Char(' '));
    const QString body =
        QStringLiteral("Foutmelding:\r\n") + message +
        QStringLiteral("\r\n\r\nVul svp uw naam/adres in:\r\n\r\nAanvullende opmerkingen:\r\n"
                       "....(vul zelf aan)....");
    // A hook takes the place of the mail client altogether; the mailto address is then not built.
    if (StartupHooks.mailToSupport) {
        StartupHooks.mailToSupport(subject, body);
        return;
    }
    // The user's mail client: the user edits and sends.
    QUrl url(QStringLiteral("mailto:") + QStringLiteral(QUIVANE_SUPPORT_EMAIL));
    QUrlQuery q;
    // Encoded before it is added, so that signs with a meaning in a query stay part of the text:
    // "&" becomes "%26" and a line break "%0D%0A". Otherwise an error message with "&" in it would
    // be cut off there.
    q.addQueryItem(QStringLiteral("subject"), QString::fromUtf8(QUrl::toPercentEncoding(subject)));
    q.addQueryItem(QStringLiteral("body"), QString::fromUtf8(QUrl::toPercentEncoding(body)));
    url.setQuery(q);
    OpenWithDesktop(url);
}

QString TQVglobalDmod::ServerDescription() const
{
    const QString s = QVdatabase.serverName();
    // The closing blank belongs to the result: UpdateDBstatusString() puts a blank before and a
    // colon after it, giving " locaal : " or " SRV1 : ".
    return s.isEmpty() ? QStringLiteral("locaal ") : s + QLatin1Char(' ');
}

void TQVglobalDmod::SetDBaseStatusLabel(QLabel *aServerlabel, QLabel *aStatusLabel, const QColor &aColor,
                                        const QString &sstatus, const QString &sserver)
{
    // Either label may be null, so a window can show just one of the two.
    if (aServerlabel) aServerlabel->setText(sserver);
    if (aStatusLabel) {
        aStatusLabel->setText(sstatus);
        // The palette is copied and only its text colour changed, which leaves the label's other
        // colours as they were.
        QPalette pal = aStatusLabel->palette();
        pal.setColor(QPalette::WindowText, aColor);
        aStatusLabel->setPalette(pal);
    }
}

void TQVglobalDmod::UpdateDBstatusString(const QString &msgString, bool isError, const QString &reason)
{
    // Kept besides being sent, so that a window made after the signal can still ask for the last
    // status and its reason.
    m_statusText = msgString;
    m_statusReason = reason;
    // The main window (and the network-user window) show it.
    Q_EMIT statusChanged(msgString, isError, QStringLiteral(" ") + ServerDescription() + QStringLiteral(": "),
                         reason);
}

bool TQVglobalDmod::DBaseIsLocalEmbedded() const
{
    // Goes by the server name of the attachment, whereas QVdatabaseLocal() goes by the mode that
    // was last tried.
    return QVdatabase.serverName().isEmpty();
}

bool TQVglobalDmod::ServerIsLocalHostName(const QString &serverName)
{
    // Compares names without regard to case and looks nothing up: "LocalHost" and this computer's
    // own name count as local, while an IP number counts as another computer.
    const QString s = serverName.toUpper();
    return s == QLatin1String("LOCALHOST") || s == QSysInfo::machineHostName().toUpper();
}

bool TQVglobalDmod::ServerIsLocalHost() const
{
    return ServerIsLocalHostName(QVdatabase.serverName());
}

bool TQVglobalDmod::QVdatabaseLocal() const
{
    // The mode is tested first because an embedded database has no server name, for which
    // ServerIsLocalHost() would give false.
    return !m_serverMode || ServerIsLocalHost();
}

bool TQVglobalDmod::AllowAdminTasks()
{
    // Without a setting the block is on, so a user without administrator rights is refused until
    // it is switched off.
    return IsAdmin() || !reg().ReadBool(QStringLiteral("InhibitAdminTasksWhenNoAdmin"), true);
}

QStringList TQVglobalDmod::GetServerNames() const
{
    // localhost comes first and also takes part in the test for doubles: a stored "LocalHost" is
    // not added again. Empty places among the ten stored names are skipped, so the result holds 1
    // to 11 names.
    QStringList names{QStringLiteral("localhost")};
    TPXRegistry &r = reg();
    for (int i = 0; i < 10; ++i) {
        const QString n = r.ReadString(QStringLiteral("ServerName_%1").arg(i), QString()).trimmed();
        if (!n.isEmpty() && !names.contains(n, Qt::CaseInsensitive)) names << n;
    }
    return names;
}

bool TQVglobalDmod::SingleDBUser()
{
    // An embedded database is not shared through a server, and without a connection there is
    // nothing to count, so both pass as single use.
    if (!m_serverMode || !QVdatabase.isConnected()) return true;
    // User attachments, idle ones included; the engine's own are left out.
    const qint64 own = QVdatabase.currentConnectionId();
    int others = 0;
    // With own id 12 and attachments 12, 15 and one of the engine itself, others becomes 1 and the
    // result is false. The query can fail with an EFbError, which is left to the caller.
    for (const TFbAttachmentInfo &a : FbMonitor::attachments(QVdatabase, false))
        if (!a.system && a.id != own) ++others;
    return others == 0;
}

bool TQVglobalDmod::CheckSingleDBUser(const QString &operationName)
{
    if (SingleDBUser()) return true;
    ShowMessage(
        QStringLiteral("De operatie ") + operationName +
        QStringLiteral(" kan alleen uitgevoerd worden als er geen andere gebruikers op de database actief "
                       "zijn.") +
        QStringLiteral("\r\n") +
        QStringLiteral("Sluit evt. het programma op de andere PC\"s en probeer opnieuw."));
    return false;
}

// Explains errors about the database file itself and gives an empty text for other errors. The
// first match wins, so a file held by another program is reported as such before the tests for
// missing, read-only and damaged files.
QString TQVglobalDmod::ExplainDatabaseFileError(const EFbError &error)
{
    if (error.hasCode(isc_already_opened) || error.hasCode(isc_lock_dir_access))
        return QStringLiteral("Het databasebestand is al geopend door een ander programma of een andere "
                              "Firebird server; sluit dat eerst of gebruik de database via die server.");
    if (error.isDatabaseFileMissing()) return QStringLiteral("Het databasebestand bestaat niet.");
    if (error.isDatabaseReadOnly())
        return QStringLiteral("Het databasebestand kan niet geopend worden: geen lees- en schrijfrechten op "
                              "het bestand (alleen-lezen bestand of map).");
    if (error.isDatabaseFileDamaged())
        return QStringLiteral(
            "Het bestand is geen Quivane (Firebird) database of de database is beschadigd.");
    return QString();
}

QString TQVglobalDmod::ExplainConnectError(const EFbError &error)
{
    // The first cause that fits is used: login, file, network, shutdown. What is left gets the
    // engine's own text, and EngineErrorExplanation() recognises an unexplained error by exactly
    // that.
    if (error.hasCode(isc_login))
        return QStringLiteral("De gebruikersnaam of het wachtwoord voor de database server is onjuist.");
    QString file = ExplainDatabaseFileError(error);
    if (!file.isEmpty()) return file;
    if (error.hasCode(isc_network_error))
        return QStringLiteral(
            "De database server is niet bereikbaar: controleer de servernaam en de poort, en "
            "of de Firebird server draait.");
    if (error.hasCode(isc_shutdown))
        return QStringLiteral("De database is door de beheerder afgesloten (shutdown).");
    return error.engineText();
}

QString TQVglobalDmod::EngineErrorExplanation(const EFbError &error)
{
    QString expl = ExplainEngineError(error);
    if (!expl.isEmpty()) return expl;
    const QString connect = ExplainConnectError(error);
    // Equal texts mean that ExplainConnectError() found nothing better than the engine's words, so
    // the result is empty. A change to that method's fallback would make this test fail to notice
    // it.
    return connect == error.engineText() ? QString() : connect;
}

QString TQVglobalDmod::ExplainedEngineError(const EFbError &error)
{
    const QString expl = EngineErrorExplanation(error);
    // The engine's text is added below the explanation, so the details stay available for support.
    // Without an explanation it stands alone and is not shown twice.
    return expl.isEmpty() ? error.engineText() : expl + QStringLiteral("\r\nMelding: ") + error.engineText();
}

// Explains errors that arise while working with records, and returns an empty text when it knows
// none that fits. Login and network errors are left to ExplainConnectError(); the error hook adds
// the engine's text itself.
QString TQVglobalDmod::ExplainEngineError(const EFbError &error)
{
    if (error.isLockConflict())
        return QStringLiteral("Gegevens in gebruik door andere applicatie. Probeer evt. later opnieuw");
    if (error.isUniqueViolation())
        return QStringLiteral("Database fout: sleutelwaarde bestaat reeds, klik Cancel of druk op Esc en vul "
                              "unieke waarde in.");
    if (error.isForeignKeyViolation()) {
        // The same kind of violation has two causes: a new or changed record refers to something
        // that does not exist, or a record to be deleted is still referred to. The user has to do
        // something different in each case.
        if (error.isForeignKeyTargetMissing())
            return QStringLiteral(
                "Kan record niet toevoegen, verplichte relatie met item in andere tabel bestaat niet.");
        return QStringLiteral("Kan record niet verwijderen, is in gebruik in andere tabel.");
    }
    if (error.isStringTruncation()) {
        qint64 allowed = 0, actual = 0;
        // The lengths are not always in the error. With 20 allowed and 25 given the text says "ten
        // hoogste 20 tekens, de tekst telt er 25"; otherwise the shorter message without numbers
        // follows.
        if (error.truncationLengths(allowed, actual))
            return QStringLiteral(
                       "Error DB 2\r\nTekst te lang voor het veld: ten hoogste %1 tekens, de tekst "
                       "telt er %2.")
                .arg(allowed)
                .arg(actual);
        return QStringLiteral("Error DB 2\r\nTekst te lang voor het veld.");
    }
    return ExplainDatabaseFileError(error);
}
