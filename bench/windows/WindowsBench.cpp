// The windows a trader opens per letter, on the seeded seasons of bench_season (1,000, 10,000 and
// 50,000 letters; the same cached databases). The program runs in a child process per run and,
// once idle, opens as the user does and closes again, each several times:
//   - the letter window through "&Bewerk" on a letter with notes: shown (open), and the whole
//     round with Cancel and with OK without changes;
//   - from that letter window "&Bewerk nota" on its note: the note window shown;
//   - the company codes window from its menu item, and the cultivar editor;
//   - the cultivar list from the editor's "Print" with the stock section: the option dialog
//     shown, the preview shown with its first page after OK, and the preview closed once the list
//     is complete (once per run: the list is long).
// Each against the raw statements of what the window read (every open query of the window, with
// its parameters, fetched whole through the Firebird statement layer). Usage:
// bench_windows [letters...]; WINDOWS_BENCH_RUNS (at least 3) runs per size, every figure a median.
#include "bench/ProgramChild.h"
#include "bindings/edibulb/EDIbulbPorts.h"
#include "bindings/kre/KREPorts.h"
#include "core/QVaflevunit.h"
#include "core/QVglobalDmod.h"
#include "core/QVpreview.h"
#include "core/Startup.h"
#include "cultivars/BROEIDm.h"
#include "cultivars/CdataForm.h"
#include "cultivars/CdataprintoptUnit.h"
#include "cultivars/CultivarListReportPrinter.h"
#include "edibulb/EDIbulbCommands.h"
#include "edibulb/KRdmod.h"
#include "platform/dataset/Query.h"
#include "platform/fb/FbStatement.h"
#include "platform/fb/FbTransaction.h"
#include "platform/ui/Message.h"
#include "trade/AflevDM.h"
#include "trade/KbriefUnit.h"
#include "trade/KoperNummersUnit.h"
#include "trade/NotaUnit.h"
#include "trade/ProgramParts.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <cstdio>
#include <functional>
#include <map>

using bench::median;
using bench::ms;
using bench::out;
using bench::run;

namespace {

// A window's button by its object name.
QPushButton *button(QWidget &window, const char *name)
{
    QPushButton *b = window.findChild<QPushButton *>(QString::fromLatin1(name));
    if (!b) qFatal("no button %s", name);
    return b;
}

// A statement a window read, with its parameters.
struct TRead
{
    QString sql;
    std::map<QString, QVariant> params;
};

// The open queries among the window's children (and the extra ones given).
std::vector<TRead> readsOf(QObject *window, std::initializer_list<TQuery *> extra = {})
{
    std::vector<TRead> reads;
    QList<TQuery *> queries = window ? window->findChildren<TQuery *>() : QList<TQuery *>();
    for (TQuery *q : extra)
        queries << q;
    for (TQuery *q : queries) {
        if (!q || !q->Active()) continue;
        TRead r{q->SQL(), {}};
        for (const auto &p : q->Params())
            r.params[p->Name()] = p->Value;
        reads.push_back(std::move(r));
    }
    return reads;
}

// The statements fetched whole in one read-committed transaction; milliseconds.
double timeRaw(TFbConnection &conn, const std::vector<TRead> &reads)
{
    TFbTransaction tr(conn, {TFbTransactionOptions::Isolation::ReadCommitted, true});
    tr.start();
    QElapsedTimer t;
    t.start();
    long long cells = 0;
    for (const TRead &r : reads) {
        QElapsedTimer one;
        one.start();
        TFbStatement st(conn);
        st.prepare(tr, r.sql);
        for (const auto &[name, value] : r.params)
            st.setParam(name, value);
        st.execute(tr);
        while (st.fetch())
            for (int c = 0; c < st.columnCount(); ++c)
                if (!st.isNull(c) && st.value(c).isValid()) ++cells;
        // WINDOWS_BENCH_DETAIL=1: each statement's time, for finding the slow one.
        if (qEnvironmentVariableIntValue("WINDOWS_BENCH_DETAIL"))
            std::printf("statement %.1f ms: %s\n", ms(one),
                        qPrintable(r.sql.simplified().left(160).replace(QLatin1Char('='), QLatin1Char('~'))));
    }
    const double elapsed = ms(t);
    tr.commit();
    return cells < 0 ? -1 : elapsed;
}

// Runs fn on the modal dialog of type T once the event loop turns with it shown.
template <class T> void onModal(std::function<void(T &)> fn)
{
    QTimer::singleShot(0, [fn] {
        auto *w = qobject_cast<T *>(QApplication::activeModalWidget());
        if (!w || !w->isVisible()) {
            onModal<T>(fn);
            return;
        }
        QApplication::processEvents(); // what the window has to draw
        fn(*w);
    });
}

// --- the measurements inside the running program

void measureProgram()
{
    TQuivaneMainForm *form = QuivaneMainForm;
    if (!form || !AflevDMod || !DMod || !QVglobalDmod) {
        std::printf("error=the modules did not start\n");
        return;
    }
    TFbConnection &conn = QVglobalDmod->QVdatabase;
    TQuery *letters = AflevDMod->qryKBrieven;
    TQuery *notes = AflevDMod->qryKBriefNotas;
    // A letter with a note (every second one has).
    letters->First();
    for (int i = 0; i < 10 && (!notes->Active() || notes->IsEmpty()); ++i) {
        letters->Next();
        QApplication::processEvents();
    }
    if (!notes->Active() || notes->IsEmpty()) {
        std::printf("error=no letter with a note\n");
        return;
    }
    out("letter_id", double(letters->FieldByName(QStringLiteral("ID"))->AsLargeInt()));
    const int reps = 3;
    std::vector<TRead> letterReads, noteReads, codesReads;

    // The letter window: open, then Cancel, OK, or the note window and Cancel.
    enum class TClose
    {
        Cancel,
        Ok,
        Note
    };
    const auto letterRound = [&](TClose how, const char *openName, const char *roundName) {
        QElapsedTimer t;
        t.start();
        double opened = -1;
        onModal<TKbriefForm>([&](TKbriefForm &kb) {
            opened = ms(t);
            if (letterReads.empty()) letterReads = readsOf(&kb, {notes});
            if (how == TClose::Ok) {
                button(kb, "OKBtn")->click();
                return;
            }
            if (how == TClose::Note) {
                QElapsedTimer n;
                n.start();
                onModal<TNotaForm>([&](TNotaForm &nota) {
                    out("note_open_ms", ms(n));
                    if (noteReads.empty()) noteReads = readsOf(&nota);
                    button(nota, "CancelBtn")->click();
                });
                button(kb, "BewerkNotaBtn")->click();
                QApplication::processEvents();
                out("note_round_ms", ms(n));
            }
            button(kb, "CancelBtn")->click();
        });
        form->BewAVBtn->click();
        QApplication::processEvents();
        const double round = ms(t);
        if (openName) out(openName, opened);
        out(roundName, round);
    };
    for (int i = 0; i < reps; ++i)
        letterRound(TClose::Cancel, "letter_open_ms", "letter_cancel_ms");
    for (int i = 0; i < reps; ++i)
        letterRound(TClose::Ok, "letter_open_ok_ms", "letter_ok_ms");
    for (int i = 0; i < reps; ++i)
        letterRound(TClose::Note, nullptr, "letter_note_round_ms");

    // The company codes window from its menu item.
    QAction *codes = nullptr;
    for (QObject *c : form->CommandControls(TQVaflevCommand::CompanyCodes))
        if ((codes = qobject_cast<QAction *>(c))) break;
    for (int i = 0; codes && i < reps; ++i) {
        QElapsedTimer t;
        t.start();
        onModal<TKoperNummersForm>([&](TKoperNummersForm &w) {
            out("codes_open_ms", ms(t));
            if (codesReads.empty()) codesReads = readsOf(&w);
            w.reject();
        });
        codes->trigger();
        QApplication::processEvents();
    }

    // The cultivar editor.
    for (int i = 0; i < reps; ++i) {
        QElapsedTimer t;
        t.start();
        auto *editor = new TCdataForm(form);
        editor->show();
        QApplication::processEvents();
        out("cultivars_open_ms", ms(t));
        editor->close();
        delete editor;
        QApplication::processEvents();
    }

    // The cultivar list from the editor.
    {
        auto *editor = new TCdataForm(form);
        editor->show();
        QApplication::processEvents();
        QElapsedTimer t, closing;
        double dialog = -1, opened = -1, closed = -1;
        TCultivarListReportPrinter::TestSeams.ShowModal = [&](TCdataPrintOptionForm &d) {
            dialog = ms(t);
            d.VoorraadCBox->setChecked(true);
            t.restart();
            return int(QDialog::Accepted);
        };
        // Watches the preview while it prepares (its progress turns the event loop); no watching
        // once this block is left.
        QObject watching;
        std::function<void()> watch = [&] {
            TQVPreviewForm *preview = nullptr;
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *p = qobject_cast<TQVPreviewForm *>(w); p && p->isVisible()) preview = p;
            if (preview && preview->PageCount() > 0 && opened < 0) opened = ms(t);
            if (preview && !preview->Preparing() && opened >= 0) {
                QApplication::processEvents(); // the complete list drawn
                closing.start();
                preview->close();
                return;
            }
            QTimer::singleShot(1, &watching, watch);
        };
        QTimer::singleShot(0, &watching, watch);
        t.start();
        TCultivarListReportPrinter::PrintCultivarList(*DMod, editor);
        QApplication::processEvents();
        if (closing.isValid()) closed = ms(closing);
        TCultivarListReportPrinter::TestSeams.ShowModal = nullptr;
        out("cultivar_list_dialog_ms", dialog);
        out("cultivar_list_open_ms", opened);
        out("cultivar_list_close_ms", closed);
        editor->close();
        delete editor;
        QApplication::processEvents();
    }

    for (int i = 0; i < reps; ++i) {
        out("letter_raw_ms", timeRaw(conn, letterReads));
        out("note_raw_ms", timeRaw(conn, noteReads));
        out("codes_raw_ms", timeRaw(conn, codesReads));
        out("cultivars_raw_ms", timeRaw(conn, readsOf(nullptr, {DMod->tbCdata, DMod->tbCsizes})));
    }
    out("letter_statements", double(letterReads.size()));
    out("note_statements", double(noteReads.size()));
}

int runProgram(int argc, char **argv)
{
    // Questions are printed; "Annuleren?" is answered Yes (the user means it), others with Cancel or No.
    const QElapsedTimer clock;
    return bench::runProgram(
        argc, argv, clock, [](double) { measureProgram(); },
        std::make_unique<bench::TChildMessages>(QStringLiteral("wilt Annuleren")));
}

// --- the driver

// Runs the program on a copy of the database in folders of its own; its key=value lines, each key
// with every value it printed.
std::map<QString, std::vector<double>> runChild(const char *self, const QString &database)
{
    return bench::parseResultLists(bench::runOnCopy(self, database, {QStringLiteral("--measure")}));
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 2 && qstrcmp(argv[1], "--measure") == 0) {
        int n = 1;
        return runProgram(n, argv);
    }
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(QByteArray(argv[i]).toInt());
    if (sizes.empty()) sizes = {1000, 10000, 50000};
    const int runs = std::max(3, qEnvironmentVariableIntValue("WINDOWS_BENCH_RUNS"));
    for (int letters : sizes) {
        const QString db = bench::seasonDatabase(letters);
        if (db.isEmpty()) {
            std::printf("could not seed %d letters\n", letters);
            return 1;
        }
        std::map<QString, std::vector<double>> all;
        for (int i = 0; i < runs; ++i)
            for (const auto &[key, values] : runChild(argv[0], db))
                all[key].insert(all[key].end(), values.begin(), values.end());
        const auto v = [&](const char *k) { return median(all[QString::fromLatin1(k)]); };
        const auto line = [&](const char *what, const char *key, const char *raw, const char *goal) {
            const double o = v(key), b = v(raw);
            std::printf("%-34s %9.1f ms  %7.2fx raw statements (%.1f ms)  %s\n", what, o, b > 0 ? o / b : 0.0,
                        b, goal);
        };
        std::printf("=== %d letters (median of %d runs x 3, %zu values) ===\n", letters, runs,
                    all[QStringLiteral("letter_open_ms")].size());
        line("letter window open", "letter_open_ms", "letter_raw_ms", "(goal < 300 ms)");
        line("letter window open + Cancel", "letter_cancel_ms", "letter_raw_ms", "(goal < 500 ms)");
        line("letter window open + OK", "letter_ok_ms", "letter_raw_ms", "");
        line("  its open before OK", "letter_open_ok_ms", "letter_raw_ms", "");
        line("note window from the letter", "note_open_ms", "note_raw_ms", "(goal < 300 ms)");
        line("  note window open + Cancel", "note_round_ms", "note_raw_ms", "");
        line("company codes window", "codes_open_ms", "codes_raw_ms", "(keep)");
        line("cultivar editor", "cultivars_open_ms", "cultivars_raw_ms", "(keep)");
        const auto plain = [&](const char *what, const char *key, const char *goal) {
            std::printf("%-34s %9.1f ms  %s\n", what, v(key), goal);
        };
        plain("cultivar list: option dialog", "cultivar_list_dialog_ms", "(goal < 300 ms)");
        plain("cultivar list: preview after OK", "cultivar_list_open_ms", "(goal < 300 ms)");
        plain("cultivar list: preview closed", "cultivar_list_close_ms", "(goal < 300 ms)");
        std::printf("  (%.0f statements read by the letter window, %.0f by the note window)\n\n",
                    v("letter_statements"), v("note_statements"));
        std::fflush(stdout);
    }
    return 0;
}
