#pragma once
// Backups of the global data module (QVglobalDmodBackup.cpp): the parts an
// archive holds and what the backup and restore ask of the rest of the program.
#include "platform/format/DateTime.h"

#include <QFileInfo>
#include <QFlags>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <sys/types.h>

class QTemporaryDir;

class QWidget;
class TQuivaneMainForm;
class TQVglobalDmod;

enum TBackUpItem
{
    buiDatabase = 0x1,
    buiMessages = 0x2,
    buiRegistry = 0x4,
    buiImages = 0x8,
};
Q_DECLARE_FLAGS(TBackUpItemsSet, TBackUpItem)
Q_DECLARE_OPERATORS_FOR_FLAGS(TBackUpItemsSet)

// A settings window above the core as a backup or restore reaches it: the
// window's start-up part hands it to the global data module (BackupLinks).
class IBackupSettingsWindow
{
public:
    virtual ~IBackupSettingsWindow() = default;
    // Reads the settings again after a restore brought another set.
    virtual void ReadRestoredSettings() = 0;
    // Shows the window on its backup settings; false: the window has no such page.
    virtual bool ShowBackupSettings() { return false; }
};

// The settings windows a restore makes read the settings again; null: not made.
struct TBackupLinks
{
    // The general settings; its backup page serves the backup questions' "Instellingen".
    IBackupSettingsWindow *GeneralSettings = nullptr;
    // The purchase and sales settings.
    IBackupSettingsWindow *TradeSettings = nullptr;
};

// What tests put in place of the dialogs and programs of a backup.
struct TBackupTestSeams
{
    // The save dialog: title, start folder, proposed file name and Qt filter;
    // the chosen file or empty when cancelled. Null: the platform's file dialog.
    std::function<QString(QWidget *parent, const QString &title, const QString &folder,
                          const QString &fileName, const QString &filter)>
        saveFile;
    // The gbak program for a database on another computer (empty: the system's).
    QString gbakProgram;
};

// Names of the backup archive and its parts.
inline const QString kBackupDatabaseEntry = QStringLiteral("quivane.fbk");
inline const QString kBackupSettingsEntry = QStringLiteral("QVDBase.ini");
inline const QString kBackupSettingsSection = QStringLiteral("SettingsHKCU");

// The private folder of a backup or restore: "quivane-bu-XXXXXX" in the temporary folder, 0700.
// A server on this computer under another account writes or reads the dump there too: that
// account enters through the folder's access list, and what it writes is readable to us through
// the default list. Where the file system has no access lists, or the server's account is not
// known, the dump goes to a second such folder, 01733: anyone may write into it, nobody else
// may list it or remove from it. The dump and the settings copy have unpredictable names.
// The destructor removes both folders with what is in them.
class TBackupWorkFolder
{
public:
    // serverUsesIt: a server on this computer writes or reads the dump; serverAccount: its
    // account where known; accessLists false: as on a file system without them.
    explicit TBackupWorkFolder(bool serverUsesIt, std::optional<uid_t> serverAccount = std::nullopt,
                               bool accessLists = true);
    ~TBackupWorkFolder();
    TBackupWorkFolder(const TBackupWorkFolder &) = delete;
    TBackupWorkFolder &operator=(const TBackupWorkFolder &) = delete;

    QString path() const;
    QString filePath(const QString &name) const;
    // Where the dump is written or read. Not there yet.
    const QString &dumpFile() const { return m_dump; }
    // Where the settings copy is written: made empty, for us alone.
    const QString &settingsFile() const { return m_settings; }
    // The folder of dumpFile(): path(), or the second folder.
    QString dumpFolder() const;
    // Makes an extracted file the dump the server reads: moved to dumpFile(), readable to it.
    void takeDump(const QString &file);

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QTemporaryDir> m_exchange;
    std::optional<uid_t> m_listAccount; // the account in the access lists
    QString m_dump;
    QString m_settings;
};

// The account of a Firebird server on this computer that listens on port: the owner of the
// listening socket, else the "firebird" account; nothing when neither is found.
std::optional<uid_t> LocalServerAccount(int port);

// The message-age rule of the backup: a ".txt", ".edi" or ".xml" file (any
// letter case) is left out when more whole months of 30.4375 days than
// maxMonths lie between its date and now.
bool BackupMessageFileAccepted(const QFileInfo &file, int maxMonths, TDateTime now);
// Whether the periodic backup is due (BUinterval 0-6) since the last one.
bool BackupIsDue(int interval, TDateTime last, TDateTime now);
// "dd-mmm-yyyy hh:mm uur" with Dutch month names, or "Nooit / Onbekend".
QString BackupDateText(TDateTime dt);
// A fingerprint of the password key that tells whether a backup's passwords
// are enciphered with it, without showing the key: "HS256:<salt>:<mac>", a
// fresh random 128-bit salt and the first 128 bits of HMAC-SHA-256(key, salt),
// in hexadecimal.
QString PasswordKeyFingerprint(const QString &key);
// Whether the fingerprint is the key's: of the form above, or the first 8
// hexadecimal digits of the SHA-256 of an 8-digit key as older backups carry.
bool PasswordKeyMatchesFingerprint(const QString &key, const QString &fingerprint);

// Removes what killed runs of a backup or restore left behind and no running
// process claims (TTemporaryClaim): work folders in the temporary folder,
// half-restored database files beside the database (the embedded one, and a
// local server's), half-written archives in the backup folders.
void RemoveBackupLeftovers();

// Binds "Back-up maken", "Back-up e-mailen" and "Back-up terugzetten".
void BindBackupCommands(TQuivaneMainForm &form, TQVglobalDmod &dm);
