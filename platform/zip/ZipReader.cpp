#include "platform/zip/ZipReader.h"

#include "platform/base/Errors.h"
#include "platform/zip/ZipPath.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipfileinfo.h>

namespace {

constexpr quint32 kUnixTypeMask = 0170000;
constexpr quint32 kUnixLink = 0120000;

[[noreturn]] void fail(int n, const QString &text)
{
    throw EQuivaneError(QStringLiteral("Error ZIP %1").arg(n), text);
}

} // namespace

TZipReader::TZipReader(const QString &archive) : m_archive(archive), m_zip(std::make_unique<QuaZip>(archive))
{
    m_zip->setUtf8Enabled(true);
    // Names without the UTF-8 flag are in the DOS code page, as Windows zip programs write them.
    m_zip->setFileNameCodec("IBM 437");
    if (!QFileInfo(archive).isFile() || !m_zip->open(QuaZip::mdUnzip))
        fail(1,
             QStringLiteral("Kan zip-bestand %1 niet openen (beschadigd of geen zip-bestand).").arg(archive));
    QList<QuaZipFileInfo64> infos = m_zip->getFileInfoList64();
    if (m_zip->getZipError() != 0) fail(2, QStringLiteral("Zip-bestand %1 is beschadigd.").arg(archive));
    for (const QuaZipFileInfo64 &fi : infos) {
        TZipEntry e;
        e.name = fi.name;
        e.modified = fi.dateTime;
        e.size = qint64(fi.uncompressedSize);
        e.isDir = fi.name.endsWith(u'/') || fi.name.endsWith(u'\\');
        // The high 16 bits hold the Unix mode of archives made on Unix.
        e.isLink = ((fi.externalAttr >> 16) & kUnixTypeMask) == kUnixLink;
        m_entries.append(e);
    }
}

TZipReader::~TZipReader()
{
    if (m_zip && m_zip->isOpen()) m_zip->close();
}

QStringList TZipReader::entryNames() const
{
    QStringList names;
    for (const TZipEntry &e : m_entries)
        names.append(e.name);
    return names;
}

QByteArray TZipReader::readEntry(const QString &name)
{
    if (!m_zip->setCurrentFile(name))
        fail(3, QStringLiteral("Zip-bestand %1 bevat geen %2.").arg(m_archive, name));
    QuaZipFile f(m_zip.get());
    if (!f.open(QIODevice::ReadOnly)) fail(2, QStringLiteral("Zip-bestand %1 is beschadigd.").arg(m_archive));
    QByteArray data = f.readAll();
    f.close();
    if (f.getZipError() != 0)
        fail(2, QStringLiteral("Zip-bestand %1 is beschadigd (%2).").arg(m_archive, name));
    return data;
}

QStringList TZipReader::extract(const QString &folder, const QStringList &masks, const Progress &progress)
{
    QList<std::pair<TZipEntry, QString>> plan;
    qint64 total = 0;
    for (const TZipEntry &e : m_entries) {
        if (e.isDir) continue;
        const QString base = e.name.section(u'/', -1).section(u'\\', -1);
        const bool wanted = std::any_of(masks.begin(), masks.end(),
                                        [&](const QString &m) { return MatchesFileMask(base, m); });
        if (!wanted) continue;
        const QString target = ConfinedPath(folder, e.name);
        if (target.isEmpty() || e.isLink)
            fail(4, QStringLiteral("Zip-bestand %1: pad %2 valt buiten de map %3; niets uitgepakt.")
                        .arg(m_archive, e.name, folder));
        plan.append({e, target});
        total += e.size;
    }

    QStringList written;
    qint64 done = 0;
    for (const auto &[entry, target] : plan) {
        extractOne(entry, target, done, total, progress);
        written.append(target);
    }
    return written;
}

void TZipReader::extractOne(const TZipEntry &entry, const QString &target, qint64 &done, qint64 total,
                            const Progress &progress)
{
    if (!QDir().mkpath(QFileInfo(target).absolutePath()))
        fail(5, QStringLiteral("Kan map voor %1 niet maken.").arg(target));
    if (!m_zip->setCurrentFile(entry.name))
        fail(2, QStringLiteral("Zip-bestand %1 is beschadigd.").arg(m_archive));
    QuaZipFile in(m_zip.get());
    if (!in.open(QIODevice::ReadOnly))
        fail(2, QStringLiteral("Zip-bestand %1 is beschadigd (%2).").arg(m_archive, entry.name));

    // The file appears under its name only once complete.
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        fail(5, QStringLiteral("Kan %1 niet schrijven: %2").arg(target, out.errorString()));
    char buf[64 * 1024];
    for (;;) {
        const qint64 n = in.read(buf, sizeof buf);
        if (n < 0) fail(2, QStringLiteral("Zip-bestand %1 is beschadigd (%2).").arg(m_archive, entry.name));
        if (n == 0) break;
        if (out.write(buf, n) != n)
            fail(5, QStringLiteral("Kan %1 niet schrijven: %2").arg(target, out.errorString()));
        done += n;
        if (progress && !progress(done, total)) throw EAbort();
    }
    in.close();
    if (in.getZipError() != 0)
        fail(2, QStringLiteral("Zip-bestand %1 is beschadigd (%2).").arg(m_archive, entry.name));
    // Unbuffered data written after the date would move it again.
    if (!out.flush()) fail(5, QStringLiteral("Kan %1 niet schrijven: %2").arg(target, out.errorString()));
    if (entry.modified.isValid()) out.setFileTime(entry.modified, QFileDevice::FileModificationTime);
    if (!out.commit()) fail(5, QStringLiteral("Kan %1 niet schrijven: %2").arg(target, out.errorString()));
}
