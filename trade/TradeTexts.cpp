/*
 * Turns numeric trade codes into Dutch display texts and does the shared work on letters, agent
 * parties and notes. The text functions are lookups in which an unknown code gets a fallback or
 * empty text. Copying a letter and editing a note each run in a transaction scope that must be
 * committed explicitly, so an early return or an exception leaves nothing half done. The module's
 * one note window lives in a holder object that is a child of the module. InstallTradeRoutines
 * hands several of these functions to the module as callbacks.
 */
#include "trade/TradeTexts.h"

#include "core/QVInstAlg.h"
#include "cultivars/CultivarSizeUse.h"
#include "platform/base/Errors.h"
#include "platform/dataset/DataSet.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/Query.h"
#include "platform/fb/FbConnection.h"
#include "platform/fb/FbStatement.h"
#include "platform/fb/FbTransaction.h"
#include "platform/fb/FbTransactionScope.h"
#include "trade/AflevDM.h"
#include "trade/NotaTotals.h"

#include <QComboBox>
#include <QScopeGuard>
#include <algorithm>
#include <cmath>
#include <vector>

// --- code texts ----------------------------------------------------------------------

std::function<int()> StuksPrijsEenheidItemIndex = [] { return GeneralSettingsStuksPrijsEenheidItemIndex(); };

QString InkoopVerkoopStr(int TransactionType)
{
    return TransactionType == 1 ? QStringLiteral("Inkoop") : QStringLiteral("Verkoop");
}

QString PriceUnitText(int QtyUnit)
{
    if (QtyUnit == 0) return QStringLiteral("Kg");
    // An emptied function counts as -1 and so ends at "Stuk", as item 0 does. The setting is asked
    // for on every call, so a changed choice shows at the next one.
    switch (StuksPrijsEenheidItemIndex ? StuksPrijsEenheidItemIndex() : -1) {
    case 1:
        return QStringLiteral("100");
    case 2:
        return QStringLiteral("1000");
    default:
        return QStringLiteral("Stuk");
    }
}

namespace {

struct TVeilingNames
{
    const char *name;
    const char *shortName;
};

// The position in this table is the channel number: 2 gives "CNB", 7 gives "IGH". Reordering or
// inserting rows would rename the channel of stored letters, so a new channel goes at the end.
constexpr TVeilingNames VeilingNames[] = {
    {"Directe levering", "Dir.Lev"},
    {"ABM Lisse", "ABM"},
    {"CNB", "CNB"},
    {"Hobaho", "Hobaho"},
    {"FBT", "FBT"},
    {"FBA", "FBA"},
    {"BTC (Bulb Trade Center)", "BTC"},
    {"IGH", "IGH"},
    {"", "BEB"},
};

// Null for a number outside the table, which both callers turn into an empty text.
const TVeilingNames *veiling(int VeilingNr)
{
    if (VeilingNr < 0 || VeilingNr >= int(std::size(VeilingNames))) return nullptr;
    return &VeilingNames[VeilingNr];
}

} // namespace

QString GetVeilingName(int VeilingNr)
{
    const TVeilingNames *v = veiling(VeilingNr);
    return v ? QString::fromUtf8(v->name) : QString();
}

QString GetShortVeilingName(int VeilingNr)
{
    const TVeilingNames *v = veiling(VeilingNr);
    return v ? QString::fromUtf8(v->shortName) : QString();
}

QString PartijTypeString(int PtypeIndex)
{
    // Any other code, 0 and 1 included, reads as a whole lot.
    switch (PtypeIndex) {
    case 2:
        return QStringLiteral("Deel");
    case 3:
        return QStringLiteral("Rest");
    default:
        return QStringLiteral("Geheel");
    }
}

QString FustVullingString(const QVariant &PtypeIndex)
{
    // Takes a variant so that a database null stays apart from 0; converted first, it could pass
    // for "Vol".
    if (!PtypeIndex.isValid() || PtypeIndex.isNull()) return {};
    bool ok = false;
    const double value = PtypeIndex.toDouble(&ok);
    // Without the whole-number test the cast below would cut 1.5 to 1 and show "Deels vol".
    if (!ok || value != std::floor(value)) return {};
    switch (int(value)) {
    case 0:
        return QStringLiteral("Vol");
    case 1:
        return QStringLiteral("Deels vol");
    case 2:
        return QStringLiteral("Leeg");
    default:
        return {};
    }
}

QString DocStatusText(int DocStatus)
{
    switch (DocStatus) {
    case 3:
        return QStringLiteral("Vervallen");
    case 5:
        return QStringLiteral("Wijziging");
    default:
        return QStringLiteral("Origineel");
    }
}

QString FrancoText(int FrancoE03index)
{
    switch (FrancoE03index) {
    case 276:
        return QStringLiteral("Franco");
    case 277:
        return QStringLiteral("Bollen gehaald door koper bij koelhuis");
    default:
        return QStringLiteral("Niet Franco");
    }
}

QString LevDatTypeText(int levdatetypecode)
{
    switch (levdatetypecode) {
    case 1:
        return QStringLiteral("Op");
    case 2:
        return QStringLiteral("Voor");
    case 3:
        return QStringLiteral("Na");
    case 4:
        return QStringLiteral("Periode");
    case 5:
        return QStringLiteral("Afroep na datum");
    case 6:
        return QStringLiteral("Afroep binnen periode");
    default:
        return QStringLiteral("niet gegeven");
    }
}

// --- letter copy -----------------------------------------------------------------------

qint64 CopyKoopBrief(TAflevDMod &mod, int VerkoopInkoopIndex)
{
    TQuery &letters = *mod.qryKBrieven;
    if (!letters.Active() || letters.IsEmpty() || letters.FieldByName(QStringLiteral("ID"))->IsNull())
        return -1;
    // Read once, before the transaction opens, so that the letter and its lots are copied from the
    // same source.
    const qint64 sourceId = letters.FieldByName(QStringLiteral("ID"))->AsLargeInt();
    const QString number = mod.NextKoopbriefNr(VerkoopInkoopIndex);

    // The letter and its lots go in together: in a transaction of their own while the letters
    // commit every post, else within the letters' transaction behind a savepoint.
    TFbConnection &conn = letters.Connection();
    TFbTransactionScope scope =
        letters.TransactionMode() == TTransactionMode::tmAutoCommit
            ? TFbTransactionScope(conn)
            : TFbTransactionScope(letters.Transaction(), TFbTransactionScope::Kind::Savepoint);
    TFbTransaction &tr = scope.transaction();

    // Only the SQL text of the module's queries is used. Running it in statements of its own puts
    // both inserts in this scope's transaction, and the query components themselves stay
    // untouched.
    TFbStatement letter(conn);
    letter.prepare(tr, mod.qryCopyKBrief->SQL());
    letter.setParam(QStringLiteral("KOOPBRIEFNR"), number);
    letter.setParam(QStringLiteral("ID"), QVariant::fromValue<qlonglong>(sourceId));
    letter.execute(tr);
    // The letter is gone meanwhile (deleted by another user).
    if (!letter.hasRow() || letter.isNull(0)) return -1;
    // The statement returns the new letter's ID in its first column; the lots need it as their
    // parent, so the letter has to go in first.
    const qint64 newId = letter.value(0).toLongLong();

    TFbStatement lots(conn);
    lots.prepare(tr, mod.qryCopyKBpartijen->SQL());
    lots.setParam(QStringLiteral("NEW_ID"), QVariant::fromValue<qlonglong>(newId));
    lots.setParam(QStringLiteral("ID"), QVariant::fromValue<qlonglong>(sourceId));
    lots.execute(tr);
    // Reached only when both statements succeeded; an error in the lots also takes back the
    // letter.
    scope.commit();
    return newId;
}

// --- stock sizes ---------------------------------------------------------------------------

bool CultivarSizeInUse(TAflevDMod &mod, qint64 CsizeID, bool DoWarn)
{
    return CultivarSizeInUse(mod.Connection(), CsizeID, DoWarn);
}

// --- agent-party selector ------------------------------------------------------------------

void FillIVBselecxImageComboBox(TAflevDMod &mod, bool ActiveOnly, bool AddAllItems,
                                QComboBox *acxImageComboBox)
{
    if (!acxImageComboBox) return;
    QComboBox &box = *acxImageComboBox;
    const bool updates = box.updatesEnabled();
    // The guard puts back the earlier state instead of switching updates on, so a caller that had
    // already turned them off keeps them off. Signals are not blocked: listeners hear of index
    // changes during the refill.
    box.setUpdatesEnabled(false);
    auto restoreUpdates = qScopeGuard([&] { box.setUpdatesEnabled(updates); });
    box.clear();
    if (AddAllItems) box.addItem(QStringLiteral("Alle IVBs"), QVariant::fromValue<qlonglong>(-1));

    // One item per agent party: an agent party may have an account per seller besides its
    // general one; the general account names it.
    struct TItem
    {
        qint64 gln;
        QString text;
        bool general;
    };
    // A vector and not a map, so the items keep the order in which the query first delivers each
    // GLN.
    std::vector<TItem> items;
    TQuery &ivbs = *mod.qryIVBs;
    if (ivbs.Active())
        ivbs.Refresh();
    else
        ivbs.Open();
    // The loop moves the query's current record; with the controls disabled, linked controls don't
    // follow every step. The bookmark below brings the record back afterwards.
    ivbs.DisableControls();
    auto enable = qScopeGuard([&] { ivbs.EnableControls(); });
    const TBookmark current = ivbs.GetBookmark();
    for (ivbs.First(); !ivbs.Eof(); ivbs.Next()) {
        const auto field = [&ivbs](const char *name) { return ivbs.FieldByName(QString::fromLatin1(name)); };
        if (ActiveOnly && field("ACTIVE")->AsInteger() == 0) continue;
        const qint64 gln = field("GLN")->AsLargeInt();
        // 0 and -1 are the values of the two fixed items, so an account without a real GLN must
        // not become an item.
        if (gln <= 0) continue;
        const QString description = field("DESCRIPTION")->AsString();
        const QString text =
            description.trimmed().isEmpty() ? field("COMPANY_NAME")->AsString() : description;
        const bool general = field("GLN_SELLER")->AsLargeInt() == 0;
        // Takes the first account of a GLN and lets a later general one replace it in place. Rows
        // (GLN 5, seller 9, "North") and (GLN 5, seller 0, "Main") give one item "Main" at the
        // position of "North". In the reverse order "Main" simply stays.
        auto found = std::find_if(items.begin(), items.end(), [gln](const TItem &i) { return i.gln == gln; });
        if (found == items.end())
            items.push_back({gln, text, general});
        else if (general && !found->general)
            *found = {gln, text, general};
    }
    if (current != 0 && ivbs.BookmarkValid(current)) ivbs.GotoBookmark(current);

    for (const TItem &item : items)
        box.addItem(item.text, QVariant::fromValue<qlonglong>(item.gln));
    box.addItem(QStringLiteral("Directe levering"), QVariant::fromValue<qlonglong>(0));
}

// --- note window -----------------------------------------------------------------------------

namespace {

const QString NotaFormHolderName = QStringLiteral("NotaFormHolder");

// Keeps the module's note window for the module's lifetime.
class TNotaFormHolder : public QObject
{
public:
    // As a child of the module the holder is deleted by the module's QObject base, when the
    // module's own members are already gone; the window's destructor must not rely on them.
    explicit TNotaFormHolder(QObject *owner) : QObject(owner) { setObjectName(NotaFormHolderName); }
    std::unique_ptr<INotaForm> form;
    // True while the modal window is open. The single window holds the fields of one note, so a
    // second showing would overwrite them.
    bool showing = false;
};

TNotaFormHolder *notaFormHolder(TAflevDMod &mod)
{
    // The holder class has no Q_OBJECT macro, so findChild can't select it by type: the object
    // name finds it and the cast checks it.
    return dynamic_cast<TNotaFormHolder *>(
        mod.findChild<QObject *>(NotaFormHolderName, Qt::FindDirectChildrenOnly));
}

} // namespace

INotaForm *NotaForm(TAflevDMod &mod)
{
    TNotaFormHolder *holder = notaFormHolder(mod);
    return holder ? holder->form.get() : nullptr;
}

INotaForm &MakeNotaForm(TAflevDMod &mod)
{
    TNotaFormHolder *holder = notaFormHolder(mod);
    if (!holder) {
        if (!mod.NotaFormFactory)
            throw EQuivaneError(QStringLiteral("Het venster Leveringsnota is niet beschikbaar."));
        auto made = mod.NotaFormFactory->CreateNotaForm(mod);
        if (!made) throw EQuivaneError(QStringLiteral("Het venster Leveringsnota is niet beschikbaar."));
        // Made only once the factory has delivered, so a failed attempt leaves no empty holder
        // behind and a later call tries again.
        holder = new TNotaFormHolder(&mod);
        holder->form = std::move(made);
    }
    return *holder->form;
}

int ShowModalNotaForm(TAflevDMod &mod, int aQVMASTERID, int aTransActionType, qint64 aNotaID,
                      qint64 aBUYER_EAN, qint64 aAGENT_EAN, qint64 aSELLER_EAN)
{
    // Called for its effect: it throws or leaves a filled holder, so the lookup below can't give
    // null.
    MakeNotaForm(mod);
    TNotaFormHolder *holder = notaFormHolder(mod);
    // Stands before the assignments, so a refused call leaves the note being shown as it is. A
    // modal window still handles events, which is how a second call can arrive.
    if (holder->showing) throw EQuivaneError(QStringLiteral("Het venster Leveringsnota is al geopend."));
    INotaForm &form = *holder->form;

    // The note is edited in a transaction of the window's own: kept on OK, undone otherwise.
    TFbTransactionScope scope(form.EditNotaFDTransaction());
    form.NotaID = aNotaID;
    form.AGENT_EAN = aAGENT_EAN;
    form.BUYER_EAN = aBUYER_EAN;
    form.SELLER_EAN = aSELLER_EAN;
    form.QVMASTERID = aQVMASTERID;
    form.OriginTransactionType = aTransActionType;
    form.InitNotaPayConditionIndex = IVB_standard_PayCondIndex(aAGENT_EAN);

    int result = 0;
    holder->showing = true;
    // Covers an exception out of ShowModal, which would otherwise block the window for good. After
    // a normal return the flag is cleared at once, before the commit and the refreshes.
    const auto notShowing = qScopeGuard([&] { holder->showing = false; });
    result = form.ShowModal();
    holder->showing = false;
    if (result == 1) {
        // The commit comes before the refreshes, because the datasets may read in another
        // transaction and would not see uncommitted changes. Closed datasets stay closed.
        scope.commit();
        for (TDataSet *ds :
             {static_cast<TDataSet *>(mod.qryKBriefNotas), static_cast<TDataSet *>(mod.qryKBpartijen)})
            if (ds->Active()) ds->Refresh();
    }
    return result;
}

// --- sale/purchase filter -----------------------------------------------------------------------

void Set_In_or_Verk_Kbrieven(TAflevDMod &mod, int InVerkIndex)
{
    // A condition of the queries, so that their grids can still fetch rows in windows.
    mod.SetTransactionType(InVerkIndex);
    // The module can run without a main window; then only the filter changes.
    if (mod.MainForm()) mod.MainForm()->SetFormCaption();
}

// --- the module's routines ------------------------------------------------------------------------

void InstallTradeRoutines(TAflevDMod &mod)
{
    TAflevTradeRoutines &r = mod.Routines;
    // The settings are fetched inside the callback, so each calculation uses the values of that
    // moment and not those at installation.
    r.CalcKBriefNotaTotals = [](TDataSet &notas) {
        CalcNotaTotals(NotaTotalsFields(notas), TNotaTotalsSettings::Current());
    };
    r.IVB_standard_PayCondIndex = [](qint64 gln) { return IVB_standard_PayCondIndex(gln); };
    // The module only takes the returned answer; the date that comes back through the third
    // argument is dropped here.
    r.Use_Voorschot = [](TDateTime valutaDate, int payCondIndex) {
        TDateTime rest;
        return Use_Voorschot(valutaDate, payCondIndex, rest);
    };
    r.PriceUnitText = [](int qtyUnit) { return PriceUnitText(qtyUnit); };
    r.GetShortVeilingName = [](int veilingNr) { return GetShortVeilingName(veilingNr); };
    r.DocStatusText = [](int docStatus) { return DocStatusText(docStatus); };
    r.LevDatTypeText = [](int levDateType) { return LevDatTypeText(levDateType); };
    r.FrancoText = [](int franco) { return FrancoText(franco); };
    // The notes opened with the module were calculated without the totals: calculate them now.
    if (mod.qryKBriefNotas && mod.qryKBriefNotas->Active()) mod.qryKBriefNotas->Refresh();
}
