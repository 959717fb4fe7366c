#pragma once
#include "platform/base/Errors.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <map>
#include <optional>
#include <vector>

// Kind of a stored value, as the registry keeps it.
enum class TRegDataType
{
    rdUnknown,
    rdString,
    rdExpandString,
    rdInteger,
    rdBinary
};

// One value: text for the string kinds, a 32-bit number for a dword, raw
// bytes for binary and unknown kinds.
struct TRegValue
{
    TRegDataType type = TRegDataType::rdUnknown;
    QString text;
    qint32 integer = 0;
    QByteArray data;

    static TRegValue string(const QString &s);
    static TRegValue expandString(const QString &s);
    static TRegValue dword(qint32 v);
    static TRegValue binary(const QByteArray &bytes);
    static TRegValue unknown(const QByteArray &bytes);
    // Size in bytes as the registry reports it (strings: UTF-16 with terminator).
    int dataSize() const;

    friend bool operator==(const TRegValue &, const TRegValue &) = default;
};

// A settings store error (a value or key that cannot be written).
class ERegistryException : public EQuivaneError
{
public:
    using EQuivaneError::EQuivaneError;
};

// One settings hive kept in a file of its own (JSON). Keys are paths such as
// "Software/Holmarune/Quivane/16.0"; key and value names compare without
// regard to letter case and keep the case they were created with.
//
// Every change is written under a lock file: the hive is read again from disk,
// the changes not yet on disk are made on it and it is written back
// atomically, so another process's changes made in between are kept. Within a
// TSettingsUpdate the changes are collected and written once at its end. A
// change that could not be written stays in memory (reads see it) and goes
// along with the next write. Reads pick up the file again when another process
// has replaced it.
class TSettingsHive
{
public:
    TSettingsHive(const QString &fileName, bool writable);
    TSettingsHive(const TSettingsHive &) = delete;
    TSettingsHive &operator=(const TSettingsHive &) = delete;

    const QString &fileName() const { return m_fileName; }
    bool isWritable() const { return m_writable; }

    // The user's hive (config folder) and the machine-wide, read-only hive
    // ($QUIVANE_MACHINE_DIR, else /etc/xdg/Holmarune/Quivane).
    static QString currentUserFileName();
    static QString localMachineFileName();
    // One object per file for the whole process.
    static TSettingsHive &shared(const QString &fileName, bool writable);
    static TSettingsHive &currentUser();
    static TSettingsHive &localMachine();

    static QString normalizedPath(const QString &path);

    bool keyExists(const QString &path);
    QStringList valueNames(const QString &path);
    std::optional<TRegValue> value(const QString &path, const QString &name);

    // Changes; each raises ERegistryException when the hive cannot be written
    // (outside an update: at once; inside one: at its end). createKey makes
    // every missing level of the path.
    void createKey(const QString &path);
    void setValue(const QString &path, const QString &name, const TRegValue &value);
    bool deleteValue(const QString &path, const QString &name);
    // Removes the key with everything below it.
    bool deleteKey(const QString &path);

    // The copy a damaged file was set aside as (empty when none was found);
    // takeDamagedCopy() hands it out once.
    const QString &damagedCopy() const { return m_damagedCopy; }
    QString takeDamagedCopy();
    // Removes the new files of writes that never took the hive's name (the
    // process ended in between): only under the lock file, so no write is
    // under way; when another process holds the lock, nothing is done.
    // Returns how many were removed.
    int removeLeftovers();
    // Whether changes are waiting to be written (an update is open, or a write failed).
    bool hasUnsavedChanges() const { return !m_pending.empty(); }

private:
    friend class TSettingsUpdate;
    struct Key
    {
        QString path;
        QList<std::pair<QString, TRegValue>> values;
    };
    using KeyMap = std::map<QString, Key>; // lower-case path -> key

    struct Change
    {
        enum class Kind
        {
            CreateKey,
            SetValue,
            DeleteValue,
            DeleteKey
        } kind;
        QString path;
        QString name;
        TRegValue value;
    };

    struct Signature
    {
        qint64 mtimeNs = -1;
        qint64 ctimeNs = -1;
        qint64 size = -1;
        quint64 inode = 0;
        bool exists = false;
        friend bool operator==(const Signature &, const Signature &) = default;
    };

    Signature diskSignature() const;
    void refresh();
    void reload(bool force);
    void readDisk(const QString &what, bool throwOnError);
    bool parse(const QByteArray &bytes, KeyMap &keys) const;
    QByteArray serialize() const;
    bool apply(const Change &change);
    bool change(Change c);
    void save();
    void discardFrom(std::size_t mark);
    Key *findKey(const QString &path);
    Key &makeKey(const QString &path);

    QString m_fileName;
    bool m_writable;
    KeyMap m_keys;
    Signature m_loaded;
    std::vector<Change> m_pending; // made in memory, not yet on disk
    int m_updates = 0;             // open TSettingsUpdate scopes
    QString m_damagedCopy;
    Signature m_damagedSignature; // of the file set aside last
    bool m_damagedTaken = false;
};

// Collects the changes of a hive and writes them with one locked write at the
// end: commit() writes them (raising ERegistryException when that fails; the
// changes then stay in memory). Destroying the update without commit() drops
// the changes made in it. Updates may nest; the outermost one writes.
class TSettingsUpdate
{
public:
    explicit TSettingsUpdate(TSettingsHive &hive = TSettingsHive::currentUser());
    ~TSettingsUpdate();
    TSettingsUpdate(const TSettingsUpdate &) = delete;
    TSettingsUpdate &operator=(const TSettingsUpdate &) = delete;

    void commit();
    TSettingsHive &hive() const { return m_hive; }

private:
    TSettingsHive &m_hive;
    std::size_t m_mark;
    bool m_done = false;
};
