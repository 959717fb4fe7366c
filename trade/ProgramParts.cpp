#include "trade/ProgramParts.h"

#include "core/QVglobalDmod.h"
#include "cultivars/BROEIDm.h"
#include "trade/AflOptunit.h"
#include "trade/AflevDM.h"
#include "trade/QVaflevTradeLink.h"
#include "trade/TradeTexts.h"

TProgramParts QuivaneProgramParts()
{
    TProgramParts parts;
    parts.whenConnected = {
        [] { return std::unique_ptr<QObject>(CreateDMod()); },
        // The purchase and sales settings come before the trade module, which looks up their code tables.
        []() -> std::unique_ptr<QObject> {
            auto form = std::make_unique<TAflOptForm>(QVglobalDmod->QVdatabase);
            AflOptForm = form.get();
            BackupHooks().reloadTradeSettings = [] {
                if (AflOptForm) AflOptForm->GetDataFromRegistry();
            };
            return form;
        },
        []() -> std::unique_ptr<QObject> {
            auto trade = CreateAflevDMod();
            if (trade) {
                InstallTradeRoutines(*trade);
                if (AflOptForm) {
                    trade->SetCodeTableSources(AflOptForm->dsFustcodes, AflOptForm->dsUnitCodes);
                    TAflOptTradeLookups lookups;
                    lookups.CompanyNames = trade->dsEANcom;
                    lookups.Growers = trade->dsEANcomKwekers;
                    AflOptForm->SetTradeLookups(lookups);
                }
            }
            return trade;
        },
        // The main window shows the trade module's letters, lots and notes.
        [] { return CreateQVaflevTradeLink(); },
    };
    return parts;
}
