#pragma once
// Routines the windows share beside the global data module: grid layouts and
// report-link settings kept per user, copying a record with a unique name,
// raising a name's numeric suffix, and file routines by mask.
#include <QString>
#include <QStringList>
#include <QVariant>

class QObject;
class TDataSet;
class TGridView;
class TGridReportLink;

// --- Layout folders (each ends in "/", created when asked for)

// RoamingFolder when the setting "cxPropertiesStoredRoaming" (default true) is
// on, else LocalFolder.
QString LayoutBaseFolder();
// LayoutBaseFolder + "gridviews/".
QString GridLayoutFolder();

// --- Grid layouts: GridLayoutFolder + name + ".ini"

// Writes the view's layout anew; a file that cannot be written gives a warning.
void SaveGridLayout(const QString &name, const TGridView &view);
// Restores the view's layout when the file exists and can be read; otherwise
// the view stays as it is. Columns of the file that the view lacks are passed
// over, columns the file lacks stay.
void RestoreGridLayout(const QString &name, TGridView &view);

// --- Report-link settings: LayoutBaseFolder + name + "Std.str" and + ".str"
//
// A report link is any object whose settings are its stored, writable
// properties. Loading first resets it to its defaults: it calls the link's
// invokable restoreDefaults() when it has one, else resets every resettable
// property.

// Writes the link as it stands to name + "Std.str" (a failure gives a warning),
// then loads the user's settings from name + ".str".
void StoreStdAndLoadUserLayout(QObject &link, const QString &name);
// Back to the standard settings of name + "Std.str".
void LoadStdLayout(QObject &link, const QString &name);
// Writes the user's settings to name + ".str"; false (after a warning) when
// the file cannot be written.
bool SaveUserLayout(QObject &link, const QString &name);
// Writes the link's properties to the file as a component stream; throws
// EQuivaneError when the file cannot be written.
void SaveReportLinkToFile(const QObject &link, const QString &path);
// Only when the file exists: resets the link, then reads its properties from
// the file. Throws EQuivaneError when the file is no component stream or
// cannot be read; properties the link no longer has are passed over.
void LoadReportLinkFromFile(QObject &link, const QString &path);

// Opens the link's print preview modally in the program's preview window; an
// orientation or paper chosen in its printer setup goes back into the link.
void PreviewGridReportLink(TGridReportLink &link);

// --- Records and names

// Inserts a record in target and copies into it the stored data fields of
// source's current record (after moving source to the record whose
// locateFieldName equals that of target's current record, when given), except
// excludedFields; uniqueFieldName then gets a value no record of source has.
// False when source is empty or the insert was refused. On an error the insert
// is cancelled and the error passed on.
bool CopyRecordFields(TDataSet &target, TDataSet &source, const QString &keyFieldName,
                      const QString &locateFieldName, const QString &uniqueFieldName, const QString &sepStr,
                      const QStringList &excludedFields, bool postRecord);

// initValue, or the first variant IncrementNameSuffix makes of it, that no
// record of table (as its filter shows them) has in fieldName. An empty value
// also counts as taken when a record has no value there. The variants stay
// within the field's size (no limit when the field has no size).
QString UniqueStringFieldValue(const QString &fieldName, const QString &keyFieldName, const QString &sepStr,
                               TDataSet &table, const QVariant &initValue);

// Raises the numeric suffix of value by one ("Lijst" -> "Lijst_1", "Lijst_1" ->
// "Lijst_2", "Rose9" -> "Rose_10"); a trailing number from 2001 to 2049 is a
// year and gets sepStr + "1" ("Lijst 2024" -> "Lijst 2024_1"). The text before
// the number is shortened so the result has at most maxLength characters.
// Without stripDigits the whole value is the text before the number.
void IncrementNameSuffix(QVariant &value, const QString &sepStr, int maxLength, bool stripDigits);

// True when an entry equals name, without regard to letter case.
bool NameInList(const QString &name, const QStringList &names);

// --- Files by mask ("*.fr3", "*.*" for every file; letter case ignored)

// Deletes the matching files of the folder; failures are passed over.
void DeleteFilesByMask(const QString &folder, const QString &mask);
// Copies the matching files of source to the same names in destination;
// without overwrite an existing file is left alone. Returns the files copied.
int CopyFilesByMask(const QString &sourceFolder, const QString &destinationFolder, const QString &mask,
                    bool overwrite);
