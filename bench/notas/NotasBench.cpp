// The note overview on 20,000 notes with 3 delivered lots each (60,000) and 2 or 3 package
// lines per lot (150,000): the window opened, the last note focused and expanded with its last
// lot's lines. Baseline: isql-fb fetching what the overview reads (every note, the expanded note's
// delivered lots and its lot's package lines) from the same database in the same run. Prints each
// median and the ratio.
//
//   bench_notas [notes]      (default 20000)

#include "bench/BenchSupport.h"
#include "components/PXReg.h"
#include "core/QVglobal.h"
#include "platform/dataset/Query.h"
#include "platform/fb/FbConnection.h"
#include "platform/grid/GridView.h"
#include "trade/NotasUnit.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

using bench::median;
using bench::ms;
using bench::run;

namespace {

// Two lists; 2,000 letters of 10 lots; note N delivers lots of letter N mod 2000, three
// delivered lots with 3, 2 and 3 lines (or 2, 3, 2 for odd notes).
QString seededDatabase(int notes)
{
    const QString dir = QStringLiteral(QUIVANE_BINARY_DIR "/bench-data");
    const QString name = QStringLiteral("notas-%1.fdb").arg(notes);
    const QString path = dir + QLatin1Char('/') + name;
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
            "SET TERM ; ^\n"
            "COMMIT;\n")
            .arg(notes);
    if (!run(QStringLiteral("isql-fb"), {"-q", "-b", "-ch", "UTF8", dir + QLatin1Char('/') + tmp}, sql))
        return {};
    QFile::rename(dir + QLatin1Char('/') + tmp, path);
    return path;
}

// Shows the overview, expands the last note and its last lot; milliseconds, -1 when it went wrong.
double openAndExpand(TNotasForm &form, int notes)
{
    QElapsedTimer t;
    t.start();
    form.show();
    QApplication::processEvents();
    TGridView *grid = form.NotascxGrid;
    const QList<int> rows = grid->rows();
    bool ok = rows.size() == notes;
    const int last = ok ? rows.last() : -1;
    ok = ok && grid->setFocusedRow(last) && grid->expandDetail(last);
    TGridView *lots = ok ? grid->detailView(last) : nullptr;
    ok = lots && lots->rowCount() == 3 && lots->expandDetail(lots->rows().last());
    TGridView *lines = ok ? lots->detailView(lots->rows().last()) : nullptr;
    ok = lines && lines->rowCount() >= 2;
    QApplication::processEvents();
    const double elapsed = ms(t);
    form.reject();
    QApplication::processEvents();
    return ok ? elapsed : -1;
}

double isqlFetch(const QString &db, const QStringList &statements, int expectedLines)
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

} // namespace

int main(int argc, char **argv)
{
    const int notes = argc >= 2 ? QByteArray(argv[1]).toInt() : 20000;
    QTemporaryDir home;
    bench::usePrivateHome(home);
    QApplication app(argc, argv);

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
    double made = 0;
    {
        QElapsedTimer t;
        t.start();
        TNotasForm form(conn);
        made = ms(t);
        // What the window reads: every note, then the lots of the note expanded and the lines of
        // its lot (the statements' :ID as the note's and the lot's own).
        const QString note = QStringLiteral("(SELECT MAX(ID) FROM LEVNOTAS)");
        const QString lot =
            QStringLiteral("(SELECT MAX(ID) FROM LEVPARTIJEN WHERE ID_LEVNOTAS = %1)").arg(note);
        const QStringList statements = {
            form.LevNotasFDQuery->SQL(),
            QString(form.LevPartijenFDQuery->SQL()).replace(QStringLiteral(":ID"), note),
            QString(form.LevPartijRegelsFDQuery->SQL()).replace(QStringLiteral(":ID"), lot)};
        const int lines = notes + 3 + 2;
        // One round to warm the caches of both.
        openAndExpand(form, notes);
        isqlFetch(isqlDb, statements, lines);
        for (int i = 0; i < reps; ++i) {
            const double o = openAndExpand(form, notes);
            const double b = isqlFetch(isqlDb, statements, lines);
            if (o < 0 || b < 0) {
                std::fprintf(stderr, "run %d went wrong (ours %.1f, isql %.1f)\n", i, o, b);
                return 1;
            }
            ours.push_back(o);
            base.push_back(b);
        }
    }
    const double o = median(ours), b = median(base);
    std::printf("note overview, %d notes, %d delivered lots, %d package lines, median of %d runs\n", notes,
                notes * 3, notes * 15 / 2, reps);
    std::printf("  window made once %8.1f ms\n", made);
    std::printf(
        "  open + expand last note and lot %8.1f ms | isql-fb three statements %8.1f ms | ratio %.2fx "
        "(goal <= 2x)\n",
        o, b, o / b);
    conn.detach();
    return 0;
}
