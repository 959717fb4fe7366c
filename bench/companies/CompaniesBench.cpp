// The company codes window on 20,000 codes: opened on a GLN near the end (with the active
// filter off, and on with an inactive code, so the filter is dropped and the code located
// again), then a search for the name on the last row. Baseline: isql-fb fetching the window's
// rows from the same database in the same run. Prints each median and the ratio.
//
//   bench_companies [codes]      (default 20000)

#include "bench/BenchDatabase.h"
#include "components/PXReg.h"
#include "core/QVglobal.h"
#include "platform/dataset/Query.h"
#include "platform/fb/FbConnection.h"
#include "platform/grid/GridView.h"
#include "trade/KoperNummersUnit.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

using bench::isqlFetch;
using bench::median;
using bench::ms;

namespace {

const QString kWindowSql =
    QStringLiteral("SELECT E.*, ULC.LAND, ULCLEV.LAND AS LEVLAND FROM EANCOMNRS E\n"
                   "LEFT JOIN UBDLANDCODES ULC ON (ULC.UDBCODE=E.COUNTRY_CODE)\n"
                   "LEFT JOIN UBDLANDCODES ULCLEV ON (ULCLEV.UDBCODE=E.COUNTRY_CODE_LEV)\n"
                   "ORDER BY E.COMPANY_NAME, E.EAN");

constexpr qint64 kFirstGln = 8700000000000;
const QString kLastName = QStringLiteral("Zwanenburg laatste BV");

// Every tenth code inactive; about half with an address; the last by name is kLastName.
QString seededDatabase(int codes)
{
    const QString sql =
        QStringLiteral(
            "SET TERM ^ ;\n"
            "INSERT INTO UBDLANDCODES (UDBCODE, LAND) VALUES ('NL', 'Nederland')^\n"
            "EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN\n"
            "  WHILE (I < %1) DO BEGIN\n"
            "    INSERT INTO EANCOMNRS (EAN, COMPANY_NAME, ROLE_CODE, ACTIVE, CITY_NAME, COUNTRY_CODE,\n"
            "      STREET_NAME, STREET_NUMBER, POSTCODE, EMAIL)\n"
            "    VALUES (%2 + :I, 'Bedrijf ' || LPAD(:I, 5, '0') || ' BV', 'B',\n"
            "      IIF(MOD(:I, 10) = 0, 0, 1), IIF(MOD(:I, 2) = 0, 'Lisse', NULL), 'NL',\n"
            "      'Dorpsstraat', :I, '2161 AB', IIF(MOD(:I, 3) = 0, 'info@bedrijf' || :I || '.nl', NULL));\n"
            "    I = I + 1;\n"
            "  END\n"
            "  INSERT INTO EANCOMNRS (EAN, COMPANY_NAME, ROLE_CODE, ACTIVE) VALUES (%2 + %1, '%3', 'S', 1);\n"
            "END^\n"
            "SET TERM ; ^\n"
            "COMMIT;\n")
            .arg(codes)
            .arg(kFirstGln)
            .arg(kLastName);
    return bench::benchDatabase(QStringLiteral("companies-%1.fdb").arg(codes),
                                QStringLiteral("seeding %1 company codes...").arg(codes),
                                [&sql](const QString &file) { return bench::isqlScript(file, sql); });
}

// Opens the window on the GLN and searches the last name; milliseconds, -1 when it went wrong.
double openAndSearch(TFbConnection &conn, TPXRegistry &reg, bool activeOnly, qint64 gotoEAN)
{
    reg.WriteBool(QStringLiteral("ActiveEANcomOnly"), activeOnly);
    QElapsedTimer t;
    t.start();
    double result = -1;
    {
        TKoperNummersForm form(conn, nullptr, nullptr, &reg);
        form.GotoEAN = gotoEAN;
        form.show();
        QApplication::processEvents();
        const bool located = form.qryEANcomEAN->AsLargeInt() == gotoEAN;
        form.ZoekEdit->setText(kLastName);
        const bool found =
            form.Search() && form.EANnrscxGrid->focusedRow() == form.EANnrscxGrid->rows().last();
        result = located && found ? ms(t) : -1;
        form.reject();
    }
    return result;
}

} // namespace

int main(int argc, char **argv)
{
    const int codes = argc >= 2 ? QByteArray(argv[1]).toInt() : 20000;
    QTemporaryDir home;
    bench::usePrivateHome(home);
    QApplication app(argc, argv);

    const QString db = seededDatabase(codes);
    TFbConnection conn;
    const QString isqlDb = bench::attachWithIsqlCopy(conn, home, db);
    if (isqlDb.isEmpty()) return 1;
    TPXRegistry reg;
    reg.Company = MakerName;
    reg.ApplicName = QStringLiteral("Quivane");
    reg.Version = SettingsVersion;

    // Near the end: an active code, and an inactive one (every tenth).
    const qint64 active = kFirstGln + codes - 9, inactive = kFirstGln + codes - 10;
    struct Scenario
    {
        const char *name;
        bool activeOnly;
        qint64 gln;
        std::vector<double> ours, isql;
    };
    Scenario scenarios[] = {{"filter off", false, active, {}, {}},
                            {"filter on, inactive code", true, inactive, {}, {}}};
    const int reps = 5;
    // One round to warm the caches of both.
    openAndSearch(conn, reg, false, active);
    isqlFetch(isqlDb, {kWindowSql}, codes);
    for (int i = 0; i < reps; ++i)
        for (Scenario &sc : scenarios) {
            const double ours = openAndSearch(conn, reg, sc.activeOnly, sc.gln);
            const double base = isqlFetch(isqlDb, {kWindowSql}, codes);
            if (ours < 0 || base < 0) {
                std::fprintf(stderr, "%s: run %d went wrong (ours %.1f, isql %.1f)\n", sc.name, i, ours,
                             base);
                return 1;
            }
            sc.ours.push_back(ours);
            sc.isql.push_back(base);
        }
    std::printf("company codes window, %d codes, median of %d runs\n", codes, reps);
    for (const Scenario &sc : scenarios) {
        const double o = median(sc.ours), b = median(sc.isql);
        std::printf("  %-26s window open + locate + search %8.1f ms | isql-fb fetch %8.1f ms | ratio %.2fx "
                    "(goal <= 2x)\n",
                    sc.name, o, b, o / b);
    }
    conn.detach();
    return 0;
}
