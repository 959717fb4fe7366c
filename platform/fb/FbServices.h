#pragma once
#include <QString>
#include <functional>

// Services manager of the embedded engine ("service_mgr") or of a server
// ("host[/port]:service_mgr"): backup and restore in the engine's own format.
struct TFbServiceParams
{
    QString server; // empty = embedded engine; else "host" or "host/port"
    QString user = QStringLiteral("SYSDBA");
    QString password;
    QString role;
};

struct TFbRestoreOptions
{
    bool replace = true;     // overwrite an existing database (else create only)
    bool oneAtATime = false; // commit after each table
    int pageSize = 0;        // 0 = as in the backup
};

class TFbServices
{
public:
    // One line of the service's verbose output.
    using TLineCallback = std::function<void(const QString &line)>;

    // Backs up database (path as the engine of params.server knows it) into
    // backupFile (on the machine of that engine). Throws EFbError.
    static void backup(const TFbServiceParams &params, const QString &database, const QString &backupFile,
                       const TLineCallback &onLine = {});
    static void restore(const TFbServiceParams &params, const QString &backupFile, const QString &database,
                        const TFbRestoreOptions &options = {}, const TLineCallback &onLine = {});

    // Backup of a database on another machine into a local file by running the
    // gbak tool ("-b -v"), the credentials passed in its environment (ISC_USER,
    // ISC_PASSWORD) and never on its command line. serverDatabase is
    // "host[/port]:path". Throws EQuivaneError with the tool's output on failure.
    static void backupWithGbak(const QString &gbakProgram, const TFbServiceParams &params,
                               const QString &serverDatabase, const QString &backupFile,
                               const TLineCallback &onLine = {});
    // The gbak program of this machine ("gbak" on the PATH or /usr/bin/gbak).
    static QString defaultGbakProgram();
};
