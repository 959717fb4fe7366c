/*
 * Fills the program's global folder paths, version text and database location at start-up,
 * creating most of the folders on the way. SystemBaseFolders() asks Qt and the environment for the
 * base folders, and InitQVglobal() turns them into the globals by plain text joining, which works
 * because withSep() closes each base with a slash. The order matters: AppNameStr comes first, as
 * it is part of many paths and of the settings key that ReadMachineUsertype() opens. A folder that
 * cannot be made raises no error here, so code that writes into it has to cope with that.
 */
#include "core/QVglobal.h"

#include "components/PXReg.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include "QuivaneVersion.h"

QString AppNameStr;
QString ProgramFolder;
QString ProgramDataFolder;
QString RoamingFolder;
QString GridViewsFolder;
QString GridViewsUsersFolder;
QString PrivFolder;
QString LocalFolder;
QString CodelistFolder;
QString CommonFolder;
QString DocumentsFolder;
QString TempFolder;
QString DefaultBackupFolder;
QString ReportsFolder;
QString ReportTemplatesFolder;
QString StdReportsFolder;
QString TemplatesSourceFolder;
QString QueriesFolder;
QString AnalysisFolder;
QString AnalysisPartijenFolder;
QString ImportFolder;
QString ExportFolder;
QString LabelsFolder;
QString LevNotaAttachmentsFolder;
QString FactuurAttachmentsFolder;
QString SchemasFolder;
QString OrderAttachmentsFolder;
QString ZuurreclameAttachmentsFolder;
QString DatabaseFolder;
QString DefaultDatabaseFile;
QString DatabaseFileFolder;
// Not filled by InitQVglobal(): TQVglobalDmod::prepare() sets it from the user's settings, with
// DefaultBackupFolder as the fallback.
QString BackupFolder;
QString ExeFileVersion;
QString PrevFileVersion;

namespace {

// A base folder with a trailing separator; an empty base stays empty, so
// what is built on it is relative to the current folder.
QString withSep(const QString &base)
{
    // "/home/u" becomes "/home/u/", while "/" and "/home/u/" stay as they are, so no double slash
    // arises.
    if (base.isEmpty() || base.endsWith(QLatin1Char('/'))) return base;
    return base + QLatin1Char('/');
}

// Creates the folder with its parents; a folder that cannot be made is left missing.
void make(const QString &folder)
{
    if (!folder.isEmpty()) QDir().mkpath(folder);
}

// Copies the report templates that are missing in the target. A template the user changed is kept,
// and one the user deleted comes back at the next start. The target name is joined as text, so
// "to" must end with a slash.
void copyTemplates(const QString &from, const QString &to)
{
    QDir src(from);
    if (!src.exists()) return;
    const QStringList files = src.entryList({QStringLiteral("*.fr3")}, QDir::Files);
    for (const QString &f : files) {
        const QString target = to + f;
        if (!QFileInfo::exists(target)) QFile::copy(src.filePath(f), target);
    }
}

void deleteFilesIn(const QString &folder)
{
    QDir d(folder);
    // An empty path has to stop here: QDir reads it as the current folder, whose files would then
    // be deleted. Subfolders and what is in them are left alone.
    if (folder.isEmpty() || !d.exists()) return;
    const QStringList files = d.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &f : files)
        d.remove(f);
}

} // namespace

TBaseFolders SystemBaseFolders()
{
    TBaseFolders b;
    // applicationDirPath() needs an application object; without one the current folder stands in.
    b.program = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
    b.data = InstalledDataFolder(b.program);
    b.roaming = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // Local application data is kept data, not a cache: the XDG state folder.
    const QByteArray state = qgetenv("XDG_STATE_HOME");
    // The fallback is the place the XDG rules give for an unset XDG_STATE_HOME.
    b.local =
        !state.isEmpty() ? QString::fromLocal8Bit(state) : QDir::homePath() + QStringLiteral("/.local/state");
    const QByteArray common = qgetenv("QUIVANE_COMMON_DIR");
    b.common = !common.isEmpty() ? QString::fromLocal8Bit(common) : QStringLiteral("/var/lib/quivane");
    b.documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    b.temp = QDir::tempPath();
    return b;
}

QString InstalledDataFolder(const QString &programFolder)
{
    const QString folder = QDir::cleanPath(programFolder + QStringLiteral("/" QUIVANE_DATA_RELATIVE_DIR));
    // The stdreports folder serves as the mark of an installation. For a program in /usr/bin,
    // cleanPath() folds the relative part so that /usr/share/quivane is tested and returned
    // without "..".
    return QFileInfo(folder + QStringLiteral("/stdreports")).isDir() ? folder : QString();
}

QString ShippedSchemaFile(const QString &dataFolder)
{
    if (dataFolder.isEmpty()) return {};
    const QString file = withSep(dataFolder) + QStringLiteral("quivane.sql");
    return QFileInfo(file).isFile() ? file : QString();
}

QString ReadMachineUsertype()
{
    TPXRegistry reg;
    // Company, name and version together select the settings key, so they are set before the read.
    // AppNameStr must already have its value, which is why InitQVglobal() assigns it at the start.
    reg.setAppRootKey(TRegistryHive::rhLocalMachine);
    reg.Company = MakerName;
    reg.ApplicName = AppNameStr;
    reg.Version = SettingsVersion;
    return reg.ReadString(QStringLiteral("Usertype"), QStringLiteral("thisuser"));
}

void InitQVglobal(const TBaseFolders &base)
{
    // Settings folders of this user.
    AppNameStr = QStringLiteral("Quivane");
    ProgramFolder = withSep(base.program);
    // Equal to ProgramFolder when there is no installed data folder; StartupOpenDatabase()
    // compares the two to tell an installed program from a build tree.
    ProgramDataFolder = base.data.isEmpty() ? ProgramFolder : withSep(base.data);
    RoamingFolder =
        withSep(base.roaming) + QStringLiteral(QUIVANE_COMPANY_NAME "/") + AppNameStr + QLatin1Char('/');
    GridViewsFolder = RoamingFolder + QStringLiteral("gridviews/");
    make(GridViewsFolder);
    GridViewsUsersFolder = GridViewsFolder + QStringLiteral("users/");
    make(GridViewsUsersFolder);
    // Local, shared and private folders.
    LocalFolder = withSep(base.local) + AppNameStr + QLatin1Char('/');
    CommonFolder = withSep(base.common) + AppNameStr + QLatin1Char('/');
    // Only the path is set. The folder is not created here, and deleteFilesIn() below accepts that
    // it may be missing.
    PrivFolder = RoamingFolder + QStringLiteral("PrivDir/");
    make(RoamingFolder);
    // Documents folders and the program's report folders.
    DocumentsFolder = withSep(base.documents) + AppNameStr + QLatin1Char('/');
    make(DocumentsFolder);
    TempFolder = withSep(base.temp);
    DefaultBackupFolder = DocumentsFolder + QStringLiteral("backups/");
    make(DefaultBackupFolder);
    CodelistFolder = LocalFolder + QStringLiteral("codelijsten/");
    make(CodelistFolder);
    ReportsFolder = DocumentsFolder + QStringLiteral("reports/");
    make(ReportsFolder);
    StdReportsFolder = ProgramDataFolder + QStringLiteral("stdreports/");
    make(StdReportsFolder);
    TemplatesSourceFolder = ProgramDataFolder + QStringLiteral("templates/");
    make(TemplatesSourceFolder);
    ReportTemplatesFolder = ReportsFolder + QStringLiteral("templates/");
    make(ReportTemplatesFolder);
    // The report templates the program ships, copied once.
    copyTemplates(TemplatesSourceFolder, ReportTemplatesFolder);
    // Query, analysis, import and export folders.
    QueriesFolder = DocumentsFolder + QStringLiteral("queries/");
    make(QueriesFolder);
    AnalysisFolder = DocumentsFolder + QStringLiteral("analysis/");
    make(AnalysisFolder);
    // Sets the global and creates its folder in one step; the parent must already end with a
    // slash.
    const auto sub = [](QString &var, const QString &parent, const char *name) {
        var = parent + QLatin1String(name) + QLatin1Char('/');
        make(var);
    };
    sub(AnalysisPartijenFolder, AnalysisFolder, "partijen");
    sub(ImportFolder, DocumentsFolder, "import");
    sub(ExportFolder, DocumentsFolder, "export");
    sub(LabelsFolder, DocumentsFolder, "labels");
    sub(LevNotaAttachmentsFolder, DocumentsFolder, "levnotabijlagen");
    sub(FactuurAttachmentsFolder, DocumentsFolder, "factuurbijlagen");
    sub(SchemasFolder, DocumentsFolder, "schemas");
    sub(OrderAttachmentsFolder, DocumentsFolder, "orderbijlagen");
    sub(ZuurreclameAttachmentsFolder, DocumentsFolder, "zuurreclamebijlagen");
    // Only the exact text "allusers" shares the database folder.
    const QString usertype = ReadMachineUsertype();
    // With "allusers" and the common base /var/lib/quivane this gives
    // /var/lib/quivane/Quivane/dbase/. Other values, "AllUsers" included, give the folder under
    // LocalFolder.
    DatabaseFolder =
        (usertype == QLatin1String("allusers") ? CommonFolder : LocalFolder) + QStringLiteral("dbase/");
    make(DatabaseFolder);
    // A starting value; TQVglobalDmod::setDatabaseFileFolder() replaces it once a database has
    // been attached.
    DatabaseFileFolder = DatabaseFolder;
    DefaultDatabaseFile = DatabaseFolder + QStringLiteral("QUIVANE.FDB");
    // The private folder starts empty.
    deleteFilesIn(PrivFolder);
    // The program's version from the build.
    ExeFileVersion = QStringLiteral("%1.%2.%3.%4")
                         .arg(QUIVANE_VERSION_MAJOR)
                         .arg(QUIVANE_VERSION_MINOR)
                         .arg(QUIVANE_VERSION_PATCH)
                         .arg(QUIVANE_VERSION_TWEAK);
    // USFormatSettings is a fixed set of platform/format.
}
