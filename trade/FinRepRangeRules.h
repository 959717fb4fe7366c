#pragma once
// The rules of the financial overview ("Periode financieel overzicht"), without widgets: the
// notes' statement, their calculated fields (totals, alerts and actions), the payment lines of a
// note ("Geheel", or "Voorschot" and "Rest") in the memory table, and which lines show.

#include "platform/format/DateTime.h"

#include <QDate>
#include <QString>
#include <QVariantList>
#include <functional>
#include <memory>
#include <vector>

class TDataSet;
class TField;
class TMemTable;
class TQuery;
struct TNotaTotalsFields;
struct TNotaTotalsSettings;

class TFinRepRangeRules
{
public:
    explicit TFinRepRangeRules(int invoiceAlertMargin = 14, QDate today = QDate::currentDate());
    ~TFinRepRangeRules();

    // The notes with their list, totals over their lots and the letters' parties, of the type
    // and valuta dates BindPeriod binds (a superset of the notes with a line shown); with
    // currentListOnly those of the list :ID_QVMASTER.
    static QString SchedNotasSQL(bool currentListOnly);
    // How many notes that statement reads (with the same parameters).
    static QString SchedNotasCountSQL(bool currentListOnly);
    // Binds the type and period of the lines to show to either statement.
    static void BindPeriod(TQuery &query, QDate from, QDate to, int transactionType);
    // Declares the notes' calculated fields on the query and computes them.
    void DeclareNotaFields(TQuery &notes);
    // The query's calculated fields of its current note.
    void CalcNotaFields(TDataSet &notes);
    // Forgets the fields found at the last opening (before the query opens again).
    void ResetFields();

    // Makes the memory table's fields once: the query's (open) plus its own.
    static void DeclareMemFields(TMemTable &mem, const TDataSet &notes);
    // Copies every note of the (open) query into the memory table as its payment lines. With a
    // step, the notes are fetched a window at a time and step is called before each window with
    // the number of notes copied; when it returns true the copy stops there and returns false.
    bool CopyPaymentLines(TDataSet &notes, TMemTable &mem, const std::function<bool(int copied)> &step = {});
    // Whether a line shows: its payment date from `from` to `to` (whole days) and its type the
    // chosen one (a note without type is a sale).
    static bool LineShown(const TDataSet &mem, QDate from, QDate to, int transactionType);

    int InvoiceAlertMargin;
    QDate Today;

private:
    struct TMemIndexes;
    std::unique_ptr<TNotaTotalsFields> m_totals;
    std::unique_ptr<TNotaTotalsSettings> m_settings;
    std::unique_ptr<TMemIndexes> m_mem;
};
