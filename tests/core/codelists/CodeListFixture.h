/*
 * Sets up a connected data module behind the global QVglobalDmod and gives the tests sample
 * archives and SQL helpers. The helpers work on a connection of their own and commit at the end,
 * so they see only what the tested code has committed, and their own changes are visible to it
 * afterwards. The FTP server is not part of SetUp: a test that downloads calls startServer first,
 * which also writes the matching settings.
 */
#pragma once
// The fixture of the code-list tests: a database with empty code tables, the
// code-list folder, and an FTP server offering the two archives.
#include "components/PXReg.h"
#include "components/Progrbox.h"
#include "core/ProgressMemoForm.h"
#include "core/QVglobal.h"
#include "core/QVglobalDmod.h"
#include "core/RegForm.h"
#include "platform/fb/FbConnection.h"
#include "platform/fb/FbStatement.h"
#include "platform/fb/FbTransaction.h"
#include "tests/support/FtpServer.h"
#include "tests/support/GlobalModulesTest.h"
#include "tests/support/TestZip.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

inline std::string s(const QString &q)
{
    return q.toStdString();
}

// One fixed date for files and archive entries makes comparisons by date predictable.
inline const QDateTime kFileDate(QDate(2024, 3, 5), QTime(9, 30));

inline void writeFile(const QString &path, const QByteArray &data, const QDateTime &date = kFileDate)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
    // Data still in the buffer would be written at closing and move the modification time to now,
    // so it goes out before the date is set.
    f.flush();
    f.setFileTime(date, QFileDevice::FileModificationTime);
}

struct ZipItem
{
    QString name;
    QByteArray data;
    QDateTime date = kFileDate;
};

inline void writeZip(const QString &path, const QList<ZipItem> &items)
{
    QList<TTestZipItem> entries;
    for (const ZipItem &it : items)
        entries.append({it.name, it.data, it.date});
    WriteTestZip(path, entries);
}

// Deliberately uneven input: codes written both as "1" and as "0002", a blank line between the
// rows, and a last row with a group marked as unknown.
inline const QByteArray kC209 = "209;E08;1;Kist nieuw\n"
                                "209;E08;0002;Doos\n"
                                "209;E13;1;Contant\n"
                                "209;E03;5;Gezond\n"
                                "209;E04;1;Stuks\n"
                                "209;E02;10;10/12\n"
                                "\n"
                                "209;E99;1;onbekend\n";
inline const QByteArray kC204 = "204;1;Tulipa\n204;2;Narcissus\n";
inline const QByteArray kC251 =
    "251;8710000000011;Kweker A;;;;1;K;;;;123;12345678;Kweker A BV;Dorpsstraat;1;a;1234AB;Lisse;NL\n";

class CodeListFixture : public GlobalModulesTest
{
protected:
    CodeListFixture() : GlobalModulesTest(true) {}

    std::unique_ptr<TQVglobalDmod> dm;

    void SetUp() override
    {
        GlobalModulesTest::SetUp();
        // A fatal failure in the base SetUp only ends that function, so without this check the
        // set-up would go on without its database.
        if (HasFatalFailure()) return;
        dm = std::make_unique<TQVglobalDmod>(nullptr, false);
        // Set before the database opens, so code that uses the global finds this module.
        QVglobalDmod = dm.get();
        dm->OpenTheDataBase();
        ASSERT_TRUE(dm->Connected());
        dm->DBaseMaster = true;
        // The folder is shared between tests, so files of an earlier one are removed and an empty
        // folder is made again.
        QDir(CodelistFolder).removeRecursively();
        QDir().mkpath(CodelistFolder);
        exec("DELETE FROM FUSTCODES");
        exec("DELETE FROM PAYCONDITIES");
        exec("DELETE FROM CONDITIES");
        exec("DELETE FROM UNITCODES");
        exec("DELETE FROM GESLACHTEN");
    }
    void closeReports()
    {
        // topLevelWidgets() returns a list of its own, so deleting a window does not disturb the
        // loop.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *f = qobject_cast<TProgressMemoForm *>(w)) {
                f->Busy = false;
                delete f;
            }
    }
    void TearDown() override
    {
        // Windows and server go before the module, and the module before the base class takes down
        // what it was built on.
        closeReports();
        server.reset();
        dm.reset();
        QVglobalDmod = nullptr;
        GlobalModulesTest::TearDown();
    }

    // What use does on an attachment and in a transaction of its own, committed after.
    template <typename Use> auto inTransaction(Use use)
    {
        TFbConnection c;
        TFbConnectParams p;
        p.database = dbPath();
        c.attach(p);
        TFbTransaction tr(c);
        tr.start();
        // The result is kept until after the commit, so the callback must return a value. If it
        // throws, the commit is skipped.
        auto result = use(c, tr);
        tr.commit();
        return result;
    }
    void exec(const QString &sql)
    {
        inTransaction([&](TFbConnection &c, TFbTransaction &tr) {
            c.executeImmediate(tr, sql);
            // A dummy result, as inTransaction cannot store void.
            return true;
        });
    }
    // The statement run in a transaction of its own.
    template <typename Use> auto withStatement(const QString &sql, Use use)
    {
        return inTransaction([&](TFbConnection &c, TFbTransaction &tr) {
            TFbStatement st(c);
            st.prepare(tr, sql);
            st.execute(tr);
            // Must be a copy and not refer to the statement, which is gone when the caller gets
            // it. The cursor is closed before the commit that follows.
            auto result = use(st);
            st.closeCursor();
            return result;
        });
    }
    QVariant scalar(const QString &sql)
    {
        // No row gives an invalid QVariant.
        return withStatement(sql, [](TFbStatement &st) { return st.fetch() ? st.value(0) : QVariant(); });
    }
    QString rows(const QString &sql)
    {
        return withStatement(sql, [](TFbStatement &st) {
            QStringList out;
            while (st.fetch()) {
                QStringList cols;
                for (int i = 0; i < st.columnCount(); ++i)
                    cols << (st.isNull(i) ? QStringLiteral("null") : st.value(i).toString());
                out << cols.join(u'|');
            }
            return out.join(u'\n');
        });
    }
    // The next progress step finds the cancel button pressed.
    void cancelSoon() { QTimer::singleShot(0, dm->ProgressBox->CancelBtn, &QPushButton::click); }

    // --- the download: an FTP server with the two archives, set in the registry
    QTemporaryDir servedDir;
    std::unique_ptr<TTestFtpServer> server;

    void startServer()
    {
        // The C201 entry is dated a day before the others, 4 March 2024, and leesmij.txt is an
        // entry that should not be unpacked.
        writeZip(served("EBC010201.zip"),
                 {{"C201_2024.txt", "201;101;1;Crocus;CR;1;\n", kFileDate.addDays(-1)},
                  {"C204_2024.txt", kC204},
                  {"C209_2024.txt", kC209},
                  {"leesmij.txt", "niet uitpakken"}});
        writeZip(served("EBC020201.zip"), {{"C251_2024.txt", kC251}});
        server = std::make_unique<TTestFtpServer>(servedDir.path(), "qvuser", "qv-geheim");
        // A failure here only leaves startServer; the calling test goes on unless it checks for
        // it.
        ASSERT_TRUE(server->Running()) << s(server->Output());
        reg().WriteString("CodelistFtpHost", "127.0.0.1");
        reg().WriteInteger("CodelistFtpPort", server->Port());
        reg().WriteString("CodelistFtpUser", "qvuser");
        TQVglobalDmod::WriteCodelistServerPassword("qv-geheim");
        // Starts from zero, so a value above it from lastAttempt() was written after this point.
        reg().WriteFloat("LastClupddatetime", 0);
    }
    QString served(const QString &name) const { return servedDir.filePath(name); }
    double lastAttempt() { return reg().ReadFloat("LastClupddatetime", 0); }
};
