/*
 * Checks how a new user's database comes about, first through MakeShippedDatabase alone and then
 * through a start of the global module. The first part compares the made database with a reference
 * from the test support, query by query, and checks that a failure leaves no file behind. The
 * second part arranges shipped files, settings and a missing database file, starts the module and
 * looks at whether it connected, what it stored and what it told the user.
 */
#include "core/ShippedDatabase.h"

#include "components/PXReg.h"
#include "core/QVglobal.h"
#include "core/QVglobalDmod.h"
#include "core/RegForm.h"
#include "platform/fb/FbStatement.h"
#include "platform/fb/FbTransaction.h"
#include "tests/support/FreshDatabase.h"
#include "tests/support/GlobalModulesTest.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The source folder is compiled in, so the test finds the schema whatever folder it is run from.
const QString kSchema = QStringLiteral(QUIVANE_SOURCE_DIR "/db/quivane.sql");

// The rows of a query, each row's values joined by "|".
QStringList rows(const QString &database, const QString &sql)
{
    // Each call attaches anew and so sees only committed data. The statement is declared last and
    // therefore destroyed first, before its transaction and connection.
    TFbConnectParams p;
    p.database = database;
    TFbConnection c;
    c.attach(p);
    TFbTransaction tr(c);
    tr.start();
    TFbStatement st(c);
    st.prepare(tr, sql, false);
    st.execute();
    QStringList out;
    while (st.fetch()) {
        QStringList row;
        // Names in the system tables are padded with blanks; trimming keeps the joined rows
        // readable and free of padding.
        for (int i = 0; i < st.columnCount(); ++i)
            row << st.value(i).toString().trimmed();
        out << row.join(QLatin1Char('|'));
    }
    tr.commit();
    return out;
}

// What a database holds: its objects (without the engine's own), their definitions and the first rows.
const char *const kCatalogue[] = {
    "SELECT MON$PAGE_SIZE, MON$SQL_DIALECT FROM MON$DATABASE",
    "SELECT RDB$CHARACTER_SET_NAME FROM RDB$DATABASE",
    "SELECT F.RDB$RELATION_NAME, F.RDB$FIELD_NAME, F.RDB$FIELD_POSITION, F.RDB$NULL_FLAG, S.RDB$FIELD_TYPE, "
    "S.RDB$FIELD_LENGTH, S.RDB$FIELD_SCALE, S.RDB$CHARACTER_SET_ID, F.RDB$FIELD_SOURCE LIKE 'RDB$%', "
    "CAST(F.RDB$DEFAULT_SOURCE AS VARCHAR(200)), CAST(S.RDB$COMPUTED_SOURCE AS VARCHAR(2000)) "
    "FROM RDB$RELATION_FIELDS F JOIN RDB$FIELDS S ON S.RDB$FIELD_NAME = F.RDB$FIELD_SOURCE "
    "WHERE F.RDB$SYSTEM_FLAG = 0 ORDER BY 1, 2",
    "SELECT RDB$INDEX_NAME, RDB$RELATION_NAME, RDB$UNIQUE_FLAG, RDB$INDEX_TYPE, RDB$FOREIGN_KEY "
    "FROM RDB$INDICES WHERE RDB$SYSTEM_FLAG = 0 AND RDB$INDEX_NAME NOT LIKE 'RDB$%' ORDER BY 1",
    "SELECT RDB$CONSTRAINT_NAME, RDB$CONSTRAINT_TYPE, RDB$RELATION_NAME FROM RDB$RELATION_CONSTRAINTS "
    "WHERE RDB$CONSTRAINT_NAME NOT LIKE 'INTEG_%' ORDER BY 1",
    "SELECT RDB$TRIGGER_NAME, RDB$RELATION_NAME, RDB$TRIGGER_TYPE, RDB$TRIGGER_INACTIVE, "
    "CAST(RDB$TRIGGER_SOURCE AS VARCHAR(8000)) FROM RDB$TRIGGERS WHERE RDB$SYSTEM_FLAG = 0 "
    "AND RDB$TRIGGER_NAME NOT LIKE 'CHECK_%' ORDER BY 1",
    "SELECT RDB$PROCEDURE_NAME, CAST(RDB$PROCEDURE_SOURCE AS VARCHAR(8000)) FROM RDB$PROCEDURES "
    "WHERE RDB$SYSTEM_FLAG = 0 ORDER BY 1",
    "SELECT RDB$GENERATOR_NAME FROM RDB$GENERATORS WHERE RDB$SYSTEM_FLAG = 0 ORDER BY 1",
    "SELECT APPLICNAME, BTWPERC, EDALEVDATEMARGIN, FUSTHUURBTWPERC FROM SETTINGS",
    "SELECT ID, SCHEDULE, OOGSTJAAR FROM QUIVANEMASTER",
    "SELECT ID, GLN, DESCRIPTION, ACTIVE, ALLOWEDITORDER FROM IVBS",
};

} // namespace

TEST(ShippedDatabase, MakesTheDatabaseAsTheSetUpScriptDoes)
{
    QTemporaryDir dir;
    // The folder "dbase" does not exist yet, so making it is part of what is tested.
    const QString made = dir.filePath(QStringLiteral("dbase/QUIVANE.FDB"));
    ASSERT_NO_THROW(MakeShippedDatabase(kSchema, made));
    const QString reference = MakeFreshDatabase(dir.filePath(QStringLiteral("ref")));
    // The rows are compared in order, hence the ORDER BY in the catalogue queries. Names the
    // engine numbers itself (INTEG_, CHECK_, RDB$) could differ between equal databases, so they
    // are filtered out; for a field's domain only the fact that its name is generated is compared.
    for (const char *sql : kCatalogue) {
        SCOPED_TRACE(sql);
        const QString q = QString::fromUtf8(sql);
        const QStringList expected = rows(reference, q);
        // Two empty results would be equal too, so a query that finds nothing must not pass as a
        // match.
        EXPECT_FALSE(expected.isEmpty());
        EXPECT_EQ(rows(made, q), expected);
    }
    // Only the database is left in its folder.
    EXPECT_EQ(QDir(dir.filePath(QStringLiteral("dbase"))).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("QUIVANE.FDB")});
}

TEST(ShippedDatabase, NeverReplacesAFileNorLeavesAHalfDatabase)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("QUIVANE.FDB"));
    {
        // The block closes the file, so its content is on disk before the call.
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("mine");
    }
    // Any existing file is refused, even one that is no database, and the read below proves that
    // its bytes are unchanged.
    EXPECT_THROW(MakeShippedDatabase(kSchema, target), EQuivaneError);
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("mine"));
    f.close();
    // A script that fails half-way, and a missing script.
    const QString broken = dir.filePath(QStringLiteral("broken.sql"));
    {
        QFile s(broken);
        ASSERT_TRUE(s.open(QIODevice::WriteOnly));
        // The second statement repeats the first and fails on the existing table, at a moment when
        // the new database already holds something.
        s.write("CREATE TABLE A (ID INTEGER);\nCREATE TABLE A (ID INTEGER);\n");
    }
    for (const QString &script : {broken, dir.filePath(QStringLiteral("missing.sql"))}) {
        SCOPED_TRACE(script.toStdString());
        // Both rounds use the same target, so a file left by the first would also disturb the
        // second.
        const QString other = dir.filePath(QStringLiteral("new/OTHER.FDB"));
        try {
            MakeShippedDatabase(script, other);
            // Reached only when nothing was thrown; an exception of another type leaves the test
            // and fails it as well.
            ADD_FAILURE() << "no error";
        } catch (const EQuivaneError &e) {
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("Error DB 7"))) << e.message().toStdString();
        }
        // A folder that was never made lists as empty too, so either outcome is accepted.
        EXPECT_TRUE(
            QDir(dir.filePath(QStringLiteral("new"))).entryList(QDir::Files | QDir::Hidden).isEmpty());
    }
}

namespace {

// A start of the global module with no database: shipped files with or without the schema,
// settings that never or once named a database.
class FirstStartTest : public GlobalModulesTest
{
protected:
    // Takes the place of the installed data folder. It lives for the whole test, so a schema
    // copied into it stays there for a later startWith.
    QTemporaryDir shipped;

    void startWith(bool withSchema, bool databaseNamedBefore)
    {
        QDir().mkpath(shipped.filePath(QStringLiteral("stdreports")));
        if (withSchema) QFile::copy(kSchema, shipped.filePath(QStringLiteral("quivane.sql")));
        TBaseFolders base = SystemBaseFolders();
        base.data = shipped.path();
        InitQVglobal(base);
        // Every start begins without the database file; only the setting below tells a new user
        // from one whose database has gone.
        QFile::remove(DefaultDatabaseFile);
        reg().DeleteValue(QStringLiteral("FBembeddeddbasepath"));
        if (databaseNamedBefore)
            reg().WriteString(QStringLiteral("FBembeddeddbasepath"), DefaultDatabaseFile);
        reg().WriteInteger(QStringLiteral("clupdinterval"), 0);
        // Queued before the module starts, as a question during the start is answered from this
        // list.
        messages->answers << mrNo;
        dm = std::make_unique<TQVglobalDmod>(nullptr, false);
        // The constructor alone does not run this start; the test calls it once files, settings
        // and answers are ready.
        dm->QVglobalDmodCreate();
    }
    void TearDown() override
    {
        // The module goes first so that its connection is closed before the file is removed. The
        // normal folders are then restored, because the temporary one disappears with the fixture.
        dm.reset();
        QFile::remove(DefaultDatabaseFile);
        InitQVglobal(SystemBaseFolders());
        GlobalModulesTest::TearDown();
    }
    std::unique_ptr<TQVglobalDmod> dm;
};

} // namespace

TEST_F(FirstStartTest, AnInstalledProgramMakesANewUsersDatabaseFromItsSchemaAndOpensIt)
{
    startWith(true, false);
    EXPECT_TRUE(dm->Connected());
    EXPECT_TRUE(QFile::exists(DefaultDatabaseFile));
    // The new path is stored, so from now on this user counts as one whose database was named
    // before.
    EXPECT_EQ(reg().ReadString(QStringLiteral("FBembeddeddbasepath"), QString()), DefaultDatabaseFile);
    EXPECT_FALSE(shownContains(QStringLiteral("kon niet gevonden worden")));
}

TEST_F(FirstStartTest, NoDatabaseIsMadeWithoutASchemaOrForADatabaseThatWentMissing)
{
    // The order matters: the round without a schema must come first, because the second one leaves
    // quivane.sql in the shared folder. In that second round a schema is available, yet the named
    // database is reported missing and not replaced by an empty one.
    for (const auto &[withSchema, namedBefore] : {std::pair{false, false}, std::pair{true, true}}) {
        SCOPED_TRACE(withSchema);
        // Otherwise the message of the first round would satisfy the check in the second.
        messages->shown.clear();
        startWith(withSchema, namedBefore);
        EXPECT_FALSE(dm->Connected());
        EXPECT_FALSE(QFile::exists(DefaultDatabaseFile));
        EXPECT_TRUE(shownContains(QStringLiteral("kon niet gevonden worden")));
        dm.reset();
    }
}
