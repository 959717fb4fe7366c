#pragma once
// The note overview "Leveringsnotas": every delivery and receipt note of the
// database with its totals, its delivered lots and their package lines in a
// three-level grid, and a page of all delivered lots. Only the four invoice
// check boxes and the type of a note can be changed here; any note opens in
// the note window.

#include <QByteArray>
#include <QDialog>
#include <QList>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QAbstractItemModel;
class QAction;
class QMenu;
class QTabWidget;
class QToolBar;
class TAflevDMod;
class TBackgroundRead;
class TDataSet;
class TDataSetModel;
class TDataSource;
class TFbConnection;
class TGridRowIndex;
class TGridView;
class TNotaListTotals;
struct TNotaTotalsFields;
struct TNotaTotalsSettings;
class TQuery;
struct TGridSummaryDef;
class TQuivaneMainForm;

// The note ShowModalNotaForm is asked to open.
struct TNotaToOpen
{
    qint64 NotaID = -1;
    int QVMASTERID = 0;
    qint64 BUYER = 0, AGENT = 0, SELLER = 0;
};

class TNotasForm : public QDialog
{
    Q_OBJECT
public:
    // trade: the module whose note window opens the notes (default the program's).
    explicit TNotasForm(TFbConnection &connection, TAflevDMod *trade = nullptr, QWidget *parent = nullptr);
    ~TNotasForm() override;

    TQuery *LevNotasFDQuery = nullptr;
    // The statements of an expanded note's lots and of an expanded lot's lines (:ID the note's or
    // the lot's); each expanded row reads them in a query of its own.
    TQuery *LevPartijenFDQuery = nullptr;
    TQuery *LevPartijRegelsFDQuery = nullptr;
    TQuery *AllPartijenFDQuery = nullptr;
    TDataSource *dsLevNotas = nullptr;
    TDataSource *dsAllPartijen = nullptr;

    // The layouts as designed, for "Std.layout".
    QByteArray DefaultNotasTabelLayout, DefaultNotaPartijenTabelLayout, DefaultPartijenTabelLayout;

    QToolBar *ToolBar = nullptr;
    QAction *FirstAction = nullptr, *PriorAction = nullptr, *NextAction = nullptr, *LastAction = nullptr,
            *RefreshAction = nullptr;
    QAction *ToggleGroupAction = nullptr; // "Klap geselecteerde groep uit"
    QAction *ExpandAllAction = nullptr;   // "Klap alle groepen uit"
    QAction *CollapseAllAction = nullptr; // "Klap alle groepen in"
    QAction *StdLayoutAction = nullptr;   // "Std.layout"
    QAction *BewerkNotaAction = nullptr;  // "Bewerk nota"
    QAction *SluitenAction = nullptr;     // "&Sluiten"
    QTabWidget *PageControl1 = nullptr;
    QWidget *NotasTabSheet = nullptr;    // "Notas-Partijen-Partijregels"
    QWidget *PartijenTabSheet = nullptr; // "Notapartijen"
    TGridView *NotascxGrid = nullptr;    // notes, with the delivered lots and package lines as details
    TGridView *PartijencxGrid = nullptr; // all delivered lots
    QMenu *NotasPopupMenu = nullptr;
    QMenu *PartijenPopupMenu = nullptr;
    QAction *BewerkNotaItem = nullptr;   // "Bewerk nota" (Ctrl+N)
    QAction *CopyNotasItem = nullptr;    // "Kopieer naar Clipboard" (Ctrl+C), notes
    QAction *CopyPartijenItem = nullptr; // "Kopieer naar Clipboard" (Ctrl+C), lots page

    // Opens the notes and the lots page's queries (runs when shown).
    void FormShow();
    // Posts a pending edit of a note and closes the queries (runs when closed); false when the
    // edit could not be posted (the error was shown).
    bool FormClose();
    void OpenTables();
    void CloseTables();

    // The note of the focused row of the active page; false when there is none.
    bool FocusedNota(TNotaToOpen &nota) const;
    // The note of that ID as the overview holds it; false when it is not there.
    bool NotaOfID(qint64 id, TNotaToOpen &nota) const;
    // Opens the note in the note window (type -1: no type check); the overview is not re-read.
    void OpenNota(const TNotaToOpen &nota);
    void BewerkNota();

    // On the grid of the active page.
    void ToggleFocused();
    void ExpandAll();
    void CollapseAll();
    void RestoreStdLayout();
    // Every row of the notes level, or of the lots page, as tab-separated text on the clipboard.
    void CopyNotasToClipboard();
    void CopyPartijenToClipboard();

    // The view of the delivered-lots level whose layout is stored and applied to every
    // expanded note's lots.
    TGridView *NotaPartijenLevel() const { return m_lotLevel; }
    // The notes' totals: read for the rows the grid shows or the current record; EnsureAll() reads
    // those of every note.
    TNotaListTotals &NoteTotals() const { return *m_noteTotals; }

    // What tests put in place of the screen.
    struct TTestSeams
    {
        // Shows the window modally; null: exec.
        std::function<int(TNotasForm &form)> ShowModal;
        // Opens a note; null: ShowModalNotaForm of the module.
        std::function<int(TAflevDMod &trade, const TNotaToOpen &nota)> OpenNotaForm;
    };
    static TTestSeams TestSeams;
    // Shows the window modally / opens a note (through TestSeams when set).
    static int ShowModal(TNotasForm &form);
    static int OpenNotaForm(TAflevDMod &trade, const TNotaToOpen &nota);

protected:
    void showEvent(QShowEvent *event) override;
    void done(int result) override;

private:
    void createDataSets();
    void createControls();
    void bindLotsPage();
    void onDetailExpanded(TGridView *lots, qint64 notaID);
    void takeLotLevelLayout();
    TGridView *activeGrid() const;
    // The lots page's footer: its count read apart in SQL, so that the rows come in windows.
    std::optional<std::vector<QVariant>> lotsFooter(const QList<TGridSummaryDef> &summaries);

    TFbConnection *m_connection;
    TAflevDMod *m_trade;
    TNotaListTotals *m_noteTotals = nullptr; // the notes' totals, read as the rows are shown
    TDataSetModel *m_notesModel = nullptr;
    QAbstractItemModel *m_notesView = nullptr; // the notes as the grid sees them (type as 0 or 1)
    TDataSetModel *m_allLotsModel = nullptr;
    TGridView *m_lotLevel = nullptr; // not shown: holds the delivered-lots level's layout
    std::unique_ptr<TNotaTotalsFields> m_totals;
    std::unique_ptr<TNotaTotalsSettings> m_totalsSettings;
    bool m_showing = false;
    std::unique_ptr<TBackgroundRead> m_lotsCountRead; // the lots page's count while it is read
    std::optional<qint64> m_lotsCount;                // the count read for the open lots query
};

// The overview, made once at start-up.
extern TNotasForm *NotasForm;
std::unique_ptr<TNotasForm> CreateNotasForm();

// Binds the main window's "&Nota's" (the overview) and the double click in its notes view (the
// focused note with the letter's list, type and parties); destroying the result unbinds them.
std::unique_ptr<QObject> BindNotasCommands(TQuivaneMainForm &form, TAflevDMod &trade);
