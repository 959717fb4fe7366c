#include "platform/registry/SettingsHive.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QMutex>
#include <QSaveFile>
#include <QStandardPaths>
#include <QtDebug>
#include <memory>
#include <sys/stat.h>
#include <type_traits>

namespace {

const QString kHiveFormat = QStringLiteral("Quivane settings hive");
const int kLockTimeoutMs = 10000;

QString typeName(TRegDataType t)
{
    switch (t) {
    case TRegDataType::rdString:
        return QStringLiteral("string");
    case TRegDataType::rdExpandString:
        return QStringLiteral("expand");
    case TRegDataType::rdInteger:
        return QStringLiteral("dword");
    case TRegDataType::rdBinary:
        return QStringLiteral("binary");
    case TRegDataType::rdUnknown:
        break;
    }
    return QStringLiteral("unknown");
}

TRegDataType typeFromName(const QString &s)
{
    if (s == QLatin1String("string")) return TRegDataType::rdString;
    if (s == QLatin1String("expand")) return TRegDataType::rdExpandString;
    if (s == QLatin1String("dword")) return TRegDataType::rdInteger;
    if (s == QLatin1String("binary")) return TRegDataType::rdBinary;
    return TRegDataType::rdUnknown;
}

[[noreturn]] void throwWriteError(const QString &what, const QString &fileName, const QString &reason)
{
    throw ERegistryException(QStringLiteral("Error REG 2"),
                             QStringLiteral("De instelling \"%1\" kan niet worden opgeslagen in \"%2\": %3.")
                                 .arg(what, QDir::toNativeSeparators(fileName), reason));
}

} // namespace

TRegValue TRegValue::string(const QString &s)
{
    TRegValue v;
    v.type = TRegDataType::rdString;
    v.text = s;
    return v;
}

TRegValue TRegValue::expandString(const QString &s)
{
    TRegValue v;
    v.type = TRegDataType::rdExpandString;
    v.text = s;
    return v;
}

TRegValue TRegValue::dword(qint32 i)
{
    TRegValue v;
    v.type = TRegDataType::rdInteger;
    v.integer = i;
    return v;
}

TRegValue TRegValue::binary(const QByteArray &bytes)
{
    TRegValue v;
    v.type = TRegDataType::rdBinary;
    v.data = bytes;
    return v;
}

TRegValue TRegValue::unknown(const QByteArray &bytes)
{
    TRegValue v;
    v.type = TRegDataType::rdUnknown;
    v.data = bytes;
    return v;
}

int TRegValue::dataSize() const
{
    switch (type) {
    case TRegDataType::rdString:
    case TRegDataType::rdExpandString:
        return int((text.size() + 1) * 2);
    case TRegDataType::rdInteger:
        return 4;
    case TRegDataType::rdBinary:
    case TRegDataType::rdUnknown:
        break;
    }
    return int(data.size());
}

TSettingsHive::TSettingsHive(const QString &fileName, bool writable)
    : m_fileName(fileName), m_writable(writable)
{
}

QString TSettingsHive::currentUserFileName()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Holmarune/Quivane/hkcu.json");
}

QString TSettingsHive::localMachineFileName()
{
    QString dir = qEnvironmentVariable("QUIVANE_MACHINE_DIR");
    if (dir.isEmpty()) dir = QStringLiteral("/etc/xdg/Holmarune/Quivane");
    return dir + QStringLiteral("/hklm.json");
}

TSettingsHive &TSettingsHive::shared(const QString &fileName, bool writable)
{
    static QMutex mutex;
    static std::map<std::pair<QString, bool>, std::unique_ptr<TSettingsHive>> hives;
    QMutexLocker locker(&mutex);
    auto &slot = hives[{fileName, writable}];
    if (!slot) slot = std::make_unique<TSettingsHive>(fileName, writable);
    return *slot;
}

TSettingsHive &TSettingsHive::currentUser()
{
    return shared(currentUserFileName(), true);
}

TSettingsHive &TSettingsHive::localMachine()
{
    return shared(localMachineFileName(), false);
}

QString TSettingsHive::normalizedPath(const QString &path)
{
    QString p = path;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return p.split(QLatin1Char('/'), Qt::SkipEmptyParts).join(QLatin1Char('/'));
}

TSettingsHive::Signature TSettingsHive::diskSignature() const
{
    Signature s;
    struct stat st
    {
    };
    const QByteArray native = QFile::encodeName(m_fileName);
    if (::stat(native.constData(), &st) != 0) return s;
    s.exists = true;
    s.mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    s.ctimeNs = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    s.size = qint64(st.st_size);
    s.inode = quint64(st.st_ino);
    return s;
}

bool TSettingsHive::parse(const QByteArray &bytes, KeyMap &keys) const
{
    keys.clear();
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject()) return false;
    const QJsonObject root = doc.object();
    if (root.value(QStringLiteral("format")).toString() != kHiveFormat) return false;
    const QJsonArray keyArray = root.value(QStringLiteral("keys")).toArray();
    for (const QJsonValue &kv : keyArray) {
        const QJsonObject ko = kv.toObject();
        Key key;
        key.path = normalizedPath(ko.value(QStringLiteral("path")).toString());
        const QJsonArray values = ko.value(QStringLiteral("values")).toArray();
        for (const QJsonValue &vv : values) {
            const QJsonObject vo = vv.toObject();
            TRegValue v;
            v.type = typeFromName(vo.value(QStringLiteral("type")).toString());
            const QJsonValue data = vo.value(QStringLiteral("data"));
            switch (v.type) {
            case TRegDataType::rdString:
            case TRegDataType::rdExpandString:
                v.text = data.toString();
                break;
            case TRegDataType::rdInteger:
                v.integer = qint32(data.toInteger());
                break;
            case TRegDataType::rdBinary:
            case TRegDataType::rdUnknown:
                v.data = QByteArray::fromBase64(data.toString().toLatin1());
                break;
            }
            key.values.append({vo.value(QStringLiteral("name")).toString(), v});
        }
        keys[key.path.toLower()] = std::move(key);
    }
    return true;
}

QByteArray TSettingsHive::serialize() const
{
    QJsonArray keyArray;
    for (const auto &[lower, key] : m_keys) {
        QJsonArray values;
        for (const auto &[name, v] : key.values) {
            QJsonObject vo;
            vo.insert(QStringLiteral("name"), name);
            vo.insert(QStringLiteral("type"), typeName(v.type));
            switch (v.type) {
            case TRegDataType::rdString:
            case TRegDataType::rdExpandString:
                vo.insert(QStringLiteral("data"), v.text);
                break;
            case TRegDataType::rdInteger:
                vo.insert(QStringLiteral("data"), qint64(v.integer));
                break;
            case TRegDataType::rdBinary:
            case TRegDataType::rdUnknown:
                vo.insert(QStringLiteral("data"), QString::fromLatin1(v.data.toBase64()));
                break;
            }
            values.append(vo);
        }
        QJsonObject ko;
        ko.insert(QStringLiteral("path"), key.path);
        ko.insert(QStringLiteral("values"), values);
        keyArray.append(ko);
    }
    QJsonObject root;
    root.insert(QStringLiteral("format"), kHiveFormat);
    root.insert(QStringLiteral("version"), 1);
    root.insert(QStringLiteral("keys"), keyArray);
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

void TSettingsHive::refresh()
{
    const Signature sig = diskSignature();
    if (sig == m_loaded) return;
    m_loaded = sig;
    m_keys.clear();
    if (!sig.exists) return;
    QFile f(m_fileName);
    if (!f.open(QIODevice::ReadOnly)) {
        qWarning("Settings hive %s cannot be read", qPrintable(m_fileName));
        return;
    }
    if (!parse(f.readAll(), m_keys)) {
        m_keys.clear();
        qWarning("Settings hive %s is damaged; its values are not used", qPrintable(m_fileName));
    }
}

// Runs change() on the hive as it is on disk now, under the lock file, and
// writes the result back atomically.
template <typename F> auto TSettingsHive::modify(const QString &what, F &&change)
{
    if (!m_writable) throwWriteError(what, m_fileName, QStringLiteral("deze instellingen zijn alleen-lezen"));
    const QFileInfo info(m_fileName);
    if (!QDir().mkpath(info.absolutePath()))
        throwWriteError(what, m_fileName, QStringLiteral("de map kan niet worden aangemaakt"));
    QLockFile lock(m_fileName + QStringLiteral(".lock"));
    lock.setStaleLockTime(30000);
    if (!lock.tryLock(kLockTimeoutMs))
        throwWriteError(what, m_fileName,
                        QStringLiteral("de instellingen zijn in gebruik door een ander programma"));

    // Always start from the file as it is now.
    m_loaded = Signature{};
    m_keys.clear();
    const Signature sig = diskSignature();
    if (sig.exists) {
        QFile f(m_fileName);
        if (!f.open(QIODevice::ReadOnly)) throwWriteError(what, m_fileName, f.errorString());
        const QByteArray bytes = f.readAll();
        f.close();
        if (!parse(bytes, m_keys) && !bytes.trimmed().isEmpty()) {
            // Keep the damaged file beside the new one rather than lose it.
            const QString aside = m_fileName + QStringLiteral(".damaged-") +
                                  QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
            QFile::remove(aside);
            QFile::copy(m_fileName, aside);
            qWarning("Settings hive %s was damaged; kept as %s", qPrintable(m_fileName), qPrintable(aside));
            m_keys.clear();
        }
    }

    auto save = [&] {
        QSaveFile out(m_fileName);
        if (!out.open(QIODevice::WriteOnly)) throwWriteError(what, m_fileName, out.errorString());
        const QByteArray bytes = serialize();
        if (out.write(bytes) != bytes.size() || !out.commit())
            throwWriteError(what, m_fileName, out.errorString());
        m_loaded = diskSignature();
    };

    using R = std::invoke_result_t<F>;
    if constexpr (std::is_void_v<R>) {
        change();
        save();
    } else {
        R result = change();
        save();
        return result;
    }
}

TSettingsHive::Key *TSettingsHive::findKey(const QString &path)
{
    auto it = m_keys.find(normalizedPath(path).toLower());
    return it == m_keys.end() ? nullptr : &it->second;
}

bool TSettingsHive::keyExists(const QString &path)
{
    if (normalizedPath(path).isEmpty()) return true;
    refresh();
    return findKey(path) != nullptr;
}

QStringList TSettingsHive::valueNames(const QString &path)
{
    refresh();
    QStringList names;
    if (const Key *k = findKey(path))
        for (const auto &[name, v] : k->values)
            names.append(name);
    return names;
}

std::optional<TRegValue> TSettingsHive::value(const QString &path, const QString &name)
{
    refresh();
    if (const Key *k = findKey(path))
        for (const auto &[n, v] : k->values)
            if (n.compare(name, Qt::CaseInsensitive) == 0) return v;
    return std::nullopt;
}

void TSettingsHive::createKey(const QString &path)
{
    const QString p = normalizedPath(path);
    if (p.isEmpty() || keyExists(p)) return;
    modify(p, [&] {
        const QStringList parts = p.split(QLatin1Char('/'));
        QString sub;
        for (const QString &part : parts) {
            sub = sub.isEmpty() ? part : sub + QLatin1Char('/') + part;
            if (!findKey(sub)) m_keys[sub.toLower()] = Key{sub, {}};
        }
    });
}

void TSettingsHive::setValue(const QString &path, const QString &name, const TRegValue &value)
{
    const QString p = normalizedPath(path);
    modify(name, [&] {
        Key *k = findKey(p);
        if (!k) {
            // The key was removed by someone else since it was opened: make it again.
            const QStringList parts = p.split(QLatin1Char('/'), Qt::SkipEmptyParts);
            QString sub;
            for (const QString &part : parts) {
                sub = sub.isEmpty() ? part : sub + QLatin1Char('/') + part;
                if (!findKey(sub)) m_keys[sub.toLower()] = Key{sub, {}};
            }
            k = findKey(p);
            if (!k) {
                m_keys[QString()] = Key{QString(), {}};
                k = &m_keys[QString()];
            }
        }
        for (auto &[n, v] : k->values) {
            if (n.compare(name, Qt::CaseInsensitive) == 0) {
                v = value;
                return;
            }
        }
        k->values.append({name, value});
    });
}

bool TSettingsHive::deleteValue(const QString &path, const QString &name)
{
    if (!value(path, name)) return false;
    return modify(name, [&] {
        Key *k = findKey(path);
        if (!k) return false;
        for (qsizetype i = 0; i < k->values.size(); ++i) {
            if (k->values[i].first.compare(name, Qt::CaseInsensitive) == 0) {
                k->values.removeAt(i);
                return true;
            }
        }
        return false;
    });
}

bool TSettingsHive::deleteKey(const QString &path)
{
    const QString p = normalizedPath(path);
    if (p.isEmpty() || !keyExists(p)) return false;
    return modify(p, [&] {
        const QString lower = p.toLower();
        const QString prefix = lower + QLatin1Char('/');
        bool removed = false;
        for (auto it = m_keys.begin(); it != m_keys.end();) {
            if (it->first == lower || it->first.startsWith(prefix)) {
                it = m_keys.erase(it);
                removed = true;
            } else {
                ++it;
            }
        }
        return removed;
    });
}
