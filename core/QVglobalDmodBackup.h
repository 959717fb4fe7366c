#pragma once
// Backups of the global data module (QVglobalDmodBackup.cpp): the parts an
// archive holds and what the backup and restore ask of the rest of the program.
#include "platform/format/DateTime.h"

#include <QFileInfo>
#include <QFlags>
#include <QString>
#include <functional>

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

struct TBackupHooks
{
    // The save dialog: title, start folder, proposed file name and Qt filter;
    // the chosen file or empty when cancelled.
    std::function<QString(QWidget *parent, const QString &title, const QString &folder,
                          const QString &fileName, const QString &filter)>
        saveFile;
    // The general settings dialog on its database page; empty: the button
    // tells the user where to find the settings.
    std::function<void()> showDatabaseSettings;
    // The general settings dialog and the purchase and sales settings read
    // the settings again after a restore.
    std::function<void()> reloadGeneralSettings;
    std::function<void()> reloadTradeSettings;
    // Processes the code lists present in the code-list folder (after a restore).
    std::function<void()> processCodeLists;
    // The gbak program for a database on another computer (empty: the system's).
    QString gbakProgram;
};

// The hooks in use; the defaults ask the user through the platform's dialogs.
TBackupHooks &BackupHooks();

// Names of the backup archive and its parts.
inline const QString kBackupDatabaseEntry = QStringLiteral("quivane.fbk");
inline const QString kBackupSettingsEntry = QStringLiteral("QVDBase.ini");
inline const QString kBackupSettingsSection = QStringLiteral("SettingsHKCU");

// The message-age rule of the backup: a ".txt", ".edi" or ".xml" file (any
// letter case) is left out when more whole months of 30.4375 days than
// maxMonths lie between its date and now.
bool BackupMessageFileAccepted(const QFileInfo &file, int maxMonths, TDateTime now);
// Whether the periodic backup is due (BUinterval 0-6) since the last one.
bool BackupIsDue(int interval, TDateTime last, TDateTime now);
// "dd-mmm-yyyy hh:mm uur" with Dutch month names, or "Nooit / Onbekend".
QString BackupDateText(TDateTime dt);
// A non-secret fingerprint of the password key: the first 8 hexadecimal
// digits of its SHA-256.
QString PasswordKeyFingerprint(const QString &key);

// Removes what killed runs of a backup or restore left behind and no running
// process claims (TTemporaryClaim): work folders in the temporary folder,
// half-restored database files beside the database (the embedded one, and a
// local server's), half-written archives in the backup folders.
void RemoveBackupLeftovers();

// Binds "Back-up maken", "Back-up e-mailen" and "Back-up terugzetten".
void BindBackupCommands(TQuivaneMainForm &form, TQVglobalDmod &dm);
