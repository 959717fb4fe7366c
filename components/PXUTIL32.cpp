/*
 * Collects helpers the program shares: version texts, environment checks, key state, tolerant
 * number parsing, working days, form handling and copying grids to the clipboard. Most functions
 * stand alone, but two pieces of state live as long as the program: the key tracker, which hangs
 * on the application object, and the registered main form, both held in QPointers that turn null
 * when their object dies. The Lenient functions all pass their text through
 * NormalizeDecimalSeparator before parsing it. Both grid copies build the whole text first and set
 * the clipboard last, so a cancelled copy leaves the old clipboard content alone.
 */
#include "components/PXUTIL32.h"

#include <cstring>
#include <grp.h>
#include <vector>

#include "QuivaneVersion.h"
#include "components/Progrbox.h"
#include "platform/format/ConvertError.h"
#include "platform/format/FormatSettings.h"
#include "platform/ui/Message.h"

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMimeData>
#include <QRegularExpression>
#include <QScreen>
#include <QSet>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryFile>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <unistd.h>

namespace {

// Ends each row of the clipboard text; oneLine also searches for this pair inside cells.
const QString CRLF = QStringLiteral("\r\n");

bool isProgramFile(const QString &fileName)
{
    // applicationFilePath needs a live application object, so before that exists no file counts as
    // the program.
    if (fileName.isEmpty() || !QCoreApplication::instance()) return false;
    // Canonical paths resolve symbolic links, so a link to the executable matches too. A path that
    // does not exist gives an empty string, and the check on self keeps two empty results from
    // counting as equal.
    const QString self = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
    const QString other = QFileInfo(fileName).canonicalFilePath();
    return !self.isEmpty() && self == other;
}

// Keys held down in this program, as seen by its key events.
class TKeyTracker : public QObject
{
public:
    using QObject::QObject;
    // Qt key codes. As a set it takes the same press twice without harm, which happens when an
    // unhandled key event is passed on to parent widgets and filtered again.
    QSet<int> down;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress: {
            auto *k = static_cast<QKeyEvent *>(event);
            // A held key repeats as release and press pairs marked as auto-repeat; counting those
            // would make the key look released for moments while it is still down.
            if (!k->isAutoRepeat()) down.insert(k->key());
            break;
        }
        case QEvent::KeyRelease: {
            auto *k = static_cast<QKeyEvent *>(event);
            if (!k->isAutoRepeat()) down.remove(k->key());
            break;
        }
        case QEvent::ApplicationDeactivate:
            down.clear(); // releases elsewhere are not seen
            break;
        default:
            break;
        }
        // The base class returns false, so watching never swallows an event.
        return QObject::eventFilter(watched, event);
    }
};

// The QPointer clears itself when the application object deletes the tracker, its child;
// installKeyTracker can then create a new one for a later application object.
QPointer<TKeyTracker> &keyTracker()
{
    static QPointer<TKeyTracker> t;
    return t;
}

// May be called repeatedly: it does nothing while a tracker exists or before there is an
// application object to filter and to own it.
void installKeyTracker()
{
    if (keyTracker() || !QCoreApplication::instance()) return;
    auto *t = new TKeyTracker(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(t);
    keyTracker() = t;
}

} // namespace

// Qt runs this when the application object is constructed, so key presses are recorded from the
// start and not only after the first KeyIsDown call.
Q_COREAPP_STARTUP_FUNCTION(installKeyTracker)

// --- Version information and environment ---

QString GetFileVersionString(const QString &fileName)
{
    if (isProgramFile(fileName)) {
        QStringList parts = QStringLiteral(QUIVANE_FILE_VERSION).split(QLatin1Char('.'));
        while (parts.size() < 4)
            parts.append(QStringLiteral("0"));
        QStringList nums;
        for (int i = 0; i < 4; ++i)
            nums.append(QString::number(parts[i].toInt()));
        return nums.join(QLatin1Char('.'));
    }
    // Files here carry no version resource: report why it cannot be read.
    const QByteArray path = QFile::encodeName(fileName);
    // ENODATA stays for a file that exists and can be read. Otherwise errno is taken directly
    // after access fails, before another call can overwrite it.
    int code = ENODATA;
    if (fileName.isEmpty())
        code = ENOENT;
    else if (::access(path.constData(), R_OK) != 0)
        code = errno;
    return QStringLiteral("GetFileVersionInfo failed: (%1) %2")
        .arg(code)
        .arg(QString::fromLocal8Bit(std::strerror(code)));
}

// Returns one version text of the running program, chosen by number. Other files, and numbers
// without a case below such as 3, 5 or 6, give an empty string.
QString GetVersionInfoString(const QString &fileName, int index)
{
    if (!isProgramFile(fileName)) return QString();
    switch (index) {
    case 0:
        return QStringLiteral(QUIVANE_COMPANY_NAME);
    case 1:
        return QStringLiteral(QUIVANE_FILE_DESCRIPTION);
    case 2:
        return QStringLiteral(QUIVANE_FILE_VERSION);
    case 4:
        return QStringLiteral(QUIVANE_LEGAL_COPYRIGHT);
    case 7:
        return QStringLiteral(QUIVANE_PRODUCT_NAME);
    case 8:
        return QStringLiteral(QUIVANE_PRODUCT_VERSION);
    case 9:
        return QStringLiteral(QUIVANE_COMMENTS);
    default:
        return QString();
    }
}

// Tells whether the process runs as root or the user belongs to an administrators' group. It reads
// group membership only and does not raise any rights.
bool IsAdmin()
{
    if (::geteuid() == 0) return true;
    // The administrators of a Debian desktop are the members of sudo (or wheel/admin).
    const int n = ::getgroups(0, nullptr);
    // With a size of 0, getgroups only returns the count; -1 means failure. Both 0 and -1 end
    // here, before the value is used as a vector size.
    if (n <= 0) return false;
    std::vector<gid_t> groups(static_cast<size_t>(n));
    // The second call can still fail; got is then -1 and the loop does not run, which leaves the
    // answer false.
    const int got = ::getgroups(n, groups.data());
    for (int i = 0; i < got; ++i)
        if (const group *g = ::getgrgid(groups[static_cast<size_t>(i)]))
            for (const char *name : {"sudo", "wheel", "admin"})
                if (std::strcmp(g->gr_name, name) == 0) return true;
    return false;
}

// Asks the system for the current modifier state first, then falls back on the keys the tracker
// has seen. Keys other than the four modifiers are known only from events delivered to this
// program.
bool KeyIsDown(int key)
{
    const Qt::KeyboardModifiers mods = QGuiApplication::queryKeyboardModifiers();
    switch (key) {
    case Qt::Key_Control:
        if (mods & Qt::ControlModifier) return true;
        break;
    case Qt::Key_Shift:
        if (mods & Qt::ShiftModifier) return true;
        break;
    case Qt::Key_Alt:
        if (mods & Qt::AltModifier) return true;
        break;
    case Qt::Key_Meta:
        if (mods & Qt::MetaModifier) return true;
        break;
    default:
        break;
    }
    // Covers a call made while no tracker exists. A tracker created here knows only the keys
    // pressed from now on.
    installKeyTracker();
    return keyTracker() && keyTracker()->down.contains(key);
}

// Tests by really creating a file, which also catches a full or read-only file system that
// permission bits would not show. The probe is deleted when it goes out of scope.
bool DirIsWritable(const QString &folder)
{
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) return false;
    // A unique name: a file left behind by someone else proves nothing.
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral("chk-XXXXXX.tmp")));
    probe.setAutoRemove(true);
    return probe.open();
}

// Returns the extension with its dot, from the last dot on: "a.tar.gz" gives ".gz". A dot before
// the last slash belongs to a folder name and is ignored.
static QString extractFileExt(const QString &name)
{
    const int slash = name.lastIndexOf(QLatin1Char('/'));
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > slash ? name.mid(dot) : QString();
}

// Only the extension of the mask counts, compared without regard to letter case: "*.TXT" and
// "x.txt" both select ".txt". A mask without a dot selects files that have no extension.
int CountFilesWithExt(const QString &folder, const QString &mask, bool recursive)
{
    // Needs its own case, since the extension of this mask would be ".*" and would be compared
    // literally.
    const bool all = mask == QStringLiteral("*.*");
    const QString ext = extractFileExt(mask).toLower();
    const QDir dir(folder);
    int count = 0;
    const QFileInfoList files = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo &fi : files)
        if (all || extractFileExt(fi.fileName()).toLower() == ext) ++count;
    if (recursive) {
        // Linked folders are not followed: a link loop would never end.
        const QFileInfoList dirs = dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden |
                                                     QDir::System | QDir::NoSymLinks);
        for (const QFileInfo &d : dirs)
            count += CountFilesWithExt(d.filePath(), mask, true);
    }
    return count;
}

QString IPAddrToHostName(const QString &addr, bool keepDomain)
{
    Q_UNUSED(keepDomain);
    return addr;
}

// --- Text and numbers ---

QByteArray StrToUtf8PChar(const QString &text)
{
    // Cuts at the first zero character, where a C reader would stop, so the size of the array
    // agrees with what strlen finds.
    QByteArray bytes = text.toUtf8();
    const qsizetype zero = bytes.indexOf('\0');
    if (zero >= 0) bytes.truncate(zero);
    return bytes;
}

QString RepairDecimalSeparator(const QString &text)
{
    QString s = text;
    RepairDecimalSeparator(&s);
    return s;
}

void RepairDecimalSeparator(QString *text)
{
    if (!text) return;
    // Only the last comma or point is replaced, and earlier ones stay. With '.' as program
    // separator "3,5" becomes "3.5", but "1.234,5" becomes "1.234.5".
    const qsizetype i = std::max(text->lastIndexOf(QLatin1Char(',')), text->lastIndexOf(QLatin1Char('.')));
    if (i >= 0) (*text)[i] = FormatSettings().DecimalSeparator;
}

// Rewrites a number typed with another decimal separator to the program's own. Text that already
// parses, and text that no separator makes readable, comes back unchanged, so the caller's parser
// still decides about bad input.
QString NormalizeDecimalSeparator(const QString &text)
{
    double v = 0;
    if (TryStrToFloat(text, v, FormatSettings())) return text;
    TFormatSettings fs = UserDefaultFormatSettings();
    // The user's own separator is tried first, then point and comma. If the program uses ',' and
    // "2.5" is first accepted with '.', the character at index 1 is replaced and "2,5" is
    // returned.
    const QChar tries[] = {fs.DecimalSeparator, QLatin1Char('.'), QLatin1Char(',')};
    for (const QChar sep : tries) {
        fs.DecimalSeparator = sep;
        if (TryStrToFloat(text, v, fs)) {
            QString s = text;
            const qsizetype i = s.indexOf(sep);
            if (i >= 0) s[i] = FormatSettings().DecimalSeparator;
            return s;
        }
    }
    return text;
}

double LenientStrToFloat(const QString &text)
{
    return StrToFloat(NormalizeDecimalSeparator(text), FormatSettings());
}

double LenientStrToFloatDef(const QString &text, double def)
{
    return StrToFloatDef(NormalizeDecimalSeparator(text), def, FormatSettings());
}

bool LenientTryStrToFloat(const QString &text, double &value)
{
    return TryStrToFloat(NormalizeDecimalSeparator(text), value, FormatSettings());
}

// Uses the double parser as a gatekeeper for the format and then reads the digits again, because
// going through a double would lose the extra precision. On failure value is left untouched.
bool LenientTryStrToFloat(const QString &text, long double &value)
{
    const QString s = NormalizeDecimalSeparator(text);
    const TFormatSettings &fs = FormatSettings();
    double check = 0;
    if (!TryStrToFloat(s, check, fs)) return false;
    // The text is a plain number now; read it again at extended precision.
    QString c = s.trimmed();
    // from_chars ignores locales: it accepts only '.' as separator and no leading plus sign, so
    // both are adjusted first.
    c.replace(fs.DecimalSeparator, QLatin1Char('.'));
    if (c.startsWith(QLatin1Char('+'))) c.remove(0, 1);
    const QByteArray a = c.toLatin1();
    long double v = 0;
    const auto r = std::from_chars(a.constData(), a.constData() + a.size(), v);
    // The whole text must be consumed; from_chars alone would accept "12abc" as 12.
    if (r.ec != std::errc() || r.ptr != a.constData() + a.size() || !std::isfinite(v)) return false;
    value = v;
    return true;
}

QString TrimTrailingZeros(const QString &text)
{
    const QChar ds = FormatSettings().DecimalSeparator;
    // Without a separator the zeros are significant: "100" must not shrink to "1".
    if (!text.contains(ds)) return text;
    // The exponent is split off so that its zeros survive: with '.' as separator "1.2500E10"
    // becomes "1.25E10". The separator is dropped when nothing follows it, so "3.000" becomes "3".
    qsizetype e = text.indexOf(QLatin1Char('E'), 0, Qt::CaseInsensitive);
    if (e < 0) e = text.size();
    QString mant = text.left(e);
    const QString exp = text.mid(e);
    while (mant.size() >= 2 && mant.endsWith(QLatin1Char('0')))
        mant.chop(1);
    if (mant.endsWith(ds)) mant.chop(1);
    return mant + exp;
}

// --- Dates ---

TDateTime NextWorkingDay(const THolidayFunc &isHoliday, TDateTime date)
{
    // Starts on the day after the given date with the time of day removed, so the result is later
    // than the date even when that is a working day itself. With IsFixedHoliday, Wednesday 24
    // December leads past the 25th, the 26th and the weekend to Monday 29 December.
    TDateTime d(date.datePart().value + 1);
    for (;;) {
        const int dow = d.dayOfWeek(); // 1 Sunday ... 7 Saturday
        // An empty isHoliday means that only weekends are skipped. The function must return false
        // for some later weekday, as the loop has no other end.
        if (dow != 1 && dow != 7 && !(isHoliday && isHoliday(d))) return d;
        d = TDateTime(d.value + 1);
    }
}

// Recognises 25 and 26 December and 1 January of any year; holidays that move with the year have
// to come from another function.
bool IsFixedHoliday(TDateTime date)
{
    const QDate d = date.toQDate();
    return (d.month() == 12 && (d.day() == 25 || d.day() == 26)) || (d.month() == 1 && d.day() == 1);
}

// --- Forms and controls ---

static QPointer<QWidget> &mainForm()
{
    static QPointer<QWidget> w;
    return w;
}

// Prefers the registered form while it lives, otherwise the first top-level QMainWindow. The
// result can be null, so callers must check it.
QWidget *ApplicationMainForm()
{
    if (mainForm()) return mainForm();
    for (QWidget *w : QApplication::topLevelWidgets())
        if (qobject_cast<QMainWindow *>(w)) return w;
    return nullptr;
}

void SetApplicationMainForm(QWidget *form)
{
    mainForm() = form;
}

// Creates the dialog with the main form as suggested owner, runs it and deletes it before
// returning, so the caller must not use the dialog afterwards. A factory that returns null gives
// mrNone.
int ShowFormModal(const std::function<QDialog *(QWidget *owner)> &create)
{
    QPointer<QDialog> form(create(ApplicationMainForm()));
    if (!form) return mrNone;
    // Deletes the dialog on every way out, including an exception. Deleting a cleared QPointer's
    // null is harmless.
    struct Free
    {
        QPointer<QDialog> &f;
        ~Free() { delete f.data(); } // the owner may have freed it already
    } freeForm{form};
    const int result = form->exec();
    // Qt's Rejected is translated to mrCancel; other results pass through as they are.
    return result == QDialog::Rejected ? int(mrCancel) : result;
}

void SetControlsEnabled(QWidget *control, bool enabled, bool recursive, bool includeSelf)
{
    // Only direct children are visited at each level. The recursive call leaves includeSelf false
    // because the child has just been set here.
    if (!control) return;
    if (includeSelf) control->setEnabled(enabled);
    const QList<QWidget *> children = control->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    for (QWidget *child : children) {
        if (child->isWindow()) continue; // an owned window is no control of this one
        child->setEnabled(enabled);
        if (recursive) SetControlsEnabled(child, enabled, true, false);
    }
}

// Spreads the unused viewport width over the visible columns, or gives it all to the last one.
// With force the space may be negative and the columns shrink, though not below 0.
void FitGridColumns(QTableWidget *grid, bool lastColOnly, bool force)
{
    if (!grid) return;
    QList<int> cols;
    int sum = 0;
    for (int c = 0; c < grid->columnCount(); ++c) {
        if (grid->isColumnHidden(c)) continue;
        cols.append(c);
        sum += grid->columnWidth(c);
    }
    if (cols.isEmpty()) return;
    const int n = int(cols.size());
    // Grid lines take n + 1 pixels. For a viewport of 400 and three columns of 100 the spare width
    // is 400 - 300 - 4 = 96, so each column grows by 32 or the last one alone by 96.
    const int spare = grid->viewport()->width() - sum - (grid->showGrid() ? n + 1 : 0);
    if (spare <= 0 && !force) return;
    if (lastColOnly) {
        const int c = cols.last();
        grid->setColumnWidth(c, std::max(0, grid->columnWidth(c) + spare));
        return;
    }
    // Whole pixels only: a remainder smaller than the number of columns is left over.
    const int each = spare / n;
    if (each == 0) return;
    for (int c : cols)
        grid->setColumnWidth(c, std::max(0, grid->columnWidth(c) + each));
}

// --- Clipboard ---

namespace {

// The busy cursor for the life of the object.
struct TBusyCursor
{
    TBusyCursor() { QGuiApplication::setOverrideCursor(QCursor(Qt::BusyCursor)); }
    ~TBusyCursor() { QGuiApplication::restoreOverrideCursor(); }
    // A copy would restore the cursor twice for one override and upset Qt's cursor stack.
    TBusyCursor(const TBusyCursor &) = delete;
    TBusyCursor &operator=(const TBusyCursor &) = delete;
};

// The caller owns the box, which closes when the pointer is released. It has no parent, so it is
// centred on the primary screen by hand.
std::unique_ptr<TProgressBox> showCopyProgress()
{
    auto box = std::make_unique<TProgressBox>(nullptr);
    box->ProgressBar->setValue(0);
    box->setWindowTitle(QStringLiteral("Copying to clipboard...."));
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect g = screen->availableGeometry();
        box->move(g.center() - QPoint(box->width() / 2, box->height() / 2));
    }
    box->show();
    return box;
}

QString oneLine(QString s)
{
    // The pair goes first so that it becomes one space; replacing the single characters first
    // would leave two.
    s.replace(CRLF, QStringLiteral(" "));
    s.replace(QLatin1Char('\r'), QLatin1Char(' '));
    s.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return s;
}

// A field value as text, as the program writes values.
QString variantText(const QVariant &v)
{
    if (!v.isValid() || v.isNull()) return QString();
    const TFormatSettings &fs = FormatSettings();
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::Double:
    case QMetaType::Float:
        return FloatToStr(v.toDouble(), fs);
    case QMetaType::QDate:
        return v.toDate().toString(fs.ShortDateFormat);
    case QMetaType::QTime:
        return v.toTime().toString(fs.LongTimeFormat);
    case QMetaType::QDateTime: {
        const QDateTime dt = v.toDateTime();
        QString s = dt.date().toString(fs.ShortDateFormat);
        // Midnight is treated as a date without a time, so only the date is written.
        if (dt.time() != QTime(0, 0)) s += QLatin1Char(' ') + dt.time().toString(fs.LongTimeFormat);
        return s;
    }
    default:
        return v.toString();
    }
}

QString cellText(const QModelIndex &index, bool displayText)
{
    if (displayText) {
        const QString s = variantText(index.data(Qt::DisplayRole));
        if (s.isEmpty()) {
            // A Boolean column may show just a check mark and have no display text; its value is
            // then written as True or False instead of an empty cell.
            const QVariant value = index.data(Qt::EditRole);
            if (value.typeId() == QMetaType::Bool) return variantText(value);
        }
        return s;
    }
    return variantText(index.data(Qt::EditRole));
}

} // namespace

void StreamToClipboard(const QString &format, const QByteArray &stream)
{
    auto *data = new QMimeData; // the clipboard takes it over
    data->setData(format, stream);
    QGuiApplication::clipboard()->setMimeData(data);
}

// Copies headers and cells as tab-separated lines, with columns in model order and hidden ones
// included.
void CopyStringGridToClipboard(QTableWidget *grid)
{
    if (!grid) return;
    const QPointer<QTableWidget> alive(grid);
    std::unique_ptr<TProgressBox> box = showCopyProgress();
    TBusyCursor cursor;

    const bool headerRow = !grid->horizontalHeader()->isHidden();
    const bool headerCol = !grid->verticalHeader()->isHidden();
    const int cols = grid->columnCount();
    // A visible header counts as an extra first row. Below, row is r - 1, and -1 stands for the
    // header.
    const int rows = grid->rowCount() + (headerRow ? 1 : 0);
    QString text;
    for (int r = 0; r < rows; ++r) {
        // Rows share 90 percent and the last 10 follow the clipboard call: three data rows plus a
        // header advance by 22.5 each. The grid is checked again each time because it may be
        // deleted while the progress box is served.
        if (box->AddProgress_or_Exit(90.0 / rows) || !alive) return;
        const int row = headerRow ? r - 1 : r;
        QStringList cells;
        // The row header takes the first cell; the header line gets an empty one there to keep the
        // columns aligned.
        if (headerCol)
            cells.append(row < 0 ? QString()
                                 : grid->model()->headerData(row, Qt::Vertical, Qt::DisplayRole).toString());
        for (int c = 0; c < cols; ++c) {
            if (row < 0) {
                cells.append(grid->model()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString());
            } else {
                const QTableWidgetItem *item = grid->item(row, c);
                cells.append(item ? item->text() : QString());
            }
        }
        for (qsizetype i = 0; i < cells.size(); ++i)
            text += oneLine(cells[i]) + (i + 1 < cells.size() ? QStringLiteral("\t") : CRLF);
    }
    QGuiApplication::clipboard()->setText(text);
    box->AddProgress_or_Exit(10);
}

// Copies a view in stages: disable and show progress, collect the columns, write title and
// captions, choose the rows, write the cells. Every stage that may run events is followed by a
// check that view and model still exist.
void CopyDBGridToClipboard(QAbstractItemView *grid, bool displayText, bool disableOwner, int titleRows,
                           const QString &title, const QStringList &captions)
{
    if (!grid || !grid->model()) return;
    const QPointer<QAbstractItemView> view(grid);
    const QPointer<QAbstractItemModel> model(grid->model());

    QPointer<QWidget> owner;
    // A grid that is its own window has no separate owner to disable.
    if (disableOwner && grid->window() != grid) {
        owner = grid->window();
        owner->setEnabled(false);
    }
    // Remembered so that a view whose updates were already off stays that way afterwards.
    const bool updates = grid->updatesEnabled();
    std::unique_ptr<TProgressBox> box = showCopyProgress();
    std::unique_ptr<TBusyCursor> cursor = std::make_unique<TBusyCursor>();
    grid->setUpdatesEnabled(false);
    // Undoes everything on each return path. It is declared after the variables its lambda
    // captures by reference, so it is destroyed before them and they are still valid when it runs.
    struct Restore
    {
        std::function<void()> f;
        ~Restore() { f(); }
    } restore{[&] {
        if (view) view->setUpdatesEnabled(updates);
        box.reset();
        cursor.reset();
        if (owner) {
            owner->setEnabled(true);
            owner->show();
        }
    }};

    // The columns as the view shows them.
    QList<int> cols;
    // Visual positions are turned into logical columns, so moved columns are copied in the order
    // shown and hidden ones are left out. Other views use the model's order.
    if (auto *table = qobject_cast<QTableView *>(grid)) {
        const QHeaderView *h = table->horizontalHeader();
        for (int v = 0; v < h->count(); ++v) {
            const int logical = h->logicalIndex(v);
            if (!h->isSectionHidden(logical)) cols.append(logical);
        }
    } else {
        for (int c = 0; c < model->columnCount(); ++c)
            cols.append(c);
    }
    // captions is indexed by the model's column number, not by the position on screen; columns
    // beyond its end use the header text.
    const auto caption = [&](int column) {
        if (column < captions.size()) return captions[column];
        return model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
    };
    const auto endOfCell = [&](qsizetype i) { return i + 1 < cols.size() ? QStringLiteral("\t") : CRLF; };

    QString text;
    const QString dashes(80, QLatin1Char('-'));
    const bool boxed = !title.trimmed().isEmpty();
    if (boxed) {
        const int len = int(title.size());
        const int d = std::max(0, (80 - len) / 2);
        text += dashes + CRLF;
        text += QLatin1Char('|') + QString(std::max(0, d - 1), QLatin1Char(' ')) + title +
                QString(std::max(0, 80 - d - len), QLatin1Char(' ')) + QLatin1Char('|') + CRLF;
        text += dashes + CRLF;
    }

    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    // Each title row takes one line of every caption. With titleRows 2 the caption "Net\nweight"
    // gives "Net" above "weight"; missing lines become empty cells, surplus lines are dropped, and
    // 0 writes no captions.
    for (int j = 0; j < titleRows; ++j) {
        for (qsizetype i = 0; i < cols.size(); ++i) {
            const QStringList lines = caption(cols[i]).split(lineBreak);
            text += (j < lines.size() ? lines[j] : QString()) + endOfCell(i);
        }
    }

    if (box->AddProgress_or_Exit(5) || !view || !model) return;

    QList<int> rows;
    bool selectionOnly = false;
    if (QItemSelectionModel *sel = grid->selectionModel()) {
        // selectedRows lists only rows selected in full, so a few selected cells do not bring up
        // the question.
        const QModelIndexList selected = sel->selectedRows();
        if (!selected.isEmpty() &&
            MessageDlg(
                QStringLiteral("Do you want to copy the selection only (Yes)\ror the entire table (No) ?"),
                TMsgDlgType::mtConfirmation, mbYes | mbNo, mbYes) == mrYes) {
            selectionOnly = true;
            for (const QModelIndex &i : selected)
                rows.append(i.row());
        }
    }
    // The question runs its own event loop, during which the view or model can disappear.
    if (!view || !model) return;
    if (!selectionOnly) {
        // Models that load on demand report only the rows fetched so far; without this the copy
        // would end at the last loaded row.
        while (model->canFetchMore(QModelIndex()))
            model->fetchMore(QModelIndex());
        const int n = model->rowCount();
        for (int r = 0; r < n; ++r)
            rows.append(r);
    }

    int reached = -1;
    // Moves the current row to the last one copied, after a cancel as well as at the end. NoUpdate
    // leaves the user's selection as it was.
    const auto stayOnReached = [&] {
        if (reached >= 0 && view && model && view->selectionModel())
            view->selectionModel()->setCurrentIndex(model->index(reached, cols.isEmpty() ? 0 : cols.first()),
                                                    QItemSelectionModel::NoUpdate);
    };
    // The captions took 5 percent and the clipboard takes the last 10, which leaves 85 for the
    // rows. The test avoids a division by zero for an empty table.
    const double step = rows.isEmpty() ? 0.0 : 85.0 / rows.size();
    for (const int r : rows) {
        if (box->AddProgress_or_Exit(step) || !view || !model) {
            stayOnReached();
            return;
        }
        reached = r;
        for (qsizetype i = 0; i < cols.size(); ++i)
            text += cellText(model->index(r, cols[i]), displayText) + endOfCell(i);
    }
    stayOnReached();

    if (boxed) text += dashes + CRLF;
    QGuiApplication::clipboard()->setText(text);
    box->AddProgress_or_Exit(10);
}
