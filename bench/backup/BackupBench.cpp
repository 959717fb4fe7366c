// Times the program's backup (database, settings, zip) and restore of a
// generated database of about 200 MB against the tools a user would run by
// hand in the same run: "gbak -b" then "zip -6", and "unzip" then "gbak -c".
//
//   bench_backup [megabytes]      (default 200)

#include "components/PXReg.h"
#include "core/QVglobal.h"
#include "core/QVglobalDmod.h"
#include "core/RegForm.h"
#include "platform/ui/Message.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>

namespace {

// Merges both output channels so the failure message carries whatever the tool wrote on either
// one; on success that output is dropped. The wait has no time limit, as gbak on a large database
// can outlast Qt's default of 30 seconds. A program that cannot be started gives false without a
// message.
bool run(const QString &program, const QStringList &args, const QByteArray &input = {})
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForStarted()) return false;
    if (!input.isEmpty()) p.write(input);
    // Tells the child that its input has ended; isql-fb reads its script from standard input and
    // would otherwise keep waiting for more.
    p.closeWriteChannel();
    p.waitForFinished(-1);
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::printf("%s failed: %s\n", qPrintable(program), p.readAll().constData());
        return false;
    }
    return true;
}

// A program database with one table of incompressible rows (hexadecimal
// text: zip halves it), made once per size.
QString generatedDatabase(int megabytes)
{
    const QString dir = QStringLiteral(QUIVANE_BINARY_DIR "/bench-data");
    const QString name = QStringLiteral("backup-%1mb.fdb").arg(megabytes);
    // The name carries nothing but the size, so after a change to the table or its rows the old
    // file is still found here and has to be deleted by hand.
    if (QFile::exists(dir + QLatin1Char('/') + name)) return dir + QLatin1Char('/') + name;
    QDir().mkpath(dir);
    const QString tmp = QStringLiteral("making-") + name;
    // A run that was broken off can leave its half-made file under this temporary name.
    QFile::remove(dir + QLatin1Char('/') + tmp);
    std::printf("generating %d MB...\n", megabytes);
    std::fflush(stdout);
    if (!run(QStringLiteral(QUIVANE_SOURCE_DIR "/db/make_database.sh"), {dir, tmp})) return {};
    // Each row holds 50 UUIDs of 36 characters, 1800 in all, and is counted as 1900 bytes: 200 MB
    // gives 110376 rows. The product is computed in int, which holds sizes up to 2047 MB.
    const int rows = megabytes * 1024 * 1024 / 1900;
    const QByteArray sql =
        QStringLiteral("CREATE TABLE BENCH_ROWS (ID INTEGER NOT NULL PRIMARY KEY, TXT "
                       "VARCHAR(1800));\nCOMMIT;\nSET TERM ^ ;\nEXECUTE BLOCK AS\nDECLARE I "
                       "INTEGER = 0;\nDECLARE J INTEGER;\nDECLARE S VARCHAR(1800);\nBEGIN\n"
                       "  WHILE (I < %1) DO BEGIN\n    S = ''; J = 0;\n"
                       "    WHILE (J < 50) DO BEGIN S = S || UUID_TO_CHAR(GEN_UUID()); J = J + "
                       "1; END\n    INSERT INTO BENCH_ROWS VALUES (:I, :S);\n    I = I + 1;\n"
                       "  END\nEND^\nSET TERM ; ^\nCOMMIT;\n")
            .arg(rows)
            .toUtf8();
    // With -b isql-fb stops at the first error and reports it in its exit code, so a half-filled
    // file keeps its temporary name and is not taken for a finished one next time.
    if (!run(QStringLiteral("isql-fb"),
             {QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("-user"), QStringLiteral("SYSDBA"),
              dir + QLatin1Char('/') + tmp},
             sql))
        return {};
    QFile::rename(dir + QLatin1Char('/') + tmp, dir + QLatin1Char('/') + name);
    return dir + QLatin1Char('/') + name;
}

double seconds(const QElapsedTimer &t)
{
    return double(t.nsecsElapsed()) / 1e9;
}

} // namespace

int main(int argc, char **argv)
{
    // Text that is not a number becomes 0, which gives a database whose table has no rows.
    const int megabytes = argc > 1 ? QByteArray(argv[1]).toInt() : 200;
    // Settings and folders of a user of our own.
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/quivane-bench-XXXXXX"));
    for (const char *sub : {"config", "data", "cache", "state", "docs", "machine", "common"})
        QDir().mkpath(home.filePath(QLatin1String(sub)));
    // The environment comes before QApplication, which picks its platform plugin while it is
    // constructed, and before InitQVglobal is given the system's base folders.
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8());
    qputenv("XDG_DATA_HOME", home.filePath("data").toUtf8());
    qputenv("XDG_CACHE_HOME", home.filePath("cache").toUtf8());
    qputenv("XDG_STATE_HOME", home.filePath("state").toUtf8());
    qputenv("XDG_DOCUMENTS_DIR", home.filePath("docs").toUtf8());
    qputenv("QUIVANE_MACHINE_DIR", home.filePath("machine").toUtf8());
    qputenv("QUIVANE_COMMON_DIR", home.filePath("common").toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    const QString source = generatedDatabase(megabytes);
    if (source.isEmpty()) return 1;
    const QString db = home.filePath("QUIVANE.FDB");
    // The run works on a copy, so the generated file in bench-data stays as it was for later runs.
    QFile::copy(source, db);
    std::printf("database: %.0f MB\n", double(QFileInfo(db).size()) / 1048576.0);

    // Has to be in place before the program's code runs: on the offscreen platform nobody can
    // answer a dialog.
    auto answers = std::make_unique<TScriptedMessageService>();
    answers->defaultAnswer = mrNo; // no settings restored; nothing else is asked
    SetMessageService(std::move(answers));
    InitQVglobal(SystemBaseFolders());
    TRegForm regForm;
    RegForm = &regForm;
    // Written before the data module opens the database, so that it finds the copy in the private
    // home.
    regForm.Reg->WriteString(QStringLiteral("FBembeddeddbasepath"), db);
    regForm.Reg->WriteBool(QStringLiteral("BUincludeeabmessages"), false);
    TQVglobalDmod dm(nullptr, false);
    QVglobalDmod = &dm;
    dm.OpenTheDataBase();
    if (!dm.DatabaseOpen()) {
        std::printf("database not opened\n");
        return 1;
    }

    // Baseline: gbak -b, zip -6; unzip, gbak -c.
    QTemporaryDir base;
    QElapsedTimer t;
    // The embedded engine holds the file while the database is open, so it is closed before gbak
    // reads it. The closing falls outside the timing.
    dm.CloseDataBase(false);
    t.start();
    if (!run(QStringLiteral("gbak"), {QStringLiteral("-b"), db, base.filePath("quivane.fbk")})) return 1;
    // With -j the archive stores the bare file name, so unzip later puts the backup at
    // out/quivane.fbk, where the second gbak looks for it.
    if (!run(QStringLiteral("zip"), {QStringLiteral("-6"), QStringLiteral("-q"), QStringLiteral("-j"),
                                     base.filePath("b.zip"), base.filePath("quivane.fbk")}))
        return 1;
    const double baseBackup = seconds(t);
    QFile::remove(base.filePath("quivane.fbk"));
    t.start();
    if (!run(QStringLiteral("unzip"),
             {QStringLiteral("-q"), base.filePath("b.zip"), QStringLiteral("-d"), base.filePath("out")}))
        return 1;
    if (!run(QStringLiteral("gbak"),
             {QStringLiteral("-c"), base.filePath("out/quivane.fbk"), base.filePath("restored.fdb")}))
        return 1;
    const double baseRestore = seconds(t);
    const double zipMb = double(QFileInfo(base.filePath("b.zip")).size()) / 1048576.0;
    // The archive's size was read just before, since this deletes the folder with it and gives the
    // disk space back before the program's own backup.
    base.remove();

    // Ours, with the database open as the program has it.
    dm.OpenTheDataBase();
    const QString archive = home.filePath("bench.qbu");
    t.start();
    if (!dm.BackUpDBaseToZipFile(archive, QStringLiteral("Aanmaken database back-up...."), true, false, false,
                                 false))
        return 1;
    const double ourBackup = seconds(t);
    const double qbuMb = double(QFileInfo(archive).size()) / 1048576.0;
    t.start();
    if (!dm.RestoreDBaseBUfromZipFile(archive)) return 1;
    const double ourRestore = seconds(t);
    // The restore must leave the program with an open database again; its time does not count as a
    // result otherwise.
    if (!dm.DatabaseOpen()) {
        std::printf("database not open after the restore\n");
        return 1;
    }

    // Each ratio is our time over that of the tools, so 6 s against 5 s prints 1.20. A missed goal
    // is shown but leaves the exit code 0.
    std::printf(
        "backup : ours %.2f s (%.0f MB archive), gbak -b + zip -6 %.2f s (%.0f MB): ratio %.2f (goal <= "
        "1.5)\n",
        ourBackup, qbuMb, baseBackup, zipMb, ourBackup / baseBackup);
    std::printf("restore: ours %.2f s, unzip + gbak -c %.2f s: ratio %.2f (goal <= 1.5)\n", ourRestore,
                baseRestore, ourRestore / baseRestore);
    // Both globals point to objects on this function's stack, so they are cleared before those are
    // destroyed.
    QVglobalDmod = nullptr;
    RegForm = nullptr;
    return 0;
}
