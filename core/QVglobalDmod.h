#pragma once
#include "core/ModuleTables.h"
#include "core/NetworkMonitor.h"
#include "core/QVglobalDmodBackup.h"
#include "platform/fb/FbConnection.h"
#include "platform/fb/FbTransaction.h"
#include "platform/format/DateTime.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>

class QLabel;
class QThread;
class QTimer;
namespace net {
struct THttpRequest;
}
class TNetworkUsageFrm;
class TQuery;
class TPXRegistry;
class TDataSet;
class TDataSource;
class TProgressBox;
class TTable;
class TFtpClient;
struct TFtpSettings;

// Steps of the start-up that other parts of the program provide; an empty
// one is skipped.
struct TStartupHooks
{
    std::function<bool()> programUpdate;                  // true: an installer was started
    std::function<void()> periodicBackup;                 // the backup at its interval
    std::function<void(const QString &file)> namedBackup; // the safety backup before an upgrade
    std::function<void()> schemaUpgrade;                  // the upgrade at start or before a retry
    std::function<void()> updateDbaseTables;              // the upgrade asked for by the connection dialog
    std::function<void()> codelistUpdate;                 // the periodic code-list download
    std::function<void()> networkMonitor;                 // one run of the network-user monitor
    std::function<void(const QString &caption)> showConnectionDialog;
    std::function<bool(const QString &subject, const QString &body)> mailToSupport;
};

// The global data module: the database connections and the shared SETTINGS row.
class TQVglobalDmod : public QObject
{
    Q_OBJECT
public:
    // Runs the creation sequence (connection, periodic backup, schema upgrade,
    // code-list update) when startUp is set; a module for tests is made without it.
    explicit TQVglobalDmod(QObject *owner = nullptr, bool startUp = true);
    // Creation steps 1-6 (no database work): done by the constructor.
    void prepare();
    ~TQVglobalDmod() override;

    TFbConnection QVdatabase;
    TFbConnection LocalQVdatabase;
    // Commits every posted change at once (the connection's auto-commit work).
    TTable *tbSettings = nullptr;
    TTable *tbLocalSettings = nullptr;
    TTable *tbUDBlandcodes = nullptr;
    TDataSource *dsUDBlandcodes = nullptr;
    TProgressBox *ProgressBox = nullptr;

    bool DBaseMaster = false;
    bool DoUpDateDBase = false;
    bool DoCodelistUpd = false;
    TModuleTables ModuleTables;
    // The trade module's processing of the code lists (its part hands it in).
    ICodeListTables *CodeListTables = nullptr;
    TStartupHooks StartupHooks;
    // The settings windows a backup or restore reaches (their start-up parts set them).
    TBackupLinks BackupLinks;
    TBackupTestSeams BackupTestSeams;

    void QVglobalDmodCreate();
    void StartupOpenDatabase();
    bool ConnectToDbase(bool serverDB, const QString &localDBfilename, int serverPort, const QString &pw,
                        const QString &un, const QString &serverDBfilename, const QString &serverName);
    void OpenDataBase(bool serverDB, const QString &localDBfilename, bool doUpdateDatabaseTables, int port,
                      const QString &pw, const QString &un, const QString &serverDBfilename,
                      const QString &serverName);
    void OpenTheDataBase();
    // ConnectToDbase with the connection settings, as OpenTheDataBase reads
    // them; no table is opened.
    bool ConnectWithSettings();
    void CloseDataBase(bool showScrCursorAndProgress);
    // objectMissing: the engine reported a missing table, column or file.
    void HandleDBaseOpenError(const QString &errorMsgString, const QString &dataBaseSubgroupname,
                              bool objectMissing = false);
    void ReportErrorByEmail(const QString &message, const QString &area);

    // reason: why the database is not connected or not open (shown as the
    // status label's tooltip); empty when all is well.
    void UpdateDBstatusString(const QString &msgString, bool isError, const QString &reason = QString());
    static void SetDBaseStatusLabel(QLabel *aServerlabel, QLabel *aStatusLabel, const QColor &aColor,
                                    const QString &sstatus, const QString &sserver);
    QString ServerDescription() const;
    const QString &StatusText() const { return m_statusText; }
    const QString &StatusReason() const { return m_statusReason; }

    bool DBaseIsLocalEmbedded() const;
    bool QVdatabaseLocal() const;
    bool ServerIsLocalHost() const;
    // "localhost" (any letter case) or this computer's name.
    static bool ServerIsLocalHostName(const QString &serverName);
    static bool AllowAdminTasks();
    // "localhost" and the remembered server names (no network enumeration here).
    QStringList GetServerNames() const;
    bool SingleDBUser();
    bool CheckSingleDBUser(const QString &operationName);

    // The Dutch explanation put in front of an engine error of the main connection.
    static QString ExplainEngineError(const EFbError &error);

    bool Connected() const { return QVdatabase.isConnected(); }
    // Connected and every table opened: the modules may be used.
    bool DatabaseOpen() const { return m_open && QVdatabase.isConnected(); }

    // Why an attach failed, in Dutch where the program knows the cause, else
    // the engine's text.
    static QString ExplainConnectError(const EFbError &error);
    // The Dutch explanation of an error about the database file itself
    // (missing, read-only, damaged or no database, in use elsewhere); empty
    // for any other error.
    static QString ExplainDatabaseFileError(const EFbError &error);
    // The Dutch explanation of any engine error the program knows (of the
    // main connection, an attach or a service); empty for the others.
    static QString EngineErrorExplanation(const EFbError &error);
    // An engine error as the user reads it: the Dutch explanation, "Melding: "
    // and the engine's text; the engine's text alone when there is none.
    static QString ExplainedEngineError(const EFbError &error);

    // The server's factory-default administrator password (a build setting).
    static QString DefaultServerPassword();
    // The stored server password: enciphered, or in clear as older versions kept it.
    static QString ReadServerPassword();
    static void WriteServerPassword(const QString &password);
    // The named backup before an upgrade is made when the major
    // version numbers differ.
    static bool NeedsNamedBackup(const QString &dbaseVersion, const QString &exeVersion);

    // The setting TouchScrollUIMode applied to the grids' look: kinetic scrolling by finger or
    // mouse drag while on.
    static void ApplyTouchScrollUIMode(TPXRegistry &settings);

    // The settings store in use and the program's display name.
    static TPXRegistry &Settings();
    static QString ApplicDisplayName();

    // Schema upgrade (QVglobalDmodUpgrade.cpp).
    // At start-up and on open errors: the rights and the other users first.
    void StartSchemaUpgrade();
    void WaitForSingleUserAndUpgrade();
    // The local database file (when the main database is on another
    // computer), then the main database.
    void UpgradeAllConnections();
    // Runs the list on one connection; false when a statement failed (shown).
    bool UpdateDatabaseSchema(TFbConnection &connection);
    // The upgrade on demand: closes the database, upgrades, re-opens it.
    bool UpdateDbaseTables();
    // The upgrade of a connect from the connection dialog, on the database
    // being opened (no close and re-open inside the opening).
    void UpgradeOnConnect();

    // Industry code lists (QVglobalDmodCodeLists.cpp).
    bool ftpAbort = false;
    bool AutoCodelistUpdate();
    // server: the code-list server to use instead of the stored one (the settings dialog's fields).
    bool UpdateCodeListsFromFlorecomFTP(bool ProcessInCodelistDBTables, bool ShowMemo, bool AlwaysUpdate,
                                        const TFtpSettings *server = nullptr);
    // False for a lost connection or a missing or damaged archive; an archive
    // past its size or deadline ("Error NET 7", "Error NET 8") throws.
    bool DownloadAndUnzipCodeList(const QString &ASourceFile, const QStringList &masks);
    // One transfer step; false once the user cancelled.
    bool IdFTP_FlorecomWork();
    bool ProcessCodeListsPresentInCodeListFolderIntoTables(bool ForceShow, bool AlwaysUpdate);
    // The interval check: 1 monthly, 2 weekly, 3 daily; other intervals never.
    static bool CodelistUpdateDue(TDateTime last, int interval, TDateTime now);
    // The last attempt as the question and the settings show it.
    static QString LastCodelistUpdateText(TDateTime last);
    // The code-list server and account from the settings (build defaults),
    // with the largest archive (CodelistFtpMaxMB, 512) and the longest
    // download (CodelistFtpDeadlineSecs, 1800).
    static TFtpSettings CodelistServer();
    static void WriteCodelistServerPassword(const QString &password);
    // Removes from CodelistFolder the unfinished downloads and unpacked lists
    // ("<name>.part-*") of the archives and lists above that a killed run left
    // (unchanged for a day); returns how many.
    static int RemoveCodeListLeftovers();
    // Backups (QVglobalDmodBackup.cpp). AddImages and WarnSettingsFailure
    // have no effect.
    bool BackUpDBaseToZipFile(const QString &AZipFileName, const QString &ACaption, bool Reopen,
                              bool AddImages, bool WarnSettingsFailure, bool SuccessInfo);
    bool MakeDBaseBackup(const QString &DialogCaption, const QString &DefExt, bool Reopen, bool NoSaveDlg);
    bool Backup_and_Email();
    // The periodic backup at start-up; true when one was made.
    bool AutoDBaseBackup();
    void Email_BUfile(const QString &BUfilename);
    QString DefaultBUfilename() const;
    bool CheckIfCanMakeOrRestoreBackup(bool NoConfirmDialogs);
    static bool ValidArchiveDir(const QString &ADir);
    // Raises EQuivaneError for an archive that cannot be read.
    static TBackUpItemsSet GetBackupItemSet(const QString &AZipFileName);
    bool DoRestoreDBaseBU(QWidget *OwningForm);
    // What DoRestoreDBaseBU does once the archive is chosen: the owning window
    // disabled meanwhile, a safety backup of the current database first
    // (SafetyBackup, when the archive holds a database) and the restore. When
    // there is no readable database to back up (missing, no database,
    // damaged), one question whether to restore without the safety backup.
    // SafetyBackup false: the caller knows there is none and has said so.
    bool RestoreBackupFile(const QString &AZipFileName, QWidget *OwningForm = nullptr,
                           bool SafetyBackup = true);
    bool RestoreDBaseBUfromZipFile(const QString &AZipFileName);

    // Program update (QVglobalDmodUpdate.cpp): asks the maker's web server
    // (setting "UpdateBaseUrl", else the build's) for the newest version and
    // tells of a newer one; Notify also tells of none and of a failure. The
    // installation is the administrator's: never true (no installer started).
    bool AutoUpdate(bool Notify);
    // The check at start: the request runs on a thread of its own and its
    // answer (the update window for a newer version) comes on this object's
    // thread; failures are silent. Called once the main window shows. The
    // module's end stops a request still running.
    void StartupUpdateCheck();

    // Network-user monitor (QVglobalDmodMonitor.cpp), on a server database.
    QTimer *NetworkDbaseUsageTimer = nullptr;  // every 10 s
    TQuery *tbMonAttachmentsFDTable = nullptr; // the user attachments, with REMOTENAME
    TQuery *NewAddedAttachmentsFDQuery = nullptr;
    std::unique_ptr<TFbTransaction> MonTablesFDTransaction;
    TNetworkUsageFrm *NetworkUsageFrm = nullptr;
    // AttArray, AddressArray and the previous run's count and time.
    TNetworkMonitor Monitor;
    // Above 0 while a backup, restore, upgrade or import runs: the monitor waits.
    int NetworkMonitorHeld = 0;
    // The start-up open's preparation and first run.
    void StartNetworkMonitor();
    void NetworkDbaseUsageTimerTimer();
    // Appends the "in" and "out" lines to MemoLines when given; true when the window should pop up.
    bool RefreshMonAttachments(QStringList *MemoLines);
    QString RemoteAddressToName(const QString &address) { return Monitor.RemoteAddressToName(address); }
    bool AttachmentKnown(qint32 id) const { return Monitor.AttachmentKnown(id); }
    static void DeleteAttRecord(TAttArray &array, int index)
    {
        TNetworkMonitor::DeleteAttRecord(array, index);
    }
    // "&Netwerk Informatie": the window with its log, brought up to date.
    void ShowNetworkUsage();

Q_SIGNALS:
    // The connection status texts: the status label's text and colour, the
    // server label's text and the reason for the tooltip.
    void statusChanged(const QString &status, bool isError, const QString &server, const QString &reason);
    // The database became usable for the modules (opened) or not (closed, lost,
    // or its tables could not be opened).
    void databaseOpenChanged(bool open);
    // The lost attachment is about to be dropped and every module's tables closed: an edit
    // window keeps what its user typed now, while its datasets still hold it.
    void connectionDropping();

private:
    void setOpen(bool open);
    void closeModuleTables();
    void closeOwnTables();
    void connectionLost(const EFbError &error);
    void dropLostConnection();
    void createDatasets();
    void openSettingsTables(bool doUpdateDatabaseTables);
    void setDatabaseFileFolder(bool serverDB);
    void installCodeLists();
    void installUpdateCheck();
    QString FetchUpdateFileVersion(bool Notify);
    // The request for the update information (Notify: the longer waits of a
    // check on demand); false without a web server or with one that is not
    // https, which tellWhy shows.
    bool updateInfoRequest(bool Notify, net::THttpRequest &request, bool tellWhy);
    bool offerUpdate(const QString &version, bool Notify);
    void stopUpdateCheck();
    std::unique_ptr<QThread> m_updateCheck;
    std::shared_ptr<std::atomic<bool>> m_updateCheckStop;
    void createMonitor();
    void destroyMonitor();
    // A new snapshot of the monitoring tables; the server's clock.
    QDateTime restartMonitorTransaction();
    bool m_monitorRunning = false;
    // Started once the database opened: a later opening starts it again.
    bool m_monitorStarted = false;
    bool m_monitorFailed = false;
    // At start-up without a usable database: choose a backup and restore it;
    // true when the database is connected afterwards.
    bool restoreAtStartup();
    // The backups behind BackUpDBaseToZipFile and MakeDBaseBackup; with
    // unreadable set, a database that cannot be read (missing, damaged, no
    // database) is no error shown but its Dutch explanation there.
    bool backUpToZipFile(const QString &AZipFileName, const QString &ACaption, bool Reopen, bool SuccessInfo,
                         QString *unreadable);
    bool makeBackup(const QString &DialogCaption, const QString &DefExt, bool Reopen, bool NoSaveDlg,
                    QString *unreadable);
    TFtpClient *m_ftp = nullptr; // during a download
    bool m_serverMode = false;
    bool m_open = false;
    bool m_dropQueued = false;
    QString m_statusText;
    QString m_statusReason;
    // Why the last attach found no usable database (missing file, damaged or
    // no database); empty after any other outcome.
    QString m_unusableDatabase;
};

// Holds the network-user monitor while it lives (a backup, restore, upgrade or import).
struct TNetworkMonitorHold
{
    explicit TNetworkMonitorHold(TQVglobalDmod &dm) : m_dm(dm) { ++m_dm.NetworkMonitorHeld; }
    ~TNetworkMonitorHold() { --m_dm.NetworkMonitorHeld; }
    TNetworkMonitorHold(const TNetworkMonitorHold &) = delete;
    TNetworkMonitorHold &operator=(const TNetworkMonitorHold &) = delete;

private:
    TQVglobalDmod &m_dm;
};

extern TQVglobalDmod *QVglobalDmod;
