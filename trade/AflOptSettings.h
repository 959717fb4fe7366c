#pragma once
// The settings of the purchase and sales settings window, one row each: their
// kind, control, page, default and range, and how they are read and stored.
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <span>

class TPXRegistry;

namespace AflOpt {

enum class TOptType
{
    B, // Boolean
    I, // integer
    F, // float
    T, // text
};

enum class TOptCtl
{
    Check,
    Num,
    Edit,
    Password,
    Memo,
    Combo,       // a list of values; see TOptRule
    Radio,       // item index + offset
    CompanyRow,  // a row of the company grid
    AuctionCell, // a cell of the hidden auction grid (row, column)
};

enum class TOptRule
{
    None,
    Veiling,          // StdVeiling: -1 all letters, 1..8 an auction, 0 direct delivery
    Franco,           // StdFrancoIndex: a value below 1 shows as empty
    UnitLookup,       // a unit code of UNITCODES
    DefaultWhenEmpty, // an empty stored text gives the default back
    BuiltInOnLoad,    // KR_SOAP_URL: the built-in value is written before every load
    Password,         // through the settings holder's password routines
    KRPassword,       // the same, with the older clear value still accepted
};

// Pages of the window that hold settings.
enum TOptPage
{
    pgAlgemeen,
    pgBedrGeg,
    pgBedrLogo,
    pgToeslagen,
    pgPrinten,
    pgEDIbulb,
    pgKR,
    pgFust,
    pgConds,
    pgPayConds,
    pgInternet,
    pgCount,
};

struct TOptDef
{
    const char *key;
    TOptType type;
    TOptCtl ctl;
    TOptPage page;
    const char *group = nullptr; // caption of the group box it stands in
    const char *caption = "";
    double def = 0;           // B (0/1), I and F
    const char *defText = ""; // T
    double min = 0, max = 0;
    int decimals = 0;
    const char *unit = "";
    const char *name = nullptr; // objectName of the control when not the key
    const char *hint = nullptr;
    TOptRule rule = TOptRule::None;
    const char *items = nullptr; // Combo: "text=value|..."; Radio: "text|..."
    int offset = 0;              // Radio: stored value = item index + offset
    int row = 0, col = 0;        // grid cell
    bool hidden = false;         // the control (and its label) is not shown
    bool hiddenLabel = false;
};

using T = TOptType;
using C = TOptCtl;
using R = TOptRule;

inline const char *const kGrpFilterCS = "Filter cultivar-selectielijst op In/Verk./Oogstverw. Cultivars:";
inline const char *const kGrpOverzicht = "In- en verkoop overzicht";
inline const char *const kGrpBedrijf = "Gegevens eigen bedrijf";
inline const char *const kGrpRelnr = "Relatienummers";
inline const char *const kGrpBTW = "BTW";
inline const char *const kGrpVoorschot = "Standaard voorschotpercentages";
inline const char *const kGrpMarges = "Marges";
inline const char *const kGrpPrintCount = "Aantal afdrukken";
inline const char *const kGrpVeiling = "Veiling/IVB gegevens";
inline const char *const kGrpSMTP = "SMTP (uitgaande e-mail)";
inline const char *const kGrpPOP = "POP (inkomende e-mail)";
inline const char *const kGrpKRws = "KR Web service";
inline const char *const kHintActive =
    "Vink deze optie aan indien u in keuzelijstjes alleen de \r\nactieve items wilt zien.";

// Every setting, in the order of the window.
std::span<const TOptDef> Settings();
// Key -> index into Settings().
const QHash<QString, int> &settingIndex();
// The row of a setting; raises "Error AFLOPT 1" for a key that is none, and
// "Error AFLOPT 2" for a setting of another kind than asked.
const TOptDef &settingDef(const QString &key);
const TOptDef &typedDef(const QString &key, TOptType type);
QString defaultText(const TOptDef &d);
QVariant defaultValue(const TOptDef &d);
// The program's settings store, nullptr without the settings holder.
TPXRegistry *settingsStore();
// The stored value of a setting (with its rules for reading), the default without a store.
QVariant readStored(const TOptDef &d);
void writeStored(const TOptDef &d, const QVariant &v);
// The texts and values of a list of items "text=value|...".
QStringList itemTexts(const char *items);
QList<int> itemValues(const char *items);

} // namespace AflOpt
