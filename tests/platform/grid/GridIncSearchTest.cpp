// Incremental search: typed letters move the focus within the search column.

#include "platform/grid/GridIncSearch.h"
#include "platform/grid/GridView.h"
#include "tests/platform/grid/GridTestModels.h"

#include <QTest>
#include <QTreeView>
#include <gtest/gtest.h>

namespace {

const TGridColumnDef kColumns[] = {{.field = "Koopbriefnr"}, {.field = "BUYER"}};

} // namespace

TEST(GridIncSearch, TypedLettersFindTheFirstRowFromTheFocusOn)
{
    TGridView view;
    view.setDefinition({.columns = kColumns});
    view.setModel(makeLetters(&view, {{1, "KB1", "", "Appel", 0, {}, {}},
                                      {2, "KB2", "", "Peer", 0, {}, {}},
                                      {3, "KB3", "", "apricot", 0, {}, {}},
                                      {4, "KB4", "", "Pruim", 0, {}, {}}}));
    view.show();
    TGridIncSearch search(&view, QStringLiteral("BUYER"));
    view.setFocusedRow(1);

    struct Step
    {
        const char *keys; // '<' is Backspace
        int focused;
        const char *text;
    };
    const Step steps[] = {
        {"a", 2, "a"},    // from the focused row on, without regard to case
        {"pp", 0, "app"}, // wraps round to the first row
        {"x", 0, "app"},  // a letter that finds nothing is not kept
        {"<<", 0, "a"},   {"<", 0, ""}, {"pr", 3, "pr"},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.keys);
        for (const char *k = s.keys; *k; ++k) {
            if (*k == '<')
                QTest::keyClick(view.treeView(), Qt::Key_Backspace);
            else
                QTest::keyClicks(view.treeView(), QString(QLatin1Char(*k)));
        }
        EXPECT_EQ(view.focusedRow(), s.focused);
        EXPECT_EQ(search.SearchText(), QLatin1String(s.text));
    }
    // Moving the focus otherwise starts anew.
    view.setFocusedRow(1);
    EXPECT_TRUE(search.SearchText().isEmpty());
}
