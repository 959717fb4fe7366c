#pragma once
// The cultivar list "Cultivargegevenstabel": the cultivars of tbCdata as the editor filters them,
// each with its size records of tbCsizes (stock, locations, bulb growing, forcing data), the
// cultivar totals and the end totals. A4 landscape on the base report form.

#include "core/QVrepunit.h"
#include "cultivars/CultivarListRepRules.h"

class TDMod;
class TField;

class TQVcultivarListRepForm : public TQVrepForm
{
    Q_OBJECT
public:
    explicit TQVcultivarListRepForm(TDMod &mod, QObject *parent = nullptr);
    ~TQVcultivarListRepForm() override;

    // The choices of the option dialog.
    bool PrintVoorraad = false;
    bool PrintLocaties = false;
    bool PrintBollenTeeltData = false;
    bool PrintBroeiData = false;
    bool PrintStdOogst = false; // no section prints it
    bool PrintGraphic = false;
    // The name of the current size record has been printed.
    bool SizePrinted() const { return m_sizeRule.SizePrinted; }
    void SetFlags(const TCultivarListFlags &flags);
    TCultivarListFlags Flags() const;

    TReportBand *ColumnHeaderBand = nullptr, *CultivarBand = nullptr, *PictureBand = nullptr,
                *SizeHeadingBand = nullptr, *StockBand = nullptr, *LocatiesBand = nullptr,
                *BollenBand = nullptr, *BroeiBand = nullptr, *CultivarTotalsBand = nullptr,
                *CultivarRuleBand = nullptr, *SummaryBand = nullptr;
    TReportObject *DnaGQRLabel = nullptr, *SelectionQRLabel = nullptr, *CultivarQRImage = nullptr;
    TReportObject *Wk_label[5] = {};

    // The selection text of the title band as the settings and the editor give it now.
    static QString CurrentSelectionText();

    // Before print of the report: pending edits posted, tbCdata refreshed, the unit labels and
    // legend set, then the base form's before print.
    void CultivarListBeforePrint(TReport &report);

private:
    void build();
    void bindEvents();
    // Shows or hides the size name and the short rule of a size section that prints.
    void openSizeSection(TReportBand &band);

    TDMod &m_mod;
    TSizePrintedRule m_sizeRule;
    TCultivarStockTotals m_cultivarTotals, m_endTotals;
    int m_cultivarCount = 0;
    bool m_alleenVoorraad = false;
    double m_totalsHeight = 0, m_summaryHeight = 0;
};
