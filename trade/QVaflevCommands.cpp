/*
 * Carries out the main window's commands for letters, their PDFs, the clipboard copies and the
 * trade settings. One object binds itself as the handler, and RunCommand passes a command on to
 * its method. The letter methods share the trade module's letters query, whose current row is the
 * letter meant, so they move that row by Locate or by focusing grid rows. Editing and printing run
 * in the letter window's transaction; delete and move use a short one of their own and read the
 * query again afterwards.
 */
#include "trade/QVaflevCommands.h"

#include "components/PXReg.h"
#include "core/GridClipboard.h"
#include "core/QVaflevunit.h"
#include "core/QVglobal.h"
#include "core/RegForm.h"
#include "core/SchedLijstSelectForm.h"
#include "platform/base/Errors.h"
#include "platform/dataset/DataSetHelpers.h"
#include "platform/dataset/Query.h"
#include "platform/dbctrl/DBControls.h"
#include "platform/fb/FbError.h"
#include "platform/fb/FbStatement.h"
#include "platform/fb/FbTransactionScope.h"
#include "platform/grid/GridView.h"
#include "platform/ui/DesktopHandOff.h"
#include "platform/ui/Message.h"
#include "trade/AflOptunit.h"
#include "trade/AflevDM.h"
#include "trade/IVBselectUnit.h"
#include "trade/KbriefUnit.h"
#include "trade/KoopbriefFetchHook.h"
#include "trade/OrderAttachments.h"
#include "trade/PrintEditReportFrame.h"
#include "trade/TradeTexts.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTabWidget>
#include <QThread>
#include <QUrl>

// Static, so a replacement put here serves all instances and the free function below.
TQVaflevCommands::TTestSeams TQVaflevCommands::TestSeams;

namespace {

// A replacement in TestSeams takes the call instead of the desktop, and its result is passed on
// unchanged.
bool openDocument(const QString &fileName)
{
    if (TQVaflevCommands::TestSeams.OpenDocument) return TQVaflevCommands::TestSeams.OpenDocument(fileName);
    return OpenWithDesktop(QUrl::fromLocalFile(fileName));
}

// Accepts an existing file whose last suffix is pdf in upper or lower case. "brief.PDF" passes,
// "brief.pdf.txt" does not, because suffix() takes what follows the last dot. The content is not
// looked at.
bool isPdfFile(const QString &path)
{
    const QFileInfo info(path);
    return !path.isEmpty() && info.isFile() &&
           info.suffix().compare(QLatin1String("pdf"), Qt::CaseInsensitive) == 0;
}

} // namespace

namespace {

// The main window's commands the letter commands serve.
constexpr TQVaflevCommand kLetterCommands[] = {
    TQVaflevCommand::NewLetter, TQVaflevCommand::EditLetter, TQVaflevCommand::PrintLetters,
    TQVaflevCommand::PrintPackingLists, TQVaflevCommand::OpenLetterPdf};

// Copy, delete and move of letters, the grids' clipboard copies, the purchase and sales settings
// and their code tables.
constexpr TQVaflevCommand kListAndSettingsCommands[] = {TQVaflevCommand::CopyLetter,
                                                        TQVaflevCommand::DeleteLetters,
                                                        TQVaflevCommand::MoveLettersToList,
                                                        TQVaflevCommand::CopyLettersToClipboard,
                                                        TQVaflevCommand::CopyLetterLotsToClipboard,
                                                        TQVaflevCommand::CopyAllLotsToClipboard,
                                                        TQVaflevCommand::TradeSettings,
                                                        TQVaflevCommand::PackageCodes,
                                                        TQVaflevCommand::ProductConditions,
                                                        TQVaflevCommand::PaymentConditions};

} // namespace

// The main window is optional: without it no commands are bound, and the methods can still be
// called directly. The letter window must outlive this object, as the destructor still writes to
// it.
TQVaflevCommands::TQVaflevCommands(TAflevDMod &trade, TKbriefForm &kbrief, TQuivaneMainForm *mainForm,
                                   TPXRegistry *reg, QObject *parent)
    : QObject(parent), m_trade(&trade), m_kbrief(&kbrief), m_mainForm(mainForm), m_reg(reg)
{
    // The callback captures this, so the destructor has to take it out again.
    kbrief.GetKoopbriefPDF = [this](const QString &fileName) { GetKoopbriefPDF(fileName); };
    if (mainForm) {
        for (TQVaflevCommand c : kLetterCommands)
            mainForm->BindCommand(c, this);
        for (TQVaflevCommand c : kListAndSettingsCommands)
            mainForm->BindCommand(c, this);
    }
}

void TQVaflevCommands::RunCommand(TQVaflevCommand command)
{
    switch (command) {
    case TQVaflevCommand::NewLetter:
        EditKbrief(true);
        break;
    case TQVaflevCommand::EditLetter:
        EditKbrief(false);
        break;
    case TQVaflevCommand::PrintLetters:
        PrintLetterSeries(false, selectedLetterIds());
        break;
    case TQVaflevCommand::PrintPackingLists:
        PrintLetterSeries(true, selectedLetterIds());
        break;
    case TQVaflevCommand::OpenLetterPdf:
        OpenLetterPdf();
        break;
    // Copy, delete and move of letters, clipboard copies, settings and code tables.
    case TQVaflevCommand::CopyLetter:
        CopyKbrief();
        break;
    case TQVaflevCommand::DeleteLetters:
        // Delete falls back on the current letter when no row is selected. Printing and moving
        // take only the selected rows and show a message when there are none.
        DeleteKbrieven(selectedOrFocusedLetterIds());
        break;
    case TQVaflevCommand::MoveLettersToList:
        MoveKbrieven(selectedLetterIds());
        break;
    case TQVaflevCommand::CopyLettersToClipboard:
    case TQVaflevCommand::CopyLetterLotsToClipboard:
    case TQVaflevCommand::CopyAllLotsToClipboard:
        copyToClipboard(command);
        break;
    case TQVaflevCommand::TradeSettings:
        ShowTradeSettings();
        break;
    case TQVaflevCommand::PackageCodes:
        // The check comes first because the page is a member of the settings form. Passing a page
        // also tells ShowTradeSettings that only a code table was opened.
        if (AflOptForm) ShowTradeSettings(AflOptForm->FustCodesTabSheet);
        break;
    case TQVaflevCommand::ProductConditions:
        if (AflOptForm) ShowTradeSettings(AflOptForm->CondsTSheet);
        break;
    case TQVaflevCommand::PaymentConditions:
        if (AflOptForm) ShowTradeSettings(AflOptForm->PayConditionsTabSheet);
        break;
    default:
        break;
    }
}

// Unbinds the same two command lists the constructor bound, so that the main window keeps no
// pointer to a destroyed handler.
TQVaflevCommands::~TQVaflevCommands()
{
    if (m_mainForm) {
        for (TQVaflevCommand c : kLetterCommands)
            m_mainForm->BindCommand(c, nullptr);
        for (TQVaflevCommand c : kListAndSettingsCommands)
            m_mainForm->BindCommand(c, nullptr);
    }
    m_kbrief->GetKoopbriefPDF = {};
}

// The window given at construction goes first, then the trade module's own, else 0. Callers test
// for 1, which means purchase; another value means sale, so without a window a letter counts as a
// sale.
int TQVaflevCommands::tabIndex() const
{
    if (m_mainForm) return m_mainForm->InkVerkTabIndex();
    return m_trade->MainForm() ? m_trade->MainForm()->InkVerkTabIndex() : 0;
}

// -1 stands for no party chosen. 0 is a real value to newLetter, which tests for more than -1.
qint64 TQVaflevCommands::selectorValue() const
{
    if (m_mainForm) return m_mainForm->IVBselectValue();
    return m_trade->MainForm() ? m_trade->MainForm()->IVBselectValue() : -1;
}

// A SelectorText function, when set, goes before the combo box. Without either the text is empty.
QString TQVaflevCommands::selectorText() const
{
    if (SelectorText) return SelectorText();
    return m_mainForm && m_mainForm->IVBselectcxImageComboBox
               ? m_mainForm->IVBselectcxImageComboBox->currentText()
               : QString();
}

// A call with true must be followed by one with false, or the grids stay frozen. Callers leave the
// second call to a scope guard, which also covers early returns and exceptions.
void TQVaflevCommands::suspendViews(bool suspend)
{
    if (!m_mainForm) return;
    for (TGridView *v :
         {m_mainForm->KbrievencxGridDBBandedTableView1, m_mainForm->KbrievencxGridDBBandedTableView2,
          m_mainForm->KBpartijencxGrid, m_mainForm->NotascxGrid}) {
        if (!v) continue;
        suspend ? v->beginUpdate() : v->endUpdate();
    }
}

// Works on the current row, so the letter must be located and read again first. Without an agent
// party it may be edited. With one, ALLOWEDITORDER decides: above 1 allows it, and exactly 1
// allows it only when Veilingnr is -1, the value newLetter stores with an agent party. With
// ALLOWEDITORDER 1 and Veilingnr 12 the letter stays closed; with Veilingnr -1 it opens.
void TQVaflevCommands::prepareExisting()
{
    TQuery *letters = m_trade->qryKBrieven;
    const auto f = [letters](const char *n) { return letters->FieldByName(QString::fromLatin1(n)); };
    m_kbrief->SetIVBText(f("AGENTNAME")->AsString());
    const int allow = f("ALLOWEDITORDER")->AsInteger();
    m_kbrief->SetAllowEditKoopbrief(f("AGENTPARTY")->AsLargeInt() == 0 || allow > 1 ||
                                    (allow == 1 && f("Veilingnr")->AsInteger() == -1));
}

// Inserts a row and fills in its first values. On false the row may still be in insert state:
// EditKbrief cancels it and rolls back. The window's letter type must be set before the call,
// since it decides which side gets the own number.
bool TQVaflevCommands::newLetter()
{
    TQuery *letters = m_trade->qryKBrieven;
    const auto f = [letters](const char *n) { return letters->FieldByName(QString::fromLatin1(n)); };
    letters->Insert();
    TIVBselectForm dialog(m_trade->Connection(), m_mainForm);
    const qint64 selector = selectorValue();
    const TAgentPartySelection chosen = SelectAgentPartyForNewLetter(dialog, selector);
    // No row to choose from is told to the user, and the text depends on whether the selector
    // named a party. Cancelling the dialog, just below, ends without a message.
    if (chosen.choice == TAgentPartyChoice::NoRow) {
        ShowError(selector > -1
                      ? QStringLiteral("Voor ") + selectorText() +
                            QStringLiteral(
                                " kunnen met de huidige instellingen geen koopbrieven worden toegevoegd "
                                "door de gebruiker (alleen via EDIbulb). Pas evt. de \"Koopbr. bewerken\" "
                                "optie In- en Verkoop instellingen (IVB tabel) aan.")
                      : QStringLiteral(
                            "Geen IVB met optie toevoegen koopbrieven gevonden. Controleer In- en Verkoop "
                            "instellingen IVB tabel"),
                  m_mainForm);
        return false;
    }
    if (chosen.choice == TAgentPartyChoice::Cancelled) return false;
    // A party in the main window's selector is stored as it is; only without one does the dialog's
    // answer supply AGENTPARTY.
    if (selector > -1) {
        f("AGENTPARTY")->SetAsLargeInt(selector);
        m_kbrief->SetIVBText(selectorText());
    } else {
        f("AGENTPARTY")->SetAsLargeInt(chosen.gln);
    }
    // The dialog's number decides here, whatever the selector held. Non-zero means an agent party,
    // and the -1 stored with it lets prepareExisting open the letter for editing later when
    // ALLOWEDITORDER is 1. Zero means a direct delivery.
    if (chosen.gln != 0) {
        m_kbrief->SetIVBText(chosen.name);
        f("Veilingnr")->SetAsInteger(-1);
    } else {
        m_kbrief->SetIVBText(QStringLiteral("Directe Levering"));
    }
    TPXRegistry *reg = m_reg ? m_reg : (RegForm ? RegForm->Reg : nullptr);
    const int tab = tabIndex();
    // The number is filled in unless the setting turns it off; without a registry it is filled in
    // too.
    if (!reg || reg->ReadBool(QStringLiteral("AutoInvulKBriefNr"), true))
        f("Koopbriefnr")->SetAsString(m_trade->NextKoopbriefNr(tab));
    bool ok = false;
    // ok becomes true only when the whole trimmed text is a number. " 1234 " gives 1234, while "12
    // 34", an empty text or a missing registry leaves it false, and 0 is stored below.
    const qint64 ownGln =
        reg ? reg->ReadString(QStringLiteral("GLN"), QString()).trimmed().toLongLong(&ok) : 0;
    // The own number goes on the own side: buyer of a purchase, seller of a sale. The document
    // type follows the same choice.
    if (m_kbrief->KbriefType() == kbtInkoop) {
        f("BUYER")->SetAsLargeInt(ok ? ownGln : 0);
        f("DOCUMENTTYPE")->SetAsString(QStringLiteral("231"));
    } else {
        f("SELLER")->SetAsLargeInt(ok ? ownGln : 0);
        f("DOCUMENTTYPE")->SetAsString(QStringLiteral("220"));
    }
    m_kbrief->ShowFirstPage();
    m_kbrief->SetAllowEditKoopbrief(true);
    return true;
}

// Runs once the row is filled or read, since it looks at its fields. A new letter has both number
// and date open. On an existing one the number opens only with the setting on, which is off by
// default, and MSGDATETIME still empty; the date is locked when there is an agent party.
void TQVaflevCommands::setEditRules(bool isNew)
{
    TQuery *letters = m_trade->qryKBrieven;
    TPXRegistry *reg = m_reg ? m_reg : (RegForm ? RegForm->Reg : nullptr);
    const bool numberEditable =
        isNew || ((reg && reg->ReadBool(QStringLiteral("AllowKBriefNrChange"), false)) &&
                  letters->FieldByName(QStringLiteral("MSGDATETIME"))->IsNull());
    const bool dateReadOnly = !isNew && letters->FieldByName(QStringLiteral("AGENTPARTY"))->AsLargeInt() > 0;
    m_kbrief->SetHeaderEditRules(numberEditable, dateReadOnly);
}

// Shows the window until the letter is stored, the user leaves it, or the transaction has ended.
// After a refused store the window comes up again with the same pending row, so nothing has to be
// typed twice. False leaves the cleaning up to EditKbrief.
bool TQVaflevCommands::showAndStore()
{
    TQuery *letters = m_trade->qryKBrieven;
    TFbTransaction &tr = m_kbrief->EditKbriefFDTransaction();
    for (;;) {
        if (m_kbrief->ShowModalForm() != mrOk) return false;
        try {
            m_kbrief->CheckOpenedLetter();
            // The letter is posted before its lots, which point to it by ID_KOOPBRIEF. One commit
            // then stores both.
            PostPending(letters);
            PostPending(m_trade->qryKBpartijen);
            tr.commit();
            return true;
        } catch (const EAbort &) {
            // Refused with its own message; the letter and the transaction stay for another try.
        } catch (const EQuivaneError &e) {
            ShowError(e.message(), m_mainForm);
        }
        // A failure can have ended the transaction as well. Another round would have nothing to
        // post into, so the loop gives up.
        if (!tr.isActive()) return false;
    }
}

// Each pass shows the window once, and a request to return to the notes tab starts another. A pass
// moves the letters query into the window's transaction and ends by putting it back on
// auto-commit, stored or not. Only the first pass can make a letter; later ones edit the current
// one.
void TQVaflevCommands::EditKbrief(bool NewKbrief)
{
    TQuery *letters = m_trade->qryKBrieven;
    TKbriefForm &kb = *m_kbrief;
    TFbTransaction &tr = kb.EditKbriefFDTransaction();
    // Editing needs a letter.
    if (!NewKbrief && (!letters->Active() || letters->IsEmpty())) return;
    // The views stop following the letters while the window is open.
    suspendViews(true);
    // Also covers the early returns further down, for a letter that was not made and for a lost
    // connection.
    const auto resume = qScopeGuard([this] { suspendViews(false); });
    // The letter to find again when editing ends without storing.
    const QVariant rememberedId = letters->Active() && !letters->IsEmpty()
                                      ? letters->FieldByName(QStringLiteral("ID"))->Value()
                                      : QVariant();
    bool firstPass = true;
    do {
        bool stored = false;
        // When a new letter comes back from a note, the second pass has firstPass false and edits
        // the stored letter instead of inserting another.
        const bool isNew = NewKbrief && firstPass;
        try {
            // The window opens on the general tab, or on the notes tab when it comes back from a note.
            kb.ShowFirstPage(kb.DoReopenNotaTabsheet());
            // The request has just chosen the tab and is also the loop's condition. Left set, it
            // would open the window again after this pass without a new request.
            kb.SetDoReopenNotaTabsheet(false);
            // The letters in the window's own transaction; the letter as it is stored now.
            letters->SetTransaction(&tr);
            if (!tr.isActive()) tr.start();
            if (!isNew) letters->RefreshRecord();
            // Purchase or sale by the main window's tab.
            kb.SetKbriefType(tabIndex() == 1 ? kbtInkoop : kbtVerkoop);
            if (!isNew) {
                // An existing letter: its agent party and whether it may be edited.
                prepareExisting();
            } else if (!newLetter()) {
                // A new letter that could not be made: everything undone.
                if (letters->State() == TDataSetState::dsInsert) letters->Cancel();
                // The insert is cancelled before the rollback, and the query goes back to
                // auto-commit before it is read again. The return skips the common ending below,
                // so this branch has to do that work itself.
                if (tr.isActive()) tr.rollback();
                letters->UseAutoCommit();
                letters->Refresh();
                return;
            }
            // What may be edited, for a new or an existing letter.
            setEditRules(isNew);
            // Show the window; OK stores the letter.
            stored = showAndStore();
        } catch (const EAbort &) {
            // An abort shows no message here. Dropping the request makes this the last pass, while
            // the ending below still undoes the edit.
            kb.SetDoReopenNotaTabsheet(false);
        } catch (const EQuivaneError &e) {
            ShowError(e.message(), m_mainForm);
            kb.SetDoReopenNotaTabsheet(false);
        }
        firstPass = false;
        kb.SetKBrieven_or_partijen_changed(false);
        if (stored) kb.FormClose();
        if (!stored) {
            // What is pending is cancelled before the rollback, so no half-made row is left in the
            // queries. Clearing the request ends the loop, because without a stored letter there
            // is nothing to return to.
            kb.CancelPendingEdits();
            CancelPending(letters);
            CancelPending(m_trade->qryKBpartijen);
            if (tr.isActive()) tr.rollback();
            kb.SetDoReopenNotaTabsheet(false);
        }
        // Back to auto-commit; the letters, their lots and notes read again. A letter left
        // without storing changed nothing of the others: only it is read again (what the rollback
        // undid of it).
        letters->UseAutoCommit();
        // A lost connection closed them; they open again with the database.
        if (!letters->Active()) return;
        // An abandoned new letter has no stored row to read again, so it needs the full refresh
        // just as a stored one does. The Locate below then returns to the letter that was current
        // at the start.
        if (stored || isNew)
            letters->Refresh();
        else
            letters->RefreshRecord();
        if (!stored && rememberedId.isValid()) letters->Locate(QStringLiteral("ID"), rememberedId);
        if (m_trade->qryKBpartijen->Active()) m_trade->qryKBpartijen->Refresh();
        if (m_trade->qryKBriefNotas->Active()) m_trade->qryKBriefNotas->Refresh();
        if (stored && kb.DoReopenNotaTabsheet()) NewKbrief = false;
    } while (kb.DoReopenNotaTabsheet());
}

// Tries the given path first and, if the user agrees, fetches the file and tries once more. The
// second try builds its path from the letter as read again, because the file name may only be
// known after the fetch. An empty path leads straight to the question.
void TQVaflevCommands::GetKoopbriefPDF(const QString &aPDF_FileName)
{
    // A PDF already here is opened.
    if (isPdfFile(aPDF_FileName)) {
        openDocument(aPDF_FileName);
        return;
    }
    // Else ask to fetch it from the IVB server.
    if (MessageDlg(QStringLiteral("PDF bestand (nog) niet op uw PC.\r\nOphalen van IVB server?"),
                   TMsgDlgType::mtConfirmation, mbOK | mbCancel, mbOK, m_mainForm) != mrOk)
        return;
    TQuery *letters = m_trade->qryKBrieven;
    // The main window waits while fetching.
    if (m_mainForm) m_mainForm->setEnabled(false);
    suspendViews(true);
    // Frees the grids and the window again however the function ends, an exception from the fetch
    // included.
    const auto restore = qScopeGuard([this] {
        suspendViews(false);
        if (m_mainForm) m_mainForm->setEnabled(true);
    });
    // Fetch the PDF, then read the letter again for its file name.
    // The exchange module's fetch.
    IKoopbriefFetcher *fetcher = m_trade->ExchangeLinks.KoopbriefFetcher;
    // Without a fetcher or a current letter nothing is fetched, and the code goes on to look for
    // the file all the same.
    if (fetcher && letters->Active() && !letters->IsEmpty()) {
        const auto f = [letters](const char *n) { return letters->FieldByName(QString::fromLatin1(n)); };
        fetcher->FetchKoopbrief(f("AGENTPARTY")->AsLargeInt(), f("ID_QVMASTER")->AsInteger(),
                                f("Koopbriefnr")->AsString(), tabIndex() == 1, f("ID")->AsLargeInt());
        // Holds this thread for half a second, then lets waiting events run. These may change the
        // query's state, which is why it is read again only in browse state: a row being edited is
        // left alone.
        QThread::msleep(500);
        QCoreApplication::processEvents();
        if (letters->State() == TDataSetState::dsBrowse) letters->Refresh();
    }
    // Open the fetched file, or say it is not there.
    const QString fileName = letters->Active() && !letters->IsEmpty()
                                 ? letters->FieldByName(QStringLiteral("PDF_FILENAME"))->AsString()
                                 : QString();
    // Built again from the current row. A missing agent or file name gives an empty path, which
    // isPdfFile refuses, so the user gets the message below.
    const QString path =
        letters->Active() && !letters->IsEmpty()
            ? OrderAttachmentPath(OrderAttachmentsFolder,
                                  letters->FieldByName(QStringLiteral("AGENTNAME"))->AsString(), fileName)
            : QString();
    if (isPdfFile(path))
        openDocument(path);
    else
        ShowMessage(QStringLiteral("Bestand ") + fileName + QStringLiteral(" niet in bericht/niet gevonden."),
                    m_mainForm);
}

// Runs one print job with the letter queries open and the wait cursor on. A transaction that was
// running already is used and left running; only one started here is rolled back.
void TQVaflevCommands::withLetterQueries(const std::function<void()> &print)
{
    TKbriefForm &kb = *m_kbrief;
    TFbTransaction &tr = kb.EditKbriefFDTransaction();
    const bool started = !tr.isActive();
    if (started) tr.start();
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    // Set up before the queries open, so a failure while opening them also closes them and
    // restores the cursor. The queries close before the rollback ends the transaction they read
    // in.
    const auto done = qScopeGuard([&] {
        QGuiApplication::restoreOverrideCursor();
        kb.CloseLetterQueries();
        // Printing changes nothing of the letters: what the job read is let go.
        if (started && tr.isActive()) tr.rollback();
    });
    kb.OpenLetterQueries();
    print();
}

// Gets an ID by focusing the row and reading the letters query, relying on the query to follow the
// focus. The current letter therefore changes: with rows 2 and 5 selected in that order, the query
// ends on the letter of row 5. A row that refuses the focus is left out.
QList<qint64> TQVaflevCommands::selectedLetterIds() const
{
    QList<qint64> ids;
    TGridView *view = m_mainForm ? m_mainForm->KbrievencxGridDBBandedTableView1 : nullptr;
    if (!view) return ids;
    for (int row : view->selectedRows())
        if (view->setFocusedRow(row))
            ids << m_trade->qryKBrieven->FieldByName(QStringLiteral("ID"))->AsLargeInt();
    return ids;
}

void TQVaflevCommands::PrintLetterSeries(bool packingLists, const QList<qint64> &letterIds)
{
    if (letterIds.isEmpty()) {
        ShowMessage(
            QStringLiteral("Geen kooprieven geselecteerd,\r\nselecteer eerst de te printen koopbrieven."));
        return;
    }
    TKbriefForm &kb = *m_kbrief;
    TQuery *letters = m_trade->qryKBrieven;
    // Tells the trade module that a series is running. The guard resets it when the job is broken
    // off or throws too.
    m_trade->PrintingSeriesKBrieven = true;
    const auto clear = qScopeGuard([this] { m_trade->PrintingSeriesKBrieven = false; });
    withLetterQueries([&] {
        QWidget *button = kb.PrintPreviewButton(packingLists ? TKbriefReportKind::krkPackingList
                                                             : TKbriefReportKind::krkLetter);
        for (int i = 0; i < letterIds.size(); ++i) {
            // The report prints the current letter, so the query is moved first. An ID no longer
            // in the list is passed over.
            if (!letters->Locate(QStringLiteral("ID"), letterIds[i])) continue;
            kb.SetKbriefType(tabIndex() == 1 ? kbtInkoop : kbtVerkoop);
            // The last two arguments mark the first and last place in the series: three letters
            // give true/false, false/false and false/true, and a single letter gives true/true. A
            // false result ends the whole series, and the guards still clean up.
            if (!kb.PrintPreviewDesignReport(button, true, i == 0, i == letterIds.size() - 1)) return;
        }
    });
}

// A letter with an agent party has its PDF among the attachments, so that file is opened or
// fetched. One without is shown as a report preview. A given control sets where that appears;
// otherwise the letter's print button is the origin and the position is passed as -1, -1.
void TQVaflevCommands::OpenLetterPdf(QWidget *control)
{
    TQuery *letters = m_trade->qryKBrieven;
    if (!letters->Active() || letters->IsEmpty()) return;
    if (letters->FieldByName(QStringLiteral("AGENTPARTY"))->AsLargeInt() != 0) {
        GetKoopbriefPDF(OrderAttachmentPath(
            OrderAttachmentsFolder, letters->FieldByName(QStringLiteral("AGENTNAME"))->AsString(),
            letters->FieldByName(QStringLiteral("PDF_FILENAME"))->AsString()));
        return;
    }
    TKbriefForm &kb = *m_kbrief;
    kb.SetKbriefType(tabIndex() == 1 ? kbtInkoop : kbtVerkoop);
    QWidget *origin = control ? control : kb.PrintPreviewButton(TKbriefReportKind::krkLetter);
    const QPoint at = control ? control->mapToGlobal(QPoint(0, 0)) : QPoint(-1, -1);
    withLetterQueries([&] { kb.PrintPreviewDesignReport(origin, false, false, false, at.x(), at.y()); });
}

// --- copy, delete and move of letters

QList<qint64> TQVaflevCommands::selectedOrFocusedLetterIds() const
{
    QList<qint64> ids = selectedLetterIds();
    TQuery *letters = m_trade->qryKBrieven;
    // With no rows selected, the letter the query stands on is the one meant.
    if (ids.isEmpty() && letters->Active() && !letters->IsEmpty())
        ids << letters->FieldByName(QStringLiteral("ID"))->AsLargeInt();
    return ids;
}

// A negative result means no copy was made, and nothing changes. Otherwise the list is read again
// to bring in the new letter, which is then opened as an existing one.
void TQVaflevCommands::CopyKbrief()
{
    const qint64 newId = CopyKoopBrief(*m_trade, tabIndex());
    if (newId < 0) return;
    TQuery *letters = m_trade->qryKBrieven;
    letters->Refresh();
    if (m_trade->qryKBpartijen->Active()) m_trade->qryKBpartijen->Refresh();
    // The copy need not be in the list now shown, and editing whichever row happens to be current
    // would hit the wrong letter.
    if (!letters->Locate(QStringLiteral("ID"), QVariant::fromValue<qlonglong>(newId))) return;
    QCoreApplication::processEvents();
    EditKbrief(false);
}

// False means nothing was deleted: an empty list, or the question not answered with yes, where No
// is the default. Database errors are not caught here and reach the caller.
bool TQVaflevCommands::DeleteKbrieven(const QList<qint64> &letterIds)
{
    if (letterIds.isEmpty()) return false;
    if (MessageDlg(
            QStringLiteral("Geselecteerde koopbrieven incl. alle gekoppelde levernota\"s verwijderen?"),
            TMsgDlgType::mtConfirmation, mbYes | mbNo, mbNo, m_mainForm) != mrYes)
        return false;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    const auto restore = qScopeGuard([] { QGuiApplication::restoreOverrideCursor(); });
    TQuery *letters = m_trade->qryKBrieven;
    TFbConnection &conn = letters->Connection();
    {
        // The letters go with their lots, delivered lots and package lines (the schema's cascades);
        // their notes go when no delivered lot of another letter keeps them.
        TFbTransactionScope scope(conn);
        TFbTransaction &tr = scope.transaction();
        TFbStatement notesOf(conn);
        notesOf.prepare(tr, QStringLiteral("SELECT DISTINCT LP.ID_LEVNOTAS FROM LEVPARTIJEN LP "
                                           "JOIN KBPARTIJEN P ON P.ID = LP.ID_KBPARTIJEN "
                                           "WHERE P.ID_KOOPBRIEF = :ID"));
        TFbStatement letter(conn);
        letter.prepare(tr, QStringLiteral("DELETE FROM KBRIEVEN WHERE ID = :ID"));
        QList<qint64> notes;
        // A letter's notes are looked up before it is deleted, since the link runs through its
        // delivered lots and these go with it. The contains test keeps a note shared by several
        // letters in the list once.
        for (qint64 id : letterIds) {
            notesOf.setParam(QStringLiteral("ID"), QVariant::fromValue<qlonglong>(id));
            notesOf.execute(tr);
            while (notesOf.fetch())
                if (!notes.contains(notesOf.value(0).toLongLong())) notes << notesOf.value(0).toLongLong();
            letter.setParam(QStringLiteral("ID"), QVariant::fromValue<qlonglong>(id));
            letter.execute(tr);
        }
        TFbStatement emptied(conn);
        emptied.prepare(tr, QStringLiteral("DELETE FROM LEVNOTAS N WHERE N.ID = :ID AND NOT EXISTS "
                                           "(SELECT 1 FROM LEVPARTIJEN LP WHERE LP.ID_LEVNOTAS = N.ID)"));
        // Notes are judged only after the last letter has gone. Suppose letters 10 and 11 both had
        // lots on note 7: neither keeps it any longer, so it is deleted. If letter 12 also has a
        // lot on it, NOT EXISTS fails and the note stays.
        for (qint64 id : notes) {
            emptied.setParam(QStringLiteral("ID"), QVariant::fromValue<qlonglong>(id));
            emptied.execute(tr);
        }
        // One commit covers letters and notes, so no note is left behind by a half-finished run.
        scope.commit();
    }
    letters->Refresh();
    if (m_trade->qryKBpartijen->Active()) m_trade->qryKBpartijen->Refresh();
    if (m_trade->qryKBriefNotas->Active()) m_trade->qryKBriefNotas->Refresh();
    // The selected rows belonged to letters that are gone.
    if (m_mainForm && m_mainForm->KbrievencxGridDBBandedTableView1)
        m_mainForm->KbrievencxGridDBBandedTableView1->clearSelection();
    return true;
}

void TQVaflevCommands::MoveKbrieven(const QList<qint64> &letterIds)
{
    // The list first; no list chosen (cancelled, or no other list) moves nothing.
    const std::optional<int> list = ChooseList ? ChooseList() : TSchedLijstSelectForm::ChooseList(m_mainForm);
    if (!list) return;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    const auto restore = qScopeGuard([] { QGuiApplication::restoreOverrideCursor(); });
    if (letterIds.isEmpty()) {
        ShowMessage(QStringLiteral(
                        "Geen koopbrieven geselecteerd,\r\nselecteer eerst de te verplaatsen koopbrieven."),
                    m_mainForm);
        return;
    }
    TQuery *letters = m_trade->qryKBrieven;
    TFbConnection &conn = letters->Connection();
    try {
        // All letters of the run move, or none.
        TFbTransactionScope scope(conn);
        TFbTransaction &tr = scope.transaction();
        TFbStatement move(conn);
        move.prepare(tr, QStringLiteral("UPDATE KBRIEVEN SET ID_QVMASTER = :LIST WHERE ID = :ID"));
        // Set once for the whole run; in the loop only the ID changes.
        move.setParam(QStringLiteral("LIST"), *list);
        for (qint64 id : letterIds) {
            move.setParam(QStringLiteral("ID"), QVariant::fromValue<qlonglong>(id));
            move.execute(tr);
        }
        scope.commit();
    } catch (const EFbError &e) {
        // A clash on IDX_KBRIEVEN means that the other list already has a letter with the same
        // number, and the user is told so. Other database errors get the general text. The code
        // then goes on to the refresh below, as after a successful move.
        ShowError(
            e.isUniqueViolation() &&
                    e.constraintName().compare(QLatin1String("IDX_KBRIEVEN"), Qt::CaseInsensitive) == 0
                ? QStringLiteral("Kan koopbrieven niet verplaatsen, er bestaan reeds\r\nkoopbrieven met "
                                 "dezelfde nummers in de andere lijst.")
                : QStringLiteral("Fout bij verplaatsten koopbrieven."),
            m_mainForm);
    }
    // Moved letters leave the shown list.
    letters->Refresh();
    if (m_trade->qryKBpartijen->Active()) m_trade->qryKBpartijen->Refresh();
    if (m_mainForm && m_mainForm->KbrievencxGridDBBandedTableView1)
        m_mainForm->KbrievencxGridDBBandedTableView1->clearSelection();
}

// Only the first two commands are tested by name; what remains is the copy of all lots, as
// RunCommand sends no others here.
void TQVaflevCommands::copyToClipboard(TQVaflevCommand command)
{
    if (!m_mainForm) return;
    TGridView *view = command == TQVaflevCommand::CopyLettersToClipboard
                          ? m_mainForm->KbrievencxGridDBBandedTableView1
                      : command == TQVaflevCommand::CopyLetterLotsToClipboard
                          ? m_mainForm->KBpartijencxGrid
                          : m_mainForm->KbrievencxGridDBBandedTableView2;
    if (view) CopyGridViewToClipboard(*view);
}

// Without a page the whole settings window is shown, with a page one of its code tables. Anything
// but OK stops here. After OK the trade module is told in both cases, but the selector and the
// letters are read again only for the whole window.
void TQVaflevCommands::ShowTradeSettings(QWidget *page)
{
    if (!AflOptForm) return;
    if (AflOptForm->ShowModalOnPage(page) != mrOk) return;
    m_trade->AnnounceTradeSettingsChanged();
    if (page) return;
    // The agent parties may have changed: the selector and the letters follow.
    if (m_mainForm) RefillIVBselecxImageComboBox(*m_mainForm, *m_trade);
    if (m_trade->qryKBrieven->Active()) m_trade->qryKBrieven->Refresh();
}

void RefillIVBselecxImageComboBox(TQuivaneMainForm &main, TAflevDMod &trade)
{
    QComboBox *box = main.IVBselectcxImageComboBox;
    if (!box) return;
    // Read before the list is filled again, because filling can change the current entry.
    const qint64 chosen = main.IVBselectValue();
    {
        // Filling the box changes its index along the way. With the signals blocked, that is not
        // taken for a choice by the user.
        const QSignalBlocker block(box);
        FillIVBselecxImageComboBox(trade, true, true, box);
    }
    bool present = false;
    for (int i = 0; i < box->count() && !present; ++i)
        present = box->itemData(i).toLongLong() == chosen;
    // A party that is no longer in the list gives way to -1, no party: with 5 chosen and only 0
    // and 7 left, the selector goes to -1. This runs after the blocker has ended, so the box can
    // signal the change.
    main.SetIVBselectValue(present ? chosen : -1);
}

// Gives null when the main window, trade module or letter window is missing, so it must run after
// they are made. The caller has to keep the result, since destroying it unbinds the commands.
std::unique_ptr<QObject> BindQVaflevCommands()
{
    if (!QuivaneMainForm || !AflevDMod || !KbriefForm) return nullptr;
    return std::make_unique<TQVaflevCommands>(*AflevDMod, *KbriefForm, QuivaneMainForm);
}
