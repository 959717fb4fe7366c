/*
 * Packs files from disk into a zip archive that is built under a temporary name beside its target
 * and takes the target's name only once it is complete. The constructor opens the temporary file
 * and minizip's handle on it; addFile() and addFiles() both stream through writeEntry(); commit()
 * closes, syncs, checks and renames. m_zip writes through m_file, so the handle must be closed
 * before the file. Without a successful commit() the destructor removes the temporary file and a
 * target that already existed stays as it was.
 */
#include "platform/zip/ZipWriter.h"

#include "platform/base/SystemError.h"
#include "platform/base/TemporaryClaim.h"
#include "platform/zip/ZipFileIo.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <minizip/unzip.h>
#include <minizip/zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// "Version made by": Unix, so readers take the file modes from the high bits of the attributes.
constexpr uLong kMadeByUnix = (3 << 8) | 20;
// Bit 11 of an entry's flags. writeEntry() stores names as UTF-8, and without this bit TZipReader
// would decode them as IBM437.
constexpr uLong kUtf8NameFlag = 0x800;

QString systemError(int err)
{
    return SystemErrorText(err);
}

// A local time as a zip entry stores it: DOS dates run from 1980 to 2107.
tm_zip dosTime(const QDateTime &local)
{
    const QDateTime first(QDate(1980, 1, 1), QTime(0, 0));
    // DOS time counts seconds in steps of two, so 58 is the last one it can hold.
    const QDateTime last(QDate(2107, 12, 31), QTime(23, 59, 58));
    // An invalid time becomes 1980-01-01 00:00; one outside the range moves to the nearer end, so
    // 1975 also gives 1980-01-01.
    const QDateTime t = !local.isValid() ? first : std::clamp(local, first, last);
    const QDate d = t.date();
    const QTime c = t.time();
    // minizip counts months from 0 but takes the full year: 5 March 2024 goes in as day 5, month
    // 2, year 2024.
    return {uInt(c.second()), uInt(c.minute()),    uInt(c.hour()),
            uInt(d.day()),    uInt(d.month() - 1), uInt(d.year())};
}

} // namespace

bool ZipMaskMatches(const QString &mask, const QString &relativePath)
{
    QString path = relativePath;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    QString m = mask;
    m.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const bool hasFolder = m.contains(QLatin1Char('/'));
    QString subject = path;
    if (!hasFolder) {
        subject = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    } else {
        // "reports/*.fr3" also matches below the folder ("reports/sub/x.fr3").
        const qsizetype slash = m.lastIndexOf(QLatin1Char('/'));
        const QString folder = m.left(slash + 1);
        // The folder part is compared as plain text; wildcards work only after the last slash.
        if (!path.startsWith(folder, Qt::CaseInsensitive)) return false;
        m = m.mid(slash + 1);
        subject = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    }
    // "*" does not stop at "/" in a file name, which has none.
    const QRegularExpression re(
        QRegularExpression::anchoredPattern(QRegularExpression::wildcardToRegularExpression(
            m, QRegularExpression::UnanchoredWildcardConversion)),
        QRegularExpression::CaseInsensitiveOption);
    return re.match(subject).hasMatch();
}

// The target is made absolute because addFiles() compares it with absolute paths, and so a later
// change of the working directory does not move the archive.
TZipWriter::TZipWriter(const QString &zipFileName, int level)
    : m_target(QFileInfo(zipFileName).absoluteFilePath()), m_level(level)
{
    open();
}

TZipWriter::~TZipWriter()
{
    if (m_committed) return;
    // Closing the handle still writes through m_file, so it comes first. After a failed commit()
    // the handle is already null and only the file is left to remove.
    if (m_zip) zipClose(m_zip, nullptr);
    if (m_file) m_file->close();
    if (!m_temp.isEmpty()) QFile::remove(m_temp);
    // The claim goes last, so the temporary file is covered by it for as long as it exists.
    m_claim.reset();
}

void TZipWriter::open()
{
    const QFileInfo target(m_target);
    if (!target.absoluteDir().exists())
        throw EZipWriteError(
            QStringLiteral("De map %1 bestaat niet.").arg(QDir::toNativeSeparators(target.absolutePath())),
            ENOENT);
    // A name of our own beside the target (the rename at the end stays on one
    // file system), claimed before the file is made: a clean-up at a later
    // start tells a file left by a killed run from one being written.
    const QString stem = target.absolutePath() + QLatin1Char('/') + target.completeBaseName();
    // Runs until a name is free. A name claimed by another writer or already on disk leads to a
    // new draw, up to a hundred times.
    for (int attempt = 0; m_temp.isEmpty(); ++attempt) {
        const QString name =
            stem +
            QStringLiteral(".part-%1").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        auto claim = std::make_unique<TTemporaryClaim>(name);
        if (!claim->held() && claim->error() == QLockFile::LockFailedError && attempt < 100) continue;
        // Without a claim (no lock file can be made) the file is still written.
        auto file = std::make_unique<QFile>(name);
        // Unbuffered: a failing write (a full disk) fails the call that made it.
        if (file->open(QIODevice::ReadWrite | QIODevice::NewOnly | QIODevice::Unbuffered,
                       QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
            m_temp = name;
            m_file = std::move(file);
            if (claim->held()) m_claim = std::move(claim);
        } else if (file->error() != QFileDevice::OpenError || !QFileInfo::exists(name) || attempt >= 100) {
            // Only a name that is already taken is worth another draw. Other failures, such as a
            // folder that may not be written to, would come back with each new name.
            throw EZipWriteError(QStringLiteral("Bestand in map %1 kan niet aangemaakt worden: %2")
                                     .arg(QDir::toNativeSeparators(target.absolutePath()),
                                          SystemErrorText(file->errorString())),
                                 int(file->error()));
        }
    }
    zlib_filefunc64_def io = ZipFileFunctions(m_file.get());
    m_zip = zipOpen2_64(m_file.get(), APPEND_STATUS_CREATE, nullptr, &io);
    if (!m_zip) {
        const int code = ZIP_ERRNO;
        // The constructor is still running, so a throw from here skips the destructor: the file,
        // its name on disk and the claim have to be cleared by hand.
        m_file.reset();
        QFile::remove(m_temp);
        m_temp.clear();
        m_claim.reset();
        throw EZipWriteError(QStringLiteral("Zip-bestand %1 kan niet aangemaakt worden.")
                                 .arg(QDir::toNativeSeparators(m_target)),
                             code);
    }
}

int TZipWriter::RemoveLeftovers(const QString &folder, bool ownNamesOnly)
{
    // open(): ".part-" and eight hexadecimal digits.
    const QString hex = QStringLiteral("[0-9a-f]");
    // The narrow pattern takes "backup.part-0012ab3f" but not the names TStagedFiles makes, which
    // end in at most seven base-36 digits. The wide one takes both.
    return RemoveUnclaimedTemporaries(
        folder, {ownNamesOnly ? QStringLiteral("*.part-") + hex.repeated(8) : QStringLiteral("*.part-*")});
}

void TZipWriter::writeEntry(const QString &diskPath, const QString &entryName, qint64 batchTotal,
                            qint64 &batchDone)
{
    QFile in(diskPath);
    if (!in.open(QIODevice::ReadOnly))
        throw EZipWriteError(QStringLiteral("Bestand %1 kan niet gelezen worden: %2")
                                 .arg(QDir::toNativeSeparators(diskPath), SystemErrorText(in.errorString())),
                             int(in.error()));
    const qint64 size = in.size();
    struct stat st = {};
    // Only the permission bits are kept; when they cannot be read the entry gets 0644.
    const mode_t mode = ::fstat(in.handle(), &st) == 0 ? (st.st_mode & 07777) : 0644;
    zip_fileinfo info{};
    info.tmz_date = dosTime(QFileInfo(in).lastModified());
    // The Unix mode sits in the high 16 bits: a regular file with 0644 is 0x81A4, stored as
    // 0x81A40000. The file type is needed there too, as readers such as TZipReader tell links from
    // files by it.
    info.external_fa = uLong(S_IFREG | mode) << 16;
    // Must be decided before any data is written, because the local header goes out first. Either
    // a large entry or a late position in the archive calls for Zip64; m_written, the uncompressed
    // bytes of the earlier entries, serves as the estimate of that position.
    const bool zip64 = size >= zip64Threshold || m_written + size >= zip64Threshold;
    const int opened = zipOpenNewFileInZip4_64(
        m_zip, entryName.toUtf8().constData(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, m_level, 0,
        -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, kMadeByUnix, kUtf8NameFlag, zip64);
    if (opened != ZIP_OK)
        throw EZipWriteError(QStringLiteral("Zip-bestand %1: %2 kan niet toegevoegd worden.")
                                 .arg(QDir::toNativeSeparators(m_target), entryName),
                             opened);
    QByteArray buffer(1 << 16, Qt::Uninitialized);
    for (;;) {
        const qint64 n = in.read(buffer.data(), buffer.size());
        if (n < 0)
            throw EZipWriteError(
                QStringLiteral("Bestand %1 kan niet gelezen worden: %2")
                    .arg(QDir::toNativeSeparators(diskPath), SystemErrorText(in.errorString())),
                int(in.error()));
        if (n == 0) break;
        const int rc = zipWriteInFileInZip(m_zip, buffer.constData(), unsigned(n));
        if (rc != ZIP_OK) {
            // Kept at once, since building the message may change errno.
            const int err = errno;
            throw EZipWriteError(QStringLiteral("Schrijven in zip-bestand %1 mislukt: %2")
                                     .arg(QDir::toNativeSeparators(m_target), systemError(err)),
                                 rc);
        }
        batchDone += n;
        // The percentage covers the whole batch: 3 MB done of 12 MB gives 25. A total of zero is
        // skipped, as it would divide by zero.
        if (onProgress && batchTotal > 0) onProgress(int(batchDone * 100 / batchTotal));
    }
    const int closed = zipCloseFileInZip(m_zip);
    if (closed != ZIP_OK) {
        const int err = errno;
        throw EZipWriteError(QStringLiteral("Schrijven in zip-bestand %1 mislukt: %2")
                                 .arg(QDir::toNativeSeparators(m_target), systemError(err)),
                             closed);
    }
    // Recorded only after the entry is closed, so m_names holds complete entries and commit() can
    // compare their number with the archive's.
    m_written += size;
    m_names << entryName;
    m_nameSet.insert(entryName.toLower());
}

// Adds one file under a name of the caller's choice. Later addFiles() calls skip a file whose
// relative path equals that name, letter case ignored.
void TZipWriter::addFile(const QString &diskPath, const QString &entryName)
{
    QString name = entryName;
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    qint64 done = 0;
    if (onProgress) onProgress(0);
    writeEntry(diskPath, name, QFileInfo(diskPath).size(), done);
}

int TZipWriter::addFiles(const QString &baseFolder, const QStringList &masks, const QStringList &excludeMasks,
                         bool recursive)
{
    const QDir base(baseFolder);
    if (!base.exists()) return 0;
    struct Item
    {
        QFileInfo info;
        QString name;
    };
    // Files are listed before the first is written, so that the total for the progress is known
    // and the order can be sorted.
    QList<Item> items;
    qint64 total = 0;
    QDirIterator it(base.absolutePath(), QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                    recursive ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags);
    while (it.hasNext()) {
        it.next();
        const QFileInfo fi = it.fileInfo();
        if (fi.isSymLink()) continue;
        const QString abs = fi.absoluteFilePath();
        // The archive may lie in the folder being packed: neither the file being written nor the
        // older archive it will replace may go in.
        if (abs == m_target || abs == m_temp) continue;
        const QString rel = base.relativeFilePath(abs);
        bool match = false;
        for (const QString &m : masks)
            if (ZipMaskMatches(m, rel)) {
                match = true;
                break;
            }
        if (!match) continue;
        bool excluded = false;
        // Exclusion is tested on the file name without its folders, so "*.tmp" drops "a/b/x.tmp"
        // as well.
        for (const QString &x : excludeMasks)
            if (ZipMaskMatches(x, fi.fileName())) {
                excluded = true;
                break;
            }
        if (excluded || m_nameSet.contains(rel.toLower())) continue;
        if (acceptFile && !acceptFile(fi, rel)) continue;
        items.append({fi, rel});
        total += fi.size();
    }
    // A stable order: the archive lists folders as they sort.
    std::sort(items.begin(), items.end(), [](const Item &a, const Item &b) { return a.name < b.name; });
    if (onProgress) onProgress(0);
    qint64 done = 0;
    for (const Item &item : std::as_const(items))
        writeEntry(item.info.absoluteFilePath(), item.name, total, done);
    return int(items.size());
}

void TZipWriter::commit()
{
    if (m_committed) return;
    const int closed = zipClose(m_zip, nullptr);
    // zipClose() frees the handle even when it fails; left set, the destructor would close it a
    // second time.
    m_zip = nullptr;
    if (closed != ZIP_OK) {
        const int err = errno;
        throw EZipWriteError(QStringLiteral("Afsluiten zip-bestand %1 mislukt: %2")
                                 .arg(QDir::toNativeSeparators(m_target), systemError(err)),
                             closed);
    }
    // On disk before it takes the name.
    const bool synced = m_file->isOpen() && ::fsync(m_file->handle()) == 0;
    // Taken before close(), which may change errno.
    const int syncErr = errno;
    m_file->close();
    if (!synced)
        throw EZipWriteError(QStringLiteral("Afsluiten zip-bestand %1 mislukt: %2")
                                 .arg(QDir::toNativeSeparators(m_target), systemError(syncErr)),
                             syncErr);
    {
        // The archive reads back with every entry before it counts as written.
        QFile check(m_temp);
        zlib_filefunc64_def io = ZipFileFunctions(&check);
        unzFile zip = check.open(QIODevice::ReadOnly) ? unzOpen2_64(&check, &io) : nullptr;
        unz_global_info64 global{};
        // Compares the number of entries in the archive's directory with those writeEntry()
        // completed; the entries' data are not unpacked here.
        const bool whole = zip && unzGetGlobalInfo64(zip, &global) == UNZ_OK &&
                           global.number_entry == ZPOS64_T(m_names.size());
        if (zip) unzClose(zip);
        if (!whole)
            throw EZipWriteError(QStringLiteral("Zip-bestand %1 is niet volledig geschreven.")
                                     .arg(QDir::toNativeSeparators(m_target)),
                                 ZIP_BADZIPFILE);
    }
    // rename() replaces an existing target in one step, where QFile::rename() would refuse. Others
    // see the old archive or the new one, never half of one.
    if (std::rename(QFile::encodeName(m_temp).constData(), QFile::encodeName(m_target).constData()) != 0) {
        const int err = errno;
        throw EZipWriteError(QStringLiteral("Zip-bestand %1 kan niet hernoemd worden: %2")
                                 .arg(QDir::toNativeSeparators(m_target), systemError(err)),
                             err);
    }
    // Set only after the rename: any earlier throw leaves it false, and the destructor then
    // removes the temporary file.
    m_committed = true;
    m_claim.reset();
}
