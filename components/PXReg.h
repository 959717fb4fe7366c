#pragma once
#include "platform/format/DateTime.h"

#include <QObject>
#include <QString>
#include <QStringList>

class QSettings;

enum class TRegistryHive { rhCurrentUser, rhLocalMachine };

// Typed settings store over the settings hives: every read names a default.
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
    bool RevertHKCUtoHKLMifnotfound = false;

    bool ReadBool(const QString &name, bool defResult);
    TDateTime ReadDateTime(const QString &name, TDateTime defResult);
    double ReadFloat(const QString &name, double defResult);
    int ReadInteger(const QString &name, int defResult);
    QString ReadString(const QString &name, const QString &defResult);

    void WriteBool(const QString &name, bool value);
    void WriteDateTime(const QString &name, TDateTime value);
    void WriteFloat(const QString &name, double value);
    void WriteInteger(const QString &name, int value);
    void WriteString(const QString &name, const QString &value);
    void WriteBinaryData(const QString &name, const void *buffer, int bufSize);

    bool DeleteValue(const QString &name);
    bool ValueExists(const QString &name);
    bool GetValueList(QStringList &valueList);
    bool WriteRegValuesToIniFile(const QString &section, const QString &iniFileName);
    void ReadRegValuesFromIniFile(const QString &section, const QString &iniFileName, bool overWriteExisting,
                                  const QStringList *excludeList = nullptr);
    bool MoveVersion(const QString &oldVersion);

    // "Software/<Company>/<ApplicName>/<Version>" (empty levels left out).
    QString keyPath() const;

private:
    TRegistryHive m_root = TRegistryHive::rhCurrentUser;
};
