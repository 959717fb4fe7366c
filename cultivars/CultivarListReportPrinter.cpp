/*
 * Asks for the print options, hands them to a newly made report and previews it. The report exists
 * before the dialog opens, and its owning pointer also frees it on the early return after Cancel.
 */
#include "cultivars/CultivarListReportPrinter.h"

#include "cultivars/BROEIDm.h"
#include "cultivars/CdataprintoptUnit.h"
#include "cultivars/QVCultivarListRepunit.h"
#include "platform/dataset/Query.h"

#include <QCheckBox>
#include <memory>

TCultivarListReportPrinter::TTestSeams TCultivarListReportPrinter::TestSeams;

void TCultivarListReportPrinter::PrintCultivarList(TDMod &mod, QWidget *owner)
{
    auto report = std::make_unique<TQVcultivarListRepForm>(mod);
    TCultivarListFlags flags;
    {
        // This block ends the dialog's life before the preview starts; only the copied flags
        // remain.
        TCdataPrintOptionForm dialog(owner);
        const int result = TestSeams.ShowModal ? TestSeams.ShowModal(dialog) : dialog.exec();
        if (result != QDialog::Accepted) return;
        flags.PrintBroeiData = dialog.BroeiCBox->isChecked();
        flags.PrintBollenTeeltData = dialog.BollenCBox->isChecked();
        flags.PrintVoorraad = dialog.VoorraadCBox->isChecked();
        flags.PrintLocaties = dialog.LocatiesCBox->isChecked();
        flags.PrintStdOogst = dialog.StdOogstCBox->isChecked();
        flags.PrintGraphic = dialog.GraphicCBox->isChecked();
    }
    report->SetFlags(flags);
    report->Preview();
    // Freed before the move below, so no report is alive when tbCdata changes record.
    report.reset();
    if (mod.tbCdata->Active()) mod.tbCdata->First();
}
