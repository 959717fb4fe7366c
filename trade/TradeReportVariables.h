#pragma once
// The report variables every trade document's print job sets from the settings: the
// application's title, the own company's data (name, address, phone, e-mail, chamber-of-commerce
// and VAT numbers …) and logo, and the page-footer switch.
#include <QString>

class TPXRegistry;
class TReport;

// An address line of the own company's settings as printed: the parts the user separated by ";"
// (as "Straat; Nr" and "Postc.;Plaats" ask) joined by that many blanks.
QString AddressLine(const QString &typed, int blanks);

void SetCompanyReportVariables(TReport &report, TPXRegistry &settings);
