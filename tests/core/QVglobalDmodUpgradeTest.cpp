// The schema upgrade: an older database reaches the catalogue of a new one
// with its data, a second run changes nothing, data in the way are reported
// and left alone, and the single-user rules hold on a server.
#include "core/QVglobalDmodUpgrade.h"
#include "core/QVglobalDmod.h"

#include "components/PXReg.h"
#include "core/QVglobal.h"
#include "core/RegForm.h"
#include "platform/dataset/Table.h"
#include "platform/fb/FbStatement.h"
#include "platform/fb/FbTransaction.h"
#include "tests/support/FirebirdServer.h"
#include "tests/support/FreshDatabase.h"
#include "tests/support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>

// Readable texts in failure messages.
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

// Fills in the database path and leaves the other parameters at their defaults, so the helpers
// below open a local file without naming a server or a password.
TFbConnectParams embedded(const QString &path)
{
    TFbConnectParams p;
    p.database = path;
    return p;
}

// The rows of a query, each row's columns joined by "|" (null as "<null>").
QStringList rows(TFbConnection &c, const QString &sql)
{
    // Firebird needs a transaction for reading too, so it is started before the statement is
    // prepared in it and committed once the rows have been copied out.
    TFbTransaction tr(c);
    tr.start();
    TFbStatement st(c);
    st.prepare(tr, sql, false);
    st.execute();
    QStringList out;
    while (st.fetch()) {
        QStringList cols;
        // The null test comes before the conversion, because a null turned into text would look
        // the same as an empty string. Trimming takes off the padding of CHAR columns, so values
        // compare equal whatever the declared length.
        for (int i = 0; i < st.columnCount(); ++i)
            cols << (st.isNull(i) ? QStringLiteral("<null>") : st.value(i).toString().trimmed());
        out << cols.join(QLatin1Char('|'));
    }
    tr.commit();
    return out;
}

// The same query on a file given by its path. The connection object lives just for this call, so a
// test can read a database between two upgrade runs without keeping it open itself.
QStringList rows(const QString &db, const QString &sql)
{
    TFbConnection c;
    c.attach(embedded(db));
    return rows(c, sql);
}

// Runs the statements in order, each in a transaction of its own. Firebird carries out schema
// changes at commit, so a later statement can build on an earlier one, such as creating an index
// under the name that was dropped just before.
void exec(const QString &db, const QStringList &statements)
{
    TFbConnection c;
    c.attach(embedded(db));
    for (const QString &s : statements) {
        TFbTransaction tr(c);
        tr.start();
        c.executeImmediate(tr, s);
        tr.commit();
    }
}

// What a database's schema holds, without the engine's own names and positions.
QStringList catalogue(const QString &db)
{
    TFbConnection c;
    c.attach(embedded(db));
    QStringList out;
    // The placeholder takes the column that holds the table name. Joining to the relations with
    // system flag 0 leaves the engine's own tables out of the comparison.
    const QString user = QStringLiteral(" JOIN RDB$RELATIONS R ON R.RDB$RELATION_NAME = %1"
                                        " AND COALESCE(R.RDB$SYSTEM_FLAG, 0) = 0 ");
    // The column's own setting goes before that of its domain, as the engine applies them. Domain
    // names starting with RDB$ are blanked because the engine numbers them in order of creation.
    // The position is not selected, so a column added at the end equals one created in the middle.
    for (
        const QString &r : rows(
            c,
            QStringLiteral(
                "SELECT 'column', TRIM(RF.RDB$RELATION_NAME), TRIM(RF.RDB$FIELD_NAME), F.RDB$FIELD_TYPE,"
                " COALESCE(F.RDB$FIELD_SUB_TYPE, 0), F.RDB$FIELD_LENGTH, COALESCE(F.RDB$CHARACTER_LENGTH, 0),"
                " COALESCE(F.RDB$FIELD_PRECISION, 0), COALESCE(F.RDB$FIELD_SCALE, 0),"
                " COALESCE(F.RDB$CHARACTER_SET_ID, -1), COALESCE(RF.RDB$COLLATION_ID, F.RDB$COLLATION_ID, 0),"
                " COALESCE(RF.RDB$NULL_FLAG, F.RDB$NULL_FLAG, 0), F.RDB$COMPUTED_SOURCE,"
                " COALESCE(RF.RDB$DEFAULT_SOURCE, F.RDB$DEFAULT_SOURCE),"
                " IIF(RF.RDB$FIELD_SOURCE STARTING WITH 'RDB$', '', TRIM(RF.RDB$FIELD_SOURCE))"
                " FROM RDB$RELATION_FIELDS RF JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE") +
                user.arg(QStringLiteral("RF.RDB$RELATION_NAME"))))
        out << r;
    // Each segment is written with its position, as in "IDCDATA@0,SIZECODE@1", so an index on the
    // same columns in another order gives a different row. LIST returns a blob, hence the cast to
    // text.
    for (const QString &r : rows(
             c,
             QStringLiteral(
                 "SELECT 'index', TRIM(I.RDB$INDEX_NAME), TRIM(I.RDB$RELATION_NAME), "
                 "COALESCE(I.RDB$UNIQUE_FLAG, 0),"
                 " COALESCE(I.RDB$INDEX_INACTIVE, 0), COALESCE(I.RDB$INDEX_TYPE, 0), TRIM(I.RDB$FOREIGN_KEY),"
                 " (SELECT CAST(LIST(TRIM(S.RDB$FIELD_NAME) || '@' || S.RDB$FIELD_POSITION, ',') AS "
                 "VARCHAR(500))"
                 "  FROM RDB$INDEX_SEGMENTS S WHERE S.RDB$INDEX_NAME = I.RDB$INDEX_NAME)"
                 " FROM RDB$INDICES I") +
                 user.arg(QStringLiteral("I.RDB$RELATION_NAME"))))
        out << r;
    // NOT NULL constraints are left out because they usually carry names numbered by the engine.
    // Nothing is lost by it: the null flag is already part of the column rows.
    out << rows(c,
                QStringLiteral("SELECT 'constraint', TRIM(RDB$CONSTRAINT_NAME), TRIM(RDB$CONSTRAINT_TYPE),"
                               " TRIM(RDB$RELATION_NAME), TRIM(RDB$INDEX_NAME) FROM RDB$RELATION_CONSTRAINTS"
                               " WHERE RDB$CONSTRAINT_TYPE <> 'NOT NULL'"));
    out << rows(c, QStringLiteral("SELECT 'reference', TRIM(RDB$CONSTRAINT_NAME), TRIM(RDB$CONST_NAME_UQ),"
                                  " TRIM(RDB$UPDATE_RULE), TRIM(RDB$DELETE_RULE) FROM RDB$REF_CONSTRAINTS"));
    // The source is compared as text, so a trigger that works the same but is laid out differently
    // still counts as a difference. The upgrade has to install the wording of the schema script.
    out << rows(c, QStringLiteral(
                       "SELECT 'trigger', TRIM(RDB$TRIGGER_NAME), TRIM(RDB$RELATION_NAME), RDB$TRIGGER_TYPE,"
                       " RDB$TRIGGER_SEQUENCE, COALESCE(RDB$TRIGGER_INACTIVE, 0), RDB$TRIGGER_SOURCE"
                       " FROM RDB$TRIGGERS WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0"));
    out << rows(c, QStringLiteral("SELECT 'procedure', TRIM(RDB$PROCEDURE_NAME), RDB$PROCEDURE_SOURCE"
                                  " FROM RDB$PROCEDURES WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0"));
    out << rows(c,
                QStringLiteral(
                    "SELECT 'parameter', TRIM(PP.RDB$PROCEDURE_NAME), TRIM(PP.RDB$PARAMETER_NAME),"
                    " PP.RDB$PARAMETER_NUMBER, F.RDB$FIELD_TYPE, F.RDB$FIELD_LENGTH"
                    " FROM RDB$PROCEDURE_PARAMETERS PP JOIN RDB$FIELDS F"
                    " ON F.RDB$FIELD_NAME = PP.RDB$FIELD_SOURCE WHERE COALESCE(PP.RDB$SYSTEM_FLAG, 0) = 0"));
    out << rows(c,
                QStringLiteral("SELECT 'domain', TRIM(RDB$FIELD_NAME), RDB$FIELD_TYPE, RDB$VALIDATION_SOURCE"
                               " FROM RDB$FIELDS WHERE RDB$FIELD_NAME NOT STARTING WITH 'RDB$'"
                               " AND COALESCE(RDB$SYSTEM_FLAG, 0) = 0"));
    // Just the names are compared. The current values depend on the data and would differ between
    // an old database and an empty new one.
    out << rows(c, QStringLiteral("SELECT 'generator', TRIM(RDB$GENERATOR_NAME) FROM RDB$GENERATORS"
                                  " WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0"));
    // The queries have no ORDER BY and the engine returns rows as they are stored. Sorting makes
    // the result independent of the order in which the objects were created.
    out.sort();
    return out;
}

// The data the older database was made with, as the program reads them.
// The statements below join long literals over lines.
// NOLINTBEGIN(bugprone-suspicious-missing-comma)
QStringList data(const QString &db)
{
    // Rows are appended without their table name, so the expected list in the test must follow the
    // order of these queries. Adding a query here means adding its rows at the same place there.
    QStringList out;
    for (const char *sql :
         {"SELECT PRODUCTCODE, PRODUCTNAAM, OCTET_LENGTH(PRODUCTNAAM) FROM PRODUCTCODES ORDER BY 1",
          "SELECT APPLICNAME, APPLICVERSION, EDALEVDATEMARGIN, BTWPERC, FUSTHUURBTWPERC, LASTGLOBALAVBNRFH "
          "FROM SETTINGS",
          "SELECT ID, ACTIVE, PRODUCTCODE, BOLPRODUCTCODE, \"Source\", CULTIVAR FROM CDATA",
          "SELECT ID, IDCDATA, SIZECODE, \"Aantal\" FROM CSIZES", "SELECT SIZECODE, SIZENAME FROM SIZES",
          "SELECT ID, KOOPBRIEFNR, ID_QVMASTER FROM KBRIEVEN ORDER BY KOOPBRIEFNR",
          "SELECT ID, CODE, ID_KOOPBRIEF FROM KB_CONDITIES",
          "SELECT ID, ID_KOOPBRIEF, ARTIKELOMSCHR, STUKSPRICE, PRICEUNITFACTOR FROM KBPARTIJEN",
          "SELECT ID, NOTANR, TRANSACTIONTYPE, VERVOERDER FROM LEVNOTAS ORDER BY ID",
          "SELECT ID, ID_LEVNOTAS, ID_KBPARTIJEN FROM LEVPARTIJEN",
          "SELECT ID, ID_LEVPARTIJEN, FUSTCOUNT FROM LEVPARTIJREGELS",
          "SELECT \"Code\", \"Omschrijving\" FROM CONDITIES", "SELECT EAN, COMPANY_NAME FROM EANCOMNRS",
          "SELECT ID, GLN, DESCRIPTION FROM IVBS", "SELECT ID, DESCRIPTION FROM SELECTCODES",
          "SELECT ID, SCHEDULE FROM QUIVANEMASTER"})
        out << rows(db, QString::fromLatin1(sql));
    return out;
}
// NOLINTEND(bugprone-suspicious-missing-comma)

bool makeOlderDatabase(const QString &path, QString &log)
{
    QProcess isql;
    // Errors are read together with the normal output, so the log shown by a failed test holds
    // both in the order they came.
    isql.setProcessChannelMode(QProcess::MergedChannels);
    // With -b isql stops at the first error and reports it in its exit code; otherwise it would
    // carry on and leave a half-filled database. The character set must match the UTF-8 bytes
    // written below.
    isql.start(QStringLiteral("isql-fb"),
               {QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("-ch"), QStringLiteral("UTF8")});
    if (!isql.waitForStarted(10000)) return false;
    isql.write(
        QStringLiteral("CREATE DATABASE '%1' USER 'SYSDBA' PAGE_SIZE 16384 DEFAULT CHARACTER SET UTF8;\n"
                       "INPUT '%2';\n")
            .arg(path, QStringLiteral(QUIVANE_SOURCE_DIR "/tests/core/OlderDatabase.sql"))
            .toUtf8());
    // The end of the input is what makes isql quit. Without it the process would wait for more
    // commands and the wait below would run its full two minutes.
    isql.closeWriteChannel();
    isql.waitForFinished(120000);
    log = QString::fromUtf8(isql.readAll());
    return isql.exitStatus() == QProcess::NormalExit && isql.exitCode() == 0;
}

// Gives each test a new database at dbPath(), the global registry form and a recorder for
// messages. The helpers open and close the files themselves, so a test can switch freely between
// preparing data, upgrading and reading the result.
class UpgradeTest : public FreshDatabaseTest
{
protected:
    // Owns the form; the global RegForm is a plain pointer to the same object, which is how both
    // the tests and the program reach the registry.
    std::unique_ptr<TRegForm> regForm;
    TestEnv::ScriptedMessages messages;

    void SetUp() override
    {
        FreshDatabaseTest::SetUp();
        InitQVglobal(SystemBaseFolders());
        regForm = std::make_unique<TRegForm>();
        RegForm = regForm.get();
        // Tests in this class write these values and do not all remove them again. Deleting them
        // here makes the outcome independent of which test ran before.
        for (const char *k : {"FBdbaseType", "UpdateDBase", "ServerName"})
            RegForm->Reg->DeleteValue(QLatin1String(k));
    }
    void TearDown() override { regForm.reset(); }

    QString olderDatabase()
    {
        QString path = folder() + QStringLiteral("/OLDER.FDB");
        QString log;
        // This has to be EXPECT, since the ASSERT macros return without a value and cannot be used
        // in a function that returns one. The path is returned even after a failure, and the test
        // then fails on its next step as well.
        EXPECT_TRUE(makeOlderDatabase(path, log)) << log.toStdString();
        return path;
    }
    // One run of the list on a local database file.
    bool upgrade(const QString &path)
    {
        TQVglobalDmod dm(nullptr, false);
        EXPECT_TRUE(dm.ConnectToDbase(false, path, 3050, QString(), QString(), QString(), QString()));
        // Called directly on the open connection, so a test sees the result of the list itself,
        // apart from the questions put to the user by StartSchemaUpgrade or
        // WaitForSingleUserAndUpgrade.
        const bool ok = dm.UpdateDatabaseSchema(dm.QVdatabase);
        dm.CloseDataBase(false);
        return ok;
    }
    QStringList shownTexts()
    {
        QStringList out;
        for (const TShownMessage &m : messages->shown)
            out << m.text;
        return out;
    }
    QString dbaseVersion(const QString &path)
    {
        // An empty SETTINGS table gives an empty string instead of a read past the end of the
        // list, so a missing row shows up as an ordinary failed comparison.
        const QStringList r = rows(path, QStringLiteral("SELECT DBASEVERSION FROM SETTINGS"));
        return r.isEmpty() ? QString() : r.first();
    }
};

} // namespace

TEST_F(UpgradeTest, OlderDatabaseReachesTheFreshCatalogueWithItsDataAndASecondRunChangesNothing)
{
    const QString older = olderDatabase();
    ASSERT_TRUE(upgrade(older)) << shownTexts().join("\n").toStdString();

    // The database at dbPath() has not been touched by this test and serves as the model. Both
    // lists are sorted, so they must agree entry by entry.
    EXPECT_EQ(catalogue(older), catalogue(dbPath()));
    // The one warning: the long name was cut at a character boundary.
    ASSERT_EQ(messages->shown.size(), 1) << shownTexts().join("\n").toStdString();
    EXPECT_EQ(messages->shown[0].type, TMsgDlgType::mtWarning);
    EXPECT_TRUE(messages->shown[0].text.startsWith("Error UPD 1\r\n"));
    EXPECT_TRUE(
        messages->shown[0].text.contains("Tabel PRODUCTCODES: 1 productnamen waren langer dan 105 bytes"));

    const QStringList after = data(older);
    // The rows follow the order of the queries in data(). The cut name has 6 bytes for "Tulip "
    // and 49 times 2 for é, 104 in all; one more é would make 106 and pass the limit of 105. The
    // name above it has 30 characters, three of them accented, which gives 33 bytes.
    const QStringList expected{
        "1001|Narcissus 'Février' à la crème|33", // UTF-8 bytes now
        "1002|Tulip " + QString(49, QChar(0xE9)) + "|104",
        "Quivane|15.0|14|6|21|12",
        "1|1|1001|1001|Eigen|Février",
        "1|1|12|100",
        "12|12/+",
        // The letter without ID got one the generator had not given out yet.
        "1|KB1|1",
        "2|KB2|1",
        "1|5|1",
        "10|1|Narcis|0.25|1000",
        "1|1001|0|Transport BV",
        "2|1001|1|<null>",
        "1|1|10",
        "1|1|2",
        "5|Zuurvrij",
        "8710000000001|Veiling Holland",
        "1|8710000000001|Veiling",
        "1|Eigen keus",
        "1|Lijst 2020",
    };
    // The sizes must be equal before the loop, which uses one index for both lists. Comparing row
    // by row makes a failure name the row instead of printing both lists whole.
    ASSERT_EQ(after.size(), expected.size());
    for (qsizetype i = 0; i < after.size(); ++i)
        EXPECT_EQ(after[i].toStdString(), expected[i].toStdString());
    EXPECT_EQ(dbaseVersion(older), ExeFileVersion);
    // Every note has its totals kept: the package count of its lots, none without lots.
    EXPECT_EQ(rows(older, "SELECT ID_LEVNOTAS, FUSTCOUNT FROM LEVNOTATOTALEN ORDER BY 1"),
              (QStringList{"1|2", "2|<null>"}));

    // Deleting a lot now takes its deliveries along.
    {
        TFbConnection c;
        c.attach(embedded(older));
        TFbTransaction tr(c);
        tr.start();
        c.executeImmediate(tr, "DELETE FROM KBPARTIJEN WHERE ID = 10");
        TFbStatement st(c);
        // Counted inside the same transaction, which sees its own delete. The single delivery in
        // the data refers to lot 10, so the count drops from 1 to 0.
        EXPECT_EQ(TFbStatement::selectValue(tr, "SELECT COUNT(*) FROM LEVPARTIJEN").toInt(), 0);
        // Undone on purpose: the lot and its delivery must still be there when the data are
        // compared again after the second run.
        tr.rollback();
    }

    // The warning of the first run has to go, so that the check below sees messages of the second
    // run alone. That run has nothing to warn about, because the long name now fits.
    messages->shown.clear();
    const QStringList catalogueOnce = catalogue(older);
    ASSERT_TRUE(upgrade(older));
    EXPECT_TRUE(messages->shown.isEmpty()) << shownTexts().join("\n").toStdString();
    EXPECT_EQ(catalogue(older), catalogueOnce);
    EXPECT_EQ(data(older), after);
    EXPECT_EQ(dbaseVersion(older), ExeFileVersion);
}

TEST_F(UpgradeTest, ProceduresAndTriggersComeFromTheSchemaScript)
{
    QStringList names;
    for (const TSchemaBlock &b : SchemaScriptProcedures())
        names << b.name;
    // The comparison includes the order in which the procedures stand in the script. Adding,
    // renaming or moving one there means changing this list.
    EXPECT_EQ(names, (QStringList{"LEVNOTATOTALEN_BIJWERKEN", "ADD_COLUMN", "DROP_COLUMN", "ALTER_COLUMN"}));
    const QList<TSchemaBlock> triggers = SchemaScriptTriggers();
    // A trigger added to or taken from the schema script has to be counted here too.
    EXPECT_EQ(triggers.size(), 19);
    // Each block must be one complete statement, from CREATE TRIGGER to its last END, without the
    // terminator that a script needs but a single execution does not accept.
    for (const TSchemaBlock &t : triggers)
        EXPECT_TRUE(t.statement.startsWith("CREATE TRIGGER " + t.name) && t.statement.endsWith("END"))
            << t.statement.toStdString();
    // The built-in text is the script of the source tree.
    QFile f(QStringLiteral(QUIVANE_SOURCE_DIR "/db/quivane.sql"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(SchemaScript(), QString::fromUtf8(f.readAll()));
}

TEST_F(UpgradeTest, Utf8PrefixCutsAtACharacterBoundary)
{
    // The limit counts UTF-8 bytes, not characters. "aé" takes 1 + 2 bytes: with a limit of 2 the
    // é would be split, so "a" remains, while 3 keeps it whole. The euro sign takes 3 bytes, so a
    // limit of 2 leaves nothing at all.
    const struct
    {
        QString text;
        int max;
        QByteArray expected;
    } cases[] = {
        {"abc", 3, "abc"},
        {"abcd", 3, "abc"},
        {QString::fromUtf8("aé"), 2, "a"},
        {QString::fromUtf8("aé"), 3, QByteArray("a\xC3\xA9")},
        {QString::fromUtf8("a€"), 3, "a"},
        {QString::fromUtf8("€"), 2, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Utf8Prefix(c.text, c.max), c.expected) << c.text.toStdString() << " " << c.max;
}

TEST_F(UpgradeTest, SettingsRowAfterTheList)
{
    // A missing row is created with the default values, and nulls are replaced by them. A margin
    // of 1 is replaced by 28 while 2 is kept, and percentages the user set himself, such as 9 and
    // 19, stay as they are.
    const struct
    {
        const char *prepare;
        const char *expected; // BTWPERC|FUSTHUURBTWPERC|EDALEVDATEMARGIN
    } cases[] = {
        {"DELETE FROM SETTINGS", "6|21|28"},
        {"UPDATE SETTINGS SET EDALEVDATEMARGIN = 1", "6|21|28"},
        {"UPDATE SETTINGS SET EDALEVDATEMARGIN = 2", "6|21|2"},
        {"UPDATE SETTINGS SET EDALEVDATEMARGIN = NULL, BTWPERC = NULL, FUSTHUURBTWPERC = NULL", "6|21|28"},
        {"UPDATE SETTINGS SET BTWPERC = 9, FUSTHUURBTWPERC = 19", "9|19|28"},
    };
    for (const auto &c : cases) {
        // The distance from the start of the array is the number of the case, which gives the
        // files S0.FDB to S4.FDB. This works because c is a reference; a copy would not lie inside
        // the array.
        const QString db =
            MakeFreshDatabase(folder() + "/settings", QStringLiteral("S%1.FDB").arg(&c - cases));
        exec(db, {QString::fromLatin1(c.prepare)});
        ASSERT_TRUE(upgrade(db));
        // In SQL a null makes the whole joined text null, so one value left unfilled turns the row
        // into "<null>" and fails the case. The list of one element also proves that SETTINGS
        // holds exactly one row.
        EXPECT_EQ(rows(db,
                       "SELECT CAST(BTWPERC AS INTEGER) || '|' || CAST(FUSTHUURBTWPERC AS INTEGER) || '|' || "
                       "EDALEVDATEMARGIN || '|' || DBASEVERSION FROM SETTINGS"),
                  QStringList{QString::fromLatin1(c.expected) + "|" + ExeFileVersion})
            << c.prepare;
    }
}

// The statements below join long literals over lines.
// NOLINTBEGIN(bugprone-suspicious-missing-comma)
TEST_F(UpgradeTest, DuplicateNoteNumbersStopTheListAndKeepTheOldIndex)
{
    // The index is first made again without UNIQUE, otherwise the second note with number 2001
    // would be refused. The version is set to an older one so that the test can tell whether the
    // list stamped it.
    exec(dbPath(), {"DROP INDEX IDX_LEVNOTAS_NOTANR", "CREATE INDEX IDX_LEVNOTAS_NOTANR ON LEVNOTAS (NOTANR)",
                    "INSERT INTO LEVNOTAS (ID_QVMASTER, NOTANR, TRANSACTIONTYPE) SELECT ID, '2001', 0 FROM "
                    "QUIVANEMASTER",
                    "INSERT INTO LEVNOTAS (ID_QVMASTER, NOTANR, TRANSACTIONTYPE) SELECT ID, '2001', 0 FROM "
                    "QUIVANEMASTER",
                    "UPDATE SETTINGS SET DBASEVERSION = '16.0.0.1'"});
    RegForm->Reg->WriteString("UpdateDBase", "UpdateDBase");
    EXPECT_FALSE(upgrade(dbPath()));
    ASSERT_EQ(messages->shown.size(), 1);
    const QString text = messages->shown[0].text;
    EXPECT_TRUE(text.startsWith("Fout bij updaten database. Melding:\r\n\r\n")) << text.toStdString();
    // The message must let the user find the notes: it gives the number, the kind in words, here
    // "verkoop" for transaction type 0, and the list they belong to.
    EXPECT_TRUE(text.contains("2001 (verkoop, lijst ")) << text.toStdString();
    EXPECT_EQ(dbaseVersion(dbPath()), "16.0.0.1");
    // A failed run leaves the request for an upgrade standing, unlike the Cancel in
    // NonMasterThatCancelsSkipsTheUpgrade, which removes it.
    EXPECT_TRUE(RegForm->Reg->ValueExists("UpdateDBase"));
    // One row with 0 shows two things at once: the index still exists, and it is still the one
    // that allows duplicates. Had it been dropped before the duplicates were found, the list would
    // be empty.
    EXPECT_EQ(rows(dbPath(),
                   "SELECT RDB$UNIQUE_FLAG FROM RDB$INDICES WHERE RDB$INDEX_NAME = 'IDX_LEVNOTAS_NOTANR'"),
              QStringList{"0"});
}
// NOLINTEND(bugprone-suspicious-missing-comma)

// The statements below join long literals over lines.
// NOLINTBEGIN(bugprone-suspicious-missing-comma)
TEST_F(UpgradeTest, DataInTheWayOfOurOwnRowsAreReportedAndLeftAlone)
{
    // Both constraints have to go first, or the engine would refuse the rows that follow: two
    // sizes with the same pair 7 and 12, and a delivery that points to lot 99, which does not
    // exist.
    exec(dbPath(),
         {"ALTER TABLE LEVPARTIJEN DROP CONSTRAINT FK_LEVPARTIJEN_KBPARTIJEN",
          "ALTER TABLE CSIZES DROP CONSTRAINT UQ_CSIZES",
          "INSERT INTO CDATA (ID, CULTIVAR) VALUES (7, 'Tête-à-tête')",
          "INSERT INTO CSIZES (ID, IDCDATA, SIZECODE) VALUES (1, 7, 12)",
          "INSERT INTO CSIZES (ID, IDCDATA, SIZECODE) VALUES (2, 7, 12)",
          "INSERT INTO LEVNOTAS (ID, ID_QVMASTER, NOTANR, TRANSACTIONTYPE) SELECT 1, ID, '1', 0 FROM "
          "QUIVANEMASTER",
          "INSERT INTO LEVPARTIJEN (ID, ID_LEVNOTAS, ID_KBPARTIJEN, PARTIJNR) VALUES (1, 1, 99, 1)"});
    const QStringList before = rows(dbPath(), "SELECT ID || ':' || IDCDATA || ':' || SIZECODE FROM CSIZES") +
                               rows(dbPath(), "SELECT ID || ':' || ID_KBPARTIJEN FROM LEVPARTIJEN");
    // Unlike the duplicate note numbers, these problems do not make the run fail. They are
    // collected and shown together in a single message.
    ASSERT_TRUE(upgrade(dbPath()));
    ASSERT_EQ(messages->shown.size(), 1);
    const QString text = messages->shown[0].text;
    EXPECT_TRUE(
        text.contains("Tabel LEVPARTIJEN: 1 geleverde partijen verwijzen naar een partij die niet bestaat"))
        << text.toStdString();
    // The count covers all rows that share a pair, not just the surplus: two rows with 7 and 12
    // are reported as 2.
    EXPECT_TRUE(
        text.contains("Tabel CSIZES: 2 rijen met dezelfde IDCDATA, SIZECODE; UQ_CSIZES is niet aangemaakt"))
        << text.toStdString();
    EXPECT_EQ(rows(dbPath(), "SELECT ID || ':' || IDCDATA || ':' || SIZECODE FROM CSIZES") +
                  rows(dbPath(), "SELECT ID || ':' || ID_KBPARTIJEN FROM LEVPARTIJEN"),
              before);
    // The list went on to the end.
    EXPECT_EQ(dbaseVersion(dbPath()), ExeFileVersion);
}
// NOLINTEND(bugprone-suspicious-missing-comma)

TEST_F(UpgradeTest, NonMasterThatCancelsSkipsTheUpgrade)
{
    exec(dbPath(), {"UPDATE SETTINGS SET DBASEVERSION = '16.0.0.1'"});
    RegForm->Reg->WriteString("UpdateDBase", "UpdateDBase");
    TQVglobalDmod dm(nullptr, false);
    ASSERT_TRUE(dm.ConnectToDbase(false, dbPath(), 3050, QString(), QString(), QString(), QString()));
    // Set by hand after connecting, to take the path of a workstation that is not the master and
    // has to ask its user first.
    dm.DBaseMaster = false;
    messages->answers = {mrCancel};
    dm.StartSchemaUpgrade();
    ASSERT_EQ(messages->shown.size(), 1);
    EXPECT_TRUE(
        messages->shown[0].text.startsWith("Uw Quivane database dient mogelijk\r\ngeupdate te worden."));
    // Cancel withdraws the request in the registry, yet the version in the database stays as it
    // was, which is checked below once the connection is closed.
    EXPECT_FALSE(RegForm->Reg->ValueExists("UpdateDBase"));
    dm.CloseDataBase(false);
    EXPECT_EQ(dbaseVersion(dbPath()), "16.0.0.1");
}

namespace {

// Answers with a function of the message.
class TCallbackMessages : public IMessageService
{
public:
    // Must be set before the first message arrives, since calling an empty std::function throws.
    std::function<int(const QString &)> answer;
    QStringList shown;
    int show(TMsgDlgType, const QString &text, TMsgDlgButtons, TMsgDlgBtn, QWidget *) override
    {
        // Recorded before the answer is worked out, so the text is in the list even while the
        // answer function is acting on it.
        shown << text;
        return answer(text);
    }
};

} // namespace

TEST_F(UpgradeTest, OnAServerTheUpgradeWaitsForTheOtherUserAndUpgradesTheLocalFileToo)
{
    if (!FirebirdServer::installed()) GTEST_SKIP() << FirebirdServer::notInstalledReason().toStdString();
    FirebirdServer server;
    ASSERT_TRUE(server.start()) << server.error().toStdString();
    // The copy is made before anyone attaches to it. The original stays unused and is compared
    // with the upgraded local file at the end.
    ASSERT_TRUE(QFile::copy(dbPath(), server.dataPath("SHARED.FDB")));
    const QString older = olderDatabase();

    auto service = std::make_unique<TCallbackMessages>();
    // Ownership moves to SetMessageService on the next line, so this plain pointer is kept to set
    // answers and read texts. The service that was active comes back and has to be restored before
    // the test ends.
    TCallbackMessages *msgs = service.get();
    auto previous = SetMessageService(std::move(service));

    TFbConnection other;
    TFbConnectParams op;
    op.database = server.databaseString("SHARED.FDB");
    op.password = server.password();
    other.attach(op);

    TQVglobalDmod dm(nullptr, false);
    // 127.0.0.1 is not this computer's name: the local file is opened too.
    ASSERT_TRUE(dm.ConnectToDbase(true, older, server.port(), server.password(), "SYSDBA",
                                  server.dataPath("SHARED.FDB"), server.host()));
    ASSERT_TRUE(dm.LocalQVdatabase.isConnected());
    // The connection opened as "other" is what makes the difference: the server now sees a second
    // user beside dm.
    EXPECT_FALSE(dm.SingleDBUser());

    // The first refusal is answered by Cancel: nothing happens.
    msgs->answer = [](const QString &) { return int(mrCancel); };
    dm.WaitForSingleUserAndUpgrade();
    ASSERT_EQ(msgs->shown.size(), 1);
    EXPECT_TRUE(
        msgs->shown[0].startsWith("De database kan niet worden geupdate want deze wordt gebruikt door een "
                                  "andere gebruiker."));
    // The local file must be untouched as well, not just the shared one, so it still has the
    // version it was made with.
    EXPECT_EQ(rows(older, "SELECT DBASEVERSION FROM SETTINGS"), QStringList{"15.0.8.21"});

    // Then the other user leaves while the message is shown, and Ok goes on.
    msgs->shown.clear();
    // Detaching inside the answer lets the other user leave exactly while the refusal is on
    // screen, and Ok then makes the program check again. The later warning starts with another
    // text, so it is answered without a detach.
    msgs->answer = [&](const QString &text) {
        if (text.startsWith("De database kan niet")) other.detach();
        return int(mrOk);
    };
    dm.WaitForSingleUserAndUpgrade();
    // The shared database is a copy of a new one and gives no warning, so the message about the
    // cut name comes from the older local file.
    EXPECT_EQ(msgs->shown.size(), 2) << msgs->shown.join("\n").toStdString(); // the refusal, the cut name
    dm.CloseDataBase(false);
    // The callback service is handed back here and destroyed, so msgs must not be used after this
    // line.
    SetMessageService(std::move(previous));

    EXPECT_EQ(rows(older, "SELECT DBASEVERSION FROM SETTINGS"), QStringList{ExeFileVersion});
    EXPECT_EQ(catalogue(older), catalogue(dbPath()));
    TFbConnection shared;
    shared.attach(op);
    EXPECT_EQ(rows(shared, "SELECT DBASEVERSION FROM SETTINGS"), QStringList{ExeFileVersion});
}

TEST_F(UpgradeTest, AMasterAsksForTheOtherUsersOnlyWhenAnUpgradeIsDue)
{
    if (!FirebirdServer::installed()) GTEST_SKIP() << FirebirdServer::notInstalledReason().toStdString();
    FirebirdServer server;
    ASSERT_TRUE(server.start()) << server.error().toStdString();
    ASSERT_TRUE(QFile::copy(dbPath(), server.dataPath("SHARED.FDB")));
    TFbConnectParams op;
    op.database = server.databaseString("SHARED.FDB");
    op.password = server.password();
    TFbConnection other; // another workstation on the database
    other.attach(op);

    // A master workstation's first start after the program file changed.
    TPXRegistry &r = *RegForm->Reg;
    // StartupOpenDatabase takes no parameters, so the whole connection is described in the
    // registry, as on a real workstation.
    r.WriteInteger("FBdbaseType", 1);
    r.WriteString("ServerName", server.host());
    r.WriteInteger("ServerPort", server.port());
    r.WriteString("ServerDatabase", server.dataPath("SHARED.FDB"));
    r.WriteString("FBembeddeddbasepath", dbPath());
    TQVglobalDmod::WriteServerPassword(server.password());
    r.WriteInteger("UserRightsLevel", 1);
    auto service = std::make_unique<TCallbackMessages>();
    TCallbackMessages *msgs = service.get();
    // The other user stays attached throughout this test. Answering Ok would make the program
    // check again and find the same user each time, so Cancel is the answer that lets the start go
    // on.
    msgs->answer = [](const QString &) { return int(mrCancel); };
    auto previous = SetMessageService(std::move(service));
    // When the stored version equals that of the program there is no upgrade to do and nobody is
    // asked about; with an older one the question comes exactly once.
    const struct
    {
        QString stored;
        bool asked;
    } cases[] = {{ExeFileVersion, false}, {QStringLiteral("16.0.0.0"), true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stored.toStdString());
        {
            // Written through the other user's connection and committed before dm opens the
            // database, so that the start reads the version of this round.
            TFbTransaction tr(other);
            tr.start();
            other.executeImmediate(tr,
                                   QStringLiteral("UPDATE SETTINGS SET DBASEVERSION = '%1'").arg(c.stored));
            tr.commit();
        }
        // Set again in both rounds, so that the stored version is the one thing that differs
        // between them.
        RegForm->FileVersionChanged = true;
        msgs->shown.clear();
        TQVglobalDmod dm(nullptr, false);
        // Backups, the code list update and the network monitor are replaced by nothing, which
        // keeps the start limited to opening the database and deciding on the upgrade.
        dm.StartupHooks.periodicBackup = [] {};
        dm.StartupHooks.namedBackup = [](const QString &) {};
        dm.StartupHooks.codelistUpdate = nullptr;
        dm.StartupHooks.networkMonitor = nullptr;
        dm.StartupOpenDatabase();
        ASSERT_TRUE(dm.Connected()) << msgs->shown.join("\n").toStdString();
        // Counts the messages that contain this text, so other messages during the start do not
        // disturb the result. The database must be open in both rounds, even after the Cancel.
        EXPECT_EQ(msgs->shown.filter("wordt gebruikt door een andere gebruiker").size(), c.asked ? 1 : 0)
            << msgs->shown.join("\n").toStdString();
        dm.CloseDataBase(false);
    }
    SetMessageService(std::move(previous));
}

TEST_F(UpgradeTest, ALostServerEndsTheListWithItsMessage)
{
    if (!FirebirdServer::installed()) GTEST_SKIP() << FirebirdServer::notInstalledReason().toStdString();
    FirebirdServer server;
    ASSERT_TRUE(server.start()) << server.error().toStdString();
    ASSERT_TRUE(QFile::copy(dbPath(), server.dataPath("SHARED.FDB")));
    TQVglobalDmod dm(nullptr, false);
    ASSERT_TRUE(dm.ConnectToDbase(true, folder() + "/none.fdb", server.port(), server.password(), "SYSDBA",
                                  server.dataPath("SHARED.FDB"), server.host()));
    // Stopped while dm is still connected, so the failure occurs inside the list and not when
    // connecting. It has to come back as a false result with a message, not as an exception.
    server.stop();
    EXPECT_FALSE(dm.UpdateDatabaseSchema(dm.QVdatabase));
    // Checked with ASSERT because last() on an empty list is undefined.
    ASSERT_FALSE(messages->shown.isEmpty());
    EXPECT_TRUE(messages->shown.last().text.startsWith("Fout bij updaten database. Melding:\r\n\r\n"));
    dm.CloseDataBase(false);
}

TEST_F(UpgradeTest, AProductNameRebuildCutShortIsFinishedByTheNextRun)
{
    // Cut short after the old column went: the new one still has its own name.
    exec(dbPath(), {"INSERT INTO PRODUCTCODES (PRODUCTCODE, PRODUCTNAAM) VALUES (1, 'Crocus')",
                    "ALTER TABLE PRODUCTCODES ALTER PRODUCTNAAM DROP NOT NULL",
                    "ALTER TABLE PRODUCTCODES ALTER COLUMN PRODUCTNAAM TO UPG_PRODUCTNAAM"});
    ASSERT_TRUE(upgrade(dbPath()));
    // The next run picks up the renamed column without a word to the user, and the row read below
    // shows that the name was carried over.
    EXPECT_TRUE(messages->shown.isEmpty()) << shownTexts().join("\n").toStdString();
    EXPECT_EQ(rows(dbPath(), "SELECT PRODUCTNAAM FROM PRODUCTCODES"), QStringList{"Crocus"});
    // A second new database is needed as the model, since this test damaged the one at dbPath().
    // The comparison also shows that NOT NULL was put back on the column.
    const QString fresh = MakeFreshDatabase(folder() + "/fresh");
    EXPECT_EQ(catalogue(dbPath()), catalogue(fresh));
}

TEST_F(UpgradeTest, UpdateOnDemandClosesUpgradesAndOpensAgain)
{
    // Two traces to look for afterwards: an older version number and a missing column. The upgrade
    // must repair both.
    exec(dbPath(), {"UPDATE SETTINGS SET DBASEVERSION = '16.0.0.1'", "ALTER TABLE EANCOMNRS DROP WWW"});
    RegForm->Reg->WriteString("FBembeddeddbasepath", dbPath());
    // The lists module counts its openings.
    struct Lists : IModuleTables
    {
        int reopened = 0;
        void OpenModuleTables() override { ++reopened; }
        void CloseModuleTables() override {}
    } lists;
    const int &reopened = lists.reopened;
    TQVglobalDmod dm(nullptr, false);
    // The module list keeps a plain pointer to a local object. It is declared before dm and so
    // outlives it.
    dm.ModuleTables.lists = &lists;
    dm.OpenTheDataBase();
    ASSERT_TRUE(dm.Connected());
    EXPECT_TRUE(dm.UpdateDbaseTables());
    EXPECT_TRUE(dm.Connected());
    // Once for the first opening and once after the upgrade, which shows that the database was
    // closed in between and opened again.
    EXPECT_EQ(reopened, 2);
    ASSERT_TRUE(dm.tbSettings->Active());
    // Read through the program's own table, to prove that it was loaded again after the upgrade
    // and does not show the old version.
    EXPECT_EQ(dm.tbSettings->FieldByName("DBASEVERSION")->AsString(), ExeFileVersion);
    EXPECT_NE(dm.tbSettings->FindField("LASTUPDATE_SIZES"), nullptr);
    dm.CloseDataBase(false);
    // Looks in the system tables over a separate connection, after dm has closed, so the restored
    // column is known to be committed.
    EXPECT_EQ(rows(dbPath(), "SELECT COUNT(*) FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = 'EANCOMNRS' "
                             "AND RDB$FIELD_NAME = 'WWW'"),
              QStringList{"1"});
}
