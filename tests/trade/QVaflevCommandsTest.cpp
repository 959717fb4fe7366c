// The letter edit flow of the main window on the trade test database: new letters with their
// agent party, number and own GLN, OK and Cancel, a refused agent party, a duplicate number, the
// number rules, and the PDF of a received letter with its safe path.
#include "KbriefTestDb.h"
#include "WindowChild.h"

#include "core/QVaflevunit.h"
#include "core/QVglobal.h"
#include "platform/dbctrl/DBControls.h"
#include "tests/support/RecordingProgram.h"
#include "trade/IVBselectUnit.h"
#include "trade/OrderAttachments.h"
#include "trade/QVaflevCommands.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QScopeGuard>
#include <QTabWidget>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

std::string s(const QString &q)
{
    return q.toStdString();
}

constexpr qint64 OwnGln = 8719999999999;

// Runs the letter commands without real dialogs. The two ShowModal seams replace the letter window
// and the agent party dialog; a test puts the user's actions in the window function, whose return
// value is the modal result. Without such a function the letter window answers Cancel, and the
// agent party dialog answers Rejected unless a test replaces its seam.
class QVaflevCommandsTest : public KbriefDbTest
{
protected:
    void SetUp() override
    {
        KbriefDbTest::SetUp();
        // A failed ASSERT in the base returns only from the base's SetUp, so this one has to stop
        // by itself before it uses the module or the form.
        if (HasFatalFailure()) return;
        settings.WriteString(QStringLiteral("GLN"), QString::number(OwnGln));
        // The seams are static and outlive the test. The old functions are kept for TearDown,
        // since the lambdas below capture this and would dangle in the next test.
        previous = TKbriefForm::TestSeams.ShowModal;
        TKbriefForm::TestSeams.ShowModal = [this](TKbriefForm &f) {
            ++shows;
            return window ? window(f) : int(mrCancel);
        };
        previousIvb = TIVBselectForm::TestSeams.ShowModal;
        TIVBselectForm::TestSeams.ShowModal = [this](TIVBselectForm &) {
            ++choices;
            return int(QDialog::Rejected);
        };
        commands = std::make_unique<TQVaflevCommands>(module(), *form, nullptr, &settings);
        // Gives the name of the chosen agent party that the refusal message quotes. It is set
        // apart from mainForm.ivb, so a test that changes one has to keep the other in step.
        commands->SelectorText = [] { return QStringLiteral("Alleen IVB"); };
    }

    // The added check refuses the remark 'fout' alone. IS DISTINCT FROM is true for NULL as well,
    // so letters without a remark still post.
    void seed() override
    {
        KbriefDbTest::seed();
        // A letter's post that the database refuses.
        exec("ALTER TABLE KBRIEVEN ADD CONSTRAINT CHK_KBRIEVEN_OPM CHECK (OPM IS DISTINCT FROM 'fout')");
    }

    void TearDown() override
    {
        // The commands hold references to the module and the form, so they go before the base
        // destroys those.
        commands.reset();
        TKbriefForm::TestSeams.ShowModal = previous;
        TIVBselectForm::TestSeams.ShowModal = previousIvb;
        KbriefDbTest::TearDown();
    }

    // Adds a complete lot as the user does in the window.
    void addLot(TKbriefForm &f, int productCode = 1001)
    {
        f.AppendLot();
        // Fields can be set only in an edit or insert state. When AppendLot leaves the new lot in
        // browse it is put in edit first; a lot still being inserted is left as it is.
        if (Child<TQuery>(f, "qryEditKBpartijen")->State() == TDataSetState::dsBrowse)
            Child<TQuery>(f, "qryEditKBpartijen")->Edit();
        lot("PRODUCTCODE")->SetAsInteger(productCode);
        lot("SIZECODE")->SetAsInteger(10);
        lot("QtyVerkocht")->SetAsFloat(100);
        Child<TQuery>(f, "qryEditKBpartijen")->Post();
    }

    // A second attachment sees only what is committed.
    QVariant stored(const QString &sql) { return otherAttachmentValue(sql); }

    std::function<int(TKbriefForm &)> previous;
    std::function<int(TIVBselectForm &)> previousIvb;
    std::function<int(TKbriefForm &)> window;
    std::unique_ptr<TQVaflevCommands> commands;
    // Count how often each window was asked for. A test that replaces the agent party seam stops
    // choices from counting, but shows keeps working because the letter seam stays in place.
    int shows = 0, choices = 0;
};

TEST_F(QVaflevCommandsTest, ANewLetterGetsAgentPartyNumberAndOwnGlnPerTransactionType)
{
    // With a single agent party left that allows letters there is nothing to choose, which is why
    // choices must stay 0 in both rounds.
    exec("UPDATE IVBS SET ALLOWEDITORDER = 0 WHERE ID = 10 OR GLN = 0"); // one agent party allows letters
    const struct
    {
        int tab;
        const char *ownField;
        const char *documentType;
    } cases[] = {{1, "BUYER", "231"}, {0, "SELLER", "220"}};
    // The own company is the buyer on tab 1 and the seller on tab 0. So the first round expects
    // OwnGln in BUYER with document type 231, the second OwnGln in SELLER with 220.
    for (const auto &c : cases) {
        mainForm.tab = c.tab;
        mainForm.ivb = -1;
        // The tab of the main form and the letters filter of the module are separate state, and
        // both have to name the same transaction type before a letter is added.
        Set_In_or_Verk_Kbrieven(module(), c.tab);
        QString ivbText, number;
        window = [&](TKbriefForm &f) {
            ivbText = Child<QLineEdit>(f, "IVBEdit")->text();
            number = module().qryKBrieven->FieldByName(QStringLiteral("Koopbriefnr"))->AsString();
            EXPECT_EQ(f.KbriefType(), c.tab == 1 ? kbtInkoop : kbtVerkoop);
            EXPECT_TRUE(f.AllowEditKoopbrief());
            EXPECT_FALSE(Child<TDBEdit>(f, "KbriefNrDBedit")->isReadOnly());
            addLot(f);
            EXPECT_EQ(lot("Oogstjaar")->AsInteger(), 2024) << "the harvest year of the letter's list";
            // Unlike the first lot this one is left unposted, so OK itself has to post it. The
            // count of 2 further down fails if OK drops a lot still being typed.
            Child<TQuery>(f, "qryEditKBpartijen")->Append();
            lot("PRODUCTCODE")->SetAsInteger(1001);
            lot("SIZECODE")->SetAsInteger(11);
            f.OKBtnClick();
            return f.result();
        };
        // Both rounds share the message list; without clearing it a message of the first would
        // fail the second.
        messages->shown.clear();
        commands->EditKbrief(true);
        EXPECT_TRUE(messages->shown.isEmpty()) << s(messages->shown.value(0).text);
        EXPECT_EQ(choices, 0) << "one agent party: no dialog";
        EXPECT_EQ(s(ivbText), "VX algemeen");
        ASSERT_FALSE(number.isEmpty());
        // Number, type and agent party together pick out the new letter. If one of them was stored
        // wrongly no row matches, the value reads as 0 and the comparison with OwnGln fails.
        const QString where =
            QStringLiteral(
                " FROM KBRIEVEN WHERE KOOPBRIEFNR = '%1' AND TRANSACTIONTYPE = %2 AND AGENTPARTY = %3")
                .arg(number)
                .arg(c.tab)
                .arg(Agent9);
        EXPECT_EQ(stored(QStringLiteral("SELECT ") + QString::fromLatin1(c.ownField) + where).toLongLong(),
                  OwnGln);
        EXPECT_EQ(s(stored(QStringLiteral("SELECT DOCUMENTTYPE") + where).toString()), c.documentType);
        EXPECT_EQ(stored(QStringLiteral("SELECT VEILINGNR") + where).toInt(), -1);
        EXPECT_EQ(stored(QStringLiteral(
                             "SELECT COUNT(*) FROM KBPARTIJEN P JOIN KBRIEVEN K ON K.ID = P.ID_KOOPBRIEF "
                             "WHERE K.KOOPBRIEFNR = '") +
                         number + QStringLiteral("' AND K.TRANSACTIONTYPE = ") + QString::number(c.tab) +
                         QStringLiteral(" AND K.AGENTPARTY = ") + QString::number(Agent9))
                      .toInt(),
                  2);
        // The window's transaction must have ended and the letters query must be back in
        // auto-commit, or the next round would start inside the old transaction.
        EXPECT_FALSE(form->EditKbriefFDTransaction().isActive());
        EXPECT_EQ(module().qryKBrieven->TransactionMode(), TTransactionMode::tmAutoCommit);
    }
}

TEST_F(QVaflevCommandsTest, AnAgentPartyThatAllowsNoLettersIsRefusedAndLeavesNothingOpen)
{
    mainForm.ivb = Agent8;
    // Taken before the refused attempt, so the before + 1 at the end also proves that the refusal
    // stored no letter.
    const int before = stored(QStringLiteral("SELECT COUNT(*) FROM KBRIEVEN")).toInt();
    commands->EditKbrief(true);
    ASSERT_FALSE(messages->shown.isEmpty());
    EXPECT_TRUE(
        messages->shown.last().text.startsWith(QStringLiteral("Voor Alleen IVB kunnen met de huidige")));
    EXPECT_EQ(shows, 0);
    EXPECT_FALSE(form->EditKbriefFDTransaction().isActive());
    EXPECT_EQ(module().qryKBrieven->State(), TDataSetState::dsBrowse);

    // The next "Nieuw" works.
    mainForm.ivb = Agent9;
    // The same commands object is used again on purpose: a transaction or an insert left behind by
    // the refusal would break this second call.
    commands->SelectorText = [] { return QStringLiteral("Veiling X"); };
    window = [&](TKbriefForm &f) {
        addLot(f);
        f.OKBtnClick();
        return f.result();
    };
    // Several agent parties exist here, so the dialog does appear and has to be accepted; the
    // default seam would reject it and no letter window would open.
    TIVBselectForm::TestSeams.ShowModal = [](TIVBselectForm &) { return int(QDialog::Accepted); };
    commands->EditKbrief(true);
    EXPECT_EQ(shows, 1);
    EXPECT_EQ(stored(QStringLiteral("SELECT COUNT(*) FROM KBRIEVEN")).toInt(), before + 1);
}

TEST_F(QVaflevCommandsTest, CancelStoresNothingAndReturnsToTheLetterBefore)
{
    // Makes letter 2 current, so that the check after Cancel can tell a return to it from a stay
    // on the discarded letter or a jump to the first.
    ASSERT_TRUE(module().qryKBrieven->Locate(QStringLiteral("ID"), 2));
    mainForm.ivb = Agent9;
    messages->defaultAnswer = mrYes; // "Weet u zeker dat u wilt Annuleren?"
    TIVBselectForm::TestSeams.ShowModal = [](TIVBselectForm &) { return int(QDialog::Accepted); };
    window = [&](TKbriefForm &f) {
        addLot(f);
        // The lot is in the database for this transaction only.
        EXPECT_EQ(stored(QStringLiteral("SELECT COUNT(*) FROM KBPARTIJEN WHERE ID > 1000")).toInt(), 0);
        // reject() is the route of the Cancel button, with its question; returning mrCancel
        // directly from the seam would skip that question.
        f.reject();
        return f.result();
    };
    const int before = stored(QStringLiteral("SELECT COUNT(*) FROM KBRIEVEN")).toInt();
    commands->EditKbrief(true);
    EXPECT_EQ(stored(QStringLiteral("SELECT COUNT(*) FROM KBRIEVEN")).toInt(), before);
    // The seeded lots have low IDs such as 11 to 15, so an ID above 1000 means a lot added in the
    // window. None may be left once its transaction is rolled back.
    EXPECT_EQ(stored(QStringLiteral("SELECT COUNT(*) FROM KBPARTIJEN WHERE ID > 1000")).toInt(), 0);
    EXPECT_EQ(module().qryKBrieven->FieldByName(QStringLiteral("ID"))->AsLargeInt(), 2);
    EXPECT_FALSE(form->EditKbriefFDTransaction().isActive());
}

// Cancel asks "Weet u zeker..." only when the letter, its lots or conditions were changed in the window.
TEST_F(QVaflevCommandsTest, CancelAsksOnlyWhenTheLetterWasChanged)
{
    TQuery *letters = module().qryKBrieven;
    mainForm.ivb = Agent9;
    TIVBselectForm::TestSeams.ShowModal = [](TIVBselectForm &) { return int(QDialog::Accepted); };
    // Leaves the letter in edit without a post, so the question must also come for changes that
    // have not reached the database yet.
    const auto typeRemark = [letters](TKbriefForm &) {
        letters->Edit();
        letters->FieldByName(QStringLiteral("Opm"))->SetAsString(QStringLiteral("niet bewaard"));
    };
    const struct
    {
        const char *name;
        bool isNew;
        std::function<void(TKbriefForm &)> act;
        bool asks;
    } cases[] = {
        {"existing letter untouched", false, [](TKbriefForm &) {}, false},
        {"new letter untouched", true, [](TKbriefForm &) {}, false},
        {"remark typed", false, typeRemark, true},
        {"lot added", false, [this](TKbriefForm &f) { addLot(f); }, true},
        {"lot added to a new letter", true, [this](TKbriefForm &f) { addLot(f); }, true},
    };
    for (const auto &c : cases) {
        // Repeated each round, because a round with a new letter moves the current record and the
        // next one would otherwise edit whichever letter was left.
        ASSERT_TRUE(letters->Locate(QStringLiteral("ID"), 2)) << c.name;
        messages->shown.clear();
        // Yes lets the cancel go through in the rounds that ask; with No the window would refuse
        // to close.
        messages->defaultAnswer = mrYes;
        window = [&](TKbriefForm &f) {
            c.act(f);
            f.reject();
            return f.result();
        };
        commands->EditKbrief(c.isNew);
        // Looks for the question among all messages instead of counting them, so another message
        // does not pass for the question.
        const bool asked = std::any_of(messages->shown.begin(), messages->shown.end(), [](const auto &shown) {
            return shown.text.startsWith(QStringLiteral("Weet u zeker dat u wilt Annuleren?"));
        });
        EXPECT_EQ(asked, c.asks) << c.name;
        EXPECT_FALSE(form->EditKbriefFDTransaction().isActive()) << c.name;
        EXPECT_TRUE(stored(QStringLiteral("SELECT OPM FROM KBRIEVEN WHERE ID = 2")).isNull()) << c.name;
    }
}

TEST_F(QVaflevCommandsTest, AReopenedLetterShowsWhatAnotherWorkstationCommitted)
{
    TQuery *letters = module().qryKBrieven;
    ASSERT_TRUE(letters->Locate(QStringLiteral("ID"), 1));
    {
        // The block commits and detaches before the letter is opened. The module's query still
        // holds the old row, so the new texts can only appear if EditKbrief reads the letter
        // again.
        TFbConnection other;
        other.attach(params);
        ExecCommitted(other, QStringLiteral("UPDATE KBRIEVEN SET OPM = 'van elders' WHERE ID = 1"));
        // The buyer's name is stored in another table than the letter. Reading back only the
        // letter's own columns would show the new remark next to the old name.
        ExecCommitted(other, QStringLiteral("UPDATE EANCOMNRS SET COMPANY_NAME = 'Andere koper' "
                                            "WHERE EAN = 8710000000001"));
        other.detach();
    }
    QString opm, buyer;
    window = [&](TKbriefForm &) {
        opm = letters->FieldByName(QStringLiteral("Opm"))->AsString();
        buyer = letters->FieldByName(QStringLiteral("BUYERNAME"))->AsString();
        return int(mrCancel);
    };
    commands->EditKbrief(false);
    EXPECT_EQ(s(opm), "van elders");
    EXPECT_EQ(s(buyer), "Andere koper");
    // And the list after the window.
    EXPECT_EQ(letters->FieldByName(QStringLiteral("ID"))->AsLargeInt(), 1);
    EXPECT_EQ(s(letters->FieldByName(QStringLiteral("Opm"))->AsString()), "van elders");
    EXPECT_EQ(s(letters->FieldByName(QStringLiteral("BUYERNAME"))->AsString()), "Andere koper");
}

TEST_F(QVaflevCommandsTest, ACancelledEditLeavesTheListAsItWas)
{
    TQuery *letters = module().qryKBrieven;
    // Takes the list as display texts by row number instead of stepping through the records, so
    // taking it does not disturb the current letter that is checked afterwards. A row becomes one
    // string with its values joined by a bar.
    const auto rows = [letters] {
        QStringList out;
        for (int r = 0; r < letters->RowCount(); ++r) {
            QStringList values;
            for (const char *n : {"ID", "Opm", "Koopbriefnr", "KBCOUNT", "BUYERNAME"})
                values << letters->RowDisplayText(r, letters->FieldByName(QString::fromLatin1(n)));
            out << values.join(QLatin1Char('|'));
        }
        return out;
    };
    ASSERT_TRUE(letters->Locate(QStringLiteral("ID"), 2));
    const QStringList before = rows();
    const qint64 lots = module().qryKBpartijen->RecordCount();
    messages->defaultAnswer = mrYes; // "Weet u zeker dat u wilt Annuleren?"
    window = [&](TKbriefForm &f) {
        letters->Edit();
        letters->FieldByName(QStringLiteral("Opm"))->SetAsString(QStringLiteral("niet bewaard"));
        // Posted here, so the change is in both the transaction and the rows the list holds.
        // Cancel therefore has to undo the database work and also bring the list back.
        letters->Post();
        addLot(f);
        EXPECT_NE(rows(), before) << "the window's edits show in the list until Cancel";
        f.reject();
        return f.result();
    };
    commands->EditKbrief(false);
    EXPECT_EQ(shows, 1);
    EXPECT_EQ(rows(), before);
    EXPECT_EQ(letters->FieldByName(QStringLiteral("ID"))->AsLargeInt(), 2);
    // The lot was added through the window's own query; the lots query of the main window must not
    // keep it after the rollback.
    EXPECT_EQ(module().qryKBpartijen->RecordCount(), lots);
    EXPECT_TRUE(stored(QStringLiteral("SELECT OPM FROM KBRIEVEN WHERE ID = 2")).isNull());
    EXPECT_FALSE(form->EditKbriefFDTransaction().isActive());
    EXPECT_EQ(letters->TransactionMode(), TTransactionMode::tmAutoCommit);
}

TEST_F(QVaflevCommandsTest, AWindowWhoseLetterMovedToAnotherStoresNothingIntoThatOne)
{
    // What a list opened again leaves under an open window: the module's letter is another one.
    TQuery *letters = module().qryKBrieven;
    ASSERT_TRUE(letters->Locate(QStringLiteral("ID"), 2));
    messages->defaultAnswer = mrYes; // "Weet u zeker dat u wilt Annuleren?"
    QStringList refusals;
    qint64 other = 0;
    window = [&](TKbriefForm &f) {
        // Goes to a letter other than 2 whatever the sort order: the first one, or the second when
        // the first is letter 2 itself.
        letters->First();
        if (letters->FieldByName(QStringLiteral("ID"))->AsLargeInt() == 2) letters->Next();
        other = letters->FieldByName(QStringLiteral("ID"))->AsLargeInt();
        EXPECT_NE(other, 2);
        letters->Edit();
        letters->FieldByName(QStringLiteral("Opm"))->SetAsString(QStringLiteral("verkeerde brief"));
        f.OKBtnClick();
        // Collected right after OK, before the calls below and the cancel question can add
        // messages. That is why exactly one refusal is expected.
        for (const TShownMessage &m : messages->shown)
            refusals << m.text;
        // mrNone means the window stays open: a refused OK must not close it with a result the
        // caller would take as a reason to commit.
        EXPECT_EQ(f.result(), int(mrNone));
        // Refresh and the lot calls refuse by an exception, whereas OK catches the refusal and
        // shows it as a message.
        EXPECT_THROW(f.RefreshClick(), EQuivaneError);
        // Nor a lot of the other letter: editing one would post the letter first.
        TQuery *lots = Child<TQuery>(f, "qryEditKBpartijen");
        // Edit is tried only with an open query that has a lot; otherwise an exception could come
        // from the missing record and prove nothing.
        if (lots->Active() && !lots->IsEmpty()) {
            EXPECT_THROW(lots->Edit(), EQuivaneError);
        }
        EXPECT_THROW(f.AppendLot(), EQuivaneError);
        f.reject();
        return f.result();
    };
    EXPECT_NO_THROW(commands->EditKbrief(false));
    EXPECT_EQ(shows, 1);
    ASSERT_EQ(refusals.size(), 1);
    EXPECT_TRUE(refusals[0].startsWith(QStringLiteral("Error KB 13\r\n"))) << s(refusals[0]);
    // Searches every letter, not just the two involved. No seeded letter has a remark, so any
    // value found would be the text typed into the wrong one.
    EXPECT_TRUE(stored(QStringLiteral("SELECT OPM FROM KBRIEVEN WHERE OPM IS NOT NULL")).isNull());
}

TEST_F(QVaflevCommandsTest, ADuplicateNumberKeepsTheLetterInEditWithItsLots)
{
    mainForm.ivb = Agent9;
    TIVBselectForm::TestSeams.ShowModal = [](TIVBselectForm &) { return int(QDialog::Accepted); };
    QList<int> results;
    window = [&](TKbriefForm &f) {
        addLot(f);
        module().qryKBrieven->Edit();
        // KB1 is already the number of letter 1, which belongs to the same agent party, so the
        // first OK must be refused.
        module().qryKBrieven->FieldByName(QStringLiteral("Koopbriefnr"))->SetAsString(QStringLiteral("KB1"));
        f.OKBtnClick();
        results << f.result();
        // The letter has to stay in edit after the refusal. The next line sets the number without
        // calling Edit() again and would fail in browse.
        EXPECT_EQ(module().qryKBrieven->State(), TDataSetState::dsEdit);
        module().qryKBrieven->FieldByName(QStringLiteral("Koopbriefnr"))->SetAsString(QStringLiteral("KB77"));
        f.OKBtnClick();
        results << f.result();
        return f.result();
    };
    commands->EditKbrief(true);
    ASSERT_EQ(results.size(), 2);
    EXPECT_NE(results[0], int(mrOk));
    EXPECT_EQ(results[1], int(mrOk));
    EXPECT_TRUE(std::any_of(messages->shown.begin(), messages->shown.end(), [](const TShownMessage &m) {
        return m.text.startsWith(QStringLiteral("Koopbriefnummer voor deze Veiling"));
    }));
    // Exactly 1: the lot added before the refusal must survive it, and the second OK must not
    // store it twice.
    EXPECT_EQ(
        stored(QStringLiteral("SELECT COUNT(*) FROM KBPARTIJEN P JOIN KBRIEVEN K ON K.ID = P.ID_KOOPBRIEF "
                              "WHERE K.KOOPBRIEFNR = 'KB77'"))
            .toInt(),
        1);
}

TEST_F(QVaflevCommandsTest, AFailingCommitShowsTheErrorAndTheWindowAgainInTheSameTransaction)
{
    ASSERT_TRUE(module().qryKBrieven->Locate(QStringLiteral("ID"), 2));
    QList<qint64> transactions;
    // Called twice by one EditKbrief. The first time it types a remark the check refuses and
    // closes with OK; after the failure the window is shown again, and the second time it corrects
    // the remark.
    window = [&](TKbriefForm &f) {
        transactions << f.EditKbriefFDTransaction().transactionId();
        if (transactions.size() == 1) {
            addLot(f);
            module().qryKBrieven->Edit();
            module().qryKBrieven->FieldByName(QStringLiteral("Opm"))->SetAsString(QStringLiteral("fout"));
            return int(mrOk); // closed with the letter still in edit
        }
        // Letter 2 has no seeded lots, so the one record is the lot of the first showing. The
        // remark is then corrected without Edit(), because the failed post left the letter in
        // edit.
        EXPECT_EQ(Child<TQuery>(f, "qryEditKBpartijen")->RecordCount(), 1) << "the lot is kept";
        module().qryKBrieven->FieldByName(QStringLiteral("Opm"))->SetAsString(QStringLiteral("goed"));
        return int(mrOk);
    };
    commands->EditKbrief(false);
    ASSERT_EQ(transactions.size(), 2);
    // Equal IDs show that the failure did not roll back and start anew, which would have lost the
    // lot.
    EXPECT_EQ(transactions[0], transactions[1]);
    EXPECT_EQ(s(stored(QStringLiteral("SELECT OPM FROM KBRIEVEN WHERE ID = 2")).toString()), "goed");
    EXPECT_EQ(stored(QStringLiteral("SELECT COUNT(*) FROM KBPARTIJEN WHERE ID_KOOPBRIEF = 2")).toInt(), 1);
}

TEST_F(QVaflevCommandsTest, NumberAndOrderDateRulesOfExistingLetters)
{
    // The setting allows number changes in general, so the read-only number of letter 1 must come
    // from the letter itself.
    settings.WriteBool(QStringLiteral("AllowKBriefNrChange"), true);
    exec("UPDATE KBRIEVEN SET MSGDATETIME = '2024-03-01 10:00' WHERE ID = 1");
    // The three flags are independent. Letter 4 does not allow editing, yet its number box is not
    // marked read-only by itself, while its order date is.
    const struct
    {
        qint64 id;
        bool numberReadOnly, dateReadOnly, allowEdit;
    } cases[] = {
        {1, true, true, true},   // received by message; the seller's account of Veiling X allows editing
        {2, false, false, true}, // by hand, no agent party
        {4, false, true, false}, // Alleen IVB: read-only letter
    };
    for (const auto &c : cases) {
        ASSERT_TRUE(module().qryKBrieven->Locate(QStringLiteral("ID"), c.id));
        bool numberReadOnly = false, dateReadOnly = false, allowEdit = false;
        window = [&](TKbriefForm &f) {
            numberReadOnly = Child<TDBEdit>(f, "KbriefNrDBedit")->isReadOnly();
            dateReadOnly = Child<TDBDateEdit>(f, "OrderDatumcxDBDateEdit")->isReadOnly();
            allowEdit = f.AllowEditKoopbrief();
            return int(mrCancel);
        };
        commands->EditKbrief(false);
        EXPECT_EQ(numberReadOnly, c.numberReadOnly) << c.id;
        EXPECT_EQ(dateReadOnly, c.dateReadOnly) << c.id;
        EXPECT_EQ(allowEdit, c.allowEdit) << c.id;
    }
}

TEST(OrderAttachments, BothNamesBecomeSafeAndStayInTheFolder)
{
    // Needs no database, as the function only builds a path; nothing is written in the folder.
    QTemporaryDir dir;
    const QString folder = dir.path();
    // Slashes become underscores and dots stay: "../../etc/passwd" turns into ".._.._etc_passwd",
    // one plain file name. A bare ".." has no slash to replace and would still mean the parent
    // folder, so it is refused, as is an empty name.
    const struct
    {
        const char *agent, *file, *expected; // expected relative to the folder, empty: refused
    } cases[] = {
        {"Veiling X", "kb1.pdf", "Veiling X/kb1.pdf"},
        {"../boven", "kb1.pdf", ".._boven/kb1.pdf"},
        {"Veiling/X", "../../etc/passwd", "Veiling_X/.._.._etc_passwd"},
        {"Veiling X", "/abs.pdf", "Veiling X/_abs.pdf"},
        {"..", "kb1.pdf", ""},
        {"Veiling X", "..", ""},
        {"", "kb1.pdf", ""},
        {"Veiling X", "", ""},
    };
    for (const auto &c : cases) {
        const QString path =
            OrderAttachmentPath(folder, QString::fromUtf8(c.agent), QString::fromUtf8(c.file));
        // An empty expected text stands for a refusal, which the function reports with an empty
        // path.
        if (*c.expected == 0)
            EXPECT_TRUE(path.isEmpty()) << c.agent << " " << c.file;
        else
            EXPECT_EQ(s(path), s(QDir(folder).filePath(QString::fromUtf8(c.expected))))
                << c.agent << " " << c.file;
    }
}

// The PDF viewer is started while the database is open: it must get none of the engine's files,
// or a crash of ours leaves the database locked for as long as the viewer runs.
TEST_F(QVaflevCommandsTest, ThePdfViewerHoldsNoDescriptorOfTheDatabase)
{
    // Makes the test mean something: if this process held no descriptor of the database file, a
    // viewer that inherits nothing would prove nothing.
    ASSERT_FALSE(OpenDescriptorsOfThisProcess().filter(dbPath()).isEmpty());
    RecordingProgram open(QStringLiteral("xdg-open"));
    QTemporaryDir dir;
    // The space in the name checks that the path reaches the program as one argument and is not
    // split in two.
    const QString pdf = dir.filePath(QStringLiteral("kb 1.pdf"));
    QFile f(pdf);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("%PDF-1.4");
    f.close();
    commands->GetKoopbriefPDF(pdf);
    // The viewer runs as a process of its own, so its arguments and descriptors can be read only
    // after it has reported its run.
    ASSERT_TRUE(open.waitForRun());
    EXPECT_EQ(open.arguments(), QStringList{pdf});
    EXPECT_TRUE(InheritedNothing(open));
}

TEST_F(QVaflevCommandsTest, APdfOpensWhenThereAndIsReportedMissingWithoutTheExchange)
{
    QTemporaryDir dir;
    const QString saved = OrderAttachmentsFolder;
    OrderAttachmentsFolder = dir.path();
    // The folder and the open function are shared by the whole program. The guards put them back
    // even when an ASSERT leaves the test early.
    const auto restore = qScopeGuard([&] { OrderAttachmentsFolder = saved; });
    const auto previousOpen = TQVaflevCommands::TestSeams.OpenDocument;
    const auto restoreOpen = qScopeGuard([&] { TQVaflevCommands::TestSeams.OpenDocument = previousOpen; });
    QStringList opened;
    TQVaflevCommands::TestSeams.OpenDocument = [&](const QString &f) {
        opened << f;
        return true;
    };
    exec("UPDATE KBRIEVEN SET PDF_FILENAME = 'kb1.pdf' WHERE ID = 1");
    // The file name was set by a separate statement, so the query has to read its rows again. The
    // locate follows because the refresh need not leave letter 1 current.
    module().qryKBrieven->Refresh();
    ASSERT_TRUE(module().qryKBrieven->Locate(QStringLiteral("ID"), 1));
    const QString agent = module().qryKBrieven->FieldByName(QStringLiteral("AGENTNAME"))->AsString();
    // Built with the same function as the program's paths, with the agent's name as subfolder.
    // Nothing exists there yet, so the first call has to report the file missing.
    const QString path = OrderAttachmentPath(dir.path(), agent, QStringLiteral("kb1.pdf"));

    commands->GetKoopbriefPDF(path);
    EXPECT_TRUE(opened.isEmpty());
    // The missing file gives more than one message. Only the last is compared, and it names the
    // file without its folder.
    ASSERT_GE(messages->shown.size(), 2);
    EXPECT_EQ(s(messages->shown.last().text), "Bestand kb1.pdf niet in bericht/niet gevonden.");

    // Opening a file for writing does not create its folder, so the agent's subfolder is made
    // first.
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("%PDF-1.4");
    f.close();
    commands->GetKoopbriefPDF(path);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(s(opened[0]), s(path));
}

} // namespace

// --- copy, delete and move of letters, the selector refill

TEST_F(QVaflevCommandsTest, DeleteTakesLotsDeliveredLotsAndEmptiedNotesAndKeepsASharedNote)
{
    // Note N1 also delivers lot 13 of letter 3: it stays.
    exec("INSERT INTO LEVPARTIJEN (ID, ID_KBPARTIJEN, ID_LEVNOTAS, PARTIJNR) VALUES (107, 13, 1, 3)");
    // Letters 1 and 4 are sales letters; the filter is set to them so that the locate at the end
    // looks in a list that could hold letter 1.
    Set_In_or_Verk_Kbrieven(module(), 0);
    messages->defaultAnswer = mrNo;
    EXPECT_FALSE(commands->DeleteKbrieven({1}));
    EXPECT_EQ(stored("SELECT COUNT(*) FROM KBRIEVEN WHERE ID = 1").toInt(), 1) << "No deletes nothing";
    ASSERT_FALSE(messages->shown.isEmpty());
    EXPECT_EQ(s(messages->shown.last().text),
              "Geselecteerde koopbrieven incl. alle gekoppelde levernota\"s verwijderen?");

    messages->defaultAnswer = mrYes;
    // Letter 1 takes lots 11 and 12 with it and letter 4 takes lot 14, each with its delivered
    // lots and their lines. A note goes only when its last delivered lot goes.
    EXPECT_TRUE(commands->DeleteKbrieven({1, 4}));
    EXPECT_EQ(stored("SELECT COUNT(*) FROM KBRIEVEN WHERE ID IN (1, 4)").toInt(), 0);
    EXPECT_EQ(stored("SELECT COUNT(*) FROM KBPARTIJEN WHERE ID IN (11, 12, 14)").toInt(), 0);
    EXPECT_EQ(stored("SELECT COUNT(*) FROM LEVPARTIJEN WHERE ID IN (101, 102, 103, 104, 105)").toInt(), 0);
    EXPECT_EQ(stored("SELECT COUNT(*) FROM LEVPARTIJREGELS").toInt(), 0);
    // N2, N3, N4 lost their last delivered lot; N1 keeps lot 13; N5 (never linked) and N6 stay.
    EXPECT_EQ(s(stored("SELECT LIST(ID, ',') FROM (SELECT ID FROM LEVNOTAS ORDER BY ID)").toString()),
              "1,5,6");
    // Five letters are seeded and two deleted.
    EXPECT_EQ(stored("SELECT COUNT(*) FROM KBRIEVEN").toInt(), 3);
    EXPECT_FALSE(module().qryKBrieven->Locate(QStringLiteral("ID"), 1)) << "the grid follows";
}

TEST_F(QVaflevCommandsTest, AMoveOntoAListWithTheSameNumberMovesNoneAndSaysWhy)
{
    // Letter 6 carries the number of letter 5 of list 200.
    exec("INSERT INTO KBRIEVEN (ID, ID_QVMASTER, AGENTPARTY, KOOPBRIEFNR, TRANSACTIONTYPE, ORDERDATETIME) "
         "VALUES (6, 100, 8710000000009, 'KB5', 0, '2024-03-09')");
    Set_In_or_Verk_Kbrieven(module(), 0);
    // Stands in for the list dialog. It stays set for both moves below, so each one goes to list
    // 200.
    commands->ChooseList = [] { return std::optional<int>(200); };
    // Letter 1 could move by itself, but letter 6 meets number KB5 in list 200. The move is all or
    // nothing, so both must still be in list 100.
    commands->MoveKbrieven({1, 6});
    ASSERT_FALSE(messages->shown.isEmpty());
    EXPECT_EQ(s(messages->shown.last().text), "Kan koopbrieven niet verplaatsen, er bestaan reeds\r\n"
                                              "koopbrieven met dezelfde nummers in de andere lijst.");
    EXPECT_EQ(stored("SELECT COUNT(*) FROM KBRIEVEN WHERE ID_QVMASTER = 100 AND ID IN (1, 6)").toInt(), 2)
        << "the letter moved before the refused one is back too";

    messages->shown.clear();
    // Neither number occurs in list 200, so the same command now moves both letters and says
    // nothing.
    commands->MoveKbrieven({1, 2});
    EXPECT_TRUE(messages->shown.isEmpty()) << s(messages->shown.value(0).text);
    EXPECT_EQ(stored("SELECT COUNT(*) FROM KBRIEVEN WHERE ID_QVMASTER = 200 AND ID IN (1, 2)").toInt(), 2);
    EXPECT_FALSE(module().qryKBrieven->Locate(QStringLiteral("ID"), 1)) << "moved letters leave the list";
}

TEST_F(QVaflevCommandsTest, AMoveAsksForTheListFirstAndWritesNothingWithoutOne)
{
    int asked = 0;
    std::optional<int> chosen;
    // Captures chosen by reference: it is empty at the first call and answers list 200 after the
    // assignment below, without a new function.
    commands->ChooseList = [&] {
        ++asked;
        return chosen;
    };
    // No list chosen (cancelled, or no other list): nothing moves, nothing is said.
    commands->MoveKbrieven({1});
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(messages->shown.isEmpty());
    EXPECT_EQ(stored("SELECT ID_QVMASTER FROM KBRIEVEN WHERE ID = 1").toInt(), 100);
    // A list, but no letter selected: the list first, then the message.
    chosen = 200;
    commands->MoveKbrieven({});
    // The counter rises even with no letters selected, which fixes the order: first the list, then
    // the check of the selection.
    EXPECT_EQ(asked, 2);
    ASSERT_EQ(messages->shown.size(), 1);
    EXPECT_EQ(s(messages->shown[0].text),
              "Geen koopbrieven geselecteerd,\r\nselecteer eerst de te verplaatsen koopbrieven.");
}

TEST_F(QVaflevCommandsTest, ACopyGetsTheNextNumberAndOpensInTheLetterWindow)
{
    Set_In_or_Verk_Kbrieven(module(), 0);
    ASSERT_TRUE(module().qryKBrieven->Locate(QStringLiteral("ID"), 1));
    qint64 editedId = 0;
    QString editedNumber;
    // Only notes which letter is current while the window is open, then cancels it.
    window = [&](TKbriefForm &) {
        editedId = module().qryKBrieven->FieldByName(QStringLiteral("ID"))->AsLargeInt();
        editedNumber = module().qryKBrieven->FieldByName(QStringLiteral("Koopbriefnr"))->AsString();
        return int(mrCancel);
    };
    commands->CopyKbrief();
    EXPECT_EQ(shows, 1);
    // The seeded letters end at 5, so a higher ID can only be the copy.
    EXPECT_GT(editedId, 5) << "the copy, not letter 1";
    EXPECT_NE(s(editedNumber), "KB1");
    // Read through the second attachment after the window was cancelled. The copy and its two lots
    // are therefore committed before the window opens, and Cancel does not remove them.
    EXPECT_EQ(stored(QStringLiteral("SELECT COUNT(*) FROM KBPARTIJEN WHERE ID_KOOPBRIEF = %1").arg(editedId))
                  .toInt(),
              2)
        << "with the lots of letter 1";
}

TEST_F(QVaflevCommandsTest, TheSelectorRefillKeepsItsValueOrFallsToAll)
{
    TQuivaneMainForm main;
    // Agent9 and 0 are choices the module offers, so they are kept. 1234 is not among them, so the
    // selector falls back to -1, all agent parties.
    const struct
    {
        qint64 value;
        qint64 after;
    } cases[] = {{Agent9, Agent9}, {0, 0}, {1234, -1}};
    for (const auto &c : cases) {
        main.IVBselectcxImageComboBox->clear();
        // Leaves the box with one outdated item. Agent9 and 0 have no item of their own at this
        // point, so the refill has to carry the chosen value over to the new items.
        main.IVBselectcxImageComboBox->addItem(QStringLiteral("oud"), QVariant::fromValue<qlonglong>(1234));
        main.SetIVBselectValue(1234);
        main.SetIVBselectValue(c.value);
        RefillIVBselecxImageComboBox(main, module());
        EXPECT_EQ(main.IVBselectValue(), c.after) << c.value;
        // The outdated item must be gone in every round, also when another value was selected: the
        // refill replaces the items and does not add to them.
        EXPECT_EQ(main.IVBselectcxImageComboBox->findData(QVariant::fromValue<qlonglong>(1234)), -1);
    }
}
