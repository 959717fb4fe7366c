/*
 * Checks how named SQL parameters become ? markers: every case runs one statement through
 * TFbSqlParams::convert and compares both the rewritten text and the names it collected.
 */
#include "platform/fb/FbSqlParams.h"

#include <gtest/gtest.h>

TEST(FbSqlParams, ConvertsNamesAndLeavesLiteralsAndComments)
{
    struct Case
    {
        const char *in;
        const char *sql;
        // One entry per ? in order, in upper case: :ID and :id give ID twice, and a ? already in
        // the text gives an empty name.
        QStringList names;
    };
    // The unterminated literal runs to the end of the text, so its :X stays and no name is listed.
    const Case cases[] = {
        {"SELECT * FROM T WHERE A = :A AND B = :b_2", "SELECT * FROM T WHERE A = ? AND B = ?", {"A", "B_2"}},
        {"UPDATE T SET X = :X WHERE ID = :ID OR PARENT = :id",
         "UPDATE T SET X = ? WHERE ID = ? OR PARENT = ?",
         {"X", "ID", "ID"}},
        {"SELECT ':NOPE', 'it''s :NOPE' FROM T WHERE A = :A",
         "SELECT ':NOPE', 'it''s :NOPE' FROM T WHERE A = ?",
         {"A"}},
        {"SELECT \"col:X\" FROM T -- :C comment\nWHERE A = :A /* :B */",
         "SELECT \"col:X\" FROM T -- :C comment\nWHERE A = ? /* :B */",
         {"A"}},
        {"SELECT q'{a ':X' b}' FROM T WHERE A = ?", "SELECT q'{a ':X' b}' FROM T WHERE A = ?", {""}},
        {"INSERT INTO T VALUES (?, :N, ?)", "INSERT INTO T VALUES (?, ?, ?)", {"", "N", ""}},
        {"SELECT 1 FROM T WHERE A = :A$1", "SELECT 1 FROM T WHERE A = ?", {"A$1"}},
        {"SELECT 'unterminated :X", "SELECT 'unterminated :X", {}},
    };
    for (const Case &c : cases) {
        const TFbSqlParams r = TFbSqlParams::convert(QString::fromUtf8(c.in));
        EXPECT_EQ(r.sql.toStdString(), std::string(c.sql)) << c.in;
        EXPECT_EQ(r.names, c.names) << c.in;
    }
}
