#pragma once
// The rules of one purchase letter without its window: the number and defaults of a new lot,
// the sell-unit conversion, the delivery and valuta dates the conditions give, the copy of
// lot 1's conditions to another lot and the checks before OK. They work on the letter and its
// lots datasets (the current row is the lot worked on) in the letter's transaction.

#include "platform/format/DateTime.h"

#include <QList>
#include <QString>
#include <QStringList>

class TDataSet;
class TFbTransaction;
class TField;

class TKbriefRules
{
public:
    // letter: the trade module's letter; lots: its lots.
    TKbriefRules(TFbTransaction &transaction, TDataSet &letter, TDataSet &lots);

    // --- lot numbering
    // The number a new lot gets: the first position i (from 1) of the sorted numbers whose
    // number exceeds i, else the count plus one.
    static int NextKBpartijnr(QList<int> numbers);
    // Fills the lot being inserted: the first free number of the lots' rows, the harvest year of
    // the letter (of its list while the letter has none yet), the standard unit as its sell and
    // price unit, and the letter.
    void NewLotDefaults(int unitCode);

    // --- units
    // "Stuks" of a "Verkocht" quantity in the sell unit (18: per 1000, 19: per 100), and back.
    static double PiecesOfSellUnitQty(double qty, int sellUnitCode);
    static double SellUnitQtyOfPieces(double pieces, int sellUnitCode);
    // The price of one piece of a price in a price unit (18: per 1000, 19: per 100), as the
    // database's STUKSPRICE.
    static double PiecePrice(double price, int priceUnitCode);
    // The current lot's "Verkocht" from its sell-unit quantity, and its sell-unit quantity from
    // "Verkocht".
    void SellUnitQtyToPieces();
    void PiecesToSellUnitQty();

    // --- condition dates
    // The delivery date of a standard delivery condition (1-6) in a harvest year; 0 otherwise.
    static TDateTime LevConditionDate(int itemIndex, int harvestYear);
    // The harvest years the year column offers: 2006 to next year.
    static QList<int> HarvestYears();
    // The delivery date a delivery condition proposes: its standard date in the current lot's
    // harvest year (the letter's without a lot), the letter's order date for any other choice.
    TDateTime ProposedLevDate(int levCondIndex) const;
    // The valuta date a payment condition gives from the current lot's delivery date.
    TDateTime ProposedValutaDate(int payCondIndex) const;
    // Sets every lot's delivery date (when setLevDate), payment condition and valuta date (a
    // date before day 1 clears it), posting each; the current lot stays current.
    void ApplyConditionDates(bool setLevDate, TDateTime lev, int payCondIndex, TDateTime valuta);
    // What all lots share: a date they differ in is 0, payIndex -1 when they differ.
    struct TSharedConditions
    {
        bool anyLot = false;
        TDateTime lev, valuta;
        bool samePay = true;
        int payIndex = -1;
    };
    TSharedConditions SharedConditions() const;
    // The conditions tab's text of a shared payment condition (empty without lots,
    // "variabel" when they differ).
    static QString PayConditionText(const TSharedConditions &shared);

    // --- copy from lot 1
    // The columns of lot 1 that another lot copies, in order.
    static const QStringList FirstLotCopyFields;
    // Whether the current (posted) lot may take lot 1's: not lot 1 itself, not a letter of one lot.
    bool MayCopyFromFirstLot() const;
    // Replaces the current lot's product and payment conditions by lot 1's and copies its
    // copyable columns (posted). firstLot, firstConditions, firstPayConditions: lot 1 and its
    // condition rows, open.
    void CopyFromFirstLot(TDataSet &firstLot, TDataSet &firstConditions, TDataSet &firstPayConditions);

    // --- checks
    // The first required field of the current lot that is empty ("Partijnr.", "Cultivar",
    // "Zift", then the letter's "Koopbriefnr."); empty when none.
    QString FirstMissingRequiredField() const;
    // Whether every lot has the same product-condition codes as the first (no lots: true).
    bool AllLotsSameConditions();
    // The letter's grand total: the sum of its lots' prices; the current lot stays current.
    double LotPriceTotal();

private:
    TField *lot(const char *name) const;
    TField *letter(const char *name) const;
    bool hasLot() const;

    TFbTransaction &m_transaction;
    TDataSet &m_letter;
    TDataSet &m_lots;
};
