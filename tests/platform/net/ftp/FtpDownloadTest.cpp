#include "platform/net/FtpDownload.h"
#include "platform/base/Errors.h"
#include "tests/support/FtpServer.h"
#include "tests/support/HostileHttpServer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdio>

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

TEST_F(FtpDownload, HostileFilesEndWithTheirErrorKeepNothingAndStayOutOfMemory)
{
    TTestFtpServer hostile(served(), "quivane", "s3cret", true);
    ASSERT_TRUE(hostile.Running()) << hostile.Output().toStdString();
    constexpr qint64 limit = 64 << 20;
    struct TCase
    {
        const char *name;
        int deadlineMs;
        const char *code;
        const char *text;
    } const cases[] = {
        {"endless.zip", 60000, "Error NET 7", "meer dan 64 MB"}, // no size told
        {"huge.zip", 60000, "Error NET 7", "meer dan 64 MB"},    // 100 GiB told
        {"slow.zip", 1500, "Error NET 8", "langer dan 2 seconden"},
    };
    writeFile(local() + "/EBC010201.zip", "older");
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        TFtpSettings s = settings();
        s.port = hostile.Port();
        s.maxBytes = limit;
        s.deadlineMs = c.deadlineMs;
        TFtpClient ftp(s);
        ftp.Connect();
        testsupport::ResetPeakResident();
        const qint64 before = testsupport::ResidentBytes();
        qint64 done = 0;
        const std::string message = codeOf([&] {
            ftp.Get(c.name, local() + "/EBC010201.zip", [&](qint64 n, qint64) {
                done = n;
                return true;
            });
        });
        const qint64 grown = testsupport::PeakResidentBytes() - before;
        EXPECT_PRED2(startsWith, message, c.code);
        EXPECT_NE(message.find(
                      QStringLiteral("ftp://127.0.0.1:%1/%2").arg(hostile.Port()).arg(c.name).toStdString()),
                  std::string::npos)
            << message;
        EXPECT_NE(message.find(c.text), std::string::npos) << message;
        EXPECT_EQ(message.find("s3cret"), std::string::npos);
        // Nothing of it kept, the older file untouched.
        EXPECT_EQ(localFiles(), QStringList{"EBC010201.zip"});
        EXPECT_EQ(readFile(local() + "/EBC010201.zip"), "older");
        // Streamed to the disk: the memory stays far below what came in.
        EXPECT_LT(grown, 16 << 20);
        std::printf("%s: peak memory +%lld kB, %lld kB received\n", c.name, grown / 1024, done / 1024);
    }
}
