/*
 * Builds and runs the dialog for cultivars and their sizes: two linked grids on the left, pages
 * with record details and picture on the right. The data module held in m_mod supplies the
 * datasets; the window edits them through bound controls and grid models. Filter controls lead to
 * one handler that stores two settings and reapplies the filters, muted by m_settingFilters while
 * code sets the controls. The constructor builds the widgets and reads the stored choices,
 * FormShow runs at the first show after a close, and FormClose posts pending edits before it
 * stores choices and layout. Database work started from buttons runs inside Guarded.
 */
#include "cultivars/CdataForm.h"

#include "components/PXReg.h"
#include "components/PXUTIL32.h"
#include "core/CodeListActive.h"
#include "core/QVaflevunit.h"
#include "core/QVglobal.h"
#include "core/QVglobalDmod.h"
#include "core/QVglobalDmodRoutines.h"
#include "core/RegForm.h"
#include "cultivars/BROEIDm.h"
#include "cultivars/CdataTableForm.h"
#include "cultivars/CultivarCombos.h"
#include "cultivars/CultivarListReportPrinter.h"
#include "cultivars/CultivarSizeUse.h"
#include "cultivars/ProductCodesForm.h"
#include "platform/dataset/DataSetModel.h"
#include "platform/dataset/DataSource.h"
#include "platform/dataset/Query.h"
#include "platform/dataset/Table.h"
#include "platform/dbctrl/DBControls.h"
#include "platform/dbctrl/DBGridLink.h"
#include "platform/dbctrl/DBNavigator.h"
#include "platform/fb/FbStatement.h"
#include "platform/fb/FbTransactionScope.h"
#include "platform/grid/GridIncSearch.h"
#include "platform/grid/GridView.h"
#include "platform/registry/SettingsHive.h"
#include "platform/ui/FileDialog.h"
#include "platform/ui/Guard.h"
#include "platform/ui/Message.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QCursor>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QSplitter>
#include <QStandardPaths>
#include <QStyle>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <memory>

// Set near the end of the constructor and cleared by the destructor, so it is null while no window
// has been fully built.
TCdataForm *CdataForm = nullptr;

namespace {

// Key of the stored cultivar grid layout. The constructor restores under it and FormClose saves
// under it, so both must use the same text.
const QString LayoutName = QStringLiteral("CdataGridDBTableViewSettings");

// Short name for the application settings; the filters, the page index and the display options
// used here are all read through it.
TPXRegistry &reg()
{
    return AppSettings();
}

// True while a record is being changed or added. A null or closed dataset gives false, so callers
// can test without checking first and post only when there is something to post.
bool editing(const TDataSet *ds)
{
    return ds && ds->Active() &&
           (ds->State() == TDataSetState::dsEdit || ds->State() == TDataSetState::dsInsert);
}

// clang-format off
const TGridColumnDef kCdataColumns[] = {
    {.field = "Active", .caption = "Actief", .width = 40, .editor = TGridEditor::CheckBox},
    {.field = "CULTIVAR", .caption = "Cultivar", .width = 140, .readOnly = true},
    {.field = "BOLPRODUCTCODE", .caption = "Productcode", .width = 70, .readOnly = true},
    {.field = "BLOEMDISPLAYNAAM", .caption = "Cultivar bloemen", .width = 120, .readOnly = true},
    {.field = "PRODUCTCODE", .caption = "Bloem productcode", .width = 70, .readOnly = true},
    {.field = "Source", .caption = "Partij/herkomst", .width = 80, .readOnly = true},
    {.field = "BLOEMPRODUCTNAAM", .caption = "Bloem productnaam", .width = 140, .readOnly = true},
    {.field = "BOLPRODUCTNAAM", .caption = "Productnaam", .width = 160, .readOnly = true},
    {.field = "GESLACHT", .caption = "Geslacht", .width = 90, .readOnly = true},
    {.field = "SOORT", .caption = "Soort", .width = 80, .readOnly = true},
    {.field = "OLDPRODUCTNAAM", .caption = "Eigen naam", .width = 100},
    {.field = "Hoofdgroep", .caption = "Hoofdgroep", .width = 90, .editor = TGridEditor::ImageCombo, .readOnly = true},
    {.field = "SelectCodeID", .caption = "Selectiecode", .width = 80, .editor = TGridEditor::LookupCombo},
    {.field = "ProductType", .caption = "Producttype", .width = 80, .editor = TGridEditor::ImageCombo, .readOnly = true},
    {.field = "Klasse", .caption = "Klasse", .width = 90, .editor = TGridEditor::LookupCombo},
    {.field = "CertifNr", .caption = "Certificaatnr", .width = 80},
    {.field = "CERTIFCODE", .caption = "Certificaat type", .width = 90, .editor = TGridEditor::LookupCombo},
    {.field = "Country_of_Origin", .caption = "Land van Herkomst", .width = 60},
    {.field = "ROOIDATUM", .caption = "Rooidatum", .width = 80, .editor = TGridEditor::Date},
    {.field = "BEWAARTEMP", .caption = "Bewaartemp.", .width = 60, .editor = TGridEditor::Number},
    {.field = "AMVRIJCODE", .caption = "AM status", .width = 80, .editor = TGridEditor::LookupCombo},
    {.field = "GESLACHTCODE", .caption = "Geslachtcode", .width = 70, .editor = TGridEditor::LookupCombo},
    {.field = "ID", .width = 50, .readOnly = true, .visible = false},
};
// The footer counts rows on CULTIVAR; the text before the word in the format is the number's
// place, so 25 rows show as "25 cultivars".
const TGridSummaryDef kCdataSummaries[] = {
    {.column = "CULTIVAR", .kind = TGridSummaryKind::Count, .format = "0 cultivars"},
};
const TGridSummaryDef kCsizesSummaries[] = {
    {.column = "SIZECODE", .kind = TGridSummaryKind::Count, .format = "0 maten"},
};
// clang-format on

const char *const kFlowerColumns[] = {"BLOEMDISPLAYNAAM", "PRODUCTCODE", "BLOEMPRODUCTNAAM"};
// setCultivarColumns makes these visible again after a layout is restored, so hiding one of them
// does not last beyond the next showing of the window.
const char *const kAlwaysShownColumns[] = {"CULTIVAR", "GESLACHT", "SOORT", "BOLPRODUCTNAAM",
                                           "BOLPRODUCTCODE"};

// The size record fields in the grid's order.
QStringList csizesColumnFields()
{
    // The order here becomes the column order, since buildSizeGrid makes one column per name. The
    // names must match the dataset's fields: captions are looked up by the same text.
    QStringList f = {
        QStringLiteral("SIZECODE"),      QStringLiteral("Status"),         QStringLiteral("Aantal"),
        QStringLiteral("Geboekt"),       QStringLiteral("Resterend"),      QStringLiteral("BOLLENVOORRAAD"),
        QStringLiteral("QTYVERKOCHT"),   QStringLiteral("BOLLENRESTVERK"), QStringLiteral("QTYGELEVERD"),
        QStringLiteral("BOLLENRESTLEV"), QStringLiteral("QTYUITVAL"),      QStringLiteral("QTYUITVALZUUR"),
        QStringLiteral("QTYTEKORT"),     QStringLiteral("Prijs"),          QStringLiteral("Kostprijs"),
        QStringLiteral("DnaG20")};
    // Interleaves the two series per period: Dk_p1, Kd_p1, Dk_p2, Kd_p2 and so on up to Kd_p5. The
    // _w variants further down are added one series at a time instead.
    for (int i = 1; i <= 5; ++i)
        f << QStringLiteral("Dk_p%1").arg(i) << QStringLiteral("Kd_p%1").arg(i);
    f << QStringLiteral("Oogstdagen") << QStringLiteral("Oogstverdeling") << QStringLiteral("Nperbox")
      << QStringLiteral("Npertray") << QStringLiteral("Gstagemin") << QStringLiteral("Npertray_w")
      << QStringLiteral("Npertray_ice") << QStringLiteral("DnaG20_w") << QStringLiteral("DnaG20_ice")
      << QStringLiteral("Kostprijs_w") << QStringLiteral("Kostprijs_ice") << QStringLiteral("Nboxes")
      << QStringLiteral("Ntrays") << QStringLiteral("Ntrays_w") << QStringLiteral("Ntrays_ice")
      << QStringLiteral("Remarks");
    for (int i = 1; i <= 5; ++i)
        f << QStringLiteral("Minpld_p%1").arg(i);
    for (int i = 1; i <= 5; ++i)
        f << QStringLiteral("Minpld_p%1_w").arg(i);
    f << QStringLiteral("Minpld_ice") << QStringLiteral("SIZENAME") << QStringLiteral("GEBRUIKSTYPE")
      << QStringLiteral("QtyUnit") << QStringLiteral("StdBroeiKprijs") << QStringLiteral("IDCDATA");
    // Here the Dk series with _w comes complete, then its _ice field, and after that the Kd series
    // in the same way.
    for (int i = 1; i <= 5; ++i)
        f << QStringLiteral("Dk_p%1_w").arg(i);
    f << QStringLiteral("Dk_p_ice");
    for (int i = 1; i <= 5; ++i)
        f << QStringLiteral("Kd_p%1_w").arg(i);
    f << QStringLiteral("Kd_p_ice") << QStringLiteral("Oogstdagen_w") << QStringLiteral("Oogstdagen_ice")
      << QStringLiteral("Oogstverdeling_w") << QStringLiteral("Oogstverdeling_ice")
      << QStringLiteral("LOCNAAM_BROEI") << QStringLiteral("LOCTEMP_BROEI")
      << QStringLiteral("Locatie_broei_row") << QStringLiteral("Locatie_broei_col")
      << QStringLiteral("Locatie_broei_date") << QStringLiteral("LOCHUMREL_BROEI")
      << QStringLiteral("LOCOPPM2_BROEI") << QStringLiteral("LOCINHM3_BROEI")
      << QStringLiteral("LOCMAXROWSBROEI") << QStringLiteral("LOCMAXCOLS_BROEI")
      << QStringLiteral("LOCOPM_BROEI") << QStringLiteral("LOCNAAM_PTLGD") << QStringLiteral("LOCTEMP_PTLGD")
      << QStringLiteral("ID");
    return f;
}

// The size grid's model: period fields are edited in the unit they show in.
class TCsizesModel : public TDataSetModel
{
public:
    // The module is kept by reference for its unit conversions, so it has to outlive the model.
    TCsizesModel(TDMod &mod, QObject *parent) : TDataSetModel(mod.tbCsizes, parent), m_mod(mod) {}

    // Changes only what an editor starts with. Display and other roles go to the base class, so
    // the cell's painted text does not come from here.
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role == Qt::EditRole) {
            // A column without a field gives null and falls through to the base class.
            if (TField *f = fieldAt(index.column()); f && isPeriod(*f)) {
                const TDataSet &ds = f->DataSet();
                // The value is read by row number, so asking for another row's text does not move
                // the dataset's current record. The text is in the same unit that setData expects
                // back.
                return PeriodDisplayText(ds.RowValue(index.row(), f), m_mod.PeriodUnitOf(*f));
            }
        }
        return TDataSetModel::data(index, role);
    }

    // Takes the typed text for period fields and Gstagemin and lets the module convert it; any
    // other field or role is stored by the base class. The result is false when the row cannot be
    // made current or the conversion fails.
    bool setData(const QModelIndex &index, const QVariant &value, int role) override
    {
        TField *f = fieldAt(index.column());
        if (role != Qt::EditRole || !f || (!isPeriod(*f) && !isGstage(*f)))
            return TDataSetModel::setData(index, value, role);
        // The module's setters write into the current record, so the edited row must be made
        // current first. If that is refused, nothing is written.
        if (!setCurrentRow(index.row())) return false;
        return Guarded([&] {
            TDataSet &ds = f->DataSet();
            // A record already in edit or insert stays as it is, which keeps changes made earlier
            // in other cells. This path does not post; the record remains in edit afterwards.
            if (!editing(&ds)) ds.Edit();
            if (isPeriod(*f))
                m_mod.SetPeriodText(*f, value.toString());
            else
                m_mod.SetGstageText(*f, value.toString());
        });
    }

private:
    // Unit 1 means the stored number is shown unchanged, so such a field needs no conversion. Any
    // other unit makes data and setData go through the period text.
    bool isPeriod(const TField &f) const { return m_mod.PeriodUnitOf(f) != 1; }
    // Gstagemin is converted on writing only: data has no case for it, so its editor starts with
    // the base class value.
    static bool isGstage(const TField &f) { return f.FieldName == QLatin1String("Gstagemin"); }
    TDMod &m_mod;
};

// Common maker for the window's push buttons. An empty hint leaves the button without a tool tip.
QPushButton *button(const QString &text, const char *name, QWidget *parent, const QString &hint = {})
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    if (!hint.isEmpty()) b->setToolTip(hint);
    // Qt makes push buttons in a dialog auto-default, so Enter in an edit field could press one of
    // them. This switches that off.
    b->setAutoDefault(false);
    return b;
}

// Hands back the pointer it was given with its own type, so a widget can be created, named and
// assigned in one expression.
template <class T> T *named(T *w, const char *name)
{
    w->setObjectName(QLatin1String(name));
    return w;
}

// Colours a widget blue to mark data that is shown for information. Edits draw with the Text role
// and labels with WindowText, so setting both lets one helper serve either kind.
void makeInformative(QWidget *w)
{
    QPalette p = w->palette();
    p.setColor(QPalette::Text, Qt::blue);
    p.setColor(QPalette::WindowText, Qt::blue);
    w->setPalette(p);
}

// The cultivar grid's model: the check box "Actief" is posted at once.
class TCdataModel : public TDataSetModel
{
public:
    using TDataSetModel::TDataSetModel;

    // The base class writes the value first; for the Active field the record is then posted, so a
    // click on the check box does not leave the cultivar in edit. A failed write or a failed post
    // returns false.
    bool setData(const QModelIndex &index, const QVariant &value, int role) override
    {
        if (!TDataSetModel::setData(index, value, role)) return false;
        const TField *f = fieldAt(index.column());
        // The name is compared without case. The test on the state skips the post when the base
        // class left no record in edit, as posting then has nothing to store.
        if (f && f->FieldName.compare(QLatin1String("Active"), Qt::CaseInsensitive) == 0 &&
            editing(&f->DataSet()))
            return Guarded([f] { f->DataSet().Post(); });
        return true;
    }
};

} // namespace

// --- creation ---------------------------------------------------------------------

TCdataForm::TCdataForm(QWidget *owner) : QDialog(owner), m_mod(DMod)
{
    // Checked before any widget is built, because the build methods below use the module's data
    // sources without testing them. The module is shared and is not deleted by this window.
    if (!m_mod)
        throw EQuivaneError(QStringLiteral("Error QV 20"),
                            QStringLiteral("De cultivargegevens zijn niet geopend."));
    setObjectName(QStringLiteral("CdataForm"));
    setWindowTitle(QStringLiteral("Cultivar Gegevens"));
    setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint | Qt::WindowMinimizeButtonHint);
    resize(1300, 820);
    // On a lower screen the window takes the screen's height, so the size grid's last rows (a new
    // one among them) and its footer stay in view; the window manager's frame is left room.
    if (const QScreen *on = screen())
        resize(size().boundedTo(on->availableGeometry().size() - QSize(16, 48)));

    // The order of building matters: later steps use members made by earlier ones, such as the
    // page control as parent of the scroll area and both grids when columns are hidden and layouts
    // restored.
    auto *root = new QVBoxLayout(this);
    root->addWidget(buildTopBar());
    auto *split = new QSplitter(Qt::Horizontal, this);
    auto *left = new QSplitter(Qt::Vertical, split);
    left->addWidget(buildCultivarGrid());
    left->addWidget(buildSizeGrid());
    left->setStretchFactor(0, 3);
    left->setStretchFactor(1, 2);
    PageControl = named(new QTabWidget(split), "PageControl");
    // The information page scrolls on screens lower than its controls.
    auto *algemeenScroll = new QScrollArea(PageControl);
    // Lets the page grow with the scroll area. Without it the controls would keep their own width
    // when the splitter is dragged wider.
    algemeenScroll->setWidgetResizable(true);
    algemeenScroll->setFrameShape(QFrame::NoFrame);
    algemeenScroll->setWidget(buildAlgemeen());
    // This page has to stay the first tab: fitInformationPage takes widget 0 as the scroll area,
    // and the stored page index counts from it.
    PageControl->addTab(algemeenScroll, QStringLiteral("Algemeen"));
    PageControl->addTab(buildAfbeelding(), QStringLiteral("Afbeelding"));
    split->addWidget(left);
    split->addWidget(PageControl);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 1);
    // The information page as wide as its controls at the default size; the grids take the rest.
    const int right = AlgemeenTabSheet->sizeHint().width() +
                      algemeenScroll->verticalScrollBar()->sizeHint().width() +
                      4 * style()->pixelMetric(QStyle::PM_DefaultFrameWidth) + 8;
    // The left part gets what remains but asks for at least 400. With a width of 1300 and 420 for
    // the right part the sizes are 880 and 420; when the two do not fit together, the splitter
    // scales them in proportion.
    split->setSizes({qMax(400, width() - right), right});
    fitInformationPage();
    // Keeps either side from being dragged shut, which together with the minimum width set above
    // leaves the information page readable.
    split->setChildrenCollapsible(false);
    // Connected after the tabs are added, so the first tab's own signal does not reach it. A page
    // change by the user runs the filter handler; one made by readFilterSettings is ignored there
    // through m_settingFilters.
    connect(PageControl, &QTabWidget::currentChanged, this, [this] {
        if (m_applyFilters) m_applyFilters();
    });
    root->addWidget(split, 1);

    // The start state: the stock columns of the sizes hidden, select codes and filters read, the default
    // layout kept before the stored one is restored.
    CdataForm = this;
    // These three are hidden here rather than in the column definitions. The cultivar grid's
    // stored layout, restored below, does not touch them.
    CsizesGrid->setColumnVisible(QStringLiteral("Aantal"), false);
    CsizesGrid->setColumnVisible(QStringLiteral("Geboekt"), false);
    CsizesGrid->setColumnVisible(QStringLiteral("Resterend"), false);
    // The select codes have to be in the box before the settings are read, because
    // readFilterSettings looks for the stored code among the box's items.
    fillSelectCodes();
    readFilterSettings();
    OpenFileChooser(); // the documents folder is where the file dialogs start
    DefaultCultivarTabelLayout = CdataGrid->saveLayout();
    RestoreGridLayout(LayoutName, *CdataGrid);

    // A signal without a field concerns the record or the whole dataset, for instance another
    // current cultivar. Signals for one field are skipped, so typing in an edit does not recompute
    // the buttons.
    connect(m_mod->dsCdata, &TDataSource::dataChange, this, [this](TField *field) {
        if (!field) {
            UpdateEnabled();
            UpdateImageActions();
        }
    });
    connect(m_mod->dsCsizes, &TDataSource::dataChange, this, [this](TField *field) {
        if (!field) sizeFocusChanged();
    });
    // Copying a picture elsewhere can make pasting possible without any change in this window.
    // Naming this object as context ends the connection when the window is destroyed.
    connect(QApplication::clipboard(), &QClipboard::dataChanged, this, [this] { UpdateImageActions(); });
    // Sets the starting state by hand, since the signals connected above report later changes
    // only.
    UpdateEnabled();
    sizeFocusChanged();
}

// Clears the global pointer only while it still refers to this window, so destroying an older
// instance does not wipe the pointer to a newer one.
TCdataForm::~TCdataForm()
{
    if (CdataForm == this) CdataForm = nullptr;
}

// Creates the command buttons and the filter controls. Start values are set before the signals are
// connected, so building the bar does not write settings or reopen the data.
QWidget *TCdataForm::buildTopBar()
{
    auto *bar = named(new QWidget(this), "TopPanel");
    auto *l = new QHBoxLayout(bar);
    l->setContentsMargins(0, 0, 0, 0);
    PrintBtn = button(QStringLiteral("Print"), "PrintBtn", bar);
    HelpBtn = button(QStringLiteral("Vraag om help"), "HelpBtn", bar);
    InstellingenBtn = button(QStringLiteral("Instellingen"), "InstellingenBtn", bar);
    TabelBtn = button(QStringLiteral("Tabel alle cultivargegevens"), "TabelBtn", bar);
    HoofdgroepComboBox = named(new QComboBox(bar), "HoofdgroepComboBox");
    // Takes the place of entry 0 of HoofdgroepNames. The loop below starts at 1, so box index 3 is
    // HoofdgroepNames[3] and the index can be passed to the filter without translation.
    HoofdgroepComboBox->addItem(QStringLiteral("Alle hoofdgroepen"));
    for (int i = 1; i < HoofdgroepNames.size(); ++i)
        HoofdgroepComboBox->addItem(HoofdgroepNames[i]);
    ActiefCheckBox = named(new QCheckBox(QStringLiteral("Alleen actieve"), bar), "ActiefCheckBox");
    ActiefCheckBox->setChecked(true);
    VoorraadCheckBox = named(new QCheckBox(QStringLiteral("Alleen Voorraad"), bar), "VoorraadCheckBox");
    SelectCodeComboBox = named(new QComboBox(bar), "SelectCodeComboBox");
    SelectCodeComboBox->setMinimumWidth(120);
    // Sends the box's key presses through eventFilter, where Delete clears the filter.
    SelectCodeComboBox->installEventFilter(this);
    ClearSelectCodeBtn = named(new QToolButton(bar), "ClearSelectCodeBtn");
    ClearSelectCodeBtn->setText(QStringLiteral("X"));
    ClearSelectCodeBtn->setToolTip(QStringLiteral("Selectiecode filter wissen"));
    AllActiveBtn = button(QStringLiteral("Alle actief"), "AllActiveBtn", bar,
                          QStringLiteral("Maak alle cultivars actief"));
    AllInactiveBtn = button(QStringLiteral("Alle inactief"), "AllInactiveBtn", bar,
                            QStringLiteral("Maak alle cultivars inactief"));
    DelInactiveBtn = button(QStringLiteral("Verwijder inactieve"), "DelInactiveBtn", bar,
                            QStringLiteral("Verwijder alle inactieve cultivars"));
    SluitenBtn = button(QStringLiteral("&Sluiten"), "SluitenBtn", bar);
    // The element type is written out because the braces hold pointers to several widget classes,
    // from which no common type would be deduced.
    for (QWidget *w :
         std::initializer_list<QWidget *>{PrintBtn, HelpBtn, InstellingenBtn, TabelBtn, HoofdgroepComboBox,
                                          ActiefCheckBox, VoorraadCheckBox, SelectCodeComboBox,
                                          ClearSelectCodeBtn, AllActiveBtn, AllInactiveBtn, DelInactiveBtn})
        l->addWidget(w);
    l->addStretch(1);
    l->addWidget(SluitenBtn);

    HelpBtn->setEnabled(false); // there is no help viewer
    connect(PrintBtn, &QPushButton::clicked, this, [this] { Guarded([this] { PrintCultivars(); }, this); });
    connect(TabelBtn, &QPushButton::clicked, this, [this] {
        Guarded(
            [this] {
                // Both datasets are brought to browse mode before the table window opens on the
                // same data, the size record ahead of the cultivar it belongs to.
                m_mod->tbCsizes->CheckBrowseMode();
                m_mod->tbCdata->CheckBrowseMode();
                ShowCdataTableForm(*this);
            },
            this);
    });
    connect(InstellingenBtn, &QPushButton::clicked, this,
            [this] { Guarded([this] { ShowOptions(); }, this); });
    // The one handler behind the four filter controls and the page change. It stores the two
    // settings other windows read before it applies the filters.
    const auto filterChanged = [this] {
        // Set while code fills the boxes or restores choices. Without this test every programmatic
        // change would write settings and reopen the datasets, with the controls only partly set.
        if (m_settingFilters) return;
        writeFilterSettings();
        Guarded([this] { ApplyFilters(); }, this);
    };
    connect(HoofdgroepComboBox, &QComboBox::currentIndexChanged, this, filterChanged);
    connect(ActiefCheckBox, &QCheckBox::toggled, this, filterChanged);
    connect(VoorraadCheckBox, &QCheckBox::toggled, this, filterChanged);
    connect(SelectCodeComboBox, &QComboBox::currentIndexChanged, this, filterChanged);
    // Kept as a member so that the page control, created later in the constructor, can run the
    // same handler.
    m_applyFilters = filterChanged;
    connect(ClearSelectCodeBtn, &QToolButton::clicked, this, [this] { ClearSelectCodeFilter(); });
    connect(AllActiveBtn, &QPushButton::clicked, this,
            [this] { Guarded([this] { SetAllCultivarsActive(true); }, this); });
    connect(AllInactiveBtn, &QPushButton::clicked, this,
            [this] { Guarded([this] { SetAllCultivarsActive(false); }, this); });
    connect(DelInactiveBtn, &QPushButton::clicked, this,
            [this] { Guarded([this] { DeleteInactiveCultivars(); }, this); });
    // Takes the same route as the window's close button: closeEvent runs FormClose, and a refused
    // post leaves the window open.
    connect(SluitenBtn, &QPushButton::clicked, this, &QDialog::close);
    return bar;
}

// Builds the navigator, the cultivar grid with its lookups and the context menu. Deleting from the
// navigator and from the grid meets in DeleteSelectedCultivars, so both treat a multiple selection
// alike.
QWidget *TCdataForm::buildCultivarGrid()
{
    auto *panel = named(new QWidget(this), "CdataPanel");
    auto *l = new QVBoxLayout(panel);
    l->setContentsMargins(0, 0, 0, 0);
    auto *tools = new QHBoxLayout;
    CdataNavigator = named(new TDBNavigator(panel), "CdataDBNavigator");
    CdataNavigator->SetDataSource(m_mod->dsCdata);
    using enum TNavigateBtn;
    CdataNavigator->SetVisibleButtons({nbFirst, nbPriorPage, nbPrior, nbNext, nbNextPage, nbLast, nbInsert,
                                       nbAppend, nbDelete, nbPost, nbCancel, nbRefresh, nbFilter});
    CdataNavigator->SetHint(nbInsert, QStringLiteral("Cultivar toevoegen"));
    CdataNavigator->SetHint(nbDelete, QStringLiteral("Verwijder cultivar"));
    CdataNavigator->SetHint(nbFilter, QStringLiteral("Maak een selectie-filter aan"));
    // Turns off the navigator's own question; DeleteSelectedCultivars puts its own question when
    // two or more cultivars are selected.
    CdataNavigator->ConfirmDelete = false;
    // Runs ahead of the navigator's standard action. Returning false leaves the button to the
    // navigator, as happens for moving, posting and cancelling.
    CdataNavigator->BeforeAction = [this](TNavigateBtn b) {
        // Delete removes every selected cultivar; insert and append start a new one.
        if (b == nbDelete) return DeleteSelectedCultivars();
        if (b == nbInsert || b == nbAppend) {
            // InsertCultivar has already opened the new record, so true is returned to keep the
            // navigator from adding a second one.
            InsertCultivar(b == nbAppend);
            return true;
        }
        return false;
    };
    // The filter button builds no filter itself; it puts the cursor in the grid's find field.
    CdataNavigator->OnFilter = [this] { CdataGrid->findEdit()->setFocus(); };
    ResetLayoutBtn = button(QStringLiteral("Layout"), "ResetLayoutBtn", panel,
                            QStringLiteral("Standaard layout van de tabel herstellen"));
    CopyCultivarBtn =
        button(QStringLiteral("&C"), "CopyCultivarBtn", panel, QStringLiteral("Kopieer cultivar"));
    ProductcodesBtn = button(QStringLiteral("Productcodes"), "ProductcodesBtn", panel);
    // Without a query for the product codes there is nothing for the button's window to show, so
    // it stays disabled for the life of this window.
    ProductcodesBtn->setEnabled(m_mod->TradeProductCodes.qryProductcodes != nullptr);
    tools->addWidget(CdataNavigator);
    tools->addWidget(ResetLayoutBtn);
    tools->addWidget(CopyCultivarBtn);
    tools->addWidget(ProductcodesBtn);
    tools->addStretch(1);
    l->addLayout(tools);

    CdataGrid = named(new TGridView(panel), "CdataGrid");
    // ID is the key field although its column is hidden. Multiple selection is on because deleting
    // and setting the genus work on several cultivars.
    CdataGrid->setDefinition(
        {.columns = kCdataColumns,
         .summaries = kCdataSummaries,
         .options = {.multiSelect = true, .showFooter = true, .allowDelete = true, .keyField = "ID"}});
    if (TGridColumn *c = CdataGrid->column(QStringLiteral("Hoofdgroep")))
        c->setItems(IndexedGridItems(HoofdgroepNames));
    if (TGridColumn *c = CdataGrid->column(QStringLiteral("ProductType")))
        c->setItems(IndexedGridItems(ProductTypeNames));
    CdataModel = new TCdataModel(m_mod->tbCdata, this);
    CdataGrid->setModel(CdataModel);
    // Gives a column its list: the key is what the record stores, the list field is what the cell
    // shows. Without a data source or dataset the column is left as it was, so an absent list does
    // not stop the window.
    const auto lookup = [this](const char *column, TDataSource *ds, const char *key, const char *list) {
        if (!ds || !ds->DataSet()) return;
        auto *m = new TDataSetModel(ds->DataSet(), this);
        CdataGrid->setColumnLookup(QLatin1String(column), m, QLatin1String(key), QLatin1String(list));
    };
    lookup("SelectCodeID", m_mod->dsSelectCodes, "ID", "Description");
    lookup("Klasse", m_mod->dsKlasseCondities, "Code", "Omschrijving");
    lookup("CERTIFCODE", m_mod->dsCertifCondities, "Code", "Omschrijving");
    lookup("AMVRIJCODE", m_mod->dsAMstatusCondities, "Code", "Omschrijving");
    lookup("GESLACHTCODE", m_mod->dsGeslachtcodes, "ID", "GESLACHTNAAM");
    // Called after the items and lookups are set, so the grid takes up the changed columns in one
    // go.
    CdataGrid->columnsChanged();
    CdataIncSearch = new TGridIncSearch(CdataGrid, QStringLiteral("CULTIVAR"));
    // The row numbers passed in are not used: the called method reads the selection itself and
    // turns it into IDs.
    CdataGrid->setBeforeDelete([this](const QList<int> &) { return DeleteSelectedCultivars(); });
    connect(CdataModel, &TDataSetModel::errorOccurred, this,
            [this](const QString &m) { ShowError(m, this); });
    LinkGridToDataSet(CdataGrid, CdataModel);
    l->addWidget(CdataGrid, 1);

    CdataPopupMenu = named(new QMenu(this), "CdataPopupMenu");
    QAction *copy = CdataPopupMenu->addAction(QStringLiteral("Kopieer naar Clipboard"));
    copy->setShortcut(QKeySequence(QStringLiteral("Ctrl+C")));
    connect(copy, &QAction::triggered, this, [this] {
        Guarded([this] { CopyDBGridToClipboard(CdataGrid->treeView(), true, false, 1); }, this);
    });
    connect(CdataPopupMenu->addAction(QStringLiteral("Alle cultivars actief")), &QAction::triggered, this,
            [this] { Guarded([this] { SetAllCultivarsActive(true); }, this); });
    connect(CdataPopupMenu->addAction(QStringLiteral("Alle cultivars INactief")), &QAction::triggered, this,
            [this] { Guarded([this] { SetAllCultivarsActive(false); }, this); });
    // Qt sends customContextMenuRequested only under this policy; without it the handler below
    // would not run.
    CdataGrid->treeView()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(CdataGrid->treeView(), &QWidget::customContextMenuRequested, this, [this](const QPoint &p) {
        // For a scrolling view the position is relative to the viewport. Mapping it through the
        // tree view itself would put the menu too high by the height of the header.
        CdataPopupMenu->popup(CdataGrid->treeView()->viewport()->mapToGlobal(p));
    });

    connect(ResetLayoutBtn, &QPushButton::clicked, this,
            [this] { Guarded([this] { ResetLayout(); }, this); });
    connect(CopyCultivarBtn, &QPushButton::clicked, this,
            [this] { Guarded([this] { CopyCultivar(); }, this); });
    connect(ProductcodesBtn, &QPushButton::clicked, this, [this] {
        Guarded(
            [this] {
                // Passes the bulb product code of the current cultivar, not that of the other
                // selected rows.
                ShowProductCodesForm(m_mod->tbCdata->FieldByName(QStringLiteral("BOLPRODUCTCODE"))->Value());
            },
            this);
    });
    return panel;
}

// Builds the navigator, the grid of the current cultivar's sizes and its menu. The columns come
// from csizesColumnFields, and most captions from the dataset's display names.
QWidget *TCdataForm::buildSizeGrid()
{
    SizePanel = named(new QWidget(this), "SizePanel");
    auto *l = new QVBoxLayout(SizePanel);
    l->setContentsMargins(0, 0, 0, 0);
    auto *tools = new QHBoxLayout;
    CsizesNavigator = named(new TDBNavigator(SizePanel), "CsizesDBNavigator");
    CsizesNavigator->SetDataSource(m_mod->dsCsizes);
    using enum TNavigateBtn;
    CsizesNavigator->SetVisibleButtons(
        {nbFirst, nbPrior, nbNext, nbLast, nbInsert, nbAppend, nbDelete, nbPost, nbCancel, nbRefresh});
    // The hint is set on the navigator's delete button, which here has no BeforeAction: removing a
    // size is left to the navigator and the dataset.
    CsizesNavigator->SetHint(nbDelete, QStringLiteral("Verwijder maat"));
    CsizesNavigator->ConfirmDelete = false;
    CopySizeBtn = button(QStringLiteral("&C"), "CopySizeBtn", SizePanel,
                         QStringLiteral("Kopieer maat record naar een andere maat"));
    AddSizesBtn = button(QStringLiteral("&M+"), "AddSizesBtn", SizePanel,
                         QStringLiteral("Voeg alle (max 40) actieve maten toe"));
    tools->addWidget(CsizesNavigator);
    tools->addWidget(CopySizeBtn);
    tools->addWidget(AddSizesBtn);
    tools->addStretch(1);
    l->addLayout(tools);

    // Static, so the definitions are made with the first window and used again by later ones, and
    // stay alive after this method returns.
    static std::vector<TGridColumnDef> columns;
    static std::vector<QByteArray> names;
    if (columns.empty()) {
        const QStringList fields = csizesColumnFields();
        names.reserve(size_t(fields.size()));
        for (const QString &f : fields)
            names.push_back(f.toUtf8());
        for (const QByteArray &n : names) {
            // Every size column starts at width 70; the tests below change the exceptions:
            // SIZECODE gets a list and width 80, Remarks gets 150, and Status and ID are hidden.
            TGridColumnDef c{.field = QString::fromUtf8(n), .width = 70};
            if (n == "SIZECODE") {
                c.caption = QStringLiteral("Zift/Maat");
                c.editor = TGridEditor::LookupCombo;
                c.width = 80;
            }
            if (n == "Status" || n == "ID") c.visible = false;
            if (n == "Remarks") c.width = 150;
            columns.push_back(c);
        }
    }
    CsizesGrid = named(new TGridView(SizePanel), "CsizesGrid");
    CsizesGrid->setDefinition({.columns = columns,
                               .summaries = kCsizesSummaries,
                               .options = {.multiSelect = false,
                                           .showFooter = true,
                                           .showGroupPanel = false,
                                           .showFindPanel = false,
                                           .keyField = "ID"}});
    // This model shows and takes periods in their own unit, so the grid must not be given a plain
    // dataset model for the sizes.
    CsizesModel = new TCsizesModel(*m_mod, this);
    CsizesGrid->setModel(CsizesModel);
    // Labels of the size record's fields.
    for (const QString &f : csizesColumnFields())
        if (TGridColumn *c = CsizesGrid->column(f); c && f != QLatin1String("SIZECODE"))
            if (const TField *field = m_mod->tbCsizes->FindField(f)) c->setCaption(field->DisplayName());
    // Uses the list of all sizes, active or not, so a row with a size that is no longer active can
    // still show its name. The key and the stored value are both SIZECODE.
    CsizesGrid->setColumnLookup(QStringLiteral("SIZECODE"), new TDataSetModel(m_mod->tbAllSizes, this),
                                QStringLiteral("SIZECODE"), QStringLiteral("SIZENAME"));
    CsizesGrid->columnsChanged();
    // While the size list is dropped down it offers the active sizes only.
    CsizesGrid->setLookupEditorHook([this](const QString &column, bool open) {
        // The hook is called for other lookup columns too; those open without any change to the
        // size list.
        if (column != QLatin1String("SIZECODE")) return true;
        // The filter follows the editor: on when the list opens, off when it closes. Left on, rows
        // with an inactive size would lose the name they look up in this dataset.
        Guarded([this, open] { m_mod->tbAllSizes->SetFiltered(open); }, this);
        return true;
    });
    connect(CsizesModel, &TDataSetModel::errorOccurred, this,
            [this](const QString &m) { ShowError(m, this); });
    LinkGridToDataSet(CsizesGrid, CsizesModel);
    l->addWidget(CsizesGrid, 1);

    CsizesPopupMenu = named(new QMenu(this), "CsizesPopupMenu");
    QAction *copy = CsizesPopupMenu->addAction(QStringLiteral("Kopieer naar Clipboard"));
    copy->setShortcut(QKeySequence(QStringLiteral("Ctrl+C")));
    connect(copy, &QAction::triggered, this, [this] {
        Guarded([this] { CopyDBGridToClipboard(CsizesGrid->treeView(), true, false, 1); }, this);
    });
    connect(CsizesPopupMenu->addAction(QStringLiteral("Voeg &alle (max 100) actieve maten toe")),
            &QAction::triggered, this, [this] { Guarded([this] { AddAllActiveSizes(); }, this); });
    CsizesGrid->treeView()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(CsizesGrid->treeView(), &QWidget::customContextMenuRequested, this, [this](const QPoint &p) {
        CsizesPopupMenu->popup(CsizesGrid->treeView()->viewport()->mapToGlobal(p));
    });
    // The copy is made by the module from the current size record; the new record appears in the
    // grid through the shared dataset.
    connect(CopySizeBtn, &QPushButton::clicked, this,
            [this] { Guarded([this] { m_mod->MakeSizeCopy(); }, this); });
    connect(AddSizesBtn, &QPushButton::clicked, this,
            [this] { Guarded([this] { AddAllActiveSizes(); }, this); });
    return SizePanel;
}

// Builds the information page: general fields, bulbs, flowers, remarks and the current size.
// Several controls are bound to the same field, so they follow each other through the dataset
// without code here to keep them equal.
QWidget *TCdataForm::buildAlgemeen()
{
    AlgemeenTabSheet = named(new QWidget(this), "AlgemeenTabSheet");
    auto *l = new QVBoxLayout(AlgemeenTabSheet);
    TDataSource *cd = m_mod->dsCdata;
    // Makes an edit bound to a cultivar field. With info set the link is read-only and the text
    // blue, so the value is shown but cannot be typed over.
    const auto edit = [&](const char *name, const char *field, QWidget *parent, bool info = false) {
        auto *e = named(new TDBEdit(parent), name);
        e->SetDataField(cd, QLatin1String(field));
        if (info) {
            e->DataLink()->ReadOnly = true;
            makeInformative(e);
        }
        return e;
    };
    // Makes a lookup box bound to a cultivar field. With a repository item the list, header and
    // posting behaviour come from that item; with null the caller has to set the list source
    // itself.
    const auto lookup = [&](const char *name, const char *field, QWidget *parent,
                            const TEditRepositoryItem *item) {
        auto *c = named(new TDBLookupComboBox(parent), name);
        c->SetDataField(cd, QLatin1String(field));
        if (item) {
            QList<TDBListColumn> cols;
            // Copies the item's column descriptions into the type the box takes, in the same
            // order.
            for (const TEditListColumn &lc : item->listColumns)
                cols.append({lc.field, lc.caption});
            c->SetListSource(item->listSource, item->keyField, item->listField, cols);
            c->SetShowHeader(item->showHeader);
            c->ClearOnDelete = item->clearOnDelete;
            c->DataLink()->PostImmediately = item->postImmediately;
        }
        return c;
    };

    auto *top = new QFormLayout;
    StatusDBEdit = edit("StatusDBEdit", "Status", AlgemeenTabSheet, true);
    auto *statusLabel = new QLabel(QStringLiteral("Status"), AlgemeenTabSheet);
    makeInformative(statusLabel);
    top->addRow(statusLabel, StatusDBEdit);
    auto *selRow = new QHBoxLayout;
    // Set up by hand instead of from a repository item, so that this box can be emptied with
    // Delete and posts by itself.
    SelectCodeLookupComboBox = lookup("SelectCodeLookupComboBox", "SelectCodeID", AlgemeenTabSheet, nullptr);
    SelectCodeLookupComboBox->SetListSource(m_mod->dsSelectCodes, QStringLiteral("ID"),
                                            QStringLiteral("Description"));
    SelectCodeLookupComboBox->SetShowHeader(false);
    SelectCodeLookupComboBox->ClearOnDelete = true;
    SelectCodeLookupComboBox->DataLink()->PostImmediately = true; // leaving the field posts the cultivar
    ClearCultivarSelectCodeBtn = named(new QToolButton(AlgemeenTabSheet), "ClearCultivarSelectCodeBtn");
    ClearCultivarSelectCodeBtn->setText(QStringLiteral("X"));
    selRow->addWidget(SelectCodeLookupComboBox, 1);
    selRow->addWidget(ClearCultivarSelectCodeBtn);
    top->addRow(QStringLiteral("Selectiecode"), selRow);
    auto *srcRow = new QHBoxLayout;
    SourceDBEdit = edit("SourceDBEdit", "Source", AlgemeenTabSheet);
    ActiveDBCheckBox = named(new TDBCheckBox(QStringLiteral("Actief"), AlgemeenTabSheet), "ActiveDBCheckBox");
    ActiveDBCheckBox->SetDataField(cd, QStringLiteral("Active"));
    // Lets the user reload the list after a change, for example to see a new product name beside a
    // changed product code. The handler is connected at the end of this method.
    RefreshBtn = named(new QToolButton(AlgemeenTabSheet), "RefreshBtn");
    RefreshBtn->setText(QStringLiteral("Ververs"));
    srcRow->addWidget(SourceDBEdit, 1);
    srcRow->addWidget(ActiveDBCheckBox);
    srcRow->addWidget(RefreshBtn);
    top->addRow(QStringLiteral("Partij/herkomst"), srcRow);
    EigenNaamDBEdit = edit("EigenNaamDBEdit", "OLDPRODUCTNAAM", AlgemeenTabSheet);
    top->addRow(QStringLiteral("Eigen naam"), EigenNaamDBEdit);
    l->addLayout(top);

    BollenGroupBox = named(new QGroupBox(QStringLiteral("Bollen"), AlgemeenTabSheet), "BollenGroupBox");
    auto *bf = new QFormLayout(BollenGroupBox);
    HoofdgroepImageComboBox = named(new TDBImageComboBox(BollenGroupBox), "HoofdgroepImageComboBox");
    HoofdgroepImageComboBox->SetItems(IndexedComboItems(MainGroupTexts));
    HoofdgroepImageComboBox->SetDataField(cd, QStringLiteral("Hoofdgroep"));
    bf->addRow(QStringLiteral("Hoofdgroep"), HoofdgroepImageComboBox);
    CertifNrDBEdit = edit("CertifNrDBEdit", "CertifNr", BollenGroupBox);
    bf->addRow(QStringLiteral("Certificaatnr"), CertifNrDBEdit);
    BolProductcodeDBEdit = edit("BolProductcodeDBEdit", "BOLPRODUCTCODE", BollenGroupBox);
    bf->addRow(QStringLiteral("Productcode"), BolProductcodeDBEdit);
    // Bound to the same code field as the edit above it: a name is chosen, its code is stored. The
    // list shows the name first and the code beside it.
    BolProductnaamLookupComboBox =
        lookup("BolProductnaamLookupComboBox", "BOLPRODUCTCODE", BollenGroupBox, nullptr);
    BolProductnaamLookupComboBox->SetListSource(
        m_mod->dsProductcodesBOLLEN, QStringLiteral("PRODUCTCODE"), QStringLiteral("PRODUCTNAAM"),
        {{QStringLiteral("PRODUCTNAAM")}, {QStringLiteral("PRODUCTCODE")}});
    bf->addRow(QStringLiteral("Productnaam"), BolProductnaamLookupComboBox);
    KlasseLookupComboBox =
        lookup("KlasseLookupComboBox", "Klasse", BollenGroupBox, &m_mod->KlasseLookupComboBoxItem);
    bf->addRow(QStringLiteral("Klasse"), KlasseLookupComboBox);
    auto *landRow = new QHBoxLayout;
    // Shows the stored country code read-only; the box to its right changes the same field by
    // country name.
    LandCodeDBEdit = edit("LandCodeDBEdit", "Country_of_Origin", BollenGroupBox, true);
    LandCodeDBEdit->setMaximumWidth(50);
    LandLookupComboBox = lookup("LandLookupComboBox", "Country_of_Origin", BollenGroupBox, nullptr);
    // The country list comes from the global module. When that module or its source is absent, the
    // box keeps an empty list and the code beside it is still shown.
    if (QVglobalDmod && QVglobalDmod->dsUDBlandcodes)
        LandLookupComboBox->SetListSource(QVglobalDmod->dsUDBlandcodes, QStringLiteral("UDBcode"),
                                          QStringLiteral("Land"));
    LandLookupComboBox->ClearOnDelete = true;
    landRow->addWidget(LandCodeDBEdit);
    landRow->addWidget(LandLookupComboBox, 1);
    bf->addRow(QStringLiteral("Land van herkomst"), landRow);
    AMvrijLookupComboBox =
        lookup("AMvrijLookupComboBox", "AMVRIJCODE", BollenGroupBox, &m_mod->AMvrijStatusLookupComboBoxItem);
    bf->addRow(QStringLiteral("AM vrij status"), AMvrijLookupComboBox);
    CertifCodeLookupComboBox = lookup("CertifCodeLookupComboBox", "CERTIFCODE", BollenGroupBox,
                                      &m_mod->CertifCodeLookupComboBoxItem);
    bf->addRow(QStringLiteral("Certificaat type"), CertifCodeLookupComboBox);
    GeslachtLookupComboBox = lookup("GeslachtLookupComboBox", "GESLACHTCODE", BollenGroupBox,
                                    &m_mod->cxEditRepository1GeslachtCodeLookupComboBoxItem);
    bf->addRow(QStringLiteral("Geslacht"), GeslachtLookupComboBox);
    RooidatumDBDateEdit = named(new TDBDateEdit(BollenGroupBox), "RooidatumDBDateEdit");
    RooidatumDBDateEdit->SetDataField(cd, QStringLiteral("ROOIDATUM"));
    bf->addRow(QStringLiteral("Rooidatum"), RooidatumDBDateEdit);
    auto *tempRow = new QHBoxLayout;
    BewaarTempDBEdit = edit("BewaarTempDBEdit", "BEWAARTEMP", BollenGroupBox);
    tempRow->addWidget(BewaarTempDBEdit, 1);
    tempRow->addWidget(new QLabel(QStringLiteral("[⁰C]"), BollenGroupBox));
    bf->addRow(QStringLiteral("Bewaartemperatuur"), tempRow);
    l->addWidget(BollenGroupBox);

    BloemenGroupBox = named(new QGroupBox(QStringLiteral("Bloemen"), AlgemeenTabSheet), "BloemenGroupBox");
    auto *ff = new QFormLayout(BloemenGroupBox);
    KleurDBEdit = edit("KleurDBEdit", "KLEUR", BloemenGroupBox, true);
    auto *kleurLabel = new QLabel(QStringLiteral("Kleur"), BloemenGroupBox);
    makeInformative(kleurLabel);
    ff->addRow(kleurLabel, KleurDBEdit);
    // This box and the next store the same PRODUCTCODE; one lists the codes, the other the names,
    // so choosing in either changes both.
    BloemProductcodeLookupComboBox =
        lookup("BloemProductcodeLookupComboBox", "PRODUCTCODE", BloemenGroupBox, nullptr);
    BloemProductcodeLookupComboBox->SetListSource(m_mod->dsProductcodesBLOEMEN, QStringLiteral("PRODUCTCODE"),
                                                  QStringLiteral("PRODUCTCODE"));
    ff->addRow(QStringLiteral("Productcode"), BloemProductcodeLookupComboBox);
    BloemProductnaamLookupComboBox =
        lookup("BloemProductnaamLookupComboBox", "PRODUCTCODE", BloemenGroupBox, nullptr);
    BloemProductnaamLookupComboBox->SetListSource(m_mod->dsProductcodesBLOEMEN, QStringLiteral("PRODUCTCODE"),
                                                  QStringLiteral("PRODUCTNAAM"));
    ff->addRow(QStringLiteral("Productnaam"), BloemProductnaamLookupComboBox);
    BladDBEdit = edit("BladDBEdit", "Blad", BloemenGroupBox);
    // The field holds one letter; the tip gives the letters that can be typed, as the edit has no
    // list.
    BladDBEdit->setToolTip(QStringLiteral("(n)iet, (v)eel of (w)einig"));
    ff->addRow(QStringLiteral("Blad"), BladDBEdit);
    ProductTypeImageComboBox = named(new TDBImageComboBox(BloemenGroupBox), "ProductTypeImageComboBox");
    ProductTypeImageComboBox->SetItems(IndexedComboItems(ProductTypeNames));
    ProductTypeImageComboBox->SetDataField(cd, QStringLiteral("ProductType"));
    ff->addRow(QStringLiteral("Producttype"), ProductTypeImageComboBox);
    l->addWidget(BloemenGroupBox);

    l->addWidget(new QLabel(QStringLiteral("Opmerkingen Cultivar"), AlgemeenTabSheet));
    RemarksDBMemo = named(new TDBMemo(AlgemeenTabSheet), "RemarksDBMemo");
    RemarksDBMemo->SetDataField(cd, QStringLiteral("REMARKS"));
    RemarksDBMemo->setMaximumHeight(60);
    l->addWidget(RemarksDBMemo);

    // The current size record.
    TDataSource *cs = m_mod->dsCsizes;
    GegevensMaatGroupBox =
        named(new QGroupBox(QStringLiteral("Gegevens maat: "), AlgemeenTabSheet), "GegevensMaatGroupBox");
    auto *gm = new QVBoxLayout(GegevensMaatGroupBox);
    VoorraadGroupBox = named(new QGroupBox(GegevensMaatGroupBox), "VoorraadGroupBox");
    auto *vf = new QFormLayout(VoorraadGroupBox);
    // The counterpart of the edit helper for the size record. Its parent is fixed to the stock
    // box, so it serves only fields shown there.
    const auto sizeEdit = [&](const char *name, const char *field, bool info) {
        auto *e = named(new TDBEdit(VoorraadGroupBox), name);
        e->SetDataField(cs, QLatin1String(field));
        if (info) {
            e->DataLink()->ReadOnly = true;
            makeInformative(e);
        }
        return e;
    };
    VerkochtDBEdit = sizeEdit("VerkochtDBEdit", "QTYVERKOCHT", true);
    GeleverdDBEdit = sizeEdit("GeleverdDBEdit", "QTYGELEVERD", true);
    UitvalDBEdit = sizeEdit("UitvalDBEdit", "QTYUITVAL", true);
    ZuurDBEdit = sizeEdit("ZuurDBEdit", "QTYUITVALZUUR", true);
    TekortDBEdit = sizeEdit("TekortDBEdit", "QTYTEKORT", true);
    // The one stock figure that can be typed here; the other seven are read-only, as the info
    // argument shows.
    AantalDBEdit = sizeEdit("AantalDBEdit", "BOLLENVOORRAAD", false);
    RestVerkoopDBEdit = sizeEdit("RestVerkoopDBEdit", "BOLLENRESTVERK", true);
    RestLeverenDBEdit = sizeEdit("RestLeverenDBEdit", "BOLLENRESTLEV", true);
    vf->addRow(QStringLiteral("Aantal "), AantalDBEdit);
    vf->addRow(QStringLiteral("Verkocht"), VerkochtDBEdit);
    vf->addRow(QStringLiteral("Geleverd"), GeleverdDBEdit);
    vf->addRow(QStringLiteral("Uitval"), UitvalDBEdit);
    vf->addRow(QStringLiteral("Zuur"), ZuurDBEdit);
    vf->addRow(QStringLiteral("Tekort"), TekortDBEdit);
    vf->addRow(QStringLiteral("Rest verkoop"), RestVerkoopDBEdit);
    vf->addRow(QStringLiteral("Rest te leveren"), RestLeverenDBEdit);
    gm->addWidget(VoorraadGroupBox);
    // Sold and delivered count only the lots linked to this size in their letter.
    auto *linkNote =
        named(new QLabel(QStringLiteral("Verkocht en Geleverd tellen de partijen van deze lijst die in "
                                        "de koopbrief aan deze maat gekoppeld zijn (kolom "
                                        "\"Cultivar/maat (voorraad)\"). Een ingevoerde of via "
                                        "EDIbulb opgehaalde partij telt mee zodra u die koppeling "
                                        "kiest."),
                         GegevensMaatGroupBox),
              "VoorraadKoppelingLabel");
    // The text is long; without wrapping it would set the minimum width of the whole page, from
    // which fitInformationPage derives the splitter's limit.
    linkNote->setWordWrap(true);
    // The same explanation is given on both edits it concerns, taken from the label so that the
    // texts cannot differ.
    VerkochtDBEdit->setToolTip(linkNote->text());
    GeleverdDBEdit->setToolTip(linkNote->text());
    gm->addWidget(linkNote);
    gm->addWidget(new QLabel(QStringLiteral("Opmerkingen maat"), GegevensMaatGroupBox));
    SizeRemarksDBMemo = named(new TDBMemo(GegevensMaatGroupBox), "SizeRemarksDBMemo");
    SizeRemarksDBMemo->SetDataField(cs, QStringLiteral("Remarks"));
    SizeRemarksDBMemo->setMaximumHeight(50);
    gm->addWidget(SizeRemarksDBMemo);
    l->addWidget(GegevensMaatGroupBox);
    l->addStretch(1);

    // Changing the product code of a stored cultivar asks first.
    for (TDBLookupComboBox *c :
         {BolProductnaamLookupComboBox, BloemProductcodeLookupComboBox, BloemProductnaamLookupComboBox})
        c->BeforeDropDown = [this] { return ConfirmProductCodeChange(); };
    // A genus chosen while several cultivars are selected is set on all of them.
    GeslachtLookupComboBox->DataLink()->PostImmediately = false;
    // The activated signal comes from a choice by the user, not from the box following another
    // record, so scrolling through cultivars does not start a change of genus.
    connect(GeslachtLookupComboBox, &QComboBox::activated, this, [this] {
        // With one selected row or none the box's own data link handles the choice; from two rows
        // on SetGenusForSelection takes over.
        if (GeslachtLookupComboBox->DataLink()->Field() && CdataGrid->selectedRows().size() > 1)
            Guarded([this] { SetGenusForSelection(GeslachtLookupComboBox->DataLink()->Field()->Value()); },
                    this);
    });
    // The class list offers only active conditions when the setting says so.
    KlasseLookupComboBox->BeforeDropDown = [this] {
        // Read at every opening of the list, so a change in the options works at once. When the
        // setting is absent, all classes are offered.
        if (reg().ReadBool(QStringLiteral("CondsFilterActive"), false)) {
            m_mod->qryKlasseCondities->SetFilter(
                [](TDataSet &ds) { return ds.FieldByName(QStringLiteral("ACTIVE"))->AsBoolean(); });
            // The filter function is set before filtering is switched on, so the list is never
            // filtered by an older condition.
            m_mod->qryKlasseCondities->SetFiltered(true);
        }
        return true;
    };
    // Lifts the filter whether or not it was set on opening, so it lasts no longer than the open
    // list.
    KlasseLookupComboBox->AfterCloseUp = [this] { m_mod->qryKlasseCondities->SetFiltered(false); };
    // The clear and refresh buttons.
    connect(ClearCultivarSelectCodeBtn, &QToolButton::clicked, this, [this] { ClearCultivarSelectCode(); });
    connect(RefreshBtn, &QToolButton::clicked, this, [this] {
        Guarded(
            [this] {
                // A pending edit is settled before the refresh, which reads the records again.
                m_mod->tbCdata->CheckBrowseMode();
                m_mod->tbCdata->Refresh();
            },
            this);
    });
    return AlgemeenTabSheet;
}

// Builds the picture page. Its actions run through imageAction, which reports errors and then
// brings the buttons up to date; the picture is stored in the cultivar's Graphic field.
QWidget *TCdataForm::buildAfbeelding()
{
    AfbeeldingTabSheet = named(new QWidget(this), "AfbeeldingTabSheet");
    auto *l = new QVBoxLayout(AfbeeldingTabSheet);
    auto *bar = named(new QToolBar(AfbeeldingTabSheet), "ImageActionBar");
    const auto action = [&](const QString &text, const char *name, const QString &shortcut) {
        QAction *a = bar->addAction(text);
        a->setObjectName(QLatin1String(name));
        if (!shortcut.isEmpty()) {
            a->setShortcut(QKeySequence(shortcut));
            // Limits the keys to the tool bar and its children. As window-wide shortcuts, Ctrl+A
            // and Ctrl+O would also apply to the rest of the window.
            a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        }
        return a;
    };
    OpenImageAction = action(QStringLiteral("&Open..."), "OpenImageAction", QStringLiteral("Ctrl+O"));
    SaveImageAsAction =
        action(QStringLiteral("Opslaan &Als..."), "SaveImageAsAction", QStringLiteral("Ctrl+A"));
    CopyImageAction = action(QStringLiteral("&Copy"), "CopyImageAction", {});
    PasteImageAction = action(QStringLiteral("&Plak"), "PasteImageAction", {});
    ClearImageAction = action(QStringLiteral("&Leeg"), "ClearImageAction", QStringLiteral("Ctrl+Del"));
    l->addWidget(bar);
    GraphicDBImage = named(new TDBImage(AfbeeldingTabSheet), "GraphicDBImage");
    GraphicDBImage->SetDataField(m_mod->dsCdata, QStringLiteral("Graphic"));
    // A loaded, pasted or cleared picture is posted by the link itself, so the actions below
    // contain no post.
    GraphicDBImage->DataLink()->PostImmediately = true;
    GraphicDBImage->setFrameShape(QFrame::StyledPanel);
    l->addWidget(GraphicDBImage, 1);
    ImageStatusLabel = named(new QLabel(AfbeeldingTabSheet), "ImageStatusLabel");
    l->addWidget(ImageStatusLabel);

    // Looked up once and captured by value in the handlers, because they run long after this
    // method has returned.
    const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    connect(OpenImageAction, &QAction::triggered, this, [this, docs] {
        imageAction([this, docs] {
            // The first call returns the chooser and the second one runs it, so the dialog can be
            // replaced. An empty file name means the user cancelled, and the picture stays as it
            // was.
            const QString file = OpenFileChooser()(this, QStringLiteral("Afbeelding openen"), docs,
                                                   QStringLiteral("JPEG afbeelding (*.jpg *.jpeg)"));
            if (!file.isEmpty()) GraphicDBImage->LoadFromFile(file);
        });
    });
    connect(SaveImageAsAction, &QAction::triggered, this, [this, docs] {
        imageAction([this, docs] {
            const QString file = SaveFileChooser()(this, QStringLiteral("Afbeelding opslaan als"), docs,
                                                   QStringLiteral("JPEG afbeelding (*.jpg *.jpeg)"));
            if (!file.isEmpty()) GraphicDBImage->SaveToFile(file);
        });
    });
    connect(CopyImageAction, &QAction::triggered, this,
            [this] { imageAction([this] { GraphicDBImage->CopyToClipboard(); }); });
    connect(PasteImageAction, &QAction::triggered, this,
            [this] { imageAction([this] { GraphicDBImage->PasteFromClipboard(); }); });
    connect(ClearImageAction, &QAction::triggered, this,
            [this] { imageAction([this] { GraphicDBImage->Clear(); }); });
    // Also covers pictures that change without an action, such as when another cultivar becomes
    // current.
    connect(GraphicDBImage, &TDBImage::pictureChanged, this, [this] { UpdateImageActions(); });
    return AfbeeldingTabSheet;
}

// --- settings and filters ---------------------------------------------------------

void TCdataForm::fillSelectCodes()
{
    // Remembers the chosen code by its ID and not by its position, as the position can shift when
    // codes are added or removed.
    const QVariant current = SelectCodeComboBox->currentData();
    // The earlier value is put back at the end instead of false, so a call made while filters were
    // already muted does not switch the handler on too soon.
    const bool was = m_settingFilters;
    m_settingFilters = true;
    SelectCodeComboBox->clear();
    // The first entry is empty and carries 0, which stands for no select code. SelectCodeFilterID
    // relies on this entry being at index 0.
    SelectCodeComboBox->addItem(QString(), 0);
    TTable *codes = m_mod->tbSelectCodes;
    if (codes->Active()) {
        // RowCount covers fetched rows only, so the rest is fetched before the loop. Rows are then
        // read by number and the current record does not move.
        codes->FetchAll();
        const TField *id = codes->FieldByName(QStringLiteral("ID"));
        const TField *descr = codes->FieldByName(QStringLiteral("Description"));
        for (int r = 0; r < codes->RowCount(); ++r)
            SelectCodeComboBox->addItem(codes->RowDisplayText(r, descr), codes->RowValue(r, id));
    }
    const int at = SelectCodeComboBox->findData(current);
    // When the remembered code is gone, findData gives -1 and the box falls back to the empty
    // entry.
    SelectCodeComboBox->setCurrentIndex(at < 0 ? 0 : at);
    m_settingFilters = was;
}

// Puts the stored choices in the controls without applying them: m_settingFilters mutes the
// handler, so the caller decides when the filters are applied. Values that no longer fit fall back
// to the first entry.
void TCdataForm::readFilterSettings()
{
    TPXRegistry &r = reg();
    m_settingFilters = true;
    // Unmutes the handler on every way out, also when reading a setting throws; otherwise the
    // filter controls would stop working.
    auto restore = qScopeGuard([this] { m_settingFilters = false; });
    const int selectCode = m_mod->GetSelectCodeID(r.ReadInteger(QStringLiteral("CdataSelecteCodeID"), 0));
    // A zero ID goes straight to the empty entry. An ID that is not in the box gives -1, which the
    // next line turns into 0.
    const int at = selectCode ? SelectCodeComboBox->findData(selectCode) : 0;
    SelectCodeComboBox->setCurrentIndex(at < 0 ? 0 : at);
    ActiefCheckBox->setChecked(r.ReadBool(QStringLiteral("ActiveCultivarOnly"), true));
    const int group = r.ReadInteger(QStringLiteral("CdataHoofdgroepIndex"), 0);
    // The stored number may come from another list of groups. With 8 entries, 7 is accepted and
    // both 8 and -1 become 0.
    HoofdgroepComboBox->setCurrentIndex(group >= 0 && group < HoofdgroepComboBox->count() ? group : 0);
    VoorraadCheckBox->setChecked(r.ReadBool(QStringLiteral("CdataAlleenVoorraad"), false));
    const int page = r.ReadInteger(QStringLiteral("CdataPageControlTabIndex"), 0);
    // The same range check as for the group, so a page number that does not exist opens the first
    // page.
    PageControl->setCurrentIndex(page >= 0 && page < PageControl->count() ? page : 0);
}

void TCdataForm::writeFilterSettings()
{
    // The table window and the list report read these two while the editor is open.
    TSettingsUpdate update;
    // The select code, main group and page index are left out here; FormClose stores those when
    // the window closes.
    TPXRegistry &r = reg();
    r.WriteBool(QStringLiteral("CdataAlleenVoorraad"), VoorraadCheckBox->isChecked());
    r.WriteBool(QStringLiteral("ActiveCultivarOnly"), ActiefCheckBox->isChecked());
    // Both values are committed together, once the two have been written.
    update.commit();
}

// Gives the ID to filter on, 0 for none. An index of -1, as in an empty box, counts as none too.
int TCdataForm::SelectCodeFilterID() const
{
    return SelectCodeComboBox->currentIndex() <= 0 ? 0 : SelectCodeComboBox->currentData().toInt();
}

// With list "A" and year "2024" the text ends in "koopbrievenlijst: A   Oogstjaar: 2024". Both
// values go in with one arg call, so a list name that contains "%2" is not filled in by mistake.
QString TCdataForm::StockCaption(const QString &list, const QString &year)
{
    return QStringLiteral("Bollenvoorraad        koopbrievenlijst: %1   Oogstjaar: %2").arg(list, year);
}

// The size is posted before its cultivar. An exception from the first post leaves the method at
// once, so the cultivar stays in edit and the caller has to handle the failure.
void TCdataForm::postPending()
{
    if (editing(m_mod->tbCsizes)) m_mod->tbCsizes->Post();
    if (editing(m_mod->tbCdata)) m_mod->tbCdata->Post();
}

void TCdataForm::PrintCultivars()
{
    TCultivarListReportPrinter::PrintCultivarList(*m_mod, this);
}

// Reopens and filters the datasets from the controls, and returns to the cultivar that was
// current. Before the window is visible it sets the filters only, without posting or reopening.
void TCdataForm::ApplyFilters()
{
    QVariant id;
    if (isVisible()) {
        // Pending edits are stored before the reopen, which would otherwise lose them. A refused
        // post stops here, with the old datasets still open.
        postPending();
        // The ID is taken after posting and before reopening, because the reopened dataset starts
        // at its own first record.
        id = m_mod->tbCdata->Active() ? m_mod->tbCdata->FieldByName(QStringLiteral("ID"))->Value()
                                      : QVariant();
        m_mod->ReopenCdataCsizes(VoorraadCheckBox->isChecked());
    }
    if (m_mod->tbSelectCodes->Active())
        m_mod->SetCdataFilters(HoofdgroepComboBox->currentIndex(), SelectCodeFilterID(),
                               VoorraadCheckBox->isChecked(), ActiefCheckBox->isChecked());
    // When the new filters hide this cultivar, Locate finds nothing; its result is ignored and the
    // current record stays where the reopen left it.
    if (id.isValid() && !id.isNull()) m_mod->tbCdata->Locate(QStringLiteral("ID"), id);
    UpdateEnabled();
}

// Fixes the columns that do not follow the saved layout: flower columns by the ShowBroeiData
// setting, a fixed set always visible. It therefore has to run after a layout is restored.
void TCdataForm::setCultivarColumns()
{
    const bool broei = reg().ReadBool(QStringLiteral("ShowBroeiData"), false);
    for (const char *c : kFlowerColumns)
        CdataGrid->setColumnVisible(QLatin1String(c), broei);
    for (const char *c : kAlwaysShownColumns)
        CdataGrid->setColumnVisible(QLatin1String(c), true);
    if (TGridColumn *c = CdataGrid->column(QStringLiteral("BLOEMPRODUCTNAAM")))
        c->setCaption(QStringLiteral("Bloem productnaam"));
    if (TGridColumn *c = CdataGrid->column(QStringLiteral("BLOEMDISPLAYNAAM")))
        c->setCaption(QStringLiteral("Cultivar bloemen"));
    if (TGridColumn *c = CdataGrid->column(QStringLiteral("PRODUCTCODE")))
        c->setCaption(QStringLiteral("Bloem productcode"));
    CdataGrid->columnsChanged();
}

// --- showing and closing ----------------------------------------------------------

void TCdataForm::FormShow()
{
    // Showing: columns, select codes and filters as set; the product-code warning is given anew.
    WarnedNotToChangeProductCode = false;
    // Reopening the data can take a while. The guard below gives the cursor back even when one of
    // the steps throws; override cursors stack, so set and restore must pair up.
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    auto restore = qScopeGuard([] { QGuiApplication::restoreOverrideCursor(); });
    // Makes the next close store everything again; FormClose returns at once while this flag is
    // true.
    m_closed = false;
    CsizesGrid->setColumnVisible(QStringLiteral("Status"), false);
    if (isMinimized()) showNormal();
    setCultivarColumns();
    // The codes are read again at each showing, as they may have been edited since the constructor
    // filled the box.
    fillSelectCodes();
    // The window already counts as visible during its show event, so this call also reopens the
    // datasets. The controls hold the stored choices from the constructor at a first showing.
    ApplyFilters();
    readFilterSettings();
    // The counterpart of FormClose, which closes these three queries. One that is already open is
    // left alone.
    for (TQuery *q : {m_mod->qryKlasseCondities, m_mod->qryAMstatusCondities, m_mod->qryCertifCondities})
        if (!q->Active()) q->Open();
    QString list, year;
    // Each step is tested, so without an open list or without one of the two fields the title is
    // still made, with that part empty.
    if (TDataSource *src = m_mod->CurrentListSource(); src && src->DataSet() && src->DataSet()->Active()) {
        if (const TField *f = src->DataSet()->FindField(QStringLiteral("SCHEDULE"))) list = f->AsString();
        if (const TField *f = src->DataSet()->FindField(QStringLiteral("OOGSTJAAR"))) year = f->AsString();
    }
    VoorraadGroupBox->setTitle(StockCaption(list, year));
    UpdateEnabled();
    UpdateImageActions();
    sizeFocusChanged();
}

// Qt also sends this event when the window returns from being minimized. The m_shown flag keeps
// FormShow to one run per opening, so filters and warning are not reset in between.
void TCdataForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!m_shown) {
        m_shown = true;
        Guarded([this] { FormShow(); }, this);
    }
    // Done at every show, because fonts and style can change the width the page needs.
    fitInformationPage();
}

void TCdataForm::fitInformationPage()
{
    // Narrower it would cut its controls: the splitter stops there.
    auto *scroll = qobject_cast<QScrollArea *>(PageControl->widget(0));
    // The cast gives null when the first page is not a scroll area; then no minimum is set.
    if (!scroll) return;
    // Applies style and font to the page first; the size hints below would otherwise be those of
    // an unstyled page.
    AlgemeenTabSheet->ensurePolished();
    // Room for the page, the vertical scroll bar, two frame edges and 4 spare. With a hint of 380,
    // a bar of 16 and a frame of 1 the minimum is 402.
    scroll->setMinimumWidth(AlgemeenTabSheet->minimumSizeHint().width() +
                            scroll->verticalScrollBar()->sizeHint().width() +
                            2 * style()->pixelMetric(QStyle::PM_DefaultFrameWidth) + 4);
}

void TCdataForm::FormClose()
{
    // Closing, once: pending edits posted, the filters, choices and layout stored.
    if (m_closed) return;
    // Posted before m_closed is set. If the post throws, nothing has been stored yet and the next
    // attempt to close starts from the beginning.
    postPending();
    m_closed = true;
    // Lets the next show event run FormShow again, which reopens the queries closed below.
    m_shown = false;
    {
        TSettingsUpdate update;
        TPXRegistry &r = reg();
        r.WriteInteger(QStringLiteral("CdataSelecteCodeID"), SelectCodeFilterID());
        r.WriteBool(QStringLiteral("ActiveCultivarOnly"), ActiefCheckBox->isChecked());
        r.WriteInteger(QStringLiteral("CdataHoofdgroepIndex"), HoofdgroepComboBox->currentIndex());
        r.WriteBool(QStringLiteral("CdataAlleenVoorraad"), VoorraadCheckBox->isChecked());
        r.WriteInteger(QStringLiteral("CdataPageControlTabIndex"), PageControl->currentIndex());
        // The five choices are committed together, before the grid layout is saved separately.
        update.commit();
    }
    SaveGridLayout(LayoutName, *CdataGrid);
    // FormShow opens these three again; until then the lists that use them have no rows.
    for (TQuery *q : {m_mod->qryKlasseCondities, m_mod->qryAMstatusCondities, m_mod->qryCertifCondities})
        q->Close();
    // Leaves the shared size list unfiltered for its other users, even if the window closes while
    // a size list was open.
    m_mod->tbAllSizes->SetFiltered(false);
}

void TCdataForm::closeEvent(QCloseEvent *event)
{
    // A refused post keeps the window open with the record in edit.
    if (!Guarded([this] { FormClose(); }, this)) {
        // The failure may have come after the flag was set, for instance while storing settings.
        // Resetting it makes a second attempt do the full work.
        m_closed = false;
        // An ignored close event keeps the window open in Qt.
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

// Reached by Escape and by accept or reject, which need not pass closeEvent first. When both are
// run through, m_closed makes the second FormClose do nothing.
void TCdataForm::done(int result)
{
    if (!Guarded([this] { FormClose(); }, this)) {
        m_closed = false;
        // Returning without the base call leaves the dialog running, with its result not set.
        return;
    }
    QDialog::done(result);
}

// Handles one key on one widget: Delete in the select code box. True stops the key there;
// everything else goes to the base class.
bool TCdataForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == SelectCodeComboBox && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_Delete) {
        ClearSelectCodeFilter();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TCdataForm::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    // While another program is active, some platforms do not report clipboard changes. Checking
    // again on activation keeps the paste button right.
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) UpdateImageActions();
}

// --- the rules of the window ------------------------------------------------------

QList<QVariant> TCdataForm::selectedIDs() const
{
    // IDs are collected because row numbers lose their meaning as soon as a record is deleted or
    // the dataset is refreshed. Rows are read by number, without moving the current record.
    QList<QVariant> ids;
    const TField *id = m_mod->tbCdata->FieldByName(QStringLiteral("ID"));
    for (int row : CdataGrid->selectedRows())
        ids.append(m_mod->tbCdata->RowValue(row, id));
    return ids;
}

// Works from IDs and looks each record up again before deleting it, since every delete shifts the
// rows.
bool TCdataForm::DeleteSelectedCultivars()
{
    // Several selected cultivars are deleted with their sizes after one question; a single one is the
    // navigator's own delete.
    const QList<QVariant> ids = selectedIDs();
    if (ids.size() < 2) return false;
    if (MessageDlg(QStringLiteral("Alle geselecteerde cultivars incl. maten verwijderen?"),
                   TMsgDlgType::mtConfirmation, mbOK | mbCancel, mbCancel, this) != mrOk)
        return false;
    TDataSet *cd = m_mod->tbCdata;
    for (const QVariant &id : ids) {
        // A cultivar that can no longer be found is passed over, and the rest are still handled.
        if (!cd->Locate(QStringLiteral("ID"), id)) continue;
        // Each delete has its own try, so one refused cultivar does not stop the others. An abort
        // stays silent because its reason has been shown; other errors are shown here and the loop
        // goes on.
        try {
            cd->Delete();
        } catch (const EAbort &) {
            // the rules showed why this one stays
        } catch (const EQuivaneError &e) {
            ShowException(std::current_exception(), this);
        }
    }
    // The selection still refers to the old rows, which may now hold other cultivars.
    CdataGrid->clearSelection();
    return true;
}

void TCdataForm::InsertCultivar(bool append)
{
    // A new cultivar starts with the stock-only filter off.
    VoorraadCheckBox->setChecked(false);
    // Comes after the check box is cleared: if that changes the box, ApplyFilters runs and reopens
    // the dataset, which would post a record already being inserted. A cultivar without stock
    // would also fall outside that filter.
    append ? m_mod->tbCdata->Append() : m_mod->tbCdata->Insert();
}

void TCdataForm::CopyCultivar()
{
    // Cleared before copying for the same reason as for a new cultivar. ApplyFilters returns to
    // the current cultivar, so the copy is taken from the one the user chose.
    VoorraadCheckBox->setChecked(false);
    m_mod->MakeCultivarCopy();
}

// Used as BeforeDropDown of the three product code boxes: false keeps the list closed. A refusal
// leaves the flag false, so the question returns at the next attempt.
bool TCdataForm::ConfirmProductCodeChange()
{
    // Asked once per showing of the window.
    if (WarnedNotToChangeProductCode) return true;
    if (MessageDlg(QStringLiteral("Weet u zeker dat u de productcode van deze cultivar wilt wijzigen?\r\n\r\n"
                                  "Achteraf wijzigen van productcode in cultivarlijst kan tot inconsistente "
                                  "gegevens in uw database "
                                  "leiden.\r\nU wordt aangeraden alleen productcode te kiezen bij nieuwe aan "
                                  "te maken cultivars of "
                                  "cultivars te verwijderen en opnieuw aan te maken.\r\n\r\nStaat uw code "
                                  "niet in de selectielijst?: "
                                  "voeg deze dan eerst toe in de productcodelijst.\r\n\r\nKlik na aanpassen "
                                  "op het Vernieuwen knopje "
                                  "om de wijzigingen zichtbaar te maken in de lijst.\r\n\r\nKies Ok om toch "
                                  "door te gaan of Annuleer "
                                  "om te annuleren."),
                   TMsgDlgType::mtConfirmation, mbOK | mbCancel, mbCancel, this) != mrOk)
        return false;
    // Shared by the three boxes, so an Ok in one also counts for the others until FormShow resets
    // it.
    WarnedNotToChangeProductCode = true;
    return true;
}

// Splits the work so that the dataset posts its own record and one statement updates the rest. An
// exception from the post ends the method before the other cultivars are touched.
void TCdataForm::SetGenusForSelection(const QVariant &geslachtCode)
{
    // The current cultivar through its field, the other selected ones by one bound statement.
    TQuery *cd = m_mod->tbCdata;
    const QVariant current = cd->FieldByName(QStringLiteral("ID"))->Value();
    QList<QVariant> others;
    for (const QVariant &id : selectedIDs())
        if (id != current) others.append(id);
    TField *genus = cd->FieldByName(QStringLiteral("GESLACHTCODE"));
    // Skips the edit when the current cultivar already has this genus. A record in edit is posted
    // even then, so it is not left pending when the others are updated.
    if (genus->Value() != geslachtCode || editing(cd)) {
        if (!editing(cd)) cd->Edit();
        genus->SetValue(geslachtCode);
        cd->Post();
    }
    // Without other selected cultivars the post above was all there was to do, and no transaction
    // is started.
    if (others.isEmpty()) return;
    // One named parameter per cultivar: three others give ":ID0, :ID1, :ID2". The values are bound
    // below under the same numbers and do not become part of the SQL text.
    QStringList marks;
    for (int i = 0; i < others.size(); ++i)
        marks << QStringLiteral(":ID%1").arg(i);
    TFbTransactionScope scope(m_mod->QVdatabase);
    TFbStatement st(m_mod->QVdatabase);
    st.prepare(scope.transaction(),
               QStringLiteral("UPDATE CDATA SET GESLACHTCODE = :GESLACHTCODE WHERE (ID IN (") +
                   marks.join(QStringLiteral(", ")) + QStringLiteral("))"));
    st.setParam(QStringLiteral("GESLACHTCODE"), geslachtCode);
    for (int i = 0; i < others.size(); ++i)
        st.setParam(QStringLiteral("ID%1").arg(i), others[i]);
    st.execute(scope.transaction());
    // Reached only when the statement succeeded; an error leaves before it, so the change to the
    // others is not committed.
    scope.commit();
    // The statement changed rows outside the dataset, which still holds the old genus for them
    // until it is refreshed.
    cd->Refresh();
}

// Returns how many were added, and 0 without a current cultivar. With active sizes A, B and C and
// B already present, A and C are added and 2 is returned.
int TCdataForm::AddAllActiveSizes()
{
    // Every active size the cultivar lacks is added, up to MaxAddedSizes.
    TDMod &m = *m_mod;
    if (!m.tbCdata->Active() || m.tbCdata->IsEmpty()) return 0;
    // An unfinished size or cultivar is stored first, so a size still being entered counts as
    // present and the additions start from browse mode.
    postPending();
    QList<QVariant> codes;
    TTable *sizes = m.tbSizes;
    sizes->FetchAll();
    const TField *code = sizes->FieldByName(QStringLiteral("SIZECODE"));
    const TField *active = sizes->FindField(QStringLiteral("ACTIVE"));
    // Without an ACTIVE field every size counts as active. The codes are copied to a list first,
    // so the size table is not read while records are being added.
    for (int r = 0; r < sizes->RowCount(); ++r)
        if (!active || sizes->RowValue(r, active).toBool()) codes.append(sizes->RowValue(r, code));
    QSet<QString> present;
    TQuery *cs = m.tbCsizes;
    // All sizes of the cultivar have to be fetched; one that was not read yet would be taken for
    // absent and added twice.
    cs->FetchAll();
    const TField *sc = cs->FieldByName(QStringLiteral("SIZECODE"));
    for (int r = 0; r < cs->RowCount(); ++r)
        present.insert(cs->RowValue(r, sc).toString());
    int added = 0;
    for (const QVariant &c : codes) {
        // Tested before the next size is handled, so sizes already present do not count towards
        // the limit.
        if (added >= MaxAddedSizes) break;
        if (present.contains(c.toString())) continue;
        cs->Append();
        cs->FieldByName(QStringLiteral("SIZECODE"))->SetValue(c);
        // Every size is posted separately. If one is refused the exception ends the method, and
        // the sizes posted before it remain.
        cs->Post();
        // Keeps a code that occurs twice in the size table from being added a second time.
        present.insert(c.toString());
        ++added;
    }
    if (added >= MaxAddedSizes)
        MessageDlg(QStringLiteral("Aantal toegevoegde maten beperkt tot maximum van %1").arg(MaxAddedSizes),
                   TMsgDlgType::mtWarning, mbOK, mbOK, this);
    return added;
}

void TCdataForm::DeleteInactiveCultivars()
{
    // Only what the delete rules allow: no standard records unless they may be deleted, none whose sizes
    // lots use.
    TDMod &m = *m_mod;
    // Pending changes are settled first, since the statements below read the database and not the
    // datasets' edit buffers.
    m.tbCsizes->CheckBrowseMode();
    m.tbCdata->CheckBrowseMode();
    const bool std = reg().ReadBool(QStringLiteral("CanDelEditStdRecs"), false);
    // Shared by the count and the delete, so the number in the question follows the same rules as
    // the deletion. IS DISTINCT FROM lets a cultivar with an empty status through, where a plain
    // "<>" would give unknown and leave it out.
    const QString allowed =
        QStringLiteral("(C.ACTIVE = 0) AND ((:STD = 1) OR (C.\"Status\" IS DISTINCT FROM '") +
        StatusStandaard +
        QStringLiteral(
            "')) AND NOT EXISTS (SELECT 1 FROM KBPARTIJEN KBP JOIN CSIZES CS ON CS.\"ID\" = KBP.ID_CSIZES "
            "WHERE CS.\"IDCDATA\" = C.\"ID\")");
    // One transaction covers counting and deleting, and stays open during the question. The early
    // returns leave it uncommitted, which is harmless as nothing was changed.
    TFbTransactionScope scope(m.QVdatabase);
    TFbTransaction &tr = scope.transaction();
    const int total =
        TFbStatement::selectValue(tr, QStringLiteral("SELECT COUNT(*) FROM CDATA WHERE (ACTIVE = 0)"))
            .toInt();
    if (total <= 0) return;
    const int going =
        TFbStatement::selectValue(tr, QStringLiteral("SELECT COUNT(*) FROM CDATA C WHERE ") + allowed,
                                  {{QStringLiteral("STD"), std ? 1 : 0}})
            .toInt();
    // With 12 inactive cultivars of which 9 may go, 3 are kept and reported at the end.
    const int kept = total - going;
    // Inactive cultivars exist but the rules hold them all, so the user is told why and is not
    // asked to confirm deleting none.
    if (going == 0) {
        ShowMessage(
            QStringLiteral("Geen van de %1 inactieve cultivars kan worden verwijderd (standaard records of "
                           "in gebruik in koopbrieven).")
                .arg(total),
            this);
        return;
    }
    if (MessageDlg(
            QStringLiteral("Weet u zeker dat u alle %1 inactieve cultivar incl. maat en oogstgegevens wilt "
                           "verwijderen?")
                .arg(going),
            TMsgDlgType::mtConfirmation, mbYes | mbNo, mbNo, this) != mrYes)
        return;
    TFbStatement del(m.QVdatabase);
    del.prepare(tr, QStringLiteral("DELETE FROM CDATA C WHERE ") + allowed);
    // The condition contains :STD, so it must be given the same value here as in the count; a
    // different one would delete another set than announced.
    del.setParam(QStringLiteral("STD"), std ? 1 : 0);
    del.execute(tr);
    scope.commit();
    // After the commit, so that the grid reads the list without the deleted cultivars, which were
    // removed outside the dataset.
    m.tbCdata->Refresh();
    if (kept > 0)
        ShowMessage(
            QStringLiteral("%1 inactieve cultivars zijn niet verwijderd (standaard records of in gebruik in "
                           "koopbrieven).")
                .arg(kept),
            this);
}

void TCdataForm::SetAllCultivarsActive(bool active)
{
    // Every cultivar set active or inactive, the filters lifted meanwhile.
    m_mod->CdataUnFilter();
    // Brings the filters back on every way out, also after an exception. The call is wrapped in
    // Guarded because an exception leaving a scope guard's destructor would end the program.
    auto refilter = qScopeGuard([this] { Guarded([this] { ApplyFilters(); }, this); });
    SetAllCodesActive(*m_mod->tbCdata, QStringLiteral("CDATA"), active ? 1 : 0, QStringLiteral("Cultivars"));
}

void TCdataForm::ClearSelectCodeFilter()
{
    // Changing the index sends the box's signal, and that applies the filters. When the empty
    // entry was already chosen there is no signal and nothing is reopened.
    SelectCodeComboBox->setCurrentIndex(0);
}

void TCdataForm::ClearCultivarSelectCode()
{
    // Writes an empty value through the box's data link, the same path as a choice by the user, so
    // the link's immediate posting applies here too.
    SelectCodeLookupComboBox->DataLink()->Write(QVariant());
}

void TCdataForm::ShowOptions()
{
    // The options dialog; the current cultivar is found again after columns and filters are applied.
    postPending();
    // Taken before the dialog opens. ApplyFilters can return only to the record that is current
    // when it runs, which need not be this one after the options were edited.
    const QVariant id =
        m_mod->tbCdata->Active() ? m_mod->tbCdata->FieldByName(QStringLiteral("ID"))->Value() : QVariant();
    m_mod->EditOptions(-1);
    // The ShowBroeiData option may have changed in the dialog, so the flower columns are set again
    // before the data is filtered.
    setCultivarColumns();
    ApplyFilters();
    if (id.isValid() && !id.isNull()) m_mod->tbCdata->Locate(QStringLiteral("ID"), id);
}

void TCdataForm::ResetLayout()
{
    // The table's default layout back.
    CdataGrid->restoreLayout(DefaultCultivarTabelLayout);
    // The default layout was saved in the constructor before the columns were set, so it does not
    // know the flower column setting; this puts it back.
    setCultivarColumns();
}

// Errors are shown by Guarded and go no further, so the buttons are updated after a failed action
// as well.
void TCdataForm::imageAction(const std::function<void()> &action)
{
    Guarded(action, this);
    UpdateImageActions();
}

void TCdataForm::UpdateImageActions()
{
    // The picture actions as the picture allows.
    const bool shown = GraphicDBImage->HasPicture();
    SaveImageAsAction->setEnabled(shown);
    CopyImageAction->setEnabled(shown);
    ClearImageAction->setEnabled(shown);
    // Depends on the clipboard and not on the current picture, so a cultivar without a picture can
    // receive one.
    PasteImageAction->setEnabled(TDBImage::ClipboardHasImage());
    // Shows the size in pixels, as "640 x 480", and clears the label when there is no picture.
    ImageStatusLabel->setText(shown ? QStringLiteral("%1 x %2")
                                          .arg(GraphicDBImage->Picture().width())
                                          .arg(GraphicDBImage->Picture().height())
                                    : QString());
}

void TCdataForm::sizeFocusChanged()
{
    // The size box is titled with the current size's name.
    const TField *name =
        m_mod->tbCsizes->Active() ? m_mod->tbCsizes->FindField(QStringLiteral("SIZENAME")) : nullptr;
    // Without an open dataset or without the SIZENAME field the title is just its fixed part.
    GegevensMaatGroupBox->setTitle(QStringLiteral("Gegevens maat: ") + (name ? name->AsString() : QString()));
}

void TCdataForm::UpdateEnabled()
{
    // The sizes and the pages only with a cultivar.
    const bool any = m_mod->tbCdata->Active() && !m_mod->tbCdata->IsEmpty();
    // Disabling the two parents disables the controls on them, so no size can be added or field
    // edited while the list is empty. The cultivar grid and its navigator stay enabled, so a first
    // cultivar can be added.
    SizePanel->setEnabled(any);
    PageControl->setEnabled(any);
}

// --- the main window's stock button -----------------------------------------------

void BindCdataFormCommand()
{
    // The stock button opens the cultivar window on the cultivar module.
    class TStockCommand : public IQVaflevCommandHandler
    {
    public:
        // Opens the window modally and ignores which command was sent, as this handler is bound to
        // one command.
        void RunCommand(TQVaflevCommand) override
        {
            // The window's constructor throws without the cultivar module, so the command does
            // nothing until that module exists.
            if (DMod) ShowFormModal<TCdataForm>();
        }
    };
    // Static because the main window is given its address: a local object would be gone by the
    // time the button is pressed.
    static TStockCommand command;
    // Without a main window nothing is bound, so this has to be called after that window has been
    // created.
    if (QuivaneMainForm) QuivaneMainForm->BindCommand(TQVaflevCommand::Stock, &command);
}
