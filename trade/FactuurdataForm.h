#pragma once
// The invoice window "Kies gegevens voor Factuur" of the note window: the invoice of a delivery
// note (the full amount, the down payment or the rest), for the open note alone or together with
// other notes of the same buyer and valuta date chosen from a grid. Made by the note window,
// shown modally and freed after.

#include "platform/dataset/SQLScripts.h"
#include "platform/format/DateTime.h"
#include "trade/FactuurReportPrinter.h"

#include <QDialog>
#include <QList>
#include <functional>
#include <memory>

class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QWidget;
class TAflevDMod;
class TDataSetModel;
class TDataSource;
class TDBEdit;
class TFbTransaction;
class TGridView;
class TPrintEditReportFrame;
class TPXRegistry;
class TQuery;
class TRadioGroupBox;

class TFactuurdataForm : public QDialog, public IFactuurReportHost
{
    Q_OBJECT
public:
    // transaction: where the notes are read (the note window's, so the open note is seen as it
    // is edited); module: the trade module (export defaults, PDF and mail export); reg: the
    // settings store (default the program's).
    TFactuurdataForm(TFbTransaction &transaction, TAflevDMod *module, QWidget *owner = nullptr,
                     TPXRegistry *reg = nullptr);
    ~TFactuurdataForm() override;

    // Set by the note window before the window shows.
    int QVMASTERID = 0;
    qint64 NotaID = -1;
    qint64 BUYER_EAN = 0;
    qint64 AGENT_EAN = 0; // kept, not used
    TDateTime ValutaDate;
    // The template folder: the reports folder + "factuur/".
    QString FactuurReportsPath;

    // The script store: "qryFactuurNotas", "qryFactuur", "qryFactuurPartijen".
    TSQLScripts &FactuurFDScripts() { return m_scripts; }

    // --- what the window does (tests call these without showing it)
    // Opens the candidates on the open note, reads the settings and sets the invoice type.
    void FormShow();
    // Re-opens the candidates (the list check box changed) and goes to the open note.
    void OpenCandidates();
    // "Alles": selects every candidate row.
    void SelectAll();
    // "Sluiten": saves the two settings and closes.
    void SluitenClick();
    // The print frame's buttons (tag 0 preview, 1 choice, 2 design, 3 print).
    bool PrintClick(QWidget *button);
    TFactuurReportPrinter &ReportPrinter() { return *m_printer; }

    // IFactuurReportHost
    TQuery &Facturen() override;
    TQuery &FactuurPartijen() override;
    QString FactuurScript() const override;
    QList<qint64> SelectedNotaIds() const override { return m_selection; }
    qint64 OpenNotaID() const override { return NotaID; }
    int InvoiceType() const override;
    bool BTWenVoorschotPerNota() const override;
    QString NoteFactuurNr() const override { return NoteFactuurnr; }
    void PostPending() override;
    QWidget *Window() override { return this; }
    // The note window's invoice number (the mail's subject).
    QString NoteFactuurnr;

    // What tests put in place of the screen.
    struct TTestSeams
    {
        // Shows the window modally; null: exec.
        std::function<int(TFactuurdataForm &form)> ShowModal;
    };
    static TTestSeams TestSeams;
    static int ShowModal(TFactuurdataForm &form);

    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void createDataSets();
    void createControls();
    void applyInvoiceType();
    void updateSelection();
    void closeDataSets();
    bool readBool(const QString &name, bool def) const;
    void writeBool(const QString &name, bool value) const;

    TQuery *qryFactuurNotas = nullptr; // the candidates
    TQuery *qryFactuur = nullptr;      // the notes on the invoice ("Facturen")
    TQuery *qryFactuurPartijen = nullptr;
    TDataSource *dsFactuurNotas = nullptr, *dsFactuur = nullptr;
    TDataSetModel *m_candidatesModel = nullptr;

    TDBEdit *MinKoopbriefnrDBEdit = nullptr, *NotanrDBEdit = nullptr, *FactuurnrDBEdit = nullptr,
            *VoorschFactnrDBEdit = nullptr, *KoperDBEdit = nullptr, *BTWnrDBEdit = nullptr,
            *TotaalDBEdit = nullptr, *VoorschotPercDBEdit = nullptr, *VoorschotDBEdit = nullptr,
            *RestDBEdit = nullptr, *ZuurDBEdit = nullptr;
    QLabel *TotaalLabel = nullptr;
    QGroupBox *HuidigeNotaGroupBox = nullptr;
    QWidget *ZuurWidget = nullptr;
    TRadioGroupBox *FactureringRadioGroup = nullptr;
    TGridView *NotascxGrid = nullptr;
    QCheckBox *AllesCheckBox = nullptr, *CurrentListCheckBox = nullptr, *BTWenVoorschotCheckBox = nullptr;
    TPrintEditReportFrame *FactuurPrintFrame = nullptr;
    QPushButton *SluitenBtn = nullptr;

    TFbTransaction &m_transaction;
    TAflevDMod *m_module;
    TPXRegistry *m_reg;
    TSQLScripts m_scripts;
    std::unique_ptr<TFactuurReportPrinter> m_printer;
    QList<qint64> m_selection; // the chosen notes' ids in the order they were chosen
    bool m_selectingAll = false;
    bool m_shown = false;
};
