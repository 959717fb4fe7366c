// The agent-party choice of a new letter on the trade test database: names, the parties never
// offered, one row without the window, a double click as OK.
#include "TradeDb.h"

#include "platform/grid/GridView.h"
#include "platform/grid/GridViewModel.h"
#include "trade/IVBselectUnit.h"

#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QTreeView>
#include <gtest/gtest.h>

namespace {

std::string s(const QString &q)
{
    return q.toStdString();
}

class IVBselectTest : public TradeDbTest
{
protected:
    void SetUp() override
    {
        TradeDbTest::SetUp();
        if (HasFatalFailure()) return;
        // No description: the company name ("Koper BV"), or nothing without a company code.
        exec("INSERT INTO IVBS (ID, GLN, DESCRIPTION, ALLOWEDITORDER, ACTIVE) VALUES (11, 8710000000001, '', "
             "1, 1)");
        exec("INSERT INTO IVBS (ID, GLN, DESCRIPTION, ALLOWEDITORDER, ACTIVE) VALUES (12, 8710000000055, '', "
             "2, 1)");
        // The hook is static and outlives each form and test, so the old one is kept here and put
        // back in TearDown.
        previous = TIVBselectForm::TestSeams.ShowModal;
        // Takes the place of the modal loop. It looks up answer when called, so a test can change
        // the reply between two choices.
        TIVBselectForm::TestSeams.ShowModal = [this](TIVBselectForm &form) {
            ++shown;
            return answer(form);
        };
    }
    void TearDown() override
    {
        TIVBselectForm::TestSeams.ShowModal = previous;
        TradeDbTest::TearDown();
    }

    // Makes one choice on a new form. A selector of -1 puts all agent parties up for choice,
    // another value is the GLN of the one wanted.
    TAgentPartySelection choose(qint64 selector)
    {
        TIVBselectForm form(conn);
        return SelectAgentPartyForNewLetter(form, selector);
    }

    std::function<int(TIVBselectForm &)> previous;
    // Unless a test sets its own answer, a window that opens is cancelled at once and doesn't wait
    // for a user.
    std::function<int(TIVBselectForm &)> answer = [](TIVBselectForm &) { return int(QDialog::Rejected); };
    int shown = 0;
};

TEST_F(IVBselectTest, AllAgentPartiesOfferThoseAllowingLettersAndADoubleClickChooses)
{
    QStringList names;
    answer = [&](TIVBselectForm &form) {
        // The window must be shown for the grid rows to have a place on the screen; the click
        // position below is taken from it.
        form.show();
        TGridView *grid = form.cxGrid1;
        EXPECT_FALSE(grid->headerVisible());
        for (int row : grid->rows())
            names << grid->cellText(row, "IVBNAAM");
        // A double click on "Koper BV".
        int target = -1;
        for (int row : grid->rows())
            if (grid->cellText(row, "IVBNAAM") == "Koper BV") target = row;
        // rows() gives rows of the source data, while the tree view works with its own indexes, so
        // the row is translated before its rectangle is asked for.
        const QModelIndex index = grid->viewModel()->indexOfSourceRow(target, TGridViewModel::columnOf(0));
        const QPoint at = grid->treeView()->visualRect(index).center();
        QTest::mouseClick(grid->treeView()->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(grid->treeView()->viewport(), Qt::LeftButton, {}, at);
        // The double click has already closed the form, so its result is what the modal loop would
        // have returned.
        return form.result();
    };
    const TAgentPartySelection chosen = choose(-1);
    EXPECT_EQ(shown, 1);
    // Sorted because the test is about which parties are offered, not in what order.
    names.sort();
    EXPECT_EQ(names, QStringList({"", "Directe levering", "Koper BV", "VX algemeen", "VX kweker"}));
    EXPECT_EQ(chosen.choice, TAgentPartyChoice::Chosen);
    EXPECT_EQ(chosen.gln, Buyer);
    EXPECT_EQ(s(chosen.name), "Koper BV");

    answer = [](TIVBselectForm &form) {
        form.show();
        form.CancelBtn->click();
        return form.result();
    };
    EXPECT_EQ(choose(-1).choice, TAgentPartyChoice::Cancelled);
}

TEST_F(IVBselectTest, OneAgentPartyIsTakenWithoutTheWindowAndOneNotAllowingLettersIsNone)
{
    struct Case
    {
        qint64 selector;
        TAgentPartyChoice choice;
        const char *name;
    };
    const Case cases[] = {
        {Buyer, TAgentPartyChoice::Chosen, "Koper BV"},
        {0, TAgentPartyChoice::Chosen, "Directe levering"},
        {8710000000055, TAgentPartyChoice::Chosen, ""},
        {Agent8, TAgentPartyChoice::NoRow, ""}, // ALLOWEDITORDER 0
        {8710000000099, TAgentPartyChoice::NoRow, ""},
    };
    // A GLN picks at most one party, so the window never opens here. ALLOWEDITORDER 2 is accepted
    // as well as 1, and a GLN of 0 is an ordinary party, not a missing value.
    for (const Case &c : cases) {
        const TAgentPartySelection r = choose(c.selector);
        EXPECT_EQ(r.choice, c.choice) << c.selector;
        // Without a chosen row only the choice and the empty name are checked, not the GLN.
        if (c.choice == TAgentPartyChoice::Chosen) {
            EXPECT_EQ(r.gln, c.selector);
        }
        EXPECT_EQ(s(r.name), c.name) << c.selector;
    }
    EXPECT_EQ(shown, 0);
    // With every agent party allowing letters but one left, that one is taken without asking.
    exec("UPDATE IVBS SET ALLOWEDITORDER = 0 WHERE GLN <> 8710000000055");
    // The same selector opened the window in the test above; with a single row left to offer, that
    // row is returned directly, even though its name is empty.
    const TAgentPartySelection only = choose(-1);
    EXPECT_EQ(only.choice, TAgentPartyChoice::Chosen);
    EXPECT_EQ(only.gln, 8710000000055);
    EXPECT_EQ(shown, 0);
}

} // namespace
