/*
 * Checks names as text and, for links, on disk: ConfinedPath joins a relative name to a folder or
 * returns an empty string to refuse it, and MatchesFileMask compares a name with a "*" and "?"
 * mask, ignoring case.
 */
#include "platform/zip/ZipPath.h"

#include <QDir>
#include <QFileInfo>

namespace {

bool isInside(const QString &root, const QString &path)
{
    // The slash keeps "/a/bc" from counting as inside "/a/b"; a root of "/" already ends in one.
    return path == root || path.startsWith(root.endsWith(u'/') ? root : root + u'/');
}

} // namespace

QString ConfinedPath(const QString &folder, const QString &name)
{
    QString rel = name;
    // Comes first, so that "..\x" is split and refused like "../x".
    rel.replace(u'\\', u'/');
    if (rel.isEmpty() || rel.startsWith(u'/')) return {};
    if (rel.size() >= 2 && rel.at(1) == u':') return {};
    const QStringList parts = rel.split(u'/', Qt::SkipEmptyParts);
    if (parts.isEmpty()) return {};
    for (const QString &p : parts)
        if (p == QLatin1String("..") || p.contains(u':')) return {};

    const QString root = QDir::cleanPath(QDir(folder).absolutePath());
    // Link targets are compared in canonical form, so the root needs one too; it is empty when the
    // folder does not exist.
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    QString path = root;
    for (const QString &p : parts) {
        if (p == QLatin1String(".")) continue;
        path += u'/' + p;
        const QFileInfo fi(path);
        if (fi.isSymLink()) {
            // A dangling link has no canonical path: refused as well.
            const QString target = fi.canonicalFilePath();
            if (target.isEmpty() || canonicalRoot.isEmpty() || !isInside(canonicalRoot, target)) return {};
        }
    }
    // A name such as "./." adds nothing to the root and is refused.
    return path == root ? QString() : path;
}

bool MatchesFileMask(const QString &name, const QString &mask)
{
    // Iterative matcher with one back-track point for the last "*".
    qsizetype n = 0, m = 0, star = -1, mark = 0;
    while (n < name.size()) {
        if (m < mask.size() && mask.at(m) == u'*') {
            star = m++;
            mark = n;
        } else if (m < mask.size() &&
                   (mask.at(m) == u'?' || mask.at(m).toCaseFolded() == name.at(n).toCaseFolded())) {
            ++n;
            ++m;
        } else if (star >= 0) {
            // Let the last star take one character more and retry: "aab" against "*ab" fails at
            // the second "a", restarts there and matches.
            m = star + 1;
            n = ++mark;
        } else {
            return false;
        }
    }
    // Stars left over match nothing, so "a*" accepts "a".
    while (m < mask.size() && mask.at(m) == u'*')
        ++m;
    return m == mask.size();
}
