// Claims each path on its command line (TTemporaryClaim), says "ready" and
// holds the claims until its standard input ends: a running process that uses
// temporaries, for the tests of the clean-up at start. Killed, it leaves the
// claims of a run that ended.
#include "platform/base/TemporaryClaim.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>
#include <memory>
#include <vector>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::vector<std::unique_ptr<TTemporaryClaim>> claims;
    for (const QString &path : app.arguments().mid(1)) {
        claims.push_back(std::make_unique<TTemporaryClaim>(path));
        if (!claims.back()->held()) {
            std::fprintf(stderr, "cannot claim %s\n", qPrintable(path));
            return 1;
        }
    }
    std::puts("ready");
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    return 0;
}
