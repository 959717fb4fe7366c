#pragma once
// The base of the program's list reports: A4 portrait in millimetres, a title
// band with the product picture and name, a page footer with the page number
// and print date, and the report's dataset back on its row after printing or
// previewing. Descendants add their bands to QVreport and call
// QVreportBeforePrint from a before-print handler of their own.
#include "platform/dataset/DataSet.h"
#include "platform/report/Report.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

class QPrinter;

class TQVrepForm : public QObject
{
    Q_OBJECT
public:
    explicit TQVrepForm(QObject *parent = nullptr);
    ~TQVrepForm() override;

    TReport *QVreport = nullptr;
    TReportBand *TitleBand = nullptr;
    TReportObject *QRImageQuivane = nullptr, *ScheduleBoxQRShape = nullptr, *QRSysRepTitle = nullptr,
                  *QRLabelTormelind = nullptr, *QRLabel47 = nullptr;
    TReportBand *PageFooterBand = nullptr;
    TReportObject *PageNumberQRSysData = nullptr, *PrintedOnQRLabel = nullptr, *PrintDateQRSysData = nullptr;

    // The report's dataset (also given to QVreport under the name): the one
    // whose row is kept around print and preview.
    void SetReportDataSet(const QString &name, TDataSet *dataSet);
    TDataSet *ReportDataSet() const { return m_dataSet; }
    TBookmark DataBookmark = 0;

    // Handlers of QVreport.
    void QVreportBeforePrint(TReport &report);
    void QVreportAfterPrint();

    // Through the program's preview; the dataset is back on its row after.
    void Preview();
    void Print(QPrinter &printer, const TReportPrintOptions &options = {});
    void Export(const QString &fileName, TExportFormat format);

    // Whether page footers print: the general settings' "DoPageFooter"; tests put their own here.
    static std::function<bool()> &DoPageFooter();

private:
    std::unique_ptr<TReport> m_report;
    QPointer<TDataSet> m_dataSet;
    bool m_bookmarked = false;
};
