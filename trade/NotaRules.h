#pragma once
// The rules of one delivery or receipt note without its window: the defaults of a new note, the
// valuta date and down payment its payment condition gives, the invoice numbers made from its
// number, the actions its invoices still need and the numbering of its package lines. They work
// on the note's dataset (the current row) and on plain values.

#include "platform/format/DateTime.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <utility>

class TDataSet;

class TNotaRules
{
public:
    // --- a new note
    struct TNewNotaValues
    {
        int transactionType = 0; // 0 sale, 1 purchase
        QString notaNr;          // the module's next note number
        int qvmasterId = 0;
        int payConditionIndex = 0;
        bool buyerHasVatNr = false; // the buyer pays no VAT then
        double lowVatPerc = 6, highVatPerc = 19;
        TDateTime levDate;           // today, or the next working day as set
        double downPaymentPerc = 85; // taken when the payment condition has a down payment
        int francoIndex = -1;        // none below 1
        QString otherCostsText;
    };
    // Fills the note being inserted.
    static void NewNotaDefaults(TDataSet &nota, const TNewNotaValues &values);

    // --- payment condition
    // The note's valuta date from its delivery date and payment condition (cleared when the
    // condition gives none), then its down payment as ApplyDownPayment.
    static void ApplyPayCondition(TDataSet &nota, double downPaymentPerc);
    // The down-payment percentage when the valuta date and payment condition have a down payment,
    // cleared otherwise.
    static void ApplyDownPayment(TDataSet &nota, double downPaymentPerc);
    // Whether a down payment was stored by hand (not calculated).
    static bool DownPaymentStored(double voorschotSave);

    // --- invoice numbers
    // The invoice number (note number + "F") and the down-payment invoice number (+ "FV");
    // refused ("EDatabaseError") when one is longer than its column (width; 0 or less: no limit).
    static std::pair<QString, QString> InvoiceNumbers(const QString &notaNr, int factuurnrWidth,
                                                      int voorschFactnrWidth);
    // The check before a note is posted: a number, and one whose down-payment invoice number fits.
    static void CheckNotaNr(const QString &notaNr, int voorschFactnrWidth);

    // --- invoice actions
    struct TInvoiceActions
    {
        int days = 0; // until the valuta date that counts
        QStringList actions;
    };
    // What is still to be sent within margin days of the valuta date: with a down payment the
    // down-payment invoice and the rest invoice (by the count printed; the rest valuta date once
    // the first is printed), else the invoice.
    static TInvoiceActions InvoiceActions(bool downPayment, int invoicesPrinted, TDateTime valuta,
                                          TDateTime restValuta, TDateTime today, int margin);

    // --- package lines
    // The smallest positive number not in `used`.
    static int NextRegelnr(QList<int> used);
    // The number a new package line of the delivered lot gets among all lines' rows.
    static int NextRegelnr(const TDataSet &lines, qint64 levPartijId);

    // The display name of a delivered lot's product as a column (PRODUCTDISPLAYNAME, with its
    // comma) of a select list over DeliveredLotsFromSQL: a blank own name or cultivar names
    // nothing, the next one is taken.
    static QString LotDisplayNameSQL();
    // The FROM of the delivered lots LP of the note :ID_LEVNOTAS: their lot KBP, letter K, units SU
    // and PU, product code PC, package F, cultivar size CS (its size CSZ), cultivar CD (its country
    // UL) and size SZ, then conditionJoins, the growing method TW and the package lines' sums RG
    // (FUSTCOUNT, QTY, FUSTKOSTEN); it ends with its WHERE, without a line end.
    static QString DeliveredLotsFromSQL(const QString &conditionJoins);
};
