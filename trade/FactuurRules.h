#pragma once
// The rules of the invoice window without its widgets: the invoice type a note opens with, what
// the window shows of it, the statements of its candidate and invoice notes, the id list of the
// notes on the invoice, and the invoice's file name and mail subject.

#include <QList>
#include <QString>

class TFactuurRules
{
public:
    // The invoice types of the radio group "Facturering".
    enum TFactuurType : int
    {
        ftVolledig = 0,  // "Volledig bedrag"
        ftVoorschot = 1, // "Voorschot "
        ftRest = 2,      // "Resterend bedrag+kosten"
    };
    // 0 without a down payment; with one 1 while no invoice is printed, else 2.
    static int InvoiceType(double voorschotPerc, int facturenPrinted);
    // The group "Huidige nota" shows for a down-payment or rest invoice.
    static bool ShowCurrentNotaGroup(int invoiceType);
    // The acid-rot line shows for a down-payment invoice of a note with acid rot.
    static bool ShowZuurLine(int invoiceType, double zuurprijs);
    // The total's label: without VAT when the setting is on and the buyer has a VAT number.
    static QString TotalLabel(bool noVATwithNumber, const QString &buyerVATnr);

    // The most notes one invoice takes (the engine's limit on the values of an IN list).
    static constexpr int MaxInvoiceNotas = 1500;
    // "(" + the ids joined by ", " + ")"; none: the open note alone. More than MaxInvoiceNotas
    // are refused ("Error NOTA 2").
    static QString IdList(const QList<qint64> &selectedIds, qint64 notaId);
    // The notes on the invoice: the script, a line break and "WHERE (L.ID IN " + the list + ")".
    static QString FactuurSQL(const QString &script, const QList<qint64> &selectedIds, qint64 notaId);
    // The candidates: the script with the buyer, the valuta day and, when asked, the list.
    static QString CandidatesSQL(const QString &script, bool currentListOnly);

    // "Factuur_" + the down-payment invoice number for type 1, else the invoice number, made
    // safe as a file name.
    static QString ExportFileName(int invoiceType, const QString &factuurNr, const QString &voorschFactNr);
    static QString MailSubject(const QString &factuurNr);

    // The scripts of the window's script store.
    static const QString FactuurNotasScript; // "qryFactuurNotas"
    static const QString FactuurScript;      // "qryFactuur"
    static const QString PartijenScript;     // "qryFactuurPartijen"
};
