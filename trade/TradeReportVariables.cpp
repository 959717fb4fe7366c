/*
 * Fills a report's variables with the own company's settings, so that a template can print them by
 * name. Most values are copied as stored through a table of name pairs; the two address lines are
 * then set again in printed form, and the logo's path is passed on only when the file exists.
 * Nothing is kept between calls.
 */
#include "trade/TradeReportVariables.h"

#include "components/PXReg.h"
#include "core/QVrepunit.h"
#include "platform/report/Report.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QStringList>
#include <utility>

QString AddressLine(const QString &typed, int blanks)
{
    // Blank parts drop out and white space within a part shrinks to single blanks, so "Kerkstraat
    // ; 12;" with blanks 1 gives "Kerkstraat 12".
    QStringList parts;
    for (const QString &part : typed.split(QLatin1Char(';')))
        if (!part.trimmed().isEmpty()) parts << part.simplified();
    return parts.join(QString(blanks, QLatin1Char(' ')));
}

void SetCompanyReportVariables(TReport &report, TPXRegistry &settings)
{
    // Typed values: a quote in a company name reaches the template as it is.
    report.SetVariableValue(QStringLiteral("ApplicNameVersion"), QGuiApplication::applicationDisplayName());
    const std::pair<const char *, const char *> company[] = {
        {"Bedrnaam", "BedrNaam"}, {"BedrAdres", "BedrAdres"}, {"BedrPCPlaats", "BedrPCPlaats"},
        {"BedrTel", "Bedrtel"},   {"BedrFax", "Bedrfax"},     {"BedrEmail", "Bedremail"},
        {"BedrWWW", "Bedrwww"},   {"BedrBTW", "Bedrbtw"},     {"BedrBankRek", "Bedrbankrek"},
        {"BedrKvK", "BedrKvK"},   {"BedrNAW", "NAW"},         {"BedrBKD", "BKD"},
        {"BedrMPS", "MPS"},       {"BedrNAKB", "NAKB"},       {"BedrFYTOSANNR", "FYTOSANNR"},
    };
    for (const auto &[variable, name] : company)
        report.SetVariableValue(QLatin1String(variable), settings.ReadString(QLatin1String(name), QString()));
    // The settings ask for "Straat; Nr" and "Postc.;Plaats": printed as an address is written.
    report.SetVariableValue(QStringLiteral("BedrAdres"),
                            AddressLine(settings.ReadString(QStringLiteral("BedrAdres"), QString()), 1));
    // Has to follow the loop, which sets the same variable to the raw text with its semicolon.
    report.SetVariableValue(QStringLiteral("BedrPCPlaats"),
                            AddressLine(settings.ReadString(QStringLiteral("BedrPCPlaats"), QString()), 2));
    // A path to a folder or a vanished file counts as no logo.
    const QString logo = settings.ReadString(QStringLiteral("BedrLogoEdit"), QString());
    report.SetVariableValue(QStringLiteral("BedrLogoFilename"),
                            !logo.isEmpty() && QFileInfo(logo).isFile() ? logo : QString());
    report.SetVariableValue(QStringLiteral("PageFooter"), TQVrepForm::DoPageFooter()());
}
