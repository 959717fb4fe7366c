/*
 * Holds a position in a settings hive, made up of root, path, open flag and read-only flag, and
 * carries out typed reads and writes there. Opening a key turns the given path into a full one
 * with resolve() and stores it only on success. Typed reads then go through readValue() and check
 * the stored type, while typed writes go through writeValue(), which demands a key opened with
 * OpenKey(). The hive is looked up from the root on each call, so the object stores no reference
 * to it.
 */
#include "platform/registry/Registry.h"

#include <cstring>

namespace {

[[noreturn]] void throwReadError(const QString &name, const QString &why)
{
    throw ERegistryException(
        QStringLiteral("Error REG 3"),
        QStringLiteral("De instelling \"%1\" kan niet worden gelezen: %2.").arg(name, why));
}

} // namespace

TRegistry::TRegistry(TRegRoot root) : m_root(root) {}

void TRegistry::SetRootKey(TRegRoot root)
{
    // The stored path belongs to the old root; kept open, it would point at a key of the same name
    // in the other hive.
    CloseKey();
    m_root = root;
}

TSettingsHive &TRegistry::HiveOf(TRegRoot root)
{
    return root == TRegRoot::CurrentUser ? TSettingsHive::currentUser() : TSettingsHive::localMachine();
}

QString TRegistry::RootName(TRegRoot root)
{
    return root == TRegRoot::CurrentUser ? QStringLiteral("HKEY_CURRENT_USER")
                                         : QStringLiteral("HKEY_LOCAL_MACHINE");
}

// With "App" open, "Net" is taken as "App/Net" and "/Net" as a path from the root. With no key
// open, a relative path also starts at the root.
QString TRegistry::resolve(const QString &key) const
{
    const bool absolute = key.startsWith(QLatin1Char('/')) || key.startsWith(QLatin1Char('\\'));
    if (absolute || !m_open) return TSettingsHive::normalizedPath(key);
    return TSettingsHive::normalizedPath(m_path + QLatin1Char('/') + key);
}

bool TRegistry::OpenKey(const QString &key, bool canCreate)
{
    const QString path = resolve(key);
    TSettingsHive &h = hive();
    // Opening for writing fails on a hive that is not writable even when the key exists;
    // OpenKeyReadOnly() is the way to read there.
    if (!h.isWritable()) return false;
    try {
        if (!h.keyExists(path)) {
            if (!canCreate) return false;
            h.createKey(path);
        }
    } catch (const ERegistryException &) {
        // A failed creation is reported as false, like a missing key. The members are set only
        // below this point, which keeps the previous key open.
        return false;
    }
    m_path = path;
    m_open = true;
    m_readOnly = false;
    return true;
}

bool TRegistry::OpenKeyReadOnly(const QString &key)
{
    const QString path = resolve(key);
    if (!hive().keyExists(path)) return false;
    m_path = path;
    m_open = true;
    m_readOnly = true;
    return true;
}

// Read-only goes back to true, its initial value, so a closed object is never marked as writable.
void TRegistry::CloseKey()
{
    m_open = false;
    m_readOnly = true;
    m_path.clear();
}

bool TRegistry::KeyExists(const QString &key)
{
    return hive().keyExists(resolve(key));
}

bool TRegistry::DeleteKey(const QString &key)
{
    const QString path = resolve(key);
    // An empty path would mean the root itself, which is not deleted.
    if (path.isEmpty() || !hive().isWritable()) return false;
    try {
        const bool removed = hive().deleteKey(path);
        // Closes the open key when it, or a key above it, was deleted. The added "/" limits the
        // match to whole names: deleting "App" closes "App/Net" but leaves "Application" open.
        if (removed && m_open &&
            (m_path.compare(path, Qt::CaseInsensitive) == 0 ||
             m_path.startsWith(path + QLatin1Char('/'), Qt::CaseInsensitive)))
            CloseKey();
        return removed;
    } catch (const ERegistryException &) {
        return false;
    }
}

bool TRegistry::ValueExists(const QString &name)
{
    return m_open && hive().value(m_path, name).has_value();
}

// On false, type and size keep the values the caller gave them.
bool TRegistry::GetDataInfo(const QString &name, TRegDataType &type, int &size)
{
    if (!m_open) return false;
    const auto v = hive().value(m_path, name);
    if (!v) return false;
    type = v->type;
    size = v->dataSize();
    return true;
}

QStringList TRegistry::GetValueNames()
{
    return m_open ? hive().valueNames(m_path) : QStringList();
}

// Common entry of the typed reads: a closed key and a missing value both raise an error here, so
// the callers only check the type. throwReadError() does not return, which is why the value can be
// dereferenced without another test.
TRegValue TRegistry::readValue(const QString &name)
{
    if (!m_open) throwReadError(name, QStringLiteral("geen sleutel geopend"));
    auto v = hive().value(m_path, name);
    if (!v) throwReadError(name, QStringLiteral("de waarde bestaat niet"));
    return *v;
}

QString TRegistry::ReadString(const QString &name)
{
    const TRegValue v = readValue(name);
    if (v.type != TRegDataType::rdString && v.type != TRegDataType::rdExpandString)
        throwReadError(name, QStringLiteral("de waarde is geen tekst"));
    return v.text;
}

qint32 TRegistry::ReadInteger(const QString &name)
{
    const TRegValue v = readValue(name);
    if (v.type != TRegDataType::rdInteger) throwReadError(name, QStringLiteral("de waarde is geen getal"));
    return v.integer;
}

bool TRegistry::ReadBool(const QString &name)
{
    return ReadInteger(name) != 0;
}

double TRegistry::ReadFloat(const QString &name)
{
    const TRegValue v = readValue(name);
    if (v.type != TRegDataType::rdBinary || v.data.size() != int(sizeof(double)))
        throwReadError(name, QStringLiteral("de waarde is geen getal van 8 bytes"));
    double d = 0;
    // Copies the bytes because the array's buffer need not be aligned for a double. The byte order
    // is that of the machine, matching WriteFloat().
    std::memcpy(&d, v.data.constData(), sizeof d);
    return d;
}

QByteArray TRegistry::ReadBinaryData(const QString &name)
{
    const TRegValue v = readValue(name);
    // Values of unknown type are handed out as raw bytes too; text and integers are refused.
    if (v.type != TRegDataType::rdBinary && v.type != TRegDataType::rdUnknown)
        throwReadError(name, QStringLiteral("de waarde is geen binaire waarde"));
    return v.data;
}

// Common exit of the typed writes. It raises an error for a closed or read-only key before
// touching the hive, and errors from the hive itself pass through to the caller.
void TRegistry::writeValue(const QString &name, const TRegValue &value)
{
    if (!m_open || m_readOnly)
        throw ERegistryException(
            QStringLiteral("Error REG 2"),
            QStringLiteral("De instelling \"%1\" kan niet worden opgeslagen: de sleutel is "
                           "niet geopend om te schrijven.")
                .arg(name));
    hive().setValue(m_path, name, value);
}

void TRegistry::WriteString(const QString &name, const QString &value)
{
    writeValue(name, TRegValue::string(value));
}

void TRegistry::WriteExpandString(const QString &name, const QString &value)
{
    writeValue(name, TRegValue::expandString(value));
}

void TRegistry::WriteInteger(const QString &name, qint32 value)
{
    writeValue(name, TRegValue::dword(value));
}

void TRegistry::WriteBool(const QString &name, bool value)
{
    // Stored as an integer, so ReadBool() and ReadInteger() can both read it.
    WriteInteger(name, value ? 1 : 0);
}

void TRegistry::WriteFloat(const QString &name, double value)
{
    QByteArray bytes(int(sizeof value), Qt::Uninitialized);
    std::memcpy(bytes.data(), &value, sizeof value);
    writeValue(name, TRegValue::binary(bytes));
}

void TRegistry::WriteBinaryData(const QString &name, const QByteArray &data)
{
    writeValue(name, TRegValue::binary(data));
}

// Unlike the writes, a closed or read-only key gives false here instead of an exception.
bool TRegistry::DeleteValue(const QString &name)
{
    if (!m_open || m_readOnly) return false;
    return hive().deleteValue(m_path, name);
}
