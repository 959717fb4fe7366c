#pragma once
#include "platform/format/FormatSettings.h"

#include <QString>
#include <QStringList>

// Globals of the program's start-up unit: folders (each ends in "/"),
// version texts and format settings. Set once by InitQVglobal().
extern QString AppNameStr;
extern QString ProgramFolder;
// The files shipped with the program (report templates, release notes, schema script):
// <prefix>/share/quivane when installed, else the program folder.
extern QString ProgramDataFolder;
extern QString RoamingFolder;
extern QString GridViewsFolder;
extern QString GridViewsUsersFolder;
extern QString PrivFolder;
extern QString LocalFolder;
extern QString CodelistFolder;
extern QString CommonFolder;
extern QString DocumentsFolder;
extern QString TempFolder;
extern QString DefaultBackupFolder;
extern QString ReportsFolder;
extern QString ReportTemplatesFolder;
extern QString StdReportsFolder;
extern QString TemplatesSourceFolder;
extern QString QueriesFolder;
extern QString AnalysisFolder;
extern QString AnalysisPartijenFolder;
extern QString ImportFolder;
extern QString ExportFolder;
extern QString LabelsFolder;
extern QString LevNotaAttachmentsFolder;
extern QString FactuurAttachmentsFolder;
extern QString SchemasFolder;
extern QString OrderAttachmentsFolder;
extern QString ZuurreclameAttachmentsFolder;
extern QString DatabaseFolder;
extern QString DefaultDatabaseFile;
extern QString DatabaseFileFolder;
extern QString BackupFolder;
extern QString ExeFileVersion;
extern QString PrevFileVersion;

// The maker's name: first level of the settings key.
inline const QString MakerName = QStringLiteral("Holmarune");
// Version of the settings key.
inline const QString SettingsVersion = QStringLiteral("16.0");
// The application's title, with its trailing blank.
inline const QString ApplicationTitle = QStringLiteral("Quivane ");

// Names of the harvest distributions (CSIZES."Oogstverdeling"), index = value.
inline const QStringList OogstverdelingNames = {QStringLiteral("Uniform"), QStringLiteral("Beta"),
                                                QStringLiteral("S-curve")};

// The operating system's special folders the globals are built on
// (without trailing separator; empty when the system cannot give one).
struct TBaseFolders
{
    QString program;   // folder of the program file
    QString roaming;   // roaming application data
    QString local;     // local (per machine) application data
    QString common;    // documents shared by all users
    QString documents; // the user's documents
    QString temp;      // temporary files
    QString data;      // the program's shipped files; empty: the program folder
};

// The base folders of this machine and user.
TBaseFolders SystemBaseFolders();

// The folder of the shipped files of an installed program whose program file
// is in programFolder (<prefix>/bin -> <prefix>/share/quivane), or empty when
// there is none (a build tree).
QString InstalledDataFolder(const QString &programFolder);

// The schema script an installed program ships, which makes the database at
// a new user's first start (empty folder: none).
QString ShippedSchemaFile(const QString &dataFolder);

// Sets every global from the base folders and creates the folders, in the
// start-up order; usertype is the machine-wide setting "Usertype".
void InitQVglobal(const TBaseFolders &base);

// Reads "Usertype" (default "thisuser") from the machine-wide settings.
QString ReadMachineUsertype();
