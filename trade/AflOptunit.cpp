#include "trade/AflOptunit.h"

#include "components/NumFld.h"
#include "components/PXReg.h"
#include "core/QVglobal.h"
#include "core/RegForm.h"
#include "core/ReportDesignSelectForm.h"
#include "platform/dataset/DataSet.h"
#include "platform/dataset/DataSetModel.h"
#include "platform/dataset/DataSource.h"
#include "platform/dataset/Query.h"
#include "platform/dataset/Table.h"
#include "platform/grid/GridColumn.h"
#include "platform/grid/GridView.h"
#include "platform/grid/GridViewModel.h"
#include "platform/ui/Guard.h"
#include "platform/ui/Message.h"

#include <QAction>
#include <QEvent>
#include <QFileInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolBar>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

TAflOptForm *AflOptForm = nullptr;
TCodeListImportHook TAflOptForm::CodeListImport;
std::function<void(int)> TAflOptForm::ShowHelpTopic;

namespace {

// --- the settings of the window, one row each -----------------------------------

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

const char *const kGrpFilterCS = "Filter cultivar-selectielijst op In/Verk./Oogstverw. Cultivars:";
const char *const kGrpOverzicht = "In- en verkoop overzicht";
const char *const kGrpBedrijf = "Gegevens eigen bedrijf";
const char *const kGrpRelnr = "Relatienummers";
const char *const kGrpBTW = "BTW";
const char *const kGrpVoorschot = "Standaard voorschotpercentages";
const char *const kGrpMarges = "Marges";
const char *const kGrpPrintCount = "Aantal afdrukken";
const char *const kGrpVeiling = "Veiling/IVB gegevens";
const char *const kGrpSMTP = "SMTP (uitgaande e-mail)";
const char *const kGrpPOP = "POP (inkomende e-mail)";
const char *const kGrpKRws = "KR Web service";
const char *const kHintActive =
    "Vink deze optie aan indien u in keuzelijstjes alleen de \r\nactieve items wilt zien.";

// clang-format off
const TOptDef kSettings[] = {
    // Algemeen
    {.key = "AutoBoek", .type = T::B, .ctl = C::Check, .page = pgAlgemeen,
     .caption = "Automatisch boeken nota's/koopbrieven naar in- en verkoop voorraad", .def = 1},
    {.key = "AutoBoekReport", .type = T::B, .ctl = C::Check, .page = pgAlgemeen,
     .caption = "Meld automatische boekingen na invullen nota/koopbrief", .def = 1},
    {.key = "StdMaxOB", .type = T::B, .ctl = C::Check, .page = pgAlgemeen,
     .caption = "Standaard maximum overboeking Partij naar in- en verkoop voorraad"},
    {.key = "FilterCSonOogstVerk", .type = T::B, .ctl = C::Check, .page = pgAlgemeen, .group = kGrpFilterCS,
     .caption = "Verkoop"},
    {.key = "FilterCSonOogstInk", .type = T::B, .ctl = C::Check, .page = pgAlgemeen, .group = kGrpFilterCS,
     .caption = "Inkoop"},
    {.key = "StdABfullwidth", .type = T::B, .ctl = C::Check, .page = pgAlgemeen,
     .caption = "Gebruik Standaard Maximale Schermbreedte voor Koopbrief bij opstarten"},
    {.key = "ConfirmKbriefCancel", .type = T::B, .ctl = C::Check, .page = pgAlgemeen,
     .caption = "Vraag om bevestiging bij Annuleren/Cancel Koopbrief-window invoer", .def = 1},
    {.key = "KBinvulcheck", .type = T::B, .ctl = C::Check, .page = pgAlgemeen, .caption = "Invulcontrole",
     .def = 1,
     .hint = "Controleer gegevens koopbrief op consistentie, \r\ncorresponderen vaste- en betalingscondities etc."},
    {.key = "StdVerkPrijsEenhCode", .type = T::I, .ctl = C::Combo, .page = pgAlgemeen,
     .caption = "Standaard verkoop eenheid nieuwe koopbrief", .def = 18, .rule = R::UnitLookup},
    {.key = "AutoInvulKBriefNr", .type = T::B, .ctl = C::Check, .page = pgAlgemeen,
     .caption = "Automatisch invullen nieuw Koopbriefnr", .def = 1},
    {.key = "AllowKBriefNrChange", .type = T::B, .ctl = C::Check, .page = pgAlgemeen,
     .caption = "Achteraf wijzigen nummer zelf aangemaakte koopbrieven"},
    {.key = "ConfirmFactuurdata", .type = T::B, .ctl = C::Check, .page = pgAlgemeen,
     .caption = "Laat window voor aanpassen factuurgegevens zien voor printen factuur", .def = 1},
    {.key = "NotanrUniqueCheck", .type = T::B, .ctl = C::Check, .page = pgAlgemeen,
     .caption = "Controleer op uniek notanr", .def = 1},
    {.key = "RepeatVerveorderPlAfzPasp", .type = T::B, .ctl = C::Check, .page = pgAlgemeen,
     .caption = "Neem vervoerder/plaats afz./plantenpaspoort over van vorige nota", .def = 1},
    {.key = "ConfirmNotaCancel", .type = T::B, .ctl = C::Check, .page = pgAlgemeen,
     .caption = "Vraag om bevestiging bij Annuleren/Cancel Nota-window invoer", .def = 1},
    {.key = "StdFrancoIndex", .type = T::I, .ctl = C::Combo, .page = pgAlgemeen,
     .caption = "Standaard Franco instelling", .def = -1, .rule = R::Franco,
     .items = "Niet Franco=-1|Franco (thuis geleverd)=276|Bollen gehaald door koper bij koelhuis=277"},
    {.key = "LeverDatumNextWorkDay", .type = T::B, .ctl = C::Check, .page = pgAlgemeen,
     .caption = "Leverdatum leveringsnota standaard op volgende werkdag"},
    {.key = "InvoiceAlertMargin", .type = T::I, .ctl = C::Num, .page = pgAlgemeen,
     .caption = "Marge t.o.v. valutadatum", .def = 14, .min = -1000, .max = 1000,
     .unit = "(aantal dgn voor valutadatum)"},
    {.key = "LevDateAlertMargin", .type = T::I, .ctl = C::Num, .page = pgAlgemeen,
     .caption = "Marge t.o.v. leverdatum", .def = 14, .min = -1000, .max = 1000,
     .unit = "(aantal dgn voor leverdatum)", .hiddenLabel = true},
    {.key = "ExcludeDeletedInVerkOverz", .type = T::B, .ctl = C::Check, .page = pgAlgemeen,
     .group = kGrpOverzicht, .caption = "Verwijderde koopbrieven en nota's niet in het overzicht meenemen",
     .def = 1},

    // Bedrijfsgeg.
    {.key = "BedrNaam", .type = T::T, .ctl = C::CompanyRow, .page = pgBedrGeg, .group = kGrpBedrijf,
     .caption = "Naam", .row = 0},
    {.key = "BedrAdres", .type = T::T, .ctl = C::CompanyRow, .page = pgBedrGeg, .group = kGrpBedrijf,
     .caption = "Straat; Nr", .row = 1},
    {.key = "BedrPCPlaats", .type = T::T, .ctl = C::CompanyRow, .page = pgBedrGeg, .group = kGrpBedrijf,
     .caption = "Postc.;Plaats", .row = 2},
    {.key = "Bedrtel", .type = T::T, .ctl = C::CompanyRow, .page = pgBedrGeg, .group = kGrpBedrijf,
     .caption = "tel.", .row = 3},
    {.key = "Bedrfax", .type = T::T, .ctl = C::CompanyRow, .page = pgBedrGeg, .group = kGrpBedrijf,
     .caption = "fax", .row = 4},
    {.key = "BedrKvK", .type = T::T, .ctl = C::CompanyRow, .page = pgBedrGeg, .group = kGrpBedrijf,
     .caption = "KvK:", .row = 5},
    {.key = "Bedrbtw", .type = T::T, .ctl = C::CompanyRow, .page = pgBedrGeg, .group = kGrpBedrijf,
     .caption = "BTW nr:", .row = 6},
    {.key = "Bedrbankrek", .type = T::T, .ctl = C::CompanyRow, .page = pgBedrGeg, .group = kGrpBedrijf,
     .caption = "Bank/Giro:", .row = 7},
    {.key = "Bedremail", .type = T::T, .ctl = C::CompanyRow, .page = pgBedrGeg, .group = kGrpBedrijf,
     .caption = "E-mail:", .row = 8},
    {.key = "Bedrwww", .type = T::T, .ctl = C::CompanyRow, .page = pgBedrGeg, .group = kGrpBedrijf,
     .caption = "WWW:", .row = 9},
    {.key = "GLN", .type = T::T, .ctl = C::CompanyRow, .page = pgBedrGeg, .group = kGrpBedrijf,
     .caption = "GLN", .row = 10},
    {.key = "BKD", .type = T::T, .ctl = C::CompanyRow, .page = pgBedrGeg, .group = kGrpBedrijf,
     .caption = "BKD:", .row = 11},
    {.key = "MPS", .type = T::T, .ctl = C::CompanyRow, .page = pgBedrGeg, .group = kGrpBedrijf,
     .caption = "MPS:", .row = 12},
    {.key = "NAKB", .type = T::T, .ctl = C::CompanyRow, .page = pgBedrGeg, .group = kGrpBedrijf,
     .caption = "NAKB:", .row = 13},
    {.key = "NAW", .type = T::T, .ctl = C::CompanyRow, .page = pgBedrGeg, .group = kGrpBedrijf,
     .caption = "NAW:", .row = 14},
    {.key = "FYTOSANNR", .type = T::T, .ctl = C::CompanyRow, .page = pgBedrGeg, .group = kGrpBedrijf,
     .caption = "Fytosan.reg.nr.", .row = 15},
    {.key = "BedrDataMinFontSize", .type = T::I, .ctl = C::Num, .page = pgBedrGeg,
     .caption = "Minimale lettergrootte in printouts", .def = 6, .min = 1, .max = 100},
    {.key = "LandBouwReg", .type = T::B, .ctl = C::Check, .page = pgBedrGeg,
     .caption = "Bedrijf valt onder Landbouwregeling", .def = 1},
    {.key = "RelnrCEB", .type = T::T, .ctl = C::Edit, .page = pgBedrGeg, .group = kGrpRelnr, .caption = "ABM"},
    {.key = "RelnrCNB", .type = T::T, .ctl = C::Edit, .page = pgBedrGeg, .group = kGrpRelnr, .caption = "CNB"},
    {.key = "RelnrHOB", .type = T::T, .ctl = C::Edit, .page = pgBedrGeg, .group = kGrpRelnr,
     .caption = "HOBAHO"},

    // Bedrijfslogo
    {.key = "BedrLogoEdit", .type = T::T, .ctl = C::Edit, .page = pgBedrLogo, .caption = "Logo bestand",
     .hint = "Filename met bedrijgslogo (*.bmp, *.ico, *.emf, *.wmf file)"},

    // Toeslagen/BTW
    {.key = "LaagBTWperc", .type = T::F, .ctl = C::Num, .page = pgToeslagen, .group = kGrpBTW,
     .caption = "Laag (Bollen en Vakheffing)", .def = 6, .min = 0, .max = 100, .decimals = 2, .unit = "[%]"},
    {.key = "HoogBTWperc", .type = T::F, .ctl = C::Num, .page = pgToeslagen, .group = kGrpBTW,
     .caption = "Hoog (Kosten en Ovg. Toesl.)", .def = 19, .min = 0, .max = 100, .decimals = 2, .unit = "[%]"},
    {.key = "NoVATwithNumber", .type = T::B, .ctl = C::Check, .page = pgToeslagen, .group = kGrpBTW,
     .caption = "Factuur zonder BTW indien koper BTW nr. ingevuld", .def = 1, .name = "NoVATwithNumberCheckBox"},
    {.key = "ProvisiePerc", .type = T::F, .ctl = C::Num, .page = pgToeslagen, .caption = "Provisie veilingen",
     .def = 0, .min = 0, .max = 100, .decimals = 2, .unit = "[%]"},
    {.key = "VoorschotPercHV", .type = T::F, .ctl = C::Num, .page = pgToeslagen, .group = kGrpVoorschot,
     .caption = "Handels-/Veilingreglement", .def = 85, .min = 0, .max = 100, .decimals = 2, .unit = "[%]"},
    {.key = "OverigeKostenOmschr", .type = T::T, .ctl = C::Edit, .page = pgToeslagen,
     .caption = "Omschrijving overige kosten"},

    // Printen
    {.key = "LevNotaLeftmargin", .type = T::F, .ctl = C::Num, .page = pgPrinten, .group = kGrpMarges,
     .caption = "Linker marge leveringsnota", .def = 3, .min = -1000, .max = 1000, .decimals = 1, .unit = "mm"},
    {.key = "LevNotaTopmargin", .type = T::F, .ctl = C::Num, .page = pgPrinten, .group = kGrpMarges,
     .caption = "Boven marge leveringsnota", .def = 15, .min = -1000, .max = 1000, .decimals = 1, .unit = "mm"},
    {.key = "LevNotaBottommargin", .type = T::F, .ctl = C::Num, .page = pgPrinten, .group = kGrpMarges,
     .caption = "Onder marge leveringsnota", .def = 5, .min = -1000, .max = 1000, .decimals = 1, .unit = "mm"},
    {.key = "AddressXshift", .type = T::I, .ctl = C::Num, .page = pgPrinten, .group = kGrpMarges,
     .caption = "Verschuiving adres horizontaal", .min = -1000, .max = 1000, .unit = "mm"},
    {.key = "AddressYshift", .type = T::I, .ctl = C::Num, .page = pgPrinten, .group = kGrpMarges,
     .caption = "Verschuiving adres verticaal", .min = -1000, .max = 1000, .unit = "mm"},
    {.key = "TitleXshift", .type = T::I, .ctl = C::Num, .page = pgPrinten, .group = kGrpMarges,
     .caption = "Verschuiving titel horizontaal", .min = -1000, .max = 1000, .unit = "mm"},
    {.key = "TitleYshift", .type = T::I, .ctl = C::Num, .page = pgPrinten, .group = kGrpMarges,
     .caption = "Verschuiving titel verticaal", .min = -1000, .max = 1000, .unit = "mm"},
    {.key = "LabelOpmMemo", .type = T::T, .ctl = C::Memo, .page = pgPrinten,
     .caption = "Standaard opmerking op fustlabels"},
    {.key = "LevNotaVoorgeprint", .type = T::B, .ctl = C::Check, .page = pgPrinten,
     .caption = "Print op voorbedrukte std. leveringsnota/vrachtbrief (geen kop rechts op nota)", .def = 1},
    {.key = "KoopbriefPrintCount", .type = T::I, .ctl = C::Num, .page = pgPrinten, .group = kGrpPrintCount,
     .caption = "Koopbrief", .def = 1, .min = 1, .max = 1000},
    {.key = "PaklijstPrintCount", .type = T::I, .ctl = C::Num, .page = pgPrinten, .group = kGrpPrintCount,
     .caption = "Schuurpaklijst", .def = 1, .min = 1, .max = 1000},
    {.key = "PartijkaartPrintCount", .type = T::I, .ctl = C::Num, .page = pgPrinten, .group = kGrpPrintCount,
     .caption = "Partijkaart", .def = 1, .min = 1, .max = 1000},
    {.key = "LevNotaPrintCount", .type = T::I, .ctl = C::Num, .page = pgPrinten, .group = kGrpPrintCount,
     .caption = "Leveringsnota", .def = 1, .min = 1, .max = 1000},
    {.key = "FactuurPrintCount", .type = T::I, .ctl = C::Num, .page = pgPrinten, .group = kGrpPrintCount,
     .caption = "Factuur", .def = 1, .min = 1, .max = 1000},
    {.key = "OntvBewijsPrintCount", .type = T::I, .ctl = C::Num, .page = pgPrinten, .group = kGrpPrintCount,
     .caption = "Ontvangstbewijs", .def = 1, .min = 1, .max = 1000},
    {.key = "ZuurreclamePrintCount", .type = T::I, .ctl = C::Num, .page = pgPrinten, .group = kGrpPrintCount,
     .caption = "Zuurreclame", .def = 1, .min = 1, .max = 1000},
    {.key = "LabelPrintVoorraadKoppelControle", .type = T::B, .ctl = C::Check, .page = pgPrinten,
     .caption = "Waarschuwing indien bij labels printen de partij niet aan de voorraad is gekoppeld."},

    // EDIbulb verwerking
    {.key = "OwnProdDescr", .type = T::B, .ctl = C::Check, .page = pgEDIbulb,
     .caption = "Gebruik eigen artikel/cultivar omschrijving (alleen artikelcode overnemen)"},
    {.key = "AutoAddCdata", .type = T::B, .ctl = C::Check, .page = pgEDIbulb,
     .caption = "Automatisch toevoegen ontbrekende Cultivars in Cultivar database", .def = 1},
    {.key = "LevNotaAutoOutBox", .type = T::B, .ctl = C::Check, .page = pgEDIbulb,
     .caption = "Leveringsnotas automatisch naar uit-postbus"},
    {.key = "MaxSOAPorderReqPages", .type = T::I, .ctl = C::Num, .page = pgEDIbulb,
     .caption = "Maximum aantal EDIbulb SOAP paginas automatisch te importeren", .def = 10, .min = 1, .max = 1000},
    {.key = "EDIbulbRolIndex", .type = T::I, .ctl = C::Radio, .page = pgEDIbulb,
     .caption = "Verwerk berichten voor rol", .def = -1, .items = "In- en verkoop|Verkoop / kweker|Inkoop / klant",
     .offset = -1},
    {.key = "LevNotaPDFdesignFileName", .type = T::T, .ctl = C::Edit, .page = pgEDIbulb,
     .caption = "Leveringsnota report design voor PDF bijlage bij EDIbulb leveringsnota", .defText = "Standaard"},
    {.key = "GetAllPDFsAfterKBsync", .type = T::B, .ctl = C::Check, .page = pgEDIbulb,
     .caption = "Haal direct na koopbrieven opvragen alle PDF's op"},
    {.key = "AutoAddVoorraadAndSize", .type = T::B, .ctl = C::Check, .page = pgEDIbulb,
     .caption = "Automatisch voorraad updaten met cultivar en maat binnenkomende koopbrieven", .def = 1},
    {.key = "StdVeiling", .type = T::I, .ctl = C::Combo, .page = pgEDIbulb, .caption = "Standaard IVB bij opstarten",
     .def = -1, .rule = R::Veiling,
     .items = "Alle koopbrieven=-1|ABM=1|CNB=2|Hobaho=3|FBT=4|FBA=5|BTC=6|IGH=7|Bol en Business (BEB)=8|"
              "Directe levering=0",
     .hidden = true},
    {.key = "NAW_ABM", .type = T::T, .ctl = C::AuctionCell, .page = pgEDIbulb, .group = kGrpVeiling,
     .defText = "1647", .row = 0},
    {.key = "NAW_CNB", .type = T::T, .ctl = C::AuctionCell, .page = pgEDIbulb, .group = kGrpVeiling,
     .defText = "1695", .row = 1},
    {.key = "NAW_HOB", .type = T::T, .ctl = C::AuctionCell, .page = pgEDIbulb, .group = kGrpVeiling,
     .defText = "10253", .row = 2},
    {.key = "NAW_FBT", .type = T::T, .ctl = C::AuctionCell, .page = pgEDIbulb, .group = kGrpVeiling, .row = 3},
    {.key = "NAW_FBA", .type = T::T, .ctl = C::AuctionCell, .page = pgEDIbulb, .group = kGrpVeiling, .row = 4},
    {.key = "NAW_BTC", .type = T::T, .ctl = C::AuctionCell, .page = pgEDIbulb, .group = kGrpVeiling, .row = 5},
    {.key = "NAW_IGH", .type = T::T, .ctl = C::AuctionCell, .page = pgEDIbulb, .group = kGrpVeiling,
     .defText = "16167", .row = 6},
    {.key = "NAW_BEB", .type = T::T, .ctl = C::AuctionCell, .page = pgEDIbulb, .group = kGrpVeiling,
     .defText = "18528", .row = 7},
    {.key = "EdiEmail_ABM", .type = T::T, .ctl = C::AuctionCell, .page = pgEDIbulb, .group = kGrpVeiling,
     .row = 0, .col = 1},
    {.key = "EdiEmail_CNB", .type = T::T, .ctl = C::AuctionCell, .page = pgEDIbulb, .group = kGrpVeiling,
     .defText = "edi@cnb.nl", .rule = R::DefaultWhenEmpty, .row = 1, .col = 1},
    {.key = "EdiEmail_HOB", .type = T::T, .ctl = C::AuctionCell, .page = pgEDIbulb, .group = kGrpVeiling,
     .defText = "edi@hobaho.nl", .rule = R::DefaultWhenEmpty, .row = 2, .col = 1},
    {.key = "EdiEmail_FBT", .type = T::T, .ctl = C::AuctionCell, .page = pgEDIbulb, .group = kGrpVeiling,
     .row = 3, .col = 1},
    {.key = "EdiEmail_FBA", .type = T::T, .ctl = C::AuctionCell, .page = pgEDIbulb, .group = kGrpVeiling,
     .row = 4, .col = 1},
    {.key = "EdiEmail_BTC", .type = T::T, .ctl = C::AuctionCell, .page = pgEDIbulb, .group = kGrpVeiling,
     .row = 5, .col = 1},
    {.key = "EdiEmail_IGH", .type = T::T, .ctl = C::AuctionCell, .page = pgEDIbulb, .group = kGrpVeiling,
     .defText = "edi@igh.nl", .row = 6, .col = 1},
    {.key = "EdiEmail_BEB", .type = T::T, .ctl = C::AuctionCell, .page = pgEDIbulb, .group = kGrpVeiling,
     .row = 7, .col = 1},

    // KR
    {.key = "KR_UN", .type = T::T, .ctl = C::Edit, .page = pgKR, .caption = "Gebruikersnaam",
     .hint = "Uw gebruikersnaam voor inloggen op KR voor verzending KR 0 bericht"},
    {.key = "KR_PW", .type = T::T, .ctl = C::Password, .page = pgKR, .caption = "Wachtwoord",
     .rule = R::KRPassword},
    {.key = "KR_SOAP_URL", .type = T::T, .ctl = C::Edit, .page = pgKR, .group = kGrpKRws, .caption = "URL",
     .rule = R::BuiltInOnLoad},

    // code tables
    {.key = "FustcodesFilterActive", .type = T::B, .ctl = C::Check, .page = pgFust, .caption = "Alleen actieve",
     .def = 1, .name = "FustCodesFilterActiveCBox", .hint = kHintActive},
    {.key = "CondsFilterActive", .type = T::B, .ctl = C::Check, .page = pgConds, .caption = "Alleen actieve",
     .name = "CondsFilterActiveCBox", .hint = kHintActive},
    {.key = "PayCondsFilterActive", .type = T::B, .ctl = C::Check, .page = pgPayConds,
     .caption = "Alleen actieve", .name = "PayCondsFilterActiveCBox", .hint = kHintActive},

    // Internet (hidden tab): kept only
    {.key = "EDIhost", .type = T::T, .ctl = C::Edit, .page = pgInternet, .group = kGrpSMTP, .caption = "Servernaam"},
    {.key = "SMTPauth", .type = T::B, .ctl = C::Check, .page = pgInternet, .group = kGrpSMTP,
     .caption = "SMTP authenticatie (speciale gevallen)"},
    {.key = "SMTPuserID", .type = T::T, .ctl = C::Edit, .page = pgInternet, .group = kGrpSMTP,
     .caption = "Gebruikersnaam"},
    {.key = "SMTPpassword", .type = T::T, .ctl = C::Password, .page = pgInternet, .group = kGrpSMTP,
     .caption = "Wachtwoord", .rule = R::Password},
    {.key = "SMTPportnr", .type = T::I, .ctl = C::Num, .page = pgInternet, .group = kGrpSMTP,
     .caption = "SMTP Poort", .def = 25, .min = 0, .max = 64000},
    {.key = "SMTPTLS", .type = T::B, .ctl = C::Check, .page = pgInternet, .group = kGrpSMTP,
     .caption = "SMTP SSL/TLS"},
    {.key = "EDIfrom", .type = T::T, .ctl = C::Edit, .page = pgInternet, .group = kGrpSMTP, .caption = "Afzender"},
    {.key = "EDIpop", .type = T::T, .ctl = C::Edit, .page = pgInternet, .group = kGrpPOP, .caption = "Servernaam"},
    {.key = "EDIUserID", .type = T::T, .ctl = C::Edit, .page = pgInternet, .group = kGrpPOP,
     .caption = "Gebruikersnaam"},
    {.key = "EDIPassword", .type = T::T, .ctl = C::Password, .page = pgInternet, .group = kGrpPOP,
     .caption = "Wachtwoord", .rule = R::Password},
    {.key = "POPportnr", .type = T::I, .ctl = C::Num, .page = pgInternet, .group = kGrpPOP,
     .caption = "POP Poort", .def = 110, .min = 0, .max = 64000},
    {.key = "POPTLS", .type = T::B, .ctl = C::Check, .page = pgInternet, .group = kGrpPOP, .caption = "POP SSL/TLS"},
    {.key = "EDIPOPnodelete", .type = T::B, .ctl = C::Check, .page = pgInternet, .group = kGrpPOP,
     .caption = "Laat kopie van ontvangen EAB response en EDA bericht op POP server staan"},
    {.key = "MailBoxType", .type = T::I, .ctl = C::Radio, .page = pgInternet, .caption = "E-mail box ",
     .items = "Algemeen e-mail adres|E-mail adres alleen voor EDIbulb"},
    {.key = "EDItest", .type = T::B, .ctl = C::Check, .page = pgInternet,
     .caption = "EDI bericht testknop in postbus window"},
    {.key = "ManualEDIErrorProcessing", .type = T::B, .ctl = C::Check, .page = pgInternet,
     .caption = "Handmatig EDI fouten afhandelen"},
};
// clang-format on

const QHash<QString, int> &settingIndex()
{
    static const QHash<QString, int> index = [] {
        QHash<QString, int> h;
        for (int i = 0; i < int(std::size(kSettings)); ++i)
            h.insert(QString::fromLatin1(kSettings[i].key), i);
        return h;
    }();
    return index;
}

const TOptDef &settingDef(const QString &key)
{
    const auto it = settingIndex().constFind(key);
    if (it == settingIndex().constEnd())
        throw EQuivaneError(QStringLiteral("Error AFLOPT 1"),
                            QStringLiteral("Onbekende instelling '%1'.").arg(key));
    return kSettings[*it];
}

const TOptDef &typedDef(const QString &key, TOptType type)
{
    const TOptDef &d = settingDef(key);
    if (d.type != type)
        throw EQuivaneError(QStringLiteral("Error AFLOPT 2"),
                            QStringLiteral("De instelling '%1' is van een ander type.").arg(key));
    return d;
}

QString defaultText(const TOptDef &d)
{
    if (d.rule == R::BuiltInOnLoad) return KRSoapUrlDefault();
    return QString::fromUtf8(d.defText);
}

QVariant defaultValue(const TOptDef &d)
{
    switch (d.type) {
    case T::B:
        return d.def != 0;
    case T::I:
        return int(d.def);
    case T::F:
        return d.def;
    case T::T:
        break;
    }
    return defaultText(d);
}

TPXRegistry *settingsStore()
{
    return RegForm ? RegForm->Reg : nullptr;
}

TPXRegistry &writableStore()
{
    if (!settingsStore())
        throw EQuivaneError(QStringLiteral("Error REG 3"),
                            QStringLiteral("De instellingen kunnen niet bewaard worden."));
    return *settingsStore();
}

// The stored value of a setting (with its rules for reading), the default without a store.
QVariant readStored(const TOptDef &d)
{
    const QString key = QString::fromLatin1(d.key);
    TPXRegistry *reg = settingsStore();
    if (d.rule == R::KRPassword) return ReadKRPassword();
    if (!reg) return defaultValue(d);
    if (d.rule == R::Password) return RegForm->GetEDIPassWordFromReg(key);
    switch (d.type) {
    case T::B:
        return reg->ReadBool(key, d.def != 0);
    case T::I:
        return reg->ReadInteger(key, int(d.def));
    case T::F:
        return reg->ReadFloat(key, d.def);
    case T::T:
        break;
    }
    QString s = reg->ReadString(key, defaultText(d));
    if (d.rule == R::DefaultWhenEmpty && s.isEmpty()) s = defaultText(d);
    return s;
}

void writeStored(const TOptDef &d, const QVariant &v)
{
    const QString key = QString::fromLatin1(d.key);
    if (d.rule == R::KRPassword) {
        WriteKRPassword(v.toString());
        return;
    }
    TPXRegistry &reg = writableStore();
    if (d.rule == R::Password) {
        RegForm->SetEDIPassWordToReg(v.toString(), key);
        return;
    }
    switch (d.type) {
    case T::B:
        reg.WriteBool(key, v.toBool());
        return;
    case T::I:
        reg.WriteInteger(key, v.toInt());
        return;
    case T::F:
        reg.WriteFloat(key, v.toDouble());
        return;
    case T::T:
        reg.WriteString(key, v.toString());
        return;
    }
}

QStringList itemTexts(const char *items)
{
    QStringList out;
    for (const QString &part : QString::fromUtf8(items).split(QLatin1Char('|')))
        out << part.section(QLatin1Char('='), 0, 0);
    return out;
}

QList<int> itemValues(const char *items)
{
    QList<int> out;
    for (const QString &part : QString::fromUtf8(items).split(QLatin1Char('|')))
        out << part.section(QLatin1Char('='), 1, 1).toInt();
    return out;
}

// A combo box that keeps a value, also one that none of its items has.
class TValueComboFld : public TComboBoxFld
{
public:
    explicit TValueComboFld(QWidget *parent) : TComboBoxFld(parent)
    {
        connect(this, &QComboBox::currentIndexChanged, this, [this](int i) {
            if (!m_setting && i >= 0) m_value = itemData(i);
        });
    }
    QVariant value() const { return m_value; }
    void setValue(const QVariant &value, int index)
    {
        m_setting = true;
        m_value = value;
        setCurrentIndex(index);
        m_setting = false;
    }

private:
    QVariant m_value;
    bool m_setting = false;
};

// --- models: field names for the grids, and cells that may not be edited -------

class TFieldNameModel : public QIdentityProxyModel
{
public:
    TFieldNameModel(TDataSetModel *source, QObject *parent) : QIdentityProxyModel(parent), m_source(source)
    {
        setSourceModel(source);
    }
    std::function<bool(int row, const QString &field)> ReadOnlyCell;

    QString fieldName(int column) const
    {
        const TField *f = m_source->fieldAt(column);
        return f ? f->FieldName : QString();
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation == Qt::Horizontal && role == GridFieldNameRole) return fieldName(section);
        return QIdentityProxyModel::headerData(section, orientation, role);
    }
    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        Qt::ItemFlags f = QIdentityProxyModel::flags(index);
        if (index.isValid() && ReadOnlyCell && ReadOnlyCell(index.row(), fieldName(index.column())))
            f &= ~Qt::ItemIsEditable;
        return f;
    }
    bool setData(const QModelIndex &index, const QVariant &value, int role) override
    {
        if (role == Qt::EditRole && !(flags(index) & Qt::ItemIsEditable)) return false;
        return QIdentityProxyModel::setData(index, value, role);
    }

private:
    TDataSetModel *m_source;
};

// --- a navigator over a dataset --------------------------------------------------

QToolBar *makeNavigator(TDataSet *ds, const QString &name, QWidget *parent)
{
    auto *bar = new QToolBar(parent);
    bar->setObjectName(name);
    bar->setIconSize(QSize(16, 16));
    struct Btn
    {
        const char *text;
        const char *hint;
        std::function<void()> run;
    };
    const Btn buttons[] = {
        {"|<", "Eerste", [ds] { ds->First(); }},
        {"<", "Vorige", [ds] { ds->Prior(); }},
        {">", "Volgende", [ds] { ds->Next(); }},
        {">|", "Laatste", [ds] { ds->Last(); }},
        {"+", "Toevoegen", [ds] { ds->Insert(); }},
        {"-", "Verwijderen",
         [ds, parent] {
             if (!ds->IsEmpty() &&
                 MessageDlg(QStringLiteral("Record verwijderen?"), TMsgDlgType::mtConfirmation, mbYes | mbNo,
                            mbNo, parent) == mrYes)
                 ds->Delete();
         }},
        {"Wijzig", "Wijzigen", [ds] { ds->Edit(); }},
        {"Opslaan", "Opslaan", [ds] { ds->Post(); }},
        {"Annuleer", "Annuleren", [ds] { ds->Cancel(); }},
        {"Ververs", "Verversen",
         [ds] {
             ds->CheckBrowseMode();
             ds->Refresh();
         }},
    };
    for (const Btn &b : buttons) {
        QAction *a = bar->addAction(QString::fromUtf8(b.text));
        a->setToolTip(QString::fromUtf8(b.hint));
        std::function<void()> run = b.run;
        QObject::connect(a, &QAction::triggered, bar, [run, parent] { Guarded(run, parent); });
    }
    return bar;
}

void postPending(TDataSet *ds)
{
    if (ds && ds->Active() &&
        (ds->State() == TDataSetState::dsEdit || ds->State() == TDataSetState::dsInsert))
        ds->Post();
}

void cancelPending(TDataSet *ds)
{
    if (ds && ds->Active() &&
        (ds->State() == TDataSetState::dsEdit || ds->State() == TDataSetState::dsInsert))
        ds->Cancel();
}

// --- the code tables ------------------------------------------------------------

struct TCodeTableDef
{
    TAflOptCodeTable table;
    TOptPage page;
    const char *tabName, *tabCaption;
    const char *gridName, *datasetName, *tableName;
    const char *keyField, *descrField;
    const char *setAllTitle, *menuActive, *menuInactive;
    const char *importCaption, *importName, *dialogTitle, *subList, *importTitle, *dateColumn;
    bool quoted;
};

// clang-format off
const TCodeTableDef kCodeTables[] = {
    {TAflOptCodeTable::Fustcodes, pgFust, "FustCodesTabSheet", "Fustcodes", "FustcodescxGrid", "tbFustcodes",
     "FUSTCODES", "FUSTCODE", "FUSTOMSCHR", "Fustcodes", "Maak alle fustcodes &actief",
     "Maak alle fustcodes &INactief", "&Import Fustcodes", "ImportFustcodesBtn",
     "Importeer/update Fustcodes uit codelijst", "E08", "Fustcodes", "LASTUPDATE_FUSTCODES", true},
    {TAflOptCodeTable::Condities, pgConds, "CondsTSheet", "Productcondities", "CondscxGrid", "tbCondities",
     "CONDITIES", "Code", "Omschrijving", "Condities", "Maak alle condities &actief",
     "Maak alle condities &INactief", "&Import conditie-codes", "ImportCondsBtn",
     "Importeer/update koopbrief productconditie-codes uit codelijst", "E03", "Condities", "LASTUPDATE_CONDITIONS",
     true},
    {TAflOptCodeTable::Paycondities, pgPayConds, "PayConditionsTabSheet", "Betalingscondities", "PayCondscxGrid",
     "tbPaycondities", "PAYCONDITIES", "CODE", "OMSCHRIJVING", "Betalingscondities",
     "Maak alle betalingscondities &actief", "Maak alle betalingscondities &INactief", "&Import conditie-codes",
     "ImportPayCondsBtn", "Importeer/update koopbrief betaalconditie-codes uit codelijst", "E13",
     "Betalingscondities", "LASTUPDATE_PAYCONDITIONS", true},
    {TAflOptCodeTable::UnitCodes, pgCount, "UnitCodesTabSheet", "Eenheden", "UnitCodescxGrid", "tbUnitCodes",
     "UNITCODES", "UNITCODE", "UNITOMSCHR", "Eenheden", "Maak alle eenheden &actief", "Maak alle eenheden &INactief",
     "&Import eenheid-codes", "ImportUnitCodesBtn", "Importeer/update eenheid-codes uit codelijst", "E04",
     "Eenheidcodes", "LASTUPDATE_UNITCODES", false},
};
// clang-format on

const TCodeTableDef &codeDef(TAflOptCodeTable t)
{
    return kCodeTables[int(t)];
}

// clang-format off
const TGridColumnDef kFustColumns[] = {
    {.field = "FUSTCODE", .caption = "Fustcode", .width = 70},
    {.field = "FUSTOMSCHR", .caption = "Omschrijving", .width = 320},
    {.field = "ABBREV", .caption = "Afkorting", .width = 60},
    {.field = "ACTIVE", .caption = "Actief", .width = 50, .editor = TGridEditor::CheckBox},
};
const TGridColumnDef kCondColumns[] = {
    {.field = "Code", .caption = "Code", .width = 70},
    {.field = "Omschrijving", .caption = "Omschrijving", .width = 380},
    {.field = "ACTIVE", .caption = "Actief", .width = 50, .editor = TGridEditor::CheckBox},
};
const TGridColumnDef kPayColumns[] = {
    {.field = "CODE", .caption = "Code", .width = 70},
    {.field = "OMSCHRIJVING", .caption = "Omschrijving", .width = 380},
    {.field = "ACTIVE", .caption = "Actief", .width = 50, .editor = TGridEditor::CheckBox},
};
const TGridColumnDef kUnitColumns[] = {
    {.field = "UNITCODE", .caption = "Code", .width = 70},
    {.field = "UNITOMSCHR", .caption = "Eenheid", .width = 380},
    {.field = "ACTIVE", .caption = "Actief", .width = 50, .editor = TGridEditor::CheckBox},
};
// clang-format on

std::span<const TGridColumnDef> codeColumns(TAflOptCodeTable t)
{
    switch (t) {
    case TAflOptCodeTable::Fustcodes:
        return kFustColumns;
    case TAflOptCodeTable::Condities:
        return kCondColumns;
    case TAflOptCodeTable::Paycondities:
        return kPayColumns;
    case TAflOptCodeTable::UnitCodes:
        break;
    }
    return kUnitColumns;
}

// --- the agent-party grid ----------------------------------------------------------

const TGridBandDef kIVBsBands[] = {
    {.caption = "Algemeen"},
    {.caption = "Kweker/verkoper"},
    {.caption = "Inkoop"},
};

const QList<TGridComboItem> &allowEditOrderItems()
{
    static const QList<TGridComboItem> items = {
        {0, QStringLiteral("Alleen lezen")},
        {1, QStringLiteral("Toevoegen")},
        {2, QStringLiteral("Toevoegen/bewerken")},
    };
    return items;
}

// clang-format off
const TGridColumnDef kIVBsColumns[] = {
    {.field = "GLN", .caption = "IVB Naam", .band = 0, .width = 160, .editor = TGridEditor::LookupCombo,
     .name = "IVBNaam"},
    {.field = "DESCRIPTION", .caption = "Omschrijving", .band = 0, .width = 120},
    {.field = "GLN", .caption = "GLN", .band = 0, .width = 110},
    {.field = "RELATIENR", .caption = "Relatienr", .band = 0, .width = 70},
    {.field = "UN", .caption = "Gebruikersnaam", .band = 0, .width = 100},
    {.field = "PW", .caption = "Wachtwoord", .band = 0, .width = 90},
    {.field = "ACTIVE", .caption = "Actief", .band = 0, .width = 45, .editor = TGridEditor::CheckBox},
    {.field = "MUTDATETIMETOLMILISECS", .caption = "Tolerantie (ms)", .band = 0, .width = 80,
     .editor = TGridEditor::Number},
    {.field = "ALLOWEDITORDER", .caption = "Koopbr.bewerken", .band = 0, .width = 120,
     .editor = TGridEditor::ImageCombo},
    {.field = "GLN_SELLER", .caption = "Verkoper (GLN)", .band = 0, .width = 160,
     .editor = TGridEditor::LookupCombo},
    {.field = "SOAPURL", .caption = "SOAP URL", .band = 1, .width = 220},
    {.field = "MUTATIONDATETIME", .caption = "Laatste mutatie", .band = 1, .width = 120,
     .editor = TGridEditor::DateTime},
    {.field = "MUTATIONDATETIME_DELCONFIRM", .caption = "Laatste mutatie lev.bevestiging", .band = 1, .width = 120,
     .editor = TGridEditor::DateTime},
    {.field = "SOAPURL_CUST", .caption = "SOAP URL", .band = 2, .width = 220},
    {.field = "MUTATIONDATETIME_CUST", .caption = "Laatste mutatie", .band = 2, .width = 120,
     .editor = TGridEditor::DateTime},
    {.field = "MUTATIONDATETIME_DEL_CUST", .caption = "Laatste mutatie levering", .band = 2, .width = 120,
     .editor = TGridEditor::DateTime},
};
// clang-format on

// The only fields of the direct-delivery row that may change.
bool directDeliveryEditable(const QString &field)
{
    return field.compare(QLatin1String("ACTIVE"), Qt::CaseInsensitive) == 0 ||
           field.compare(QLatin1String("ALLOWEDITORDER"), Qt::CaseInsensitive) == 0;
}

bool isDirectDeliveryGln(const QVariant &gln)
{
    return gln.isValid() && !gln.isNull() && gln.toLongLong() == 0;
}

// Shows the line edit of the password column masked while it is edited.
class TPasswordEditorFilter : public QObject
{
public:
    TPasswordEditorFilter(TGridView *grid, QObject *parent) : QObject(parent), m_grid(grid) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildPolished) {
            auto *edit = qobject_cast<QLineEdit *>(static_cast<QChildEvent *>(event)->child());
            if (edit) {
                const int col = TGridViewModel::gridColumnOf(m_grid->treeView()->currentIndex().column());
                const bool pw = col >= 0 && col < m_grid->columnCount() &&
                                m_grid->gridData().column(col).field() == QLatin1String("PW");
                edit->setEchoMode(pw ? QLineEdit::Password : QLineEdit::Normal);
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    TGridView *m_grid;
};

// Enter in the search edit searches (and does not close the window through its default button).
class TEnterKeyFilter : public QObject
{
public:
    TEnterKeyFilter(std::function<void()> run, QObject *parent) : QObject(parent), m_run(std::move(run)) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                m_run();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_run;
};

QString maskedText(const QString &text)
{
    return text.isEmpty() ? QString() : QString(8, QChar(0x2022));
}

// The grid column of a setting's value: the company grid has its captions in column 0.
int valueColumn(const TOptDef &d)
{
    return d.ctl == TOptCtl::CompanyRow ? 1 : d.col;
}

const QColor kFoundColor(0, 128, 0);
const QColor kNotFoundColor(255, 0, 0);
const QColor kDirectDeliveryColor(255, 250, 205);

} // namespace

// --- the binding of one setting to its control --------------------------------------

struct TAflOptForm::Binding
{
    const TOptDef *def = nullptr;
    QWidget *control = nullptr;
    QLabel *label = nullptr;
    QTableWidget *grid = nullptr;
    QHBoxLayout *row = nullptr;
};

struct TAflOptForm::CodeTableParts
{
    TAflOptCodeTable table;
    TTable *tb = nullptr;
    TGridView *grid = nullptr;
    TDataSetModel *model = nullptr;
    TCheckFld *filterBox = nullptr;
    QAction *allActive = nullptr;
    QAction *allInactive = nullptr;
    QPushButton *importBtn = nullptr;
};

// --- creation ---------------------------------------------------------------------

TAflOptForm::TAflOptForm(TFbConnection &connection, QWidget *parent)
    : QDialog(parent), AflOptFDTransaction(connection), m_connection(&connection)
{
    setObjectName(QStringLiteral("AflOptForm"));
    setWindowTitle(QStringLiteral("In- en Verkoop instellingen"));
    createDataSets();
    createControls();
    FillGridCaptions();
    IVBsFDQuery->Open();
    for (const CodeTableParts &p : m_codeParts)
        p.tb->Open();
    GetDataFromRegistry();
    ResetConditieSearch();
}

TAflOptForm::~TAflOptForm()
{
    if (AflOptForm == this) AflOptForm = nullptr;
    // The grids and their models go first, then the datasets, before their transaction.
    for (TGridView *g : {IVBscxGrid, FustcodescxGrid, CondscxGrid, PayCondscxGrid, UnitCodescxGrid})
        if (g) g->setModel(nullptr);
    for (TDataSetModel *m : m_models)
        m->setDataSet(nullptr);
    for (TDataSet *ds : std::initializer_list<TDataSet *>{IVBsFDQuery, tbFustcodes, tbCondities,
                                                          tbAllCondities, tbPaycondities, tbUnitCodes})
        delete ds;
}

void TAflOptForm::createDataSets()
{
    using FT = TFieldType;
    IVBsFDQuery = new TQuery(*m_connection, this);
    IVBsFDQuery->setObjectName(QStringLiteral("IVBsFDQuery"));
    IVBsFDQuery->SetSQL(QStringLiteral(
        "SELECT I.ID, I.GLN, I.SOAPURL, I.SOAPURL_CUST, I.UN, I.PW, E.COMPANY_NAME, I.DESCRIPTION,\n"
        "  I.MUTDATETIMETOLMILISECS, I.ACTIVE, I.MUTATIONDATETIME, I.MUTATIONDATETIME_DELCONFIRM,\n"
        "  I.MUTATIONDATETIME_CUST, I.MUTATIONDATETIME_DEL_CUST, I.RELATIENR, I.ALLOWEDITORDER, "
        "I.GLN_SELLER\n"
        "FROM IVBS I LEFT JOIN EANCOMNRS E ON I.GLN = E.EAN\n"
        "ORDER BY I.ID"));
    IVBsFDQuery->UpdateTable = QStringLiteral("IVBS");
    IVBsFDQuery->KeyFields = QStringLiteral("ID");
    IVBsFDQuery->GeneratorName = QStringLiteral("IVBS_ID_GEN");
    IVBsFDQuery->AutoIncField = QStringLiteral("ID");
    const TFieldDef ivbFields[] = {
        {.FieldName = "ID", .DataType = FT::ftInteger, .Visible = false},
        {.FieldName = "GLN", .DataType = FT::ftLargeint, .DisplayLabel = "GLN", .Required = true},
        {.FieldName = "SOAPURL", .DataType = FT::ftString, .Size = 400, .DisplayLabel = "SOAP URL"},
        {.FieldName = "SOAPURL_CUST",
         .DataType = FT::ftString,
         .Size = 400,
         .DisplayLabel = "SOAP URL inkoop"},
        {.FieldName = "UN", .DataType = FT::ftString, .Size = 26, .DisplayLabel = "Gebruikersnaam"},
        {.FieldName = "PW", .DataType = FT::ftString, .Size = 26, .DisplayLabel = "Wachtwoord"},
        {.FieldName = "COMPANY_NAME",
         .DataType = FT::ftString,
         .Size = 70,
         .DisplayLabel = "IVB Naam",
         .ReadOnly = true,
         .InUpdate = false},
        {.FieldName = "DESCRIPTION",
         .DataType = FT::ftString,
         .Size = 20,
         .DisplayLabel = "Omschrijving",
         .Required = true},
        {.FieldName = "MUTDATETIMETOLMILISECS", .DataType = FT::ftFloat},
        {.FieldName = "ACTIVE", .DataType = FT::ftSmallint, .DisplayLabel = "Actief"},
        {.FieldName = "MUTATIONDATETIME", .DataType = FT::ftDateTime},
        {.FieldName = "MUTATIONDATETIME_DELCONFIRM", .DataType = FT::ftDateTime},
        {.FieldName = "MUTATIONDATETIME_CUST", .DataType = FT::ftDateTime},
        {.FieldName = "MUTATIONDATETIME_DEL_CUST", .DataType = FT::ftDateTime},
        {.FieldName = "RELATIENR", .DataType = FT::ftString, .Size = 20, .DisplayLabel = "Relatienr"},
        {.FieldName = "ALLOWEDITORDER", .DataType = FT::ftSmallint, .DisplayLabel = "Koopbr.bewerken"},
        {.FieldName = "GLN_SELLER", .DataType = FT::ftLargeint},
    };
    for (const TFieldDef &f : ivbFields)
        IVBsFDQuery->AddField(f);
    IVBsFDQuery->BeforeDelete = [](TDataSet &ds) {
        if (isDirectDeliveryGln(ds.FieldByName(QStringLiteral("GLN"))->Value()))
            throw EDatabaseError(
                QStringLiteral("Error IVB 1"),
                QStringLiteral("De regel voor directe levering (GLN 0) kan niet verwijderd worden."));
    };
    dsIVBs = new TDataSource(IVBsFDQuery, this);

    auto makeTable = [this](const char *name, const char *table, const char *index,
                            std::initializer_list<TFieldDef> fields) {
        auto *tb = new TTable(*m_connection, this);
        tb->setObjectName(QString::fromLatin1(name));
        tb->TableName = QString::fromLatin1(table);
        tb->IndexFieldNames = QString::fromLatin1(index);
        for (const TFieldDef &f : fields)
            tb->AddField(f);
        tb->SetFilter(
            [](TDataSet &ds) { return ds.FieldByName(QStringLiteral("ACTIVE"))->AsInteger() == 1; });
        return tb;
    };
    const TFieldDef active = {.FieldName = "ACTIVE", .DataType = FT::ftSmallint, .DisplayLabel = "Actief"};
    tbFustcodes = makeTable(
        "tbFustcodes", "FUSTCODES", "FUSTCODE",
        {{.FieldName = "FUSTCODE", .DataType = FT::ftInteger, .DisplayLabel = "Fustcode", .Required = true},
         {.FieldName = "FUSTOMSCHR", .DataType = FT::ftString, .Size = 2000, .DisplayLabel = "Omschrijving"},
         {.FieldName = "ABBREV", .DataType = FT::ftString, .Size = 3, .DisplayLabel = "Afkorting"},
         active});
    const std::initializer_list<TFieldDef> condFields = {
        {.FieldName = "Code", .DataType = FT::ftInteger, .DisplayLabel = "Code", .Required = true},
        {.FieldName = "Omschrijving", .DataType = FT::ftString, .Size = 2000, .DisplayLabel = "Omschrijving"},
        active};
    tbCondities = makeTable("tbCondities", "CONDITIES", "Code", condFields);
    tbAllCondities = makeTable("tbAllCondities", "CONDITIES", "", condFields);
    tbPaycondities =
        makeTable("tbPaycondities", "PAYCONDITIES", "CODE",
                  {{.FieldName = "CODE", .DataType = FT::ftInteger, .DisplayLabel = "Code", .Required = true},
                   {.FieldName = "OMSCHRIJVING",
                    .DataType = FT::ftString,
                    .Size = 2000,
                    .DisplayLabel = "Omschrijving"},
                   active});
    tbUnitCodes = makeTable(
        "tbUnitCodes", "UNITCODES", "UNITCODE",
        {{.FieldName = "UNITCODE", .DataType = FT::ftInteger, .DisplayLabel = "Code", .Required = true},
         {.FieldName = "UNITOMSCHR",
          .DataType = FT::ftString,
          .Size = 2000,
          .DisplayLabel = "Eenheid",
          .Required = true},
         active});
    dsFustcodes = new TDataSource(tbFustcodes, this);
    dsCondities = new TDataSource(tbCondities, this);
    dsPaycondities = new TDataSource(tbPaycondities, this);
    dsUnitCodes = new TDataSource(tbUnitCodes, this);
}

void TAflOptForm::createControls()
{
    auto *main = new QVBoxLayout(this);
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    main->addWidget(PageControl1);

    auto addPage = [this](QWidget *&page, const char *name, const char *caption) {
        page = new QWidget(PageControl1);
        page->setObjectName(QString::fromLatin1(name));
        PageControl1->addTab(page, QString::fromUtf8(caption));
        return page;
    };
    std::vector<QWidget *> pages(pgCount, nullptr);
    auto settingsPage = [&](QWidget *&page, const char *name, const char *caption, TOptPage pg) {
        addPage(page, name, caption);
        auto *l = new QVBoxLayout(page);
        pages[pg] = page;
        (void)l;
    };
    settingsPage(AlgemeenTabSheet, "AlgemeenTabSheet", "Algemeen", pgAlgemeen);
    settingsPage(BedrGegTabSheet, "BedrGegTabSheet", "Bedrijfsgeg.", pgBedrGeg);
    settingsPage(BedrLogoTabSheet, "BedrLogoTabSheet", "Bedrijfslogo", pgBedrLogo);
    settingsPage(ToeslagenTabSheet, "ToeslagenTabSheet", "Toeslagen/BTW", pgToeslagen);
    settingsPage(PrintenTabSheet, "PrintenTabSheet", "Printen", pgPrinten);
    settingsPage(EDIbulbTabSheet, "EDIbulbTabSheet", "EDIbulb verwerking", pgEDIbulb);
    addPage(IVBsTabSheet, "IVBsTabSheet", "IVBs");
    createIVBsPage();
    settingsPage(KRTabSheet, "KRTabSheet", "KR", pgKR);
    for (const TCodeTableDef &d : kCodeTables) {
        QWidget *page = createCodeTablePage(d.table);
        if (d.page != pgCount) pages[d.page] = page->findChild<QWidget *>(QStringLiteral("SettingsPanel"));
    }
    settingsPage(InternetTabSheet, "InternetTabSheet", "Internet", pgInternet);
    PageControl1->setTabVisible(PageControl1->indexOf(InternetTabSheet), false);

    buildSettings(pages);

    // Logo page: search and clear buttons, the picture.
    {
        auto *row = m_bindings[settingIndex().value(QStringLiteral("BedrLogoEdit"))].row;
        ZoekLogoBtn = new QPushButton(QStringLiteral("&Zoek"), BedrLogoTabSheet);
        ZoekLogoBtn->setObjectName(QStringLiteral("ZoekLogoBtn"));
        LeegLogoBtn = new QPushButton(QStringLiteral("&Leeg"), BedrLogoTabSheet);
        LeegLogoBtn->setObjectName(QStringLiteral("LeegLogoBtn"));
        row->addWidget(ZoekLogoBtn);
        row->addWidget(LeegLogoBtn);
        BedrLogoImage = new QLabel(BedrLogoTabSheet);
        BedrLogoImage->setObjectName(QStringLiteral("BedrLogoImage"));
        BedrLogoImage->setToolTip(
            QStringLiteral("Bedrijfs logo afbeelding voor Directe Levering Nota printout"));
        BedrLogoImage->setMinimumSize(200, 120);
        BedrLogoImage->setAlignment(Qt::AlignCenter);
        BedrLogoTabSheet->layout()->addWidget(BedrLogoImage);
        connect(ZoekLogoBtn, &QPushButton::clicked, this,
                [this] { Guarded([this] { ZoekLogoBtnClick(); }, this); });
        connect(LeegLogoBtn, &QPushButton::clicked, this, [this] { LeegLogoBtnClick(); });
    }
    // Note design: the chooser beside its field.
    {
        auto *row = m_bindings[settingIndex().value(QStringLiteral("LevNotaPDFdesignFileName"))].row;
        SelectLevNotaDesignBtn = new QPushButton(QStringLiteral("Selecteer..."), EDIbulbTabSheet);
        SelectLevNotaDesignBtn->setObjectName(QStringLiteral("SelectLevNotaDesignBtn"));
        row->addWidget(SelectLevNotaDesignBtn);
        connect(SelectLevNotaDesignBtn, &QPushButton::clicked, this,
                [this] { Guarded([this] { SelectLevNotaDesignBtnClick(); }, this); });
    }
    for (QWidget *page : pages)
        if (page && page->layout()) static_cast<QVBoxLayout *>(page->layout())->addStretch();

    connect(SMTPauth, &QCheckBox::toggled, this, [this] { updateSmtpAuth(); });

    auto *buttons = new QHBoxLayout;
    HelpBtn = new QPushButton(QStringLiteral("&Help"), this);
    HelpBtn->setObjectName(QStringLiteral("HelpBtn"));
    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setDefault(true);
    CancelBtn = new QPushButton(QStringLiteral("Annuleer"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    CancelBtn->setProperty("ModalResult", int(mrCancel));
    buttons->addWidget(HelpBtn);
    buttons->addStretch();
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    main->addLayout(buttons);
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(HelpBtn, &QPushButton::clicked, this, [] {
        if (ShowHelpTopic) ShowHelpTopic(7030);
    });
}

void TAflOptForm::buildSettings(const std::vector<QWidget *> &pages)
{
    QHash<QString, QWidget *> groups;
    auto container = [&](const TOptDef &d) -> QWidget * {
        QWidget *page = pages[d.page];
        if (!d.group) return page;
        const QString id = QString::number(int(d.page)) + QLatin1Char('/') + QString::fromUtf8(d.group);
        if (QWidget *g = groups.value(id)) return g;
        auto *box = new QGroupBox(QString::fromUtf8(d.group), page);
        new QVBoxLayout(box);
        page->layout()->addWidget(box);
        if (d.group == kGrpVeiling || d.group == kGrpMarges) box->setVisible(false);
        if (d.group == kGrpBedrijf) {
            BedrGegGrid = new QTableWidget(16, 2, box);
            BedrGegGrid->setObjectName(QStringLiteral("BedrGegGrid"));
            BedrGegGrid->horizontalHeader()->setVisible(false);
            BedrGegGrid->verticalHeader()->setVisible(false);
            BedrGegGrid->horizontalHeader()->setStretchLastSection(true);
            BedrGegGrid->setColumnWidth(0, 110);
            box->layout()->addWidget(BedrGegGrid);
        } else if (d.group == kGrpVeiling) {
            VeilingGegGrid = new QTableWidget(8, 2, box);
            VeilingGegGrid->setObjectName(QStringLiteral("VeilingGegGrid"));
            VeilingGegGrid->setHorizontalHeaderLabels(
                {QStringLiteral("NAW nummer"), QStringLiteral("EDIbulb e-mail adres")});
            VeilingGegGrid->setVerticalHeaderLabels({"ABM", "CNB", "HOB", "FBT", "FBA", "BTC", "IGH", "BEB"});
            VeilingGegGrid->horizontalHeader()->setStretchLastSection(true);
            box->layout()->addWidget(VeilingGegGrid);
        }
        groups.insert(id, box);
        return box;
    };

    m_bindings.reserve(std::size(kSettings));
    for (const TOptDef &d : kSettings) {
        Binding b;
        b.def = &d;
        QWidget *parent = container(d);
        const QString name = QString::fromLatin1(d.name ? d.name : d.key);
        const QString caption = QString::fromUtf8(d.caption);
        auto addRow = [&](QWidget *control, bool withLabel) {
            b.row = new QHBoxLayout;
            if (withLabel) {
                b.label = new QLabel(caption, parent);
                b.label->setBuddy(control);
                b.row->addWidget(b.label);
            }
            b.row->addWidget(control, 1);
            static_cast<QBoxLayout *>(parent->layout())->addLayout(b.row);
        };
        switch (d.ctl) {
        case C::Check: {
            auto *c = new TCheckFld(parent);
            c->setText(caption);
            b.control = c;
            parent->layout()->addWidget(c);
            break;
        }
        case C::Num: {
            auto *n = new TNumFld(parent);
            n->setObjectName(name);
            n->SetDataType(d.type == T::I ? dtInteger : dtDouble);
            if (d.type == T::F) {
                n->SetNumericType(ntFixed);
                n->SetDecimals(d.decimals);
            }
            n->SetMin(d.min);
            n->SetMax(d.max);
            n->SetValidate(true);
            n->SetCustomUnitStr(QString::fromUtf8(d.unit));
            n->EditLabel()->SetCaption(d.hiddenLabel ? QString() : caption);
            n->setMaximumWidth(90);
            b.row = new QHBoxLayout;
            b.row->addWidget(n->EditLabel());
            b.row->addWidget(n);
            b.row->addWidget(n->EditUnitLabel());
            b.row->addStretch();
            static_cast<QBoxLayout *>(parent->layout())->addLayout(b.row);
            b.control = n;
            break;
        }
        case C::Edit:
        case C::Password: {
            auto *e = new TStringFld(parent);
            if (d.ctl == C::Password) e->setEchoMode(QLineEdit::Password);
            b.control = e;
            addRow(e, true);
            break;
        }
        case C::Memo: {
            auto *m = new TMemoFld(parent);
            m->setMaximumHeight(80);
            b.control = m;
            b.label = new QLabel(caption, parent);
            parent->layout()->addWidget(b.label);
            parent->layout()->addWidget(m);
            break;
        }
        case C::Combo: {
            auto *c = new TValueComboFld(parent);
            if (d.items) {
                const QStringList texts = itemTexts(d.items);
                const QList<int> values = itemValues(d.items);
                for (int i = 0; i < texts.size(); ++i)
                    c->addItem(texts[i], values[i]);
            }
            b.control = c;
            addRow(c, true);
            b.row->addStretch();
            break;
        }
        case C::Radio: {
            auto *r = new TRadioGrpFld(parent);
            r->setObjectName(name);
            r->setTitle(caption);
            r->SetItems(itemTexts(d.items));
            b.control = r;
            parent->layout()->addWidget(r);
            break;
        }
        case C::CompanyRow:
            b.grid = BedrGegGrid;
            break;
        case C::AuctionCell:
            b.grid = VeilingGegGrid;
            break;
        }
        if (b.control) {
            b.control->setObjectName(name);
            if (d.hint) b.control->setToolTip(QString::fromUtf8(d.hint));
            if (d.hidden) {
                b.control->setVisible(false);
                if (b.label) b.label->setVisible(false);
            }
        }
        if (b.grid) {
            auto *item = new QTableWidgetItem;
            b.grid->setItem(d.row, valueColumn(d), item);
        }
        m_bindings.push_back(b);
    }

    auto check = [this](const char *key) {
        return static_cast<TCheckFld *>(SettingControl(QString::fromLatin1(key)));
    };
    auto num = [this](const char *key) {
        return static_cast<TNumFld *>(SettingControl(QString::fromLatin1(key)));
    };
    auto edit = [this](const char *key) {
        return static_cast<TStringFld *>(SettingControl(QString::fromLatin1(key)));
    };
    auto combo = [this](const char *key) {
        return static_cast<TComboBoxFld *>(SettingControl(QString::fromLatin1(key)));
    };
    AutoBoek = check("AutoBoek");
    StdABfullwidth = check("StdABfullwidth");
    ConfirmKbriefCancel = check("ConfirmKbriefCancel");
    KBinvulcheck = check("KBinvulcheck");
    NoVATwithNumberCheckBox = check("NoVATwithNumber");
    LevNotaAutoOutBox = check("LevNotaAutoOutBox");
    ConfirmNotaCancel = check("ConfirmNotaCancel");
    SMTPauth = check("SMTPauth");
    FustCodesFilterActiveCBox = check("FustcodesFilterActive");
    CondsFilterActiveCBox = check("CondsFilterActive");
    PayCondsFilterActiveCBox = check("PayCondsFilterActive");
    VoorschotPercHV = num("VoorschotPercHV");
    ProvisiePerc = num("ProvisiePerc");
    LaagBTWperc = num("LaagBTWperc");
    HoogBTWperc = num("HoogBTWperc");
    InvoiceAlertMargin = num("InvoiceAlertMargin");
    StdVeiling = combo("StdVeiling");
    StdFrancoIndex = combo("StdFrancoIndex");
    StdVerkPrijsEenhCode = combo("StdVerkPrijsEenhCode");
    BedrLogoEdit = edit("BedrLogoEdit");
    LevNotaPDFdesignFileName = edit("LevNotaPDFdesignFileName");
    KR_PW = edit("KR_PW");
    KR_SOAP_URL = edit("KR_SOAP_URL");

    m_codeParts[int(TAflOptCodeTable::Fustcodes)].filterBox = FustCodesFilterActiveCBox;
    m_codeParts[int(TAflOptCodeTable::Condities)].filterBox = CondsFilterActiveCBox;
    m_codeParts[int(TAflOptCodeTable::Paycondities)].filterBox = PayCondsFilterActiveCBox;
    for (const CodeTableParts &p : m_codeParts) {
        const TAflOptCodeTable t = p.table;
        connect(p.filterBox, &QCheckBox::toggled, this, [this, t] {
            if (m_showing) Guarded([this, t] { ApplyCodeFilter(t); }, this);
        });
    }
}

QWidget *TAflOptForm::createCodeTablePage(TAflOptCodeTable table)
{
    const TCodeTableDef &d = codeDef(table);
    QWidget *&page = table == TAflOptCodeTable::Fustcodes      ? FustCodesTabSheet
                     : table == TAflOptCodeTable::Condities    ? CondsTSheet
                     : table == TAflOptCodeTable::Paycondities ? PayConditionsTabSheet
                                                               : UnitCodesTabSheet;
    page = new QWidget(PageControl1);
    page->setObjectName(QString::fromLatin1(d.tabName));
    PageControl1->addTab(page, QString::fromUtf8(d.tabCaption));
    auto *layout = new QVBoxLayout(page);

    CodeTableParts p;
    p.table = table;
    p.tb = table == TAflOptCodeTable::Fustcodes      ? tbFustcodes
           : table == TAflOptCodeTable::Condities    ? tbCondities
           : table == TAflOptCodeTable::Paycondities ? tbPaycondities
                                                     : tbUnitCodes;

    // The top row: the settings of the page ("Alleen actieve"), the toolbar, the import button.
    auto *top = new QHBoxLayout;
    auto *panel = new QWidget(page);
    panel->setObjectName(QStringLiteral("SettingsPanel"));
    auto *panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    top->addWidget(panel);
    if (table == TAflOptCodeTable::UnitCodes) {
        UnitCodesFilterActiveCBox = new TCheckFld(panel);
        UnitCodesFilterActiveCBox->setObjectName(QStringLiteral("UnitCodesFilterActiveCBox"));
        UnitCodesFilterActiveCBox->setText(QStringLiteral("Alleen actieve"));
        UnitCodesFilterActiveCBox->setToolTip(QString::fromUtf8(kHintActive));
        panelLayout->addWidget(UnitCodesFilterActiveCBox);
        p.filterBox = UnitCodesFilterActiveCBox;
    }
    auto *tools = new QToolBar(page);
    tools->setObjectName(QString::fromLatin1(d.tabName) + QStringLiteral("ToolBar"));
    p.allActive = tools->addAction(QString::fromUtf8(d.menuActive));
    p.allActive->setObjectName(QString::fromLatin1(d.datasetName) + QStringLiteral("AllActiveAction"));
    p.allActive->setToolTip(
        QStringLiteral("Maak ALLE items in tabel actief (om evt. achteraf\r\nhandmatig een "
                       "aantal inactief te maken)"));
    p.allInactive = tools->addAction(QString::fromUtf8(d.menuInactive));
    p.allInactive->setObjectName(QString::fromLatin1(d.datasetName) + QStringLiteral("AllInactiveAction"));
    p.allInactive->setToolTip(
        QStringLiteral("Maak ALLE items in tabel inactief \r\n(om achteraf handmatig een "
                       "aantal actief te maken)"));
    top->addWidget(tools);
    top->addStretch();
    p.importBtn = new QPushButton(QString::fromUtf8(d.importCaption), page);
    p.importBtn->setObjectName(QString::fromLatin1(d.importName));
    top->addWidget(p.importBtn);
    layout->addLayout(top);

    if (table == TAflOptCodeTable::Condities) {
        auto *search = new QHBoxLayout;
        ZoekConditieEdit = new QLineEdit(page);
        ZoekConditieEdit->setObjectName(QStringLiteral("ZoekConditieEdit"));
        ZoekConditieEdit->setToolTip(
            QStringLiteral("Zoek op deel naam\r\n(gevonden is groen, niet gevonden rood)"));
        ZoekConditieBtn = new QPushButton(QStringLiteral("&Zoek"), page);
        ZoekConditieBtn->setObjectName(QStringLiteral("ZoekConditieBtn"));
        search->addWidget(ZoekConditieEdit, 1);
        search->addWidget(ZoekConditieBtn);
        layout->addLayout(search);
        connect(ZoekConditieBtn, &QPushButton::clicked, this, [this] { ZoekConditie(); });
        ZoekConditieEdit->installEventFilter(
            new TEnterKeyFilter([this] { ZoekConditie(); }, ZoekConditieEdit));
        connect(ZoekConditieEdit, &QLineEdit::textEdited, this, [this] { ResetConditieSearch(); });
    }

    p.grid = new TGridView(page);
    p.grid->setObjectName(QString::fromLatin1(d.gridName));
    p.grid->setDefinition({.columns = codeColumns(table),
                           .options = {.multiSelect = false,
                                       .showGroupPanel = false,
                                       .keyField = QString::fromLatin1(d.keyField)}});
    p.model = new TDataSetModel(p.tb, this);
    auto *names = new TFieldNameModel(p.model, this);
    p.grid->setModel(names);
    connectGrid(p.grid, p.model);
    layout->addWidget(
        makeNavigator(p.tb, QString::fromLatin1(d.datasetName) + QStringLiteral("Navigator"), page));
    layout->addWidget(p.grid, 1);

    // The same two actions as pop-up items of the grid.
    p.grid->setContextMenuPolicy(Qt::ActionsContextMenu);
    p.grid->addAction(p.allActive);
    p.grid->addAction(p.allInactive);
    connect(p.allActive, &QAction::triggered, this,
            [this, table] { Guarded([this, table] { SetAllCodesActiveClick(table, true); }, this); });
    connect(p.allInactive, &QAction::triggered, this,
            [this, table] { Guarded([this, table] { SetAllCodesActiveClick(table, false); }, this); });
    connect(p.importBtn, &QPushButton::clicked, this,
            [this, table] { Guarded([this, table] { ImportCodeListClick(table); }, this); });
    if (table == TAflOptCodeTable::Condities)
        connect(p.grid, &TGridView::focusedRowChanged, this, [this] {
            if (!m_searching) ResetConditieSearch();
        });

    switch (table) {
    case TAflOptCodeTable::Fustcodes:
        FustcodescxGrid = p.grid;
        break;
    case TAflOptCodeTable::Condities:
        CondscxGrid = p.grid;
        break;
    case TAflOptCodeTable::Paycondities:
        PayCondscxGrid = p.grid;
        break;
    case TAflOptCodeTable::UnitCodes:
        UnitCodescxGrid = p.grid;
        break;
    }
    m_codeParts.push_back(p);
    return page;
}

QWidget *TAflOptForm::createIVBsPage()
{
    auto *layout = new QVBoxLayout(IVBsTabSheet);
    IVBscxGrid = new TGridView(IVBsTabSheet);
    IVBscxGrid->setObjectName(QStringLiteral("IVBscxGrid"));
    IVBscxGrid->setDefinition({.bands = kIVBsBands,
                               .columns = kIVBsColumns,
                               .options = {.multiSelect = false, .showGroupPanel = false, .keyField = "ID"}});
    if (TGridColumn *c = IVBscxGrid->column(QStringLiteral("ALLOWEDITORDER")))
        c->setItems(allowEditOrderItems());
    IVBscxGrid->columnsChanged();
    auto *model = new TDataSetModel(IVBsFDQuery, this);
    auto *names = new TFieldNameModel(model, this);
    // On the direct-delivery row only the active flag and the letter-editing permission change.
    names->ReadOnlyCell = [this](int row, const QString &field) {
        return !directDeliveryEditable(field) && isDirectDeliveryGln(IVBsFDQuery->RowValue(
                                                     row, IVBsFDQuery->FieldByName(QStringLiteral("GLN"))));
    };
    IVBscxGrid->setModel(names);
    connectGrid(IVBscxGrid, model);
    IVBscxGrid->setCellStyler([](const TGridRow &row, const TGridColumn &, TGridCellStyle &s) {
        if (isDirectDeliveryGln(row.value(QStringLiteral("GLN")))) {
            s.background = kDirectDeliveryColor;
            s.bold = true;
        }
    });
    // The password column shows its text masked.
    IVBscxGrid->setCellPainter([](QPainter &p, const QRect &r, const TGridRow &row, const TGridColumn &col,
                                  const TGridCellStyle &style) {
        if (col.field() != QLatin1String("PW")) return false;
        p.save();
        if (style.background.isValid()) p.fillRect(r, style.background);
        if (style.textColor.isValid()) p.setPen(style.textColor);
        p.drawText(r.adjusted(3, 0, -3, 0), Qt::AlignVCenter | Qt::AlignLeft,
                   maskedText(row.value(QStringLiteral("PW")).toString()));
        p.restore();
        return true;
    });
    IVBscxGrid->treeView()->viewport()->installEventFilter(new TPasswordEditorFilter(IVBscxGrid, this));
    layout->addWidget(makeNavigator(IVBsFDQuery, QStringLiteral("IVBsNavigator"), IVBsTabSheet));
    layout->addWidget(IVBscxGrid, 1);
    return IVBsTabSheet;
}

void TAflOptForm::connectGrid(TGridView *grid, TDataSetModel *model)
{
    m_models.push_back(model);
    connect(grid, &TGridView::focusedRowChanged, this, [model](int row) {
        if (row >= 0 && row != model->currentRow()) model->setCurrentRow(row);
    });
    connect(model, &TDataSetModel::currentRowChanged, grid, [grid](int row) {
        if (row >= 0 && grid->focusedRow() != row) grid->setFocusedRow(row);
    });
}

void TAflOptForm::SetTradeLookups(const TAflOptTradeLookups &lookups)
{
    m_lookups = lookups;
    auto lookupModel = [this](TDataSource *source) -> QAbstractItemModel * {
        if (!source || !source->DataSet()) return nullptr;
        auto *m = new TDataSetModel(source->DataSet(), this);
        return new TFieldNameModel(m, this);
    };
    IVBscxGrid->setColumnLookup(QStringLiteral("IVBNaam"), lookupModel(lookups.CompanyNames),
                                QStringLiteral("EAN"), QStringLiteral("COMPANY_NAME"));
    IVBscxGrid->setColumnLookup(QStringLiteral("GLN_SELLER"), lookupModel(lookups.Growers),
                                QStringLiteral("EAN"), QStringLiteral("COMPANY_NAME"));
    if (TGridColumn *c = IVBscxGrid->column(QStringLiteral("ALLOWEDITORDER")))
        c->setItems(lookups.AllowEditOrderItems.isEmpty() ? allowEditOrderItems()
                                                          : lookups.AllowEditOrderItems);
    IVBscxGrid->columnsChanged();
}

int TAflOptForm::IVBsRowOfGln(qint64 gln) const
{
    const TField *f = IVBsFDQuery->FieldByName(QStringLiteral("GLN"));
    IVBsFDQuery->FetchAll();
    for (int r = 0; r < IVBsFDQuery->RowCount(); ++r) {
        const QVariant v = IVBsFDQuery->RowValue(r, f);
        if (v.isValid() && !v.isNull() && v.toLongLong() == gln) return r;
    }
    return -1;
}

// --- the settings ---------------------------------------------------------------------

const TAflOptForm::Binding &TAflOptForm::binding(const QString &key) const
{
    (void)settingDef(key); // throws for an unknown key
    return m_bindings[size_t(settingIndex().value(key))];
}

QWidget *TAflOptForm::SettingControl(const QString &key) const
{
    return binding(key).control;
}

QVariant TAflOptForm::controlValue(const Binding &b) const
{
    const TOptDef &d = *b.def;
    switch (d.ctl) {
    case C::Check:
        return static_cast<TCheckFld *>(b.control)->isChecked();
    case C::Num: {
        const double v = double(static_cast<TNumFld *>(b.control)->Value());
        if (d.type == T::I) return int(std::lround(v));
        return v;
    }
    case C::Edit:
    case C::Password:
        return static_cast<TStringFld *>(b.control)->text();
    case C::Memo:
        return static_cast<TMemoFld *>(b.control)->Lines().join(QStringLiteral("\r\n"));
    case C::Combo: {
        const QVariant v = static_cast<TValueComboFld *>(b.control)->value();
        return v.isValid() ? v.toInt() : int(d.def);
    }
    case C::Radio: {
        const int i = static_cast<TRadioGrpFld *>(b.control)->ItemIndex();
        return i < 0 ? int(d.def) : i + d.offset;
    }
    case C::CompanyRow:
    case C::AuctionCell:
        break;
    }
    const QTableWidgetItem *item = b.grid->item(d.row, valueColumn(d));
    return item ? item->text() : QString();
}

void TAflOptForm::setControlValue(const Binding &b, const QVariant &value)
{
    const TOptDef &d = *b.def;
    switch (d.ctl) {
    case C::Check:
        static_cast<TCheckFld *>(b.control)->setChecked(value.toBool());
        return;
    case C::Num: {
        double v = value.toDouble();
        if (!std::isfinite(v)) v = d.def;
        static_cast<TNumFld *>(b.control)->SetValue(std::clamp(v, d.min, d.max));
        return;
    }
    case C::Edit:
    case C::Password:
        static_cast<TStringFld *>(b.control)->setText(value.toString());
        return;
    case C::Memo:
        static_cast<TMemoFld *>(b.control)->SetLines(
            value.toString().split(QRegularExpression(QStringLiteral("\r\n|\n|\r"))));
        return;
    case C::Combo: {
        auto *c = static_cast<TValueComboFld *>(b.control);
        const int v = value.toInt();
        int index = c->findData(v);
        switch (d.rule) {
        case R::Veiling:
            // 0 direct delivery, 1 to 8 an auction, anything else all letters.
            if (index < 0) {
                c->setValue(int(d.def), c->findData(int(d.def)));
                return;
            }
            break;
        case R::Franco:
            if (v < 1) index = -1;
            break;
        default:
            break;
        }
        c->setValue(v, index);
        return;
    }
    case C::Radio: {
        auto *r = static_cast<TRadioGrpFld *>(b.control);
        int index = value.toInt() - d.offset;
        if (index < 0 || index >= r->Items().size()) index = int(d.def) - d.offset;
        r->SetItemIndex(index);
        return;
    }
    case C::CompanyRow:
    case C::AuctionCell:
        break;
    }
    b.grid->item(d.row, valueColumn(d))->setText(value.toString());
}

void TAflOptForm::fillUnitItems()
{
    auto *c = static_cast<TValueComboFld *>(StdVerkPrijsEenhCode);
    const QVariant keep = c->value();
    c->clear();
    if (tbUnitCodes->Active()) {
        tbUnitCodes->FetchAll();
        const TField *code = tbUnitCodes->FieldByName(QStringLiteral("UNITCODE"));
        const TField *text = tbUnitCodes->FieldByName(QStringLiteral("UNITOMSCHR"));
        for (int r = 0; r < tbUnitCodes->RowCount(); ++r)
            c->addItem(tbUnitCodes->RowValue(r, text).toString(), tbUnitCodes->RowValue(r, code).toInt());
    }
    c->setValue(keep, c->findData(keep));
}

void TAflOptForm::GetDataFromRegistry()
{
    fillUnitItems();
    for (const Binding &b : m_bindings) {
        if (b.def->rule == R::BuiltInOnLoad) {
            // The built-in endpoint is written first, so the field always shows it.
            if (TPXRegistry *reg = settingsStore()) {
                try {
                    reg->WriteString(QString::fromLatin1(b.def->key), KRSoapUrlDefault());
                } catch (const EQuivaneError &) {
                    // an unwritable store still gives the value read below
                }
            }
        }
        setControlValue(b, readStored(*b.def));
    }
    LoadBedrijfsLogo();
    updateSmtpAuth();
}

void TAflOptForm::WriteDataToRegistry()
{
    for (const Binding &b : m_bindings)
        writeStored(*b.def, controlValue(b));
}

void TAflOptForm::FillGridCaptions()
{
    for (const Binding &b : m_bindings) {
        if (b.def->ctl != C::CompanyRow) continue;
        auto *item = new QTableWidgetItem(QString::fromUtf8(b.def->caption));
        item->setFlags(item->flags() & ~Qt::ItemIsEditable);
        BedrGegGrid->setItem(b.def->row, 0, item);
    }
}

QString TAflOptForm::FBedrGeg(int, int, const QString &) const
{
    return QString();
}

bool TAflOptForm::BoolValue(const QString &key) const
{
    (void)typedDef(key, T::B);
    return controlValue(binding(key)).toBool();
}

int TAflOptForm::IntValue(const QString &key) const
{
    (void)typedDef(key, T::I);
    return controlValue(binding(key)).toInt();
}

double TAflOptForm::FloatValue(const QString &key) const
{
    (void)typedDef(key, T::F);
    return controlValue(binding(key)).toDouble();
}

QString TAflOptForm::TextValue(const QString &key) const
{
    (void)typedDef(key, T::T);
    return controlValue(binding(key)).toString();
}

void TAflOptForm::updateSmtpAuth()
{
    const bool on = SMTPauth->isChecked();
    for (const char *key : {"SMTPuserID", "SMTPpassword"}) {
        const Binding &b = binding(QString::fromLatin1(key));
        b.control->setEnabled(on);
        if (b.label) b.label->setEnabled(on);
    }
}

// --- showing and closing -----------------------------------------------------------

int TAflOptForm::ShowModalOnPage(QWidget *page)
{
    if (page) PageControl1->setCurrentWidget(page);
    return exec();
}

void TAflOptForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!m_showing) Guarded([this] { FormShow(); }, this);
}

void TAflOptForm::FormShow()
{
    m_showing = true;
    AflOptFDTransaction.ensureStarted();
    switchTransaction(true);
    if (m_lookups.Growers && m_lookups.Growers->DataSet() && !m_lookups.Growers->DataSet()->Active()) {
        m_lookups.Growers->DataSet()->Open();
        m_growersOpened = true;
    }
    GetDataFromRegistry();
    for (const CodeTableParts &p : m_codeParts)
        ApplyCodeFilter(p.table);
    ResetConditieSearch();
}

void TAflOptForm::switchTransaction(bool windowTransaction)
{
    for (TDataSet *ds : std::initializer_list<TDataSet *>{IVBsFDQuery, tbFustcodes, tbCondities,
                                                          tbAllCondities, tbPaycondities, tbUnitCodes}) {
        ds->SetTransaction(windowTransaction ? &AflOptFDTransaction : nullptr);
        if (ds->Active())
            ds->Refresh();
        else if (ds != tbAllCondities)
            ds->Open();
    }
}

bool TAflOptForm::FormClose(bool ok)
{
    std::vector<TDataSet *> edited = {tbFustcodes,    tbCondities, tbAllCondities,
                                      tbPaycondities, tbUnitCodes, IVBsFDQuery};
    if (ok) {
        for (const Binding &b : m_bindings) {
            if (b.def->ctl != C::Num) continue;
            auto *n = static_cast<TNumFld *>(b.control);
            if (!n->UpdateValue(true)) return false;
        }
        // Edits, settings, then the commit: a failure keeps the window open with nothing lost.
        try {
            for (TDataSet *ds : edited)
                postPending(ds);
            WriteDataToRegistry();
            AflOptFDTransaction.commit();
        } catch (const EQuivaneError &e) {
            ShowError(e.message(), this);
            return false;
        }
    } else {
        for (TDataSet *ds : edited)
            cancelPending(ds);
        if (AflOptFDTransaction.isActive()) AflOptFDTransaction.rollback();
    }
    m_showing = false;
    if (m_growersOpened && m_lookups.Growers && m_lookups.Growers->DataSet())
        m_lookups.Growers->DataSet()->Close();
    m_growersOpened = false;
    for (const CodeTableParts &p : m_codeParts)
        p.tb->SetFiltered(false);
    switchTransaction(false);
    if (!ok) GetDataFromRegistry();
    return true;
}

void TAflOptForm::done(int result)
{
    if (!m_showing) {
        QDialog::done(result);
        return;
    }
    const bool ok = result == QDialog::Accepted;
    bool closed = false;
    const bool ran = Guarded([&] { closed = FormClose(ok); }, this);
    if (!ran && !ok) {
        // Cancel always closes, also after an error.
        m_showing = false;
        closed = true;
    }
    if (closed) QDialog::done(result);
}

// --- code tables ---------------------------------------------------------------------

TGridView *TAflOptForm::CodeGrid(TAflOptCodeTable table) const
{
    return m_codeParts[size_t(table)].grid;
}

TTable *TAflOptForm::CodeTable(TAflOptCodeTable table) const
{
    return m_codeParts[size_t(table)].tb;
}

TCheckFld *TAflOptForm::CodeFilterBox(TAflOptCodeTable table) const
{
    return m_codeParts[size_t(table)].filterBox;
}

QAction *TAflOptForm::AllActiveAction(TAflOptCodeTable table) const
{
    return m_codeParts[size_t(table)].allActive;
}

QAction *TAflOptForm::AllInactiveAction(TAflOptCodeTable table) const
{
    return m_codeParts[size_t(table)].allInactive;
}

QPushButton *TAflOptForm::ImportButton(TAflOptCodeTable table) const
{
    return m_codeParts[size_t(table)].importBtn;
}

void TAflOptForm::ApplyCodeFilter(TAflOptCodeTable table)
{
    const CodeTableParts &p = m_codeParts[size_t(table)];
    postPending(p.tb);
    p.tb->SetFiltered(p.filterBox->isChecked());
    if (table == TAflOptCodeTable::Condities) ResetConditieSearch();
}

void TAflOptForm::SetAllCodesActiveClick(TAflOptCodeTable table, bool active)
{
    const CodeTableParts &p = m_codeParts[size_t(table)];
    const TCodeTableDef &d = codeDef(table);
    postPending(p.tb);
    // Conditions change through the unfiltered table; the shown one is refreshed after.
    TDataSet &target = table == TAflOptCodeTable::Condities ? *tbAllCondities : *p.tb;
    if (!SetAllCodesActive(target, QString::fromLatin1(d.tableName), active ? 1 : 0,
                           QString::fromUtf8(d.setAllTitle)))
        return;
    if (p.tb->Active() && &target != p.tb) p.tb->Refresh();
    if (table == TAflOptCodeTable::Condities) ResetConditieSearch();
}

TCodeListImportRequest TAflOptForm::CodeListImportRequest(TAflOptCodeTable table)
{
    const TCodeTableDef &d = codeDef(table);
    TCodeListImportRequest r;
    r.CodeListName = QString::fromUtf8(d.importTitle);
    r.KeyFieldName = QString::fromLatin1(d.keyField);
    r.TableName = QString::fromLatin1(d.tableName);
    r.SubList = QString::fromLatin1(d.subList);
    r.ImportColumns = {QString::fromLatin1(d.keyField), QString::fromLatin1(d.descrField)};
    r.FileColumns = {0, 2, 3};
    r.FilterColumns = {-1};
    r.FilterValues = {r.SubList};
    r.LastUpdateDateField = QString::fromLatin1(d.dateColumn);
    r.QuoteFieldNames = d.quoted;
    return r;
}

void TAflOptForm::ImportCodeListClick(TAflOptCodeTable table)
{
    if (!CodeListImport) {
        ShowError(QStringLiteral("Error CODELIST 1\r\nDe import van codelijsten is niet beschikbaar."), this);
        return;
    }
    const TCodeTableDef &d = codeDef(table);
    const QString file = OpenFileChooser()(this, QString::fromUtf8(d.dialogTitle), CodelistFolder,
                                         QStringLiteral("EDIbulb codelijst (C209*.txt);;Alle bestanden (*)"));
    if (file.isEmpty()) return;
    TCodeListImportRequest r = CodeListImportRequest(table);
    r.FileName = file;
    r.CodeListDateTime = TDateTime::fromQDateTime(QFileInfo(file).lastModified());
    r.DataSet = m_codeParts[size_t(table)].tb;
    CodeListImport(r);
}

// --- condition search ----------------------------------------------------------------

bool TAflOptForm::ZoekConditie()
{
    const QString text = ZoekConditieEdit->text().trimmed();
    if (text.isEmpty()) return false;
    m_searching = true;
    auto endSearch = qScopeGuard([this] { m_searching = false; });
    tbCondities->FetchAll();
    const QList<int> rows = CondscxGrid->rows();
    const TField *descr = tbCondities->FieldByName(QStringLiteral("Omschrijving"));
    int start = SearchRecordIndex + 1;
    if (start < 0 || start >= rows.size()) start = 0;
    int hit = -1;
    for (int i = start; i < rows.size(); ++i) {
        if (tbCondities->RowValue(rows[i], descr).toString().contains(text, Qt::CaseInsensitive)) {
            hit = i;
            break;
        }
    }
    QPalette pal = ZoekConditieEdit->palette();
    pal.setColor(QPalette::Text, hit >= 0 ? kFoundColor : kNotFoundColor);
    ZoekConditieEdit->setPalette(pal);
    QFont f = ZoekConditieEdit->font();
    f.setBold(true);
    ZoekConditieEdit->setFont(f);
    if (hit < 0) {
        // The next search starts again at the first row.
        SearchRecordIndex = -1;
        return false;
    }
    SearchRecordIndex = hit;
    CondscxGrid->setFocusedRow(rows[hit]);
    return true;
}

void TAflOptForm::ResetConditieSearch()
{
    SearchRecordIndex = -1;
    if (!ZoekConditieEdit) return;
    ZoekConditieEdit->setPalette(QPalette());
    ZoekConditieEdit->setFont(QFont());
}

// --- logo and note design ----------------------------------------------------------

void TAflOptForm::LoadBedrijfsLogo()
{
    BedrLogoImage->clear();
    const QString file = BedrLogoEdit->text().trimmed();
    if (file.isEmpty() || !QFileInfo::exists(file)) return;
    QImageReader reader(file);
    const QImage image = reader.read();
    if (image.isNull()) {
        MessageDlg(QStringLiteral("Kan het bedrijfslogo niet lezen uit bestand:\r\n\r\n%1\r\n\r\n(%2)")
                       .arg(file, reader.errorString()),
                   TMsgDlgType::mtWarning, mbOK, mbOK, this);
        return;
    }
    BedrLogoImage->setPixmap(QPixmap::fromImage(
        image.scaled(BedrLogoImage->minimumSize(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

void TAflOptForm::ZoekLogoBtnClick()
{
    QStringList patterns;
    for (const QByteArray &fmt : QImageReader::supportedImageFormats())
        patterns << QStringLiteral("*.") + QString::fromLatin1(fmt);
    const QString current = BedrLogoEdit->text().trimmed();
    const QString file = OpenFileChooser()(this, QStringLiteral("Bedrijfslogo"),
                                         current.isEmpty() ? QString() : QFileInfo(current).absolutePath(),
                                         QStringLiteral("Afbeeldingen (") + patterns.join(QLatin1Char(' ')) +
                                             QStringLiteral(");;Alle bestanden (*)"));
    if (file.isEmpty()) return;
    BedrLogoEdit->setText(file);
    LoadBedrijfsLogo();
}

void TAflOptForm::LeegLogoBtnClick()
{
    BedrLogoEdit->clear();
    BedrLogoImage->clear();
}

void TAflOptForm::SelectLevNotaDesignBtnClick()
{
    QString fileName;
    if (SelectReportDesign(SelectLevNotaDesignBtn, QString(), ReportsFolder + QStringLiteral("nota/"),
                           fileName) == mrOk)
        LevNotaPDFdesignFileName->setText(fileName.isEmpty() ? QStringLiteral("Standaard") : fileName);
}

// --- the settings for the rest of the program ----------------------------------------

bool AflOptBool(const QString &key)
{
    if (AflOptForm) return AflOptForm->BoolValue(key);
    return readStored(typedDef(key, T::B)).toBool();
}

int AflOptInt(const QString &key)
{
    if (AflOptForm) return AflOptForm->IntValue(key);
    return readStored(typedDef(key, T::I)).toInt();
}

double AflOptFloat(const QString &key)
{
    if (AflOptForm) return AflOptForm->FloatValue(key);
    return readStored(typedDef(key, T::F)).toDouble();
}

QString AflOptText(const QString &key)
{
    const TOptDef &d = typedDef(key, T::T);
    // Passwords come through the password routine, never from a control.
    if (AflOptForm && d.rule != R::Password && d.rule != R::KRPassword) return AflOptForm->TextValue(key);
    return readStored(d).toString();
}

QString AflOptDefault(const QString &key)
{
    const TOptDef &d = settingDef(key);
    switch (d.type) {
    case T::B:
        return d.def != 0 ? QStringLiteral("true") : QStringLiteral("false");
    case T::I:
        return QString::number(int(d.def));
    case T::F:
        return QString::number(d.def);
    case T::T:
        break;
    }
    return defaultText(d);
}

QString KRSoapUrlDefault()
{
    return QStringLiteral("https://www.ketenregistratie.nl/ws/kre.php");
}

QString ReadKRPassword()
{
    TPXRegistry *reg = settingsStore();
    if (!reg) return QString();
    const QString key = QStringLiteral("KR_PW");
    const QString marker = QStringLiteral("KR_PWEnc");
    if (reg->ReadBool(marker, false)) return RegForm->GetEDIPassWordFromReg(key);
    const QString clear = reg->ReadString(key, QString()).trimmed();
    if (clear.isEmpty()) return QString();
    // Stored in clear by an earlier version: from now on enciphered.
    try {
        WriteKRPassword(clear);
    } catch (const EQuivaneError &) {
        // kept as it was; read again next time
    }
    return clear;
}

void WriteKRPassword(const QString &password)
{
    TPXRegistry &reg = writableStore();
    RegForm->SetEDIPassWordToReg(password, QStringLiteral("KR_PW"));
    reg.WriteBool(QStringLiteral("KR_PWEnc"), true);
}

bool SetAllCodesActive(TDataSet &ADataSet, const QString &TableName, int Active, const QString &CodeListName)
{
    static const QRegularExpression plainName(QStringLiteral("^[A-Za-z_][A-Za-z0-9_$]*$"));
    if (!plainName.match(TableName).hasMatch())
        throw EQuivaneError(QStringLiteral("Error CODE 1"),
                            QStringLiteral("Ongeldige tabelnaam '%1'.").arg(TableName));
    if (!CodeListName.isEmpty() &&
        MessageDlg(
            QStringLiteral("Wilt u echt alle %1 %2?\r\nU raakt hiermee uw evt. reeds ingestelde lijstje\r\n"
                           "met met actieve codes kwijt en moet deze dan weer opnieuw instellen\r\n\r\n"
                           "U kunt ook niet meer reeds ingevulde gegevens annuleren.")
                .arg(CodeListName, Active ? QStringLiteral("activeren") : QStringLiteral("deactiveren")),
            TMsgDlgType::mtConfirmation, mbYes | mbNo, mbNo) != mrYes)
        return false;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    auto restore = qScopeGuard([] { QGuiApplication::restoreOverrideCursor(); });
    if (ADataSet.Active()) ADataSet.CheckBrowseMode();
    TQuery update(ADataSet.Connection());
    if (ADataSet.TransactionMode() != TTransactionMode::tmAutoCommit)
        update.SetTransaction(&ADataSet.Transaction());
    update.SetSQL(QStringLiteral("UPDATE ") + TableName.toUpper() + QStringLiteral(" SET ACTIVE = ") +
                  (Active ? QStringLiteral("1") : QStringLiteral("0")));
    update.ExecSQL();
    if (ADataSet.Active()) ADataSet.Refresh();
    return true;
}
