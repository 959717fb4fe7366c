// The seeded databases of the benchmarks, made once in the build's bench-data folder where they
// are shared, and isql-fb as the baseline that reads the same rows from a copy.
#pragma once

#include "bench/BenchSupport.h"
#include "platform/fb/FbConnection.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>

namespace bench {

// Runs the script through isql-fb on the database file, stopping at the first error.
inline bool isqlScript(const QString &file, const QString &sql)
{
    return run(
        QStringLiteral("isql-fb"),
        {QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("-ch"), QStringLiteral("UTF8"), file},
        sql);
}

// Milliseconds isql-fb takes to fetch the rows of the statements; -1 when it failed or printed
// fewer than expectedLines lines.
inline double isqlFetch(const QString &db, const QStringList &statements, int expectedLines)
{
    QString script = QStringLiteral("SET HEADING OFF;\n");
    for (const QString &s : statements)
        script += s + QStringLiteral(";\n");
    QElapsedTimer t;
    t.start();
    QByteArray out;
    if (!run(QStringLiteral("isql-fb"), {"-q", "-ch", "UTF8", db}, script, &out)) return -1;
    const double elapsed = ms(t);
    return out.count('\n') >= expectedLines ? elapsed : -1;
}

// The embedded engine of this process holds the file of db: isql-fb reads the same rows from a
// copy in home. Empty, told, when db is empty (it could not be made) or cannot be copied.
inline QString isqlCopy(const QTemporaryDir &home, const QString &db)
{
    if (db.isEmpty()) {
        std::fprintf(stderr, "could not make the database\n");
        return {};
    }
    const QString copy = home.path() + QStringLiteral("/isql-copy.fdb");
    if (!QFile::copy(db, copy)) {
        std::fprintf(stderr, "could not copy the database\n");
        return {};
    }
    return copy;
}

// Attaches conn to the seeded database db and gives the copy of it that isql-fb reads (isqlCopy);
// empty, conn left alone, when there is no copy.
inline QString attachWithIsqlCopy(TFbConnection &conn, const QTemporaryDir &home, const QString &db)
{
    const QString copy = isqlCopy(home, db);
    if (copy.isEmpty()) return {};
    TFbConnectParams params;
    params.database = db;
    conn.attach(params);
    return copy;
}

// Two lists; 50 buyers and product codes; 2,000 letters of 10 lots; note N delivers lots of letter N
// mod 2000, three delivered lots with 3, 2 and 3 package lines (or 2, 3, 2 for odd notes). The
// statements of more (ending in '^') run after the notes are made.
inline QString notesSeedSql(int notes, const QString &more = {})
{
    return QStringLiteral(
               "SET TERM ^ ;\n"
               "INSERT INTO QUIVANEMASTER (ID, SCHEDULE, OOGSTJAAR) VALUES (101, 'Seizoen 2024', 2024)^\n"
               "INSERT INTO QUIVANEMASTER (ID, SCHEDULE, OOGSTJAAR) VALUES (102, 'Seizoen 2025', 2025)^\n"
               "INSERT INTO FUSTCODES (FUSTCODE, FUSTOMSCHR, ACTIVE) VALUES (1, 'Kist', 1)^\n"
               "INSERT INTO FUSTCODES (FUSTCODE, FUSTOMSCHR, ACTIVE) VALUES (2, 'Doos', 1)^\n"
               "INSERT INTO UNITCODES (UNITCODE, UNITOMSCHR, ACTIVE) VALUES (1, 'Stuks', 1)^\n"
               "INSERT INTO UNITCODES (UNITCODE, UNITOMSCHR, ACTIVE) VALUES (18, 'per 1000', 1)^\n"
               "EXECUTE BLOCK AS DECLARE I INTEGER = 1; DECLARE J INTEGER; DECLARE LP BIGINT = 1;\n"
               "  DECLARE R BIGINT = 1; DECLARE K INTEGER; DECLARE L INTEGER; BEGIN\n"
               "  WHILE (I <= 50) DO BEGIN\n"
               "    INSERT INTO EANCOMNRS (EAN, COMPANY_NAME, ROLE_CODE, ACTIVE, VATNR)\n"
               "    VALUES (8700000000000 + :I, 'Koper ' || :I, 'B', 1, IIF(MOD(:I, 2) = 0, 'NL' || :I, "
               "NULL));\n"
               "    INSERT INTO PRODUCTCODES (PRODUCTCODE, PRODUCTNAAM, CULTIVAR, GESLACHT, ACTIVE)\n"
               "    VALUES (1000 + :I, 'Tulipa ' || :I, 'Cultivar ' || :I, 'Tulipa', 1);\n"
               "    I = I + 1;\n"
               "  END\n"
               "  I = 1;\n"
               "  WHILE (I <= 2000) DO BEGIN\n"
               "    INSERT INTO KBRIEVEN (ID, ID_QVMASTER, KOOPBRIEFNR, TRANSACTIONTYPE, BUYER, SELLER,\n"
               "      PROVISIEPERCSELL, PROVISIEPERCBUY)\n"
               "    VALUES (:I, IIF(:I <= 1000, 101, 102), 'KB' || :I, MOD(:I, 2), 8700000000000 + MOD(:I, "
               "50) + 1,\n"
               "      8700000000001, 2, 1);\n"
               "    J = 1;\n"
               "    WHILE (J <= 10) DO BEGIN\n"
               "      INSERT INTO KBPARTIJEN (ID, ID_KOOPBRIEF, KBPARTIJNR, QTYVERKOCHT, SELLUNITPRICE,\n"
               "        PRICEUNITCODE, SELLUNITCODE, QTYUNIT, PRODUCTCODE)\n"
               "      VALUES (:I * 10 + :J, :I, :J, 10000, 250, 18, 1, 1, 1000 + MOD(:J, 50) + 1);\n"
               "      J = J + 1;\n"
               "    END\n"
               "    I = I + 1;\n"
               "  END\n"
               "  I = 1;\n"
               "  WHILE (I <= %1) DO BEGIN\n"
               "    K = MOD(:I, 2000) + 1;\n"
               "    INSERT INTO LEVNOTAS (ID, ID_QVMASTER, NOTANR, TRANSACTIONTYPE, BUYER, AGENT, SELLER,\n"
               "      LEVDATE, PAYCONDINDEX, VOORSCHOTPERC, BTWPERC_LAAG, BTWPERC_HOOG, ARBEIDSKOSTEN)\n"
               "    VALUES (:I, IIF(:K <= 1000, 101, 102), 'N' || :I, MOD(:K, 2), 8700000000000 + MOD(:K, "
               "50) "
               "+ 1, 0,\n"
               "      8700000000001, DATEADD(MOD(:I, 300) DAY TO DATE '2024-01-01'), MOD(:I, 8), 40, 9, 21, "
               "5);\n"
               "    J = 1;\n"
               "    WHILE (J <= 3) DO BEGIN\n"
               "      INSERT INTO LEVPARTIJEN (ID, ID_KBPARTIJEN, ID_LEVNOTAS, PARTIJNR, QTYUITVAL, "
               "QTYUITVALZUUR)\n"
               "      VALUES (:LP, :K * 10 + MOD(:I + :J, 10) + 1, :I, :J, MOD(:LP, 7), MOD(:LP, 3));\n"
               "      L = 1;\n"
               "      WHILE (L <= 2 + MOD(:I + :J, 2)) DO BEGIN\n"
               "        INSERT INTO LEVPARTIJREGELS (ID, ID_LEVPARTIJEN, REGELNR, FUSTCODE, FUSTCOUNT, "
               "QTYPERFUST,\n"
               "          FUSTPRIJS)\n"
               "        VALUES (:R, :LP, :L, MOD(:L, 2) + 1, 10 + :L, 250, 1.25);\n"
               "        R = R + 1;\n"
               "        L = L + 1;\n"
               "      END\n"
               "      LP = LP + 1;\n"
               "      J = J + 1;\n"
               "    END\n"
               "    I = I + 1;\n"
               "  END\n"
               "END^\n")
               .arg(notes) +
           more + QStringLiteral("SET TERM ; ^\nCOMMIT;\n");
}

#if defined(QUIVANE_SOURCE_DIR) && defined(QUIVANE_BINARY_DIR)
// The database `name` in the build's bench-data folder, made when it is not there: a fresh schema
// under a temporary name that seed fills (given the file; false when it failed), renamed when
// done. announce is printed first; timed prints how long the making took. Empty when it could
// not be made.
inline QString benchDatabase(const QString &name, const QString &announce,
                             const std::function<bool(const QString &file)> &seed, bool timed = false)
{
    const QString dir = QStringLiteral(QUIVANE_BINARY_DIR "/bench-data");
    const QString path = dir + QLatin1Char('/') + name;
    if (QFile::exists(path)) return path;
    QDir().mkpath(dir);
    const QString tmp = QStringLiteral("making-") + name;
    QFile::remove(dir + QLatin1Char('/') + tmp);
    std::printf("%s\n", qPrintable(announce));
    std::fflush(stdout);
    QElapsedTimer t;
    t.start();
    if (!run(QStringLiteral(QUIVANE_SOURCE_DIR "/db/make_database.sh"), {dir, tmp})) return {};
    if (!seed(dir + QLatin1Char('/') + tmp)) return {};
    QFile::rename(dir + QLatin1Char('/') + tmp, path);
    if (timed) std::printf("seeded in %.1f s\n", ms(t) / 1000);
    return path;
}
#endif

} // namespace bench
