/*
 * Applies the business rules for the lots of a purchase letter: numbering, defaults, unit
 * conversion, condition dates, copying from lot 1 and checks. The object borrows the letter
 * dataset, the lots dataset and their transaction, and keeps no results of its own between calls.
 * Most methods read or write the lot the lots dataset currently stands on, so the caller's
 * position is an input. Methods that cover the whole letter go through forEachRow, which puts that
 * position back. Conditions live in separate tables and are reached by SQL in the same
 * transaction, while lot columns change through the dataset's Edit and Post.
 */
#include "trade/KbriefRules.h"

#include "platform/dataset/DataSet.h"
#include "platform/dataset/DataSetHelpers.h"
#include "platform/dataset/Field.h"
#include "platform/fb/FbStatement.h"
#include "platform/fb/FbTransaction.h"
#include "trade/AflevDM.h"
#include "trade/NotaTotals.h"

#include <QDate>
#include <QScopeGuard>
#include <QVariantMap>
#include <algorithm>
#include <cmath>

namespace {

bool sameDate(double a, double b)
{
    // Dates are doubles counting days, and near 45000 neighbouring doubles lie about 7e-12 apart,
    // so for present-day dates only identical values pass this tolerance.
    return std::fabs(a - b) < 1e-14;
}

// Walks every row of a dataset with its controls off and puts the current row back afterwards.
template <class F> void forEachRow(TDataSet &ds, F &&visit)
{
    // The visitor returns false to stop early. The guard runs on every way out, including that
    // early return and an exception, and moves back to the bookmark before the controls come on
    // again, so the screen doesn't follow the walk.
    const TBookmark mark = ds.GetBookmark();
    ds.DisableControls();
    const auto restore = qScopeGuard([&] {
        if (mark && ds.BookmarkValid(mark)) ds.GotoBookmark(mark);
        ds.EnableControls();
    });
    for (ds.First(); !ds.Eof(); ds.Next())
        if (!visit()) return;
}

} // namespace

// Each name is looked up in both the source and the target lot, so both datasets must have these
// fields. The lot's identity stays out of the list: its ID, number, product and size are not
// overwritten by a copy.
const QStringList TKbriefRules::FirstLotCopyFields = {
    QStringLiteral("OPM"),
    QStringLiteral("FUSTOMSCHRVOORK"),
    QStringLiteral("FUSTCODEVOORKEUR"),
    QStringLiteral("QTYPERFUSTVOORK"),
    QStringLiteral("OOGSTJAAR"),
    QStringLiteral("LEVDATETIME"),
    QStringLiteral("LEVDATETIME2"),
    QStringLiteral("VALUTADATE"),
    QStringLiteral("PAYCONDINDEX"),
    QStringLiteral("CONDCODES"),
    QStringLiteral("CONDVAR"),
    QStringLiteral("TEELTWIJZE"),
    QStringLiteral("LEVDATETIMETYPE"),
    QStringLiteral("ROOIDATUM"),
    QStringLiteral("BEWAARTEMPERATUUR"),
    QStringLiteral("PAYDAYSAFTERDEL"),
    QStringLiteral("PRICEUNITCODE"),
    QStringLiteral("SELLUNITCODE"),
    QStringLiteral("QTYUNIT"),
};

TKbriefRules::TKbriefRules(TFbTransaction &transaction, TDataSet &letter, TDataSet &lots)
    : m_transaction(transaction), m_letter(letter), m_lots(lots)
{
}

TField *TKbriefRules::lot(const char *name) const
{
    return m_lots.FieldByName(QString::fromLatin1(name));
}

TField *TKbriefRules::letter(const char *name) const
{
    return m_letter.FieldByName(QString::fromLatin1(name));
}

bool TKbriefRules::hasLot() const
{
    return m_lots.Active() && !m_lots.IsEmpty();
}

// --- lot numbering ---------------------------------------------------------------------------

int TKbriefRules::NextKBpartijnr(QList<int> numbers)
{
    // After sorting, position i should hold at most i + 1; the first larger value reveals a gap.
    // For 4, 1, 2 the sorted 4 stands where 3 was expected, so 3 is returned. No gap gives the
    // count plus one, hence 1 for an empty list. Duplicates can hide a gap (1, 1, 3 gives 4), but
    // the result is never a number already in use.
    std::sort(numbers.begin(), numbers.end());
    for (int i = 0; i < numbers.size(); ++i)
        if (numbers[i] > i + 1) return i + 1;
    return int(numbers.size()) + 1;
}

void TKbriefRules::NewLotDefaults(int unitCode)
{
    // Rows are read by index instead of by moving through the dataset, so the new lot stays
    // current while its fields are filled. Rows without a number are skipped.
    TField *number = lot("KBpartijnr");
    QList<int> numbers;
    for (int row = 0; row < m_lots.RowCount(); ++row) {
        const QVariant v = m_lots.RowValue(row, number);
        if (v.isValid() && !v.isNull()) numbers << v.toInt();
    }
    number->SetAsInteger(NextKBpartijnr(numbers));
    // A new letter does not show its list's harvest year yet.
    QVariant year = letter("OOGSTJAAR")->Value();
    // The letter's own harvest year wins; the list's master record is queried only when the letter
    // has none and refers to a list. If that gives nothing either, the lot's year is left
    // untouched.
    if ((!year.isValid() || year.isNull()) && !letter("ID_QVMASTER")->IsNull())
        year = TFbStatement::selectValue(
            m_transaction, QStringLiteral("SELECT OOGSTJAAR FROM QUIVANEMASTER WHERE (ID = :ID)"),
            {{QStringLiteral("ID"), letter("ID_QVMASTER")->Value()}});
    if (year.isValid() && !year.isNull()) lot("Oogstjaar")->SetAsInteger(year.toInt());
    lot("PriceUnitCode")->SetAsInteger(unitCode);
    // Unlike the price unit, which is overwritten, a sell unit that is already filled in is kept.
    if (lot("SellUnitCode")->IsNull()) lot("SellUnitCode")->SetAsInteger(unitCode);
    lot("ID_KOOPBRIEF")->SetValue(letter("ID")->Value());
}

// --- units -----------------------------------------------------------------------------------

double TKbriefRules::PiecesOfSellUnitQty(double qty, int sellUnitCode)
{
    // Codes 18 and 19 count per 1000 and per 100 pieces; other codes count single pieces. A
    // quantity of 2.5 with code 18 becomes 2500 pieces. SellUnitQtyOfPieces is the inverse and
    // must keep the same factors.
    if (sellUnitCode == 18) return qty * 1000;
    if (sellUnitCode == 19) return qty * 100;
    return qty;
}

double TKbriefRules::PiecePrice(double price, int priceUnitCode)
{
    // A price per unit is divided by the pieces in that unit, the same division as for quantities:
    // 45 with code 18 is 0.045 per piece.
    return SellUnitQtyOfPieces(price, priceUnitCode);
}

double TKbriefRules::SellUnitQtyOfPieces(double pieces, int sellUnitCode)
{
    if (sellUnitCode == 18) return pieces / 1000;
    if (sellUnitCode == 19) return pieces / 100;
    return pieces;
}

void TKbriefRules::SellUnitQtyToPieces()
{
    lot("QtyVerkocht")
        ->SetAsFloat(PiecesOfSellUnitQty(lot("SELLUNITQTY")->AsFloat(), lot("SellUnitCode")->AsInteger()));
}

void TKbriefRules::PiecesToSellUnitQty()
{
    lot("SELLUNITQTY")
        ->SetAsFloat(SellUnitQtyOfPieces(lot("QtyVerkocht")->AsFloat(), lot("SellUnitCode")->AsInteger()));
}

// --- condition dates -------------------------------------------------------------------------

TDateTime TKbriefRules::LevConditionDate(int itemIndex, int harvestYear)
{
    // Month and day per condition, with the index starting at 1: index 3 with harvest year 2024
    // gives 10 August 2024. An index outside 1 to 6, or a year QDate rejects such as 0, gives an
    // empty date.
    static const int days[][2] = {{8, 1}, {8, 5}, {8, 10}, {8, 15}, {9, 1}, {12, 15}};
    if (itemIndex < 1 || itemIndex > 6) return TDateTime();
    const QDate d(harvestYear, days[itemIndex - 1][0], days[itemIndex - 1][1]);
    return d.isValid() ? TDateTime::fromQDate(d) : TDateTime();
}

QList<int> TKbriefRules::HarvestYears()
{
    QList<int> years;
    for (int y = 2006; y <= QDate::currentDate().year() + 1; ++y)
        years << y;
    return years;
}

TDateTime TKbriefRules::ProposedLevDate(int levCondIndex) const
{
    // Conditions without a fixed calendar day fall back on the letter's order date. For the others
    // the current lot's harvest year counts, and the letter's only while there are no lots.
    if (levCondIndex < 1 || levCondIndex > 6) return letter("ORDERDATETIME")->AsDateTime();
    const int year = hasLot() ? lot("Oogstjaar")->AsInteger() : letter("OOGSTJAAR")->AsInteger();
    return LevConditionDate(levCondIndex, year);
}

TDateTime TKbriefRules::ProposedValutaDate(int payCondIndex) const
{
    return GetValutaDate(hasLot() ? lot("LEVDATETIME")->AsDateTime() : TDateTime(), payCondIndex);
}

void TKbriefRules::ApplyConditionDates(bool setLevDate, TDateTime lev, int payCondIndex, TDateTime valuta)
{
    // Pending edits are posted before the walk starts, since it moves away from the current row
    // and then edits and posts each lot separately.
    PostPending(&m_lots);
    forEachRow(m_lots, [&] {
        m_lots.Edit();
        if (setLevDate) lot("LEVDATETIME")->SetAsDateTime(lev);
        lot("PayCondIndex")->SetAsInteger(payCondIndex);
        // A value below 1 has no whole day and counts as no date, so the column becomes null
        // instead of holding a zero date.
        if (valuta.value >= 1)
            lot("ValutaDate")->SetAsDateTime(valuta);
        else
            lot("ValutaDate")->Clear();
        m_lots.Post();
        return true;
    });
}

TKbriefRules::TSharedConditions TKbriefRules::SharedConditions() const
{
    TSharedConditions shared;
    if (!m_lots.Active()) return shared;
    bool sameLev = true, sameVal = true;
    double lev = 0, val = 0;
    forEachRow(m_lots, [&] {
        const double l = lot("LEVDATETIME")->AsDateTime().value;
        const double v = lot("ValutaDate")->AsDateTime().value;
        // A missing payment condition becomes -1, so lots that all lack one still agree with each
        // other, while null against a filled index counts as a difference.
        const int p = lot("PayCondIndex")->IsNull() ? -1 : lot("PayCondIndex")->AsInteger();
        if (!shared.anyLot) {
            lev = l, val = v, shared.payIndex = p;
            shared.anyLot = true;
            return true;
        }
        sameLev = sameLev && sameDate(l, lev);
        sameVal = sameVal && sameDate(v, val);
        // The first lot's index is the yardstick for the rest, so it must stay unchanged during
        // the walk; it is reset to -1 only afterwards, when the lots disagree.
        shared.samePay = shared.samePay && p == shared.payIndex;
        return true;
    });
    if (!shared.anyLot) return shared;
    if (sameLev) shared.lev = TDateTime(lev);
    if (sameVal && val >= 1) shared.valuta = TDateTime(val);
    if (!shared.samePay) shared.payIndex = -1;
    return shared;
}

QString TKbriefRules::PayConditionText(const TSharedConditions &shared)
{
    if (!shared.anyLot) return {};
    // Disagreement has to be tested before the index, because payIndex is -1 in that case too and
    // would yield an empty text instead of "variabel".
    if (!shared.samePay) return QStringLiteral("variabel");
    const int pay = shared.payIndex;
    return pay >= 0 && pay < TAflevDMod::PayConditionNames.size() ? TAflevDMod::PayConditionNames[pay]
                                                                  : QString();
}

// --- copy from lot 1 -------------------------------------------------------------------------

bool TKbriefRules::MayCopyFromFirstLot() const
{
    return m_lots.Active() && m_lots.RecordCount() > 1 && lot("KBpartijnr")->AsInteger() > 1;
}

void TKbriefRules::CopyFromFirstLot(TDataSet &firstLot, TDataSet &firstConditions,
                                    TDataSet &firstPayConditions)
{
    // The target is the current lot, and its ID is taken before anything changes. Existing
    // conditions are deleted first, so the copy replaces them instead of adding to them. Nothing
    // is committed here; that remains with the owner of the transaction.
    const QVariant lotId = lot("ID")->Value();
    TFbTransaction &tr = m_transaction;
    const auto run = [&tr](const QString &sql, const QVariantMap &params) {
        TFbStatement st(tr.connection());
        st.prepare(tr, sql);
        for (auto it = params.begin(); it != params.end(); ++it)
            st.setParam(it.key(), it.value());
        st.execute();
    };
    // Product conditions.
    run(QStringLiteral("DELETE FROM KBP_CONDITIES WHERE (ID_KBPARTIJEN = :ID)"),
        {{QStringLiteral("ID"), lotId}});
    for (firstConditions.First(); !firstConditions.Eof(); firstConditions.Next())
        run(QStringLiteral("INSERT INTO KBP_CONDITIES (ID, CODE, ID_KBPARTIJEN) "
                           "VALUES (NEXT VALUE FOR KBP_CONDITIES_ID_GEN, :CODE, :ID)"),
            {{QStringLiteral("CODE"), firstConditions.FieldByName(QStringLiteral("CODE"))->Value()},
             {QStringLiteral("ID"), lotId}});
    // Payment conditions.
    run(QStringLiteral("DELETE FROM KBP_PAYCONDITIES WHERE (ID_KBPARTIJEN = :ID)"),
        {{QStringLiteral("ID"), lotId}});
    for (firstPayConditions.First(); !firstPayConditions.Eof(); firstPayConditions.Next())
        run(QStringLiteral("INSERT INTO KBP_PAYCONDITIES (ID, CODE, ID_KBPARTIJEN) "
                           "VALUES (NEXT VALUE FOR KBP_PAYCONDITIES_ID_GEN, :CODE, :ID)"),
            {{QStringLiteral("CODE"), firstPayConditions.FieldByName(QStringLiteral("CODE"))->Value()},
             {QStringLiteral("ID"), lotId}});
    // The copyable columns.
    m_lots.Edit();
    // firstLot must already stand on the source row, as only its current values are read.
    for (const QString &name : FirstLotCopyFields)
        m_lots.FieldByName(name)->SetValue(firstLot.FieldByName(name)->Value());
    m_lots.Post();
}

// --- checks ----------------------------------------------------------------------------------

QString TKbriefRules::FirstMissingRequiredField() const
{
    // A lot still being inserted counts as present even if the dataset is otherwise empty. Without
    // a lot the first check reports "Partijnr."; the letter number is examined only once the lot
    // fields are filled. An empty result means nothing is missing.
    const bool any = m_lots.Active() && (!m_lots.IsEmpty() || m_lots.State() == TDataSetState::dsInsert);
    const auto isNull = [&](const char *name) { return !any || lot(name)->IsNull(); };
    if (isNull("KBpartijnr")) return QStringLiteral("Partijnr.");
    if (isNull("PRODUCTCODE")) return QStringLiteral("Cultivar");
    if (isNull("SIZECODE")) return QStringLiteral("Zift");
    if (letter("Koopbriefnr")->AsString().trimmed().isEmpty()) return QStringLiteral("Koopbriefnr.");
    return {};
}

bool TKbriefRules::AllLotsSameConditions()
{
    if (!hasLot()) return true;
    PostPending(&m_lots);
    // Each lot's product-condition codes in code order; every lot must match the first.
    TFbStatement st(m_transaction.connection());
    // Prepared once and executed again for each lot with another ID, which is why the cursor is
    // closed after every fetch loop. Sorting by code makes insertion order irrelevant, but a
    // repeated code still makes two lists differ.
    st.prepare(m_transaction,
               QStringLiteral("SELECT CODE FROM KBP_CONDITIES WHERE ID_KBPARTIJEN = :ID ORDER BY CODE"));
    const auto codesOf = [&st](const QVariant &id) {
        st.setParam(QStringLiteral("ID"), id);
        st.execute();
        QStringList codes;
        while (st.fetch())
            codes << st.value(0).toString();
        st.closeCursor();
        return codes;
    };
    bool same = true, first = true;
    QStringList firstCodes;
    forEachRow(m_lots, [&] {
        const QStringList codes = codesOf(lot("ID")->Value());
        if (first) {
            firstCodes = codes;
            first = false;
        } else if (codes != firstCodes) {
            same = false;
        }
        // Returning false at the first mismatch ends the walk, so later lots are not queried.
        return same;
    });
    return same;
}

double TKbriefRules::LotPriceTotal()
{
    // A closed dataset totals 0, as does a letter without lots.
    if (!m_lots.Active()) return 0;
    double total = 0;
    forEachRow(m_lots, [&] {
        total += lot("Partijprijsverk")->AsFloat();
        return true;
    });
    return total;
}
