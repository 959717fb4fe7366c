/*
 * Runs the cultivar data of the program: it builds the datasets for cultivars, their size records,
 * the code tables and the copies, and converts stored values to and from the texts shown. The
 * constructor creates the datasets in order of dependence and opens them through
 * ReOpenCultivarDBase. tbCsizes follows tbCdata through dsCdata, and a read-only pair of copy
 * tables mirrors that link for duplicating records. Field changes and deletions pass handlers that
 * guard standard records and keep Status up to date. AlwaysAllowEdit and CopyingCultivar loosen
 * those handlers while a copy runs.
 */
#include "cultivars/BROEIDm.h"

#include "components/PXReg.h"
#include "core/QVDmodUnit.h"
#include "core/QVglobal.h"
#include "core/QVglobalDmod.h"
#include "core/QVglobalDmodRoutines.h"
#include "core/RegForm.h"
#include "cultivars/CultivarSizeUse.h"
#include "cultivars/ListLetters.h"
#include "platform/dataset/DataSource.h"
#include "platform/dataset/Query.h"
#include "platform/dataset/Table.h"
#include "platform/dataset/TableCommits.h"
#include "platform/fb/FbStatement.h"
#include "platform/fb/FbTransaction.h"
#include "platform/fb/FbTransactionScope.h"
#include "platform/ui/Message.h"

#include <QDate>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <algorithm>
#include <cmath>

// Set by CreateDMod and not owned here: the unique_ptr returned there owns the module. The
// destructor puts this back to null when it still points to the module being destroyed.
TDMod *DMod = nullptr;

using enum TFieldType;

namespace {

// --- settings ---------------------------------------------------------------

TPXRegistry &reg()
{
    return AppSettings();
}

// --- field declarations ---------------------------------------------------------

enum : unsigned
{
    // Bits for FieldSpec::flags, each tested separately in addField. For example, fReadOnly |
    // fAutoInc is 2 + 8 = 10, which sets ReadOnly and AutoIncrement and leaves Required false.
    fRequired = 1u << 0,
    fReadOnly = 1u << 1,
    fCalc = 1u << 2,
    fAutoInc = 1u << 3,
};

// A field declaration in short form. The lists below fill it by position, so the order of the
// members is part of the format: a declaration that needs flags must first give label, size and
// format, if only as {} and 0.
struct FieldSpec
{
    QString name;
    // Left at ftUnknown where only a name or a label is declared, as for many columns of
    // CsizesIBCQuery.
    TFieldType type = ftUnknown;
    QString label = {};
    int size = 0;
    QString format = {};
    unsigned flags = 0;
    // A text even for a number field: QtyUnit gives "1" here, which QtyunitString shows as stuks.
    QString defaultExpression = {};
};

TField *addField(TDataSet *ds, const FieldSpec &s)
{
    TFieldDef d;
    d.FieldName = s.name;
    d.DataType = s.type;
    d.Size = s.size;
    // The kind also decides about copying: unwritableFields and MakeSizeCopy pass over a field
    // that is not fkData, so a calculated column is not carried into a new record.
    d.FieldKind = (s.flags & fCalc) ? TFieldKind::fkCalculated : TFieldKind::fkData;
    d.DisplayLabel = s.label;
    d.DisplayFormat = s.format;
    d.Required = (s.flags & fRequired) != 0;
    d.ReadOnly = (s.flags & fReadOnly) != 0;
    d.AutoIncrement = (s.flags & fAutoInc) != 0;
    d.DefaultExpression = s.defaultExpression;
    return ds->AddField(d);
}

void addFields(TDataSet *ds, std::initializer_list<FieldSpec> specs)
{
    for (const FieldSpec &s : specs)
        addField(ds, s);
}

const QString CountFormat = QStringLiteral("###,###,###");
// At least two decimals and at most four: 0.5 shows with 0.50, and 0.0325 keeps all four.
const QString PriceFormat = QStringLiteral("#0.00##");

// True while the current record is being changed or is new. Callers test it before Post or Cancel,
// because a dialog or another handler may already have ended the edit.
bool inEditModes(const TDataSet &ds)
{
    return ds.State() == TDataSetState::dsEdit || ds.State() == TDataSetState::dsInsert;
}

// Names of the fields of a dataset that a copy must leave alone.
QStringList unwritableFields(const TDataSet &ds)
{
    // Gathers the read-only fields, which in tbCdata and tbCsizes are the columns from joined
    // tables, and the calculated ones. KLEUR, for example, belongs to PRODUCTCODES, so a copied
    // cultivar gets it through its product code and not by writing it.
    QStringList names;
    for (const TField *f : ds.Fields())
        if (f->ReadOnly || f->FieldKind != TFieldKind::fkData) names << f->FieldName;
    return names;
}

// --- SQL --------------------------------------------------------------------------

// The cultivars. The bulb product's CULTIVAR, GESLACHT and SOORT come before
// C.*, whose columns of the same names would otherwise fill those fields.
const QStringList CdataSelectLines = {
    QStringLiteral("  SELECT PB.CULTIVAR, PB.GESLACHT, PB.SOORT, C.*, P.KLEUR, P.SK1, P.SK2, P.SK3, P.SK4,"),
    QStringLiteral("     PB.PRODUCTNAAM AS BOLPRODUCTNAAM,"),
    QStringLiteral("     P.PRODUCTNAAM AS BLOEMPRODUCTNAAM,"),
    QStringLiteral(
        "     COALESCE(NULLIF(TRIM(C.OLDPRODUCTNAAM),''), PB.CULTIVAR, P.PRODUCTNAAM) AS BLOEMDISPLAYNAAM,"),
    QStringLiteral("     K.\"Omschrijving\" AS CONDITIE,"),
    QStringLiteral("     U.LAND"),
};
// Begins with a comma because the last line of CdataSelectLines ends without one.
const QString CdataStockColumn = QStringLiteral(",     CSTOTALS.TOTALVOORRAAD");
// LEFT joins throughout, so a cultivar without a product code, condition or country still appears,
// with nulls in those columns. PRODUCTCODES is joined twice: P by the flower code and PB by the
// bulb code.
const QStringList CdataFromLines = {
    QStringLiteral("FROM CDATA C"),
    QStringLiteral("LEFT JOIN PRODUCTCODES P ON (C.PRODUCTCODE = P.PRODUCTCODE)"),
    QStringLiteral("LEFT JOIN PRODUCTCODES PB ON (C.BOLPRODUCTCODE = PB.PRODUCTCODE)"),
    QStringLiteral("LEFT JOIN CONDITIES K ON (C.\"Klasse\" = K.\"Code\")"),
    QStringLiteral("LEFT JOIN UBDLANDCODES U ON (U.UDBCODE = C.\"Country_of_Origin\")"),
};
// Only for the view of cultivars in stock. A cultivar without size records has a null total, fails
// the WHERE test and drops out. The bound lies just above zero so that a rounding remainder in a
// sum of fractions does not count as stock: a total of 0.000001 is left out and 0.5 stays.
const QStringList CdataStockLines = {
    QStringLiteral(
        "LEFT JOIN (SELECT CS.IDCDATA, SUM(BOLLENVOORRAAD) AS TOTALVOORRAAD FROM CSIZES CS GROUP BY "
        "CS.IDCDATA) CSTOTALS ON (CSTOTALS.IDCDATA=C.ID)"),
    QStringLiteral("WHERE CSTOTALS.TOTALVOORRAAD>0.00001"),
};
const QString CdataOrderLine = QStringLiteral("ORDER BY C.ID");

// The size records of a cultivar with the totals of the current list.
const QString CsizesQuivaneSQL = QStringLiteral(
    "SELECT CS.*, S.*,\n"
    "  LB.\"Naam\" AS LOCNAAM_BROEI, LB.\"Temp\" AS LOCTEMP_BROEI, LB.\"Humrel\" AS LOCHUMREL_BROEI,\n"
    "  LB.\"Oppm2\" AS LOCOPPM2_BROEI, LB.\"Inhm3\" AS LOCINHM3_BROEI, LB.\"MaxRows\" AS LOCMAXROWSBROEI,\n"
    "  LB.\"MaxCols\" AS LOCMAXCOLS_BROEI, LB.\"Opm\" AS LOCOPM_BROEI,\n"
    "  LP.\"Naam\" AS LOCNAAM_PTLGD, LP.\"Temp\" AS LOCTEMP_PTLGD, LP.\"Humrel\" AS LOCHUMREL_PTLGD,\n"
    "  LP.\"Oppm2\" AS LOCOPPM2_PTLGD, LP.\"Inhm3\" AS LOCINHM3_PTLGD, LP.\"MaxRows\" AS LOCMAXROWS_PTLGD,\n"
    "  LP.\"MaxCols\" AS LOCMAXCOLS_PTLGD, LP.\"Opm\" AS LOCOPM_PTLGD,\n"
    "  VK.QTYVERKOCHT,\n"
    "  GL.QTYGELEVERD, GL.QTYUITVAL, GL.QTYUITVALZUUR, GL.QTYTEKORT, GL.QTYRETOUR\n"
    "FROM CSIZES CS\n"
    "LEFT JOIN SIZES S ON (S.SIZECODE = CS.SIZECODE)\n"
    "LEFT JOIN LOCATIES LB ON (LB.\"ID\" = CS.LOCATIE_ID_BROEI)\n"
    "LEFT JOIN LOCATIES LP ON (LP.\"ID\" = CS.LOCATIE_ID_PLTGD)\n"
    // Sold and delivered totals per size, of this cultivar's sizes only. The lots of a size are
    // read within the list's range of letter keys (IDX_KBPARTIJEN_CSIZES on size and letter), so
    // the lots of the other lists are not read at all; the list itself is still tested.
    "LEFT JOIN (SELECT KBP.ID_CSIZES, SUM(KBP.QTYVERKOCHT) AS QTYVERKOCHT\n"
    "           FROM CSIZES CV\n"
    "           JOIN KBPARTIJEN KBP ON (KBP.ID_CSIZES = CV.\"ID\"\n"
    "             AND KBP.ID_KOOPBRIEF BETWEEN " LIST_FIRST_LETTER " AND " LIST_LAST_LETTER ")\n"
    "           JOIN KBRIEVEN KB ON (KB.ID = KBP.ID_KOOPBRIEF)\n"
    "           WHERE CV.\"IDCDATA\" = :IDCDATA AND KB.ID_QVMASTER = :ID_QVMASTER\n"
    "           GROUP BY KBP.ID_CSIZES) VK ON (VK.ID_CSIZES = CS.ID)\n"
    // A delivered lot counts for its own size, else for its lot's size, when it has package lines.
    "LEFT JOIN (SELECT D.ID_CSIZES, SUM(D.QTYGELEVERD) AS QTYGELEVERD, SUM(D.QTYUITVAL) AS QTYUITVAL,\n"
    "                  SUM(D.QTYUITVALZUUR) AS QTYUITVALZUUR, SUM(D.QTYTEKORT) AS QTYTEKORT,\n"
    "                  SUM(D.QTYRETOUR) AS QTYRETOUR\n"
    "           FROM (SELECT LP.ID_CSIZES, LP.ID_KBPARTIJEN, LP.QTYUITVAL, LP.QTYUITVALZUUR,\n"
    "                        LP.QTYTEKORT, LP.QTYRETOUR, (SELECT SUM(R.QTYPERFUST*R.FUSTCOUNT)\n"
    "                          FROM LEVPARTIJREGELS R WHERE (R.ID_LEVPARTIJEN = LP.ID)) AS QTYGELEVERD\n"
    "                 FROM CSIZES CV\n"
    "                 JOIN LEVPARTIJEN LP ON (LP.ID_CSIZES = CV.\"ID\")\n"
    "                 JOIN KBPARTIJEN KL ON (KL.ID = LP.ID_KBPARTIJEN)\n"
    "                 WHERE CV.\"IDCDATA\" = :IDCDATA\n"
    "                   AND KL.ID_KOOPBRIEF BETWEEN " LIST_FIRST_LETTER " AND " LIST_LAST_LETTER "\n"
    "                   AND EXISTS (SELECT 1 FROM LEVPARTIJREGELS R WHERE (R.ID_LEVPARTIJEN = LP.ID))\n"
    "                 UNION ALL\n"
    "                 SELECT KBP.ID_CSIZES, LP.ID_KBPARTIJEN, LP.QTYUITVAL, LP.QTYUITVALZUUR,\n"
    "                        LP.QTYTEKORT, LP.QTYRETOUR, (SELECT SUM(R.QTYPERFUST*R.FUSTCOUNT)\n"
    "                          FROM LEVPARTIJREGELS R WHERE (R.ID_LEVPARTIJEN = LP.ID)) AS QTYGELEVERD\n"
    "                 FROM CSIZES CV\n"
    "                 JOIN KBPARTIJEN KBP ON (KBP.ID_CSIZES = CV.\"ID\"\n"
    "                   AND KBP.ID_KOOPBRIEF BETWEEN " LIST_FIRST_LETTER " AND " LIST_LAST_LETTER ")\n"
    "                 JOIN LEVPARTIJEN LP ON (LP.ID_KBPARTIJEN = KBP.ID)\n"
    // "+ 0": the IS NULL test is no index look-up, which would cover nearly every delivered lot of
    // every list.
    "                 WHERE CV.\"IDCDATA\" = :IDCDATA AND (LP.ID_CSIZES + 0) IS NULL\n"
    "                   AND EXISTS (SELECT 1 FROM LEVPARTIJREGELS R WHERE (R.ID_LEVPARTIJEN = LP.ID))) D\n"
    "           JOIN KBPARTIJEN KBP ON (KBP.ID = D.ID_KBPARTIJEN)\n"
    "           JOIN KBRIEVEN KB ON (KB.ID = KBP.ID_KOOPBRIEF)\n"
    "           WHERE KB.ID_QVMASTER = :ID_QVMASTER\n"
    "           GROUP BY 1) GL ON (GL.ID_CSIZES = CS.ID)\n"
    "WHERE CS.IDCDATA = :IDCDATA\n"
    "ORDER BY CS.IDCDATA, CS.ID");

// --- messages --------------------------------------------------------------------

const QString MsgQV2 = QStringLiteral(
    "Error QV 2\r\nStandaard DLV/LBO cultivar records kunnen niet bewerkt\r\nworden, alleen door u "
    "toegevoegde "
    "records (zie instellingen).\r\nHint: maak eerst een copie (\"C\" knop) en bewerk dan de copie!");
const QString MsgQV5 = QStringLiteral("Error QV 5\r\nStandaard DLV/LBO cultivar records kunnen niet "
                                      "verwijderd\r\n worden, alleen door u toegevoegde "
                                      "records (zie instellingen)");
const QString MsgQV8 = QStringLiteral("Error QV 8\r\nZift moet ingevuld zijn");
const QString MsgQV11 = QStringLiteral("Error QV 11\r\nZift bestaat reeds;\r\nwijzig Zift of druk op "
                                       "Escape\r\nof Annuleer wijziging (knopje boven "
                                       "tabel)!");
const QString MsgQV4 = QStringLiteral("Error QV 4\r\nOngeldig getal of waarde in cultivar gegevens");
const QString MsgGEN1 = QStringLiteral("Error GEN 1\r\nGetal moet groter of gelijk zijn aan nul");
const QString MsgQV12 = QStringLiteral(
    "Error QV 12\r\nKan Zift niet aanpassen als er\r\nstandaard oogstgegevens ingevuld zijn\r\nverwijder "
    "eerst alle "
    "Std. Oogstgegevens\r\nindien u dit Zift wilt wijzigen, of\r\nverwijder Zift en maak opnieuw aan.");
const QString MsgSizeExists = QStringLiteral("Maat bestaat reeds voor deze cultivar");
const QString MsgUqCdata = QStringLiteral(
    "Database fout: de combinatie productcode - partij/herkomst bestaat reeds\r\n(mogelijk met andere "
    "cultivarnaam, "
    "maar zelfde code).\r\nKlik Cancel of druk op Esc en vul unieke waarde in voor partij/Herkomst.");
const QString MsgLocked =
    QStringLiteral("Cultivar gegevens record met:\r\n    Cultivar: %1\r\n    Herkomst: %2\r\nis gelocked en "
                   "wordt bewerkt door "
                   "gebruiker: %3\r\nCultivar- en voorraadgegevens kunnen niet worden aangepast.");

// --- images of the harvest distributions ---------------------------------------------

QIcon distributionIcon(int kind)
{
    // The kinds match the values 0, 1 and 2 of the harvest distribution combo in createEditItems:
    // 0 draws a flat line, 1 a bell, and any other value the S-curve.
    QPixmap pm(48, 24);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0, 0, 160), 2));
    QPainterPath path;
    // Pixels count downward, so the base line at 21 has a higher number than the top at 4. Height
    // h = 1 lands on y = 4, h = 0 on y = 21, and the flat line at 0.5 on 21 - 0.5 * 17 = 12.5.
    const double x0 = 3, x1 = 45, yb = 21, yt = 4;
    // 43 points over a width of 42 pixels, so point i lies at x = 3 + i.
    for (int i = 0; i <= 42; ++i) {
        const double t = i / 42.0;
        // The factor 16 brings the top of the bell to exactly 1: at t = 0.5 it is 16 * 0.25 *
        // 0.25. The S-curve passes 0.5 at t = 0.5 and starts at about 0.0025 for t = 0, just above
        // the base line.
        double h = 0; // 0..1 of the height
        if (kind == 0)
            h = 0.5;
        else if (kind == 1)
            h = 16 * t * t * (1 - t) * (1 - t); // beta(3,3)-like bell
        else
            h = 1 / (1 + std::exp(-12 * (t - 0.5)));
        const QPointF pt(x0 + t * (x1 - x0), yb - h * (yb - yt));
        // An empty QPainterPath starts at (0, 0), so without moveTo for the first point a line
        // from the corner of the image would be drawn as well.
        if (i == 0)
            path.moveTo(pt);
        else
            path.lineTo(pt);
    }
    p.drawPath(path);
    p.setPen(QPen(Qt::gray, 1));
    p.drawLine(QPointF(x0, yb + 1), QPointF(x1, yb + 1));
    return QIcon(pm);
}

bool sameKey(const TField *field, const QVariant &key)
{
    // Null equals null here, unlike in SQL. The filter in MakeCultivarCopy needs this to find
    // records that lack a code just as the source does.
    if (key.isNull() || !key.isValid()) return field->IsNull();
    // Keys are compared as 64-bit integers, whatever integer type the field has. The null test
    // comes first, so the result does not depend on which number an empty field would give.
    return !field->IsNull() && field->AsLargeInt() == key.toLongLong();
}

} // namespace

// --- plain routines ----------------------------------------------------------------

QString ListDisplayText(const QStringList &names, const QVariant &value)
{
    // The value is an index into names, starting at 0. A number outside the list shows as itself,
    // so an unknown code stays visible: with three names, 1 gives the second name and 7 shows as
    // 7. Text that is not a number is returned unchanged.
    if (!value.isValid() || value.isNull()) return {};
    bool ok = false;
    const int i = value.toInt(&ok);
    if (ok && i >= 0 && i < names.size()) return names[i];
    return value.toString();
}

QString CsizesPostErrorText(const EQuivaneError &error)
{
    // The cast gives null for an error that does not come from Firebird, and each test below
    // checks for that first. The three kinds recognised are a size that exists already, a value
    // refused by a check, and a size that other records still refer to.
    const auto *fb = dynamic_cast<const EFbError *>(&error);
    if (fb && fb->isUniqueViolation()) return MsgSizeExists;
    if (fb && fb->isCheckViolation()) return MsgGEN1;
    if (fb && fb->isForeignKeyReferencesPresent()) return MsgQV12;
    // The general text, for an error of any other kind.
    return MsgQV4;
}

QString ChangedRecordStatus(const QString &status)
{
    // Status tells both where a record came from and whether it was changed. A standard or
    // unmarked record becomes Aangepast, an added one ToegAangep. Any other status is returned as
    // it is, so a record that already has its mark keeps it through further edits.
    if (status == StatusStandaard || status.isEmpty()) return StatusAangepast;
    if (status == StatusToegevoegd) return StatusToegAangep;
    return status;
}

int GeslachtToHoofdgroep(const QString &geslacht)
{
    // Each part is looked for anywhere in the upper-cased name, in table order, and the first hit
    // decides. Tulipa contains TULIP and so gives hgTulpen; a name with none of the parts gives
    // hgNone.
    static const std::pair<const char *, int> table[] = {
        {"TULIP", hgTulpen},   {"IRIS", hgIrissen},     {"GLADIOLUS", hgGladiolen},
        {"DAHLIA", hgDahlias}, {"NARCIS", hgNarcissen}, {"HYACINT", hgHyacinthen},
        {"LILIUM", hgLelies},  {"CROCUS", hgKrokussen},
    };
    const QString name = geslacht.toUpper();
    for (const auto &[part, group] : table)
        if (name.contains(QLatin1String(part))) return group;
    return hgNone;
}

int GeslachtToProductType(const QString &geslacht)
{
    // The same search as in GeslachtToHoofdgroep with a shorter table. Narcissus has a main group
    // there but no entry here, and gives 0.
    static const std::pair<const char *, int> table[] = {{"TULIP", 1}, {"IRIS", 2}, {"LILIUM", 5}};
    const QString name = geslacht.toUpper();
    for (const auto &[part, type] : table)
        if (name.contains(QLatin1String(part))) return type;
    return 0;
}

QString PeriodUnitName(int unit)
{
    // The unit is the number of days in one shown period, 1 for days and 7 for weeks. Any value
    // other than 1 is named as weeks.
    return unit == 1 ? QStringLiteral("Dagen") : QStringLiteral("Weken");
}

QString DoubleQuotes(const QString &text)
{
    // Doubles each single quote, as SQL asks for inside a quoted text: a'b becomes a''b. The
    // double quote character is left alone.
    QString s = text;
    return s.replace(QLatin1Char('\''), QLatin1String("''"));
}

QString PeriodDisplayText(const QVariant &days, int unit, const TFormatSettings &fs)
{
    if (!days.isValid() || days.isNull()) return {};
    if (unit == 7) {
        // Counts in half weeks, since days * 2 / 7 is the number of halves. 10 days give 2.86,
        // rounded to 3 halves and shown as 1.5; 14 days give 4 halves and show as 2.
        const double halfWeeks = double(RoundHalfEven(days.toDouble() * 2 / 7));
        return FormatFloat(QStringLiteral("#.#"), halfWeeks / 2, fs);
    }
    // With another unit the stored number of days is shown without conversion.
    return QString::number(days.toLongLong());
}

QVariant PeriodValueFromText(const QString &text, int unit, const TFormatSettings &fs)
{
    // The way back from PeriodDisplayText. Empty text, or only spaces, gives an empty value and so
    // clears the period, while text that is not a number raises an error the user can read.
    const QString t = text.trimmed();
    if (t.isEmpty()) return {};
    double v = 0;
    if (!TryStrToFloat(t, v, fs)) throw EDatabaseError(QStringLiteral("'%1' is geen geldig getal").arg(t));
    // Rounds the input to halves first: 1.4 becomes 2.8 halves, then 3, and so 1.5.
    const double rounded = double(RoundHalfEven(v * 2)) / 2;
    // Turns the period into whole days. Taking off 0.0001 sends an exact half day downward,
    // whichever way the rounding treats ties: 1.5 weeks is 10.5 days, becomes 10.4999 and is
    // stored as 10, which PeriodDisplayText shows as 1.5 again. Whole weeks are not affected: 2
    // weeks is 13.9999 and rounds to 14.
    return QVariant(int(RoundHalfEven(rounded * unit - 0.0001)));
}

QString GstageDisplayText(const QVariant &date)
{
    if (!date.isValid() || date.isNull()) return {};
    // Both a date and a date with time are accepted; the time is dropped.
    QDate d = date.typeId() == QMetaType::QDateTime ? date.toDateTime().date() : date.toDate();
    if (!d.isValid()) return {};
    // Day before month, each in two digits: 5 March shows as 05/03. The year is not shown, which
    // is why GstageDateFromText must get it from its caller.
    return QStringLiteral("%1/%2")
        .arg(d.day(), 2, 10, QLatin1Char('0'))
        .arg(d.month(), 2, 10, QLatin1Char('0'));
}

QVariant GstageDateFromText(const QString &text, int year)
{
    // Tried in this order, and the first one found in the text settles the outcome, also when the
    // parts then cannot be read. 5/3 and 5-3 both give 5 March. 5/3/2020 gives nothing, because
    // the part after the first slash, 3/2020, is not a number.
    static const QString separators[] = {QStringLiteral("/"), QStringLiteral("-"), QStringLiteral("\\"),
                                         QStringLiteral(","), QStringLiteral("."), QStringLiteral(";"),
                                         QStringLiteral(":")};
    for (const QString &sep : separators) {
        const int at = text.indexOf(sep);
        if (at < 0) continue;
        bool okDay = false, okMonth = false;
        int day = text.left(at).trimmed().toInt(&okDay);
        const int month = text.mid(at + 1).trimmed().toInt(&okMonth);
        // The month must be in range before the next line, which builds a QDate from it to ask for
        // the length of the month.
        if (!okDay || !okMonth || month < 1 || month > 12 || day < 1) return {};
        // A day past the end of the month is brought back to its last day: 31-2 in 2023 becomes 28
        // February.
        day = std::min(day, QDate(year, month, 1).daysInMonth());
        return QDate(year, month, day);
    }
    return {};
}

// The one list of forcing columns of CSIZES, built at the first call and shared by reference after
// that. Soil has 1 + 15 + 4 = 20 fields, water repeats these 20, and ice adds 8, which makes 48.
// The field declarations, the flat query and the copying from soil to water all run over it, so a
// name added here must exist as a column in the table.
const std::vector<TForcingField> &ForcingFields()
{
    static const std::vector<TForcingField> fields = [] {
        std::vector<TForcingField> out;
        const auto add = [&](const QString &name, TFieldType type, const QString &format = {}) {
            out.push_back({name, int(type), format, TForcingField::Soil, {}});
        };
        // Soil values.
        add(QStringLiteral("DnaG20"), ftSmallint);
        for (const char *stem : {"Dk_p", "Kd_p", "Minpld_p"})
            for (int p = 1; p <= 5; ++p)
                add(QLatin1String(stem) + QString::number(p), ftSmallint);
        add(QStringLiteral("Npertray"), ftInteger, CountFormat);
        add(QStringLiteral("Kostprijs"), ftBCD, PriceFormat);
        add(QStringLiteral("Oogstdagen"), ftInteger);
        add(QStringLiteral("Oogstverdeling"), ftSmallint);
        // Water: each soil value with "_w".
        const std::size_t soilCount = out.size();
        // The loop appends to the vector it reads, so its end is the count taken beforehand. With
        // out.size() as the bound it would never finish.
        for (std::size_t i = 0; i < soilCount; ++i) {
            // A copy and not a reference, because push_back may move the elements. soilField takes
            // the name before the suffix is added, so Dk_p2_w remembers Dk_p2.
            TForcingField w = out[i];
            w.soilField = w.name;
            w.name += QStringLiteral("_w");
            w.medium = TForcingField::Water;
            out.push_back(w);
        }
        // Ice: one fixed period, taken from planting period 4.
        const auto ice = [&](const QString &name, const QString &soil) {
            // Searches the soil part only and takes type and format from the field found there. A
            // soil name that is not in the list adds nothing.
            for (std::size_t i = 0; i < soilCount; ++i)
                if (out[i].name == soil)
                    out.push_back({name, out[i].type, out[i].displayFormat, TForcingField::Ice, soil});
        };
        ice(QStringLiteral("DnaG20_ice"), QStringLiteral("DnaG20"));
        ice(QStringLiteral("Dk_p_ice"), QStringLiteral("Dk_p4"));
        ice(QStringLiteral("Kd_p_ice"), QStringLiteral("Kd_p4"));
        ice(QStringLiteral("Minpld_ice"), QStringLiteral("Minpld_p4"));
        ice(QStringLiteral("Npertray_ice"), QStringLiteral("Npertray"));
        ice(QStringLiteral("Kostprijs_ice"), QStringLiteral("Kostprijs"));
        ice(QStringLiteral("Oogstdagen_ice"), QStringLiteral("Oogstdagen"));
        ice(QStringLiteral("Oogstverdeling_ice"), QStringLiteral("Oogstverdeling"));
        return out;
    }();
    return fields;
}

// --- the module ----------------------------------------------------------------------

TDMod::TDMod(TFbConnection &connection, TDataSource *currentList, QObject *owner)
    : QObject(owner), QVdatabase(connection), m_currentList(currentList)
{
    setObjectName(QStringLiteral("DMod"));
    // The order counts. createCsizes links to dsCdata from createCdata, createCopies builds its
    // own pair, and createEditItems refers to the data sources made by createCodeTables and
    // createConditionViews, so it comes last.
    createCdata();
    createCsizes();
    createCopies();
    createCodeTables();
    createConditionViews();
    createCsizesIBCQuery();
    createEditItems();
    // The look-up lists of the code tables follow their imports.
    for (TDataSet *ds : std::initializer_list<TDataSet *>{tbSizes, tbAllSizes})
        RefreshOnTableCommit(*ds, {QStringLiteral("SIZES")});
    RefreshOnTableCommit(*tbGeslachtcodes, {QStringLiteral("GESLACHTEN")});
    RefreshOnTableCommit(*tbProductcodesBOLLEN, {QStringLiteral("PRODUCTCODES")});
    for (TDataSet *ds :
         std::initializer_list<TDataSet *>{qryKlasseCondities, qryAMstatusCondities, qryCertifCondities})
        RefreshOnTableCommit(*ds, {QStringLiteral("CONDITIES")});

    // The sizes query of the current list.
    CdataFDScripts.Add(QStringLiteral("CsizesQuivane"), CsizesQuivaneSQL);
    tbCsizes->SetSQL(CdataFDScripts.SQL(QStringLiteral("CsizesQuivane")));
    CopyingCultivar = false;

    // Period units and valid input characters, then the tables.
    TussenTunit = reg().ReadInteger(QStringLiteral("TussenTunit"), 7);
    Kperiodunit = reg().ReadInteger(QStringLiteral("Kperiodunit"), 7);
    ResetPeriodUnitStrings(TussenTunit, Kperiodunit);
    ResetValidInputChars();
    // True when this module works on the connection of the global module. An error in opening then
    // goes to the handler there and the constructor still completes. On a connection of its own
    // the error is thrown on to the caller, and the module is not registered for re-opening.
    const bool global = QVglobalDmod && &QVglobalDmod->QVdatabase == &connection;
    try {
        ReOpenCultivarDBase();
    } catch (const EFbError &e) {
        if (!global) throw;
        QVglobalDmod->HandleDBaseOpenError(e.message(), QStringLiteral("Cultivargegevens"),
                                           e.isObjectMissing());
    } catch (const EDatabaseError &e) {
        if (!global) throw;
        QVglobalDmod->HandleDBaseOpenError(e.message(), QStringLiteral("Cultivargegevens"));
    }

    // The per-size query as declared, before a filter changes it.
    StdCsizesIBCquerySQLText = CsizesIBCQuery->SQL();

    // The global module re-opens the tables after it re-connected the
    // database, which left them on the old attachment.
    if (global) {
        // A plain pointer without ownership; the destructor takes it back so that it does not
        // outlive the module.
        QVglobalDmod->ModuleTables.cultivars = this;
    }
}

QString CsizesQuivaneScript()
{
    return CsizesQuivaneSQL;
}

void TDMod::OpenModuleTables()
{
    // Closing first makes the call work on tables that are still open as well. Unlike
    // ReOpenCultivarDBase, this does not itself lift the cultivar filter, show a message or try a
    // second time.
    CloseTables();
    OpenTables();
}

void TDMod::CloseModuleTables()
{
    CloseTables();
}

std::unique_ptr<TDMod> CreateDMod()
{
    // Without a connected global module there is nothing to open, so the result can be null and
    // the caller must test it.
    if (!QVglobalDmod || !QVglobalDmod->Connected()) return nullptr;
    // When QVDmod is absent the module gets no list; currentListID then gives an empty value.
    auto m = std::make_unique<TDMod>(QVglobalDmod->QVdatabase, QVDmod ? QVDmod->dsQuivaneMaster : nullptr);
    // Assigned after the constructor has finished, so code that runs while the tables are first
    // opened cannot count on DMod yet. If the constructor throws, DMod keeps its former value.
    DMod = m.get();
    return m;
}

TDMod::~TDMod()
{
    // The flower product codes go before their connection, a member of this module.
    delete dsProductcodesBLOEMEN;
    // Left to Qt, this table would be deleted as a child in the destructor of the QObject base,
    // which runs after the members are gone. The data source goes before the table it refers to.
    delete tbProductcodesBLOEMEN;
    // Both pointers are cleared only when they still refer to this module, so destroying an older
    // module does not wipe out the one that took its place.
    if (QVglobalDmod && QVglobalDmod->ModuleTables.cultivars == this)
        QVglobalDmod->ModuleTables.cultivars = nullptr;
    if (DMod == this) DMod = nullptr;
}

// --- datasets ----------------------------------------------------------------------------

void TDMod::createCdata()
{
    tbCdata = new TQuery(QVdatabase, this);
    tbCdata->setObjectName(QStringLiteral("tbCdata"));
    // The query joins several tables, so the table and key that changes are meant for are named
    // here, with the generator for new IDs.
    tbCdata->UpdateTable = QStringLiteral("CDATA");
    tbCdata->KeyFields = QStringLiteral("ID");
    tbCdata->GeneratorName = QStringLiteral("CDATA_ID_GEN");
    // The names must agree with the columns and aliases in CdataSelectLines. TOTALVOORRAAD, which
    // only the stock view selects, is not declared, so the same list serves both forms of the
    // query.
    addFields(
        tbCdata,
        {
            {QStringLiteral("ID"), ftInteger},
            {QStringLiteral("PRODUCTCODE"), ftInteger, QStringLiteral("Productcode")},
            {QStringLiteral("BOLPRODUCTCODE"), ftInteger, QStringLiteral("Bol productcode")},
            {QStringLiteral("Source"), ftString, QStringLiteral("Partij/herkomst"), 30},
            {QStringLiteral("Klasse"), ftInteger},
            {QStringLiteral("Blad"), ftString, {}, 1},
            {QStringLiteral("ProductType"), ftSmallint},
            {QStringLiteral("CertifNr"), ftString, {}, 11},
            {QStringLiteral("Hoofdgroep"), ftSmallint},
            {QStringLiteral("SelectCodeID"), ftInteger, QStringLiteral("Selectiecode")},
            {QStringLiteral("Status"), ftString, {}, 20},
            {QStringLiteral("Broeivoorraad"), ftBoolean},
            {QStringLiteral("Country_of_Origin"), ftString, QStringLiteral("Land van Herkomst"), 3},
            {QStringLiteral("StdOogstType"), ftInteger},
            {QStringLiteral("Active"), ftBoolean, QStringLiteral("Actief")},
            {QStringLiteral("Graphic"), ftGraphic},
            {QStringLiteral("REMARKS"), ftString, QStringLiteral("Opm"), 255},
            {QStringLiteral("OLDPRODUCTNAAM"), ftString, QStringLiteral("Eigen naam"), 50},
            {QStringLiteral("AMVRIJCODE"), ftInteger, QStringLiteral("AM status")},
            {QStringLiteral("CERTIFCODE"), ftInteger, QStringLiteral("Certif.code")},
            {QStringLiteral("GESLACHTCODE"), ftInteger},
            {QStringLiteral("ROOIDATUM"), ftDate, QStringLiteral("Rooidatum")},
            {QStringLiteral("BEWAARTEMP"), ftSingle, QStringLiteral("Bewaartemp.")},
            // From the joins.
            {QStringLiteral("KLEUR"), ftString, QStringLiteral("Kleur"), 0, {}, fReadOnly},
            {QStringLiteral("SK1"), ftString, {}, 3, {}, fReadOnly},
            {QStringLiteral("SK2"), ftString, {}, 3, {}, fReadOnly},
            {QStringLiteral("SK3"), ftString, {}, 3, {}, fReadOnly},
            {QStringLiteral("SK4"), ftString, {}, 3, {}, fReadOnly},
            {QStringLiteral("BLOEMPRODUCTNAAM"),
             ftString,
             QStringLiteral("Bloem productnaam"),
             0,
             {},
             fReadOnly},
            {QStringLiteral("BOLPRODUCTNAAM"), ftString, QStringLiteral("Bol productnaam"), 0, {}, fReadOnly},
            {QStringLiteral("CONDITIE"), ftString, QStringLiteral("Condities"), 0, {}, fReadOnly},
            {QStringLiteral("LAND"), ftString, QStringLiteral("Land v. herk."), 0, {}, fReadOnly},
            {QStringLiteral("CULTIVAR"), ftString, QStringLiteral("Cultivar bollen"), 0, {}, fReadOnly},
            {QStringLiteral("GESLACHT"), ftString, QStringLiteral("Geslacht"), 0, {}, fReadOnly},
            {QStringLiteral("SOORT"), ftString, QStringLiteral("Soort"), 0, {}, fReadOnly},
            {QStringLiteral("BLOEMDISPLAYNAAM"),
             ftString,
             QStringLiteral("Cultivar bloemen"),
             0,
             {},
             fReadOnly},
            {QStringLiteral("HoofdGroepAfk"), ftString, {}, 3, {}, fCalc},
        });
    // Only the shown text is replaced: the field itself keeps the number, and code that reads
    // AsInteger, such as the filter in SetCdataFilters, works with that.
    tbCdata->FieldByName(QStringLiteral("Hoofdgroep"))->OnGetText = [](TField &f, QString &text, bool) {
        text = ListDisplayText(HoofdgroepNames, f.Value());
    };
    tbCdata->FieldByName(QStringLiteral("ProductType"))->OnGetText = [](TField &f, QString &text, bool) {
        text = ListDisplayText(ProductTypeNames, f.Value());
    };
    tbCdata->OnCalcFields = [](TDataSet &ds) {
        ds.FieldByName(QStringLiteral("HoofdGroepAfk"))
            ->SetValue(HoofdgroepAfk(ds.FieldByName(QStringLiteral("Hoofdgroep"))->AsInteger()));
    };
    // Changes to these three count as changing a standard cultivar. Other fields, such as REMARKS
    // or Active, can be edited without the check on standard records and without a new Status.
    for (const char *name : {"PRODUCTCODE", "Hoofdgroep", "Source"})
        trackField(tbCdata, QLatin1String(name));
    // The defaults come from the user's settings at the moment of inserting. The country is filled
    // in only when one is set, so that it stays empty otherwise; harvest type, AM status and
    // storage temperature fall back to 0.
    tbCdata->OnNewRecord = [](TDataSet &ds) {
        TPXRegistry &r = reg();
        ds.FieldByName(QStringLiteral("Status"))->SetAsString(StatusToegevoegd);
        ds.FieldByName(QStringLiteral("StdOogstType"))
            ->SetAsInteger(r.ReadInteger(QStringLiteral("StdOogstType"), 0));
        const QString land = r.ReadString(QStringLiteral("StdLandVanHerkomst"), QString());
        if (!land.isEmpty()) ds.FieldByName(QStringLiteral("Country_of_Origin"))->SetAsString(land);
        ds.FieldByName(QStringLiteral("AMVRIJCODE"))
            ->SetAsInteger(r.ReadInteger(QStringLiteral("StdAMstatus"), 0));
        ds.FieldByName(QStringLiteral("BEWAARTEMP"))
            ->SetAsFloat(r.ReadFloat(QStringLiteral("StdBewaarTemp"), 0));
    };
    tbCdata->AfterInsert = [this](TDataSet &ds) { cdataAfterInsert(ds); };
    tbCdata->BeforeDelete = [this](TDataSet &ds) { checkCultivarDelete(ds); };
    // True means that cdataPostError has already told the user, so the post is broken off without
    // a second message. False lets the error take its normal course.
    tbCdata->OnPostError = [this](TDataSet &ds, const EQuivaneError &e, TDataAction &action) {
        action = cdataPostError(ds, e) ? TDataAction::daAbort : TDataAction::daFail;
    };
    dsCdata = new TDataSource(tbCdata, this);
    dsCdata->setObjectName(QStringLiteral("dsCdata"));
}

void TDMod::createCsizes()
{
    tbCsizes = new TQuery(QVdatabase, this);
    tbCsizes->setObjectName(QStringLiteral("tbCsizes"));
    tbCsizes->UpdateTable = QStringLiteral("CSIZES");
    tbCsizes->KeyFields = QStringLiteral("ID");
    tbCsizes->GeneratorName = QStringLiteral("CSIZES_ID_GEN");
    // The SQL is set only later, in the constructor, and the names declared here must match the
    // columns and aliases of CsizesQuivaneSQL.
    addFields(tbCsizes, {
                            {QStringLiteral("ID"), ftInteger},
                            {QStringLiteral("IDCDATA"), ftInteger, {}, 0, {}, fRequired},
                            {QStringLiteral("SIZECODE"), ftInteger, QStringLiteral("Code"), 0, {}, fRequired},
                            {QStringLiteral("Aantal"), ftInteger, QStringLiteral("Voorraad"), 0, CountFormat},
                            {QStringLiteral("Geboekt"), ftInteger},
                            {QStringLiteral("Prijs"), ftBCD, {}, 0, PriceFormat},
                            {QStringLiteral("Std_teeltkosten_bol"), ftBCD, {}, 0, PriceFormat},
                            {QStringLiteral("Std_verwerkkosten_bol"), ftBCD, {}, 0, PriceFormat},
                            {QStringLiteral("Nperbox"), ftInteger, {}, 0, CountFormat},
                        });
    for (const TForcingField &f : ForcingFields())
        addField(tbCsizes, {f.name, TFieldType(f.type), {}, 0, f.displayFormat});
    addFields(tbCsizes, {
                            {QStringLiteral("Gstagemin"), ftDate},
                            {QStringLiteral("Status"), ftString, {}, 20},
                            {QStringLiteral("Std_Plant_dichtheid"), ftSingle},
                            {QStringLiteral("Qtypermetermin"), ftSingle, QStringLiteral("MinStks/m"), 0,
                             QStringLiteral("#0")},
                            {QStringLiteral("Qtypermetermax"), ftSingle, QStringLiteral("MaxStks/m"), 0,
                             QStringLiteral("#0")},
                            {QStringLiteral("LOCATIE_ID_BROEI"), ftInteger},
                            {QStringLiteral("Locatie_broei_row"), ftInteger},
                            {QStringLiteral("Locatie_broei_col"), ftInteger},
                            {QStringLiteral("Locatie_broei_date"), ftDateTime},
                            {QStringLiteral("LOCATIE_ID_PLTGD"), ftInteger},
                            {QStringLiteral("Locatie_pltgd_row"), ftInteger},
                            {QStringLiteral("Locatie_pltgd_col"), ftInteger},
                            {QStringLiteral("Locatie_pltgd_date"), ftDateTime},
                            {QStringLiteral("Remarks"), ftString, QStringLiteral("Opm"), 240},
                            {QStringLiteral("BOLLENVOORRAAD"), ftSingle, QStringLiteral("Voorraad bollen"), 0,
                             CountFormat},
                            // From the joins.
                            {QStringLiteral("SIZENAME"), ftString, {}, 0, {}, fReadOnly},
                            {QStringLiteral("GEBRUIKSTYPE"), ftSmallint, {}, 0, {}, fReadOnly},
                            {QStringLiteral("QtyUnit"), ftSmallint, {}, 0, {}, fReadOnly},
                            {QStringLiteral("StdBroeiKprijs"), ftCurrency, {}, 0, {}, fReadOnly},
                        });
    // The two locations, the same eight columns each.
    struct Loc
    {
        // The end of the SQL aliases. The second location is spelled PTLGD there, while the
        // columns of CSIZES have PLTGD, so this spelling can change only together with the query.
        const char *suffix;
        // Given in full because the alias LOCMAXROWSBROEI has no underscore and cannot be put
        // together from the suffix.
        const char *rowsName;
        const char *where;
    };
    for (const Loc &loc :
         {Loc{"_BROEI", "LOCMAXROWSBROEI", "broei"}, Loc{"_PTLGD", "LOCMAXROWS_PTLGD", "pltgd"}}) {
        const QString sfx = QLatin1String(loc.suffix);
        const QString w = QLatin1String(loc.where);
        const bool broei = w == QLatin1String("broei");
        addFields(
            tbCsizes,
            {
                {QStringLiteral("LOCNAAM") + sfx,
                 ftString,
                 broei ? QStringLiteral("Locatie broei") : QStringLiteral("Locatie plantgoed"),
                 0,
                 {},
                 fReadOnly},
                {QStringLiteral("LOCTEMP") + sfx, ftFloat, QStringLiteral("Loc temp ") + w, 0, {}, fReadOnly},
                {QStringLiteral("LOCHUMREL") + sfx,
                 ftFloat,
                 QStringLiteral("Loc relvocht ") + w,
                 0,
                 {},
                 fReadOnly},
                {QStringLiteral("LOCOPPM2") + sfx, ftFloat, QStringLiteral("Loc m2 ") + w, 0, {}, fReadOnly},
                {QStringLiteral("LOCINHM3") + sfx, ftFloat, QStringLiteral("Loc m3 ") + w, 0, {}, fReadOnly},
                {QLatin1String(loc.rowsName),
                 ftInteger,
                 QStringLiteral("Loc max rijen ") + w,
                 0,
                 {},
                 fReadOnly},
                {QStringLiteral("LOCMAXCOLS") + sfx,
                 ftInteger,
                 QStringLiteral("Loc max kolommen ") + w,
                 0,
                 {},
                 fReadOnly},
                {QStringLiteral("LOCOPM") + sfx, ftString, QStringLiteral("Loc opm ") + w, 0, {}, fReadOnly},
            });
    }
    addFields(
        tbCsizes,
        {
            {QStringLiteral("QTYVERKOCHT"), ftFloat, QStringLiteral("Verkocht"), 0, CountFormat, fReadOnly},
            {QStringLiteral("QTYGELEVERD"), ftFloat, QStringLiteral("Geleverd"), 0, CountFormat, fReadOnly},
            {QStringLiteral("QTYUITVAL"), ftFloat, QStringLiteral("Uitval"), 0, CountFormat, fReadOnly},
            {QStringLiteral("QTYUITVALZUUR"), ftFloat, QStringLiteral("Zuur"), 0, CountFormat, fReadOnly},
            {QStringLiteral("QTYTEKORT"), ftFloat, QStringLiteral("Tekort"), 0, CountFormat, fReadOnly},
            // Calculated.
            {QStringLiteral("Resterend"), ftInteger, {}, 0, CountFormat, fCalc},
            {QStringLiteral("Nboxes"), ftInteger, {}, 0, {}, fCalc},
            {QStringLiteral("Ntrays"), ftInteger, {}, 0, {}, fCalc},
            {QStringLiteral("Ntrays_w"), ftInteger, {}, 0, {}, fCalc},
            {QStringLiteral("Ntrays_ice"), ftInteger, {}, 0, {}, fCalc},
            {QStringLiteral("BOLLENRESTVERK"), ftFloat, QStringLiteral("Rest verkoop"), 0, CountFormat,
             fCalc},
            {QStringLiteral("BOLLENRESTLEV"), ftFloat, QStringLiteral("Rest te leveren"), 0, CountFormat,
             fCalc},
        });

    // Periods show in the unit chosen for them; the G-stage as day and month.
    for (const TForcingField &f : ForcingFields())
        if (f.name.startsWith(QLatin1String("DnaG20")) || f.name.startsWith(QLatin1String("Dk_p")))
            tbCsizes->FieldByName(f.name)->OnGetText = [this](TField &field, QString &text, bool) {
                // The unit is asked for at each display, so a change of TussenTunit or Kperiodunit
                // takes effect without setting the handlers again. The prefixes in the test above
                // also take in the _w and _ice fields.
                text = PeriodDisplayText(field.Value(), PeriodUnitOf(field));
            };
    tbCsizes->FieldByName(QStringLiteral("Gstagemin"))->OnGetText = [](TField &f, QString &text, bool) {
        text = GstageDisplayText(f.Value());
    };

    tbCsizes->OnCalcFields = [](TDataSet &ds) {
        const auto field = [&](const char *name) { return ds.FieldByName(QLatin1String(name)); };
        const int aantal = field("Aantal")->AsInteger();
        field("Resterend")->SetAsInteger(aantal - field("Geboekt")->AsInteger());
        // Rounds up to whole boxes or trays by adding almost a half first. 100 pieces at 30 a tray
        // give 3.33 + 0.49999999 = 3.83, so 4 trays; 90 give 3.49999999 and stay at 3. With fewer
        // than 1 per unit the target is not set, which also keeps zero out of the division.
        const auto perUnit = [&](const char *target, const char *per) {
            const int n = field(per)->AsInteger();
            if (n >= 1) field(target)->SetAsInteger(int(RoundHalfEven(double(aantal) / n + 0.49999999)));
        };
        perUnit("Nboxes", "Nperbox");
        perUnit("Ntrays", "Npertray");
        perUnit("Ntrays_w", "Npertray_w");
        perUnit("Ntrays_ice", "Npertray_ice");
        // These two start from BOLLENVOORRAAD, whereas Resterend and the boxes and trays start
        // from Aantal. With a stock of 1000, 600 sold and 250 delivered, 400 are left to sell and
        // 750 in stock after delivery. A result below zero is possible when more is sold than
        // there is.
        const double voorraad = field("BOLLENVOORRAAD")->AsFloat();
        field("BOLLENRESTVERK")->SetAsFloat(voorraad - field("QTYVERKOCHT")->AsFloat());
        field("BOLLENRESTLEV")->SetAsFloat(voorraad - field("QTYGELEVERD")->AsFloat());
    };
    // Only these names take part in the check on standard records and in the marking of Status.
    // Water and ice values are not among them, so copying soil values to them leaves Status as it
    // was.
    for (const char *name : {"IDCDATA", "SIZECODE", "DnaG20", "Dk_p1", "Dk_p2", "Dk_p3", "Dk_p4", "Kd_p1",
                             "Kd_p2", "Kd_p3", "Kd_p4"})
        trackField(tbCsizes, QLatin1String(name));
    // A size refers to its cultivar by IDCDATA, so a cultivar that is new or being changed is
    // stored before a size is added to it.
    tbCsizes->BeforeInsert = [this](TDataSet &) {
        if (tbCdata->Active() && inEditModes(*tbCdata)) tbCdata->Post();
    };
    tbCsizes->OnNewRecord = [](TDataSet &ds) {
        ds.FieldByName(QStringLiteral("Status"))->SetAsString(StatusToegevoegd);
        // DnaG20 is a tracked field, but trackedFieldChanged acts only in the edit state, so this
        // default does not turn Toegevoegd into a changed mark.
        ds.FieldByName(QStringLiteral("DnaG20"))->SetAsInteger(0);
    };
    tbCsizes->BeforePost = [this](TDataSet &ds) { requireSizeCode(ds); };
    tbCsizes->BeforeDelete = [this](TDataSet &ds) { checkSizeDelete(ds); };
    tbCsizes->OnPostError = [this](TDataSet &, const EQuivaneError &e, TDataAction &) { csizesPostError(e); };

    dsCsizes = new TDataSource(tbCsizes, this);
    dsCsizes->setObjectName(QStringLiteral("dsCsizes"));
    // Possible only once dsCdata exists. The ID of the current cultivar feeds IDCDATA, so tbCsizes
    // holds the sizes of one cultivar at a time.
    tbCsizes->SetMasterSource(dsCdata, QStringLiteral("ID"), QStringLiteral("IDCDATA"));
}

void TDMod::createCopies()
{
    // A second, read-only pair on the same two tables. The copy methods read the source from it,
    // because tbCdata and tbCsizes stand on the new record once the insert has begun.
    tbCdatacopy = new TTable(QVdatabase, this);
    tbCdatacopy->setObjectName(QStringLiteral("tbCdatacopy"));
    tbCdatacopy->TableName = QStringLiteral("CDATA");
    tbCdatacopy->IndexFieldNames = QStringLiteral("ID");
    tbCdatacopy->KeyFields = QStringLiteral("ID");
    tbCdatacopy->ReadOnly = true;
    dsCdataCopy = new TDataSource(tbCdatacopy, this);
    dsCdataCopy->setObjectName(QStringLiteral("dsCdataCopy"));

    tbCsizescopy = new TTable(QVdatabase, this);
    tbCsizescopy->setObjectName(QStringLiteral("tbCsizescopy"));
    tbCsizescopy->TableName = QStringLiteral("CSIZES");
    tbCsizescopy->IndexFieldNames = QStringLiteral("ID");
    tbCsizescopy->KeyFields = QStringLiteral("ID");
    tbCsizescopy->ReadOnly = true;
    // The same link as between tbCsizes and tbCdata. The cultivar must therefore be located in
    // tbCdatacopy first; only then does this table hold its sizes.
    tbCsizescopy->SetMasterSource(dsCdataCopy, QStringLiteral("ID"), QStringLiteral("IDCDATA"));
    dsSizesCopy = new TDataSource(tbCsizescopy, this);
    dsSizesCopy->setObjectName(QStringLiteral("dsSizesCopy"));
}

void TDMod::createCodeTables()
{
    const auto table = [this](const char *name, const char *tableName, const char *order) {
        auto *t = new TTable(QVdatabase, this);
        t->setObjectName(QLatin1String(name));
        t->TableName = QLatin1String(tableName);
        t->IndexFieldNames = QLatin1String(order);
        return t;
    };
    const auto source = [this](TDataSet *ds, const char *name) {
        auto *s = new TDataSource(ds, this);
        s->setObjectName(QLatin1String(name));
        return s;
    };
    // Needs an ACTIVE field in the dataset. Setting the filter does not yet apply it: SetFiltered
    // does, which is called below for the sizes and the flower products, and in OpenTables for the
    // genera according to a setting.
    const auto activeOnly = [](TDataSet &ds) {
        return ds.FieldByName(QStringLiteral("ACTIVE"))->AsBoolean();
    };

    // Active sizes.
    tbSizes = table("tbSizes", "SIZES", "SIZECODE");
    tbSizes->KeyFields = QStringLiteral("SIZECODE");
    addFields(tbSizes,
              {
                  {QStringLiteral("SIZECODE"), ftInteger, QStringLiteral("Code"), 0, {}, fRequired},
                  {QStringLiteral("SIZENAME"), ftString, QStringLiteral("Maat/zift"), 0, {}, fRequired},
                  {QStringLiteral("ACTIVE"), ftBoolean, QStringLiteral("Actief")},
                  {QStringLiteral("QtyUnit"),
                   ftSmallint,
                   QStringLiteral("Std.Eenheid"),
                   0,
                   {},
                   0,
                   QStringLiteral("1")},
                  {QStringLiteral("GEBRUIKSTYPE"), ftSmallint, QStringLiteral("Gebruikstype")},
                  {QStringLiteral("StdBroeiKprijs"), ftCurrency, QStringLiteral("Std.Broei-kostprijs")},
              });
    tbSizes->FieldByName(QStringLiteral("QtyUnit"))->OnGetText = [](TField &f, QString &text, bool) {
        text = f.IsNull() ? QString() : QtyunitString(f.AsInteger());
    };
    tbSizes->FieldByName(QStringLiteral("GEBRUIKSTYPE"))->OnGetText = [](TField &f, QString &text, bool) {
        text = GebruikstypeString(f.AsInteger());
    };
    tbSizes->SetFilter(activeOnly);
    tbSizes->SetFiltered(true);
    // A new size starts as active; otherwise the filter on this table would hide it from the user
    // who has just added it.
    tbSizes->OnNewRecord = [](TDataSet &ds) { ds.FieldByName(QStringLiteral("ACTIVE"))->SetAsBoolean(true); };
    tbSizes->BeforePost = [this](TDataSet &ds) { requireSizeCode(ds); };
    // A size code that exists already gets its own message, which tells the user how to leave the
    // record. Other errors go on unchanged.
    tbSizes->OnPostError = [](TDataSet &, const EQuivaneError &e, TDataAction &action) {
        const auto *fb = dynamic_cast<const EFbError *>(&e);
        if (fb && fb->isUniqueViolation()) throw EDatabaseError(MsgQV11);
        action = TDataAction::daFail;
    };
    dsSizes = source(tbSizes, "dsSizes");

    // All sizes.
    tbAllSizes = table("tbAllSizes", "SIZES", "SIZECODE");
    // No filter here, so that the name of a size that is no longer active can still be found for
    // records that use it.
    tbAllSizes->KeyFields = QStringLiteral("SIZECODE");
    addFields(tbAllSizes,
              {
                  {QStringLiteral("SIZECODE"), ftInteger, QStringLiteral("Maat/zift code")},
                  {QStringLiteral("SIZENAME"), ftString},
                  {QStringLiteral("QtyUnit"), ftSmallint, {}, 0, {}, 0, QStringLiteral("1")},
                  {QStringLiteral("Gebruikstype"), ftSmallint},
                  {QStringLiteral("StdBroeiKprijs"), ftCurrency, QStringLiteral("Std.Broei-kostprijs")},
                  {QStringLiteral("Active"), ftBoolean},
              });
    dsAllSizes = source(tbAllSizes, "dsAllSizes");

    tbLocaties = table("tbLocaties", "LOCATIES", "ID");
    tbLocaties->GeneratorName = QStringLiteral("LOCATIES_ID_GEN");
    tbLocaties->KeyFields = QStringLiteral("ID");
    addFields(tbLocaties, {
                              {QStringLiteral("ID"), ftInteger},
                              {QStringLiteral("Naam"), ftString, {}, 20},
                              {QStringLiteral("Temp"), ftFloat, QStringLiteral("Temp [oC]")},
                              {QStringLiteral("Humrel"), ftFloat, QStringLiteral("Rel.Vocht.[%]")},
                              {QStringLiteral("Oppm2"), ftFloat, QStringLiteral("Opp[m2]")},
                              {QStringLiteral("Inhm3"), ftFloat, QStringLiteral("Inh[m3]")},
                              {QStringLiteral("MaxRows"), ftInteger, QStringLiteral("Rijen")},
                              {QStringLiteral("MaxCols"), ftInteger, QStringLiteral("Kolommen")},
                              {QStringLiteral("Opm"), ftString, {}, 255},
                          });
    dsLocaties = source(tbLocaties, "dsLocaties");

    tbSelectCodes = table("tbSelectCodes", "SELECTCODES", "ID");
    tbSelectCodes->GeneratorName = QStringLiteral("SELECTCODES_ID_GEN");
    tbSelectCodes->KeyFields = QStringLiteral("ID");
    addFields(
        tbSelectCodes,
        {
            {QStringLiteral("ID"), ftInteger, QStringLiteral("No"), 0, {}, fReadOnly | fAutoInc},
            {QStringLiteral("Description"), ftString, QStringLiteral("Selectiecode"), 20, {}, fRequired},
        });
    dsSelectCodes = source(tbSelectCodes, "dsSelectCodes");

    tbGeslachtcodes = table("tbGeslachtcodes", "GESLACHTEN", "ID");
    tbGeslachtcodes->KeyFields = QStringLiteral("ID");
    addFields(tbGeslachtcodes,
              {
                  {QStringLiteral("ID"), ftInteger, QStringLiteral("Code"), 0, {}, fRequired},
                  {QStringLiteral("GESLACHTNAAM"), ftString, QStringLiteral("Geslacht"), 50, {}, fRequired},
                  {QStringLiteral("ACTIVE"), ftBoolean, QStringLiteral("Actief")},
              });
    tbGeslachtcodes->SetFilter(activeOnly);
    dsGeslachtcodes = source(tbGeslachtcodes, "dsGeslachtcodes");

    tbProductcodesBOLLEN = table("tbProductcodesBOLLEN", "PRODUCTCODES", "PRODUCTCODE");
    tbProductcodesBOLLEN->KeyFields = QStringLiteral("PRODUCTCODE");
    addFields(tbProductcodesBOLLEN,
              {
                  {QStringLiteral("PRODUCTCODE"), ftInteger, QStringLiteral("Code")},
                  {QStringLiteral("PRODUCTNAAM"), ftString, QStringLiteral("Productnaam"), 105},
                  {QStringLiteral("ACTIVE"), ftBoolean, QStringLiteral("Actief")},
                  {QStringLiteral("GESLACHT"), ftString, QStringLiteral("Geslacht"), 70},
                  {QStringLiteral("SOORT"), ftString, QStringLiteral("Soort"), 70},
                  {QStringLiteral("CULTIVAR"), ftString, QStringLiteral("Cultivar"), 70},
              });
    tbProductcodesBOLLEN->SetFilter(activeOnly);
    dsProductcodesBOLLEN = source(tbProductcodesBOLLEN, "dsProductcodesBOLLEN");

    // Made without the helper above, because it works on OtherQVdatabase, a connection that is a
    // member of this module. OpenTables opens it only when that connection is there, and the
    // destructor deletes it by hand.
    tbProductcodesBLOEMEN = new TTable(OtherQVdatabase, this);
    tbProductcodesBLOEMEN->setObjectName(QStringLiteral("tbProductcodesBLOEMEN"));
    tbProductcodesBLOEMEN->TableName = QStringLiteral("PRODUCTCODES");
    tbProductcodesBLOEMEN->IndexFieldNames = QStringLiteral("PRODUCTCODE");
    tbProductcodesBLOEMEN->KeyFields = QStringLiteral("PRODUCTCODE");
    addFields(tbProductcodesBLOEMEN,
              {
                  {QStringLiteral("PRODUCTCODE"), ftInteger, QStringLiteral("Code")},
                  {QStringLiteral("PRODUCTNAAM"), ftString, QStringLiteral("Productnaam"), 105},
                  {QStringLiteral("ACTIVE"), ftBoolean, QStringLiteral("Actief")},
              });
    tbProductcodesBLOEMEN->SetFilter(activeOnly);
    tbProductcodesBLOEMEN->SetFiltered(true);
    dsProductcodesBLOEMEN = source(tbProductcodesBLOEMEN, "dsProductcodesBLOEMEN");

    tbTeeltwijzen = table("tbTeeltwijzen", "TEELTWIJZEN", "ID");
    tbTeeltwijzen->KeyFields = QStringLiteral("ID");
    addFields(tbTeeltwijzen,
              {
                  {QStringLiteral("ID"), ftSmallint, QStringLiteral("Nr"), 0, {}, fRequired},
                  {QStringLiteral("TEELTWIJZE"), ftString, QStringLiteral("Teeltwijze"), 40, {}, fRequired},
              });
    dsTeeltwijzen = source(tbTeeltwijzen, "dsTeeltwijzen");
}

void TDMod::createConditionViews()
{
    // Makes a read-only query with its data source. The data source is handed back through the
    // reference ds, so each call fills a different member. The condition is put into the SQL as it
    // is, and the calls below pass fixed texts.
    const auto view = [this](const char *name, const char *where, TDataSource *&ds, const char *dsName) {
        auto *q = new TQuery(QVdatabase, this);
        q->setObjectName(QLatin1String(name));
        q->ReadOnly = true;
        q->SetSQL(QStringLiteral("SELECT * FROM CONDITIES\nWHERE ") + QLatin1String(where) +
                  QStringLiteral("\nORDER BY \"Code\""));
        ds = new TDataSource(q, this);
        ds->setObjectName(QLatin1String(dsName));
        return q;
    };
    // The three lists are told apart by the description alone, so a condition that gets another
    // description can move out of its list. UPPER makes the tests for class and MPS independent of
    // case; the AM test looks for the text as written, at any place in the description.
    qryKlasseCondities = view("qryKlasseCondities",
                              "(UPPER(\"Omschrijving\") STARTING WITH 'KLASSE') OR "
                              "(UPPER(\"Omschrijving\") STARTING WITH 'MINIMAAL KLASSE')",
                              dsKlasseCondities, "dsKlasseCondities");
    qryAMstatusCondities = view("qryAMstatusCondities", "(POSITION('AM ' IN \"Omschrijving\") > 0)",
                                dsAMstatusCondities, "dsAMstatusCondities");
    qryCertifCondities = view("qryCertifCondities", "(UPPER(\"Omschrijving\") STARTING WITH 'MPS')",
                              dsCertifCondities, "dsCertifCondities");
}

void TDMod::createCsizesIBCQuery()
{
    // One flat row per size with its cultivar, product, locations and condition. It has no
    // parameters and does not follow tbCdata, so it covers the sizes of all cultivars until its
    // SQL is given a condition.
    CsizesIBCQuery = new TQuery(QVdatabase, this);
    CsizesIBCQuery->setObjectName(QStringLiteral("CsizesIBCQuery"));
    CsizesIBCQuery->ReadOnly = true;

    // The forcing columns with the labels of this flat view.
    QStringList forcingColumns;
    std::vector<FieldSpec> forcingFields;
    // The ice fields that get a label ending in _ijs. Npertray_ice has a label of its own below,
    // and Minpld_ice and Kostprijs_ice are left without one.
    static const QStringList iceLabelled = {QStringLiteral("DnaG20_ice"), QStringLiteral("Dk_p_ice"),
                                            QStringLiteral("Kd_p_ice"), QStringLiteral("Oogstdagen_ice"),
                                            QStringLiteral("Oogstverdeling_ice")};
    for (const TForcingField &f : ForcingFields()) {
        // Quoted because these names are in mixed case, and Firebird turns unquoted names into
        // upper case.
        forcingColumns << QStringLiteral("CS.\"%1\"").arg(f.name);
        // The Npertray tests come first, or the soil field would get the general label. Dk_p4
        // becomes Dk_p4_gr, and Dk_p_ice loses its last four characters and becomes Dk_p_ijs.
        // Water fields other than Npertray_w keep an empty label.
        QString label;
        if (f.name == QLatin1String("Npertray"))
            label = QStringLiteral("per oppl.fust_gr");
        else if (f.name == QLatin1String("Npertray_w"))
            label = QStringLiteral("per oppl.fust_w");
        else if (f.name == QLatin1String("Npertray_ice"))
            label = QStringLiteral("per oppl.fust_ijs");
        else if (f.medium == TForcingField::Soil)
            label = f.name + QStringLiteral("_gr");
        else if (iceLabelled.contains(f.name))
            label = f.name.chopped(4) + QStringLiteral("_ijs");
        forcingFields.push_back({f.name, TFieldType(f.type), label, 0, f.displayFormat});
    }
    // The forcing columns go between two fixed pieces. The first piece ends with a comma and the
    // last one begins with a comma, so the list between them may not be empty.
    CsizesIBCQuery->SetSQL(
        QStringLiteral(
            "SELECT CS.IDCDATA, P.PRODUCTNAAM AS \"Productnaam\", C.PRODUCTCODE AS \"Productcode\", "
            "C.\"Source\",\n"
            "  C.\"ProductType\", C.\"CertifNr\", COND.\"Omschrijving\" AS \"Klasse\", C.\"Hoofdgroep\",\n"
            "  C.\"Country_of_Origin\" AS \"Landcode\", LC.LAND AS \"Land\", C.\"Blad\", P.KLEUR, "
            "S.SIZENAME,\n"
            "  P.SK1, P.SK2, P.SK3, P.SK4, C.REMARKS AS \"CDATAremarks\", C.\"Status\" AS \"CDATAstatus\",\n"
            "  C.ACTIVE AS \"CDATAactive\", CS.ID AS \"IDCSIZES\", CS.SIZECODE, CS.SIZENAMEOLD,\n"
            "  CS.\"Remarks\" AS \"CSIZESremarks\", CS.\"Status\" AS \"CSIZESstatus\", CS.\"Aantal\", "
            "CS.\"Geboekt\",\n"
            "  CS.\"Prijs\", CS.\"Gstagemin\", CS.\"Nperbox\",\n  ") +
        forcingColumns.join(QStringLiteral(", ")) +
        QStringLiteral(
            ",\n  C.BOLPRODUCTCODE,\n"
            "  CS.\"PG_voorraad\", CS.\"PG_unit\", CS.\"PG_perfust\", CS.\"PG_geboekt\", CS.\"PG_prijs\",\n"
            "  CS.\"PG_fustnaam\", CS.\"Std_Plant_dichtheid\", CS.\"Std_teeltkosten_bol\",\n"
            "  CS.\"Std_verwerkkosten_bol\", CS.\"Qtypermetermin\", CS.\"Qtypermetermax\",\n"
            "  CS.LOCATIE_ID_BROEI, LB.\"Naam\" AS \"BroeiLocNaam\", CS.\"Locatie_broei_row\",\n"
            "  CS.\"Locatie_broei_col\", CS.\"Locatie_broei_date\",\n"
            "  CS.LOCATIE_ID_PLTGD, LPLTGD.\"Naam\" AS \"PltgdLocNaam\", CS.\"Locatie_pltgd_row\",\n"
            "  CS.\"Locatie_pltgd_col\", CS.\"Locatie_pltgd_date\"\n"
            "FROM CSIZES CS\n"
            "LEFT OUTER JOIN CDATA C ON (C.ID = CS.IDCDATA)\n"
            "LEFT OUTER JOIN SIZES S ON (S.SIZECODE = CS.SIZECODE)\n"
            "LEFT OUTER JOIN PRODUCTCODES P ON (P.PRODUCTCODE = C.PRODUCTCODE)\n"
            "LEFT OUTER JOIN LOCATIES LB ON (LB.\"ID\" = CS.LOCATIE_ID_BROEI)\n"
            "LEFT OUTER JOIN LOCATIES LPLTGD ON (LPLTGD.\"ID\" = CS.LOCATIE_ID_PLTGD)\n"
            "LEFT OUTER JOIN CONDITIES COND ON (COND.\"Code\" = C.\"Klasse\")\n"
            "LEFT OUTER JOIN UBDLANDCODES LC ON (LC.UDBCODE = C.\"Country_of_Origin\")"));

    addFields(CsizesIBCQuery,
              {
                  {QStringLiteral("IDCDATA")},
                  {QStringLiteral("Productnaam"), ftUnknown, QStringLiteral("Cultivar")},
                  {QStringLiteral("Productcode")},
                  {QStringLiteral("Source")},
                  {QStringLiteral("ProductType")},
                  {QStringLiteral("CertifNr")},
                  {QStringLiteral("Klasse")},
                  {QStringLiteral("Hoofdgroep")},
                  {QStringLiteral("Landcode")},
                  {QStringLiteral("Land")},
                  {QStringLiteral("Blad")},
                  {QStringLiteral("KLEUR")},
                  {QStringLiteral("SIZENAME")},
                  {QStringLiteral("SK1")},
                  {QStringLiteral("SK2")},
                  {QStringLiteral("SK3")},
                  {QStringLiteral("SK4")},
                  {QStringLiteral("CDATAremarks"), ftUnknown, QStringLiteral("Opm. Cultivar")},
                  {QStringLiteral("CDATAstatus"), ftUnknown, QStringLiteral("Status")},
                  {QStringLiteral("CDATAactive"), ftBoolean, QStringLiteral("Actief")},
                  {QStringLiteral("IDCSIZES")},
                  {QStringLiteral("SIZECODE"), ftUnknown, QStringLiteral("Maat code")},
                  {QStringLiteral("SIZENAMEOLD"), ftUnknown, QStringLiteral("Maat aand. oud")},
                  {QStringLiteral("CSIZESremarks"), ftUnknown, QStringLiteral("Opm. Maat")},
                  {QStringLiteral("CSIZESstatus"), ftUnknown, QStringLiteral("Bron broeigeg.")},
                  {QStringLiteral("Aantal"), ftInteger, {}, 0, CountFormat},
                  {QStringLiteral("Geboekt"), ftInteger, {}, 0, CountFormat},
                  {QStringLiteral("Prijs"), ftBCD, {}, 0, PriceFormat},
                  {QStringLiteral("Gstagemin"), ftDate, QStringLiteral("G stadium")},
                  {QStringLiteral("Nperbox"), ftInteger, QStringLiteral("per kist"), 0, CountFormat},
              });
    // Declared at the place the forcing columns have in the SELECT, between the two fixed groups.
    for (const FieldSpec &s : forcingFields)
        addField(CsizesIBCQuery, s);
    addFields(CsizesIBCQuery,
              {
                  {QStringLiteral("BOLPRODUCTCODE")},
                  {QStringLiteral("LOCATIE_ID_BROEI")},
                  {QStringLiteral("BroeiLocNaam"), ftUnknown, QStringLiteral("Locatie broeibollen")},
                  {QStringLiteral("Locatie_broei_row"), ftUnknown, QStringLiteral("Locatie_broei_rij")},
                  {QStringLiteral("Locatie_broei_col"), ftUnknown, QStringLiteral("Locatie_broei_kol")},
                  {QStringLiteral("Locatie_broei_date"), ftUnknown, QStringLiteral("Locatie_broei_datum")},
                  {QStringLiteral("Rest"), ftInteger, {}, 0, CountFormat, fCalc},
              });
    CsizesIBCQuery->FieldByName(QStringLiteral("Hoofdgroep"))->OnGetText =
        [](TField &f, QString &text, bool) { text = ListDisplayText(HoofdgroepNames, f.Value()); };
    CsizesIBCQuery->FieldByName(QStringLiteral("ProductType"))->OnGetText =
        [](TField &f, QString &text, bool) { text = ListDisplayText(ProductTypeNames, f.Value()); };
    CsizesIBCQuery->FieldByName(QStringLiteral("Gstagemin"))->OnGetText = [](TField &f, QString &text, bool) {
        text = GstageDisplayText(f.Value());
    };
    // What is left of the stock, as Resterend of the size records.
    CsizesIBCQuery->OnCalcFields = [](TDataSet &ds) {
        ds.FieldByName(QStringLiteral("Rest"))
            ->SetAsInteger(ds.FieldByName(QStringLiteral("Aantal"))->AsInteger() -
                           ds.FieldByName(QStringLiteral("Geboekt"))->AsInteger());
    };

    GetCsizesInfoIBCQuery = new TQuery(QVdatabase, this);
    GetCsizesInfoIBCQuery->setObjectName(QStringLiteral("GetCsizesInfoIBCQuery"));
    GetCsizesInfoIBCQuery->ReadOnly = true;
    GetCsizesInfoIBCQuery->SetSQL(CsizesInfoSQL);
}

void TDMod::createEditItems()
{
    // Filled first, since the combo items below take their pictures from it. The position in the
    // list equals the stored value of the distribution.
    DistributionsImageList = {distributionIcon(0), distributionIcon(1), distributionIcon(2)};

    cxEditRepository1CheckBoxItem1 = {.name = QStringLiteral("cxEditRepository1CheckBoxItem1"),
                                      .kind = TGridEditor::CheckBox,
                                      .nullUnchecked = true};
    // An empty value has its own entry with the picture of Uniform, so the user can tell a record
    // without a choice from one where Uniform, value 0, was chosen.
    cxEditRepository1OogstverdImageComboBoxItem = {
        .name = QStringLiteral("cxEditRepository1OogstverdImageComboBoxItem"),
        .kind = TGridEditor::ImageCombo,
        .items = {{0, QStringLiteral("Uniform"), DistributionsImageList[0]},
                  {1, QStringLiteral("Beta"), DistributionsImageList[1]},
                  {2, QStringLiteral("S-curve"), DistributionsImageList[2]},
                  {QVariant(), QStringLiteral("Standaard (Uniform)"), DistributionsImageList[0]}}};
    const QList<TEditListColumn> sizeColumns = {{QStringLiteral("SIZENAME"), QStringLiteral("Naam")},
                                                {QStringLiteral("SIZECODE"), QStringLiteral("Code")}};
    // The name shown comes from all sizes and the rows to choose from are the active ones. A
    // record with a size that is no longer active keeps its name, but that size cannot be picked
    // again.
    SizeComboBoxItem = {.name = QStringLiteral("SizeComboBoxItem"),
                        .kind = TGridEditor::LookupCombo,
                        .listSource = dsAllSizes,
                        .dropDownSource = dsSizes,
                        .keyField = QStringLiteral("SIZECODE"),
                        .listField = QStringLiteral("SIZENAME"),
                        .listColumns = sizeColumns,
                        .dropDownRows = 16,
                        .dropDownSizeable = true};
    SizeComboboxItem2 = {.name = QStringLiteral("SizeComboboxItem2"),
                         .kind = TGridEditor::LookupCombo,
                         .listSource = dsAllSizes,
                         .keyField = QStringLiteral("SIZECODE"),
                         .listField = QStringLiteral("SIZENAME"),
                         .listColumns = sizeColumns,
                         .maxLength = 20};
    cxEditRepository1TeeltWijzenLookupComboBoxItem1 = {
        .name = QStringLiteral("cxEditRepository1TeeltWijzenLookupComboBoxItem1"),
        .kind = TGridEditor::LookupCombo,
        .listSource = dsTeeltwijzen,
        .keyField = QStringLiteral("ID"),
        .listField = QStringLiteral("TEELTWIJZE"),
        .listColumns = {{QStringLiteral("TEELTWIJZE")}},
        .showHeader = false};
    cxEditRepository1GeslachtCodeLookupComboBoxItem = {
        .name = QStringLiteral("cxEditRepository1GeslachtCodeLookupComboBoxItem"),
        .kind = TGridEditor::LookupCombo,
        .listSource = dsGeslachtcodes,
        .keyField = QStringLiteral("ID"),
        .listField = QStringLiteral("GESLACHTNAAM"),
        .listColumns = {{QStringLiteral("ID")}, {QStringLiteral("GESLACHTNAAM")}}};
    const auto condition = [](const char *name, TDataSource *ds) {
        return TEditRepositoryItem{
            .name = QLatin1String(name),
            .kind = TGridEditor::LookupCombo,
            .listSource = ds,
            .keyField = QStringLiteral("Code"),
            .listField = QStringLiteral("Omschrijving"),
            .listColumns = {{QStringLiteral("Code")}, {QStringLiteral("Omschrijving")}},
            .clearOnDelete = true,
            .postImmediately = true};
    };
    KlasseLookupComboBoxItem = condition("KlasseLookupComboBoxItem", dsKlasseCondities);
    AMvrijStatusLookupComboBoxItem = condition("AMvrijStatusLookupComboBoxItem", dsAMstatusCondities);
    CertifCodeLookupComboBoxItem = condition("CertifCodeLookupComboBoxItem", dsCertifCondities);
}

// --- standard records and change marks ------------------------------------------------------

bool TDMod::standardRecordsEditable() const
{
    // CopyFlags raises AlwaysAllowEdit for the length of a copy. The setting is read at each call,
    // so a change of it counts from the next edit.
    return AlwaysAllowEdit || reg().ReadBool(QStringLiteral("CanDelEditStdRecs"), false);
}

void TDMod::trackField(TDataSet *dataSet, const QString &name)
{
    // Takes the OnChange of the field for itself: assigning another handler to the same field
    // later would end the tracking.
    dataSet->FieldByName(name)->OnChange = [this](TField &field) { trackedFieldChanged(field); };
}

void TDMod::trackedFieldChanged(TField &field)
{
    TDataSet &ds = field.DataSet();
    // A new record is left alone; its Status comes from OnNewRecord or from the copy methods.
    if (ds.State() != TDataSetState::dsEdit) return;
    TField *status = ds.FieldByName(QStringLiteral("Status"));
    const QString current = status->AsString();
    if (current == StatusStandaard && !standardRecordsEditable()) {
        // The edit is cancelled before the error is raised. Otherwise the refused value would
        // still be pending in the record and could be posted afterwards.
        ds.Cancel();
        throw EDatabaseError(MsgQV2);
    }
    const QString next = ChangedRecordStatus(current);
    // Written only when it differs. Status is not a tracked field itself, so this does not call
    // the handler again.
    if (next != current) status->SetAsString(next);
}

void TDMod::checkStandardDelete(TDataSet &dataSet)
{
    // When the user dismisses a copy that was already posted, MakeCultivarCopy deletes it, and
    // that copy may still have the status of its standard source.
    if (CopyingCultivar) return;
    // Deleting asks the setting itself and does not look at AlwaysAllowEdit, which frees only the
    // editing of standard records.
    if (dataSet.FieldByName(QStringLiteral("Status"))->AsString() == StatusStandaard &&
        !reg().ReadBool(QStringLiteral("CanDelEditStdRecs"), false))
        throw EDatabaseError(MsgQV5);
}

// Two tests in a fixed order: whether sizes are in use, then whether the record is a standard one.
// The first holds whatever the settings say, and also during a copy.
void TDMod::checkCultivarDelete(TDataSet &dataSet)
{
    // Lots keep their link to the stock: no size of the cultivar may be in use.
    if (CultivarSizesInUse(QVdatabase, dataSet.FieldByName(QStringLiteral("ID"))->AsLargeInt(), true))
        throw EAbort();
    checkStandardDelete(dataSet);
}

void TDMod::checkSizeDelete(TDataSet &dataSet)
{
    // The same two tests as for a cultivar, here for one size.
    if (CultivarSizeInUse(QVdatabase, dataSet.FieldByName(QStringLiteral("ID"))->AsLargeInt(), true))
        throw EAbort();
    checkStandardDelete(dataSet);
}

// --- new records and posting ----------------------------------------------------------------

void TDMod::cdataAfterInsert(TDataSet &ds)
{
    // During a copy the dialog must wait until the fields have been filled, so MakeCultivarCopy
    // calls it itself. Without a dialog the new record simply stays open for editing.
    if (CopyingCultivar || !NewCultivarDialog) return;
    if (NewCultivarDialog() != mrOk) {
        // The dialog may already have posted or cancelled the record, hence the test of the state
        // here and before the Post below.
        if (inEditModes(ds)) ds.Cancel();
        return;
    }
    if (inEditModes(ds)) ds.Post();
    // The refresh fetches the joined columns, such as the product names, which the new record
    // could not have yet. Only then is the stored record edited once more to make it active;
    // Active is not tracked, so Status does not change.
    ds.Refresh();
    ds.Edit();
    ds.FieldByName(QStringLiteral("Active"))->SetAsBoolean(true);
    ds.Post();
}

void TDMod::requireSizeCode(TDataSet &dataSet)
{
    // Serves both tbCsizes and tbSizes before posting. The user is told here, and EAbort then only
    // has to stop the post.
    if (dataSet.FieldByName(QStringLiteral("SIZECODE"))->IsNull()) {
        ShowError(MsgQV8);
        throw EAbort();
    }
}

bool TDMod::cdataPostError(TDataSet &dataSet, const EQuivaneError &error)
{
    // The result tells whether the user has been informed. The test on the start of the constraint
    // name ties the message to the unique keys of CDATA; another unique violation passes on and
    // gives false.
    const auto *fb = dynamic_cast<const EFbError *>(&error);
    if (fb && fb->isUniqueViolation() &&
        fb->constraintName().toUpper().startsWith(QLatin1String("UQ_CDATA"))) {
        ShowError(MsgUqCdata);
        return true;
    }
    if (fb && fb->isLockConflict()) {
        // Another workstation holds the record.
        const QString text = fb->engineText();
        // The engine text names the holder of the lock after User:. Six characters are skipped,
        // the word, its colon and the one after it, so User: KAS1 gives KAS1. At most 100
        // characters are taken, and when the word is not found the name in the message stays
        // empty.
        const int at = text.indexOf(QLatin1String("User:"));
        const QString user = at < 0 ? QString() : text.mid(at + 6, 100).trimmed();
        // One call with three texts, because Qt then fills in the markers at once. In a chain of
        // single calls a %2 or %3 inside a cultivar name would be taken for a marker.
        ShowError(MsgLocked.arg(dataSet.FieldByName(QStringLiteral("BLOEMPRODUCTNAAM"))->AsString(),
                                dataSet.FieldByName(QStringLiteral("Source"))->AsString(), user));
        return true;
    }
    return false;
}

void TDMod::csizesPostError(const EQuivaneError &error)
{
    // Another user's change meanwhile is told as it is.
    if (dynamic_cast<const EUpdateConflict *>(&error)) return;
    // Raised from within the error handler, so the post still fails, but with a text the user
    // understands in place of that of the engine.
    throw EDatabaseError(CsizesPostErrorText(error));
}

// --- opening ----------------------------------------------------------------------------------

QVariant TDMod::currentListID() const
{
    // A missing source, a closed or empty list and a list without an ID field all give an empty
    // value and no error. In CsizesQuivaneSQL a null list matches no row, so the sold and
    // delivered totals stay null, while the sizes still appear through the LEFT JOINs.
    TDataSet *list = m_currentList ? m_currentList->DataSet() : nullptr;
    if (!list || !list->Active() || list->IsEmpty()) return {};
    TField *id = list->FindField(QStringLiteral("ID"));
    return id ? id->Value() : QVariant();
}

void TDMod::ReopenCdataCsizes(bool VoorraadOnly)
{
    // The sizes depend on the cultivars, so they close first and open last. The new SQL is set in
    // between, while both are closed.
    tbCsizes->Close();
    tbCdata->Close();
    // Put together in the order SQL asks for: columns, the optional stock column, the joins, the
    // optional stock join with its WHERE, and the ORDER BY last.
    QStringList sql = CdataSelectLines;
    if (VoorraadOnly) sql << CdataStockColumn;
    sql << CdataFromLines;
    if (VoorraadOnly) sql << CdataStockLines;
    sql << CdataOrderLine;
    tbCdata->SetSQL(sql);
    // Bound before opening, so the totals belong to the list that is current at this moment.
    // IDCDATA is not set here because it comes through the link with tbCdata.
    tbCsizes->ParamByName(QStringLiteral("ID_QVMASTER")).Value = currentListID();
    tbCdata->Open();
    tbCsizes->Open();
}

void TDMod::OpenTables()
{
    TPXRegistry &r = reg();
    ReopenCdataCsizes(r.ReadBool(QStringLiteral("CdataAlleenVoorraad"), false));
    tbSizes->Open();
    tbAllSizes->Open();
    tbLocaties->Open();
    tbSelectCodes->Open();
    tbGeslachtcodes->SetFiltered(r.ReadBool(QStringLiteral("GeslachtCodesFiltered"), false));
    tbGeslachtcodes->Open();
    tbProductcodesBOLLEN->Open();
    // The flower products come from a second database that need not be connected. Their table then
    // stays closed and the others open as usual.
    if (OtherQVdatabase.isConnected()) tbProductcodesBLOEMEN->Open();
    tbTeeltwijzen->Open();
}

void TDMod::CloseTables()
{
    // Includes the two copy tables, which OpenTables does not open because CopyFlags does so for
    // each copy. The condition views and the flat size queries are in neither method.
    for (TDataSet *ds : std::initializer_list<TDataSet *>{
             tbProductcodesBOLLEN, tbProductcodesBLOEMEN, tbSelectCodes, tbTeeltwijzen, tbGeslachtcodes,
             tbLocaties, tbCdata, tbCdatacopy, tbCsizes, tbCsizescopy, tbAllSizes, tbSizes})
        ds->Close();
}

void TDMod::ReOpenCultivarDBase()
{
    // Read once before the loop, because a failure below switches the setting off while the choice
    // for a second attempt still depends on what it was.
    const bool useTormelind = reg().ReadBool(QStringLiteral("UseTormelindCdata"), false);
    for (int attempt = 1;; ++attempt) {
        try {
            CloseTables();
            OpenTables();
            // After a successful opening the module starts with all cultivars in view and with the
            // guard on standard records back in force.
            CdataUnFilter();
            AlwaysAllowEdit = false;
            return;
        } catch (const EQuivaneError &) {
            QString msg = QStringLiteral("Cultivar Database %1 kon niet geopened worden")
                              .arg(QVdatabase.params().database);
            // A second attempt is made only when the setting was on and this was the first; the
            // message then says so. With the setting off, the first failure is thrown on after the
            // message, and in the other case the second one is.
            if (useTormelind && attempt == 1)
                msg += QStringLiteral("\r\nde standaard Quivane Cultivar database wordt nu weer geopend");
            ShowError(msg);
            reg().WriteBool(QStringLiteral("UseTormelindCdata"), false);
            if (!useTormelind || attempt >= 2) throw;
        }
    }
}

// --- filters ------------------------------------------------------------------------------------

void TDMod::SetCdataFilters(int HGindex, int SelectCodeID, bool, bool ActiveOnly)
{
    // Keeps the place in the table and holds the controls still while the filter changes. finish
    // undoes both and runs on success as well as after an error; a bookmark that is not valid any
    // more is passed over.
    const TBookmark mark = tbCdata->GetBookmark();
    tbCdata->DisableControls();
    const auto finish = [&] {
        if (tbCdata->BookmarkValid(mark)) tbCdata->GotoBookmark(mark);
        tbCdata->EnableControls();
    };
    try {
        // The old filter is removed first, so that all records are fetched below and the new
        // filter replaces the old one instead of adding to it.
        tbCdata->SetFiltered(false);
        tbCdata->SetFilter(nullptr);
        // A criterion adds a condition only when it is in use, and a record must meet all of them.
        // HGindex 3 with ActiveOnly gives two conditions. HGindex 0, ActiveOnly false and a
        // selection code that does not exist each add none, and with an empty list the filter
        // stays off.
        std::vector<std::function<bool(TDataSet &)>> conditions;
        if (HGindex > 0)
            conditions.push_back([HGindex](TDataSet &ds) {
                const TField *f = ds.FieldByName(QStringLiteral("Hoofdgroep"));
                return !f->IsNull() && f->AsInteger() == HGindex;
            });
        if (ActiveOnly)
            conditions.push_back(
                [](TDataSet &ds) { return ds.FieldByName(QStringLiteral("Active"))->AsBoolean(); });
        if (const int selectCode = GetSelectCodeID(SelectCodeID); selectCode != 0)
            conditions.push_back([selectCode](TDataSet &ds) {
                const TField *f = ds.FieldByName(QStringLiteral("SelectCodeID"));
                return !f->IsNull() && f->AsInteger() == selectCode;
            });
        tbCdata->FetchAll();
        if (!conditions.empty()) {
            // The list is captured by value because the dataset goes on using the filter after
            // this method and its local variables are gone.
            tbCdata->SetFilter([conditions](TDataSet &ds) {
                return std::all_of(conditions.begin(), conditions.end(),
                                   [&](const auto &c) { return c(ds); });
            });
            tbCdata->SetFiltered(true);
        }
    } catch (...) {
        try {
            finish();
        } catch (const std::exception &) {
            // the first error is the one to report
        }
        throw;
    }
    finish();
}

bool TDMod::CdataUnFilter()
{
    // Only the use of the filter ends; the function stays in place and can be switched on again
    // with SetFiltered. The result tells the caller whether it was on.
    const bool was = tbCdata->Filtered();
    tbCdata->SetFiltered(false);
    return was;
}

int TDMod::GetSelectCodeID(int ASelectCodeID)
{
    // Gives the same ID back when the code exists, and otherwise 0, which SetCdataFilters takes as
    // no selection. A code that has been removed therefore does not leave the user with an empty
    // table.
    if (ASelectCodeID == 0 || !tbSelectCodes->Active()) return 0;
    const QVariant found = tbSelectCodes->Lookup(QStringLiteral("ID"), ASelectCodeID, QStringLiteral("ID"));
    return found.isValid() && !found.isNull() ? found.toInt() : 0;
}

int TDMod::CDATA_ProductcodeSourceCount(int Productcode, const QString &Source)
{
    // A transaction of its own at read committed level: it counts what has been committed, and not
    // a change still pending in another transaction.
    TFbTransaction tr(QVdatabase, {TFbTransactionOptions::Isolation::ReadCommitted, true});
    tr.start();
    // A null Source counts as empty text, so asking with an empty Source also finds the records
    // where it was never filled in.
    const QVariant n = TFbStatement::selectValue(
        tr,
        QStringLiteral("SELECT COUNT(ID) FROM CDATA WHERE (PRODUCTCODE=:PRODUCTCODE) AND "
                       "(COALESCE(\"Source\",CAST('' as VARCHAR(30) CHARACTER SET NONE))=:SOURCE)"),
        {{QStringLiteral("PRODUCTCODE"), Productcode}, {QStringLiteral("SOURCE"), Source}});
    return n.toInt();
}

// --- copies -----------------------------------------------------------------------------------------

void TDMod::closeCopyTables()
{
    // The filter goes too. The one set by MakeCultivarCopy would otherwise keep MakeSizeCopy from
    // locating a cultivar of another product.
    tbCsizescopy->Close();
    tbCdatacopy->Close();
    tbCdatacopy->SetFiltered(false);
    tbCdatacopy->SetFilter(nullptr);
}

// Raised for the length of one copy; lowered, with the copy tables closed, on
// every way out.
TDMod::CopyFlags::CopyFlags(TDMod &m) : m_m(m)
{
    // The tables open before the flags go up. When a constructor throws, the destructor of that
    // object does not run, so flags raised earlier would stay up after a failed opening.
    m.tbCdatacopy->Open();
    m.tbCsizescopy->Open();
    m.AlwaysAllowEdit = true;
    m.CopyingCultivar = true;
}

TDMod::CopyFlags::~CopyFlags()
{
    // Put to false and not back to an earlier value, so one copy may not be started inside
    // another: the inner one would lower the flags of the outer.
    m_m.AlwaysAllowEdit = false;
    m_m.CopyingCultivar = false;
    // An exception that leaves a destructor ends the program, so an error in closing is caught
    // here.
    try {
        m_m.closeCopyTables();
    } catch (const std::exception &) {
        // closing a cursor of a lost attachment; the tables are closed anyway
    }
}

void TDMod::MakeCultivarCopy()
{
    if (!tbCdata->Active() || tbCdata->IsEmpty()) return;
    // Stores pending changes before the copy tables are opened, so that they read the record as
    // the user sees it.
    if (inEditModes(*tbCdata)) tbCdata->Post();
    CopyFlags flags(*this);

    // Kept because tbCdata moves to the new record. It later tells the original from the copy when
    // the user cancels, and finds the source again for its sizes.
    const QVariant sourceID = tbCdata->FieldByName(QStringLiteral("ID"))->Value();
    // The records of the same product: by flower code, else by bulb code.
    const QVariant flower = tbCdata->FieldByName(QStringLiteral("PRODUCTCODE"))->Value();
    const QVariant bulb = tbCdata->FieldByName(QStringLiteral("BOLPRODUCTCODE"))->Value();
    // With a flower code, the records with that code match. Without one the bulb code decides:
    // bulb code 120 matches each record with 120, whatever its flower code. When the source has
    // neither, only records that also lack both match.
    tbCdatacopy->SetFilter([flower, bulb](TDataSet &ds) {
        const TField *p = ds.FieldByName(QStringLiteral("PRODUCTCODE"));
        if (!flower.isNull()) return sameKey(p, flower);
        const TField *b = ds.FieldByName(QStringLiteral("BOLPRODUCTCODE"));
        return sameKey(b, bulb) && (!bulb.isNull() || p->IsNull());
    });
    tbCdatacopy->SetFiltered(true);

    const QStringList excluded = QStringList{QStringLiteral("ID")} + unwritableFields(*tbCdata);
    if (!CopyRecordFields(*tbCdata, *tbCdatacopy, QStringLiteral("ID"), QStringLiteral("ID"),
                          QStringLiteral("Source"), QStringLiteral("_"), excluded, false))
        return;

    // Without a dialog the copy is accepted as it stands.
    const int result = NewCultivarDialog ? NewCultivarDialog() : mrOk;
    if (result != mrOk) {
        if (tbCdata->State() == TDataSetState::dsInsert) {
            tbCdata->Cancel();
        } else {
            // The dialog posted it: take it away again.
            if (tbCdata->State() == TDataSetState::dsEdit) tbCdata->Cancel();
            const TField *id = tbCdata->FieldByName(QStringLiteral("ID"));
            // Only a record other than the source may go: if the cursor has returned to the
            // original, nothing is deleted. The deletion passes checkCultivarDelete, where
            // CopyingCultivar lifts the rule on standard records but not the test on sizes in use.
            if (!id->IsNull() && !sameKey(id, sourceID)) tbCdata->Delete();
        }
        return;
    }
    if (inEditModes(*tbCdata)) tbCdata->Post();
    const QVariant newID = tbCdata->FieldByName(QStringLiteral("ID"))->Value();
    const QString status = tbCdata->FieldByName(QStringLiteral("Status"))->AsString();
    // The copy belongs to the user, so it may not go on as a standard or unmarked record; with the
    // standard status it would fall under the guards against editing and deleting.
    if (status == StatusStandaard || status.isEmpty()) {
        tbCdata->Edit();
        tbCdata->FieldByName(QStringLiteral("Status"))->SetAsString(StatusToegevoegd);
        tbCdata->FieldByName(QStringLiteral("Active"))->SetAsBoolean(true);
        tbCdata->Post();
    }
    tbCdata->Refresh();
    // The sizes below are added to the current cultivar, so the cursor must stand on the new
    // record, also when the refresh has moved it.
    if (!sameKey(tbCdata->FieldByName(QStringLiteral("ID")), newID))
        tbCdata->Locate(QStringLiteral("ID"), newID);

    // The size records, without their stock. The source is found by its ID:
    // another cultivar of the product may have the same origin.
    if (!tbCdatacopy->Locate(QStringLiteral("ID"), sourceID)) return;
    // The ID and the link to the cultivar belong to the new record. Aantal, Geboekt and
    // BOLLENVOORRAAD describe the bulbs of the original and stay behind, so the copy starts
    // without stock.
    const QStringList sizeExcluded = QStringList{QStringLiteral("ID"),
                                                 QStringLiteral("IDCDATA"),
                                                 QStringLiteral("Aantal"),
                                                 QStringLiteral("Geboekt"),
                                                 QStringLiteral("Resterend"),
                                                 QStringLiteral("SIZENAMEOLD"),
                                                 QStringLiteral("BOLLENVOORRAAD")} +
                                     unwritableFields(*tbCsizes);
    // tbCsizescopy holds the sizes of the source located above, while tbCsizes follows the new
    // cultivar. Each size is posted by itself; when one cannot be copied the loop ends, and the
    // sizes posted before it remain.
    for (tbCsizescopy->First(); !tbCsizescopy->Eof(); tbCsizescopy->Next()) {
        if (!CopyRecordFields(*tbCsizes, *tbCsizescopy, QStringLiteral("ID"), QString(), QString(), QString(),
                              sizeExcluded, false))
            break;
        TField *st = tbCsizes->FieldByName(QStringLiteral("Status"));
        if (st->AsString() == StatusStandaard || st->AsString().isEmpty()) st->SetAsString(StatusToegevoegd);
        tbCsizes->Post();
    }
}

void TDMod::MakeSizeCopy()
{
    if (!tbCsizes->Active() || tbCsizes->IsEmpty()) return;
    if (inEditModes(*tbCsizes)) tbCsizes->Post();
    CopyFlags flags(*this);

    if (!tbCdatacopy->Locate(QStringLiteral("ID"), tbCdata->FieldByName(QStringLiteral("ID"))->Value()))
        throw EDatabaseError(QStringLiteral("Fout bij vinden cultivar voor kopieren maat record"));
    if (!tbCsizescopy->Locate(QStringLiteral("ID"), tbCsizes->FieldByName(QStringLiteral("ID"))->Value()))
        throw EDatabaseError(QStringLiteral("Fout bij kopieren maat record"));
    // From here tbCsizes stands on the new record, and the values of the source can be read only
    // from tbCsizescopy.
    tbCsizes->Append();
    try {
        tbSizes->First();
        // Without a dialog no size can be chosen, so that counts as cancelling, whereas
        // MakeCultivarCopy takes a missing dialog as consent.
        const int result = SizeSelectDialog ? SizeSelectDialog() : int(mrCancel);
        if (result != mrOk) {
            tbCsizes->Cancel();
            return;
        }
        // The choice is the current record of tbSizes. When that table is empty the code becomes
        // null, requireSizeCode stops the Post below, and the catch block takes the new record
        // away.
        tbCsizes->FieldByName(QStringLiteral("SIZECODE"))
            ->SetValue(tbSizes->IsEmpty() ? QVariant()
                                          : tbSizes->FieldByName(QStringLiteral("SIZECODE"))->Value());
        // Shorter than the list in MakeCultivarCopy: Aantal, Geboekt and BOLLENVOORRAAD are not in
        // it, so here the stock figures are copied along.
        const QStringList excluded = {QStringLiteral("ID"), QStringLiteral("IDCDATA"),
                                      QStringLiteral("SIZECODE")};
        // Goes by the columns of the copy table and skips those without a writable data field of
        // the same name in tbCsizes.
        for (TField *from : tbCsizescopy->Fields()) {
            if (from->FieldKind != TFieldKind::fkData || NameInList(from->FieldName, excluded)) continue;
            TField *to = tbCsizes->FindField(from->FieldName);
            if (!to || to->ReadOnly || to->FieldKind != TFieldKind::fkData) continue;
            to->SetValue(from->Value());
        }
        // Set after the loop, because the loop has copied the Status of the source too.
        tbCsizes->FieldByName(QStringLiteral("Status"))->SetAsString(StatusToegevoegd);
        tbCsizes->Post();
    } catch (...) {
        // A refused Post leaves the record in the insert state. It is cancelled here, and the
        // error then goes on to the caller.
        if (tbCsizes->State() == TDataSetState::dsInsert) tbCsizes->Cancel();
        throw;
    }
}

// Fills every field that names a soil field, and so the ice values as well: Dk_p2_w gets Dk_p2,
// and Dk_p_ice gets Dk_p4. The caller must have put tbCsizes in the edit state and posts
// afterwards. Values already present for water and ice are overwritten, also by an empty soil
// value.
void TDMod::copyGrondNaarWater()
{
    for (const TForcingField &f : ForcingFields())
        if (!f.soilField.isEmpty())
            tbCsizes->FieldByName(f.name)->SetValue(tbCsizes->FieldByName(f.soilField)->Value());
}

void TDMod::KopieerCsizesGrondnaarwater()
{
    if (!tbCsizes->Active() || tbCsizes->IsEmpty()) return;
    tbCsizes->Edit();
    copyGrondNaarWater();
    tbCsizes->Post();
}

// Called after each step through tbCdata in KopieerAllCsizesGrondnaarwater, and once more at the
// end, when the starting cultivar is current again.
void TDMod::followCdata()
{
    // The size records follow the cultivar also while its controls are off.
    tbCsizes->SetMasterSource(dsCdata, QStringLiteral("ID"), QStringLiteral("IDCDATA"));
}

void TDMod::KopieerAllCsizesGrondnaarwater()
{
    if (!tbCdata->Active() || !tbCsizes->Active()) return;
    // Edits in progress are posted first, since the loop below moves through both datasets.
    if (inEditModes(*tbCsizes)) tbCsizes->Post();
    if (inEditModes(*tbCdata)) tbCdata->Post();
    const QVariant current = tbCdata->FieldByName(QStringLiteral("ID"))->Value();
    tbCdata->DisableControls();
    tbCsizes->DisableControls();
    // For both ways out. The starting cultivar is located before its sizes are linked again, and
    // the controls come back last, so the user does not see the steps in between.
    const auto finish = [&] {
        if (current.isValid() && !current.isNull()) tbCdata->Locate(QStringLiteral("ID"), current);
        followCdata();
        tbCsizes->EnableControls();
        tbCdata->EnableControls();
    };
    try {
        // Every size or none: a failure part-way undoes the sizes copied before it.
        TFbTransactionScope scope(tbCsizes->Transaction(), TFbTransactionScope::Kind::Retaining);
        // Goes through tbCdata as it stands, with its present query and filter, so cultivars left
        // out of the view are not changed.
        for (tbCdata->First(); !tbCdata->Eof(); tbCdata->Next()) {
            followCdata();
            for (tbCsizes->First(); !tbCsizes->Eof(); tbCsizes->Next()) {
                tbCsizes->Edit();
                copyGrondNaarWater();
                tbCsizes->Post();
            }
        }
        // Reached only when every size has been posted. After an exception the scope is destroyed
        // before the catch block starts, so the Refresh there reads the values that have been put
        // back.
        scope.commit();
    } catch (...) {
        try {
            // The size at which it failed may still be open for editing, and is cancelled before
            // the refresh.
            if (inEditModes(*tbCsizes)) tbCsizes->Cancel();
            tbCsizes->Refresh(); // shows the sizes as they are again
            finish();
        } catch (const std::exception &) {
            // the first error is the one to report
        }
        throw;
    }
    finish();
}

// --- period units ----------------------------------------------------------------------------------

bool TDMod::EditOptions(int TabSheetIndex)
{
    // True only when the user confirmed the dialog. The captions and allowed characters are then
    // derived again from TussenTunit and Kperiodunit as they stand in the module; the settings are
    // not read again here.
    if (!OptionsDialog) return false;
    if (OptionsDialog(TabSheetIndex) != mrOk) return false;
    ResetPeriodUnitStrings(TussenTunit, Kperiodunit);
    ResetValidInputChars();
    return true;
}

void TDMod::ResetPeriodUnitStrings(int TTunit, int Kperunit)
{
    // With unit 7 this gives "Weken na G", with unit 1 "Dagen na G". The cold period has a unit of
    // its own, so the two captions can differ.
    WorDnaGunitstr = QStringLiteral("%1 na G").arg(PeriodUnitName(TTunit));
    WorDkoudeunitstr = QStringLiteral("%1 Koude:").arg(PeriodUnitName(Kperunit));
    ResetValidInputChars();
}

void TDMod::ResetValidInputChars()
{
    const QString digits = QStringLiteral("+0123456789");
    const QChar sep = UserDefaultFormatSettings().DecimalSeparator;
    // The decimal separator is allowed only with weeks, where half weeks can be typed; days are
    // whole numbers. It follows the user's own format, so either 1,5 or 1.5 can be entered. The
    // minus sign is not in the list.
    DnaGValidInputChars = TussenTunit == 7 ? digits + sep : digits;
    KoudeValidInputChars = Kperiodunit == 7 ? digits + sep : digits;
}

int TDMod::PeriodUnitOf(const TField &field) const
{
    // The prefix covers the variants too: DnaG20, DnaG20_w and DnaG20_ice here, and Dk_p1 to Dk_p5
    // with their _w forms and Dk_p_ice on the next line. Any other field has unit 1 and is not
    // converted.
    if (field.FieldName.startsWith(QLatin1String("DnaG20"), Qt::CaseInsensitive)) return TussenTunit;
    if (field.FieldName.startsWith(QLatin1String("Dk_p"), Qt::CaseInsensitive)) return Kperiodunit;
    return 1;
}

void TDMod::SetPeriodText(TField &field, const QString &text)
{
    // The text is in the shown unit and the field holds days: 3 typed in weeks is 20.9999 before
    // rounding and is stored as 21. Text that is not a number raises the error of
    // PeriodValueFromText, and the field is not set.
    field.SetValue(PeriodValueFromText(text, PeriodUnitOf(field)));
}

void TDMod::SetGstageText(TField &field, const QString &text)
{
    // The text has only day and month, so the year of today is used. Text that cannot be read as a
    // date passes an empty value to the field.
    field.SetValue(GstageDateFromText(text, QDate::currentDate().year()));
}

// --- texts -------------------------------------------------------------------------------------------

QString TDMod::QtyunitString(int QtyUnitIndex)
{
    switch (QtyUnitIndex) {
    case 0:
        return QStringLiteral("kg");
    case 1:
        return QStringLiteral("stuks");
    default:
        return QStringLiteral("????");
    }
}

int TDMod::QtyunitIndex(const QString &QtyUnitString)
{
    const QString s = QtyUnitString.trimmed().toUpper();
    // Any other text, an unknown one included, gives 0, which is kg. The number therefore survives
    // the way through QtyunitString and back only for 0 and 1.
    return s == QLatin1String("STUKS") || s == QLatin1String("AANTAL") ? 1 : 0;
}

QString TDMod::GebruikstypeString(int GTindex)
{
    // The position in this list is the stored number, and GebruikstypeIndex returns the same
    // positions, so the two must change together.
    static const QStringList names = {QStringLiteral("Leverbaar"), QStringLiteral("Plantgoed"),
                                      QStringLiteral("Ongeraapt"), QStringLiteral("Overig")};
    return GTindex >= 0 && GTindex < names.size() ? names[GTindex] : QStringLiteral("????");
}

int TDMod::GebruikstypeIndex(const QString &GTstring)
{
    const QString s = GTstring.trimmed().toUpper();
    if (s == QLatin1String("PLANTGOED")) return 1;
    if (s == QLatin1String("ONGERAAPT")) return 2;
    if (s == QLatin1String("OVERIG")) return 3;
    // Unknown text gives 0 as well, so the result does not tell it apart from Leverbaar.
    return 0;
}

QString TDMod::HoofdgroepAfk(int HGindex)
{
    // The position is the number of the main group, with an empty entry for 0: 1 gives TU and 10
    // gives BIJ. Numbers outside 1 to 10 give an empty text. The calculated field HoofdGroepAfk of
    // tbCdata is filled from this list.
    static const QStringList afk = {QString(),
                                    QStringLiteral("TU"),
                                    QStringLiteral("IR"),
                                    QStringLiteral("GL"),
                                    QStringLiteral("DA"),
                                    QStringLiteral("VP"),
                                    QStringLiteral("NA"),
                                    QStringLiteral("HY"),
                                    QStringLiteral("LE"),
                                    QStringLiteral("KR"),
                                    QStringLiteral("BIJ")};
    return HGindex > 0 && HGindex < afk.size() ? afk[HGindex] : QString();
}
