#pragma once
// The report variables every trade document's print job sets from the settings: the
// application's title, the own company's data (name, address, phone, e-mail, chamber-of-commerce
// and VAT numbers …) and logo, and the page-footer switch.
class TPXRegistry;
class TReport;

void SetCompanyReportVariables(TReport &report, TPXRegistry &settings);
