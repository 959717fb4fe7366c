/*
 * Builds a database file from a schema script under a temporary name and renames it when complete.
 * The script is read before anything is created, and the connection is closed before the rename.
 * The failures detected here leave through fail, which gives them one title and form.
 */
#include "core/ShippedDatabase.h"

#include "platform/base/Errors.h"
#include "platform/fb/FbConnection.h"
#include "platform/fb/FbScript.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

namespace {

// Both texts go into one arg call, so a "%2" inside the path is not taken for a place marker.
[[noreturn]] void fail(const QString &target, const QString &why)
{
    throw EQuivaneError(QStringLiteral("Error DB 7"),
                        QStringLiteral("De database\r\n   %1\r\nkon niet aangemaakt worden.\r\n\r\n"
                                       "De foutmelding = %2")
                            .arg(QDir::toNativeSeparators(target), why));
}

} // namespace

void MakeShippedDatabase(const QString &scriptFile, const QString &target)
{
    QFile file(scriptFile);
    if (!file.open(QIODevice::ReadOnly))
        fail(target, QStringLiteral("Het schema %1 kan niet gelezen worden.").arg(scriptFile));
    const QString script = QString::fromUtf8(file.readAll());
    const QFileInfo info(target);
    if (!QDir().mkpath(info.absolutePath()))
        fail(target, QStringLiteral("De map %1 kan niet gemaakt worden.").arg(info.absolutePath()));
    if (info.exists()) fail(target, QStringLiteral("Het bestand bestaat al."));
    // For /data/a.fdb and process 4711 this is /data/.a.fdb.4711.tmp.
    const QString tmp =
        info.absolutePath() +
        QStringLiteral("/.%1.%2.tmp").arg(info.fileName()).arg(QCoreApplication::applicationPid());
    QFile::remove(tmp);
    // Also runs when fail throws; db lives inside the try block, so it is destroyed before the
    // file is removed.
    auto removeTmp = qScopeGuard([&tmp] { QFile::remove(tmp); });
    try {
        TFbConnection db;
        TFbConnectParams params;
        params.database = tmp;
        params.user = QStringLiteral("SYSDBA");
        db.createDatabase(params, 16384);
        RunFbScript(db, script);
        db.detach();
    } catch (const EQuivaneError &e) {
        fail(target, e.message());
    }
    // A rename that never replaces a file that appeared meanwhile.
    if (!QFile::rename(tmp, target))
        fail(target, QFileInfo::exists(target)
                         ? QStringLiteral("Het bestand bestaat al.")
                         : QStringLiteral("De nieuwe database kan niet hernoemd worden."));
    removeTmp.dismiss();
}
