// Fetching purchase letters: the request loops per agent party and role, and
// the storing of each page of orders as letters with their lots, conditions,
// stock records and attached PDFs. Each page is stored in one transaction, each
// order of it within a savepoint of its own.
#include "edibulb/EDIbulbUnit.h"

#include "bindings/edibulb/EDIbulbPorts.h"
#include "bindings/edibulb/EDIbulbTypes.h"
#include "components/PXReg.h"
#include "core/QVglobal.h"
#include "core/QVutilUnit.h"
#include "cultivars/BROEIDm.h"
#include "platform/base/Errors.h"
#include "platform/dataset/Query.h"
#include "platform/fb/FbConnection.h"
#include "platform/fb/FbStatement.h"
#include "platform/fb/FbTransactionScope.h"
#include "platform/format/ConvertError.h"
#include "platform/soap/SoapErrors.h"
#include "platform/ui/Message.h"
#include "trade/KoopbriefFetchHook.h"
#include "trade/OrderAttachments.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <exception>
#include <map>
#include <set>

namespace {

using TValues = std::vector<std::pair<QString, QVariant>>;

// One row of the import summary.
struct TSummaryRow
{
    int ID = 0;
    QString SCHEDULE;
    int OOGSTJAAR = 0;
    QString OPM;
    int OrdersAdded_SELLER = 0, OrdersUpdated_SELLER = 0, OrdersAdded_BUYER = 0, OrdersUpdated_BUYER = 0,
        Pages_SELLER = 0, Pages_BUYER = 0;
};

template <class P> QString textOf(const P &p)
{
    return p ? p->FText : QString();
}

template <class P> QString decimalText(const P &p)
{
    return p && p->FText ? p->FText->DecimalString() : QString();
}

int toInt(const QString &text, const char *what)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    if (!ok)
        throw EConvertError(QStringLiteral("'%1' is geen geldig getal (%2)").arg(text, QLatin1String(what)));
    return v;
}

int toIntDef(const QString &text, int def)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    return ok ? v : def;
}

qint64 toInt64Def(const QString &text, qint64 def)
{
    bool ok = false;
    const qint64 v = text.trimmed().toLongLong(&ok);
    return ok ? v : def;
}

// A number in the invariant form, a comma read as the decimal point.
double toFloat(const QString &text, const char *what)
{
    bool ok = false;
    const double v = CommaToPoint(text.trimmed()).toDouble(&ok);
    if (!ok)
        throw EConvertError(QStringLiteral("'%1' is geen geldig getal (%2)").arg(text, QLatin1String(what)));
    return v;
}

double toFloatDef(const QString &text, double def)
{
    bool ok = false;
    const double v = CommaToPoint(text.trimmed()).toDouble(&ok);
    return ok ? v : def;
}

// "YYYYMMDD", or "YYYYMMDDHHMM" with hours and minutes.
TDateTime dateOf(const QString &text)
{
    const QDate d = QDate::fromString(text.left(8), QStringLiteral("yyyyMMdd"));
    if (text.size() < 8 || !d.isValid())
        throw EConvertError(QStringLiteral("'%1' is geen geldige datum").arg(text));
    if (text.size() < 12) return TDateTime::fromQDate(d);
    const QTime t = QTime::fromString(text.mid(8, 4), QStringLiteral("HHmm"));
    if (!t.isValid()) throw EConvertError(QStringLiteral("'%1' is geen geldige tijd").arg(text));
    return TDateTime::fromQDateTime(QDateTime(d, t));
}

bool isType(const CharacteristicType &c, const char *type)
{
    return !c.FTypeCode.empty() && c.FTypeCode.front() && c.FTypeCode.front()->FText == QLatin1String(type);
}

bool hasValueText(const CharacteristicType &c)
{
    return !c.FValueText.empty() && c.FValueText.front();
}

QString valueText(const CharacteristicType &c)
{
    return hasValueText(c) ? c.FValueText.front()->FText : QString();
}

QString valueCode(const CharacteristicType &c)
{
    return textOf(c.FValueCode);
}

// Condition codes of E03 characteristics: integers above 0.
void addCodes(const TradingTerms2 &terms, std::vector<int> &codes)
{
    for (const auto &c : terms) {
        if (!c || !isType(*c, "E03")) continue;
        const int code = toIntDef(valueCode(*c), 0);
        if (code > 0 && std::find(codes.begin(), codes.end(), code) == codes.end()) codes.push_back(code);
    }
}

} // namespace

// The statements of the fetch by their text, prepared once on the connection.
struct TFetchStatements
{
    std::map<QString, std::unique_ptr<TFbStatement>> bySql;
};

namespace {

// A statement run in the order's transaction.
class TSql
{
public:
    TSql(TFetchStatements &cache, TFbTransaction &tr, const QString &sql) : m_tr(tr)
    {
        auto &slot = cache.bySql[sql];
        if (!slot) {
            auto st = std::make_unique<TFbStatement>(tr.connection());
            st->prepare(tr, sql);
            slot = std::move(st);
        }
        m_st = slot.get();
    }
    ~TSql() { close(); }
    TSql(const TSql &) = delete;
    TSql &operator=(const TSql &) = delete;
    TSql &run(const TValues &params = {})
    {
        close();
        m_st->clearParams();
        for (const auto &[name, value] : params)
            m_st->setParam(name, value);
        m_st->execute(m_tr);
        if (m_st->hasCursor())
            m_row = m_st->fetch();
        else
            m_row = m_st->hasRow();
        return *this;
    }
    bool next() { return m_row = m_st->fetch(); }
    bool row() const { return m_row; }
    QVariant value(int i) const { return m_st->value(i); }
    void close()
    {
        if (m_st->isCursorOpen()) m_st->closeCursor();
    }

private:
    TFbStatement *m_st = nullptr;
    TFbTransaction &m_tr;
    bool m_row = false;
};

QVariant selectOne(TFetchStatements &cache, TFbTransaction &tr, const QString &sql, const TValues &params)
{
    TSql q(cache, tr, sql);
    q.run(params);
    return q.row() ? q.value(0) : QVariant();
}

void updateRow(TFetchStatements &st, TFbTransaction &tr, const QString &table, qint64 id, const TValues &cols)
{
    if (cols.empty()) return;
    QStringList sets;
    TValues params;
    for (const auto &[name, value] : cols) {
        sets << name + QStringLiteral("=:") + name;
        params.emplace_back(name, value);
    }
    params.emplace_back(QStringLiteral("ROW_ID"), QVariant::fromValue<qlonglong>(id));
    TSql(st, tr, QStringLiteral("UPDATE %1 SET %2 WHERE ID=:ROW_ID").arg(table, sets.join(QLatin1Char(','))))
        .run(params);
}

// The columns once each, a later value of a column winning.
TValues lastWins(const TValues &cols)
{
    std::map<QString, QVariant> last;
    for (const auto &[name, value] : cols)
        last[name] = value;
    return TValues(last.begin(), last.end());
}

// Inserts a row with the given columns; its new ID.
qint64 insertRow(TFetchStatements &st, TFbTransaction &tr, const QString &table, const TValues &cols)
{
    const TValues unique = lastWins(cols);
    QStringList names, params;
    for (const auto &[name, value] : unique) {
        names << name;
        params << QLatin1Char(':') + name;
    }
    TSql ins(st, tr,
             QStringLiteral("INSERT INTO %1 (%2) VALUES (%3) RETURNING ID")
                 .arg(table, names.join(QLatin1Char(',')), params.join(QLatin1Char(','))));
    ins.run(unique);
    return ins.value(0).toLongLong();
}

QVariant dt(TDateTime t)
{
    return t.toQDateTime();
}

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
    TEDIbulbTransActionType askedRole = ttSELLER;
    qint64 letterID = -1;
    QString ownGLN;
    std::vector<TSummaryRow> summary;
    int pages = 0;
    int orders = 0;
    int lastList = -1; // the list of the page's last stored letter

    TSummaryRow *row(int listID)
    {
        for (TSummaryRow &r : summary)
            if (r.ID == listID) return &r;
        return nullptr;
    }
};

TFetchStatements &TEDIbulbForm::statements()
{
    if (!m_statements) m_statements = std::make_shared<TFetchStatements>();
    return *m_statements;
}

void TEDIbulbForm::ReceiveActionExecute()
{
    if (Exchanging()) return;
    const qint64 ivb = m_links.IVBselectValue ? m_links.IVBselectValue() : -1;
    const TEDIbulbTransActionType role = FindKoopBriefBUYERcxRadioButton->isChecked() ? ttBUYER : ttSELLER;
    const int list = m_links.CurrentListID ? m_links.CurrentListID() : -1;
    GetKoopBrieven(ivb, list, GetKoopbriefIDEdit->text().trimmed(), role, -1);
    if (!Settings().ReadBool(QStringLiteral("GetAllPDFsAfterKBsync"), false)) return;
    const std::vector<TKoopbrief_ID_and_Nr> letters = LastGetKoopbrieven_KB_ID_array;
    for (const TKoopbrief_ID_and_Nr &kb : letters) {
        TFetchStatements &st = statements();
        TFbTransaction tr(m_trade->Connection(), TFbTransactionOptions{{}, true});
        tr.start();
        TSql q(st, tr, QStringLiteral("SELECT AGENTPARTY, TRANSACTIONTYPE FROM KBRIEVEN WHERE ID=:ID"));
        q.run({{QStringLiteral("ID"), big(kb.ID)}});
        if (!q.row()) continue;
        const qint64 agent = q.value(0).toLongLong();
        const TEDIbulbTransActionType own = q.value(1).toInt() == 1 ? ttBUYER : ttSELLER;
        q.close();
        tr.commit();
        GetKoopBrieven(agent, list, kb.Nr, own, kb.ID);
    }
}

void TEDIbulbForm::GetKoopBrieven(qint64 ID_IVB, int ID_CURRENTLIJST, const QString &KoopbriefDocID,
                                  TEDIbulbTransActionType FindIDKoopBriefEDIbulbTransActionType,
                                  qint64 qryKoopbrievenID)
{
    if (qryKoopbrievenID == -1) LastGetKoopbrieven_KB_ID_array.clear();
    const TExchangeScope exchange(*this);
    TFetchRun run;
    run.currentList = ID_CURRENTLIJST;
    run.docID = KoopbriefDocID;
    run.askedRole = FindIDKoopBriefEDIbulbTransActionType;
    run.letterID = qryKoopbrievenID;
    m_run = &run;
    struct TEnd
    {
        TEDIbulbForm &f;
        ~TEnd()
        {
            f.m_run = nullptr;
            f.AbortSpeedBtn->setChecked(false);
            try {
                if (f.m_trade->qryKBrieven->Active()) f.m_trade->qryKBrieven->Refresh();
            } catch (...) {
            }
        }
    } end{*this};

    AbortSpeedBtn->setChecked(false);
    PageControl1->setCurrentWidget(InfoTabSheet);
    IVBsFDQuery->DisableControls();
    if (IVBsFDQuery->Active())
        IVBsFDQuery->Refresh();
    else
        IVBsFDQuery->Open();
    IVBsFDQuery->EnableControls();

    {
        TFetchStatements &st = statements();
        TFbTransaction tr(m_trade->Connection(), TFbTransactionOptions{{}, true});
        tr.start();
        TSql q(st, tr, QStringLiteral("SELECT ID, SCHEDULE, OOGSTJAAR, OPM FROM QUIVANEMASTER ORDER BY ID"));
        for (q.run(); q.row(); q.next())
            run.summary.push_back(
                {q.value(0).toInt(), q.value(1).toString(), q.value(2).toInt(), q.value(3).toString()});
        tr.commit();
    }

    run.ownGLN = Settings().ReadString(QStringLiteral("GLN"), QString()).trimmed();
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
            for (IVBsFDQuery->First(); !IVBsFDQuery->Eof(); IVBsFDQuery->Next()) {
                GetOrdersForIVB(run);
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
        if (r.OrdersUpdated_SELLER < 1 && r.OrdersAdded_SELLER < 1 && r.OrdersUpdated_BUYER < 1 &&
            r.OrdersAdded_BUYER < 1)
            continue;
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

void TEDIbulbForm::GetOrdersForIVB(TFetchRun &run)
{
    if (run.docID.trimmed().isEmpty()) {
        GetRoleOrders(run, ttBUYER);
        GetRoleOrders(run, ttSELLER);
    } else {
        GetRoleOrders(run, run.askedRole);
    }
}

void TEDIbulbForm::GetRoleOrders(TFetchRun &run, TEDIbulbTransActionType role)
{
    const bool single = !run.docID.trimmed().isEmpty();
    const int roles = Settings().ReadInteger(QStringLiteral("EDIbulbRolIndex"), -1);
    if ((role == ttSELLER && roles == 1) || (role == ttBUYER && roles == 0)) {
        if (single) {
            const QString text =
                QStringLiteral("Kan Koopbrief %1 niet zoeken voor Rol %2 (Rol niet actief in "
                               "EDIbulb verwerking instellingen)")
                    .arg(run.docID, EDIbulbRoleText(role));
            memoLine(text);
            if (run.letterID != -1) ShowMessage(text, this);
        }
        return;
    }
    soap::THTTPRIO &rio = role == ttBUYER ? HTTPRIO_GetOrderResponseRequest : HTTPRIO_GetOrderRequest;
    if (!PrepareHTTPRIO(rio, MemoInfo, QStringLiteral("ORDER request"),
                        QStringLiteral("koopbrieven opgehaald"), role))
        return;
    const QString agentGLN = QString::number(IVBsFDQuery->FieldByName(QStringLiteral("GLN"))->AsLargeInt());
    TField *mutation = IVBsFDQuery->FieldByName(role == ttBUYER ? QStringLiteral("MUTATIONDATETIME_CUST")
                                                                : QStringLiteral("MUTATIONDATETIME"));
    auto header = NewEDIbulbHeader(rio.UserName, rio.Password, QStringLiteral("123"), QStringLiteral("123"),
                                   run.ownGLN, MemoInfo);
    auto details = NewGetRequestDetails(run.docID, run.ownGLN, MemoInfo, mutation, role);
    GetRequestDetailsType *d = details.get();
    std::unique_ptr<soap::TRemotable> request;
    if (role == ttBUYER) {
        auto r = std::make_unique<GetOrderResponseRequest>();
        r->FHeader = std::move(header);
        r->FBody = std::make_unique<Body17>();
        r->FBody->AssignAgentParty(NewAgentParty(agentGLN, MemoInfo));
        r->FBody->FGetOrderResponseDetails = std::move(details);
        request = std::move(r);
    } else {
        auto r = std::make_unique<GetOrderRequest>();
        r->FHeader = std::move(header);
        r->FBody = std::make_unique<Body16>();
        r->FBody->AssignAgentParty(NewAgentParty(agentGLN, MemoInfo));
        r->FBody->FGetOrderDetails = std::move(details);
        request = std::move(r);
    }
    const int maxPages = Settings().ReadInteger(QStringLiteral("MaxSOAPorderReqPages"), 10);
    const QString operation = QStringLiteral("ophalen Koopbrieven");
    try {
        int n = 0;
        for (int i = 1;; ++i) {
            LogOrderPageRequest(i, role, *d);
            if (ProcessMessagesAborted()) break;
            bool body = false;
            if (role == ttBUYER) {
                CommercialCustomerPorts port(rio);
                auto reply = soap::TakeAs<GetOrderResponseResponse>(port.GetOrderResponse(*request));
                if ((body = bool(reply->FBody)))
                    n = ProcessOrderPage(reply->FBody->FOrderResponse, reply->FBody->FAgentParty.get(), role,
                                         i);
            } else {
                CommercialSupplierPorts port(rio);
                auto reply = soap::TakeAs<GetOrderResponse>(port.GetOrder(*request));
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
        if (single && e.message().toUpper().contains(QLatin1String("ORDER ID UNKNOWN")))
            memoLine(QStringLiteral("Koopbrief ") + run.docID + QStringLiteral(" niet gevonden"));
        else
            LogSOAPFaultDetail(e, operation);
    } catch (const EAbort &) {
        throw;
    } catch (const std::exception &e) {
        if (StoppedByUser(e))
            memoLine(QStringLiteral("Zenden/ontvangen afgebroken door gebruiker...."));
        else
            LogUnknownSOAPError(e, operation);
    }
}

void TEDIbulbForm::LogOrderPageRequest(int page, TEDIbulbTransActionType role, GetRequestDetailsType &details)
{
    TField *mutation = IVBsFDQuery->FieldByName(role == ttBUYER ? QStringLiteral("MUTATIONDATETIME_CUST")
                                                                : QStringLiteral("MUTATIONDATETIME"));
    const TDateTime stored = mutation->IsNull() ? TDateTime(0) : mutation->AsDateTime();
    if (page > 1 && details.FMutationDateTime) {
        const double tolerance =
            IVBsFDQuery->FieldByName(QStringLiteral("MUTDATETIMETOLMILISECS"))->AsFloat();
        details.FMutationDateTime->FText =
            EDIbulbDateTimeStr(EDIbulbUtcToLocal(TDateTime(stored.value + tolerance / 86400000.0)));
    }
    const QString line(68, QLatin1Char('='));
    memoLine(QString());
    memoLine(line);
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

namespace {

// A file written under a temporary name, renamed when the page's transaction
// has committed and removed when it has not.
struct TPendingFile
{
    QString temp, final;
    int logLine = -1; // its line in the page's log
};

// Removes the files still under their temporary names; their lines in the log say so.
struct TRemoveTemps
{
    std::vector<TPendingFile> &files;
    QStringList *log;
    ~TRemoveTemps()
    {
        for (const TPendingFile &f : files) {
            if (f.temp.isEmpty()) continue;
            QFile::remove(f.temp);
            if (log && f.logLine >= 0 && f.logLine < log->size())
                (*log)[f.logLine] = QStringLiteral("Koopbrief PDF bestand niet opgeslagen:");
        }
    }
};

// What an order's release leaves for the page's commit to make known.
struct TStoredOrder
{
    qint64 letterID = -1;
    QString orderID;
    int listID = -1;
    bool added = false;
    bool newList = false;
    int listYear = 0;
    bool buyer = false;
};

QString freeAttachmentName(const QString &agentName, const QString &orderID, const std::set<QString> &taken)
{
    const QString base = SanitizeFileName(orderID);
    for (int rev = 0;; ++rev) {
        const QString name =
            base + (rev == 0 ? QString() : QStringLiteral("_rev%1").arg(rev)) + QStringLiteral(".pdf");
        const QString path = OrderAttachmentsPath(agentName, name);
        if (!QFileInfo::exists(path) && !taken.count(path)) return path;
    }
}

} // namespace

// One page of orders in one transaction. Each order runs within a savepoint; what the
// released orders leave (files, counters, the agent party's time) counts once the page
// has committed.
struct TEDIbulbForm::TFetchPage
{
    explicit TFetchPage(TFbConnection &connection) : tr(connection) {}
    TFbTransaction tr;
    // The agent party's time of the role as the released orders leave it.
    TDateTime mutation{0};
    bool hasMutation = false;
    bool advanced = false;
    std::vector<TPendingFile> files;
    std::set<QString> taken; // final names of the page's files
    std::vector<TStoredOrder> stored;
    // Product codes and sizes in stock since the page began.
    std::set<std::pair<int, int>> stocked;
    std::map<int, QString> productNames; // PRODUCTNAAM by product code
    // A failed order whose savepoint could not be rolled back: the page must not commit.
    bool broken = false;
};

// Rolls a failing order back to its savepoint; a rollback that fails marks the page broken.
struct TOrderUndo
{
    TFbTransactionScope &scope;
    bool &broken;
    const int pending = std::uncaught_exceptions();
    ~TOrderUndo()
    {
        if (std::uncaught_exceptions() <= pending) return;
        try {
            scope.rollback();
        } catch (...) {
            broken = true;
        }
    }
};

int TEDIbulbForm::ProcessOrderPage(const std::vector<std::unique_ptr<OrderType>> &orders,
                                   const AgentPartyType *agent, TEDIbulbTransActionType role, int page)
{
    TFetchRun local;
    TFetchRun &run = m_run ? *m_run : local;
    const int n = int(orders.size());
    const QString roleText = EDIbulbRoleText(role);
    // The page's lines go to the log at once when it ends, stored or not.
    QStringList buffered;
    struct TFlush
    {
        TEDIbulbForm &f;
        QStringList &lines;
        ~TFlush()
        {
            f.m_memoBuffer = nullptr;
            if (!lines.isEmpty()) f.MemoInfo->appendPlainText(lines.join(QLatin1Char('\n')));
        }
    } flush{*this, buffered};
    m_memoBuffer = &buffered;
    memoLine(QString());
    if (n < 1)
        memoLine(QStringLiteral("Geen nieuwe %1 orders te verwerken").arg(roleText));
    else
        memoLine(QStringLiteral("Verwerken %1 %2 orders....").arg(n).arg(roleText));

    TFetchPage pg(m_trade->Connection());
    const TRemoveTemps removeTemps{pg.files, &buffered};
    const TField *stored = IVBsFDQuery->FieldByName(role == ttBUYER ? QStringLiteral("MUTATIONDATETIME_CUST")
                                                                    : QStringLiteral("MUTATIONDATETIME"));
    pg.hasMutation = !stored->IsNull();
    if (pg.hasMutation) pg.mutation = stored->AsDateTime();
    std::exception_ptr failure;
    if (n > 0) {
        TFbTransactionScope scope(pg.tr);
        for (int i = 0; i < n && !failure; ++i) {
            if (!orders[i]) continue;
            try {
                storeOrder(run, pg, *orders[i], agent, role, i + 1);
            } catch (...) {
                failure = std::current_exception(); // the orders released before it stay
            }
        }
        try {
            if (pg.broken) {
                scope.rollback();
                throw EQuivaneError(QStringLiteral("De mislukte order kon niet worden teruggedraaid."));
            }
            scope.commit();
        } catch (const std::exception &e) {
            // Nothing of the page lasts; its files go when it ends.
            memoLine(QString());
            memoLine(
                QStringLiteral("Pagina%1 niet opgeslagen, geen van de orders van deze pagina is bewaard.")
                    .arg(page, 3));
            if (!failure) throw;
            memoLine(QString::fromStdString(e.what()));
            std::rethrow_exception(failure);
        }
    }
    finishPage(run, pg);
    if (failure) std::rethrow_exception(failure);

    memoLine(QString());
    if (!pg.stored.empty()) {
        if (TSummaryRow *r = run.row(run.lastList)) ++(role == ttBUYER ? r->Pages_BUYER : r->Pages_SELLER);
        ++run.pages;
        run.orders += n;
        memoLine(QString::asprintf("Pagina%3d:%3d ", page, n) + roleText +
                 QStringLiteral(" orders verwerkt"));
    }
    return n;
}

// What the page's commit made lasting: the files under their own names, the counters of the
// summary, the fetched letters and the agent party's time.
void TEDIbulbForm::finishPage(TFetchRun &run, TFetchPage &pg)
{
    for (TPendingFile &f : pg.files) {
        if (QFile::rename(f.temp, f.final)) {
            f.temp.clear();
            continue;
        }
        // The letter is stored: its file stays, under the temporary name.
        memoLine(QStringLiteral(
                     "Waarschuwing: Koopbrief PDF bestand kon niet worden hernoemd naar %1, het staat in %2")
                     .arg(f.final, f.temp));
        f.temp.clear();
    }
    for (const TStoredOrder &o : pg.stored) {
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
        if (run.letterID == -1) LastGetKoopbrieven_KB_ID_array.push_back({o.letterID, o.orderID.left(15)});
    }
    if (pg.advanced) IVBsFDQuery->Refresh();
}

void TEDIbulbForm::storeOrder(TFetchRun &run, TFetchPage &pg, const OrderType &order,
                              const AgentPartyType *agent, TEDIbulbTransActionType role, int position)
{
    const QString roleText = EDIbulbRoleText(role);
    const int tt = role == ttBUYER ? 1 : 0;
    memoLine(QString());
    memoLine(QString(91, QLatin1Char('=')));
    memoLine(QStringLiteral("Order #%1").arg(position));

    TQuery &ivb = *IVBsFDQuery;
    const qint64 askedGLN = ivb.FieldByName(QStringLiteral("GLN"))->AsLargeInt();
    qint64 A = askedGLN;
    if (agent && agent->FPrimaryID) {
        bool ok = false;
        A = agent->FPrimaryID->FText.trimmed().toLongLong(&ok);
        if (!ok) throw EConvertError(QStringLiteral("'%1' is geen geldig GLN").arg(agent->FPrimaryID->FText));
        if (A != askedGLN)
            memoLine(QStringLiteral("Waarschuwing: bericht noemt IVB GLN %1, gevraagd aan GLN %2")
                         .arg(A)
                         .arg(askedGLN));
    }
    const QString orderID = textOf(order.FOrderID).trimmed();
    if (orderID.isEmpty()) throw EQuivaneError(QStringLiteral("Order zonder OrderID geweigerd."));
    if (orderID.size() > 15)
        throw EQuivaneError(
            QStringLiteral("Ordernummer %1 is langer dan 15 tekens, order geweigerd.").arg(orderID));
    QString refID;
    qint64 refGLN = 0;
    if (!order.FReferencedDocument.empty() && order.FReferencedDocument.front()) {
        const auto &id = order.FReferencedDocument.front()->FIssuerAssignedID;
        refID = textOf(id);
        if (refID.size() > 10)
            throw EQuivaneError(
                QStringLiteral("Referentie %1 is langer dan 10 tekens, order geweigerd.").arg(refID));
        if (id) refGLN = toInt64Def(id->FschemeDataURI, 0);
    }

    // Harvest year.
    int Y = -1;
    for (const auto &c : order.FTradingTerms)
        if (c && isType(*c, "E10") && hasValueText(*c)) {
            Y = toIntDef(valueText(*c), 0);
            break;
        }
    if (Y < 1)
        for (const auto &line : order.FOrderLine) {
            if (!line || !line->FProduct) continue;
            for (const auto &c : line->FProduct->FApplicableGoodsCharacteristics)
                if (c && isType(*c, "E10") && hasValueText(*c)) {
                    Y = toIntDef(valueText(*c), 0);
                    break;
                }
        }

    TFetchStatements &st = statements();
    TFbTransaction &tr = pg.tr;
    TFbTransactionScope scope(tr); // a savepoint within the page's transaction
    const TOrderUndo undo{scope, pg.broken};
    std::vector<TPendingFile> files;
    const TRemoveTemps removeTemps{files, m_memoBuffer};

    // Which letter.
    qint64 letterID = -1;
    int listID = -1;
    QString logName;
    int listYear = 0;
    bool newList = false;
    auto letterList = [&](qint64 id) {
        TSql q(st, tr,
               QStringLiteral("SELECT KB.ID_QVMASTER, QVM.SCHEDULE, QVM.OOGSTJAAR FROM KBRIEVEN KB "
                              "JOIN QUIVANEMASTER QVM ON (QVM.ID = KB.ID_QVMASTER) WHERE KB.ID=:ID"));
        q.run({{QStringLiteral("ID"), big(id)}});
        if (q.row()) {
            listID = q.value(0).toInt();
            logName = q.value(1).toString();
            listYear = q.value(2).toInt();
        }
        q.close();
    };
    if (run.letterID != -1) {
        // Only the asked letter itself: the same number and role.
        const QVariant id =
            selectOne(st, tr,
                      QStringLiteral("SELECT ID FROM KBRIEVEN WHERE ID=:ID AND KOOPBRIEFNR=:NR "
                                     "AND TRANSACTIONTYPE=:TT"),
                      {{QStringLiteral("ID"), big(run.letterID)},
                       {QStringLiteral("NR"), orderID},
                       {QStringLiteral("TT"), tt}});
        if (id.isValid()) letterID = id.toLongLong();
    }
    if (letterID < 0) {
        const QVariant id = selectOne(
            st, tr,
            QStringLiteral("SELECT FIRST 1 KB.ID FROM KBRIEVEN KB JOIN QUIVANEMASTER QVM ON (QVM.ID = "
                           "KB.ID_QVMASTER) WHERE KB.KOOPBRIEFNR=:NR AND KB.TRANSACTIONTYPE=:TT AND "
                           "KB.AGENTPARTY=:A AND QVM.OOGSTJAAR=:Y ORDER BY KB.ORDERDATETIME DESC, KB.ID"),
            {{QStringLiteral("NR"), orderID},
             {QStringLiteral("TT"), tt},
             {QStringLiteral("A"), big(A)},
             {QStringLiteral("Y"), Y}});
        if (id.isValid()) letterID = id.toLongLong();
    }
    if (letterID >= 0) {
        letterList(letterID);
    } else if (FindKBlistMethodComboBoxEx->currentIndex() == 1 && Y > 0) {
        TSql free(st, tr,
                  QStringLiteral("SELECT FIRST 1 QVM.ID, QVM.SCHEDULE FROM QUIVANEMASTER QVM\n"
                                 "WHERE (QVM.OOGSTJAAR=:OOGSTJAAR)\n"
                                 "AND (NOT EXISTS(SELECT ID FROM KBRIEVEN KB\n"
                                 "                          WHERE (KB.ID_QVMASTER=QVM.ID)\n"
                                 "                            AND (KB.TRANSACTIONTYPE=:TRANSACTIONTYPE)\n"
                                 "                            AND (KB.AGENTPARTY=:AGENTPARTY)\n"
                                 "                            AND (KB.KOOPBRIEFNR=:KOOPBRIEFNR)))\n"
                                 "ORDER BY QVM.ID"));
        free.run({{QStringLiteral("OOGSTJAAR"), Y},
                  {QStringLiteral("TRANSACTIONTYPE"), tt},
                  {QStringLiteral("AGENTPARTY"), big(A)},
                  {QStringLiteral("KOOPBRIEFNR"), orderID}});
        if (free.row()) {
            listID = free.value(0).toInt();
            logName = free.value(1).toString();
            listYear = Y;
            free.close();
        } else if (selectOne(st, tr,
                             QStringLiteral("SELECT FIRST 1 QVM.ID FROM QUIVANEMASTER QVM WHERE "
                                            "(QVM.OOGSTJAAR=:OOGSTJAAR)"),
                             {{QStringLiteral("OOGSTJAAR"), Y}})
                       .isValid()) {
            const QVariant id = selectOne(
                st, tr,
                QStringLiteral("SELECT FIRST 1 ID FROM KBRIEVEN WHERE KOOPBRIEFNR=:NR "
                               "AND TRANSACTIONTYPE=:TT AND AGENTPARTY=:A ORDER BY "
                               "ORDERDATETIME DESC, ID"),
                {{QStringLiteral("NR"), orderID}, {QStringLiteral("TT"), tt}, {QStringLiteral("A"), big(A)}});
            if (!id.isValid())
                throw EQuivaneError(
                    QStringLiteral("Cannot determine where to add the Koopbrief. Contact Holmarune."));
            letterID = id.toLongLong();
            letterList(letterID);
            memoLine(QString());
            memoLine(
                QStringLiteral("Waarschuwing: %1 Koopbrief %2 met oogstjaar: %3 verwerkt in lijst %4 met "
                               "afwijkend oogstjaar %5")
                    .arg(roleText, orderID)
                    .arg(Y)
                    .arg(logName)
                    .arg(listYear));
            memoLine(QString());
        } else {
            TSql ins(st, tr,
                     QStringLiteral("INSERT INTO QUIVANEMASTER (SCHEDULE, OOGSTJAAR)\n"
                                    " VALUES ('Lijst '||:OOGSTJAAR , :OOGSTJAAR)\n"
                                    "RETURNING ID, SCHEDULE"));
            ins.run({{QStringLiteral("OOGSTJAAR"), Y}});
            listID = ins.value(0).toInt();
            const QString name = ins.value(1).toString();
            listYear = Y;
            newList = true;
            logName = QStringLiteral("Nieuwe lijst: \"") + name + QLatin1Char('"');
            memoLine(QString());
            memoLine(
                QStringLiteral("Nieuwe lijst \"%1\" voor oogstjaar %2 toegevoegd !!!!").arg(name).arg(Y));
            memoLine(QString());
        }
    } else {
        listID = run.currentList;
        TSql q(st, tr, QStringLiteral("SELECT SCHEDULE, OOGSTJAAR FROM QUIVANEMASTER WHERE ID=:ID"));
        q.run({{QStringLiteral("ID"), listID}});
        if (!q.row())
            throw EQuivaneError(
                QStringLiteral("Cannot determine where to add the Koopbrief. Contact Holmarune."));
        logName = q.value(0).toString();
        listYear = q.value(1).toInt();
        q.close();
        const QVariant id =
            selectOne(st, tr,
                      QStringLiteral("SELECT FIRST 1 ID FROM KBRIEVEN WHERE KOOPBRIEFNR=:NR AND "
                                     "TRANSACTIONTYPE=:TT AND AGENTPARTY=:A AND "
                                     "ID_QVMASTER=:L ORDER BY ID"),
                      {{QStringLiteral("NR"), orderID},
                       {QStringLiteral("TT"), tt},
                       {QStringLiteral("A"), big(A)},
                       {QStringLiteral("L"), listID}});
        if (id.isValid()) letterID = id.toLongLong();
    }

    const bool added = letterID < 0;
    QString oldStatus;
    TValues kb; // the letter's columns, written at once
    if (added) {
        const TDateTime orderTime =
            order.FOrderDateTime ? EDIbulbStrToDateTime(order.FOrderDateTime->FText, false) : Now();
        // The trade module's defaults of a new letter.
        kb = {{QStringLiteral("ID_QVMASTER"), listID},
              {QStringLiteral("KOOPBRIEFNR"), orderID},
              {QStringLiteral("ORDERDATETIME"), dt(orderTime)},
              {QStringLiteral("TRANSACTIONTYPE"), tt},
              {QStringLiteral("VAKHEFFINGPERC"), 0},
              {QStringLiteral("UITEIGENP_AREAUNIT"), 2}};
        memoLine(QStringLiteral("Toevoegen nieuwe koopbrief: ") + orderID + QStringLiteral(" in lijst: ") +
                 logName + QStringLiteral(" met oogstjaar: ") + QString::number(Y));
    } else {
        oldStatus = selectOne(st, tr, QStringLiteral("SELECT STATUS FROM KBRIEVEN WHERE ID=:ID"),
                              {{QStringLiteral("ID"), big(letterID)}})
                        .toString();
        memoLine(QStringLiteral("Wijzigen of overschijven  koopbrief: ") + orderID +
                 QStringLiteral(" uit lijst: ") + logName + QStringLiteral(" met oogstjaar: ") +
                 QString::number(listYear));
    }

    // Header columns.
    TDateTime mutation(0);
    bool hasMutation = false;
    if (order.FMutationDateTime && !order.FMutationDateTime->FText.trimmed().isEmpty()) {
        mutation = EDIbulbStrToDateTime(order.FMutationDateTime->FText, true);
        hasMutation = true;
        kb.emplace_back(QStringLiteral("MUTDATETIME"), dt(mutation));
        memoLine(QStringLiteral("UTC Mutatie datum/tijd: ") + DateTimeToStr(mutation));
    } else {
        memoLine(QStringLiteral("Waarschuwing: geen Mutatie datum/tijd in bericht !!!!"));
    }
    kb.emplace_back(QStringLiteral("MSGDATETIME"), dt(Now()));
    kb.emplace_back(QStringLiteral("AGENTPARTY"), big(A));
    if (agent && !agent->FAdditionalID.empty() && agent->FAdditionalID.front()) {
        const qint64 rep = toInt64Def(agent->FAdditionalID.front()->FText, -1);
        if (rep > 0) kb.emplace_back(QStringLiteral("AGENTPARTYREP"), big(rep));
    }
    const int docStatus = toIntDef(textOf(order.FDocumentStatus), 9);
    kb.emplace_back(QStringLiteral("DOCSTATUS"), docStatus);
    kb.emplace_back(QStringLiteral("STATUS"),
                    TAflevDMod::NewStatusStr(oldStatus,
                                             docStatus == 3   ? svEKBreceiveddeleted
                                             : docStatus == 5 ? svEKBreceivedreplaced
                                                              : svEKBreceivedoriginal,
                                             true));
    memoLine(QStringLiteral("Document status: ") + QString::number(docStatus));
    kb.emplace_back(QStringLiteral("DOCUMENTTYPE"), textOf(order.FDocumentType).left(3));
    if (!order.FReferencedDocument.empty()) {
        kb.emplace_back(QStringLiteral("REFDOCID"), refID);
        kb.emplace_back(QStringLiteral("REFDOCGLN"), big(refGLN));
    }
    auto party = [&](const auto *p, const char *col, const char *alt, const char *rep,
                     const QString &repLine) {
        if (!p) return;
        kb.emplace_back(QLatin1String(col), big(toInt64Def(textOf(p->FPrimaryID), 0)));
        const QString name = p->FName_ ? StripCDATA(p->FName_->FText) : QString();
        kb.emplace_back(QLatin1String(alt), name.trimmed().isEmpty() ? QString() : name.left(70));
        if (!p->FAdditionalID.empty() && p->FAdditionalID.front()) {
            bool ok = false;
            const qint64 r = p->FAdditionalID.front()->FText.trimmed().toLongLong(&ok);
            if (!ok)
                throw EConvertError(
                    QStringLiteral("'%1' is geen geldig getal").arg(p->FAdditionalID.front()->FText));
            kb.emplace_back(QLatin1String(rep), big(r));
            // The name of the representative now set (the company code list's name, if known).
            const QVariant repName =
                selectOne(st, tr, QStringLiteral("SELECT COMPANY_NAME FROM EANCOMNRS WHERE EAN=:EAN"),
                          {{QStringLiteral("EAN"), big(r)}});
            memoLine(repLine + repName.toString());
        }
    };
    party(order.FSellerParty.get(), "SELLER", "SELLERALTNAME", "SELLERREP",
          QStringLiteral("Vertegenwoordiger: "));
    party(order.FBuyerParty.get(), "BUYER", "BUYERALTNAME", "BUYERREP",
          QStringLiteral("Vertegenwoordiger koper: "));
    for (const auto &a : order.FAllowanceOrCharge) {
        if (!a) continue;
        const QString id = textOf(a->FID);
        const QString pct = a->FCalculationPercent ? a->FCalculationPercent->DecimalString() : QString();
        const QString amount = decimalText(a->FBasisAmount);
        const bool hasPct = bool(a->FCalculationPercent),
                   hasAmount = a->FBasisAmount && a->FBasisAmount->FText;
        if (id == QLatin1String("005") || id == QLatin1String("006")) {
            const bool buy = id == QLatin1String("005");
            if (hasPct)
                kb.emplace_back(buy ? QStringLiteral("PROVISIEPERCBUY") : QStringLiteral("PROVISIEPERCSELL"),
                                toFloat(pct, "percentage"));
            if (hasAmount)
                kb.emplace_back(buy ? QStringLiteral("PROVISIEBASISBUY")
                                    : QStringLiteral("PROVISIEBASISSELL"),
                                toFloat(amount, "bedrag"));
        } else if ((id == QLatin1String("001") || id == QLatin1String("002")) && hasPct) {
            kb.emplace_back(id == QLatin1String("001") ? QStringLiteral("TRANSHEFBUY")
                                                       : QStringLiteral("TRANSHEFSELL"),
                            toFloat(pct, "percentage"));
        }
    }
    int levDateType = -1;
    for (const auto &c : order.FTradingTerms) {
        if (!c || !hasValueText(*c)) continue;
        if (isType(*c, "E10"))
            Y = toIntDef(valueText(*c), 0);
        else if (isType(*c, "E11"))
            levDateType = toIntDef(valueText(*c), 0);
    }
    if (levDateType >= 0) kb.emplace_back(QStringLiteral("LEVDATETYPE"), levDateType);
    if (added) {
        letterID = insertRow(st, tr, QStringLiteral("KBRIEVEN"), kb);
        if (levDateType < 0) levDateType = 0; // a new letter has none
    } else {
        updateRow(st, tr, QStringLiteral("KBRIEVEN"), letterID, lastWins(kb));
        if (levDateType < 0)
            levDateType = selectOne(st, tr, QStringLiteral("SELECT LEVDATETYPE FROM KBRIEVEN WHERE ID=:ID"),
                                    {{QStringLiteral("ID"), big(letterID)}})
                              .toInt();
    }

    // Letter conditions (a new letter has none yet).
    if (!added)
        TSql(st, tr, QStringLiteral("DELETE FROM KB_CONDITIES WHERE ID_KOOPBRIEF=:ID_KOOPBRIEF"))
            .run({{QStringLiteral("ID_KOOPBRIEF"), big(letterID)}});
    {
        std::vector<int> codes;
        addCodes(order.FTradingTerms, codes);
        TSql ins(st, tr, QStringLiteral("INSERT INTO KB_CONDITIES (ID_KOOPBRIEF, CODE) VALUES (:K, :C)"));
        for (int code : codes)
            ins.run({{QStringLiteral("K"), big(letterID)}, {QStringLiteral("C"), code}});
    }

    // Lines.
    memoLine(QString(91, QLatin1Char('=')));
    memoLine(QStringLiteral("Aantal orderregels koopbrief: %1").arg(order.FOrderLine.size()));
    const bool autoStock = Settings().ReadBool(QStringLiteral("AutoAddVoorraadAndSize"), true);
    std::set<std::pair<int, int>> stockedNow;
    std::set<int> newLotNumbers;
    for (const auto &linePtr : order.FOrderLine) {
        if (!linePtr) continue;
        const OrderLineType &line = *linePtr;
        if (!line.FOrderLineID) throw EQuivaneError(QStringLiteral("Orderregel zonder OrderLineID."));
        if (!line.FProduct) throw EQuivaneError(QStringLiteral("Orderregel zonder product."));
        const QString lineID = line.FOrderLineID->FText;
        const int nr = toInt(lineID, "OrderLineID");
        if (nr < -32768 || nr > 32767)
            throw EQuivaneError(
                QStringLiteral("Orderregel #%1 buiten het bereik van het partijnummer.").arg(lineID));
        memoLine(QString());
        qint64 lotID = -1;
        bool newLot = false;
        TValues lot; // the lot's columns, written at once
        {
            // A new letter has only the lots this order gave it.
            const QVariant id =
                added && !newLotNumbers.count(nr)
                    ? QVariant()
                    : selectOne(st, tr,
                                QStringLiteral("SELECT ID FROM KBPARTIJEN WHERE ID_KOOPBRIEF=:K AND "
                                               "KBPARTIJNR=:N"),
                                {{QStringLiteral("K"), big(letterID)}, {QStringLiteral("N"), nr}});
            if (id.isValid()) {
                lotID = id.toLongLong();
                memoLine(QStringLiteral("Orderregel #") + lineID +
                         QStringLiteral("  (wijzigen of overschijven)"));
            } else {
                // The trade module's default payment condition of the agent party.
                const int payCond = m_trade->Routines.IVB_standard_PayCondIndex
                                        ? m_trade->Routines.IVB_standard_PayCondIndex(A)
                                        : 0;
                lot = {{QStringLiteral("ID_KOOPBRIEF"), big(letterID)},
                       {QStringLiteral("KBPARTIJNR"), nr},
                       {QStringLiteral("PAYCONDINDEX"), payCond}};
                newLot = true;
                memoLine(QStringLiteral("Orderregel #") + lineID + QStringLiteral("  (toevoegen)"));
            }
        }
        if (line.FMutationDateTime && !line.FMutationDateTime->FText.trimmed().isEmpty())
            lot.emplace_back(QStringLiteral("MUTDATETIME"),
                             dt(EDIbulbStrToDateTime(line.FMutationDateTime->FText, true)));
        const int lineStatus = toIntDef(textOf(line.FDocumentStatus), 9);
        lot.emplace_back(QStringLiteral("PARTIJDOCSTATUS"), lineStatus);
        memoLine(QStringLiteral("Orderregel status: %1").arg(lineStatus));
        if (line.FSupplierParty)
            lot.emplace_back(QStringLiteral("SUPPLIER_VOORK"),
                             big(toInt64Def(textOf(line.FSupplierParty->FPrimaryID), 0)));
        if (!line.FFreeText.empty() && line.FFreeText.front())
            memoLine(QStringLiteral("Opm orderregel: ") + StripCDATA(line.FFreeText.front()->FText));
        if (!newLot) {
            TSql(st, tr, QStringLiteral("DELETE FROM KBP_CONDITIES WHERE ID_KBPARTIJEN=:ID_KBPARTIJEN"))
                .run({{QStringLiteral("ID_KBPARTIJEN"), big(lotID)}});
            TSql(st, tr, QStringLiteral("DELETE FROM KBP_PAYCONDITIES WHERE ID_KBPARTIJEN=:ID_KBPARTIJEN"))
                .run({{QStringLiteral("ID_KBPARTIJEN"), big(lotID)}});
        }

        const ProductType2 &product = *line.FProduct;
        const int productCode = toInt(textOf(product.FIndustryAssignedID), "productcode");
        lot.emplace_back(QStringLiteral("PRODUCTCODE"), productCode);
        const QString descr =
            product.FDescriptionText ? StripCDATA(product.FDescriptionText->FText) : QString();
        if (!descr.trimmed().isEmpty()) {
            lot.emplace_back(QStringLiteral("ARTIKELOMSCHR"), descr.left(70));
            memoLine(QStringLiteral("Productomschr. vlgns order: ") + descr);
        } else {
            lot.emplace_back(QStringLiteral("ARTIKELOMSCHR"), QVariant());
        }
        auto named = pg.productNames.find(productCode);
        if (named == pg.productNames.end())
            named =
                pg.productNames
                    .emplace(
                        productCode,
                        selectOne(st, tr,
                                  QStringLiteral("SELECT PRODUCTNAAM FROM PRODUCTCODES WHERE PRODUCTCODE=:P"),
                                  {{QStringLiteral("P"), productCode}})
                            .toString())
                    .first;
        const QString &productName = named->second;
        memoLine(QStringLiteral("Productcode en naam: %1  ").arg(productCode) + productName);
        QString opm, condvar;
        int lotYear = Y;
        QVariant sizeCode =
            newLot ? QVariant()
                   : selectOne(st, tr, QStringLiteral("SELECT SIZECODE FROM KBPARTIJEN WHERE ID=:ID"),
                               {{QStringLiteral("ID"), big(lotID)}});
        bool yearSet = Y >= 0;
        for (const auto &c : product.FApplicableGoodsCharacteristics) {
            if (!c) continue;
            auto texts = [&](QString &to) {
                for (const auto &t : c->FValueText)
                    if (t) to += StripCDATA(t->FText) + QStringLiteral("\r\n");
            };
            if (isType(*c, "E02")) {
                sizeCode = toIntDef(valueCode(*c), 0);
            } else if (isType(*c, "E10")) {
                if (hasValueText(*c)) {
                    lotYear = toIntDef(valueText(*c), 0);
                    yearSet = true;
                }
            } else if (isType(*c, "E09")) {
                if (hasValueText(*c))
                    lot.emplace_back(QStringLiteral("BEWAARTEMPERATUUR"), toFloatDef(valueText(*c), 0));
            } else if (isType(*c, "TXT")) {
                texts(opm);
            } else if (isType(*c, "E03") && valueCode(*c) == QLatin1String("TXT")) {
                if (!c->FDescriptionText.empty() && c->FDescriptionText.front() &&
                    c->FDescriptionText.front()->FText == QLatin1String("Voorwaarden")) {
                    texts(opm);
                } else {
                    condvar += QStringLiteral("- ");
                    texts(condvar);
                }
            }
        }
        if (yearSet) lot.emplace_back(QStringLiteral("OOGSTJAAR"), lotYear);
        memoLine(QStringLiteral("Aantal goods characteristics condities: %1")
                     .arg(product.FApplicableGoodsCharacteristics.size()));
        std::vector<int> lotCodes;
        addCodes(product.FApplicableGoodsCharacteristics, lotCodes);
        if (std::find(lotCodes.begin(), lotCodes.end(), 1294) != lotCodes.end() && !sizeCode.isValid())
            sizeCode = 0;
        lot.emplace_back(QStringLiteral("SIZECODE"), sizeCode);

        // Quantity and price.
        const QString qtyText = line.FQuantity ? decimalText(line.FQuantity) : QString();
        const double qty = line.FQuantity ? toFloat(qtyText, "aantal") : 0.0;
        const int unit = toIntDef(line.FQuantity ? line.FQuantity->FunitCode : QString(), 11);
        const double sold = unit == 18 ? qty * 1000 : unit == 19 ? qty * 100 : qty;
        lot.emplace_back(QStringLiteral("SELLUNITQTY"), qty);
        lot.emplace_back(QStringLiteral("SELLUNITCODE"), unit);
        lot.emplace_back(QStringLiteral("QTYVERKOCHT"), sold);
        lot.emplace_back(QStringLiteral("QTYUNIT"), unit == 6 ? 0 : 1);
        memoLine(QStringLiteral("Aantal eenheden: ") + qtyText);
        memoLine(QStringLiteral("Stuks          : ") + QString::number(sold));
        const QString priceText = line.FPrice ? decimalText(line.FPrice->FChargeAmount) : QString();
        const QString priceUnitText =
            line.FPrice && line.FPrice->FBasisQuantity ? line.FPrice->FBasisQuantity->FunitCode : QString();
        if (!priceText.isEmpty())
            lot.emplace_back(QStringLiteral("SELLUNITPRICE"),
                             std::round(toFloat(priceText, "prijs") * 10000) / 10000);
        lot.emplace_back(QStringLiteral("PRICEUNITCODE"), toIntDef(priceUnitText, 11));
        memoLine(QStringLiteral("Prijs  : ") + priceText);
        memoLine(QStringLiteral("Eenheid code: ") + priceUnitText);
        memoLine(QStringLiteral("Aantal Payment term condities: %1").arg(line.FPaymentTerms.size()));
        QString paySchedule;
        std::vector<int> payCodes;
        for (const auto &pt : line.FPaymentTerms) {
            if (!pt) continue;
            const bool date102 = pt->FPaymentDate && !pt->FPaymentDate->FText.isEmpty() &&
                                 pt->FPaymentDate->Fformat == QLatin1String("102");
            for (const auto &c : pt->FCharacteristic) {
                if (!c || !isType(*c, "E13")) continue;
                if (valueCode(*c) == QLatin1String("TXT")) {
                    condvar.clear();
                    for (const auto &t : c->FValueText)
                        if (t) condvar += t->FText;
                } else if (valueCode(*c) == QLatin1String("MEAS")) {
                    if (!c->FValueMeasure.empty() && c->FValueMeasure.front())
                        paySchedule += decimalText(c->FValueMeasure.front()) + QLatin1Char('%');
                    if (date102)
                        paySchedule += QStringLiteral(" op/voor ") +
                                       DateToStr(dateOf(pt->FPaymentDate->FText)) + QStringLiteral("\r\n");
                }
                const int code = toIntDef(valueCode(*c), 0);
                if (code > 0) payCodes.push_back(code);
            }
            if (pt->FPaymentDate && !pt->FPaymentDate->FText.isEmpty()) {
                if (pt->FPaymentDate->Fformat == QLatin1String("102"))
                    lot.emplace_back(QStringLiteral("VALUTADATE"), dt(dateOf(pt->FPaymentDate->FText)));
                else if (pt->FPaymentDate->Fformat == QLatin1String("804"))
                    lot.emplace_back(QStringLiteral("PAYDAYSAFTERDEL"), toIntDef(pt->FPaymentDate->FText, 0));
            }
        }
        lot.emplace_back(QStringLiteral("PAYSCHEDULE"), paySchedule.left(1000));
        lot.emplace_back(QStringLiteral("OPM"), opm.left(2000));
        lot.emplace_back(QStringLiteral("CONDVAR"), condvar);
        memoLine(QStringLiteral("Aantal Trading term condities: %1").arg(line.FTradingTerms.size()));
        addCodes(line.FTradingTerms, lotCodes);

        // Delivery.
        int levType = levDateType;
        for (const auto &d : line.FDeliveryTerms) {
            if (!d) continue;
            if (!d->FCharacteristic.empty() && d->FCharacteristic.front() &&
                isType(*d->FCharacteristic.front(), "E11") && d->FCharacteristic.front()->FValueCode)
                levType = toIntDef(valueCode(*d->FCharacteristic.front()), 0);
            if (d->FDeliveryDate && d->FDeliveryDate->FText.size() > 7) {
                const QString text = d->FDeliveryDate->FText.trimmed();
                const bool period = d->FDeliveryDate->Fformat == QLatin1String("718");
                if (period && text.size() == 24) {
                    lot.emplace_back(QStringLiteral("LEVDATETIME"), dt(dateOf(text.left(12))));
                    lot.emplace_back(QStringLiteral("LEVDATETIME2"), dt(dateOf(text.mid(12, 12))));
                } else {
                    lot.emplace_back(QStringLiteral("LEVDATETIME"), dt(dateOf(text.left(8))));
                    if (period && text.size() == 16)
                        lot.emplace_back(QStringLiteral("LEVDATETIME2"), dt(dateOf(text.mid(8, 8))));
                }
                if (levType < 1) levType = period ? 4 : 2;
            }
            if (d->FPacking) {
                if (d->FPacking->FPackage_)
                    lot.emplace_back(QStringLiteral("FUSTCODEVOORKEUR"),
                                     toIntDef(textOf(d->FPacking->FPackage_->FTypeCode), 0));
                if (d->FPacking->FPackageQuantity)
                    lot.emplace_back(QStringLiteral("QTYPERFUSTVOORK"),
                                     toFloatDef(decimalText(d->FPacking->FPackageQuantity), 0));
            }
        }
        lot.emplace_back(QStringLiteral("LEVDATETIMETYPE"), levType);
        // Later writes of a column win.
        if (newLot) {
            lotID = insertRow(st, tr, QStringLiteral("KBPARTIJEN"), lot);
            newLotNumbers.insert(nr);
        } else {
            updateRow(st, tr, QStringLiteral("KBPARTIJEN"), lotID, lastWins(lot));
        }
        {
            TSql ins(st, tr,
                     QStringLiteral("INSERT INTO KBP_CONDITIES (ID_KBPARTIJEN, CODE) VALUES (:L, :C)"));
            for (int code : lotCodes)
                ins.run({{QStringLiteral("L"), big(lotID)}, {QStringLiteral("C"), code}});
            TSql pay(st, tr,
                     QStringLiteral("INSERT INTO KBP_PAYCONDITIES (ID_KBPARTIJEN, CODE) VALUES (:L, :C)"));
            for (int code : payCodes)
                pay.run({{QStringLiteral("L"), big(lotID)}, {QStringLiteral("C"), code}});
        }

        // Stock.
        const std::pair<int, int> stock{productCode, sizeCode.isValid() ? sizeCode.toInt() : 0};
        if (autoStock && (pg.stocked.count(stock) || stockedNow.count(stock))) {
            memoLine(QString());
            memoLine(QString());
        } else if (autoStock) {
            stockedNow.insert(stock);
            memoLine(QString());
            TSql pc(st, tr,
                    QStringLiteral(
                        "SELECT GESLACHT, PRODUCTNAAM FROM PRODUCTCODES WHERE PRODUCTCODE=:PRODUCTCODE"));
            pc.run({{QStringLiteral("PRODUCTCODE"), productCode}});
            const QString genus = pc.row() ? pc.value(0).toString() : QString();
            const QString name = pc.row() ? pc.value(1).toString() : QString();
            pc.close();
            if (selectOne(st, tr,
                          QStringLiteral("SELECT COUNT(*) FROM CDATA WHERE BOLPRODUCTCODE=:BOLPRODUCTCODE"),
                          {{QStringLiteral("BOLPRODUCTCODE"), productCode}})
                    .toInt() == 0) {
                TSql(st, tr,
                     QStringLiteral(
                         "INSERT INTO CDATA (BOLPRODUCTCODE, \"Hoofdgroep\", \"ProductType\", ACTIVE) "
                         "VALUES (:P, :H, :T, 1)"))
                    .run({{QStringLiteral("P"), productCode},
                          {QStringLiteral("H"), GeslachtToHoofdgroep(genus)},
                          {QStringLiteral("T"), GeslachtToProductType(genus)}});
                memoLine(QStringLiteral("Cultivar %1 met productcode %2 toegevoegd aan voorraad.")
                             .arg(name)
                             .arg(productCode));
            }
            const int size = sizeCode.isValid() ? sizeCode.toInt() : 0;
            std::vector<std::pair<qint64, QString>> cultivars;
            {
                TSql cd(
                    st, tr,
                    QStringLiteral("SELECT ID, \"Source\" FROM CDATA WHERE BOLPRODUCTCODE=:P ORDER BY ID"));
                for (cd.run({{QStringLiteral("P"), productCode}}); cd.row(); cd.next())
                    cultivars.emplace_back(cd.value(0).toLongLong(), cd.value(1).toString());
            }
            TSql up(st, tr,
                    QStringLiteral("UPDATE OR INSERT INTO CSIZES (IDCDATA, SIZECODE)\n"
                                   "VALUES (:IDCDATA, :SIZECODE)\n"
                                   "MATCHING (IDCDATA, SIZECODE)\n"
                                   "RETURNING OLD.SIZECODE, NEW.SIZECODE"));
            for (const auto &[cid, source] : cultivars) {
                up.run({{QStringLiteral("IDCDATA"), big(cid)}, {QStringLiteral("SIZECODE"), size}});
                const QVariant old = up.value(0);
                if (!old.isValid() || old.toInt() == 0) {
                    const QString sizeName =
                        selectOne(st, tr,
                                  QStringLiteral("SELECT SIZENAME FROM SIZES WHERE SIZECODE=:SIZECODE"),
                                  {{QStringLiteral("SIZECODE"), size}})
                            .toString();
                    memoLine(QStringLiteral("Maat %1 (code %2) toegevoegd aan voorraad van cultivar %3 met "
                                            "productcode %4, partij/herkomst: %5.")
                                 .arg(sizeName)
                                 .arg(size)
                                 .arg(name)
                                 .arg(productCode)
                                 .arg(source));
                }
            }
            memoLine(QString());
        }
    }

    // The agent party's mutation time moves forward only.
    const QString mutationColumn =
        role == ttBUYER ? QStringLiteral("MUTATIONDATETIME_CUST") : QStringLiteral("MUTATIONDATETIME");
    bool advanced = false;
    if (hasMutation && (!pg.hasMutation || mutation.value > pg.mutation.value + 1e-9)) {
        TSql(st, tr, QStringLiteral("UPDATE IVBS SET %1=:T WHERE ID=:ID").arg(mutationColumn))
            .run({{QStringLiteral("T"), dt(mutation)},
                  {QStringLiteral("ID"), ivb.FieldByName(QStringLiteral("ID"))->AsInteger()}});
        advanced = true;
        memoLine(QStringLiteral("UTC Mutatie datum/tijd van: ") +
                 ivb.FieldByName(QStringLiteral("DISPLAYNAME"))->AsString() +
                 QStringLiteral(" opgehoogd naar: ") + DateTimeToStr(mutation));
    }

    // Attachments, written under temporary names until the commit.
    const QString agentName = ivb.FieldByName(QStringLiteral("DISPLAYNAME"))->AsString();
    std::set<QString> taken = pg.taken;
    bool first = true;
    for (const auto &doc : order.FOrderDocument) {
        if (!doc) continue;
        for (const auto &file : doc->FAttachedBinaryFile) {
            if (!file) continue;
            const QString path = freeAttachmentName(agentName, orderID, taken);
            QDir().mkpath(QFileInfo(path).absolutePath());
            taken.insert(path);
            files.push_back(
                {path + QStringLiteral(".tmp"), path, m_memoBuffer ? int(m_memoBuffer->size()) : -1});
            BytesToFile(file->FIncludedBinaryObject ? file->FIncludedBinaryObject->FText : QByteArray(),
                        files.back().temp);
            memoLine(QStringLiteral("Koopbrief PDF bestand opgeslagen in:"));
            memoLine(path);
            if (first)
                updateRow(st, tr, QStringLiteral("KBRIEVEN"), letterID,
                          {{QStringLiteral("PDF_FILENAME"), QFileInfo(path).fileName().left(50)}});
            first = false;
        }
    }

    scope.commit();
    // Released: the page's commit makes it last.
    pg.stocked.insert(stockedNow.begin(), stockedNow.end());
    pg.taken = std::move(taken);
    pg.files.insert(pg.files.end(), files.begin(), files.end());
    files.clear();
    if (advanced) {
        pg.mutation = mutation;
        pg.hasMutation = pg.advanced = true;
    }
    pg.stored.push_back({letterID, orderID, listID, added, newList, listYear, role == ttBUYER});
}

namespace {

class TKoopbriefFetchHookOwner : public QObject
{
public:
    TKoopbriefFetchHookOwner()
    {
        KoopbriefFetchHook() = [](qint64 agent, int list, const QString &number, bool buyer,
                                  qint64 letterID) {
            if (!EDIbulbForm) return;
            TEDIbulbForm second(EDIbulbForm->Links());
            second.PageControl1->setCurrentWidget(second.InfoTabSheet);
            second.show();
            second.setEnabled(false);
            second.GetKoopBrieven(agent, list, number, buyer ? ttBUYER : ttSELLER, letterID);
        };
    }
    ~TKoopbriefFetchHookOwner() override { KoopbriefFetchHook() = nullptr; }
};

} // namespace

std::unique_ptr<QObject> InstallKoopbriefFetchHook()
{
    return std::make_unique<TKoopbriefFetchHookOwner>();
}
