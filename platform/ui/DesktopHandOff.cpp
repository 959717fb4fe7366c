/*
 * Passes a file or address to xdg-open as a separate process; true means the start succeeded, not
 * that the target opened.
 */
#include "platform/ui/DesktopHandOff.h"

#include "platform/base/ChildProcess.h"

#include <QFileInfo>
#include <QStandardPaths>
#include <QtDebug>

bool OpenWithDesktop(const QUrl &url)
{
    // A file as its absolute path, an address with its scheme: neither reads as an option.
    QString target;
    if (url.isLocalFile())
        target = QFileInfo(url.toLocalFile()).absoluteFilePath();
    else if (!url.scheme().isEmpty())
        target = url.toString(QUrl::FullyEncoded);
    // A relative address such as "page.html" has neither a local path nor a scheme and ends here.
    if (target.isEmpty()) return false;
    const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (program.isEmpty()) {
        qWarning("xdg-open is missing: cannot open %s", qPrintable(target));
        return false;
    }
    QString error;
    if (!StartDetachedChild(program, {target}, &error)) {
        qWarning("cannot start xdg-open: %s", qPrintable(error));
        return false;
    }
    return true;
}
