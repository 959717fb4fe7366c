#pragma once
// Storing one fetched EDIbulb order as a purchase letter in a transaction the
// caller holds: the letter's header in the right list, its conditions, the
// lots with their conditions, the stock records and the attached PDFs. The
// store reads no window: what the window chose comes in its settings, its
// log lines go to a log sink.

#include "edibulb/EDIbulbRole.h"
#include "edibulb/FetchStatements.h"
#include "platform/format/DateTime.h"

#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

class AgentPartyType;
class IExchangeLog;
class OrderLineType;
class OrderType;
class TFbTransaction;
struct TFetchStatements;

struct TOrderStoreSettings
{
    // Where a letter that matches none goes: 0 the current list ("Huidige lijst"),
    // 1 the list of the order's harvest year ("Oogstjaar (aanbevolen)").
    int ListMethod = 1;
    int CurrentList = -1;
    // Cultivars and sizes missing from stock are added (AutoAddVoorraadAndSize).
    bool AutoAddStock = true;
    // The letter a fetch of one number overwrites; -1 for a fetch of changed letters.
    qint64 LetterID = -1;
    TEDIbulbTransActionType Role = ttSELLER;
    // The agent party asked: its row in IVBS, its GLN and name, and the role's mutation
    // time as stored (none when it has none).
    int AgentRowID = 0;
    qint64 AgentGLN = 0;
    QString AgentName;
    std::optional<TDateTime> AgentMutation;
    // The agent party's standard payment condition of a new lot; null gives 0.
    std::function<int(qint64 agentGln)> StandardPayCondIndex;
    // The local time of storing; null: the clock.
    std::function<TDateTime()> Now;
};

// What a stored order tells its caller: the letter and the list it went to.
struct TStoredOrder
{
    qint64 letterID = -1;
    QString orderID;
    int listID = -1;
    bool added = false;   // a new letter
    bool newList = false; // in a list made for its harvest year
    int listYear = 0;
    bool buyer = false;
};

// What one order line gives its lot, read from the line alone: the columns it writes
// (all but the letter, the size and a new lot's defaults), its conditions and its size.
struct TLotValues
{
    int Number = 0; // KBPARTIJNR: the line's id
    int ProductCode = 0;
    std::optional<int> SizeCode; // the line's size (E02), when it gives one
    bool SizeZeroIfNone = false; // a free-size condition: size 0 when none is known
    TSqlParams Columns;
    std::vector<int> Codes, PayCodes; // the lot's conditions and payment conditions
};

// The line's number as its lot's; refuses a line without id or product, or beyond the range.
int OrderLineNumber(const OrderLineType &line);
// Maps an order line to its lot's values (the order's harvest year, -1 none, and its
// delivery-date type as defaults), writing the line's log lines; productName names a code.
TLotValues LotValuesOf(const OrderLineType &line, int orderYear, int orderLevDateType, IExchangeLog &log,
                       const std::function<QString(int)> &productName);

// A file written under a temporary name until the transaction commits.
struct TPendingFile
{
    QString temp, final;
    int logLine = -1; // its line in the log
};

class TOrderStore
{
public:
    // Statements come from the cache when one is given (prepared once per connection).
    TOrderStore(TFbTransaction &tr, TOrderStoreSettings settings, IExchangeLog &log,
                TFetchStatements *statements = nullptr);
    // Removes the files of stored orders that were not published; their log lines say so.
    ~TOrderStore();
    TOrderStore(const TOrderStore &) = delete;
    TOrderStore &operator=(const TOrderStore &) = delete;

    // Stores one order within a savepoint of the transaction: all of it, or on an error
    // (raised again) nothing of it. position counts the orders of the page from 1.
    TStoredOrder Store(const OrderType &order, const AgentPartyType *agent, int position);

    // After the transaction committed: the stored orders' files under their own names.
    void PublishFiles();

    // Whether a stored order moved the agent party's mutation time forward.
    bool Advanced() const { return m_advanced; }
    // Whether a failed order could not be rolled back: the transaction must not commit.
    bool Broken() const { return m_broken; }
    const TOrderStoreSettings &Settings() const { return m_settings; }

private:
    struct TOrder;
    struct TLot;

    // The order's keys: agent party, number, reference and harvest year; refuses a bad order.
    void readKeys(const OrderType &order, const AgentPartyType *agent, TOrder &o);
    // Which letter the order updates, or in which list a new letter goes.
    void findLetter(TOrder &o);
    // A list of the order's harvest year for a letter that is in none yet.
    void findYearList(TOrder &o);
    // The letter's header columns, written in one statement.
    void storeHeader(const OrderType &order, const AgentPartyType *agent, TOrder &o);
    // The letter's conditions from the order's trading terms.
    void storeConditions(const OrderType &order, TOrder &o);
    // Each order line as a lot of the letter, with its conditions and stock.
    void storeLots(const OrderType &order, TOrder &o);
    // The line's lot: its values, and the lot found or made, written in one statement.
    TLot storeLot(const OrderLineType &line, TOrder &o);
    void storeLotConditions(const TLot &lot);
    // The cultivar and the size of a lot in stock, when missing.
    void storeStock(int productCode, int sizeCode, TOrder &o);
    // The agent party's mutation time moves forward to the order's.
    void advanceMutation(TOrder &o);
    // The attached files, under temporary names until the commit.
    void storeAttachments(const OrderType &order, TOrder &o);

    QString productName(int productCode);
    TDateTime now() const;

    TFbTransaction &m_tr;
    TOrderStoreSettings m_settings;
    IExchangeLog &m_log;
    std::unique_ptr<TFetchStatements> m_ownStatements;
    TFetchStatements &m_st;
    // What the stored orders leave for the next ones of the same transaction.
    std::optional<TDateTime> m_mutation;
    bool m_advanced = false;
    bool m_broken = false;
    std::vector<TPendingFile> m_files;
    std::set<QString> m_taken;               // final names of the files
    std::set<std::pair<int, int>> m_stocked; // product codes and sizes in stock
    std::map<int, QString> m_productNames;   // PRODUCTNAAM by product code
};

// Renames each file to its own name; a file that cannot be renamed stays under its
// temporary name, with a warning in the log.
void PublishPendingFiles(std::vector<TPendingFile> &files, IExchangeLog &log);
// Removes the files still under their temporary names and says so at their log lines.
void DiscardPendingFiles(std::vector<TPendingFile> &files, IExchangeLog *log);
