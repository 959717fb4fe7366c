#pragma once
// Free-standing routines of the component library: environment tests, text
// and number helpers, working days, form and control helpers, grid copies to
// the clipboard.
#include "platform/format/DateTime.h"

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>

class QAbstractItemView;
class QDialog;
class QTableWidget;

// --- Version information and environment ---

// "major.minor.release.build" of the file's version information. Only the
// program file carries version information here; for any other file the
// result is "GetFileVersionInfo failed: (<code>) <system message>".
QString GetFileVersionString(const QString &fileName);
// Version value by index: 0 CompanyName, 1 FileDescription, 2 FileVersion,
// 3 InternalName, 4 LegalCopyright, 5 LegalTradeMarks, 6 OriginalFilename,
// 7 ProductName, 8 ProductVersion, 9 Comments. Empty when not present.
QString GetVersionInfoString(const QString &fileName, int index);
// The super-user, or a member of the administrators' group (sudo, wheel or admin).
bool IsAdmin();
// True while the key (a Qt::Key) is held down in this program.
bool KeyIsDown(int key);
// True when a new file can be created in the folder.
bool DirIsWritable(const QString &folder);
// Files of the folder whose extension matches the mask's, case-insensitive;
// "*.*" counts every file. Recursive also counts the subfolders.
int CountFilesWithExt(const QString &folder, const QString &mask, bool recursive);
// The address itself (no name look-up).
QString IPAddrToHostName(const QString &addr, bool keepDomain);

// --- Text and numbers ---

// UTF-8 bytes of the text, up to its first zero byte.
QByteArray StrToUtf8PChar(const QString &text);
// The last comma or full stop becomes the current decimal separator.
QString RepairDecimalSeparator(const QString &text);
void RepairDecimalSeparator(QString *text);
// Makes a number typed with the other decimal separator readable with the
// current format settings; other texts come back unchanged.
QString NormalizeDecimalSeparator(const QString &text);
// Throws EConvertError when the text is no number.
double LenientStrToFloat(const QString &text);
double LenientStrToFloatDef(const QString &text, double def);
bool LenientTryStrToFloat(const QString &text, double &value);
bool LenientTryStrToFloat(const QString &text, long double &value);
// Drops zeros after the decimal separator (before any exponent), and the
// separator when nothing follows it.
QString TrimTrailingZeros(const QString &text);

// --- Dates ---

using THolidayFunc = std::function<bool(TDateTime)>;
// The first day after the date that is no Saturday, Sunday or holiday.
TDateTime NextWorkingDay(const THolidayFunc &isHoliday, TDateTime date);
// 25 and 26 December, 1 January.
bool IsFixedHoliday(TDateTime date);

// --- Forms and controls ---

// The application's main window: the one set with SetApplicationMainForm, or
// else the first top-level main window.
QWidget *ApplicationMainForm();
void SetApplicationMainForm(QWidget *form);

// Creates a dialog with the main window as owner, shows it modally, frees it
// (also when an exception passes) and returns its modal result (a TModalResult;
// a rejected dialog gives mrCancel).
int ShowFormModal(const std::function<QDialog *(QWidget *owner)> &create);
template <class TForm> int ShowFormModal()
{
    return ShowFormModal([](QWidget *owner) -> QDialog * { return new TForm(owner); });
}

void SetControlsEnabled(QWidget *control, bool enabled, bool recursive, bool includeSelf);
// Spreads the spare width of the grid's viewport over its columns.
void FitGridColumns(QTableWidget *grid, bool lastColOnly, bool force);

// --- Clipboard ---

// Puts the bytes on the clipboard under the format (a MIME type).
void StreamToClipboard(const QString &format, const QByteArray &stream);
// Every row and column as tab-separated text, header labels included when
// shown. A cancel in the progress dialog leaves the clipboard alone.
void CopyStringGridToClipboard(QTableWidget *grid);
// The rows of the view's model as tab-separated text. displayText takes the
// display texts (Qt::DisplayRole) instead of the value texts (Qt::EditRole);
// disableOwner disables the view's window meanwhile; titleRows header rows come
// from the column captions (captions by model column, else the model's
// horizontal header texts); a non-blank title is written in a box of dashes.
void CopyDBGridToClipboard(QAbstractItemView *grid, bool displayText, bool disableOwner, int titleRows,
                           const QString &title = QString(), const QStringList &captions = QStringList());
