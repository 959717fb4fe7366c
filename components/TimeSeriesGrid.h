#pragma once
// A numeric grid whose first column is a time axis kept strictly ascending.
#include "components/NumGrid.h"

#include <vector>

// Asks for one number in [AMin, AMax] (NumInputQuery unless replaced).
using TNumQueryFunc = std::function<bool(const QString &ACaption, const QString &APrompt, int AHelpContext,
                                         TNumericType ANumericType, quint16 ADecimals, double AMin,
                                         double AMax, double &AValue)>;

class TTimeSeriesGrid : public TNumGrid
{
    Q_OBJECT
    Q_INTERFACES(INumFld)
public:
    explicit TTimeSeriesGrid(QWidget *parent = nullptr);

    // Row 1 as it was at creation and after the last size change: numeric
    // columns by value, text columns by text.
    std::vector<double> TimeRow;
    QStringList TimeRowStrings;
    // The question of TimeEditDialog.
    TNumQueryFunc TimeQuery;

    void InitRow(int ARow) override;
    void InsertRow(int ARow) override;
    bool CheckCell(int ACol, int ARow) override;
    bool CheckRow(int ARow) override;
    // Asks for the time of the row between its neighbours' times.
    void TimeEditDialog(int ARow);
    // Puts the kept row 1 into the row.
    void SetTimeRowtoRow(int ARow);
    bool TimeDialogCancelled() const { return m_timeDialogCancelled; }

protected:
    void SizeChanged() override;

private:
    void takeTimeRow();
    // The time of a row without messages (0 when it is no number).
    double timeOf(int ARow) const;
    bool timeChecksOff() const;
};
