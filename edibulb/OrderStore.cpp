// Storing one fetched order: the letter's header, its conditions, the lots
// with their conditions and payment conditions, the stock records and the
// attached PDFs, all within one savepoint of the caller's transaction.
#include "edibulb/OrderStore.h"

#include "bindings/edibulb/EDIbulbTypes.h"
#include "core/QVutilUnit.h"
#include "cultivars/BROEIDm.h"
#include "edibulb/EDIbulbTexts.h"
#include "edibulb/ExchangeLog.h"
#include "edibulb/FetchStatements.h"
#include "platform/base/Errors.h"
#include "platform/fb/FbTransactionScope.h"
#include "platform/format/ConvertError.h"
#include "trade/AflevDM.h"
#include "trade/NewRecordDefaults.h"
#include "trade/OrderAttachments.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <exception>

namespace {

// An absent element and an empty one both read as an empty string, so callers need no null test of
// their own.
template <class P> QString textOf(const P &p)
{
    return p ? p->FText : QString();
}

// Empty when the element or the number in it is absent. The strict toFloat then refuses it and
// toFloatDef turns it into its default.
template <class P> QString decimalText(const P &p)
{
    return p && p->FText ? p->FText->DecimalString() : QString();
}

// For values an order cannot do without: text that is no whole number throws, which fails the
// order. The name passed in what ends up in the message.
int toInt(const QString &text, const char *what)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    if (!ok)
        throw EConvertError(QStringLiteral("'%1' is geen geldig getal (%2)").arg(text, QLatin1String(what)));
    return v;
}

// For values with a usable default: empty or unreadable text gives def instead of failing the
// order.
int toIntDef(const QString &text, int def)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    return ok ? v : def;
}

// The same for 64 bits, which a GLN of 13 digits needs.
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
    // Reads in the C locale, so the user's regional settings play no part. "12,5" gives 12.5,
    // while "1.234,50" ends up with two points and is refused.
    const double v = CommaToPoint(text.trimmed()).toDouble(&ok);
    if (!ok)
        throw EConvertError(QStringLiteral("'%1' is geen geldig getal (%2)").arg(text, QLatin1String(what)));
    return v;
}

// The lenient form, for side values such as the storage temperature and the package quantity.
double toFloatDef(const QString &text, double def)
{
    bool ok = false;
    const double v = CommaToPoint(text.trimmed()).toDouble(&ok);
    return ok ? v : def;
}

// "YYYYMMDD", or "YYYYMMDDHHMM" with hours and minutes.
TDateTime dateOf(const QString &text)
{
    // "202403151430" gives 15 March 2024 14:30. With 8 to 11 characters just the day is read and
    // the rest is ignored; fewer than 8, or a day that does not exist, throws.
    const QDate d = QDate::fromString(text.left(8), QStringLiteral("yyyyMMdd"));
    if (text.size() < 8 || !d.isValid())
        throw EConvertError(QStringLiteral("'%1' is geen geldige datum").arg(text));
    if (text.size() < 12) return TDateTime::fromQDate(d);
    const QTime t = QTime::fromString(text.mid(8, 4), QStringLiteral("HHmm"));
    if (!t.isValid()) throw EConvertError(QStringLiteral("'%1' is geen geldige tijd").arg(text));
    return TDateTime::fromQDateTime(QDateTime(d, t));
}

// Looks at the first type code only; a characteristic without one is of no type.
bool isType(const CharacteristicType &c, const char *type)
{
    return !c.FTypeCode.empty() && c.FTypeCode.front() && c.FTypeCode.front()->FText == QLatin1String(type);
}

bool hasValueText(const CharacteristicType &c)
{
    return !c.FValueText.empty() && c.FValueText.front();
}

// The first text only; the places that need all texts walk FValueText themselves.
QString valueText(const CharacteristicType &c)
{
    return hasValueText(c) ? c.FValueText.front()->FText : QString();
}

QString valueCode(const CharacteristicType &c)
{
    return textOf(c.FValueCode);
}

// Condition codes of E03 characteristics: integers above 0, each once.
void addCodes(const TradingTerms2 &terms, std::vector<int> &codes)
{
    // The caller's list may already hold codes, and those count as seen too: LotValuesOf gathers
    // the product's and the line's codes in one list this way. A value code such as "TXT" is read
    // as 0 and dropped.
    for (const auto &c : terms) {
        if (!c || !isType(*c, "E03")) continue;
        const int code = toIntDef(valueCode(*c), 0);
        if (code > 0 && std::find(codes.begin(), codes.end(), code) == codes.end()) codes.push_back(code);
    }
}

QVariant dt(TDateTime t)
{
    return t.toQDateTime();
}

QVariant big(qint64 v)
{
    return QVariant::fromValue<qlonglong>(v);
}

// The first column of the first row, or an invalid value when no row matches; callers test
// isValid() to tell whether something was found.
QVariant selectOne(TFetchStatements &cache, TFbTransaction &tr, const QString &sql, const TSqlParams &params)
{
    TSql q(cache, tr, sql);
    q.run(params);
    return q.row() ? q.value(0) : QVariant();
}

// The columns once each, a later value of a column winning.
TSqlParams lastWins(const TSqlParams &cols)
{
    // Naming a column twice would make an invalid INSERT or UPDATE. The map also sorts by name, so
    // the same set of columns gives the same SQL text whatever order they were added in, and the
    // prepared statement can be found again.
    std::map<QString, QVariant> last;
    for (const auto &[name, value] : cols)
        last[name] = value;
    return TSqlParams(last.begin(), last.end());
}

// The table and column names come from this file, never from the order.
void updateRow(TFetchStatements &st, TFbTransaction &tr, const QString &table, qint64 id,
               const TSqlParams &cols)
{
    // Without columns the SET part would be empty and the statement invalid.
    if (cols.empty()) return;
    QStringList sets;
    TSqlParams params;
    for (const auto &[name, value] : cols) {
        sets << name + QStringLiteral("=:") + name;
        params.emplace_back(name, value);
    }
    // The key has a parameter name of its own, so that it cannot clash with one made from a column
    // name. The columns must be unique here, which callers with possible repeats ensure through
    // lastWins.
    params.emplace_back(QStringLiteral("ROW_ID"), big(id));
    TSql(st, tr, QStringLiteral("UPDATE %1 SET %2 WHERE ID=:ROW_ID").arg(table, sets.join(QLatin1Char(','))))
        .run(params);
}

// Inserts a row with the given columns (a later value of a column winning); its new ID.
qint64 insertRow(TFetchStatements &st, TFbTransaction &tr, const QString &table, const TSqlParams &cols)
{
    const TSqlParams unique = lastWins(cols);
    QStringList names, params;
    for (const auto &[name, value] : unique) {
        names << name;
        params << QLatin1Char(':') + name;
    }
    // The database gives the row its ID, and RETURNING brings it back without a second query.
    TSql ins(st, tr,
             QStringLiteral("INSERT INTO %1 (%2) VALUES (%3) RETURNING ID")
                 .arg(table, names.join(QLatin1Char(',')), params.join(QLatin1Char(','))));
    ins.run(unique);
    return ins.value(0).toLongLong();
}

// Tries "<number>.pdf", then "<number>_rev1.pdf", "<number>_rev2.pdf" and so on. The disk alone
// does not tell enough: files of this transaction still carry a temporary name, so the paths
// already given out are checked as well.
QString freeAttachmentName(const QString &agentName, const QString &orderID, const std::set<QString> &taken)
{
    const QString base = SanitizeFileName(orderID);
    for (int rev = 0;; ++rev) {
        const QString name =
            base + (rev == 0 ? QString() : QStringLiteral("_rev%1").arg(rev)) + QStringLiteral(".pdf");
        QString path = OrderAttachmentsPath(agentName, name);
        if (!QFileInfo::exists(path) && !taken.count(path)) return path;
    }
}

// Removes the files of a failing order.
struct TRemoveTemps
{
    // A reference to the order's own list. Store empties that list once the order is released, and
    // then there is nothing to remove.
    std::vector<TPendingFile> &files;
    IExchangeLog *log;
    ~TRemoveTemps() { DiscardPendingFiles(files, log); }
};

// Rolls a failing order back to its savepoint; a rollback that fails marks the store broken.
struct TOrderUndo
{
    TFbTransactionScope &scope;
    bool &broken;
    // The number of exceptions under way when the guard is made; a higher number in the destructor
    // means that this order is being left by a new one.
    const int pending = std::uncaught_exceptions();
    ~TOrderUndo()
    {
        // On the normal way out the savepoint has already been released and must not be rolled
        // back.
        if (std::uncaught_exceptions() <= pending) return;
        try {
            // Nothing may be thrown from here during unwinding, so a failed rollback is only
            // marked. The caller has to ask Broken() before it commits.
            scope.rollback();
        } catch (...) {
            broken = true;
        }
    }
};

} // namespace

// To be called after the commit, since it gives up the chance to remove the files.
void PublishPendingFiles(std::vector<TPendingFile> &files, IExchangeLog &log)
{
    for (TPendingFile &f : files) {
        // An empty temporary name marks a file that has been dealt with, so a second call does no
        // harm.
        if (f.temp.isEmpty()) continue;
        // QFile::rename does not overwrite: it also fails when a file of the final name has
        // appeared in the meantime.
        if (!QFile::rename(f.temp, f.final))
            // The letter is stored: its file stays, under the temporary name.
            log.Add(
                QStringLiteral(
                    "Waarschuwing: Koopbrief PDF bestand kon niet worden hernoemd naar %1, het staat in %2")
                    .arg(f.final, f.temp));
        // Cleared after a failed rename too; otherwise the store's destructor would delete the
        // file of a stored letter.
        f.temp.clear();
    }
}

// Serves a single failed order as well as a whole page that was not committed; the log may be
// null.
void DiscardPendingFiles(std::vector<TPendingFile> &files, IExchangeLog *log)
{
    for (TPendingFile &f : files) {
        if (f.temp.isEmpty()) continue;
        QFile::remove(f.temp);
        f.temp.clear();
        // The line that reported the file as saved is replaced in place, so the log does not claim
        // a file that is gone. A file that failed before that line was written has -1 and nothing
        // to replace.
        if (log && f.logLine >= 0)
            log->Replace(f.logLine, QStringLiteral("Koopbrief PDF bestand niet opgeslagen:"));
    }
}

// The state of the order being stored.
struct TOrderStore::TOrder
{
    // Keys of the order.
    qint64 agent = 0; // A: the agent party's GLN
    // Trimmed, and from 1 to 15 characters long once readKeys has accepted it.
    QString orderID;
    // At most 10 characters; empty when the order refers to no document.
    QString refID;
    qint64 refGLN = 0;
    int year = -1; // Y: the harvest year, -1 when none
    // The letter and its list.
    qint64 letterID = -1;
    // -1 until findLetter has settled the list; storeHeader needs it for a new letter.
    int listID = -1;
    // For the log only: a new list has extra words around its name here.
    QString logName;
    int listYear = 0;
    bool newList = false;
    bool added = false;
    // -1 while the order has named none. storeHeader then fills it from the letter, so the lots
    // find a usable value.
    int levDateType = -1;
    // The order's mutation time.
    std::optional<TDateTime> mutation;
    // Copied to the store after release, so a failed order does not move the time that later
    // orders are compared with.
    bool advanced = false;
    // Kept by the store once the order is released.
    std::set<std::pair<int, int>> stocked;
    // Line numbers this order has inserted; for a new letter they tell storeLot when a lookup is
    // worth its query.
    std::set<int> newLotNumbers;
    std::vector<TPendingFile> files;
    // Starts as a copy of the store's paths and replaces them on success; a failed order's names
    // become free again.
    std::set<QString> taken;
};

// One lot as stored.
struct TOrderStore::TLot
{
    qint64 id = -1;
    int productCode = 0;
    // Invalid when neither the line nor the stored lot has a size, which is written as NULL and
    // counts as size 0 for the stock.
    QVariant sizeCode;
    // The codes are unique, the payment codes can repeat.
    std::vector<int> codes, payCodes;
};

// Without a statement cache from the caller the store makes and owns one, and m_st refers to
// whichever applies. The last known mutation time is read from m_settings because the parameter
// has been moved from.
TOrderStore::TOrderStore(TFbTransaction &tr, TOrderStoreSettings settings, IExchangeLog &log,
                         TFetchStatements *statements)
    : m_tr(tr), m_settings(std::move(settings)), m_log(log),
      m_ownStatements(statements ? nullptr : std::make_unique<TFetchStatements>()),
      m_st(statements ? *statements : *m_ownStatements), m_mutation(m_settings.AgentMutation)
{
}

// Files that were not published are removed here. A caller that committed must therefore call
// PublishFiles before the store goes.
TOrderStore::~TOrderStore()
{
    DiscardPendingFiles(m_files, &m_log);
}

void TOrderStore::PublishFiles()
{
    PublishPendingFiles(m_files, m_log);
    m_files.clear();
}

TDateTime TOrderStore::now() const
{
    return m_settings.Now ? m_settings.Now() : TDateTime::now();
}

// Everything the order changes is kept in o until its savepoint is released. A failure on the way
// leaves the store's own state as it was, and the next order can be stored in the same
// transaction.
TStoredOrder TOrderStore::Store(const OrderType &order, const AgentPartyType *agent, int position)
{
    m_log.Add(QString());
    m_log.Add(QString(91, QLatin1Char('=')));
    m_log.Add(QStringLiteral("Order #%1").arg(position));

    TOrder o;
    // Before the savepoint: an order refused for its keys has not touched the database.
    readKeys(order, agent, o);
    o.taken = m_taken;

    // The three locals go in reverse order: first the files, then the rollback by undo, and last
    // the scope that undo refers to. Keep them declared in this order.
    TFbTransactionScope scope(m_tr); // a savepoint within the caller's transaction
    const TOrderUndo undo{scope, m_broken};
    const TRemoveTemps removeTemps{o.files, &m_log};

    // The steps build on each other. The letter must be found before its header is written, and
    // conditions and lots need the header's ID and delivery-date type. The mutation time is read
    // in the header. Files come last, so that an error in the steps before leaves none on the
    // disk.
    findLetter(o);
    storeHeader(order, agent, o);
    storeConditions(order, o);
    storeLots(order, o);
    advanceMutation(o);
    storeAttachments(order, o);

    // Releases the savepoint; nothing is lasting until the caller commits the transaction.
    scope.commit();
    // Released: what the order leaves counts for the next orders of the transaction.
    m_stocked.insert(o.stocked.begin(), o.stocked.end());
    m_taken = std::move(o.taken);
    // The files change hands: they are now the store's to publish or remove, and clearing the
    // order's list keeps its guard from deleting them.
    m_files.insert(m_files.end(), o.files.begin(), o.files.end());
    o.files.clear();
    if (o.advanced) {
        // Later orders are compared with this time, so the party's time moves forward only.
        m_mutation = o.mutation;
        m_advanced = true;
    }
    // The values are given by position and must follow the field order of TStoredOrder.
    return {o.letterID, o.orderID, o.listID, o.added, o.newList, o.listYear, m_settings.Role == ttBUYER};
}

// Checks and collects what identifies the order, before anything is written. Wrong keys throw; a
// missing reference or harvest year is accepted.
void TOrderStore::readKeys(const OrderType &order, const AgentPartyType *agent, TOrder &o)
{
    // The agent party the page names, with a warning when it is not the one asked.
    o.agent = m_settings.AgentGLN;
    if (agent && agent->FPrimaryID) {
        bool ok = false;
        // The agent party named by the page goes before the one asked, and the letter is searched
        // and stored under it. A name that is no number refuses the order.
        o.agent = agent->FPrimaryID->FText.trimmed().toLongLong(&ok);
        if (!ok) throw EConvertError(QStringLiteral("'%1' is geen geldig GLN").arg(agent->FPrimaryID->FText));
        if (o.agent != m_settings.AgentGLN)
            m_log.Add(QStringLiteral("Waarschuwing: bericht noemt IVB GLN %1, gevraagd aan GLN %2")
                          .arg(o.agent)
                          .arg(m_settings.AgentGLN));
    }
    // The number and the reference must fit their columns.
    o.orderID = textOf(order.FOrderID).trimmed();
    if (o.orderID.isEmpty()) throw EQuivaneError(QStringLiteral("Order zonder OrderID geweigerd."));
    // Refused instead of cut: two long numbers with the same first 15 characters would otherwise
    // overwrite each other's letter.
    if (o.orderID.size() > 15)
        throw EQuivaneError(
            QStringLiteral("Ordernummer %1 is langer dan 15 tekens, order geweigerd.").arg(o.orderID));
    if (!order.FReferencedDocument.empty() && order.FReferencedDocument.front()) {
        const auto &id = order.FReferencedDocument.front()->FIssuerAssignedID;
        o.refID = textOf(id);
        if (o.refID.size() > 10)
            throw EQuivaneError(
                QStringLiteral("Referentie %1 is langer dan 10 tekens, order geweigerd.").arg(o.refID));
        if (id) o.refGLN = toInt64Def(id->FschemeDataURI, 0);
    }
    // The harvest year: the order's first E10 term, else the last line that names one.
    for (const auto &c : order.FTradingTerms)
        if (c && isType(*c, "E10") && hasValueText(*c)) {
            // The first E10 term with a text decides, even if it is unreadable; that gives 0 and
            // sends the search on to the order lines.
            o.year = toIntDef(valueText(*c), 0);
            break;
        }
    if (o.year < 1)
        for (const auto &line : order.FOrderLine) {
            if (!line || !line->FProduct) continue;
            for (const auto &c : line->FProduct->FApplicableGoodsCharacteristics)
                if (c && isType(*c, "E10") && hasValueText(*c)) {
                    o.year = toIntDef(valueText(*c), 0);
                    // Leaves the loop over this line's characteristics only. Lines with years 2023
                    // and 2024, in that order, therefore give 2024.
                    break;
                }
        }
}

// Goes from the most specific match to the least: the letter asked for, then one in a list of the
// harvest year, then the place for a new one by the list method. Afterwards the list is known, and
// letterID is still -1 when a letter has to be added.
void TOrderStore::findLetter(TOrder &o)
{
    const int tt = m_settings.Role == ttBUYER ? 1 : 0;
    // Takes the list from the letter itself, so an update stays in the list where the letter is.
    auto letterList = [&](qint64 id) {
        TSql q(m_st, m_tr,
               QStringLiteral("SELECT KB.ID_QVMASTER, QVM.SCHEDULE, QVM.OOGSTJAAR FROM KBRIEVEN KB "
                              "JOIN QUIVANEMASTER QVM ON (QVM.ID = KB.ID_QVMASTER) WHERE KB.ID=:ID"));
        q.run({{QStringLiteral("ID"), big(id)}});
        if (q.row()) {
            o.listID = q.value(0).toInt();
            o.logName = q.value(1).toString();
            o.listYear = q.value(2).toInt();
        }
        q.close();
    };
    // The letter asked for, when number and role match.
    if (m_settings.LetterID != -1) {
        // Number and role are part of the condition, so an ID that belongs to another letter finds
        // nothing and the general search below takes over.
        const QVariant id =
            selectOne(m_st, m_tr,
                      QStringLiteral("SELECT ID FROM KBRIEVEN WHERE ID=:ID AND KOOPBRIEFNR=:NR "
                                     "AND TRANSACTIONTYPE=:TT"),
                      {{QStringLiteral("ID"), big(m_settings.LetterID)},
                       {QStringLiteral("NR"), o.orderID},
                       {QStringLiteral("TT"), tt}});
        if (id.isValid()) o.letterID = id.toLongLong();
    }
    // Else the letter of this number, role and agent party in a list of the harvest year.
    if (o.letterID < 0) {
        // If several lists of the year hold the letter, the one with the latest order date is
        // taken, and the lowest ID among equal dates, so the choice is the same each time.
        const QVariant id = selectOne(
            m_st, m_tr,
            QStringLiteral("SELECT FIRST 1 KB.ID FROM KBRIEVEN KB JOIN QUIVANEMASTER QVM ON (QVM.ID = "
                           "KB.ID_QVMASTER) WHERE KB.KOOPBRIEFNR=:NR AND KB.TRANSACTIONTYPE=:TT AND "
                           "KB.AGENTPARTY=:A AND QVM.OOGSTJAAR=:Y ORDER BY KB.ORDERDATETIME DESC, KB.ID"),
            {{QStringLiteral("NR"), o.orderID},
             {QStringLiteral("TT"), tt},
             {QStringLiteral("A"), big(o.agent)},
             {QStringLiteral("Y"), o.year}});
        if (id.isValid()) o.letterID = id.toLongLong();
    }
    if (o.letterID >= 0) {
        letterList(o.letterID);
        return;
    }
    // Needs a known year. With year 0 or -1 the letter goes to the current list even under method
    // 1.
    if (m_settings.ListMethod == 1 && o.year > 0) {
        findYearList(o);
        return;
    }
    // Else the current list: its letter of this number, role and agent party, or a new one.
    o.listID = m_settings.CurrentList;
    TSql q(m_st, m_tr, QStringLiteral("SELECT SCHEDULE, OOGSTJAAR FROM QUIVANEMASTER WHERE ID=:ID"));
    q.run({{QStringLiteral("ID"), o.listID}});
    // A current list that does not exist, such as the default -1, leaves no place for the letter,
    // and the order fails.
    if (!q.row())
        throw EQuivaneError(
            QStringLiteral("Cannot determine where to add the Koopbrief. Contact Holmarune."));
    o.logName = q.value(0).toString();
    o.listYear = q.value(1).toInt();
    q.close();
    // The search above covered lists of the order's year. The current list may be of another year
    // and hold the letter all the same, and then it is updated instead of added twice.
    const QVariant id = selectOne(m_st, m_tr,
                                  QStringLiteral("SELECT FIRST 1 ID FROM KBRIEVEN WHERE KOOPBRIEFNR=:NR AND "
                                                 "TRANSACTIONTYPE=:TT AND AGENTPARTY=:A AND "
                                                 "ID_QVMASTER=:L ORDER BY ID"),
                                  {{QStringLiteral("NR"), o.orderID},
                                   {QStringLiteral("TT"), tt},
                                   {QStringLiteral("A"), big(o.agent)},
                                   {QStringLiteral("L"), o.listID}});
    if (id.isValid()) o.letterID = id.toLongLong();
}

// Called with a year above 0 and after the search by year has found no letter. It ends with a list
// in o or throws.
void TOrderStore::findYearList(TOrder &o)
{
    const int tt = m_settings.Role == ttBUYER ? 1 : 0;
    // A list of the year that does not hold the letter yet takes a new one.
    TSql free(m_st, m_tr,
              QStringLiteral("SELECT FIRST 1 QVM.ID, QVM.SCHEDULE FROM QUIVANEMASTER QVM\n"
                             "WHERE (QVM.OOGSTJAAR=:OOGSTJAAR)\n"
                             "AND (NOT EXISTS(SELECT ID FROM KBRIEVEN KB\n"
                             "                          WHERE (KB.ID_QVMASTER=QVM.ID)\n"
                             "                            AND (KB.TRANSACTIONTYPE=:TRANSACTIONTYPE)\n"
                             "                            AND (KB.AGENTPARTY=:AGENTPARTY)\n"
                             "                            AND (KB.KOOPBRIEFNR=:KOOPBRIEFNR)))\n"
                             "ORDER BY QVM.ID"));
    free.run({{QStringLiteral("OOGSTJAAR"), o.year},
              {QStringLiteral("TRANSACTIONTYPE"), tt},
              {QStringLiteral("AGENTPARTY"), big(o.agent)},
              {QStringLiteral("KOOPBRIEFNR"), o.orderID}});
    // The list with the lowest ID is taken when the year has several.
    if (free.row()) {
        o.listID = free.value(0).toInt();
        o.logName = free.value(1).toString();
        o.listYear = o.year;
        free.close();
        return;
    }
    const QVariant yearList = selectOne(
        m_st, m_tr,
        QStringLiteral("SELECT FIRST 1 QVM.ID FROM QUIVANEMASTER QVM WHERE (QVM.OOGSTJAAR=:OOGSTJAAR)"),
        {{QStringLiteral("OOGSTJAAR"), o.year}});
    if (yearList.isValid()) {
        // Every list of the year holds it: the letter of that number in any list is updated.
        const QVariant id = selectOne(m_st, m_tr,
                                      QStringLiteral("SELECT FIRST 1 ID FROM KBRIEVEN WHERE KOOPBRIEFNR=:NR "
                                                     "AND TRANSACTIONTYPE=:TT AND AGENTPARTY=:A ORDER BY "
                                                     "ORDERDATETIME DESC, ID"),
                                      {{QStringLiteral("NR"), o.orderID},
                                       {QStringLiteral("TT"), tt},
                                       {QStringLiteral("A"), big(o.agent)}});
        if (!id.isValid())
            throw EQuivaneError(
                QStringLiteral("Cannot determine where to add the Koopbrief. Contact Holmarune."));
        o.letterID = id.toLongLong();
        TSql q(m_st, m_tr,
               QStringLiteral("SELECT KB.ID_QVMASTER, QVM.SCHEDULE, QVM.OOGSTJAAR FROM KBRIEVEN KB "
                              "JOIN QUIVANEMASTER QVM ON (QVM.ID = KB.ID_QVMASTER) WHERE KB.ID=:ID"));
        q.run({{QStringLiteral("ID"), big(o.letterID)}});
        if (q.row()) {
            o.listID = q.value(0).toInt();
            o.logName = q.value(1).toString();
            o.listYear = q.value(2).toInt();
        }
        q.close();
        m_log.Add(QString());
        m_log.Add(QStringLiteral("Waarschuwing: %1 Koopbrief %2 met oogstjaar: %3 verwerkt in lijst %4 met "
                                 "afwijkend oogstjaar %5")
                      .arg(EDIbulbRoleText(m_settings.Role), o.orderID)
                      .arg(o.year)
                      .arg(o.logName)
                      .arg(o.listYear));
        m_log.Add(QString());
        return;
    }
    // No list of the year yet: one is made, named after it.
    TSql ins(m_st, m_tr,
             QStringLiteral("INSERT INTO QUIVANEMASTER (SCHEDULE, OOGSTJAAR)\n"
                            " VALUES ('Lijst '||:OOGSTJAAR , :OOGSTJAAR)\n"
                            "RETURNING ID, SCHEDULE"));
    // The database puts the name together, so for 2025 it becomes "Lijst 2025"; it is read back
    // for the log.
    ins.run({{QStringLiteral("OOGSTJAAR"), o.year}});
    o.listID = ins.value(0).toInt();
    const QString name = ins.value(1).toString();
    o.listYear = o.year;
    // Tells the fetch to add a summary row for this list once the page has committed.
    o.newList = true;
    o.logName = QStringLiteral("Nieuwe lijst: \"") + name + QLatin1Char('"');
    m_log.Add(QString());
    m_log.Add(QStringLiteral("Nieuwe lijst \"%1\" voor oogstjaar %2 toegevoegd !!!!").arg(name).arg(o.year));
    m_log.Add(QString());
}

// Collects the columns in kb and writes them with one statement. Later values go before earlier
// ones, so the order's data are added after the defaults. Columns the message says nothing about
// are left out, and an existing letter keeps them.
void TOrderStore::storeHeader(const OrderType &order, const AgentPartyType *agent, TOrder &o)
{
    const int tt = m_settings.Role == ttBUYER ? 1 : 0;
    // Decides between INSERT and UPDATE here and in the steps that follow, so it is set before
    // letterID gets the new ID.
    o.added = o.letterID < 0;
    QString oldStatus;
    TSqlParams kb; // the letter's columns, written at once
    if (o.added) {
        // A new letter starts from the trade module's defaults.
        const TDateTime orderTime =
            order.FOrderDateTime ? EDIbulbStrToDateTime(order.FOrderDateTime->FText, false) : now();
        // First in the list, so that a value from the order that names the same column replaces
        // the default.
        kb = NewKoopbriefDefaults(orderTime, tt);
        kb.emplace_back(QStringLiteral("ID_QVMASTER"), o.listID);
        kb.emplace_back(QStringLiteral("KOOPBRIEFNR"), o.orderID);
        m_log.Add(QStringLiteral("Toevoegen nieuwe koopbrief: ") + o.orderID + QStringLiteral(" in lijst: ") +
                  o.logName + QStringLiteral(" met oogstjaar: ") + QString::number(o.year));
    } else {
        // Read before the letter is written, because NewStatusStr forms the new status from the
        // old one; for a new letter the old one is empty.
        oldStatus = selectOne(m_st, m_tr, QStringLiteral("SELECT STATUS FROM KBRIEVEN WHERE ID=:ID"),
                              {{QStringLiteral("ID"), big(o.letterID)}})
                        .toString();
        m_log.Add(QStringLiteral("Wijzigen of overschijven  koopbrief: ") + o.orderID +
                  QStringLiteral(" uit lijst: ") + o.logName + QStringLiteral(" met oogstjaar: ") +
                  QString::number(o.listYear));
    }

    // Mutation and message time, agent party and document status.
    if (order.FMutationDateTime && !order.FMutationDateTime->FText.trimmed().isEmpty()) {
        o.mutation = EDIbulbStrToDateTime(order.FMutationDateTime->FText, true);
        kb.emplace_back(QStringLiteral("MUTDATETIME"), dt(*o.mutation));
        m_log.Add(QStringLiteral("UTC Mutatie datum/tijd: ") + DateTimeToStr(*o.mutation));
    } else {
        // Without this time advanceMutation does nothing, and the order cannot move the start of
        // the next request.
        m_log.Add(QStringLiteral("Waarschuwing: geen Mutatie datum/tijd in bericht !!!!"));
    }
    kb.emplace_back(QStringLiteral("MSGDATETIME"), dt(now()));
    kb.emplace_back(QStringLiteral("AGENTPARTY"), big(o.agent));
    if (agent && !agent->FAdditionalID.empty() && agent->FAdditionalID.front()) {
        const qint64 rep = toInt64Def(agent->FAdditionalID.front()->FText, -1);
        // An unreadable or non-positive number is left out, so the letter keeps the representative
        // it has.
        if (rep > 0) kb.emplace_back(QStringLiteral("AGENTPARTYREP"), big(rep));
    }
    // An order without a readable status is treated as 9, which counts as an original below.
    const int docStatus = toIntDef(textOf(order.FDocumentStatus), 9);
    kb.emplace_back(QStringLiteral("DOCSTATUS"), docStatus);
    // Status 3 is stored as received and deleted, 5 as received and replaced, and any other as
    // received original.
    kb.emplace_back(QStringLiteral("STATUS"),
                    TAflevDMod::NewStatusStr(oldStatus,
                                             docStatus == 3   ? svEKBreceiveddeleted
                                             : docStatus == 5 ? svEKBreceivedreplaced
                                                              : svEKBreceivedoriginal,
                                             true));
    m_log.Add(QStringLiteral("Document status: ") + QString::number(docStatus));
    kb.emplace_back(QStringLiteral("DOCUMENTTYPE"), textOf(order.FDocumentType).left(3));
    if (!order.FReferencedDocument.empty()) {
        // Written when the order has a list of references at all, so an updated letter otherwise
        // keeps its old reference.
        kb.emplace_back(QStringLiteral("REFDOCID"), o.refID);
        kb.emplace_back(QStringLiteral("REFDOCGLN"), big(o.refGLN));
    }

    // Seller and buyer with their representatives, logged by name.
    auto party = [&](const auto *p, const char *col, const char *alt, const char *rep,
                     const QString &repLine) {
        // An absent party leaves its columns as they are.
        if (!p) return;
        // A party without a readable number is stored as 0; its representative below is checked
        // strictly and refuses the order.
        kb.emplace_back(QLatin1String(col), big(toInt64Def(textOf(p->FPrimaryID), 0)));
        const QString name = p->FName_ ? StripCDATA(p->FName_->FText) : QString();
        // A blank name is written as an empty value, which also clears an old one; a longer name
        // is cut to 70 characters.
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
                selectOne(m_st, m_tr, QStringLiteral("SELECT COMPANY_NAME FROM EANCOMNRS WHERE EAN=:EAN"),
                          {{QStringLiteral("EAN"), big(r)}});
            // An unknown number has no name in EANCOMNRS and leaves the rest of the line empty.
            m_log.Add(repLine + repName.toString());
        }
    };
    party(order.FSellerParty.get(), "SELLER", "SELLERALTNAME", "SELLERREP",
          QStringLiteral("Vertegenwoordiger: "));
    party(order.FBuyerParty.get(), "BUYER", "BUYERALTNAME", "BUYERREP",
          QStringLiteral("Vertegenwoordiger koper: "));

    // Commissions and levies by the allowance's code.
    for (const auto &a : order.FAllowanceOrCharge) {
        if (!a) continue;
        const QString id = textOf(a->FID);
        const QString pct = a->FCalculationPercent ? a->FCalculationPercent->DecimalString() : QString();
        const QString amount = decimalText(a->FBasisAmount);
        // Presence is tested apart from the value: an absent percentage or amount keeps the
        // letter's column, while one that is there but unreadable makes toFloat throw.
        const bool hasPct = bool(a->FCalculationPercent),
                   hasAmount = a->FBasisAmount && a->FBasisAmount->FText;
        // 005 fills the buying columns and 006 the selling ones, each with a percentage, an amount
        // or both.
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
            // 001 is the buying side and 002 the selling side, and these two have a percentage
            // only.
            kb.emplace_back(id == QLatin1String("001") ? QStringLiteral("TRANSHEFBUY")
                                                       : QStringLiteral("TRANSHEFSELL"),
                            toFloat(pct, "percentage"));
        }
    }

    // The trading terms: the harvest year again (the last wins) and the delivery-date type.
    for (const auto &c : order.FTradingTerms) {
        // Terms without a text are skipped, so an empty E10 or E11 does not wipe a year or type
        // found earlier.
        if (!c || !hasValueText(*c)) continue;
        if (isType(*c, "E10"))
            o.year = toIntDef(valueText(*c), 0);
        else if (isType(*c, "E11"))
            o.levDateType = toIntDef(valueText(*c), 0);
    }
    // Left out when the order gave none; otherwise the -1 would overwrite the type of an existing
    // letter.
    if (o.levDateType >= 0) kb.emplace_back(QStringLiteral("LEVDATETYPE"), o.levDateType);

    // The letter is written; an updated one keeps the delivery-date type it has.
    if (o.added) {
        // From here on the letter has an ID, which conditions, lots and attachments refer to.
        o.letterID = insertRow(m_st, m_tr, QStringLiteral("KBRIEVEN"), kb);
        if (o.levDateType < 0) o.levDateType = 0; // a new letter has none
    } else {
        updateRow(m_st, m_tr, QStringLiteral("KBRIEVEN"), o.letterID, lastWins(kb));
        // The lots take this type as their starting value, so it is read back from the letter when
        // the order does not name one.
        if (o.levDateType < 0)
            o.levDateType =
                selectOne(m_st, m_tr, QStringLiteral("SELECT LEVDATETYPE FROM KBRIEVEN WHERE ID=:ID"),
                          {{QStringLiteral("ID"), big(o.letterID)}})
                    .toInt();
    }
}

void TOrderStore::storeConditions(const OrderType &order, TOrder &o)
{
    // The old conditions go (a new letter has none yet); each E03 code of the terms once.
    if (!o.added)
        TSql(m_st, m_tr, QStringLiteral("DELETE FROM KB_CONDITIES WHERE ID_KOOPBRIEF=:ID_KOOPBRIEF"))
            .run({{QStringLiteral("ID_KOOPBRIEF"), big(o.letterID)}});
    // Collected first so that a code named twice in the terms is inserted once.
    std::vector<int> codes;
    addCodes(order.FTradingTerms, codes);
    TSql ins(m_st, m_tr, QStringLiteral("INSERT INTO KB_CONDITIES (ID_KOOPBRIEF, CODE) VALUES (:K, :C)"));
    for (int code : codes)
        ins.run({{QStringLiteral("K"), big(o.letterID)}, {QStringLiteral("C"), code}});
}

// Per line the lot comes first, because its conditions need its ID and the stock needs the product
// code and size it was stored with.
void TOrderStore::storeLots(const OrderType &order, TOrder &o)
{
    m_log.Add(QString(91, QLatin1Char('=')));
    // The number of elements in the message; empty ones are counted here but skipped below.
    m_log.Add(QStringLiteral("Aantal orderregels koopbrief: %1").arg(order.FOrderLine.size()));
    for (const auto &line : order.FOrderLine) {
        if (!line) continue;
        const TLot lot = storeLot(*line, o);
        storeLotConditions(lot);
        // A lot without a size goes into the stock under size 0.
        storeStock(lot.productCode, lot.sizeCode.isValid() ? lot.sizeCode.toInt() : 0, o);
    }
}

// Also checks that the line has a product, which LotValuesOf relies on when it uses the product
// without a test.
int OrderLineNumber(const OrderLineType &line)
{
    if (!line.FOrderLineID) throw EQuivaneError(QStringLiteral("Orderregel zonder OrderLineID."));
    if (!line.FProduct) throw EQuivaneError(QStringLiteral("Orderregel zonder product."));
    const QString lineID = line.FOrderLineID->FText;
    const int nr = toInt(lineID, "OrderLineID");
    if (nr < -32768 || nr > 32767)
        throw EQuivaneError(
            QStringLiteral("Orderregel #%1 buiten het bereik van het partijnummer.").arg(lineID));
    return nr;
}

namespace {

// The goods characteristics: size, harvest year, storage temperature, remarks and free conditions.
void readGoods(const ProductType2 &product, TLotValues &v, QString &opm, QString &condvar, int orderYear)
{
    // The order's year holds for the lot until a characteristic names another; the last one with a
    // text wins.
    int lotYear = orderYear;
    // An order without a year has -1, and then no year is written unless the lot brings its own. A
    // year of 0 counts as set.
    bool yearSet = orderYear >= 0;
    for (const auto &c : product.FApplicableGoodsCharacteristics) {
        if (!c) continue;
        // Adds to the text already there, so several characteristics end up under each other, one
        // line per text.
        auto texts = [&](QString &to) {
            for (const auto &t : c->FValueText)
                if (t) to += StripCDATA(t->FText) + QStringLiteral("\r\n");
        };
        if (isType(*c, "E02")) {
            // An unreadable size code gives 0, which is still a size; without an E02
            // characteristic the size stays unset and storeLot looks for another.
            v.SizeCode = toIntDef(valueCode(*c), 0);
        } else if (isType(*c, "E10")) {
            if (hasValueText(*c)) {
                lotYear = toIntDef(valueText(*c), 0);
                yearSet = true;
            }
        } else if (isType(*c, "E09")) {
            if (hasValueText(*c))
                v.Columns.emplace_back(QStringLiteral("BEWAARTEMPERATUUR"), toFloatDef(valueText(*c), 0));
        } else if (isType(*c, "TXT")) {
            texts(opm);
        } else if (isType(*c, "E03") && valueCode(*c) == QLatin1String("TXT")) {
            // Free conditions come as E03 with the code TXT. Those described as "Voorwaarden" join
            // the remarks; the others go to the conditions text, with a dash before each.
            if (!c->FDescriptionText.empty() && c->FDescriptionText.front() &&
                c->FDescriptionText.front()->FText == QLatin1String("Voorwaarden")) {
                texts(opm);
            } else {
                condvar += QStringLiteral("- ");
                texts(condvar);
            }
        }
    }
    // Left out when no year is known, so an existing lot keeps its own.
    if (yearSet) v.Columns.emplace_back(QStringLiteral("OOGSTJAAR"), lotYear);
    addCodes(product.FApplicableGoodsCharacteristics, v.Codes);
    // Looks at the product's codes only, since the trading terms of the line are added to the list
    // later. It takes effect in storeLot, when neither the line nor the stored lot has a size.
    v.SizeZeroIfNone = std::find(v.Codes.begin(), v.Codes.end(), 1294) != v.Codes.end();
}

// Quantity in its unit and in pieces or kilograms; price per price unit.
void readQuantityAndPrice(const OrderLineType &line, TLotValues &v, IExchangeLog &log)
{
    const QString qtyText = line.FQuantity ? decimalText(line.FQuantity) : QString();
    // A line without a quantity counts as 0, but a quantity that is there and unreadable refuses
    // the order.
    const double qty = line.FQuantity ? toFloat(qtyText, "aantal") : 0.0;
    const int unit = toIntDef(line.FQuantity ? line.FQuantity->FunitCode : QString(), 11);
    // Unit 18 counts in thousands and unit 19 in hundreds: 2.5 of unit 18 and 25 of unit 19 both
    // give 2500. Any other unit is taken as it stands.
    const double sold = unit == 18 ? qty * 1000 : unit == 19 ? qty * 100 : qty;
    v.Columns.emplace_back(QStringLiteral("SELLUNITQTY"), qty);
    v.Columns.emplace_back(QStringLiteral("SELLUNITCODE"), unit);
    v.Columns.emplace_back(QStringLiteral("QTYVERKOCHT"), sold);
    // Unit 6 is stored as 0 and all others as 1, the default 11 included.
    v.Columns.emplace_back(QStringLiteral("QTYUNIT"), unit == 6 ? 0 : 1);
    log.Add(QStringLiteral("Aantal eenheden: ") + qtyText);
    log.Add(QStringLiteral("Stuks          : ") + QString::number(sold));
    const QString priceText = line.FPrice ? decimalText(line.FPrice->FChargeAmount) : QString();
    const QString priceUnitText =
        line.FPrice && line.FPrice->FBasisQuantity ? line.FPrice->FBasisQuantity->FunitCode : QString();
    // A line without a price leaves the column out, so an existing lot keeps its price. A price is
    // rounded to four decimals: 0.12346 becomes 1234.6, then 1235, and is stored as 0.1235.
    if (!priceText.isEmpty())
        v.Columns.emplace_back(QStringLiteral("SELLUNITPRICE"),
                               std::round(toFloat(priceText, "prijs") * 10000) / 10000);
    v.Columns.emplace_back(QStringLiteral("PRICEUNITCODE"), toIntDef(priceUnitText, 11));
    log.Add(QStringLiteral("Prijs  : ") + priceText);
    log.Add(QStringLiteral("Eenheid code: ") + priceUnitText);
}

// Payment terms: the schedule text, the payment conditions and the payment date.
void readPaymentTerms(const OrderLineType &line, TLotValues &v, QString &condvar)
{
    // Grows over all payment terms of the line, so a payment in parts gives a text of several
    // parts.
    QString paySchedule;
    for (const auto &pt : line.FPaymentTerms) {
        if (!pt) continue;
        // Marks a payment date in the form that dateOf can read; the schedule text mentions the
        // date only then.
        const bool date102 = pt->FPaymentDate && !pt->FPaymentDate->FText.isEmpty() &&
                             pt->FPaymentDate->Fformat == QLatin1String("102");
        for (const auto &c : pt->FCharacteristic) {
            if (!c || !isType(*c, "E13")) continue;
            if (valueCode(*c) == QLatin1String("TXT")) {
                // A payment text replaces the conditions text that readGoods gathered, and the
                // last such term wins, so this must run after readGoods.
                condvar.clear();
                for (const auto &t : c->FValueText)
                    if (t) condvar += t->FText;
            } else if (valueCode(*c) == QLatin1String("MEAS")) {
                // A measure of 30 with a date gives "30% op/voor" and the date, and then a new
                // line; without a date just "30%".
                if (!c->FValueMeasure.empty() && c->FValueMeasure.front())
                    paySchedule += decimalText(c->FValueMeasure.front()) + QLatin1Char('%');
                if (date102)
                    paySchedule += QStringLiteral(" op/voor ") + DateToStr(dateOf(pt->FPaymentDate->FText)) +
                                   QStringLiteral("\r\n");
            }
            const int code = toIntDef(valueCode(*c), 0);
            // TXT and MEAS are read as 0 and drop out. Repeats are kept here, unlike in addCodes.
            if (code > 0) v.PayCodes.push_back(code);
        }
        if (pt->FPaymentDate && !pt->FPaymentDate->FText.isEmpty()) {
            // Format 102 is stored as a date and 804 as a number of days. Other formats are not
            // stored, and with several terms the last value of a column wins.
            if (pt->FPaymentDate->Fformat == QLatin1String("102"))
                v.Columns.emplace_back(QStringLiteral("VALUTADATE"), dt(dateOf(pt->FPaymentDate->FText)));
            else if (pt->FPaymentDate->Fformat == QLatin1String("804"))
                v.Columns.emplace_back(QStringLiteral("PAYDAYSAFTERDEL"),
                                       toIntDef(pt->FPaymentDate->FText, 0));
        }
    }
    // Written even when empty, so an updated lot loses a schedule that the order no longer has;
    // longer text is cut to 1000 characters.
    v.Columns.emplace_back(QStringLiteral("PAYSCHEDULE"), paySchedule.left(1000));
}

// Delivery terms: the delivery-date type, the date or period and the preferred package.
void readDeliveryTerms(const OrderLineType &line, TLotValues &v, int orderLevDateType)
{
    // The letter's type holds unless a delivery term names its own or, when there is none, the
    // form of the date decides.
    int levType = orderLevDateType;
    for (const auto &d : line.FDeliveryTerms) {
        if (!d) continue;
        if (!d->FCharacteristic.empty() && d->FCharacteristic.front() &&
            isType(*d->FCharacteristic.front(), "E11") && d->FCharacteristic.front()->FValueCode)
            levType = toIntDef(valueCode(*d->FCharacteristic.front()), 0);
        // Shorter text cannot hold a full day and is passed over without an error; from 8
        // characters on dateOf checks it and may throw.
        if (d->FDeliveryDate && d->FDeliveryDate->FText.size() > 7) {
            const QString text = d->FDeliveryDate->FText.trimmed();
            const bool period = d->FDeliveryDate->Fformat == QLatin1String("718");
            // A period is two dates written together, twice 12 characters with the time or twice 8
            // without. "2024031520240322" runs from 15 to 22 March 2024.
            if (period && text.size() == 24) {
                v.Columns.emplace_back(QStringLiteral("LEVDATETIME"), dt(dateOf(text.left(12))));
                v.Columns.emplace_back(QStringLiteral("LEVDATETIME2"), dt(dateOf(text.mid(12, 12))));
            } else {
                // In any other length the first 8 characters give the day, and the second date is
                // stored only for a period of 16.
                v.Columns.emplace_back(QStringLiteral("LEVDATETIME"), dt(dateOf(text.left(8))));
                if (period && text.size() == 16)
                    v.Columns.emplace_back(QStringLiteral("LEVDATETIME2"), dt(dateOf(text.mid(8, 8))));
            }
            // Only when no type above 0 is known: a period becomes 4 and a single date 2. It then
            // also holds for the delivery terms that follow.
            if (levType < 1) levType = period ? 4 : 2;
        }
        if (d->FPacking) {
            if (d->FPacking->FPackage_)
                v.Columns.emplace_back(QStringLiteral("FUSTCODEVOORKEUR"),
                                       toIntDef(textOf(d->FPacking->FPackage_->FTypeCode), 0));
            if (d->FPacking->FPackageQuantity)
                v.Columns.emplace_back(QStringLiteral("QTYPERFUSTVOORK"),
                                       toFloatDef(decimalText(d->FPacking->FPackageQuantity), 0));
        }
    }
    // Added after the loop because both the characteristics and the dates can change it.
    v.Columns.emplace_back(QStringLiteral("LEVDATETIMETYPE"), levType);
}

} // namespace

// Turns an order line into column values without touching the database; the name lookup is passed
// in and may be null. A column can occur more than once in the result, and the caller has to let
// the last one win.
TLotValues LotValuesOf(const OrderLineType &line, int orderYear, int orderLevDateType, IExchangeLog &log,
                       const std::function<QString(int)> &productName)
{
    TLotValues v;
    // Comes first because it throws when the line has no number or product, and the code below
    // uses the product directly.
    v.Number = OrderLineNumber(line);
    // The line's own mutation time, status, supplier and remark.
    if (line.FMutationDateTime && !line.FMutationDateTime->FText.trimmed().isEmpty())
        v.Columns.emplace_back(QStringLiteral("MUTDATETIME"),
                               dt(EDIbulbStrToDateTime(line.FMutationDateTime->FText, true)));
    // A missing line status is treated as 9, as for the order itself.
    const int lineStatus = toIntDef(textOf(line.FDocumentStatus), 9);
    v.Columns.emplace_back(QStringLiteral("PARTIJDOCSTATUS"), lineStatus);
    log.Add(QStringLiteral("Orderregel status: %1").arg(lineStatus));
    if (line.FSupplierParty)
        v.Columns.emplace_back(QStringLiteral("SUPPLIER_VOORK"),
                               big(toInt64Def(textOf(line.FSupplierParty->FPrimaryID), 0)));
    // The first free text is only logged; the OPM column gets the texts of the goods
    // characteristics.
    if (!line.FFreeText.empty() && line.FFreeText.front())
        log.Add(QStringLiteral("Opm orderregel: ") + StripCDATA(line.FFreeText.front()->FText));

    // The product: its code, the order's description and the name of the code list.
    const ProductType2 &product = *line.FProduct;
    // Required: a line without a readable product code fails the whole order, not just the line.
    v.ProductCode = toInt(textOf(product.FIndustryAssignedID), "productcode");
    v.Columns.emplace_back(QStringLiteral("PRODUCTCODE"), v.ProductCode);
    const QString descr = product.FDescriptionText ? StripCDATA(product.FDescriptionText->FText) : QString();
    if (!descr.trimmed().isEmpty()) {
        v.Columns.emplace_back(QStringLiteral("ARTIKELOMSCHR"), descr.left(70));
        log.Add(QStringLiteral("Productomschr. vlgns order: ") + descr);
    } else {
        // An explicit NULL, so an updated lot loses the description the order no longer gives.
        v.Columns.emplace_back(QStringLiteral("ARTIKELOMSCHR"), QVariant());
    }
    log.Add(QStringLiteral("Productcode en naam: %1  ").arg(v.ProductCode) +
            (productName ? productName(v.ProductCode) : QString()));

    QString opm, condvar;
    // Must come before readPaymentTerms, which may replace the conditions text collected here.
    readGoods(product, v, opm, condvar, orderYear);
    log.Add(QStringLiteral("Aantal goods characteristics condities: %1")
                .arg(product.FApplicableGoodsCharacteristics.size()));
    readQuantityAndPrice(line, v, log);
    log.Add(QStringLiteral("Aantal Payment term condities: %1").arg(line.FPaymentTerms.size()));
    readPaymentTerms(line, v, condvar);
    // Added after both readers are done with the texts. Both columns are written even when empty,
    // which clears old text in an updated lot.
    v.Columns.emplace_back(QStringLiteral("OPM"), opm.left(2000));
    v.Columns.emplace_back(QStringLiteral("CONDVAR"), condvar);
    log.Add(QStringLiteral("Aantal Trading term condities: %1").arg(line.FTradingTerms.size()));
    // Joins the product's codes in the same list, so a condition named in both places is stored
    // once.
    addCodes(line.FTradingTerms, v.Codes);
    readDeliveryTerms(line, v, orderLevDateType);
    return v;
}

// Finds or creates the lot of this line number and writes its columns in one statement. If a new
// letter has two lines with number 3, the first is inserted and the second finds that lot and
// updates it.
TOrderStore::TLot TOrderStore::storeLot(const OrderLineType &line, TOrder &o)
{
    const int nr = OrderLineNumber(line);
    const QString &lineID = line.FOrderLineID->FText;
    m_log.Add(QString());
    TLot result;
    TSqlParams lot; // the lot's columns, written at once

    // The letter's lot of this number, or a new one from the trade module's defaults (a new
    // letter has only the lots this order gave it).
    const QVariant id = o.added && !o.newLotNumbers.count(nr)
                            ? QVariant()
                            : selectOne(m_st, m_tr,
                                        QStringLiteral("SELECT ID FROM KBPARTIJEN WHERE ID_KOOPBRIEF=:K AND "
                                                       "KBPARTIJNR=:N"),
                                        {{QStringLiteral("K"), big(o.letterID)}, {QStringLiteral("N"), nr}});
    // Also true for a new letter's first line of a number, where no query was made.
    const bool newLot = !id.isValid();
    if (!newLot) {
        result.id = id.toLongLong();
        m_log.Add(QStringLiteral("Orderregel #") + lineID + QStringLiteral("  (wijzigen of overschijven)"));
        // The old conditions of both kinds are removed here, because storeLotConditions only
        // inserts.
        for (const char *table : {"KBP_CONDITIES", "KBP_PAYCONDITIES"})
            TSql(
                m_st, m_tr,
                QStringLiteral("DELETE FROM %1 WHERE ID_KBPARTIJEN=:ID_KBPARTIJEN").arg(QLatin1String(table)))
                .run({{QStringLiteral("ID_KBPARTIJEN"), big(result.id)}});
    } else {
        const int payCond = m_settings.StandardPayCondIndex ? m_settings.StandardPayCondIndex(o.agent) : 0;
        // The defaults come first in the list, so the values of the line that are added below
        // replace them.
        lot = NewKBpartijDefaults(nr, 1, 11, payCond);
        lot.emplace_back(QStringLiteral("ID_KOOPBRIEF"), big(o.letterID));
        m_log.Add(QStringLiteral("Orderregel #") + lineID + QStringLiteral("  (toevoegen)"));
    }

    // Uses the year and delivery-date type that storeHeader has settled, as starting values for
    // the lot.
    TLotValues values =
        LotValuesOf(line, o.year, o.levDateType, m_log, [this](int code) { return productName(code); });
    result.productCode = values.ProductCode;
    result.codes = std::move(values.Codes);
    result.payCodes = std::move(values.PayCodes);
    // The line's size, else the lot's own; a free size without one is 0.
    if (values.SizeCode)
        result.sizeCode = *values.SizeCode;
    else if (!newLot)
        result.sizeCode =
            selectOne(m_st, m_tr, QStringLiteral("SELECT SIZECODE FROM KBPARTIJEN WHERE ID=:ID"),
                      {{QStringLiteral("ID"), big(result.id)}});
    // An existing size is never replaced by this 0; it applies when both searches above came up
    // empty.
    if (values.SizeZeroIfNone && !result.sizeCode.isValid()) result.sizeCode = 0;
    lot.insert(lot.end(), values.Columns.begin(), values.Columns.end());
    // Added last, so it is the SIZECODE that counts; without a size the column becomes NULL.
    lot.emplace_back(QStringLiteral("SIZECODE"), result.sizeCode);

    // The lot is written; later values of a column win.
    if (newLot) {
        result.id = insertRow(m_st, m_tr, QStringLiteral("KBPARTIJEN"), lot);
        // Noted after the insert, so that a later line with the same number looks for the lot
        // instead of inserting a second one.
        o.newLotNumbers.insert(nr);
    } else {
        updateRow(m_st, m_tr, QStringLiteral("KBPARTIJEN"), result.id, lastWins(lot));
    }
    return result;
}

void TOrderStore::storeLotConditions(const TLot &lot)
{
    // The lot's conditions once each; its payment conditions as the terms give them.
    TSql ins(m_st, m_tr, QStringLiteral("INSERT INTO KBP_CONDITIES (ID_KBPARTIJEN, CODE) VALUES (:L, :C)"));
    // One statement run again for each code. A repeat is no concern here, since addCodes has
    // removed them.
    for (int code : lot.codes)
        ins.run({{QStringLiteral("L"), big(lot.id)}, {QStringLiteral("C"), code}});
    TSql pay(m_st, m_tr,
             QStringLiteral("INSERT INTO KBP_PAYCONDITIES (ID_KBPARTIJEN, CODE) VALUES (:L, :C)"));
    for (int code : lot.payCodes)
        pay.run({{QStringLiteral("L"), big(lot.id)}, {QStringLiteral("C"), code}});
}

// Makes sure that the product has a cultivar and that each cultivar of that code has the size. It
// adds what is missing and removes nothing.
void TOrderStore::storeStock(int productCode, int size, TOrder &o)
{
    if (!m_settings.AutoAddStock) return;
    // A product code and size already seen in this transaction are in stock.
    const std::pair<int, int> stock{productCode, size};
    // The first set holds what released orders of this store did, the second what this order did.
    // They are kept apart because a rollback undoes the second only.
    if (m_stocked.count(stock) || o.stocked.count(stock)) {
        m_log.Add(QString());
        m_log.Add(QString());
        return;
    }
    // Noted before the work is done; if that fails, the order's set goes with the order and the
    // pair is tried again by the next one.
    o.stocked.insert(stock);
    m_log.Add(QString());
    // The cultivar, with the main group and product type of its genus, when there is none.
    TSql pc(m_st, m_tr,
            QStringLiteral("SELECT GESLACHT, PRODUCTNAAM FROM PRODUCTCODES WHERE PRODUCTCODE=:PRODUCTCODE"));
    pc.run({{QStringLiteral("PRODUCTCODE"), productCode}});
    // A product code missing from the table gives an empty genus and name; the stock record is
    // still made.
    const QString genus = pc.row() ? pc.value(0).toString() : QString();
    const QString name = pc.row() ? pc.value(1).toString() : QString();
    pc.close();
    // Any cultivar with this code is enough; one is added only when there is none.
    if (selectOne(m_st, m_tr,
                  QStringLiteral("SELECT COUNT(*) FROM CDATA WHERE BOLPRODUCTCODE=:BOLPRODUCTCODE"),
                  {{QStringLiteral("BOLPRODUCTCODE"), productCode}})
            .toInt() == 0) {
        TSql(m_st, m_tr,
             QStringLiteral("INSERT INTO CDATA (BOLPRODUCTCODE, \"Hoofdgroep\", \"ProductType\", ACTIVE) "
                            "VALUES (:P, :H, :T, 1)"))
            .run({{QStringLiteral("P"), productCode},
                  {QStringLiteral("H"), GeslachtToHoofdgroep(genus)},
                  {QStringLiteral("T"), GeslachtToProductType(genus)}});
        m_log.Add(QStringLiteral("Cultivar %1 met productcode %2 toegevoegd aan voorraad.")
                      .arg(name)
                      .arg(productCode));
    }
    // The size for every cultivar of the code, logged where it is new.
    std::vector<std::pair<qint64, QString>> cultivars;
    {
        TSql cd(m_st, m_tr,
                QStringLiteral("SELECT ID, \"Source\" FROM CDATA WHERE BOLPRODUCTCODE=:P ORDER BY ID"));
        // Runs after the insert above, so a cultivar just added is among them. They are read into
        // a list first, and the query has ended before the sizes are written.
        for (cd.run({{QStringLiteral("P"), productCode}}); cd.row(); cd.next())
            cultivars.emplace_back(cd.value(0).toLongLong(), cd.value(1).toString());
    }
    // Inserts the size when the cultivar lacks it and otherwise rewrites the same values, so
    // repeating it makes no duplicates. OLD.SIZECODE has no value after an insert, which is how a
    // new size is recognised.
    TSql up(m_st, m_tr,
            QStringLiteral("UPDATE OR INSERT INTO CSIZES (IDCDATA, SIZECODE)\n"
                           "VALUES (:IDCDATA, :SIZECODE)\n"
                           "MATCHING (IDCDATA, SIZECODE)\n"
                           "RETURNING OLD.SIZECODE, NEW.SIZECODE"));
    for (const auto &[cid, source] : cultivars) {
        up.run({{QStringLiteral("IDCDATA"), big(cid)}, {QStringLiteral("SIZECODE"), size}});
        const QVariant old = up.value(0);
        if (!old.isValid() || old.toInt() == 0) {
            // Fetched just for the log line, so sizes that were already there cost no extra query.
            const QString sizeName =
                selectOne(m_st, m_tr, QStringLiteral("SELECT SIZENAME FROM SIZES WHERE SIZECODE=:SIZECODE"),
                          {{QStringLiteral("SIZECODE"), size}})
                    .toString();
            m_log.Add(QStringLiteral("Maat %1 (code %2) toegevoegd aan voorraad van cultivar %3 met "
                                     "productcode %4, partij/herkomst: %5.")
                          .arg(sizeName)
                          .arg(size)
                          .arg(name)
                          .arg(productCode)
                          .arg(source));
        }
    }
    m_log.Add(QString());
}

// Moves the agent party's stored time forward, from which the next request for changed letters
// starts. The update lies within the order's savepoint, so a failed order takes it back.
void TOrderStore::advanceMutation(TOrder &o)
{
    // The margin absorbs rounding when equal times are compared. Orders of 10:00, 10:05 and 10:03
    // leave 10:05: the third is stored but does not set the time back.
    if (!o.mutation || (m_mutation && o.mutation->value <= m_mutation->value + 1e-9)) return;
    // Each role keeps its own time, since orders and order responses are asked for separately.
    const QString column = m_settings.Role == ttBUYER ? QStringLiteral("MUTATIONDATETIME_CUST")
                                                      : QStringLiteral("MUTATIONDATETIME");
    TSql(m_st, m_tr, QStringLiteral("UPDATE IVBS SET %1=:T WHERE ID=:ID").arg(column))
        .run({{QStringLiteral("T"), dt(*o.mutation)}, {QStringLiteral("ID"), m_settings.AgentRowID}});
    o.advanced = true;
    m_log.Add(QStringLiteral("UTC Mutatie datum/tijd van: ") + m_settings.AgentName +
              QStringLiteral(" opgehoogd naar: ") + DateTimeToStr(*o.mutation));
}

// Writes the files under temporary names within the order; they get their final names when the
// caller has committed and calls PublishFiles.
void TOrderStore::storeAttachments(const OrderType &order, TOrder &o)
{
    // Each file under the order's number (with a revision when taken); the letter names the first.
    bool first = true;
    for (const auto &doc : order.FOrderDocument) {
        if (!doc) continue;
        for (const auto &file : doc->FAttachedBinaryFile) {
            if (!file) continue;
            // Passing the paths given out so far keeps two files of one order apart, as neither
            // exists yet under its final name.
            const QString path = freeAttachmentName(m_settings.AgentName, o.orderID, o.taken);
            QDir().mkpath(QFileInfo(path).absolutePath());
            o.taken.insert(path);
            // Entered in the list before it is written, so that a file left half written by an
            // error is removed as well.
            o.files.push_back({path + QStringLiteral(".tmp"), path, -1});
            // An attachment without content still gives a file, an empty one.
            BytesToFile(file->FIncludedBinaryObject ? file->FIncludedBinaryObject->FText : QByteArray(),
                        o.files.back().temp);
            o.files.back().logLine = m_log.Add(QStringLiteral("Koopbrief PDF bestand opgeslagen in:"));
            m_log.Add(path);
            // Just the file name goes into the letter, without the folder and cut to 50
            // characters; the order's other files are not recorded in the database here.
            if (first)
                updateRow(m_st, m_tr, QStringLiteral("KBRIEVEN"), o.letterID,
                          {{QStringLiteral("PDF_FILENAME"), QFileInfo(path).fileName().left(50)}});
            first = false;
        }
    }
}

// Each code is asked for once per store. An unknown code is remembered with an empty name, so it
// is not looked up again either.
QString TOrderStore::productName(int productCode)
{
    auto named = m_productNames.find(productCode);
    if (named == m_productNames.end())
        named = m_productNames
                    .emplace(
                        productCode,
                        selectOne(m_st, m_tr,
                                  QStringLiteral("SELECT PRODUCTNAAM FROM PRODUCTCODES WHERE PRODUCTCODE=:P"),
                                  {{QStringLiteral("P"), productCode}})
                            .toString())
                    .first;
    return named->second;
}
