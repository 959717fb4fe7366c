#pragma once
// The main window's purchase-letter commands: "&Nieuw" and "&Bewerk" (the
// edit flow of a letter in the letter window's own transaction), the opening
// of a received letter's PDF, copy, delete and move of letters, the grids'
// clipboard copies and the purchase and sales settings with their code tables.

#include "core/QVaflevCommand.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class TAflevDMod;
class TKbriefForm;
class TPXRegistry;
class TQuivaneMainForm;

class TQVaflevCommands : public QObject, public IQVaflevCommandHandler
{
    Q_OBJECT
public:
    // mainForm may be null (the module's main-window link then gives tab and agent party);
    // reg null: the program's settings.
    TQVaflevCommands(TAflevDMod &trade, TKbriefForm &kbrief, TQuivaneMainForm *mainForm = nullptr,
                     TPXRegistry *reg = nullptr, QObject *parent = nullptr);
    ~TQVaflevCommands() override;

    // The main window's letter commands ("Nieuw", "Bewerk", printing, the PDF column).
    void RunCommand(TQVaflevCommand command) override;

    // Edits a new letter (true) or the current one (false) in the letter window: committed on
    // OK, rolled back otherwise. A failing post or commit shows the error and the window again.
    void EditKbrief(bool NewKbrief);
    // Opens a letter's PDF (an existing .pdf file); else offers to fetch it from the agent party.
    void GetKoopbriefPDF(const QString &aPDF_FileName);
    // Prints letters (by ID, in order; none: the message) as one series: their letters, or their
    // packing lists / lot cards. The main window passes its letters view's selection.
    void PrintLetterSeries(bool packingLists, const QList<qint64> &letterIds);
    // The PDF column's button: an agent party's letter opens its PDF, a direct letter prints
    // through the letter window (control: the clicked cell, for the layout list).
    void OpenLetterPdf(QWidget *control = nullptr);

    // Copies the current letter with its lots under the next number and edits the copy.
    void CopyKbrief();
    // Deletes letters (by ID) after the question, with their lots, delivered lots and the notes
    // left without delivered lots, in one transaction. False: not asked for, refused or failed.
    bool DeleteKbrieven(const QList<qint64> &letterIds);
    // Moves letters (by ID) to the list the user chooses, all or none.
    void MoveKbrieven(const QList<qint64> &letterIds);
    // The purchase and sales settings (on a page: a code table); OK refills the selector.
    void ShowTradeSettings(QWidget *page = nullptr);

    // The list choice of a move (the chosen list's ID, empty: none); empty: the list choice dialog.
    std::function<std::optional<int>()> ChooseList;

    // The text of the agent-party selector; empty: the main window's.
    std::function<QString()> SelectorText;

    // What tests put in place of the desktop.
    struct TTestSeams
    {
        // Opens a file; null: with the desktop.
        std::function<bool(const QString &fileName)> OpenDocument;
    };
    static TTestSeams TestSeams;

private:
    int tabIndex() const;
    qint64 selectorValue() const;
    QString selectorText() const;
    bool newLetter(); // false: abandoned
    void prepareExisting();
    void setEditRules(bool isNew);
    bool showAndStore(); // true: stored
    void suspendViews(bool suspend);
    // Runs print with the letter window's lot queries open; closes them afterwards.
    QList<qint64> selectedLetterIds() const;
    // The selected letters, else the focused one.
    QList<qint64> selectedOrFocusedLetterIds() const;
    void copyToClipboard(TQVaflevCommand command);
    void withLetterQueries(const std::function<void()> &print);

    TAflevDMod *m_trade;
    TKbriefForm *m_kbrief;
    QPointer<TQuivaneMainForm> m_mainForm;
    TPXRegistry *m_reg;
};

// Fills the main window's agent-party selector again; its value stays when an item still
// carries it, else it becomes -1 (all agent parties).
void RefillIVBselecxImageComboBox(TQuivaneMainForm &main, TAflevDMod &trade);

// Binds the program's main window "Nieuw"/"Bewerk" and the letter window's PDF routine
// (globals QuivaneMainForm, AflevDMod, KbriefForm); nothing when one is missing.
std::unique_ptr<QObject> BindQVaflevCommands();
