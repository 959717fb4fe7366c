/*
 * Keeps the datasets behind the letters, their lots, the notes and the outbox, and answers their
 * events with defaults, calculated fields, display texts and error handling. The constructor
 * builds the datasets, wires the events and then opens the tables, so the handlers are in place
 * before the first row is read. The letter lies at the centre: lots and notes take values from the
 * current letter, and a lot edit first posts the letter's pending changes. Values remembered from
 * the current lot pass through the Next members to the next new record. Opening, sorting,
 * totalling and searching the big lists is left to the TLotsQueries object, which works on the
 * same queries.
 */
#include "trade/AflevDM.h"

#include "core/NumberKinds.h"
#include "core/QVDmodUnit.h"
#include "core/QVaflevunit.h"
#include "core/QVglobalDmod.h"
#include "core/RegForm.h"
#include "platform/dataset/DataSet.h"
#include "platform/dataset/DataSetHelpers.h"
#include "platform/dataset/DataSource.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/Query.h"
#include "platform/dataset/SQLScripts.h"
#include "platform/dataset/Table.h"
#include "platform/fb/FbError.h"
#include "platform/fb/FbStatement.h"
#include "platform/fb/FbTransaction.h"
#include "platform/fb/FbTransactionScope.h"
#include "platform/ui/Message.h"
#include "trade/AflOptunit.h"
#include "trade/AflevDMreports.h"
#include "trade/LotsQueries.h"
#include "trade/NewRecordDefaults.h"
#include "trade/StatusImageList.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QScopeGuard>
#include <firebird/Interface.h>

// Set by CreateAflevDMod and reset by the destructor. It does not own the module; the unique_ptr
// returned there does.
TAflevDMod *AflevDMod = nullptr;

const QStringList TAflevDMod::PayConditionNames = {
    QStringLiteral("Handelsreglement"),        QStringLiteral("Veilingreglement"),
    QStringLiteral("Bloembollenbur. SBC"),     QStringLiteral("30 dgn na factuurdatum"),
    QStringLiteral("60 dgn na factuurdatum"),  QStringLiteral("90 dgn na factuurdatum"),
    QStringLiteral("120 dgn na factuurdatum"), QStringLiteral("FBT"),
};

namespace {

// Today at 00:00. A lot for today at 10:00 therefore compares as later than this value and keeps
// its own time in rememberLotValues.
TDateTime today()
{
    return TDateTime::now().datePart();
}

// Street + " " + number + suffix.
QString streetLine(TDataSet &ds, const char *street, const char *number, const char *suffix)
{
    // No blank stands between number and suffix: "Dorpsstraat", "12" and "a" give "Dorpsstraat
    // 12a".
    return ds.FieldByName(QString::fromLatin1(street))->AsString() + QLatin1Char(' ') +
           ds.FieldByName(QString::fromLatin1(number))->AsString() +
           ds.FieldByName(QString::fromLatin1(suffix))->AsString();
}

// Shows a code's text through a routine (nothing for an empty value); the plain value
// while the routine is not there.
void textThrough(TField *field, const std::function<QString(int)> *routine)
{
    // The lambda keeps the address of the std::function and not a copy, so a routine that is
    // assigned to Routines after the events are connected still takes effect. The pointed-at
    // member must live as long as the field.
    field->OnGetText = [routine](TField &f, QString &text, bool displayText) {
        // The text for editing stays the stored code; replacing it would put a description where
        // the user edits a number.
        if (!displayText || !*routine) return;
        text = f.IsNull() ? QString() : (*routine)(f.AsInteger());
    };
}

} // namespace

// The order of the steps matters: the datasets must exist before the lots queries take references
// to them, the code sources must be chosen before the editors are made, and AflevDModCreate comes
// after connectEvents because opening the tables already fires the calculated-field handlers.
TAflevDMod::TAflevDMod(TFbConnection &connection, const TAflevDModLinks &links, QObject *owner)
    : QObject(owner), m_connection(&connection), m_dsQuivaneMaster(links.dsQuivaneMaster), m_dmod(links.DMod),
      m_reg(links.Reg), m_mainForm(links.MainForm), m_listDeleting(links.ListDeleting),
      m_scripts(std::make_unique<TSQLScripts>()), m_statusImages(std::make_unique<TStatusImageList>())
{
    setObjectName(QStringLiteral("AflevDMod"));
    m_reportObjects = std::make_unique<TAflevReportObjects>(*this);
    // These three pointers are borrowed from m_reportObjects and are valid as long as that object
    // exists.
    frxPDFExport1 = &m_reportObjects->frxPDFExport1;
    frxDesigner1 = &m_reportObjects->frxDesigner1;
    frxMailExport1 = &m_reportObjects->frxMailExport1;
    createDataSets();
    m_lotsQueries = std::make_unique<TLotsQueries>(*qryKBrieven, *qryAllSchedKBpartijen, *qryKBpartijen,
                                                   links.TransactionType, Routines.PriceUnitText);
    ApplyNumberKinds(this);
    m_fustcodeSource = links.dsFustcodes ? links.dsFustcodes : dsFustcodes;
    m_unitCodeSource = links.dsUnitCodes ? links.dsUnitCodes : dsUnitCodes;
    createEditors();
    connectEvents();
    AflevDModCreate();
    // Registers with the global module only when both work on the same connection, so a module on
    // another database is not opened and closed along with the global one. The flag tells the
    // destructor that there is something to undo.
    if (QVglobalDmod && &QVglobalDmod->QVdatabase == m_connection) {
        QVglobalDmod->ModuleTables.trade = this;
        m_registeredOpenTables = true;
    }
}

void TAflevDMod::OpenModuleTables()
{
    OpenTables();
}

void TAflevDMod::CloseModuleTables()
{
    closeAll();
}

void TAflevDMod::OpenTradeProductCodes()
{
    // Opening is skipped when the list is active already, which keeps its current row and filter.
    if (!qryProductcodes->Active()) qryProductcodes->Open();
}

TAflevDMod::~TAflevDMod()
{
    // Each global reference is cleared only if it still points at this module. When a newer module
    // has taken the place in the meantime, its registration stays.
    if (m_registeredOpenTables && QVglobalDmod && QVglobalDmod->ModuleTables.trade == this)
        QVglobalDmod->ModuleTables.trade = nullptr;
    if (QVglobalDmod && QVglobalDmod->CodeListTables == this) QVglobalDmod->CodeListTables = nullptr;
    if (AflevDMod == this) AflevDMod = nullptr;
    if (DMod && DMod->TradeProductCodes.Trade == this) DMod->TradeProductCodes = {};
    try {
        // A destructor must not let an exception out, as that would end the program, so a failing
        // close is swallowed here.
        closeAll();
    } catch (const std::exception &) {
        // the connection may be gone already
    }
}

std::unique_ptr<TAflevDMod> CreateAflevDMod()
{
    // Without an open database there is no module; the caller gets null and has to check for it.
    if (!QVglobalDmod || !QVglobalDmod->Connected()) return nullptr;
    TAflevDModLinks links{.dsQuivaneMaster = QVDmod ? QVDmod->dsQuivaneMaster : nullptr, .DMod = DMod};
    // The QPointer turns null when the list module is destroyed, and the question is then answered
    // with false instead of through a dangling pointer.
    if (QVDmod)
        links.ListDeleting = [lists = QPointer<TQVDmod>(QVDmod)] { return lists && lists->ListDeleting(); };
    // The main window filters the letters on its tab once it shows them.
    if (QuivaneMainForm) links.TransactionType = QuivaneMainForm->InkVerkTabIndex();
    if (AflOptForm) {
        links.dsFustcodes = AflOptForm->dsFustcodes;
        links.dsUnitCodes = AflOptForm->dsUnitCodes;
    }
    // The tables are opened inside this constructor call, before AflevDMod is set on the next
    // line. Code that runs during the opening cannot reach the new module through the global
    // pointer yet.
    auto m = std::make_unique<TAflevDMod>(QVglobalDmod->QVdatabase, links);
    AflevDMod = m.get();
    return m;
}

void TAflevDMod::AflevDModCreate()
{
    try {
        OpenTables();
        // Puts the label table back on the label whose name was stored last.
        const QString lastLabel = readString(QStringLiteral("LastLEVLabel"), QString());
        tbLEVlabels->Locate(QStringLiteral("NAME"), lastLabel);
    } catch (const EAbort &) {
        // An abort goes straight on to the caller. It has its own handler ahead of the general
        // one, so that it is not reported as a failure to open the database.
        throw;
    } catch (const EQuivaneError &e) {
        // Without the global module there is nobody to report the error, so it leaves the
        // constructor. With it, construction goes on if the handler returns, possibly with some
        // tables still closed.
        if (!QVglobalDmod) throw;
        QVglobalDmod->HandleDBaseOpenError(e.message(), QStringLiteral("Afleverings"));
    }
    Koopbriefdeleting = Notapartijdeleting = DeletingNota = false;
    KBpartijenCalculatingFields = false;
    UpdatingKBpartijenTotals = UpdatingAllNotapartijenTotals = UpdatingCondVarKBpartijen = false;
    PrintingSeriesKBrieven = false;
}

// --- settings -------------------------------------------------------------------

namespace {
// The store given in the links comes before the one of RegForm. The result is null when neither
// exists, and the read functions then return their default.
TPXRegistry *settingsStore(TPXRegistry *given)
{
    if (given) return given;
    return RegForm ? RegForm->Reg : nullptr;
}
} // namespace

bool TAflevDMod::readBool(const QString &name, bool def) const
{
    // The store is looked up at every read, so a setting that changes while the module lives
    // counts from the next read on, and a RegForm made later is found as well.
    TPXRegistry *reg = settingsStore(m_reg);
    return reg ? reg->ReadBool(name, def) : def;
}

double TAflevDMod::readFloat(const QString &name, double def) const
{
    TPXRegistry *reg = settingsStore(m_reg);
    return reg ? reg->ReadFloat(name, def) : def;
}

QString TAflevDMod::readString(const QString &name, const QString &def) const
{
    TPXRegistry *reg = settingsStore(m_reg);
    return reg ? reg->ReadString(name, def) : def;
}

// --- opening ---------------------------------------------------------------------

void TAflevDMod::OpenTables()
{
    // After a re-connection the old cursors are gone: everything opens anew.
    closeAll();
    // Masters open before their details: the company codes and agent parties first, then the
    // letters, then the conditions, lots and notes that belong to a letter.
    qryEANcom->Open();
    qryEANcomKopers->Open();
    qryIVBs->Open();
    bool ok = false;
    // The GLN is stored as text. Blanks around it are dropped; an empty or non-numeric text fails
    // the conversion and becomes -1, the same value as when nothing was stored.
    qint64 gln = readString(QStringLiteral("IVBselectGLN"), QStringLiteral("-1")).trimmed().toLongLong(&ok);
    if (!ok) gln = -1;
    OpenKBrievenQuery(gln);
    qryKB_CONDITIES->Open();
    tbAllCondities->Open();
    tbAllPayCondities->Open();
    qryKBpartijen->Open();
    qryKBP_CONDITIES->Open();
    qryKBP_PAYCONDITIES->Open();
    qryKBriefNotas->Open();
    tbLEVlabels->Open();
    // The filter is switched on or off before the opening, so the list does not first appear with
    // the other choice.
    qryProductcodes->SetFiltered(readBool(QStringLiteral("ActiveArtikelCodesOnly"), false));
    qryProductcodes->Open();
    // The stand-ins for the settings window's code tables.
    if (m_fustcodeSource == dsFustcodes) tbFustcodes->Open();
    // Compared by pointer: when SetCodeTableSources or the links supplied another source, its
    // owner looks after opening it.
    if (m_unitCodeSource == dsUnitCodes) tbUnitCodes->Open();
}

void TAflevDMod::CloseTables()
{
    // Details before their masters, so that no detail reads again on its way out.
    for (TDataSet *ds : std::initializer_list<TDataSet *>{
             qryProductcodes, tbLEVlabels, qryKBriefNotas, tbAllCondities, tbAllPayCondities,
             qryKBP_CONDITIES, qryKBP_PAYCONDITIES, qryAllSchedKBpartijen, qryKBpartijen, qryKB_CONDITIES,
             qryKBrieven, qryEANcomKopers, qryEANcom, qryIVBs})
        ds->Close();
}

void TAflevDMod::closeAll()
{
    for (TDataSet *ds : std::initializer_list<TDataSet *>{
             tbOutboxNotaPartijregels, qryOutboxNotaPartijen, qryOutboxNotas, qryEANcomKwekers, qryGeslachten,
             SearchCultivarKBriefPartijFDQuery, tbFustcodes, tbUnitCodes})
        ds->Close();
    CloseTables();
}

void TAflevDMod::OpenKBrievenQuery(qint64 aAGENTPARTY)
{
    m_lotsQueries->OpenLetters(aAGENTPARTY);
}

void TAflevDMod::OpenqryAllSchedKBpartijen(qint64 aAGENTPARTY)
{
    m_lotsQueries->OpenLots(aAGENTPARTY);
}

void TAflevDMod::SetTransactionType(int type)
{
    m_lotsQueries->SetTransactionType(type);
}

int TAflevDMod::TransactionType() const
{
    return m_lotsQueries->TransactionType();
}

bool TAflevDMod::OrderqryAllSchedKBpartijen(const QList<TGridSortKey> &fields)
{
    return m_lotsQueries->OrderLots(fields);
}

bool TAflevDMod::OrderqryKBrieven(const QList<TGridSortKey> &fields)
{
    return m_lotsQueries->OrderLetters(fields);
}

std::optional<QVariantList> TAflevDMod::QueryTotals(TQuery &query, const QList<TGridSummaryDef> &totals)
{
    return m_lotsQueries->Totals(query, totals);
}

std::unique_ptr<TBackgroundRead>
TAflevDMod::StartQueryTotals(TQuery &query, const QList<TGridSummaryDef> &totals, QObject *context,
                             std::function<void(std::optional<QVariantList>)> done)
{
    return m_lotsQueries->StartTotals(query, totals, context, std::move(done));
}

std::optional<std::vector<TGridGroupTotals>>
TAflevDMod::GroupqryAllSchedKBpartijen(const QList<TGridSortKey> &group, const QList<TGridSummaryDef> &totals)
{
    return m_lotsQueries->GroupLots(group, totals);
}

TGridFindRows TAflevDMod::FindqryAllSchedKBpartijen(const QString &folded,
                                                    const std::vector<TGridFindField> &fields)
{
    return m_lotsQueries->FindLots(folded, fields);
}

void TAflevDMod::SetLotFindSample(int lots, double keyedShare, double keyedSortShare,
                                  double testedAsReadShare)
{
    m_lotsQueries->SetFindSample(lots, keyedShare, keyedSortShare, testedAsReadShare);
}

void TAflevDMod::RefreshAllDataSets()
{
    // Datasets that are closed stay closed; a refresh is not a way to open them. The letters are
    // read again before the lots.
    for (TDataSet *ds : std::initializer_list<TDataSet *>{qryProductcodes, qryKBrieven, qryKBpartijen})
        if (ds->Active()) ds->Refresh();
}

void TAflevDMod::SetCodeTableSources(TDataSource *fustcodes, TDataSource *unitCodes)
{
    m_fustcodeSource = fustcodes ? fustcodes : dsFustcodes;
    m_unitCodeSource = unitCodes ? unitCodes : dsUnitCodes;
    FustcodeComboBoxItem.listSource = m_fustcodeSource;
    UnitLookupComboBoxItem.listSource = m_unitCodeSource;
}

// --- events ----------------------------------------------------------------------

void TAflevDMod::connectEvents()
{
    // Letters.
    qryKBrieven->OnNewRecord = [this](TDataSet &ds) { qryKBrievenNewRecord(ds); };
    // Runs while the old letter and its lots are still current, which is the last moment to
    // remember the lot values.
    qryKBrieven->BeforeInsert = [this](TDataSet &ds) { qryKBrievenBeforeInsert(ds); };
    qryKBrieven->BeforePost = [this](TDataSet &ds) { qryKBrievenBeforePost(ds); };
    qryKBrieven->OnPostError = [this](TDataSet &ds, const EQuivaneError &e, TDataAction &a) {
        qryKBrievenPostError(ds, e, a);
    };
    qryKBrieven->OnCalcFields = [this](TDataSet &ds) { qryKBrievenCalcFields(ds); };
    qryKBrieven->FieldByName(QStringLiteral("Veilingnr"))->OnChange = [this](TField &f) {
        KBrievenVeilingnrChange(f);
    };
    qryKBrieven->FieldByName(QStringLiteral("Status"))->OnGetText = [](TField &, QString &text,
                                                                       bool displayText) {
        if (displayText) text.clear(); // drawn as images
    };
    // The own company has no company code: a letter without a name for its side names it as the
    // settings do.
    for (const auto &[name, gln] : {std::pair{"BUYERNAME", "BUYER"}, std::pair{"SELLERNAME", "SELLER"}}) {
        // Looked up once and captured; the field belongs to the same query as the name field that
        // uses it.
        const TField *party = qryKBrieven->FieldByName(QLatin1String(gln));
        qryKBrieven->FieldByName(QLatin1String(name))->OnGetText = [this, party](TField &, QString &text,
                                                                                 bool displayText) {
            // Steps aside for editing, for a letter that has a name and for one without a party
            // code. The text is made for display and is not written to the record.
            if (!displayText || !text.trimmed().isEmpty() || party->IsNull()) return;
            bool ok = false;
            const qint64 own = readString(QStringLiteral("GLN"), QString()).trimmed().toLongLong(&ok);
            // The test on 0 keeps a letter with party code 0 from matching a setting of "0". An
            // empty setting fails the conversion and matches nothing either.
            if (ok && own != 0 && party->AsLargeInt() == own)
                text = readString(QStringLiteral("BedrNaam"), QString());
        };
    }
    textThrough(qryKBrieven->FieldByName(QStringLiteral("Veilingnr")), &Routines.GetShortVeilingName);
    textThrough(qryKBrieven->FieldByName(QStringLiteral("DOCSTATUS")), &Routines.DocStatusText);
    textThrough(qryKBrieven->FieldByName(QStringLiteral("LEVDATETYPE")), &Routines.LevDatTypeText);
    connect(dsKbrieven, &TDataSource::dataChange, this, [this] { dsKbrievenDataChange(); });

    // Lots.
    qryKBpartijen->BeforeEdit = [this](TDataSet &ds) { qryKBpartijenBeforeEditOrInsert(ds); };
    qryKBpartijen->BeforeInsert = [this](TDataSet &ds) { qryKBpartijenBeforeInsert(ds); };
    qryKBpartijen->OnNewRecord = [this](TDataSet &ds) { qryKBpartijenNewRecord(ds); };
    qryKBpartijen->AfterDelete = [this](TDataSet &ds) { qryKBpartijenAfterDelete(ds); };
    // The lots of one letter and the list of all lots share these handlers, so an amount or unit
    // reads the same in both. Both queries must therefore have the fields used here and in
    // lotCalcFields.
    for (TQuery *lots : {qryKBpartijen, qryAllSchedKBpartijen}) {
        lots->OnCalcFields = [this](TDataSet &ds) { KBpartijenCalcFields(ds); };
        lots->FieldByName(QStringLiteral("QtyUnit"))->OnGetText = [](TField &f, QString &text,
                                                                     bool displayText) {
            // An empty unit shows as empty here, although KBpartijenCalcFields counts such a lot
            // with unit 1.
            if (displayText) text = f.IsNull() ? QString() : TDMod::QtyunitString(f.AsInteger());
        };
        textThrough(lots->FieldByName(QStringLiteral("PARTIJDOCSTATUS")), &Routines.DocStatusText);
    }
    textThrough(qryAllSchedKBpartijen->FieldByName(QStringLiteral("DOCSTATUS")), &Routines.DocStatusText);
    textThrough(qryAllSchedKBpartijen->FieldByName(QStringLiteral("VEILINGNR")),
                &Routines.GetShortVeilingName);
    qryAllSchedKBpartijen->FieldByName(QStringLiteral("TRANSACTIONTYPE"))->OnGetText =
        [](TField &f, QString &text, bool displayText) {
            // Type 1 shows as "I"; every other value shows as "V".
            if (displayText) text = f.AsInteger() == 1 ? QStringLiteral("I") : QStringLiteral("V");
        };

    // Notes of the letter.
    qryKBriefNotas->OnNewRecord = [this](TDataSet &ds) { qryKBriefNotasNewRecord(ds); };
    qryKBriefNotas->OnCalcFields = [this](TDataSet &ds) { qryKBriefNotasCalcFields(ds); };
    textThrough(qryKBriefNotas->FieldByName(QStringLiteral("E03_FRANCO")), &Routines.FrancoText);

    // Outbox.
    qryOutboxNotas->BeforeDelete = [this](TDataSet &ds) { qryOutboxNotasBeforeDelete(ds); };
    qryOutboxNotas->OnPostError = [this](TDataSet &ds, const EQuivaneError &e, TDataAction &a) {
        qryOutboxNotasEditError(ds, e, a);
    };
    // Copies the handler assigned just above, so this line has to stay after it. A lock can stop a
    // delete as well as a post.
    qryOutboxNotas->OnDeleteError = qryOutboxNotas->OnPostError;
    tbOutboxNotaPartijregels->OnCalcFields = [](TDataSet &ds) {
        // Packages times pieces per package: 4 packages of 250 give 1000.
        ds.FieldByName(QStringLiteral("QTY"))
            ->SetAsFloat(ds.FieldByName(QStringLiteral("Fustcount"))->AsFloat() *
                         ds.FieldByName(QStringLiteral("Qtyperfust"))->AsFloat());
    };

    // Growers.
    qryEANcomKwekers->OnCalcFields = [](TDataSet &ds) {
        ds.FieldByName(QStringLiteral("STREET_NR"))
            ->SetAsString(streetLine(ds, "STREET_NAME", "STREET_NUMBER", "STREET_NUMBER_SUFFIX"));
    };
}

// --- letters ---------------------------------------------------------------------

void TAflevDMod::qryKBrievenNewRecord(TDataSet &ds)
{
    // Without a main window the letter gets the defaults for tab 0.
    ApplyDefaults(ds, NewKoopbriefDefaults(today(), m_mainForm ? m_mainForm->InkVerkTabIndex() : 0));
}

void TAflevDMod::qryKBrievenBeforeInsert(TDataSet &)
{
    rememberLotValues();
}

void TAflevDMod::qryKBrievenBeforePost(TDataSet &ds)
{
    // Throwing before the post keeps the letter from being stored without a date.
    if (ds.FieldByName(QStringLiteral("ORDERDATETIME"))->IsNull())
        throw EDatabaseError(QStringLiteral("Koopbrief datum niet  ingevuld"));
}

void TAflevDMod::qryKBrievenPostError(TDataSet &, const EQuivaneError &e, TDataAction &action)
{
    // Handles one case, a duplicate key on the index IDX_KBRIEVEN. For other errors the action is
    // left as it came in, so they get the usual handling.
    const auto *engine = dynamic_cast<const EFbError *>(&e);
    if (!engine || !engine->isUniqueViolation() ||
        engine->constraintName().compare(QStringLiteral("IDX_KBRIEVEN"), Qt::CaseInsensitive) != 0)
        return;
    ShowError(
        QStringLiteral("Koopbriefnummer voor deze Veiling/Directe Levering bestaat reeds (moet uniek zijn).\r"
                       "Kies een andere nummer of druk op Cancel om af te breken."));
    // The letter stays in edit mode, so the user can change the number or cancel.
    action = TDataAction::daAbort;
}

void TAflevDMod::qryKBrievenCalcFields(TDataSet &ds)
{
    const auto field = [&ds](const char *name) { return ds.FieldByName(QString::fromLatin1(name)); };
    field("SellDateWithDayName")->SetValue(field("ORDERDATETIME")->Value());
    // Type 1 takes the buyer's percentage and every other type the seller's, the same split as
    // between "I" and "V" in the lot list.
    field("Provisieperc")
        ->SetValue(field("TransactionType")->AsInteger() == 1 ? field("Provisiepercbuy")->Value()
                                                              : field("Provisiepercsell")->Value());
    // First name and company name; a missing part leaves no blank.
    const auto displayName = [&field](const char *first, const char *name) {
        return QString(field(first)->AsString().trimmed() + QLatin1Char(' ') +
                       field(name)->AsString().trimmed())
            .trimmed();
    };
    field("BUYERDISPLAYNAME")->SetAsString(displayName("BUYERVOORNAAM", "BUYERNAME"));
    field("SELLERDISPLAYNAME")->SetAsString(displayName("SELLERVOORNAAM", "SELLERNAME"));
    field("BUYERSTREETADDRESSLINE")
        ->SetAsString(streetLine(ds, "BUYERSTREET", "BUYERSTREETNR", "BUYERSTREETNRSUFF"));
    field("SELLERSTREETADDRESSLINE")
        ->SetAsString(streetLine(ds, "SELLERSTREET", "SELLERSTREETNR", "SELLERSTREETNRSUFF"));
    field("BUYERSTREETADDRESSLINE_LEV")
        ->SetAsString(streetLine(ds, "BUYERSTREET_LEV", "BUYERSTREETNR_LEV", "BUYERSTREETNRSUFF_LEV"));
    field("SELLERSTREETADDRESSLINE_LEV")
        ->SetAsString(streetLine(ds, "SELLERSTREET_LEV", "SELLERSTREETNR_LEV", "SELLERSTREETNRSUFF_LEV"));
}

void TAflevDMod::KBrievenVeilingnrChange(TField &field)
{
    TDataSet &ds = field.DataSet();
    const double perc = field.AsInteger() != 0 ? readFloat(QStringLiteral("ProvisiePerc"), 0) : 0;
    ds.FieldByName(QStringLiteral("Provisiepercsell"))->SetAsFloat(perc);
    ds.FieldByName(QStringLiteral("Provisiepercbuy"))->SetAsFloat(perc);
}

void TAflevDMod::dsKbrievenDataChange()
{
    // The button depends on there being a letter, so it is set again at every data change,
    // including the closing of the query.
    if (m_mainForm) m_mainForm->SetBewAVBtnEnabled(qryKBrieven->Active() && !qryKBrieven->IsEmpty());
}

// --- lots ------------------------------------------------------------------------

void TAflevDMod::rememberLotValues()
{
    // The condition values are cleared before the early return, so a letter without lots does not
    // pass on the conditions of an earlier lot. The other Next values keep what they had.
    NextCondCodes.clear();
    NextCondVar.clear();
    if (!qryKBpartijen->Active() || qryKBpartijen->IsEmpty()) return;
    const auto field = [this](const char *name) {
        return qryKBpartijen->FieldByName(QString::fromLatin1(name));
    };
    // The remembered delivery date is not earlier than today: a lot of last week gives today, a
    // lot of next month keeps its own date.
    NextLevDate = std::max(field("LEVDATETIME")->AsDateTime(), today());
    // A lot without a payment condition leaves the value of an earlier lot in place, whereas the
    // two units below fall back to fixed numbers.
    if (!field("PayCondIndex")->IsNull()) NextPayCondIndex = field("PayCondIndex")->AsInteger();
    NextQtyUnit = field("QtyUnit")->IsNull() ? 1 : field("QtyUnit")->AsInteger();
    NextPriceUnitCode = field("PRICEUNITCODE")->IsNull() ? 11 : field("PRICEUNITCODE")->AsInteger();
    NextCondCodes = field("CondCodes")->AsString();
    NextCondVar = field("CondVar")->AsString();
}

void TAflevDMod::qryKBpartijenBeforeEditOrInsert(TDataSet &)
{
    // The letter's pending edit is stored before one of its lots changes, so that the lot does not
    // belong to a letter the database does not know yet.
    PostPending(qryKBrieven);
}

void TAflevDMod::qryKBpartijenBeforeInsert(TDataSet &ds)
{
    qryKBpartijenBeforeEditOrInsert(ds);
    // Must happen in BeforeInsert: by the time of OnNewRecord the current row is the new, empty
    // lot and there is nothing left to copy.
    rememberLotValues();
}

void TAflevDMod::qryKBpartijenNewRecord(TDataSet &ds)
{
    // 0 stays when the routine has not been set; otherwise the condition follows from the letter's
    // agent party.
    int payCond = 0;
    if (Routines.IVB_standard_PayCondIndex)
        payCond = Routines.IVB_standard_PayCondIndex(
            qryKBrieven->FieldByName(QStringLiteral("AGENTPARTY"))->AsLargeInt());
    // The first argument numbers the lot after those already there: with three lots loaded the new
    // one gets 4.
    ApplyDefaults(ds, NewKBpartijDefaults(ds.RecordCount() + 1, NextQtyUnit, NextPriceUnitCode, payCond));
}

void TAflevDMod::qryKBpartijenAfterDelete(TDataSet &)
{
    // Reads the letter again after a single lot is deleted. It is skipped while a whole letter or
    // list is being deleted, when every lot would cause a useless read of a letter that is going
    // away itself.
    if (!listDeleting() && !Koopbriefdeleting && qryKBrieven->Active()) qryKBrieven->Refresh();
}

// Finds the fields the calculation needs and keeps them per dataset: slot 0 for the lots of the
// letter, slot 1 for the list of all lots. For another dataset nothing is kept and the names are
// looked up at each call.
TAflevDMod::TLotCalcFields TAflevDMod::lotCalcFields(TDataSet &ds)
{
    TLotCalcFields *kept = &ds == qryKBpartijen           ? &m_lotCalcFields[0]
                           : &ds == qryAllSchedKBpartijen ? &m_lotCalcFields[1]
                                                          : nullptr;
    // A different field count means the fields were changed since the lookup, so the kept pointers
    // are dropped and found again. A field added to TLotCalcFields must also be filled below.
    if (kept && kept->fieldCount == ds.FieldCount()) return *kept;
    const auto field = [&ds](const char *name) { return ds.FieldByName(QString::fromLatin1(name)); };
    TLotCalcFields found;
    found.price = field("STUKSPRICE");
    found.delivered = field("QTYGELEVERD");
    found.uitval = field("QTYUITVAL");
    found.zuur = field("QTYUITVALZUUR");
    found.retour = field("QTYRETOUR");
    found.tekort = field("QTYTEKORT");
    found.sold = field("QtyVerkocht");
    found.partijprijsverk = field("Partijprijsverk");
    found.partijprijslev = field("Partijprijslev");
    found.prijsUitval = field("PrijsUitval");
    found.prijsZuur = field("PrijsZuur");
    found.prijsRetour = field("PrijsRetour");
    found.prijsTekort = field("PrijsTekort");
    found.netto = field("QtyGeleverdNetto");
    found.nettoPrijs = field("PartijprijslevNetto");
    found.priceUnit = field("PriceUnit");
    found.qtyUnit = field("QtyUnit");
    found.fieldCount = ds.FieldCount();
    if (kept) *kept = found;
    return found;
}

void TAflevDMod::KBpartijenCalcFields(TDataSet &ds)
{
    // Amounts of rows that are about to disappear are not worked out.
    if (listDeleting() || Koopbriefdeleting) return;
    KBpartijenCalculatingFields = true;
    // Lowers the flag on every way out, also when a field access throws; otherwise the module
    // would seem to be calculating forever.
    auto done = qScopeGuard([this] { KBpartijenCalculatingFields = false; });
    // Found once, not by name for every row.
    const TLotCalcFields f = lotCalcFields(ds);
    const double price = f.price->AsFloat();
    const double delivered = f.delivered->AsFloat();
    const double uitval = f.uitval->AsFloat(), zuur = f.zuur->AsFloat(), retour = f.retour->AsFloat(),
                 tekort = f.tekort->AsFloat();
    f.partijprijsverk->SetAsFloat(f.sold->AsFloat() * price);
    f.partijprijslev->SetAsFloat(delivered * price);
    f.prijsUitval->SetAsFloat(uitval * price);
    f.prijsZuur->SetAsFloat(zuur * price);
    f.prijsRetour->SetAsFloat(retour * price);
    f.prijsTekort->SetAsFloat(tekort * price);
    // What remains after all deductions. With 1000 delivered, 50 uitval, 20 zuur, 30 retour and 0
    // tekort the net quantity is 900; at a price of 0.10 the delivered amount is 100 and the net
    // amount 90. Nothing stops the result from going below zero.
    const double netto = delivered - uitval - zuur - retour - tekort;
    f.netto->SetAsFloat(netto);
    f.nettoPrijs->SetAsFloat(netto * price);
    // A lot without a quantity unit counts in pieces, as a new lot does.
    if (Routines.PriceUnitText)
        f.priceUnit->SetAsString(Routines.PriceUnitText(f.qtyUnit->IsNull() ? 1 : f.qtyUnit->AsInteger()));
}

// --- notes of the letter -----------------------------------------------------------

void TAflevDMod::qryKBriefNotasNewRecord(TDataSet &ds)
{
    const auto field = [&ds](const char *name) { return ds.FieldByName(QString::fromLatin1(name)); };
    // NextNotaNr has to be set before the insert; the handler does not make up a number itself.
    field("NOTANR")->SetAsString(NextNotaNr);
    field("NOTADOCSTATUS")->SetAsInteger(9);
    // A buyer with a VAT number gets both rates at 0. Without a letter, or with a number of blanks
    // only, the rates come from the settings, with 9 and 21 when none are stored.
    const bool buyerHasVatNr =
        qryKBrieven->Active() && !qryKBrieven->IsEmpty() &&
        !qryKBrieven->FieldByName(QStringLiteral("BUYER_BTW_NR"))->AsString().trimmed().isEmpty();
    field("BTWPERC_LAAG")
        ->SetAsFloat(buyerHasVatNr ? 0 : readFloat(QStringLiteral("LaagBTWperc"), kLaagBTWpercDefault));
    field("BTWPERC_HOOG")
        ->SetAsFloat(buyerHasVatNr ? 0 : readFloat(QStringLiteral("HoogBTWperc"), kHoogBTWpercDefault));
    // Pairs each field with the address of its remembered value. An empty value is passed over, so
    // the field keeps what it had.
    const std::pair<const char *, const QString *> defaults[] = {
        {"PLANTENPASPOORT", &NextPlantenPaspoort}, {"CITESCERTIFNR", &NextCitesCertifNr},
        {"PALLETSOWNER", &NextPalletsOwner},       {"VERVOERDER", &NextVervoerder},
        {"PLAATSAFZENDING", &NextPlaatsAfzending},
    };
    for (const auto &[name, value] : defaults)
        if (!value->isEmpty()) field(name)->SetAsString(*value);
    // Takes the payment condition of the current lot. This has to come before the Use_Voorschot
    // test, which reads PAYCONDINDEX from the new note.
    if (qryKBpartijen->Active() && !qryKBpartijen->IsEmpty())
        field("PAYCONDINDEX")->SetValue(qryKBpartijen->FieldByName(QStringLiteral("PayCondIndex"))->Value());
    field("LEVDATE")->SetAsDateTime(today());
    // The advance percentage is filled in only when the routine exists and agrees for this date
    // and payment condition; 85 is used when no percentage is stored.
    if (Routines.Use_Voorschot &&
        Routines.Use_Voorschot(field("VALUTADATE")->AsDateTime(), field("PAYCONDINDEX")->AsInteger()))
        field("VOORSCHOTPERC")->SetAsFloat(readFloat(QStringLiteral("VoorschotPercHV"), 85));
    const QString otherCosts = readString(QStringLiteral("OverigeKostenOmschr"), QString());
    if (!otherCosts.isEmpty()) field("OVERIGEKOSTENOMSCHR")->SetAsString(otherCosts);
}

void TAflevDMod::qryKBriefNotasCalcFields(TDataSet &ds)
{
    if (Routines.CalcKBriefNotaTotals) Routines.CalcKBriefNotaTotals(ds);
}

// --- outbox --------------------------------------------------------------------------

void TAflevDMod::qryOutboxNotasBeforeDelete(TDataSet &ds)
{
    // Taking a note out of the outbox leaves the note itself alone.
    SetKBstatus(ds.FieldByName(QStringLiteral("Status")), svEKBoutbox, false);
    // Reads the outbox again, so that the list shows the note's changed status.
    ds.Refresh();
    // Stops the delete that was asked for. Without this exception the row itself would be removed
    // after the status change.
    throw EAbort();
}

void TAflevDMod::qryOutboxNotasEditError(TDataSet &ds, const EQuivaneError &e, TDataAction &action)
{
    const auto *engine = dynamic_cast<const EFbError *>(&e);
    if (!engine || !engine->isLockConflict()) return;
    // The number is read before the Cancel, while the row is still as the user sees it.
    const QString notanr = ds.FieldByName(QStringLiteral("Notanr"))->AsString();
    // The handler also serves failed deletes, where the dataset is not in edit mode and there is
    // nothing to cancel.
    if (ds.State() == TDataSetState::dsEdit) ds.Cancel();
    ShowError(QStringLiteral("Nota %1\r\nis gelocked en wordt bewerkt door gebruiker: %2")
                  .arg(notanr, lockingUser(e)));
    // The message has been shown, so the action is aborted to prevent a second one.
    action = TDataAction::daAbort;
}

// Finds the name in two steps: first in the error text itself, then through the number of the
// transaction that holds the record. An empty result means the user is unknown, and the lock
// message is then shown without a name.
QString TAflevDMod::lockingUser(const EQuivaneError &e) const
{
    const QString message = e.message();
    const int at = message.indexOf(QStringLiteral("User:"));
    // Skips the five characters of "User:" and the blank after it: in "User: PIET" the name starts
    // at position 6. At most 100 characters are taken.
    if (at >= 0) return message.mid(at + 6, 100);
    // The engine names the transaction that holds the record; its attachment names the user.
    const auto *engine = dynamic_cast<const EFbError *>(&e);
    if (!engine) return {};
    const TFbStatusInfo &status = engine->status();
    qint64 holder = 0;
    // codeArgs runs parallel to gdsCodes, so the position of the code also finds its arguments. If
    // that entry is missing or empty, the last number of the whole status is used instead.
    const int at2 = int(status.gdsCodes.indexOf(isc_concurrent_transaction));
    if (at2 >= 0 && at2 < status.codeArgs.size() && !status.codeArgs[at2].isEmpty())
        holder = status.codeArgs[at2].first().toLongLong();
    else if (at2 >= 0 && !status.numberArgs.isEmpty())
        holder = status.numberArgs.last();
    // Transaction numbers are positive. A text that could not be read as a number has become 0 and
    // ends here too.
    if (holder <= 0) return {};
    try {
        // A transaction of its own leaves the one that ran into the lock alone. It also gives a
        // fresh view, since Firebird keeps the monitoring tables fixed within a transaction once
        // they have been read.
        TFbTransactionScope scope(*m_connection,
                                  {TFbTransactionOptions::Isolation::ReadCommitted, true, false, 0});
        TFbTransaction &tr = scope.transaction();
        // Firebird shows an ordinary user just the attachments under the same user name, and a
        // transaction that has ended is no longer listed. In both cases no name is found.
        const QVariant user = TFbStatement::selectValue(
            tr,
            QStringLiteral("SELECT TRIM(A.MON$USER) FROM MON$TRANSACTIONS T\n"
                           "JOIN MON$ATTACHMENTS A ON (A.MON$ATTACHMENT_ID = T.MON$ATTACHMENT_ID)\n"
                           "WHERE (T.MON$TRANSACTION_ID = :TRANSACTION_ID)"),
            {{QStringLiteral("TRANSACTION_ID"), QVariant::fromValue<qlonglong>(holder)}});
        scope.commit();
        return user.toString();
    } catch (const EQuivaneError &) {
        // Failing to find the name must not hide the lock message, so the error ends here.
        return {};
    }
}

// --- package-code editor ----------------------------------------------------------------

void TAflevDMod::FustcodeComboBoxItemPropertiesInitPopup()
{
    // Limits the package list to active codes while it is dropped down. When the setting is off
    // the list is left as it is; when nothing is stored it counts as on.
    TDataSet *codes = m_fustcodeSource ? m_fustcodeSource->DataSet() : nullptr;
    if (!codes || !readBool(QStringLiteral("FustcodesFilterActive"), true)) return;
    // The cursor functions need a QGuiApplication; under a plain QCoreApplication they are
    // skipped.
    const bool gui = qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr;
    if (gui) QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    // Each override cursor is stacked by Qt and needs one restore, also when the filtering throws.
    auto restore = qScopeGuard([gui] {
        if (gui) QGuiApplication::restoreOverrideCursor();
    });
    // The filter sits on the dataset itself, which may be the settings window's table, so
    // everything that shows this dataset sees the shorter list until the popup closes.
    codes->SetFilter([](TDataSet &ds) { return ds.FieldByName(QStringLiteral("ACTIVE"))->AsInteger() == 1; });
    codes->SetFiltered(true);
}

void TAflevDMod::FustcodeComboBoxItemPropertiesCloseUp()
{
    TDataSet *codes = m_fustcodeSource ? m_fustcodeSource->DataSet() : nullptr;
    if (!codes) return;
    const bool gui = qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr;
    if (gui) QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    auto restore = qScopeGuard([gui] {
        if (gui) QGuiApplication::restoreOverrideCursor();
    });
    // Brings the inactive codes back, so that lots with such a code can be looked up again. The
    // setting is not asked here, so a change of it while the popup was open cannot leave the
    // filter on.
    codes->SetFiltered(false);
}
