/*
 * Builds and runs the EDIbulb window, with its outbox, information memo and agent-party list, and
 * supplies the time and text conversions used in the messages. The constructor makes the datasets,
 * the widgets and the SOAP clients in that order; showing the window opens the queries and closing
 * it shuts them. An exchange is counted in setExchanging, which disables the controls and blocks
 * closing until the outermost exchange has ended. The Stop button works through two shared states,
 * its own checked state and m_stopCalls, which waiting calls poll. Fetch and send objects are made
 * on demand and reach the window through the log and user adapters.
 */
#include "edibulb/EDIbulbUnit.h"

#include "core/QVDmodUnit.h"

#include "components/PXReg.h"
#include "core/RegForm.h"
#include "edibulb/ExchangeLog.h"
#include "edibulb/ExchangeUser.h"
#include "platform/dataset/DataSetModel.h"
#include "platform/dataset/DataSource.h"
#include "platform/dataset/Query.h"
#include "platform/dataset/SQLScripts.h"
#include "platform/dataset/Table.h"
#include "platform/grid/GridView.h"
#include "platform/ui/Guard.h"
#include "platform/ui/Message.h"
#include "trade/AflOptunit.h"
#include "trade/NotaUnit.h"
#include "trade/TradeTexts.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFont>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScopeGuard>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

// Points at the window without owning it. CreateEDIbulbForm sets it and the window's destructor
// clears it, so it does not dangle.
TEDIbulbForm *EDIbulbForm = nullptr;

namespace {

// The keys under which the settings keep the choice of list and the active role. Changing a text
// here loses what users have stored under it.
const QString kFindKBlistMethod = QStringLiteral("FindKBlistMethod");
const QString kEDIbulbRolIndex = QStringLiteral("EDIbulbRolIndex");

// ID is not shown but has to stay: it is the grid's key field, and RemoveSelectedFromOutbox reads
// the IDs of the selected rows from the model.
const TGridColumnDef kOutboxColumns[] = {
    {.field = "Status", .width = 84, .readOnly = true},
    {.field = "SCHEDULE", .caption = "Lijst", .width = 110},
    {.field = "IVBDESCRIPTION", .caption = "IVB", .width = 110},
    {.field = "Notanr", .caption = "Notanr", .width = 80},
    {.field = "MINKB", .caption = "Bij koopbrief (oa)", .width = 100},
    {.field = "ValutaDate", .caption = "Valutadatum", .width = 80, .editor = TGridEditor::Date},
    {.field = "LevDate", .caption = "Lev.datum", .width = 80, .editor = TGridEditor::Date},
    {.field = "Vervoerder", .caption = "Vervoerder", .width = 110},
    {.field = "Opm", .caption = "Opmerking", .width = 200},
    {.field = "TRANSACTIONTYPE", .caption = "Ink/Verk", .width = 60},
    {.field = "ID", .visible = false},
};

const TGridColumnDef kIVBColumns[] = {
    {.field = "GLN", .width = 110},
    {.field = "COMPANY_NAME", .width = 150},
    {.field = "DESCRIPTION", .width = 120},
    {.field = "ACTIVE", .width = 50, .editor = TGridEditor::CheckBox},
    {.field = "SOAPURL", .width = 200},
    {.field = "SOAPURL_CUST", .width = 200},
    {.field = "UN", .width = 100},
    {.field = "MUTATIONDATETIME", .width = 120, .editor = TGridEditor::DateTime},
    {.field = "MUTATIONDATETIME_DELCONFIRM", .width = 120, .editor = TGridEditor::DateTime},
    {.field = "MUTDATETIMETOLMILISECS", .width = 80},
    {.field = "RELATIENR", .width = 80},
    {.field = "ALLOWEDITORDER", .width = 90},
};

TPXRegistry &fallbackSettings()
{
    // One object for the life of the program, made at its first use, so windows without other
    // settings share the same values.
    static TPXRegistry reg;
    return reg;
}

QToolButton *toolButton(QWidget *parent, const char *name, const QString &text, const QString &hint)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setText(text);
    b->setToolTip(hint);
    return b;
}

} // namespace

// --- time and text routines --------------------------------------------------

QTimeZone &EDIbulbTimeZone()
{
    // Handed out by reference, so an assignment through EDIbulbTimeZone changes the zone for all
    // conversions below. The system zone is read once, at the first call.
    static QTimeZone zone = QTimeZone::systemTimeZone();
    return zone;
}

namespace {

// Earlier times take the offset of this day, so historical zone offsets never reach a message.
const QDate kZoneEpoch(1970, 1, 1);

int offsetSecondsAtUtc(const QDateTime &utc)
{
    const QTimeZone &zone = EDIbulbTimeZone();
    // The comparison is by date: the last moment of 31 December 1969 still takes the offset that
    // holds at midnight UTC on 1 January 1970.
    if (utc.date() < kZoneEpoch) return zone.offsetFromUtc(QDateTime(kZoneEpoch, QTime(0, 0), Qt::UTC));
    return zone.offsetFromUtc(utc);
}

int wholeMinutes(int seconds)
{
    // Integer division drops the seconds towards zero: 1172 seconds give 19 minutes and -1172 give
    // -19. The text form has room for hours and minutes only, so the arithmetic uses the same
    // rounded offset as the text.
    return seconds / 60;
}

QDateTime naive(TDateTime dt)
{
    // Keeps the date and clock reading but labels them UTC, whatever they stood for. Adding
    // seconds is then plain arithmetic, with no jump at a change to or from summer time.
    const QDateTime q = dt.toQDateTime();
    return QDateTime(q.date(), q.time(), Qt::UTC);
}

TDateTime fromNaive(const QDateTime &q)
{
    // The way back from naive: only the clock reading is carried over and nothing is converted
    // between zones.
    return TDateTime::fromQDateTime(QDateTime(q.date(), q.time()));
}

} // namespace

int EDIbulbOffsetMinutes(TDateTime localTime)
{
    // The wall time is labelled UTC just for the date test and the early branch. The main branch
    // builds it anew in the configured zone, so that Qt finds the offset valid at that local time.
    const QDateTime wall = naive(localTime);
    if (wall.date() < kZoneEpoch) return wholeMinutes(offsetSecondsAtUtc(wall));
    const QDateTime local(wall.date(), wall.time(), EDIbulbTimeZone());
    return wholeMinutes(local.offsetFromUtc());
}

TDateTime EDIbulbUtcToLocal(TDateTime utc)
{
    // The offset is looked up at the UTC moment, which is unambiguous. The opposite direction has
    // to look it up by local time, where a clock change can make one reading occur twice.
    const QDateTime u = naive(utc);
    return fromNaive(u.addSecs(qint64(wholeMinutes(offsetSecondsAtUtc(u))) * 60));
}

TDateTime EDIbulbLocalToUtc(TDateTime local)
{
    // Subtracts the offset that holds at the local time: at +02:00, 14:30 becomes 12:30.
    return fromNaive(naive(local).addSecs(-qint64(EDIbulbOffsetMinutes(local)) * 60));
}

QString EDIbulbDateTimeStr(TDateTime localTime)
{
    // The digits and the offset text come from the same number, so a reader who adds the offset to
    // the digits gets the local time back. 14:30:00 on 1 July 2024 at +02:00 gives 120 minutes and
    // the text "20240701123000+02:00".
    const int offset = EDIbulbOffsetMinutes(localTime);
    const QDateTime utc = naive(localTime).addSecs(-qint64(offset) * 60);
    // The sign is written apart, so hours and minutes are taken from the positive size: -210 gives
    // 210, then 03 and 30, hence "-03:30".
    const int size = offset < 0 ? -offset : offset;
    return utc.toString(QStringLiteral("yyyyMMddHHmmss")) +
           (offset < 0 ? QLatin1Char('-') : QLatin1Char('+')) +
           QStringLiteral("%1:%2")
               .arg(size / 60, 2, 10, QLatin1Char('0'))
               .arg(size % 60, 2, 10, QLatin1Char('0'));
}

QString EDIbulbMsgDateTimeStr(TDateTime localTime)
{
    return EDIbulbDateTimeStr(localTime);
}

TDateTime EDIbulbStrToDateTime(const QString &text, bool ignoreOffset)
{
    // Reads a fixed number of characters and throws when the text ends too early. toInt would
    // accept blanks around a number, so the trimmed length is compared as well: " 5" is refused
    // where "05" is read.
    auto number = [&text](int from, int count) {
        bool ok = false;
        const int v = text.mid(from, count).toInt(&ok);
        if (!ok || text.mid(from, count).size() != count || text.mid(from, count).trimmed().size() != count)
            throw EConvertError(QStringLiteral("'%1' is not a valid date and time").arg(text));
        return v;
    };
    const int year = number(0, 4), month = number(4, 2), day = number(6, 2);
    int hours = 0, minutes = 0, seconds = 0;
    // Eight characters are a date at midnight. Anything longer must also have hours and minutes,
    // and beyond twelve characters the seconds, since number throws on an incomplete part.
    if (text.size() > 8) {
        hours = number(8, 2);
        minutes = number(10, 2);
        if (text.size() > 12) seconds = number(12, 2);
    }
    const QDate date(year, month, day);
    const QTime time(hours, minutes, seconds);
    // The parts may be numbers and still make no date or time, such as month 13 or hour 25. QDate
    // and QTime then report themselves invalid.
    if (!date.isValid() || !time.isValid())
        throw EConvertError(QStringLiteral("'%1' is not a valid date and time").arg(text));
    QDateTime result(date, time, Qt::UTC);
    // A bare date has no time to shift, so no offset is looked for. With ignoreOffset the digits
    // come back as written, which for a format-304 text is the UTC time.
    if (text.size() > 8 && !ignoreOffset) {
        int sign = 0;
        QString offset;
        const qsizetype plus = text.indexOf(QLatin1Char('+'));
        const qsizetype minus = text.indexOf(QLatin1Char('-'));
        // A sign counts only from position 14, behind the seconds. In "20240701123000+02:00" the
        // plus stands at 14, the five characters after it are "02:00", and 12:30 becomes 14:30.
        if (plus >= 14) {
            sign = 1;
            offset = text.mid(plus + 1, 5);
        } else if (minus >= 14) {
            sign = -1;
            offset = text.mid(minus + 1, 5);
        }
        if (sign != 0 && offset.size() == 5) {
            // The minutes start at position 3, past the colon. An offset of another length than
            // five is not applied, and the digits then stand as they are.
            const int hh = offset.left(2).toInt();
            const int mm = offset.mid(3, 2).toInt();
            result = result.addSecs(qint64(sign) * (hh * 3600 + mm * 60));
        }
    }
    return fromNaive(result);
}

QString StripCDATA(const QString &text)
{
    // Text without the opening mark comes back unchanged, so the call does no harm to plain text.
    if (!text.startsWith(QLatin1String("<![CDATA["))) return text;
    // Nine characters go from the front and three from the end: "<![CDATA[abc]]>" has 15, so 3
    // remain, "abc". For a text too short to hold both marks the count is held at 0, because a
    // negative one would make mid return everything after the opening.
    return text.mid(9, std::max<qsizetype>(0, text.size() - 9 - 3));
}

QString WrapCDATA(const QString &text)
{
    return QStringLiteral("<![CDATA[") + text + QStringLiteral("]]>");
}

QString CommaToPoint(const QString &text)
{
    // Replaces each comma, on a copy: "12,5" becomes "12.5". A number with commas between its
    // thousands would get several points, so the text must not be grouped that way.
    return QString(text).replace(QLatin1Char(','), QLatin1Char('.'));
}

QString EDIbulbRoleText(TEDIbulbTransActionType role)
{
    // The role is passed on by its ordinal, so the order of the enum values decides which text
    // appears.
    return InkoopVerkoopStr(role);
}

// --- the exchange scope --------------------------------------------------------

TExchangeScope::TExchangeScope(TEDIbulbForm &form) : m_form(form)
{
    // The scope and its destructor form a pair around the counter in setExchanging, so scopes may
    // be nested and an exception still gives the controls back.
    m_form.setExchanging(true);
}

TExchangeScope::~TExchangeScope()
{
    m_form.setExchanging(false);
}

// --- the window ----------------------------------------------------------------

TEDIbulbForm::TEDIbulbForm(const TEDIbulbFormLinks &links, QWidget *parent)
    : QDialog(parent), m_trade(links.Trade), m_links(links)
{
    Q_ASSERT(m_trade);
    setObjectName(QStringLiteral("EDIbulbForm"));
    setWindowTitle(QStringLiteral("EDIbulb"));
    setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint | Qt::WindowSystemMenuHint);
    resize(1199, 630);
    // The order matters: bindClients makes a log on the memo that buildWindow creates, and
    // FormCreate hides pages that must already be in the tab control.
    buildDataSets();
    buildWindow();
    bindClients();
    FormCreate();
}

TEDIbulbForm::~TEDIbulbForm()
{
    // Cleared only when it points at this window, so destroying one window leaves the pointer to
    // another alone.
    if (EDIbulbForm == this) EDIbulbForm = nullptr;
    // The override cursor belongs to the application, not to the window, and would stay after it.
    if (m_busyCursor) QApplication::restoreOverrideCursor();
    // The models let go of the datasets before these go.
    if (OutboxItemscxGrid) OutboxItemscxGrid->setModel(nullptr);
    if (IVBscxGrid) IVBscxGrid->setModel(nullptr);
    delete m_outboxModel;
    delete m_ivbModel;
}

TPXRegistry &TEDIbulbForm::Settings() const
{
    // The settings given in the links come first, then those of the registration window if it
    // exists, and last the shared fallback, so a caller always gets a valid reference.
    if (m_links.Reg) return *m_links.Reg;
    if (RegForm && RegForm->Reg) return *RegForm->Reg;
    return fallbackSettings();
}

TDateTime TEDIbulbForm::Now() const
{
    // A clock in the links replaces the system time, and the fetch and the send get their time
    // through this method as well.
    return m_links.Now ? m_links.Now() : TDateTime::now();
}

void TEDIbulbForm::buildDataSets()
{
    IVBsFDQuery = new TQuery(m_trade->Connection(), this);
    IVBsFDQuery->setObjectName(QStringLiteral("IVBsFDQuery"));
    IVBsFDQuery->SetSQL(QStringLiteral("SELECT I.*, E.COMPANY_NAME FROM IVBS I\n"
                                       "LEFT JOIN EANCOMNRS E ON (I.GLN = E.EAN)\n"
                                       "ORDER BY I.ID"));
    // The rows come from a join, so the query has to be told which table and key to write to. New
    // IDs are drawn from the generator.
    IVBsFDQuery->UpdateTable = QStringLiteral("IVBS");
    IVBsFDQuery->KeyFields = QStringLiteral("ID");
    IVBsFDQuery->GeneratorName = QStringLiteral("IVBS_ID_GEN");
    using F = TFieldType;
    // A local table of field definitions, so the loop below can derive the special properties from
    // the names. An empty label is passed on as an empty text.
    struct Def
    {
        const char *name;
        F type;
        int size;
        const char *label;
    };
    const Def defs[] = {
        {"ID", F::ftInteger, 0, ""},
        {"GLN", F::ftLargeint, 0, "GLN"},
        {"SOAPURL", F::ftString, 400, "SOAP URL"},
        {"SOAPURL_CUST", F::ftString, 400, "SOAP URL inkoop"},
        {"UN", F::ftString, 26, "Gebruikersnaam"},
        {"PW", F::ftString, 26, "Wachtwoord"},
        {"COMPANY_NAME", F::ftString, 70, "IVB Naam"},
        {"DESCRIPTION", F::ftString, 20, "Beschrijving"},
        {"MUTDATETIMETOLMILISECS", F::ftSingle, 0, "MutatieTijd Tol [ms]"},
        {"ACTIVE", F::ftBoolean, 0, "Actief"},
        {"MUTATIONDATETIME", F::ftDateTime, 0, "UTC laatste Koopbrief"},
        {"MUTATIONDATETIME_DELCONFIRM", F::ftDateTime, 0, "UTC laatste Lev.Bevest."},
        {"MUTATIONDATETIME_CUST", F::ftDateTime, 0, "UTC laatste Koopbrief"},
        {"MUTATIONDATETIME_DEL_CUST", F::ftDateTime, 0, "UTC laatste Lev.Bevest."},
        {"TESTUN", F::ftString, 34, ""},
        {"TESTPW", F::ftString, 34, ""},
        {"TESTSOAPURL", F::ftString, 400, ""},
        {"TESTMUTATIONDATETIME", F::ftDateTime, 0, ""},
        {"TESTMUTATIONDATETIME_DELCONFIRM", F::ftDateTime, 0, ""},
        {"TESTUN_CUST", F::ftString, 34, ""},
        {"TESTPW_CUST", F::ftString, 34, ""},
        {"TESTSOAPURL_CUST", F::ftString, 400, ""},
        {"TESTMUTATIONDATETIME_CUST", F::ftDateTime, 0, ""},
        {"TESTMUTATIONDATETIME_DEL_CUST", F::ftDateTime, 0, ""},
        {"RELATIENR", F::ftString, 20, "Relatienr"},
        {"ALLOWEDITORDER", F::ftSmallint, 0, "Koopbr.aanpassen"},
    };
    // COMPANY_NAME comes from the joined table and may not be written through this query, GLN must
    // be filled in, and ID gets its value automatically. The names are compared exactly, so
    // renaming a field in the table also means changing it here.
    for (const Def &d : defs)
        IVBsFDQuery->AddField({.FieldName = QLatin1String(d.name),
                               .DataType = d.type,
                               .Size = d.size,
                               .DisplayLabel = QString::fromUtf8(d.label),
                               .Required = qstrcmp(d.name, "GLN") == 0,
                               .ReadOnly = qstrcmp(d.name, "COMPANY_NAME") == 0,
                               .AutoIncrement = qstrcmp(d.name, "ID") == 0});
    IVBsFDQuery->AddField({.FieldName = QStringLiteral("DISPLAYNAME"),
                           .DataType = F::ftString,
                           .Size = 70,
                           .FieldKind = TFieldKind::fkCalculated});
    // DISPLAYNAME exists in neither table: it is worked out for each row by this handler, and the
    // send uses it as the agent party's name.
    IVBsFDQuery->OnCalcFields = [this](TDataSet &ds) { IVBsFDQueryCalcFields(ds); };
    dsIVBs = new TDataSource(IVBsFDQuery, this);
    dsIVBs->setObjectName(QStringLiteral("dsIVBs"));
}

void TEDIbulbForm::buildWindow()
{
    auto *top = new QVBoxLayout(this);
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(0);

    // Toolbars.
    auto *dock = new QWidget(this);
    dock->setObjectName(QStringLiteral("TBXDock1"));
    // The fetch bar on the first row, the send and the window bars on the second.
    auto *dockLayout = new QVBoxLayout(dock);
    dockLayout->setContentsMargins(2, 2, 2, 2);
    dockLayout->setSpacing(0);
    auto *secondRow = new QHBoxLayout;
    // Fills the member passed by reference. The action gets a tooltip of its own only when a hint
    // is given.
    auto action = [this](QAction *&a, const char *name, const QString &caption, const QString &hint = {}) {
        a = new QAction(caption, this);
        a->setObjectName(QLatin1String(name));
        if (!hint.isEmpty()) a->setToolTip(hint);
    };
    action(ReceiveAction, "ReceiveAction", QStringLiteral("Koopbrieven opvragen"));
    action(SendAction, "SendAction", QStringLiteral("Zend Lev.notas"));
    action(SendSelectedLevAction, "SendSelectedLevAction", QStringLiteral("Zend geselecteerd"));
    action(RequestDeliveryConfirms, "RequestDeliveryConfirms", QStringLiteral("Ontvangstbev."),
           QStringLiteral("Ontvangstbevestigingen opvragen"));
    action(SettingsAction, "SettingsAction", QStringLiteral("Instellingen"));
    action(CloseAction, "CloseAction", QStringLiteral("Sluiten"));
    action(HelpAction, "HelpAction", QStringLiteral("Help"));
    action(IVBdataAction, "IVBdataAction", QStringLiteral("IVB gegegevens"));
    // The agent-party data action has no handler, so it stays disabled.
    IVBdataAction->setEnabled(false);
    // Connects the two send actions, so it has to come after they have been made above.
    bindSendActions();
    connect(ReceiveAction, &QAction::triggered, this,
            [this] { Guarded([this] { ReceiveActionExecute(); }, this); });
    connect(RequestDeliveryConfirms, &QAction::triggered, this,
            [this] { Guarded([this] { RequestDeliveryConfirmsExecute(); }, this); });
    connect(SettingsAction, &QAction::triggered, this,
            [this] { Guarded([this] { SettingsActionExecute(); }, this); });
    connect(CloseAction, &QAction::triggered, this, [this] { CloseActionExecute(); });

    ToolBar1 = new QToolBar(dock);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setToolButtonStyle(Qt::ToolButtonTextOnly);
    ToolBar1->addAction(ReceiveAction);
    auto *nrPanel = new QWidget(ToolBar1);
    auto *nrLayout = new QHBoxLayout(nrPanel);
    nrLayout->setContentsMargins(4, 0, 4, 0);
    nrLayout->addWidget(new QLabel(QStringLiteral("Specifiek nummer"), nrPanel));
    GetKoopbriefIDEdit = new QLineEdit(nrPanel);
    GetKoopbriefIDEdit->setObjectName(QStringLiteral("GetKoopbriefIDEdit"));
    GetKoopbriefIDEdit->setToolTip(QStringLiteral(
        "Vraag een specifiek koopbriefnummer. Laat leeg voor alle koopbrieven sinds laatste mutatie-datum."));
    GetKoopbriefIDEdit->setFixedWidth(110);
    nrLayout->addWidget(GetKoopbriefIDEdit);
    ToolBar1->addWidget(nrPanel);
    auto *rolePanel = new QWidget(ToolBar1);
    auto *roleLayout = new QHBoxLayout(rolePanel);
    roleLayout->setContentsMargins(4, 0, 4, 0);
    FindKoopBriefSELLERcxRadioButton = new QRadioButton(QStringLiteral("Verk"), rolePanel);
    FindKoopBriefSELLERcxRadioButton->setObjectName(QStringLiteral("FindKoopBriefSELLERcxRadioButton"));
    // Sales is the role at the start. The two buttons share a parent, so Qt keeps them exclusive.
    FindKoopBriefSELLERcxRadioButton->setChecked(true);
    FindKoopBriefBUYERcxRadioButton = new QRadioButton(QStringLiteral("Ink"), rolePanel);
    FindKoopBriefBUYERcxRadioButton->setObjectName(QStringLiteral("FindKoopBriefBUYERcxRadioButton"));
    roleLayout->addWidget(FindKoopBriefSELLERcxRadioButton);
    roleLayout->addWidget(FindKoopBriefBUYERcxRadioButton);
    ToolBar1->addWidget(rolePanel);
    auto *listPanel = new QWidget(ToolBar1);
    auto *listLayout = new QHBoxLayout(listPanel);
    listLayout->setContentsMargins(4, 0, 4, 0);
    listLayout->addWidget(new QLabel(QStringLiteral("Naar lijst volgens"), listPanel));
    FindKBlistMethodComboBoxEx = new QComboBox(listPanel);
    FindKBlistMethodComboBoxEx->setObjectName(QStringLiteral("FindKBlistMethodComboBoxEx"));
    // The position of the choice is what the settings store, so the order of these texts must stay
    // as it is.
    FindKBlistMethodComboBoxEx->addItems(
        {QStringLiteral("Huidige lijst"), QStringLiteral("Oogstjaar (aanbevolen)")});
    listLayout->addWidget(FindKBlistMethodComboBoxEx);
    ToolBar1->addWidget(listPanel);
    connect(GetKoopbriefIDEdit, &QLineEdit::textChanged, this, [this] { GetKoopbriefIDEditChange(); });

    ToolBar2 = new QToolBar(dock);
    ToolBar2->setObjectName(QStringLiteral("ToolBar2"));
    ToolBar2->setToolButtonStyle(Qt::ToolButtonTextOnly);
    ToolBar2->addAction(SendAction);
    ToolBar2->addAction(SendSelectedLevAction);
    ToolBar2->addAction(RequestDeliveryConfirms);
    ToolBar3 = new QToolBar(dock);
    ToolBar3->setObjectName(QStringLiteral("ToolBar3"));
    ToolBar3->setToolButtonStyle(Qt::ToolButtonTextOnly);
    ToolBar3->addAction(SettingsAction);
    ToolBar3->addAction(CloseAction);
    ToolBar3->addAction(HelpAction);
    auto *firstRow = new QHBoxLayout;
    firstRow->addWidget(ToolBar1);
    firstRow->addStretch();
    secondRow->addWidget(ToolBar2);
    secondRow->addWidget(ToolBar3);
    secondRow->addStretch();
    dockLayout->addLayout(firstRow);
    dockLayout->addLayout(secondRow);
    top->addWidget(dock);

    // Pages.
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    top->addWidget(PageControl1, 1);

    OutboxTabsheet = new QWidget(PageControl1);
    OutboxTabsheet->setObjectName(QStringLiteral("OutboxTabsheet"));
    auto *outboxLayout = new QVBoxLayout(OutboxTabsheet);
    auto *notas = new QGroupBox(QStringLiteral("Notas"), OutboxTabsheet);
    notas->setObjectName(QStringLiteral("GroupBox1"));
    auto *notasLayout = new QVBoxLayout(notas);
    auto *panel = new QWidget(notas);
    auto *panelLayout = new QHBoxLayout(panel);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    Panel3 = new QLabel(panel);
    Panel3->setObjectName(QStringLiteral("Panel3"));
    QFont captionFont(QStringLiteral("Tahoma"));
    captionFont.setPixelSize(13);
    Panel3->setFont(captionFont);
    Panel3->setStyleSheet(QStringLiteral("color: blue;"));
    cxNavigator1 = new QToolBar(panel);
    cxNavigator1->setObjectName(QStringLiteral("cxNavigator1"));
    panelLayout->addWidget(cxNavigator1);
    panelLayout->addWidget(Panel3, 1);
    notasLayout->addWidget(panel);
    OutboxItemscxGrid = new TGridView(notas);
    OutboxItemscxGrid->setObjectName(QStringLiteral("OutboxItemscxGrid"));
    // Both names refer to the same widget; there is no separate view object behind the grid.
    OutboxItemscxGridDBTableView1 = OutboxItemscxGrid;
    OutboxItemscxGrid->setDefinition(
        {.columns = kOutboxColumns,
         .options = {.readOnly = true, .multiSelect = true, .showGroupPanel = false, .keyField = "ID"}});
    OutboxItemscxGrid->setCellPainter(m_trade->StatusCellPainter(QStringLiteral("Status")));
    // Keys go to whichever widget has the focus, and that can be the tree view inside the grid.
    // The filter is therefore set on both, for the Delete key.
    OutboxItemscxGrid->installEventFilter(this);
    OutboxItemscxGrid->treeView()->installEventFilter(this);
    notasLayout->addWidget(OutboxItemscxGrid, 1);
    outboxLayout->addWidget(notas);
    PageControl1->addTab(OutboxTabsheet, QStringLiteral("Uit-Postbus"));

    // The navigator: moving and delete only.
    auto nav = [this](const QString &text, const QString &hint, auto move) {
        QAction *a = cxNavigator1->addAction(text);
        a->setToolTip(hint);
        // The lambda keeps its own copy of the move, so each button carries its own step. During
        // an exchange a move would change the current note under the running send, hence the test
        // before it.
        connect(a, &QAction::triggered, this, [this, move] {
            if (Exchanging()) return;
            Guarded(
                [this, move] {
                    TQuery *q = m_trade->qryOutboxNotas;
                    if (q->Active()) move(*q);
                },
                this);
        });
        return a;
    };
    nav(QStringLiteral("|<"), QStringLiteral("Eerste"), [](TQuery &q) { q.First(); });
    nav(QStringLiteral("<"), QStringLiteral("Vorige"), [](TQuery &q) { q.Prior(); });
    nav(QStringLiteral(">"), QStringLiteral("Volgende"), [](TQuery &q) { q.Next(); });
    nav(QStringLiteral(">|"), QStringLiteral("Laatste"), [](TQuery &q) { q.Last(); });
    QAction *del = cxNavigator1->addAction(QStringLiteral("-"));
    del->setObjectName(QStringLiteral("cxNavigator1Delete"));
    del->setToolTip(QStringLiteral("Verwijderen"));
    // The tool bar makes the button when the action is added, so it can be asked for only
    // afterwards.
    NavDeleteButton = qobject_cast<QToolButton *>(cxNavigator1->widgetForAction(del));
    connect(del, &QAction::triggered, this, [this] { Guarded([this] { DeleteOutboxRows(); }, this); });

    InfoTabSheet = new QWidget(PageControl1);
    InfoTabSheet->setObjectName(QStringLiteral("InfoTabSheet"));
    auto *infoLayout = new QHBoxLayout(InfoTabSheet);
    MemoInfo = new QPlainTextEdit(InfoTabSheet);
    MemoInfo->setObjectName(QStringLiteral("MemoInfo"));
    QFont mono(QStringLiteral("Courier New"));
    mono.setPixelSize(13);
    mono.setFixedPitch(true);
    mono.setStyleHint(QFont::Monospace);
    MemoInfo->setFont(mono);
    MemoInfo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    MemoInfo->setLineWrapMode(QPlainTextEdit::NoWrap);
    infoLayout->addWidget(MemoInfo, 1);
    auto *side = new QWidget(InfoTabSheet);
    auto *sideLayout = new QVBoxLayout(side);
    sideLayout->setContentsMargins(0, 0, 0, 0);
    AbortSpeedBtn = toolButton(side, "AbortSpeedBtn", QStringLiteral("Stop"),
                               QStringLiteral("Zenden en ontvangen afbreken"));
    // The checked state is the stop signal that ProcessMessagesAborted reads between calls, so the
    // button has to hold its state after the click.
    AbortSpeedBtn->setCheckable(true);
    connect(AbortSpeedBtn, &QToolButton::clicked, this, [this] { AbortSpeedBtnClick(); });
    ClearButton = toolButton(
        side, "ClearButton", QStringLiteral("&X"),
        QStringLiteral("Maak de Info lijst leeg voor opnieuw vullen na opnieuw ontvangen/verzenden"));
    // The memo is the log of the running exchange, so it cannot be emptied until that has ended.
    connect(ClearButton, &QToolButton::clicked, this, [this] {
        if (!Exchanging()) ClearButtonClick();
    });
    sideLayout->addWidget(AbortSpeedBtn);
    sideLayout->addWidget(ClearButton);
    sideLayout->addStretch();
    infoLayout->addWidget(side);
    PageControl1->addTab(InfoTabSheet, QStringLiteral("Info"));

    IVBlistTabSheet = new QWidget(PageControl1);
    IVBlistTabSheet->setObjectName(QStringLiteral("IVBlistTabSheet"));
    auto *ivbLayout = new QVBoxLayout(IVBlistTabSheet);
    IVBscxGrid = new TGridView(IVBlistTabSheet);
    IVBscxGrid->setObjectName(QStringLiteral("IVBscxGrid"));
    // Like the outbox, this grid has ID as its key, though the column is not among those shown.
    IVBscxGrid->setDefinition({.columns = kIVBColumns, .options = {.readOnly = true, .keyField = "ID"}});
    ivbLayout->addWidget(IVBscxGrid);
    PageControl1->addTab(IVBlistTabSheet, QStringLiteral("IVBs"));

    SOAPTextTabSheet = new QWidget(PageControl1);
    SOAPTextTabSheet->setObjectName(QStringLiteral("SOAPTextTabSheet"));
    auto *soapLayout = new QVBoxLayout(SOAPTextTabSheet);
    SOAPxmlMemo = new QPlainTextEdit(SOAPTextTabSheet);
    SOAPxmlMemo->setObjectName(QStringLiteral("SOAPxmlMemo"));
    SOAPxmlMemo->setReadOnly(true);
    soapLayout->addWidget(SOAPxmlMemo);
    PageControl1->addTab(SOAPTextTabSheet, QStringLiteral("SOAP XML text"));

    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    StatusPanel0 = new QLabel(StatusBar);
    StatusPanel0->setObjectName(QStringLiteral("StatusPanel0"));
    StatusPanel0->setFixedWidth(340);
    StatusPanel1 = new QLabel(StatusBar);
    StatusPanel1->setObjectName(QStringLiteral("StatusPanel1"));
    StatusPanel1->setFixedWidth(340);
    StatusBar->addWidget(StatusPanel0);
    StatusBar->addWidget(StatusPanel1);
    top->addWidget(StatusBar);

    m_outboxModel = new TDataSetModel(m_trade->qryOutboxNotas);
    OutboxItemscxGrid->setModel(m_outboxModel);
    connect(OutboxItemscxGrid, &TGridView::focusedRowChanged, this, [this](int row) {
        // Lets the dataset follow the focused row, so the current note is the one the user sees.
        // The comparison stops an echo: when the model itself moved the focus, nothing is set
        // again. A row of -1 means no focus and is ignored.
        if (row >= 0 && row != m_outboxModel->currentRow()) m_outboxModel->setCurrentRow(row);
    });
    connect(m_outboxModel, &TDataSetModel::errorOccurred, this,
            [this](const QString &message) { ShowError(message, this); });
}

namespace {

// The window's information memo as the exchange's log.
class TMemoLog : public IExchangeLog
{
public:
    // Borrows the window's memo and does not delete it.
    explicit TMemoLog(QPlainTextEdit *memo) : m_memo(memo) {}
    int Add(const QString &line) override
    {
        // The memo has no line number that could be used later, so the answer is -1 and Replace
        // has no effect.
        m_memo->appendPlainText(line);
        return -1;
    }
    void Replace(int, const QString &) override {}
    bool IsEmpty() const override { return m_memo->document()->isEmpty(); }
    void AddLines(const QStringList &lines) override
    {
        // The lines go in as one append, and the memo makes a paragraph of each at the line
        // breaks.
        m_memo->appendPlainText(lines.join(QLatin1Char('\n')));
    }

private:
    QPlainTextEdit *m_memo;
};

// A log that keeps nothing.
class TNoLog : public IExchangeLog
{
public:
    // Gives the same -1 as the memo's log, so callers see no difference in the answer.
    int Add(const QString &) override { return -1; }
    void Replace(int, const QString &) override {}
};

} // namespace

// The window's answers to the fetch and the send.
class TEDIbulbForm::TWindowUser : public IExchangeUser
{
public:
    explicit TWindowUser(TEDIbulbForm &form) : m_form(form) {}
    // The leading colons pick the free function. Without them the method would call itself without
    // end.
    void ShowError(const QString &text) override { ::ShowError(text, &m_form); }
    void ShowMessage(const QString &text) override { ::ShowMessage(text, &m_form); }
    TRegisterAgain AskRegisterAgain(const QString &text) override
    {
        // The question itself is left to the general dialog user, made for this one call with the
        // window as its parent.
        return TDialogExchangeUser(&m_form).AskRegisterAgain(text);
    }
    bool ProcessMessagesAborted() override { return m_form.ProcessMessagesAborted(); }
    bool StoppedByUser(const std::exception &e) const override { return m_form.StoppedByUser(e); }
    // A disabled window cannot be stopped: while its call waits the windows paint, but the
    // user's input waits too.
    net::TWaitMode WaitMode() const override
    {
        return m_form.isEnabled() ? net::TWaitMode::EventLoop : net::TWaitMode::EventLoopWithoutInput;
    }
    void ExchangeStarts() override
    {
        // The counter goes up before the page is shown and the list is read, so the controls are
        // already closed during both. If reading fails the exchange has not begun and ExchangeEnds
        // may not follow, so the count is taken back here before the exception goes on.
        m_form.setExchanging(true);
        try {
            m_form.PageControl1->setCurrentWidget(m_form.InfoTabSheet);
            TQuery *ivbs = m_form.IVBsFDQuery;
            if (ivbs->Active())
                ivbs->Refresh();
            else
                ivbs->Open();
        } catch (...) {
            m_form.setExchanging(false);
            throw;
        }
    }
    void ExchangeEnds() override { m_form.setExchanging(false); }
    // Releases the button so that an earlier stop does not end the next run. The flag for waiting
    // calls is separate and is reset in setExchanging.
    void ReleaseStop() override { m_form.AbortSpeedBtn->setChecked(false); }

private:
    TEDIbulbForm &m_form;
};

void TEDIbulbForm::bindClients()
{
    // Each client is tied to the exchange it serves, and the settings common to all of them follow
    // below.
    BindExchangeClient(HTTPRIO_GetOrderRequest, TExchangeClient::GetOrder);
    BindExchangeClient(HTTPRIO_GetOrderResponseRequest, TExchangeClient::GetOrderResponse);
    BindExchangeClient(HTTPRIO_PutDeliveryRequest, TExchangeClient::PutDelivery);
    BindExchangeClient(HTTPRIO_GetDeliveryConfirmRequest, TExchangeClient::GetDeliveryConfirm);
    BindExchangeClient(HTTPRIO_GetDeliveryRequest, TExchangeClient::GetDelivery);
    BindExchangeClient(HTTPRIO_PutDeliveryConfirmRequest, TExchangeClient::PutDeliveryConfirm);
    // The delivery's reply shows on the SOAP page too.
    HTTPRIO_PutDeliveryRequest.OnAfterExecute = [this](const QString &m, QByteArray &r) {
        HTTPRIO_PutDeliveryRequestAfterExecute(m, r);
    };
    auto progress = [this](qint64 read, qint64 total) {
        HTTPRIO_GetOrderRequestHTTPWebNode1ReceivingData(read, total);
    };
    // Three of the six clients report how many bytes they have received; the others leave the
    // status bar alone.
    for (soap::THTTPRIO *rio :
         {&HTTPRIO_GetOrderRequest, &HTTPRIO_PutDeliveryRequest, &HTTPRIO_GetDeliveryConfirmRequest})
        rio->OnReceivingData = progress;
    // While a call waits the window paints and its abort button ends the call.
    for (soap::THTTPRIO *rio : {&HTTPRIO_GetOrderRequest, &HTTPRIO_GetOrderResponseRequest,
                                &HTTPRIO_PutDeliveryRequest, &HTTPRIO_GetDeliveryConfirmRequest,
                                &HTTPRIO_GetDeliveryRequest, &HTTPRIO_PutDeliveryConfirmRequest}) {
        // All clients read the same flag, so one click on Stop ends whichever call is waiting. The
        // flag is read again at each question, not copied when the client is bound.
        rio->Wait = net::TWaitMode::EventLoop;
        rio->StopRequested = [this] { return m_stopCalls; };
    }

    // Logs and user adapter are made here once and live as long as the window, since the fetch and
    // the send hold on to them.
    m_memoLog = std::make_unique<TMemoLog>(MemoInfo);
    m_noLog = std::make_unique<TNoLog>();
    m_user = std::make_unique<TWindowUser>(*this);
}

// Made at their first use, on the settings the window has then.
TOrderFetch &TEDIbulbForm::fetch()
{
    // Takes the settings at the first call and keeps them, so later calls get the same object even
    // if the window's settings come from elsewhere by then.
    if (!m_fetch)
        m_fetch = std::make_unique<TOrderFetch>(
            *m_trade, Settings(), TOrderFetchPorts{HTTPRIO_GetOrderRequest, HTTPRIO_GetOrderResponseRequest},
            *m_memoLog, *m_user, [this] { return Now(); });
    return *m_fetch;
}

TDeliverySend &TEDIbulbForm::send()
{
    if (!m_send) {
        m_send = std::make_unique<TDeliverySend>(*m_trade, Settings(), HTTPRIO_PutDeliveryRequest, *m_memoLog,
                                                 *m_user, [this] { return Now(); });
        // The export is looked up at each call, so a replacement set in TestSeams after this
        // object was made still takes effect. Otherwise the note window writes the file and fills
        // in its name.
        m_send->ExportNotaPdf = [this](qint64 notaId, QString &fileName) {
            return TestSeams.ExportNotaPdf ? TestSeams.ExportNotaPdf(notaId, fileName)
                                           : ExportNotaPdfSilently(notaId, &fileName);
        };
    }
    return *m_send;
}

void TEDIbulbForm::FormCreate()
{
    // The pages are hidden and not removed, so their widgets exist and code that writes to them
    // keeps working.
    PageControl1->setTabVisible(PageControl1->indexOf(SOAPTextTabSheet), false);
    PageControl1->setTabVisible(PageControl1->indexOf(IVBlistTabSheet), false);
    // The agent-party grid is not bound to its data source.
    IVBscxGrid->setModel(nullptr);
    // SOAP 1.1 sends a fault with HTTP status 500, so the reply to such a status can hold the
    // fault text. The hook is given without a window object and does not depend on this window's
    // life.
    soap::SetResponseStatusHook(&TEDIbulbForm::AcceptHTTP500);
}

void TEDIbulbForm::AcceptHTTP500(soap::THTTPStatus &status)
{
    soap::AcceptHTTP500(status);
}

void TEDIbulbForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A spontaneous show event comes from the window system, for instance when a minimized window
    // is restored. Running FormShow then would reopen the outbox and lose the user's place.
    if (!event->spontaneous()) Guarded([this] { FormShow(); }, this);
}

void TEDIbulbForm::closeEvent(QCloseEvent *event)
{
    // Refused here so that the request does not reach QDialog, which would pass it on to done.
    if (Exchanging()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void TEDIbulbForm::done(int result)
{
    // Closing, Escape included, waits for the exchange to end.
    if (Exchanging()) return;
    // A window already hidden has been through FormClose, so its settings are not written and its
    // datasets not closed a second time.
    if (isVisible()) Guarded([this] { FormClose(); }, this);
    QDialog::done(result);
}

bool TEDIbulbForm::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Delete) {
            // The key is consumed during an exchange too, although nothing is deleted then. Passed
            // on, it would reach the grid's own handling.
            if (!Exchanging()) Guarded([this] { DeleteOutboxRows(); }, this);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TEDIbulbForm::setExchanging(bool on)
{
    // Only the outermost start clears an earlier stop. Cleared by a nested start, a stop that the
    // user has just given would be lost.
    if (on && m_exchanging == 0) m_stopCalls = false;
    // A counter and not a flag, as exchanges can nest: 0, 1, 2, then 1 with the controls still
    // closed, and 0 when they open again. Each call with true needs exactly one with false.
    m_exchanging += on ? 1 : -1;
    const bool free = m_exchanging == 0;
    if (free && m_busyCursor) {
        QApplication::restoreOverrideCursor();
        m_busyCursor = false;
    }
    // The Stop button is left out because it has to work during the exchange. The role buttons are
    // left out too: GetKoopbriefIDEditChange decides about them.
    for (QAction *a : {ReceiveAction, SendAction, SendSelectedLevAction, RequestDeliveryConfirms,
                       SettingsAction, CloseAction, HelpAction})
        a->setEnabled(free);
    for (QWidget *w : {static_cast<QWidget *>(cxNavigator1), static_cast<QWidget *>(OutboxItemscxGrid),
                       static_cast<QWidget *>(ClearButton), static_cast<QWidget *>(GetKoopbriefIDEdit),
                       static_cast<QWidget *>(FindKBlistMethodComboBoxEx)})
        w->setEnabled(free);
}

void TEDIbulbForm::FormShow()
{
    AbortSpeedBtn->setChecked(false);
    // -1 means no selection, so all agent parties are shown. A positive value is a GLN, whose row
    // in the list is made current.
    const qint64 selector = m_links.IVBselectValue ? m_links.IVBselectValue() : -1;
    IVBsFDQuery->Open();
    if (selector > 0) IVBsFDQuery->Locate(QStringLiteral("GLN"), QVariant::fromValue<qlonglong>(selector));

    TQuery *outbox = m_trade->qryOutboxNotas;
    // The query is closed before its text and parameter change. Both conditions are appended with
    // AND, so the stored text must end inside its WHERE part. AGENT exists as a parameter only
    // when the second condition is added, which is why both tests must stay the same.
    outbox->Close();
    QString sql = m_trade->FDScripts().SQL(QStringLiteral("qryOutboxNotas"));
    sql += QStringLiteral("\nAND (AGENT>0)");
    if (selector > -1) sql += QStringLiteral("\nAND (AGENT=:AGENT)");
    outbox->SetSQL(sql);
    if (selector > -1) outbox->ParamByName(QStringLiteral("AGENT")).SetAsLargeInt(selector);
    outbox->Open();
    // Opened after the outbox and closed before it in FormClose, so they are not open without the
    // note they belong to.
    m_trade->qryOutboxNotaPartijen->Open();
    m_trade->tbOutboxNotaPartijregels->Open();

    // Without a stored choice the position is 1, the recommended list by harvest year.
    FindKBlistMethodComboBoxEx->setCurrentIndex(Settings().ReadInteger(kFindKBlistMethod, 1));
    // Called by hand, because the edit reports only changes of its text and the role buttons need
    // their state now.
    GetKoopbriefIDEditChange();
    setEnabled(true);
    ShowActiveRole();
}

void TEDIbulbForm::FormClose()
{
    m_trade->tbOutboxNotaPartijregels->Close();
    m_trade->qryOutboxNotaPartijen->Close();
    m_trade->qryOutboxNotas->Close();
    IVBsFDQuery->Close();
    // The choice is written on closing, not on each change, and FormShow reads it back.
    Settings().WriteInteger(kFindKBlistMethod, FindKBlistMethodComboBoxEx->currentIndex());
    // The datasets commit every post as it runs: nothing is left to commit here.
}

void TEDIbulbForm::ShowActiveRole()
{
    QString text;
    // A missing setting reads as -1, the same as both roles together. Any value beyond the three
    // known ones is shown as unknown and not taken for one of them.
    switch (Settings().ReadInteger(kEDIbulbRolIndex, -1)) {
    case 0:
        text = QStringLiteral("Actieve rol: Verkoop");
        break;
    case 1:
        text = QStringLiteral("Actieve rol: Inkoop");
        break;
    case -1:
        text = QStringLiteral("Actieve rol: Inkoop + Verkoop");
        break;
    default:
        text = QStringLiteral("Actieve rol: onbekend");
        break;
    }
    StatusPanel1->setText(text);
}

void TEDIbulbForm::SettingsActionExecute()
{
    if (Exchanging()) return;
    // A settings window in the links goes before the global one. With neither, only the status
    // text is renewed.
    TAflOptForm *settings = m_links.Settings ? m_links.Settings : AflOptForm;
    if (settings) settings->ShowModalOnPage(settings->IVBsTabSheet);
    // Read again after the settings window, since the role may have been changed there.
    ShowActiveRole();
}

void TEDIbulbForm::CloseActionExecute()
{
    if (Exchanging()) return;
    close();
}

void TEDIbulbForm::RequestDeliveryConfirmsExecute()
{
    if (Exchanging()) return;
    GetDeliveryConfirms();
}

void TEDIbulbForm::AbortSpeedBtnClick()
{
    // A click on a checkable button toggles it, so a second click would take the stop back.
    // Setting it here keeps it pressed until ReleaseStop or the next FormShow.
    AbortSpeedBtn->setChecked(true);
    // The running call ends, and every later one of the exchange.
    if (Exchanging()) m_stopCalls = true;
}

void TEDIbulbForm::ClearButtonClick()
{
    MemoInfo->clear();
}

void TEDIbulbForm::GetKoopbriefIDEditChange()
{
    // The role belongs to a request for one letter number. Blanks alone count as no number, and
    // the role buttons are then disabled.
    const bool specific = !GetKoopbriefIDEdit->text().trimmed().isEmpty();
    FindKoopBriefSELLERcxRadioButton->setEnabled(specific);
    FindKoopBriefBUYERcxRadioButton->setEnabled(specific);
}

void TEDIbulbForm::IVBsFDQueryCalcFields(TDataSet &ds)
{
    // A company name of blanks counts as missing, and the agent party's own description takes its
    // place. The join gives no name for a GLN that is not in the other table.
    const QString company = ds.FieldByName(QStringLiteral("COMPANY_NAME"))->AsString();
    ds.FieldByName(QStringLiteral("DISPLAYNAME"))
        ->SetAsString(company.trimmed().isEmpty() ? ds.FieldByName(QStringLiteral("DESCRIPTION"))->AsString()
                                                  : company);
}

void TEDIbulbForm::HTTPRIO_GetOrderRequestHTTPWebNode1ReceivingData(qint64 read, qint64 total)
{
    // Called between the events of the call's own event loop: nothing more to handle here.
    // A reply of unknown length gives no total.
    StatusPanel0->setText(total > 0 ? QStringLiteral("Bytes ontvangen: %1 van %2").arg(read).arg(total)
                                    : QStringLiteral("Bytes ontvangen: %1").arg(read));
}

bool TEDIbulbForm::ProcessMessagesAborted()
{
    // Events are handled before the button is read, so a click made during the last step already
    // counts in this answer.
    QApplication::processEvents();
    // The busy cursor stays until the exchange ends.
    if (!m_busyCursor) {
        QApplication::setOverrideCursor(Qt::BusyCursor);
        m_busyCursor = true;
    }
    return AbortSpeedBtn->isChecked();
}

void TEDIbulbForm::DeleteOutboxRows()
{
    if (Exchanging()) return;
    TQuery *outbox = m_trade->qryOutboxNotas;
    if (!outbox->Active() || outbox->IsEmpty()) return;
    // Several selected rows go through the question and the status change. Otherwise the current
    // note is deleted, even when no row is selected.
    if (OutboxItemscxGrid->selectedRows().size() > 1) {
        RemoveSelectedFromOutbox();
        return;
    }
    try {
        outbox->Delete();
    } catch (const EAbort &) {
        // the outbox's delete takes the note out and stops there
    }
}

void TEDIbulbForm::RemoveSelectedFromOutbox()
{
    TQuery *outbox = m_trade->qryOutboxNotas;
    const QList<int> rows = OutboxItemscxGrid->selectedRows();
    // Anything but OK, closing the question included, leaves the outbox as it is.
    if (MessageDlg(QStringLiteral("Alle %1 geselecteerde items uit de postbus verwijderen?").arg(rows.size()),
                   TMsgDlgType::mtConfirmation, mbOK | mbCancel, mbOK, this) != mrOk)
        return;
    // The IDs are gathered before anything changes, because row numbers no longer fit once a note
    // has left the outbox or the cursor has moved.
    QList<QVariant> ids;
    const int idColumn = m_outboxModel->columnOf(QStringLiteral("ID"));
    for (int row : rows)
        ids << m_outboxModel->index(row, idColumn).data(TDataSetModel::ValueRole);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    OutboxItemscxGrid->beginUpdate();
    // Undoes the wait cursor and the blocked drawing however the loop ends. The refresh comes
    // first, so the grid is drawn once with the remaining notes; its errors are swallowed because
    // an exception may not leave the guard.
    auto restore = qScopeGuard([&] {
        try {
            outbox->Refresh();
        } catch (...) {
        }
        OutboxItemscxGrid->endUpdate();
        QApplication::restoreOverrideCursor();
        OutboxItemscxGrid->clearSelection();
    });
    // A note that has meanwhile gone is skipped. For the others the outbox mark is taken out of
    // the status, so the note itself remains and merely leaves this list.
    for (const QVariant &id : ids)
        if (outbox->Locate(QStringLiteral("ID"), id))
            TAflevDMod::SetKBstatus(outbox->FieldByName(QStringLiteral("Status")), svEKBoutbox, false);
}

void TEDIbulbForm::memoLine(const QString &line)
{
    MemoInfo->appendPlainText(line);
}

// --- start-up ------------------------------------------------------------------

std::unique_ptr<TEDIbulbForm> CreateEDIbulbForm()
{
    // The window cannot work without the trade data module, so the caller gets a null pointer and
    // has to test for it.
    if (!AflevDMod) return nullptr;
    TEDIbulbFormLinks links;
    links.Trade = AflevDMod;
    // The main window is looked up at each call and not kept, as it may come or go after this
    // window was made. Without one the answer is -1, no selection.
    links.IVBselectValue = [] {
        IAflevMainForm *main = AflevDMod ? AflevDMod->MainForm() : nullptr;
        return main ? main->IVBselectValue() : qint64(-1);
    };
    // An open master table with a current row gives the list's ID; in all other cases -1 stands
    // for no list.
    links.CurrentListID = [] {
        return QVDmod && QVDmod->tbQuivaneMaster->Active() && !QVDmod->tbQuivaneMaster->IsEmpty()
                   ? QVDmod->tbQuivaneMasterID->AsInteger()
                   : -1;
    };
    auto form = std::make_unique<TEDIbulbForm>(links);
    // The caller owns the window, while the global pointer only refers to it and is cleared again
    // by the destructor.
    EDIbulbForm = form.get();
    return form;
}
