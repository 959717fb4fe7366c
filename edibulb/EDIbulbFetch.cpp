// Fetching purchase letters: the request loops per agent party and role, and
// the storing of each page of orders as letters with their lots, conditions,
// stock records and attached PDFs. Each page is stored in one transaction, each
// order of it by the order store within a savepoint of its own.
#include "edibulb/EDIbulbUnit.h"

#include "bindings/edibulb/EDIbulbPorts.h"
#include "bindings/edibulb/EDIbulbTypes.h"
#include "components/PXReg.h"
#include "edibulb/ExchangeLog.h"
#include "edibulb/FetchStatements.h"
#include "edibulb/OrderStore.h"
#include "platform/base/Errors.h"
#include "platform/dataset/Query.h"
#include "platform/fb/FbConnection.h"
#include "platform/fb/FbTransactionScope.h"
#include "platform/soap/SoapErrors.h"
#include "platform/ui/Message.h"
#include "trade/KoopbriefFetchHook.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRadioButton>
#include <QTabWidget>
#include <QToolButton>

#include <exception>

namespace {

// One row of the import summary.
struct TSummaryRow
{
    // Key of the list in QUIVANEMASTER; TFetchRun::row finds the summary row by it.
    int ID = 0;
    QString SCHEDULE;
    int OOGSTJAAR = 0;
    QString OPM;
    // Orders are counted per list by finishPage, pages by ProcessOrderPage. A page whose orders
    // went to several lists counts as one page for the list of its last stored letter.
    int OrdersAdded_SELLER = 0, OrdersUpdated_SELLER = 0, OrdersAdded_BUYER = 0, OrdersUpdated_BUYER = 0,
        Pages_SELLER = 0, Pages_BUYER = 0;
};

// Gives def for text that is not a whole number, for empty text and for a number too large for 64
// bits. Blanks around the number are ignored: " 12 " gives 12, "12a" gives def.
qint64 toInt64Def(const QString &text, qint64 def)
{
    bool ok = false;
    const qint64 v = text.trimmed().toLongLong(&ok);
    return ok ? v : def;
}

// Parameter values for 64-bit keys; a GLN of 13 digits does not fit in an int.
QVariant big(qint64 v)
{
    return QVariant::fromValue<qlonglong>(v);
}

} // namespace

// The state of one call of GetKoopBrieven.
struct TEDIbulbForm::TFetchRun
{
    int currentList = -1;
    QString docID;
    // Counts only when docID is filled; without a letter number both roles are fetched.
    TEDIbulbTransActionType askedRole = ttSELLER;
    // -1 for an ordinary fetch. Another value is the stored letter being fetched again, and
    // LastGetKoopbrieven_KB_ID_array is then left as it is.
    qint64 letterID = -1;
    QString ownGLN;
    std::vector<TSummaryRow> summary;
    // Pages that committed with at least one stored order.
    int pages = 0;
    int orders = 0;
    int lastList = -1; // the list of the page's last stored letter

    // Null when the list has no row yet. The pointer goes into the vector, so it must not be kept
    // over a push_back on summary.
    TSummaryRow *row(int listID)
    {
        for (TSummaryRow &r : summary)
            if (r.ID == listID) return &r;
        return nullptr;
    }
};

// Made on first use and kept with the window, so the queries here and the order store of each page
// work with the same statements object.
TFetchStatements &TEDIbulbForm::statements()
{
    if (!m_statements) m_statements = std::make_shared<TFetchStatements>();
    return *m_statements;
}

// Fetches in two passes. The first asks for the letters the window's fields select; the second, if
// the setting is on, asks for each of the letters just stored by its own number, because a request
// for a single letter is the one that brings the PDF.
void TEDIbulbForm::ReceiveActionExecute()
{
    // The window handles messages during a fetch, so a second click can arrive here; a nested
    // fetch would replace m_run under the running one.
    if (Exchanging()) return;
    // Without a link the choice is -1, which GetKoopBrieven takes as all agent parties.
    const qint64 ivb = m_links.IVBselectValue ? m_links.IVBselectValue() : -1;
    const TEDIbulbTransActionType role = FindKoopBriefBUYERcxRadioButton->isChecked() ? ttBUYER : ttSELLER;
    const int list = m_links.CurrentListID ? m_links.CurrentListID() : -1;
    GetKoopBrieven(ivb, list, GetKoopbriefIDEdit->text().trimmed(), role, -1);
    if (!Settings().ReadBool(QStringLiteral("GetAllPDFsAfterKBsync"), false)) return;
    // The loop runs over a copy, so it does not depend on what the calls to GetKoopBrieven do with
    // the member.
    const std::vector<TKoopbrief_ID_and_Nr> letters = LastGetKoopbrieven_KB_ID_array;
    for (const TKoopbrief_ID_and_Nr &kb : letters) {
        TFetchStatements &st = statements();
        TFbTransaction tr(m_trade->Connection(), TFbTransactionOptions{{}, true});
        tr.start();
        // Agent party and role come from the stored letter and not from the window: the first pass
        // may have covered several agent parties and both roles.
        TSql q(st, tr, QStringLiteral("SELECT AGENTPARTY, TRANSACTIONTYPE FROM KBRIEVEN WHERE ID=:ID"));
        q.run({{QStringLiteral("ID"), big(kb.ID)}});
        // A letter that is no longer in the table is passed over.
        if (!q.row()) continue;
        const qint64 agent = q.value(0).toLongLong();
        // 1 is the buyer; any other value, null included, counts as seller.
        const TEDIbulbTransActionType own = q.value(1).toInt() == 1 ? ttBUYER : ttSELLER;
        // Query and transaction end before the fetch, which runs transactions of its own on the
        // same connection and may wait long for the server.
        q.close();
        tr.commit();
        GetKoopBrieven(agent, list, kb.Nr, own, kb.ID);
    }
}

// ID_IVB is the GLN of one agent party, -1 for all of them or 0 for direct delivery, which has no
// letters to fetch. An empty KoopbriefDocID asks for everything since the stored mutation time, a
// filled one for that letter only. The state of the call lives in a local TFetchRun that the page
// methods reach through m_run.
void TEDIbulbForm::GetKoopBrieven(qint64 ID_IVB, int ID_CURRENTLIJST, const QString &KoopbriefDocID,
                                  TEDIbulbTransActionType FindIDKoopBriefEDIbulbTransActionType,
                                  qint64 qryKoopbrievenID)
{
    // Cleared before the checks below, so after an ordinary call that ends early the list is empty
    // and not that of the call before.
    if (qryKoopbrievenID == -1) LastGetKoopbrieven_KB_ID_array.clear();
    const TExchangeScope exchange(*this);
    TFetchRun run;
    run.currentList = ID_CURRENTLIJST;
    run.docID = KoopbriefDocID;
    run.askedRole = FindIDKoopBriefEDIbulbTransActionType;
    run.letterID = qryKoopbrievenID;
    // Points to a local variable. The guard below is declared after run and so goes before it,
    // which resets the pointer on every way out.
    m_run = &run;
    struct TEnd
    {
        TEDIbulbForm &f;
        ~TEnd()
        {
            f.m_run = nullptr;
            f.AbortSpeedBtn->setChecked(false);
            // An exception leaving a destructor would end the program, so a failed refresh of the
            // letters is dropped.
            try {
                if (f.m_trade->qryKBrieven->Active()) f.m_trade->qryKBrieven->Refresh();
            } catch (...) {
            }
        }
    } end{*this};

    AbortSpeedBtn->setChecked(false);
    PageControl1->setCurrentWidget(InfoTabSheet);
    IVBsFDQuery->DisableControls();
    // Rereads the agent parties, because the first request starts from the mutation time in their
    // rows.
    if (IVBsFDQuery->Active())
        IVBsFDQuery->Refresh();
    else
        IVBsFDQuery->Open();
    IVBsFDQuery->EnableControls();

    {
        TFetchStatements &st = statements();
        TFbTransaction tr(m_trade->Connection(), TFbTransactionOptions{{}, true});
        tr.start();
        // All lists are read before the first request, so no transaction stays open while the
        // server is waited for. Lists made during the fetch are added by finishPage.
        TSql q(st, tr, QStringLiteral("SELECT ID, SCHEDULE, OOGSTJAAR, OPM FROM QUIVANEMASTER ORDER BY ID"));
        for (q.run(); q.row(); q.next())
            run.summary.push_back(
                {q.value(0).toInt(), q.value(1).toString(), q.value(2).toInt(), q.value(3).toString()});
        tr.commit();
    }

    run.ownGLN = Settings().ReadString(QStringLiteral("GLN"), QString()).trimmed();
    // The own GLN must have at least 13 digits: 999999999999 is the largest number of 12. Empty
    // text or text with letters becomes 0 and gets the same message.
    if (toInt64Def(run.ownGLN, 0) <= 999999999999LL) {
        ShowError(QStringLiteral(
                      "Uw eigen 13 cijferig bedrijfs GLN(EAN) nr. is niet (correct) ingevuld in "
                      "Instellingen/Bedrijfsgeg..\n"
                      "Zoek uw nummer op in de bedrijfscodelijst op de website van de codelijstbeheerder "
                      "en vul het in."),
                  this);
        return;
    }
    if (ID_IVB == 0) {
        ShowMessage(
            QStringLiteral("Directe levering gekozen. Voor directe levering kunt u geen EDIbulb brieven "
                           "ophalen, alleen nota\"s verzenden"),
            this);
        return;
    }
    QString summaryName;
    try {
        if (ID_IVB == -1) {
            if (IVBsFDQuery->IsEmpty()) {
                ShowError(QStringLiteral("Lijst met EDIbulb IVBs leeg"), this);
                return;
            }
            summaryName = QStringLiteral("Alle actieve IVBs");
            // The current row of this query is the hidden parameter of the methods below: they
            // read GLN, name and mutation times of the agent party from it.
            for (IVBsFDQuery->First(); !IVBsFDQuery->Eof(); IVBsFDQuery->Next()) {
                GetOrdersForIVB(run);
                // A stop leaves the loop but not the method, so the summary still shows what was
                // stored until then.
                if (ProcessMessagesAborted()) break;
            }
        } else if (IVBsFDQuery->Locate(QStringLiteral("GLN"), big(ID_IVB))) {
            summaryName = IVBsFDQuery->FieldByName(QStringLiteral("DISPLAYNAME"))->AsString();
            GetOrdersForIVB(run);
        } else {
            memoLine(QStringLiteral("IVB %1 met GLN %2 niet gevonden").arg(windowTitle()).arg(ID_IVB));
        }
    } catch (const EAbort &) {
        return; // unauthorized: logged, no summary
    }

    // Without a counted order there is nothing to sum up; what happened is already in the log.
    if (run.summary.empty() || run.orders < 1) return;
    const QString eq(76, QLatin1Char('=')), dash(76, QLatin1Char('-'));
    memoLine(QString());
    if (AbortSpeedBtn->isChecked())
        memoLine(QStringLiteral("Zenden/ontvangen afgebroken door gebruiker...."));
    memoLine(QString());
    memoLine(eq);
    memoLine(
        QString::asprintf("Totaal%3d paginas met totaal%3d orders verwerkt van ", run.pages, run.orders) +
        summaryName);
    memoLine(dash);
    memoLine(QStringLiteral("Lijst               verkoop                      inkoop"));
    memoLine(QStringLiteral("                    geupdate toegevoegd paginas  geupdate toegevoegd paginas"));
    for (const TSummaryRow &r : run.summary) {
        // Lists that got no letter in this run are left out of the table.
        if (r.OrdersUpdated_SELLER < 1 && r.OrdersAdded_SELLER < 1 && r.OrdersUpdated_BUYER < 1 &&
            r.OrdersAdded_BUYER < 1)
            continue;
        // The widths follow the two heading lines above. leftJustified fills up to 20 characters
        // but does not cut, so a longer list name shifts its row to the right.
        memoLine(QString(r.SCHEDULE + r.OPM).leftJustified(20) +
                 QString::asprintf("%8d%11d%8d%10d%11d%8d", r.OrdersUpdated_SELLER, r.OrdersAdded_SELLER,
                                   r.Pages_SELLER, r.OrdersUpdated_BUYER, r.OrdersAdded_BUYER,
                                   r.Pages_BUYER));
    }
    const int maxPages = Settings().ReadInteger(QStringLiteral("MaxSOAPorderReqPages"), 10);
    const TSummaryRow &last = run.summary.back();
    if (last.Pages_SELLER >= maxPages || last.Pages_BUYER >= maxPages) {
        memoLine(QString());
        memoLine(QStringLiteral("!!! Maximum aantal op te halen aantal van %1 pagina\"s per keer bereikt.")
                     .arg(maxPages));
        memoLine(QStringLiteral(
            "    Klik nogmaal op \"Koopbrieven ophalen\" knop om meer Koopbrieven op te halen,"));
        memoLine(
            QStringLiteral("    of pas maximum aantal in In- en Verkoopinstellingen/EDIbulbverwerking aan."));
    }
    memoLine(eq);
}

// Works on the current row of IVBsFDQuery. A single letter is asked for in one role only, since
// its number belongs to the role the caller gave.
void TEDIbulbForm::GetOrdersForIVB(TFetchRun &run)
{
    if (run.docID.trimmed().isEmpty()) {
        GetRoleOrders(run, ttBUYER);
        GetRoleOrders(run, ttSELLER);
    } else {
        GetRoleOrders(run, run.askedRole);
    }
}

// Builds one request for the role and sends it again for each page. The server is not asked for a
// page number: LogOrderPageRequest moves the start time in the request forward between pages.
void TEDIbulbForm::GetRoleOrders(TFetchRun &run, TEDIbulbTransActionType role)
{
    const bool single = !run.docID.trimmed().isEmpty();
    const int roles = Settings().ReadInteger(QStringLiteral("EDIbulbRolIndex"), -1);
    // EDIbulbRolIndex 0 leaves only the seller active and 1 only the buyer; any other value, such
    // as the default -1, leaves both active.
    if ((role == ttSELLER && roles == 1) || (role == ttBUYER && roles == 0)) {
        if (single) {
            const QString text =
                QStringLiteral("Kan Koopbrief %1 niet zoeken voor Rol %2 (Rol niet actief in "
                               "EDIbulb verwerking instellingen)")
                    .arg(run.docID, EDIbulbRoleText(role));
            memoLine(text);
            // A message box comes up only when a stored letter is fetched again; a number typed in
            // the window gets the log line alone.
            if (run.letterID != -1) ShowMessage(text, this);
        }
        return;
    }
    soap::THTTPRIO &rio = role == ttBUYER ? HTTPRIO_GetOrderResponseRequest : HTTPRIO_GetOrderRequest;
    if (!PrepareHTTPRIO(rio, MemoInfo, QStringLiteral("ORDER request"),
                        QStringLiteral("koopbrieven opgehaald"), role))
        return;
    const QString agentGLN = QString::number(IVBsFDQuery->FieldByName(QStringLiteral("GLN"))->AsLargeInt());
    // Each role has its own mutation time, so fetching as buyer does not move the starting point
    // of the seller.
    TField *mutation = IVBsFDQuery->FieldByName(role == ttBUYER ? QStringLiteral("MUTATIONDATETIME_CUST")
                                                                : QStringLiteral("MUTATIONDATETIME"));
    auto header = NewEDIbulbHeader(rio.UserName, rio.Password, QStringLiteral("123"), QStringLiteral("123"),
                                   run.ownGLN, MemoInfo);
    auto details = NewGetRequestDetails(run.docID, run.ownGLN, MemoInfo, mutation, role);
    // Taken before details moves into the request body. The request keeps the object alive through
    // the page loop, and the loop changes its start time through this pointer.
    GetRequestDetailsType *d = details.get();
    // The buyer asks for order responses, the seller for orders.
    std::unique_ptr<GetOrderResponseRequest> buyerRequest;
    // Only the request of the current role is filled. Both are declared outside the loop because d
    // points into the filled one.
    std::unique_ptr<GetOrderRequest> sellerRequest;
    if (role == ttBUYER) {
        buyerRequest = std::make_unique<GetOrderResponseRequest>();
        buyerRequest->FHeader = std::move(header);
        buyerRequest->FBody = std::make_unique<Body17>();
        buyerRequest->FBody->AssignAgentParty(NewAgentParty(agentGLN, MemoInfo));
        buyerRequest->FBody->FGetOrderResponseDetails = std::move(details);
    } else {
        sellerRequest = std::make_unique<GetOrderRequest>();
        sellerRequest->FHeader = std::move(header);
        sellerRequest->FBody = std::make_unique<Body16>();
        sellerRequest->FBody->AssignAgentParty(NewAgentParty(agentGLN, MemoInfo));
        sellerRequest->FBody->FGetOrderDetails = std::move(details);
    }
    const int maxPages = Settings().ReadInteger(QStringLiteral("MaxSOAPorderReqPages"), 10);
    const QString operation = QStringLiteral("ophalen Koopbrieven");
    try {
        int n = 0;
        // Ends after a single letter, an empty page, the maximum number of pages, a stop by the
        // user or a reply without body. With a maximum of 10, page 10 is still processed and page
        // 11 is not asked for.
        for (int i = 1;; ++i) {
            // Must come before the call to the server: from page 2 on this also puts the new start
            // time in the request.
            LogOrderPageRequest(i, role, *d);
            if (ProcessMessagesAborted()) break;
            bool body = false;
            if (role == ttBUYER) {
                CommercialCustomerPorts port(rio);
                // The reply owns the orders, so the page is stored completely before it goes at
                // the end of this block.
                const std::unique_ptr<GetOrderResponseResponse> reply = port.GetOrderResponse(*buyerRequest);
                if ((body = bool(reply->FBody)))
                    n = ProcessOrderPage(reply->FBody->FOrderResponse, reply->FBody->FAgentParty.get(), role,
                                         i);
            } else {
                CommercialSupplierPorts port(rio);
                const std::unique_ptr<GetOrderResponse> reply = port.GetOrder(*sellerRequest);
                if ((body = bool(reply->FBody)))
                    n = ProcessOrderPage(reply->FBody->FOrder, reply->FBody->FAgentParty.get(), role, i);
            }
            if (!body) {
                memoLine(QStringLiteral("Body not assigned"));
                break; // the same request would come back the same
            }
            if (single || n == 0 || i >= maxPages || ProcessMessagesAborted()) break;
        }
    } catch (const soap::ERemotableException &e) {
        // For a single letter this fault is an ordinary answer and gets a plain line; in a fetch
        // of many letters it is logged like any other fault.
        if (single && e.message().toUpper().contains(QLatin1String("ORDER ID UNKNOWN")))
            memoLine(QStringLiteral("Koopbrief ") + run.docID + QStringLiteral(" niet gevonden"));
        else
            LogSOAPFaultDetail(e, operation);
    } catch (const EAbort &) {
        // Goes on to GetKoopBrieven, which then ends the whole run. The other errors are logged
        // here, and the run continues with the next role or agent party.
        throw;
    } catch (const std::exception &e) {
        // Errors from storing a page arrive here too and end the paging of this role; pages
        // committed before stay.
        if (StoppedByUser(e))
            memoLine(QStringLiteral("Zenden/ontvangen afgebroken door gebruiker...."));
        else
            LogUnknownSOAPError(e, operation);
    }
}

// Does more than log: for each page after the first it sets the start time of the request from the
// agent party's row, which finishPage has reread after the commit.
void TEDIbulbForm::LogOrderPageRequest(int page, TEDIbulbTransActionType role, GetRequestDetailsType &details)
{
    TField *mutation = IVBsFDQuery->FieldByName(role == ttBUYER ? QStringLiteral("MUTATIONDATETIME_CUST")
                                                                : QStringLiteral("MUTATIONDATETIME"));
    const TDateTime stored = mutation->IsNull() ? TDateTime(0) : mutation->AsDateTime();
    // Page 1 keeps the time with which the request was made.
    if (page > 1 && details.FMutationDateTime) {
        // Milliseconds, turned into the day fraction of TDateTime by dividing by 86400000: a
        // tolerance of 864 adds 0.00001 day. It moves the start past the time already stored.
        const double tolerance =
            IVBsFDQuery->FieldByName(QStringLiteral("MUTDATETIMETOLMILISECS"))->AsFloat();
        details.FMutationDateTime->FText =
            EDIbulbDateTimeStr(EDIbulbUtcToLocal(TDateTime(stored.value + tolerance / 86400000.0)));
    }
    const QString line(68, QLatin1Char('='));
    memoLine(QString());
    memoLine(line);
    // m_run is null outside GetKoopBrieven; the text for a whole page is used then.
    if (m_run && !m_run->docID.trimmed().isEmpty())
        memoLine(QStringLiteral("Vraag om %1 koopbrief nr. %2 (met PDF)")
                     .arg(EDIbulbRoleText(role), m_run->docID));
    else
        memoLine(QString::asprintf("Pagina%3d: vraag om koopbrieven (", page) + EDIbulbRoleText(role) +
                 QStringLiteral(") vanaf: ") + DateTimeToStr(EDIbulbUtcToLocal(stored)));
    memoLine(line);
    memoLine(QStringLiteral("Wachten op response ") +
             IVBsFDQuery->FieldByName(QStringLiteral("DISPLAYNAME"))->AsString() +
             QStringLiteral(" server...."));
}

// One page of orders in one transaction; what the stored orders leave counts once the
// page has committed.
struct TEDIbulbForm::TFetchPage
{
    explicit TFetchPage(TFbConnection &connection) : tr(connection) {}
    TFbTransaction tr;
    // Filled before the commit, but used by finishPage only after it.
    std::vector<TStoredOrder> stored;
};

// Gathers all that the order store needs from the controls, the settings and the current agent
// party row. IVBsFDQuery must therefore stand on the agent party whose orders are stored.
TOrderStoreSettings TEDIbulbForm::orderStoreSettings(const TFetchRun &run, TEDIbulbTransActionType role) const
{
    TOrderStoreSettings s;
    s.ListMethod = FindKBlistMethodComboBoxEx->currentIndex();
    s.CurrentList = run.currentList;
    s.AutoAddStock = Settings().ReadBool(QStringLiteral("AutoAddVoorraadAndSize"), true);
    s.LetterID = run.letterID;
    s.Role = role;
    const TQuery &ivb = *IVBsFDQuery;
    s.AgentRowID = ivb.FieldByName(QStringLiteral("ID"))->AsInteger();
    s.AgentGLN = ivb.FieldByName(QStringLiteral("GLN"))->AsLargeInt();
    s.AgentName = ivb.FieldByName(QStringLiteral("DISPLAYNAME"))->AsString();
    const TField *stored = ivb.FieldByName(role == ttBUYER ? QStringLiteral("MUTATIONDATETIME_CUST")
                                                           : QStringLiteral("MUTATIONDATETIME"));
    // Without a stored time AgentMutation keeps its initial value.
    if (!stored->IsNull()) s.AgentMutation = stored->AsDateTime();
    s.StandardPayCondIndex = m_trade->Routines.IVB_standard_PayCondIndex;
    // Holds the window's pointer, so the settings must not outlive the window; the store that gets
    // them is local to ProcessOrderPage.
    s.Now = [this] { return Now(); };
    return s;
}

// Returns the number of orders in the reply, not the number stored, because the caller takes 0 as
// the end of the pages. The first failing order stops the page; the orders before it are still
// committed, and the failure is thrown again once they are counted.
int TEDIbulbForm::ProcessOrderPage(const std::vector<std::unique_ptr<OrderType>> &orders,
                                   const AgentPartyType *agent, TEDIbulbTransActionType role, int page)
{
    TFetchRun local;
    // Outside GetKoopBrieven the counts go to a local run that ends with the call.
    TFetchRun &run = m_run ? *m_run : local;
    const int n = int(orders.size());
    const QString roleText = EDIbulbRoleText(role);
    // The page's lines go to the log at once when it ends, stored or not.
    TLinesLog buffered;
    struct TFlush
    {
        TEDIbulbForm &f;
        QStringList &lines;
        ~TFlush()
        {
            // The pointer goes first, since the list it points to is a local of ProcessOrderPage.
            f.m_memoBuffer = nullptr;
            if (!lines.isEmpty()) f.MemoInfo->appendPlainText(lines.join(QLatin1Char('\n')));
        }
    } flush{*this, buffered.Lines};
    // From here memoLine and the store write to the same list, which keeps their lines in order.
    m_memoBuffer = &buffered.Lines;
    memoLine(QString());
    if (n < 1)
        memoLine(QStringLiteral("Geen nieuwe %1 orders te verwerken").arg(roleText));
    else
        memoLine(QStringLiteral("Verwerken %1 %2 orders....").arg(n).arg(roleText));

    // Declared before the store, which works on this transaction and so must be destroyed first.
    TFetchPage pg(m_trade->Connection());
    // Files of the page that did not commit go when the store does.
    TOrderStore store(pg.tr, orderStoreSettings(run, role), buffered, &statements());
    std::exception_ptr failure;
    if (n > 0) {
        TFbTransactionScope scope(pg.tr);
        for (int i = 0; i < n && !failure; ++i) {
            // An empty entry is not stored but still counts in n.
            if (!orders[i]) continue;
            try {
                pg.stored.push_back(store.Store(*orders[i], agent, i + 1));
            } catch (...) {
                failure = std::current_exception(); // the orders released before it stay
            }
        }
        try {
            // A failed order that could not be undone would be committed half, so the whole page
            // is given up.
            if (store.Broken()) {
                scope.rollback();
                throw EQuivaneError(QStringLiteral("De mislukte order kon niet worden teruggedraaid."));
            }
            // Also reached after a failed order: its savepoint has been undone, and the orders
            // before it are kept.
            scope.commit();
        } catch (const std::exception &e) {
            // Nothing of the page lasts; its files go when it ends.
            memoLine(QString());
            memoLine(
                QStringLiteral("Pagina%1 niet opgeslagen, geen van de orders van deze pagina is bewaard.")
                    .arg(page, 3));
            // If only the commit failed, its own error goes up. If an order had failed before, the
            // commit error is just logged and the order's error goes up as the first cause.
            if (!failure) throw;
            memoLine(QString::fromStdString(e.what()));
            std::rethrow_exception(failure);
        }
    }
    // Only after the commit, so no file is published for a letter that was rolled back.
    store.PublishFiles();
    // Comes before the failure is thrown again, so the orders that were kept are counted and the
    // new mutation time is read.
    finishPage(run, pg, store.Advanced());
    if (failure) std::rethrow_exception(failure);

    memoLine(QString());
    if (!pg.stored.empty()) {
        // finishPage has just set lastList; it is the list of this page as long as something was
        // stored.
        if (TSummaryRow *r = run.row(run.lastList)) ++(role == ttBUYER ? r->Pages_BUYER : r->Pages_SELLER);
        ++run.pages;
        run.orders += n;
        memoLine(QString::asprintf("Pagina%3d:%3d ", page, n) + roleText +
                 QStringLiteral(" orders verwerkt"));
    }
    return n;
}

// What the page's commit made lasting: the counters of the summary, the fetched letters
// and the agent party's time.
void TEDIbulbForm::finishPage(TFetchRun &run, TFetchPage &pg, bool advanced)
{
    for (const TStoredOrder &o : pg.stored) {
        // The row for a new list must exist before the search below, or its first order would not
        // be counted. Year 2025 shows as "Lijst 2025 (nieuw)", 18 characters, within the 20 of the
        // summary column.
        if (o.newList) {
            TSummaryRow r;
            r.ID = o.listID;
            r.SCHEDULE = QStringLiteral("Lijst %1").arg(o.listYear);
            r.OOGSTJAAR = o.listYear;
            r.OPM = QStringLiteral(" (nieuw)");
            run.summary.push_back(r);
        }
        if (TSummaryRow *r = run.row(o.listID)) {
            if (o.added)
                ++(o.buyer ? r->OrdersAdded_BUYER : r->OrdersAdded_SELLER);
            else
                ++(o.buyer ? r->OrdersUpdated_BUYER : r->OrdersUpdated_SELLER);
        }
        run.lastList = o.listID;
        // Collects the letters for the second pass of ReceiveActionExecute. When that pass fetches
        // a letter again, letterID is set and nothing is added.
        if (run.letterID == -1) LastGetKoopbrieven_KB_ID_array.push_back({o.letterID, o.orderID.left(15)});
    }
    // The next page's request takes its start time from this row, so without the refresh it would
    // start from the old time.
    if (advanced) IVBsFDQuery->Refresh();
}

namespace {

// The exchange module's side of the main window's PDF command: a second window fetches the letter.
class TKoopbriefFetchPart : public QObject, public IKoopbriefFetcher
{
public:
    // The trade module gets a bare pointer to this object, which the destructor has to take back.
    explicit TKoopbriefFetchPart(TAflevDMod &trade) : m_trade(&trade)
    {
        trade.ExchangeLinks.KoopbriefFetcher = this;
    }
    ~TKoopbriefFetchPart() override
    {
        // m_trade is null if the trade module went first. The link is cleared only while it still
        // points here, so a part registered later keeps its place.
        if (m_trade && m_trade->ExchangeLinks.KoopbriefFetcher == this)
            m_trade->ExchangeLinks.KoopbriefFetcher = nullptr;
    }
    // Returns when the fetch is finished. The second window has its own m_run and log, so those of
    // the program's window are not touched.
    void FetchKoopbrief(qint64 agent, int list, const QString &number, bool buyer, qint64 letterID) override
    {
        if (!EDIbulbForm) return;
        TEDIbulbForm second(EDIbulbForm->Links());
        second.PageControl1->setCurrentWidget(second.InfoTabSheet);
        second.show();
        // The window shows the progress but takes no input while the fetch handles messages.
        second.setEnabled(false);
        second.GetKoopBrieven(agent, list, number, buyer ? ttBUYER : ttSELLER, letterID);
    }

private:
    QPointer<TAflevDMod> m_trade;
};

} // namespace

// The fetch command works as long as the caller keeps the returned object.
std::unique_ptr<QObject> MakeKoopbriefFetcher(TAflevDMod &trade)
{
    return std::make_unique<TKoopbriefFetchPart>(trade);
}
