/*
 * Checks how a mail message is handed to xdg-email: which arguments it gets, which input is
 * refused beforehand and which error the user sees. Most tests put a shell script named xdg-email
 * in a temporary directory, send a message and read back the arguments that the script wrote. If
 * the args file is absent after a call, the script did not run, so tests that expect a refusal
 * look for that. PATH is changed for the whole process and restored after each test.
 */
#include "platform/ui/MailHandOff.h"
#include "platform/base/Errors.h"
#include "tests/support/RecordingProgram.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

// A fake xdg-email first on PATH: it writes each argument it got on a line of
// its own and ends with the exit code and error text the test sets.
class MailHandOffTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    // Read when the fixture is constructed, before a test can change PATH.
    QByteArray oldPath = qgetenv("PATH");

    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    void TearDown() override { qputenv("PATH", oldPath); }

    QString path(const QString &name) const { return dir.filePath(name); }

    // May be called again within a test to change the exit code or the error text. PATH is built
    // from oldPath each time, so it does not grow.
    void installFake(int exitCode, const QByteArray &stderrText = {})
    {
        QDir().mkpath(path("bin"));
        QFile f(path("bin/xdg-email"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The error text ends up between single quotes as the format of printf, so it must contain
        // no single quote and no percent sign.
        f.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + path("args").toUtf8() +
                "'\nprintf '" + stderrText + "' >&2\nexit " + QByteArray::number(exitCode) + "\n");
        // Closed before use, so that the script is complete on disk and Linux does not refuse to
        // run a file still open for writing.
        f.close();
        f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
        qputenv("PATH", path("bin").toUtf8() + ":" + oldPath);
    }

    // Gives one entry per argument, or an empty list if the script did not run. An argument with a
    // line break in it would show up as several entries.
    QStringList recorded() const
    {
        QFile f(path("args"));
        if (!f.open(QIODevice::ReadOnly)) return {};
        QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
        // Each argument ends with a newline, so splitting leaves an empty piece at the end:
        // "a\nb\n" gives a, b and an empty text.
        if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
        return lines;
    }

    // Creates the file and returns its full path. The blank and the upper-case extension must
    // survive the hand-over.
    QString attachment()
    {
        QFile f(path("rapport 1.PDF"));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("%PDF");
        return f.fileName();
    }
};

TEST_F(MailHandOffTest, HandsTheMessageOverAsArgumentsWithoutAShell)
{
    installFake(0);
    TMailMessage m;
    m.attachments << attachment();
    // A shell would run touch and create the file pwned, drop the quotes and try to run x. Passed
    // on as an argument, the text arrives unchanged.
    m.subject = QStringLiteral("Rapport \"oogst\" $(touch %1) `x` é").arg(path("pwned"));
    m.body = QStringLiteral("Zie bijlage; a & b | c");
    m.to << QStringLiteral("koper@example.nl");
    SendThroughMailClient(m);

    // Compares the whole list, so the order of the options is fixed as well, and --utf8 comes
    // first.
    EXPECT_EQ(recorded(), (QStringList{"--utf8", "--attach", path("rapport 1.PDF"), "--subject", m.subject,
                                       "--body", m.body, "--to", "koper@example.nl"}));
    EXPECT_FALSE(QFile::exists(path("pwned")));
}

TEST_F(MailHandOffTest, SeparatedAddressesAreRecipientsOfTheirOwnAndALineBreakInTheSubjectIsRefused)
{
    installFake(0);
    TMailMessage m;
    // One entry holds three addresses, separated by a semicolon and by a comma with a blank. Each
    // gets a --to of its own, and the blank is trimmed.
    m.to << QStringLiteral("a@x.nl;b@x.nl, c@x.nl");
    SendThroughMailClient(m);
    EXPECT_EQ(recorded(), (QStringList{"--utf8", "--to", "a@x.nl", "--to", "b@x.nl", "--to", "c@x.nl"}));

    // Removes the record of the first call, so that its absence below proves that the second call
    // ran nothing.
    QFile::remove(path("args"));
    // In a mail header the line break would start a new line and so add a hidden recipient.
    m.subject = QStringLiteral("Koopbrief 1\nBcc: d@x.nl");
    EXPECT_THROW(SendThroughMailClient(m), EQuivaneError);
    EXPECT_FALSE(QFile::exists(path("args")));
}

TEST_F(MailHandOffTest, EmptySubjectAndBodyAreLeftOut)
{
    installFake(0);
    TMailMessage m;
    m.attachments << attachment();
    SendThroughMailClient(m);
    // No --subject or --body with an empty value is passed, and without recipients there is no
    // --to either.
    EXPECT_EQ(recorded(), (QStringList{"--utf8", "--attach", path("rapport 1.PDF")}));
}

TEST_F(MailHandOffTest, FailuresGiveADutchErrorAndRunNothingForBadInput)
{
    struct Case
    {
        const char *name;
        int exitCode; // -1: no xdg-email on PATH
        const char *stderrText;
        const char *to;
        bool missingAttachment;
        const char *code;
        const char *expected;
    };
    const Case cases[] = {
        {"no client on PATH", -1, "", "", false, "Error MAIL 1", "xdg-email ontbreekt"},
        {"no client set up", 3, "no method available", "", false, "Error MAIL 2",
         "geen e-mailprogramma ingesteld"},
        {"client failed", 4, "mail client broke", "", false, "Error MAIL 2", "meldde een fout (code 4)"},
        {"attachment gone", 0, "", "", true, "Error MAIL 3", "bestaat niet"},
        {"option as address", 0, "", "--attach=/etc/passwd", false, "Error MAIL 3", "geen e-mailadres"},
        {"option after a separator", 0, "", "a@b.nl;-x@c.nl", false, "Error MAIL 3", "geen e-mailadres"},
        {"line break in address", 0, "", "a@b.nl\r\nBcc: c@d.nl", false, "Error MAIL 3", "regelovergang"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one directory, so the record of an earlier case must not be taken for
        // this one.
        QFile::remove(path("args"));
        if (c.exitCode < 0)
            qputenv("PATH", path("empty").toUtf8());
        else
            installFake(c.exitCode, c.stderrText);
        TMailMessage m;
        // weg.pdf is not created anywhere, while attachment() writes its file anew for each case.
        m.attachments << (c.missingAttachment ? path("weg.pdf") : attachment());
        if (*c.to) m.to << QString::fromUtf8(c.to);
        try {
            SendThroughMailClient(m);
            // Reached only if no exception came, which would otherwise let the case pass.
            ADD_FAILURE() << "no error";
        } catch (const EQuivaneError &e) {
            EXPECT_EQ(e.code(), QString::fromUtf8(c.code));
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.expected))) << e.message().toStdString();
            // The client's own output stays out of the message.
            if (*c.stderrText) {
                EXPECT_FALSE(e.message().contains(QString::fromUtf8(c.stderrText)));
            }
            EXPECT_FALSE(e.message().contains(QStringLiteral("xdg-email vond")));
        }
        // Bad input must be found before the client starts. The cases with an exit code did run
        // it, so they are left out.
        if (c.missingAttachment || *c.to) {
            EXPECT_FALSE(QFile::exists(path("args")));
        }
        // A failed hand-over must leave the user's attachment where it was.
        EXPECT_TRUE(c.missingAttachment || QFile::exists(path("rapport 1.PDF")));
    }
}

TEST_F(MailHandOffTest, TheMailClientGetsNoneOfOurDescriptors)
{
    // Opened inheritable, as the database engine opens the database file.
    const int database = ::open(QFile::encodeName(path("QUIVANE.FDB")).constData(), O_RDWR | O_CREAT, 0600);
    // Without an open descriptor the last check would prove nothing.
    ASSERT_GE(database, 0);
    RecordingProgram client(QStringLiteral("xdg-email"));
    TMailMessage m;
    m.to << QStringLiteral("koper@example.nl");
    SendThroughMailClient(m);
    ::close(database);
    // Checked without waiting: the exit code is part of the result, so the call returns only after
    // the client has ended.
    ASSERT_TRUE(client.ran());
    EXPECT_EQ(client.arguments(), (QStringList{"--utf8", "--to", "koper@example.nl"}));
    EXPECT_TRUE(InheritedNothing(client));
}

} // namespace
