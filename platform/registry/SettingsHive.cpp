/*
 * Keeps registry-style keys and values in memory and stores them as one JSON file that several
 * processes may share. Lookups compare the file's stat signature with the one last loaded and read
 * the file again when it differs. A change is applied to the key map, appended to a pending list
 * and, outside an update scope, saved at once. Saving takes a lock file, reads the disk state,
 * replays the pending list on it and swaps in a new file. The pending list must therefore keep its
 * order until a write succeeds or an update drops its part.
 */
#include "platform/registry/SettingsHive.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QMutex>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>
#include <QtDebug>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <type_traits>
#include <unistd.h>

namespace {

// parse() rejects a file whose format field differs from this text, so changing it makes existing
// hives count as damaged.
const QString kHiveFormat = QStringLiteral("Quivane settings hive");
// The longest that save() waits for the lock; removeLeftovers() passes 0 instead and does not
// wait.
const int kLockTimeoutMs = 10000;
// QLockFile makes the lock file, then locks it (flock) and writes its owner
// into it: a file this young without an owner may be its maker's.
const qint64 kOwnerlessGraceMs = 1000;

// Takes the hive's lock file, waiting at most timeoutMs while a live process
// holds it. A lock whose process ended is taken over by QLockFile itself; one
// that names no owner (empty or unreadable: a run killed as it made it) is
// taken over at once when no process holds it.
bool takeLock(QLockFile &lock, int timeoutMs)
{
    lock.setStaleLockTime(30000);
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        // Tries without blocking, so this loop decides how long to wait and can look at ownerless
        // lock files in between.
        if (lock.tryLock(0)) return true;
        // Other errors, such as a folder without write permission, do not pass by waiting. save()
        // reads lock.error() afterwards to tell them from a lock that is held.
        if (lock.error() != QLockFile::LockFailedError) return false;
        // Without readable owner data the age decides: a file of 400 ms is left to its possible
        // maker, for one of 1500 ms removal is tried.
        if (!lock.getLockInfo(nullptr, nullptr, nullptr)) {
            const QFileInfo info(lock.fileName());
            const qint64 age = info.lastModified().msecsTo(QDateTime::currentDateTime());
            // removeStaleLockFile() removes it only when it can lock it itself.
            if (info.exists() && age >= kOwnerlessGraceMs && lock.removeStaleLockFile()) continue;
        }
        if (deadline.hasExpired()) return false;
        // Sleeps 50 ms at most and no longer than the time left: with 12 ms to go it sleeps 12.
        // The lower bound of 1 covers a deadline that passes just after the check above.
        QThread::msleep(quint64(std::clamp<qint64>(deadline.remainingTime(), 1, 50)));
    }
}

// These names are stored in the file and typeFromName() is their inverse, so both must change
// together. A renamed type would make values already on disk load as rdUnknown.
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

// The comparison is case-sensitive. Any other name gives rdUnknown, after which parse() decodes
// the data as base64 instead of taking it as text or a number.
TRegDataType typeFromName(const QString &s)
{
    if (s == QLatin1String("string")) return TRegDataType::rdString;
    if (s == QLatin1String("expand")) return TRegDataType::rdExpandString;
    if (s == QLatin1String("dword")) return TRegDataType::rdInteger;
    if (s == QLatin1String("binary")) return TRegDataType::rdBinary;
    return TRegDataType::rdUnknown;
}

// Builds one sentence: what is its subject and reason its end, so reason carries no full stop. The
// three-argument arg() fills the places in one pass, so a "%1" inside a setting's name is not
// expanded.
[[noreturn]] void throwWriteError(const QString &what, const QString &fileName, const QString &reason)
{
    throw ERegistryException(QStringLiteral("Error REG 2"),
                             QStringLiteral("%1 kan niet worden opgeslagen in \"%2\": %3.")
                                 .arg(what, QDir::toNativeSeparators(fileName), reason));
}

// The reason of a failed file operation, in the user's words.
QString reasonOf(int error)
{
    // These are sentence fragments, because save() puts more text behind them before
    // throwWriteError() closes the sentence.
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("de schijf is vol");
    case EACCES:
    case EPERM:
        return QStringLiteral("er is geen toestemming om in deze map te schrijven");
    case EROFS:
        return QStringLiteral("de schijf is alleen-lezen");
    case EFBIG:
        return QStringLiteral("het bestand wordt te groot");
    default:
        break;
    }
    return QStringLiteral("het bestand kan niet worden geschreven (%1)")
        .arg(QString::fromLocal8Bit(std::strerror(error)));
}

// Writes bytes to fileName through a new file beside it that replaces it at the
// end, so the file is always whole. Returns 0 or the errno of what failed.
int writeWhole(const QString &fileName, const QByteArray &bytes)
{
    const QByteArray target = QFile::encodeName(fileName);
    // The temporary file lies in the target's own folder, which keeps the later rename within one
    // file system. mkstemp() fills in the six X's in this buffer, so temp holds the real name
    // afterwards.
    QByteArray temp = target + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return errno;
    int error = 0;
    qsizetype done = 0;
    // write() may take fewer bytes than asked: if it takes 6 of 10, the next round starts at byte
    // 6 with 4 to go. A call interrupted by a signal is simply repeated.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0) {
            if (errno == EINTR) continue;
            error = errno;
            break;
        }
        done += n;
    }
    if (!error && ::fchmod(fd, S_IRUSR | S_IWUSR) != 0) error = errno;
    // The data must reach the disk before the rename; otherwise a crash could leave the hive's
    // name on a file with incomplete contents.
    if (!error && ::fsync(fd) != 0) error = errno;
    // close() runs after a failure too, so the descriptor is not leaked, and its own error counts
    // only when no earlier one is recorded.
    if (::close(fd) != 0 && !error) error = errno;
    // rename() replaces the target in one step: another process opening the hive finds the old
    // file or the new one, not a mixture.
    if (!error && ::rename(temp.constData(), target.constData()) != 0) error = errno;
    if (error) ::unlink(temp.constData());
    return error;
}

// Why a lock file cannot be made in folder (the lock gave no reason of its own).
int probeFolder(const QString &folder)
{
    QByteArray probe = QFile::encodeName(folder) + "/.qvprobe-XXXXXX";
    const int fd = ::mkstemp(probe.data());
    if (fd < 0) return errno;
    int error = 0;
    // Creating a file can succeed on a full disk, so one byte is written as well. The error is
    // stored before close() and unlink() can change errno.
    if (::write(fd, "x", 1) != 1) error = errno ? errno : ENOSPC;
    ::close(fd);
    ::unlink(probe.constData());
    // 0 means the folder does accept a new file; save() then reports only that the lock file could
    // not be made.
    return error;
}

QString changeName(const QString &name)
{
    return QStringLiteral("De instelling \"%1\"").arg(name);
}

} // namespace

// The makers fill just the field that belongs to the type. operator== compares all the fields, so
// the others must keep their defaults for equal values to compare equal.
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

// Keeps the raw bytes, so a value of an unrecognised kind can be stored and loaded as base64 like
// a binary one.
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
        // QString counts UTF-16 units: "abc" gives (3 + 1) * 2 = 8 bytes and an empty string 2. A
        // character outside the basic plane counts as two units.
        return int((text.size() + 1) * 2);
    case TRegDataType::rdInteger:
        return 4;
    case TRegDataType::rdBinary:
    case TRegDataType::rdUnknown:
        break;
    }
    return int(data.size());
}

// Nothing is read here. m_loaded starts as the signature of a missing file, so the first lookup
// reads the hive if it exists and otherwise leaves the keys empty.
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
    // An empty variable counts as unset. It is read at each call, so a later change of it leads
    // localMachine() to another hive object.
    QString dir = qEnvironmentVariable("QUIVANE_MACHINE_DIR");
    if (dir.isEmpty()) dir = QStringLiteral("/etc/xdg/Holmarune/Quivane");
    return dir + QStringLiteral("/hklm.json");
}

TSettingsHive &TSettingsHive::shared(const QString &fileName, bool writable)
{
    // Guards the table of hives only. The hives themselves take no mutex, so threads sharing one
    // must take turns by their own means.
    static QMutex mutex;
    static std::map<std::pair<QString, bool>, std::unique_ptr<TSettingsHive>> hives;
    QMutexLocker locker(&mutex);
    // The file name is compared as written, together with the writable flag: one file asked for
    // both ways gets two objects, each with its own pending changes.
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

// Accepts either slash and drops empty parts: "\Software\\Quivane/" becomes "Software/Quivane".
// Letter case is kept for display, and a path of slashes alone becomes empty, which stands for the
// root.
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
    // A stat() that fails for another reason than a missing file gives the same result, a
    // signature with exists false.
    if (::stat(native.constData(), &st) != 0) return s;
    s.exists = true;
    s.mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    // Change time and inode are included because a replaced file can have the same size and
    // modification time as the one before it.
    s.ctimeNs = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    s.size = qint64(st.st_size);
    s.inode = quint64(st.st_ino);
    return s;
}

// Returns false for broken JSON, a root that is no object or a wrong format field. Missing members
// inside are tolerated and read as empty text, 0 or no entries.
bool TSettingsHive::parse(const QByteArray &bytes, KeyMap &keys) const
{
    keys.clear();
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject()) return false;
    const QJsonObject root = doc.object();
    if (root.value(QStringLiteral("format")).toString() != kHiveFormat) return false;
    const QJsonArray keyArray = root.value(QStringLiteral("keys")).toArray();
    for (const auto &kv : keyArray) {
        const QJsonObject ko = kv.toObject();
        Key key;
        key.path = normalizedPath(ko.value(QStringLiteral("path")).toString());
        const QJsonArray values = ko.value(QStringLiteral("values")).toArray();
        for (const auto &vv : values) {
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
                // Values beyond 32 bits wrap: 4294967295 is read as -1. Data that is no whole
                // number gives 0.
                v.integer = qint32(data.toInteger());
                break;
            case TRegDataType::rdBinary:
            case TRegDataType::rdUnknown:
                v.data = QByteArray::fromBase64(data.toString().toLatin1());
                break;
            }
            key.values.append({vo.value(QStringLiteral("name")).toString(), v});
        }
        // Of two keys whose paths differ only in case, the later one replaces the earlier with all
        // its values.
        keys[key.path.toLower()] = std::move(key);
    }
    return true;
}

QByteArray TSettingsHive::serialize() const
{
    QJsonArray keyArray;
    // The map is ordered by lower-case path, so the same keys are written in the same order
    // whatever order they were made in.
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

// Sets a damaged file aside, once per version of it, rather than lose it.
void TSettingsHive::readDisk(const QString &what, bool throwOnError)
{
    m_keys.clear();
    // Taken before reading: if the file is replaced in between, the stored signature is the older
    // one and the next refresh() reads again.
    m_loaded = diskSignature();
    if (!m_loaded.exists) return;
    QFile f(m_fileName);
    if (!f.open(QIODevice::ReadOnly)) {
        // save() must stop here. Going on with the empty map would replace the values that could
        // not be read with just the pending changes.
        if (throwOnError) throwWriteError(what, m_fileName, f.errorString());
        qWarning("Settings hive %s cannot be read", qPrintable(m_fileName));
        return;
    }
    const QByteArray bytes = f.readAll();
    f.close();
    // An empty or blank file counts as a hive without keys, not as a damaged one, so no copy is
    // made.
    if (parse(bytes, m_keys) || bytes.trimmed().isEmpty()) return;
    m_keys.clear();
    const QString aside = m_fileName + QStringLiteral(".damaged-") +
                          QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    // Lookups and saves can meet the same damaged file repeatedly; the signature limits it to one
    // copy. A read-only hive makes none.
    if (m_writable && !(m_damagedSignature == m_loaded)) {
        // QFile::copy() does not overwrite, so a copy made earlier in the same second has to go
        // first.
        QFile::remove(aside);
        if (QFile::copy(m_fileName, aside)) {
            m_damagedCopy = aside;
            m_damagedSignature = m_loaded;
            m_damagedTaken = false;
        }
    }
    qWarning("Settings hive %s is damaged; its values are not used (kept as %s)", qPrintable(m_fileName),
             qPrintable(m_damagedCopy.isEmpty() ? QStringLiteral("-") : m_damagedCopy));
}

// The hive as on disk with the changes not yet written made on it.
void TSettingsHive::reload(bool force)
{
    // An unchanged file means m_keys already contains the pending changes, so they need not be
    // replayed.
    if (!force && diskSignature() == m_loaded) return;
    readDisk(QString(), false);
    for (const Change &c : m_pending)
        apply(c);
}

void TSettingsHive::refresh()
{
    reload(false);
}

QString TSettingsHive::takeDamagedCopy()
{
    // The refresh may itself discover a damaged file, and it clears m_damagedTaken when it makes a
    // new copy.
    refresh();
    if (m_damagedTaken) return QString();
    m_damagedTaken = true;
    return m_damagedCopy;
}

// Creates missing levels from the top down: "A/B/C" adds "A", "A/B" and "A/B/C" as needed and
// keeps the spelling of levels that exist. An empty path gets the root entry, which holds values
// set without a key.
TSettingsHive::Key &TSettingsHive::makeKey(const QString &path)
{
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString sub;
    for (const QString &part : parts) {
        sub = sub.isEmpty() ? part : sub + QLatin1Char('/') + part;
        if (!findKey(sub)) m_keys[sub.toLower()] = Key{sub, {}};
    }
    if (Key *k = findKey(path)) return *k;
    return m_keys.try_emplace(QString(), Key{QString(), {}}).first->second;
}

bool TSettingsHive::apply(const Change &c)
{
    switch (c.kind) {
    case Change::Kind::CreateKey:
        if (findKey(c.path)) return false;
        makeKey(c.path);
        return true;
    case Change::Kind::SetValue: {
        // A key removed by someone else since it was opened is made again.
        Key &k = makeKey(c.path);
        // Overwriting keeps the spelling and position of the existing name; a new name goes to the
        // end.
        for (auto &[n, v] : k.values) {
            if (n.compare(c.name, Qt::CaseInsensitive) == 0) {
                v = c.value;
                return true;
            }
        }
        k.values.append({c.name, c.value});
        return true;
    }
    case Change::Kind::DeleteValue: {
        Key *k = findKey(c.path);
        if (!k) return false;
        for (qsizetype i = 0; i < k->values.size(); ++i) {
            if (k->values[i].first.compare(c.name, Qt::CaseInsensitive) == 0) {
                k->values.removeAt(i);
                return true;
            }
        }
        return false;
    }
    case Change::Kind::DeleteKey: {
        const QString lower = c.path.toLower();
        // The slash keeps siblings out: deleting "a/b" takes "a/b/c" but leaves "a/bc".
        const QString prefix = lower + QLatin1Char('/');
        bool removed = false;
        // The whole map is walked because the subtree need not be contiguous: "a/b-c" sorts
        // between "a/b" and "a/b/c".
        for (auto it = m_keys.begin(); it != m_keys.end();) {
            if (it->first == lower || it->first.startsWith(prefix)) {
                it = m_keys.erase(it);
                removed = true;
            } else {
                ++it;
            }
        }
        return removed;
    }
    }
    return false;
}

// Makes the change in memory; outside an update it is written at once.
bool TSettingsHive::change(Change c)
{
    const QString what =
        changeName(c.kind == Change::Kind::SetValue || c.kind == Change::Kind::DeleteValue ? c.name : c.path);
    if (!m_writable) throwWriteError(what, m_fileName, QStringLiteral("deze instellingen zijn alleen-lezen"));
    // Brings the map up to date first, so the result tells whether the change had an effect on the
    // hive as other processes left it.
    refresh();
    const bool result = apply(c);
    // Recorded before saving, so a failed save() leaves the change queued for the next write.
    m_pending.push_back(std::move(c));
    if (m_updates == 0) save();
    return result;
}

// Writes the changes not yet on disk: under the lock file, on the hive as it is
// on disk now. On failure they stay in memory for the next write.
void TSettingsHive::save()
{
    // An update without changes ends here and touches neither the lock nor the file.
    if (m_pending.empty()) return;
    const QString what = m_pending.size() == 1
                             ? changeName(m_pending.front().kind == Change::Kind::SetValue ||
                                                  m_pending.front().kind == Change::Kind::DeleteValue
                                              ? m_pending.front().name
                                              : m_pending.front().path)
                             : QStringLiteral("De instellingen");
    const QString kept = QStringLiteral("; de wijzigingen gelden tot het programma stopt");
    const QFileInfo info(m_fileName);
    // The folder comes first, since the lock file is made in it too.
    if (!QDir().mkpath(info.absolutePath()))
        throwWriteError(what, m_fileName, QStringLiteral("de map kan niet worden aangemaakt") + kept);
    // Held until this function returns or throws, so reading, replaying and writing form one step
    // for others that use the same lock.
    QLockFile lock(m_fileName + QStringLiteral(".lock"));
    if (!takeLock(lock, kLockTimeoutMs)) {
        QString reason = QStringLiteral("de instellingen zijn in gebruik door een ander programma");
        if (lock.error() != QLockFile::LockFailedError) {
            const int error = probeFolder(info.absolutePath());
            reason = error ? reasonOf(error) : QStringLiteral("het slotbestand kan niet worden aangemaakt");
        }
        throwWriteError(what, m_fileName, reason + kept);
    }
    try {
        readDisk(what, true);
    } catch (...) {
        // readDisk() has emptied the map. Reading again without throwing and replaying the pending
        // list lets lookups go on seeing the unsaved changes.
        reload(true);
        throw;
    }
    for (const Change &c : m_pending)
        apply(c);
    const int error = writeWhole(m_fileName, serialize());
    if (error) {
        m_loaded = diskSignature();
        throwWriteError(what, m_fileName, reasonOf(error) + kept);
    }
    // Taken while the lock is still held, so the next lookup does not mistake this write for
    // another process's and read the file again.
    m_loaded = diskSignature();
    m_pending.clear();
}

int TSettingsHive::removeLeftovers()
{
    if (!m_writable) return 0;
    QLockFile lock(m_fileName + QStringLiteral(".lock"));
    if (!takeLock(lock, 0)) return 0;
    // writeWhole's names: the hive's name and six letters or digits.
    const QFileInfo info(m_fileName);
    static const QRegularExpression temp(QStringLiteral("\\.[A-Za-z0-9]{6}$"));
    int removed = 0;
    // The wildcard accepts any six characters, so the expression checks them: "hkcu.json.a-b_c1"
    // passes the first test but not the second. The ".lock" file fails both.
    for (const QString &name : info.absoluteDir().entryList({info.fileName() + QStringLiteral(".??????")},
                                                            QDir::Files | QDir::Hidden | QDir::CaseSensitive))
        if (temp.match(name).hasMatch() && QFile::remove(info.absoluteDir().filePath(name))) ++removed;
    return removed;
}

// Changes cannot be undone one by one in the map, so it is rebuilt from disk and the first mark
// changes are replayed.
void TSettingsHive::discardFrom(std::size_t mark)
{
    if (mark >= m_pending.size()) return;
    m_pending.resize(mark);
    reload(true);
}

// The pointer goes into m_keys and is valid only until the next reload, so callers refresh before
// looking up, not after.
TSettingsHive::Key *TSettingsHive::findKey(const QString &path)
{
    auto it = m_keys.find(normalizedPath(path).toLower());
    return it == m_keys.end() ? nullptr : &it->second;
}

bool TSettingsHive::keyExists(const QString &path)
{
    // The root exists even when the file is missing or holds no entry for it.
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

// A missing key and a missing value both give nullopt.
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
    // Stopping here for an existing key avoids a needless write and lets the call succeed on a
    // read-only hive.
    if (p.isEmpty() || keyExists(p)) return;
    change({Change::Kind::CreateKey, p, QString(), {}});
}

// There is no comparison with the current value: outside an update, setting the same value again
// writes the file again.
void TSettingsHive::setValue(const QString &path, const QString &name, const TRegValue &value)
{
    change({Change::Kind::SetValue, normalizedPath(path), name, value});
}

bool TSettingsHive::deleteValue(const QString &path, const QString &name)
{
    // A missing value returns false before the read-only check in change(), so it raises no error.
    if (!value(path, name)) return false;
    return change({Change::Kind::DeleteValue, normalizedPath(path), name, {}});
}

bool TSettingsHive::deleteKey(const QString &path)
{
    const QString p = normalizedPath(path);
    // The root cannot be deleted; an empty path returns false.
    if (p.isEmpty() || !keyExists(p)) return false;
    return change({Change::Kind::DeleteKey, p, QString(), {}});
}

// The mark separates earlier changes from this scope's own. With 2 pending at the start and 3
// added, dropping the update cuts the list from 5 back to 2.
TSettingsUpdate::TSettingsUpdate(TSettingsHive &hive) : m_hive(hive), m_mark(hive.m_pending.size())
{
    ++m_hive.m_updates;
}

TSettingsUpdate::~TSettingsUpdate()
{
    --m_hive.m_updates;
    if (m_done) return;
    // Reading the hive again may throw, and an exception must not leave a destructor.
    try {
        m_hive.discardFrom(m_mark);
    } catch (...) {
        // the hive is read again at its next use
    }
}

void TSettingsUpdate::commit()
{
    if (m_done) return;
    // Set before saving, so when save() throws the destructor keeps the changes instead of
    // dropping them.
    m_done = true;
    // An inner update only leaves its changes in the list; they are still dropped if the outer one
    // ends without commit().
    if (m_hive.m_updates == 1) m_hive.save();
}
