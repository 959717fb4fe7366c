/*
 * Stores named settings under a key built from company, application and version, and copies whole
 * keys to and from INI files. Every read or write opens the key through one shared registry object
 * and closes it again, so a change of root or Version takes effect at the next call. Reads fall
 * back to a default and swallow errors, while writes throw. Export turns each value into a line
 * with name, kind and text, and import parses that same form. MoveVersion joins the two by
 * exporting under the old version and importing under the current one.
 */
#include "components/PXReg.h"

#include "platform/format/FormatSettings.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryFile>
#include <QtDebug>
#include <algorithm>

namespace {

// Text values are written raw unless that would not read back the same: a
// value with blanks (or other white space) at either end, with a control
// character such as a line break, or enclosed in double quotes is written in
// double quotes with \\ \" \r \n \t and \xHH escapes inside.
bool needsQuoting(const QString &s)
{
    if (s.isEmpty()) return false;
    if (s != s.trimmed()) return true;
    // Text that already has quotes around it must get another pair, or decodeIniText would strip
    // its own. A single quote character stays raw, and the decoder leaves it alone because it is
    // shorter than 2.
    if (s.size() >= 2 && s.startsWith(QLatin1Char('"')) && s.endsWith(QLatin1Char('"'))) return true;
    return std::any_of(s.begin(), s.end(), [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; });
}

// A value such as "x" with its quotes becomes "\"x\"", while plain text passes unchanged, even
// with backslashes in it. Escapes therefore count only inside an enclosing pair of quotes.
QString encodeIniText(const QString &s)
{
    if (!needsQuoting(s)) return s;
    QString out;
    out.reserve(s.size() + 2);
    out += QLatin1Char('"');
    for (QChar c : s) {
        switch (c.unicode()) {
        case '\\':
            out += QStringLiteral("\\\\");
            break;
        case '"':
            out += QStringLiteral("\\\"");
            break;
        case '\r':
            out += QStringLiteral("\\r");
            break;
        case '\n':
            out += QStringLiteral("\\n");
            break;
        case '\t':
            out += QStringLiteral("\\t");
            break;
        default:
            // Two hex digits are enough because only codes below 0x20 and 0x7F get here; code 1
            // becomes \x01. Letters beyond ASCII are written as they are.
            if (c.unicode() < 0x20 || c.unicode() == 0x7F)
                out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    out += QLatin1Char('"');
    return out;
}

int hexDigit(QChar c)
{
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    return -1;
}

// Inverse of encodeIniText; text not in double quotes is taken as it is. An
// unknown escape stays as written.
QString decodeIniText(const QString &s)
{
    // Raw text must come back unchanged, so backslashes in it are not treated as escapes.
    if (s.size() < 2 || !s.startsWith(QLatin1Char('"')) || !s.endsWith(QLatin1Char('"'))) return s;
    const QString inner = s.mid(1, s.size() - 2);
    QString out;
    out.reserve(inner.size());
    for (qsizetype i = 0; i < inner.size(); ++i) {
        const QChar c = inner[i];
        // A backslash at the very end has nothing to escape and is kept.
        if (c != QLatin1Char('\\') || i + 1 >= inner.size()) {
            out += c;
            continue;
        }
        const QChar n = inner[i + 1];
        switch (n.unicode()) {
        case '\\':
        case '"':
            out += n;
            ++i;
            break;
        case 'r':
            out += QLatin1Char('\r');
            ++i;
            break;
        case 'n':
            out += QLatin1Char('\n');
            ++i;
            break;
        case 't':
            out += QLatin1Char('\t');
            ++i;
            break;
        case 'x':
            // Both digits must be present and valid. For \x1F the code is 1 * 16 + 15 = 31, and
            // the 3 added here plus the loop's own step skip all four characters.
            if (i + 3 < inner.size() && hexDigit(inner[i + 2]) >= 0 && hexDigit(inner[i + 3]) >= 0) {
                out += QChar(ushort(hexDigit(inner[i + 2]) * 16 + hexDigit(inner[i + 3])));
                i += 3;
            } else {
                // Only the backslash is copied; the x and what follows are handled as ordinary
                // text in the next rounds.
                out += c;
            }
            break;
        default:
            out += c;
        }
    }
    return out;
}

// A name that cannot be an INI key ("Name [kind] ") and read back as itself.
bool exportableName(const QString &name)
{
    // True means the name can be used. A leading bracket would look like a section header, an
    // equals sign would end the key too early and a line break would split the line.
    const QString t = name.trimmed();
    return !t.isEmpty() && !t.startsWith(QLatin1Char('[')) && !name.contains(QLatin1Char('=')) &&
           !name.contains(QLatin1Char('\r')) && !name.contains(QLatin1Char('\n'));
}

// Inverse of RegDataTypeName, found by comparing with each name, case-sensitively. Other text
// gives rdUnknown, which the import skips.
TRegDataType typeFromName(const QString &s)
{
    for (TRegDataType t : {TRegDataType::rdUnknown, TRegDataType::rdString, TRegDataType::rdExpandString,
                           TRegDataType::rdInteger, TRegDataType::rdBinary})
        if (s == RegDataTypeName(t)) return t;
    return TRegDataType::rdUnknown;
}

// Section used by MoveVersion for both the export and the import.
const QString kMoveSection = QStringLiteral("SettingsHKCU");

} // namespace

QString RegDataTypeName(TRegDataType type)
{
    switch (type) {
    case TRegDataType::rdString:
        return QStringLiteral("rdString");
    case TRegDataType::rdExpandString:
        return QStringLiteral("rdExpandString");
    case TRegDataType::rdInteger:
        return QStringLiteral("rdInteger");
    case TRegDataType::rdBinary:
        return QStringLiteral("rdBinary");
    case TRegDataType::rdUnknown:
        break;
    }
    return QStringLiteral("rdUnknown");
}

TPXRegistry::TPXRegistry(QObject *owner) : QObject(owner), AppReg(std::make_unique<TRegistry>()) {}

TPXRegistry::~TPXRegistry() = default;

TRegistryHive TPXRegistry::AppRootKey() const
{
    // Any root other than the current user is reported as the local machine.
    return AppReg->RootKey() == TRegRoot::CurrentUser ? TRegistryHive::rhCurrentUser
                                                      : TRegistryHive::rhLocalMachine;
}

void TPXRegistry::setAppRootKey(TRegistryHive hive)
{
    AppReg->SetRootKey(hive == TRegistryHive::rhCurrentUser ? TRegRoot::CurrentUser : TRegRoot::LocalMachine);
}

QString TPXRegistry::keyPath() const
{
    // Empty parts are left out along with their slash: company X and version 2 without an
    // application give Software/X/2.
    QString p = QStringLiteral("Software/") + Company;
    if (!ApplicName.isEmpty()) p += QLatin1Char('/') + ApplicName;
    if (!Version.isEmpty()) p += QLatin1Char('/') + Version;
    return p;
}

// Common path of all typed reads; the caller's function only fetches the value from the opened
// key. Whatever goes wrong inside, the caller gets defResult, and the registry object ends up
// closed and on its old root.
template <typename T, typename R> T TPXRegistry::typedRead(const QString &name, T defResult, R read)
{
    const TRegRoot root = AppReg->RootKey();
    T result = defResult;
    try {
        AppReg->CloseKey();
        if (AppReg->OpenKeyReadOnly(keyPath()) && AppReg->ValueExists(name)) {
            // Taken only if the key opens and holds the value. A missing value in an existing key
            // also leads to the local machine branch.
            result = read(*AppReg, name);
        } else if (RevertHKCUtoHKLMifnotfound && root == TRegRoot::CurrentUser) {
            // The fallback applies only when the search began at the current user. It switches the
            // shared object to the other root, which the end of the method must undo.
            AppReg->CloseKey();
            AppReg->SetRootKey(TRegRoot::LocalMachine);
            if (AppReg->OpenKeyReadOnly(keyPath()) && AppReg->ValueExists(name)) result = read(*AppReg, name);
        }
    } catch (const ERegistryException &) {
        // missing or of another kind (a damaged hive reads as empty)
        result = defResult;
    } catch (const std::exception &e) {
        qWarning("Setting \"%s\" cannot be read: %s", qPrintable(name), e.what());
        result = defResult;
    }
    // Both the normal and the error path arrive here. Without restoring the root, later writes
    // would go to the local machine after a fallback.
    AppReg->CloseKey();
    AppReg->SetRootKey(root);
    return result;
}

// Common path of all typed writes. It creates the key if needed and uses the current root only,
// with no fallback like the one for reads.
template <typename W> void TPXRegistry::typedWrite(const QString &name, W write)
{
    AppReg->CloseKey();
    if (!AppReg->OpenKey(keyPath(), true)) {
        // A setting that cannot be stored must not get lost unseen.
        QString path = keyPath();
        path.replace(QLatin1Char('/'), QLatin1Char('\\'));
        // The arg call with three texts replaces all markers in one pass, so a percent sign in the
        // setting's name cannot disturb the other two.
        throw EQuivaneError(
            QStringLiteral("Error REG 1"),
            QStringLiteral("De instelling \"%1\" kan niet worden opgeslagen: de sleutel %2\\%3 kan "
                           "niet worden geopend of aangemaakt.")
                .arg(name, TRegistry::RootName(AppReg->RootKey()), path));
    }
    try {
        write(*AppReg);
    } catch (...) {
        // The key is closed before the error goes on to the caller, so a failed write leaves no
        // key open.
        AppReg->CloseKey();
        throw;
    }
    AppReg->CloseKey();
}

bool TPXRegistry::ReadBool(const QString &name, bool defResult)
{
    return typedRead(name, defResult, [](TRegistry &r, const QString &n) { return r.ReadBool(n); });
}

// A date is kept as its plain number, so it shares its stored form with ReadFloat and WriteFloat.
TDateTime TPXRegistry::ReadDateTime(const QString &name, TDateTime defResult)
{
    return typedRead(name, defResult,
                     [](TRegistry &r, const QString &n) { return TDateTime(r.ReadFloat(n)); });
}

double TPXRegistry::ReadFloat(const QString &name, double defResult)
{
    return typedRead(name, defResult, [](TRegistry &r, const QString &n) { return r.ReadFloat(n); });
}

int TPXRegistry::ReadInteger(const QString &name, int defResult)
{
    return typedRead(name, defResult, [](TRegistry &r, const QString &n) { return int(r.ReadInteger(n)); });
}

QString TPXRegistry::ReadString(const QString &name, const QString &defResult)
{
    return typedRead(name, defResult, [](TRegistry &r, const QString &n) { return r.ReadString(n); });
}

void TPXRegistry::WriteBool(const QString &name, bool value)
{
    typedWrite(name, [&](TRegistry &r) { r.WriteBool(name, value); });
}

void TPXRegistry::WriteDateTime(const QString &name, TDateTime value)
{
    typedWrite(name, [&](TRegistry &r) { r.WriteFloat(name, value.value); });
}

void TPXRegistry::WriteFloat(const QString &name, double value)
{
    typedWrite(name, [&](TRegistry &r) { r.WriteFloat(name, value); });
}

void TPXRegistry::WriteInteger(const QString &name, int value)
{
    typedWrite(name, [&](TRegistry &r) { r.WriteInteger(name, value); });
}

void TPXRegistry::WriteString(const QString &name, const QString &value)
{
    typedWrite(name, [&](TRegistry &r) { r.WriteString(name, value); });
}

void TPXRegistry::WriteExpandString(const QString &name, const QString &value)
{
    typedWrite(name, [&](TRegistry &r) { r.WriteExpandString(name, value); });
}

void TPXRegistry::WriteBinaryData(const QString &name, const void *buffer, int bufSize)
{
    // QByteArray takes a negative size to mean text up to a zero byte, so a negative size is
    // turned into 0 and gives an empty value.
    const QByteArray bytes(static_cast<const char *>(buffer), std::max(bufSize, 0));
    typedWrite(name, [&](TRegistry &r) { r.WriteBinaryData(name, bytes); });
}

// Unlike the writes, this logs an EQuivaneError and returns false. False therefore covers a failed
// opening as well as a failed deletion.
bool TPXRegistry::DeleteValue(const QString &name)
{
    bool deleted = false;
    try {
        AppReg->CloseKey();
        if (AppReg->OpenKey(keyPath(), true)) deleted = AppReg->DeleteValue(name);
    } catch (const EQuivaneError &e) {
        qWarning("%s", qPrintable(e.message()));
        deleted = false;
    }
    AppReg->CloseKey();
    return deleted;
}

bool TPXRegistry::ValueExists(const QString &name)
{
    AppReg->CloseKey();
    // Looks at the current root only. A read may still find a value in the local machine for which
    // this returns false.
    const bool exists = AppReg->OpenKeyReadOnly(keyPath()) && AppReg->ValueExists(name);
    AppReg->CloseKey();
    return exists;
}

QString TPXRegistry::ValueLine::line() const
{
    // A typed value looks like Width [rdInteger] =12, the form the import parses. A value whose
    // kind could not be found out is listed by its name alone.
    if (!typed) return name;
    return name + QStringLiteral(" [") + RegDataTypeName(type) + QStringLiteral("] =") + text;
}

bool TPXRegistry::collectValues(QList<ValueLine> &values)
{
    values.clear();
    AppReg->CloseKey();
    if (!AppReg->OpenKeyReadOnly(keyPath())) return false;
    const QStringList names = AppReg->GetValueNames();
    // The names are fetched first and each value then opens the key anew, so an error on one value
    // does not affect the next.
    AppReg->CloseKey();
    for (const QString &name : names) {
        ValueLine v;
        v.name = name;
        try {
            int size = 0;
            if (AppReg->OpenKeyReadOnly(keyPath()) && AppReg->GetDataInfo(name, v.type, size)) {
                // Set as soon as the kind is known. A failure while reading the content afterwards
                // keeps the kind and leaves the text empty.
                v.typed = true;
                switch (v.type) {
                case TRegDataType::rdString:
                case TRegDataType::rdExpandString:
                    v.text = AppReg->ReadString(name);
                    break;
                case TRegDataType::rdInteger:
                    v.text = QString::number(AppReg->ReadInteger(name));
                    break;
                case TRegDataType::rdBinary:
                    // Only an 8-byte number is ours; other binary data shows as unknown.
                    if (size == int(sizeof(double)))
                        v.text = FloatToStr(AppReg->ReadFloat(name), UserDefaultFormatSettings());
                    else
                        v.type = TRegDataType::rdUnknown;
                    break;
                case TRegDataType::rdUnknown:
                    break;
                }
            }
        } catch (const EQuivaneError &) {
            // One unreadable value does not end the listing; it stays in the list without text.
            v.text.clear();
        }
        AppReg->CloseKey();
        values.append(v);
    }
    return true;
}

bool TPXRegistry::GetValueList(QStringList &valueList)
{
    QList<ValueLine> values;
    // Cleared first, so the list is empty when the key cannot be opened.
    valueList.clear();
    if (!collectValues(values)) return false;
    for (const ValueLine &v : std::as_const(values))
        valueList.append(v.line());
    return true;
}

bool TPXRegistry::WriteRegValuesToIniFile(const QString &section, TIniFile &anIniFile)
{
    QList<ValueLine> values;
    if (!collectValues(values)) return false;
    // Sorted by the whole line, ignoring case, so the INI order does not depend on the order in
    // which the registry returns the names.
    std::stable_sort(values.begin(), values.end(), [](const ValueLine &a, const ValueLine &b) {
        return a.line().compare(b.line(), Qt::CaseInsensitive) < 0;
    });
    anIniFile.BeginUpdate();
    try {
        for (const ValueLine &v : std::as_const(values)) {
            // Without a kind the import could not restore the value, so it is left out.
            if (!v.typed) continue;
            if (!exportableName(v.name)) {
                qWarning("Setting \"%s\" has a name that cannot be exported",
                         qPrintable(v.name.simplified()));
                continue;
            }
            // The key ends in a blank, so joined with the equals sign it gives the same form as
            // ValueLine::line.
            const QString key =
                v.name + QStringLiteral(" [") + RegDataTypeName(v.type) + QStringLiteral("] ");
            const bool isText = v.type == TRegDataType::rdString || v.type == TRegDataType::rdExpandString;
            // Only texts can hold blanks at the ends or control characters; numbers go out as they
            // are.
            anIniFile.WriteString(section, key, isText ? encodeIniText(v.text) : v.text);
        }
    } catch (...) {
        // BeginUpdate needs its EndUpdate after an error too. A second error from EndUpdate is
        // dropped so that the caller sees the first one.
        try {
            anIniFile.EndUpdate();
        } catch (...) {
        }
        throw;
    }
    anIniFile.EndUpdate();
    return true;
}

bool TPXRegistry::WriteRegValuesToIniFile(const QString &section, const QString &iniFileName)
{
    TIniFile ini(iniFileName);
    return WriteRegValuesToIniFile(section, ini);
}

void TPXRegistry::ReadRegValuesFromIniFile(const QString &section, TIniFile &anIniFile,
                                           bool overWriteExisting, const QStringList *excludeList)
{
    // A missing section is not an error and changes nothing.
    if (!anIniFile.SectionExists(section)) return;
    QStringList lines;
    anIniFile.ReadSectionValues(section, lines);
    // All values in one write; an error part-way writes none.
    TSettingsUpdate update(TRegistry::HiveOf(AppReg->RootKey()));
    for (const QString &line : std::as_const(lines)) {
        // The name ends at the first blank. In Width [rdInteger] =12 the blank is at 5, the
        // brackets at 6 and 16 and the equals sign at 18, which gives Width, rdInteger and 12.
        const qsizetype blank = line.indexOf(QLatin1Char(' '));
        const QString name = blank > 0 ? line.left(blank).trimmed() : QString();
        // A line without a name never writes the key's unnamed value.
        if (name.isEmpty()) continue;
        // Without overwriting, a value already present under the current root wins over the file.
        if (!overWriteExisting && ValueExists(name)) continue;
        if (excludeList && excludeList->contains(name, Qt::CaseInsensitive)) continue;
        const qsizetype open = line.indexOf(QLatin1Char('['));
        const qsizetype close = line.indexOf(QLatin1Char(']'));
        // Covers a missing opening bracket, a missing closing one and the two in the wrong order.
        if (open < 0 || close < open) continue;
        const TRegDataType type = typeFromName(line.mid(open + 1, close - open - 1));
        // The search starts behind the kind, so the first equals sign there is the separator and
        // later ones belong to the text.
        const qsizetype eq = line.indexOf(QLatin1Char('='), close);
        // Trimming cannot harm exported texts with blanks at the ends, because those blanks lie
        // inside the quotes.
        const QString text = eq < 0 ? QString() : line.mid(eq + 1).trimmed();
        switch (type) {
        case TRegDataType::rdString:
            WriteString(name, decodeIniText(text));
            break;
        case TRegDataType::rdExpandString:
            WriteExpandString(name, decodeIniText(text));
            break;
        case TRegDataType::rdInteger:
            // Text that is no integer is stored as 0.
            WriteInteger(name, StrToIntDef(text, 0));
            break;
        case TRegDataType::rdBinary: {
            const TFormatSettings &fs = UserDefaultFormatSettings();
            double d = 0.0;
            if (!TryStrToFloat(text, d, fs)) {
                // Written on a machine with the other decimal separator.
                QString repaired = text;
                // The last comma or point is taken as the decimal separator and replaced by the
                // local one: 3,14 becomes 3.14 where the point is in use. If that cannot be read
                // either, the value is 0.
                const qsizetype sep =
                    std::max(repaired.lastIndexOf(QLatin1Char(',')), repaired.lastIndexOf(QLatin1Char('.')));
                if (sep >= 0) repaired[sep] = fs.DecimalSeparator;
                if (!TryStrToFloat(repaired, d, fs)) d = 0.0;
            }
            // The export gives kind rdBinary a text only for 8-byte numbers, so here it is written
            // back as a floating-point number.
            WriteFloat(name, d);
            break;
        }
        case TRegDataType::rdUnknown:
            break;
        }
    }
    update.commit();
}

void TPXRegistry::ReadRegValuesFromIniFile(const QString &section, const QString &iniFileName,
                                           bool overWriteExisting, const QStringList *excludeList)
{
    TIniFile ini(iniFileName);
    ReadRegValuesFromIniFile(section, ini, overWriteExisting, excludeList);
}

// Copies the settings of an older version into the current one; the old key keeps its values.
// Returns false if the old key cannot be opened.
bool TPXRegistry::MoveVersion(const QString &oldVersion)
{
    // A file of our own, so that no stale or foreign file is read in.
    QTemporaryFile tmp(QDir::tempPath() + QStringLiteral("/QVregmove-XXXXXX.ini"));
    if (!tmp.open())
        throw EQuivaneError(QStringLiteral("Error REG 4"),
                            QStringLiteral("Tijdelijk bestand in \"%1\" kan niet worden aangemaakt.")
                                .arg(QDir::toNativeSeparators(QDir::tempPath())));
    const QString fileName = tmp.fileName();
    // Closed so that the INI object can open the file by its name; the temporary file object keeps
    // the name reserved until the end.
    tmp.close();

    const QString current = Version;
    // Restores Version on every way out, also on the early return and on an exception, because
    // keyPath depends on it.
    const auto restore = qScopeGuard([&] {
        Version = current;
        AppReg->CloseKey();
        QFile::remove(fileName);
    });
    // Declared after the guard, so it is destroyed before the guard removes the file.
    TIniFile ini(fileName);
    // From here the export reads the old version's key. Version must be set back before the
    // import, or the values would be written where they came from.
    Version = oldVersion;
    if (!WriteRegValuesToIniFile(kMoveSection, ini)) return false;
    Version = current;
    // Passing false for overwriting keeps settings that the current version already has.
    ReadRegValuesFromIniFile(kMoveSection, ini, false, nullptr);
    return true;
}
