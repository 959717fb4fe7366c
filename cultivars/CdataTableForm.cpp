/*
 * Shows a read-only, banded grid with one row per size record, read from the data module's
 * CsizesIBCQuery and narrowed by the cultivar editor's filters. The constructor turns the column
 * table into grid definitions and brings back the stored layouts, but reads no rows. The first
 * show runs FormShow, which builds the statement through TCdataTableRules and opens the query.
 * Ending the dialog runs FormClose, which stores the grid layout and closes the query; the
 * destructor stores the report layout. The query belongs to the data module, so its SQL and open
 * state outlive this window.
 */
#include "cultivars/CdataTableForm.h"

#include "components/PXReg.h"
#include "components/PXUTIL32.h"
#include "core/QVglobal.h"
#include "core/QVglobalDmodRoutines.h"
#include "core/RegForm.h"
#include "cultivars/BROEIDm.h"
#include "cultivars/CdataForm.h"
#include "cultivars/CultivarCombos.h"
#include "platform/base/Errors.h"
#include "platform/dataset/DataSetModel.h"
#include "platform/dataset/DataSource.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/Query.h"
#include "platform/dbctrl/DBGridLink.h"
#include "platform/dbctrl/DBNavigator.h"
#include "platform/grid/GridView.h"
#include "platform/grid/GridViewModel.h"
#include "platform/report/GridReportLink.h"
#include "platform/ui/Guard.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMenu>
#include <QScopeGuard>
#include <QToolBar>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

namespace {

// The bands in the order they show.
enum TBand
{
    // Each value is the index of its entry in kBands, so a band added, removed or moved here needs
    // the same change there.
    bProduct,
    bKenmerken,
    bBolmaat,
    bSorteer,
    bBroeierij,
    bGrond,
    bWater,
    bIjs,
    bLocaties,
    bBollenteelt,
    bPlantgegevens,
    bLocatiesPlantgoed
};

// clang-format off
const TGridBandDef kBands[] = {
    {.caption = "Product gegevens"},
    {.caption = "Kenmerken"},
    {.caption = "Bolmaat"},
    {.caption = "Sorteerkenmerken bloemen"},
    {.caption = "Broeierij"},
    {.caption = "Broeigegevens grond"},
    {.caption = "Broeigegevens water"},
    {.caption = "Broeigegevens ijstulpen"},
    {.caption = "Locaties broeierij"},
    {.caption = "Bollenteelt plantgoed"},
    {.caption = "Bollen plantgegevens"},
    {.caption = "Locaties bollen plantgoed"},
};

const QString kCountFormat = QStringLiteral(" 0 maat partijen");
const QString kSumFormat = QStringLiteral("totaal 0");
const QString kAverageFormat = QStringLiteral(",0.00");
// clang-format on

struct TColumnSpec
{
    // Name of the dataset field; the grid's columns are also looked up by it, as in
    // column("Hoofdgroep").
    QString field;
    // A TBand value, or -1 for a column outside the bands.
    int band;
    // Empty takes the label of the dataset field, filled in by the window's constructor.
    QString caption = {};
    // An ImageCombo column gets its items in the constructor, after the grid has its definition.
    TGridEditor editor = TGridEditor::Text;
    bool visible = true;
    QString hint = {};
};

// The forcing columns of one medium: "" soil, "_w" water.
void addForcing(std::vector<TColumnSpec> &cols, int band, const QString &suffix)
{
    // Adds 20 columns: this one, 3 stems times 5 numbers, and the 4 at the end. The suffix always
    // comes last, so stem "Dk_p", number 3 and "_w" give "Dk_p3_w".
    cols.push_back({QStringLiteral("DnaG20") + suffix, band});
    for (const char *stem : {"Dk_p", "Minpld_p", "Kd_p"})
        for (int p = 1; p <= 5; ++p)
            cols.push_back({QLatin1String(stem) + QString::number(p) + suffix, band});
    cols.push_back({QStringLiteral("Oogstdagen") + suffix, band});
    cols.push_back({QStringLiteral("Oogstverdeling") + suffix, band, {}, TGridEditor::ImageCombo});
    cols.push_back({QStringLiteral("Npertray") + suffix, band});
    cols.push_back({QStringLiteral("Kostprijs") + suffix, band});
}

const std::vector<TColumnSpec> &columnSpecs()
{
    // Built on the first call and kept for the life of the program; callers get a reference to the
    // same list.
    static const std::vector<TColumnSpec> cols = [] {
        std::vector<TColumnSpec> c;
        for (const char *f : {"Productnaam", "Productcode", "BOLPRODUCTCODE", "Source"})
            c.push_back({QLatin1String(f), bProduct});
        c.push_back({QStringLiteral("ProductType"), bProduct, {}, TGridEditor::ImageCombo});
        c.push_back({QStringLiteral("Hoofdgroep"), bProduct, {}, TGridEditor::ImageCombo});
        for (const char *f : {"CertifNr", "Klasse", "Land", "Landcode", "CDATAremarks", "CDATAstatus"})
            c.push_back({QLatin1String(f), bProduct});
        c.push_back({QStringLiteral("CDATAactive"), bProduct, {}, TGridEditor::CheckBox});
        c.push_back({QStringLiteral("Blad"),
                     bKenmerken,
                     {},
                     TGridEditor::Text,
                     true,
                     QStringLiteral("(n)iet, (v)eel of (w)einig")});
        c.push_back({QStringLiteral("KLEUR"), bKenmerken});
        for (const char *f : {"SIZENAME", "SIZECODE", "Nperbox", "CSIZESremarks"})
            c.push_back({QLatin1String(f), bBolmaat});
        for (const char *f : {"SK1", "SK2", "SK3", "SK4"})
            c.push_back({QLatin1String(f), bSorteer});
        for (const char *f : {"Aantal", "Geboekt", "Rest", "Prijs", "CSIZESstatus", "Gstagemin"})
            c.push_back({QLatin1String(f), bBroeierij});
        addForcing(c, bGrond, QString());
        addForcing(c, bWater, QStringLiteral("_w"));
        // The ice fields are listed by hand because they have no numbered series: there is one
        // "Dk_p_ice" where the soil has "Dk_p1" to "Dk_p5", and "Minpld_ice" lacks the "_p".
        for (const char *f : {"DnaG20_ice", "Dk_p_ice", "Minpld_ice", "Kd_p_ice", "Oogstdagen_ice"})
            c.push_back({QLatin1String(f), bIjs});
        c.push_back({QStringLiteral("Oogstverdeling_ice"), bIjs, {}, TGridEditor::ImageCombo});
        c.push_back({QStringLiteral("Npertray_ice"), bIjs});
        c.push_back({QStringLiteral("Kostprijs_ice"), bIjs});
        c.push_back({QStringLiteral("BroeiLocNaam"), bLocaties});
        c.push_back({QStringLiteral("Locatie_broei_row"), bLocaties, QStringLiteral("Rij")});
        c.push_back({QStringLiteral("Locatie_broei_col"), bLocaties, QStringLiteral("Kol")});
        c.push_back({QStringLiteral("Locatie_broei_date"), bLocaties, QStringLiteral("Datum")});
        // Hidden columns without a band. IDCSIZES is the grid's keyField, so its name here and in
        // the constructor's options must stay the same.
        for (const char *f : {"IDCSIZES", "IDCDATA", "SIZENAMEOLD"})
            c.push_back({QLatin1String(f), -1, {}, TGridEditor::Text, false});
        return c;
    }();
    return cols;
}

std::vector<TGridSummaryDef> summaryDefs()
{
    std::vector<TGridSummaryDef> s;
    // Each summary is made twice, once for the whole table and once per group: 1 count, 3 sums and
    // 8 averages, so 24 definitions in all.
    for (TGridSummaryPlace place : {TGridSummaryPlace::Footer, TGridSummaryPlace::GroupFooter}) {
        // Counts rows, and a row is a size record: a cultivar with three sizes counts as 3
        // although the figure belongs to the name column.
        s.push_back({QStringLiteral("Productnaam"), TGridSummaryKind::Count, kCountFormat, place});
        for (const char *f : {"Aantal", "Geboekt", "Rest"})
            s.push_back({QLatin1String(f), TGridSummaryKind::Sum, kSumFormat, place});
        for (const char *f : {"Prijs", "Nperbox", "Npertray", "Kostprijs", "Npertray_w", "Kostprijs_w",
                              "Npertray_ice", "Kostprijs_ice"})
            s.push_back({QLatin1String(f), TGridSummaryKind::Average, kAverageFormat, place});
    }
    return s;
}

} // namespace

// --- rules ---------------------------------------------------------------------------

TCdataTableSQL TCdataTableRules::BuildSQL(const QString &stdSQL, const TCdataTableFilter &filter)
{
    // The conditions go at the very end, so the standard text must stop where a where clause can
    // begin and must name the tables C and CS. Main group 2 with active-only gives ' where
    // (C."Hoofdgroep" = :HOOFDGROEP) AND (C.ACTIVE=1)' and one parameter, HOOFDGROEP = 2. A filter
    // with nothing set returns the text unchanged.
    TCdataTableSQL out{stdSQL, {}};
    QStringList conditions;
    if (filter.Hoofdgroep > 0) {
        conditions << QStringLiteral("(C.\"Hoofdgroep\" = :HOOFDGROEP)");
        out.Params.append({QStringLiteral("HOOFDGROEP"), filter.Hoofdgroep});
    }
    // Tested per size record, so a cultivar with stock in one of its sizes shows that size alone.
    // A null Aantal does not pass either.
    if (filter.AlleenVoorraad) conditions << QStringLiteral("((CS.\"Aantal\">0))");
    if (filter.AlleenActief) conditions << QStringLiteral("(C.ACTIVE=1)");
    // Only the cultivars of the chosen select code, as the editor shows them.
    if (filter.SelectCodeID > 0) {
        conditions << QStringLiteral("(C.\"SelectCodeID\" = :SELECTCODEID)");
        out.Params.append({QStringLiteral("SELECTCODEID"), filter.SelectCodeID});
    }
    if (!conditions.isEmpty())
        out.SQL += QStringLiteral(" where ") + conditions.join(QStringLiteral(" AND "));
    return out;
}

TCdataTableFilter TCdataTableRules::EditorFilter(const TCdataForm *editor, TPXRegistry &settings)
{
    TCdataTableFilter f;
    // Read from the settings, not from the editor's check box, so this part of the filter also
    // works without an editor.
    f.AlleenVoorraad = settings.ReadBool(QStringLiteral("CdataAlleenVoorraad"), false);
    if (!editor) return f;
    // A combo box with nothing chosen has index -1; it becomes 0, which BuildSQL takes as all
    // groups.
    f.Hoofdgroep = std::max(0, editor->HoofdgroepComboBox->currentIndex());
    f.AlleenActief = editor->ActiefCheckBox->isChecked();
    f.SelectCodeID = editor->SelectCodeFilterID();
    return f;
}

// --- the window ----------------------------------------------------------------------

TCdataTableForm::TCdataTableForm(QWidget *owner) : QDialog(owner), m_mod(DMod)
{
    // Checked before anything is built, since the rest of the class uses m_mod without a test. A
    // constructor that throws does not run the destructor, which would use it too.
    if (!m_mod)
        throw EQuivaneError(QStringLiteral("Error QV 20"),
                            QStringLiteral("De cultivargegevens zijn niet geopend."));
    setObjectName(QStringLiteral("CdataTableForm"));
    setWindowTitle(QStringLiteral("Cultivar gegevens tabel"));
    setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint | Qt::WindowMinimizeButtonHint);
    resize(1300, 760);
    auto *root = new QVBoxLayout(this);

    LayoutToolBar = new QToolBar(QStringLiteral("Tabel layout en print"), this);
    LayoutToolBar->setObjectName(QStringLiteral("LayoutToolBar"));
    const auto action = [this](const QString &text, const char *name) {
        QAction *a = LayoutToolBar->addAction(text);
        a->setObjectName(QLatin1String(name));
        return a;
    };
    KlapUitAction = action(QStringLiteral("Klap uit"), "KlapUitAction");
    KlapInAction = action(QStringLiteral("Klap in"), "KlapInAction");
    FitKolommenAction = action(QStringLiteral("Fit Kolommen"), "FitKolommenAction");
    StdLayoutAction = action(QStringLiteral("Terug naar standaard layout"), "StdLayoutAction");
    PrintTabelAction = action(QStringLiteral("Print tabel"), "PrintTabelAction");
    StdReportLinkAction =
        action(QStringLiteral("Report designer terug naar standaard"), "StdReportLinkAction");
    root->addWidget(LayoutToolBar);

    Navigator = new TDBNavigator(this);
    Navigator->setObjectName(QStringLiteral("CdataTableNavigator"));
    auto *source = new TDataSource(m_mod->CsizesIBCQuery, this);
    Navigator->SetDataSource(source);
    using enum TNavigateBtn;
    // Only moving and refreshing: the table has no buttons to insert, edit or delete.
    Navigator->SetVisibleButtons({nbFirst, nbPriorPage, nbPrior, nbNext, nbNextPage, nbLast, nbRefresh});
    root->addWidget(Navigator);

    // Columns from the table above; captions the fields' labels unless given.
    static std::vector<TGridColumnDef> columns;
    // Columns and summaries are static and filled by the first window. Later windows reuse them,
    // with the captions the field labels had at that time.
    static std::vector<TGridSummaryDef> summaries;
    if (columns.empty()) {
        for (const TColumnSpec &c : columnSpecs()) {
            TGridColumnDef d{.field = c.field, .caption = c.caption, .band = c.band, .width = 70};
            d.editor = c.editor;
            d.readOnly = true;
            d.visible = c.visible;
            d.hint = c.hint;
            // An own caption such as "Rij" wins. When the query has no such field, the caption
            // stays empty.
            if (d.caption.isEmpty())
                if (const TField *f = m_mod->CsizesIBCQuery->FindField(c.field)) d.caption = f->DisplayName();
            if (c.field == QLatin1String("Productnaam")) d.width = 180;
            columns.push_back(d);
        }
        summaries = summaryDefs();
    }
    CdataTableGrid = new TGridView(this);
    CdataTableGrid->setObjectName(QStringLiteral("CdataTableGrid"));
    CdataTableGrid->setDefinition({.bands = kBands,
                                   .columns = columns,
                                   .summaries = summaries,
                                   .options = {.readOnly = true,
                                               .multiSelect = false,
                                               .showFooter = true,
                                               .keyField = QStringLiteral("IDCSIZES")}});
    CdataTableGrid->setNoDataText(QStringLiteral("<Geen gegevens>"));
    // The items can be set only now, as the columns come from the definition above. Each text is
    // valued by its index, so the order of the name lists must match the stored numbers.
    if (TGridColumn *c = CdataTableGrid->column(QStringLiteral("Hoofdgroep")))
        c->setItems(IndexedGridItems(HoofdgroepNames));
    if (TGridColumn *c = CdataTableGrid->column(QStringLiteral("ProductType")))
        c->setItems(IndexedGridItems(ProductTypeNames));
    for (const char *f : {"Oogstverdeling", "Oogstverdeling_w", "Oogstverdeling_ice"})
        if (TGridColumn *c = CdataTableGrid->column(QLatin1String(f)))
            c->setItems(m_mod->cxEditRepository1OogstverdImageComboBoxItem.items);
    CdataTableModel = new TDataSetModel(m_mod->CsizesIBCQuery, this);
    CdataTableGrid->setModel(CdataTableModel);
    CdataTableGrid->columnsChanged();
    LinkGridToDataSet(CdataTableGrid, CdataTableModel);
    root->addWidget(CdataTableGrid, 1);

    PopupMenu = new QMenu(this);
    PopupMenu->setObjectName(QStringLiteral("PopupMenu"));
    QAction *copy = PopupMenu->addAction(QStringLiteral("Kopieer naar Clipboard"));
    copy->setShortcut(QKeySequence(QStringLiteral("Ctrl+C")));
    copy->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // Adding the action to the dialog as well lets Ctrl+C work while the menu is closed, for the
    // dialog and its child widgets.
    addAction(copy);
    CdataTableGrid->treeView()->setContextMenuPolicy(Qt::CustomContextMenu);
    // The position arrives in the coordinates of the tree's viewport, not of the tree, so the
    // viewport must map it to the screen.
    connect(CdataTableGrid->treeView(), &QWidget::customContextMenuRequested, this, [this](const QPoint &p) {
        PopupMenu->popup(CdataTableGrid->treeView()->viewport()->mapToGlobal(p));
    });

    connect(KlapUitAction, &QAction::triggered, this, [this] { Guarded([this] { ExpandAll(true); }, this); });
    connect(KlapInAction, &QAction::triggered, this, [this] { Guarded([this] { ExpandAll(false); }, this); });
    connect(FitKolommenAction, &QAction::triggered, this,
            [this] { Guarded([this] { FitColumns(); }, this); });
    connect(StdLayoutAction, &QAction::triggered, this, [this] { Guarded([this] { ResetLayout(); }, this); });
    connect(PrintTabelAction, &QAction::triggered, this, [this] { Guarded([this] { PrintTable(); }, this); });
    connect(StdReportLinkAction, &QAction::triggered, this,
            [this] { Guarded([this] { ResetReportLink(); }, this); });
    connect(copy, &QAction::triggered, this, [this] { Guarded([this] { CopyToClipboard(); }, this); });

    // The design layout is kept before the stored one is restored.
    DefaultLayout3 = CdataTableGrid->saveLayout();
    RestoreGridLayout(LayoutName, *CdataTableGrid);

    ReportLink = new TGridReportLink(CdataTableGrid, this);
    ReportLink->setObjectName(QStringLiteral("CdataTableReportLink"));
    ReportLink->Paper = QStringLiteral("A4");
    ReportLink->Landscape = true;
    ReportLink->GreyShading = true;
    ReportLink->FooterLeft = QStringLiteral("[Date & Time Printed]");
    ReportLink->FooterRight = QStringLiteral("Pagina [Page #] van [Total Pages]");
    ReportLink->ReportTitle = QStringLiteral("Cultivar gegevens tabel");
    // Called after the paper, footers and title are set, so the link is handed over in its design
    // state. ResetReportLink and the destructor use the same name.
    StoreStdAndLoadUserLayout(*ReportLink, ReportLinkName);
}

TCdataTableForm::~TCdataTableForm()
{
    // The query outlives the window and is closed here too, for a window destroyed without passing
    // through done. ReportLink can still be used: Qt deletes child objects after this body has
    // run.
    m_mod->CsizesIBCQuery->Close();
    SaveUserLayout(*ReportLink, ReportLinkName);
}

void TCdataTableForm::SetFilter(const TCdataTableFilter &filter)
{
    // Takes effect at the next FormShow; rows already on screen stay as they are. Once set, the
    // filter is no longer taken from the open editor.
    m_filter = filter;
    m_filterSet = true;
}

void TCdataTableForm::FormShow()
{
    // The rows of the filters, read anew from the standard statement.
    if (!m_filterSet) m_filter = TCdataTableRules::EditorFilter(CdataForm, AppSettings());
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    // The guard puts the cursor back on every way out, also when opening the query throws.
    auto restore = qScopeGuard([] { QGuiApplication::restoreOverrideCursor(); });
    TQuery *q = m_mod->CsizesIBCQuery;
    // The query may still be open with an earlier statement, so it is closed before its text is
    // replaced.
    q->Close();
    const TCdataTableSQL sql = TCdataTableRules::BuildSQL(m_mod->StdCsizesIBCquerySQLText, m_filter);
    q->SetSQL(sql.SQL);
    // The parameters exist only in the new statement, so they are filled after SetSQL and before
    // Open.
    for (const auto &[name, value] : sql.Params)
        q->ParamByName(name).Value = value;
    q->Open();
    // The summaries and groups take every row.
    q->FetchAll();
}

void TCdataTableForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A window can get several show events while it is open, for instance after being minimised;
    // the rows are read only for the first.
    if (!m_shown) {
        m_shown = true;
        Guarded([this] { FormShow(); }, this);
    }
}

void TCdataTableForm::FormClose()
{
    SaveGridLayout(LayoutName, *CdataTableGrid);
    m_mod->CsizesIBCQuery->Close();
}

void TCdataTableForm::done(int result)
{
    // Accepting, rejecting and the close button of a QDialog all end in done, so the layout is
    // stored whichever way the user leaves. Clearing m_shown makes a later show read the rows
    // again.
    Guarded([this] { FormClose(); }, this);
    m_shown = false;
    QDialog::done(result);
}

void TCdataTableForm::ExpandAll(bool expand)
{
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    auto restore = qScopeGuard([] { QGuiApplication::restoreOverrideCursor(); });
    CdataTableGrid->beginUpdate();
    expand ? CdataTableGrid->expandAllGroups() : CdataTableGrid->collapseAllGroups();
    CdataTableGrid->endUpdate();
    // The first row: a data row when open, else the first group row.
    const QList<int> rows = CdataTableGrid->rows();
    // Without grouping, collapsing leaves data rows as well, so it also goes to the first data
    // row. With groups collapsed, the top row of the view model is a group row and is selected by
    // its index.
    if (expand || CdataTableGrid->groupKeys().isEmpty()) {
        if (!rows.isEmpty()) CdataTableGrid->setFocusedRow(rows.first());
    } else if (CdataTableGrid->viewModel()->rowCount() > 0) {
        CdataTableGrid->treeView()->setCurrentIndex(CdataTableGrid->viewModel()->index(0, 0));
    }
}

void TCdataTableForm::FitColumns()
{
    // The widest of caption and the shown texts of the first rows.
    constexpr int kMeasuredRows = 500;
    const QFontMetrics fm(CdataTableGrid->treeView()->font());
    const QList<int> rows = CdataTableGrid->rows();
    for (const QString &name : CdataTableGrid->visibleColumns()) {
        TGridColumn *c = CdataTableGrid->column(name);
        int width = fm.horizontalAdvance(c ? c->caption() : name);
        for (int i = 0; i < rows.size() && i < kMeasuredRows; ++i)
            width = std::max(width, fm.horizontalAdvance(CdataTableGrid->cellText(rows[i], name)));
        // Leaves 16 pixels of room: a caption of 60 and a widest text of 84 give 100. An empty
        // table is fitted to its captions.
        CdataTableGrid->setColumnWidth(name, width + 16);
    }
}

void TCdataTableForm::ResetLayout()
{
    // Changes the grid only; the stored layout is overwritten when the window closes.
    CdataTableGrid->restoreLayout(DefaultLayout3);
}

void TCdataTableForm::PrintTable()
{
    PreviewGridReportLink(*ReportLink);
}

void TCdataTableForm::ResetReportLink()
{
    LoadStdLayout(*ReportLink, ReportLinkName);
}

void TCdataTableForm::CopyToClipboard()
{
    CopyDBGridToClipboard(CdataTableGrid->treeView(), true, false, 1);
}

void ShowCdataTableForm(const TCdataForm &editor)
{
    // Read from the given editor before the window exists. Passing it through SetFilter keeps
    // FormShow from consulting the global CdataForm.
    const TCdataTableFilter filter = TCdataTableRules::EditorFilter(&editor, AppSettings());
    ShowFormModal([&filter](QWidget *owner) -> QDialog * {
        auto *form = new TCdataTableForm(owner);
        form->SetFilter(filter);
        return form;
    });
}
