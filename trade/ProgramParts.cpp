#include "trade/ProgramParts.h"

#include "core/QVglobalDmod.h"
#include "cultivars/BROEIDm.h"
#include "cultivars/NewCultivarForm.h"
#include "platform/dataset/Query.h"
#include "trade/AflOptunit.h"
#include "trade/AflevDM.h"
#include "trade/AlertListForm.h"
#include "trade/CodeListRoutines.h"
#include "trade/KBlijstUnit.h"
#include "trade/KBpartijenRepprintoptUnit.h"
#include "trade/KbriefUnit.h"
#include "trade/KoperNummersUnit.h"
#include "trade/NotaUnit.h"
#include "trade/NotasUnit.h"
#include "trade/ProductCodesCommand.h"
#include "trade/QVaflevCommands.h"
#include "trade/QVaflevTradeLink.h"
#include "trade/TradeReportCommands.h"
#include "trade/TradeTexts.h"

TProgramParts QuivaneProgramParts()
{
    TProgramParts parts;
    parts.whenConnected = {
        []() -> std::unique_ptr<QObject> {
            auto cultivars = CreateDMod();
            if (cultivars) InstallCultivarWindows(*cultivars);
            return cultivars;
        },
        // The purchase and sales settings come before the trade module, which looks up their code tables.
        []() -> std::unique_ptr<QObject> {
            auto form = std::make_unique<TAflOptForm>(QVglobalDmod->QVdatabase);
            AflOptForm = form.get();
            InstallCodeListImportHook();
            // A restore makes the window read the settings again.
            QVglobalDmod->BackupLinks.TradeSettings = form.get();
            return form;
        },
        []() -> std::unique_ptr<QObject> {
            auto trade = CreateAflevDMod();
            if (trade) {
                InstallTradeRoutines(*trade);
                // The new-cultivar dialog and the product-code window use the trade module's product codes.
                if (DMod)
                    DMod->TradeProductCodes = {trade->qryProductcodes, trade->dsProductCodes, trade.get()};
                if (AflOptForm) {
                    trade->SetCodeTableSources(AflOptForm->dsFustcodes, AflOptForm->dsUnitCodes);
                    TAflOptTradeLookups lookups;
                    lookups.CompanyNames = trade->dsEANcom;
                    lookups.Growers = trade->dsEANcomKwekers;
                    AflOptForm->SetTradeLookups(lookups);
                }
                InstallCodeListRoutines(*trade);
            }
            return trade;
        },
        // The lot report options, made once.
        [] { return CreateKBpartijenRepPrintOptionForm(); },
        // The note window, kept by the trade module.
        [] { return CreateNotaFormAtStartup(); },
        // The note overview.
        []() -> std::unique_ptr<QObject> { return CreateNotasForm(); },
        // The list window, handed to the main window by the link below.
        [] { return CreateKBlijstForm(); },
        // The main window's "Bedrijfscodes".
        []() -> std::unique_ptr<QObject> {
            if (!QuivaneMainForm || !AflevDMod) return nullptr;
            return BindCompanyCodesCommand(*QuivaneMainForm, *AflevDMod);
        },
        // The main window's "&Productcodes".
        []() -> std::unique_ptr<QObject> {
            if (!QuivaneMainForm || !AflevDMod) return nullptr;
            return BindProductCodesCommand(*QuivaneMainForm, *AflevDMod);
        },
        // The purchase-letter window and the main window's letter commands.
        [] { return CreateKbriefForm(); },
        [] { return BindQVaflevCommands(); },
        // The main window's "&Nota's" and the double click on a note.
        []() -> std::unique_ptr<QObject> {
            if (!QuivaneMainForm || !AflevDMod) return nullptr;
            return BindNotasCommands(*QuivaneMainForm, *AflevDMod);
        },
        // The main window's "In-&Verkoop Overzicht" and "&Financieel".
        []() -> std::unique_ptr<QObject> {
            if (!QuivaneMainForm) return nullptr;
            return BindTradeReportCommands(*QuivaneMainForm);
        },
        // The main window's "&Actielijst".
        []() -> std::unique_ptr<QObject> {
            if (!QuivaneMainForm || !AflevDMod) return nullptr;
            return BindAlertListCommand(*QuivaneMainForm, *AflevDMod);
        },
        // The main window shows the trade module's letters, lots and notes.
        [] { return CreateQVaflevTradeLink(); },
    };
    return parts;
}
