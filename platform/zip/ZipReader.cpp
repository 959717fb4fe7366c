#include "platform/zip/ZipReader.h"

#include "platform/zip/ZipFileIo.h"
#include "platform/zip/ZipPath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QStringDecoder>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <minizip/unzip.h>
#include <zlib.h>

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

// One entry's own data are damaged: its check sum, its sizes or its compressed bytes.
class EZipDamagedError : public EQuivaneError
{
public:
    using EQuivaneError::EQuivaneError;
};

[[noreturn]] void failDamaged(const QString &archive, const QString &entry)
{
    throw EZipDamagedError(QStringLiteral("Error ZIP 2"),
                           QStringLiteral("Zip-bestand %1 is beschadigd (%2).").arg(archive, entry));
}

quint64 littleEndian(const char *p, int bytes)
{
    quint64 v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | quint8(p[i]);
    return v;
}

constexpr quint64 kMax32 = 0xFFFFFFFFu;
constexpr quint64 kMax16 = 0xFFFFu;
constexpr quint16 kZip64FieldId = 0x0001;
constexpr qint64 kCentralHeaderSize = 46;
constexpr qint64 kLocalHeaderSize = 30;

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
        removeFolders();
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

    // Removes the file last opened by create(): its entry is left out.
    void discard(QFile &file)
    {
        file.close();
        QFile::remove(file.fileName());
        m_files.removeIf([&](const auto &f) { return f.first == file.fileName(); });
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
        // A folder made for an entry that was left out stays empty: it goes.
        removeFolders();
        m_folders.clear();
    }

private:
    void removeFolders()
    {
        // Deepest first; a folder that holds anything stays.
        std::sort(m_folders.begin(), m_folders.end(),
                  [](const QString &a, const QString &b) { return a.size() > b.size(); });
        for (const QString &d : std::as_const(m_folders))
            QDir().rmdir(d);
    }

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

// An entry's values from its Zip64 field: those its central header marks as
// too large for it (all ones), in their order.
struct TZip64Values
{
    bool used = false;   // a size or the offset came from the Zip64 field
    bool broken = false; // a marked value is missing there
    quint64 size = 0;
    quint64 compressedSize = 0;
    quint64 offset = 0;
};

// `header` is where the entry's central header begins, `extra` its extra field.
TZip64Values zip64Values(QFile &file, qint64 header, const QByteArray &extra)
{
    TZip64Values v;
    QByteArray field;
    for (qsizetype at = 0; at + 4 <= extra.size();) {
        const auto id = quint16(littleEndian(extra.constData() + at, 2));
        const auto length = qsizetype(littleEndian(extra.constData() + at + 2, 2));
        if (at + 4 + length > extra.size()) break;
        if (id == kZip64FieldId) {
            field = extra.mid(at + 4, length);
            break;
        }
        at += 4 + length;
    }
    if (field.isNull()) return v;
    // The marks are in the header itself: minizip gives the sizes as it read them.
    char h[kCentralHeaderSize];
    if (!file.seek(header) || file.read(h, kCentralHeaderSize) != kCentralHeaderSize ||
        littleEndian(h, 4) != 0x02014b50)
        return v;
    qsizetype at = 0;
    const auto take = [&](quint64 mark, int bytes, quint64 *value) {
        if (mark != (bytes == 8 ? kMax32 : kMax16)) return false;
        if (at + bytes > field.size()) {
            v.broken = true;
            return false;
        }
        if (value) *value = littleEndian(field.constData() + at, bytes);
        at += bytes;
        return true;
    };
    v.compressedSize = littleEndian(h + 20, 4);
    v.size = littleEndian(h + 24, 4);
    v.offset = littleEndian(h + 42, 4);
    v.used |= take(v.size, 8, &v.size);
    v.used |= take(v.compressedSize, 8, &v.compressedSize);
    v.used |= take(v.offset, 8, &v.offset);
    take(littleEndian(h + 34, 2), 4, nullptr); // the disk, one of one
    return v;
}

} // namespace

struct TZipReader::Archive
{
    explicit Archive(const QString &name) : file(name) {}
    ~Archive()
    {
        if (handle) unzClose(handle);
    }
    // An entry read by its Zip64 field: where its local header lies, and what the central one says.
    struct Zip64Entry
    {
        bool used = false;
        bool broken = false;
        quint64 offset = 0;
        quint32 crc = 0;
        int method = 0;
        quint32 flag = 0;
    };
    QFile file;
    unzFile handle = nullptr;
    QList<unz64_file_pos> positions; // of the entries, in their order
    QList<Zip64Entry> zip64;         // likewise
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
            QByteArray extra(qsizetype(fi.size_file_extra), Qt::Uninitialized);
            if ((rc = unzGetCurrentFileInfo64(zip, &fi, raw.data(), uLong(raw.size()), extra.data(),
                                              uLong(extra.size()), nullptr, 0)) != UNZ_OK)
                break;
            unz64_file_pos pos{};
            if ((rc = unzGetFilePos64(zip, &pos)) != UNZ_OK) break;
            const TZip64Values big = zip64Values(m_zip->file, qint64(pos.pos_in_zip_directory), extra);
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
            Archive::Zip64Entry z;
            z.broken = big.broken;
            if (big.used) {
                // Values past qint64 read as negative: damaged claims.
                e.size = qint64(big.size);
                e.compressedSize = qint64(big.compressedSize);
                z = {true,
                     big.broken,
                     big.offset,
                     quint32(fi.crc),
                     int(fi.compression_method),
                     quint32(fi.flag)};
            }
            e.isDir = e.name.endsWith(u'/') || e.name.endsWith(u'\\');
            // The high 16 bits hold the Unix mode of archives made on Unix.
            e.isLink = ((fi.external_fa >> 16) & kUnixTypeMask) == kUnixLink;
            m_entries.append(e);
            m_zip->positions.append(pos);
            m_zip->zip64.append(z);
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
        failDamaged(m_archive, e.name);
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
    const Archive::Zip64Entry &big = m_zip->zip64.at(index);
    const qint64 claimed = e.size;
    checkClaims(e);
    checkTotal(0, claimed);
    if (big.broken) failDamaged(m_archive, e.name);
    qint64 got = 0;
    const auto give = [&](const char *p, qint64 n) {
        // The bytes themselves are counted as well: an archive whose headers
        // lie is stopped as soon as it passes what it claimed.
        got += n;
        e.size = got;
        checkClaims(e);
        checkTotal(0, n);
        if (got > claimed) failDamaged(m_archive, e.name);
        m_given += n;
        sink(p, n);
        if (afterBlock) afterBlock(n);
    };
    if (big.used) {
        inflateZip64(index, give);
        if (got != claimed) failDamaged(m_archive, e.name);
        return;
    }
    if (!openEntryAt(m_zip->handle, m_zip->positions.at(index))) failDamaged(m_archive, e.name);
    char buf[64 * 1024];
    int n;
    while ((n = unzReadCurrentFile(m_zip->handle, buf, sizeof buf)) > 0)
        give(buf, n);
    // The check sum is only compared once the stated size is read: a shorter entry is damaged too.
    if (unzCloseCurrentFile(m_zip->handle) != UNZ_OK || n < 0 || got != claimed)
        failDamaged(m_archive, e.name);
}

void TZipReader::inflateZip64(qsizetype index, const std::function<void(const char *, qint64)> &sink)
{
    const TZipEntry &e = m_entries.at(index);
    const Archive::Zip64Entry &big = m_zip->zip64.at(index);
    QFile &file = m_zip->file;
    // Encrypted entries are not read; only stored and deflated ones.
    if ((big.flag & 1) || (big.method != 0 && big.method != Z_DEFLATED)) failDamaged(m_archive, e.name);
    char local[kLocalHeaderSize];
    if (big.offset > quint64(m_archiveSize) - kLocalHeaderSize || !file.seek(qint64(big.offset)) ||
        file.read(local, kLocalHeaderSize) != kLocalHeaderSize || littleEndian(local, 4) != 0x04034b50 ||
        int(littleEndian(local + 8, 2)) != big.method)
        failDamaged(m_archive, e.name);
    const qint64 data = qint64(big.offset) + kLocalHeaderSize + qint64(littleEndian(local + 26, 2)) +
                        qint64(littleEndian(local + 28, 2));
    if (e.compressedSize > m_archiveSize - data || !file.seek(data)) failDamaged(m_archive, e.name);

    constexpr qint64 block = qint64(64) * 1024;
    QByteArray in(block, Qt::Uninitialized);
    qint64 left = e.compressedSize;
    uLong crc = crc32(0, nullptr, 0);
    const auto readIn = [&]() -> qint64 {
        const qint64 n = file.read(in.data(), std::min(left, block));
        if (n <= 0) failDamaged(m_archive, e.name);
        left -= n;
        return n;
    };
    const auto pass = [&](const char *p, qint64 n) {
        crc = crc32(crc, reinterpret_cast<const Bytef *>(p), uInt(n));
        sink(p, n);
    };
    if (big.method == 0) {
        while (left > 0) {
            const qint64 n = readIn();
            pass(in.constData(), n);
        }
    } else {
        z_stream z{};
        if (inflateInit2(&z, -MAX_WBITS) != Z_OK) failDamaged(m_archive, e.name);
        const auto end = qScopeGuard([&z] { inflateEnd(&z); });
        QByteArray out(block, Qt::Uninitialized);
        for (int rc = Z_OK; rc != Z_STREAM_END;) {
            if (z.avail_in == 0) {
                // All its bytes read and the stream still open: cut short.
                if (left == 0) failDamaged(m_archive, e.name);
                z.avail_in = uInt(readIn());
                z.next_in = reinterpret_cast<Bytef *>(in.data());
            }
            z.next_out = reinterpret_cast<Bytef *>(out.data());
            z.avail_out = uInt(block);
            rc = ::inflate(&z, Z_NO_FLUSH);
            if (rc != Z_OK && rc != Z_STREAM_END) failDamaged(m_archive, e.name);
            if (const qint64 n = block - qint64(z.avail_out); n > 0) pass(out.constData(), n);
        }
    }
    if (quint32(crc) != big.crc) failDamaged(m_archive, e.name);
}

QByteArray TZipReader::readEntry(const QString &name)
{
    const qsizetype index = entryIndex(m_entries, name);
    if (index < 0) fail(3, QStringLiteral("Zip-bestand %1 bevat geen %2.").arg(m_archive, name));
    QByteArray data;
    inflate(index, [&](const char *p, qint64 n) { data.append(p, n); }, {});
    return data;
}

QStringList TZipReader::extract(const QString &folder, const QStringList &masks, const Progress &progress,
                                QStringList *damaged)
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
    // What the archive claims is refused before anything is written; an
    // entry whose own data are damaged is left out when the caller asked so.
    qint64 total = 0;
    for (auto it = plan.begin(); it != plan.end();) {
        const TZipEntry &e = m_entries.at(it->first);
        try {
            checkClaims(e);
        } catch (const EZipDamagedError &) {
            if (!damaged) throw;
            damaged->append(e.name);
            it = plan.erase(it);
            continue;
        }
        checkTotal(total, e.size);
        total += e.size;
        ++it;
    }

    TStagedFiles staged;
    QStringList written;
    qint64 done = 0;
    for (const auto &step : std::as_const(plan)) {
        const qsizetype index = step.first;
        const QString &target = step.second;
        staged.makeFolder(QFileInfo(target).absolutePath());
        QFile out;
        staged.create(target, out);
        try {
            inflate(
                index,
                [&](const char *p, qint64 n) {
                    if (out.write(p, n) != n) failWrite(target, out.errorString());
                },
                [&](qint64 n) {
                    done += n;
                    if (progress && !progress(done, total)) throw EAbort();
                });
        } catch (const EZipDamagedError &) {
            if (!damaged) throw;
            damaged->append(m_entries.at(index).name);
            staged.discard(out);
            continue;
        }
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
