#pragma once
// Header only: the settings store is a library of its own that the tests using
// these helpers link and tests/support does not.
#include "platform/registry/SettingsHive.h"

#include <QFile>
#include <QString>
#include <optional>

namespace TestSettings {

inline const QString kVersionKey = QStringLiteral("Software/Holmarune/Quivane/16.0");

// Starts a test without settings files (the user's and the machine-wide one).
inline void removeFiles()
{
    QFile::remove(TSettingsHive::currentUserFileName());
    QFile::remove(TSettingsHive::localMachineFileName());
}

// A value in the user's settings, as an earlier run left it.
inline void userValue(const QString &name, const TRegValue &v, const QString &key = kVersionKey)
{
    TSettingsHive &user = TSettingsHive::currentUser();
    user.createKey(key);
    user.setValue(key, name, v);
}

inline std::optional<TRegValue> userGet(const QString &name, const QString &key = kVersionKey)
{
    return TSettingsHive::currentUser().value(key, name);
}

// A value in the machine-wide settings, as the installer writes it.
inline void machineValue(const QString &name, const TRegValue &v, const QString &key = kVersionKey)
{
    TSettingsHive machine(TSettingsHive::localMachineFileName(), true);
    machine.createKey(key);
    machine.setValue(key, name, v);
}

inline QByteArray readFile(const QString &fileName)
{
    QFile f(fileName);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool writeFile(const QString &fileName, const QByteArray &bytes)
{
    QFile f(fileName);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

} // namespace TestSettings
