#include "trade/TradeReportVariables.h"

#include "components/PXReg.h"
#include "core/QVrepunit.h"
#include "platform/report/Report.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <utility>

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
    const QString logo = settings.ReadString(QStringLiteral("BedrLogoEdit"), QString());
    report.SetVariableValue(QStringLiteral("BedrLogoFilename"),
                            !logo.isEmpty() && QFileInfo(logo).isFile() ? logo : QString());
    report.SetVariableValue(QStringLiteral("PageFooter"), TQVrepForm::DoPageFooter()());
}
