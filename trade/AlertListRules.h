#pragma once
// The rules of the action list without its window: how many days a note's invoice is from its
// valuta date, which invoices are still to be sent, and whether the note is listed.

#include "platform/format/DateTime.h"

#include <QStringList>
#include <QVariant>
#include <optional>

class TAlertListRules
{
public:
    struct TNota
    {
        bool Voorschot = false; // the note pays a down payment (Use_Voorschot with a percentage)
        int FacturenPrinted = 0;
        bool TransactionOK = false;
        std::optional<TDateTime> ValutaDate, RestValutaDate; // empty: no date
    };
    struct TResult
    {
        std::optional<int> AlertMargin; // days to the date that counts; empty without that date
        QStringList Actions;
        bool Listed = false;
        QString ActionsText() const { return Actions.join(QStringLiteral("; ")); }
    };
    // The days from today to date (negative when past); empty without a date.
    static std::optional<int> DaysTo(const std::optional<TDateTime> &date, TDateTime today);
    // The action rule and the list rule with margin M (days <= M counts as due).
    static TResult Evaluate(const TNota &nota, TDateTime today, int margin);
    // What the "Geprint" tick writes: a tick (1 from the check box) counts as all invoices
    // printed (2); clearing writes 0.
    static QVariant TickedFacturenPrinted(const QVariant &written);
};
