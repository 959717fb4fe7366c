/*
 * Runs the registration of a note's lots against a fake SOAP server and compares the request sent,
 * the log lines given back and the HPI numbers in LEVPARTIJEN. In the first fixture a scripted
 * reply travels from tradeResponse through the server into the module, which edits a lot query
 * bound to the test's own transaction, so results can be read both inside that transaction and as
 * committed. The second fixture makes the module through the program's start-up parts, links it to
 * a trade module and calls it with the account kept in the settings. Global pointers such as
 * RegForm and QVglobalDmod are shared state and must be set before the calls that read them.
 */
#include "edibulb/KRdmod.h"
#include "EDIbulbNamespaces.h"
#include "bindings/edibulb/EDIbulbPorts.h"
#include "bindings/kre/KREPorts.h"
#include "core/QVglobal.h"
#include "core/QVglobalDmod.h"
#include "core/RegForm.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/Query.h"
#include "platform/fb/FbStatement.h"
#include "platform/format/FormatSettings.h"
#include "platform/soap/HTTPRIO.h"
#include "platform/soap/LiteralReader.h"
#include "tests/support/FakeSoapServer.h"
#include "tests/support/GlobalModulesTest.h"
#include "tests/support/ListDbTest.h"
#include "trade/AflOptunit.h"
#include "trade/AflevDM.h"
#include "trade/KREtradeHook.h"

#include <QCryptographicHash>
#include <QFile>
#include <functional>
#include <gtest/gtest.h>

using testsupport::TFakeSoapServer;

namespace {

// Doubles as the key under which the fake server keeps its reply. In the SOAPAction header the
// same text is expected between double quotes.
const QByteArray kAction = QByteArrayLiteral(QUIVANE_EDIBULB_SERVICE_BASE "/KRE/RegisterTrade_1p0");
// First log line of a call that starts with an empty list, even when the reply holds no items. The
// 1234 is the note number passed by registerLots.
const QString kHeader = QStringLiteral("Keten Registratie partijen van nota nr.:1234");

// Built from the source directory, so it does not depend on the working directory, and a rewritten
// golden file replaces the very one later runs compare with.
QString goldenPath(const char *name)
{
    return QStringLiteral(QUIVANE_SOURCE_DIR "/tests/edibulb/golden/%1").arg(QLatin1String(name));
}

// One reply item: acknowledgement, new trade number (none when null), error messages.
struct TItem
{
    // Case matters: "Accept" lets the number be stored, while "accept" and "ACCEPT" are both
    // logged as not completed.
    const char *ack;
    // Null leaves the NewTradeID element out altogether, which is not the same as sending it
    // empty.
    const char *hpi = nullptr;
    // The log is expected to show just the first message of an item: "Certificaat onbekend"
    // appears, "Tweede" after it does not.
    std::vector<const char *> errors = {};
};

// Joins the texts without escaping, so they must not hold characters such as & or <. The TradeID
// is the same x in every item, so a result can be matched to its lot by place alone: first item to
// first lot of the query.
QByteArray tradeResponse(const std::vector<TItem> &items)
{
    QByteArray xml = "<TradeResponse xmlns=\"" + kre::KREMessageNamespace().toUtf8() + "\">";
    for (const TItem &i : items) {
        xml += "<TradeItem><TradeID>x</TradeID><Acknowledge>" + QByteArray(i.ack) + "</Acknowledge>";
        if (i.hpi) xml += "<NewTradeID>" + QByteArray(i.hpi) + "</NewTradeID>";
        if (!i.errors.empty()) {
            xml += "<Detail>";
            for (const char *e : i.errors)
                xml += "<Error><Message>" + QByteArray(e) + "</Message></Error>";
            xml += "</Detail>";
        }
        xml += "</TradeItem>";
    }
    return TFakeSoapServer::Envelope(xml + "</TradeResponse>");
}

// A note "1234" of 1 April 2024 with two delivered lots, numbered 2 and 3 on
// the note, both already carrying an HPI from an earlier registration.
class KRdmodTest : public ListDbTest
{
protected:
    KRdmodTest() : ListDbTest({}) {}

    // RegForm has to point at the form before the server's address can be written through it. The
    // module can be made later than that or earlier, since it reads the address at the time of a
    // call.
    void SetUp() override
    {
        ListDbTest::SetUp();
        // A fatal failure in the base ends only the base's own SetUp. Without this question the
        // rest would run on a fixture that is half made.
        if (HasFatalFailure()) return;
        RegisterEDIbulbBindings();
        RegisterKREBindings();
        InitQVglobal(SystemBaseFolders());
        regForm = std::make_unique<TRegForm>();
        RegForm = regForm.get();
        RegForm->Reg->WriteString(QStringLiteral("KR_SOAP_URL"), server.Url());
        // As the exchange window does for the whole program: a 500 reply is read for its fault.
        previousHook = soap::SetResponseStatusHook(soap::AcceptHTTP500);
        // Pins the separators the expected log texts rely on: with the comma, the quantity 12.5 of
        // the second lot reads "12,5" on any machine.
        FormatSettings().DecimalSeparator = QLatin1Char(',');
        FormatSettings().ThousandSeparator = QLatin1Char('.');
        module = std::make_unique<TKRdmod>();
        // Bounds the case in which the server never answers: that call ends on this limit and does
        // not hold up the run.
        module->HTTPRIO_TradeRequest.ReceiveTimeout = 1000;
    }

    // Goes down in reverse: the query while its connection still exists, then the module, then the
    // process-wide hook, which gets back the value found in SetUp so that later tests do not
    // inherit this one. RegForm is cleared before the form it points to is destroyed.
    void TearDown() override
    {
        lots.reset();
        module.reset();
        soap::SetResponseStatusHook(previousHook);
        RegForm = nullptr;
        regForm.reset();
        ListDbTest::TearDown();
    }

    // The two lots differ on purpose. Lot 101 has a size, whole pieces (1500) and a certificate,
    // and reaches GESLACHTCODE 77 through CSIZES; lot 102 has no size, a fraction (12.5) and no
    // certificate, and reaches 12 straight through ID_CDATA. Parents are inserted before the rows
    // that refer to them.
    void seed() override
    {
        for (const char *sql : {
                 "INSERT INTO QUIVANEMASTER (ID, SCHEDULE, OOGSTJAAR) VALUES (100, 'Lijst A', 2024)",
                 "INSERT INTO UNITCODES (UNITCODE, UNITOMSCHR, ACTIVE) VALUES (1, 'Stuks', 1)",
                 "INSERT INTO PRODUCTCODES (PRODUCTCODE, PRODUCTNAAM, ACTIVE) VALUES (1001, 'Tulipa "
                 "Apeldoorn', 1)",
                 "INSERT INTO PRODUCTCODES (PRODUCTCODE, PRODUCTNAAM, ACTIVE) VALUES (1002, 'Narcissus', 1)",
                 "INSERT INTO CDATA (ID, \"Source\", OLDPRODUCTNAAM, GESLACHTCODE, ACTIVE) VALUES (1, 'A', "
                 "'a', 77, 1)",
                 "INSERT INTO CDATA (ID, \"Source\", OLDPRODUCTNAAM, GESLACHTCODE, ACTIVE) VALUES (2, 'B', "
                 "'b', 12, 1)",
                 "INSERT INTO CSIZES (ID, IDCDATA, SIZECODE) VALUES (11, 1, 10)",
                 "INSERT INTO KBRIEVEN (ID, ID_QVMASTER, KOOPBRIEFNR, TRANSACTIONTYPE) VALUES (1, 100, "
                 "'KB1', 0)",
                 "INSERT INTO KBPARTIJEN (ID, ID_KOOPBRIEF, KBPARTIJNR, PRODUCTCODE, SIZECODE, SELLUNITCODE, "
                 "SELLUNITQTY, ID_CSIZES) VALUES (11, 1, 1, 1001, 10, 1, 1500, 11)",
                 "INSERT INTO KBPARTIJEN (ID, ID_KOOPBRIEF, KBPARTIJNR, PRODUCTCODE, SELLUNITCODE, "
                 "SELLUNITQTY, "
                 "ID_CDATA) VALUES (12, 1, 2, 1002, 1, 12.5, 2)",
                 "INSERT INTO LEVNOTAS (ID, ID_QVMASTER, NOTANR, STATUS, LEVDATE) VALUES (1, 100, '1234', ' "
                 "1', "
                 "'2024-04-01')",
                 "INSERT INTO LEVPARTIJEN (ID, ID_KBPARTIJEN, ID_LEVNOTAS, PARTIJNR, CERTIFNR, HPI) "
                 "VALUES (101, 11, 1, 2, 'C-1', 'OUD-2')",
                 "INSERT INTO LEVPARTIJEN (ID, ID_KBPARTIJEN, ID_LEVNOTAS, PARTIJNR, HPI) "
                 "VALUES (102, 12, 1, 3, 'OUD-3')",
             })
            exec(QString::fromUtf8(sql));
    }

    // The note's lots as the note window's lot query gives them, posting in the given transaction.
    TQuery &openLots(TFbTransaction &tr)
    {
        // Replaces the query of an earlier call, so a reference returned before is no longer valid
        // after this.
        lots = std::make_unique<TQuery>(conn);
        // The left joins keep a lot that has no size, which an inner join on CSIZES would drop.
        // COALESCE takes the code found through the size first and the directly linked one
        // otherwise. The ORDER BY settles which reply item belongs to which lot.
        lots->SetSQL(QStringLiteral("SELECT LP.ID, LP.PARTIJNR, LP.CERTIFNR, LP.HPI, KBP.PRODUCTCODE, "
                                    "KBP.SIZECODE, KBP.SELLUNITCODE,\n"
                                    "  KBP.SELLUNITQTY, U.UNITOMSCHR AS SELLUNITNAME, PC.PRODUCTNAAM,\n"
                                    "  COALESCE(CDS.GESLACHTCODE, CDL.GESLACHTCODE) AS GESLACHTCODE\n"
                                    "FROM LEVPARTIJEN LP\n"
                                    "JOIN KBPARTIJEN KBP ON (KBP.ID = LP.ID_KBPARTIJEN)\n"
                                    "LEFT JOIN UNITCODES U ON (U.UNITCODE = KBP.SELLUNITCODE)\n"
                                    "LEFT JOIN PRODUCTCODES PC ON (PC.PRODUCTCODE = KBP.PRODUCTCODE)\n"
                                    "LEFT JOIN CSIZES CS ON (CS.ID = KBP.ID_CSIZES)\n"
                                    "LEFT JOIN CDATA CDS ON (CDS.ID = CS.IDCDATA)\n"
                                    "LEFT JOIN CDATA CDL ON (CDL.ID = KBP.ID_CDATA)\n"
                                    "WHERE LP.ID_LEVNOTAS = 1 ORDER BY LP.PARTIJNR"));
        // The select joins several tables, so a posted edit needs to be told which table and key
        // it belongs to.
        lots->UpdateTable = QStringLiteral("LEVPARTIJEN");
        lots->KeyFields = QStringLiteral("ID");
        // Set before Open, so that reading and posting both happen in the caller's transaction and
        // its rollback takes the new numbers back.
        lots->SetTransaction(&tr);
        lots->Open();
        return *lots;
    }

    // Several assertions lean on these fixed values: the user name, the password and the first KvK
    // number go into the checksum, the note number into the header line. Each call opens the lots
    // afresh, and its log lines are added to those already in the list.
    bool registerLots(TFbTransaction &tr, QStringList &lines)
    {
        return module->DoKREtradeRequest(QStringLiteral("kweker"), QStringLiteral("geheim"),
                                         QStringLiteral("12345678"), QStringLiteral("87654321"),
                                         QStringLiteral("B1"), QStringLiteral("1234"),
                                         TDateTime::fromQDate(QDate(2024, 4, 1)), openLots(tr), lines);
    }

    // HPI of the lots as the transaction sees them, and as committed.
    static QStringList hpi(TFbTransaction &tr)
    {
        // Folds the column into one text such as "OUD-2|OUD-3" and splits it again. COALESCE is
        // needed because LIST skips nulls, which would shift the later numbers one place forward.
        return TFbStatement::selectValue(
                   tr, QStringLiteral("SELECT LIST(COALESCE(HPI, '-'), '|') FROM (SELECT HPI "
                                      "FROM LEVPARTIJEN ORDER BY PARTIJNR)"))
            .toString()
            .split(QLatin1Char('|'));
    }
    QStringList committedHpi()
    {
        // Same question as hpi(), but open work of the test's transaction does not show here.
        // Comparing the two tells what was written from what was committed.
        return committed(QStringLiteral("SELECT LIST(COALESCE(HPI, '-'), '|') FROM (SELECT HPI FROM "
                                        "LEVPARTIJEN ORDER BY PARTIJNR)"))
            .toString()
            .split(QLatin1Char('|'));
    }

    // Made together with the fixture, so its address is already known when SetUp stores it.
    TFakeSoapServer server;
    std::unique_ptr<TRegForm> regForm;
    std::unique_ptr<TKRdmod> module;
    std::unique_ptr<TQuery> lots;
    soap::TResponseStatusHook previousHook;
    // The seeded numbers in PARTIJNR order, expected wherever a call must not have written
    // anything.
    const QStringList unchanged{QStringLiteral("OUD-2"), QStringLiteral("OUD-3")};
};

} // namespace

// Checks the action and the checksum by themselves before the whole body is compared with the
// golden file, so a golden file rewritten from a wrong request cannot hide an error in those two.
TEST_F(KRdmodTest, RequestIsSentAsTheServiceExpectsIt)
{
    // A reply without items is enough here: it counts as success and adds no line after the
    // header.
    server.On(kAction, TFakeSoapServer::TReply{200, tradeResponse({})});
    TFbTransaction tr(conn);
    tr.start();
    QStringList lines;
    EXPECT_TRUE(registerLots(tr, lines));
    EXPECT_EQ(lines, QStringList{kHeader});

    const auto seen = server.Requests();
    // Asserted because seen[0] is read next and would be out of range without a request.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].SOAPAction, '"' + kAction + '"');
    // The checksum: MD5 of user name, user name, password and KvK number, in lower-case hex.
    const QByteArray md5 =
        QCryptographicHash::hash("kwekerkwekergeheim12345678", QCryptographicHash::Md5).toHex();
    // Searched for as raw text with its namespace declaration, so a change in how the element is
    // qualified fails here just as a wrong hash does.
    const QByteArray checksum = "<Checksum xmlns=\"urn:ebl:edibulb:xml:data:draft:"
                                "ReusableAggregateBusinessInformationEntity:3\">" +
                                md5 + "</Checksum>";
    EXPECT_TRUE(seen[0].Body.contains(checksum)) << seen[0].Body.toStdString();

    QFile golden(goldenPath("RegisterTradeRequest.xml"));
    // With the variable set, the file is first rewritten from this run's request. The comparison
    // below then passes by construction and says nothing about the content.
    if (qEnvironmentVariableIsSet("QUIVANE_WRITE_GOLDEN")) {
        ASSERT_TRUE(golden.open(QIODevice::WriteOnly));
        golden.write(seen[0].Body);
        golden.close();
    }
    ASSERT_TRUE(golden.open(QIODevice::ReadOnly)) << golden.fileName().toStdString();
    EXPECT_EQ(seen[0].Body, golden.readAll());

    // The endpoint is read at every call.
    TFakeSoapServer other;
    other.On(kAction, TFakeSoapServer::TReply{200, tradeResponse({})});
    // The module object stays the same and only the stored address changes. One request at each
    // server afterwards proves that the second call followed it.
    RegForm->Reg->WriteString(QStringLiteral("KR_SOAP_URL"), other.Url());
    EXPECT_TRUE(registerLots(tr, lines));
    EXPECT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(other.Requests().size(), 1u);
    tr.rollback();
}

// Each case scripts one reply and checks the return value, the log, the numbers inside the
// transaction and the committed ones. Lots are handled one by one: a refused lot does not take
// back the number of an accepted one.
TEST_F(KRdmodTest, RepliesWriteTheNumbersOfAcceptedLotsOnly)
{
    // 51 characters, one over the limit of 50 named in the expected message. It has to stay equal
    // to the literal in the case's item, which is written out there because TItem holds a bare
    // pointer.
    const QString tooLong(51, QLatin1Char('9'));
    const struct
    {
        const char *name;
        // One item for two lots voids the whole reply: HPI-A is not stored although its item was
        // accepted. An empty reply is not treated as such a mismatch.
        std::vector<TItem> items;
        // False as soon as one lot is left without its new number, even when the other one
        // succeeded.
        bool result;
        // A lot that is not completed keeps the number it had: after one refusal the pair reads
        // HPI-A, OUD-3, not an empty second value.
        QStringList hpi;
        // Lots are numbered by their place in the reply, so the log says 1 and 2 where the note's
        // PARTIJNR is 2 and 3. Messages follow the line of their own lot, also for an accepted
        // one, and a closing count of zero is left out.
        QStringList lines;
    } cases[] = {
        {"all accepted",
         {{"Accept", "HPI-A"}, {"Accept", "HPI-B"}},
         true,
         {"HPI-A", "HPI-B"},
         {kHeader, "KR registratie partij 1 (1500 Stuks Tulipa Apeldoorn) succesvol, HPI = HPI-A",
          "KR registratie partij 2 (12,5 Stuks Narcissus) succesvol, HPI = HPI-B",
          "KR registratie 2 partijen voltooid"}},
        {"one refused with a message",
         {{"Accept", "HPI-A", {"Al geregistreerd"}}, {"Reject", nullptr, {"Certificaat onbekend", "Tweede"}}},
         false,
         {"HPI-A", "OUD-3"},
         {kHeader, "KR registratie partij 1 (1500 Stuks Tulipa Apeldoorn) succesvol, HPI = HPI-A",
          "Al geregistreerd", "KR registratie partij 2 niet voltooid, geen HPI", "Certificaat onbekend",
          "KR registratie 1 partijen voltooid", "KR registratie 1 partijen  NIET voltooid"}},
        {"another spelling",
         {{"accept", "HPI-A"}, {"ACCEPT", "HPI-B"}},
         false,
         unchanged,
         {kHeader, "KR registratie partij 1 niet voltooid, geen HPI",
          "KR registratie partij 2 niet voltooid, geen HPI", "KR registratie 2 partijen  NIET voltooid"}},
        {"no items", {}, true, unchanged, {kHeader}},
        {"fewer items than lots",
         {{"Accept", "HPI-A"}},
         false,
         unchanged,
         {kHeader,
          "KR registratie niet verwerkt: het antwoord noemt 1 partijen, de nota heeft er 2; er is geen "
          "HPI opgeslagen"}},
        {"a number longer than the column",
         {{"Accept", "999999999999999999999999999999999999999999999999999"}, {"Accept", "HPI-B"}},
         false,
         {"OUD-2", "HPI-B"},
         {kHeader, "KR registratie partij 1 niet voltooid, geen HPI",
          "Het HPI nummer van partij 1 is langer dan 50 tekens en is niet opgeslagen: " + tooLong,
          "KR registratie partij 2 (12,5 Stuks Narcissus) succesvol, HPI = HPI-B",
          "KR registratie 1 partijen voltooid", "KR registratie 1 partijen  NIET voltooid"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        server.On(kAction, TFakeSoapServer::TReply{200, tradeResponse(c.items)});
        // A new transaction for each case, rolled back at its end, puts the lots back to OUD-2 and
        // OUD-3, so the cases do not depend on their order.
        TFbTransaction tr(conn);
        tr.start();
        QStringList lines;
        EXPECT_EQ(registerLots(tr, lines), c.result);
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(hpi(tr), c.hpi);
        // Written in the caller's transaction: nothing of it is committed, nothing stays after its rollback.
        EXPECT_EQ(committedHpi(), unchanged);
        tr.rollback();
        EXPECT_EQ(committedHpi(), unchanged);
    }
}

// The four failures have to end in the same shape: false, no exception, no number changed, and the
// reason as the last log line after a fixed introduction.
TEST_F(KRdmodTest, FailedCallsReportTheReasonAndLeaveTheLots)
{
    const QString fault = QStringLiteral("Gebruiker onbekend");
    const struct
    {
        const char *name;
        // Called after the address has been set back to the server, so a case is free to change
        // it.
        std::function<void()> arrange;
        // Strict only where the test controls the text: the fault's own message must come through
        // unchanged. Texts from the parser or the network may differ per platform, so there any
        // non-empty reason will do.
        std::function<bool(const QString &)> message;
    } cases[] = {
        {"fault with status 500",
         [&] {
             server.On(kAction, TFakeSoapServer::TReply{
                                    500, TFakeSoapServer::Fault("SOAP-ENV:Server", fault.toUtf8())});
         },
         [&](const QString &m) { return m == fault; }},
        {"other status",
         [&] {
             RegForm->Reg->WriteString(QStringLiteral("KR_SOAP_URL"),
                                       server.UrlOfPath(QStringLiteral("/elders")));
         },
         [&](const QString &m) {
             return m.contains(QStringLiteral("(404) - '")) && m.contains(QStringLiteral("/elders"));
         }},
        {"unreadable reply",
         [&] {
             // The HTTP side succeeds with status 200, so the failure has to come from reading the
             // body.
             server.On(kAction, TFakeSoapServer::TReply{200, "geen xml"});
         },
         [](const QString &m) { return !m.isEmpty(); }},
        {"no answer in time", [&] { server.Hang(kAction); }, [](const QString &m) { return !m.isEmpty(); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes the /elders address that the case "other status" leaves in the settings; the
        // cases after it would otherwise end in a 404 as well.
        RegForm->Reg->WriteString(QStringLiteral("KR_SOAP_URL"), server.Url());
        c.arrange();
        TFbTransaction tr(conn);
        tr.start();
        // An earlier line shows that the call adds to the list without clearing it. It also brings
        // in the blank separating line, which is absent when the list starts empty.
        QStringList lines{QStringLiteral("eerder")};
        EXPECT_FALSE(registerLots(tr, lines));
        // Asserted because lines[4] is read below.
        ASSERT_EQ(lines.size(), 5) << lines.join('\n').toStdString();
        EXPECT_EQ(lines.mid(0, 4),
                  (QStringList{"eerder", "", kHeader, QStringLiteral("Fout bij KR registratie, melding:")}));
        EXPECT_TRUE(c.message(lines[4])) << lines[4].toStdString();
        // The password is part of what is sent, so a reason that quoted the request could carry it
        // into the log shown to the user.
        EXPECT_FALSE(lines[4].contains(QStringLiteral("geheim")));
        EXPECT_EQ(hpi(tr), unchanged);
        tr.rollback();
    }
}

namespace {

// The start-up's parts made always, on a database that opened or not.
class KRdmodStartupTest : public GlobalModulesTest
{
protected:
    // The module is not made here, because making it through the program's parts is what these
    // tests are about.
    void SetUp() override
    {
        GlobalModulesTest::SetUp();
        if (HasFatalFailure()) return;
        RegForm->Reg->WriteInteger("clupdinterval", 0);
        RegisterEDIbulbBindings();
        RegisterKREBindings();
    }
};

} // namespace

// Goes through the start-up twice, on the seeded database and on one that does not open. The
// module must exist and work both times, since the lots it gets come with a connection of their
// own.
TEST_F(KRdmodStartupTest, MadeWithAndWithoutADatabaseAndReachedFromTheTradeLayer)
{
    const QString empty = folder() + "/LEEG.FDB";
    {
        // Makes a real database file without tables: it exists, yet DatabaseOpen() must be false
        // for it. The block closes this connection before the start-up uses the file.
        TFbConnection c;
        TFbConnectParams p;
        p.database = empty;
        c.createDatabase(p);
    }
    for (const bool withDatabase : {true, false}) {
        SCOPED_TRACE(withDatabase ? "with database" : "without database");
        RegForm->Reg->WriteString("FBembeddeddbasepath", withDatabase ? dbPath() : empty);
        messages->answers = {mrNo};
        TQVglobalDmod dm(nullptr, false);
        // Points at a local of this pass and is therefore cleared at the end of the loop body,
        // before dm is destroyed.
        QVglobalDmod = &dm;
        dm.QVglobalDmodCreate();
        EXPECT_EQ(dm.DatabaseOpen(), withDatabase);

        TProgramParts parts;
        AddKRdmodPart(parts);
        ASSERT_EQ(parts.whenConnected.size(), 1u);
        {
            // This list owns the module. KRdmod is set while the list lives and must be null again
            // once the block has ended.
            auto made = MakeAlwaysParts(parts);
            ASSERT_EQ(made.size(), 1u);
            ASSERT_NE(KRdmod, nullptr);
            EXPECT_EQ(made[0].get(), KRdmod);
            // With the database, each trade module made gets the module as its chain registrar.
            if (withDatabase) {
                TAflevDMod trade(dm.QVdatabase, TAflevDModLinks{});
                AflevDMod = &trade;
                // AflevDMod has to be set first, because making the link writes KRdmod into that
                // trade module. Destroying the link takes it out again, so it is released while
                // trade still exists.
                auto link = parts.whenConnected[0]();
                ASSERT_NE(link, nullptr);
                EXPECT_EQ(trade.ExchangeLinks.KREtrade, KRdmod);
                link.reset();
                EXPECT_EQ(trade.ExchangeLinks.KREtrade, nullptr);
            }

            // The trade layer reaches the module with the account of the settings.
            TFakeSoapServer server;
            server.On(kAction, TFakeSoapServer::TReply{200, tradeResponse({})});
            reg().WriteString("KR_SOAP_URL", server.Url());
            reg().WriteString("KR_UN", "kweker");
            // Stored through its own function, unlike the other settings. The check on the request
            // header shows that it is read back as the text given here.
            WriteKRPassword(QStringLiteral("geheim"));
            reg().WriteString("BedrKvK", "12345678");
            // A separate connection to the seeded file, since in the second pass the program
            // itself has no database open.
            TFbConnection conn;
            TFbConnectParams p;
            p.database = dbPath();
            conn.attach(p);
            TQuery none(conn);
            // Gives constants under the column names of the note window's lot query, so the module
            // finds its fields without the joins. Nothing is posted, because the reply has no
            // items.
            none.SetSQL(
                QStringLiteral("SELECT ID, PARTIJNR, CERTIFNR, HPI, 0 AS PRODUCTCODE, 0 AS SIZECODE, "
                               "0 AS SELLUNITCODE, 0 AS SELLUNITQTY, '' AS SELLUNITNAME, '' AS PRODUCTNAAM, "
                               "0 AS GESLACHTCODE FROM LEVPARTIJEN"));
            none.Open();
            QStringList lines;
            EXPECT_TRUE(KRregisterNotaPartijen(KRdmod, "1", "B", "N1",
                                               TDateTime::fromQDate(QDate(2024, 1, 2)), none, lines));
            ASSERT_EQ(server.Requests().size(), 1u);
            const auto tree = soap::ParseXmlTree(server.Requests()[0].Body);
            const soap::TXmlNode *header = tree->child("Body")->child("TradeRequest")->child("Header");
            ASSERT_NE(header, nullptr);
            EXPECT_EQ(header->child("Username")->Text, "kweker");
            EXPECT_EQ(header->child("Password")->Text, "geheim");
            EXPECT_EQ(header->child("ExporterParty")->child("PrimaryID")->Text, "12345678");
        }
        // Without the module the trade layer says so.
        EXPECT_EQ(KRdmod, nullptr);
        QStringList lines;
        TFbConnection conn;
        TFbConnectParams p;
        p.database = dbPath();
        conn.attach(p);
        TQuery none(conn);
        none.SetSQL(QStringLiteral("SELECT ID FROM LEVPARTIJEN"));
        // The query is left unopened: a null module is refused with a log line and false, without
        // needing the lots.
        EXPECT_FALSE(DoKREtradeRequest(nullptr, "", "", "", "", "", "N1", TDateTime(), none, lines));
        // value(0) gives an empty text for an empty list, so a missing line fails the comparison
        // and is not read out of range.
        EXPECT_EQ(lines.value(0), "Fout bij KR registratie, melding:");
        QVglobalDmod = nullptr;
    }
}

// The failing part is put in front of the module's part, so the module can only be made if the
// loop goes on after the exception.
TEST_F(KRdmodStartupTest, APartThatFailsIsShownAndTheOthersAreMade)
{
    TProgramParts parts;
    // The return type is spelled out because a body that only throws would be deduced as void,
    // which does not fit the maker's type.
    parts.always.push_back([]() -> std::unique_ptr<QObject> {
        throw EQuivaneError(QStringLiteral("Error X 1"), QStringLiteral("Kapot"));
    });
    AddKRdmodPart(parts);
    auto made = MakeAlwaysParts(parts);
    // A single entry means that the failed part leaves no null behind in the list.
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].get(), KRdmod);
    ASSERT_EQ(messages->shown.size(), 1);
    // The error's code comes first and its text on the next line. What follows is left open by
    // comparing just the start.
    EXPECT_TRUE(messages->shown[0].text.startsWith("Error X 1\r\nKapot"));
}
