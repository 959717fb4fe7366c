#include "core/QVglobalDmodRoutines.h"

#include "core/QVglobal.h"
#include "core/RegForm.h"
#include "platform/dataset/DataSet.h"
#include "platform/grid/GridView.h"
#include "platform/base/Errors.h"
#include "platform/ui/Message.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QSaveFile>
#include <algorithm>
#include <climits>
#include <cfloat>
#include <cstring>

namespace {

const QString kLayoutWarning = QStringLiteral(
    "Kan bestand:\r\n\r\n%1\r\n\r\nvoor onthouden beeldarchief layout instellingen niet opslaan.\r\n"
    "(waarschijnlijk fout/instelling in virusscanner Kaspersky of AVG)\r\n"
    "Pas evt. de instellingen van uw virusscanner aan.");

const QString kUserLayoutWarning = QStringLiteral(
    "Kan bestand:\r\n\r\n%1\r\n\r\n(object %2)\r\n\r\nvoor onthouden beeldarchief layout instellingen niet "
    "opslaan.\r\n(waarschijnlijk fout/instelling in virusscanner Kaspersky of AVG)\r\n"
    "Pas evt. de instellingen van uw virusscanner aan.");

QString withSep(const QString &folder)
{
    if (folder.isEmpty() || folder.endsWith(QLatin1Char('/'))) return folder;
    return folder + QLatin1Char('/');
}

void ensureFolder(const QString &folder)
{
    if (!folder.isEmpty() && !QFileInfo(folder).isDir()) QDir().mkpath(folder);
}

// --- component stream
//
// "TPF0", class name, object name, then per property its name and value,
// closed by an empty list tag for the properties and one for the (absent)
// children. Values carry a type tag:
enum : quint8
{
    vaNull = 0,
    vaInt8 = 2,
    vaInt16 = 3,
    vaInt32 = 4,
    vaExtended = 5,
    vaString = 6,
    vaFalse = 8,
    vaTrue = 9,
    vaLString = 12,
    vaWString = 18,
    vaInt64 = 19,
    vaUTF8String = 20,
    vaDouble = 21,
};

static_assert(LDBL_MANT_DIG == 64, "the stream's float is the 80-bit extended type");

const QByteArray kSignature = QByteArrayLiteral("TPF0");

class TStreamWriter
{
public:
    QByteArray bytes;

    void tag(quint8 t) { bytes.append(char(t)); }
    template <typename T> void raw(T v)
    {
        char b[sizeof(T)];
        std::memcpy(b, &v, sizeof(T)); // little-endian machine
        bytes.append(b, sizeof(T));
    }
    void integer(qint64 v)
    {
        if (v >= -128 && v <= 127) {
            tag(vaInt8);
            raw(qint8(v));
        } else if (v >= -32768 && v <= 32767) {
            tag(vaInt16);
            raw(qint16(v));
        } else if (v >= INT32_MIN && v <= INT32_MAX) {
            tag(vaInt32);
            raw(qint32(v));
        } else {
            tag(vaInt64);
            raw(qint64(v));
        }
    }
    void floating(long double v)
    {
        tag(vaExtended);
        char b[sizeof(long double)];
        std::memcpy(b, &v, sizeof(long double));
        bytes.append(b, 10);
    }
    void boolean(bool v) { tag(v ? vaTrue : vaFalse); }
    void text(const QString &s)
    {
        const QByteArray utf8 = s.toUtf8();
        if (!s.isEmpty() && utf8.size() < 2 * s.size()) {
            const bool ascii = std::all_of(utf8.begin(), utf8.end(), [](char c) { return quint8(c) < 128; });
            if (!ascii) {
                tag(vaUTF8String);
                raw(qint32(utf8.size()));
            } else if (utf8.size() <= 255) {
                tag(vaString);
                raw(quint8(utf8.size()));
            } else {
                tag(vaLString);
                raw(qint32(utf8.size()));
            }
            bytes.append(utf8);
            return;
        }
        tag(vaWString);
        raw(qint32(s.size()));
        for (QChar c : s)
            raw(quint16(c.unicode()));
    }
};

class TStreamReader
{
public:
    TStreamReader(const QByteArray &bytes, const QString &path) : m_bytes(bytes), m_path(path) {}

    bool atEnd() const { return m_pos >= m_bytes.size(); }
    quint8 peekTag() const
    {
        need(1);
        return quint8(m_bytes[m_pos]);
    }
    quint8 tag()
    {
        const quint8 t = peekTag();
        ++m_pos;
        return t;
    }
    QByteArray take(qint64 n)
    {
        need(n);
        const QByteArray out = m_bytes.mid(m_pos, n);
        m_pos += n;
        return out;
    }
    template <typename T> T raw()
    {
        T v;
        const QByteArray b = take(sizeof(T));
        std::memcpy(&v, b.constData(), sizeof(T));
        return v;
    }
    bool startsWith(const QByteArray &signature)
    {
        if (m_bytes.size() < signature.size() || m_bytes.left(signature.size()) != signature) return false;
        m_pos = signature.size();
        return true;
    }

    // Any value, as a QVariant of its own kind.
    QVariant value()
    {
        const quint8 t = tag();
        switch (t) {
        case vaInt8:
            return qint64(raw<qint8>());
        case vaInt16:
            return qint64(raw<qint16>());
        case vaInt32:
            return qint64(raw<qint32>());
        case vaInt64:
            return raw<qint64>();
        case vaExtended: {
            long double v = 0;
            const QByteArray b = take(10);
            std::memcpy(&v, b.constData(), 10);
            return double(v);
        }
        case vaDouble:
            return raw<double>();
        case vaFalse:
            return false;
        case vaTrue:
            return true;
        case vaString:
            return QString::fromUtf8(take(raw<quint8>()));
        case vaLString:
        case vaUTF8String:
            return QString::fromUtf8(take(length()));
        case vaWString: {
            const qint64 n = length();
            const QByteArray b = take(2 * n);
            QString s(n, Qt::Uninitialized);
            std::memcpy(s.data(), b.constData(), size_t(2 * n));
            return s;
        }
        default:
            fail();
        }
    }
    QString text()
    {
        const QVariant v = value();
        if (v.typeId() != QMetaType::QString) fail();
        return v.toString();
    }

    [[noreturn]] void fail() const
    {
        throw EQuivaneError(QStringLiteral("Ongeldig instellingenbestand:\r\n%1").arg(m_path));
    }

private:
    qint64 length()
    {
        const qint32 n = raw<qint32>();
        if (n < 0) fail();
        return n;
    }
    void need(qint64 n) const
    {
        if (n < 0 || m_pos + n > m_bytes.size()) fail();
    }

    QByteArray m_bytes;
    QString m_path;
    qint64 m_pos = 0;
};

// The link's settings: its stored, writable properties after QObject's own.
QList<QMetaProperty> streamedProperties(const QObject &link)
{
    QList<QMetaProperty> out;
    const QMetaObject *mo = link.metaObject();
    for (int i = QObject::staticMetaObject.propertyCount(); i < mo->propertyCount(); ++i) {
        const QMetaProperty p = mo->property(i);
        if (p.isStored() && p.isWritable() && p.isReadable()) out << p;
    }
    return out;
}

void writeValue(TStreamWriter &w, const QMetaProperty &p, const QVariant &v)
{
    if (p.isEnumType() || p.isFlagType()) {
        w.integer(v.toLongLong());
        return;
    }
    switch (v.typeId()) {
    case QMetaType::Bool:
        w.boolean(v.toBool());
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
        w.integer(v.toLongLong());
        break;
    case QMetaType::Double:
    case QMetaType::Float:
        w.floating(v.toDouble());
        break;
    default:
        w.text(v.toString());
        break;
    }
}

void resetLink(QObject &link)
{
    const QMetaObject *mo = link.metaObject();
    const int m = mo->indexOfMethod("restoreDefaults()");
    if (m >= 0) {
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
    if (!QFileInfo(folder).isDir()) return;
    const QString fileName = name + QStringLiteral(".ini");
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
    TStreamWriter w;
    w.bytes = kSignature;
    w.text(QString::fromLatin1(link.metaObject()->className()));
    w.text(link.objectName());
    for (const QMetaProperty &p : streamedProperties(link)) {
        w.text(QString::fromLatin1(p.name()));
        writeValue(w, p, p.read(&link));
    }
    w.tag(vaNull); // end of the properties
    w.tag(vaNull); // no children

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(w.bytes) != w.bytes.size() || !file.commit())
        throw EQuivaneError(
            QStringLiteral("Kan bestand %1 niet schrijven:\r\n%2").arg(path, file.errorString()));
}

void LoadReportLinkFromFile(QObject &link, const QString &path)
{
    if (!QFileInfo(path).isFile()) return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw EQuivaneError(QStringLiteral("Kan bestand %1 niet lezen:\r\n%2").arg(path, file.errorString()));
    TStreamReader r(file.readAll(), path);
    if (!r.startsWith(kSignature)) r.fail();
    r.text(); // class name
    r.text(); // object name

    // Read everything before the link changes, so a damaged file changes nothing.
    QList<std::pair<QString, QVariant>> values;
    while (r.peekTag() != vaNull) {
        const QString name = r.text();
        values.append({name, r.value()});
    }
    r.tag();

    resetLink(link);
    const QMetaObject *mo = link.metaObject();
    for (const auto &[name, stored] : values) {
        const int i = mo->indexOfProperty(name.toLatin1().constData());
        if (i < QObject::staticMetaObject.propertyCount())
            continue; // not (or no longer) a setting of the link
        const QMetaProperty p = mo->property(i);
        if (!p.isWritable() || !p.isStored()) continue;
        QVariant v = stored;
        if (p.isEnumType() || p.isFlagType()) {
            p.write(&link, v.toInt());
            continue;
        }
        if (v.convert(p.metaType())) p.write(&link, v);
    }
}

void StoreStdAndLoadUserLayout(QObject &link, const QString &name)
{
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
    struct RestoreCursor
    {
        ~RestoreCursor() { QApplication::restoreOverrideCursor(); }
    } restoreCursor;

    if (!locateFieldName.isEmpty()) {
        source.CheckBrowseMode();
        const QVariant key = target.FieldByName(locateFieldName)->Value();
        source.Locate(locateFieldName, key);
    }

    target.Insert();
    if (target.State() == TDataSetState::dsBrowse) return false;
    try {
        for (TField *from : source.Fields()) {
            if (from->FieldKind != TFieldKind::fkData || NameInList(from->FieldName, excludedFields))
                continue;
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
        if (!uniqueFieldName.isEmpty() && !NameInList(uniqueFieldName, excludedFields)) {
            TField *unique = target.FieldByName(uniqueFieldName);
            unique->SetValue(
                UniqueStringFieldValue(uniqueFieldName, keyFieldName, sepStr, source, unique->Value()));
        }
        if (postRecord) target.Post();
    } catch (...) {
        if (target.State() == TDataSetState::dsInsert) target.Cancel();
        throw;
    }
    return true;
}

QString UniqueStringFieldValue(const QString &fieldName, const QString &keyFieldName, const QString &sepStr,
                               TDataSet &table, const QVariant &initValue)
{
    table.DisableControls();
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
        bool taken = !table.Lookup(fieldName, text, keyFieldName).isNull();
        if (!taken && text.isEmpty()) taken = !table.Lookup(fieldName, QVariant(), keyFieldName).isNull();
        if (!taken) return text;
        IncrementNameSuffix(v, sepStr, maxLength, true);
    }
}

void IncrementNameSuffix(QVariant &value, const QString &sepStr, int maxLength, bool stripDigits)
{
    QString base = value.toString();
    QString digits;
    if (stripDigits) {
        int cut = int(base.size());
        while (cut > 0 && base[cut - 1] >= QLatin1Char('0') && base[cut - 1] <= QLatin1Char('9'))
            --cut;
        digits = base.mid(cut);
        base.truncate(cut);
    }
    bool ok = false;
    const int n = digits.toInt(&ok); // 0 when empty or beyond 32 bits
    const qint64 number = ok ? n : 0;

    QString suffix;
    if (number >= 2001 && number <= 2049)
        suffix = digits + sepStr + QStringLiteral("1"); // a year
    else
        suffix = QString::number(number + 1);

    if (!base.isEmpty() && (sepStr.isEmpty() || !base.endsWith(sepStr))) {
        const qint64 keep = qint64(maxLength) - suffix.size() - sepStr.size();
        base.truncate(keep > 0 ? int(keep) : 0);
        if (!suffix.contains(sepStr)) base += sepStr;
    } else {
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
            QFile::remove(target);
        }
        if (QFile::copy(src.filePath(name), target)) ++copied;
    }
    return copied;
}
