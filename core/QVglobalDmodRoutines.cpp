/*
 * Keeps grid layouts and report-link settings in files, copies records under a free name, and
 * deletes or copies files by mask. Both kinds of settings get their folder from LayoutBaseFolder,
 * worked out anew at each call, so a changed roaming setting takes effect at the next save or
 * load. Report links are saved and loaded through Qt's property system, so the same routines serve
 * different link classes. A record copy runs from CopyRecordFields through UniqueStringFieldValue,
 * which calls IncrementNameSuffix until a lookup finds no record with that name.
 */
#include "core/QVglobalDmodRoutines.h"

#include "core/QVglobal.h"
#include "core/QVpreview.h"
#include "core/RegForm.h"
#include "platform/base/Errors.h"
#include "platform/dataset/DataSet.h"
#include "platform/grid/GridView.h"
#include "platform/report/GridReportLink.h"
#include "platform/stream/ValueStream.h"
#include "platform/ui/Message.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QSaveFile>
#include <algorithm>

namespace {

const QString kLayoutWarning = QStringLiteral(
    "Kan bestand:\r\n\r\n%1\r\n\r\nvoor onthouden beeldarchief layout instellingen niet opslaan.\r\n"
    "(waarschijnlijk fout/instelling in virusscanner Kaspersky of AVG)\r\n"
    "Pas evt. de instellingen van uw virusscanner aan.");

// Both placeholders must be filled by one arg(a, b) call, which replaces them in a single pass;
// chained calls could mistake a "%1" inside a path for a placeholder.
const QString kUserLayoutWarning = QStringLiteral(
    "Kan bestand:\r\n\r\n%1\r\n\r\n(object %2)\r\n\r\nvoor onthouden beeldarchief layout instellingen niet "
    "opslaan.\r\n(waarschijnlijk fout/instelling in virusscanner Kaspersky of AVG)\r\n"
    "Pas evt. de instellingen van uw virusscanner aan.");

QString withSep(const QString &folder)
{
    // An empty folder stays empty, because adding the slash would turn it into the root folder.
    if (folder.isEmpty() || folder.endsWith(QLatin1Char('/'))) return folder;
    return folder + QLatin1Char('/');
}

void ensureFolder(const QString &folder)
{
    // A failed mkpath is not reported here; callers notice it when they test the folder or open a
    // file in it.
    if (!folder.isEmpty() && !QFileInfo(folder).isDir()) QDir().mkpath(folder);
}

// --- report-link settings: "TPF0", class name, object name, then per
// property its name and value, closed by an empty list tag for the properties
// and one for the (absent) children.

// The link's settings: its stored, writable properties after QObject's own.
QList<QMetaProperty> streamedProperties(const QObject &link)
{
    QList<QMetaProperty> out;
    const QMetaObject *mo = link.metaObject();
    // Starting at QObject's own property count skips objectName, which SaveReportLinkToFile writes
    // separately in the header.
    for (int i = QObject::staticMetaObject.propertyCount(); i < mo->propertyCount(); ++i) {
        const QMetaProperty p = mo->property(i);
        if (p.isStored() && p.isWritable() && p.isReadable()) out << p;
    }
    return out;
}

void writeValue(TValueWriter &w, const QMetaProperty &p, const QVariant &v)
{
    // Enums and flags must be caught before the switch: their type id is not one of the integer
    // ids below, so they would be written as text, while loading expects a number.
    if (p.isEnumType() || p.isFlagType()) {
        w.WriteInteger(v.toLongLong());
        return;
    }
    switch (v.typeId()) {
    case QMetaType::Bool:
        w.WriteBoolean(v.toBool());
        break;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        w.WriteInteger(v.toLongLong());
        break;
    case QMetaType::Double:
    case QMetaType::Float:
        w.WriteFloat(v.toDouble());
        break;
    // Other types travel as text, and loading converts them back to the property's own type.
    default:
        w.WriteString(v.toString());
        break;
    }
}

// Brings the link to its defaults, so that settings a file does not mention do not keep their
// current values. The fallback leaves properties without a reset function unchanged.
void resetLink(QObject &link)
{
    const QMetaObject *mo = link.metaObject();
    // The lookup finds only methods known to the meta-object (slots, signals and invokables), and
    // the signature must be spelled exactly so, without spaces.
    const int m = mo->indexOfMethod("restoreDefaults()");
    if (m >= 0) {
        // A direct call finishes before this returns; a queued one could run later and wipe out
        // the values loaded from the file.
        mo->method(m).invoke(&link, Qt::DirectConnection);
        return;
    }
    for (const QMetaProperty &p : streamedProperties(link))
        if (p.isResettable()) p.reset(&link);
}

} // namespace

// --- folders

QString LayoutBaseFolder()
{
    // The setting is read only when RegForm exists; before that the roaming folder is used.
    const bool roaming =
        RegForm ? RegForm->Reg->ReadBool(QStringLiteral("cxPropertiesStoredRoaming"), true) : true;
    const QString folder = withSep(roaming ? RoamingFolder : LocalFolder);
    ensureFolder(folder);
    return folder;
}

QString GridLayoutFolder()
{
    const QString folder = LayoutBaseFolder() + QStringLiteral("gridviews/");
    ensureFolder(folder);
    return folder;
}

// --- grid layouts

void SaveGridLayout(const QString &name, const TGridView &view)
{
    const QString folder = GridLayoutFolder();
    // Without the folder nothing is saved and no message appears; the warning below is for a
    // failed write.
    if (!QFileInfo(folder).isDir()) return;
    const QString fileName = name + QStringLiteral(".ini");
    // A false result and an exception are treated alike, so either gives one warning.
    bool written = false;
    try {
        written = view.saveLayoutToFile(folder + fileName);
    } catch (const std::exception &) {
        written = false;
    }
    if (!written) MessageDlg(kLayoutWarning.arg(fileName), TMsgDlgType::mtWarning, mbOK);
}

void RestoreGridLayout(const QString &name, TGridView &view)
{
    try {
        view.restoreLayoutFromFile(GridLayoutFolder() + name + QStringLiteral(".ini"));
    } catch (const std::exception &) {
        // an unreadable layout leaves the view as it was
    }
}

// --- report-link settings

void SaveReportLinkToFile(const QObject &link, const QString &path)
{
    // The order written here is the order LoadReportLinkFromFile reads: signature, class name,
    // object name, name and value pairs, end tag. Change both together, or existing files become
    // unreadable.
    TValueWriter w;
    w.WriteSignature();
    w.WriteString(QString::fromLatin1(link.metaObject()->className()));
    w.WriteString(link.objectName());
    for (const QMetaProperty &p : streamedProperties(link)) {
        w.WriteString(QString::fromLatin1(p.name()));
        writeValue(w, p, p.read(&link));
    }
    w.WriteListEnd(); // end of the properties
    w.WriteListEnd(); // no children

    // QSaveFile writes to a temporary file and replaces the real one at commit, so an open, write
    // or commit that fails leaves the previous settings intact. The tests run left to right, so
    // commit is reached only after a complete write.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(w.Bytes()) != w.Bytes().size() || !file.commit())
        throw EQuivaneError(
            QStringLiteral("Kan bestand %1 niet schrijven:\r\n%2").arg(path, file.errorString()));
}

void LoadReportLinkFromFile(QObject &link, const QString &path)
{
    // A missing file returns before the reset, so the link keeps its present settings instead of
    // going to its defaults.
    if (!QFileInfo(path).isFile()) return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw EQuivaneError(QStringLiteral("Kan bestand %1 niet lezen:\r\n%2").arg(path, file.errorString()));

    // Read everything before the link changes, so a damaged file changes nothing.
    QList<std::pair<QString, QVariant>> values;
    try {
        TValueReader r(file.readAll());
        r.ReadSignature();
        // Both names are read only to move past them. They are not compared with the link, so what
        // gets loaded depends on matching property names alone.
        r.ReadString(); // class name
        r.ReadString(); // object name
        while (!r.EndOfList()) {
            const QString name = r.ReadString();
            values.append({name, r.ReadVariant()});
        }
        // Takes the end tag of the properties; the tag for the children after it is left unread.
        r.ReadListEnd();
    } catch (const EReadError &) {
        throw EQuivaneError(QStringLiteral("Ongeldig instellingenbestand:\r\n%1").arg(path));
    }

    // The reset must come after the file has been parsed and before the values are written, or it
    // would undo them.
    resetLink(link);
    const QMetaObject *mo = link.metaObject();
    for (const auto &[name, stored] : values) {
        const int i = mo->indexOfProperty(name.toLatin1().constData());
        // One test covers two cases: an unknown name gives -1 and QObject's objectName gives 0,
        // both below QObject's property count of 1.
        if (i < QObject::staticMetaObject.propertyCount())
            continue; // not (or no longer) a setting of the link
        const QMetaProperty p = mo->property(i);
        if (!p.isWritable() || !p.isStored()) continue;
        QVariant v = stored;
        if (p.isEnumType() || p.isFlagType()) {
            p.write(&link, v.toInt());
            continue;
        }
        // A value that cannot be converted is dropped, so the property stays as resetLink left it.
        if (v.convert(p.metaType())) p.write(&link, v);
    }
}

void StoreStdAndLoadUserLayout(QObject &link, const QString &name)
{
    // The standard file must be written before the user's file is loaded, or it would record the
    // user's choices and LoadStdLayout could not bring back the standard. A failed save only warns
    // and the user's file is still loaded; an error from that load goes on to the caller.
    const QString stdPath = LayoutBaseFolder() + name + QStringLiteral("Std.str");
    try {
        SaveReportLinkToFile(link, stdPath);
    } catch (const std::exception &) {
        MessageDlg(kLayoutWarning.arg(stdPath), TMsgDlgType::mtWarning, mbOK);
    }
    LoadReportLinkFromFile(link, LayoutBaseFolder() + name + QStringLiteral(".str"));
}

void LoadStdLayout(QObject &link, const QString &name)
{
    LoadReportLinkFromFile(link, LayoutBaseFolder() + name + QStringLiteral("Std.str"));
}

namespace {

// Lets the preview window work on a report link. It holds a reference and does not own the link,
// which must outlive the preview.
class TGridLinkPreviewSource : public TPreviewSource
{
public:
    explicit TGridLinkPreviewSource(TGridReportLink &link) : m_link(link) {}
    TPreparedReport &Pages() override { return m_link.PreparedPages(); }
    QString Title() const override { return m_link.ReportTitle; }
    bool Prepare(const TProgress &progress) override
    {
        m_link.Prepare();
        bool cancel = false;
        // Progress is reported once, after the pages are made, so the page count is final and the
        // cancel flag has nothing left to stop.
        if (progress) progress({100, m_link.PreparedPages().PageCount()}, cancel);
        return true;
    }
    bool Landscape() const override { return m_link.Landscape; }
    bool PageLayoutChanged(bool landscape, const QString &paper) override
    {
        // False means that nothing differs; true means the link was changed. The pages are not
        // prepared again here.
        if (landscape == m_link.Landscape && paper == m_link.Paper) return false;
        m_link.Landscape = landscape;
        m_link.Paper = paper;
        return true;
    }

private:
    TGridReportLink &m_link;
};

} // namespace

void PreviewGridReportLink(TGridReportLink &link)
{
    TQRQVPreviewInterface::ShowModal(std::make_unique<TGridLinkPreviewSource>(link));
}

bool SaveUserLayout(QObject &link, const QString &name)
{
    const QString path = LayoutBaseFolder() + name + QStringLiteral(".str");
    try {
        SaveReportLinkToFile(link, path);
        return true;
    } catch (const std::exception &) {
        MessageDlg(kUserLayoutWarning.arg(path, path), TMsgDlgType::mtWarning, mbOK);
        return false;
    }
}

// --- records and names

bool CopyRecordFields(TDataSet &target, TDataSet &source, const QString &keyFieldName,
                      const QString &locateFieldName, const QString &uniqueFieldName, const QString &sepStr,
                      const QStringList &excludedFields, bool postRecord)
{
    if (source.IsEmpty()) return false;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The destructor puts the cursor back on each way out, including the refused insert and a
    // thrown error.
    struct RestoreCursor
    {
        ~RestoreCursor() { QApplication::restoreOverrideCursor(); }
    } restoreCursor;

    if (!locateFieldName.isEmpty()) {
        source.CheckBrowseMode();
        // The key must be read before target.Insert(), which makes the new record the current one.
        const QVariant key = target.FieldByName(locateFieldName)->Value();
        source.Locate(locateFieldName, key);
    }

    target.Insert();
    if (target.State() == TDataSetState::dsBrowse) return false;
    try {
        for (TField *from : source.Fields()) {
            // Only stored fields are copied; calculated and lookup fields have another kind.
            if (from->FieldKind != TFieldKind::fkData || NameInList(from->FieldName, excludedFields))
                continue;
            // FindField gives null for a field that target lacks, which is then skipped, so the
            // two tables need not have the same fields.
            TField *to = target.FindField(from->FieldName);
            if (!to) continue;
            // Blobs and memos go as their bytes or text, everything else as its value.
            if (from->IsNull())
                to->Clear();
            else if (from->DataType == TFieldType::ftMemo)
                to->SetValue(from->AsString());
            else if (from->IsBlob())
                to->SetValue(from->AsBytes());
            else
                to->SetValue(from->Value());
        }
        // This must follow the copy loop, since the value just copied is the starting name. Taken
        // names are looked up in source, where the copied record itself holds that name, so a copy
        // of "Lijst" normally becomes "Lijst_1" when sepStr is "_".
        if (!uniqueFieldName.isEmpty() && !NameInList(uniqueFieldName, excludedFields)) {
            TField *unique = target.FieldByName(uniqueFieldName);
            unique->SetValue(
                UniqueStringFieldValue(uniqueFieldName, keyFieldName, sepStr, source, unique->Value()));
        }
        // Without postRecord the target stays in insert state, and the caller must post or cancel
        // it.
        if (postRecord) target.Post();
    } catch (...) {
        // Cancel only while the insert is still open; an error may arrive after the state has
        // changed.
        if (target.State() == TDataSetState::dsInsert) target.Cancel();
        throw;
    }
    return true;
}

QString UniqueStringFieldValue(const QString &fieldName, const QString &keyFieldName, const QString &sepStr,
                               TDataSet &table, const QVariant &initValue)
{
    table.DisableControls();
    // Pairs each DisableControls with an EnableControls, also when a lookup throws.
    struct Enable
    {
        TDataSet &t;
        ~Enable() { t.EnableControls(); }
    } enable{table};

    const TField *field = table.FieldByName(fieldName);
    // A field without a size puts no limit on the name.
    const int maxLength = field->Size > 0 ? field->Size : INT_MAX / 2;
    QVariant v = initValue;
    for (;;) {
        const QString text = v.toString();
        // A name is taken when the lookup returns a key, so keyFieldName must be a field that is
        // filled in each record.
        bool taken = !table.Lookup(fieldName, text, keyFieldName).isNull();
        if (!taken && text.isEmpty()) taken = !table.Lookup(fieldName, QVariant(), keyFieldName).isNull();
        if (!taken) return text;
        // Each round raises the number of the previous try: with "Lijst" and "Lijst_1" taken, the
        // third try is "Lijst_2". For a year, "Lijst 2024" is followed by "Lijst 2024_1" and then
        // "Lijst 2024_2".
        IncrementNameSuffix(v, sepStr, maxLength, true);
    }
}

void IncrementNameSuffix(QVariant &value, const QString &sepStr, int maxLength, bool stripDigits)
{
    QString base = value.toString();
    QString digits;
    // Without this step digits stays empty and the number is 0, so "Lijst_1" becomes "Lijst_1_1"
    // instead of "Lijst_2".
    if (stripDigits) {
        int cut = int(base.size());
        while (cut > 0 && base[cut - 1] >= QLatin1Char('0') && base[cut - 1] <= QLatin1Char('9'))
            --cut;
        digits = base.mid(cut);
        base.truncate(cut);
    }
    bool ok = false;
    const int n = digits.toInt(&ok); // 0 when empty or beyond 32 bits
    // 64 bits leave room for the increment: 2147483647 becomes 2147483648 without overflow.
    // Leading zeros are lost, so "Foto007" gives "Foto_8".
    const qint64 number = ok ? n : 0;

    QString suffix;
    // Only the number itself decides, so counting can run into this range: "Lijst_2000" becomes
    // "Lijst_2001", and the next step gives "Lijst_2001_1".
    if (number >= 2001 && number <= 2049)
        suffix = digits + sepStr + QStringLiteral("1"); // a year
    else
        suffix = QString::number(number + 1);

    if (!base.isEmpty() && (sepStr.isEmpty() || !base.endsWith(sepStr))) {
        // Room is kept for suffix and separator: with maxLength 8, "Lijstje" keeps 8 - 1 - 1 = 6
        // characters and becomes "Lijstj_1".
        const qint64 keep = qint64(maxLength) - suffix.size() - sepStr.size();
        base.truncate(keep > 0 ? int(keep) : 0);
        // A year suffix such as "2024_1" already contains the separator, so "Lijst " is joined to
        // it directly. An empty sepStr counts as contained and adds nothing.
        if (!suffix.contains(sepStr)) base += sepStr;
    } else {
        // The base is empty or already ends in the separator, or there is none, so only the suffix
        // needs room. Shortening can remove that separator: with maxLength 7, "Lijst_9" becomes
        // "Lijst10".
        const qint64 keep = qint64(maxLength) - suffix.size();
        base.truncate(keep > 0 ? int(keep) : 0);
    }
    value = QString(base + suffix);
}

bool NameInList(const QString &name, const QStringList &names)
{
    return names.contains(name, Qt::CaseInsensitive);
}

// --- files

namespace {

QStringList matchingFiles(const QString &folder, const QString &mask)
{
    // "*.*" stands for every file, also one without an extension.
    const QString filter = mask == QLatin1String("*.*") ? QStringLiteral("*") : mask;
    QDir dir(folder);
    // Hidden and system files must be asked for, or QDir leaves them out. Subfolders are not
    // searched. The names are gathered before the callers delete or copy, so their changes do not
    // disturb the loop.
    return dir.entryList({filter}, QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

} // namespace

void DeleteFilesByMask(const QString &folder, const QString &mask)
{
    const QDir dir(folder);
    for (const QString &name : matchingFiles(folder, mask))
        QFile::remove(dir.filePath(name));
}

int CopyFilesByMask(const QString &sourceFolder, const QString &destinationFolder, const QString &mask,
                    bool overwrite)
{
    const QDir src(sourceFolder);
    const QDir dst(destinationFolder);
    int copied = 0;
    for (const QString &name : matchingFiles(sourceFolder, mask)) {
        const QString target = dst.filePath(name);
        if (QFileInfo::exists(target)) {
            if (!overwrite) continue;
            // QFile::copy refuses to replace an existing file, so the old one has to go first.
            QFile::remove(target);
        }
        // A failed copy is skipped and only shows as a lower count. The destination folder is not
        // created here, so it must exist.
        if (QFile::copy(src.filePath(name), target)) ++copied;
    }
    return copied;
}
