// The import of a generated product-code list (C201, 30,000 lines) and company-code list
// (C251, 15,000 lines), each timed against its baseline in the same run: one prepared UPDATE OR
// INSERT statement executed for the same rows in one transaction, on a database of its own.
// Usage: bench_codelists [C201 lines] [C251 lines]
#include "bench/BenchSupport.h"
#include "core/CodeListImport.h"
#include "core/QVglobalDmod.h"
#include "platform/dataset/Query.h"
#include "platform/fb/FbConnection.h"
#include "platform/fb/FbStatement.h"
#include "platform/fb/FbTransaction.h"
#include "trade/AflevDM.h"
#include "trade/CodeListRoutines.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <vector>

namespace {

// A field's value as a parameter: an empty one is NULL.
QVariant param(const QString &v)
{
    return v.isEmpty() ? QVariant() : QVariant(v);
}

// Errors pass straight through to ours, while standard output is held back and printed on failure.
// The one wait of at most ten minutes also covers a program that cannot start, because
// waitForFinished then returns false.
bool run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(program, args);
    if (!p.waitForFinished(600000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), p.readAllStandardOutput().constData());
        return false;
    }
    return true;
}

// An empty result means the script failed; the caller tests for that before it attaches.
QString makeDatabase(const QString &dir, const QString &name)
{
    if (!run(QStringLiteral(QUIVANE_SOURCE_DIR "/db/make_database.sh"), {dir, name})) return {};
    return dir + u'/' + name;
}

void writeLines(const QString &path, const QStringList &lines)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return;
    f.write(lines.join(u'\n').toUtf8());
}

} // namespace

// Builds both lists once, each as text lines for the import and as parameter rows for the
// baseline, so the two sides store the same data. Every run then times the baseline on one new
// database and the import on another.
int main(int argc, char **argv)
{
    QTemporaryDir tmp;
    // Set before QApplication is made, so that settings and state go to the temporary folder and
    // not to those of the user.
    qputenv("HOME", QFile::encodeName(tmp.filePath("home")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(tmp.filePath("home/.config")));
    qputenv("XDG_STATE_HOME", QFile::encodeName(tmp.filePath("home/.local/state")));
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int products = argc > 1 ? std::atoi(argv[1]) : 30000;
    const int companies = argc > 2 ? std::atoi(argv[2]) : 15000;

    // The lists and the baseline's statements.
    QStringList c201, c251;
    // Each row lists its values in the order of the question marks in the baseline statement for
    // that list; a change to one needs the same change in the other.
    std::vector<QVariantList> rows201, rows251;
    const char *genera[] = {"Tulipa", "Narcissus", "Crocus", "Allium", "Hyacinthus", "Iris"};
    // For i = 100 the name is "Hyacinthus (Soort 3) 'Cultivar 100'" (100 mod 6 is 4, 100 mod 97 is
    // 3) and the line reads 201;100100;1;that name;K100;2;100. Codes and names differ for every i,
    // while short names repeat after 1000.
    for (int i = 0; i < products; ++i) {
        const QString name = QStringLiteral("%1 (Soort %2) 'Cultivar %3'")
                                 .arg(QLatin1String(genera[i % 6]))
                                 .arg(i % 97)
                                 .arg(i);
        c201 << QStringLiteral("201;%1;1;%2;K%3;2;%4").arg(100000 + i).arg(name).arg(i % 1000).arg(i);
        QString g, so, cu;
        // The parts come from the program's own routine, and before any clock starts, so the
        // baseline does not pay for the splitting.
        SplitProductName(name, g, so, cu);
        rows201.push_back({100000 + i, name, QStringLiteral("K%1").arg(i % 1000), QString::number(i),
                           param(g), param(so), param(cu)});
    }
    for (int i = 0; i < companies; ++i) {
        // Thirteen digits do not fit in 32 bits, hence the 64-bit type.
        const qint64 ean = 8710000000000 + i;
        // The position in this array is the field number in the file. The row below picks 1, 2, 6,
        // 7 and 11 to 19 from it; the fields left empty hold the place of the others.
        const QString f[20] = {QStringLiteral("251"),
                               QString::number(ean),
                               QStringLiteral("Kweker %1").arg(i),
                               {},
                               {},
                               {},
                               QString::number(i % 4),
                               QStringLiteral("K"),
                               {},
                               {},
                               {},
                               QString::number(1000 + i),
                               QString::number(30000000 + i),
                               QStringLiteral("Kweker %1 BV").arg(i),
                               QStringLiteral("Dorpsstraat"),
                               QString::number(i % 300),
                               QStringLiteral("a"),
                               QStringLiteral("2160AB"),
                               QStringLiteral("Lisse"),
                               QStringLiteral("NL")};
        QStringList line(std::begin(f), std::end(f));
        c251 << line.join(u';');
        rows251.push_back({ean, f[2], f[6].toInt(), param(f[7]), f[11].toLongLong(), param(f[12]),
                           param(f[13]), param(f[14]), param(f[15]), param(f[16]), param(f[17]), param(f[18]),
                           param(f[19])});
    }
    writeLines(tmp.filePath("C201.txt"), c201);
    writeLines(tmp.filePath("C251.txt"), c251);

    // Three runs (CODELISTS_BENCH_RUNS more), each on fresh databases: every figure is their median.
    const int runs = std::max(3, qEnvironmentVariableIntValue("CODELISTS_BENCH_RUNS"));
    std::vector<double> mineRuns[2], baseRuns[2];
    for (int runNr = 0; runNr < runs; ++runNr) {
        // A database for each side, so that neither finds rows the other has written and updates
        // them where it should insert.
        const QString ours = makeDatabase(tmp.path(), QStringLiteral("OURS%1.FDB").arg(runNr));
        const QString theirs = makeDatabase(tmp.path(), QStringLiteral("BASELINE%1.FDB").arg(runNr));
        if (ours.isEmpty() || theirs.isEmpty()) return 1;

        // Baselines: each list's rows through one prepared statement in one transaction.
        QElapsedTimer t;
        double base[2] = {0, 0};
        {
            // MATCHING names the code column, so a code that is already there is updated instead
            // of inserted. The first statement takes 7 parameters, as its fixed values stand in
            // the text; the second takes 13.
            const QString statements[2] = {
                QStringLiteral(
                    "UPDATE OR INSERT INTO PRODUCTCODES (PRODUCTCODE, APPLICATION_ID, PRODUCTNAAM, "
                    "SHORTNAME, REGISTRATOR_ID, PLANT_REG_NUMBER, COMP_INDICATOR, GESLACHT, SOORT, "
                    "CULTIVAR) VALUES (?, 1, ?, ?, 2, ?, NULL, ?, ?, ?) MATCHING (PRODUCTCODE)"),
                QStringLiteral(
                    "UPDATE OR INSERT INTO EANCOMNRS (EAN, COMPANY_NAME, LEVEL_CODE, ROLE_CODE, ORGCODE, "
                    "KVK, LEGAL_NAME, STREET_NAME, STREET_NUMBER, STREET_NUMBER_SUFFIX, POSTCODE, "
                    "CITY_NAME, COUNTRY_CODE) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) MATCHING "
                    "(EAN)")};
            const std::vector<QVariantList> *rows[2] = {&rows201, &rows251};
            TFbConnectParams params;
            params.database = theirs;
            TFbConnection conn;
            conn.attach(params);
            for (int i = 0; i < 2; ++i) {
                // Starting the transaction, preparing and committing all count in the baseline's
                // time; attaching and detaching do not.
                t.start();
                TFbTransaction tr(conn);
                tr.start();
                TFbStatement st(conn);
                st.prepare(tr, statements[i], false);
                // The statement is prepared once, so each row costs no more than setting its
                // parameters and one execution.
                for (const QVariantList &row : *rows[i]) {
                    for (int c = 0; c < row.size(); ++c)
                        st.setParam(c, row[c]);
                    st.execute(tr);
                }
                tr.commit();
                base[i] = t.nsecsElapsed() / 1e6;
            }
            conn.detach();
        }

        // Ours, with the progress dialog the program shows.
        TQVglobalDmod dm(nullptr, false);
        // The global points to an object that lives for one run; it is cleared below, before that
        // object is destroyed.
        QVglobalDmod = &dm;
        TFbConnectParams params;
        params.database = ours;
        TFbConnection conn;
        conn.attach(params);
        double mine[2] = {0, 0};
        int results[2] = {-1, -1};
        {
            // The inner block destroys this module before the connection it uses is detached.
            TAflevDMod trade(conn, TAflevDModLinks{});
            QString info;
            t.start();
            results[0] = trade.ImportQuivaneProductcodelist(tmp.filePath("C201.txt"),
                                                            QStringLiteral("LASTUPDATE_PRODUCTCODES"), info,
                                                            false, true, TDateTime::now());
            mine[0] = t.nsecsElapsed() / 1e6;

            // The company list goes straight to the general importer, which is told the table, the
            // key and the columns. The data set belongs to trade, so trade has to outlive the
            // call.
            TCodeListImportArgs a;
            a.AFileName = tmp.filePath("C251.txt");
            a.LastUpdateDateField = QStringLiteral("LASTUPDATE_EANCOMCODES");
            a.AlwaysUpdate = true;
            a.CodeListDateTime = TDateTime::now();
            a.CodeListName = QStringLiteral("EDIbulb bedrijfscodes");
            a.KeyFieldName = QStringLiteral("EAN");
            a.TableName = QStringLiteral("EANCOMNRS");
            a.ADataSet = trade.qryEANcom;
            a.CodeListID = 251;
            a.Columns = {QStringLiteral("EAN"),           QStringLiteral("COMPANY_NAME"),
                         QStringLiteral("LEVEL_CODE"),    QStringLiteral("ROLE_CODE"),
                         QStringLiteral("ORGCODE"),       QStringLiteral("KVK"),
                         QStringLiteral("LEGAL_NAME"),    QStringLiteral("STREET_NAME"),
                         QStringLiteral("STREET_NUMBER"), QStringLiteral("STREET_NUMBER_SUFFIX"),
                         QStringLiteral("POSTCODE"),      QStringLiteral("CITY_NAME"),
                         QStringLiteral("COUNTRY_CODE")};
            // The leading 0 is the field with the list number 251, which has no name in Columns.
            // The other 13 follow the order of Columns: EAN is field 1, LEVEL_CODE field 6 and
            // COUNTRY_CODE field 19.
            a.FileColumns = {0, 1, 2, 6, 7, 11, 12, 13, 14, 15, 16, 17, 18, 19};
            t.start();
            results[1] = ImportCodeListFile(a, info);
            mine[1] = t.nsecsElapsed() / 1e6;
        }
        conn.detach();
        QVglobalDmod = nullptr;
        // One import that did not complete ends the benchmark, so the medians hold no times of
        // broken-off imports.
        if (results[0] != cliCompleted || results[1] != cliCompleted) {
            std::fprintf(stderr, "import failed: %d %d\n", results[0], results[1]);
            return 1;
        }
        for (int i = 0; i < 2; ++i) {
            mineRuns[i].push_back(mine[i]);
            baseRuns[i].push_back(base[i]);
        }
        // The databases of a finished run are deleted at once, so disk use does not grow with the
        // number of runs.
        QFile::remove(ours);
        QFile::remove(theirs);
    }
    const char *names[2] = {"C201 product codes", "C251 company codes"};
    const int counts[2] = {products, companies};
    for (int i = 0; i < 2; ++i) {
        // The ratio is taken between the two medians, not as the median of each run's ratio.
        // Imports of 300, 250 and 280 ms against baselines of 190, 200 and 210 ms give 280 / 200,
        // printed as 1.40.
        const double m = bench::median(mineRuns[i]), b = bench::median(baseRuns[i]);
        std::printf("%-20s %6d lines: import %8.0f ms, one prepared statement %8.0f ms, ratio %.2f"
                    " (goal <= 1.5; median of %d runs)\n",
                    names[i], counts[i], m, b, m / b, runs);
    }
    return 0;
}
