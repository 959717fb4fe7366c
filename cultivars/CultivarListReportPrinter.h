#pragma once
// The print action of the cultivar editor's "Print": the option dialog, then the cultivar list
// in the preview.

#include <functional>

class QWidget;
class TCdataPrintOptionForm;
class TDMod;

class TCultivarListReportPrinter
{
public:
    // Asks which sections to print and previews the list; Cancel prints nothing and leaves
    // tbCdata where it is, a preview leaves it on its first record. The report goes in every case.
    static void PrintCultivarList(TDMod &mod, QWidget *owner);

    // What tests put in place of the screen.
    struct TTestSeams
    {
        // Shows the dialog modally; null: exec.
        std::function<int(TCdataPrintOptionForm &dialog)> ShowModal;
    };
    static TTestSeams TestSeams;
};
