// Times pasting 10,000 lines of 4 numbers into a 4-column numeric grid (the
// question answered by a scripted message service, titles and checks once at
// the end) against filling a plain QTableWidget with the same texts by setItem.
// With --show it opens a field form with the grids and a navigator instead, to
// try them by hand.
#include "bench/BenchSupport.h"
#include "components/FieldForm.h"
#include "components/NumGrid.h"
#include "components/NumGridNavigator.h"
#include "components/TimeSeriesGrid.h"
#include "platform/ui/Message.h"

#include <QApplication>
#include <QClipboard>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Builds the window for trying the grids by hand and runs it modally. The widgets are children of
// the form's client area, so they are destroyed with the form on return; the result is the
// process's exit code, 0 when the form closes with mrOk and 1 otherwise.
int show()
{
    TFieldForm form;
    form.setWindowTitle(QStringLiteral("Numeric grids"));
    auto *l = new QVBoxLayout(form.ClientArea());
    auto *grid = new TNumGrid(form.ClientArea());
    grid->setObjectName(QStringLiteral("Grid"));
    grid->SetColCount(4);
    grid->SetRowCount(4);
    grid->Column(0)->Title()->SetCaption(QStringLiteral("Length"));
    grid->Column(0)->SetParType(ptLength);
    grid->Column(0)->SetUnitSystem(usSI);
    grid->Column(1)->Title()->SetCaption(QStringLiteral("Mass"));
    grid->Column(1)->SetParType(ptMass);
    grid->Column(2)->Title()->SetCaption(QStringLiteral("Note"));
    grid->Column(2)->SetStringCol(true);
    grid->Column(2)->SetAlignment(Qt::AlignLeft);
    grid->Column(3)->Title()->SetCaption(QStringLiteral("Done"));
    grid->Column(3)->SetCheckBoxCol(true);
    grid->ConfirmDelete = true;
    grid->AutoAddRow = true;
    auto *nav = new TNumGridNavigator(form.ClientArea());
    nav->SetNumGrid(grid);
    auto *units = new QPushButton(QStringLiteral("Imperial / SI"), form.ClientArea());
    // Column 0 decides the direction of the switch, and the new unit system is then set on the
    // whole grid, so one click takes usSI to usImperial and the next takes it back.
    QObject::connect(units, &QPushButton::clicked, grid, [grid] {
        grid->SetUnitSystem(grid->Column(0)->UnitSystem() == usSI ? usImperial : usSI);
    });
    auto *times = new TTimeSeriesGrid(form.ClientArea());
    times->setObjectName(QStringLiteral("Times"));
    times->SetColCount(2);
    times->SetRowCount(4);
    times->Column(1)->Title()->SetCaption(QStringLiteral("Speed"));
    times->Column(1)->SetParType(ptVelocity);
    auto *timesNav = new TNumGridNavigator(form.ClientArea());
    timesNav->SetNumGrid(times);
    auto *num = new TNumFld(form.ClientArea());
    num->setObjectName(QStringLiteral("Num"));
    num->SetMax(1000);
    l->addWidget(grid, 1);
    l->addWidget(nav);
    l->addWidget(units);
    l->addWidget(times, 1);
    l->addWidget(timesNav);
    l->addWidget(num);
    // Called once the grids and the number field have their names, columns and parents, and before
    // the form is shown.
    form.FormCreate();
    form.resize(520, 640);
    return form.exec() == mrOk ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    const bool showForm = argc > 1 && QByteArray(argv[1]) == "--show";
    QTemporaryDir home;
    if (!showForm) bench::usePrivateHome(home);
    QApplication app(argc, argv);
    if (showForm) return show();
    auto service = std::make_unique<TScriptedMessageService>();
    service->defaultAnswer = mrNo; // paste from the selected cell
    // Ownership moves into SetMessageService below, so this plain pointer is kept to count the
    // messages after each paste.
    TScriptedMessageService *answers = service.get();
    SetMessageService(std::move(service));

    constexpr int lines = 10000;
    constexpr int cols = 4;
    QString text;
    std::vector<QString> fields;
    fields.reserve(lines * cols);
    for (int r = 0; r < lines; ++r) {
        for (int c = 0; c < cols; ++c) {
            const QString f =
                QString::number(r * 0.25 + c, 'f', 2).replace(QLatin1Char('.'), QLatin1Char(','));
            fields.push_back(f);
            // Tabs separate the cells and a line break ends each line, the last one too, so the
            // paste must not make an extra row of that final break.
            text += f + (c + 1 < cols ? QStringLiteral("\t") : QStringLiteral("\r\n"));
        }
    }

    std::vector<double> ours;
    std::vector<double> plain;
    bool ok = true;
    for (int run = 0; run < 5; ++run) {
        {
            // A new grid for each run, so each paste has to grow it from 2 rows to 10,001: the
            // title row and 10,000 lines.
            TNumGrid grid;
            grid.SetColCount(cols);
            grid.SetRowCount(2);
            grid.SetCurrentCell(0, 1);
            // The clipboard is filled before the clock starts, so the measured time is that of the
            // paste alone.
            QGuiApplication::clipboard()->setText(text);
            answers->shown.clear();
            QElapsedTimer t;
            t.start();
            grid.PasteFromClipboard();
            ours.push_back(bench::ms(t));
            // Checks the row count, the last cell (column 3, row 10000, holding 2502,75) and that
            // one message was shown. A failed run keeps ok false for the rest.
            ok = ok && grid.RowCount() == lines + 1 && grid.Cells(3, lines) == fields.back() &&
                 answers->shown.size() == 1;
        }
        {
            QTableWidget table;
            table.setColumnCount(cols);
            table.setRowCount(2);
            QElapsedTimer t;
            t.start();
            // Growing the table is inside the timing because the paste has to add its rows as
            // well.
            table.setRowCount(lines + 1);
            for (int r = 0; r < lines; ++r)
                for (int c = 0; c < cols; ++c)
                    table.setItem(r + 1, c, new QTableWidgetItem(fields[std::size_t(r * cols + c)]));
            plain.push_back(bench::ms(t));
        }
    }
    const double a = bench::median(ours);
    const double b = bench::median(plain);
    std::printf(
        "paste %d lines x %d numbers: %.1f ms, QTableWidget setItem: %.1f ms, ratio %.2f (goal <= 10)%s\n",
        lines, cols, a, b, a / b, ok ? "" : "  WRONG RESULT");
    // The exit code tells whether the pasted result was right; a ratio above the goal still
    // returns 0.
    return ok ? 0 : 1;
}
