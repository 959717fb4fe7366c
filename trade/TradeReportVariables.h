#pragma once
// The report variables every trade document's print job sets from the settings: the
// application's title, the company's data and logo, and the page-footer switch.
class TPXRegistry;
class TReport;

void SetCompanyReportVariables(TReport &report, TPXRegistry &settings);
