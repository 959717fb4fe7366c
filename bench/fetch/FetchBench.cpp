// Storing one page of 100 orders of 10 lines each (new letters with a condition, lots with a
// condition, stock sizes looked up) through the order fetch: one transaction per page, a
// savepoint per order. Baseline: the same letters, lots and conditions written with prepared
// statements in one transaction on the same database in the same run; also with a commit after
// each order. For comparison the same rows through the trade module's letter, lot and condition
// datasets in one given transaction with a savepoint per order. Prints each median and the ratios.
//
//   bench_fetch [orders] [lines]      (default 100 10)

#include "bench/BenchSupport.h"
#include "bindings/edibulb/EDIbulbPorts.h"
#include "bindings/edibulb/EDIbulbTypes.h"
#include "components/PXReg.h"
#include "core/QVglobal.h"
#include "edibulb/ExchangeFrame.h"
#include "edibulb/ExchangeLog.h"
#include "edibulb/ExchangeUser.h"
#include "edibulb/OrderFetch.h"
#include "platform/dataset/DataSource.h"
#include "platform/dataset/Query.h"
#include "platform/dataset/Table.h"
#include "platform/fb/FbConnection.h"
#include "platform/fb/FbStatement.h"
#include "platform/fb/FbTransaction.h"
#include "platform/fb/FbTransactionScope.h"
#include "platform/soap/HTTPRIO.h"
#include "trade/AflevDM.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

using bench::median;
using bench::ms;
using bench::run;

namespace {

class TMainForm : public IAflevMainForm
{
public:
    int InkVerkTabIndex() const override { return 0; }
    qint64 IVBselectValue() const override { return 8710000000009; }
    void SetBewAVBtnEnabled(bool) override {}
    void SetFormCaption() override {}
};

// Makes a message node of type T with just its FText filled, the way the XML reader would leave a
// simple element. T cannot be deduced from the argument, so callers name it unless they want an
// IDType. The caller owns the result and moves it into its parent.
template <class T = IDType> std::unique_ptr<T> text(const QString &value)
{
    auto t = std::make_unique<T>();
    t->FText = value;
    return t;
}

// Makes one characteristic with a type code and either a text value, a coded value or both. A null
// value or code leaves that part unassigned instead of assigning an empty one, so ("E03", nullptr,
// "5") carries the code 5 and no text.
std::unique_ptr<CharacteristicType> characteristic(const char *type, const char *value, const char *code)
{
    auto c = std::make_unique<CharacteristicType>();
    c->FTypeCode.push_back(text<CodeType>(QLatin1String(type)));
    if (value) {
        Array_Of_TextType2 v;
        v.push_back(text<TextType2>(QLatin1String(value)));
        c->AssignValueText(std::move(v));
    }
    if (code) c->AssignValueCode(text<CodeType>(QLatin1String(code)));
    return c;
}

// Builds the page in memory, with the values the other two ways write directly. The round number
// is part of the order number, so round 2 gives B2-0, B2-1 and so on, and each round brings
// letters the database does not have yet. The caller owns the whole tree.
std::vector<std::unique_ptr<OrderType>> makePage(int rep, int orders, int lines)
{
    std::vector<std::unique_ptr<OrderType>> page;
    for (int i = 0; i < orders; ++i) {
        auto o = std::make_unique<OrderType>();
        o->FOrderID = text(QStringLiteral("B%1-%2").arg(rep).arg(i));
        o->FOrderDateTime = text<DateTimeType>(QStringLiteral("20240110120000+01:00"));
        o->FMutationDateTime = text<DateTimeType>(QStringLiteral("20240120100000+01:00"));
        o->FDocumentStatus = text<CodeType>(QStringLiteral("9"));
        o->FDocumentType = text<CodeType>(QStringLiteral("220"));
        // The 2030 and the condition 5 on the next line return in the baseline as OOGSTJAAR 2030
        // and as the KB_CONDITIES row with code 5.
        o->FTradingTerms.push_back(characteristic("E10", "2030", nullptr));
        o->FTradingTerms.push_back(characteristic("E03", nullptr, "5"));
        for (int l = 1; l <= lines; ++l) {
            auto line = std::make_unique<OrderLineType>();
            line->FOrderLineID = text(QString::number(l));
            line->FProduct = std::make_unique<ProductType2>();
            line->FProduct->AssignIndustryAssignedID(text(QStringLiteral("1001")));
            TradingTerms2 goods;
            // Code 10 is the size seeded in SIZES, and code 6 below is the lot's own condition,
            // the KBP_CONDITIES row of the baseline. Change one side and the rows are no longer
            // comparable.
            goods.push_back(characteristic("E02", nullptr, "10"));
            goods.push_back(characteristic("E03", nullptr, "6"));
            line->FProduct->AssignApplicableGoodsCharacteristics(std::move(goods));
            line->FQuantity = std::make_unique<QuantityType>();
            // Written with a decimal comma; the baseline's counterpart is SELLUNITQTY 1.5.
            line->FQuantity->FText = std::make_unique<soap::TXSDecimal>(QStringLiteral("1,5"));
            line->FQuantity->AssignunitCode(QStringLiteral("18"));
            line->FPrice = std::make_unique<PriceType2>();
            auto amount = std::make_unique<AmountType2>();
            amount->FText = std::make_unique<soap::TXSDecimal>(QStringLiteral("250"));
            line->FPrice->AssignChargeAmount(std::move(amount));
            o->FOrderLine.push_back(std::move(line));
        }
        page.push_back(std::move(o));
    }
    return page;
}

// The same rows as the page: letters, their condition, lots and their condition.
double baseline(TFbConnection &conn, int rep, int orders, int lines, bool commitEachOrder = false)
{
    // The clock starts before the transaction and the four prepares, so their cost counts in the
    // baseline too.
    QElapsedTimer t;
    t.start();
    TFbTransaction tr(conn);
    tr.start();
    TFbStatement kb(conn), kbc(conn), lot(conn), lotc(conn);
    // RETURNING ID hands back the generated key with the insert itself, so no second query is
    // needed to link the condition and the lots to their letter.
    kb.prepare(
        tr, QStringLiteral("INSERT INTO KBRIEVEN (ID_QVMASTER, KOOPBRIEFNR, ORDERDATETIME, TRANSACTIONTYPE, "
                           "STATUS, MUTDATETIME, MSGDATETIME, AGENTPARTY, DOCSTATUS, DOCUMENTTYPE) VALUES "
                           "(:L, :NR, :T, 0, '    1', :M, :T, 8710000000009, 9, '220') RETURNING ID"));
    kbc.prepare(tr, QStringLiteral("INSERT INTO KB_CONDITIES (ID_KOOPBRIEF, CODE) VALUES (:K, 5)"));
    lot.prepare(
        tr, QStringLiteral("INSERT INTO KBPARTIJEN (ID_KOOPBRIEF, KBPARTIJNR, PRODUCTCODE, OOGSTJAAR, "
                           "SIZECODE, SELLUNITQTY, SELLUNITCODE, QTYVERKOCHT, QTYUNIT, SELLUNITPRICE, "
                           "PRICEUNITCODE, PARTIJDOCSTATUS) VALUES (:K, :N, 1001, 2030, 10, 1.5, 18, 1500, "
                           "1, 250, 11, 9) RETURNING ID"));
    lotc.prepare(tr, QStringLiteral("INSERT INTO KBP_CONDITIES (ID_KBPARTIJEN, CODE) VALUES (:P, 6)"));
    const QDateTime when(QDate(2024, 1, 10), QTime(12, 0));
    for (int i = 0; i < orders; ++i) {
        kb.setParam(QStringLiteral("L"), 1000);
        // The first character keeps the ways of one round apart: order 7 of round 2 is S2-7 here,
        // C2-7 with a commit per order, B2-7 through the fetch and D2-7 through the datasets.
        kb.setParam(QStringLiteral("NR"),
                    QStringLiteral("%1%2-%3").arg(commitEachOrder ? 'C' : 'S').arg(rep).arg(i));
        kb.setParam(QStringLiteral("T"), when);
        kb.setParam(QStringLiteral("M"), when);
        kb.execute();
        const qint64 id = kb.value(0).toLongLong();
        kbc.setParam(QStringLiteral("K"), QVariant::fromValue<qlonglong>(id));
        kbc.execute();
        for (int l = 1; l <= lines; ++l) {
            lot.setParam(QStringLiteral("K"), QVariant::fromValue<qlonglong>(id));
            lot.setParam(QStringLiteral("N"), l);
            lot.execute();
            // Has to follow the lot's execute, as value(0) is the ID returned for the lot just
            // inserted.
            lotc.setParam(QStringLiteral("P"), lot.value(0));
            lotc.execute();
        }
        // Commits the order but keeps the transaction context open, so the loop goes on with the
        // same transaction object and prepared statements.
        if (commitEachOrder) tr.commitRetaining();
    }
    // Without a commit per order this writes the whole page at once; with it the orders are
    // already committed and this ends the transaction.
    tr.commit();
    return ms(t);
}

// The same rows through the trade module's datasets, which take the page's transaction.
double datasets(TAflevDMod &trade, TFbConnection &conn, int rep, int orders, int lines)
{
    TQuery *kb = trade.qryKBrieven, *kbc = trade.qryKB_CONDITIES, *lot = trade.qryKBpartijen,
           *lotc = trade.qryKBP_CONDITIES, *pay = trade.qryKBP_PAYCONDITIES;
    // The pay conditions get no rows here, but their dataset is opened, moved to the transaction
    // and released together with the others.
    const std::vector<TQuery *> all{kb, kbc, lot, lotc, pay};
    // Closed before they are given another transaction, and before the clock starts, so that
    // closing is not measured while opening is.
    for (TQuery *q : all)
        q->Close();
    QElapsedTimer t;
    t.start();
    TFbTransaction tr(conn);
    for (TQuery *q : all)
        q->SetTransaction(&tr);
    {
        // The scope of the page; each order opens its own scope inside it on the same transaction.
        TFbTransactionScope page(tr);
        for (TQuery *q : all)
            q->Open();
        const QDateTime when(QDate(2024, 1, 10), QTime(12, 0));
        // Looks the field up by name for every value, a cost the prepared statements of the
        // baseline do not have.
        const auto set = [](TDataSet *ds, const char *name, const QVariant &v) {
            ds->FieldByName(QLatin1String(name))->SetValue(v);
        };
        for (int i = 0; i < orders; ++i) {
            TFbTransactionScope order(tr);
            kb->Append();
            set(kb, "ID_QVMASTER", 1000);
            set(kb, "KOOPBRIEFNR", QStringLiteral("D%1-%2").arg(rep).arg(i));
            set(kb, "ORDERDATETIME", when);
            set(kb, "TRANSACTIONTYPE", 0);
            set(kb, "STATUS", QStringLiteral("    1"));
            set(kb, "MUTDATETIME", when);
            set(kb, "MSGDATETIME", when);
            set(kb, "AGENTPARTY", QVariant::fromValue<qlonglong>(8710000000009));
            set(kb, "DOCSTATUS", 9);
            set(kb, "DOCUMENTTYPE", QStringLiteral("220"));
            kb->Post();
            // Nothing here sets ID_KOOPBRIEF, nor ID_KBPARTIJEN further on, so the link has to
            // come from the current record of the dataset above. Keep the order of the posts: the
            // letter before its condition and lots, each lot before its own condition.
            kbc->Append();
            set(kbc, "CODE", 5);
            kbc->Post();
            for (int l = 1; l <= lines; ++l) {
                lot->Append();
                set(lot, "KBPARTIJNR", l);
                set(lot, "PRODUCTCODE", 1001);
                set(lot, "OOGSTJAAR", 2030);
                set(lot, "SIZECODE", 10);
                set(lot, "SELLUNITQTY", 1.5);
                set(lot, "SELLUNITCODE", 18);
                set(lot, "QTYVERKOCHT", 1500);
                set(lot, "QTYUNIT", 1);
                set(lot, "SELLUNITPRICE", 250);
                set(lot, "PRICEUNITCODE", 11);
                set(lot, "PARTIJDOCSTATUS", 9);
                lot->Post();
                lotc->Append();
                set(lotc, "CODE", 6);
                lotc->Post();
            }
            order.commit();
        }
        page.commit();
    }
    // Read after the page's commit but before the clean-up below.
    const double elapsed = ms(t);
    // The transaction is a local of this function while the datasets live on in the trade module,
    // so they must let go of it before it is destroyed. The next round's order fetch uses the same
    // module.
    for (TQuery *q : all) {
        q->Close();
        q->UseAutoCommit();
    }
    return elapsed;
}

} // namespace

// Makes and seeds a new database, builds the trade module and the order fetch on it, then lets the
// four ways store the same page in turn in each round. Returns 1 when the set-up fails or a round
// goes wrong, without printing medians.
int main(int argc, char **argv)
{
    // Text that is not a number becomes 0 here, not the default.
    const int orders = argc >= 2 ? QByteArray(argv[1]).toInt() : 100;
    const int lines = argc >= 3 ? QByteArray(argv[2]).toInt() : 10;
    // Declared first and so destroyed last, after the connection to the database in this
    // directory. The private home is set before the application and the registry exist.
    QTemporaryDir home;
    bench::usePrivateHome(home);
    QApplication app(argc, argv);
    RegisterEDIbulbBindings();

    if (!run(QStringLiteral(QUIVANE_SOURCE_DIR "/db/make_database.sh"),
             {home.path(), QStringLiteral("fetch.fdb")})) {
        std::fprintf(stderr, "could not make the database\n");
        return 1;
    }
    const QString db = home.path() + QStringLiteral("/fetch.fdb");
    // The rows the page refers to: list 1000 for the letters, the agent party, product 1001 and
    // size 10. IVBS uses UPDATE OR INSERT, so it also works when a row with ID 1 is already there.
    const QString seed = QStringLiteral(
        "INSERT INTO QUIVANEMASTER (ID, SCHEDULE, OOGSTJAAR) VALUES (1000, 'Lijst 2030', 2030);\n"
        "INSERT INTO EANCOMNRS (EAN, COMPANY_NAME, ROLE_CODE, ACTIVE) VALUES (8710000000009, 'Veiling', 'O', "
        "1);\n"
        "UPDATE OR INSERT INTO IVBS (ID, GLN, DESCRIPTION, ACTIVE) VALUES (1, 8710000000009, 'Veiling', 1) "
        "MATCHING (ID);\n"
        "INSERT INTO PRODUCTCODES (PRODUCTCODE, PRODUCTNAAM, GESLACHT, ACTIVE) VALUES (1001, 'Tulipa', "
        "'Tulipa', 1);\n"
        "INSERT INTO SIZES (SIZECODE, SIZENAME, ACTIVE) VALUES (10, '10/11', 1);\n"
        "COMMIT;\n");
    // With -b isql stops at the first error instead of carrying on with the next statement.
    if (!run(QStringLiteral("isql-fb"), {"-q", "-b", "-ch", "UTF8", "-user", "SYSDBA", db}, seed)) {
        std::fprintf(stderr, "could not seed the database\n");
        return 1;
    }
    TFbConnection conn;
    TFbConnectParams params;
    params.database = db;
    conn.attach(params);
    TPXRegistry reg;
    reg.Company = MakerName;
    reg.ApplicName = QStringLiteral("Quivane");
    reg.Version = SettingsVersion;
    reg.WriteString(QStringLiteral("GLN"), QStringLiteral("8712345678901"));
    reg.WriteInteger(QStringLiteral("FindKBlistMethod"), 1);

    // The seeded list 1000 is the master record the trade module sees through listSource; the
    // baseline writes that 1000 as ID_QVMASTER itself.
    TTable lists(conn);
    lists.TableName = QStringLiteral("QUIVANEMASTER");
    lists.IndexFieldNames = QStringLiteral("ID");
    lists.Open();
    TDataSource listSource(&lists);
    TMainForm mainForm;
    // The module keeps pointers to the list source, the registry and the main form, so these are
    // declared before it and outlive it.
    TAflevDMod trade(conn,
                     TAflevDModLinks{.dsQuivaneMaster = &listSource, .Reg = &reg, .MainForm = &mainForm});
    soap::THTTPRIO seller, buyer;
    BindExchangeClient(seller, TExchangeClient::GetOrder);
    BindExchangeClient(buyer, TExchangeClient::GetOrderResponse);
    // Keeps its lines in memory, where the check after each round looks for errors.
    TLinesLog log;
    TDialogExchangeUser user;
    TOrderFetch fetch(trade, reg, {seller, buyer}, log, user);
    const auto party = FindAgentParty(ReadAgentParties(conn), 8710000000009);
    if (!party) {
        std::fprintf(stderr, "no agent party\n");
        return 1;
    }

    auto agent = std::make_unique<AgentPartyType>();
    agent->FPrimaryID = text(QStringLiteral("8710000000009"));
    const int reps = 5;
    std::vector<double> ours, base, perOrder, viaDatasets;
    // Runs six rounds for five results: round 0 warms up and is dropped. With the defaults each
    // round adds 4 x 100 letters and 4 x 1000 lots, so the tables grow during the run; taking the
    // four ways by turns spreads that over them.
    for (int rep = 0; rep <= reps; ++rep) {
        // Made before the clock starts, so building the message is not measured.
        const auto page = makePage(rep, orders, lines);
        log.Lines.clear();
        QElapsedTimer t;
        t.start();
        const int n = fetch.ProcessOrderPage(*party, page, agent.get(), ttSELLER, 1);
        const double o = ms(t);
        const double b = baseline(conn, rep, orders, lines);
        const double c = baseline(conn, rep, orders, lines, true);
        const double d = datasets(trade, conn, rep, orders, lines);
        // A round counts when the fetch reports every order stored and no log line contains
        // "fout", Dutch for error. The warming-up round is checked as well.
        if (n != orders || log.Lines.join(QLatin1Char('\n')).contains(QLatin1String("fout"))) {
            std::fprintf(stderr, "run %d went wrong\n", rep);
            return 1;
        }
        if (rep == 0) continue; // warming up
        ours.push_back(o);
        base.push_back(b);
        perOrder.push_back(c);
        viaDatasets.push_back(d);
    }
    const double o = median(ours), b = median(base);
    std::printf("page of %d orders of %d lines, median of %d runs\n", orders, lines, reps);
    const double c = median(perOrder), d = median(viaDatasets);
    // A ratio above 1 means the fetch is slower: 120 ms against 60 ms prints 2.00. A median of
    // zero prints 0 instead of dividing by it.
    std::printf("  order fetch:              %8.1f ms\n  prepared, one transaction: %8.1f ms\n"
                "  prepared, commit per order: %8.1f ms\n  ratio: %.2f (to commit per order: %.2f)\n",
                o, b, c, b > 0 ? o / b : 0, c > 0 ? o / c : 0);
    std::printf("  trade datasets, one transaction: %8.1f ms, ratio to prepared: %.2f\n", d,
                b > 0 ? d / b : 0);
    return 0;
}
