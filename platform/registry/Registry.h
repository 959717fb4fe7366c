#pragma once
#include "platform/registry/SettingsHive.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// Root of a settings path: the user's hive or the machine-wide one.
enum class TRegRoot
{
    CurrentUser,
    LocalMachine
};

// Access to one open key of a settings hive, in the manner of a registry
// object: choose the root, open a key (read-only or for writing, creating
// missing levels), read and write typed values, close the key.
//
// Typed reads raise ERegistryException for a value that is missing or of
// another kind; writes raise it when the hive cannot be written.
class TRegistry
{
public:
    explicit TRegistry(TRegRoot root = TRegRoot::CurrentUser);

    TRegRoot RootKey() const { return m_root; }
    // Changing the root closes the open key.
    void SetRootKey(TRegRoot root);
    // The hive a root stands for.
    static TSettingsHive &HiveOf(TRegRoot root);
    static QString RootName(TRegRoot root);

    // A path starting with "/" or "\" is taken from the root, otherwise from
    // the open key. Each opens or fails; on failure the previous key stays open.
    bool OpenKey(const QString &key, bool canCreate);
    bool OpenKeyReadOnly(const QString &key);
    void CloseKey();
    bool HasCurrentKey() const { return m_open; }
    bool IsReadOnly() const { return m_readOnly; }
    const QString &CurrentPath() const { return m_path; }

    bool KeyExists(const QString &key);
    bool DeleteKey(const QString &key);

    bool ValueExists(const QString &name);
    // False when the value does not exist.
    bool GetDataInfo(const QString &name, TRegDataType &type, int &size);
    QStringList GetValueNames();

    QString ReadString(const QString &name); // string and expand-string, as stored
    qint32 ReadInteger(const QString &name);
    bool ReadBool(const QString &name);
    double ReadFloat(const QString &name); // binary of exactly 8 bytes
    QByteArray ReadBinaryData(const QString &name);

    void WriteString(const QString &name, const QString &value);
    void WriteExpandString(const QString &name, const QString &value);
    void WriteInteger(const QString &name, qint32 value);
    void WriteBool(const QString &name, bool value);
    void WriteFloat(const QString &name, double value);
    void WriteBinaryData(const QString &name, const QByteArray &data);
    bool DeleteValue(const QString &name);

private:
    QString resolve(const QString &key) const;
    TSettingsHive &hive() const { return HiveOf(m_root); }
    TRegValue readValue(const QString &name);
    void writeValue(const QString &name, const TRegValue &value);

    TRegRoot m_root;
    bool m_open = false;
    bool m_readOnly = true;
    QString m_path;
};
