#include "platform/ui/MailHandOff.h"

#include "platform/base/ChildProcess.h"
#include "platform/base/Errors.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

namespace {

const QString kProgram = QStringLiteral("xdg-email");
// How long the hand-off waits for xdg-email to answer; a client that keeps it
// busy longer runs on by itself.
constexpr int kWaitMs = 15000;

[[noreturn]] void fail(int number, const QString &text)
{
    throw EQuivaneError(QStringLiteral("Error MAIL %1").arg(number), text);
}

} // namespace

QStringList MailClientArguments(const TMailMessage &message)
{
    QStringList args{QStringLiteral("--utf8")};
    for (const QString &file : message.attachments) {
        const QFileInfo info(file);
        if (!info.isFile())
            fail(3,
                 QStringLiteral("De bijlage \"%1\" bestaat niet; er is geen e-mail aangemaakt.").arg(file));
        args << QStringLiteral("--attach") << info.absoluteFilePath();
    }
    // A line break would start a header of its own.
    const auto hasBreak = [](const QString &t) {
        return t.contains(QLatin1Char('\r')) || t.contains(QLatin1Char('\n'));
    };
    if (hasBreak(message.subject))
        fail(3, QStringLiteral("Het onderwerp bevat een regelovergang; er is geen e-mail aangemaakt."));
    // xdg-email refuses an empty option value: leave out what is empty.
    if (!message.subject.isEmpty()) args << QStringLiteral("--subject") << message.subject;
    if (!message.body.isEmpty()) args << QStringLiteral("--body") << message.body;
    // "a;b, c" are three addresses; each follows its option so none is read as one.
    for (const QString &field : message.to) {
        if (hasBreak(field))
            fail(3, QStringLiteral("Een e-mailadres bevat een regelovergang; er is geen e-mail aangemaakt."));
        for (const QString &part : field.split(QRegularExpression(QStringLiteral("[;,]")))) {
            const QString a = part.trimmed();
            if (a.isEmpty()) continue;
            if (a.startsWith(QLatin1Char('-')) || !a.contains(QLatin1Char('@')))
                fail(3, QStringLiteral("\"%1\" is geen e-mailadres; er is geen e-mail aangemaakt.").arg(a));
            args << QStringLiteral("--to") << a;
        }
    }
    return args;
}

void SendThroughMailClient(const TMailMessage &message)
{
    const QStringList args = MailClientArguments(message);
    const QString program = QStandardPaths::findExecutable(kProgram);
    if (program.isEmpty())
        fail(1, QStringLiteral("Er is geen e-mailprogramma gevonden (xdg-email ontbreekt).\r\n"
                               "Installeer xdg-utils en stel een e-mailprogramma in."));

    auto *process = new QProcess(QCoreApplication::instance());
    process->setProcessChannelMode(QProcess::SeparateChannels);
    process->setStandardInputFile(QProcess::nullDevice());
    KeepDescriptorsFromChild(*process);
    process->start(program, args);
    if (!process->waitForStarted()) {
        const QString reason = process->errorString();
        delete process;
        fail(1, QStringLiteral("Het e-mailprogramma kon niet worden gestart: %1").arg(reason));
    }
    if (!process->waitForFinished(kWaitMs)) {
        // Still busy (a client that stays attached): it is the user's now.
        QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
        return;
    }
    const int code = process->exitCode();
    const bool crashed = process->exitStatus() != QProcess::NormalExit;
    const QString err = QString::fromLocal8Bit(process->readAllStandardError()).trimmed();
    delete process;
    if (!crashed && code == 0) return;
    QString text;
    if (crashed)
        text = QStringLiteral("Het e-mailprogramma is onverwacht gestopt.");
    else if (code == 3)
        text = QStringLiteral("Er is geen e-mailprogramma ingesteld.\r\n"
                              "Stel een standaard e-mailprogramma in op deze computer.");
    else
        text = QStringLiteral("Het e-mailprogramma meldde een fout (code %1).").arg(code);
    // What the client printed is for the log, not for the user.
    if (!err.isEmpty()) qWarning("xdg-email (code %d): %s", code, qPrintable(err));
    fail(2, text);
}
