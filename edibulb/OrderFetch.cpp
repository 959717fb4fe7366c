// Fetching purchase letters: the request loops per agent party and role, and
// the storing of each page of orders as letters with their lots, conditions,
// stock records and attached PDFs. Each page is stored in one transaction, each
// order of it by the order store within a savepoint of its own.
#include "edibulb/OrderFetch.h"

#include "bindings/edibulb/EDIbulbPorts.h"
#include "bindings/edibulb/EDIbulbTypes.h"
#include "components/PXReg.h"
#include "core/RegForm.h"
#include "edibulb/EDIbulbTexts.h"
#include "edibulb/ExchangeFrame.h"
#include "edibulb/ExchangeLog.h"
#include "edibulb/ExchangeUser.h"
#include "edibulb/OrderStore.h"
#include "platform/base/Errors.h"
#include "platform/dataset/Query.h"
#include "platform/fb/FbConnection.h"
#include "platform/fb/FbTransactionScope.h"
#include "platform/soap/HTTPRIO.h"
#include "platform/soap/SoapErrors.h"
#include "trade/AflevDM.h"
#include "trade/KoopbriefFetchHook.h"

#include <QObject>
#include <QPointer>

#include <exception>

namespace {

// One row of the import summary.
struct TSummaryRow
{
    // The key that TFetchRun::row searches by. GetKoopBrieven fills this and the next three fields
    // by position from its SELECT on QUIVANEMASTER, so their order here must stay that of the
    // selected columns.
    int ID = 0;
    QString SCHEDULE;
    int OOGSTJAAR = 0;
    QString OPM;
    // The order counters go up once per stored order, the page counters once per page, for the
    // list of the page's last letter. Both are raised after the page's commit, so a page that was
    // rolled back leaves no trace here.
    int OrdersAdded_SELLER = 0, OrdersUpdated_SELLER = 0, OrdersAdded_BUYER = 0, OrdersUpdated_BUYER = 0,
        Pages_SELLER = 0, Pages_BUYER = 0;
};

// Blanks around the number are ignored; empty text, other characters and a number beyond 64 bits
// all give def.
qint64 toInt64Def(const QString &text, qint64 def)
{
    bool ok = false;
    const qint64 v = text.trimmed().toLongLong(&ok);
    return ok ? v : def;
}

// Letter IDs are bound as 64-bit values, so a large one is not cut to the range of an int.
QVariant big(qint64 v)
{
    return QVariant::fromValue<qlonglong>(v);
}

const QString kStopped = QStringLiteral("Zenden/ontvangen afgebroken door gebruiker....");

} // namespace

// The state of one fetch.
struct TOrderFetch::TFetchRun
{
    TOrderFetchRequest request;
    TAgentParty party; // the agent party being asked
    QString ownGLN;
    std::vector<TSummaryRow> summary;
    int pages = 0;
    int orders = 0;
    // Stays -1 until a stored order sets it; row() then finds no list and the page is not counted
    // for one.
    int lastList = -1; // the list of the page's last stored letter

    // A number of blanks counts as none. With a number the fetch asks for one role and one page,
    // otherwise for both roles and page after page.
    bool single() const { return !request.KoopbriefDocID.trimmed().isEmpty(); }
    // Null when the summary has no such list, as in the run made by ProcessOrderPage, whose
    // summary starts empty. The pointer goes stale as soon as a row is added to the vector, so it
    // is looked up again for each use.
    TSummaryRow *row(int listID)
    {
        for (TSummaryRow &r : summary)
            if (r.ID == listID) return &r;
        return nullptr;
    }
};

// One page of orders in one transaction; what the stored orders leave counts once the
// page has committed.
struct TOrderFetch::TFetchPage
{
    // The transaction is only constructed here; processOrderPage puts a scope around it, and does
    // so just when the page has orders.
    explicit TFetchPage(TFbConnection &connection) : tr(connection) {}
    TFbTransaction tr;
    std::vector<TStoredOrder> stored;
};

// The frame gets m_now and not the parameter, which has been moved from by then. This relies on
// m_now being declared before m_frame in the class. The trade module, settings, log and user are
// held by reference and must outlive the fetch.
TOrderFetch::TOrderFetch(TAflevDMod &trade, TPXRegistry &settings, TOrderFetchPorts ports, IExchangeLog &log,
                         IExchangeUser &user, std::function<TDateTime()> now)
    : m_trade(trade), m_settings(settings), m_ports(ports), m_log(log), m_user(user), m_now(std::move(now)),
      m_frame(std::make_unique<TExchangeFrame>(log, settings, m_now))
{
}

// Defined here because the header only declares TExchangeFrame, and deleting the frame needs the
// complete type.
TOrderFetch::~TOrderFetch() = default;

TDateTime TOrderFetch::now() const
{
    return m_now ? m_now() : TDateTime::now();
}

// While processOrderPage runs, m_buffer catches the lines so that they reach the log in one piece;
// outside a page they go straight to the log.
void TOrderFetch::line(const QString &text)
{
    (m_buffer ? *m_buffer : m_log).Add(text);
}

// The first fetch leaves its stored letters in m_fetched. With the setting on, each of them is
// then asked for again by number, which makes it a single-letter request.
void TOrderFetch::ReceiveKoopBrieven(const TOrderFetchRequest &request)
{
    GetKoopBrieven(request);
    if (!m_settings.ReadBool(QStringLiteral("GetAllPDFsAfterKBsync"), false)) return;
    // A copy, because GetKoopBrieven works on m_fetched itself and the loop must not depend on
    // that.
    const std::vector<TKoopbrief_ID_and_Nr> letters = m_fetched;
    for (const TKoopbrief_ID_and_Nr &kb : letters) {
        TOrderFetchRequest one = request;
        {
            // A short transaction just to look up the letter's agent party and role; it has ended
            // before the fetch below opens its own.
            TFbTransaction tr(m_trade.Connection(), TFbTransactionOptions{{}, true});
            tr.start();
            TSql q(m_statements, tr,
                   QStringLiteral("SELECT AGENTPARTY, TRANSACTIONTYPE FROM KBRIEVEN WHERE ID=:ID"));
            q.run({{QStringLiteral("ID"), big(kb.ID)}});
            // A letter that is no longer there is passed over; leaving the block ends the query
            // and the transaction.
            if (!q.row()) continue;
            one.AgentParty = q.value(0).toLongLong();
            // The same coding as the order store writes: 1 for the buyer, 0 for the seller.
            one.Role = q.value(1).toInt() == 1 ? ttBUYER : ttSELLER;
            q.close();
            tr.commit();
        }
        one.KoopbriefDocID = kb.Nr;
        // With an ID set, this letter is the one overwritten, and GetKoopBrieven and finishPage
        // leave m_fetched as the first fetch filled it.
        one.LetterID = kb.ID;
        GetKoopBrieven(one);
    }
}

void TOrderFetch::GetKoopBrieven(const TOrderFetchRequest &request)
{
    // A request that overwrites a known letter keeps the list of the previous fetch, which
    // ReceiveKoopBrieven's caller can still read through Fetched().
    if (request.LetterID == -1) m_fetched.clear();
    m_user.ExchangeStarts();
    m_user.ReleaseStop();
    // Runs on every way out of this method, the early returns and exceptions included, so that
    // each ExchangeStarts is matched by an ExchangeEnds.
    struct TEnd
    {
        TOrderFetch &f;
        ~TEnd()
        {
            // A failing refresh is swallowed: an exception that leaves a destructor ends the
            // program. The two calls below it must also still run.
            try {
                if (f.m_trade.qryKBrieven->Active()) f.m_trade.qryKBrieven->Refresh();
            } catch (...) {
            }
            f.m_user.ReleaseStop();
            f.m_user.ExchangeEnds();
        }
    } end{*this};

    TFetchRun run;
    run.request = request;
    const std::vector<TAgentParty> parties = ReadAgentParties(m_trade.Connection());
    {
        TFbTransaction tr(m_trade.Connection(), TFbTransactionOptions{{}, true});
        tr.start();
        TSql q(m_statements, tr,
               QStringLiteral("SELECT ID, SCHEDULE, OOGSTJAAR, OPM FROM QUIVANEMASTER ORDER BY ID"));
        for (q.run(); q.row(); q.next())
            run.summary.push_back(
                {q.value(0).toInt(), q.value(1).toString(), q.value(2).toInt(), q.value(3).toString()});
        q.close();
        tr.commit();
    }

    run.ownGLN = m_settings.ReadString(QStringLiteral("GLN"), QString()).trimmed();
    // A 13-digit number is at least 1000000000000. Twelve digits or fewer end up at or below the
    // limit, and an empty or non-numeric setting is read as 0, so all of these are refused before
    // anything is sent.
    if (toInt64Def(run.ownGLN, 0) <= 999999999999LL) {
        m_user.ShowError(
            QStringLiteral("Uw eigen 13 cijferig bedrijfs GLN(EAN) nr. is niet (correct) ingevuld in "
                           "Instellingen/Bedrijfsgeg..\n"
                           "Zoek uw nummer op in de bedrijfscodelijst op de website van de "
                           "codelijstbeheerder en vul het in."));
        return;
    }
    if (request.AgentParty == 0) {
        m_user.ShowMessage(
            QStringLiteral("Directe levering gekozen. Voor directe levering kunt u geen EDIbulb "
                           "brieven ophalen, alleen nota\"s verzenden"));
        return;
    }
    QString summaryName;
    try {
        if (request.AgentParty == -1) {
            if (parties.empty()) {
                m_user.ShowError(QStringLiteral("Lijst met EDIbulb IVBs leeg"));
                return;
            }
            summaryName = QStringLiteral("Alle actieve IVBs");
            for (const TAgentParty &party : parties) {
                // The run holds its own copy, since finishPage replaces it with the re-read row
                // after a page has moved the party's time.
                run.party = party;
                getOrdersForIVB(run);
                // Tested after each party, so a stop leaves the remaining ones unasked but still
                // leads to the summary of what was stored.
                if (m_user.ProcessMessagesAborted()) break;
            }
        } else if (const auto party = FindAgentParty(parties, request.AgentParty)) {
            run.party = *party;
            summaryName = party->DisplayName;
            getOrdersForIVB(run);
        } else {
            line(QStringLiteral("IVB %1 met GLN %2 niet gevonden")
                     .arg(request.Caption)
                     .arg(request.AgentParty));
        }
    } catch (const EAbort &) {
        // The abort comes from inside the loop over the parties, so it also leaves the parties
        // after this one unasked.
        return; // unauthorized: logged, no summary
    }
    logSummary(run, summaryName);
}

void TOrderFetch::logSummary(const TFetchRun &run, const QString &name)
{
    // The order count grows only with pages that stored something, so a fetch that brought nothing
    // new writes no summary.
    if (run.summary.empty() || run.orders < 1) return;
    const QString eq(76, QLatin1Char('=')), dash(76, QLatin1Char('-'));
    line(QString());
    if (m_user.ProcessMessagesAborted()) line(kStopped);
    line(QString());
    line(eq);
    // The name is appended after the formatting, so a percent sign in it is not taken for a
    // format.
    line(QString::asprintf("Totaal%3d paginas met totaal%3d orders verwerkt van ", run.pages, run.orders) +
         name);
    line(dash);
    line(QStringLiteral("Lijst               verkoop                      inkoop"));
    line(QStringLiteral("                    geupdate toegevoegd paginas  geupdate toegevoegd paginas"));
    for (const TSummaryRow &r : run.summary) {
        // Lists in which nothing was added or updated for either role are left out.
        if (r.OrdersUpdated_SELLER < 1 && r.OrdersAdded_SELLER < 1 && r.OrdersUpdated_BUYER < 1 &&
            r.OrdersAdded_BUYER < 1)
            continue;
        // The widths must match the two title lines above. A name longer than 20 characters is not
        // cut and pushes its numbers to the right.
        line(QString(r.SCHEDULE + r.OPM).leftJustified(20) +
             QString::asprintf("%8d%11d%8d%10d%11d%8d", r.OrdersUpdated_SELLER, r.OrdersAdded_SELLER,
                               r.Pages_SELLER, r.OrdersUpdated_BUYER, r.OrdersAdded_BUYER, r.Pages_BUYER));
    }
    const int maxPages = m_settings.ReadInteger(QStringLiteral("MaxSOAPorderReqPages"), 10);
    const TSummaryRow &last = run.summary.back();
    if (last.Pages_SELLER >= maxPages || last.Pages_BUYER >= maxPages) {
        line(QString());
        line(QStringLiteral("!!! Maximum aantal op te halen aantal van %1 pagina\"s per keer bereikt.")
                 .arg(maxPages));
        line(QStringLiteral(
            "    Klik nogmaal op \"Koopbrieven ophalen\" knop om meer Koopbrieven op te halen,"));
        line(
            QStringLiteral("    of pas maximum aantal in In- en Verkoopinstellingen/EDIbulbverwerking aan."));
    }
    line(eq);
}

void TOrderFetch::getOrdersForIVB(TFetchRun &run)
{
    // A fetch of changed letters asks for both roles, the buyer's first; a single letter has one
    // known role.
    if (!run.single()) {
        getRoleOrders(run, ttBUYER);
        getRoleOrders(run, ttSELLER);
    } else {
        getRoleOrders(run, run.request.Role);
    }
}

// Builds one request for the role and sends it again for each page. The request holds no page
// number: logPageRequest moves its start time to the one the previous page stored. Errors of the
// exchange are logged here, so the next role or party still gets its turn; only an abort goes up
// to GetKoopBrieven.
void TOrderFetch::getRoleOrders(TFetchRun &run, TEDIbulbTransActionType role)
{
    const bool single = run.single();
    // 1 switches the seller's role off and 0 the buyer's; any other value, such as the default -1,
    // leaves both on.
    const int roles = m_settings.ReadInteger(QStringLiteral("EDIbulbRolIndex"), -1);
    if ((role == ttSELLER && roles == 1) || (role == ttBUYER && roles == 0)) {
        if (single) {
            const QString text =
                QStringLiteral("Kan Koopbrief %1 niet zoeken voor Rol %2 (Rol niet actief in "
                               "EDIbulb verwerking instellingen)")
                    .arg(run.request.KoopbriefDocID, EDIbulbRoleText(role));
            line(text);
            // The dialog appears just for a request that names a stored letter; otherwise the log
            // line has to do.
            if (run.request.LetterID != -1) m_user.ShowMessage(text);
        }
        return;
    }
    soap::THTTPRIO &rio = role == ttBUYER ? m_ports.Buyer : m_ports.Seller;
    if (!m_frame->PrepareHTTPRIO(rio, run.party, QStringLiteral("ORDER request"),
                                 QStringLiteral("koopbrieven opgehaald"), role, m_user.WaitMode()))
        return;
    const QString agentGLN = QString::number(run.party.GLN);
    // The login is read from the client, so the header is built after PrepareHTTPRIO has dealt
    // with it.
    auto header = m_frame->NewEDIbulbHeader(rio.UserName, rio.Password, QStringLiteral("123"),
                                            QStringLiteral("123"), run.ownGLN);
    auto details = m_frame->NewGetRequestDetails(run.request.KoopbriefDocID, run.ownGLN, run.party.GLN,
                                                 run.party.MutationOf(role), run.party.ToleranceMs, role);
    // Taken before the details are moved into the request below. It stays valid because the
    // request owns the object until this method returns, and logPageRequest changes the object
    // through it between pages.
    GetRequestDetailsType *d = details.get();
    // The buyer asks for order responses, the seller for orders.
    std::unique_ptr<GetOrderResponseRequest> buyerRequest;
    std::unique_ptr<GetOrderRequest> sellerRequest;
    if (role == ttBUYER) {
        buyerRequest = std::make_unique<GetOrderResponseRequest>();
        buyerRequest->FHeader = std::move(header);
        buyerRequest->FBody = std::make_unique<Body17>();
        buyerRequest->FBody->AssignAgentParty(m_frame->NewAgentParty(agentGLN));
        buyerRequest->FBody->FGetOrderResponseDetails = std::move(details);
    } else {
        sellerRequest = std::make_unique<GetOrderRequest>();
        sellerRequest->FHeader = std::move(header);
        sellerRequest->FBody = std::make_unique<Body16>();
        sellerRequest->FBody->AssignAgentParty(m_frame->NewAgentParty(agentGLN));
        sellerRequest->FBody->FGetOrderDetails = std::move(details);
    }
    const int maxPages = m_settings.ReadInteger(QStringLiteral("MaxSOAPorderReqPages"), 10);
    const QString operation = QStringLiteral("ophalen Koopbrieven");
    try {
        int n = 0;
        // With a maximum of 10, pages 1 to 10 are asked for and the test at the end of the body
        // stops the loop after the tenth.
        for (int i = 1;; ++i) {
            logPageRequest(run, i, role, *d);
            // A stop noticed here prevents the next call from being sent, though its request has
            // already been logged.
            if (m_user.ProcessMessagesAborted()) break;
            bool body = false;
            if (role == ttBUYER) {
                CommercialCustomerPorts port(rio);
                const std::unique_ptr<GetOrderResponseResponse> reply = port.GetOrderResponse(*buyerRequest);
                // The reply owns the orders, so the page must be stored while it is still in
                // scope.
                if ((body = bool(reply->FBody)))
                    n = processOrderPage(run, reply->FBody->FOrderResponse, reply->FBody->FAgentParty.get(),
                                         role, i);
            } else {
                CommercialSupplierPorts port(rio);
                const std::unique_ptr<GetOrderResponse> reply = port.GetOrder(*sellerRequest);
                if ((body = bool(reply->FBody)))
                    n = processOrderPage(run, reply->FBody->FOrder, reply->FBody->FAgentParty.get(), role, i);
            }
            if (!body) {
                line(QStringLiteral("Body not assigned"));
                break; // the same request would come back the same
            }
            // One reply is enough for a single letter, and an empty page means that nothing is
            // left. Otherwise the next page starts from the time this one has stored.
            if (single || n == 0 || i >= maxPages || m_user.ProcessMessagesAborted()) break;
        }
    } catch (const soap::ERemotableException &e) {
        // The server reports an unknown number as a fault. For a single letter that is an ordinary
        // answer, so it gets a plain line instead of the fault detail.
        if (single && e.message().toUpper().contains(QLatin1String("ORDER ID UNKNOWN")))
            line(QStringLiteral("Koopbrief ") + run.request.KoopbriefDocID +
                 QStringLiteral(" niet gevonden"));
        else
            m_frame->LogSOAPFaultDetail(e, operation);
    } catch (const EAbort &) {
        // Passed on to GetKoopBrieven, which then ends the whole fetch without a summary.
        throw;
    } catch (const std::exception &e) {
        if (m_user.StoppedByUser(e))
            line(kStopped);
        else
            m_frame->LogUnknownSOAPError(e, operation, &m_trade);
    }
}

// Besides logging the request, this changes it: from page 2 on the start time in the details is
// rewritten, so it must be called before each send.
void TOrderFetch::logPageRequest(const TFetchRun &run, int page, TEDIbulbTransActionType role,
                                 GetRequestDetailsType &details)
{
    const std::optional<TDateTime> &stored = run.party.MutationOf(role);
    // The first page keeps the time the details were made with. Later pages take the party's time
    // from the run, which finishPage has read again since. Details without a mutation time are
    // left alone.
    if (page > 1 && details.FMutationDateTime)
        details.FMutationDateTime->FText =
            EDIbulbDateTimeStr(EDIbulbUtcToLocal(MutationRequestTime(stored, run.party.ToleranceMs)));
    const QString rule(68, QLatin1Char('='));
    line(QString());
    line(rule);
    if (run.single())
        line(QStringLiteral("Vraag om %1 koopbrief nr. %2 (met PDF)")
                 .arg(EDIbulbRoleText(role), run.request.KoopbriefDocID));
    else
        line(QString::asprintf("Pagina%3d: vraag om koopbrieven (", page) + EDIbulbRoleText(role) +
             QStringLiteral(") vanaf: ") + DateTimeToStr(EDIbulbUtcToLocal(stored ? *stored : TDateTime(0))));
    line(rule);
    line(QStringLiteral("Wachten op response ") + run.party.DisplayName + QStringLiteral(" server...."));
}

// Called for each page, so AgentMutation is the time that the page before has left, not the one
// the fetch began with.
TOrderStoreSettings TOrderFetch::orderStoreSettings(const TFetchRun &run, TEDIbulbTransActionType role) const
{
    TOrderStoreSettings s;
    s.ListMethod = run.request.ListMethod;
    s.CurrentList = run.request.CurrentList;
    s.AutoAddStock = m_settings.ReadBool(QStringLiteral("AutoAddVoorraadAndSize"), true);
    s.LetterID = run.request.LetterID;
    s.Role = role;
    s.AgentRowID = run.party.ID;
    s.AgentGLN = run.party.GLN;
    s.AgentName = run.party.DisplayName;
    s.AgentMutation = run.party.MutationOf(role);
    s.StandardPayCondIndex = m_trade.Routines.IVB_standard_PayCondIndex;
    // The function keeps a pointer to this fetch, so the store must not outlive it.
    s.Now = [this] { return now(); };
    return s;
}

int TOrderFetch::ProcessOrderPage(const TAgentParty &party,
                                  const std::vector<std::unique_ptr<OrderType>> &orders,
                                  const AgentPartyType *agent, TEDIbulbTransActionType role, int page)
{
    // The empty run stands for a fetch of changed letters: no letter to overwrite, list method 1
    // and no summary rows. Letters stored this way are added to m_fetched without it being cleared
    // first.
    TFetchRun run;
    run.party = party;
    return processOrderPage(run, orders, agent, role, page);
}

// Stores the orders until one fails, commits those before it, and then passes the failure on. The
// file names and the counters follow only after the commit.
int TOrderFetch::processOrderPage(TFetchRun &run, const std::vector<std::unique_ptr<OrderType>> &orders,
                                  const AgentPartyType *agent, TEDIbulbTransActionType role, int page)
{
    const int n = int(orders.size());
    const QString roleText = EDIbulbRoleText(role);
    // The page's lines go to the log at once when it ends, stored or not.
    TLinesLog buffered;
    // Declared before the page and the store, so it is destroyed after them. The store's
    // destructor may still replace lines about files it removes, and those lines must not have
    // gone to the log by then.
    struct TFlush
    {
        TOrderFetch &f;
        QStringList &lines;
        ~TFlush()
        {
            f.m_buffer = nullptr;
            if (!lines.isEmpty()) f.m_log.AddLines(lines);
        }
    } flush{*this, buffered.Lines};
    m_buffer = &buffered;
    line(QString());
    if (n < 1)
        line(QStringLiteral("Geen nieuwe %1 orders te verwerken").arg(roleText));
    else
        line(QStringLiteral("Verwerken %1 %2 orders....").arg(n).arg(roleText));

    // Must be declared before the store, which works in this transaction until its own destructor
    // has run.
    TFetchPage pg(m_trade.Connection());
    // Files of the page that did not commit go when the store does.
    TOrderStore store(pg.tr, orderStoreSettings(run, role), buffered, &m_statements);
    std::exception_ptr failure;
    if (n > 0) {
        TFbTransactionScope scope(pg.tr);
        // The first failure ends the loop. If order 3 of 10 fails, orders 1 and 2 are committed, 3
        // is rolled back to its savepoint and 4 to 10 are not tried.
        for (int i = 0; i < n && !failure; ++i) {
            if (!orders[i]) continue;
            try {
                pg.stored.push_back(store.Store(*orders[i], agent, i + 1));
            } catch (...) {
                failure = std::current_exception(); // the orders released before it stay
            }
        }
        try {
            // If the savepoint of the failed order could not be rolled back, its remains would be
            // committed with the others, so the whole page is given up. The exception thrown here
            // is caught just below.
            if (store.Broken()) {
                scope.rollback();
                throw EQuivaneError(QStringLiteral("De mislukte order kon niet worden teruggedraaid."));
            }
            scope.commit();
        } catch (const std::exception &e) {
            // Nothing of the page lasts; its files go when it ends.
            line(QString());
            line(QStringLiteral("Pagina%1 niet opgeslagen, geen van de orders van deze pagina is bewaard.")
                     .arg(page, 3));
            // Without a failed order the commit's own error goes on. With one, that order's error
            // is the cause to report, and the later error is just logged.
            if (!failure) throw;
            line(QString::fromStdString(e.what()));
            std::rethrow_exception(failure);
        }
    }
    // Only now do the PDFs get their final names, so a final name never belongs to a letter that
    // was rolled back.
    store.PublishFiles();
    // Comes before the failure is thrown again, so that the orders committed ahead of it are
    // counted and the party's new time is read.
    finishPage(run, pg, store.Advanced());
    if (failure) std::rethrow_exception(failure);

    line(QString());
    if (!pg.stored.empty()) {
        // A page can fill several lists but is counted for one, that of its last stored letter.
        if (TSummaryRow *r = run.row(run.lastList)) ++(role == ttBUYER ? r->Pages_BUYER : r->Pages_SELLER);
        ++run.pages;
        run.orders += n;
        line(QString::asprintf("Pagina%3d:%3d ", page, n) + roleText + QStringLiteral(" orders verwerkt"));
    }
    // The size of the page, not the number stored; 0 tells getRoleOrders to stop.
    return n;
}

// What the page's commit made lasting: the counters of the summary, the fetched letters
// and the agent party's time.
void TOrderFetch::finishPage(TFetchRun &run, TFetchPage &pg, bool advanced)
{
    for (const TStoredOrder &o : pg.stored) {
        // A list made by this order is not in the summary yet and needs its row before the order
        // can be counted.
        if (o.newList) {
            TSummaryRow r;
            r.ID = o.listID;
            r.SCHEDULE = QStringLiteral("Lijst %1").arg(o.listYear);
            r.OOGSTJAAR = o.listYear;
            r.OPM = QStringLiteral(" (nieuw)");
            run.summary.push_back(r);
        }
        // Looked up after the row above may have been added, since adding can move the vector's
        // rows.
        if (TSummaryRow *r = run.row(o.listID)) {
            if (o.added)
                ++(o.buyer ? r->OrdersAdded_BUYER : r->OrdersAdded_SELLER);
            else
                ++(o.buyer ? r->OrdersUpdated_BUYER : r->OrdersUpdated_SELLER);
        }
        run.lastList = o.listID;
        if (run.request.LetterID == -1) m_fetched.push_back({o.letterID, o.orderID.left(15)});
    }
    // The store wrote the new time to the party's row. Reading it back after the commit gives the
    // next request its start; if the row is gone, the run keeps the party as it was.
    if (advanced)
        if (auto party = ReadAgentPartyRow(m_trade.Connection(), run.party.ID)) run.party = std::move(*party);
}

namespace {

// The exchange module's side of the main window's PDF command: an order fetch of its own.
class TKoopbriefFetchPart : public QObject, public IKoopbriefFetcher
{
public:
    // Registers itself with the trade module, so the object must stay at the address it was made
    // at.
    TKoopbriefFetchPart(TAflevDMod &trade, TPXRegistry *settings, std::function<TDateTime()> now)
        : m_trade(&trade), m_settings(settings), m_now(std::move(now))
    {
        BindExchangeClient(m_seller, TExchangeClient::GetOrder);
        BindExchangeClient(m_buyer, TExchangeClient::GetOrderResponse);
        trade.ExchangeLinks.KoopbriefFetcher = this;
    }
    ~TKoopbriefFetchPart() override
    {
        // Clears the link only if it still points here, so a part that registered later keeps its
        // place. The guarded pointer is null when the trade module was destroyed first.
        if (m_trade && m_trade->ExchangeLinks.KoopbriefFetcher == this)
            m_trade->ExchangeLinks.KoopbriefFetcher = nullptr;
    }
    void FetchKoopbrief(qint64 agent, int list, const QString &number, bool buyer, qint64 letterID) override
    {
        if (!m_trade) return;
        // Chosen at each call, so the program's settings are not touched until a letter is asked
        // for.
        TPXRegistry &settings = m_settings ? *m_settings : AppSettings();
        // The main window waits meanwhile; what the fetch logs is not kept.
        TLinesLog log;
        TDialogExchangeUser user;
        TOrderFetch fetch(*m_trade, settings, {m_seller, m_buyer}, log, user, m_now);
        TOrderFetchRequest request;
        request.AgentParty = agent;
        request.CurrentList = list;
        request.KoopbriefDocID = number;
        request.Role = buyer ? ttBUYER : ttSELLER;
        // Names the stored letter to overwrite; the order store uses it if number and role match.
        request.LetterID = letterID;
        request.ListMethod = settings.ReadInteger(QStringLiteral("FindKBlistMethod"), 1);
        request.Caption = QStringLiteral("EDIbulb");
        fetch.GetKoopBrieven(request);
    }

private:
    QPointer<TAflevDMod> m_trade;
    TPXRegistry *m_settings;
    std::function<TDateTime()> m_now;
    // Bound once in the constructor and used again by each call; the fetch holds references to
    // them, which is why they are members.
    soap::THTTPRIO m_seller, m_buyer;
};

} // namespace

std::unique_ptr<QObject> MakeKoopbriefFetcher(TAflevDMod &trade, TPXRegistry *settings,
                                              std::function<TDateTime()> now)
{
    return std::make_unique<TKoopbriefFetchPart>(trade, settings, std::move(now));
}
