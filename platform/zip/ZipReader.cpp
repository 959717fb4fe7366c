#include "platform/zip/ZipReader.h"

#include "platform/base/Errors.h"
#include "platform/zip/ZipFileIo.h"
#include "platform/zip/ZipPath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <algorithm>
#include <minizip/unzip.h>

namespace {

constexpr quint32 kUnixTypeMask = 0170000;
constexpr quint32 kUnixLink = 0120000;
constexpr uLong kUtf8NameFlag = 0x800;

[[noreturn]] void fail(int n, const QString &text)
{
    throw EQuivaneError(QStringLiteral("Error ZIP %1").arg(n), text);
}

// The first entry of that name, as the archive lists them; -1 when there is none.
qsizetype entryIndex(const QList<TZipEntry> &entries, const QString &name)
{
    const auto it =
        std::find_if(entries.begin(), entries.end(), [&](const TZipEntry &e) { return e.name == name; });
    return it == entries.end() ? -1 : it - entries.begin();
}

bool openEntryAt(unzFile zip, unz64_file_pos pos)
{
    return unzGoToFilePos64(zip, &pos) == UNZ_OK && unzOpenCurrentFile(zip) == UNZ_OK;
}

} // namespace

struct TZipReader::Archive
{
    explicit Archive(const QString &name) : file(name) {}
    ~Archive()
    {
        if (handle) unzClose(handle);
    }
    QFile file;
    unzFile handle = nullptr;
    QList<unz64_file_pos> positions; // of the entries, in their order
};

TZipReader::TZipReader(const QString &archive) : m_archive(archive), m_zip(std::make_unique<Archive>(archive))
{
    if (QFileInfo(archive).isFile() && m_zip->file.open(QIODevice::ReadOnly)) {
        zlib_filefunc64_def io = ZipFileFunctions(&m_zip->file);
        m_zip->handle = unzOpen2_64(&m_zip->file, &io);
    }
    if (!m_zip->handle)
        fail(1,
             QStringLiteral("Kan zip-bestand %1 niet openen (beschadigd of geen zip-bestand).").arg(archive));
    unzFile zip = m_zip->handle;
    // Names without the UTF-8 flag are in the DOS code page, as Windows zip programs write them.
    QStringDecoder dos("IBM437");
    unz_global_info64 global{};
    int rc = unzGetGlobalInfo64(zip, &global);
    if (rc == UNZ_OK && global.number_entry > 0)
        for (rc = unzGoToFirstFile(zip); rc == UNZ_OK; rc = unzGoToNextFile(zip)) {
            unz_file_info64 fi{};
            if ((rc = unzGetCurrentFileInfo64(zip, &fi, nullptr, 0, nullptr, 0, nullptr, 0)) != UNZ_OK) break;
            QByteArray raw(qsizetype(fi.size_filename), Qt::Uninitialized);
            if ((rc = unzGetCurrentFileInfo64(zip, &fi, raw.data(), uLong(raw.size()), nullptr, 0, nullptr,
                                              0)) != UNZ_OK)
                break;
            unz64_file_pos pos{};
            if ((rc = unzGetFilePos64(zip, &pos)) != UNZ_OK) break;
            TZipEntry e;
            if (fi.flag & kUtf8NameFlag)
                e.name = QString::fromUtf8(raw);
            else
                e.name = dos.isValid() ? QString(dos(raw)) : QString::fromLatin1(raw);
            const tm_unz &t = fi.tmu_date;
            e.modified = QDateTime(QDate(int(t.tm_year), int(t.tm_mon) + 1, int(t.tm_mday)),
                                   QTime(int(t.tm_hour), int(t.tm_min), int(t.tm_sec)));
            e.size = qint64(fi.uncompressed_size);
            e.isDir = e.name.endsWith(u'/') || e.name.endsWith(u'\\');
            // The high 16 bits hold the Unix mode of archives made on Unix.
            e.isLink = ((fi.external_fa >> 16) & kUnixTypeMask) == kUnixLink;
            m_entries.append(e);
            m_zip->positions.append(pos);
        }
    if (rc != UNZ_OK && rc != UNZ_END_OF_LIST_OF_FILE)
        fail(2, QStringLiteral("Zip-bestand %1 is beschadigd.").arg(archive));
}

TZipReader::~TZipReader() = default;

QStringList TZipReader::entryNames() const
{
    QStringList names;
    for (const TZipEntry &e : m_entries)
        names.append(e.name);
    return names;
}

QByteArray TZipReader::readEntry(const QString &name)
{
    const qsizetype index = entryIndex(m_entries, name);
    if (index < 0) fail(3, QStringLiteral("Zip-bestand %1 bevat geen %2.").arg(m_archive, name));
    if (!openEntryAt(m_zip->handle, m_zip->positions.at(index)))
        fail(2, QStringLiteral("Zip-bestand %1 is beschadigd.").arg(m_archive));
    QByteArray data;
    char buf[64 * 1024];
    int n;
    while ((n = unzReadCurrentFile(m_zip->handle, buf, sizeof buf)) > 0)
        data.append(buf, n);
    // The check sum is only compared once the stated size is read: a shorter entry is damaged too.
    const bool whole = n == 0 && data.size() == m_entries.at(index).size;
    if (unzCloseCurrentFile(m_zip->handle) != UNZ_OK || !whole)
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
    const qsizetype index = entryIndex(m_entries, entry.name);
    if (index < 0 || !openEntryAt(m_zip->handle, m_zip->positions.at(index)))
        fail(2, QStringLiteral("Zip-bestand %1 is beschadigd (%2).").arg(m_archive, entry.name));

    // The file appears under its name only once complete.
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        fail(5, QStringLiteral("Kan %1 niet schrijven: %2").arg(target, out.errorString()));
    char buf[64 * 1024];
    qint64 read = 0;
    for (;;) {
        const int n = unzReadCurrentFile(m_zip->handle, buf, sizeof buf);
        if (n < 0) fail(2, QStringLiteral("Zip-bestand %1 is beschadigd (%2).").arg(m_archive, entry.name));
        if (n == 0) break;
        if (out.write(buf, n) != n)
            fail(5, QStringLiteral("Kan %1 niet schrijven: %2").arg(target, out.errorString()));
        read += n;
        done += n;
        if (progress && !progress(done, total)) throw EAbort();
    }
    if (unzCloseCurrentFile(m_zip->handle) != UNZ_OK || read != entry.size)
        fail(2, QStringLiteral("Zip-bestand %1 is beschadigd (%2).").arg(m_archive, entry.name));
    // Unbuffered data written after the date would move it again.
    if (!out.flush()) fail(5, QStringLiteral("Kan %1 niet schrijven: %2").arg(target, out.errorString()));
    if (entry.modified.isValid()) out.setFileTime(entry.modified, QFileDevice::FileModificationTime);
    if (!out.commit()) fail(5, QStringLiteral("Kan %1 niet schrijven: %2").arg(target, out.errorString()));
}
