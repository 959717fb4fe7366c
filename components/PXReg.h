#pragma once
#include "platform/format/DateTime.h"
#include "platform/registry/IniFile.h"
#include "platform/registry/Registry.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

enum class TRegistryHive
{
    rhCurrentUser,
    rhLocalMachine
};

// Kind name of a value as the value list and the INI export write it
// ("rdString", "rdInteger", ...).
QString RegDataTypeName(TRegDataType type);

// Typed settings store over the settings hives: every read names a default.
// The key is "Software/<Company>/<ApplicName>/<Version>" (empty levels left
// out) under the chosen root. Every operation opens the key itself and closes
// it again, also on error.
class TPXRegistry : public QObject
{
    Q_OBJECT
public:
    explicit TPXRegistry(QObject *owner = nullptr);
    ~TPXRegistry() override;

    TRegistryHive AppRootKey() const;
    void setAppRootKey(TRegistryHive hive);
    QString Company;
    QString ApplicName;
    QString Version;
    // A value missing under the user's root is looked for machine-wide.
    bool RevertHKCUtoHKLMifnotfound = false;

    // Reads never raise: a missing value, one of another kind or one that
    // cannot be read gives the default.
    bool ReadBool(const QString &name, bool defResult);
    TDateTime ReadDateTime(const QString &name, TDateTime defResult);
    double ReadFloat(const QString &name, double defResult);
    int ReadInteger(const QString &name, int defResult);
    QString ReadString(const QString &name, const QString &defResult);

    // Writes raise EQuivaneError ("Error REG 1") when the key cannot be opened
    // or created, and pass on an error of the write itself.
    void WriteBool(const QString &name, bool value);
    void WriteDateTime(const QString &name, TDateTime value);
    void WriteFloat(const QString &name, double value);
    void WriteInteger(const QString &name, int value);
    void WriteString(const QString &name, const QString &value);
    void WriteExpandString(const QString &name, const QString &value);
    void WriteBinaryData(const QString &name, const void *buffer, int bufSize);

    bool DeleteValue(const QString &name);
    // Under the current root only (no machine-wide fallback).
    bool ValueExists(const QString &name);
    // "Name [rdKind] =text" per value; false when the key cannot be opened.
    bool GetValueList(QStringList &valueList);

    // Export of every value of the key into one section ("Name [rdKind] =text",
    // sorted); false when the key cannot be opened.
    bool WriteRegValuesToIniFile(const QString &section, TIniFile &anIniFile);
    bool WriteRegValuesToIniFile(const QString &section, const QString &iniFileName);
    // Import of one section; values already present are kept unless
    // overWriteExisting; names in excludeList (any letter case) are skipped.
    void ReadRegValuesFromIniFile(const QString &section, TIniFile &anIniFile, bool overWriteExisting,
                                  const QStringList *excludeList = nullptr);
    void ReadRegValuesFromIniFile(const QString &section, const QString &iniFileName, bool overWriteExisting,
                                  const QStringList *excludeList = nullptr);
    // Copies the values of another version's key into this version's key,
    // keeping those already present; false when that key does not exist.
    bool MoveVersion(const QString &oldVersion);

    // "Software/<Company>/<ApplicName>/<Version>" (empty levels left out).
    QString keyPath() const;

private:
    struct ValueLine
    {
        QString name;
        TRegDataType type = TRegDataType::rdUnknown;
        bool typed = false; // kind could be asked
        QString text;
        QString line() const;
    };
    bool collectValues(QList<ValueLine> &values);
    template <typename T, typename R> T typedRead(const QString &name, T defResult, R read);
    template <typename W> void typedWrite(const QString &name, W write);

    std::unique_ptr<TRegistry> AppReg;
};
