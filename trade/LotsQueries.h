#pragma once
// The statements of the main window's letters view and all-lots view: the letters of the current
// list, all their lots, a letter's own lots, and what the views' grids ask of their queries instead
// of reading every row: another order, the groups of one column, the rows a find may hit and the
// footer's totals (see TGridFooterSupplier and its kin in platform/grid/GridData.h; the main
// window's TLotsFooter asks them).
//
// A sort or group key of the all-lots view (TLotGroupKey) is the SQL of the value the view shows,
// with the joins it needs after the letters and after the lots; texts sort without case, then by
// length, then with case, as the grid compares them. The lots' keys are sorted first (each key worked
// out once a lot, in a table of its own), and the joins run for the rows read only. A text declared
// far wider than it is (a code table's size or unit name, a remark) is cut to the longest text of its
// table (longestText), so that the sort carries just that; a sort on a small code table's name (at
// most 500 codes) sorts by the code's place among the names, ranked by the grid's own comparison and
// written as a search tree over the codes (codeRank), so that a lot carries one integer.
//
// A find reads the lots whose texts may hold the find text (MayHold), or, where the engine can tell
// just the lots that hold it (a plain ASCII text), tests them in the query itself (Holding: the view
// stays flat, takes them in windows and shows the footer's totals read for them). A sample of the
// list's lots chooses: Holding for a text many lots hold, the few others read by their keys. A sort
// under a Holding find that many lots hold sorts every lot and tests each as it is read in that
// order; fewer, and only the lots that hold it are sorted (found by their keys when the sample says
// few may).
//
// Totals are read at two levels, the lots and their delivered lots; a lot's calculated money fields
// are linear in these, so their totals follow from the levels' sums. Grouped by a key of the letter
// alone, the lots are summed per letter first and the key runs once a letter.

#include "platform/dataset/BackgroundRead.h"
#include "platform/grid/GridTypes.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QObject;
class TField;
class TQuery;

class TLotsQueries
{
public:
    // Reads and opens letters (made with LettersSQL) and lots (LotsSQL); letterLots (LetterLotsSQL)
    // declares the lot's own columns. A transaction type < 0 is every type. priceUnitText is the
    // text a lot's price unit shows for its quantity unit (0 or other), empty while not there; it
    // is read when a find is asked.
    TLotsQueries(TQuery &letters, TQuery &lots, TQuery &letterLots, int transactionType,
                 const std::function<QString(int qtyUnit)> &priceUnitText);

    // The statements the datasets are made with: the letters of the list :ID_QVMASTER, one of them
    // again by its key (:ID, for a refresh of its row), all their lots and the lots of the letter
    // :ID_KOOPBRIEF.
    static QString LettersSQL();
    static QString LetterRecordSQL();
    static QString LotsSQL();
    static QString LetterLotsSQL();

    // Re-opens the letters (at their first) or all lots of the list for one agent party: > 0 that
    // GLN, 0 direct delivery (none stored or 0), < 0 all; newest letters first unless ordered.
    void OpenLetters(qint64 agentParty);
    void OpenLots(qint64 agentParty);
    // Letters and all lots of one transaction type only (0 sale, 1 purchase; < 0 every type); open
    // ones open again, at their first record.
    void SetTransactionType(int type);
    int TransactionType() const { return m_transactionType; }

    // The letters in the order of these fields (grid sort keys by field name), each a number, date,
    // time or text of the letter itself (texts as the grid orders them): true when they now come in
    // that order; else the newest first. Open letters are read again when their order changes.
    bool OrderLetters(const QList<TGridSortKey> &fields);
    // All lots the same way, each field a number, date, time or text of the lot, of its letter, or a
    // name through their joins, the letters' order after them.
    bool OrderLots(const QList<TGridSortKey> &fields);
    // All lots ordered by one group field before their own order, and the groups of that field as
    // the grid orders them, each with its lots and its group rows' totals. No field, or one it
    // cannot group by in SQL, gives the lots' own order again and std::nullopt.
    std::optional<std::vector<TGridGroupTotals>> GroupLots(const QList<TGridSortKey> &group,
                                                           const QList<TGridSummaryDef> &totals);
    // All lots read again with only those whose text of one of these fields may hold the
    // case-folded find text (Holding or MayHold, see above); no text, or a field it cannot search in
    // SQL, gives every lot again (Every).
    TGridFindRows FindLots(const QString &folded, const std::vector<TGridFindField> &fields);
    // Footer totals over every row of the open letters or lots (summary columns name fields): one
    // value per summary (none for kind None); std::nullopt when one cannot be computed in SQL.
    std::optional<QVariantList> Totals(TQuery &query, const QList<TGridSummaryDef> &totals);
    // The same totals read on an attachment of their own: done gets them through context's event
    // loop; null when they cannot be read so.
    std::unique_ptr<TBackgroundRead> StartTotals(TQuery &query, const QList<TGridSummaryDef> &totals,
                                                 QObject *context,
                                                 std::function<void(std::optional<QVariantList>)> done);
    // How a find judges its text by a sample of the list's first lots: a share of hits up to
    // keyedShare reads the lots that may hold it by their keys; one the query tests finds them so
    // for a sort and its totals up to keyedSortShare; a sort of more tests the lots as it reads them
    // from testedAsReadShare on.
    void SetFindSample(int lots, double keyedShare, double keyedSortShare, double testedAsReadShare)
    {
        m_lotFindSampled = lots;
        m_lotFindKeyedShare = keyedShare;
        m_lotFindKeyedSortShare = keyedSortShare;
        m_lotFindTestedAsReadShare = testedAsReadShare;
    }

    // The statement that opens the letters or the lots for an agent party as set up now.
    QString LettersStatement(qint64 agentParty) const;
    QString LotsStatement(qint64 agentParty) const;

private:
    // Opens one of the two queries for an agent party (the lots choose their find read first).
    void openAgentPartyQuery(TQuery &query, qint64 agentParty);
    // The conditions on the letters (K) of one agent party and the transaction type, as SQL.
    QString letterConditions(qint64 agentParty) const;

    // The joins keys of the all-lots query need: after the letters (K) and after the lots (KBP), a
    // join each.
    struct TLotKeyJoins
    {
        QStringList letter;
        QStringList lot;
        void add(const TLotKeyJoins &other);
        QString afterLetters() const { return letter.join(QString()); }
        QString afterLots() const { return lot.join(QString()); }
        bool operator==(const TLotKeyJoins &) const = default;
    };
    // A group or sort field of the all-lots query in SQL.
    struct TLotGroupKey
    {
        QString expression;
        TLotKeyJoins joins;
        bool text = false;    // grouped with its length too (SQL ignores trailing blanks)
        bool lot = false;     // a key of the lot, not of its letter alone
        QString ordered = {}; // sorted by this number instead, when set (over the same joins)
    };
    std::optional<TLotGroupKey> lotGroupKey(const TField &f) const;
    // A name of a small code table or of the lot's stock (nothing for another field).
    std::optional<TLotGroupKey> codedGroupKey(const TField &f) const;
    // The order key of a lot's code of a small code table: each code's place among the table's
    // names in the grid's order, as a number (SQL); empty when the table is too large for that.
    QString codeRank(TQuery &query, const QString &code, const QString &name, const QString &table,
                     const QString &lotCode) const;
    // The most characters a text of the column holds in the table (at least 1), read in the
    // query's transaction; with rows given, the table's rows too, in the same read.
    int longestText(TQuery &query, const QString &column, const QString &table, qint64 *rows = nullptr) const;
    // The text column of the letter (K) or lot (KBP) itself in SQL, cut to its longest text when
    // it is declared wide.
    QString ownText(TQuery &query, const QString &alias, const TField &f) const;
    // The ORDER BY terms of a letter's own column; none when SQL cannot give that order.
    QStringList letterOrderTerms(const TField &f, Qt::SortOrder order) const;
    // A key of the all-lots query's order: its value and direction.
    struct TLotOrderKey
    {
        QString expression;
        bool text = false;
        Qt::SortOrder order = Qt::AscendingOrder;
        bool operator==(const TLotOrderKey &) const = default;
    };
    // The order key that sorts by a group or sort field's key.
    static TLotOrderKey orderKey(const TLotGroupKey &key, Qt::SortOrder order);

    // The parts of the find read of the all-lots query (FindLots): each reads the keys of lots that
    // may hold the text, FROM (K and KBP among its tables) and its condition.
    struct TLotFindPart
    {
        QString from;
        QString condition;
        bool operator==(const TLotFindPart &) const = default;
    };
    // The totals read, per group of the key when there is one: per row the group's value, its
    // length (texts), its lots and the totals.
    struct TTotalsRow
    {
        QVariant key;
        qint64 length = 0;
        qint64 rows = 0;
        QVariantList values;
    };
    // Sums over the lots, read at two levels: the lots, and their delivered lots (D) with the
    // delivered quantity of each from its package lines.
    struct TTotalsLevels
    {
        QStringList lot, delivered; // expressions per level
        // A total: per level the expression's index and its sign, summed.
        struct Part
        {
            int level = 0, index = 0;
            double sign = 1;
        };
        std::vector<std::vector<Part>> totals;
        std::vector<bool> alwaysNumber; // a calculated field: 0 rather than none
        QStringList extremes;           // per total: the field of a minimum or maximum
        int count = 0;                  // the index of the lots' count
        int add(int level, const QString &expression);
    };
    // The parts of the sum of a lot field, empty when it is not known here; calculated: a field
    // calculated from the lot's columns.
    static std::vector<TTotalsLevels::Part> lotSumParts(TTotalsLevels &levels, const QString &field,
                                                        bool &calculated);
    std::optional<std::vector<TTotalsRow>> totalsRows(TQuery &query, const QList<TGridSummaryDef> &totals,
                                                      const TLotGroupKey *group);
    // What totalsRows reads (the lots' level, then the delivered level when asked: expressions and
    // FROM over the query's rows) and how it makes the rows of what was read.
    struct TTotalsPlan
    {
        std::vector<std::pair<QStringList, QString>> reads;
        std::function<std::vector<TTotalsRow>(TQuery &query, const std::vector<QList<QVariantList>> &rows)>
            combine;
    };
    std::optional<TTotalsPlan> totalsPlan(TQuery &query, const QList<TGridSummaryDef> &totals,
                                          const TLotGroupKey *group);
    // The expressions of the totals at their levels; std::nullopt when one cannot be read in SQL.
    std::optional<TTotalsLevels> totalsLevels(TQuery &query, const QList<TGridSummaryDef> &totals,
                                              bool lots) const;
    // Where the totals' reads take the lots from: the letters' conditions, the group key and its
    // joins, and the lots of a find the query tests found by their keys (found; null: every lot).
    struct TTotalsFrom
    {
        QString where;
        const TLotGroupKey *group = nullptr;
        QString letterJoins, lotJoins;
        const std::vector<TLotFindPart> *found = nullptr;
        QString conditions; // the letters' conditions of the found lots' parts
        QString groupBy;
        QStringList ownValue; // the group's value alone
        // The letters with their lots (K, KBP) and these joins.
        QString lettersLots(const QString &joins) const;
        // The list's lots with their letters, the key's joins (and afterLots) and the conditions.
        QString lotsWhere(const QString &afterLots) const;
        // The group's columns of a table of the lots' own.
        QStringList ownKeys(const QString &table) const;
    };
    // FROM of the read at the lots' level: per group, the lots summed per letter first for a key
    // of the letter, and the lot's key worked out once a lot in a table of its own for a key of the
    // lot; lotColumns and lotKeys become the columns read over it.
    static QString lotLevelFrom(const TTotalsFrom &from, const TTotalsLevels &levels, bool lots,
                                QStringList &lotColumns, QStringList &lotKeys);
    // The rows of the totals from the rows read at both levels (lead: the group's columns first).
    static std::vector<TTotalsRow> combineTotals(const TTotalsLevels &levels,
                                                 const QList<TGridSummaryDef> &totals, int lead, bool text,
                                                 TQuery &source,
                                                 const std::vector<QList<QVariantList>> &reads);
    // The all-lots SQL in the order m_lotsGroupOrder, m_lotsOrder.
    QString orderedLotsSQL(const QString &conditions) const;
    // The test of just the lots that hold a find text: over the all-lots query's joins, and over its
    // letters and lots alone (the other tables looked up only where the test needs them).
    struct TLotFindHolding
    {
        QString joined;
        QString alone;
        bool isEmpty() const { return joined.isEmpty(); }
        bool operator==(const TLotFindHolding &) const = default;
    };
    class TLotFindBuilder;
    // sample: the same test as one condition on a lot (K, KBP and its stock's PC, C and SZC);
    // holding: the test of just the lots that hold it (empty when SQL cannot tell them).
    std::optional<std::vector<TLotFindPart>> lotFindParts(const QString &folded,
                                                          const std::vector<TGridFindField> &fields,
                                                          QString &sample, TLotFindHolding &holding);
    // FROM over the lots (KBP) the parts find, each once, with their letters (K) and the joins.
    static QString foundLotsFrom(const std::vector<TLotFindPart> &parts, const QString &conditions,
                                 const QString &joins);
    // Whether the lots of a find the query tests are found by their keys for a sort or totals (few
    // lots may hold its text), not by testing every lot: then foundLotsFrom(m_lotsFindAsked.parts).
    bool heldLotsByKeys() const;
    // The share of the lots that the find read of the query as set up now may hit, judged by a
    // sample of its first lots; -1 when the list has fewer lots than the sample.
    double lotFindShare(TQuery &query, const QString &conditions, int sampled);
    // How the find read of the all-lots query is made, once its share of hits is known: by the
    // lots' keys, by the query's own test, or every lot the plain way.
    void chooseLotFindRead(TQuery &query, const QString &conditions);
    // The letters SQL in the order m_lettersOrder.
    QString orderedLettersSQL(const QString &conditions) const;

    TQuery &m_letters;
    TQuery &m_lots;
    TQuery &m_letterLots;
    const std::function<QString(int)> &m_priceUnitText;
    int m_transactionType = -1;
    qint64 m_lettersAgentParty = -1;
    qint64 m_lotsAgentParty = -1;
    QList<TLotOrderKey> m_lotsOrder;      // the all-lots query's order; empty: the letters' order
    QList<TLotOrderKey> m_lotsGroupOrder; // the group field's, before m_lotsOrder
    TLotKeyJoins m_lotsGroupJoins;        // the joins these need
    TLotKeyJoins m_lotsOrderJoins;        // and those m_lotsOrder needs
    bool m_lotsGroupByLetter = false;     // the group field is the letter's (or a name through its joins)
    std::vector<TLotFindPart> m_lotsFind; // the find read of the all-lots query; none: every lot
    QString m_lotsFindText;               // its text (:FIND)
    QString m_lotsFindSample;             // its test of one lot (lotFindParts)
    TLotFindHolding m_lotsFindHolding;    // the query's test of just the lots that hold it, once chosen
    // The find asked for last: its text, parts and test of just the lots that hold it.
    struct TLotFindAsked
    {
        QString text;
        std::vector<TLotFindPart> parts;
        TLotFindHolding holding;
        bool operator==(const TLotFindAsked &) const = default;
    };
    TLotFindAsked m_lotsFindAsked;
    int m_lotFindSampled = 2000;
    // A find the query tests with at least this share of hits is tested as the sorted lots are read.
    double m_lotFindTestedAsReadShare = 0.02;
    double m_lotFindKeyedShare = 0.005;
    double m_lotFindKeyedSortShare = 0.4;
    double m_lotsFindShare = -1; // the share of the sample that may hold the find text; -1: none
    QStringList m_lettersOrder;  // ORDER BY terms of the letters query; empty: newest first
};
