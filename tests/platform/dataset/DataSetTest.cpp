/*
 * Drives tables and queries against a real Firebird database, from opening and scrolling to
 * editing, filtering, lookups and transactions. The usual pattern is to fill LISTS with numbered
 * rows, open a dataset on it, act, then compare the dataset's own view with what committed() reads
 * from the database. An edit goes from browse to edit or insert and back by Post or Cancel;
 * scrolling away posts a changed record and drops an untouched new one. In the rows of fillLists,
 * list n is named 'Lijst n', has quantity n * 10 and year 2020 plus n modulo 5.
 */
#include "DataSetTestDb.h"

#include "platform/dataset/DataSetHelpers.h"
#include "platform/dataset/DataSource.h"
#include "platform/dataset/Query.h"
#include "platform/dataset/SQLScripts.h"
#include "platform/dataset/Table.h"

#include <QSignalSpy>
#include <algorithm>

namespace {

class DataSetTest : public DataSetDbTest
{
protected:
    // The lists table as the data modules declare it.
    void declareLists(TDataSet &ds)
    {
        // With a GeneratorName set, the generator fills this at the post, so it may be empty until
        // then.
        ds.AddField({.FieldName = "ID", .DataType = TFieldType::ftInteger, .AutoIncrement = true});
        // The label, not the column name, is what the message about an empty required field shows.
        ds.AddField({.FieldName = "NAME",
                     .DataType = TFieldType::ftString,
                     .Size = 20,
                     .DisplayLabel = "Naam",
                     .Required = true});
        ds.AddField({.FieldName = "YEAR_NR", .DataType = TFieldType::ftInteger, .DefaultExpression = "2024"});
        ds.AddField({.FieldName = "QTY", .DataType = TFieldType::ftInteger});
        ds.AddField({.FieldName = "PRICE", .DataType = TFieldType::ftBCD, .DisplayFormat = "#,##0.00"});
        ds.AddField({.FieldName = "MADE", .DataType = TFieldType::ftDate});
        // Read-only because a database trigger writes it; the tests read it to see whether a post
        // brought the row back.
        ds.AddField({.FieldName = "STAMP", .DataType = TFieldType::ftString, .ReadOnly = true});
    }
};

} // namespace

TEST_F(DataSetTest, NavigatesAndReadsNullsAsEmptyValues)
{
    fillLists(3);
    exec(QStringLiteral("UPDATE LISTS SET QTY = NULL, PRICE = NULL WHERE ID = 2"));
    TTable t(conn);
    t.TableName = QStringLiteral("lists"); // any letter case finds the table
    t.IndexFieldNames = QStringLiteral("ID:D");
    t.Open();
    // Without declared fields every column is a field.
    EXPECT_EQ(t.FieldCount(), 7);
    EXPECT_EQ(t.State(), TDataSetState::dsBrowse);
    EXPECT_TRUE(t.Bof());
    EXPECT_FALSE(t.Eof());
    EXPECT_EQ(t.RecNo(), 1);
    EXPECT_EQ(t.FieldByName("id")->AsInteger(), 3);
    t.Next();
    EXPECT_EQ(t.FieldByName("ID")->AsInteger(), 2);
    // A null reads as the zero value of the type asked for, so callers that must tell 0 from no
    // value have to use IsNull.
    const TField *qty = t.FieldByName("QTY");
    EXPECT_TRUE(qty->IsNull());
    EXPECT_EQ(qty->AsInteger(), 0);
    EXPECT_EQ(qty->AsString(), QString());
    EXPECT_EQ(t.FieldByName("PRICE")->AsFloat(), 0.0);
    EXPECT_EQ(t.FieldByName("MADE")->AsDateTime(), TDateTime());
    EXPECT_FALSE(qty->AsBoolean());
    // The first Next reaches the last record, the second finds nothing after it: it sets Eof and
    // leaves the last record current.
    t.Next();
    t.Next();
    EXPECT_TRUE(t.Eof());
    EXPECT_EQ(t.FieldByName("ID")->AsInteger(), 1);
    // Prior moves from record 3 to 2, not merely back from Eof to 3.
    t.Prior();
    EXPECT_FALSE(t.Eof());
    EXPECT_EQ(t.RecNo(), 2);
    t.Last();
    EXPECT_TRUE(t.Eof());
    EXPECT_EQ(t.RecordCount(), 3);
    EXPECT_THROW(t.FieldByName("NOPE"), EDatabaseError);
    t.Close();
    EXPECT_FALSE(t.Active());
    EXPECT_EQ(t.FindField("ID"), nullptr); // column fields go with the closing
}

TEST_F(DataSetTest, EditPostCancelAndDeleteWriteByKey)
{
    fillLists(3);
    TTable t(conn);
    t.TableName = QStringLiteral("LISTS");
    t.IndexFieldNames = QStringLiteral("ID");
    declareLists(t);
    t.Open();
    TField *name = t.FieldByName("NAME");
    EXPECT_THROW(name->SetAsString("x"), EDatabaseError); // not in edit mode
    t.Edit();
    EXPECT_EQ(t.State(), TDataSetState::dsEdit);
    name->SetAsString("Andere naam");
    EXPECT_TRUE(t.Modified());
    // OldValue keeps what the record held before the edit; Cancel puts it back.
    EXPECT_EQ(name->OldValue().toString(), QStringLiteral("Lijst 1"));
    t.Cancel();
    EXPECT_EQ(name->AsString(), QStringLiteral("Lijst 1"));

    t.Edit();
    EXPECT_THROW(t.FieldByName("STAMP")->SetAsString("x"), EDatabaseError); // read-only
    t.FieldByName("QTY")->SetAsInteger(77);
    // The write sets off the trigger that makes STAMP from the ID and the quantity, here T1-77, so
    // the posted row has to be read back to show it.
    t.Post();
    EXPECT_EQ(t.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(committed("SELECT QTY FROM LISTS WHERE ID = 1").toInt(), 77);
    // The trigger's value came back with the update.
    EXPECT_EQ(t.FieldByName("STAMP")->AsString(), QStringLiteral("T1-77"));
    EXPECT_EQ(committed("SELECT NAME FROM LISTS WHERE ID = 1").toString(), QStringLiteral("Lijst 1"));

    // Moving on posts a modified record.
    t.Edit();
    t.FieldByName("QTY")->SetAsInteger(5);
    t.Next();
    EXPECT_EQ(committed("SELECT QTY FROM LISTS WHERE ID = 1").toInt(), 5);

    EXPECT_EQ(t.RecNo(), 2);
    t.Delete();
    EXPECT_EQ(t.RecordCount(), 2);
    EXPECT_EQ(t.FieldByName("ID")->AsInteger(), 3); // the next record is current
    EXPECT_EQ(committed("SELECT COUNT(*) FROM LISTS").toInt(), 2);

    // A record deleted by someone else cannot be written.
    exec(QStringLiteral("DELETE FROM LISTS WHERE ID = 3"));
    t.Edit();
    t.FieldByName("QTY")->SetAsInteger(1);
    // The update looks for ID 3 and hits no row, which counts as an error. The dataset stays in
    // edit with the typed values, so the caller has to cancel or try again.
    EXPECT_THROW(t.Post(), EDatabaseError);
    EXPECT_EQ(t.State(), TDataSetState::dsEdit);
    t.Cancel();
    EXPECT_THROW(t.Delete(), EDatabaseError);
}

TEST_F(DataSetTest, InsertTakesGeneratorDefaultsAndReadsTheRowBack)
{
    fillLists(2);
    TTable t(conn);
    t.TableName = QStringLiteral("LISTS");
    t.IndexFieldNames = QStringLiteral("ID");
    t.GeneratorName = QStringLiteral("LISTS_ID_GEN");
    declareLists(t);
    t.Open();
    t.Append();
    EXPECT_EQ(t.State(), TDataSetState::dsInsert);
    EXPECT_EQ(t.RecNo(), 3);
    EXPECT_EQ(t.RecordCount(), 2); // the new record counts once posted
    // DefaultExpression is applied when the record is made, the generator's ID at the post.
    EXPECT_EQ(t.FieldByName("YEAR_NR")->AsInteger(), 2024);
    EXPECT_TRUE(t.FieldByName("ID")->IsNull());
    // The empty NAME is refused with the dataset still in insert, so the same record can be
    // completed and posted below.
    try {
        t.Post();
        FAIL() << "an empty required field must refuse the post";
    } catch (const EDatabaseError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Veld 'Naam' moet een waarde hebben"));
    }
    EXPECT_EQ(t.State(), TDataSetState::dsInsert);
    t.FieldByName("NAME")->SetAsString("Nieuw");
    t.FieldByName("QTY")->SetAsInteger(4);
    t.Post();
    // The two lists left the generator at 2, so the key is 3; STAMP read back as T3-4 shows the
    // trigger has run with that key.
    EXPECT_EQ(t.FieldByName("ID")->AsInteger(), 3);
    EXPECT_EQ(t.FieldByName("STAMP")->AsString(), QStringLiteral("T3-4"));
    EXPECT_EQ(t.RecordCount(), 3);
    EXPECT_EQ(committed("SELECT YEAR_NR FROM LISTS WHERE ID = 3").toInt(), 2024);

    // Insert goes before the current record; an unmodified new record is dropped on leaving it.
    t.First();
    t.Insert();
    EXPECT_EQ(t.RecNo(), 1);
    // RowCount includes the new row at once, unlike RecordCount, which waits for the post.
    EXPECT_EQ(t.RowCount(), 4);
    t.Next();
    EXPECT_EQ(t.RowCount(), 3);
    EXPECT_EQ(t.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(committed("SELECT COUNT(*) FROM LISTS").toInt(), 3);
}

TEST_F(DataSetTest, EventsComeInOrderAndPostErrorsCanAbortRetryOrFail)
{
    fillLists(1);
    TQuery q(conn);
    // EXTRA stands for a column that has no place in LISTS: a post has to leave it out of the
    // INSERT.
    q.SetSQL(QStringLiteral("SELECT L.*, 'x' AS EXTRA FROM LISTS L ORDER BY L.ID"));
    q.GeneratorName = QStringLiteral("LISTS_ID_GEN");
    q.Open();
    QStringList log;
    q.BeforeInsert = [&](TDataSet &) { log << "BeforeInsert"; };
    // Filling the name here gives the new record the name of list 1, so that the post breaks the
    // unique rule on NAME.
    q.OnNewRecord = [&](TDataSet &ds) {
        log << "OnNewRecord";
        ds.FieldByName("NAME")->SetAsString("Lijst 1"); // a duplicate name
    };
    q.AfterInsert = [&](TDataSet &) { log << "AfterInsert"; };
    q.AfterScroll = [&](TDataSet &) { log << "AfterScroll"; };
    q.BeforePost = [&](TDataSet &) { log << "BeforePost"; };
    q.AfterPost = [&](TDataSet &) { log << "AfterPost"; };
    q.BeforeEdit = [&](TDataSet &) { log << "BeforeEdit"; };
    q.BeforeDelete = [&](TDataSet &) { log << "BeforeDelete"; };
    q.AfterDelete = [&](TDataSet &) { log << "AfterDelete"; };

    TDataAction answer = TDataAction::daAbort;
    bool unique = false;
    // Gets the engine's error and answers through action. For a retry it has to repair the record
    // first, otherwise the same insert would fail again.
    q.OnPostError = [&](TDataSet &ds, const EQuivaneError &e, TDataAction &action) {
        log << "OnPostError";
        // The parameter has the general error type; the engine's details can be asked for after
        // the cast, and the null check covers other errors.
        const auto *fb = dynamic_cast<const EFbError *>(&e);
        unique = fb && fb->isUniqueViolation();
        if (answer == TDataAction::daRetry) ds.FieldByName("NAME")->SetAsString("Lijst 2");
        action = answer;
    };

    q.Append();
    EXPECT_FALSE(q.Modified()); // values of the new-record event do not count as changes
    // daAbort replaces the engine error with an EAbort, and the record stays open for another try.
    EXPECT_THROW(q.Post(), EAbort);
    EXPECT_TRUE(unique);
    EXPECT_EQ(q.State(), TDataSetState::dsInsert); // the row stays in edit
    EXPECT_EQ(log, QStringList({"BeforeInsert", "OnNewRecord", "AfterInsert", "AfterScroll", "BeforePost",
                                "OnPostError"}));

    log.clear();
    answer = TDataAction::daFail;
    try {
        q.Post();
        FAIL() << "the engine error goes on";
    } catch (const EFbError &e) {
        EXPECT_TRUE(e.isUniqueViolation());
    }
    EXPECT_EQ(q.State(), TDataSetState::dsInsert);

    log.clear();
    answer = TDataAction::daRetry;
    // The retry stays inside one Post: BeforePost is logged once, the handler changes the name to
    // 'Lijst 2', and the second write succeeds.
    q.Post();
    EXPECT_EQ(log, QStringList({"BeforePost", "OnPostError", "AfterPost"}));
    EXPECT_EQ(q.State(), TDataSetState::dsBrowse);
    // The key is 2 although this record went through three calls of Post: a generator does not go
    // back after a failed write, so the number was taken once and kept.
    EXPECT_EQ(committed("SELECT NAME FROM LISTS WHERE ID = 2").toString(), QStringLiteral("Lijst 2"));
    // Joined or computed columns are not written, and the key came from the generator.
    EXPECT_EQ(q.FieldByName("ID")->AsInteger(), 2);

    log.clear();
    q.Edit();
    // Deleting while in edit does not post first: the log has no BeforePost.
    q.Delete();
    EXPECT_EQ(log, QStringList({"BeforeEdit", "BeforeDelete", "AfterDelete", "AfterScroll"}));
    EXPECT_EQ(committed("SELECT COUNT(*) FROM LISTS").toInt(), 1);

    // A handler that refuses: the cancel-and-abort answer of the data modules.
    q.OnPostError = [](TDataSet &ds, const EQuivaneError &, TDataAction &action) {
        ds.Cancel();
        action = TDataAction::daAbort;
    };
    q.Append();
    q.FieldByName("NAME")->SetAsString("Lijst 1");
    // The handler has already cancelled the record when Post throws EAbort, so Post must not
    // assume that it is still in insert.
    EXPECT_THROW(q.Post(), EAbort);
    EXPECT_EQ(q.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(q.RecordCount(), 1);

    // A before-delete refusal keeps the record.
    q.BeforeDelete = [](TDataSet &) { throw EDatabaseError(QStringLiteral("Niet verwijderen")); };
    // The exception leaves through Delete before the database is touched.
    EXPECT_THROW(q.Delete(), EDatabaseError);
    EXPECT_EQ(committed("SELECT COUNT(*) FROM LISTS").toInt(), 1);
}

TEST_F(DataSetTest, DeleteErrorsGoThroughTheirHandler)
{
    fillLists(1);
    exec(QStringLiteral("INSERT INTO CODES (CODE, DESCR) VALUES ('A', 'Alfa')"));
    // This item uses code A, so the engine refuses to delete the code while the item refers to it.
    exec(QStringLiteral("INSERT INTO ITEMS (ID, LIST_ID, CODE) VALUES (1, 1, 'A')"));
    TTable codes(conn);
    codes.TableName = QStringLiteral("CODES");
    codes.Open();
    bool foreignKey = false;
    codes.OnDeleteError = [&](TDataSet &, const EQuivaneError &e, TDataAction &action) {
        const auto *fb = dynamic_cast<const EFbError *>(&e);
        foreignKey = fb && fb->isForeignKeyReferencesPresent();
        action = TDataAction::daAbort;
    };
    EXPECT_THROW(codes.Delete(), EAbort);
    EXPECT_TRUE(foreignKey);
    EXPECT_EQ(codes.RecordCount(), 1);
}

TEST_F(DataSetTest, DetailsFollowTheMasterRecord)
{
    fillLists(3);
    exec(QStringLiteral("INSERT INTO CODES (CODE, DESCR) VALUES ('A', 'Alfa')"));
    // Items 1 to 3 go to list 1, items 4 and 5 to list 2, and list 3 stays without.
    for (int i = 1; i <= 5; ++i)
        exec(QStringLiteral("INSERT INTO ITEMS (ID, LIST_ID, AMOUNT) VALUES (%1, %2, %1)")
                 .arg(i)
                 .arg(i <= 3 ? 1 : 2));
    // The items above were given their IDs by hand, so the generator has to be moved past them;
    // the next item gets 6.
    exec(QStringLiteral("SET GENERATOR ITEMS_ID_GEN TO 5"));

    TTable master(conn);
    master.TableName = QStringLiteral("LISTS");
    master.IndexFieldNames = QStringLiteral("ID");
    TDataSource dsMaster(&master);
    TQuery items(conn);
    items.SetSQL(QStringLiteral("SELECT * FROM ITEMS WHERE LIST_ID = :LIST_ID ORDER BY ID"));
    // The first name is the master's field, the second the parameter that takes its value. For the
    // table below the second is a column, in any letter case.
    items.SetMasterSource(&dsMaster, QStringLiteral("ID"), QStringLiteral("LIST_ID"));
    items.GeneratorName = QStringLiteral("ITEMS_ID_GEN");
    TTable itemsTable(conn);
    itemsTable.TableName = QStringLiteral("ITEMS");
    itemsTable.IndexFieldNames = QStringLiteral("ID");
    itemsTable.SetMasterSource(&dsMaster, QStringLiteral("ID"), QStringLiteral("list_id"));

    QSignalSpy changes(&dsMaster, &TDataSource::dataChange);
    master.Open();
    items.Open();
    itemsTable.Open();
    EXPECT_EQ(items.RecordCount(), 3);
    EXPECT_EQ(itemsTable.RecordCount(), 3);
    master.Next();
    EXPECT_EQ(items.RecordCount(), 2);
    EXPECT_EQ(items.FieldByName("ID")->AsInteger(), 4);
    EXPECT_EQ(itemsTable.RecordCount(), 2);
    master.Next();
    EXPECT_TRUE(items.IsEmpty());
    // The exact number of notices is left open; two moves of the master must give at least two.
    EXPECT_GE(changes.count(), 2);

    // A new detail record belongs to the current master record.
    items.Append();
    EXPECT_EQ(items.FieldByName("LIST_ID")->AsInteger(), 3);
    items.FieldByName("AMOUNT")->SetAsInteger(9);
    // Moving the master posts the detail first.
    master.First();
    // The detail has to be posted before its rows are replaced, or item 6 would be lost.
    EXPECT_EQ(committed("SELECT LIST_ID FROM ITEMS WHERE ID = 6").toInt(), 3);
    EXPECT_EQ(items.RecordCount(), 3);

    // With the master's controls disabled the details stay until they are enabled.
    master.DisableControls();
    // Scrolling with controls disabled leaves the three items of list 1 in place; EnableControls
    // then catches up with list 2 and its two items.
    master.Next();
    EXPECT_EQ(items.RecordCount(), 3);
    master.EnableControls();
    EXPECT_EQ(items.RecordCount(), 2);

    // A master being inserted has no details.
    master.Append();
    EXPECT_TRUE(items.IsEmpty());
    master.Cancel();
    // Cancelling an append goes to the last master record, not back to list 2: list 3 has the one
    // item posted above.
    EXPECT_EQ(items.RecordCount(), 1);
}

TEST_F(DataSetTest, FilterLocateLookupAndBookmarks)
{
    fillLists(12);
    TQuery q(conn);
    q.SetSQL(QStringLiteral("SELECT * FROM LISTS WHERE ID > :MIN_ID ORDER BY ID"));
    q.ParamByName("min_id").SetAsInteger(0);
    q.RowsetSize = 4;
    q.Open();
    EXPECT_EQ(q.RowCount(), 4); // one window
    EXPECT_TRUE(q.CanFetchMore());

    // A match beyond the fetched rows is found.
    EXPECT_TRUE(q.Locate("NAME", QStringLiteral("lijst 11"), loCaseInsensitive));
    EXPECT_EQ(q.FieldByName("ID")->AsInteger(), 11);
    EXPECT_FALSE(q.Locate("NAME", QStringLiteral("lijst 11"), 0)); // case counts without the option
    EXPECT_EQ(q.FieldByName("ID")->AsInteger(), 11);               // a failed locate stays put
    // The search starts at the first record and not at the current one: the prefix also fits 10,
    // 11 and 12, but list 1 comes first.
    EXPECT_TRUE(q.Locate("NAME", QStringLiteral("LIJST 1"), loCaseInsensitive | loPartialKey));
    EXPECT_EQ(q.FieldByName("ID")->AsInteger(), 1);
    // Both values must match: lists 2, 7 and 12 have the year 2022, but just 7 has quantity 70.
    EXPECT_TRUE(q.Locate("YEAR_NR;QTY", QVariantList{2022, 70}));
    EXPECT_EQ(q.FieldByName("ID")->AsInteger(), 7);
    EXPECT_TRUE(q.Locate("ID", QStringLiteral("8"))); // a text for a number
    EXPECT_EQ(q.Lookup("ID", 5, "NAME").toString(), QStringLiteral("Lijst 5"));
    // One result field gives its value, several give a list in the order named; no match gives an
    // invalid QVariant.
    EXPECT_EQ(q.Lookup("ID", 5, "NAME;QTY").toList(), QVariantList({QStringLiteral("Lijst 5"), 50}));
    EXPECT_FALSE(q.Lookup("ID", 99, "NAME").isValid());
    EXPECT_EQ(q.FieldByName("ID")->AsInteger(), 8); // lookup does not move

    const TBookmark mark = q.GetBookmark();
    q.SetFilter([](TDataSet &ds) { return ds.FieldByName("QTY")->AsInteger() % 20 == 0; });
    q.SetFiltered(true);
    EXPECT_EQ(q.RecordCount(), 6);
    EXPECT_EQ(q.FieldByName("ID")->AsInteger(), 2); // filtering goes to the first record
    EXPECT_FALSE(q.Locate("ID", 3));
    q.GotoBookmark(mark);
    EXPECT_EQ(q.FieldByName("ID")->AsInteger(), 8);
    // A posted change that the filter refuses takes the record out of view.
    q.Edit();
    // 81 is no multiple of 20, so list 8 drops out and five of the six remain.
    q.FieldByName("QTY")->SetAsInteger(81);
    q.Post();
    EXPECT_EQ(q.RecordCount(), 5);
    EXPECT_FALSE(q.BookmarkValid(mark));
    q.SetFiltered(false);
    EXPECT_EQ(q.RecordCount(), 12);
    // The bookmark points to the record, not to a position, so it works again once the record is
    // visible.
    EXPECT_TRUE(q.BookmarkValid(mark));

    // Refresh sees new rows and stays on the record (and its bookmark).
    q.GotoBookmark(mark);
    exec(QStringLiteral("INSERT INTO LISTS (ID, NAME) VALUES (-1, 'Vooraan')"));
    // The lower bound goes from 0 to -5, which lets the new list -1 in; it comes first and moves
    // list 8 from position 8 to 9.
    q.ParamByName("MIN_ID").SetAsInteger(-5);
    q.Refresh();
    EXPECT_EQ(q.RecordCount(), 13);
    EXPECT_EQ(q.FieldByName("ID")->AsInteger(), 8);
    EXPECT_EQ(q.RecNo(), 9);
    EXPECT_EQ(q.GetBookmark(), mark);
}

// Locate on a whole-number key: rows fetched and rows still to fetch, in a sorted query's order, the
// first of equal values, and the rows after edits, inserts, deletes and a filter.
TEST_F(DataSetTest, LocateOnAKeyFollowsTheViewsRows)
{
    fillLists(12);
    TQuery q(conn);
    // Years 2024 (4, 9), 2023 (3, 8), 2022 (2, 7, 12), 2021 (1, 6, 11), 2020 (5, 10), newest first.
    q.SetSQL(QStringLiteral("SELECT * FROM LISTS ORDER BY YEAR_NR DESC, ID DESC"));
    // The order is 9, 4, 8, 3, 12, 7, 2, 11, 6, 1, 10, 5, and the first window holds 9, 4 and 8.
    q.RowsetSize = 3;
    q.Open();
    EXPECT_TRUE(q.Locate("ID", 4));
    EXPECT_EQ(q.RecNo(), 2);
    EXPECT_EQ(q.RowCount(), 3); // found among the fetched rows, nothing more fetched
    struct Case
    {
        const char *field;
        QVariant key;
        int recNo; // 0: not found
        int id;
    };
    const Case cases[] = {
        {"ID", 5, 12, 5}, // the last, still to fetch
        {"ID", 7, 6, 7},
        {"ID", QStringLiteral("11"), 8, 11}, // a text for a number
        {"ID", QVariant::fromValue<qlonglong>(9), 1, 9},
        {"YEAR_NR", 2022, 5, 12}, // the first of equal values
        {"ID", 99, 0, 12},        // none: stays put
        {"ID", QVariant(), 0, 12},
    };
    // The cases share one query and build on each other: the two keys that find nothing expect ID
    // 12, where the case before them left off.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key.toString().toStdString());
        EXPECT_EQ(q.Locate(QString::fromLatin1(c.field), c.key), c.recNo > 0);
        if (c.recNo > 0) {
            EXPECT_EQ(q.RecNo(), c.recNo);
        }
        EXPECT_EQ(q.FieldByName("ID")->AsInteger(), c.id);
    }

    // A posted value is found, the old one no longer.
    ASSERT_TRUE(q.Locate("QTY", 70));
    q.Edit();
    q.FieldByName("QTY")->SetAsInteger(71);
    q.Post();
    q.First();
    // The value 70 belonged to list 7 alone; anything remembered from the locate before the post
    // would still find it.
    EXPECT_FALSE(q.Locate("QTY", 70));
    EXPECT_TRUE(q.Locate("QTY", 71));
    EXPECT_EQ(q.FieldByName("ID")->AsInteger(), 7);
    // An appended row, a deleted one.
    q.Append();
    q.FieldByName("ID")->SetAsInteger(13);
    q.FieldByName("NAME")->SetAsString(QStringLiteral("Lijst 13"));
    q.Post();
    q.First();
    EXPECT_TRUE(q.Locate("ID", 13));
    ASSERT_TRUE(q.Locate("ID", 3));
    q.Delete();
    EXPECT_FALSE(q.Locate("ID", 3));
    EXPECT_TRUE(q.Locate("ID", 8));
    // Filtered out, then shown again.
    q.SetFilter([](TDataSet &ds) { return ds.FieldByName("ID")->AsInteger() != 8; });
    q.SetFiltered(true);
    EXPECT_FALSE(q.Locate("ID", 8));
    EXPECT_TRUE(q.Locate("ID", 12));
    // Without 8 and the deleted 3 the rows begin 9, 4, 12; with the filter off 8 is back in third
    // place.
    EXPECT_EQ(q.RecNo(), 3);
    q.SetFiltered(false);
    EXPECT_TRUE(q.Locate("ID", 8));
    EXPECT_EQ(q.RecNo(), 3);
}

TEST_F(DataSetTest, CalculatedAndLookupFields)
{
    fillLists(2);
    exec(QStringLiteral("INSERT INTO CODES (CODE, DESCR, ACTIVE) VALUES ('A', 'Alfa', 1)"));
    exec(QStringLiteral("INSERT INTO CODES (CODE, DESCR, ACTIVE) VALUES ('B', 'Beta', 0)"));
    exec(QStringLiteral("INSERT INTO ITEMS (ID, LIST_ID, CODE, AMOUNT) VALUES (1, 1, 'A', 3)"));
    // The null amount shows that twice nothing comes out as 0, and the null code of item 3 that a
    // lookup without a key gives null.
    exec(QStringLiteral("INSERT INTO ITEMS (ID, LIST_ID, CODE, AMOUNT) VALUES (2, 1, 'B', NULL)"));
    exec(QStringLiteral("INSERT INTO ITEMS (ID, LIST_ID, CODE, AMOUNT) VALUES (3, 1, NULL, 1)"));

    TTable codes(conn);
    codes.TableName = QStringLiteral("CODES");
    codes.IndexFieldNames = QStringLiteral("CODE");
    // The lookup dataset is opened before items, because descr takes its text from the rows of
    // codes.
    codes.Open();

    TTable items(conn);
    items.TableName = QStringLiteral("ITEMS");
    items.IndexFieldNames = QStringLiteral("ID");
    items.AddField({.FieldName = "ID", .DataType = TFieldType::ftInteger});
    items.AddField({.FieldName = "LIST_ID", .DataType = TFieldType::ftInteger});
    items.AddField({.FieldName = "CODE", .DataType = TFieldType::ftString, .Size = 10});
    items.AddField({.FieldName = "AMOUNT", .DataType = TFieldType::ftInteger});
    // The database column has a mixed-case name, which needs quotes in SQL; the generated update
    // must keep the case.
    items.AddField({.FieldName = "Remark", .DataType = TFieldType::ftString, .Size = 30});
    TField *twice = items.AddField(
        {.FieldName = "TWICE", .DataType = TFieldType::ftInteger, .FieldKind = TFieldKind::fkCalculated});
    TField *descr = items.AddField({.FieldName = "CODEDESCR",
                                    .DataType = TFieldType::ftString,
                                    .FieldKind = TFieldKind::fkLookup,
                                    .KeyFields = "CODE",
                                    .LookupDataSet = &codes,
                                    .LookupKeyFields = "CODE",
                                    .LookupResultField = "DESCR"});
    int calcRuns = 0;
    // Runs per record in the state dsCalcFields, which is what allows a write to TWICE without
    // Edit.
    items.OnCalcFields = [&](TDataSet &ds) {
        ++calcRuns;
        EXPECT_EQ(ds.State(), TDataSetState::dsCalcFields);
        ds.FieldByName("TWICE")->SetAsInteger(ds.FieldByName("AMOUNT")->AsInteger() * 2);
    };
    items.Open();
    EXPECT_EQ(twice->AsInteger(), 6);
    EXPECT_EQ(descr->AsString(), QStringLiteral("Alfa"));
    // RowDisplayText and RowValue take a row number from 0 and leave the current record where it
    // is.
    EXPECT_EQ(items.RowDisplayText(1, descr), QStringLiteral("Beta"));
    EXPECT_EQ(items.RowValue(1, twice).toInt(), 0);
    EXPECT_TRUE(items.RowValue(2, descr).isNull()); // no code, no description
    EXPECT_THROW(descr->SetAsString("x"), EDatabaseError);

    // Calculated fields follow the edit.
    items.Edit();
    items.FieldByName("AMOUNT")->SetAsInteger(10);
    // 10 * 2, with nothing posted yet: setting AMOUNT is enough to bring the calculation up to
    // date.
    EXPECT_EQ(twice->AsInteger(), 20);
    items.FieldByName("CODE")->SetAsString("B");
    EXPECT_EQ(descr->AsString(), QStringLiteral("Beta"));
    items.FieldByName("Remark")->SetAsString("mixed-case column");
    items.Post();
    EXPECT_EQ(twice->AsInteger(), 20);
    EXPECT_EQ(committed("SELECT \"Remark\" FROM ITEMS WHERE ID = 1").toString(),
              QStringLiteral("mixed-case column"));
    EXPECT_GT(calcRuns, 3);

    // A lookup follows the lookup dataset's filter, as the grids rely on.
    codes.SetFilter([](TDataSet &ds) { return ds.FieldByName("ACTIVE")->AsInteger() == 1; });
    codes.SetFiltered(true);
    // The current item has code B, which is inactive and so hidden in codes.
    EXPECT_TRUE(descr->IsNull());
}

TEST_F(DataSetTest, OwnTransactionRolledBackDiscardsPostsAutoCommitKeepsThem)
{
    TTable own(conn);
    own.TableName = QStringLiteral("LISTS");
    own.GeneratorName = QStringLiteral("LISTS_ID_GEN");
    // Keeps posts in the dataset's own transaction until the caller commits or rolls back.
    own.UseOwnTransaction();
    EXPECT_EQ(own.TransactionMode(), TTransactionMode::tmOwn);
    own.Open();
    for (const char *name : {"Een", "Twee"}) {
        own.Append();
        own.FieldByName("NAME")->SetAsString(QString::fromLatin1(name));
        own.Post();
    }
    EXPECT_EQ(committed("SELECT COUNT(*) FROM LISTS").toInt(), 0);
    // A failing post within the transaction leaves the earlier ones alone.
    own.Append();
    own.FieldByName("NAME")->SetAsString("Een");
    // 'Een' is already in the transaction, so the unique rule fails this row; the two posted
    // before it stay.
    EXPECT_THROW(own.Post(), EFbError);
    own.Cancel();
    own.Transaction().rollback();
    EXPECT_EQ(committed("SELECT COUNT(*) FROM LISTS").toInt(), 0);

    own.Refresh(); // starts the transaction again
    own.Append();
    own.FieldByName("NAME")->SetAsString("Drie");
    own.Post();
    own.Append();
    own.FieldByName("NAME")->SetAsString("Drie");
    EXPECT_THROW(own.Post(), EFbError);
    own.Cancel();
    // The second Drie failed, and the commit must still keep the first.
    own.Transaction().commit();
    EXPECT_EQ(committed("SELECT LIST(NAME) FROM LISTS").toString(), QStringLiteral("Drie"));

    // Auto-commit: every post is there at once.
    TTable autoTable(conn);
    autoTable.TableName = QStringLiteral("LISTS");
    autoTable.GeneratorName = QStringLiteral("LISTS_ID_GEN");
    autoTable.Open();
    autoTable.Append();
    autoTable.FieldByName("NAME")->SetAsString("Vier");
    autoTable.Post();
    EXPECT_EQ(committed("SELECT COUNT(*) FROM LISTS").toInt(), 2);
    autoTable.Edit();
    autoTable.FieldByName("QTY")->SetAsInteger(3);
    autoTable.Post();
    EXPECT_EQ(committed("SELECT QTY FROM LISTS WHERE NAME = 'Vier'").toInt(), 3);

    // A given transaction: the caller decides.
    TFbTransaction given(conn);
    // From here Post writes in the caller's transaction: 8 stays unseen from outside until
    // given.commit().
    autoTable.SetTransaction(&given);
    EXPECT_EQ(autoTable.TransactionMode(), TTransactionMode::tmGiven);
    autoTable.Edit();
    autoTable.FieldByName("QTY")->SetAsInteger(8);
    autoTable.Post();
    EXPECT_EQ(committed("SELECT QTY FROM LISTS WHERE NAME = 'Vier'").toInt(), 3);
    given.commit();
    EXPECT_EQ(committed("SELECT QTY FROM LISTS WHERE NAME = 'Vier'").toInt(), 8);
    // given is declared after the table and so is destroyed before it; the table has to let go of
    // it here.
    autoTable.UseAutoCommit();
}

TEST_F(DataSetTest, FetchingGoesOnAfterTheCursorsTransactionEnded)
{
    fillLists(20);
    TQuery q(conn);
    q.SetSQL(QStringLiteral("SELECT ID FROM LISTS ORDER BY ID"));
    // With a transaction of its own the query lets the test end it under the open cursor, with 15
    // of the 20 rows still to fetch.
    q.UseOwnTransaction();
    q.RowsetSize = 5;
    q.Open();
    EXPECT_EQ(q.RowCount(), 5);
    q.Transaction().commit(); // closes the cursor
    QList<int> ids;
    // The walk has to pass the break between rows 5 and 6 with no row missing or read twice.
    for (q.First(); !q.Eof(); q.Next())
        ids << q.FieldByName("ID")->AsInteger();
    ASSERT_EQ(ids.size(), 20);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(ids[i], i + 1);
}

TEST_F(DataSetTest, GivenUpdateSqlAndQueryStatements)
{
    fillLists(2);
    TQuery q(conn);
    q.SetSQL(QStringLiteral("SELECT ID, NAME, QTY FROM LISTS ORDER BY ID"));
    // NEW_ gives the value as edited, OLD_ the value from before the edit. The added 1000 makes
    // the stored value differ from the typed one.
    q.ModifySQL = QStringLiteral("UPDATE LISTS SET QTY = :NEW_QTY + 1000 WHERE ID = :OLD_ID");
    q.RefreshSQL = QStringLiteral("SELECT QTY FROM LISTS WHERE ID = :ID");
    q.Open();
    q.Edit();
    q.FieldByName("QTY")->SetAsInteger(1);
    q.Post();
    EXPECT_EQ(q.FieldByName("QTY")->AsInteger(), 1001); // read back by the refresh SQL

    TQuery cmd(conn);
    cmd.SetSQL(QStringLiteral("UPDATE LISTS SET YEAR_NR = :Y WHERE ID >= :FROM_ID"));
    cmd.ParamByName("Y").SetAsInteger(1999);
    cmd.ParamByName("FROM_ID").SetAsInteger(1);
    // ExecSQL returns the number of rows changed; both lists take year 1999, which sums to 3998.
    EXPECT_EQ(cmd.ExecSQL(), 2);
    EXPECT_EQ(committed("SELECT SUM(YEAR_NR) FROM LISTS").toInt(), 3998);
    EXPECT_THROW(cmd.ParamByName("NONE"), EDatabaseError);

    TSQLScripts scripts;
    // The lines are joined with a line break, and names are found in any letter case.
    scripts.Add(QStringLiteral("qryLists"), QStringList{"SELECT * FROM LISTS", "ORDER BY ID"});
    EXPECT_TRUE(scripts.Contains(QStringLiteral("QRYLISTS")));
    EXPECT_EQ(scripts.SQL(QStringLiteral("qryLists")), QStringLiteral("SELECT * FROM LISTS\nORDER BY ID"));
    EXPECT_THROW(scripts.SQL(QStringLiteral("missing")), EDatabaseError);
    TQuery fromScript(conn);
    fromScript.SetSQL(scripts.SQL(QStringLiteral("qryLists")));
    fromScript.AddSQL(QStringLiteral("ROWS 1"));
    fromScript.Open();
    EXPECT_EQ(fromScript.RecordCount(), 1);
}

TEST_F(DataSetTest, RefreshRecordReadsTheCurrentRecordOnlyAndTellsOnlyOfAChange)
{
    fillLists(5);
    // Both statements use the same columns, so that the row read by RefreshRecordSQL fits the one
    // in the query. N is a subquery and changes with ITEMS.
    const QString columns = QStringLiteral(
        "SELECT L.ID, L.NAME, L.QTY, (SELECT COUNT(*) FROM ITEMS I WHERE I.LIST_ID = L.ID) AS N\n"
        "FROM LISTS L\n");
    TQuery q(conn);
    q.SetSQL(columns + QStringLiteral("WHERE L.ID > 0 ORDER BY L.ID"));
    q.RefreshRecordSQL = columns + QStringLiteral("WHERE L.ID = :ID");
    q.RowsetSize = 2; // the rows not fetched yet stay so
    q.Open();
    ASSERT_TRUE(q.Locate("ID", 2));
    const TBookmark mark = q.GetBookmark();
    QSignalSpy rowChanged(&q, &TDataSet::rowChanged), allChanged(&q, &TDataSet::dataSetChanged);

    // Nothing changed: nothing is told.
    q.RefreshRecord();
    EXPECT_EQ(rowChanged.count(), 0);
    EXPECT_EQ(allChanged.count(), 0);

    // Changes of this record and of others committed elsewhere: only this one is read.
    exec(QStringLiteral("UPDATE LISTS SET QTY = 77, NAME = 'Anders ' || ID WHERE ID IN (1, 2)"));
    exec(QStringLiteral("INSERT INTO ITEMS (ID, LIST_ID, AMOUNT) VALUES (1, 2, 3)"));
    exec(QStringLiteral("INSERT INTO LISTS (ID, NAME) VALUES (6, 'Nieuw')"));
    q.RefreshRecord();
    EXPECT_EQ(q.FieldByName("QTY")->AsInteger(), 77);
    EXPECT_EQ(q.FieldByName("NAME")->AsString(), QStringLiteral("Anders 2"));
    EXPECT_EQ(q.FieldByName("N")->AsInteger(), 1);
    EXPECT_EQ(q.GetBookmark(), mark);
    EXPECT_EQ(q.RecNo(), 2);
    ASSERT_EQ(rowChanged.count(), 1);
    // The signal carries the row number from 0, so RecNo 2 is 1.
    EXPECT_EQ(rowChanged.front().front().toInt(), 1);
    EXPECT_EQ(allChanged.count(), 0);
    EXPECT_EQ(q.RowValue(0, q.FieldByName("QTY")).toInt(), 10) << "the other record as read";

    // In a transaction of the caller's: what it sees, and after its rollback what is committed.
    TFbTransaction tr(conn);
    tr.start();
    q.SetTransaction(&tr);
    conn.executeImmediate(tr, QStringLiteral("UPDATE LISTS SET QTY = 78 WHERE ID = 2"));
    q.RefreshRecord();
    EXPECT_EQ(q.FieldByName("QTY")->AsInteger(), 78);
    // The uncommitted 78 is gone from the database but stays in the dataset until the next
    // RefreshRecord.
    tr.rollback();
    // Also lets go of tr, which was declared after q and is destroyed before it.
    q.UseAutoCommit();
    q.RefreshRecord();
    EXPECT_EQ(q.FieldByName("QTY")->AsInteger(), 77);

    // A record gone: every record is read again, as Refresh does.
    exec(QStringLiteral("DELETE FROM LISTS WHERE ID = 2"));
    allChanged.clear();
    q.RefreshRecord();
    EXPECT_EQ(allChanged.count(), 1);
    // Five lists, less 2, plus the new 6. The place of the deleted record goes to list 3, and list
    // 1 now shows its 77.
    EXPECT_EQ(q.RecordCount(), 5);
    EXPECT_EQ(q.FieldByName("ID")->AsInteger(), 3);
    EXPECT_EQ(q.RowValue(0, q.FieldByName("QTY")).toInt(), 77);

    // Without the statement RefreshRecord is Refresh.
    q.RefreshRecordSQL.clear();
    exec(QStringLiteral("UPDATE LISTS SET QTY = 5 WHERE ID = 1"));
    q.RefreshRecord();
    EXPECT_EQ(q.RowValue(0, q.FieldByName("QTY")).toInt(), 5);
}

TEST_F(DataSetTest, DeclaredFieldsMustExistAndOnlyTheyAreKept)
{
    fillLists(1);
    TQuery q(conn);
    q.SetSQL(QStringLiteral("SELECT * FROM LISTS"));
    // Without a DataType the field takes its type and size from the column at Open.
    q.AddField({.FieldName = "ID"});
    q.AddField({.FieldName = "NAME"});
    q.Open();
    EXPECT_EQ(q.FieldCount(), 2);
    EXPECT_EQ(q.FieldByName("ID")->DataType, TFieldType::ftInteger); // type from the column
    EXPECT_EQ(q.FieldByName("NAME")->Size, 20);
    q.Close();
    // The table has no such column; Open has to fail and leave the dataset closed rather than half
    // open.
    q.AddField({.FieldName = "MISSING", .DataType = TFieldType::ftString});
    EXPECT_THROW(q.Open(), EDatabaseError);
    EXPECT_FALSE(q.Active());
}

TEST_F(DataSetTest, WorksAgainOnceTheDatabaseIsOpenedAgain)
{
    fillLists(2);
    TTable t(conn);
    t.TableName = QStringLiteral("LISTS");
    t.IndexFieldNames = QStringLiteral("ID");
    t.Open();
    t.Edit();
    t.FieldByName("QTY")->SetAsInteger(1);
    t.Post();
    // A detach ends the statements prepared on the connection, and the table has already posted
    // through it; reading and posting have to work on the new attachment without closing the
    // table.
    conn.detach();
    conn.attach(params);
    t.Refresh();
    EXPECT_EQ(t.RecordCount(), 2);
    t.Edit();
    t.FieldByName("QTY")->SetAsInteger(2);
    t.Post();
    EXPECT_EQ(committed("SELECT QTY FROM LISTS WHERE ID = 1").toInt(), 2);
}

TEST_F(DataSetTest, RowsOnAListOfKeysPastTheEnginesLimitOfOneInList)
{
    // 1600 rows exceed the 1500 values that one IN list may hold, and MOD spreads 0, 1 and 2 over
    // QTY.
    exec(QStringLiteral("EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= 1600) DO BEGIN "
                        "INSERT INTO LISTS (ID, NAME, QTY) VALUES (:I, 'Lijst ' || :I, MOD(:I, 3)); "
                        "I = I + 1; END END"));
    TQuery items(conn);
    items.SetSQL(QStringLiteral("SELECT ID, QTY FROM LISTS ORDER BY ID"));
    items.Open();
    // The distinct values of a column over every row, not only the first window fetched.
    QList<QVariant> qty = DistinctRowValues(items, QStringLiteral("QTY"));
    std::sort(qty.begin(), qty.end(),
              [](const QVariant &a, const QVariant &b) { return a.toInt() < b.toInt(); });
    EXPECT_EQ(qty, (QList<QVariant>{0, 1, 2}));

    const QString sql = QStringLiteral("SELECT ID FROM LISTS\n");
    const struct
    {
        int keys;
        int rows;
    } cases[] = {{0, 0}, {1, 1}, {1600, 1600}, {1700, 1600}}; // past 1,500; keys without a row
    // No keys must give no rows instead of the whole table, a list past the limit must not lose
    // rows, and the 100 keys above 1600 simply match nothing.
    for (const auto &c : cases) {
        QList<QVariant> keys;
        // Keys go in from high to low, so the result may not depend on sorted keys.
        for (int i = c.keys; i >= 1; --i)
            keys << i;
        TQuery q(conn);
        SetSQLOnKeys(q, sql, QStringLiteral("ID"), keys);
        q.Open();
        EXPECT_EQ(q.RecordCount(), c.rows) << c.keys;
    }
}
