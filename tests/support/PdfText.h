#pragma once
// Header only: pdftotext's text of a PDF, with the page layout kept (pages split by form feeds).
#include <QProcess>
#include <QString>
#include <QStringList>

inline QString PdfLayoutText(const QString &pdf)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    if (!p.waitForFinished(60000)) return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The first line of the text that holds every one of the parts (empty when none does).
inline QString LineWithAll(const QString &text, const QStringList &parts)
{
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        bool all = true;
        for (const QString &part : parts)
            all = all && line.contains(part);
        if (all) return line;
    }
    return {};
}
