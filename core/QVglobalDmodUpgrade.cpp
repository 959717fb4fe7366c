/*
 * Brings an existing Firebird database up to the schema the program expects. buildSteps lays out
 * one ordered list of steps, and runStep carries out each through a TUpgradeRun, which wraps one
 * connection, commits in small transactions and gathers warnings. Most changes are tested against
 * the system tables first, so a run that stopped halfway can be repeated. Order matters: step 0
 * installs the stored procedures that later column steps call, and keys and indexes come after the
 * columns they need. The TQVglobalDmod methods decide when an upgrade may run, take the local
 * database before the main one, and report the outcome.
 */
#include "core/QVglobalDmodUpgrade.h"

#include "components/PXReg.h"
#include "components/Progrbox.h"
#include "core/QVglobal.h"
#include "core/QVglobalDmod.h"
#include "core/SchemaScript.h"
#include "platform/dataset/Table.h"
#include "platform/fb/FbStatement.h"
#include "platform/ui/Message.h"

#include <QApplication>
#include <QRegularExpression>
#include <QScopeGuard>
#include <functional>
#include <vector>

// The text is converted once, on the first call, and the returned reference stays valid for the
// rest of the program. Callers may therefore search it repeatedly without cost and must not expect
// a fresh copy.
const QString &SchemaScript()
{
    static const QString text = QString::fromUtf8(QuivaneSchemaScript);
    return text;
}

namespace {

// Collects the statements of one kind from the part of the script where ^ ends a statement, so
// that the semicolons inside a body do not split it. A ^ inside a body or comment would cut that
// statement in two. Without both SET TERM lines the result is an empty list.
QList<TSchemaBlock> scriptBlocks(const QString &kind)
{
    const QString &s = SchemaScript();
    const QString open = QStringLiteral("SET TERM ^ ;"), close = QStringLiteral("SET TERM ; ^");
    const qsizetype begin = s.indexOf(open);
    const qsizetype end = begin < 0 ? -1 : s.indexOf(close, begin);
    QList<TSchemaBlock> out;
    if (end < 0) return out;
    static const QRegularExpression head(QStringLiteral("^CREATE\\s+(PROCEDURE|TRIGGER)\\s+(\\w+)"),
                                         QRegularExpression::CaseInsensitiveOption);
    const QString region = s.mid(begin + open.size(), end - begin - open.size());
    for (QString piece : region.split(QLatin1Char('^'))) {
        // Blanks and comments before the statement.
        for (;;) {
            piece = piece.trimmed();
            if (!piece.startsWith(QLatin1String("/*"))) break;
            // A comment that is never closed empties the piece; the next pass then finds no
            // comment start and leaves the loop, and the empty piece matches no statement.
            const qsizetype e = piece.indexOf(QLatin1String("*/"));
            piece = e < 0 ? QString() : piece.mid(e + 2);
        }
        // The pattern is anchored and has no multiline option, so only the very start of a piece
        // can match. For "CREATE TRIGGER abc_bi FOR ..." the block gets the name ABC_BI, in the
        // upper case in which the system tables hold unquoted names, and the whole piece as its
        // statement, without the ^.
        const QRegularExpressionMatch m = head.match(piece);
        if (m.hasMatch() && m.captured(1).compare(kind, Qt::CaseInsensitive) == 0)
            out.append({m.captured(2).toUpper(), piece});
    }
    return out;
}

} // namespace

QList<TSchemaBlock> SchemaScriptProcedures()
{
    return scriptBlocks(QStringLiteral("PROCEDURE"));
}

QList<TSchemaBlock> SchemaScriptTriggers()
{
    return scriptBlocks(QStringLiteral("TRIGGER"));
}

// Gives the longest start of the text that fits in maxBytes without splitting a character. For
// "aé", the bytes 61 C3 A9, and a limit of 2, the byte at index 2 is a continuation byte, so n
// goes back to 1 and the result is "a".
QByteArray Utf8Prefix(const QString &text, int maxBytes)
{
    QByteArray bytes = text.toUtf8();
    if (bytes.size() <= maxBytes) return bytes;
    qsizetype n = maxBytes;
    // Back to the first byte of a character.
    while (n > 0 && (static_cast<unsigned char>(bytes.at(n)) & 0xC0) == 0x80)
        --n;
    bytes.truncate(n);
    return bytes;
}

namespace {

// Qt keeps override cursors on a stack, so each set needs exactly one restore. Tying the pair to
// an object's lifetime keeps them balanced when the upgrade returns early or throws.
class TBusyCursor
{
public:
    TBusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TBusyCursor() { QApplication::restoreOverrideCursor(); }
};

// An identifier of the fixed lists below, quoted as it is written.
QString q(const QString &name)
{
    // Quoted names are case-sensitive in Firebird, which is what makes a column such as Code
    // reachable. A quote inside the name is not doubled, so the name must not contain one.
    return QLatin1Char('"') + name + QLatin1Char('"');
}

// One run of the list on one connection.
struct TUpgradeRun
{
    // Both members are references: the connection and the warning list belong to the caller and
    // must outlive the run. Warnings are added in the course of the steps and shown together at
    // the end.
    TFbConnection &db;
    QStringList &warnings;

    // The rows of a query in a read-committed transaction of its own.
    QList<QVariantList> rows(const QString &sql, const std::vector<QVariant> &params = {})
    {
        // The result is read into memory completely before the commit, because the commit ends the
        // cursor. Callers can therefore run other statements while they walk through the rows. An
        // error on the way leaves before the commit is reached.
        TFbTransaction tr(db);
        tr.start();
        TFbStatement st(db);
        st.prepare(tr, sql, false);
        for (size_t i = 0; i < params.size(); ++i)
            st.setParam(static_cast<int>(i), params[i]);
        st.execute();
        QList<QVariantList> out;
        while (st.fetch()) {
            QVariantList row;
            for (int c = 0; c < st.columnCount(); ++c)
                row << st.value(c);
            out << row;
        }
        tr.commit();
        return out;
    }
    // Gives the first column of the first row, or an invalid QVariant when there is no row. count
    // turns that into 0, so a query without rows and a count of zero look the same to its callers.
    QVariant value(const QString &sql, const std::vector<QVariant> &params = {})
    {
        const QList<QVariantList> r = rows(sql, params);
        return r.isEmpty() || r.first().isEmpty() ? QVariant() : r.first().first();
    }
    qint64 count(const QString &sql, const std::vector<QVariant> &params = {})
    {
        return value(sql, params).toLongLong();
    }
    bool exists(const QString &sql, const std::vector<QVariant> &params = {})
    {
        return !rows(sql, params).isEmpty();
    }

    // Statements run and committed together.
    void exec(const QStringList &statements)
    {
        // If one statement fails, the commit is not reached and none of the list takes effect.
        // Callers rely on this to pair a drop with its replacement. Work that must see a new
        // column needs a separate exec before it, since Firebird completes schema changes at the
        // commit.
        TFbTransaction tr(db);
        tr.start();
        for (const QString &s : statements)
            db.executeImmediate(tr, s);
        tr.commit();
    }
    void exec(const QString &statement) { exec(QStringList{statement}); }
    // Builds one placeholder per parameter, so three parameters give "EXECUTE PROCEDURE
    // ADD_COLUMN(?, ?, ?)". The procedure's name goes into the text unquoted, while table, column
    // and type travel as values.
    void call(const QString &procedure, const std::vector<QVariant> &params)
    {
        TFbTransaction tr(db);
        tr.start();
        TFbStatement st(db);
        QStringList marks;
        for (size_t i = 0; i < params.size(); ++i)
            marks << QStringLiteral("?");
        st.prepare(tr,
                   QStringLiteral("EXECUTE PROCEDURE ") + procedure + QLatin1Char('(') +
                       marks.join(QStringLiteral(", ")) + QLatin1Char(')'),
                   false);
        for (size_t i = 0; i < params.size(); ++i)
            st.setParam(static_cast<int>(i), params[i]);
        st.execute();
        tr.commit();
    }

    // Names are compared as the system tables store them: upper case unless the object was created
    // with a quoted name. A lower-case argument would find nothing for an ordinary table, and the
    // same goes for the column, constraint and index tests below.
    bool tableExists(const QString &table)
    {
        return exists(QStringLiteral("SELECT 1 FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = ?"), {table});
    }
    bool columnExists(const QString &table, const QString &column)
    {
        return exists(QStringLiteral("SELECT 1 FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = ? "
                                     "AND RDB$FIELD_NAME = ?"),
                      {table, column});
    }
    bool columnNotNull(const QString &table, const QString &column)
    {
        // This looks at the flag on the table's own column. A NOT NULL that comes from the
        // column's domain is stored in RDB$FIELDS and does not count here.
        return exists(QStringLiteral("SELECT 1 FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = ? "
                                     "AND RDB$FIELD_NAME = ? AND RDB$NULL_FLAG = 1"),
                      {table, column});
    }
    bool constraintExists(const QString &name)
    {
        return exists(QStringLiteral("SELECT 1 FROM RDB$RELATION_CONSTRAINTS WHERE RDB$CONSTRAINT_NAME = ?"),
                      {name});
    }
    bool indexExists(const QString &name)
    {
        return exists(QStringLiteral("SELECT 1 FROM RDB$INDICES WHERE RDB$INDEX_NAME = ?"), {name});
    }
    // Returns the columns in key order, so that a caller can compare them directly with the order
    // it wants. The system tables pad names with blanks, hence the TRIM. An unknown index gives an
    // empty list.
    QStringList indexSegments(const QString &index)
    {
        QStringList out;
        for (const QVariantList &r :
             rows(QStringLiteral("SELECT TRIM(RDB$FIELD_NAME) FROM RDB$INDEX_SEGMENTS "
                                 "WHERE RDB$INDEX_NAME = ? ORDER BY RDB$FIELD_POSITION"),
                  {index}))
            out << r.first().toString();
        return out;
    }
    // Rows of table that share their values of columns with another row (rows
    // whose columns are all empty do not count, as for a unique key).
    qint64 duplicateRows(const QString &table, const QStringList &columns)
    {
        QStringList list, empty;
        for (const QString &c : columns) {
            list << q(c);
            empty << q(c) + QStringLiteral(" IS NULL");
        }
        // Counts every row of a shared group, not just the surplus: the values A, A, B, B, B give
        // groups of 2 and 3, so 5. GROUP BY puts empty values together, so (5, NULL) occurring
        // twice counts as 2. Without duplicates SUM yields NULL, which COALESCE makes 0.
        return count(QStringLiteral("SELECT COALESCE(SUM(N), 0) FROM (SELECT COUNT(*) N FROM ") + q(table) +
                     QStringLiteral(" WHERE NOT (") + empty.join(QStringLiteral(" AND ")) +
                     QStringLiteral(") GROUP BY ") + list.join(QLatin1Char(',')) +
                     QStringLiteral(" HAVING COUNT(*) > 1)"));
    }
    // Our own additions: a change that the data do not allow is a warning.
    void tryOwn(const QString &what, const std::function<void()> &change)
    {
        try {
            change();
        } catch (const EFbError &e) {
            // After a lost connection the steps that follow would fail too, so that error stops
            // the run instead of becoming a warning. Exceptions of types other than EFbError also
            // pass through.
            if (e.isConnectionLost()) throw;
            warnings << QStringLiteral("%1 is niet aangebracht: %2").arg(what, e.engineText());
        }
    }
};

// --- the special rows ----------------------------------------------------------

const QString kTempName = QStringLiteral("UPG_PRODUCTNAAM");

// Row 1: PRODUCTCODES.PRODUCTNAAM without character set and collation. An
// ALTER to CHARACTER SET NONE changes nothing, so the column is rebuilt with
// the names as UTF-8 bytes; each step stands alone, so a run cut short is
// taken up again by the next one.
void rebuildProductNaam(TUpgradeRun &r)
{
    // The state of the table tells where an earlier run stopped. An old column with a character
    // set means the copy starts from the beginning; a missing old column with the temporary one
    // present means only the rename is left. If neither holds, the column is already in its final
    // form or there is nothing to rebuild.
    const QString t = QStringLiteral("PRODUCTCODES"), c = QStringLiteral("PRODUCTNAAM");
    if (!r.tableExists(t)) return;
    const QList<QVariantList> info =
        r.rows(QStringLiteral(
                   "SELECT COALESCE(F.RDB$CHARACTER_SET_ID, 0), "
                   "COALESCE(RF.RDB$COLLATION_ID, F.RDB$COLLATION_ID, 0) "
                   "FROM RDB$RELATION_FIELDS RF JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE "
                   "WHERE RF.RDB$RELATION_NAME = ? AND RF.RDB$FIELD_NAME = ?"),
               {t, c});
    const bool present = !info.isEmpty();
    const bool hasCharset = present && (info[0][0].toInt() != 0 || info[0][1].toInt() != 0);
    if (hasCharset) {
        // A temporary column left by an earlier run may be partly filled. The old column still
        // holds the names at this point, so the leftover can be dropped without losing any.
        if (r.columnExists(t, kTempName))
            r.exec(QStringLiteral("ALTER TABLE PRODUCTCODES DROP ") + kTempName);
        r.exec(QStringLiteral("ALTER TABLE PRODUCTCODES ADD ") + kTempName +
               QStringLiteral(" VARCHAR(105) CHARACTER SET NONE"));
        // The engine gives the names as UTF-8; their bytes go into the new column.
        TFbTransaction tr(r.db);
        // Selecting and updating share one transaction because RDB$DB_KEY, the row's physical
        // address, is by default valid only within the transaction that read it. It is used
        // because the table may not have a primary key yet; addPrimaryKeys comes much later in the
        // list.
        tr.start();
        TFbStatement sel(r.db), upd(r.db);
        sel.prepare(
            tr,
            QStringLiteral("SELECT RDB$DB_KEY, PRODUCTNAAM FROM PRODUCTCODES WHERE PRODUCTNAAM IS NOT NULL"),
            false);
        upd.prepare(tr,
                    QStringLiteral("UPDATE PRODUCTCODES SET ") + kTempName +
                        QStringLiteral(" = ? WHERE RDB$DB_KEY = ?"),
                    false);
        // The names are all read before the first update, so the cursor does not run over a table
        // that is being changed at the same time.
        std::vector<std::pair<QVariant, QString>> names;
        sel.execute();
        while (sel.fetch())
            names.emplace_back(sel.value(0), sel.value(1).toString());
        int cut = 0;
        for (const auto &[key, name] : names) {
            // The new column counts bytes, not characters, so the limit of 105 applies to the
            // UTF-8 form. A name of 104 plain letters followed by é takes 106 bytes; it is cut
            // back to 104 and counted as shortened.
            const QByteArray bytes = Utf8Prefix(name, 105);
            if (bytes.size() < name.toUtf8().size()) ++cut;
            upd.setParam(0, bytes);
            upd.setParam(1, key);
            upd.execute();
        }
        tr.commit();
        if (cut > 0)
            r.warnings << QStringLiteral(
                              "Tabel PRODUCTCODES: %1 productnamen waren langer dan 105 bytes en zijn "
                              "ingekort.")
                              .arg(cut);
        // The drop follows only after the copied names are committed. From here until the rename
        // the temporary column is the one place where the names exist, and the test below
        // recognises that state in a later run.
        r.exec(QStringLiteral("ALTER TABLE PRODUCTCODES DROP PRODUCTNAAM"));
    }
    if (!r.columnExists(t, c) && r.columnExists(t, kTempName))
        r.exec(QStringLiteral("ALTER TABLE PRODUCTCODES ALTER COLUMN ") + kTempName +
               QStringLiteral(" TO PRODUCTNAAM"));
    // The column is made mandatory only when this run rebuilt it or found it missing at the start.
    // A column that already had the final form keeps the nullability it has. Rows without a name
    // lead to a warning, because the engine could not honour NOT NULL for them.
    if ((hasCharset || !present) && r.columnExists(t, c) && !r.columnNotNull(t, c)) {
        const qint64 empty =
            r.count(QStringLiteral("SELECT COUNT(*) FROM PRODUCTCODES WHERE PRODUCTNAAM IS NULL"));
        if (empty > 0)
            r.warnings << QStringLiteral(
                              "Tabel PRODUCTCODES: %1 rijen zonder productnaam; PRODUCTNAAM is niet "
                              "verplicht gemaakt.")
                              .arg(empty);
        else
            r.exec(QStringLiteral("ALTER TABLE PRODUCTCODES ALTER PRODUCTNAAM SET NOT NULL"));
    }
}

// Row 20: the unique note number, only when it is missing or differs. Drop and
// create go together, so notes with the same number keep the old index.
void recreateNotaNrIndex(TUpgradeRun &r)
{
    const QString idx = QStringLiteral("IDX_LEVNOTAS_NOTANR");
    const QStringList wanted{QStringLiteral("NOTANR"), QStringLiteral("TRANSACTIONTYPE"),
                             QStringLiteral("ID_QVMASTER")};
    const QList<QVariantList> info =
        r.rows(QStringLiteral("SELECT COALESCE(RDB$UNIQUE_FLAG, 0), COALESCE(RDB$INDEX_INACTIVE, 0), "
                              "TRIM(RDB$RELATION_NAME) FROM RDB$INDICES WHERE RDB$INDEX_NAME = ?"),
               {idx});
    const bool present = !info.isEmpty();
    // The index stays only if it is unique, active, on LEVNOTAS and has the three columns in
    // exactly this order. A difference in one of these leads to a new index.
    if (present && info[0][0].toInt() == 1 && info[0][1].toInt() == 0 &&
        info[0][2].toString() == QLatin1String("LEVNOTAS") && r.indexSegments(idx) == wanted)
        return;
    QStringList statements;
    if (present) statements << QStringLiteral("DROP INDEX IDX_LEVNOTAS_NOTANR");
    statements << QStringLiteral(
        "CREATE UNIQUE INDEX IDX_LEVNOTAS_NOTANR ON LEVNOTAS(NOTANR,TRANSACTIONTYPE,ID_QVMASTER)");
    try {
        r.exec(statements);
    } catch (const EFbError &e) {
        if (e.isConnectionLost()) throw;
        // The engine's error does not list the notes concerned, so they are looked up here. This
        // ends the whole upgrade with a message the user can act on, unlike the unique keys of
        // addUniqueKeys, where duplicates give a warning and the list goes on.
        QStringList dups;
        for (const QVariantList &d :
             r.rows(QStringLiteral("SELECT NOTANR, TRANSACTIONTYPE, ID_QVMASTER FROM LEVNOTAS "
                                   "GROUP BY NOTANR, TRANSACTIONTYPE, ID_QVMASTER HAVING COUNT(*) > 1 "
                                   "ORDER BY ID_QVMASTER, TRANSACTIONTYPE, NOTANR")))
            dups << QStringLiteral("%1 (%2, lijst %3)")
                        .arg(d[0].toString(),
                             d[1].toInt() == 1 ? QStringLiteral("inkoop") : QStringLiteral("verkoop"),
                             d[2].toString());
        // Without duplicates the index failed for another reason, and the engine's own error is
        // passed on unchanged.
        if (dups.isEmpty()) throw;
        throw EQuivaneError(QStringLiteral("De index IDX_LEVNOTAS_NOTANR kan niet uniek gemaakt worden: "
                                           "deze notanummers komen meer dan eens voor in een lijst: ") +
                            dups.join(QStringLiteral(", ")) +
                            QStringLiteral(".\r\nGeef deze nota's een eigen nummer en update opnieuw."));
    }
}

// Row 22: the cascade from lots to delivered lots, only when it is missing;
// drop and add go together, so a failure keeps the old key.
void recreateLevpartijenCascade(TUpgradeRun &r)
{
    const QString fk = QStringLiteral("FK_LEVPARTIJEN_KBPARTIJEN");
    const QList<QVariantList> info =
        r.rows(QStringLiteral(
                   "SELECT TRIM(R.RDB$UPDATE_RULE), TRIM(R.RDB$DELETE_RULE) FROM RDB$RELATION_CONSTRAINTS RC "
                   "JOIN RDB$REF_CONSTRAINTS R ON R.RDB$CONSTRAINT_NAME = RC.RDB$CONSTRAINT_NAME "
                   "WHERE RC.RDB$CONSTRAINT_NAME = ? AND RC.RDB$RELATION_NAME = 'LEVPARTIJEN'"),
               {fk});
    const bool present = !info.isEmpty();
    if (present && info[0][0].toString() == QLatin1String("CASCADE") &&
        info[0][1].toString() == QLatin1String("CASCADE"))
        return;
    // The engine refuses a foreign key while rows point to a missing parent. Counting them first
    // gives a warning with a number and leaves the present constraint untouched. Rows with an
    // empty reference are allowed and not counted.
    const qint64 orphans =
        r.count(QStringLiteral("SELECT COUNT(*) FROM LEVPARTIJEN L WHERE L.ID_KBPARTIJEN IS NOT NULL "
                               "AND NOT EXISTS (SELECT 1 FROM KBPARTIJEN K WHERE K.ID = L.ID_KBPARTIJEN)"));
    if (orphans > 0) {
        r.warnings << QStringLiteral(
                          "Tabel LEVPARTIJEN: %1 geleverde partijen verwijzen naar een partij die niet "
                          "bestaat; de verwijzing FK_LEVPARTIJEN_KBPARTIJEN is niet vernieuwd.")
                          .arg(orphans);
        return;
    }
    QStringList statements;
    if (present)
        statements << QStringLiteral("ALTER TABLE LEVPARTIJEN DROP CONSTRAINT FK_LEVPARTIJEN_KBPARTIJEN");
    statements << QStringLiteral(
        "ALTER TABLE LEVPARTIJEN ADD CONSTRAINT FK_LEVPARTIJEN_KBPARTIJEN FOREIGN KEY "
        "(ID_KBPARTIJEN) REFERENCES KBPARTIJEN(ID) ON DELETE CASCADE ON UPDATE CASCADE");
    // Both statements go into one exec, so when the add fails the drop is undone with it and
    // tryOwn only has to report the failure.
    r.tryOwn(fk, [&] { r.exec(statements); });
}

// The routine and the triggers of the totals kept per note (made by their own row, after the
// tables they read have their columns).
const QString kNotaTotalsTable = QStringLiteral("LEVNOTATOTALEN");
const QString kNotaTotalsProcedure = QStringLiteral("LEVNOTATOTALEN_BIJWERKEN");

// The test depends on scriptBlocks having put the names in upper case. A new trigger for the
// totals must end in _TOTALEN, or addNotaTotals will not renew it when its text changes.
bool isNotaTotalsTrigger(const TSchemaBlock &t)
{
    return t.name.endsWith(QLatin1String("_TOTALEN"));
}

// A procedure or trigger as the schema script has it, made or altered when its source differs.
void recreateBlock(TUpgradeRun &r, const TSchemaBlock &b, bool procedure)
{
    // The system tables keep the body without the CREATE header, so the stored source is compared
    // with the end of the script's statement. A change in the header alone therefore does not
    // count as a difference. A routine that does not exist yields an empty source and is always
    // made.
    const QString source =
        r.value(procedure ? QStringLiteral("SELECT RDB$PROCEDURE_SOURCE FROM RDB$PROCEDURES WHERE "
                                           "RDB$PROCEDURE_NAME = ?")
                          : QStringLiteral("SELECT RDB$TRIGGER_SOURCE FROM RDB$TRIGGERS WHERE "
                                           "RDB$TRIGGER_NAME = ?"),
                {b.name})
            .toString()
            .trimmed();
    if (!source.isEmpty() && b.statement.endsWith(source)) return;
    QString statement = b.statement;
    // Replaces the word CREATE, six characters, which scriptBlocks guarantees at the start of the
    // statement. "CREATE TRIGGER X" becomes "CREATE OR ALTER TRIGGER X", so the same text works
    // whether or not the object exists.
    statement.replace(0, 6, QStringLiteral("CREATE OR ALTER"));
    r.exec(statement);
}

// First of all: the three procedures as the schema script has them (an older
// database's own ADD_COLUMN may make BOOLEAN the engine's native type).
void recreateProcedures(TUpgradeRun &r)
{
    // The totals routine is passed over here because the tables it reads may still lack columns at
    // step 0. addNotaTotals makes it at step 25, when those columns have been added.
    for (const TSchemaBlock &p : SchemaScriptProcedures())
        if (p.name != kNotaTotalsProcedure) recreateBlock(r, p, true);
}

// The totals of each note's lots kept in LEVNOTATOTALEN: the table, its routine and its triggers
// as the schema script has them. A table made now, or one left empty while there are lots, is
// filled by the same routine for every note, in one transaction.
void addNotaTotals(TUpgradeRun &r)
{
    for (const char *t : {"LEVNOTAS", "LEVPARTIJEN", "LEVPARTIJREGELS", "KBPARTIJEN", "KBRIEVEN"})
        if (!r.tableExists(QString::fromLatin1(t))) return;
    if (!r.tableExists(kNotaTotalsTable)) {
        const QString &script = SchemaScript();
        // The table's definition is cut out of the script up to the first ");". The length end + 1
        // - begin keeps the closing parenthesis and leaves out the semicolon. The definition must
        // therefore not contain ");" before its real end.
        const qsizetype begin = script.indexOf(QStringLiteral("CREATE TABLE ") + kNotaTotalsTable);
        const qsizetype end = begin < 0 ? -1 : script.indexOf(QStringLiteral(");"), begin);
        if (end < 0) throw EQuivaneError(QStringLiteral("Het schema heeft geen tabel ") + kNotaTotalsTable);
        r.exec(script.mid(begin, end + 1 - begin));
    }
    for (const TSchemaBlock &p : SchemaScriptProcedures())
        if (p.name == kNotaTotalsProcedure) recreateBlock(r, p, true);
    // Unlike createTriggers, which adds only triggers that are missing, this also replaces a
    // totals trigger whose body differs from the script. It must come before the filling below, so
    // that the totals are computed with the current objects in place.
    for (const TSchemaBlock &t : SchemaScriptTriggers())
        if (isNotaTotalsTrigger(t)) recreateBlock(r, t, false);
    // The block fills the totals for all notes in one transaction. If it fails the table stays
    // empty, so the next upgrade meets the same condition and tries again. A table that already
    // has rows is not recomputed.
    if (!r.exists(QStringLiteral("SELECT FIRST 1 1 FROM ") + kNotaTotalsTable) &&
        r.exists(QStringLiteral("SELECT FIRST 1 1 FROM LEVPARTIJEN")))
        r.exec(QStringLiteral("EXECUTE BLOCK AS DECLARE N BIGINT; BEGIN FOR SELECT ID FROM LEVNOTAS INTO :N "
                              "DO EXECUTE PROCEDURE ") +
               kNotaTotalsProcedure + QStringLiteral("(:N); END"));
}

// --- our own rows: what the program relies on beyond the list -----------------

void renameCdataActive(TUpgradeRun &r)
{
    // Both tests are needed: the rename would fail without the mixed-case column, and also when an
    // upper-case ACTIVE already exists. After the rename the first test is false, so repeating the
    // step does nothing.
    if (r.columnExists(QStringLiteral("CDATA"), QStringLiteral("Active")) &&
        !r.columnExists(QStringLiteral("CDATA"), QStringLiteral("ACTIVE")))
        r.exec(QStringLiteral("ALTER TABLE CDATA ALTER COLUMN \"Active\" TO ACTIVE"));
}

void createTriggers(TUpgradeRun &r)
{
    // Only the name is looked up; an existing trigger is left as it is, even if its text differs.
    // Every creation has its own tryOwn, so one trigger that cannot be made gives a warning and
    // the others still follow.
    for (const TSchemaBlock &t : SchemaScriptTriggers())
        if (!r.exists(QStringLiteral("SELECT 1 FROM RDB$TRIGGERS WHERE RDB$TRIGGER_NAME = ?"), {t.name}))
            r.tryOwn(t.name, [&] { r.exec(t.statement); });
}

struct TKeyDef
{
    const char *table;
    const char *column;
    const char *generator; // nullptr: the key is data
    const char *name;
};

// Column names must be spelled as stored, such as "Code" in CONDITIES, because they are both
// quoted in statements and compared with the system tables. A row with a generator can have empty
// keys filled in; without one the key carries meaning and cannot be invented.
const TKeyDef kPrimaryKeys[] = {
    {"QUIVANEMASTER", "ID", "QUIVANEMASTER_ID_GEN", "PK_QUIVANEMASTER"},
    {"KBRIEVEN", "ID", "KBRIEVEN_ID_GEN", "PK_KBRIEVEN"},
    {"KB_CONDITIES", "ID", "KB_CONDITIES_ID_GEN", "PK_KB_CONDITIES"},
    {"KBPARTIJEN", "ID", "KBPARTIJEN_ID_GEN", "PK_KBPARTIJEN"},
    {"KBP_CONDITIES", "ID", "KBP_CONDITIES_ID_GEN", "PK_KBP_CONDITIES"},
    {"KBP_PAYCONDITIES", "ID", "KBP_PAYCONDITIES_ID_GEN", "PK_KBP_PAYCONDITIES"},
    {"LEVNOTAS", "ID", "LEVNOTAS_ID_GEN", "PK_LEVNOTAS"},
    {"LEVPARTIJEN", "ID", "LEVPARTIJEN_ID_GEN", "PK_LEVPARTIJEN"},
    {"LEVPARTIJREGELS", "ID", "LEVPARTIJREGELS_ID_GEN", "PK_LEVPARTIJREGELS"},
    {"LEVLABELS", "NAME", nullptr, "PK_LEVLABELS"},
    {"CDATA", "ID", "CDATA_ID_GEN", "PK_CDATA"},
    {"CSIZES", "ID", "CSIZES_ID_GEN", "PK_CSIZES"},
    {"SIZES", "SIZECODE", nullptr, "PK_SIZES"},
    {"GESLACHTEN", "ID", nullptr, "PK_GESLACHTEN"},
    {"PRODUCTCODES", "PRODUCTCODE", nullptr, "PK_PRODUCTCODES"},
    {"CONDITIES", "Code", nullptr, "PK_CONDITIES"},
    {"PAYCONDITIES", "CODE", nullptr, "PK_PAYCONDITIES"},
    {"UNITCODES", "UNITCODE", nullptr, "PK_UNITCODES"},
    {"FUSTCODES", "FUSTCODE", nullptr, "PK_FUSTCODES"},
    {"EANCOMNRS", "EAN", nullptr, "PK_EANCOMNRS"},
    {"IVBS", "ID", "IVBS_ID_GEN", "PK_IVBS"},
    {"LOCATIES", "ID", "LOCATIES_ID_GEN", "PK_LOCATIES"},
    {"SELECTCODES", "ID", "SELECTCODES_ID_GEN", "PK_SELECTCODES"},
    {"TEELTWIJZEN", "ID", nullptr, "PK_TEELTWIJZEN"},
    {"UBDLANDCODES", "UDBCODE", nullptr, "PK_UBDLANDCODES"},
    {"SETTINGS", "APPLICNAME", nullptr, "PK_SETTINGS"},
};

// A NOT NULL primary key on every table that has none; empty IDs come from
// the table's generator.
void addPrimaryKeys(TUpgradeRun &r)
{
    // A table is skipped when it or its column is missing, or when it has a primary key under
    // whatever name. Nothing is changed if the key values are duplicated, since choosing which row
    // to keep is left to the user.
    for (const TKeyDef &k : kPrimaryKeys) {
        const QString t = QString::fromLatin1(k.table), c = QString::fromLatin1(k.column);
        if (!r.tableExists(t) || !r.columnExists(t, c) ||
            r.exists(QStringLiteral("SELECT 1 FROM RDB$RELATION_CONSTRAINTS WHERE RDB$RELATION_NAME = ? "
                                    "AND RDB$CONSTRAINT_TYPE = 'PRIMARY KEY'"),
                     {t}))
            continue;
        const qint64 dups = r.duplicateRows(t, {c});
        const qint64 empty = r.count(QStringLiteral("SELECT COUNT(*) FROM ") + q(t) +
                                     QStringLiteral(" WHERE ") + q(c) + QStringLiteral(" IS NULL"));
        // Empty keys are an obstacle only when no generator can supply new ones. With 2 duplicate
        // and 3 empty keys the warning reports 5 rows for a data key, but 2 for a generated one.
        if (dups > 0 || (empty > 0 && !k.generator)) {
            r.warnings << QStringLiteral(
                              "Tabel %1: %2 rijen met een lege of dubbele sleutel %3; de primaire sleutel "
                              "is niet aangemaakt.")
                              .arg(t)
                              .arg(dups + (k.generator ? 0 : empty))
                              .arg(c);
            continue;
        }
        r.tryOwn(QString::fromLatin1(k.name), [&] {
            if (empty > 0) {
                // The generator first passes the IDs in use, so the new ones are free.
                const QString gen = QString::fromLatin1(k.generator);
                const qint64 top = r.count(QStringLiteral("SELECT COALESCE(MAX(") + q(c) +
                                           QStringLiteral("), 0) FROM ") + q(t));
                const qint64 now = r.count(QStringLiteral("SELECT GEN_ID(") + gen +
                                           QStringLiteral(", 0) FROM RDB$DATABASE"));
                // With a highest ID of 120 and a generator at 100, the generator moves on by 20
                // and the next value is 121. GEN_ID with step 0 reads without advancing.
                // Generators stand outside transactions, so this shift remains even if the key
                // cannot be made afterwards.
                if (now < top)
                    r.count(QStringLiteral("SELECT GEN_ID(") + gen +
                            QStringLiteral(", %1) FROM RDB$DATABASE").arg(top - now));
                r.exec(QStringLiteral("UPDATE ") + q(t) + QStringLiteral(" SET ") + q(c) +
                       QStringLiteral(" = NEXT VALUE FOR ") + gen + QStringLiteral(" WHERE ") + q(c) +
                       QStringLiteral(" IS NULL"));
            }
            QStringList statements;
            // NOT NULL and the key are committed together, so when the key is refused the column
            // also stays nullable. The IDs filled in above were committed before and remain.
            if (!r.columnNotNull(t, c))
                statements << QStringLiteral("ALTER TABLE ") + q(t) + QStringLiteral(" ALTER ") + q(c) +
                                  QStringLiteral(" SET NOT NULL");
            statements << QStringLiteral("ALTER TABLE ") + q(t) + QStringLiteral(" ADD CONSTRAINT ") +
                              QString::fromLatin1(k.name) + QStringLiteral(" PRIMARY KEY (") + q(c) +
                              QLatin1Char(')');
            r.exec(statements);
        });
    }
}

struct TForeignKeyDef
{
    const char *name;
    const char *table;
    const char *column;
    const char *parent;
    const char *parentColumn;
};

// The references form chains: deleting a row of QUIVANEMASTER removes its KBRIEVEN, with them
// their KBPARTIJEN, and with those their KBP_CONDITIES and KBP_PAYCONDITIES. The reference from
// LEVPARTIJEN to KBPARTIJEN is not listed because recreateLevpartijenCascade takes care of it.
const TForeignKeyDef kForeignKeys[] = {
    {"FK_KBRIEVEN_QVMASTER", "KBRIEVEN", "ID_QVMASTER", "QUIVANEMASTER", "ID"},
    {"FK_KB_CONDITIES_KBRIEVEN", "KB_CONDITIES", "ID_KOOPBRIEF", "KBRIEVEN", "ID"},
    {"FK_KBPARTIJEN_KBRIEVEN", "KBPARTIJEN", "ID_KOOPBRIEF", "KBRIEVEN", "ID"},
    {"FK_KBP_CONDITIES_KBPARTIJEN", "KBP_CONDITIES", "ID_KBPARTIJEN", "KBPARTIJEN", "ID"},
    {"FK_KBP_PAYCONDITIES_KBPARTIJEN", "KBP_PAYCONDITIES", "ID_KBPARTIJEN", "KBPARTIJEN", "ID"},
    {"FK_LEVNOTAS_QVMASTER", "LEVNOTAS", "ID_QVMASTER", "QUIVANEMASTER", "ID"},
    {"FK_LEVPARTIJEN_LEVNOTAS", "LEVPARTIJEN", "ID_LEVNOTAS", "LEVNOTAS", "ID"},
    {"FK_LEVPARTIJREGELS_LEVPARTIJEN", "LEVPARTIJREGELS", "ID_LEVPARTIJEN", "LEVPARTIJEN", "ID"},
    {"FK_CSIZES_CDATA", "CSIZES", "IDCDATA", "CDATA", "ID"},
};

// The cascading references the delete flows rely on, each when the table has
// no reference of that column to that table.
void addForeignKeys(TUpgradeRun &r)
{
    for (const TForeignKeyDef &k : kForeignKeys) {
        const QString t = QString::fromLatin1(k.table), c = QString::fromLatin1(k.column);
        const QString p = QString::fromLatin1(k.parent), pc = QString::fromLatin1(k.parentColumn);
        // The query follows a foreign key through its index to the child column and through
        // RDB$CONST_NAME_UQ to the parent table. It recognises an existing reference under another
        // name, which prevents a second one for the same column. The update and delete rules of
        // such a reference are not compared.
        if (!r.tableExists(t) || !r.tableExists(p) || r.constraintExists(QString::fromLatin1(k.name)) ||
            r.exists(QStringLiteral(
                         "SELECT 1 FROM RDB$RELATION_CONSTRAINTS RC "
                         "JOIN RDB$INDEX_SEGMENTS S ON S.RDB$INDEX_NAME = RC.RDB$INDEX_NAME "
                         "JOIN RDB$REF_CONSTRAINTS R ON R.RDB$CONSTRAINT_NAME = RC.RDB$CONSTRAINT_NAME "
                         "JOIN RDB$RELATION_CONSTRAINTS P ON P.RDB$CONSTRAINT_NAME = R.RDB$CONST_NAME_UQ "
                         "WHERE RC.RDB$RELATION_NAME = ? AND RC.RDB$CONSTRAINT_TYPE = 'FOREIGN KEY' "
                         "AND S.RDB$FIELD_NAME = ? AND P.RDB$RELATION_NAME = ?"),
                     {t, c, p}))
            continue;
        const qint64 orphans = r.count(
            QStringLiteral("SELECT COUNT(*) FROM ") + q(t) + QStringLiteral(" C WHERE C.") + q(c) +
            QStringLiteral(" IS NOT NULL AND NOT EXISTS (SELECT 1 FROM ") + q(p) +
            QStringLiteral(" P WHERE P.") + q(pc) + QStringLiteral(" = C.") + q(c) + QLatin1Char(')'));
        if (orphans > 0) {
            r.warnings << QStringLiteral(
                              "Tabel %1: %2 rijen verwijzen naar een rij van %3 die niet bestaat; de "
                              "verwijzing %4 is niet aangemaakt.")
                              .arg(t)
                              .arg(orphans)
                              .arg(p, QString::fromLatin1(k.name));
            continue;
        }
        r.tryOwn(QString::fromLatin1(k.name), [&] {
            // The parent column needs a primary or unique key, which is why addPrimaryKeys runs
            // first. If that key could not be made, the statement fails here and ends as a
            // warning.
            r.exec(QStringLiteral("ALTER TABLE ") + q(t) + QStringLiteral(" ADD CONSTRAINT ") +
                   QString::fromLatin1(k.name) + QStringLiteral(" FOREIGN KEY (") + q(c) +
                   QStringLiteral(") REFERENCES ") + q(p) + QStringLiteral(" (") + q(pc) +
                   QStringLiteral(") ON DELETE CASCADE ON UPDATE CASCADE"));
        });
    }
}

// The unique letter number and the one stock row per size of a cultivar.
void addUniqueKeys(TUpgradeRun &r)
{
    struct TUnique
    {
        const char *name = nullptr;
        const char *table = nullptr;
        QStringList columns;
        bool index = false; // a plain unique index, else a constraint
    };
    // The last field decides both what is made and where its existence is looked up: a plain index
    // is found in RDB$INDICES, a constraint in RDB$RELATION_CONSTRAINTS. Only the name is tested,
    // so changed columns need a new name to take effect in an upgraded database.
    const TUnique keys[] = {
        {"IDX_KBRIEVEN",
         "KBRIEVEN",
         {QStringLiteral("KOOPBRIEFNR"), QStringLiteral("TRANSACTIONTYPE"), QStringLiteral("AGENTPARTY"),
          QStringLiteral("ID_QVMASTER")},
         true},
        {"UQ_CSIZES", "CSIZES", {QStringLiteral("IDCDATA"), QStringLiteral("SIZECODE")}, false},
    };
    for (const TUnique &k : keys) {
        const QString name = QString::fromLatin1(k.name), t = QString::fromLatin1(k.table);
        if (!r.tableExists(t) || (k.index ? r.indexExists(name) : r.constraintExists(name))) continue;
        const qint64 dups = r.duplicateRows(t, k.columns);
        if (dups > 0) {
            r.warnings << QStringLiteral("Tabel %1: %2 rijen met dezelfde %3; %4 is niet aangemaakt.")
                              .arg(t)
                              .arg(dups)
                              .arg(k.columns.join(QStringLiteral(", ")), name);
            continue;
        }
        QStringList cols;
        for (const QString &c : k.columns)
            cols << q(c);
        r.tryOwn(name, [&] {
            r.exec(k.index ? QStringLiteral("CREATE UNIQUE INDEX ") + name + QStringLiteral(" ON ") + q(t) +
                                 QStringLiteral(" (") + cols.join(QStringLiteral(", ")) + QLatin1Char(')')
                           : QStringLiteral("ALTER TABLE ") + q(t) + QStringLiteral(" ADD CONSTRAINT ") +
                                 name + QStringLiteral(" UNIQUE (") + cols.join(QStringLiteral(", ")) +
                                 QLatin1Char(')'));
        });
    }
}

// The look-up indexes of the letters' order, a list's letters by key, the lots
// and delivered lots of a stock size, the lots of a product and the accounts of
// an agent party. An index of an earlier form (other columns) is made again.
void addLookupIndexes(TUpgradeRun &r)
{
    struct TIndex
    {
        const char *name;
        const char *table;
        const char *columns;
        const char *sql;
    };
    // The columns field must name the same columns as the statement, in key order and without
    // blanks after the commas. It is compared with the joined segments of the existing index, and
    // a mismatch would have the index dropped and made again on every upgrade.
    const TIndex indexes[] = {
        {"IDX_KBRIEVEN_ORDER", "KBRIEVEN", "ORDERDATETIME,ID",
         "CREATE DESCENDING INDEX IDX_KBRIEVEN_ORDER ON KBRIEVEN (ORDERDATETIME, ID)"},
        {"IDX_KBRIEVEN_LIST", "KBRIEVEN", "ID_QVMASTER,ID",
         "CREATE INDEX IDX_KBRIEVEN_LIST ON KBRIEVEN (ID_QVMASTER, ID)"},
        {"IDX_KBRIEVEN_LIST_DESC", "KBRIEVEN", "ID_QVMASTER,ID",
         "CREATE DESCENDING INDEX IDX_KBRIEVEN_LIST_DESC ON KBRIEVEN (ID_QVMASTER, ID)"},
        {"IDX_KBPARTIJEN_CSIZES", "KBPARTIJEN", "ID_CSIZES,ID_KOOPBRIEF",
         "CREATE INDEX IDX_KBPARTIJEN_CSIZES ON KBPARTIJEN (ID_CSIZES, ID_KOOPBRIEF)"},
        {"IDX_KBPARTIJEN_PRODUCTCODE", "KBPARTIJEN", "PRODUCTCODE,ID_KOOPBRIEF",
         "CREATE INDEX IDX_KBPARTIJEN_PRODUCTCODE ON KBPARTIJEN (PRODUCTCODE, ID_KOOPBRIEF)"},
        {"IDX_LEVPARTIJEN_CSIZES", "LEVPARTIJEN", "ID_CSIZES",
         "CREATE INDEX IDX_LEVPARTIJEN_CSIZES ON LEVPARTIJEN (ID_CSIZES)"},
        {"IDX_IVBS_GLN", "IVBS", "GLN,GLN_SELLER", "CREATE INDEX IDX_IVBS_GLN ON IVBS (GLN, GLN_SELLER)"},
    };
    for (const TIndex &i : indexes) {
        const QString name = QString::fromLatin1(i.name);
        if (!r.tableExists(QString::fromLatin1(i.table))) continue;
        if (r.indexExists(name)) {
            if (r.indexSegments(name).join(QLatin1Char(',')) == QLatin1String(i.columns)) continue;
            // Drop and create are committed separately here. If the create fails the index is gone
            // until a later upgrade, which finds it missing and makes it. A look-up index affects
            // speed, not the validity of the data, so this does not block the rest.
            r.tryOwn(name, [&] {
                r.exec(QStringLiteral("DROP INDEX ") + name);
                r.exec(QString::fromLatin1(i.sql));
            });
            continue;
        }
        r.tryOwn(name, [&] { r.exec(QString::fromLatin1(i.sql)); });
    }
}

// --- the list -------------------------------------------------------------------

enum class TOp
{
    AddColumn,   // ADD_COLUMN(table, column, text)
    DropColumn,  // DROP_COLUMN(table, column)
    AlterColumn, // ALTER_COLUMN(table, column, text)
    Sql,         // text, when the condition holds
    Special,     // a routine of its own
};

enum class TWhen
{
    Always,
    ConstraintPresent, // the constraint `name` exists
    ConstraintAbsent,
    TableAbsent,   // the table `name` does not exist
    ColumnNotNull, // table.column is NOT NULL
    ColumnPresent, // table.column exists
};

// Which fields count depends on op; the others keep their null defaults. The steps run in the
// order of the vector, not by row, and several steps may share a row. The list is filled by
// position, so moving a member changes the meaning of the initialisers in buildSteps.
struct TUpgradeStep
{
    int row;
    TOp op;
    const char *table = nullptr;
    const char *column = nullptr;
    const char *text = nullptr;
    TWhen when = TWhen::Always;
    const char *name = nullptr;
    void (*special)(TUpgradeRun &) = nullptr;
};

std::vector<TUpgradeStep> buildSteps()
{
    // The steps keep bare pointers to names and SQL text. That holds because they all point to
    // string literals, which live as long as the program; text assembled at run time would leave
    // dangling pointers.
    std::vector<TUpgradeStep> s;
    const auto add = [&](int row, const char *table, const char *column, const char *type) {
        s.push_back({row, TOp::AddColumn, table, column, type});
    };
    const auto drop = [&](int row, const char *table, const char *column) {
        s.push_back({row, TOp::DropColumn, table, column});
    };
    const auto alter = [&](int row, const char *table, const char *column, const char *alteration) {
        s.push_back({row, TOp::AlterColumn, table, column, alteration});
    };
    const auto sql = [&](int row, const char *text, TWhen when, const char *name = nullptr,
                         const char *table = nullptr, const char *column = nullptr) {
        s.push_back({row, TOp::Sql, table, column, text, when, name});
    };
    const auto special = [&](int row, void (*fn)(TUpgradeRun &)) {
        TUpgradeStep st{row, TOp::Special};
        st.special = fn;
        s.push_back(st);
    };

    // This must stay first: every add, drop and alter below runs through ADD_COLUMN, DROP_COLUMN
    // or ALTER_COLUMN in the database.
    special(0, recreateProcedures);
    special(1, rebuildProductNaam);
    for (const char *c : {"LASTUPDATE_PAYCONDITIONS", "LASTUPDATE_GESLACHTEN"})
        add(2, "SETTINGS", c, "DATE");
    add(2, "SETTINGS", "BTWPERC", "FLOAT DEFAULT 6");
    for (const char *c : {"FUSTBTWPERC", "FUSTHUURBTWPERC", "ARBEIDBTWPERC", "OVERIGBTWPERC"})
        add(2, "SETTINGS", c, "FLOAT");
    add(2, "SETTINGS", "LASTGLOBALAVBNRAI2", "VARCHAR(6)");
    // The mixed-case column of older databases passes its value on first.
    add(3, "SETTINGS", "EDALEVDATEMARGIN", "INTEGER DEFAULT 28");
    // Add, copy and drop have to keep this order, or the old setting would be lost. Once the
    // mixed-case column is gone the condition fails and the copy is skipped; otherwise the engine
    // would reject the unknown column.
    sql(3,
        "UPDATE SETTINGS SET EDALEVDATEMARGIN = \"EDAlevdatemargin\" WHERE \"EDAlevdatemargin\" IS NOT NULL",
        TWhen::ColumnPresent, nullptr, "SETTINGS", "EDAlevdatemargin");
    drop(3, "SETTINGS", "EDAlevdatemargin");
    for (const char *c : {"LASTUPDATE_PRODUCTCODES", "LASTUPDATE_EANCOMCODES", "LASTUPDATE_EANLOCCODES",
                          "LASTUPDATE_FUSTCODES", "LASTUPDATE_SKCODES", "LASTUPDATE_SKVALUECODES",
                          "LASTUPDATE_PRODUCT_SORTCODES", "LASTUPDATE_CONDITIONS", "LASTUPDATE_UNITCODES",
                          "LASTUPDATE_SIZES", "LASTUPDATE_VEILGROEPNUMMERS"})
        add(4, "SETTINGS", c, "DATE");
    for (const char *c : {"PRODUCTCODELISTUPDATENAMES", "BOEKIFNOPRICE"})
        add(4, "SETTINGS", c, "BOOLEAN");
    add(5, "CDATA", "OLDPRODUCTNAAM", "VARCHAR(50)");
    add(5, "CDATA", "AMVRIJCODE", "INTEGER");
    add(5, "CDATA", "CERTIFCODE", "INTEGER");
    // "BOOLEAN" is quoted because it names a domain of the database. Without the quotes an engine
    // that has a native BOOLEAN type would use that instead.
    sql(6,
        "CREATE TABLE GESLACHTEN (ID INTEGER NOT NULL, GESLACHTNAAM VARCHAR(50) NOT NULL, ACTIVE "
        "\"BOOLEAN\", "
        "CONSTRAINT PK_GESLACHTEN PRIMARY KEY (ID))",
        TWhen::TableAbsent, "GESLACHTEN");
    add(7, "CDATA", "GESLACHTCODE", "INTEGER");
    // These steps have no text, which tells runStep to build the statement that drops the named
    // constraint. A constraint that is already gone is skipped.
    for (const char *c : {"FK_CDATA_PRODUCTCODE", "FK_CDATA_BOLPRODUCTCODE", "UQ_CDATA"})
        s.push_back({8, TOp::Sql, nullptr, nullptr, nullptr, TWhen::ConstraintPresent, c});
    // The new key includes OLDPRODUCTNAAM, which row 5 adds, so it cannot move before that row. It
    // does not run under tryOwn: rows that break the key stop the upgrade at this point.
    sql(8,
        "ALTER TABLE CDATA ADD CONSTRAINT UQ_CDATA_2 UNIQUE "
        "(PRODUCTCODE,\"Source\",BOLPRODUCTCODE,OLDPRODUCTNAAM)",
        TWhen::ConstraintAbsent, "UQ_CDATA_2");
    sql(9, "ALTER TABLE CDATA ALTER PRODUCTCODE DROP NOT NULL", TWhen::ColumnNotNull, nullptr, "CDATA",
        "PRODUCTCODE");
    sql(9, "ALTER TABLE CDATA ALTER BOLPRODUCTCODE DROP NOT NULL", TWhen::ColumnNotNull, nullptr, "CDATA",
        "BOLPRODUCTCODE");
    add(10, "CSIZES", "BOLLENVOORRAAD", "FLOAT");
    add(10, "CDATA", "ROOIDATUM", "DATE");
    add(10, "CDATA", "BEWAARTEMP", "FLOAT");
    // This column and STUKSPRICE below must agree on the codes: 18 goes with 1000, 19 with 100,
    // and another or empty code falls to the ELSE branch. A price per unit code added to one has
    // to be added to the other as well.
    add(11, "KBPARTIJEN", "PRICEUNITFACTOR",
        "COMPUTED BY (CASE PRICEUNITCODE WHEN 18 THEN 1000 WHEN 19 THEN 100 ELSE 1 END)");
    add(11, "KBPARTIJEN", "STUKSPRICE",
        "COMPUTED BY ( CASE PRICEUNITCODE WHEN 18 THEN SELLUNITPRICE/1000 WHEN 19 THEN SELLUNITPRICE/100 "
        "ELSE "
        "SELLUNITPRICE END)");
    for (const char *c : {"PRICEQTYUNIT", "UNITPRICE", "SOURCE", "SIZE"})
        drop(12, "KBPARTIJEN", c);
    for (const char *c : {"GESLACHT", "SOORT", "CULTIVAR", "EIGENNAAM"})
        add(13, "PRODUCTCODES", c, "VARCHAR(70)");
    add(14, "KBRIEVEN", "LEVDATETYPE", "SMALLINT");
    add(15, "LEVNOTAS", "E03_FRANCO", "SMALLINT");
    add(15, "LEVNOTAS", "OVERIGEKOSTENOMSCHR", "VARCHAR(70)");
    for (const char *c : {"DOWNPINVOICESENT", "INVOICESENT", "DOWNPINVOICEPAYED", "INVOICEPAYED"})
        add(15, "LEVNOTAS", c, "BOOLEAN");
    add(15, "LEVNOTAS", "SELLER", "BIGINT");
    alter(15, "LEVNOTAS", "VERVOERDER", "TYPE VARCHAR(50)");
    for (const auto &[c, t] : {std::pair{"KLASSECODE", "INTEGER"},
                               {"AMVRIJCODE", "INTEGER"},
                               {"CERTIFCODE", "INTEGER"},
                               {"CERTIFNR", "VARCHAR(11)"},
                               {"SUPPLIER", "BIGINT"},
                               {"HPI", "VARCHAR(50)"},
                               {"ID_CSIZES", "INTEGER"},
                               {"BEWAARTEMP", "FLOAT"},
                               {"ROOIDATUM", "DATE"},
                               {"ALTSIZECODE", "INTEGER"}})
        add(16, "LEVPARTIJEN", c, t);
    add(17, "KBPARTIJEN", "ALTSIZECODE", "INTEGER");
    add(17, "LEVPARTIJREGELS", "PACKAGEOWNER", "BIGINT");
    for (const auto &[c, t] : {std::pair{"TESTSOAPURL", "VARCHAR(400)"},
                               {"TESTUN", "VARCHAR(34)"},
                               {"TESTPW", "VARCHAR(34)"},
                               {"TESTUN_CUST", "VARCHAR(34)"},
                               {"TESTPW_CUST", "VARCHAR(34)"},
                               {"TESTMUTATIONDATETIME", "TIMESTAMP"},
                               {"SOAPURL_CUST", "VARCHAR(400)"},
                               {"TESTSOAPURL_CUST", "VARCHAR(400)"},
                               {"MUTATIONDATETIME_CUST", "TIMESTAMP"},
                               {"TESTMUTATIONDATETIME_CUST", "TIMESTAMP"},
                               {"MUTATIONDATETIME_DELCONFIRM", "TIMESTAMP"},
                               {"TESTMUTATIONDATETIME_DELCONFIRM", "TIMESTAMP"},
                               {"MUTATIONDATETIME_DEL_CUST", "TIMESTAMP"},
                               {"TESTMUTATIONDATETIME_DEL_CUST", "TIMESTAMP"},
                               {"MUTDATETIMETOLMILISECS", "FLOAT"},
                               {"RELATIENR", "VARCHAR(20)"},
                               {"ALLOWEDITORDER", "SMALLINT"},
                               {"GLN_SELLER", "BIGINT"}})
        add(18, "IVBS", c, t);
    add(19, "KBRIEVEN", "BUYERALTNAME", "VARCHAR(70)");
    add(19, "KBRIEVEN", "SELLERALTNAME", "VARCHAR(70)");
    alter(19, "KBPARTIJEN", "ARTIKELOMSCHR", "TYPE VARCHAR(70)");
    add(19, "KBPARTIJEN", "ID_CDATA", "INTEGER");
    add(19, "KBPARTIJEN", "SUPPLIER_VOORK", "BIGINT");
    add(19, "KBPARTIJEN", "PAYSCHEDULE", "VARCHAR(1000)");
    special(20, recreateNotaNrIndex);
    s.push_back({21, TOp::Sql, nullptr, nullptr, nullptr, TWhen::ConstraintPresent, "FK_IVBS"});
    add(21, "EANCOMNRS", "WWW", "VARCHAR(70)");
    add(21, "EANCOMNRS", "BKD", "VARCHAR(20)");
    special(22, recreateLevpartijenCascade);
    alter(23, "CONDITIES", "Omschrijving", "TYPE VARCHAR(2000)");
    alter(23, "PAYCONDITIES", "OMSCHRIJVING", "TYPE VARCHAR(2000)");
    alter(23, "FUSTCODES", "FUSTOMSCHR", "TYPE VARCHAR(2000)");
    alter(23, "UNITCODES", "UNITOMSCHR", "TYPE VARCHAR(2000)");
    alter(23, "SIZES", "SIZENAME", "TYPE VARCHAR(2000)");
    // A 10-character note number with "FV" is the down-payment invoice number.
    alter(23, "LEVNOTAS", "VOORSCHFACTNR", "TYPE VARCHAR(12)");
    special(24, renameCdataActive);
    // The totals come before createTriggers, so that their triggers are made or renewed by their
    // own routine and createTriggers then finds them present.
    special(25, addNotaTotals);
    special(25, createTriggers);
    // The last four steps build on each other and on the rows above: foreign keys refer to the
    // primary keys, and the indexes use columns added earlier, such as GLN_SELLER from row 18 and
    // ID_CSIZES from row 16.
    special(26, addPrimaryKeys);
    special(27, addForeignKeys);
    special(28, addUniqueKeys);
    special(29, addLookupIndexes);
    return s;
}

// The constraint a "drop when present" step names, and its table.
QString dropConstraintSql(TUpgradeRun &r, const QString &name)
{
    // Called after constraintExists has confirmed the name, so a table is found. The table is
    // quoted, but the constraint goes in unquoted and must therefore have an upper-case name.
    const QString table = r.value(QStringLiteral("SELECT TRIM(RDB$RELATION_NAME) FROM "
                                                 "RDB$RELATION_CONSTRAINTS WHERE RDB$CONSTRAINT_NAME = ?"),
                                  {name})
                              .toString();
    return QStringLiteral("ALTER TABLE ") + q(table) + QStringLiteral(" DROP CONSTRAINT ") + name;
}

void runStep(TUpgradeRun &r, const TUpgradeStep &s)
{
    // A null pointer becomes a null QString, so steps that leave out the table or column need no
    // separate handling here.
    const QString table = QString::fromLatin1(s.table), column = QString::fromLatin1(s.column);
    switch (s.op) {
    case TOp::AddColumn:
        // Column steps call their procedure on every upgrade, without a test on this side. Only
        // the Sql steps further down have a condition that is evaluated here.
        r.call(QStringLiteral("ADD_COLUMN"), {table, column, QString::fromLatin1(s.text)});
        return;
    case TOp::DropColumn:
        r.call(QStringLiteral("DROP_COLUMN"), {table, column});
        return;
    case TOp::AlterColumn:
        r.call(QStringLiteral("ALTER_COLUMN"), {table, column, QString::fromLatin1(s.text)});
        return;
    case TOp::Special:
        s.special(r);
        return;
    case TOp::Sql:
        // The other kinds have returned by now; what follows the switch applies to Sql steps
        // alone. First the condition is checked against the current state of the database,
        // including what earlier steps have just committed.
        break;
    }
    const QString name = QString::fromLatin1(s.name);
    bool run = true;
    switch (s.when) {
    case TWhen::Always:
        break;
    case TWhen::ConstraintPresent:
        run = r.constraintExists(name);
        break;
    case TWhen::ConstraintAbsent:
        run = !r.constraintExists(name);
        break;
    case TWhen::TableAbsent:
        run = !r.tableExists(name);
        break;
    case TWhen::ColumnNotNull:
        run = r.columnNotNull(table, column);
        break;
    case TWhen::ColumnPresent:
        run = r.columnExists(table, column);
        break;
    }
    if (!run) return;
    // A drop step without text drops the constraint it names.
    r.exec(s.text ? QString::fromLatin1(s.text) : dropConstraintSql(r, name));
}

const std::vector<TUpgradeStep> &upgradeSteps()
{
    // Built on first use and shared by the runs for the local and the main database. The steps
    // hold no state of a run, so the same list can serve again.
    static const std::vector<TUpgradeStep> steps = buildSteps();
    return steps;
}

} // namespace

// --- TQVglobalDmod ----------------------------------------------------------------

void TQVglobalDmod::StartSchemaUpgrade()
{
    // A computer with DBaseMaster set upgrades without asking. On others the user chooses, and
    // Cancel deletes the UpdateDBase setting. After Ok the setting stays until an upgrade of the
    // main database completes, so an attempt that is broken off or fails leaves it in place.
    if (DBaseMaster) {
        WaitForSingleUserAndUpgrade();
        return;
    }
    const int r = MessageDlg(
        QStringLiteral(
            "Uw %1 database dient mogelijk\r\ngeupdate te worden. Deze computer heeft echter\r\n"
            "geen server-beheer rechten. Als de database reeds\r\nis geupdate door een andere netwerk "
            "installatie\r\nmet server-beheer rechten (zoals aangeraden),\r\ndan hoeft u niet te updaten "
            "(klik Cancel),\r\nwilt u toch updaten, klik dan op Ok")
            .arg(ApplicDisplayName()),
        TMsgDlgType::mtConfirmation, mbOK | mbCancel);
    if (r == mrOk)
        WaitForSingleUserAndUpgrade();
    else
        Settings().DeleteValue(QStringLiteral("UpdateDBase"));
}

void TQVglobalDmod::WaitForSingleUserAndUpgrade()
{
    // The check is repeated after every Ok, so the upgrade starts only once no other user is
    // found. Cancel returns before any change to the database.
    while (!SingleDBUser()) {
        const int r = MessageDlg(
            QStringLiteral(
                "De database kan niet worden geupdate want deze wordt gebruikt door een andere gebruiker."
                "\r\nSluit alle andere %1 programma's op het netwerk af en probeer daarna opnieuw (klik "
                "Ok),\r\nof annuleer de update en klik op Cancel.")
                .arg(ApplicDisplayName()),
            TMsgDlgType::mtError, mbOK | mbCancel);
        if (r != mrOk) return;
    }
    UpgradeAllConnections();
}

void TQVglobalDmod::UpgradeAllConnections()
{
    // The hold lasts until the end of this method and so covers both upgrades, including the case
    // where the second one throws.
    const TNetworkMonitorHold hold(*this);
    // When the main database is itself the local one, the separate run is skipped. Otherwise the
    // local copy goes first and its exceptions are swallowed, so that they cannot keep the main
    // database from being upgraded. Exceptions of the main run go to the caller.
    if (!QVdatabaseLocal()) {
        try {
            UpdateDatabaseSchema(LocalQVdatabase);
        } catch (const std::exception &) {
            // the local database file is a convenience only
        }
    }
    UpdateDatabaseSchema(QVdatabase);
}

// Returns true when the list was completed, even if there were warnings. It returns false when the
// file has no SETTINGS table or when an EQuivaneError ended the list, which has then been shown to
// the user. Other exceptions reach the caller, with the cursor restored and the progress window
// hidden on the way out.
bool TQVglobalDmod::UpdateDatabaseSchema(TFbConnection &connection)
{
    // The two databases are told apart by the address of the connection object, so the caller must
    // pass the member itself and not another object for the same file.
    const bool local = &connection == &LocalQVdatabase;
    const QString label = local ? QStringLiteral("locale database") : QStringLiteral("database");
    if (!connection.isConnected()) connection.attach(connection.params());
    TBusyCursor busy;
    ProgressBox->setWindowTitle(QStringLiteral("Updaten ") + label + QStringLiteral(" tabellen...."));
    ProgressBox->ProgressBar->setMaximum(100);
    ProgressBox->Init();
    ProgressBox->show();
    auto hide = qScopeGuard([this] { ProgressBox->hide(); });
    ProgressBox->SetProgress_or_Exit(10);
    // Many steps change SETTINGS, and a table still open on it could keep it in use and block the
    // change. Both are closed whichever database is being upgraded; only the one of this
    // connection is opened again below.
    for (TTable *t : {tbSettings, tbLocalSettings})
        if (t->Active()) t->Close();
    // The steps in their order, each committed by itself.
    QStringList warnings;
    TUpgradeRun run{connection, warnings};
    // Shared by the failing and the successful ending, so that warnings gathered before an error
    // are shown as well. Without warnings it does nothing.
    const auto showWarnings = [&] {
        if (!warnings.isEmpty())
            MessageDlg(QStringLiteral("Error UPD 1\r\nBij het updaten van de ") + label +
                           QStringLiteral(" staan gegevens een wijziging in de weg; er is niets gewijzigd of "
                                          "verwijderd:\r\n\r\n") +
                           warnings.join(QStringLiteral("\r\n")),
                       TMsgDlgType::mtWarning, mbOK);
    };
    const std::vector<TUpgradeStep> &steps = upgradeSteps();
    try {
        // A file without the program's tables is no Quivane database: nothing to
        // upgrade; opening it says why.
        if (!run.tableExists(QStringLiteral("SETTINGS"))) return false;
        // The steps move the bar evenly from 10 to 90: with 100 steps, the fiftieth brings it to
        // 10 + 80 * 50 / 100 = 50. The first step that throws ends the loop, since later steps may
        // depend on it; the steps before it stay committed.
        for (size_t i = 0; i < steps.size(); ++i) {
            runStep(run, steps[i]);
            ProgressBox->SetProgress_or_Exit(10 + 80.0 * double(i + 1) / double(steps.size()));
        }
    } catch (const EQuivaneError &e) {
        // The window is hidden before the messages appear rather than on leaving the method, and
        // the guard is dismissed so that it does not hide it a second time.
        hide.dismiss();
        ProgressBox->hide();
        showWarnings();
        MessageDlg(QStringLiteral("Fout bij updaten ") + label + QStringLiteral(". Melding:\r\n\r\n") +
                       e.message(),
                   TMsgDlgType::mtError, mbOK);
        return false;
    }
    // Each database's own settings row.
    TTable *settings = local ? tbLocalSettings : tbSettings;
    if (connection.isConnected()) {
        settings->Open();
        // An empty table first gets its one row, so that the edit below has a record to work on.
        if (settings->IsEmpty()) {
            settings->Append();
            settings->FieldByName(QStringLiteral("APPLICNAME"))->SetAsString(ApplicDisplayName());
            settings->FieldByName(QStringLiteral("BTWPERC"))->SetAsFloat(6);
            settings->Post();
        }
        settings->Edit();
        // A margin below 2 is replaced, so 1 becomes 28 while 2 stays. The percentages are filled
        // in only when empty, which keeps a rate of 0 that somebody entered on purpose.
        if (settings->FieldByName(QStringLiteral("EDALEVDATEMARGIN"))->AsInteger() < 2)
            settings->FieldByName(QStringLiteral("EDALEVDATEMARGIN"))->SetAsInteger(28);
        if (settings->FieldByName(QStringLiteral("BTWPERC"))->IsNull())
            settings->FieldByName(QStringLiteral("BTWPERC"))->SetAsFloat(6);
        if (settings->FieldByName(QStringLiteral("FUSTHUURBTWPERC"))->IsNull())
            settings->FieldByName(QStringLiteral("FUSTHUURBTWPERC"))->SetAsFloat(21);
        ProgressBox->SetProgress_or_Exit(90);
        // The version is written after all steps have run. A run that stopped earlier does not
        // reach this line, so the database keeps its previous version.
        settings->FieldByName(QStringLiteral("DBASEVERSION"))->SetAsString(ExeFileVersion);
        settings->Post();
    }
    hide.dismiss();
    ProgressBox->hide();
    showWarnings();
    // A completed upgrade of the main database.
    if (!local) Settings().DeleteValue(QStringLiteral("UpdateDBase"));
    return true;
}

// True means that the upgrade was carried out, not that every step succeeded: the result of
// UpdateDatabaseSchema is not passed on, as it has already reported its errors. False means the
// single-user check did not pass, and then the database has not been closed.
bool TQVglobalDmod::UpdateDbaseTables()
{
    if (!CheckSingleDBUser(QStringLiteral("Database tabellen updaten"))) return false;
    CloseDataBase(false);
    try {
        UpgradeAllConnections();
    } catch (...) {
        // The database opens again whatever happened; the error is the caller's.
        OpenTheDataBase();
        throw;
    }
    OpenTheDataBase();
    return true;
}

void TQVglobalDmod::UpgradeOnConnect()
{
    // When the check fails the method just returns, and the connecting continues with the schema
    // as it is.
    if (!CheckSingleDBUser(QStringLiteral("Database tabellen updaten"))) return;
    UpgradeAllConnections();
    // The opening goes on with the settings tables open.
    if (!tbSettings->Active() && QVdatabase.isConnected()) tbSettings->Open();
    // The upgrade closes both settings tables and opens one again only after a complete run, so a
    // failed or skipped run can leave them closed. The connection is tested because attaching the
    // local database may have failed without an error reaching this method.
    if (!tbLocalSettings->Active() && LocalQVdatabase.isConnected()) tbLocalSettings->Open();
}
