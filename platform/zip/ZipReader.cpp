#include "platform/zip/ZipReader.h"

#include "platform/zip/ZipFileIo.h"
#include "platform/zip/ZipPath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <minizip/unzip.h>

namespace {

constexpr quint32 kUnixTypeMask = 0170000;
constexpr quint32 kUnixLink = 0120000;
constexpr uLong kUtf8NameFlag = 0x800;

[[noreturn]] void fail(int n, const QString &text)
{
    throw EQuivaneError(QStringLiteral("Error ZIP %1").arg(n), text);
}

[[noreturn]] void failLimit(int n, const QString &text)
{
    throw EZipLimitError(QStringLiteral("Error ZIP %1").arg(n), text);
}

[[noreturn]] void failWrite(const QString &target, const QString &why)
{
    fail(5, QStringLiteral("Kan %1 niet schrijven: %2").arg(target, why));
}

// Files written under temporary names beside their targets, and the folders
// made for them. Unless committed, all of it is removed again.
class TStagedFiles
{
public:
    TStagedFiles() = default;
    TStagedFiles(const TStagedFiles &) = delete;
    TStagedFiles &operator=(const TStagedFiles &) = delete;
    ~TStagedFiles()
    {
        for (const auto &f : std::as_const(m_files))
            QFile::remove(f.first);
        // Deepest first; a folder that holds anything stays.
        std::sort(m_folders.begin(), m_folders.end(),
                  [](const QString &a, const QString &b) { return a.size() > b.size(); });
        for (const QString &d : std::as_const(m_folders))
            QDir().rmdir(d);
    }

    void makeFolder(const QString &dir)
    {
        QStringList missing;
        for (QString d = QDir::cleanPath(dir); !QFileInfo::exists(d);) {
            missing.append(d);
            const QString up = QFileInfo(d).path();
            if (up == d) break;
            d = up;
        }
        if (!QDir().mkpath(dir)) fail(5, QStringLiteral("Kan map %1 niet maken.").arg(dir));
        m_folders += missing;
    }

    // Opens a new file beside `target` that takes its name at commit().
    void create(const QString &target, QFile &file)
    {
        const QFileInfo t(target);
        const QString stem =
            t.absolutePath() + QLatin1Char('/') + t.completeBaseName() + QStringLiteral(".part-");
        for (int attempt = 0; attempt < 20; ++attempt) {
            file.setFileName(stem + QString::number(QRandomGenerator::global()->generate(), 36));
            if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
                m_files.append({file.fileName(), target});
                // As a replaced file keeps its permissions.
                if (t.exists()) file.setPermissions(t.permissions());
                return;
            }
            if (!QFileInfo::exists(file.fileName())) break;
        }
        failWrite(target, file.errorString());
    }

    void commit()
    {
        while (!m_files.isEmpty()) {
            const auto &[temp, target] = m_files.first();
            // rename() replaces an existing target in one step.
            if (std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(target).constData()) != 0)
                failWrite(target, qt_error_string(errno));
            m_files.removeFirst();
        }
        m_folders.clear();
    }

private:
    QList<std::pair<QString, QString>> m_files; // temporary name, target
    QStringList m_folders;
};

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

TZipLimits &DefaultZipLimits()
{
    static TZipLimits limits;
    return limits;
}

TZipReader::TZipReader(const QString &archive)
    : m_archive(archive), m_zip(std::make_unique<Archive>(archive)), m_limits(DefaultZipLimits())
{
    if (QFileInfo(archive).isFile() && m_zip->file.open(QIODevice::ReadOnly)) {
        zlib_filefunc64_def io = ZipFileFunctions(&m_zip->file);
        m_zip->handle = unzOpen2_64(&m_zip->file, &io);
    }
    if (!m_zip->handle)
        fail(1,
             QStringLiteral("Kan zip-bestand %1 niet openen (beschadigd of geen zip-bestand).").arg(archive));
    unzFile zip = m_zip->handle;
    m_archiveSize = m_zip->file.size();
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
            e.compressedSize = qint64(fi.compressed_size);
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

void TZipReader::checkClaims(const TZipEntry &e) const
{
    // Sizes are unsigned in the archive: a claim that reads negative is as damaged as one past the file.
    if (e.size < 0 || e.compressedSize < 0 || e.compressedSize > m_archiveSize)
        fail(2, QStringLiteral("Zip-bestand %1 is beschadigd (%2).").arg(m_archive, e.name));
    if (e.size > m_limits.ratioFrom && double(e.size) > double(e.compressedSize) * double(m_limits.maxRatio))
        failLimit(7, QStringLiteral("Zip-bestand %1: %2 pakt uit tot meer dan %3 keer zijn gecomprimeerde "
                                    "grootte; niets uitgepakt.")
                         .arg(m_archive, e.name)
                         .arg(m_limits.maxRatio));
}

void TZipReader::checkTotal(qint64 planned, qint64 more) const
{
    if (more > m_limits.maxTotal - m_given - planned)
        failLimit(6, QStringLiteral("Zip-bestand %1 bevat uitgepakt meer dan %2 MB, de grens voor één "
                                    "zip-bestand; niets uitgepakt.")
                         .arg(m_archive)
                         .arg(m_limits.maxTotal >> 20));
}

void TZipReader::inflate(qsizetype index, const std::function<void(const char *, qint64)> &sink,
                         const std::function<void(qint64)> &afterBlock)
{
    TZipEntry e = m_entries.at(index);
    const qint64 claimed = e.size;
    const QString damaged = QStringLiteral("Zip-bestand %1 is beschadigd (%2).").arg(m_archive, e.name);
    checkClaims(e);
    checkTotal(0, claimed);
    if (!openEntryAt(m_zip->handle, m_zip->positions.at(index))) fail(2, damaged);
    char buf[64 * 1024];
    qint64 got = 0;
    int n;
    while ((n = unzReadCurrentFile(m_zip->handle, buf, sizeof buf)) > 0) {
        // The bytes themselves are counted as well: an archive whose headers
        // lie is stopped as soon as it passes what it claimed.
        got += n;
        e.size = got;
        checkClaims(e);
        checkTotal(0, n);
        if (got > claimed) fail(2, damaged);
        m_given += n;
        sink(buf, n);
        if (afterBlock) afterBlock(n);
    }
    // The check sum is only compared once the stated size is read: a shorter entry is damaged too.
    if (unzCloseCurrentFile(m_zip->handle) != UNZ_OK || n < 0 || got != claimed) fail(2, damaged);
}

QByteArray TZipReader::readEntry(const QString &name)
{
    const qsizetype index = entryIndex(m_entries, name);
    if (index < 0) fail(3, QStringLiteral("Zip-bestand %1 bevat geen %2.").arg(m_archive, name));
    QByteArray data;
    inflate(index, [&](const char *p, qint64 n) { data.append(p, n); }, {});
    return data;
}

QStringList TZipReader::extract(const QString &folder, const QStringList &masks, const Progress &progress)
{
    QList<std::pair<qsizetype, QString>> plan; // entry index, target
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        const TZipEntry &e = m_entries.at(i);
        if (e.isDir) continue;
        const QString base = e.name.section(u'/', -1).section(u'\\', -1);
        const bool wanted = std::any_of(masks.begin(), masks.end(),
                                        [&](const QString &m) { return MatchesFileMask(base, m); });
        if (!wanted) continue;
        const QString target = ConfinedPath(folder, e.name);
        if (target.isEmpty() || e.isLink)
            fail(4, QStringLiteral("Zip-bestand %1: pad %2 valt buiten de map %3; niets uitgepakt.")
                        .arg(m_archive, e.name, folder));
        plan.append({i, target});
    }
    // What the archive claims is refused before anything is written.
    qint64 total = 0;
    for (const auto &[index, target] : std::as_const(plan)) {
        const TZipEntry &e = m_entries.at(index);
        checkClaims(e);
        checkTotal(total, e.size);
        total += e.size;
    }

    TStagedFiles staged;
    QStringList written;
    qint64 done = 0;
    for (const auto &[index, target] : std::as_const(plan)) {
        staged.makeFolder(QFileInfo(target).absolutePath());
        QFile out;
        staged.create(target, out);
        inflate(
            index,
            [&](const char *p, qint64 n) {
                if (out.write(p, n) != n) failWrite(target, out.errorString());
            },
            [&](qint64 n) {
                done += n;
                if (progress && !progress(done, total)) throw EAbort();
            });
        // Buffered data written after the date would move it again.
        if (!out.flush()) failWrite(target, out.errorString());
        const QDateTime &modified = m_entries.at(index).modified;
        if (modified.isValid()) out.setFileTime(modified, QFileDevice::FileModificationTime);
        out.close();
        if (out.error() != QFileDevice::NoError) failWrite(target, out.errorString());
        written.append(target);
    }
    staged.commit();
    return written;
}
