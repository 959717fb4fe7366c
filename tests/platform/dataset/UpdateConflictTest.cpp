// Two workstations on one database: each one's datasets on an attachment of its own.

#include "DataSetTestDb.h"

#include "platform/dataset/Table.h"

#include <QDateTime>

namespace {

class UpdateConflictTest : public DataSetDbTest
{
protected:
    void SetUp() override
    {
        DataSetDbTest::SetUp();
        other.attach(params);
    }

    // LISTS on a workstation, opened now.
    std::unique_ptr<TTable> lists(TFbConnection &on)
    {
        auto t = std::make_unique<TTable>(on);
        t->TableName = QStringLiteral("LISTS");
        t->IndexFieldNames = QStringLiteral("ID");
        t->Open();
        return t;
    }

    // The code of the conflict a post or delete fails with; empty when it succeeds.
    template <class F> static std::string conflictOf(F write)
    {
        try {
            write();
        } catch (const EUpdateConflict &e) {
            return e.code().toStdString();
        }
        return {};
    }

    TFbConnection other;
};

} // namespace

TEST_F(UpdateConflictTest, TheSecondEditOfOneFieldIsToldAndKeptUntilARefreshShowsTheOther)
{
    fillLists(1);
    auto a = lists(conn);
    auto b = lists(other); // opened before a saves
    a->Edit();
    a->FieldByName("QTY")->SetAsInteger(90);
    a->Post();

    QStringList handled;
    b->OnPostError = [&](TDataSet &, const EQuivaneError &e, TDataAction &) { handled << e.code(); };
    b->Edit();
    b->FieldByName("QTY")->SetAsInteger(80);
    try {
        b->Post();
        FAIL() << "the second post overwrote the first";
    } catch (const EUpdateConflict &e) {
        EXPECT_FALSE(e.rowGone());
        EXPECT_TRUE(e.message().startsWith(
            QStringLiteral("Error DB 4\r\nHet record is intussen door een andere gebruiker gewijzigd.")))
            << e.message().toStdString();
    }
    EXPECT_EQ(handled, QStringList{QStringLiteral("Error DB 4")}); // the window's handler heard it
    EXPECT_EQ(b->State(), TDataSetState::dsEdit);
    EXPECT_EQ(b->FieldByName("QTY")->AsInteger(), 80);
    EXPECT_EQ(committed("SELECT QTY FROM LISTS WHERE ID = 1").toInt(), 90);

    // Moving on tries again and fails again: nothing is lost on the way.
    EXPECT_EQ(conflictOf([&] { b->Refresh(); }), "Error DB 4");
    EXPECT_EQ(b->FieldByName("QTY")->AsInteger(), 80);

    b->Cancel();
    b->Refresh();
    EXPECT_EQ(b->FieldByName("QTY")->AsInteger(), 90);
    b->Edit();
    b->FieldByName("QTY")->SetAsInteger(80);
    b->Post(); // from what is stored now
    EXPECT_EQ(committed("SELECT QTY FROM LISTS WHERE ID = 1").toInt(), 80);
    // And a's next edit of that field is told in turn, while its own posts follow each other.
    a->Edit();
    a->FieldByName("QTY")->SetAsInteger(70);
    EXPECT_EQ(conflictOf([&] { a->Post(); }), "Error DB 4");
    a->Cancel();
    a->Refresh();
    for (int qty : {71, 72}) {
        a->Edit();
        a->FieldByName("QTY")->SetAsInteger(qty);
        a->Post();
    }
    EXPECT_EQ(committed("SELECT QTY FROM LISTS WHERE ID = 1").toInt(), 72);
}

TEST_F(UpdateConflictTest, EditsOfDifferentFieldsOfOneRowBothStay)
{
    fillLists(1);
    auto a = lists(conn);
    auto b = lists(other);
    a->Edit();
    a->FieldByName("QTY")->SetAsInteger(90);
    a->Post();
    b->Edit();
    b->FieldByName("NAME")->SetAsString(QStringLiteral("Voorjaar"));
    b->Post();
    EXPECT_EQ(committed("SELECT NAME || '/' || QTY FROM LISTS WHERE ID = 1").toString(),
              QStringLiteral("Voorjaar/90"));
    // The row read back with the update shows the other workstation's value too.
    EXPECT_EQ(b->FieldByName("QTY")->AsInteger(), 90);
}

TEST_F(UpdateConflictTest, EmptyValuesMatchOnlyEmptyValues)
{
    struct Case
    {
        const char *stored;    // QTY when both read the row
        const char *meanwhile; // what the other workstation set, or nullptr
        bool conflict;
    };
    const Case cases[] = {
        {"NULL", nullptr, false}, {"NULL", "5", true}, {"5", "NULL", true},
        {"NULL", "NULL", false},  {"0", "NULL", true}, {"NULL", "0", true},
    };
    fillLists(1);
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.stored) + " / " + (c.meanwhile ? c.meanwhile : "-"));
        exec(QStringLiteral("UPDATE LISTS SET QTY = %1, PRICE = NULL WHERE ID = 1")
                 .arg(QLatin1String(c.stored)));
        auto b = lists(other);
        if (c.meanwhile)
            exec(QStringLiteral("UPDATE LISTS SET QTY = %1 WHERE ID = 1").arg(QLatin1String(c.meanwhile)));
        b->Edit();
        b->FieldByName("QTY")->SetAsInteger(7);
        b->FieldByName("PRICE")->SetAsFloat(1.5); // empty when read and still empty
        EXPECT_EQ(conflictOf([&] { b->Post(); }), c.conflict ? "Error DB 4" : "");
        EXPECT_EQ(committed("SELECT QTY FROM LISTS WHERE ID = 1").toInt() == 7, !c.conflict);
    }
}

TEST_F(UpdateConflictTest, ARowDeletedOrChangedMeanwhile)
{
    fillLists(3);
    auto b = lists(other);

    // Deleted by the other workstation: an edit stays and is told, so is a delete.
    exec(QStringLiteral("DELETE FROM LISTS WHERE ID = 1"));
    b->Edit();
    b->FieldByName("QTY")->SetAsInteger(80);
    try {
        b->Post();
        FAIL() << "an update of a deleted row passed";
    } catch (const EUpdateConflict &e) {
        EXPECT_TRUE(e.rowGone());
        EXPECT_TRUE(e.message().startsWith(
            QStringLiteral("Error DB 5\r\nHet record is intussen door een andere gebruiker verwijderd.")));
    }
    EXPECT_EQ(b->State(), TDataSetState::dsEdit);
    EXPECT_EQ(b->FieldByName("QTY")->AsInteger(), 80);
    b->Cancel();
    int afterDelete = 0;
    b->AfterDelete = [&](TDataSet &) { ++afterDelete; };
    EXPECT_EQ(conflictOf([&] { b->Delete(); }), "Error DB 5");
    EXPECT_EQ(afterDelete, 0); // nothing of the delete's follow-up ran
    b->Refresh();
    EXPECT_EQ(b->FieldByName("ID")->AsInteger(), 2);

    // Changed by the other workstation: not deleted unseen; once shown, it can be.
    exec(QStringLiteral("UPDATE LISTS SET QTY = 90 WHERE ID = 2"));
    EXPECT_EQ(conflictOf([&] { b->Delete(); }), "Error DB 4");
    EXPECT_EQ(committed("SELECT COUNT(*) FROM LISTS WHERE ID = 2").toInt(), 1);
    EXPECT_EQ(b->RecordCount(), 2);
    b->Refresh();
    b->Delete();
    EXPECT_EQ(afterDelete, 1);
    EXPECT_EQ(committed("SELECT COUNT(*) FROM LISTS").toInt(), 1);

    // A row this workstation wrote itself is deleted without a word.
    b->Edit();
    b->FieldByName("NAME")->SetAsString(QStringLiteral("Laatste"));
    b->Post();
    b->Delete();
    EXPECT_EQ(committed("SELECT COUNT(*) FROM LISTS").toInt(), 0);
}

// Every kind of column, each one as the engine stores it, also where the field holds it
// otherwise: a time to a tenth of a millisecond, a text longer than its field, a timestamp
// in a date field, floating point, large decimals, long texts and bytes.
TEST_F(UpdateConflictTest, ValuesOfEveryKindMatchAsTheEngineStoredThem)
{
    exec(QStringLiteral("CREATE TABLE KINDS (ID INTEGER NOT NULL PRIMARY KEY, F FLOAT, D DOUBLE PRECISION, "
                        "N NUMERIC(18,4), TS TIMESTAMP, TS_DAY TIMESTAMP, T TIME, DT DATE, CH CHAR(10), "
                        "LONGER VARCHAR(20), B BOOLEAN, MEMO BLOB SUB_TYPE TEXT, BIN BLOB SUB_TYPE 0)"));
    const auto fill = [&] {
        TFbTransaction tr(conn);
        tr.start();
        TFbStatement st(conn);
        st.prepare(tr,
                   QStringLiteral("UPDATE OR INSERT INTO KINDS VALUES (1, 0.1, 0.3333333333333333, "
                                  "12345678901.2345, '2024-03-01 12:34:56.7891', '2024-03-01 12:34:56', "
                                  "'23:59:59.9999', '2024-02-29', 'ab', 'abcdefghijklmnop', TRUE, ?, "
                                  "x'00FF10') MATCHING (ID)"),
                   false);
        st.setParam(0, QString(QStringLiteral("bollen \u00e9\u00e9n ")).repeated(5000));
        st.execute(tr);
        tr.commit();
    };
    fill();
    // What each field is set to first and then again, and what the other workstation sets meanwhile.
    struct Case
    {
        TFieldDef field;
        QVariant value, again;
        const char *meanwhile;
        bool comparedOnDelete = true;
    };
    using FT = TFieldType;
    const std::vector<Case> cases = {
        {{.FieldName = "F", .DataType = FT::ftSingle}, 2.5, 0.7, "F = 0.2"},
        {{.FieldName = "D", .DataType = FT::ftFloat}, 2.5, 1 / 7.0, "D = 0.3333333333333334"},
        {{.FieldName = "N", .DataType = FT::ftBCD}, 1.5, 2.0001, "N = 12345678901.2346"},
        // Within the millisecond read a change cannot be told from the value read.
        {{.FieldName = "TS", .DataType = FT::ftDateTime},
         QDateTime(QDate(2025, 1, 2), QTime(3, 4, 5)),
         QDateTime(QDate(2025, 1, 3), QTime(23, 59, 59, 999)),
         "TS = '2024-03-01 12:34:56.7881'"},
        {{.FieldName = "TS_DAY", .DataType = FT::ftDate},
         QDate(2025, 1, 2),
         QDate(2025, 1, 3),
         "TS_DAY = '2024-03-01 12:34:57'"},
        {{.FieldName = "T", .DataType = FT::ftTime}, QTime(8, 0), QTime(9, 0, 0, 1), "T = '23:59:59.9989'"},
        {{.FieldName = "DT", .DataType = FT::ftDate},
         QDate(2025, 1, 2),
         QDate(2025, 1, 3),
         "DT = '2024-03-01'"},
        {{.FieldName = "CH", .DataType = FT::ftString},
         QStringLiteral("cd"),
         QStringLiteral("ef"),
         "CH = 'ab1'"},
        {{.FieldName = "LONGER", .DataType = FT::ftString, .Size = 5},
         QStringLiteral("xyz"),
         QStringLiteral("uvw"),
         "LONGER = 'abcdefghijklmnoq'"},
        {{.FieldName = "B", .DataType = FT::ftBoolean}, false, true, "B = NULL"},
        // BLOBs are compared by an update of theirs only.
        {{.FieldName = "MEMO", .DataType = FT::ftMemo},
         QStringLiteral("kort"),
         QStringLiteral("lang \u00e9"),
         "MEMO = MEMO || '.'",
         false},
        {{.FieldName = "BIN", .DataType = FT::ftBlob},
         QByteArray("\x01\x02", 2),
         QByteArray("\x00", 1),
         "BIN = x'00FF11'",
         false},
    };
    const auto open = [&](TFbConnection &on) {
        auto t = std::make_unique<TTable>(on);
        t->TableName = QStringLiteral("KINDS");
        t->AddField({.FieldName = "ID", .DataType = FT::ftInteger});
        for (const Case &c : cases)
            t->AddField(c.field);
        t->Open();
        return t;
    };

    // Alone: every field written in turn, twice (the second time from what the first post
    // read back), and the row deleted at the end without a false alarm.
    auto alone = open(conn);
    for (bool again : {false, true}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(c.field.FieldName.toStdString() + (again ? " again" : ""));
            alone->Edit();
            alone->FieldByName(c.field.FieldName)->SetValue(again ? c.again : c.value);
            EXPECT_EQ(conflictOf([&] { alone->Post(); }), "");
            if (alone->State() != TDataSetState::dsBrowse) alone->Cancel();
        }
    }
    EXPECT_EQ(conflictOf([&] { alone->Delete(); }), "");
    EXPECT_EQ(committed("SELECT COUNT(*) FROM KINDS").toInt(), 0);
    fill();
    alone->Refresh();
    EXPECT_EQ(conflictOf([&] { alone->Delete(); }), "");
    EXPECT_EQ(committed("SELECT COUNT(*) FROM KINDS").toInt(), 0);

    // Two workstations: a change of the same field meanwhile is found in each kind.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.meanwhile);
        fill();
        auto b = open(other);
        exec(QStringLiteral("UPDATE KINDS SET %1 WHERE ID = 1").arg(QLatin1String(c.meanwhile)));
        b->Edit();
        b->FieldByName(c.field.FieldName)->SetValue(c.value);
        EXPECT_EQ(conflictOf([&] { b->Post(); }), "Error DB 4");
        b->Cancel();
        EXPECT_EQ(conflictOf([&] { b->Delete(); }), c.comparedOnDelete ? "Error DB 4" : "");
    }
}
