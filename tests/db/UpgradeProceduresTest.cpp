// The stored procedures of the schema upgrade: each applies its change once
// and leaves a change that is already in place alone.
#include "tests/db/Isql.h"
#include "tests/support/FreshDatabase.h"

#include <gtest/gtest.h>

namespace {

// Every column with its position, type, size, null flag and domain.
QStringList Columns(const QString &db,
                    const QString &where = QStringLiteral("COALESCE(R.RDB$SYSTEM_FLAG, 0) = 0"))
{
    // Gives one text line per column, so two states of the schema can be compared as plain lists;
    // the fixed sort order makes that possible. The position is part of the line, so a column
    // dropped and added again at the end shows up as a change. COALESCE matters, as one NULL would
    // empty the whole line. The where text is pasted in unchanged and may use the aliases RF, F
    // and R.
    return QueryRows(
        db, QStringLiteral("SELECT TRIM(RF.RDB$RELATION_NAME) || '.' || TRIM(RF.RDB$FIELD_NAME) || ' ' || "
                           "RF.RDB$FIELD_POSITION"
                           " || ' ' || F.RDB$FIELD_TYPE || ' ' || COALESCE(F.RDB$CHARACTER_LENGTH, 0) || ' ' "
                           "|| F.RDB$FIELD_LENGTH"
                           " || ' ' || COALESCE(F.RDB$FIELD_SCALE, 0) || ' ' || COALESCE(RF.RDB$NULL_FLAG, 0)"
                           " || ' ' || TRIM(RF.RDB$FIELD_SOURCE)"
                           " FROM RDB$RELATION_FIELDS RF"
                           " JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE"
                           " JOIN RDB$RELATIONS R ON R.RDB$RELATION_NAME = RF.RDB$RELATION_NAME"
                           " WHERE ") +
                where + QStringLiteral(" ORDER BY RF.RDB$RELATION_NAME, RF.RDB$FIELD_POSITION;"));
}

// The procedure calls of the upgrade list, as the upgrade makes them.
QString UpgradeCalls()
{
    // Collects the calls in one script, so their order here is the order in which they run.
    QString sql;
    // The type is itself SQL text inside a quoted literal, so its single quotes are doubled: a
    // DEFAULT 'x' arrives as DEFAULT ''x''. Table and column are pasted as they are and must not
    // contain a quote. Filling the three markers in one arg() call keeps a percent sign in one
    // value from being taken for a marker.
    const auto add = [&](const char *table, const char *column, const char *type) {
        sql += QStringLiteral("EXECUTE PROCEDURE ADD_COLUMN('%1', '%2', '%3');\n")
                   .arg(QLatin1String(table), QLatin1String(column),
                        QString::fromLatin1(type).replace(QLatin1Char('\''), QStringLiteral("''")));
    };
    const auto drop = [&](const char *table, const char *column) {
        sql += QStringLiteral("EXECUTE PROCEDURE DROP_COLUMN('%1', '%2');\n")
                   .arg(QLatin1String(table), QLatin1String(column));
    };
    // Unlike add, this does not double quotes, so an alteration passed here must not contain any.
    const auto alter = [&](const char *table, const char *column, const char *alteration) {
        sql += QStringLiteral("EXECUTE PROCEDURE ALTER_COLUMN('%1', '%2', '%3');\n")
                   .arg(QLatin1String(table), QLatin1String(column), QLatin1String(alteration));
    };
    for (const char *c : {"LASTUPDATE_PAYCONDITIONS", "LASTUPDATE_GESLACHTEN"})
        add("SETTINGS", c, "DATE");
    add("SETTINGS", "BTWPERC", "FLOAT DEFAULT 6");
    for (const char *c : {"FUSTBTWPERC", "FUSTHUURBTWPERC", "ARBEIDBTWPERC", "OVERIGBTWPERC"})
        add("SETTINGS", c, "FLOAT");
    add("SETTINGS", "LASTGLOBALAVBNRAI2", "VARCHAR(6)");
    // Names are case-sensitive in these procedures, so the mixed-case column and EDALEVDATEMARGIN
    // are two different columns. The drop must not touch the upper-case one that the next call
    // adds.
    drop("SETTINGS", "EDAlevdatemargin");
    add("SETTINGS", "EDALEVDATEMARGIN", "INTEGER DEFAULT 28");
    for (const char *c : {"LASTUPDATE_PRODUCTCODES", "LASTUPDATE_EANCOMCODES", "LASTUPDATE_EANLOCCODES",
                          "LASTUPDATE_FUSTCODES", "LASTUPDATE_SKCODES", "LASTUPDATE_SKVALUECODES",
                          "LASTUPDATE_PRODUCT_SORTCODES", "LASTUPDATE_CONDITIONS", "LASTUPDATE_UNITCODES",
                          "LASTUPDATE_SIZES", "LASTUPDATE_VEILGROEPNUMMERS"})
        add("SETTINGS", c, "DATE");
    for (const char *c : {"PRODUCTCODELISTUPDATENAMES", "BOEKIFNOPRICE"})
        add("SETTINGS", c, "BOOLEAN");
    add("CDATA", "OLDPRODUCTNAAM", "VARCHAR(50)");
    add("CDATA", "AMVRIJCODE", "INTEGER");
    add("CDATA", "CERTIFCODE", "INTEGER");
    add("CDATA", "GESLACHTCODE", "INTEGER");
    add("CSIZES", "BOLLENVOORRAAD", "FLOAT");
    add("CDATA", "ROOIDATUM", "DATE");
    add("CDATA", "BEWAARTEMP", "FLOAT");
    // The unit codes 18 and 19 with their divisors stand in this expression and in STUKSPRICE
    // below. A new unit has to go into both, or the factor and the price per piece disagree.
    add("KBPARTIJEN", "PRICEUNITFACTOR",
        "COMPUTED BY (CASE PRICEUNITCODE WHEN 18 THEN 1000 WHEN 19 THEN 100 ELSE 1 END)");
    add("KBPARTIJEN", "STUKSPRICE",
        "COMPUTED BY ( CASE PRICEUNITCODE WHEN 18 THEN SELLUNITPRICE/1000 WHEN 19 THEN SELLUNITPRICE/100 "
        "ELSE SELLUNITPRICE END)");
    // On the shipped schema these columns are absent already, so the drops must pass without an
    // error.
    for (const char *c : {"PRICEQTYUNIT", "UNITPRICE", "SOURCE", "SIZE"})
        drop("KBPARTIJEN", c);
    for (const char *c : {"GESLACHT", "SOORT", "CULTIVAR", "EIGENNAAM"})
        add("PRODUCTCODES", c, "VARCHAR(70)");
    add("KBRIEVEN", "LEVDATETYPE", "SMALLINT");
    add("LEVNOTAS", "E03_FRANCO", "SMALLINT");
    add("LEVNOTAS", "OVERIGEKOSTENOMSCHR", "VARCHAR(70)");
    for (const char *c : {"DOWNPINVOICESENT", "INVOICESENT", "DOWNPINVOICEPAYED", "INVOICEPAYED"})
        add("LEVNOTAS", c, "BOOLEAN");
    add("LEVNOTAS", "SELLER", "BIGINT");
    alter("LEVNOTAS", "VERVOERDER", "TYPE VARCHAR(50)");
    for (const char *c : {"KLASSECODE", "AMVRIJCODE", "CERTIFCODE", "ID_CSIZES", "ALTSIZECODE"})
        add("LEVPARTIJEN", c, "INTEGER");
    add("LEVPARTIJEN", "CERTIFNR", "VARCHAR(11)");
    add("LEVPARTIJEN", "SUPPLIER", "BIGINT");
    add("LEVPARTIJEN", "HPI", "VARCHAR(50)");
    add("LEVPARTIJEN", "BEWAARTEMP", "FLOAT");
    add("LEVPARTIJEN", "ROOIDATUM", "DATE");
    add("KBPARTIJEN", "ALTSIZECODE", "INTEGER");
    add("LEVPARTIJREGELS", "PACKAGEOWNER", "BIGINT");
    for (const char *c : {"TESTSOAPURL", "SOAPURL_CUST", "TESTSOAPURL_CUST"})
        add("IVBS", c, "VARCHAR(400)");
    for (const char *c : {"TESTUN", "TESTPW", "TESTUN_CUST", "TESTPW_CUST"})
        add("IVBS", c, "VARCHAR(34)");
    for (const char *c : {"TESTMUTATIONDATETIME", "MUTATIONDATETIME_CUST", "TESTMUTATIONDATETIME_CUST",
                          "MUTATIONDATETIME_DELCONFIRM", "TESTMUTATIONDATETIME_DELCONFIRM",
                          "MUTATIONDATETIME_DEL_CUST", "TESTMUTATIONDATETIME_DEL_CUST"})
        add("IVBS", c, "TIMESTAMP");
    add("IVBS", "MUTDATETIMETOLMILISECS", "FLOAT");
    add("IVBS", "RELATIENR", "VARCHAR(20)");
    add("IVBS", "ALLOWEDITORDER", "SMALLINT");
    add("IVBS", "GLN_SELLER", "BIGINT");
    add("KBRIEVEN", "BUYERALTNAME", "VARCHAR(70)");
    add("KBRIEVEN", "SELLERALTNAME", "VARCHAR(70)");
    alter("KBPARTIJEN", "ARTIKELOMSCHR", "TYPE VARCHAR(70)");
    add("KBPARTIJEN", "ID_CDATA", "INTEGER");
    add("KBPARTIJEN", "SUPPLIER_VOORK", "BIGINT");
    add("KBPARTIJEN", "PAYSCHEDULE", "VARCHAR(1000)");
    add("EANCOMNRS", "WWW", "VARCHAR(70)");
    add("EANCOMNRS", "BKD", "VARCHAR(20)");
    // The mixed case is needed here, while PAYCONDITIES has the upper-case name. A name that
    // matches no column is skipped without an error, so a wrong spelling would go unnoticed.
    alter("CONDITIES", "Omschrijving", "TYPE VARCHAR(2000)");
    alter("PAYCONDITIES", "OMSCHRIJVING", "TYPE VARCHAR(2000)");
    alter("FUSTCODES", "FUSTOMSCHR", "TYPE VARCHAR(2000)");
    alter("UNITCODES", "UNITOMSCHR", "TYPE VARCHAR(2000)");
    alter("SIZES", "SIZENAME", "TYPE VARCHAR(2000)");
    return sql;
}

// Works on the shipped schema or on a table "Scratch" that a test makes itself, so trials with odd
// names and types leave the shipped tables alone.
class UpgradeProceduresTest : public FreshDatabaseTest
{
protected:
    void exec(const QString &sql)
    {
        const IsqlResult r = RunIsql(dbPath(), sql);
        ASSERT_TRUE(r.ok()) << sql.toStdString() << "\n" << r.errors.toStdString();
    }
    // Queries the database anew at each call, so a result kept in a variable is a snapshot to
    // compare later calls with. The table name is compared in its exact case, which is why the
    // tests create it in double quotes.
    QStringList scratch() { return Columns(dbPath(), QStringLiteral("RF.RDB$RELATION_NAME = 'Scratch'")); }
};

} // namespace

TEST_F(UpgradeProceduresTest, UpgradeCallsChangeNothingOnTheShippedSchema)
{
    const QStringList before = Columns(dbPath());
    // Guards the comparison below: if the query returned nothing, an empty list would equal an
    // empty list and the test would prove nothing.
    ASSERT_GT(before.size(), 400);
    // The second round shows that the calls can be repeated after a complete run, as when an
    // upgrade is started again.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        exec(UpgradeCalls());
        EXPECT_EQ(Columns(dbPath()), before);
    }
}

TEST_F(UpgradeProceduresTest, AddColumnOnlyWhenMissing)
{
    exec(QStringLiteral("CREATE TABLE \"Scratch\" (ID INTEGER);"));
    // The procedure receives VARCHAR(20) DEFAULT 'x'; the doubled quotes are needed because the
    // type is passed as a literal.
    exec(QStringLiteral("EXECUTE PROCEDURE ADD_COLUMN('Scratch', 'Naam', 'VARCHAR(20) DEFAULT ''x''');"));
    const QStringList once = scratch();
    ASSERT_EQ(once.size(), 2);
    // Positions count from 0, so the new column is at 1 behind ID, followed by the engine's type
    // code 37 for VARCHAR and the length 20. The blank at the end keeps 200 from matching.
    EXPECT_TRUE(once[1].startsWith(QLatin1String("Scratch.Naam 1 37 20 "))) << once[1].toStdString();
    // Present already (even when asked with another type): nothing changes.
    exec(QStringLiteral("EXECUTE PROCEDURE ADD_COLUMN('Scratch', 'Naam', 'INTEGER');"));
    EXPECT_EQ(scratch(), once);
    // Names are taken as written: NAAM is another column than "Naam".
    exec(QStringLiteral("EXECUTE PROCEDURE ADD_COLUMN('Scratch', 'NAAM', 'SMALLINT');"));
    EXPECT_EQ(scratch().size(), 3);
    // A plain BOOLEAN is the 0/1 domain, not the engine's own Boolean type.
    exec(QStringLiteral("EXECUTE PROCEDURE ADD_COLUMN('Scratch', 'FLAG', 'BOOLEAN');"));
    exec(QStringLiteral("INSERT INTO \"Scratch\" (ID, FLAG) VALUES (1, 1);"));
    EXPECT_EQ(QueryValue(dbPath(), QStringLiteral("SELECT COUNT(*) FROM \"Scratch\" WHERE FLAG = 1;")),
              QStringLiteral("1"));
    // The domain is the last item of a line, and FLAG, added last, has the highest position. The
    // leading blank makes sure that the domain name is exactly BOOLEAN.
    EXPECT_TRUE(scratch().last().endsWith(QLatin1String(" BOOLEAN"))) << scratch().last().toStdString();
}

TEST_F(UpgradeProceduresTest, NamesCannotChangeTheStatement)
{
    exec(QStringLiteral("CREATE TABLE \"Scratch\" (ID INTEGER);"));
    // The name contains a double quote and looks like the end of one column and the start of
    // another. Pasted between quotes without doubling the inner ones, it would add two columns, A
    // and B, and the table would have three instead of the expected two.
    exec(QStringLiteral("EXECUTE PROCEDURE ADD_COLUMN('Scratch', 'A\" INTEGER, \"B', 'INTEGER');"));
    const QStringList cols = scratch();
    ASSERT_EQ(cols.size(), 2);
    EXPECT_TRUE(cols[1].startsWith(QLatin1String("Scratch.A\" INTEGER, \"B 1 8 "))) << cols[1].toStdString();
    // Dropping has to quote the name in the same way to find this one column; ID is what remains.
    exec(QStringLiteral("EXECUTE PROCEDURE DROP_COLUMN('Scratch', 'A\" INTEGER, \"B');"));
    EXPECT_EQ(scratch().size(), 1);
}

TEST_F(UpgradeProceduresTest, DropColumnOnlyWhenPresent)
{
    // Two names that differ in case only: dropping one must leave the other.
    exec(QStringLiteral("CREATE TABLE \"Scratch\" (ID INTEGER, \"Oud\" INTEGER, OUD INTEGER);"));
    exec(QStringLiteral("EXECUTE PROCEDURE DROP_COLUMN('Scratch', 'Oud');"));
    EXPECT_EQ(scratch().size(), 2);
    EXPECT_TRUE(scratch().last().startsWith(QLatin1String("Scratch.OUD ")));
    // The first call repeats a drop already done, the second names a column that never existed.
    // Neither may give an error or touch ID and OUD.
    exec(QStringLiteral("EXECUTE PROCEDURE DROP_COLUMN('Scratch', 'Oud');\n"
                        "EXECUTE PROCEDURE DROP_COLUMN('Scratch', 'NOOIT');"));
    EXPECT_EQ(scratch().size(), 2);
}

TEST_F(UpgradeProceduresTest, AlterColumnOnlyWhenNotYetApplied)
{
    // The row is there to show at the end that its values survive the type changes.
    exec(QStringLiteral("CREATE TABLE \"Scratch\" (ID INTEGER, T VARCHAR(10), N INTEGER);\n"
                        "INSERT INTO \"Scratch\" VALUES (1, 'abc', 5);"));
    // The blank after the name is part of the search, so N does not match a longer name that
    // starts with N. A missing column gives an empty string, which then fails the startsWith
    // checks.
    const auto column = [&](const char *name) {
        for (const QString &c : scratch())
            if (c.startsWith(QStringLiteral("Scratch.%1 ").arg(QLatin1String(name)))) return c;
        return QString();
    };
    exec(QStringLiteral("EXECUTE PROCEDURE ALTER_COLUMN('Scratch', 'T', 'TYPE VARCHAR(20)');"));
    const QString widened = column("T");
    EXPECT_TRUE(widened.startsWith(QLatin1String("Scratch.T 1 37 20 "))) << widened.toStdString();
    // Repeated, or asking for less than the column holds: nothing happens (and no error).
    exec(QStringLiteral("EXECUTE PROCEDURE ALTER_COLUMN('Scratch', 'T', 'TYPE VARCHAR(20)');\n"
                        "EXECUTE PROCEDURE ALTER_COLUMN('Scratch', 'T', 'TYPE  varchar( 15 )');\n"
                        "EXECUTE PROCEDURE ALTER_COLUMN('Scratch', 'N', 'TYPE INTEGER');\n"
                        "EXECUTE PROCEDURE ALTER_COLUMN('Scratch', 'GEEN', 'TYPE VARCHAR(50)');"));
    EXPECT_EQ(column("T"), widened);
    // ID, T and N: altering the missing column GEEN did not create it.
    EXPECT_EQ(scratch().size(), 3);
    exec(QStringLiteral("EXECUTE PROCEDURE ALTER_COLUMN('Scratch', 'N', 'TYPE BIGINT');"));
    // N keeps position 2 and now has the type code of BIGINT, 16.
    EXPECT_TRUE(column("N").startsWith(QLatin1String("Scratch.N 2 16 "))) << column("N").toStdString();
    EXPECT_EQ(QueryValue(dbPath(), QStringLiteral("SELECT T || ' ' || N FROM \"Scratch\";")),
              QStringLiteral("abc 5"));
}
