// The financial overview's refresh on 20,000 notes with "Alle lijsten": every note with its totals
// copied into the memory table as its payment lines, filtered and shown in the grouped grid.
// Baseline: isql-fb fetching the rows of the same notes statement from the same database in the
// same run. Prints each median and the ratio. The notes are those of bench_notas, with payment dates.
//
//   bench_finrep [notes]      (default 20000)

#include "bench/BenchSupport.h"
#include "core/QVglobal.h"
#include "platform/dataset/MemTable.h"
#include "platform/fb/FbConnection.h"
#include "trade/FinRepRangeRules.h"
#include "trade/FinRepRangeUnit.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <vector>

using bench::median;
using bench::ms;
using bench::run;

namespace {

// As bench_notas: two lists; 2,000 letters of 10 lots; note N delivers lots of letter N mod 2000, three
// delivered lots with 3, 2 and 3 lines (or 2, 3, 2 for odd notes).
QString seededDatabase(int notes)
{
    const QString dir = QStringLiteral(QUIVANE_BINARY_DIR "/bench-data");
    const QString name = QStringLiteral("finrep-%1.fdb").arg(notes);
    QString path = dir + QLatin1Char('/') + name;
    if (QFile::exists(path)) return path;
    QDir().mkpath(dir);
    const QString tmp = QStringLiteral("making-") + name;
    QFile::remove(dir + QLatin1Char('/') + tmp);
    std::printf("seeding %d notes...\n", notes);
    std::fflush(stdout);
    if (!run(QStringLiteral(QUIVANE_SOURCE_DIR "/db/make_database.sh"), {dir, tmp})) return {};
    const QString sql =
        QStringLiteral(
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
            "    VALUES (:I, IIF(:I <= 1000, 101, 102), 'KB' || :I, MOD(:I, 2), 8700000000000 + MOD(:I, 50) "
            "+ 1,\n"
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
            "    VALUES (:I, IIF(:K <= 1000, 101, 102), 'N' || :I, MOD(:K, 2), 8700000000000 + MOD(:K, 50) + "
            "1, 0,\n"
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
            "END^\n"
            // Payment dates: a quarter of the notes on 15 September (down payment and rest by their
            // payment condition), the others 30 days after delivery.
            "UPDATE LEVNOTAS SET VALUTADATE = IIF(MOD(ID, 4) = 0, DATE '2024-09-15', DATEADD(30 DAY TO "
            "LEVDATE))^\n"
            "SET TERM ; ^\n"
            "COMMIT;\n")
            .arg(notes);
    if (!run(QStringLiteral("isql-fb"), {"-q", "-b", "-ch", "UTF8", dir + QLatin1Char('/') + tmp}, sql))
        return {};
    QFile::rename(dir + QLatin1Char('/') + tmp, path);
    return path;
}

double isqlFetch(const QString &db, const QString &statement, int expectedLines)
{
    QElapsedTimer t;
    t.start();
    QByteArray out;
    if (!run(QStringLiteral("isql-fb"), {"-q", "-ch", "UTF8", db},
             QStringLiteral("SET HEADING OFF;\n") + statement + QStringLiteral(";\n"), &out))
        return -1;
    const double elapsed = ms(t);
    return out.count('\n') >= expectedLines ? elapsed : -1;
}

} // namespace

int main(int argc, char **argv)
{
    const int notes = argc >= 2 ? QByteArray(argv[1]).toInt() : 20000;
    QTemporaryDir home;
    bench::usePrivateHome(home);
    QApplication app(argc, argv);
    InitQVglobal(SystemBaseFolders());

    const QString db = seededDatabase(notes);
    if (db.isEmpty()) {
        std::fprintf(stderr, "could not make the database\n");
        return 1;
    }
    // The embedded engine of this process holds its file: isql-fb reads the same rows from a copy.
    const QString isqlDb = home.path() + QStringLiteral("/isql-copy.fdb");
    if (!QFile::copy(db, isqlDb)) {
        std::fprintf(stderr, "could not copy the database\n");
        return 1;
    }
    TFbConnection conn;
    TFbConnectParams params;
    params.database = db;
    conn.attach(params);

    const int reps = 5;
    std::vector<double> ours, base;
    {
        TFinRepRangeForm form(conn, nullptr);
        form.findChild<QCheckBox *>(QStringLiteral("AlleenGeselecteerdeLijstCBox"))->setChecked(false);
        form.show();
        QApplication::processEvents();
        // Every payment date of the seeded notes (showing set the period around today).
        form.SetPeriod(QDate(1900, 1, 1), QDate(2100, 1, 1));
        const QString statement = TFinRepRangeRules::SchedNotasSQL(false);
        const auto refresh = [&form, notes] {
            QElapsedTimer t;
            t.start();
            form.Refresh();
            QApplication::processEvents();
            const double elapsed = ms(t);
            const int lines = form.FinReportNotasFDmemTable->RecordCount();
            if (lines < notes / 2) std::fprintf(stderr, "%d lines shown\n", lines);
            return lines >= notes / 2 ? elapsed : -1;
        };
        refresh();
        isqlFetch(isqlDb, statement, notes);
        for (int i = 0; i < reps; ++i) {
            const double o = refresh();
            const double b = isqlFetch(isqlDb, statement, notes);
            if (o < 0 || b < 0) {
                std::fprintf(stderr, "run %d went wrong (ours %.1f, isql %.1f)\n", i, o, b);
                return 1;
            }
            ours.push_back(o);
            base.push_back(b);
        }
        form.reject();
    }
    const double o = median(ours), b = median(base);
    std::printf("financial overview, %d notes, all lists, median of %d runs\n", notes, reps);
    std::printf("  refresh %8.1f ms | isql-fb the notes statement %8.1f ms | ratio %.2fx (goal <= 2x)\n", o,
                b, o / b);
    conn.detach();
    return 0;
}
