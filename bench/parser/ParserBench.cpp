// Times the expression parser: compiling a 20-level chain against a 10-level
// one, and reading Value of a 6-operation expression against a C++ lambda over
// the same cells.
#include "components/Parser10PX.h"

#include <QCoreApplication>
#include <chrono>
#include <cstdio>

namespace {

using Clock = std::chrono::steady_clock;

// n operations nested inside each other: 1-(2-(3-(...))).
QString chain(int n)
{
    QString t = QStringLiteral("1");
    for (int k = 2; k <= n + 1; ++k)
        t += QStringLiteral("-(%1").arg(k);
    return t + QString(n, QLatin1Char(')'));
}

// Best of several runs, in nanoseconds per repetition.
template <class F> double timeNs(int reps, F &&f)
{
    double best = 1e300;
    for (int run = 0; run < 5; ++run) {
        const auto t0 = Clock::now();
        for (int k = 0; k < reps; ++k)
            f();
        const double ns = std::chrono::duration<double, std::nano>(Clock::now() - t0).count() / reps;
        best = std::min(best, ns);
    }
    return best;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    TPXParser parser;
    const QString c10 = chain(10);
    const QString c20 = chain(20);
    const double t10 = timeNs(2000, [&] { parser.SetExpression(c10); });
    const double t20 = timeNs(2000, [&] { parser.SetExpression(c20); });
    std::printf("compile 10-level chain: %.0f ns, 20-level chain: %.0f ns, ratio %.2f (goal <= 10)\n", t10,
                t20, t20 / t10);

    double a = 1, b = 2, c = 3;
    parser.AddVariable(QStringLiteral("A"), &a);
    parser.AddVariable(QStringLiteral("B"), &b);
    parser.AddVariable(QStringLiteral("C"), &c);
    parser.OnCheckVariable = [](QObject *, const QString &, bool &ok, bool &) { ok = true; };
    parser.SetExpression(QStringLiteral("(A+B)*(C-A)+B/(C+1)"));
    const auto lambda = [&] { return (a + b) * (c - a) + b / (c + 1); };
    constexpr int reads = 1000000;
    double sumParser = 0;
    double sumLambda = 0;
    // Every cell changes before each read, and the lambda reads the cells from
    // memory as the parser does (nothing hoisted out of the loop).
    const auto setCells = [&](int k) {
        a = k * 1e-6;
        b = 2 + k * 1e-7;
        c = 3 - k * 1e-7;
        asm volatile("" ::: "memory");
    };
    const double tp = timeNs(1, [&] {
        for (int k = 0; k < reads; ++k) {
            setCells(k);
            sumParser += double(parser.Value());
        }
    });
    const double tl = timeNs(1, [&] {
        for (int k = 0; k < reads; ++k) {
            setCells(k);
            sumLambda += lambda();
        }
    });
    std::printf("1000000 reads of Value: %.2f ms, C++ lambda: %.2f ms, ratio %.2f (goal <= 10)%s\n", tp / 1e6,
                tl / 1e6, tp / tl, sumParser == sumLambda ? "" : " (results differ)");
    return 0;
}
