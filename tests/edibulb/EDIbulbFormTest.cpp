// The exchange window on a seeded database: the outbox per agent party, taking
// notes out of it, the role and display texts, readying a client, the fault
// and error reports and the delivery confirmations from a loopback service.
#include "EDIbulbTestDb.h"

#include "bindings/edibulb/EDIbulbTypes.h"
#include "platform/grid/GridView.h"
#include "platform/soap/LiteralWriter.h"
#include "platform/soap/SoapErrors.h"
#include "tests/support/FakeSoapServer.h"
#include "tests/support/HostileHttpServer.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include <algorithm>

using testsupport::TFakeSoapServer;

namespace {

// Walks the live outbox query of the data module, so it reflects the filter in force at that
// moment and leaves the cursor past the last record. The numbers are sorted as text, which lets a
// test compare with a fixed list whatever order the query returns.
QStringList outboxNotes(TAflevDMod &trade)
{
    QStringList out;
    TQuery *q = trade.qryOutboxNotas;
    for (q->First(); !q->Eof(); q->Next())
        out << q->FieldByName(QStringLiteral("Notanr"))->AsString();
    std::sort(out.begin(), out.end());
    return out;
}

// Matches a whole line exactly, unlike QStringList::filter, which other tests use to find a piece
// of text inside lines.
bool containsLine(const QStringList &lines, const QString &line)
{
    return lines.contains(line);
}

} // namespace

TEST_F(EDIbulbFormTest, OutboxFollowsTheAgentPartyOfTheMainWindow)
{
    // The selector is the value handed to shown(): -1 for all agent parties, 0 for direct
    // delivery, otherwise the ID of one agent party.
    struct Case
    {
        qint64 selector;
        QStringList notes;
    };
    const Case cases[] = {
        {-1, {"N1", "N4", "N7"}}, // all agent parties, never direct deliveries
        {Agent9, {"N1", "N7"}},   // one agent party
        {Agent8, {"N4"}},         // a failed send stays in the outbox
        {0, {}},                  // direct delivery: none
    };
    // Each round closes the window again, so the next shown() has to open the query anew for its
    // own selector. The closed query after FormClose proves that no result of an earlier round can
    // be read by mistake.
    for (const Case &c : cases) {
        shown(c.selector);
        EXPECT_EQ(outboxNotes(module()), c.notes) << c.selector;
        window().FormClose();
        EXPECT_FALSE(module().qryOutboxNotas->Active());
    }
}

TEST_F(EDIbulbFormTest, ShowLocatesTheChosenAgentPartyAndReleasesTheAbortButton)
{
    TEDIbulbForm &w = shown(Agent8);
    EXPECT_EQ(w.IVBsFDQuery->FieldByName(QStringLiteral("ID"))->AsInteger(), 8);
    // The handler is called directly, with no exchange running, and still raises the abort flag.
    // The flag must not outlive a close and a new show, or the next exchange would start as
    // already aborted.
    w.AbortSpeedBtnClick();
    EXPECT_TRUE(w.ProcessMessagesAborted());
    w.FormClose();
    w.FormShow();
    EXPECT_FALSE(w.AbortSpeedBtn->isChecked());
    EXPECT_FALSE(w.ProcessMessagesAborted());
    // The hidden pages.
    EXPECT_FALSE(w.PageControl1->isTabVisible(w.PageControl1->indexOf(w.IVBlistTabSheet)));
    EXPECT_FALSE(w.PageControl1->isTabVisible(w.PageControl1->indexOf(w.SOAPTextTabSheet)));
    EXPECT_TRUE(w.PageControl1->isTabVisible(w.PageControl1->indexOf(w.InfoTabSheet)));
}

TEST_F(EDIbulbFormTest, TakesSelectedNotesOutOfTheOutboxWithOneQuestion)
{
    TEDIbulbForm &w = shown(-1);
    // The second argument adds the row to the selection instead of replacing it, which the count
    // of 3 confirms before anything is deleted.
    for (int row = 0; row < 3; ++row)
        w.OutboxItemscxGrid->selectRow(row, true);
    ASSERT_EQ(w.OutboxItemscxGrid->selectedRows().size(), 3);

    // Cancel leaves all in the outbox.
    messages->answers = {mrCancel};
    // With Cancel as the answer the delete must stop before its first change, so all three notes
    // are still returned by the query.
    w.DeleteOutboxRows();
    EXPECT_EQ(outboxNotes(module()).size(), 3);

    // The rows are selected once more, so the 3 in the question below does not depend on what the
    // cancelled call did with the selection.
    for (int row = 0; row < 3; ++row)
        w.OutboxItemscxGrid->selectRow(row, true);
    // Emptied so that the count of one below covers the second call alone. Three rows must lead to
    // one question, not to one per row.
    messages->shown.clear();
    messages->answers = {mrOk};
    w.DeleteOutboxRows();
    ASSERT_EQ(messages->shown.size(), 1);
    EXPECT_EQ(messages->shown[0].text,
              QStringLiteral("Alle 3 geselecteerde items uit de postbus verwijderen?"));
    EXPECT_EQ(messages->shown[0].buttons, TMsgDlgButtons(mbOK | mbCancel));
    EXPECT_TRUE(outboxNotes(module()).isEmpty());
    EXPECT_TRUE(w.OutboxItemscxGrid->selectedRows().isEmpty());
    // The notes remain, with a blank send state.
    for (int id : {1, 4, 7}) {
        // The status is read from the table and not through the outbox query, which no longer
        // returns these notes.
        const QString status =
            committed(QStringLiteral("SELECT STATUS FROM LEVNOTAS WHERE ID = %1").arg(id)).toString();
        // Index 1 is the second character of STATUS. A status shorter than two characters would
        // give an empty string here and fail, so the blank must really be stored in that position.
        EXPECT_EQ(status.mid(1, 1), QStringLiteral(" ")) << id;
    }
    // Taking a note out of the outbox changes its status and deletes no row: all seven notes are
    // still in the table.
    EXPECT_EQ(committed(QStringLiteral("SELECT COUNT(*) FROM LEVNOTAS")).toInt(), 7);
}

TEST_F(EDIbulbFormTest, OneSelectedRowGoesThroughTheOutboxDelete)
{
    TEDIbulbForm &w = shown(Agent9);
    // Focusing row 0 also decides which record the query stands on, and the number read from it
    // below must be that of the note that disappears.
    w.OutboxItemscxGrid->setFocusedRow(0);
    w.OutboxItemscxGrid->selectFocusedRow();
    // Read before the delete, because afterwards the query stands on another record or has been
    // reopened.
    const QString first = module().qryOutboxNotas->FieldByName(QStringLiteral("Notanr"))->AsString();
    w.DeleteOutboxRows();
    // A single row is removed without a question, where three rows ask for confirmation first. Of
    // the two notes of this agent party, N1 and N7, one is left.
    EXPECT_TRUE(messages->shown.isEmpty());
    EXPECT_EQ(outboxNotes(module()).size(), 1);
    EXPECT_FALSE(outboxNotes(module()).contains(first));
}

TEST_F(EDIbulbFormTest, ShowsTheActiveRole)
{
    TEDIbulbForm &w = window();
    // Called before the test writes the role setting, so this checks the text for a missing value.
    // It is the same as for a stored -1.
    w.ShowActiveRole();
    EXPECT_EQ(w.StatusPanel1->text(), QStringLiteral("Actieve rol: Inkoop + Verkoop"));
    // 0 and 1 are the single roles and -1 stands for both. The 5 is outside the known values and
    // must give the text for an unknown role instead of falling back to one of the others.
    const std::pair<int, const char *> cases[] = {{-1, "Actieve rol: Inkoop + Verkoop"},
                                                  {0, "Actieve rol: Verkoop"},
                                                  {1, "Actieve rol: Inkoop"},
                                                  {5, "Actieve rol: onbekend"}};
    for (const auto &[role, text] : cases) {
        // The window stays open while the setting changes, so ShowActiveRole has to read the
        // stored value at each call and may not keep an earlier one.
        settings.WriteInteger(QStringLiteral("EDIbulbRolIndex"), role);
        w.ShowActiveRole();
        EXPECT_EQ(w.StatusPanel1->text(), QLatin1String(text));
    }
}

TEST_F(EDIbulbFormTest, DisplayNameIsTheCompanyNameOrTheDescription)
{
    // A company name of blanks only. It must count as missing, so that the agent party with the
    // same number, ID 7, is displayed by its description 'Leeg'. Both inserts come before shown(),
    // because the window's query reads them when it opens.
    exec(QStringLiteral("INSERT INTO EANCOMNRS (EAN, COMPANY_NAME, ROLE_CODE, ACTIVE) VALUES (8710000000007, "
                        "'   ', 'O', 1)"));
    exec(QStringLiteral(
        "INSERT INTO IVBS (ID, GLN, DESCRIPTION, ACTIVE) VALUES (7, 8710000000007, 'Leeg', 1)"));
    TEDIbulbForm &w = shown(-1);
    const std::pair<int, const char *> cases[] = {{9, "Veiling X"}, {8, "Alleen IVB"}, {7, "Leeg"}};
    for (const auto &[id, name] : cases) {
        ASSERT_TRUE(w.IVBsFDQuery->Locate(QStringLiteral("ID"), id));
        EXPECT_EQ(w.IVBsFDQuery->FieldByName(QStringLiteral("DISPLAYNAME"))->AsString(), QLatin1String(name));
    }
}

TEST_F(EDIbulbFormTest, TheSpecificNumberEnablesTheRoleButtonsAndTheListMethodIsKept)
{
    // Stored before the window is shown, since showing it is what loads the list method into the
    // combo box.
    settings.WriteInteger(QStringLiteral("FindKBlistMethod"), 0);
    TEDIbulbForm &w = shown(-1);
    EXPECT_EQ(w.FindKBlistMethodComboBoxEx->currentIndex(), 0);
    EXPECT_FALSE(w.FindKoopBriefSELLERcxRadioButton->isEnabled());
    // Blanks do not count as a number: the role buttons stay disabled until the edit holds other
    // text, such as KB1 below.
    w.GetKoopbriefIDEdit->setText(QStringLiteral("  "));
    EXPECT_FALSE(w.FindKoopBriefBUYERcxRadioButton->isEnabled());
    w.GetKoopbriefIDEdit->setText(QStringLiteral("KB1"));
    EXPECT_TRUE(w.FindKoopBriefBUYERcxRadioButton->isEnabled());
    w.FindKBlistMethodComboBoxEx->setCurrentIndex(1);
    w.FormClose();
    // Closing the window stores the chosen method. The default of -5 is no index of the combo box,
    // so a value that was never written cannot pass for the expected 1.
    EXPECT_EQ(settings.ReadInteger(QStringLiteral("FindKBlistMethod"), -5), 1);
}

TEST_F(EDIbulbFormTest, PreparesAClientOnlyForAUsableAgentParty)
{
    // One change to agent party 9, the role to prepare for, whether PrepareHTTPRIO must accept it,
    // and the last line it then leaves in the log.
    struct Case
    {
        const char *update;
        TEDIbulbTransActionType role;
        bool ready;
        const char *line;
    };
    // The role decides which address is required. Without SOAPURL_CUST the buying role is refused,
    // while the selling role in the last case is still ready because it does not use that column.
    const Case cases[] = {
        {"UPDATE IVBS SET ACTIVE = 0 WHERE ID = 9", ttSELLER, false,
         "Veiling X niet actief, geen Verkoop koopbrieven opgehaald (maak deze IVB evt. actief)"},
        {"UPDATE IVBS SET SOAPURL_CUST = NULL WHERE ID = 9", ttBUYER, false,
         "Veiling X niet actief voor EDIbulb Inkoop, geen SOAP URL ingevuld."},
        {"UPDATE IVBS SET PW = ' ' WHERE ID = 9", ttSELLER, false,
         "Veiling X: geen geldige EDIbulb gebruikersnaam of wachtwoord ingevuld"},
        {"UPDATE IVBS SET SOAPURL_CUST = NULL WHERE ID = 9", ttSELLER, true,
         "Datum / tijd :1-2-2024 9:30:00"},
    };
    for (const Case &c : cases) {
        // Undoes the ACTIVE and PW changes of the previous round. SOAPURL_CUST is not restored, so
        // it stays NULL from the second case on; the third case is for the selling role and
        // therefore still gets as far as the password check.
        exec(QStringLiteral("UPDATE IVBS SET ACTIVE = 1, PW = 'geheim' WHERE ID = 9"));
        exec(QLatin1String(c.update));
        TEDIbulbForm &w = shown(Agent9);
        // The same window serves all rounds, so a user name left by an earlier preparation has to
        // be cleared. Only then does an empty name after a refusal show that PrepareHTTPRIO did
        // not fill it in.
        w.HTTPRIO_GetOrderRequest.UserName.clear();
        EXPECT_EQ(w.PrepareHTTPRIO(w.HTTPRIO_GetOrderRequest, w.MemoInfo, QStringLiteral("ORDER request"),
                                   QStringLiteral("koopbrieven opgehaald"), c.role),
                  c.ready)
            << c.update;
        EXPECT_EQ(memo().last(), QLatin1String(c.line));
        EXPECT_EQ(w.HTTPRIO_GetOrderRequest.UserName, c.ready ? QStringLiteral("vx") : QString());
        w.FormClose();
    }
    // Closing the window does not clear the log, so it now holds all four preparations. The first
    // began in an empty log without a leading blank line, which leaves three blank lines for four
    // preparations.
    const QStringList lines = memo();
    EXPECT_TRUE(containsLine(lines, QStringLiteral("URL: http://127.0.0.1:1/none")));
    EXPECT_TRUE(containsLine(lines, QStringLiteral("Gereedmaken Verkoop ORDER request voor Veiling X")));
    // An empty line before each new preparation.
    EXPECT_EQ(lines.count(QString()), 3);
}

TEST_F(EDIbulbFormTest, FaultDetailsAreTabulatedWhateverTheirPrefix)
{
    const QString head =
        QStringLiteral("Level                                             Melding Code  Location       "
                       "     Description");
    // Builds one error element with the given prefix on all of its tags; an empty prefix gives
    // plain tags. The four values go through a single arg() call, so a percent sign inside one of
    // them would not be taken for a placeholder.
    auto error = [](const QString &p, const char *level, const char *code, const char *location) {
        return QStringLiteral("<%1Error><%1ErrorLevel>%2</%1ErrorLevel><%1Severity>Fout</%1Severity>"
                              "<%1ErrorCode>%3</%1ErrorCode><%1ErrorLocation>%4</%1ErrorLocation>"
                              "<%1DescriptionText>Omschrijving</%1DescriptionText></%1Error>")
            .arg(p, QLatin1String(level), QLatin1String(code), QLatin1String(location));
    };
    struct Case
    {
        QString detail;
        QStringList lines; // after the message entry
    };
    // The columns are 50, 8, 6, 20 and 40 characters wide. "Bericht" has 7 characters and gets 43
    // blanks, "Omschrijving" has 12 and gets 28, so the row ends in blanks that belong to the
    // expected text.
    const QString row1004 = QStringLiteral("Bericht") + QString(43, QLatin1Char(' ')) +
                            QStringLiteral("Fout    1004  Kop                 Omschrijving") +
                            QString(28, QLatin1Char(' '));
    // Thirty characters for a column of 20. Only the first 19 may appear, followed by one blank,
    // so that the description still starts in its own column.
    const QString loc30 = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ1234");
    // Codes 1004, 1046, 1027 and 1028 each get a line of explanation below their row, while 999
    // has none. The document type case must come back literally, with the entity not expanded, and
    // an empty detail adds no line at all, not even the table head.
    const Case cases[] = {
        {QStringLiteral("<ebram:Errors xmlns:ebram=\"urn:x\">") +
             error(QStringLiteral("ebram:"), "Bericht", "1004", "Kop") + QStringLiteral("</ebram:Errors>"),
         {QString(), head, row1004,
          QStringLiteral(
              "Bericht reeds verzonden (u kunt niet 2x hetzelfde notanummer verzenden; maak evt. nieuwe "
              "nota)")}},
        {QStringLiteral("<urn:Errors xmlns:urn=\"urn:y\">") +
             error(QStringLiteral("urn:"), "Bericht", "1004", "Kop") + QStringLiteral("</urn:Errors>"),
         {QString(), head, row1004,
          QStringLiteral(
              "Bericht reeds verzonden (u kunt niet 2x hetzelfde notanummer verzenden; maak evt. nieuwe "
              "nota)")}},
        // Another prefix, undeclared even, and several errors with their explanations.
        {error(QStringLiteral("e:"), "L", "1046", "x") + error(QString(), "L", "1027", "x") +
             error(QStringLiteral("q:"), "L", "1028", "x") +
             error(QString(), "L", "999", loc30.toLatin1().constData()),
         {QString(), head,
          QStringLiteral("L") + QString(49, QLatin1Char(' ')) +
              QStringLiteral("Fout    1046  x                   Omschrijving") +
              QString(28, QLatin1Char(' ')),
          QStringLiteral("Fout in bericht: Onbekende fustsoort"),
          QStringLiteral("L") + QString(49, QLatin1Char(' ')) +
              QStringLiteral("Fout    1027  x                   Omschrijving") +
              QString(28, QLatin1Char(' ')),
          QStringLiteral("Fout in bericht: koopbrief/overeenkomst is vervallen"),
          QStringLiteral("L") + QString(49, QLatin1Char(' ')) +
              QStringLiteral("Fout    1028  x                   Omschrijving") +
              QString(28, QLatin1Char(' ')),
          QStringLiteral("Fout in bericht: partij in koopbrief/overeenkomst is vervallen"),
          QStringLiteral("L") + QString(49, QLatin1Char(' ')) + QStringLiteral("Fout    999   ") +
              loc30.left(19) + QStringLiteral(" Omschrijving") + QString(28, QLatin1Char(' '))}},
        // No XML, a document type: the text only.
        {QStringLiteral("Server <kapot"), {QStringLiteral("Server <kapot")}},
        {QStringLiteral("<!DOCTYPE x [<!ENTITY a \"b\">]><x>&a;</x>"),
         {QStringLiteral("<!DOCTYPE x [<!ENTITY a \"b\">]><x>&a;</x>")}},
        {QString(), {}},
    };
    TEDIbulbForm &w = window();
    for (const Case &c : cases) {
        // The log is compared as a whole below, so nothing of the previous case may be left in it.
        w.ClearButtonClick();
        w.LogSOAPFaultDetail(soap::ERemotableException(QStringLiteral("Ongeldig"),
                                                       QStringLiteral("SOAP-ENV:Server"), {}, c.detail),
                             QStringLiteral("PutDelivery request"));
        // These four lines come before the detail in all cases. The blank line at the end is
        // written even when no detail follows.
        QStringList expected = {QStringLiteral("Fout bij PutDelivery request."), QString(),
                                QStringLiteral("Melding: Ongeldig"), QString()};
        expected += c.lines;
        EXPECT_EQ(memo(), expected) << c.detail.toStdString();
    }
}

TEST_F(EDIbulbFormTest, OtherErrorsAreLoggedAndAnUnauthorizedOneEndsTheAction)
{
    TEDIbulbForm &w = shown(-1);
    TQuery *letters = module().qryKBrieven;
    letters->Open();
    // Puts the purchase letters in edit state, as if an error struck halfway through storing one.
    // Logging the error must bring the query back to browse state, which is checked below.
    letters->Edit();
    w.LogUnknownSOAPError(EQuivaneError(QStringLiteral("Verbinding verbroken")),
                          QStringLiteral("ORDER request"));
    EXPECT_EQ(memo(), (QStringList{QStringLiteral("Onbekende fout bij ORDER request."),
                                   QStringLiteral("Melding: Verbinding verbroken")}));
    EXPECT_EQ(letters->State(), TDataSetState::dsBrowse);

    // An unauthorized reply is recognised in two ways: here through an exception that carries the
    // status 401, and in the next one through a plain error that only mentions it in its text.
    const soap::ESOAPHTTPException http401(QStringLiteral("Geweigerd (401) - 'http://x'"), 401,
                                           QStringLiteral("Geweigerd"), QStringLiteral("http://x"));
    const EQuivaneError text(QStringLiteral("HTTP/1.1 401 Unauthorized"));
    // Both are passed as std::exception, so LogUnknownSOAPError must find out for itself which
    // kind it was given.
    for (const std::exception *e :
         {static_cast<const std::exception *>(&http401), static_cast<const std::exception *>(&text)}) {
        w.ClearButtonClick();
        // Gives the log a first line, so that the blank line in front of the UNAUTHORIZED entry
        // becomes visible.
        w.MemoInfo->appendPlainText(QStringLiteral("Gereedmaken"));
        // The entry is written before EAbort leaves the method, as the log is checked after the
        // throw.
        EXPECT_THROW(w.LogUnknownSOAPError(*e, QStringLiteral("ORDER request")), EAbort);
        EXPECT_EQ(memo(), (QStringList{QStringLiteral("Gereedmaken"), QString(),
                                       QStringLiteral("UNAUTHORIZED error"), QString()}));
    }
    // Logging shows no dialog of its own, not even for an unauthorized reply. The dialog in the
    // delivery confirmation tests comes from the action that calls it.
    EXPECT_TRUE(messages->shown.isEmpty());
}

TEST_F(EDIbulbFormTest, DuringAnExchangeOnlyTheAbortButtonAnswers)
{
    TEDIbulbForm &w = shown(-1);
    // The window must really be visible, otherwise the check below that it survives close() and
    // reject() would mean nothing.
    w.show();
    {
        // The exchange lasts as long as this object. Leaving the block ends it and enables the
        // controls again.
        const TExchangeScope exchange(w);
        EXPECT_FALSE(w.RequestDeliveryConfirms->isEnabled());
        EXPECT_FALSE(w.CloseAction->isEnabled());
        EXPECT_FALSE(w.OutboxItemscxGrid->isEnabled());
        EXPECT_TRUE(w.AbortSpeedBtn->isEnabled());
        w.OutboxItemscxGrid->selectRow(0);
        w.OutboxItemscxGrid->selectRow(1, true);
        // Called directly, past the disabled grid, so the method itself must refuse during an
        // exchange: no question is asked and all three notes are still there afterwards.
        w.DeleteOutboxRows();
        // close() and reject() are separate ways out of a dialog, and both have to be refused
        // while the exchange runs.
        w.close();
        w.reject();
        EXPECT_TRUE(w.isVisible());
        EXPECT_TRUE(messages->shown.isEmpty());
        // click() has no effect on a disabled button, so the checked state shows that this one
        // still responds.
        w.AbortSpeedBtn->click();
        EXPECT_TRUE(w.AbortSpeedBtn->isChecked());
    }
    EXPECT_TRUE(w.CloseAction->isEnabled());
    EXPECT_EQ(outboxNotes(module()).size(), 3);
    w.CloseAction->trigger();
    EXPECT_FALSE(w.isVisible());
    EXPECT_FALSE(module().qryOutboxNotas->Active());
}

// --- delivery confirmations from a loopback service

namespace {

std::unique_ptr<IDType> id(const char *text)
{
    auto i = std::make_unique<IDType>();
    i->FText = QLatin1String(text);
    return i;
}

std::unique_ptr<QuantityType> quantity(const char *text)
{
    auto q = std::make_unique<QuantityType>();
    q->FText = std::make_unique<soap::TXSDecimal>(QLatin1String(text));
    return q;
}

// Builds a reply with two deliveries that differ on purpose: only N1 has a buyer name and a kept
// quantity. The test can then check that an absent element adds no line to the log.
QByteArray confirmReply()
{
    GetDeliveryConfirmResponse reply;
    reply.FBody = std::make_unique<Body4>();
    auto agent = std::make_unique<AgentPartyType>();
    agent->FPrimaryID = id("8710000000009");
    reply.FBody->AssignAgentParty(std::move(agent));
    Array_Of_DeliveryType deliveries;
    for (int i = 0; i < 2; ++i) {
        auto d = std::make_unique<DeliveryType2>();
        d->FDeliveryID = id(i == 0 ? "N1" : "N7");
        d->FDeliveryDateTime = std::make_unique<DateTimeType>();
        d->FDeliveryDateTime->FText = QStringLiteral("20240120100000+01:00");
        d->FDocumentStatus = std::make_unique<CodeType>();
        d->FDocumentStatus->FText = QStringLiteral("9");
        d->FDocumentType = std::make_unique<CodeType>();
        d->FDocumentType->FText = QStringLiteral("351");
        d->FSellerParty = std::make_unique<SellerPartyType>();
        d->FSellerParty->FPrimaryID = id("8712345678901");
        d->FBuyerParty = std::make_unique<BuyerPartyType>();
        d->FBuyerParty->FPrimaryID = id("8710000000001");
        if (i == 0) {
            auto name = std::make_unique<TextType2>();
            // The name contains an ampersand, which may not stand bare in XML. The log is expected
            // to show it again as plain text, without a CDATA wrapper.
            name->FText = WrapCDATA(QStringLiteral("Koper & Zn"));
            d->FBuyerParty->AssignName_(std::move(name));
        }
        auto line = std::make_unique<DeliveryLineType>();
        line->FDeliveryLineID = id("1");
        line->FMutationDateTime = std::make_unique<DateTimeType>();
        line->FMutationDateTime->FText = QStringLiteral("20240120100000+01:00");
        line->FDocumentStatus = std::make_unique<CodeType>();
        line->FDocumentStatus->FText = QStringLiteral("9");
        line->FProduct = std::make_unique<ProductType2>();
        line->FProduct->AssignIndustryAssignedID(id("1001"));
        auto description = std::make_unique<TextType2>();
        description->FText = QStringLiteral("Tulipa Apeldoorn");
        line->FProduct->AssignDescriptionText(std::move(description));
        line->FProduct->FTypeCode = std::make_unique<TextType2>();
        line->FProduct->FTypeCode->FText = QStringLiteral("BOL");
        line->FOrderedQuantity = quantity("1000");
        if (i == 0) line->AssignKeptQuantity(quantity("990.5"));
        d->FDeliveryLine.push_back(std::move(line));
        deliveries.push_back(std::move(d));
    }
    reply.FBody->AssignDeliveryConfirm(std::move(deliveries));
    QByteArray xml = soap::WriteLiteralXml(reply);
    // Cuts off the XML declaration in front of the reply, because a declaration is only allowed at
    // the very start of a document and this text goes inside an envelope. It counts on the writer
    // putting one there.
    xml = xml.mid(xml.indexOf("?>") + 2);
    return TFakeSoapServer::Envelope(xml);
}

// Points agent party 9 at a local service that plays the other side, so these tests run the whole
// path from the button through the HTTP request to the log and the dialogs.
class DeliveryConfirmsTest : public EDIbulbFormTest
{
protected:
    void SetUp() override
    {
        EDIbulbFormTest::SetUp();
        // A fatal failure in the base set-up only returns from that function. Without this check
        // the code below would go on with a database or window that may not be there.
        if (HasFatalFailure()) return;
        server.SetAccount("vx", "geheim");
        // The address must be in the table before a test shows the window, since the client is
        // prepared from the data of the agent party.
        exec(QStringLiteral("UPDATE IVBS SET SOAPURL = '%1' WHERE ID = 9").arg(server.Url()));
        // The key under which the server looks up its reply. It is taken from the window's own
        // client, so it equals what the request will send.
        action = window()
                     .HTTPRIO_GetDeliveryConfirmRequest.SOAPAction(QStringLiteral("GetDeliveryConfirm"))
                     .toUtf8();
    }

    TFakeSoapServer server;
    QByteArray action;
};

} // namespace

TEST_F(DeliveryConfirmsTest, LogsTheConfirmationsSinceTheStoredTimeWithItsTolerance)
{
    server.On(action, TFakeSoapServer::TReply{200, confirmReply()});
    TEDIbulbForm &w = shown(Agent9);
    w.RequestDeliveryConfirmsExecute();
    EXPECT_TRUE(messages->shown.isEmpty());

    const auto requests = server.Requests();
    // Stops the test here if the count differs, because the next line takes the first request by
    // index.
    ASSERT_EQ(requests.size(), 1u);
    // The addition gives 10:00:01.5 and the fraction is dropped, hence 100001 in the request.
    const QByteArray body = requests[0].Body;
    // 10:00:00 UTC plus 1500 ms asks from 10:00:01 UTC; the header carries the clock's time.
    EXPECT_TRUE(body.contains(
                    "<ebram:MutationDateTime format=\"304\">20240115100001+01:00</ebram:MutationDateTime>") ||
                body.contains("<MutationDateTime format=\"304\">20240115100001+01:00</MutationDateTime>"))
        << body.toStdString();
    EXPECT_TRUE(
        body.contains("<ebram:MessageDateTime format=\"304\">20240201083000+01:00</ebram:MessageDateTime>"));
    EXPECT_TRUE(body.contains("<ebram:Password>geheim</ebram:Password>"));

    // The log shows the stored moment as 11:00:00, so without the tolerance that was added for the
    // request.
    const QStringList lines = memo();
    for (const char *line : {"Gereedmaken Verkoop GETDELIVERYCONFIRM request voor Veiling X",
                             "Gebruikersnaam: vx",
                             "Eigen GLN: 8712345678901",
                             "Bericht datum/tijd: 20240201083000+01:00",
                             "IVB GLN: 8710000000009",
                             "Verkoper GLN: 8712345678901",
                             "Vraag om leveringsbevestigingen vanaf: 15-1-2024 11:00:00",
                             "Response: AgentParty: 8710000000009",
                             "Deliveries: 2",
                             "Delivery #0",
                             "DeliveryID: N1",
                             "Delivery #1",
                             "DeliveryID: N7",
                             "BuyerParty.Name: Koper & Zn",
                             "DeliveryLines: 1",
                             "Product ID: 1001",
                             "Description: Tulipa Apeldoorn",
                             "TypeCode: BOL",
                             "OrderedQuantity: 1000",
                             "KeptQuantity: 990.5",
                             "ReferencedDocuments: 0",
                             "BuyerParty.PrimaryID: 8710000000001"})
        EXPECT_TRUE(containsLine(lines, QLatin1String(line))) << line;
    // Only N1 carries a kept quantity, so one line is expected for two deliveries. The redelivery
    // quantity is in neither and must not appear at all.
    EXPECT_EQ(lines.count(QStringLiteral("KeptQuantity: 990.5")), 1);
    EXPECT_EQ(lines.filter(QStringLiteral("RedeliveryQuantity")).size(), 0);
    EXPECT_EQ(lines.filter(QStringLiteral("BuyerParty.Name")).size(), 1);
    // The password does go out in the request, as checked above, but must never reach the log,
    // which the user can read and copy.
    EXPECT_FALSE(w.MemoInfo->toPlainText().contains(QStringLiteral("geheim")));
    // Nothing is stored.
    EXPECT_EQ(
        committed(QStringLiteral("SELECT MUTATIONDATETIME_DELCONFIRM FROM IVBS WHERE ID = 9")).toDateTime(),
        QDateTime(QDate(2024, 1, 15), QTime(10, 0)));
}

TEST_F(DeliveryConfirmsTest, AFaultShowsItsDialogAndTable)
{
    // This error has no location element, so its column in the expected row below consists of
    // blanks.
    const QByteArray detail =
        "<ebram:Error xmlns:ebram=\"urn:e\"><ebram:ErrorLevel>Bericht</ebram:ErrorLevel>"
        "<ebram:Severity>Fout</ebram:Severity><ebram:ErrorCode>1004</ebram:ErrorCode>"
        "<ebram:DescriptionText>Reeds ontvangen</ebram:DescriptionText></ebram:Error>";
    // The fault arrives with HTTP status 500. It must still be read as a fault with its details
    // and not be reported as an unknown transport error.
    server.On(action,
              TFakeSoapServer::TReply{500, TFakeSoapServer::Fault("SOAP-ENV:Server", "Geweigerd", detail)});
    TEDIbulbForm &w = shown(Agent9);
    w.RequestDeliveryConfirmsExecute();
    ASSERT_EQ(messages->shown.size(), 1);
    EXPECT_EQ(messages->shown[0].type, TMsgDlgType::mtError);
    EXPECT_TRUE(messages->shown[0].text.startsWith(
        QStringLiteral("Fout bij ophalen leveringsbevestigingen\r\n\r\nMelding: Geweigerd\r\nDetails: ")));
    EXPECT_TRUE(messages->shown[0].text.contains(QStringLiteral("Reeds ontvangen")));
    const QStringList lines = memo();
    const qsizetype head =
        lines.indexOf(QStringLiteral("Level         Melding   Code      Location           Description"));
    // Both checks guard the index head + 1 below: the head must be found, and a row must follow
    // it.
    ASSERT_GE(head, 0);
    ASSERT_GT(lines.size(), head + 1);
    // This table has other column widths than the one of LogSOAPFaultDetail. The description is
    // again filled up to 40: 15 characters and 25 blanks.
    EXPECT_EQ(lines[head + 1], QStringLiteral("Bericht        Fout             1004                       "
                                              "Reeds ontvangen") +
                                   QString(25, QLatin1Char(' ')));
    // No explanations of the error code here.
    EXPECT_EQ(lines.filter(QStringLiteral("Bericht reeds verzonden")).size(), 0);
}

TEST_F(DeliveryConfirmsTest, AFaultWithoutErrorsLogsTheHeaderOnly)
{
    // The detail is well-formed XML without any error element, so the table keeps its head and
    // gets no rows.
    server.On(action,
              TFakeSoapServer::TReply{500, TFakeSoapServer::Fault("SOAP-ENV:Server", "Stuk", "<x>y</x>")});
    TEDIbulbForm &w = shown(Agent9);
    w.RequestDeliveryConfirmsExecute();
    ASSERT_EQ(messages->shown.size(), 1);
    EXPECT_EQ(memo().last(),
              QStringLiteral("Level         Melding   Code      Location           Description"));
}

TEST_F(DeliveryConfirmsTest, AnUnauthorizedReplyEndsTheActionAfterItsDialog)
{
    // The server now expects another password than the one stored for the agent party. The good
    // reply registered below must therefore never be delivered.
    server.SetAccount("vx", "ander");
    server.On(action, TFakeSoapServer::TReply{200, confirmReply()});
    TEDIbulbForm &w = shown(Agent9);
    EXPECT_THROW(w.RequestDeliveryConfirmsExecute(), EAbort);
    ASSERT_EQ(messages->shown.size(), 1);
    EXPECT_EQ(messages->shown[0].text, QStringLiteral("UNAUTHORIZED error"));
    const QStringList lines = memo();
    EXPECT_EQ(lines.mid(lines.size() - 3),
              (QStringList{QString(), QStringLiteral("UNAUTHORIZED error"), QString()}));
    // EAbort passes through the running exchange, which must be ended all the same, or the window
    // would stay locked.
    EXPECT_FALSE(w.Exchanging());
}

TEST_F(DeliveryConfirmsTest, AnotherTransportErrorIsShownWithItsMessage)
{
    // The same server, but a path for which it has no service. The 404 it answers with is no SOAP
    // fault and takes the route for unknown errors.
    exec(QStringLiteral("UPDATE IVBS SET SOAPURL = '%1' WHERE ID = 9")
             .arg(server.UrlOfPath(QStringLiteral("/elders"))));
    TEDIbulbForm &w = shown(Agent9);
    w.RequestDeliveryConfirmsExecute();
    ASSERT_EQ(messages->shown.size(), 1);
    EXPECT_TRUE(messages->shown[0].text.startsWith(
        QStringLiteral("Onbekende fout bij ophalen leveringsbevestigingen.\r\n\r\nMelding: ")));
    EXPECT_TRUE(messages->shown[0].text.contains(QStringLiteral("(404)")));
}

TEST_F(DeliveryConfirmsTest, AnUnusableAgentPartyGetsNoRequest)
{
    exec(QStringLiteral("UPDATE IVBS SET ACTIVE = 0 WHERE ID = 9"));
    TEDIbulbForm &w = shown(Agent9);
    w.RequestDeliveryConfirmsExecute();
    // The refusal comes before any contact: PrepareHTTPRIO rejects the inactive agent party and
    // the server sees nothing.
    EXPECT_TRUE(server.Requests().empty());
    EXPECT_EQ(memo().last(),
              QStringLiteral(
                  "Veiling X niet actief, geen Verkoop leveringsbevestigingen opgehaald (maak deze IVB evt. "
                  "actief)"));
}

TEST_F(DeliveryConfirmsTest, TheAbortButtonEndsAWaitingCallWhileTheWindowPaints)
{
    // The server accepts the request but leaves it unanswered, so only the abort button can end
    // the call within the time checked below.
    server.Hang(action);
    TEDIbulbForm &w = shown(Agent9);
    w.show();
    // Paints of the window while the call waits.
    struct TPaints : QObject
    {
        QWidget *window = nullptr;
        int count = 0;
        // Installed on the application, so it sees the events of all widgets and counts the paints
        // of this window and its children only. Returning false lets each event go on to its
        // receiver.
        bool eventFilter(QObject *o, QEvent *e) override
        {
            auto *widget = qobject_cast<QWidget *>(o);
            if (e->type() == QEvent::Paint && widget && (widget == window || window->isAncestorOf(widget)))
                ++count;
            return false;
        }
    } paints;
    paints.window = &w;
    // Both timers also serve as state: waited is valid once the request has reached the server,
    // clicked once the button was pressed.
    QElapsedTimer clicked, waited;
    int paintedBeforeClick = -1;
    // Once the call waits: a change to paint, then the click as soon as it is painted.
    QTimer watch;
    // The timer can only fire if the waiting call keeps processing events. If it blocked them, the
    // click would never come.
    watch.setInterval(50);
    QObject::connect(&watch, &QTimer::timeout, &w, [&] {
        // First step: wait until the server has the request. The filter is installed only then, so
        // paints from before the call are not counted, and the changed panel text forces a new
        // one.
        if (!waited.isValid()) {
            if (server.Requests().empty()) return;
            waited.start();
            qApp->installEventFilter(&paints);
            w.StatusPanel0->setText(QStringLiteral("wacht"));
            return;
        }
        // Second step: click once, after the first paint. If nothing is painted for 5 seconds the
        // click comes anyway, so the call ends and the test fails on a count of 0 instead of
        // waiting on.
        if (clicked.isValid() || (paints.count == 0 && waited.elapsed() < 5000)) return;
        paintedBeforeClick = paints.count;
        // The other actions wait for the call.
        EXPECT_FALSE(w.ReceiveAction->isEnabled());
        EXPECT_FALSE(w.SendAction->isEnabled());
        w.AbortSpeedBtn->click();
        clicked.start();
    });
    watch.start();
    w.RequestDeliveryConfirmsExecute();
    qApp->removeEventFilter(&paints);
    // An elapsed time has no meaning for a timer that was never started, so the test stops here if
    // the click did not take place.
    ASSERT_TRUE(clicked.isValid()) << "the call returned before the click";
    // Measured from the click to the return of the call: the abort must break off the wait itself
    // within a second.
    EXPECT_LT(clicked.elapsed(), 1000);
    EXPECT_GT(paintedBeforeClick, 0);
    // A stop is no error: a line in the log, no dialog.
    EXPECT_TRUE(messages->shown.isEmpty()) << messages->shown.value(0).text.toStdString();
    EXPECT_EQ(memo().last(), QStringLiteral("Zenden/ontvangen afgebroken door gebruiker...."));
    // After the abort the exchange is over and the actions that were disabled during the call are
    // available again.
    EXPECT_FALSE(w.Exchanging());
    EXPECT_TRUE(w.ReceiveAction->isEnabled());
}

TEST_F(DeliveryConfirmsTest, ASlowServerEndsAtTheDeadlineOfTheSettings)
{
    testsupport::THostileHttpServer trickle(testsupport::THostileHttpServer::TMode::Trickle, 2000);
    exec(QStringLiteral("UPDATE IVBS SET SOAPURL = '%1' WHERE ID = 9").arg(trickle.Url()));
    // One second for the whole call. The message below must name this limit together with the
    // address, which shows that the setting was used and not a default.
    settings.WriteInteger(QStringLiteral("SOAPDeadlineSecs"), 1);
    TEDIbulbForm &w = shown(Agent9);
    w.RequestDeliveryConfirmsExecute();
    ASSERT_EQ(messages->shown.size(), 1);
    EXPECT_TRUE(messages->shown[0].text.startsWith(
        QStringLiteral("Onbekende fout bij ophalen leveringsbevestigingen.\r\n\r\nMelding: Error NET 8\r\n")))
        << messages->shown[0].text.toStdString();
    EXPECT_TRUE(
        messages->shown[0].text.contains(trickle.Url() + QStringLiteral(" duurt langer dan 1 seconde")));
    settings.DeleteValue(QStringLiteral("SOAPDeadlineSecs"));
}
