/*
 * Checks how dataset fields turn typed text into values and values back into text, in Dutch
 * notation: decimal comma, dots between thousands, day-month-year. The first two tests write into
 * a newly appended LISTS row and read it back without posting; the third reads a one-row query of
 * constants. Value, edit text and display text are kept apart throughout, since a format or
 * handler may change one and not the others.
 */
#include "DataSetTestDb.h"

#include "platform/dataset/Query.h"
#include "platform/dataset/Table.h"

namespace {

class FieldTest : public DataSetDbTest
{
protected:
    void SetUp() override
    {
        DataSetDbTest::SetUp();
        table = std::make_unique<TTable>(conn);
        table->TableName = QStringLiteral("LISTS");
        // The fields are defined before Open, with the size and formats the expected texts depend
        // on. YEAR_NR and STAMP are left out, as no test here reads them.
        table->AddField({.FieldName = "ID", .DataType = TFieldType::ftInteger});
        table->AddField({.FieldName = "NAME", .DataType = TFieldType::ftString, .Size = 20});
        table->AddField(
            {.FieldName = "QTY", .DataType = TFieldType::ftInteger, .DisplayFormat = "###,###,###"});
        table->AddField({.FieldName = "PRICE", .DataType = TFieldType::ftBCD, .DisplayFormat = "#,##0.00"});
        table->AddField({.FieldName = "MADE", .DataType = TFieldType::ftDate});
        table->Open();
        // Puts the table on a new row, so the setters have something to write into while LISTS
        // itself is empty.
        table->Append();
    }

    std::unique_ptr<TTable> table;
};

} // namespace

TEST_F(FieldTest, TypedTextIsReadInTheProgramsFormat)
{
    struct Case
    {
        const char *field;
        const char *typed;
        QVariant value;   // what the field holds; invalid = null
        const char *text; // DisplayText
    };
    // The cases share one row, so each overwrites what the last left in its field; the empty PRICE
    // must therefore clear -0.125 to null. That value also shows that rounding is for display: the
    // field keeps three decimals while the text shows two.
    const Case cases[] = {
        {"PRICE", "1234,5", 1234.5, "1.234,50"},
        {"PRICE", "-0,125", -0.125, "-0,13"},
        {"PRICE", "", QVariant(), ""},
        {"QTY", "1234567", 1234567, "1.234.567"},
        {"QTY", "0", 0, ""}, // the pattern has only optional digits
        {"QTY", " 12 ", 12, "12"},
        {"MADE", "3-1-2024", QDate(2024, 1, 3), "3-1-2024"},
        {"MADE", "29-2-24", QDate(2024, 2, 29), "29-2-2024"},
        {"NAME", "Een naam die te lang is voor het veld", QStringLiteral("Een naam die te lang"),
         "Een naam die te lang"},
        // 20 characters, the last two UTF-16 units: kept whole; one more is cut off whole.
        {"NAME", "1234567890123456789\xF0\x9F\x98\x80",
         QString::fromUtf8("1234567890123456789\xF0\x9F\x98\x80"), "1234567890123456789\xF0\x9F\x98\x80"},
        {"NAME", "123456789012345678\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80",
         QString::fromUtf8("123456789012345678\xF0\x9F\x98\x80\xF0\x9F\x98\x80"),
         "123456789012345678\xF0\x9F\x98\x80\xF0\x9F\x98\x80"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.field) + " <- " + c.typed);
        TField *f = table->FieldByName(QString::fromLatin1(c.field));
        f->SetAsString(QString::fromUtf8(c.typed));
        // Null is tested through IsNull, so the case does not depend on which kind of empty
        // QVariant Value returns.
        if (c.value.isValid())
            EXPECT_EQ(f->Value(), c.value);
        else
            EXPECT_TRUE(f->IsNull());
        EXPECT_EQ(f->DisplayText(), QString::fromUtf8(c.text));
    }
}

TEST_F(FieldTest, BadInputIsRefusedAndNumbersConvert)
{
    TField *qty = table->FieldByName("QTY");
    TField *made = table->FieldByName("MADE");
    // No number at all, a fraction in an integer field, and a number above the 32-bit maximum of
    // 2147483647.
    for (const char *bad : {"abc", "1,5", "99999999999"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(qty->SetAsString(QString::fromLatin1(bad)), EDatabaseError);
    }
    // Well formed, but February has no 31st: the date must exist, not just look right.
    EXPECT_THROW(made->SetAsString("31-2-2024"), EDatabaseError);
    EXPECT_THROW(made->SetAsString("morgen"), EDatabaseError);
    qty->SetAsFloat(2.5); // halves to even, as the Pascal run time rounds
    EXPECT_EQ(qty->AsInteger(), 2);
    // A decimal part is accepted when it is zero, unlike the 1,5 refused above.
    qty->SetAsString("3,0");
    EXPECT_EQ(qty->AsInteger(), 3);
    EXPECT_EQ(qty->AsFloat(), 3.0);
    EXPECT_EQ(qty->AsString(), QStringLiteral("3"));
    // AsString ignores DisplayFormat, which would have given 7,00.
    table->FieldByName("PRICE")->SetAsInteger(7);
    EXPECT_EQ(table->FieldByName("PRICE")->AsString(), QStringLiteral("7"));
    // A date field drops the time: 13:00 goes in, and AsDateTime returns the bare date.
    made->SetAsDateTime(TDateTime::fromQDateTime(QDateTime(QDate(2024, 5, 6), QTime(13, 0))));
    EXPECT_EQ(made->Value(), QVariant(QDate(2024, 5, 6)));
    EXPECT_EQ(made->AsDateTime(), TDateTime::fromQDate(QDate(2024, 5, 6)));
}

TEST_F(FieldTest, DateDisplayFormatsAndGetTextHandlers)
{
    TQuery q(conn);
    // RDB$DATABASE holds exactly one row, so the constants come back once; the casts fix each
    // column's type and with it the default format tested below.
    q.SetSQL(QStringLiteral(
        "SELECT CAST('2024-01-03 14:05:09' AS TIMESTAMP) AS TS, CAST('2024-01-03' AS DATE) AS D, "
        "CAST('00:00:00' AS TIME) AS T, TRUE AS B FROM RDB$DATABASE"));
    q.Open();
    TField *ts = q.FieldByName("TS");
    TField *d = q.FieldByName("D");
    EXPECT_EQ(ts->DisplayText(), QStringLiteral("3-1-2024 14:05:09"));
    EXPECT_EQ(d->DisplayText(), QStringLiteral("3-1-2024"));
    EXPECT_EQ(q.FieldByName("T")->DisplayText(), QStringLiteral("0:00:00"));
    EXPECT_EQ(q.FieldByName("B")->DisplayText(), QStringLiteral("True"));
    // In these patterns mm is the month, except after hh, where it means minutes: 14:05 and not
    // 14:01. nn is minutes wherever it stands, a slash comes out as the date separator, quoted
    // text is copied as is, and am/pm turns 14 into 2.
    const std::pair<const char *, const char *> formats[] = {
        {"dddd d mmm yyyy", "woensdag 3 jan 2024"},
        {"dd/mm/yy hh:mm", "03-01-24 14:05"},
        {"d mmmm yyyy, 'om' h:nn:ss", "3 januari 2024, om 14:05:09"},
        {"ddd dd-mm", "wo 03-01"},
        {"h:nn am/pm", "2:05 pm"},
    };
    for (const auto &[fmt, text] : formats) {
        ts->DisplayFormat = QString::fromLatin1(fmt);
        EXPECT_EQ(ts->DisplayText(), QString::fromUtf8(text)) << fmt;
    }
    // The handler's text replaces the formatted one. Its display flag is true for DisplayText and
    // false for RowEditText, hence the empty edit text for row 0.
    d->OnGetText = [](TField &f, QString &text, bool display) {
        text = display ? QStringLiteral("dag ") + QString::number(f.AsDateTime().toQDate().day()) : QString();
    };
    EXPECT_EQ(d->DisplayText(), QStringLiteral("dag 3"));
    EXPECT_EQ(q.RowEditText(0, d), QString());
    EXPECT_EQ(d->AsString(), QStringLiteral("3-1-2024")); // the value's text is not the display text
}
