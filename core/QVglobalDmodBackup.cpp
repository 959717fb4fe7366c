/*
 * Makes, mails and restores backups: zip archives that can hold a database dump, a settings
 * export, message files and report layouts. A backup closes the database, gathers the dump and
 * settings in a private work folder, writes the archive and commits it last; backUpToZipFile does
 * this for the menu, the interval check and the safety copy alike. A restore goes from the
 * questions in DoRestoreDBaseBU through RestoreBackupFile, which makes the safety copy, to
 * RestoreDBaseBUfromZipFile, which extracts everything before it changes the database, messages,
 * layouts or settings. Both directions share the settings store, BackupFolder, the progress dialog
 * and g_lastBackupFile. Claims on temporary files tell RemoveBackupLeftovers which remains belong
 * to a run that still lives.
 */
#include "core/QVglobalDmodBackup.h"

#include "components/PXReg.h"
#include "components/PXUTIL32.h"
#include "components/Progrbox.h"
#include "core/BUconfirmDlg.h"
#include "core/EmailDlgForm.h"
#include "core/InfoMemoForm.h"
#include "core/QVaflevunit.h"
#include "core/QVglobal.h"
#include "core/QVglobalDmod.h"
#include "core/QVutilUnit.h"
#include "core/RegForm.h"
#include "platform/base/SystemError.h"
#include "platform/base/TemporaryClaim.h"
#include "platform/fb/FbServices.h"
#include "platform/registry/IniFile.h"
#include "platform/registry/SettingsHive.h"
#include "platform/ui/FileDialog.h"
#include "platform/ui/Guard.h"
#include "platform/ui/MailHandOff.h"
#include "platform/ui/Message.h"
#include "platform/zip/ZipPath.h"
#include "platform/zip/ZipReader.h"
#include "platform/zip/ZipWriter.h"

#include <QApplication>
#include <QCheckBox>
#include <QCryptographicHash>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>

#include <openssl/crypto.h>

#include <acl/libacl.h>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A section of its own in the exported settings file, apart from kBackupSettingsSection: the
// import copies that other section into the settings, so what stands here is read but does not
// become a setting.
const QString kBackupInfoSection = QStringLiteral("QuivaneBackup");
// The folder of the archive last begun, for the clean-up at the next start; this installation's own.
const QString kLastBackupFolderKey = QStringLiteral("LastBUfolder");
// Written by backUpToZipFile after the settings export and read by importBackupSettings, which
// uses it to find out which key the passwords in the backup were enciphered with.
const QString kFingerprintKey = QStringLiteral("PasswordKeyFingerprint");
// The mean length of a month, 365.25 / 12 days. BackupIsDue and BackupMessageFileAccepted both
// count months with it, so a month here does not follow the calendar.
constexpr double kMonthDays = 30.4375;
// The key's fingerprint in a backup: HMAC-SHA-256 under the key of a random
// salt of its own, the first 16 bytes of it.
const QString kFingerprintTag = QStringLiteral("HS256");
// PasswordKeyMatchesFingerprint refuses a salt of another length, so a change here makes the
// fingerprints in existing archives unrecognised, and their enciphered passwords would no longer
// be restored. The same holds for the length of the code below.
constexpr int kFingerprintSaltBytes = 16;
constexpr int kFingerprintMacBytes = 16;

// Qt takes the message first and the key second: the salt is the message and the password key is
// the HMAC key. Writing and checking a fingerprint both come through here, so the two cannot drift
// apart.
QByteArray fingerprintMac(const QString &key, const QByteArray &salt)
{
    return QMessageAuthenticationCode::hash(salt, key.toUtf8(), QCryptographicHash::Sha256)
        .left(kFingerprintMacBytes);
}

TPXRegistry &reg()
{
    return AppSettings();
}

// An empty folder stays empty; a slash added to it would turn "no folder" into the root of the
// file system.
QString withSlash(QString folder)
{
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
    return folder;
}

// Fills numbered places: args[0] replaces each %0:s and args[1] each %1:s, so one argument may
// appear several times in a text. In the pattern below, arg(0) turns %%1:s into %0:s, because the
// first percent sign is plain text to Qt and %1 is the marker.
QString formatIndexed(QString text, const QStringList &args)
{
    for (int i = 0; i < args.size(); ++i)
        text.replace(QStringLiteral("%%1:s").arg(i), args[i]);
    return text;
}

// Qt keeps override cursors on a stack, so each one set needs exactly one restore. The destructor
// does that on early returns and exceptions too, and copying is forbidden because a copy would
// restore a second time.
class TBusyCursor
{
public:
    TBusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TBusyCursor() { QApplication::restoreOverrideCursor(); }
    TBusyCursor(const TBusyCursor &) = delete;
    TBusyCursor &operator=(const TBusyCursor &) = delete;
};

// The progress dialog of a backup or restore: caption, at least 1.2 times its
// text wide, 0 of 100, no cancel button, centred.
void showProgress(TProgressBox *box, const QString &caption)
{
    if (!box) return;
    box->setWindowTitle(caption);
    const int width = int(1.2 * box->fontMetrics().horizontalAdvance(caption));
    // The dialog is only ever widened: a caption 400 pixels wide asks for 480, and a box that is
    // already wider keeps its size.
    if (box->width() < width) box->resize(width, box->height());
    box->ProgressBar->setMaximum(100);
    box->ProgressBar->setValue(0);
    box->DoublePosition = 0;
    box->CancelBtn->hide();
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        box->move(screen->availableGeometry().center() - box->rect().center());
    box->show();
}

// Where the database to back up lives, from the open connection or else the
// connection settings.
struct TDatabaseSource
{
    TFbDatabaseName name; // host empty: a local file for the embedded engine
    bool remote = false;  // on another computer: gbak, never the service
};

// backUpToZipFile and RestoreDBaseBUfromZipFile call this before their own CloseDataBase, while an
// open connection can still name the database. Without a connection the settings decide:
// FBdbaseType 0 means the local file, with no host, and another value means the server's name,
// port and path.
TDatabaseSource databaseSource(const TQVglobalDmod &dm)
{
    TDatabaseSource s;
    if (dm.QVdatabase.isConnected()) {
        s.name = dm.QVdatabase.databaseName();
    } else {
        TPXRegistry &r = reg();
        if (r.ReadInteger(QStringLiteral("FBdbaseType"), 0) != 0) {
            s.name.host = r.ReadString(QStringLiteral("ServerName"), QString());
            s.name.port = r.ReadInteger(QStringLiteral("ServerPort"), 3050);
            s.name.path = r.ReadString(QStringLiteral("ServerDatabase"), QString());
        } else {
            s.name.path = r.ReadString(QStringLiteral("FBembeddeddbasepath"), DefaultDatabaseFile);
        }
    }
    // Needs both a host and a host that is not this computer. A server on this machine is
    // therefore not remote, and its service can exchange files with this program through a local
    // folder.
    s.remote = s.name.isServer() && !TQVglobalDmod::ServerIsLocalHostName(s.name.host);
    return s;
}

// The account follows the host in src: a server gets the user and password from the settings, a
// local file gets SYSDBA with the default password. A caller that redirects the target, as
// restoreDatabaseFile does, must change src before it asks for these.
TFbServiceParams serviceParams(const TDatabaseSource &src)
{
    TFbServiceParams p;
    if (src.name.isServer()) {
        p.server = src.name.server();
        p.user = reg().ReadString(QStringLiteral("ServerUserName"), QStringLiteral("SYSDBA"));
        p.password = TQVglobalDmod::ReadServerPassword();
    } else {
        p.user = QStringLiteral("SYSDBA");
        p.password = TQVglobalDmod::DefaultServerPassword();
    }
    return p;
}

std::unique_ptr<TBackupWorkFolder> makeBackupWorkFolder(const TDatabaseSource &source, bool withDump)
{
    // Another account than ours touches the dump only when a server on this computer reads or
    // writes it. The embedded engine and gbak work for this program itself, and without a dump
    // nobody else needs the folder. A port of 0 or less is looked up as 3050.
    const bool serverUsesIt = withDump && !source.remote && source.name.isServer();
    return std::make_unique<TBackupWorkFolder>(
        serverUsesIt,
        serverUsesIt ? LocalServerAccount(source.name.port > 0 ? source.name.port : 3050) : std::nullopt);
}

// What the restore and the work folders are named (see TBackupWorkFolder and restoreDatabaseFile).
const QString kWorkFolderPattern = QStringLiteral("quivane-bu-*");
// Must match the names restoreDatabaseFile builds: for /data/quivane.fdb this gives
// quivane.restore-*.fdb, which fits quivane.restore-0000a3f2.fdb. If the two differ, half-made
// files of a killed restore are not found at the next start.
QString restorePattern(const QString &databaseFile)
{
    return QFileInfo(databaseFile).completeBaseName() + QStringLiteral(".restore-*.fdb");
}

const QString kZipCauses = QStringLiteral("Mogelijke oorzaken:") + QStringLiteral("\r\n") +
                           QStringLiteral("Ongeldige map, netwerk map, te weinig") + QStringLiteral("\r\n") +
                           QStringLiteral("ruimte op, of onbeschijfbare schijf.");

// The archive the last backup of this run wrote (the safety backup of a restore).
QString g_lastBackupFile;

// Entries may be written with either kind of slash, so both count: reports\a.fr3 gives a.fr3. An
// entry that ends in a slash, a folder, gives an empty name.
QString baseName(const QString &entry)
{
    QString n = entry;
    n.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return n.section(QLatin1Char('/'), -1);
}

// Looks for the dot in the last part of the path alone, so a.b/readme has no extension. The result
// is in lower case without the dot, which lets callers compare it exactly: X.FBK gives fbk.
QString entryExt(const QString &entry)
{
    const QString b = baseName(entry);
    const qsizetype dot = b.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : b.mid(dot + 1).toLower();
}

// What a restore that leaves damaged entries out says of them (after "foutmelding:").
QString damagedEntriesText(const QStringList &entries)
{
    // Keeps the message box within a screen: of 25 damaged entries the first 20 are named,
    // followed by "... en nog 5".
    constexpr qsizetype listed = 20;
    QString text = QStringLiteral("\r\nDeze bestanden in de back-up zijn beschadigd en worden niet "
                                  "teruggezet:\r\n");
    for (const QString &e : entries.mid(0, listed))
        text += QStringLiteral("   ") + e + QStringLiteral("\r\n");
    if (entries.size() > listed) text += QStringLiteral("   ... en nog %1\r\n").arg(entries.size() - listed);
    return text +
           QStringLiteral("\r\nAlle andere bestanden van de back-up zijn in orde en worden teruggezet.");
}

// A restore without its database backup or settings file restores nothing: refused.
void refuseDamagedDatabaseOrSettings(const QString &archive, const QStringList &damaged)
{
    // Stops at the first entry that is the settings file or has the extension fbk, whatever folder
    // it has in the archive. The promise in the message holds because the caller runs this after
    // the extraction but before the database, messages or settings are touched.
    for (const QString &entry : damaged)
        if (baseName(entry).compare(kBackupSettingsEntry, Qt::CaseInsensitive) == 0 ||
            entryExt(entry) == QLatin1String("fbk"))
            throw EQuivaneError(QStringLiteral("Error BU 8"),
                                QStringLiteral("De back-up %1 is beschadigd: %2 kan niet uitgepakt "
                                               "worden.\r\n\r\nEr is niets teruggezet; uw database en "
                                               "instellingen zijn niet veranderd.")
                                    .arg(QDir::toNativeSeparators(archive), entry));
}

// One value line of a settings export: "Name [rdKind] =text".
struct TIniValue
{
    QString name;
    QString kind;
    QString text;
};

// Splits each line by its first blank and its brackets: ServerPort [rdInteger] =3050 gives the
// name ServerPort, the kind rdInteger and the text 3050.
QList<TIniValue> iniValues(TIniFile &ini, const QString &section)
{
    QList<TIniValue> out;
    QStringList lines;
    ini.ReadSectionValues(section, lines);
    for (const QString &line : std::as_const(lines)) {
        const qsizetype blank = line.indexOf(QLatin1Char(' '));
        const qsizetype open = line.indexOf(QLatin1Char('['));
        const qsizetype close = line.indexOf(QLatin1Char(']'));
        // A line without a name before the blank, or without a pair of brackets in the right
        // order, is no exported value and is passed over.
        if (blank <= 0 || open < 0 || close < open) continue;
        // Searching from the closing bracket finds the sign that begins the value, and the rest of
        // the line is kept whole: [rdString] =a=b gives a=b. Without the sign the text is empty.
        const qsizetype eq = line.indexOf(QLatin1Char('='), close);
        out.append({line.left(blank).trimmed(), line.mid(open + 1, close - open - 1),
                    eq < 0 ? QString() : line.mid(eq + 1).trimmed()});
    }
    return out;
}

// A drive letter or a network share: a path of a Windows computer.
bool isWindowsPath(QString text)
{
    // Exported strings may stand in quotes, so a leading one is dropped before the test. "C:\Data
    // and \\server\share count as Windows paths; C: without a slash and /home/x do not.
    if (text.startsWith(QLatin1Char('"'))) text.remove(0, 1);
    static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:[\\\\/]"));
    return drive.match(text).hasMatch() || text.startsWith(QStringLiteral("\\\\"));
}

// Accepts 1 and true in any case, with blanks around them. Any other text counts as false, an
// empty one included.
bool isTrue(const QString &text)
{
    return text.trimmed() == QLatin1String("1") ||
           text.trimmed().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

QString sizeInKB(const QString &file)
{
    // Rounds to the nearest whole KB with halves upward: 1536 bytes is 1.5 and shows as 2. For a
    // file that does not exist Qt gives size 0, so this shows 0.
    return QString::number(std::llround(double(QFileInfo(file).size()) / 1024.0));
}

// An error's text after "Melding: ": an engine error with its Dutch explanation.
QString explainedText(const EQuivaneError &e)
{
    const auto *fb = dynamic_cast<const EFbError *>(&e);
    return fb ? TQVglobalDmod::ExplainedEngineError(*fb) : e.message();
}

// "Melding: " and the error's text; an engine error's Dutch explanation first.
QString explainedMessage(const EQuivaneError &e)
{
    const auto *fb = dynamic_cast<const EFbError *>(&e);
    const QString expl = fb ? TQVglobalDmod::EngineErrorExplanation(*fb) : QString();
    if (expl.isEmpty()) return QStringLiteral("Melding: ") + e.message();
    // fb cannot be null here: an explanation exists only when the cast above succeeded, and the
    // line before has already returned for an empty one.
    return expl + QStringLiteral("\r\n\r\nMelding: ") + fb->engineText();
}

// The engine lets go of a database it may still hold open after its last attachment (its
// linger), before the file at path is replaced: the next attachment would find the old one by
// its name. A failure to tell it leaves the database as it is.
void closeHeldDatabase(const TDatabaseSource &src, const QString &path, const QString &unchanged)
{
    // Connects with the account of src but to the file in path, so one function serves both the
    // freshly restored file and the database it is to replace. The caller's text in unchanged must
    // still be true when this throws, so it has to run before the database is replaced.
    const TFbServiceParams service = serviceParams(src);
    TFbDatabaseName name = src.name;
    name.path = path;
    TFbConnectParams p;
    p.database = name.toString();
    p.user = service.user;
    p.password = service.password;
    const std::optional<EFbError> error = TFbConnection::closeLingering(p);
    if (error) throw EQuivaneError(QStringLiteral("Error BU 6"), unchanged + explainedText(*error));
}

// Restores the backup into the database the source names (the local file
// when the server is on another computer): into a new file beside it, which
// then takes the database's name; where the folder is the server's alone,
// over the database itself.
void restoreDatabaseFile(const TDatabaseSource &src, const QString &fbk, const QString &safetyBackup)
{
    TFbRestoreOptions options;
    options.oneAtATime = true;
    // Called for each line of engine output. Letting events through keeps the progress dialog
    // painted, while leaving out user input keeps clicks and keys from starting another action in
    // the middle of a restore.
    const auto line = [](const QString &) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    };
    // A working copy of the source. For a database on another computer it is pointed at the local
    // file with an empty host, so that serviceParams below gives the local account and not the one
    // of the server.
    TDatabaseSource target = src;
    if (src.remote) {
        target.name = TFbDatabaseName();
        target.name.path = reg().ReadString(QStringLiteral("FBembeddeddbasepath"), DefaultDatabaseFile);
        target.remote = false;
    }
    const TFbServiceParams params = serviceParams(target);
    const QFileInfo file(target.name.path);
    const QString unchanged =
        QStringLiteral("Het terugzetten van de database is mislukt; uw database is niet "
                       "veranderd.\r\n\r\nMelding: ");
    // The way by a new file needs a real path in a folder where this program may create and rename
    // files. A relative name, or a folder that belongs to the server, takes the direct restore at
    // the end instead.
    if (file.isAbsolute() && DirIsWritable(file.absolutePath())) {
        // Claimed before the engine makes it: a later start removes it only
        // when the run that made it has ended.
        QString fresh;
        std::unique_ptr<TTemporaryClaim> claim;
        do {
            // Eight hexadecimal digits padded with zeros, so 1f becomes 0000001f. The loop draws
            // again while another process holds the claim on the name or a file with that name
            // exists. A claim that fails for another reason does not repeat it, so a folder
            // without lock files cannot keep it going for ever.
            fresh = file.absolutePath() + QLatin1Char('/') + file.completeBaseName() +
                    QStringLiteral(".restore-%1.fdb")
                        .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
            claim = std::make_unique<TTemporaryClaim>(fresh);
        } while ((!claim->held() && claim->error() == QLockFile::LockFailedError) ||
                 QFileInfo::exists(fresh));
        // The loop has just chosen a name that is not in use, so there is nothing to replace.
        options.replace = false;
        try {
            TFbServices::restore(params, fbk, fresh, options, line);
        } catch (const EQuivaneError &e) {
            // Takes away the half-made file. The user's database has not been touched at this
            // point, which is what the text in unchanged says.
            QFile::remove(fresh);
            throw EQuivaneError(QStringLiteral("Error BU 6"), unchanged + explainedText(e));
        }
        try {
            // Both files have to be let go: the new one because the engine may still hold it after
            // the restore, the old one because its name is about to lead to another file.
            closeHeldDatabase(target, fresh, unchanged);
            closeHeldDatabase(target, file.absoluteFilePath(), unchanged);
        } catch (const EQuivaneError &) {
            QFile::remove(fresh);
            throw;
        }
        // Both names lie in the same folder and so on one file system, where rename replaces the
        // old file in one step. A run that is killed around this line leaves either the old
        // database or the new one under the name, not a part of one.
        if (std::rename(QFile::encodeName(fresh).constData(),
                        QFile::encodeName(file.absoluteFilePath()).constData()) != 0) {
            // Kept first, because removing the file below can overwrite errno and the message
            // would then give the wrong cause.
            const int err = errno;
            QFile::remove(fresh);
            throw EQuivaneError(QStringLiteral("Error BU 6"), unchanged + SystemErrorText(err));
        }
        return;
    }
    // Here the engine writes over the database itself, so a failure halfway can leave it damaged.
    // That is why this branch has an error code of its own and names the safety backup, or
    // "(geen)" when there is none.
    options.replace = true;
    closeHeldDatabase(target, target.name.path, unchanged);
    try {
        TFbServices::restore(params, fbk, target.name.path, options, line);
    } catch (const EQuivaneError &e) {
        throw EQuivaneError(
            QStringLiteral("Error BU 7"),
            QStringLiteral("Het terugzetten van de database is mislukt; de database kan beschadigd "
                           "zijn.\r\nZet zo nodig de extra back-up terug die vooraf is "
                           "gemaakt:\r\n%1\r\n\r\nMelding: ")
                    .arg(safetyBackup.isEmpty() ? QStringLiteral("(geen)")
                                                : QDir::toNativeSeparators(safetyBackup)) +
                explainedText(e));
    }
}

// Imports the settings export of a backup: never the values of this
// installation and, unless asked, not the connection and folder values; no
// Windows paths; enciphered passwords only when they were enciphered with
// this installation's key or the one it had before (those are enciphered
// again under the current key), each together with its marker.
void importBackupSettings(const QString &iniPath)
{
    TPXRegistry &r = reg();
    TIniFile ini(iniPath);
    // The names gathered here and in the steps below are passed over by the import. The list has
    // to be complete before ReadRegValuesFromIniFile runs, since that call does all the copying at
    // once.
    QStringList exclude{QStringLiteral("UserSetsLoc"), QStringLiteral("UserRightsLevel"),
                        QStringLiteral("Version"), kLastBackupFolderKey};
    if (!r.ReadBool(QStringLiteral("BUrestoreDBaseConnectionAndPathData"), false))
        for (const char *n : {"ImagesImportPath", "ImagesPostboxPath", "DbaseImagesPath", "FBdbaseType",
                              "FBembeddeddbasepath", "ServerName", "ServerUserName", "ServerPassWord",
                              "ServerPassWordEnc", "ServerDatabase"})
            exclude << QLatin1String(n);
    const QList<TIniValue> values = iniValues(ini, kBackupSettingsSection);
    // Gives a pointer into values, which is const and lives until the end of the function, so the
    // pointer stays good. Null means the backup does not hold the value.
    const auto find = [&](const QString &name) -> const TIniValue * {
        for (const TIniValue &v : values)
            if (v.name.compare(name, Qt::CaseInsensitive) == 0) return &v;
        return nullptr;
    };
    for (const TIniValue &v : values)
        if ((v.kind == QLatin1String("rdString") || v.kind == QLatin1String("rdExpandString")) &&
            isWindowsPath(v.text))
            exclude << v.name;

    // The key the backup's passwords are enciphered with: this
    // installation's, or the one it had before.
    const QString fingerprint = ini.ReadString(kBackupInfoSection, kFingerprintKey, QString()).trimmed();
    // The current key is tried first and the previous one after it; an empty key is not tried.
    // When neither fits the fingerprint, backupKey stays empty and the enciphered passwords of the
    // backup count as unreadable.
    const QString key = TRegForm::PasswordStoreKey();
    QString backupKey;
    for (const QString &k : {key, TRegForm::PreviousPasswordStoreKey()})
        if (backupKey.isEmpty() && !k.isEmpty() && PasswordKeyMatchesFingerprint(k, fingerprint))
            backupKey = k;
    // The loop below sorts each password into one fate: left out and reported to the user,
    // enciphered again after the import, or taken as it is. The middle list holds markers that
    // have to go because the password came in clear.
    QStringList again;
    QStringList clearMarkers;
    QStringList reencipher;
    for (const TRegForm::TStoredPassword &p : TRegForm::StoredPasswords()) {
        const TIniValue *v = find(p.name);
        // Absent from the backup or already left out: there is nothing to convert, and nothing to
        // ask of the user.
        if (!v || exclude.contains(p.name, Qt::CaseInsensitive)) continue;
        const TIniValue *m = p.marker.isEmpty() ? nullptr : find(p.marker);
        // A password without a marker name is enciphered by definition. One with a marker is
        // enciphered only if the backup also holds that marker and it says true; a missing marker
        // means clear text.
        const bool enciphered = p.marker.isEmpty() || (m && isTrue(m->text));
        if (enciphered && backupKey.isEmpty()) {
            // The password and its marker are left out together. Importing the marker alone would
            // have the password that stays here read in the wrong way.
            exclude << p.name;
            if (!p.marker.isEmpty()) exclude << p.marker;
            QString t = v->text;
            // Drops the quotes around the text, so an exported "" counts as empty and the user is
            // not asked to enter a password that was never set.
            if (t.startsWith(QLatin1Char('"'))) t = t.mid(1, t.size() - 2);
            if (!t.trimmed().isEmpty()) again << p.label;
        } else if (enciphered && backupKey != key) {
            reencipher << p.name;
        } else if (!p.marker.isEmpty() && !enciphered) {
            // A password in clear comes with no marker: the one here must go.
            clearMarkers << p.marker;
        }
    }
    // The values and the passwords enciphered again in one settings write.
    TSettingsUpdate update(TRegistry::HiveOf(TRegRoot::CurrentUser));
    // Brings in the values that are not on the list. The two loops after it depend on this order:
    // they correct what has just been imported.
    r.ReadRegValuesFromIniFile(kBackupSettingsSection, ini, true, &exclude);
    for (const QString &m : std::as_const(clearMarkers))
        r.DeleteValue(m);
    for (const QString &name : std::as_const(reencipher)) {
        // Now holds the backup's text, still under backupKey. It is deciphered with that key and
        // written back under the current one; an empty value is left alone.
        const QString stored = r.ReadString(name, QString()).trimmed();
        if (!stored.isEmpty())
            r.WriteString(name, EncryptStringHex(DecryptStringHex(stored, backupKey), key));
    }
    // The message about passwords to enter again comes after this, so the user is told only once
    // the settings have been written.
    update.commit();
    if (!again.isEmpty())
        MessageDlg(
            QStringLiteral("De back-up komt van een andere computer of installatie: de versleutelde "
                           "wachtwoorden daarin kunnen hier niet gelezen worden en zijn niet teruggezet; "
                           "de huidige zijn bewaard.\r\n\r\nVoer deze wachtwoorden zo nodig opnieuw "
                           "in:\r\n") +
                again.join(QStringLiteral("\r\n")),
            TMsgDlgType::mtInformation, mbOK);
}

} // namespace

namespace {

QString askSaveFile(QWidget *parent, const QString &title, const QString &folder, const QString &fileName,
                    const QString &filter)
{
    // Returns an empty string when the user cancels. The default suffix is added to a name typed
    // without one.
    QFileDialog dlg(parent, title, folder, filter);
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setDefaultSuffix(QStringLiteral("qbu"));
    dlg.selectFile(fileName);
    return dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty() ? dlg.selectedFiles().first()
                                                                             : QString();
}

} // namespace

namespace {

[[noreturn]] void workFolderFailed()
{
    throw EQuivaneError(QStringLiteral("Error BU 2"),
                        QStringLiteral("Tijdelijke map kan niet aangemaakt worden in %1.")
                            .arg(QDir::toNativeSeparators(QDir::tempPath())));
}

std::unique_ptr<QTemporaryDir> makeWorkFolder()
{
    // The start of the name must keep matching kWorkFolderPattern, or the clean-up at the next
    // start misses the folder. QTemporaryDir makes it accessible to the owner alone and removes it
    // with its contents when it is destroyed.
    auto dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/quivane-bu-XXXXXX"));
    if (!dir->isValid()) workFolderFailed();
    return dir;
}

// 128 random bits in hexadecimal.
QString unpredictableName()
{
    // Four draws of 32 bits, each padded to 8 digits, give 32 characters at all times. They come
    // from the system's generator, not the seeded global one, because in a folder open to others
    // this name is what protects the dump.
    QString name;
    for (int i = 0; i < 4; ++i)
        name += QStringLiteral("%1").arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0'));
    return name;
}

// The text has to be a complete list: one that names an account also needs a mask entry, or
// acl_valid refuses it. False is returned for text that cannot be read, for an invalid list and
// for a file system that does not take the list.
bool setAccessList(const QString &path, acl_type_t type, const QString &text)
{
    acl_t acl = acl_from_text(text.toLatin1().constData());
    if (!acl) return false;
    const bool ok = acl_valid(acl) == 0 && acl_set_file(QFile::encodeName(path).constData(), type, acl) == 0;
    acl_free(acl);
    return ok;
}

} // namespace

// Ends in one of three arrangements. If no other account needs the dump, there is a single private
// folder. If the server's account is known and access lists work, that same folder is opened to
// this one account. Otherwise the dump gets a second folder that others can write to but not list,
// and the settings stay in the private one.
TBackupWorkFolder::TBackupWorkFolder(bool serverUsesIt, std::optional<uid_t> serverAccount, bool accessLists)
    : m_dir(makeWorkFolder())
{
    const uid_t me = ::geteuid();
    // An unknown account, an empty optional, compares unequal to ours and so counts as another
    // account.
    if (serverUsesIt && serverAccount != me) {
        const QString folder = m_dir->path();
        // The first list lets the server's account into the folder. The second is inherited by
        // files made there and names our own account, because a dump made by the server belongs to
        // the server and this program still has to read it.
        if (serverAccount && accessLists &&
            setAccessList(folder, ACL_TYPE_ACCESS,
                          QStringLiteral("u::rwx,u:%1:rwx,g::---,m::rwx,o::---").arg(*serverAccount)) &&
            setAccessList(folder, ACL_TYPE_DEFAULT,
                          QStringLiteral("u::rwx,u:%1:rwx,g::---,m::rwx,o::---").arg(me))) {
            // Set only after both lists were accepted; takeDump relies on it to choose how the
            // server gets to read the dump.
            m_listAccount = serverAccount;
        } else {
            // Back to 0700 alone should one of the lists have been set.
            setAccessList(folder, ACL_TYPE_ACCESS, QStringLiteral("u::rwx,g::---,o::---"));
            acl_delete_def_file(QFile::encodeName(folder).constData());
            m_exchange = makeWorkFolder();
            // Mode 1733: others may create a file and may open one whose name they know, but they
            // cannot list the folder. The sticky bit keeps them from removing or renaming files
            // that are not theirs.
            const mode_t writeOnly = S_ISVTX | S_IRWXU | S_IWGRP | S_IXGRP | S_IWOTH | S_IXOTH;
            if (::chmod(QFile::encodeName(m_exchange->path()).constData(), writeOnly) != 0)
                workFolderFailed();
        }
    }
    // Just a name so far: the engine creates the file in a backup, and takeDump moves one there in
    // a restore. dumpFolder gives the right folder only now, after the choice about m_exchange has
    // been made.
    m_dump = dumpFolder() + QLatin1Char('/') + unpredictableName() + QStringLiteral(".fbk");
    m_settings = path() + QLatin1Char('/') + unpredictableName() + QStringLiteral(".ini");
    // Made empty and open to its owner alone before the export has anything to put in it. O_EXCL
    // lets the call fail if something already has that name, instead of opening it.
    const int fd = ::open(QFile::encodeName(m_settings).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                          S_IRUSR | S_IWUSR);
    if (fd < 0) workFolderFailed();
    ::close(fd);
}

// Destroying m_dir, and m_exchange if it was made, removes the folders with everything in them.
// Files that must outlive the backup or restore have to be copied out before.
TBackupWorkFolder::~TBackupWorkFolder() = default;

QString TBackupWorkFolder::path() const
{
    return m_dir->path();
}

QString TBackupWorkFolder::filePath(const QString &name) const
{
    return m_dir->filePath(name);
}

// Differs from path() only when the second folder exists. Callers compare the two to know whether
// a second claim is needed.
QString TBackupWorkFolder::dumpFolder() const
{
    return m_exchange ? m_exchange->path() : m_dir->path();
}

// Moves the extracted dump to the unpredictable name in the folder the server can reach, then
// gives the server the right to read it. It must run before restoreDatabaseFile is handed
// dumpFile(), because until then nothing stands under that name.
void TBackupWorkFolder::takeDump(const QString &file)
{
    const auto fail = [](int err) {
        throw EQuivaneError(QStringLiteral("Error BU 6"),
                            QStringLiteral("Het terugzetten van de database is mislukt; uw database is niet "
                                           "veranderd.\r\n\r\nMelding: ") +
                                SystemErrorText(err));
    };
    const QByteArray dump = QFile::encodeName(m_dump);
    if (std::rename(QFile::encodeName(file).constData(), dump.constData()) != 0) fail(errno);
    // A moved file does not take on the lists of its folder, and the inherited list names our
    // account rather than the server's. So reading is granted here to the server's account by
    // name, and to nobody else besides the owner.
    if (m_listAccount) {
        if (!setAccessList(m_dump, ACL_TYPE_ACCESS,
                           QStringLiteral("u::rw-,u:%1:r--,g::---,m::r--,o::---").arg(*m_listAccount)))
            fail(errno);
    } else if (m_exchange) {
        // Readable to the server under any account; only its unpredictable name keeps it.
        if (::chmod(dump.constData(), S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH) != 0) fail(errno);
    }
}

// Finds under which account the server on this computer runs, by the owner of the socket that
// listens on the port. If no socket fits, the account called firebird is taken when it exists; an
// empty answer makes TBackupWorkFolder use the exchange folder.
std::optional<uid_t> LocalServerAccount(int port)
{
    // The owner of the listening socket: "sl local rem st ... uid" lines, state 0A.
    for (const char *table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile f(QString::fromLatin1(table));
        if (!f.open(QIODevice::ReadOnly)) continue;
        const QList<QByteArray> lines = f.readAll().split('\n');
        // Starts at 1 because the first line holds the headings.
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QList<QByteArray> cols = lines[i].simplified().split(' ');
            if (cols.size() < 8 || cols[3] != "0A") continue;
            bool ok = false;
            // The port is the hexadecimal part after the last colon: 0100007F:0BEA gives 0BEA,
            // which is 3050. Taking the last colon serves both tables.
            const int listening = cols[1].mid(cols[1].lastIndexOf(':') + 1).toInt(&ok, 16);
            if (!ok || listening != port) continue;
            const uint uid = cols[7].toUInt(&ok);
            if (ok) return uid_t(uid);
        }
    }
    passwd entry{};
    passwd *found = nullptr;
    // The texts in entry point into this buffer. Only the number leaves the function, so nothing
    // refers to the buffer afterwards.
    char buffer[4096];
    if (::getpwnam_r("firebird", &entry, buffer, sizeof buffer, &found) == 0 && found) return found->pw_uid;
    return std::nullopt;
}

// The age counts for the extensions TXT, EDI and XML alone; other files, such as layouts, pass at
// any age. A file without a readable date also passes.
bool BackupMessageFileAccepted(const QFileInfo &file, int maxMonths, TDateTime now)
{
    const QString ext = file.suffix().toUpper();
    if (ext != QLatin1String("TXT") && ext != QLatin1String("EDI") && ext != QLatin1String("XML"))
        return true;
    const QDateTime modified = file.lastModified();
    if (!modified.isValid()) return true;
    const double months = (now.value - TDateTime::fromQDateTime(modified).value) / kMonthDays;
    // Months are rounded down before the comparison. With a limit of 6, a file of 200 days is 6.57
    // months and goes in, and one of 214 days is 7.03 months and stays out. A date in the future
    // gives a negative number and passes.
    return std::floor(months) <= maxMonths;
}

// Goes through the places where a killed run can leave something: work folders in the temporary
// folder, half-restored files beside the database, and unfinished archives in the backup folders.
// For the first two only names without a live claim are removed, so a backup running in another
// instance keeps its files.
void RemoveBackupLeftovers()
{
    RemoveUnclaimedTemporaries(QDir::tempPath(), {kWorkFolderPattern});
    TPXRegistry &r = reg();
    // The local file is looked at in any case. The server's file is added only if the server is on
    // this computer, since for a remote one restoreDatabaseFile makes its new file beside the
    // local database.
    QStringList databases{r.ReadString(QStringLiteral("FBembeddeddbasepath"), DefaultDatabaseFile)};
    if (r.ReadInteger(QStringLiteral("FBdbaseType"), 0) != 0 &&
        TQVglobalDmod::ServerIsLocalHostName(r.ReadString(QStringLiteral("ServerName"), QString())))
        databases << r.ReadString(QStringLiteral("ServerDatabase"), QString());
    for (const QString &db : std::as_const(databases)) {
        // A name that is not a full path gives no folder to search, and a relative one would point
        // into whatever folder is current.
        const QFileInfo file(db);
        if (!db.isEmpty() && file.isAbsolute())
            RemoveUnclaimedTemporaries(file.absolutePath(), {restorePattern(db)});
    }
    QStringList backups{DefaultBackupFolder, r.ReadString(QStringLiteral("AutoBUpath"), DefaultBackupFolder)};
    for (QString &folder : backups)
        folder = QDir::cleanPath(folder);
    // Works because the paths were cleaned above: two spellings of one folder, with and without a
    // closing slash, have become equal and it is searched once.
    backups.removeDuplicates();
    for (const QString &folder : std::as_const(backups))
        if (!folder.isEmpty()) TZipWriter::RemoveLeftovers(folder);
    // The folder of the last backup may be any folder of the user's: only names the writer gives.
    const QString last = QDir::cleanPath(r.ReadString(kLastBackupFolderKey, QString()));
    if (QDir::isAbsolutePath(last) && !backups.contains(last)) TZipWriter::RemoveLeftovers(last, true);
}

// The codes of the BUinterval setting: 1 a month, 2 a week, 3 a day, 4 more than 12 hours, 5 more
// than 6 hours, 6 at every check. Any other code means no automatic backup. A last date in the
// future gives negative figures, so then only code 6 is due.
bool BackupIsDue(int interval, TDateTime last, TDateTime now)
{
    const double days = now.value - last.value;
    // Whole hours, rounded to the nearest minute first against float noise.
    const double hours = std::floor(std::round(days * 24.0 * 60.0) / 60.0);
    switch (interval) {
    case 1:
        return std::floor(days / kMonthDays) >= 1;
    case 2:
        return std::floor(days / 7.0) >= 1;
    case 3:
        return std::floor(days) >= 1;
    case 4:
        // Hours are whole here, so this means 13 or more: after 12 hours and 45 minutes hours is
        // 12 and nothing is due. After 12:59:40 the minutes round to 780, hours is 13 and the
        // backup is due.
        return hours > 12;
    case 5:
        return hours > 6;
    case 6:
        return true;
    default:
        return false;
    }
}

QString BackupDateText(TDateTime dt)
{
    // Also catches the value 0 that stands for a date not recorded.
    if (dt < TDateTime::fromQDate(QDate(2003, 10, 18))) return QStringLiteral("Nooit / Onbekend");
    static const char *const months[] = {"jan", "feb", "mrt", "apr", "mei", "jun",
                                         "jul", "aug", "sep", "okt", "nov", "dec"};
    const QDateTime t = dt.toQDateTime();
    // Gives for instance 05-mrt-2024 14:30 uur. The month comes from the table above, so the text
    // does not change with the language of the system.
    return QStringLiteral("%1-%2-%3 %4 uur")
        .arg(t.date().day(), 2, 10, QLatin1Char('0'))
        .arg(QLatin1String(months[t.date().month() - 1]))
        .arg(t.date().year())
        .arg(t.time().toString(QStringLiteral("HH:mm")));
}

// The form is tag, salt and code, divided by colons. A new salt is drawn at each call, so two
// backups made with the same key carry different texts; compare them through
// PasswordKeyMatchesFingerprint and not as strings.
QString PasswordKeyFingerprint(const QString &key)
{
    const QByteArray salt = QByteArray::fromHex(RandomHexText(kFingerprintSaltBytes).toLatin1());
    return kFingerprintTag + QLatin1Char(':') + QString::fromLatin1(salt.toHex().toUpper()) +
           QLatin1Char(':') + QString::fromLatin1(fingerprintMac(key, salt).toHex().toUpper());
}

bool PasswordKeyMatchesFingerprint(const QString &key, const QString &fingerprint)
{
    // Three parts with the known tag are the present form; anything else is tried as the old one.
    // An empty fingerprint, from a backup that has none, fails the length test there and matches
    // no key.
    const QStringList parts = fingerprint.trimmed().split(QLatin1Char(':'));
    if (parts.size() == 3 && parts[0] == kFingerprintTag) {
        const QByteArray salt = QByteArray::fromHex(parts[1].toLatin1());
        const QByteArray mac = QByteArray::fromHex(parts[2].toLatin1());
        const QByteArray expected = fingerprintMac(key, salt);
        // The lengths are compared first, because CRYPTO_memcmp reads the same number of bytes
        // from both sides. It also takes equally long wherever the bytes differ.
        return salt.size() == kFingerprintSaltBytes && mac.size() == expected.size() &&
               CRYPTO_memcmp(mac.constData(), expected.constData(), size_t(mac.size())) == 0;
    }
    // Older backups: the first 8 hexadecimal digits of the SHA-256 of an 8-digit key.
    if (key.size() != 8 || fingerprint.trimmed().size() != 8) return false;
    return fingerprint.trimmed().compare(
               QString::fromLatin1(
                   QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex().left(8)),
               Qt::CaseInsensitive) == 0;
}

// --- making a backup

QString TQVglobalDmod::DefaultBUfilename() const
{
    // Gives for instance QVLbu_240305-143000.qbu, with _fromserver after QVLbu when the database
    // is not local. The time goes down to the second, so two backups made within one second would
    // get the same name.
    return QStringLiteral("QVLbu") + (QVdatabaseLocal() ? QString() : QStringLiteral("_fromserver")) +
           QLatin1Char('_') + QDateTime::currentDateTime().toString(QStringLiteral("yyMMdd-HHmmss")) +
           QStringLiteral(".qbu");
}

// Tells the user itself why a folder is refused, so callers can simply stop. It needs an existing
// folder and does not create one.
bool TQVglobalDmod::ValidArchiveDir(const QString &ADir)
{
    const auto norm = [](QString d) {
        d = QDir::cleanPath(QDir::fromNativeSeparators(d));
        while (d.size() > 1 && d.endsWith(QLatin1Char('/')))
            d.chop(1);
        return d.toLower();
    };
    // Refuses the temporary folders themselves; a folder inside them is not caught by this
    // comparison. Both sides are put in lower case with forward slashes and no closing slash, so
    // other spellings of the same folder are refused as well.
    if (norm(ADir) == norm(TempFolder) || norm(ADir) == norm(QDir::tempPath())) {
        ShowError(QStringLiteral(
                      "De folder %1 kan niet voor back-ups en archief-files\r\ngebruikt worden. Kies een "
                      "andere folder s.v.p.")
                      .arg(ADir));
        return false;
    }
    if (ADir.isEmpty() || !QDir(ADir).exists()) {
        ShowError(
            QStringLiteral("De folder %1 bestaat niet, of de diskette of CD R(W) zit\r\nniet in de "
                           "drive.\r\nVerander voor automatische back-up evt. uw automatische\r\nback-up map "
                           "in Algemene instellingen")
                .arg(ADir));
        return false;
    }
    return true;
}

// Returns false after its own message or after Cancel, so callers add none. NoConfirmDialogs
// suppresses the question about a server on another computer, but not the refusal for other users
// or missing rights.
bool TQVglobalDmod::CheckIfCanMakeOrRestoreBackup(bool NoConfirmDialogs)
{
    TPXRegistry &r = reg();
    // Being the single user with administrator rights is asked only if the database is part of the
    // backup; a backup of messages and settings alone may be made beside other users.
    if (r.ReadBool(QStringLiteral("BUincludedbase"), true) && (!SingleDBUser() || !AllowAdminTasks())) {
        MessageDlg(
            QStringLiteral("U kunt alleen vanuit %1 backups maken, importeren en terugzetten als er geen "
                           "andere gebruikers op de database actief zijn en als u administrator bent.")
                .arg(ApplicDisplayName()),
            TMsgDlgType::mtInformation, mbOK);
        return false;
    }
    if (m_serverMode && !ServerIsLocalHost() && !NoConfirmDialogs) {
        const QString text = formatIndexed(
            QStringLiteral(
                "De database wordt beheerd door een FireBird server (op een andere computer met naam "
                "%0:s).\r\n\r\nU wordt aangeraden om alleen vanuit %1:s database backups maken, "
                "terugzetten en data importeren met een locale database (dus op de server).\r\n\r\nKlik "
                "op Ok om te proberen toch een backup te maken (via de netwerkbverbinding met de "
                "server), of Annuleer om af te breken."),
            {QVdatabase.serverName(), ApplicDisplayName()});
        return MessageDlg(text, TMsgDlgType::mtConfirmation, mbOK | mbCancel) == mrOk;
    }
    return true;
}

bool TQVglobalDmod::BackUpDBaseToZipFile(const QString &AZipFileName, const QString &ACaption, bool Reopen,
                                         bool /*AddImages*/, bool /*WarnSettingsFailure*/, bool SuccessInfo)
{
    // The two unnamed flags have no effect: what goes in is decided by the BUinclude settings.
    // With no place given for unreadable, a missing or damaged database is reported to the user
    // here like any other failure.
    return backUpToZipFile(AZipFileName, ACaption, Reopen, SuccessInfo, nullptr);
}

// Returns false on any failure, after telling the user, with one exception: if unreadable is given
// and the database file is missing or damaged, the reason goes there without a message. With
// Reopen the database is opened again after success and failure alike; without it the caller is
// left with a closed database and must see to that itself.
bool TQVglobalDmod::backUpToZipFile(const QString &AZipFileName, const QString &ACaption, bool Reopen,
                                    bool SuccessInfo, QString *unreadable)
{
    const TNetworkMonitorHold hold(*this);
    const QFileInfo target(AZipFileName);
    if (!ValidArchiveDir(withSlash(target.absolutePath()))) return false;

    TPXRegistry &r = reg();
    const bool withDatabase = r.ReadBool(QStringLiteral("BUincludedbase"), true);
    const bool withMessages = r.ReadBool(QStringLiteral("BUincludeeabmessages"), true);
    const bool withSettings = r.ReadBool(QStringLiteral("BUincluderegistry"), true);
    const int maxMonths = r.ReadInteger(QStringLiteral("BUexcludeeabmsgagemonths"), 6);
    const TDatabaseSource source = databaseSource(*this);
    const QString workFolder = DatabaseFileFolder.isEmpty() ? DatabaseFolder : DatabaseFileFolder;

    bool result = false;
    {
        TBusyCursor busy;
        showProgress(ProgressBox, ACaption);
        const auto progress = [this](int percent) {
            if (ProgressBox) ProgressBox->SetProgress_or_Exit(percent);
        };
        try {
            // The database is closed before the dump is made. The source was determined above,
            // since the connection can no longer name it after this.
            CloseDataBase(false);
            const auto work = makeBackupWorkFolder(source, withDatabase);
            // Marks the folder as in use. Without it another instance that starts during this
            // backup would take the folder for a leftover and remove it.
            const TTemporaryClaim workClaim(work->path());
            std::optional<TTemporaryClaim> dumpClaim;
            // The exchange folder also has a name that fits the clean-up pattern, so it needs its
            // own claim.
            if (work->dumpFolder() != work->path()) dumpClaim.emplace(work->dumpFolder());
            const QString iniFile = work->settingsFile();
            const QString fbkFile = work->dumpFile();
            if (withSettings) {
                if (!TRegForm::ExportSettingsWithoutClearPasswords(r, kBackupSettingsSection, iniFile))
                    throw EQuivaneError(QStringLiteral("Error BU 3"),
                                        QStringLiteral("De instellingen konden niet geëxporteerd worden."));
                // Added after the export, to the same file. Only the fingerprint of the key goes
                // along, enough for a restore to tell whether it has the right key.
                TIniFile ini(iniFile);
                ini.WriteString(kBackupInfoSection, kFingerprintKey,
                                PasswordKeyFingerprint(TRegForm::PasswordStoreKey()));
            }
            // Where the archive is written, before it is: the next start clears
            // what a killed run leaves there. Without the note the backup is still made.
            try {
                if (r.ReadString(kLastBackupFolderKey, QString()) != target.absolutePath())
                    r.WriteString(kLastBackupFolderKey, target.absolutePath());
            } catch (const EQuivaneError &) {
            }
            std::unique_ptr<TZipWriter> zip;
            try {
                zip = std::make_unique<TZipWriter>(target.absoluteFilePath());
            } catch (const EZipWriteError &e) {
                ProgressBox->hide();
                ShowError(QStringLiteral("Fout tijdens ZIPPEN database, melding: \r\n") + e.message() +
                          QStringLiteral("\r\n") + QStringLiteral("code: ") + QString::number(e.zipCode()) +
                          QStringLiteral("\r\n\r\n") + kZipCauses + QStringLiteral("\r\n") +
                          QStringLiteral("Probeer na opnieuw starten programma."));
                // The user has just been told. EAbort leads to the handler below that only sets
                // the result, so no second message follows.
                throw EAbort();
            }
            zip->onProgress = progress;
            QString summary;
            if (withDatabase) {
                try {
                    const auto line = [](const QString &) {
                        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
                    };
                    // A database service writes its file on the disk of the server, where this
                    // program could not fetch it. So a remote database is read over the connection
                    // by gbak, which writes the file on this computer.
                    if (source.remote) {
                        const QString gbak = BackupTestSeams.gbakProgram.isEmpty()
                                                 ? TFbServices::defaultGbakProgram()
                                                 : BackupTestSeams.gbakProgram;
                        TFbServices::backupWithGbak(gbak, serviceParams(source), source.name.toString(),
                                                    fbkFile, line);
                    } else {
                        TFbServices::backup(serviceParams(source), source.name.path, fbkFile, line);
                    }
                    // The engine can end without an error and still leave nothing usable. This
                    // exception is caught just below and becomes an Error BU 1, so an archive
                    // without its database is not made.
                    if (!QFileInfo(fbkFile).isFile() || QFileInfo(fbkFile).size() == 0)
                        throw EQuivaneError(
                            QStringLiteral("Het back-up bestand van de database is niet gemaakt."));
                } catch (const EQuivaneError &e) {
                    ProgressBox->hide();
                    // Null when the failure did not come from the engine, such as the empty dump
                    // above. Then there is no telling that the database file is unreadable, and
                    // the ordinary message is shown.
                    const auto *fb = dynamic_cast<const EFbError *>(&e);
                    // No database to read: the caller decides what then.
                    if (unreadable && fb && (fb->isDatabaseFileMissing() || fb->isDatabaseFileDamaged())) {
                        *unreadable = ExplainDatabaseFileError(*fb);
                        throw EAbort();
                    }
                    ShowError(
                        QStringLiteral("Error BU 1\r\nDe database back-up is mislukt; er is geen back-up "
                                       "gemaakt.\r\n\r\n") +
                        explainedMessage(e));
                    throw EAbort();
                }
                // Goes in under a fixed name at the top of the archive, whatever the random name
                // on disk. The restore looks for exactly this name and place.
                zip->addFile(fbkFile, kBackupDatabaseEntry);
                summary += QStringLiteral("Database (fbk), ");
            }
            if (withSettings) {
                zip->addFile(iniFile, kBackupSettingsEntry);
                summary += QStringLiteral("Locale instellingen, ");
            }
            QStringList masks;
            if (withMessages)
                masks << QStringLiteral("*.txt") << QStringLiteral("*.edi*") << QStringLiteral("*.xml");
            const QStringList exclude{QStringLiteral("Backup.*")};
            const TDateTime now = TDateTime::now();
            int messages = 0;
            // Asked for each file that fits the masks. It applies the age limit and also counts
            // the message files let through, for the text shown at the end.
            zip->acceptFile = [&](const QFileInfo &fi, const QString &) {
                if (!BackupMessageFileAccepted(fi, maxMonths, now)) return false;
                const QString ext = fi.suffix().toUpper();
                if (ext == QLatin1String("TXT") || ext == QLatin1String("EDI") || ext == QLatin1String("XML"))
                    ++messages;
                return true;
            };
            if (!masks.isEmpty()) zip->addFiles(workFolder, masks, exclude, true);
            if (withMessages)
                summary +=
                    QStringLiteral("%1 EDI berichten (jonger dan %2 mnd), ").arg(messages).arg(maxMonths);
            if (CountFilesWithExt(ReportsFolder, QStringLiteral("*.fr3"), true) > 0) {
                ProgressBox->setWindowTitle(QStringLiteral("Report-layouts toevoegen aan back-up"));
                // The folder is part of the mask, so the entries keep reports/ before their name;
                // the restore passes over a layout without it.
                masks << QStringLiteral("reports/*.fr3");
                zip->addFiles(DocumentsFolder, masks, exclude, true);
                summary += QStringLiteral("Report-layouts");
            }
            // The archive is complete only after this. An exception before it ends in one of the
            // handlers below, and the lines after it are not reached.
            zip->commit();
            ProgressBox->hide();
            if (SuccessInfo)
                MessageDlg(QStringLiteral("%1 back-up succesvol gecopieerd in bestand:\r\n%2")
                               .arg(summary, QDir::toNativeSeparators(target.absoluteFilePath())),
                           TMsgDlgType::mtInformation, mbOK);
            // Recorded after the commit, so a failed backup leaves LastBUdatetime as it was and
            // stays due. BackupFolder needs its closing slash, because makeBackup and the others
            // put the file name straight behind it.
            BackupFolder = withSlash(target.absolutePath());
            g_lastBackupFile = target.absoluteFilePath();
            r.WriteDateTime(QStringLiteral("LastBUdatetime"), TDateTime::now());
            result = true;
        } catch (const EAbort &) {
            result = false;
        } catch (const EZipWriteError &e) {
            ProgressBox->hide();
            MessageDlg(QStringLiteral("Fout tijdens ZIPPEN database, melding: \r\n") + e.message() +
                           QStringLiteral("\r\n\r\n") + kZipCauses +
                           QStringLiteral("\r\n\r\nEr is geen back-up bestand gemaakt."),
                       TMsgDlgType::mtWarning, mbOK);
            result = false;
        } catch (const std::exception &e) {
            ProgressBox->hide();
            const auto *q = dynamic_cast<const EQuivaneError *>(&e);
            // An error with a code of its own is shown as it is; one without gets the general
            // heading Error BU 4.
            ShowError(q && !q->code().isEmpty()
                          ? q->message()
                          : QStringLiteral("Error BU 4\r\nFout tijdens maken back-up: ") +
                                (q ? q->message() : QString::fromUtf8(e.what())));
            result = false;
        }
        if (ProgressBox) ProgressBox->hide();
    }
    // Outside the block above, so the waiting cursor is gone before a message can appear. A
    // database that will not open is reported, but does not turn a finished backup into a failed
    // one.
    if (Reopen) {
        try {
            OpenTheDataBase();
        } catch (const std::exception &e) {
            ShowError(QString::fromUtf8(e.what()));
        }
    }
    return result;
}

bool TQVglobalDmod::MakeDBaseBackup(const QString &DialogCaption, const QString &DefExt, bool Reopen,
                                    bool NoSaveDlg)
{
    return makeBackup(DialogCaption, DefExt, Reopen, NoSaveDlg, nullptr);
}

// Adds the choice of file to backUpToZipFile. With NoSaveDlg, as for the safety copy of a restore,
// the file gets the default name in BackupFolder and neither the network question nor the message
// of success appears.
bool TQVglobalDmod::makeBackup(const QString &DialogCaption, const QString &DefExt, bool Reopen,
                               bool NoSaveDlg, QString *unreadable)
{
    if (!CheckIfCanMakeOrRestoreBackup(NoSaveDlg)) return false;
    const QString filter = ApplicDisplayName() + QStringLiteral(" database back-up (*%1)").arg(DefExt);
    QString caption;
    QString file;
    if (!BackupFolder.isEmpty() && !QDir(BackupFolder).exists()) {
        // The default folder lies in the documents folder; when that cannot be
        // made either, the backup goes to the home folder, and the message says so.
        const bool wasDefault = QDir(BackupFolder) == QDir(DefaultBackupFolder);
        if (QDir().mkpath(DefaultBackupFolder)) {
            if (!wasDefault)
                MessageDlg(QStringLiteral("Uw back-up map (%1) kan niet gevonden worden.\r\nBack-up komt in "
                                          "standaard back-up map %2")
                               .arg(QDir::toNativeSeparators(BackupFolder),
                                    QDir::toNativeSeparators(DefaultBackupFolder)),
                           TMsgDlgType::mtInformation, mbOK);
            BackupFolder = DefaultBackupFolder;
        } else {
            const QString home = withSlash(QDir::homePath());
            MessageDlg(QStringLiteral("Uw back-up map (%1) kan niet gevonden of aangemaakt worden.\r\n"
                                      "Back-up komt in map %2")
                           .arg(QDir::toNativeSeparators(BackupFolder), QDir::toNativeSeparators(home)),
                       TMsgDlgType::mtInformation, mbOK);
            BackupFolder = home;
        }
    }
    if (NoSaveDlg) {
        file = BackupFolder + DefaultBUfilename();
        caption = QStringLiteral("Aanmaken extra back-up vooraf in %1").arg(file);
    } else {
        caption = QStringLiteral("Aanmaken database back-up....");
        // The test seam, if set, stands in for the dialog and gets the same arguments.
        file = BackupTestSeams.saveFile ? BackupTestSeams.saveFile(ApplicationMainForm(), DialogCaption,
                                                                   BackupFolder, DefaultBUfilename(), filter)
                                        : askSaveFile(ApplicationMainForm(), DialogCaption, BackupFolder,
                                                      DefaultBUfilename(), filter);
        // Cancelled before the database was closed, so nothing has to be opened again.
        if (file.isEmpty()) return false;
        if (QFileInfo(file).suffix().isEmpty()) file += DefExt;
    }
    if (!backUpToZipFile(file, caption, Reopen, !NoSaveDlg, unreadable)) return false;
    // Requires an open database. The safety copy of a restore is made with Reopen off, which
    // leaves the database closed, so that copy is not offered for mailing.
    if (Connected() && reg().ReadBool(QStringLiteral("BUemail"), false)) Email_BUfile(file);
    return true;
}

// Makes the archive under its default name without asking for a file, then offers it for mailing
// whatever BUemail says. The message of success is left out because the mail dialog follows at
// once. True means the archive was made, not that the mail was sent.
bool TQVglobalDmod::Backup_and_Email()
{
    if (!CheckIfCanMakeOrRestoreBackup(false)) return false;
    const QString file = BackupFolder + DefaultBUfilename();
    if (!BackUpDBaseToZipFile(file, QStringLiteral("Aanmaken database back-up...."), true, false, false,
                              false))
        return false;
    Email_BUfile(file);
    return true;
}

bool TQVglobalDmod::AutoDBaseBackup()
{
    TPXRegistry &r = reg();
    const TDateTime last = r.ReadDateTime(QStringLiteral("LastBUdatetime"), TDateTime(0));
    const TDateTime now = TDateTime::now();
    // No date recorded yet. The count starts now and no backup is made, so with a weekly interval
    // the first one comes a week after the first check. The small bound takes a stored zero for
    // zero despite rounding.
    if (last.value < 1e-14) {
        r.WriteDateTime(QStringLiteral("LastBUdatetime"), now);
        return false;
    }
    if (!BackupIsDue(r.ReadInteger(QStringLiteral("BUinterval"), 2), last, now)) return false;
    if (r.ReadBool(QStringLiteral("BUconfirm"), true)) {
        TBUconfirmDlg dlg(ApplicationMainForm());
        dlg.MsgLabel->setText(formatIndexed(
            QStringLiteral(
                "U laatste %0:s database backup is gemaakt op \r\n\r\n%1:s\r\n\r\nVolgens uw instellingen "
                "dient u nu een nieuwe database\r\nbackup te maken. Klik op Ok om door te gaan of "
                "op\r\nCancel/Annuleer om de database backup over te slaan.\r\n\r\nKlik op Instellingen "
                "om nu uw Database back-up instellingen\r\naan te passen."),
            {ApplicDisplayName(), BackupDateText(last)}));
        dlg.onSettings = [this] {
            if (!BackupLinks.GeneralSettings || !BackupLinks.GeneralSettings->ShowBackupSettings())
                ShowMessage(QStringLiteral("De back-up instellingen staan onder Instellingen | "
                                           "Algemeen/Printen/Backup."));
        };
        // After OK this takes the same road as the menu command, with the file dialog. makeBackup
        // looks after the mailing there, so this branch does not.
        if (ModalWindowRunner()(dlg) != QDialog::Accepted) return false;
        return MakeDBaseBackup(QStringLiteral("Maak Database back-up"), QStringLiteral(".qbu"), true, false);
    }
    const QString file = BackupFolder + DefaultBUfilename();
    if (!BackUpDBaseToZipFile(file, QStringLiteral("Automatische database back-up...."), true, false, false,
                              true))
        return false;
    // The road without a question goes past makeBackup, so the BUemail setting has to be followed
    // here.
    if (r.ReadBool(QStringLiteral("BUemail"), false)) Email_BUfile(file);
    return true;
}

// Lets the user confirm the address and hands the archive to the mail program as an attachment.
// Cancelling sends nothing, and a failed hand-off is reported but has no effect on the backup,
// which is already complete.
void TQVglobalDmod::Email_BUfile(const QString &BUfilename)
{
    TPXRegistry &r = reg();
    const QFileInfo fi(BUfilename);
    TEmailDlgForm dlg(ApplicationMainForm());
    dlg.InfoLabel1->setText(QStringLiteral("Bestand:  ") + fi.fileName() + QStringLiteral("\r\n") +
                            QStringLiteral("Grootte:  ") + sizeInKB(BUfilename) + QStringLiteral(" KB"));
    dlg.InfoLabel2->setText(
        QStringLiteral("(Waarschuwing: bij zeer grote bestanden (>2000 KB) en\r\nlangzame "
                       "internetverbinding kan het verzenden lang duren)"));
    dlg.EmailEdit->setText(
        r.ReadString(QStringLiteral("BUemailaddress"), TEmailDlgForm::DefaultBackupAddress()));
    if (IBackupSettingsWindow *general = BackupLinks.GeneralSettings)
        dlg.onSettings = [general] { general->ShowBackupSettings(); };
    if (ModalWindowRunner()(dlg) != QDialog::Accepted) return;
    const QString address = dlg.EmailEdit->text().trimmed();
    // Stored before the hand-off, so the address is kept even if sending fails.
    if (dlg.AlwaysSendCheckBox->isChecked()) r.WriteString(QStringLiteral("BUemailaddress"), address);
    TMailMessage mail;
    mail.to << address;
    mail.subject = r.ReadString(QStringLiteral("BedrNaam"), QString()) + QLatin1Char(' ') + fi.fileName();
    mail.attachments << fi.absoluteFilePath();
    try {
        SendThroughMailClient(mail);
    } catch (const EQuivaneError &e) {
        ShowError(e.message());
    }
}

// --- restoring a backup

TBackUpItemsSet TQVglobalDmod::GetBackupItemSet(const QString &AZipFileName)
{
    // Reads only the list of entries and extracts nothing. An archive that cannot be opened
    // throws, and RestoreBackupFile catches that before anything has changed.
    TZipReader zip(AZipFileName);
    TBackUpItemsSet items;
    for (const TZipEntry &e : zip.entries()) {
        // Compared without folder and in lower case, so an archive with other capitals or
        // backslashes is recognised too. The database flag is what makes RestoreBackupFile take a
        // safety copy first.
        const QString base = baseName(e.name).toLower();
        const QString ext = entryExt(e.name);
        if (base == QLatin1String("quivane.fdb") || base == QLatin1String("quivane.fbk"))
            items |= buiDatabase;
        if (base == kBackupSettingsEntry.toLower()) items |= buiRegistry;
        if (ext == QLatin1String("jpg") || ext == QLatin1String("png")) items |= buiImages;
        if (ext == QLatin1String("txt")) items |= buiMessages;
    }
    return items;
}

bool TQVglobalDmod::DoRestoreDBaseBU(QWidget *OwningForm)
{
    if (!CheckIfCanMakeOrRestoreBackup(false)) return false;
    // Not a repetition: the check above looks at other users only when BUincludedbase is on, while
    // a restore needs the database to itself in any case.
    if (!SingleDBUser()) {
        ShowError(QStringLiteral("Back-up terugzetten kan alleen als er\r\ngeen andere gebruikers actief "
                                 "zijn\r\n(zie. Window|Netwerk gebruiks-status)"));
        return false;
    }
    const TDatabaseSource source = databaseSource(*this);
    // With the database on another computer the restore goes into the local file instead. The user
    // must agree to that first, because the server's database stays as it is.
    if (source.remote) {
        const QString localFile =
            reg().ReadString(QStringLiteral("FBembeddeddbasepath"), DefaultDatabaseFile);
        const QString text =
            QStringLiteral(
                "U huidige database staat op server %1. De backup wordt locaal teruggezet in de "
                "map\r\n\r\n%2\r\n\r\n(dus niet op de server).\r\n\r\nU/de administrator "
                "kunt/kan het database bestand naderhand handmatig terugzetten op de server,\r\nof u "
                "kunt %3 op de server starten en daar de backup terugzetten.\r\n\r\nToch een "
                "back-up terugzetten?")
                .arg(source.name.host, QDir::toNativeSeparators(QFileInfo(localFile).absolutePath()),
                     ApplicDisplayName());
        if (MessageDlg(text, TMsgDlgType::mtConfirmation, mbOK | mbCancel) != mrOk) return false;
    }
    if (MessageDlg(
            QStringLiteral("Weet u zeker dat u een back-up wilt terugzetten?\r\nZorg dat alle andere "
                           "programma's eerst zijn afgesloten om storingen te vermijden.\r\nEr wordt "
                           "tijdens het terugzetten een extra database back-up gemaakt voor het geval er "
                           "problemen optreden tijdens/na deze actie zoals computer- of stroomstoring. In "
                           "dat geval kunt u uw database vanuit deze back-up weer terugzetten.") +
                QStringLiteral("\r\n\r\nKlik op Ok om door te gaan; Annuleer/Cancel om af te breken."),
            TMsgDlgType::mtConfirmation, mbOK | mbCancel) != mrOk)
        return false;
    const QString file = OpenFileChooser()(
        OwningForm, QStringLiteral("Selecteer back-up bestand...."), BackupFolder,
        QStringLiteral("%1 database back-up (*%2)").arg(ApplicDisplayName(), QStringLiteral(".qbu")));
    if (file.isEmpty()) return false;
    return RestoreBackupFile(file, OwningForm);
}

bool TQVglobalDmod::RestoreBackupFile(const QString &AZipFileName, QWidget *OwningForm, bool SafetyBackup)
{
    if (OwningForm) OwningForm->setEnabled(false);
    // Enables the form again on each way out, also when an exception leaves the function. A null
    // form is allowed.
    const auto enable = qScopeGuard([OwningForm] {
        if (OwningForm) OwningForm->setEnabled(true);
    });
    TBackUpItemsSet items;
    try {
        items = GetBackupItemSet(AZipFileName);
    } catch (const EQuivaneError &e) {
        ShowError(e.message());
        return false;
    }
    // Drops the name of an earlier backup from this run. Otherwise a failed restore could point
    // the user to an archive that is not the safety copy of this restore.
    g_lastBackupFile.clear();
    if (SafetyBackup && items.testFlag(buiDatabase)) {
        // Stays empty unless the current database file is missing or damaged. Only then may the
        // user go on without a safety copy; after any other failed or refused copy the restore
        // stops.
        QString unreadable;
        if (!makeBackup(QStringLiteral("Maak eerst database Back-up"), QStringLiteral(".qbu"), false, true,
                        &unreadable)) {
            // A database that cannot be read has no safety backup: restore without one?
            if (unreadable.isEmpty() ||
                MessageDlg(
                    QStringLiteral("De huidige database\r\n   %1\r\nkan niet gelezen worden: %2\r\n"
                                   "Er kan daarom vooraf geen extra back-up van gemaakt worden.\r\n\r\n"
                                   "De back-up terugzetten zonder extra back-up vooraf? (Ja/Nee)")
                        .arg(QDir::toNativeSeparators(databaseSource(*this).name.toString()), unreadable),
                    TMsgDlgType::mtWarning, mbYes | mbNo, mbNo) != mrYes) {
                // The database was closed for the safety backup.
                if (!Connected()) OpenTheDataBase();
                return false;
            }
        }
    }
    return RestoreDBaseBUfromZipFile(AZipFileName);
}

// Works in a fixed order: judge the archive, ask the questions, extract, check for damage, then
// database, messages, layouts and settings. Up to the database step a failure leaves everything as
// it was. Afterwards the database is upgraded and opened again, also when the restore failed or
// was broken off at a question.
bool TQVglobalDmod::RestoreDBaseBUfromZipFile(const QString &AZipFileName)
{
    const TNetworkMonitorHold hold(*this);
    TPXRegistry &r = reg();
    const TDatabaseSource source = databaseSource(*this);
    const QString safetyBackup = g_lastBackupFile;
    // Becomes true only after the last step. If the database went back but a later step threw, the
    // result is false and the code lists are not processed.
    bool completed = false;
    bool restoredDatabase = false;
    {
        TBusyCursor busy;
        showProgress(ProgressBox, QStringLiteral("Terugzetten database back-up...."));
        const auto hide = qScopeGuard([this] {
            if (ProgressBox) ProgressBox->hide();
        });
        const auto progress = [this](qint64 done, qint64 total) {
            // A total of zero, as with empty entries, would mean dividing by zero, so the bar is
            // then left where it is.
            if (ProgressBox && total > 0)
                ProgressBox->SetProgress_or_Exit(double(done) * 100.0 / double(total));
            return true;
        };
        // Whether to go on after a failed extraction.
        const auto askContinue = [](const QString &what, const QString &message) {
            return MessageDlg(
                       QStringLiteral("Uitpakken ") + what + QStringLiteral(" mislukt.") +
                           QStringLiteral("\r\n\r\nfoutmelding:") + message +
                           QStringLiteral("\r\n\r\nKlik Ok om verder te gaan met uitpakken of Annuleer om "
                                          "af te breken."),
                       TMsgDlgType::mtError, mbOK | mbCancel) == mrOk;
        };
        try {
            std::unique_ptr<TZipReader> zip;
            try {
                zip = std::make_unique<TZipReader>(AZipFileName);
            } catch (const EQuivaneError &e) {
                ProgressBox->hide();
                ShowError(e.message());
                return false;
            }
            bool hasFdb = false, hasFbk = false, hasIni = false, hasUdb = false;
            int txtCount = 0, fr3Count = 0;
            for (const TZipEntry &e : zip->entries()) {
                const QString base = baseName(e.name).toLower();
                const QString ext = entryExt(e.name);
                hasFdb |= ext == QLatin1String("fdb");
                hasFbk |= ext == QLatin1String("fbk");
                hasIni |= base == kBackupSettingsEntry.toLower();
                hasUdb |= base == QLatin1String("udblandcodes.db");
                if (e.name.contains(QLatin1String(".txt"), Qt::CaseInsensitive)) ++txtCount;
                if (ext == QLatin1String("fr3")) ++fr3Count;
            }
            const bool withDatabase = hasFbk;
            // A dump (.fbk) goes straight on. An archive with only an .fdb is refused with Error
            // BU 5. With neither, udblandcodes.db marks a backup from before version 10.1 and is
            // refused, an archive without a settings file is invalid, and one with it can restore
            // settings after a question.
            if (!hasFdb && !hasFbk) {
                if (hasUdb) {
                    ProgressBox->hide();
                    ShowError(QStringLiteral(
                        "Geen geldige Tormelind/Quivane 15 backup.\r\n\r\nOude back-ups van voor versie "
                        "10.1\r\nkunt u terugzetten met een 10.0.x.x versie\r\nvan het programma en dan in "
                        "10.1 "
                        "importeren middels de\r\n\"Importeer oude BDE versie database\" optie "
                        "onder\r\nBestand "
                        "menu / Database beheer"));
                    return false;
                }
                if (!hasIni) {
                    ProgressBox->hide();
                    ShowError(QStringLiteral("Geen geldig Tormelind backup bestand."));
                    return false;
                }
                if (MessageDlg(
                        QStringLiteral("Deze backup file bevat alleen locale instellingen, beelden en/of EAB "
                                       "berichten en geen database. Klik Ok om de instellingen terug te "
                                       "zetten (uw huidige instellingen gaan verloren!) of Annuleer om af "
                                       "te breken."),
                        TMsgDlgType::mtConfirmation, mbOK | mbCancel) != mrOk)
                    throw EAbort();
            } else if (!hasFbk) {
                ProgressBox->hide();
                ShowError(
                    QStringLiteral("Error BU 5\r\nDeze back-up bevat een database bestand (.FDB) van een "
                                   "oudere Windows versie van het programma en geen database back-up "
                                   "(.fbk).\r\nZo'n bestand kan hier niet teruggezet worden; maak in de "
                                   "Windows versie een nieuwe back-up.\r\n\r\nUw database en instellingen "
                                   "zijn niet veranderd."));
                return false;
            }
            // Governs the .txt files alone; .edi and .xml files in the archive are extracted
            // whatever the answer.
            bool withMessages = false;
            if (txtCount > 0)
                withMessages =
                    MessageDlg(QStringLiteral("Wilt u ook de (totaal %1) oude opgeslagen EDI berichten "
                                              "terugzetten?.\r\n\r\n(dit kan enige minuten duren)")
                                   .arg(txtCount),
                               TMsgDlgType::mtConfirmation, mbYes | mbNo) == mrYes;

            // Everything comes out into a private folder first.
            const auto work = makeBackupWorkFolder(source, withDatabase);
            const TTemporaryClaim workClaim(work->path());
            std::optional<TTemporaryClaim> dumpClaim;
            if (work->dumpFolder() != work->path()) dumpClaim.emplace(work->dumpFolder());
            QStringList masks{QStringLiteral("*.fbk"), kBackupSettingsEntry, QStringLiteral("*.edi*"),
                              QStringLiteral("*.xml")};
            if (withMessages) masks << QStringLiteral("*.txt");
            CloseDataBase(false);
            // Everything comes out before the database changes. An archive the
            // reader refuses (a limit, a path outside the folder, a file that
            // cannot be written) ends the restore with nothing changed; so does
            // a damaged database backup or settings file. Damaged messages and
            // layouts are named, and the rest is restored without them.
            QStringList damaged;
            const QStringList extracted = zip->extract(work->path(), masks, progress, &damaged);
            // The layouts come out now too, for the same reason.
            const QString layouts = work->filePath(QStringLiteral("layouts"));
            // They go into a subfolder of their own. The list in extracted therefore holds none of
            // them, and the loop for the messages does not copy layouts to the database folder.
            QStringList fr3;
            if (fr3Count > 0) fr3 = zip->extract(layouts, {QStringLiteral("*.fr3")}, progress, &damaged);
            // Looks at the damage of both extractions. The order matters: the question after it
            // offers to go on without the damaged files, which may not be asked if the dump or the
            // settings are among them.
            refuseDamagedDatabaseOrSettings(AZipFileName, damaged);
            if (!damaged.isEmpty() && !askContinue(QStringLiteral("database"), damagedEntriesText(damaged)))
                throw EAbort();

            // The database: into a new file, swapped in once complete.
            QString fbk;
            // Accepts the dump only under its fixed name at the top of the work folder; a file of
            // that name in a subfolder does not count.
            for (const QString &f : std::as_const(extracted))
                if (QFileInfo(f).fileName().compare(kBackupDatabaseEntry, Qt::CaseInsensitive) == 0 &&
                    QFileInfo(f).absolutePath() == QDir(work->path()).absolutePath())
                    fbk = f;
            if (withDatabase && !fbk.isEmpty()) {
                ProgressBox->setWindowTitle(QStringLiteral("Terugzetten database...."));
                // From here on the dump stands at dumpFile() and no longer at the path in fbk.
                work->takeDump(fbk);
                restoreDatabaseFile(source, work->dumpFile(), safetyBackup);
                restoredDatabase = true;
            }

            // Messages go back to the database folder, with their folders.
            const QString messagesFolder = DatabaseFileFolder.isEmpty() ? DatabaseFolder : DatabaseFileFolder;
            QDir().mkpath(messagesFolder);
            const QDir workDir(work->path());
            for (const QString &f : std::as_const(extracted)) {
                // The path within the archive, so that EDI/in/a.edi goes back to the same
                // subfolder of the messages folder.
                const QString rel = workDir.relativeFilePath(f);
                const QString ext = entryExt(rel);
                if (rel.compare(kBackupDatabaseEntry, Qt::CaseInsensitive) == 0 ||
                    rel.compare(kBackupSettingsEntry, Qt::CaseInsensitive) == 0 ||
                    ext == QLatin1String("fbk"))
                    continue;
                // Entry names come from the archive. One for which no path inside the messages
                // folder results is left out without a message.
                const QString dest = ConfinedPath(messagesFolder, rel);
                if (dest.isEmpty()) continue;
                QDir().mkpath(QFileInfo(dest).absolutePath());
                CopyFileContents(f, dest);
            }

            // Report layouts: only our own; a Windows FastReport layout never replaces one.
            if (fr3Count > 0) {
                ProgressBox->setWindowTitle(QStringLiteral("Report-layouts ophalen uit back-up"));
                int foreign = 0;
                const QDir layoutsDir(layouts);
                for (const QString &f : std::as_const(fr3)) {
                    QStringList parts = layoutsDir.relativeFilePath(f).split(QLatin1Char('/'));
                    // A layout has to lie in reports or below it: reports/a.fr3 is taken, a loose
                    // a.fr3 is not. The folder name is then written in lower case, because this
                    // file system tells Reports and reports apart.
                    if (parts.size() < 2 ||
                        parts.first().compare(QLatin1String("reports"), Qt::CaseInsensitive) != 0)
                        continue;
                    parts.first() = QStringLiteral("reports");
                    QFile layout(f);
                    // The mark is sought in the first 4096 bytes, so large layouts are not read
                    // whole. Each hit is counted, and one message after the loop gives the total.
                    if (layout.open(QIODevice::ReadOnly) && layout.read(4096).contains("<TfrxReport")) {
                        ++foreign;
                        continue;
                    }
                    const QString dest = ConfinedPath(DocumentsFolder, parts.join(QLatin1Char('/')));
                    if (dest.isEmpty()) continue;
                    QDir().mkpath(QFileInfo(dest).absolutePath());
                    CopyFileContents(f, dest);
                }
                if (foreign > 0)
                    MessageDlg(
                        QStringLiteral("%1 report-layout(s) in de back-up zijn FastReport layouts van de "
                                       "Windows versie van het programma. Deze zijn niet teruggezet; uw "
                                       "eigen report-layouts zijn niet veranderd.")
                            .arg(foreign),
                        TMsgDlgType::mtInformation, mbOK);
            }

            // Settings.
            if (!withDatabase ||
                MessageDlg(QStringLiteral(
                               "Wilt u ook alle instellingen uit de back-up terugzetten?\r\nDit zijn o.a. "
                               "internet/EAB instellingen, voorkeuren etc.\r\n\r\nDit is alleen "
                               "aanbevolen als u een back-up terugzet op\r\neen nieuwe installatie van het "
                               "programma op\r\nbijvoorbeeld een nieuwe PC.\r\nAls u het niet weet, "
                               "antwoord dan Nee/No."),
                           TMsgDlgType::mtConfirmation, mbYes | mbNo) == mrYes) {
                // Was extracted into the private folder above. If it is missing the user is told
                // and the rest of the restore still counts as complete.
                const QString ini = work->filePath(kBackupSettingsEntry);
                if (!QFileInfo::exists(ini))
                    MessageDlg(
                        QStringLiteral("Geen instellingen bestand in back-up gevonden.\r\n\r\n(Bestand: ") +
                            QDir::toNativeSeparators(ini),
                        TMsgDlgType::mtWarning, mbOK);
                else
                    importBackupSettings(ini);
                // Lets an existing settings window take over the imported values instead of
                // keeping those it read before.
                if (BackupLinks.GeneralSettings) BackupLinks.GeneralSettings->ReadRestoredSettings();
            }
            BackupFolder = withSlash(QFileInfo(AZipFileName).absolutePath());
            completed = true;
        } catch (const EAbort &) {
            // cancelled at a question: the database is checked and opened below
        } catch (const std::exception &e) {
            ProgressBox->hide();
            const auto *q = dynamic_cast<const EQuivaneError *>(&e);
            ShowError(q ? q->message() : QString::fromUtf8(e.what()));
        }
    }
    // The local database file may be gone: offer the standard one.
    const QString localFile = r.ReadString(QStringLiteral("FBembeddeddbasepath"), DefaultDatabaseFile);
    // Asked only if the configured file is gone and the standard one exists. It stands before the
    // connecting below, which uses the path that is written here.
    if (!QFileInfo::exists(localFile) && QFileInfo::exists(DefaultDatabaseFile) &&
        MessageDlg(QStringLiteral("Locale database\r\n\r\n ") + localFile + QStringLiteral("\r\n\r\n") +
                       QStringLiteral("niet gevonden. Standaard database:") + QStringLiteral("\r\n\r\n") +
                       QStringLiteral(" ") + DefaultDatabaseFile + QStringLiteral("\r\n\r\n") +
                       QStringLiteral("gebruiken? (Ja/Nee)"),
                   TMsgDlgType::mtConfirmation, mbYes | mbNo) == mrYes)
        r.WriteString(QStringLiteral("FBembeddeddbasepath"), DefaultDatabaseFile);
    {
        TBusyCursor busy;
        // Upgrading and opening each have their own try: if the upgrade of the restored database
        // fails, the program still tries to open it.
        try {
            // A program that started without its database never attached: the
            // upgrade works on the database the settings name.
            if (QVdatabase.isConnected() || ConnectWithSettings()) UpgradeAllConnections();
        } catch (const std::exception &e) {
            const auto *q = dynamic_cast<const EQuivaneError *>(&e);
            ShowError(QStringLiteral("Fout bij updaten database na terugzetten.\r\n") +
                      (q ? q->message() : QString::fromUtf8(e.what())));
        }
        try {
            OpenTheDataBase();
        } catch (const std::exception &e) {
            ShowError(QString::fromUtf8(e.what()));
        }
    }
    Q_UNUSED(restoredDatabase);
    // The code lists of the archive go into the tables.
    if (completed) Guarded([this] { ProcessCodeListsPresentInCodeListFolderIntoTables(false, false); });
    return completed;
}

namespace {

// The Bestand menu's backup commands; a child of the main window.
class TBackupCommands : public QObject, public IQVaflevCommandHandler
{
public:
    // Handles the three backup commands of the menu. As a child of the form it is deleted together
    // with it, so the form reference stays good for as long as this object lives.
    TBackupCommands(TQuivaneMainForm &form, TQVglobalDmod &dm) : QObject(&form), m_form(form), m_dm(&dm)
    {
        for (TQVaflevCommand c :
             {TQVaflevCommand::MakeBackup, TQVaflevCommand::EmailBackup, TQVaflevCommand::RestoreBackup})
            form.BindCommand(c, this);
    }

    void RunCommand(TQVaflevCommand command) override
    {
        // The data module can be gone before the form; the QPointer is then null and the command
        // does nothing.
        if (!m_dm) return;
        TQVglobalDmod &dm = *m_dm;
        switch (command) {
        case TQVaflevCommand::MakeBackup:
            dm.MakeDBaseBackup(QStringLiteral("Back-up maken"), QStringLiteral(".qbu"), true, false);
            break;
        case TQVaflevCommand::EmailBackup:
            dm.Backup_and_Email();
            break;
        case TQVaflevCommand::RestoreBackup:
            // After a failed or cancelled restore the settings windows are left alone. After a
            // complete one both read their values again, now with the restored database open.
            if (!dm.DoRestoreDBaseBU(&m_form)) return;
            if (dm.BackupLinks.TradeSettings) dm.BackupLinks.TradeSettings->ReadRestoredSettings();
            if (dm.BackupLinks.GeneralSettings) dm.BackupLinks.GeneralSettings->ReadRestoredSettings();
            break;
        default:
            break;
        }
    }

private:
    TQuivaneMainForm &m_form;
    QPointer<TQVglobalDmod> m_dm;
};

} // namespace

void BindBackupCommands(TQuivaneMainForm &form, TQVglobalDmod &dm)
{
    // The constructor ties the object to the form and registers it for the commands, which is why
    // the pointer is not kept here.
    new TBackupCommands(form, dm); // owned by the form
}
