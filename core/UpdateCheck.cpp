/*
 * Holds the rules of the update check as static functions without state: they form the address to
 * ask, read the version from the answer and word the result. BaseUrl feeds InfoUrl, and IsHttpsUrl
 * judges the same base address. FileVersionOfIni accepts a value only if IsFileVersion does.
 * Nothing is downloaded or shown here; that is left to the callers.
 */
#include "core/UpdateCheck.h"

#include "components/PXReg.h"
#include "core/QVglobalDmod.h"

#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

#ifndef QUIVANE_UPDATE_BASE_URL
#define QUIVANE_UPDATE_BASE_URL ""
#endif

QString TUpdateCheck::BaseUrl()
{
    const QString url = TQVglobalDmod::Settings().ReadString(QStringLiteral("UpdateBaseUrl"),
                                                             QStringLiteral(QUIVANE_UPDATE_BASE_URL));
    return url.trimmed();
}

bool TUpdateCheck::IsHttpsUrl(const QString &baseUrl)
{
    // Strict parsing rejects malformed text instead of repairing it. The scheme may be in
    // capitals, and an address without a host is refused even when its scheme fits.
    const QUrl url(baseUrl.trimmed(), QUrl::StrictMode);
    return url.isValid() && url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 &&
           !url.host().isEmpty();
}

QString TUpdateCheck::InfoUrl(const QString &baseUrl)
{
    QString base = baseUrl.trimmed();
    // An empty base stays empty, so a caller never gets a bare path as address.
    if (base.isEmpty()) return QString();
    // InfoPath begins with its own slash, so all trailing ones go, however many there are.
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base + InfoPath();
}

bool TUpdateCheck::IsFileVersion(const QString &version)
{
    static const QRegularExpression pattern(QStringLiteral("^\\d{1,5}\\.\\d{1,5}\\.\\d{1,5}\\.\\d{1,5}$"));
    return pattern.match(version).hasMatch();
}

QString TUpdateCheck::FileVersionOfIni(const QByteArray &ini)
{
    // INI names are read without regard to letter case, as Windows does.
    QString text = QString::fromUtf8(ini);
    // A byte order mark left in front would keep a section header on the first line from being
    // recognised.
    if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
    bool inSection = false;
    // The two-character line end comes first in the pattern, so it counts as one break.
    for (QString line : text.split(QRegularExpression(QStringLiteral("\\r\\n|\\r|\\n")))) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';'))) continue;
        if (line.startsWith(QLatin1Char('['))) {
            // Each header decides anew: "[ quivane ]" opens the section, another name or a missing
            // closing bracket ends it.
            inSection = line.endsWith(QLatin1Char(']')) &&
                        line.mid(1, line.size() - 2)
                                .trimmed()
                                .compare(QLatin1String("Quivane"), Qt::CaseInsensitive) == 0;
            continue;
        }
        if (!inSection) continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Skips lines without "=" and lines with nothing before it.
        if (eq <= 0) continue;
        if (line.left(eq).trimmed().compare(QLatin1String("FileVersion"), Qt::CaseInsensitive) != 0) continue;
        const QString value = line.mid(eq + 1).trimmed();
        // The first FileVersion in the section decides. When its value is malformed the answer is
        // empty, and later entries are not tried.
        return IsFileVersion(value) ? value : QString();
    }
    return QString();
}

QString TUpdateCheck::UpdateText(bool major, const QString &newVersion, const QString &currentVersion,
                                 const QString &makerSite)
{
    // The installer cannot run here: the administrator installs the new version.
    const QString first = major ? QStringLiteral("Upgrade naar versie ") + newVersion +
                                      QStringLiteral(" is beschikbaar op ") + makerSite + QStringLiteral(".")
                                : QStringLiteral("Gratis update ") + newVersion +
                                      QStringLiteral(" is beschikbaar op ") + makerSite + QStringLiteral(".");
    return first + QStringLiteral("\r\nUw huidige versie is ") + currentVersion + QStringLiteral(".") +
           QStringLiteral(
               "\r\n\r\nDe nieuwe versie wordt op deze computer geïnstalleerd door de beheerder van "
               "deze computer; met \"Website openen\" leest u er meer over op de website.");
}

QString TUpdateCheck::NoUpdateText(const QString &applicName, const QString &currentVersion)
{
    // Both values are filled in by one call, so a "%2" inside the program's name is left as it is.
    return QStringLiteral("Er is geen update beschikbaar voor\r\n%1.\r\nUw huidige versie is %2 en deze is "
                          "up-to-date.")
        .arg(applicName, currentVersion);
}
