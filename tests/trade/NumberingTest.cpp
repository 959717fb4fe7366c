/*
 * Checks how the next letter and note numbers are formed, from plain text arithmetic up to
 * searches in the trade test database. The first two tests call static functions and need no
 * database. The fixture's helpers insert rows into list 100 and then ask the module for a number:
 * the latest matching row gives the start, its number is raised by one, and numbers already taken
 * are passed over. Tests go through module() before they touch mod directly.
 */
#include "TradeDb.h"

#include "platform/base/Errors.h"

#include <gtest/gtest.h>

TEST(Numbering, IncrementDocumentNumber)
{
    struct Case
    {
        const char *number;
        int increment;
        int maxLength;
        // Empty when no next number can be made.
        const char *expected;
    };
    // With A999999999 the prefix leaves nine places, so the sum no longer fits: the digits restart
    // at zero and A becomes B. Only the last run of digits counts (A1B2 gives A1B3), letters come
    // back in upper case and outer spaces are dropped. An empty text starts at 1, but one of
    // spaces gives nothing.
    const Case cases[] = {
        {"2023-0099", 1, 10, "2023-0100"},
        {"0099", 1, 10, "0100"},
        {"9", 1, 10, "10"},                  // the width grows while it fits
        {"9999999999", 1, 10, ""},           // too long for a 32-bit number
        {"A999999999", 1, 10, "B000000000"}, // wraps, the prefix carries
        {"AZ99999999", 1, 10, "BA00000000"},
        {"Z999999999", 1, 10, "Z000000000"}, // a leading Z stays
        {"nota12b", 1, 10, "NOTA13B"},
        {"", 1, 10, "1"},
        {"   ", 1, 10, ""},
        {"NOTA", 1, 10, ""},
        {" 12 ", 1, 10, "13"},
        {"A1B2", 1, 10, "A1B3"},
        {"10", 5, 10, "15"},
        {"2147483647", 1, 10, "2147483648"}, // the sum does not overflow
        {"999999999B", 1, 10, "000000000B"}, // the suffix counts in the room for the number
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.number);
        EXPECT_EQ(TAflevDMod::IncrementDocumentNumber(QString::fromLatin1(c.number), c.increment, c.maxLength)
                      .toStdString(),
                  c.expected);
    }
}

TEST(Numbering, LeadingZeroFormat)
{
    EXPECT_EQ(TAflevDMod::LeadingZeroFormat(QStringLiteral("123"), 5), QStringLiteral("00123"));
    // A text longer than the width keeps its last characters.
    EXPECT_EQ(TAflevDMod::LeadingZeroFormat(QStringLiteral("123456"), 4), QStringLiteral("3456"));
    EXPECT_EQ(TAflevDMod::LeadingZeroFormat(QStringLiteral("1234"), 4), QStringLiteral("1234"));
    EXPECT_EQ(TAflevDMod::LeadingZeroFormat(QString(), 2), QStringLiteral("00"));
}

namespace {

// Adds rows under chosen ids and dates, because both decide which number counts as the last one.
class NumberingDbTest : public TradeDbTest
{
protected:
    // A letter of list 100 for an agent party (0: none stored).
    void letter(int id, qint64 agent, int type, const char *number, const char *date)
    {
        // A negative agent is stored as NULL, while 0 is stored as a real 0.
        exec(
            QStringLiteral("INSERT INTO KBRIEVEN (ID, ID_QVMASTER, AGENTPARTY, TRANSACTIONTYPE, KOOPBRIEFNR, "
                           "ORDERDATETIME) VALUES (%1, 100, %2, %3, '%4', '%5')")
                .arg(id)
                .arg(agent < 0 ? QStringLiteral("NULL") : QString::number(agent))
                .arg(type)
                .arg(QLatin1String(number), QLatin1String(date)));
    }

    QString nextFor(int letterId, int type)
    {
        // Reopened on each call, so that letters inserted since can be located; the current letter
        // then supplies the agent party.
        module().OpenKBrievenQuery(-1);
        EXPECT_TRUE(mod->qryKBrieven->Locate(QStringLiteral("ID"), letterId));
        return mod->NextKoopbriefNr(type);
    }

    void note(int id, int type, const char *number, const char *date)
    {
        // A negative type and a null date are both stored as NULL.
        exec(QStringLiteral("INSERT INTO LEVNOTAS (ID, ID_QVMASTER, TRANSACTIONTYPE, NOTANR, LEVDATE) "
                            "VALUES (%1, 100, %2, '%3', %4)")
                 .arg(id)
                 .arg(type < 0 ? QStringLiteral("NULL") : QString::number(type))
                 .arg(QLatin1String(number))
                 .arg(date ? QStringLiteral("'%1'").arg(QLatin1String(date)) : QStringLiteral("NULL")));
    }

    QString nextNota(int type)
    {
        // The call returns nothing here; its result is left in the module's NextNotaNr.
        module().GetNextNotaValues(100, type);
        return mod->NextNotaNr;
    }
};

} // namespace

TEST_F(NumberingDbTest, LetterNumbers)
{
    letter(20, 11, 0, "KB0012", "2024-03-01");
    letter(21, 12, 0, "2024", "2024-03-01");
    letter(22, 13, 0, "X2050", "2024-03-01");
    letter(23, 14, 0, "15", "2024-03-02");
    letter(24, 14, 0, "16", "2024-01-01");
    letter(25, 15, 1, "5", "2024-03-01");
    letter(26, 16, 0, "3", "2024-03-01");
    letter(27, 17, 0, "4", "2024-03-01"); // another agent party's "4"
    letter(28, 16, 1, "4", "2024-03-01"); // and a purchase "4"
    letter(29, 18, 0, "50", "2024-01-01");
    letter(30, 18, 0, "7", "2024-02-01"); // the most recent, not the highest
    letter(31, 19, 0, "A1", "2024-05-05");
    letter(32, 19, 0, "B1", "2024-05-05"); // same date: the last made
    letter(33, 20, 0, "ABCDEFGHIJKLM99", "2024-03-01");
    letter(34, -1, 0, "D9", "2024-06-01"); // no agent party stored ...
    letter(35, 0, 0, "D10", "2024-01-01"); // ... counts as party 0

    struct Case
    {
        int letterId;
        int type;
        const char *expected;
    };
    // Letter 20 loses its leading zeros, and a bare 2024 gets a 1 appended where X2050 simply
    // counts on. Letter 23 starts from 15, finds 16 taken by the same party and gives 17. Letter
    // 33 stays at 15 characters: 99 becomes 100, so the prefix gives up its M. Letter 34 goes from
    // D9 past party 0's D10 to D11.
    const Case cases[] = {
        {20, 0, "KB13"}, {21, 0, "20241"}, {22, 0, "X2051"}, {23, 0, "17"}, {25, 0, "1"},
        {25, 1, "6"},    {26, 0, "4"},     {30, 0, "8"},     {32, 0, "B2"}, {33, 0, "ABCDEFGHIJKL100"},
        {34, 0, "D11"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.letterId);
        EXPECT_EQ(nextFor(c.letterId, c.type), QString::fromLatin1(c.expected));
    }
}

TEST_F(NumberingDbTest, NoLetterYetGivesOneAndAnEmptyListUsesPartyZero)
{
    exec(QStringLiteral("DELETE FROM KBRIEVEN"));
    module();
    ASSERT_TRUE(mod->qryKBrieven->IsEmpty());
    EXPECT_EQ(mod->NextKoopbriefNr(0), QStringLiteral("1"));
    // The letters are not reopened after this insert, so there is still no current letter and the
    // search falls back on party 0.
    letter(40, 0, 1, "P7", "2024-01-01");
    EXPECT_EQ(mod->NextKoopbriefNr(1), QStringLiteral("P8"));
}

TEST_F(NumberingDbTest, NoteNumbers)
{
    // Notes are counted per list and type, without a party, so the fixture's own notes would take
    // part.
    exec(QStringLiteral("DELETE FROM LEVNOTAS"));
    EXPECT_EQ(nextNota(0), QStringLiteral("1"));

    note(20, 0, "2023-0099", "2024-03-01");
    note(21, 0, "2023-0100", "2024-01-01"); // taken: the next one is free
    note(22, 1, "I-0500", "2024-06-01");    // purchase notes count apart
    // Unlike letters, notes keep their leading zeros.
    EXPECT_EQ(nextNota(0), QStringLiteral("2023-0101"));
    EXPECT_EQ(nextNota(1), QStringLiteral("I-0501"));

    note(23, -1, "nota12b", "2024-04-01"); // no type counts as sale; the latest delivery date
    note(24, 0, "nota13b", "2024-02-01");  // taken in another letter case
    // The purchase note of June is later but does not count for sales.
    EXPECT_EQ(nextNota(0), QStringLiteral("NOTA14B"));

    note(25, 0, "Z1", "2024-05-01");
    note(26, 0, "Y1", "2024-05-01"); // same date: the last made
    EXPECT_EQ(nextNota(0), QStringLiteral("Y2"));

    note(27, 0, "ABC", "2024-07-01"); // no digits: the new note starts without number
    EXPECT_EQ(nextNota(0), QString());
}

TEST_F(NumberingDbTest, TheSearchesStopWithAClearError)
{
    // The last letter and note are "0"; "1" to "4" are taken.
    letter(50, 21, 0, "0", "2030-01-01");
    exec(QStringLiteral("DELETE FROM LEVNOTAS"));
    note(50, 0, "0", "2030-01-01");
    for (int i = 1; i <= 4; ++i) {
        letter(50 + i, 21, 0, QByteArray::number(i).constData(), "2020-01-01");
        note(50 + i, 0, QByteArray::number(i).constData(), "2020-01-01");
    }
    // Starting after 0, four tries reach 1 to 4, all taken, so the search gives up.
    module().NumberSearchLimit = 4;
    try {
        nextFor(50, 0);
        // FAIL returns from the test, so the catch below sees just the module's own error.
        FAIL() << "no error";
    } catch (const EQuivaneError &e) {
        EXPECT_EQ(e.message().toStdString(), "Error QVP 1\r\nGeen vrij koopbriefnummer gevonden na \"0\".\r\n"
                                             "Geef de koopbrief zelf een nummer.");
    }
    try {
        nextNota(0);
        FAIL() << "no error";
    } catch (const EQuivaneError &e) {
        EXPECT_EQ(e.message().toStdString(), "Error QVP 2\r\nGeen vrij notanummer gevonden na \"0\".\r\n"
                                             "Geef de nota zelf een nummer.");
    }
    // One more try reaches 5, which is free; the earlier errors leave the module usable.
    mod->NumberSearchLimit = 5;
    EXPECT_EQ(nextFor(50, 0), QStringLiteral("5"));
    EXPECT_EQ(nextNota(0), QStringLiteral("5"));
}
