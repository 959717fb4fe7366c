// The code-table pages of the purchase and sales settings window: packaging
// codes, product and payment conditions and units, each with its grid,
// navigator, filter on active codes, all (in)active and the code-list import.
#include "trade/AflOptParts.h"

#include "components/NumFld.h"
#include "core/CodeListActive.h"
#include "core/QVglobal.h"
#include "platform/dataset/DataSet.h"
#include "platform/dataset/DataSetHelpers.h"
#include "platform/dataset/DataSource.h"
#include "platform/dataset/Query.h"
#include "platform/dataset/Table.h"
#include "platform/grid/GridView.h"
#include "platform/grid/GridViewModel.h"
#include "platform/ui/Guard.h"
#include "platform/ui/Message.h"

#include <QAction>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolBar>
#include <QVBoxLayout>

namespace AflOpt {

// clang-format off
const TCodeTableDef kCodeTables[] = {
    {TAflOptCodeTable::Fustcodes, pgFust, "FustCodesTabSheet", "Fustcodes", "FustcodescxGrid", "tbFustcodes",
     "FUSTCODES", "FUSTCODE", "FUSTOMSCHR", "Fustcodes", "Maak alle fustcodes &actief",
     "Maak alle fustcodes &INactief", "&Import Fustcodes", "ImportFustcodesBtn",
     "Importeer/update Fustcodes uit codelijst", "E08", "Fustcodes", "LASTUPDATE_FUSTCODES", true},
    {TAflOptCodeTable::Condities, pgConds, "CondsTSheet", "Productcondities", "CondscxGrid", "tbCondities",
     "CONDITIES", "Code", "Omschrijving", "Condities", "Maak alle condities &actief",
     "Maak alle condities &INactief", "&Import conditie-codes", "ImportCondsBtn",
     "Importeer/update koopbrief productconditie-codes uit codelijst", "E03", "Condities", "LASTUPDATE_CONDITIONS",
     true},
    {TAflOptCodeTable::Paycondities, pgPayConds, "PayConditionsTabSheet", "Betalingscondities", "PayCondscxGrid",
     "tbPaycondities", "PAYCONDITIES", "CODE", "OMSCHRIJVING", "Betalingscondities",
     "Maak alle betalingscondities &actief", "Maak alle betalingscondities &INactief", "&Import conditie-codes",
     "ImportPayCondsBtn", "Importeer/update koopbrief betaalconditie-codes uit codelijst", "E13",
     "Betalingscondities", "LASTUPDATE_PAYCONDITIONS", true},
    {TAflOptCodeTable::UnitCodes, pgCount, "UnitCodesTabSheet", "Eenheden", "UnitCodescxGrid", "tbUnitCodes",
     "UNITCODES", "UNITCODE", "UNITOMSCHR", "Eenheden", "Maak alle eenheden &actief", "Maak alle eenheden &INactief",
     "&Import eenheid-codes", "ImportUnitCodesBtn", "Importeer/update eenheid-codes uit codelijst", "E04",
     "Eenheidcodes", "LASTUPDATE_UNITCODES", false},
};
// clang-format on

const TCodeTableDef &codeDef(TAflOptCodeTable t)
{
    // The enum value is the index, so the rows of kCodeTables must stand in the order of
    // TAflOptCodeTable. A new table needs its row at the matching place; nothing checks the range.
    return kCodeTables[int(t)];
}

// clang-format off
const TGridColumnDef kFustColumns[] = {
    {.field = "FUSTCODE", .caption = "Fustcode", .width = 70},
    {.field = "FUSTOMSCHR", .caption = "Omschrijving", .width = 320},
    {.field = "ABBREV", .caption = "Afkorting", .width = 60},
    {.field = "ACTIVE", .caption = "Actief", .width = 50, .editor = TGridEditor::CheckBox},
};
// The field names keep the mixed case of the CONDITIES columns, which is also why that table is
// imported with quoted names.
const TGridColumnDef kCondColumns[] = {
    {.field = "Code", .caption = "Code", .width = 70},
    {.field = "Omschrijving", .caption = "Omschrijving", .width = 380},
    {.field = "ACTIVE", .caption = "Actief", .width = 50, .editor = TGridEditor::CheckBox},
};
const TGridColumnDef kPayColumns[] = {
    {.field = "CODE", .caption = "Code", .width = 70},
    {.field = "OMSCHRIJVING", .caption = "Omschrijving", .width = 380},
    {.field = "ACTIVE", .caption = "Actief", .width = 50, .editor = TGridEditor::CheckBox},
};
const TGridColumnDef kUnitColumns[] = {
    {.field = "UNITCODE", .caption = "Code", .width = 70},
    {.field = "UNITOMSCHR", .caption = "Eenheid", .width = 380},
    {.field = "ACTIVE", .caption = "Actief", .width = 50, .editor = TGridEditor::CheckBox},
};
// clang-format on

std::span<const TGridColumnDef> codeColumns(TAflOptCodeTable t)
{
    // The units leave the switch and share the final return, so the function has a result on every
    // path.
    switch (t) {
    case TAflOptCodeTable::Fustcodes:
        return kFustColumns;
    case TAflOptCodeTable::Condities:
        return kCondColumns;
    case TAflOptCodeTable::Paycondities:
        return kPayColumns;
    case TAflOptCodeTable::UnitCodes:
        break;
    }
    return kUnitColumns;
}

std::span<const TCodeTableDef> codeTables()
{
    return kCodeTables;
}

} // namespace AflOpt

using namespace AflOpt;

// Builds one page from its row in kCodeTables and stores its parts in m_codeParts. Pages must be
// created in enum order, because the accessors below use the enum value as index into that list.
// The four datasets must exist already, as the grid model and the navigator are built on them.
QWidget *TAflOptForm::createCodeTablePage(TAflOptCodeTable table)
{
    const TCodeTableDef &d = codeDef(table);
    // A reference to the form's own pointer, so the assignment below fills the matching member and
    // not a local copy.
    QWidget *&page = table == TAflOptCodeTable::Fustcodes      ? FustCodesTabSheet
                     : table == TAflOptCodeTable::Condities    ? CondsTSheet
                     : table == TAflOptCodeTable::Paycondities ? PayConditionsTabSheet
                                                               : UnitCodesTabSheet;
    page = new QWidget(PageControl1);
    page->setObjectName(QString::fromLatin1(d.tabName));
    PageControl1->addTab(page, QString::fromUtf8(d.tabCaption));
    auto *layout = new QVBoxLayout(page);

    // Collects the widgets of this page; it is copied into m_codeParts at the end, so everything
    // has to be filled in before that.
    CodeTableParts p;
    p.table = table;
    p.tb = table == TAflOptCodeTable::Fustcodes      ? tbFustcodes
           : table == TAflOptCodeTable::Condities    ? tbCondities
           : table == TAflOptCodeTable::Paycondities ? tbPaycondities
                                                     : tbUnitCodes;

    // The top row: the settings of the page ("Alleen actieve"), the toolbar, the import button.
    auto *top = new QHBoxLayout;
    auto *panel = new QWidget(page);
    panel->setObjectName(QStringLiteral("SettingsPanel"));
    auto *panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    top->addWidget(panel);
    // Only the units page gets its box here. For the other tables filterBox has to be filled in
    // elsewhere before ApplyCodeFilter runs, because that method uses it without a check.
    if (table == TAflOptCodeTable::UnitCodes) {
        UnitCodesFilterActiveCBox = new TCheckFld(panel);
        UnitCodesFilterActiveCBox->setObjectName(QStringLiteral("UnitCodesFilterActiveCBox"));
        UnitCodesFilterActiveCBox->setText(QStringLiteral("Alleen actieve"));
        UnitCodesFilterActiveCBox->setToolTip(QString::fromUtf8(kHintActive));
        panelLayout->addWidget(UnitCodesFilterActiveCBox);
        p.filterBox = UnitCodesFilterActiveCBox;
    }
    auto *tools = new QToolBar(page);
    tools->setObjectName(QString::fromLatin1(d.tabName) + QStringLiteral("ToolBar"));
    // The toolbar creates the action and the grid gets the same object further down, so a text,
    // tooltip or enabled state set once holds in both places.
    p.allActive = tools->addAction(QString::fromUtf8(d.menuActive));
    // Named after the dataset to keep the four pages apart, for example
    // tbFustcodesAllActiveAction.
    p.allActive->setObjectName(QString::fromLatin1(d.datasetName) + QStringLiteral("AllActiveAction"));
    p.allActive->setToolTip(
        QStringLiteral("Maak ALLE items in tabel actief (om evt. achteraf\r\nhandmatig een "
                       "aantal inactief te maken)"));
    p.allInactive = tools->addAction(QString::fromUtf8(d.menuInactive));
    p.allInactive->setObjectName(QString::fromLatin1(d.datasetName) + QStringLiteral("AllInactiveAction"));
    p.allInactive->setToolTip(
        QStringLiteral("Maak ALLE items in tabel inactief \r\n(om achteraf handmatig een "
                       "aantal actief te maken)"));
    top->addWidget(tools);
    top->addStretch();
    p.importBtn = new QPushButton(QString::fromUtf8(d.importCaption), page);
    p.importBtn->setObjectName(QString::fromLatin1(d.importName));
    top->addWidget(p.importBtn);
    layout->addLayout(top);

    // Searching by part of the name exists for the conditions only; on the other pages these two
    // members are not set here.
    if (table == TAflOptCodeTable::Condities) {
        auto *search = new QHBoxLayout;
        ZoekConditieEdit = new QLineEdit(page);
        ZoekConditieEdit->setObjectName(QStringLiteral("ZoekConditieEdit"));
        ZoekConditieEdit->setToolTip(
            QStringLiteral("Zoek op deel naam\r\n(gevonden is groen, niet gevonden rood)"));
        ZoekConditieBtn = new QPushButton(QStringLiteral("&Zoek"), page);
        ZoekConditieBtn->setObjectName(QStringLiteral("ZoekConditieBtn"));
        search->addWidget(ZoekConditieEdit, 1);
        search->addWidget(ZoekConditieBtn);
        layout->addLayout(search);
        connect(ZoekConditieBtn, &QPushButton::clicked, this, [this] { ZoekConditie(); });
        // Enter in the edit does the same as the button. The filter has the edit as its parent and
        // so disappears with it.
        ZoekConditieEdit->installEventFilter(
            new TEnterKeyFilter([this] { ZoekConditie(); }, ZoekConditieEdit));
        // textEdited reacts to typing but not to setText, so only a change by the user clears the
        // outcome of the last search.
        connect(ZoekConditieEdit, &QLineEdit::textEdited, this, [this] { ResetConditieSearch(); });
    }

    p.grid = new TGridView(page);
    p.grid->setObjectName(QString::fromLatin1(d.gridName));
    // The columns come as a span over the constant arrays above, which last as long as the
    // program, so the grid may go on using them.
    p.grid->setDefinition({.columns = codeColumns(table),
                           .options = {.multiSelect = false,
                                       .showGroupPanel = false,
                                       .keyField = QString::fromLatin1(d.keyField)}});
    // Two layers: the inner model reads the dataset, and the outer one sits between it and the
    // grid. connectGrid gets the inner model, not the one that the grid shows.
    p.model = new TDataSetModel(p.tb, this);
    auto *names = new TFieldNameModel(p.model, this);
    p.grid->setModel(names);
    connectGrid(p.grid, p.model);
    layout->addWidget(
        makeNavigator(p.tb, QString::fromLatin1(d.datasetName) + QStringLiteral("Navigator"), page));
    layout->addWidget(p.grid, 1);

    // The same two actions as pop-up items of the grid.
    p.grid->setContextMenuPolicy(Qt::ActionsContextMenu);
    // With ActionsContextMenu Qt builds the pop-up from the grid's own actions, so adding them is
    // all it takes.
    p.grid->addAction(p.allActive);
    p.grid->addAction(p.allInactive);
    // table is captured by value because the handler runs long after this method has returned.
    // Guarded gets the form as well and wraps the actual work, as it does for the next two
    // buttons.
    connect(p.allActive, &QAction::triggered, this,
            [this, table] { Guarded([this, table] { SetAllCodesActiveClick(table, true); }, this); });
    connect(p.allInactive, &QAction::triggered, this,
            [this, table] { Guarded([this, table] { SetAllCodesActiveClick(table, false); }, this); });
    connect(p.importBtn, &QPushButton::clicked, this,
            [this, table] { Guarded([this, table] { ImportCodeListClick(table); }, this); });
    if (table == TAflOptCodeTable::Condities)
        connect(p.grid, &TGridView::focusedRowChanged, this, [this] {
            // The search moves the focused row itself. Without this check it would wipe out its
            // own result at once; a move by the user does clear it.
            if (!m_searching) ResetConditieSearch();
        });

    // The same grids are also kept under their own names, beside the lookup by table in CodeGrid.
    switch (table) {
    case TAflOptCodeTable::Fustcodes:
        FustcodescxGrid = p.grid;
        break;
    case TAflOptCodeTable::Condities:
        CondscxGrid = p.grid;
        break;
    case TAflOptCodeTable::Paycondities:
        PayCondscxGrid = p.grid;
        break;
    case TAflOptCodeTable::UnitCodes:
        UnitCodescxGrid = p.grid;
        break;
    }
    // The position in the list is what the accessors rely on: the page for enum value 2 has to be
    // the third one added.
    m_codeParts.push_back(p);
    return page;
}

// --- code tables ---------------------------------------------------------------------

TGridView *TAflOptForm::CodeGrid(TAflOptCodeTable table) const
{
    // This and the accessors below index without a range check, so they work only once the page of
    // that table has been created.
    return m_codeParts[size_t(table)].grid;
}

TTable *TAflOptForm::CodeTable(TAflOptCodeTable table) const
{
    return m_codeParts[size_t(table)].tb;
}

TCheckFld *TAflOptForm::CodeFilterBox(TAflOptCodeTable table) const
{
    return m_codeParts[size_t(table)].filterBox;
}

QAction *TAflOptForm::AllActiveAction(TAflOptCodeTable table) const
{
    return m_codeParts[size_t(table)].allActive;
}

QAction *TAflOptForm::AllInactiveAction(TAflOptCodeTable table) const
{
    return m_codeParts[size_t(table)].allInactive;
}

QPushButton *TAflOptForm::ImportButton(TAflOptCodeTable table) const
{
    return m_codeParts[size_t(table)].importBtn;
}

// Shows either the active codes or all of them, as the page's box says.
void TAflOptForm::ApplyCodeFilter(TAflOptCodeTable table)
{
    const CodeTableParts &p = m_codeParts[size_t(table)];
    // A row still being edited is stored first, because switching the filter changes which rows
    // are shown and may move away from it.
    PostPending(p.tb);
    p.tb->SetFiltered(p.filterBox->isChecked());
    // The colour of the search box tells about the rows shown before, so it no longer holds.
    if (table == TAflOptCodeTable::Condities) ResetConditieSearch();
}

// Shared by both actions of a page; active picks the direction. Edits still open are posted first,
// so that the change to all rows also meets what was just typed.
void TAflOptForm::SetAllCodesActiveClick(TAflOptCodeTable table, bool active)
{
    const CodeTableParts &p = m_codeParts[size_t(table)];
    const TCodeTableDef &d = codeDef(table);
    PostPending(p.tb);
    // Conditions change through the unfiltered table; the shown one is refreshed after.
    TDataSet &target = table == TAflOptCodeTable::Condities ? *tbAllCondities : *p.tb;
    // On false nothing is refreshed and the search result stays as it was. The title names the
    // table being changed, such as Fustcodes.
    if (!SetAllCodesActive(target, QString::fromLatin1(d.tableName), active ? 1 : 0,
                           QString::fromUtf8(d.setAllTitle)))
        return;
    // Needed only when the change went through another dataset, which is so for the conditions. A
    // closed table is left closed.
    if (p.tb->Active() && &target != p.tb) p.tb->Refresh();
    if (table == TAflOptCodeTable::Condities) ResetConditieSearch();
}

// Fills in what is fixed for each table. The file, its date and the dataset are still missing;
// ImportCodeListClick adds them before the request is used.
TCodeListImportRequest TAflOptForm::CodeListImportRequest(TAflOptCodeTable table)
{
    const TCodeTableDef &d = codeDef(table);
    TCodeListImportRequest r;
    r.CodeListName = QString::fromUtf8(d.importTitle);
    r.KeyFieldName = QString::fromLatin1(d.keyField);
    r.TableName = QString::fromLatin1(d.tableName);
    r.SubList = QString::fromLatin1(d.subList);
    r.ImportColumns = {QString::fromLatin1(d.keyField), QString::fromLatin1(d.descrField)};
    // Counted from 0, columns 2 and 3 of a line such as 209;E13;1;Contant hold the code and the
    // description, in the order in which ImportColumns names the fields.
    r.FileColumns = {0, 2, 3};
    r.FilterColumns = {-1};
    // One C209 file carries several lists. The sublist, such as E08 for packaging, keeps the lines
    // of the other lists out of this table.
    r.FilterValues = {r.SubList};
    r.LastUpdateDateField = QString::fromLatin1(d.dateColumn);
    // Quoted names are case-sensitive in SQL. CONDITIES needs them for its column Omschrijving;
    // the units have only capitals and do without.
    r.QuoteFieldNames = d.quoted;
    return r;
}

// Asks for a file, completes the request and passes it to the hook. The hook is checked first, so
// the user doesn't choose a file for nothing.
void TAflOptForm::ImportCodeListClick(TAflOptCodeTable table)
{
    if (!CodeListImportHook()) {
        ShowError(QStringLiteral("Error CODELIST 1\r\nDe import van codelijsten is niet beschikbaar."), this);
        return;
    }
    const TCodeTableDef &d = codeDef(table);
    // The chooser is a replaceable function that starts in CodelistFolder. The file filter offers
    // C209 files, but another file can be chosen through the second entry.
    const QString file =
        OpenFileChooser()(this, QString::fromUtf8(d.dialogTitle), CodelistFolder,
                          QStringLiteral("EDIbulb codelijst (C209*.txt);;Alle bestanden (*)"));
    // An empty name means that the dialog was cancelled, and then nothing changes.
    if (file.isEmpty()) return;
    TCodeListImportRequest r = CodeListImportRequest(table);
    r.FileName = file;
    // The modification time of the file serves as the date of the list, so a copy that gets a new
    // time also counts as a newer list.
    r.CodeListDateTime = TDateTime::fromQDateTime(QFileInfo(file).lastModified());
    // The table shown on the page goes along with the request. The imported rows become final with
    // the window's OK and are dropped on cancel.
    r.DataSet = m_codeParts[size_t(table)].tb;
    CodeListImportHook()(r);
}
