// Sending the outbox notes to a loopback service: the request of a note with
// two letters, the send states by reply, the checks, the chain-register
// question and sending only the focused note.
#include "EDIbulbTestDb.h"

#include "EDIbulbNamespaces.h"

#include "bindings/edibulb/EDIbulbTypes.h"
#include "bindings/kre/KREPorts.h"
#include "core/QVglobal.h"
#include "core/RegForm.h"
#include "edibulb/ExchangeLog.h"
#include "edibulb/KRdmod.h"
#include "platform/grid/GridView.h"
#include "platform/soap/LiteralWriter.h"
#include "tests/support/FakeSoapServer.h"
#include "trade/KREtradeHook.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

using testsupport::TFakeSoapServer;

namespace {

// A small but complete PDF, the same bytes every run.
const QByteArray kPdf = QByteArrayLiteral(
    "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
    "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 595 842]>>endobj\ntrailer<</Root 1 0 R>>\n%%EOF\n");

// Builds the service's answer with the binding types and the literal writer, so its element names
// follow the bindings instead of a handwritten text. Only the delivery result differs between an
// accepting and a refusing answer.
QByteArray deliveryReply(bool result)
{
    PutDeliveryResponse reply;
    reply.FBody = std::make_unique<Body5>();
    reply.FBody->FAgentParty = std::make_unique<AgentPartyType>();
    reply.FBody->FAgentParty->FPrimaryID = std::make_unique<IDType>();
    reply.FBody->FAgentParty->FPrimaryID->FText = QStringLiteral("8710000000009");
    auto ack = std::make_unique<DeliveryAcknowledgement>();
    ack->FReferencedDocument = std::make_unique<ReferencedDocumentType>();
    ack->FReferencedDocument->FIssuerAssignedID = std::make_unique<IDType>();
    ack->FReferencedDocument->FIssuerAssignedID->FText = QStringLiteral("LN24001");
    ack->FDeliveryResult = result;
    reply.FBody->FDeliveryAcknowledgement = std::move(ack);
    QByteArray xml = soap::WriteLiteralXml(reply);
    // An XML declaration may stand only at the very start of a document, so it is cut off before
    // the envelope goes around the answer. This counts on the writer beginning with a declaration.
    xml = xml.mid(xml.indexOf("?>") + 2);
    return TFakeSoapServer::Envelope(xml);
}

// The name comes with its extension here, and the golden folder has to exist already when the
// texts are written anew.
void checkGolden(const QByteArray &text, const char *name)
{
    QFile file(QStringLiteral(QUIVANE_SOURCE_DIR "/tests/edibulb/golden/%1").arg(QLatin1String(name)));
    if (qEnvironmentVariableIntValue("QUIVANE_WRITE_GOLDEN")) {
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        return;
    }
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
    EXPECT_EQ(text.toStdString(), file.readAll().toStdString());
}

// N1 becomes LN24001 with a third lot of a second letter KB6 (remark of 100
// characters, class 0, AM-free 0, certificate, supplier, packings partly full
// and empty); N7's lot gets a package line.
class EDIbulbSendTest : public EDIbulbFormTest
{
protected:
    // Prepares the database, the settings and the server before any window is opened; the tests
    // call shown() afterwards, so the window finds all of this in place.
    void SetUp() override
    {
        EDIbulbFormTest::SetUp();
        // An ASSERT that fails in the base class returns only from that function, so the failure
        // has to be asked for here before going on with a half-made fixture.
        if (HasFatalFailure()) return;
        // The server accepts this user name and password only; the test on unauthorized sending
        // changes the password to get the refusal.
        server.SetAccount("vx", "geheim");
        // "Opmerking " has 10 characters and 90 times x follows, which makes the remark exactly
        // 100 long.
        const QString remark = QStringLiteral("Opmerking ") + QString(90, QLatin1Char('x'));
        for (const QString &sql : {
                 QStringLiteral("UPDATE IVBS SET SOAPURL = '%1' WHERE ID = 9").arg(server.Url()),
                 QStringLiteral(
                     "UPDATE LEVNOTAS SET NOTANR = 'LN24001', MESSAGESERIAL = 0, NOTADOCSTATUS = 9 "
                     "WHERE ID = 1"),
                 QStringLiteral("UPDATE LEVPARTIJEN SET LEVPARTIJDOCSTATUS = 9 WHERE ID IN (101, 102)"),
                 QStringLiteral(
                     "INSERT INTO KBRIEVEN (ID, ID_QVMASTER, AGENTPARTY, BUYER, SELLER, KOOPBRIEFNR, "
                     "TRANSACTIONTYPE, ORDERDATETIME) VALUES (6, 100, 8710000000009, 8710000000001, "
                     "8710000000002, 'KB6', 0, '2024-03-02')"),
                 QStringLiteral("INSERT INTO KBPARTIJEN (ID, ID_KOOPBRIEF, KBPARTIJNR, QTYVERKOCHT, QTYUNIT, "
                                "PRODUCTCODE) VALUES (16, 6, 4, 100, 0, 1002)"),
                 QStringLiteral(
                     "INSERT INTO LEVPARTIJEN (ID, ID_KBPARTIJEN, ID_LEVNOTAS, PARTIJNR, OPM, AMVRIJCODE, "
                     "KLASSECODE, CERTIFNR, SUPPLIER, PARTIJTYPE, LEVPARTIJDOCSTATUS) VALUES (108, 16, "
                     "1, 3, '%1', 0, 0, ' AB-123 ', 8710000000002, 2, 9)")
                     .arg(remark),
                 QStringLiteral(
                     "INSERT INTO LEVPARTIJREGELS (ID, ID_LEVPARTIJEN, FUSTCODE, FUSTCOUNT, QTYPERFUST, "
                     "FUSTVULLING, PACKAGEOWNER, REGELNR) VALUES (8, 108, 1, 4, 12.5, 1, 8710000000009, 1)"),
                 QStringLiteral(
                     "INSERT INTO LEVPARTIJREGELS (ID, ID_LEVPARTIJEN, FUSTCODE, FUSTCOUNT, QTYPERFUST, "
                     "FUSTVULLING, REGELNR) VALUES (9, 108, 1, 2, 25, 2, 2)"),
                 QStringLiteral(
                     "INSERT INTO LEVPARTIJREGELS (ID, ID_LEVPARTIJEN, FUSTCODE, FUSTCOUNT, QTYPERFUST, "
                     "REGELNR) VALUES (10, 107, 1, 3, 10, 1)"),
             })
            exec(sql);
        // The ampersand in the company name shows in the sent request whether the name is wrapped
        // as CDATA.
        settings.WriteString(QStringLiteral("BedrNaam"), QStringLiteral("Kweker & Zn"));
        // An empty KR_UN keeps the chain register out of the send; the tests that want
        // registration set it to "kr".
        settings.WriteString(QStringLiteral("KR_UN"), QString());
        // This client is bound only to learn the SOAPAction under which the server has to file its
        // replies. Taken from the binding, it cannot drift away from what the real client sends.
        soap::THTTPRIO client;
        BindExchangeClient(client, TExchangeClient::PutDelivery);
        action = client.SOAPAction(QStringLiteral("PutDelivery")).toUtf8();
        ASSERT_TRUE(pdfDir.isValid());
        // The fake gets a pointer to the fixture's list, so the tests can read which notes were
        // registered.
        chainRegister.registered = &registered;
        module().ExchangeLinks.KREtrade = &chainRegister;
    }

    void TearDown() override
    {
        // The link points to a member of this fixture, so it is cleared before the base class
        // takes down the rest.
        module().ExchangeLinks.KREtrade = nullptr;
        EDIbulbFormTest::TearDown();
    }

    void made(TEDIbulbForm &w) override
    {
        // Puts exportPdf in the place of the window's own export, so no report is printed and each
        // call is counted.
        w.TestSeams.ExportNotaPdf = [this](qint64 id, QString &fileName) { return exportPdf(id, fileName); };
    }

    // Stands in for the PDF export. The file name is set before anything can fail, because the log
    // names the file even when it could not be made. Success means that the file was opened and
    // every byte written.
    bool exportPdf(qint64 id, QString &fileName)
    {
        opened << int(id);
        // The guard counts the end on each way out, so opened and closed have to match after a
        // failed export too.
        auto done = qScopeGuard([this] { ++closed; });
        fileName = pdfDir.filePath(QStringLiteral("Levnota_%1.pdf").arg(id));
        QFile f(fileName);
        // With pdfWorks off the condition stops at once and no file is created.
        return pdfWorks && f.open(QIODevice::WriteOnly) && f.write(kPdf) == kPdf.size();
    }

    // Reads the committed value, so the tests see what was really stored and not what a dataset of
    // the window still holds. The status has two characters, and the tests take the second with
    // mid(1, 1) as the send state: " 1" gives "1".
    QString status(int id)
    {
        return committed(QStringLiteral("SELECT STATUS FROM LEVNOTAS WHERE ID = %1").arg(id)).toString();
    }
    int serial(int id)
    {
        // A serial that was never set is NULL and counts as 0 here.
        return committed(
                   QStringLiteral("SELECT COALESCE(MESSAGESERIAL, 0) FROM LEVNOTAS WHERE ID = %1").arg(id))
            .toInt();
    }

    // Makes the note the focused row of the outbox grid.
    void focus(TEDIbulbForm &w, const QString &notanr)
    {
        TQuery *q = module().qryOutboxNotas;
        // The row number is counted along with the query, which relies on the grid showing the
        // rows in the query's order.
        int row = 0;
        for (q->First(); !q->Eof(); q->Next(), ++row)
            if (q->FieldByName(QStringLiteral("Notanr"))->AsString() == notanr) break;
        w.OutboxItemscxGrid->setFocusedRow(row);
        // If the note is not in the outbox, the loop runs to the end and this check reports it. It
        // leaves only this helper, so the test itself would go on.
        ASSERT_EQ(q->FieldByName(QStringLiteral("Notanr"))->AsString(), notanr);
    }

    QStringList shownTexts()
    {
        QStringList out;
        for (const auto &m : messages->shown)
            out << m.text;
        return out;
    }

    TFakeSoapServer server;
    QByteArray action;
    QTemporaryDir pdfDir;
    // The chain register: records the note and gives its first lot a new HPI.
    struct FakeKREtrade : IKREtradeRegistrar
    {
        QStringList *registered = nullptr;
        bool DoKREtradeRequest(const QString &, const QString &, const QString &, const QString &,
                               const QString &, const QString &aNotanr, TDateTime, TDataSet &lots,
                               QStringList &lines) override
        {
            *registered << aNotanr;
            lines << QStringLiteral("KR geregistreerd");
            // The first lot alone gets a number. Edit and Post write it through the dataset that
            // the send handed over, and the cursor stays on that lot.
            lots.First();
            lots.Edit();
            lots.FieldByName(QStringLiteral("HPI"))->SetAsString(QStringLiteral("HPI-NIEUW"));
            lots.Post();
            return true;
        }
    } chainRegister;
    // Ids of the notes an export was asked for, in order; closed counts how many of those calls
    // ended.
    QList<int> opened;
    int closed = 0;
    bool pdfWorks = true;
    QStringList registered;
};

} // namespace

TEST_F(EDIbulbSendTest, SendsOnlyTheFocusedNoteWithItsTwoLettersAndPdf)
{
    // The reply is filed before the send starts, because the action runs the whole exchange before
    // it returns.
    server.On(action, TFakeSoapServer::TReply{200, deliveryReply(true)});
    TEDIbulbForm &w = shown(Agent9);
    // Both rows are selected first, so that the test can tell the focused note from the selected
    // ones: a send that went by selection would give two requests.
    for (int row = 0; row < 2; ++row)
        w.OutboxItemscxGrid->selectRow(row, true);
    focus(w, QStringLiteral("LN24001"));
    w.SendSelectedLevAction->trigger();
    // The send has to finish without a message box; the texts of any box are printed on failure.
    EXPECT_TRUE(messages->shown.isEmpty()) << shownTexts().join(QLatin1Char('\n')).toStdString();

    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    checkGolden(requests[0].Body, "PutDeliveryRequestOfNote.xml");
    const QByteArray body = requests[0].Body;
    // The tag and the first 60 Base64 characters are sought as one piece, which shows that the
    // data begins right after the tag. Sixty characters stand for the first 45 bytes of the PDF.
    const QByteArray object = "<ebram:IncludedBinaryObject mimeCode=\"application/pdf\" encodingCode=\"7\">";
    EXPECT_TRUE(body.contains(QByteArray(object + kPdf.toBase64().left(60))));
    // The id joins the seller 8710000000002, the note number and _1.
    EXPECT_TRUE(body.contains(">8710000000002LN24001_1</ebram:MessageID>"));
    // SetUp stored the serial as 0, so this first message goes out as 1, and the same 1 is
    // expected in the database below.
    EXPECT_TRUE(body.contains("<ebram:MessageSerial>1</ebram:MessageSerial>"));
    EXPECT_TRUE(body.contains("<![CDATA[Kweker & Zn]]>"));
    EXPECT_EQ(opened, QList<int>{1});
    EXPECT_EQ(closed, 1);

    EXPECT_EQ(status(1).mid(1, 1), QStringLiteral("2"));
    EXPECT_EQ(serial(1), 1);
    // N7 was selected but not focused, so its state may not move.
    EXPECT_EQ(status(7).mid(1, 1), QStringLiteral("7"));
    const QStringList lines = memo();
    // Whole lines are compared, leading blanks included, so the indentation of the log counts too.
    // The three lots are the two that the note already had and the one added in SetUp.
    for (const char *line :
         {"Gereedmaken verzenden leveringsnota LN24001", "Notanr: LN24001", "Van koopbrief: KB1",
          "Van koopbrief: KB6", "IVB: Veiling X", "Aantal leveringspartijen: 3",
          "PDF filename: Levnota_1.pdf successfully created", "Wachten op response Veiling X server....",
          "Response: AgentParty: 8710000000009", "ReferencedDocument: LN24001", "DeliveryResult: true",
          "  Klassecode: 0", "        Packingloadcode: 7", "        Packingloadcode: 4",
          "        Packingloadcode: 5"})
        EXPECT_TRUE(lines.contains(QLatin1String(line))) << line;
}

// The state and the serial move with the answer: accepted gives 2, refused gives 3, and both raise
// the serial to 1. A fault or a lost connection leaves state 1 and serial 0, so the note can be
// sent again as if nothing had gone out.
TEST_F(EDIbulbSendTest, ReplyDecidesTheSendState)
{
    struct Case
    {
        const char *what;
        TFakeSoapServer::TReply reply;
        QString state;
        int serial;
        const char *line;
        // Comes last with a default, so only the row for the lost connection has to name it.
        bool lost = false;
    };
    const Case cases[] = {
        {"accepted", {200, deliveryReply(true)}, QStringLiteral("2"), 1, "DeliveryResult: true"},
        {"refused",
         {200, deliveryReply(false)},
         QStringLiteral("3"),
         1,
         "Leveringsnota LN24001 is niet geaccepteerd door Veiling X en blijft in de postbus"},
        {"fault",
         {500, TFakeSoapServer::Fault("soap:Server", "Bericht onjuist")},
         QStringLiteral("1"),
         0,
         "Fout bij verzenden Leveringsbericht."},
        {"lost connection", {}, QStringLiteral("1"), 0, "Wachten op response Veiling X server....", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an unsent note; without this the state 2 of the first case would
        // carry over into the next.
        exec(QStringLiteral("UPDATE LEVNOTAS SET STATUS = ' 1', MESSAGESERIAL = 0 WHERE ID = 1"));
        // Nothing is expected to listen on port 1 of the loopback address, so that call fails to
        // connect. The address is written before the window is shown, which then reads it.
        exec(QStringLiteral("UPDATE IVBS SET SOAPURL = '%1' WHERE ID = 9")
                 .arg(c.lost ? QStringLiteral("http://127.0.0.1:1/none") : server.Url()));
        server.On(action, c.reply);
        TEDIbulbForm &w = shown(Agent9);
        // Clears what opening the window wrote, so that the line sought below comes from this
        // send.
        w.MemoInfo->clear();
        focus(w, QStringLiteral("LN24001"));
        w.SendOutboxNotas(true);
        EXPECT_EQ(status(1).mid(1, 1), c.state);
        EXPECT_EQ(serial(1), c.serial);
        EXPECT_TRUE(memo().contains(QLatin1String(c.line))) << memo().join(QLatin1Char('\n')).toStdString();
        // Closing the window lets the next case open it again with its own address and rows.
        w.FormClose();
    }
}

TEST_F(EDIbulbSendTest, UnauthorizedEndsTheRunSilently)
{
    // The window still sends "geheim", so the server turns the first request down.
    server.SetAccount("vx", "anders");
    TEDIbulbForm &w = shown(Agent9); // LN24001 and N7
    w.SendAction->trigger();
    EXPECT_TRUE(messages->shown.isEmpty());
    // Two notes wait but only one request arrives: a refused login ends the run, since the next
    // note would carry the same login.
    EXPECT_EQ(server.Requests().size(), 1u);
    EXPECT_TRUE(memo().contains(QStringLiteral("UNAUTHORIZED error")));
    // The whole status is compared here, not just its second character, so the first one must be
    // untouched as well.
    EXPECT_EQ(status(1), QStringLiteral(" 1"));
    EXPECT_EQ(status(7), QStringLiteral(" 7"));
}

TEST_F(EDIbulbSendTest, TheAbortButtonEndsTheWaitingSendAndTheRun)
{
    // The server takes the request and never answers, which keeps the call waiting until the
    // button ends it.
    server.Hang(action);
    TEDIbulbForm &w = shown(Agent9); // LN24001 and N7
    // The click once the first note's call waits.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &w, [&] {
        // Waits until the request has reached the server, so the click hits a running call and not
        // the preparation. The look at the button prevents a second click on the next tick.
        if (!server.Requests().empty() && !w.AbortSpeedBtn->isChecked()) w.AbortSpeedBtn->click();
    });
    // Started before the action, because that returns only when the run is over; the timer fires
    // from the event loop that turns during the wait.
    watch.start(50);
    w.SendAction->trigger();
    EXPECT_TRUE(messages->shown.isEmpty());
    // The abort ends the run as well as the call, so N7 is never sent.
    EXPECT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(memo().last(), QStringLiteral("Verzenden geannuleerd door gebruiker"));
    EXPECT_EQ(status(1), QStringLiteral(" 1"));
    EXPECT_EQ(status(7), QStringLiteral(" 7"));
}

TEST_F(EDIbulbSendTest, RefusedNotesStayWhileTheNextIsSent)
{
    // N4: a buyer of twelve digits is no GLN; N7: lots of two agent parties.
    for (const char *sql :
         {"UPDATE KBRIEVEN SET BUYER = 999999999999 WHERE ID = 4",
          "INSERT INTO LEVPARTIJREGELS (ID, ID_LEVPARTIJEN, FUSTCODE, FUSTCOUNT, QTYPERFUST, "
          "REGELNR) VALUES (11, 105, 1, 1, 10, 1)",
          "INSERT INTO LEVPARTIJEN (ID, ID_KBPARTIJEN, ID_LEVNOTAS, PARTIJNR) VALUES (109, 14, 7, 2)",
          "INSERT INTO LEVPARTIJREGELS (ID, ID_LEVPARTIJEN, FUSTCODE, FUSTCOUNT, QTYPERFUST, "
          "REGELNR) VALUES (12, 109, 1, 1, 10, 1)"})
        exec(QString::fromUtf8(sql));
    // Only LN24001 gets as far as the server, so one accepting reply is enough.
    server.On(action, TFakeSoapServer::TReply{200, deliveryReply(true)});
    TEDIbulbForm &w = shown(-1);
    w.SendAction->trigger();
    QStringList texts = shownTexts();
    // Sorted, since this test is about which errors are shown and not about the order of the
    // notes.
    texts.sort();
    EXPECT_EQ(texts, (QStringList{QStringLiteral("Fout: Koper niet gevonden of leeg"),
                                  QStringLiteral("Fout: verschillende IVB partijen in Leveringsnota")}));
    EXPECT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(status(1).mid(1, 1), QStringLiteral("2"));
    // The two refusals end differently: the wrong buyer puts N4 in state 3, while N7 with its
    // mixed agent parties keeps the status it had.
    EXPECT_EQ(status(4), QStringLiteral("03"));
    EXPECT_EQ(status(7), QStringLiteral(" 7"));
    EXPECT_TRUE(memo().contains(QStringLiteral("Gereedmaken verzenden 3 leveringsnota(s)")));
}

TEST_F(EDIbulbSendTest, LotWithoutPackageLinesStopsBeforeRegistration)
{
    settings.WriteString(QStringLiteral("KR_UN"), QStringLiteral("kr"));
    // Lot 102 is the second lot of LN24001, and the message below names it by that number.
    exec(QStringLiteral("DELETE FROM LEVPARTIJREGELS WHERE ID_LEVPARTIJEN = 102"));
    server.On(action, TFakeSoapServer::TReply{200, deliveryReply(true)});
    TEDIbulbForm &w = shown(Agent9);
    focus(w, QStringLiteral("LN24001"));
    w.SendSelectedLevAction->trigger();
    EXPECT_EQ(shownTexts(),
              QStringList{QStringLiteral("Notapartij 2 van Nota LN24001 heeft geen partijregels")});
    // Registration is switched on in this test, so an empty list shows that the package lines are
    // checked before the chain register is called.
    EXPECT_TRUE(registered.isEmpty());
    EXPECT_TRUE(server.Requests().empty());
    EXPECT_EQ(status(1), QStringLiteral(" 1"));
}

TEST_F(EDIbulbSendTest, AsksBeforeRegisteringLotsThatHaveANumber)
{
    struct Case
    {
        int answer;
        bool registers;
        size_t requests;
    };
    // Yes registers the lots again and sends, No sends with the numbers they have, Cancel sends
    // nothing and ends the run. Of the request count only zero or not zero is used, since N7 adds
    // a request of its own.
    const Case cases[] = {{mrYes, true, 1}, {mrNo, false, 1}, {mrCancel, false, 0}};
    settings.WriteString(QStringLiteral("KR_UN"), QStringLiteral("kr"));
    server.On(action, TFakeSoapServer::TReply{200, deliveryReply(true)});
    // The server keeps its requests over all cases, so each case compares with the count that the
    // one before left.
    size_t before = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.answer);
        exec(QStringLiteral("UPDATE LEVNOTAS SET STATUS = ' 1' WHERE ID = 1"));
        exec(QStringLiteral("UPDATE LEVNOTAS SET STATUS = ' 7' WHERE ID = 7"));
        // The fake gives a first lot a number in the Yes case. Clearing lots 101 and 107 leaves
        // lot 102 as the only one with a number, so only LN24001 raises the question.
        exec(QStringLiteral("UPDATE LEVPARTIJEN SET HPI = NULL WHERE ID IN (101, 107)"));
        exec(QStringLiteral("UPDATE LEVPARTIJEN SET HPI = 'HPI-OUD' WHERE ID = 102"));
        registered.clear();
        messages->shown.clear();
        // One answer is laid ready, for the one question each case should bring.
        messages->answers = {c.answer};
        TEDIbulbForm &w = shown(Agent9);
        w.MemoInfo->clear();
        w.SendAction->trigger(); // LN24001 and N7; Cancel ends the run
        ASSERT_FALSE(messages->shown.isEmpty());
        EXPECT_EQ(messages->shown[0].buttons, TMsgDlgButtons(mbYes | mbNo | mbCancel));
        EXPECT_TRUE(messages->shown[0].text.startsWith(
            QStringLiteral("Een of meer leveringspartijen van nota LN24001 heeft reeds een HPI nummer")));
        // The question has to name the lot, the note and the number it already has, with its line
        // breaks, so that the user can see what would be registered twice.
        EXPECT_TRUE(messages->shown[0].text.contains(
            QStringLiteral("(partij 2 van nota nr LN24001\r\n heeft reeds HPI HPI-OUD)\r\n\r\nAls u zeker")))
            << messages->shown[0].text.toStdString();
        // Asks for this one note instead of comparing the whole list, because N7 has no number and
        // may be registered without a question.
        EXPECT_EQ(registered.contains(QStringLiteral("LN24001")), c.registers);
        const auto requests = server.Requests();
        if (c.requests == 0) {
            EXPECT_EQ(requests.size(), before);
            EXPECT_TRUE(memo().contains(QStringLiteral("Verzenden geannuleerd door gebruiker")));
            // Cancel leaves both notes in the state they had, also N7, which was not reached.
            EXPECT_EQ(status(1).mid(1, 1), QStringLiteral("1"));
            EXPECT_EQ(status(7).mid(1, 1), QStringLiteral("7"));
        } else {
            ASSERT_GT(requests.size(), before);
            EXPECT_EQ(status(1).mid(1, 1), QStringLiteral("2"));
        }
        before = requests.size();
        w.FormClose();
    }
}

TEST_F(EDIbulbSendTest, MissingPdfSendsWithoutDocument)
{
    // The export now fails after it has set the file name, which is why the log can still name
    // Levnota_1.pdf.
    pdfWorks = false;
    server.On(action, TFakeSoapServer::TReply{200, deliveryReply(true)});
    TEDIbulbForm &w = shown(Agent9);
    focus(w, QStringLiteral("LN24001"));
    w.SendOutboxNotas(true);
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    // The document part is left out as a whole, not sent empty, and the note still ends as
    // accepted below.
    EXPECT_FALSE(requests[0].Body.contains("DeliveryDocument"));
    EXPECT_TRUE(memo().contains(QStringLiteral("PDF filename: Levnota_1.pdf failed to create")));
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(status(1).mid(1, 1), QStringLiteral("2"));
}

TEST_F(EDIbulbSendTest, RegistersTheLotsThroughTheKREModuleBeforeSending)
{
    RegisterKREBindings();
    InitQVglobal(SystemBaseFolders());
    TFakeSoapServer kre;
    // The real module finds its form and itself through global pointers, so both are filled by
    // hand. The service address is stored before the module is made.
    auto regForm = std::make_unique<TRegForm>();
    RegForm = regForm.get();
    RegForm->Reg->WriteString(QStringLiteral("KR_SOAP_URL"), kre.Url());
    TKRdmod module;
    KRdmod = &module;
    // Declared after the form and the module, so it runs before they are destroyed and the global
    // pointers never refer to objects that are gone.
    auto restore = qScopeGuard([] {
        KRdmod = nullptr;
        RegForm = nullptr;
    });
    QByteArray items;
    // One answer item for each of the three lots. All carry the same TradeID, so the new numbers
    // can be told apart only by their order.
    for (const char *hpi : {"HPI-1", "HPI-2", "HPI-3"})
        items += QByteArray("<TradeItem><TradeID>x</TradeID><Acknowledge>Accept</Acknowledge><NewTradeID>") +
                 hpi + "</NewTradeID></TradeItem>";
    kre.On(QByteArrayLiteral(QUIVANE_EDIBULB_SERVICE_BASE "/KRE/RegisterTrade_1p0"),
           TFakeSoapServer::TReply{200, TFakeSoapServer::Envelope("<TradeResponse xmlns=\"" +
                                                                  kre::KREMessageNamespace().toUtf8() +
                                                                  "\">" + items + "</TradeResponse>")});
    server.On(action, TFakeSoapServer::TReply{200, deliveryReply(true)});
    settings.WriteString(QStringLiteral("KR_UN"), QStringLiteral("kr"));

    TEDIbulbForm &w = shown(Agent9);
    focus(w, QStringLiteral("LN24001"));
    w.SendOutboxNotas(true);
    EXPECT_TRUE(registered.isEmpty()); // the module, not the trade layer's hook
    ASSERT_EQ(kre.Requests().size(), 1u);
    ASSERT_EQ(server.Requests().size(), 1u);
    // The lots are read by lot number, so the list shows that the first lot got the first answer,
    // the second the second, and so on.
    EXPECT_EQ(committed(QStringLiteral("SELECT LIST(HPI, ',') FROM (SELECT HPI FROM LEVPARTIJEN WHERE "
                                       "ID_LEVNOTAS = 1 ORDER BY PARTIJNR)"))
                  .toString(),
              QStringLiteral("HPI-1,HPI-2,HPI-3"));
    EXPECT_EQ(status(1).mid(1, 1), QStringLiteral("2"));
}

// The type code is taken from list 208 and the value code from list 209. The log line is the given
// label with "code: " and the value behind it, so "  Maat" and 11 become "  Maatcode: 11".
TEST(NewCharacteristicTest, CodesOfTheTwoListsAndTheLogLine)
{
    QPlainTextEdit log;
    const auto c =
        NewCharacteristic(QStringLiteral("E02"), QStringLiteral("11"), &log, QStringLiteral("  Maat"));
    ASSERT_EQ(c->FTypeCode.size(), 1u);
    EXPECT_EQ(c->FTypeCode[0]->FText, QStringLiteral("E02"));
    EXPECT_EQ(c->FTypeCode[0]->FlistID, QStringLiteral("208"));
    EXPECT_EQ(c->FTypeCode[0]->FlistAgencyName, QStringLiteral("EBC"));
    ASSERT_TRUE(c->HasValueCode());
    EXPECT_EQ(c->FValueCode->FText, QStringLiteral("11"));
    EXPECT_EQ(c->FValueCode->FlistID, QStringLiteral("209"));
    EXPECT_EQ(log.toPlainText(), QStringLiteral("  Maatcode: 11"));
    // Without a log the characteristic is still made.
    EXPECT_NE(NewCharacteristic(QStringLiteral("E03"), QStringLiteral("5"), nullptr, {}), nullptr);
}

namespace {

// The send on its own: the trade module's outbox of every agent party, a client, a log of
// lines and a recording user, no window.
class DeliverySendTest : public EDIbulbSendTest
{
protected:
    void SetUp() override
    {
        EDIbulbSendTest::SetUp();
        if (HasFatalFailure()) return;
        BindExchangeClient(port, TExchangeClient::PutDelivery);
        TAflevDMod &t = module();
        // The condition is added to the stored statement, which therefore has to end inside its
        // WHERE part. It lets every agent party through, where the window narrows the outbox to
        // the one shown.
        t.qryOutboxNotas->SetSQL(t.FDScripts().SQL(QStringLiteral("qryOutboxNotas")) +
                                 QStringLiteral("\nAND (AGENT>0)"));
        // The notes are opened first, then their lots, then the package lines, from master to
        // detail.
        t.qryOutboxNotas->Open();
        t.qryOutboxNotaPartijen->Open();
        t.tbOutboxNotaPartijregels->Open();
        // The send works on objects that this fixture owns, and its clock always gives 1 February
        // 2024 9:30, so nothing depends on the day of the run.
        send = std::make_unique<TDeliverySend>(t, settings, port, log, user, [] {
            return TDateTime::fromQDateTime(QDateTime(QDate(2024, 2, 1), QTime(9, 30)));
        });
        send->ExportNotaPdf = [this](qint64 id, QString &fileName) { return exportPdf(id, fileName); };
    }
    void TearDown() override
    {
        // The send goes first, because it uses the module that the base class takes down.
        send.reset();
        EXPECT_FALSE(form) << "the send made a window";
        EDIbulbSendTest::TearDown();
    }
    // The note as the outbox's current one, read again.
    void current(const char *notanr)
    {
        TQuery *q = module().qryOutboxNotas;
        // The cases change rows with SQL behind the dataset's back, so it is read again before the
        // note is sought. The lots and package lines are refreshed after that, once their note is
        // the current one.
        q->Refresh();
        ASSERT_TRUE(q->Locate(QStringLiteral("Notanr"), QLatin1String(notanr)));
        module().qryOutboxNotaPartijen->Refresh();
        module().tbOutboxNotaPartijregels->Refresh();
    }

    soap::THTTPRIO port;
    TLinesLog log;
    TRecordingUser user;
    // Declared last, so it is destroyed before the port, the log and the user it works with.
    std::unique_ptr<TDeliverySend> send;
};

} // namespace

// Runs one note at a time through the send and compares the returned outcome with the stored
// state, the number of requests and what the user was told. NotSent covers both a fault from the
// service and a note stopped before any request.
TEST_F(DeliverySendTest, EachNoteEndsWithItsOutcomeOnLoopback)
{
    exec(QStringLiteral("UPDATE KBRIEVEN SET BUYER = 999999999999 WHERE ID = 4"));
    // N4's lot gets a package line, so the note is not stopped for having none and gets as far as
    // its wrong buyer.
    exec(QStringLiteral("INSERT INTO LEVPARTIJREGELS (ID, ID_LEVPARTIJEN, FUSTCODE, FUSTCOUNT, QTYPERFUST, "
                        "REGELNR) VALUES (11, 105, 1, 1, 10, 1)"));
    struct Case
    {
        const char *what;
        const char *notanr;
        TFakeSoapServer::TReply reply;
        const char *krUser;
        TRegisterAgain answer;
        TSendOutcome outcome;
        QString state;
        std::size_t requests;
        QString error;
    };
    const Case cases[] = {
        {"accepted",
         "LN24001",
         {200, deliveryReply(true)},
         "",
         {},
         TSendOutcome::Sent,
         QStringLiteral("2"),
         1,
         {}},
        {"refused",
         "LN24001",
         {200, deliveryReply(false)},
         "",
         {},
         TSendOutcome::Refused,
         QStringLiteral("3"),
         1,
         {}},
        {"fault",
         "LN24001",
         {500, TFakeSoapServer::Fault("soap:Server", "Bericht onjuist")},
         "",
         {},
         TSendOutcome::NotSent,
         QStringLiteral("1"),
         1,
         {}},
        {"registration cancelled",
         "LN24001",
         {200, deliveryReply(true)},
         "kr",
         TRegisterAgain::Cancel,
         TSendOutcome::Cancelled,
         QStringLiteral("1"),
         0,
         {}},
        {"numbers kept",
         "LN24001",
         {200, deliveryReply(true)},
         "kr",
         TRegisterAgain::Keep,
         TSendOutcome::Sent,
         QStringLiteral("2"),
         1,
         {}},
        {"buyer no GLN",
         "N4",
         {200, deliveryReply(true)},
         "",
         {},
         TSendOutcome::NotSent,
         QStringLiteral("3"),
         0,
         QStringLiteral("Fout: Koper niet gevonden of leeg")},
    };
    // One lot with a number is enough to raise the question; it comes only in the rows with a
    // chain register user.
    exec(QStringLiteral("UPDATE LEVPARTIJEN SET HPI = 'HPI-OUD' WHERE ID = 102"));
    std::size_t seen = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        exec(QStringLiteral("UPDATE LEVNOTAS SET STATUS = ' 1', MESSAGESERIAL = 0 WHERE ID = 1"));
        settings.WriteString(QStringLiteral("KR_UN"), QLatin1String(c.krUser));
        server.On(action, c.reply);
        registered.clear();
        // The user is reset in place, so the send keeps talking to the same object while its
        // errors and questions start empty.
        user = TRecordingUser();
        user.answer = c.answer;
        current(c.notanr);
        EXPECT_EQ(send->SendDeliveryNota(), c.outcome);
        const int id = QLatin1String(c.notanr) == QLatin1String("N4") ? 4 : 1;
        EXPECT_EQ(status(id).mid(1, 1), c.state);
        EXPECT_EQ(server.Requests().size() - seen, c.requests);
        seen = server.Requests().size();
        EXPECT_EQ(user.errors, c.error.isEmpty() ? QStringList() : QStringList{c.error});
        // The first character of the name decides: "kr" expects one question, the empty text none.
        EXPECT_EQ(user.questions.size(), *c.krUser ? 1 : 0);
        EXPECT_TRUE(registered.isEmpty()); // asked again: kept or cancelled
        // The serial moves with every answer of the service.
        EXPECT_EQ(serial(1),
                  id == 1 && (c.outcome == TSendOutcome::Sent || c.outcome == TSendOutcome::Refused));
    }
    // The log is not emptied between the cases, so these lines may come from any of them.
    EXPECT_TRUE(log.Lines.contains(QStringLiteral("Verzenden geannuleerd door gebruiker")));
    EXPECT_TRUE(log.Lines.contains(QStringLiteral("PDF filename: Levnota_1.pdf successfully created")));
}

TEST_F(DeliverySendTest, TheOutboxRunEndsAtACancelAndTheSentNotesLeaveIt)
{
    // Both notes of Veiling X ask before they register again; N4's buyer is no GLN.
    exec(QStringLiteral("UPDATE KBRIEVEN SET BUYER = 999999999999 WHERE ID = 4"));
    exec(QStringLiteral("INSERT INTO LEVPARTIJREGELS (ID, ID_LEVPARTIJEN, FUSTCODE, FUSTCOUNT, QTYPERFUST, "
                        "REGELNR) VALUES (11, 105, 1, 1, 10, 1)"));
    exec(QStringLiteral("UPDATE LEVPARTIJEN SET HPI = 'HPI-OUD' WHERE ID IN (102, 107)"));
    settings.WriteString(QStringLiteral("KR_UN"), QStringLiteral("kr"));
    server.On(action, TFakeSoapServer::TReply{200, deliveryReply(true)});
    // Reads the outbox from the dataset as it stands, without a refresh, so it also shows whether
    // the send itself took the sent notes out. It leaves the cursor at the end.
    const auto notes = [this] {
        QStringList left;
        TQuery *q = module().qryOutboxNotas;
        for (q->First(); !q->Eof(); q->Next())
            left << q->FieldByName(QStringLiteral("Notanr"))->AsString();
        left.sort();
        return left;
    };

    user.answer = TRegisterAgain::Cancel;
    // False sends the whole outbox and not just the current note. The function gives the party
    // name, which is needed only when there is nothing to send.
    send->SendOutboxNotas(false, [] { return QStringLiteral("niemand"); });
    EXPECT_EQ(user.questions.size(), 1); // the first cancel ends the run
    EXPECT_TRUE(server.Requests().empty());
    EXPECT_EQ(notes(), (QStringList{QStringLiteral("LN24001"), QStringLiteral("N4"), QStringLiteral("N7")}));

    user = TRecordingUser();
    user.answer = TRegisterAgain::Keep;
    registered.clear();
    send->SendOutboxNotas(false, [] { return QStringLiteral("niemand"); });
    // LN24001 and N7 each have a numbered lot and ask once; N4 has none and asks nothing.
    EXPECT_EQ(user.questions.size(), 2);
    EXPECT_EQ(user.errors, QStringList{QStringLiteral("Fout: Koper niet gevonden of leeg")});
    EXPECT_EQ(server.Requests().size(), 2u);
    EXPECT_EQ(status(1).mid(1, 1), QStringLiteral("2"));
    EXPECT_NE(status(7), QStringLiteral(" 7"));
    EXPECT_EQ(registered, QStringList{QStringLiteral("N4")}); // its lots register before its buyer is checked
    // Both accepted notes are gone from the outbox and only the one with the wrong buyer remains.
    EXPECT_EQ(notes(), QStringList{QStringLiteral("N4")});

    // An empty outbox names the party it was asked for.
    exec(QStringLiteral("UPDATE LEVNOTAS SET STATUS = '12' WHERE ID = 4"));
    // The status was changed directly in the database, so the dataset has to be read again before
    // it is seen to be empty.
    module().qryOutboxNotas->Refresh();
    send->SendOutboxNotas(false, [] { return QStringLiteral("niemand"); });
    EXPECT_EQ(log.Lines.last(), QStringLiteral("Geen leveringsnota(s) te verzenden voor niemand"));
}
