#pragma once
// The cultivar table "Cultivar gegevens tabel": one read-only row per size
// record with the data of its cultivar, for the cultivars the editor's
// filters pass, in a banded grid the user groups, sorts, summarises and
// prints.

#include <QByteArray>
#include <QDialog>
#include <QList>
#include <QString>
#include <QVariant>
#include <utility>

class QAction;
class QMenu;
class QToolBar;
class TCdataForm;
class TDBNavigator;
class TDataSetModel;
class TDMod;
class TGridReportLink;
class TGridView;
class TPXRegistry;

// The editor's filters the table follows.
struct TCdataTableFilter
{
    int Hoofdgroep = 0;          // main group; 0: all
    bool AlleenVoorraad = false; // the stored setting CdataAlleenVoorraad
    bool AlleenActief = false;
    int SelectCodeID = 0; // 0: none
};

// The table's statement: the standard text with the filter's conditions, and
// the values bound to them.
struct TCdataTableSQL
{
    QString SQL;
    QList<std::pair<QString, QVariant>> Params;
};

class TCdataTableRules
{
public:
    // The standard SQL, and when the filter sets conditions " where " with
    // them joined by " AND "; the main group and the select code are bound.
    static TCdataTableSQL BuildSQL(const QString &stdSQL, const TCdataTableFilter &filter);
    // The filter as the editor's controls and the stored stock-only choice give it
    // (no editor: no main group, select code or active-only condition).
    static TCdataTableFilter EditorFilter(const TCdataForm *editor, TPXRegistry &settings);
};

class TCdataTableForm : public QDialog
{
    Q_OBJECT
public:
    explicit TCdataTableForm(QWidget *owner = nullptr);
    ~TCdataTableForm() override;

    static inline const QString LayoutName = QStringLiteral("CdataFlat");
    static inline const QString ReportLinkName = QStringLiteral("CultivartabelSettings");

    // The filter applied when the window is shown; by default the open editor's.
    void SetFilter(const TCdataTableFilter &filter);

    QToolBar *LayoutToolBar = nullptr;
    QAction *KlapUitAction = nullptr;
    QAction *KlapInAction = nullptr;
    QAction *FitKolommenAction = nullptr;
    QAction *StdLayoutAction = nullptr;
    QAction *PrintTabelAction = nullptr;
    QAction *StdReportLinkAction = nullptr;
    TDBNavigator *Navigator = nullptr;
    TGridView *CdataTableGrid = nullptr;
    TDataSetModel *CdataTableModel = nullptr;
    QMenu *PopupMenu = nullptr;
    TGridReportLink *ReportLink = nullptr;
    // The grid's design layout, from creation to destruction.
    QByteArray DefaultLayout3;

    void FormShow();
    void FormClose();
    // Expands or collapses every group at all levels and goes to the first row.
    void ExpandAll(bool expand);
    // Every shown column as wide as its caption and shown texts.
    void FitColumns();
    void ResetLayout();
    void PrintTable();
    void ResetReportLink();
    void CopyToClipboard();

protected:
    void showEvent(QShowEvent *event) override;
    void done(int result) override;

private:
    TDMod *m_mod;
    TCdataTableFilter m_filter;
    bool m_filterSet = false;
    bool m_shown = false;
};

// Opens the table modally from the editor, on its filters.
void ShowCdataTableForm(const TCdataForm &editor);
