/*
 * Maps setting keys to stored values through one table, kSettings, whose rows hold the type,
 * default, reading rule and place in the window. A key goes through settingIndex and typedDef to
 * its row; readStored or writeStored then picks the registry call from the row's type, after the
 * password rules have had their turn. The functions after the namespace are the way in by key:
 * when AflOptForm exists they ask it for ordinary values, otherwise they read the store. The store
 * is reached through RegForm and may be absent; reading then gives defaults or an empty password,
 * while writing throws.
 */
#include "trade/AflOptSettings.h"

#include "components/PXReg.h"
#include "core/RegForm.h"
#include "platform/base/Errors.h"
#include "trade/AflOptunit.h"

#include <QHash>
#include <iterator>

namespace AflOpt {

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
     .caption = "Laag (Bollen en Vakheffing)", .def = kLaagBTWpercDefault, .min = 0, .max = 100, .decimals = 2, .unit = "[%]"},
    {.key = "HoogBTWperc", .type = T::F, .ctl = C::Num, .page = pgToeslagen, .group = kGrpBTW,
     .caption = "Hoog (Kosten en Ovg. Toesl.)", .def = kHoogBTWpercDefault, .min = 0, .max = 100, .decimals = 2, .unit = "[%]"},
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
    // Built on the first call and kept for the rest of the run; C++ initialises a local static
    // once, even with several threads. It maps a key to its position in kSettings, so rows can be
    // moved or added without touching the lookup. AutoBoek is the first row and gets 0,
    // AutoBoekReport gets 1, StdMaxOB gets 2.
    static const QHash<QString, int> index = [] {
        QHash<QString, int> h;
        // Keys must stay unique: insert replaces the value of a key that is already there, so of
        // two rows with the same key only the later one could be found by name.
        for (int i = 0; i < int(std::size(kSettings)); ++i)
            h.insert(QString::fromLatin1(kSettings[i].key), i);
        return h;
    }();
    return index;
}

// Finds the row for a key or throws when there is none, so callers needn't test the result. The
// match is case-sensitive: FustcodesFilterActive is found, FustCodesFilterActive is not. The
// reference points into the static table and stays valid while the program runs.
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
    // For this rule the default comes from a function instead of defText, so KR_SOAP_URL has it in
    // one place and anything put in the row's defText would be ignored.
    if (d.rule == R::BuiltInOnLoad) return KRSoapUrlDefault();
    return QString::fromUtf8(d.defText);
}

// def is one number that serves three types, so the type decides how it is read: 1 for AutoBoek
// becomes true, -1 for StdFrancoIndex stays the integer -1, and 85 for VoorschotPercHV is passed
// on as it is. Any nonzero def counts as true for a boolean.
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

// Looks at RegForm afresh on each call instead of keeping the pointer, so it follows changes
// there. Null means either no RegForm or a RegForm without a Reg. A non-null result therefore also
// proves that RegForm can be dereferenced, which the password calls rely on.
TPXRegistry *settingsStore()
{
    return RegForm ? RegForm->Reg : nullptr;
}

// The counterpart for writing: a missing store is an error here, since a value that was silently
// dropped would look saved to the caller. Code after this call may use RegForm without testing it.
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
    // Comes before the store test because ReadKRPassword does its own and returns an empty string
    // without a store.
    if (d.rule == R::KRPassword) return ReadKRPassword();
    if (!reg) return defaultValue(d);
    // Must follow the null test, as it goes through RegForm directly. It must also precede the
    // switch: these rows are of type T::T, and ReadString would bypass the password routine.
    if (d.rule == R::Password) return RegForm->GetEDIPassWordFromReg(key);
    switch (d.type) {
    case T::B:
        // The table default is handed to the store as the fallback, converted the same way as in
        // defaultValue. Keep the two in step, or a setting could differ between an empty store and
        // no store.
        return reg->ReadBool(key, d.def != 0);
    case T::I:
        return reg->ReadInteger(key, int(d.def));
    case T::F:
        return reg->ReadFloat(key, d.def);
    case T::T:
        break;
    }
    QString s = reg->ReadString(key, defaultText(d));
    // An empty text in the store counts as not filled in for this rule: EdiEmail_CNB then reads as
    // its built-in address. EdiEmail_IGH has a default too but lacks the rule, so an emptied value
    // stays empty. isEmpty() is false for a single space, so that is kept.
    if (d.rule == R::DefaultWhenEmpty && s.isEmpty()) s = defaultText(d);
    return s;
}

void writeStored(const TOptDef &d, const QVariant &v)
{
    const QString key = QString::fromLatin1(d.key);
    // WriteKRPassword fetches the writable store itself and also sets the marker that
    // ReadKRPassword looks for. Writing KR_PW by another route would let the text and its marker
    // get out of step.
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

// Splits the list at '|' and keeps what stands before the first '='. "Alle koopbrieven=-1|ABM=1"
// gives "Alle koopbrieven" and "ABM"; an entry without '=' is taken whole. Neither character can
// therefore be part of an item's text. An empty list still yields one empty entry, as split keeps
// empty parts.
QStringList itemTexts(const char *items)
{
    QStringList out;
    for (const QString &part : QString::fromUtf8(items).split(QLatin1Char('|')))
        out << part.section(QLatin1Char('='), 0, 0);
    return out;
}

// Gives the numbers in the same order and count as itemTexts, so position i in one belongs to
// position i in the other. For StdFrancoIndex the result is -1, 276, 277. An entry without '=' has
// an empty second section, which toInt() makes 0, so the EDIbulbRolIndex items give 0, 0, 0 and
// can't be told apart by value.
QList<int> itemValues(const char *items)
{
    QList<int> out;
    for (const QString &part : QString::fromUtf8(items).split(QLatin1Char('|')))
        out << part.section(QLatin1Char('='), 1, 1).toInt();
    return out;
}

std::span<const TOptDef> Settings()
{
    return kSettings;
}

} // namespace AflOpt

using namespace AflOpt;

// --- the settings for the rest of the program ----------------------------------------

bool AflOptBool(const QString &key)
{
    // While the form exists its answer is used and the store isn't read here. Otherwise the key is
    // checked against the table, and an unknown key or one of another type throws.
    if (AflOptForm) return AflOptForm->BoolValue(key);
    return readStored(typedDef(key, T::B)).toBool();
}

int AflOptInt(const QString &key)
{
    if (AflOptForm) return AflOptForm->IntValue(key);
    // With no form and no store this gives the table default: 14 for InvoiceAlertMargin, -1 for
    // StdVeiling.
    return readStored(typedDef(key, T::I)).toInt();
}

double AflOptFloat(const QString &key)
{
    if (AflOptForm) return AflOptForm->FloatValue(key);
    return readStored(typedDef(key, T::F)).toDouble();
}

QString AflOptText(const QString &key)
{
    // Unlike in the three functions above, the row is fetched first, because its rule decides
    // whether the form may be asked at all. An unknown key or wrong type therefore throws here
    // even while the form exists.
    const TOptDef &d = typedDef(key, T::T);
    // Passwords come through the password routine, never from a control.
    if (AflOptForm && d.rule != R::Password && d.rule != R::KRPassword) return AflOptForm->TextValue(key);
    return readStored(d).toString();
}

// Gives the default as text for a setting of any type, without looking at the store or the form.
// AutoBoek gives "true", StdMaxOB "false" if its def is zero, and MaxSOAPorderReqPages "10". An
// unknown key throws.
QString AflOptDefault(const QString &key)
{
    const TOptDef &d = settingDef(key);
    switch (d.type) {
    case T::B:
        return d.def != 0 ? QStringLiteral("true") : QStringLiteral("false");
    case T::I:
        return QString::number(int(d.def));
    case T::F:
        // QString::number writes a double with up to six significant digits and a decimal point
        // whatever the locale, so 85 becomes "85" and not "85.00".
        return QString::number(d.def);
    case T::T:
        break;
    }
    return defaultText(d);
}

// defaultText takes the address from here and passes it on to readStored, defaultValue and
// AflOptDefault, so a change here reaches them together.
QString KRSoapUrlDefault()
{
    return QStringLiteral("https://www.ketenregistratie.nl/ws/kre.php");
}

// Reads the password in one of two forms, told apart by the KR_PWEnc marker, and may write while
// reading: clear text found without the marker is enciphered at once. If KR_PW holds " abc " and
// no marker is set, the call returns "abc", stores it enciphered and sets the marker, so the next
// call goes through RegForm. Without a store the result is empty, the same as for no password.
QString ReadKRPassword()
{
    TPXRegistry *reg = settingsStore();
    if (!reg) return QString();
    const QString key = QStringLiteral("KR_PW");
    const QString marker = QStringLiteral("KR_PWEnc");
    // The fallback is false, so a store without the marker is taken to hold clear text. Once the
    // marker is set, KR_PW must not be read as plain text: the enciphered form would be returned
    // and then enciphered again.
    if (reg->ReadBool(marker, false)) return RegForm->GetEDIPassWordFromReg(key);
    // Trimming happens only on this path. A text of nothing but spaces becomes empty and returns
    // below without setting the marker.
    QString clear = reg->ReadString(key, QString()).trimmed();
    if (clear.isEmpty()) return QString();
    // Stored in clear by an earlier version: from now on enciphered.
    try {
        // A failure to store must not cost the caller the password, so it is caught and the clear
        // text is still returned. Only EQuivaneError is held back; other exceptions go on to the
        // caller.
        WriteKRPassword(clear);
    } catch (const EQuivaneError &) {
        // kept as it was; read again next time
    }
    return clear;
}

void WriteKRPassword(const QString &password)
{
    TPXRegistry &reg = writableStore();
    // The order matters: the marker may only be set once the enciphered text is stored. If this
    // call throws, the marker keeps its old value, and clear text in the store is still read as
    // such. With the two swapped, a failure here could leave clear text marked as enciphered.
    RegForm->SetEDIPassWordToReg(password, QStringLiteral("KR_PW"));
    reg.WriteBool(QStringLiteral("KR_PWEnc"), true);
}
