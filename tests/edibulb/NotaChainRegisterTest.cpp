// The note window's "&KR" against a register on loopback: the numbers the register returns are
// kept whatever the note's close.
#include "EDIbulbNamespaces.h"
#include "bindings/kre/KREPorts.h"
#include "core/InfoMemoForm.h"
#include "core/RegForm.h"
#include "edibulb/KRdmod.h"
#include "platform/dataset/Field.h"
#include "platform/soap/HTTPRIO.h"
#include "tests/support/FakeSoapServer.h"
#include "tests/trade/TradeDb.h"
#include "tests/trade/WindowChild.h"
#include "trade/NotaUnit.h"

#include <QDialog>
#include <gtest/gtest.h>

using testsupport::TFakeSoapServer;

namespace {

const QByteArray kAction = QByteArrayLiteral(QUIVANE_EDIBULB_SERVICE_BASE "/KRE/RegisterTrade_1p0");

// Every lot sent is accepted with the number "KR-" and its place in the request.
QByteArray acceptAll(int lots)
{
    // A number tells its item's place, so finding KR-2 at the second lot proves the pairing. The
    // count has to equal the lots in the note, since a shorter reply is not processed.
    QByteArray xml = "<TradeResponse xmlns=\"" + kre::KREMessageNamespace().toUtf8() + "\">";
    for (int i = 1; i <= lots; ++i)
        xml += "<TradeItem><TradeID>x</TradeID><Acknowledge>Accept</Acknowledge><NewTradeID>KR-" +
               QByteArray::number(i) + "</NewTradeID></TradeItem>";
    return TFakeSoapServer::Envelope(xml + "</TradeResponse>");
}

// Uses the real note window with the real chain module plugged into the trade module. Only the
// modal loop is replaced: each test scripts what the user does in TestSeams.ShowModal.
class NotaChainRegister : public TradeDbTest
{
protected:
    void SetUp() override
    {
        TradeDbTest::SetUp();
        if (HasFatalFailure()) return;
        RegisterKREBindings();
        regForm = std::make_unique<TRegForm>();
        RegForm = regForm.get();
        RegForm->Reg->WriteString(QStringLiteral("KR_SOAP_URL"), server.Url());
        // Removed so that the setting's default applies; both tests count on Cancel asking its
        // question.
        settings.DeleteValue(QStringLiteral("ConfirmNotaCancel"));
        kre = std::make_unique<TKRdmod>();
        kre->HTTPRIO_TradeRequest.ReceiveTimeout = 2000;
        // A plain pointer that owns nothing, which is why TearDown clears it before it destroys
        // the module.
        module().ExchangeLinks.KREtrade = kre.get();
        notaForms.make = [this](TAflevDMod &owner) {
            return std::make_unique<TNotaForm>(owner, nullptr, &settings);
        };
        // Dialogs run through this hook return Accepted at once, so the test does not wait for a
        // user.
        ModalWindowRunner() = [](QDialog &) { return int(QDialog::Accepted); };
    }

    // The ShowModal script refers to locals of the test and must not outlive it. mod is tested
    // because SetUp may have stopped before it was made.
    void TearDown() override
    {
        TNotaForm::TestSeams.ShowModal = nullptr;
        ModalWindowRunner() = nullptr;
        if (mod) mod->ExchangeLinks.KREtrade = nullptr;
        kre.reset();
        RegForm = nullptr;
        regForm.reset();
        TradeDbTest::TearDown();
    }

    QString committedLots(const char *where)
    {
        // Reads over another attachment, so only committed work shows. A lot reads as
        // number:HPI:quantity, for example "2:-:4" with a dash for a null HPI. The condition is
        // pasted in as SQL, and when no row meets it LIST is null and the result an empty text.
        return otherAttachmentValue(
                   QStringLiteral(
                       "SELECT LIST(PARTIJNR || ':' || COALESCE(HPI, '-') || ':' || "
                       "CAST(COALESCE(QTYUITVAL, 0) AS INTEGER), ' ') FROM (SELECT * FROM LEVPARTIJEN "
                       "WHERE %1 ORDER BY PARTIJNR)")
                       .arg(QLatin1String(where)))
            .toString();
    }

    TFakeSoapServer server;
    std::unique_ptr<TRegForm> regForm;
    std::unique_ptr<TKRdmod> kre;
};

} // namespace

// A lot the note has not touched gets its number at once; one it changed gets it when Cancel has
// undone the change.
TEST_F(NotaChainRegister, CancelKeepsTheNumbersOfStoredLots)
{
    server.On(kAction, TFakeSoapServer::TReply{200, acceptAll(2)});
    messages->answers = {mrYes}; // the cancel question
    QString atOnce;
    TNotaForm::TestSeams.ShowModal = [&](TNotaForm &f) {
        // The replaced modal loop does not show the window, so its preparation is called by hand.
        f.FormShow();
        TQuery *lots = Child<TQuery>(f, "qryEditNotaPartijen");
        EXPECT_TRUE(lots->Locate(QStringLiteral("ID"), 102));
        lots->Edit();
        lots->FieldByName(QStringLiteral("QTYUITVAL"))->SetAsFloat(7);
        lots->Post();
        f.KRBitBtnClick();
        // Taken while the window is still open: lot 1 has its number already, lot 2 shows neither
        // a number nor the quantity 7.
        atOnce = committedLots("ID_LEVNOTAS = 1");
        f.reject();
        return f.result();
    };
    EXPECT_EQ(ShowModalNotaForm(module(), 100, 0, 1, Buyer, Agent9, Seller), 0);
    EXPECT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(atOnce, QStringLiteral("1:KR-1:10 2:-:4"));
    // The quantity of lot 2 is 4 again, yet its number is there: Cancel undoes the user's edit and
    // not the registration.
    EXPECT_EQ(committedLots("ID_LEVNOTAS = 1"), QStringLiteral("1:KR-1:10 2:KR-2:4"));
    ASSERT_EQ(messages->shown.size(), 1);
    EXPECT_TRUE(messages->shown[0].text.startsWith(QStringLiteral("Weet u zeker dat u wilt Annuleren?")));
}

// A lot new in the note has nowhere to keep its number but the note: Cancel asks before it drops it.
TEST_F(NotaChainRegister, CancelOfANewRegisteredLotAsksFirst)
{
    server.On(kAction, TFakeSoapServer::TReply{200, acceptAll(1)});
    // Used in order: No keeps the window open at the first reject, Yes lets the second one close
    // it.
    messages->answers = {mrNo, mrYes};
    bool stayed = false;
    TNotaForm::TestSeams.ShowModal = [&](TNotaForm &f) {
        f.FormShow();
        TQuery *lots = Child<TQuery>(f, "qryEditNotaPartijen");
        // Filled without a call to Insert or Edit, so it relies on the state in which FormShow
        // leaves the query of a new note.
        lots->FieldByName(QStringLiteral("ID_KBPARTIJEN"))->SetAsLargeInt(11);
        lots->Post();
        f.KRBitBtnClick();
        f.reject();
        // A dialog's result is 0 both before it ends and after a reject, so it is the still active
        // note query that shows the window stayed.
        stayed = f.result() == 0 && Child<TQuery>(f, "qryEditNotas")->Active();
        f.reject();
        return f.result();
    };
    EXPECT_EQ(ShowModalNotaForm(module(), 100, 0, -1, Buyer, Agent9, Seller), 0);
    EXPECT_TRUE(stayed);
    ASSERT_EQ(messages->shown.size(), 2);
    EXPECT_TRUE(messages->shown[0].text.contains(QStringLiteral("partij 1 (HPI KR-1)")));
    EXPECT_EQ(committedLots("ID > 1000"), QString());
}
