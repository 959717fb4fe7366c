/*
 * Lets the user choose which lots to print, and how, then hands the open lot query to the report
 * printer. Showing the window restores the saved switches and fills the lists; closing it writes
 * the switches back. Cultivars, origins and sizes are read late, on first focus or click, and
 * m_lookupsRead marks whether they still fit the chosen trade side and list. A print gathers all
 * controls into one choice, builds and opens the query from it, and closes the query when the
 * printer returns. The filter editor holds the extra conditions as rows of widgets and converts
 * them to and from plain filter rows.
 */
#include "trade/KBpartijenRepprintoptUnit.h"

#include "components/PXReg.h"
#include "core/QVDmodUnit.h"
#include "core/QVaflevunit.h"
#include "core/QVglobal.h"
#include "core/QVglobalDmod.h"
#include "core/RegForm.h"
#include "cultivars/BROEIDm.h"
#include "platform/dataset/DataSource.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/Query.h"
#include "platform/ui/Guard.h"
#include "trade/AflevDM.h"
#include "trade/KBpartijenReportPrinter.h"
#include "trade/LEVLabAmountsForm.h"
#include "trade/ReportJobSteps.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScopeGuard>
#include <QSet>
#include <QToolButton>
#include <QVBoxLayout>
#include <map>

// Set by CreateKBpartijenRepPrintOptionForm and reset by the window's destructor; it does not own
// the window.
TKBpartijenRepPrintOptionForm *KBpartijenRepPrintOptionForm = nullptr;

namespace {

const QString kClearHint = QStringLiteral("Maak leeg (Del toets) voor alle items (geen selectie filter)");

TPXRegistry &settingsOf(TPXRegistry *reg)
{
    return reg ? *reg : AppSettings();
}

} // namespace

// --- the advanced filter ---------------------------------------------------------------------------

TKBpartijenFilterEditor::TKBpartijenFilterEditor(QWidget *parent) : QWidget(parent)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // Rows go into this inner layout, so they stay above the two buttons however many are added.
    m_layout = new QVBoxLayout;
    outer->addLayout(m_layout);
    auto *buttons = new QHBoxLayout;
    auto *add = new QPushButton(QStringLiteral("Voeg regel toe"), this);
    add->setObjectName(QStringLiteral("FilterAddBtn"));
    auto *clear = new QPushButton(QStringLiteral("Wis filter"), this);
    clear->setObjectName(QStringLiteral("FilterClearBtn"));
    buttons->addWidget(add);
    buttons->addWidget(clear);
    buttons->addStretch();
    outer->addLayout(buttons);
    connect(add, &QPushButton::clicked, this, [this] { AddRow(); });
    connect(clear, &QPushButton::clicked, this, [this] { Clear(); });
}

// Builds one empty condition row. The row widget owns its controls, so deleting that widget
// removes them together, while m_rows owns the small struct that points to them.
void TKBpartijenFilterEditor::AddRow()
{
    auto w = std::make_unique<TRowWidgets>();
    w->row = new QWidget(this);
    w->row->setObjectName(QStringLiteral("FilterRow%1").arg(m_rows.size()));
    auto *h = new QHBoxLayout(w->row);
    h->setContentsMargins(0, 0, 0, 0);
    w->join = new QComboBox(w->row);
    w->join->setObjectName(QStringLiteral("Join"));
    w->join->addItems({QStringLiteral("EN"), QStringLiteral("OF")});
    // The first row has no previous row to join with, so its EN/OF box is disabled.
    w->join->setEnabled(!m_rows.empty());
    w->field = new QComboBox(w->row);
    w->field->setObjectName(QStringLiteral("Field"));
    for (const auto &f : TKBpartijenRepRules::FilterFields())
        w->field->addItem(f.Caption);
    // Filling a combo box selects its first item; -1 undoes that, so a new row starts without a
    // field. The change signal is connected further down, so this does not run fieldChanged.
    w->field->setCurrentIndex(-1);
    w->op = new QComboBox(w->row);
    w->op->setObjectName(QStringLiteral("Operator"));
    w->op->addItems(TKBpartijenRepRules::FilterOperators());
    w->value = new QComboBox(w->row);
    w->value->setObjectName(QStringLiteral("Value"));
    w->value->setEditable(true);
    w->value->setMinimumWidth(140);
    auto *remove = new QToolButton(w->row);
    remove->setText(QStringLiteral("X"));
    remove->setToolTip(QStringLiteral("Verwijder regel"));
    h->addWidget(w->join);
    h->addWidget(w->field, 1);
    h->addWidget(w->op);
    h->addWidget(w->value, 2);
    h->addWidget(remove);
    m_layout->addWidget(w->row);
    // The struct lives on the heap and keeps its address when m_rows grows or moves its pointers,
    // so the lambdas may hold this raw pointer until the row is erased.
    TRowWidgets *raw = w.get();
    connect(w->field, &QComboBox::currentIndexChanged, this, [this, raw] { fieldChanged(*raw); });
    connect(remove, &QToolButton::clicked, this, [this, raw] {
        for (auto it = m_rows.begin(); it != m_rows.end(); ++it)
            if (it->get() == raw) {
                // The click comes from a button inside this row, so the widget is deleted later,
                // after the signal has finished; a direct delete would destroy the sender while it
                // is still emitting.
                raw->row->deleteLater();
                // This frees the struct behind raw and invalidates the iterator, so the loop must
                // stop right after it.
                m_rows.erase(it);
                break;
            }
        // When the first row was removed, the second one moves up and loses its use for a join.
        if (!m_rows.empty()) m_rows.front()->join->setEnabled(false);
    });
    m_rows.push_back(std::move(w));
}

// Swaps the value list for the one that belongs to the newly chosen field. A field without stored
// choices gives an empty list and becomes free text.
void TKBpartijenFilterEditor::fieldChanged(TRowWidgets &w)
{
    // Read before clear(), which may empty the edit text too. Typed text survives a change to a
    // field without choices: "12" stays "12". A field with choices starts empty.
    const QString typed = w.value->currentText();
    w.value->clear();
    for (const auto &[value, text] : m_choices.value(w.field->currentIndex()))
        w.value->addItem(text, value);
    // The first item added to the empty box became current, so the selection is taken off again.
    w.value->setCurrentIndex(-1);
    w.value->setEditText(w.value->count() ? QString() : typed);
}

void TKBpartijenFilterEditor::SetFieldChoices(int field, const QList<std::pair<int, QString>> &choices)
{
    // Rows that already show this field keep their present value list until their field changes,
    // because fieldChanged is what reads m_choices.
    m_choices.insert(field, choices);
}

int TKBpartijenFilterEditor::FieldChoiceCount(int field) const
{
    return int(m_choices.value(field).size());
}

// Reads the widgets into plain rows in screen order. Rows without a field are included, with Field
// -1, so whoever uses the result has to deal with them.
QList<TKBpartijenFilterRow> TKBpartijenFilterEditor::Rows() const
{
    QList<TKBpartijenFilterRow> out;
    for (const auto &w : m_rows) {
        TKBpartijenFilterRow r;
        r.Field = w->field->currentIndex();
        r.Operator = w->op->currentIndex();
        // A choice stands for its value; anything else as typed.
        const int chosen = w->value->findText(w->value->currentText());
        // A main group picked from the list at value 2 gives "2", not its caption. Text that
        // matches no item, or an item without data, is passed on literally.
        r.Value = chosen >= 0 && w->value->itemData(chosen).isValid() ? w->value->itemData(chosen).toString()
                                                                      : w->value->currentText();
        // Index 1 is "OF"; "EN" is 0, as added in AddRow.
        r.OrWithPrevious = w->join->currentIndex() == 1;
        out << r;
    }
    return out;
}

// Replaces all rows by the given ones. It is the counterpart of Rows(): a stored "2" is looked up
// as data 2 and shown again as that choice's caption.
void TKBpartijenFilterEditor::SetRows(const QList<TKBpartijenFilterRow> &rows)
{
    Clear();
    for (const TKBpartijenFilterRow &r : rows) {
        AddRow();
        TRowWidgets &w = *m_rows.back();
        // The field comes first, since changing it runs fieldChanged, which refills and empties
        // the value box; a value set earlier would be lost.
        w.field->setCurrentIndex(r.Field);
        w.op->setCurrentIndex(r.Operator);
        // An empty value also converts to 0, so the test below checks for emptiness before it
        // accepts a match.
        const int i = w.value->findData(r.Value.toInt());
        if (i >= 0 && !r.Value.isEmpty())
            w.value->setCurrentIndex(i);
        else
            w.value->setEditText(r.Value);
        w.join->setCurrentIndex(r.OrWithPrevious ? 1 : 0);
    }
}

void TKBpartijenFilterEditor::Clear()
{
    // Rows can be deleted at once here: the clear button that calls this is not inside a row. The
    // widgets must go before m_rows drops the pointers to them.
    for (const auto &w : m_rows)
        delete w->row;
    m_rows.clear();
}

// --- the window ----------------------------------------------------------------------------------

TKBpartijenRepPrintOptionForm::TKBpartijenRepPrintOptionForm(TFbConnection &connection, TAflevDMod *trade,
                                                             TDataSource *currentList,
                                                             TQuivaneMainForm *mainForm, TPXRegistry *reg,
                                                             QWidget *parent)
    : QDialog(parent), m_connection(&connection), m_trade(trade), m_currentList(currentList),
      m_mainForm(mainForm), m_reg(reg), m_printer(std::make_unique<TKBpartijenReportPrinter>(trade, reg))
{
    // The queries are made before createControls(), and the signals are connected at its end, so
    // no handler can run against a query that does not exist yet.
    setObjectName(QStringLiteral("KBpartijenRepPrintOptionForm"));
    setWindowTitle(QStringLiteral("Kies gegevens voor printen"));
    // OpenKBpartijenRepQuery takes the script at position 0, not this name, so the order in which
    // scripts are added decides which one is used.
    KBpartijenReportFDScripts.Add(QStringLiteral("KBpartijenRep"), TKBpartijenRepRules::ReportSQL());
    // The window is the parent of each query, so Qt deletes them with it. The report query lowers
    // the rowset size set here.
    const auto query = [this](const char *name) {
        auto *q = new TQuery(*m_connection, this);
        q->setObjectName(QString::fromLatin1(name));
        q->ReadOnly = true;
        q->RowsetSize = 500;
        return q;
    };
    KBpartijenRepQuery = query("KBpartijenRepQuery");
    // Windows well inside the first lots of the cultivar sort, so the first page waits for none after them.
    KBpartijenRepQuery->RowsetSize = 50;
    TKBpartijenRepRules::DeclareLotFields(*KBpartijenRepQuery, m_purchase);
    ProductCodesFDQuery = query("ProductCodesFDQuery");
    SourcesFDQuery = query("SourcesFDQuery");
    SizesFDQuery = query("SizesFDQuery");
    TeeltwijzenFDQuery = query("TeeltwijzenFDQuery");
    // This statement does not depend on the other controls, so it is set once; the look-up
    // statement is set anew on each read.
    TeeltwijzenFDQuery->SetSQL(QStringLiteral("SELECT ID, TEELTWIJZE FROM TEELTWIJZEN ORDER BY TEELTWIJZE"));
    createControls();
}

TKBpartijenRepPrintOptionForm::~TKBpartijenRepPrintOptionForm()
{
    // Another instance of the window may be the registered one; its pointer is then left alone.
    if (KBpartijenRepPrintOptionForm == this) KBpartijenRepPrintOptionForm = nullptr;
}

void TKBpartijenRepPrintOptionForm::createControls()
{
    auto *layout = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    SelectInVerRGroup = new TRadioGroupBox(QStringLiteral("Print koopbriefpartijen uit"),
                                           {QStringLiteral("Verkoop"), QStringLiteral("Inkoop")}, this);
    SelectInVerRGroup->setObjectName(QStringLiteral("SelectInVerRGroup"));
    // The item positions carry meaning: 0 is Verkoop and 1 is Inkoop, and the number goes
    // unchanged into the query as the transaction type.
    SelectInVerRGroup->SetItemIndex(0);
    SortRGroup = new TRadioGroupBox(QStringLiteral("Sorteer op"),
                                    {QStringLiteral("Cultivar - Zift"), QStringLiteral("Afnemer/Koper"),
                                     QStringLiteral("Koopbrief Datum")},
                                    this);
    SortRGroup->setObjectName(QStringLiteral("SortRGroup"));
    // Position 0, 1 or 2 also selects the template folder through TemplateFolderName, so a new
    // order of these captions would need the same change there.
    SortRGroup->SetItemIndex(0);
    top->addWidget(SelectInVerRGroup);
    top->addWidget(SortRGroup);
    layout->addLayout(top);

    auto *ivb = new QHBoxLayout;
    ivb->addWidget(new QLabel(QStringLiteral("IVB selectie hoofdwindow:  "), this));
    IVBselectLabel = new QLabel(this);
    IVBselectLabel->setObjectName(QStringLiteral("IVBselectLabel"));
    QFont bold = IVBselectLabel->font();
    bold.setBold(true);
    IVBselectLabel->setFont(bold);
    ivb->addWidget(IVBselectLabel, 1);
    layout->addLayout(ivb);

    SelectieGroupBox = new QGroupBox(QStringLiteral("Selectie"), this);
    SelectieGroupBox->setObjectName(QStringLiteral("SelectieGroupBox"));
    auto *grid = new QGridLayout(SelectieGroupBox);
    // Makes one labelled selection box in the next grid row and stores it in the member passed by
    // reference. Captions and names are plain C strings; the placeholder applies to editable
    // boxes, since the others have no line edit.
    const auto combo = [this, grid](QComboBox *&c, const char *name, const char *caption, const QString &hint,
                                    bool editable) {
        c = new QComboBox(SelectieGroupBox);
        c->setObjectName(QString::fromLatin1(name));
        c->setEditable(editable);
        // Pressing Enter on typed text must not add it to the list, because Choice() treats a size
        // or growing method found in the list as a real one with a code.
        c->setInsertPolicy(QComboBox::NoInsert);
        c->setMinimumWidth(220);
        if (editable) c->lineEdit()->setPlaceholderText(hint);
        c->setToolTip(kClearHint);
        // Both the box and its line edit are watched, since a click in the text part goes to the
        // line edit. eventFilter compares against both.
        c->installEventFilter(this);
        if (editable) c->lineEdit()->installEventFilter(this);
        // An empty QGridLayout already reports one row, so the first box lands in row 1, the next
        // in row 2, and so on.
        const int row = grid->rowCount();
        grid->addWidget(new QLabel(QString::fromUtf8(caption), SelectieGroupBox), row, 0);
        grid->addWidget(c, row, 1);
    };
    combo(CultivarComboBox, "CultivarComboBox", "Cultivar", QStringLiteral("Alle cultivars"), true);
    combo(HerkomstComboBox, "HerkomstComboBox", "Herkomst", QStringLiteral("Alle herkomsten/partijen"), true);
    combo(ZiftComboBox, "ZiftComboBox", "Zift", QStringLiteral("Alle maten"), true);
    combo(HoofdgroepComboBox, "HoofdgroepComboBox", "Hoofdgroep", QString(), false);
    // The position in this list is the value used as Hoofdgroep, both in Choice() and in the
    // advanced filter.
    HoofdgroepComboBox->addItems(TKBpartijenRepRules::HoofdgroepItems());
    combo(TeeltwijzeComboBox, "TeeltwijzeComboBox", "Teeltwijze", QStringLiteral("Algemeen/Alle"), true);
    combo(GeslachtComboBox, "GeslachtComboBox", "Geslacht", QString(), true);
    AlleenHuidigeLijstCBox = new QCheckBox(QStringLiteral("Alleen huidige lijst"), SelectieGroupBox);
    AlleenHuidigeLijstCBox->setObjectName(QStringLiteral("AlleenHuidigeLijstCBox"));
    grid->addWidget(AlleenHuidigeLijstCBox, grid->rowCount(), 1);
    layout->addWidget(SelectieGroupBox);

    GevanceerdFilterGroupBox = new QGroupBox(QStringLiteral("Gevanceerd filter"), this);
    GevanceerdFilterGroupBox->setObjectName(QStringLiteral("GevanceerdFilterGroupBox"));
    auto *filterLayout = new QVBoxLayout(GevanceerdFilterGroupBox);
    FilterEditor = new TKBpartijenFilterEditor(GevanceerdFilterGroupBox);
    FilterEditor->setObjectName(QStringLiteral("FilterEditor"));
    filterLayout->addWidget(FilterEditor);
    layout->addWidget(GevanceerdFilterGroupBox);

    auto *boxes = new QHBoxLayout;
    const auto box = [this, boxes](QCheckBox *&b, const char *name, const char *caption) {
        b = new QCheckBox(QString::fromUtf8(caption), this);
        b->setObjectName(QString::fromLatin1(name));
        boxes->addWidget(b);
    };
    box(FustinfoCBox, "FustinfoCBox", "Fustinformatie");
    box(PrijsinfoCBox, "PrijsinfoCBox", "Prijsinformatie");
    box(AfleveringsdetailsCBox, "AfleveringsdetailsCBox", "Details aflevering");
    boxes->addStretch();
    layout->addLayout(boxes);

    SelecteerRapportGroupBox = new QGroupBox(QStringLiteral("Selecteer rapport"), this);
    SelecteerRapportGroupBox->setObjectName(QStringLiteral("SelecteerRapportGroupBox"));
    auto *reports = new QHBoxLayout(SelecteerRapportGroupBox);
    ReportListBox = new QListWidget(SelecteerRapportGroupBox);
    ReportListBox->setObjectName(QStringLiteral("ReportListBox"));
    ReportListBox->setMaximumHeight(110);
    reports->addWidget(ReportListBox, 1);
    auto *reportButtons = new QVBoxLayout;
    BewerkBtn = new QPushButton(QStringLiteral("Bewerk"), SelecteerRapportGroupBox);
    BewerkBtn->setObjectName(QStringLiteral("BewerkBtn"));
    PrintBtn = new QPushButton(QStringLiteral("Print"), SelecteerRapportGroupBox);
    PrintBtn->setObjectName(QStringLiteral("PrintBtn"));
    reportButtons->addWidget(PrintBtn);
    reportButtons->addWidget(BewerkBtn);
    reportButtons->addStretch();
    reports->addLayout(reportButtons);
    layout->addWidget(SelecteerRapportGroupBox);

    auto *bottom = new QHBoxLayout;
    bottom->addStretch();
    SluitenBtn = new QPushButton(QStringLiteral("Sluiten"), this);
    SluitenBtn->setObjectName(QStringLiteral("SluitenBtn"));
    bottom->addWidget(SluitenBtn);
    layout->addLayout(bottom);

    // Connected after all controls exist and have their start values, so building the window
    // starts no reads. Switching between sales and purchases makes the lot look-ups stale.
    connect(SelectInVerRGroup, &TRadioGroupBox::Clicked, this,
            [this] { Guarded([this] { ReloadLookups(); }, this); });
    connect(AlleenHuidigeLijstCBox, &QCheckBox::toggled, this,
            [this] { Guarded([this] { ReloadLookups(); }, this); });
    // Each sort has its own template folder, so the report list follows the sort; the look-ups do
    // not depend on it.
    connect(SortRGroup, &TRadioGroupBox::Clicked, this, [this] { FillTemplateList(); });
    connect(PrintBtn, &QPushButton::clicked, this, [this] { Guarded([this] { PrintReport(false); }, this); });
    connect(BewerkBtn, &QPushButton::clicked, this, [this] { Guarded([this] { PrintReport(true); }, this); });
    // A double click opens the designer, the same as BewerkBtn, and does not print.
    connect(ReportListBox, &QListWidget::itemDoubleClicked, this,
            [this] { Guarded([this] { PrintReport(true); }, this); });
    // accept() goes through done(), so closing by this button also saves the switches.
    connect(SluitenBtn, &QPushButton::clicked, this, &QDialog::accept);
}

// Serves the selection boxes in two ways: it triggers the late read of the look-ups and it handles
// the Del key. Reading on each focus costs little, as FillLookups returns at once when its data is
// current.
bool TKBpartijenRepPrintOptionForm::eventFilter(QObject *watched, QEvent *event)
{
    // The lots' cultivars, origins and sizes are read when first wanted.
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::MouseButtonPress)
        for (QComboBox *c : {CultivarComboBox, HerkomstComboBox, ZiftComboBox})
            if (watched == c || watched == c->lineEdit()) Guarded([this] { FillLookups(); }, this);
    // Del empties a look-up: no selection on it.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Delete) {
        for (QComboBox *c : {CultivarComboBox, HerkomstComboBox, ZiftComboBox, HoofdgroepComboBox,
                             TeeltwijzeComboBox, GeslachtComboBox}) {
            if (watched != c && watched != c->lineEdit()) continue;
            // With part of the text selected, Del keeps its normal editing meaning: in "ABCD" with
            // "CD" selected, the line edit removes "CD". With no selection or all of it selected,
            // the whole box is emptied.
            if (c->isEditable() && c->lineEdit()->hasSelectedText() &&
                c->lineEdit()->selectedText() != c->lineEdit()->text())
                return false;
            // The main group box is not editable and uses item 0 for no choice; the other boxes
            // have no such item and go to -1.
            c->setCurrentIndex(c == HoofdgroepComboBox ? 0 : -1);
            if (c->isEditable()) c->clearEditText();
            // The key is consumed here, otherwise the line edit would handle it a second time.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Gives the ID of the current record in the main list, or 0 when there is no source, no open
// dataset or no record. The value goes into both the look-up query and the report choice.
qint64 TKBpartijenRepPrintOptionForm::listID() const
{
    TDataSet *list = m_currentList ? m_currentList->DataSet() : nullptr;
    if (!list || !list->Active() || list->IsEmpty()) return 0;
    return list->FieldByName(QStringLiteral("ID"))->AsLargeInt();
}

// Follows the same tests as listID(), so the name and the ID describe the same record, or are both
// blank.
QString TKBpartijenRepPrintOptionForm::listName() const
{
    TDataSet *list = m_currentList ? m_currentList->DataSet() : nullptr;
    if (!list || !list->Active() || list->IsEmpty()) return {};
    return list->FieldByName(QStringLiteral("SCHEDULE"))->AsString();
}

// An override, when set, wins over the main window. Without either the result is -1.
// AgentPartyText() tests the override first as well, so the printed text and the filtered value
// come from the same place.
qint64 TKBpartijenRepPrintOptionForm::AgentPartyValue() const
{
    if (m_agentOverride) return m_agentOverride->first;
    return m_mainForm ? m_mainForm->IVBselectValue() : -1;
}

QString TKBpartijenRepPrintOptionForm::AgentPartyText() const
{
    if (m_agentOverride) return m_agentOverride->second;
    // The main window may exist without this combo box, so both pointers are tested.
    return m_mainForm && m_mainForm->IVBselectcxImageComboBox
               ? m_mainForm->IVBselectcxImageComboBox->currentText()
               : QString();
}

// --- showing and closing

void TKBpartijenRepPrintOptionForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Qt can send more show events while the window is in use, for example after it was hidden and
    // shown again. The flag keeps FormShow to one run per session, so the user's changes are not
    // overwritten by the saved settings.
    if (m_showing) return;
    m_showing = true;
    Guarded([this] { FormShow(); }, this);
}

void TKBpartijenRepPrintOptionForm::done(int result)
{
    // The flag makes this the counterpart of the first show: a done() on a window that was not
    // shown saves nothing, and a second done() does not save twice.
    if (m_showing) Guarded([this] { FormClose(); }, this);
    m_showing = false;
    QDialog::done(result);
}

// Prepares the window for one session: template folders, saved switches, growing methods, filter
// values, report list and genera. The lot look-ups are left for later, unless one of their boxes
// already has the focus.
void TKBpartijenRepPrintOptionForm::FormShow()
{
    const QString reports = ReportFolderPath(ReportsFolder);
    KBpartijenReportsPathCultivar = reports + TKBpartijenRepRules::TemplateFolderName(0);
    KBpartijenReportsPathKopers = reports + TKBpartijenRepRules::TemplateFolderName(1);
    KBpartijenReportsPathDatum = reports + TKBpartijenRepRules::TemplateFolderName(2);
    // mkpath creates missing parent folders too and accepts a folder that already exists, so this
    // can run at each show.
    for (const QString &f :
         {KBpartijenReportsPathCultivar, KBpartijenReportsPathKopers, KBpartijenReportsPathDatum})
        QDir().mkpath(f);
    TPXRegistry &reg = settingsOf(m_reg);
    // The second argument is what counts while nothing is stored: price information on, packaging
    // and delivery details off. FormClose writes under the same names.
    FustinfoCBox->setChecked(reg.ReadBool(QStringLiteral("IVOfustinfo"), false));
    PrijsinfoCBox->setChecked(reg.ReadBool(QStringLiteral("IVOprijsinfo"), true));
    AfleveringsdetailsCBox->setChecked(reg.ReadBool(QStringLiteral("IVOafleveringsdetails"), false));
    {
        // setChecked would emit toggled and start ReloadLookups; the call below does that work
        // once, after the switch has its final state.
        const QSignalBlocker block(AlleenHuidigeLijstCBox);
        AlleenHuidigeLijstCBox->setChecked(reg.ReadBool(QStringLiteral("IVOalleenHuidigeLijst"), true));
    }
    ReloadLookups();
    IVBselectLabel->setText(AgentPartyText());
    // The main groups as values of the advanced filter's "Hoofdgroep", once.
    if (FilterEditor->FieldChoiceCount(1) == 0) {
        QList<std::pair<int, QString>> groups;
        // Starts at 1 because item 0 stands for no choice. With items 0 to 3 the filter gets the
        // values 1, 2 and 3, the same numbers the main group box uses as its index.
        for (int i = 1; i < TKBpartijenRepRules::HoofdgroepItems().size(); ++i)
            groups.append({i, TKBpartijenRepRules::HoofdgroepItems()[i]});
        FilterEditor->SetFieldChoices(1, groups);
    }
    FillTemplateList();
    // The genera of the trade module.
    const QString genus = GeslachtComboBox->currentText();
    GeslachtComboBox->clear();
    // Without a trade module the list stays empty and a genus can still be typed. The query is
    // reopened to pick up new genera, and stays open until FormClose.
    if (m_trade && m_trade->qryGeslachten) {
        TQuery *g = m_trade->qryGeslachten;
        g->Close();
        g->Open();
        for (g->First(); !g->Eof(); g->Next())
            if (!g->FieldByName(QStringLiteral("GESLACHT"))->AsString().isEmpty())
                GeslachtComboBox->addItem(g->FieldByName(QStringLiteral("GESLACHT"))->AsString());
    }
    // Adding items made the first genus current, so the old text is restored explicitly. Unlike
    // fillCombo, a genus that is no longer in the list stays as typed text.
    GeslachtComboBox->setCurrentIndex(GeslachtComboBox->findText(genus));
    if (GeslachtComboBox->currentIndex() < 0) GeslachtComboBox->setEditText(genus);
    AlleenHuidigeLijstCBox->setText(QStringLiteral("Alleen huidige lijst (") + listName() + QLatin1Char(')'));
}

// Closes the session's queries and stores the four switches. The chosen cultivar, origin and other
// selections are not stored; they stay in the controls as long as the window object lives.
void TKBpartijenRepPrintOptionForm::FormClose()
{
    if (m_trade && m_trade->qryGeslachten) m_trade->qryGeslachten->Close();
    for (TQuery *q : {ProductCodesFDQuery, SourcesFDQuery, SizesFDQuery, TeeltwijzenFDQuery})
        q->Close();
    TPXRegistry &reg = settingsOf(m_reg);
    reg.WriteBool(QStringLiteral("IVOfustinfo"), FustinfoCBox->isChecked());
    reg.WriteBool(QStringLiteral("IVOprijsinfo"), PrijsinfoCBox->isChecked());
    reg.WriteBool(QStringLiteral("IVOafleveringsdetails"), AfleveringsdetailsCBox->isChecked());
    reg.WriteBool(QStringLiteral("IVOalleenHuidigeLijst"), AlleenHuidigeLijstCBox->isChecked());
}

// Refills a box with unique, non-empty texts in the given order. For two entries with the same
// text the first one wins: ("A", 5) followed by ("A", 7) leaves one "A" with code 5. Typed text
// that is not in the new list is cleared.
void TKBpartijenRepPrintOptionForm::fillCombo(QComboBox *combo,
                                              const std::vector<std::pair<QString, QVariant>> &items,
                                              bool withValues)
{
    // The choice stays when the new list still holds it.
    const QString kept = combo->currentText();
    combo->clear();
    QSet<QString> seen;
    for (const auto &[text, value] : items) {
        if (text.isEmpty() || seen.contains(text)) continue;
        seen.insert(text);
        // With values, the code is stored as item data, where Choice() reads it back; without
        // values the text itself is the selection.
        if (withValues)
            combo->addItem(text, value);
        else
            combo->addItem(text);
    }
    combo->setCurrentIndex(combo->findText(kept));
    if (combo->currentIndex() < 0) combo->setEditText(QString());
}

// Called at show and when the trade side or the current-list switch changes. It reads the growing
// methods at once but just marks the lot look-ups as stale, leaving that heavier read until a box
// needs it.
void TKBpartijenRepPrintOptionForm::ReloadLookups()
{
    m_lookupsRead = false;
    TeeltwijzenFDQuery->Close();
    TeeltwijzenFDQuery->Open();
    std::vector<std::pair<QString, QVariant>> methods;
    for (TeeltwijzenFDQuery->First(); !TeeltwijzenFDQuery->Eof(); TeeltwijzenFDQuery->Next())
        methods.emplace_back(TeeltwijzenFDQuery->FieldByName(QStringLiteral("TEELTWIJZE"))->AsString(),
                             TeeltwijzenFDQuery->FieldByName(QStringLiteral("ID"))->Value());
    TeeltwijzenFDQuery->Close();
    fillCombo(TeeltwijzeComboBox, methods, true);
    // A box that already has the focus gets no new focus event, so its list is read now. The read
    // fills all three boxes and sets the flag.
    for (QComboBox *c : {CultivarComboBox, HerkomstComboBox, ZiftComboBox})
        if (c->hasFocus()) FillLookups();
}

// Fills the cultivar, origin and size boxes for the chosen trade side, and for the current list
// when that switch is on. The flag makes repeated calls cheap.
void TKBpartijenRepPrintOptionForm::FillLookups()
{
    if (m_lookupsRead) return;
    const bool current = AlleenHuidigeLijstCBox->isChecked();
    // No chosen radio item gives -1, which is taken as 0, Verkoop.
    const int type = std::max(0, SelectInVerRGroup->ItemIndex());
    // Cultivars, origins and sizes come from one pass over the lots.
    TQuery *q = ProductCodesFDQuery;
    q->Close();
    q->SetSQL(TKBpartijenRepRules::LookupsSQL(current));
    q->ParamByName(QStringLiteral("TRANSACTIONTYPE")).SetAsInteger(type);
    // This parameter is set just for the current-list form of the statement, so the flag passed to
    // LookupsSQL and this test must agree.
    if (current) q->ParamByName(QStringLiteral("ID_QVMASTER")).SetAsLargeInt(listID());
    q->Open();
    // The maps remove duplicates and sort by text. That order is by character, so a size "10/11"
    // comes before "8/9".
    std::map<QString, QVariant> cultivars, sources, sizes;
    // The fields are looked up by name once, before the loop; each then gives the value of the row
    // the query stands on.
    TField *name = q->FieldByName(QStringLiteral("PRODUCTDISPLAYNAME"));
    TField *source = q->FieldByName(QStringLiteral("Source"));
    TField *sizeName = q->FieldByName(QStringLiteral("SELECTSIZENAME"));
    TField *sizeCode = q->FieldByName(QStringLiteral("SELECTSIZECODE"));
    for (q->First(); !q->Eof(); q->Next()) {
        cultivars.emplace(name->AsString(), QVariant());
        sources.emplace(source->AsString(), QVariant());
        // Lots without a size name add nothing to the size list. When a name occurs with several
        // codes, emplace keeps the code of the first row read.
        if (!sizeName->IsNull()) sizes.emplace(sizeName->AsString(), sizeCode->Value());
    }
    q->Close();
    const auto ordered = [](const std::map<QString, QVariant> &m) {
        return std::vector<std::pair<QString, QVariant>>(m.begin(), m.end());
    };
    fillCombo(CultivarComboBox, ordered(cultivars), false);
    fillCombo(HerkomstComboBox, ordered(sources), false);
    fillCombo(ZiftComboBox, ordered(sizes), true);
    // Set last, so a read that fails with an exception leaves the flag false and the next focus
    // tries again.
    m_lookupsRead = true;
}

// Shows the templates of the chosen sort. The folder is read again on each call, so files added or
// removed since then show up.
void TKBpartijenRepPrintOptionForm::FillTemplateList()
{
    const int sort = std::max(0, SortRGroup->ItemIndex());
    const QString folder = ReportFolderPath(ReportsFolder) + TKBpartijenRepRules::TemplateFolderName(sort);
    ReportListBox->clear();
    ReportListBox->addItems(TKBpartijenRepRules::TemplateList(folder));
    // The saved row is used while it exists: row 3 in a list of two templates falls back to row 0.
    // In an empty list no row becomes current, and the print job then carries -1.
    ReportListBox->setCurrentRow(SavedItemIndex < ReportListBox->count() ? SavedItemIndex : 0);
}

// Takes a snapshot of all controls without changing them, so it can be called more than once for
// the same print. Both the query and the printed selection text are made from it.
TKBpartijenRepChoice TKBpartijenRepPrintOptionForm::Choice() const
{
    TKBpartijenRepChoice c;
    c.TransactionType = std::max(0, SelectInVerRGroup->ItemIndex());
    c.Sort = std::max(0, SortRGroup->ItemIndex());
    c.ListID = listID();
    c.AgentParty = AgentPartyValue();
    c.Hoofdgroep = std::max(0, HoofdgroepComboBox->currentIndex());
    // Genus, cultivar and origin are passed as text, also when the text is not in the list; the
    // genus alone is trimmed.
    c.Geslacht = GeslachtComboBox->currentText().trimmed();
    c.Cultivar = CultivarComboBox->currentText();
    c.Herkomst = HerkomstComboBox->currentText();
    // A size or growing method counts when it is one of the list (its code).
    if (const int i = ZiftComboBox->findText(ZiftComboBox->currentText());
        i >= 0 && !ZiftComboBox->currentText().isEmpty()) {
        // The code comes from the item data that FillLookups stored. Text that matches no item
        // leaves code and name at their defaults.
        c.SizeCode = ZiftComboBox->itemData(i).toInt();
        c.SizeName = ZiftComboBox->itemText(i);
    }
    if (const int i = TeeltwijzeComboBox->findText(TeeltwijzeComboBox->currentText());
        i >= 0 && !TeeltwijzeComboBox->currentText().isEmpty()) {
        c.Teeltwijze = TeeltwijzeComboBox->itemData(i).toInt();
        c.TeeltwijzeName = TeeltwijzeComboBox->itemText(i);
    }
    c.Filter = FilterEditor->Rows();
    return c;
}

// Builds the statement from the current choice and opens it, leaving it open for the caller.
// PrintReport is the one that closes it.
void TKBpartijenRepPrintOptionForm::OpenKBpartijenRepQuery()
{
    // A size typed is one of the list's when the list has its code.
    if (!ZiftComboBox->currentText().isEmpty()) FillLookups();
    // Read after FillLookups, because refilling the boxes can clear a text that the lots do not
    // contain; an earlier snapshot could still hold it.
    TKBpartijenRepChoice c = Choice();
    // The statement starts from the report's first script.
    // The cultivar sort gives its first lots before it has read the rest.
    const TBoundSQL q = TKBpartijenRepRules::ReportQuery(
        c, KBpartijenReportFDScripts.SQL(KBpartijenReportFDScripts.Names().value(0)),
        c.Sort == 0 ? TKBpartijenRepRules::HeadSplit(*m_connection) : std::nullopt);
    // Set before the query opens, so the trade side is already right when the first rows arrive.
    m_purchase = c.TransactionType == 1;
    q.ApplyTo(*KBpartijenRepQuery);
    // The rows are read as the report's pages are made.
    KBpartijenRepQuery->Open();
}

// Opens the lots, describes the job and runs it in the preview or, with design true, in the
// designer. The result is the printer's: false when nothing was shown.
bool TKBpartijenRepPrintOptionForm::PrintReport(bool design)
{
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    // Guards run in reverse order of declaration, so this one runs last, also on an exception: the
    // wait cursor stays until the query is closed and the list refilled.
    const auto restore = qScopeGuard([] { QGuiApplication::restoreOverrideCursor(); });
    OpenKBpartijenRepQuery();
    // Made after the open succeeded, so a failed open skips it. It runs after Run has returned,
    // which matters because the report still reads rows from the query while it makes its pages.
    const auto close = qScopeGuard([this] {
        KBpartijenRepQuery->Close();
        // The row must be saved before FillTemplateList, which clears the list and then selects
        // SavedItemIndex again. The refill shows templates that were saved into the folder during
        // the job.
        SavedItemIndex = std::max(0, ReportListBox->currentRow());
        FillTemplateList();
    });
    // Taken from the same controls as the query, so the selection text on the report matches the
    // rows it lists.
    const TKBpartijenRepChoice c = Choice();
    TKBpartijenPrintJob job;
    job.Sort = c.Sort;
    job.Folder = ReportFolderPath(ReportsFolder) + TKBpartijenRepRules::TemplateFolderName(c.Sort);
    KBpartijenReportsPath = job.Folder;
    job.StdFolder = ReportFolderPath(StdReportsFolder);
    // The names go over in list order, so the row number in job.Selected points at the same
    // template. An empty list makes Run report that no templates were found.
    for (int i = 0; i < ReportListBox->count(); ++i)
        job.Templates << ReportListBox->item(i)->text();
    job.Selected = ReportListBox->currentRow();
    job.Purchase = c.TransactionType == 1;
    job.Selection = TKBpartijenRepRules::SelectionText(c);
    job.PrijsInfo = PrijsinfoCBox->isChecked();
    job.FustInfo = FustinfoCBox->isChecked();
    job.AfleveringsDetails = AfleveringsdetailsCBox->isChecked();
    job.IVBselectie = AgentPartyText();
    job.Design = design;
    return m_printer->Run(*KBpartijenRepQuery, job, this);
}

// --- made at start-up

std::unique_ptr<QObject> CreateKBpartijenRepPrintOptionForm()
{
    // The window needs the global data module for its connection and the trade module for its
    // genera; without either there is no window and the caller gets null.
    if (!QVglobalDmod || !AflevDMod) return nullptr;
    // The main list's module may be absent. The data source is then null, and listID() and
    // listName() answer 0 and an empty text.
    auto form = std::make_unique<TKBpartijenRepPrintOptionForm>(
        QVglobalDmod->QVdatabase, AflevDMod, QVDmod ? QVDmod->dsQuivaneMaster : nullptr, QuivaneMainForm);
    // The global is a plain pointer to a window owned by the returned unique_ptr, so the caller
    // has to keep that result for as long as the window is used.
    KBpartijenRepPrintOptionForm = form.get();
    return form;
}
