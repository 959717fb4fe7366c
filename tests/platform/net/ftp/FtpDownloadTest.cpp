#include "platform/net/FtpDownload.h"
#include "platform/base/Errors.h"
#include "tests/support/FtpServer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

void writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

class FtpDownload : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QDir().mkpath(served());
        QDir().mkpath(local());
        QByteArray big;
        for (int i = 0; i < 200000; ++i)
            big += char('A' + i % 26);
        writeFile(served() + "/big.bin", big);
        writeFile(served() + "/small.txt", "201;1\r\n");
        server = std::make_unique<TTestFtpServer>(served(), "quivane", "s3cret");
        ASSERT_TRUE(server->Running()) << server->Output().toStdString();
    }
    TFtpSettings settings(const QString &password = "s3cret") const
    {
        TFtpSettings s;
        s.host = "127.0.0.1";
        s.port = server->Port();
        s.user = "quivane";
        s.password = password;
        s.connectTimeoutMs = 8000;   // covers the login too
        s.transferTimeoutMs = 10000; // the server waits 3 s before it refuses a login
        return s;
    }
    QString served() const { return tmp.filePath("served"); }
    QString local() const { return tmp.filePath("local"); }
    QStringList localFiles() const { return QDir(local()).entryList(QDir::Files | QDir::Hidden); }

    QTemporaryDir tmp;
    std::unique_ptr<TTestFtpServer> server;
};

bool startsWith(const std::string &text, const char *prefix)
{
    return text.rfind(prefix, 0) == 0;
}

std::string codeOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const EAbort &) {
        return "abort";
    } catch (const EQuivaneError &e) {
        return e.message().toStdString();
    }
    return "none";
}

} // namespace

TEST_F(FtpDownload, FetchesFilesByteForByteOverOneLogin)
{
    TFtpClient ftp(settings());
    int calls = 0;
    ftp.Connect();
    writeFile(local() + "/big.bin", "older");
    ftp.Get("big.bin", local() + "/big.bin", [&](qint64, qint64) { return ++calls > 0; });
    ftp.Get("small.txt", local() + "/small.txt");
    EXPECT_EQ(readFile(local() + "/big.bin"), readFile(served() + "/big.bin"));
    EXPECT_EQ(readFile(local() + "/small.txt"), "201;1\r\n");
    EXPECT_GT(calls, 0);
    EXPECT_EQ(localFiles(), (QStringList{"big.bin", "small.txt"}));
}

TEST_F(FtpDownload, FailuresNameTheirCauseAndLeaveTheOldFile)
{
    writeFile(local() + "/small.txt", "older");
    {
        TFtpClient ftp(settings("wrong"));
        EXPECT_PRED2(startsWith, codeOf([&] { ftp.Connect(); }), "Error NET 2");
        EXPECT_FALSE(ftp.Connected());
    }
    {
        TFtpSettings s = settings();
        s.port = TTestFtpServer::FreePort();
        TFtpClient ftp(s);
        EXPECT_PRED2(startsWith, codeOf([&] { ftp.Connect(); }), "Error NET 1");
    }
    {
        TFtpSettings s = settings();
        s.host.clear();
        TFtpClient ftp(s);
        EXPECT_PRED2(startsWith, codeOf([&] { ftp.Connect(); }), "Error NET 4");
    }
    TFtpClient ftp(settings());
    ftp.Connect();
    EXPECT_PRED2(startsWith, codeOf([&] { ftp.Get("missing.zip", local() + "/small.txt"); }), "Error NET 3");
    // A cancel half-way leaves no part of the file.
    EXPECT_PRED2(startsWith, codeOf([&] {
                     ftp.Get("big.bin", local() + "/big.bin", [](qint64 done, qint64) { return done < 1; });
                 }),
                 "abort");
    EXPECT_EQ(readFile(local() + "/small.txt"), "older");
    EXPECT_EQ(localFiles(), QStringList{"small.txt"});
}

TEST_F(FtpDownload, ErrorTextsNeverCarryThePassword)
{
    TFtpClient ftp(settings("wrong-pass-123"));
    try {
        ftp.Connect();
        FAIL();
    } catch (const EQuivaneError &e) {
        EXPECT_FALSE(e.message().contains("wrong-pass-123")) << e.message().toStdString();
        EXPECT_FALSE(e.message().trimmed().endsWith("Error NET 2"));
    }
}
