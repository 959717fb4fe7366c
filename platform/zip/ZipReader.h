#pragma once
#include "platform/base/Errors.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

struct TZipEntry
{
    QString name; // as stored, "/" separated
    QDateTime modified;
    qint64 size = 0;           // uncompressed, as the archive's directory claims
    qint64 compressedSize = 0; // likewise
    bool isDir = false;
    bool isLink = false;
};

// What one reader may give out. An archive beyond them is refused whole.
struct TZipLimits
{
    // All bytes one reader extracts and reads together. A backup holds the
    // database dump and some months of messages, a code-list archive a few
    // MiB of text: none comes near 8 GiB, while a hostile archive stops well
    // before it fills the disk.
    qint64 maxTotal = qint64(8) << 30;
    // Uncompressed bytes per compressed byte of one entry. Deflate cannot
    // pass about 1032:1, reached only by one byte repeated; real files (text,
    // dumps, layouts) stay below 100:1. Entries up to ratioFrom bytes are not
    // held to it: a small file of blanks does no harm however well it packs.
    qint64 maxRatio = 1000;
    qint64 ratioFrom = qint64(1) << 20;
};

// The limits every new reader starts with.
TZipLimits &DefaultZipLimits();

// An archive refused because it would give out more than the limits allow
// ("Error ZIP 6": the total, "Error ZIP 7": one entry's ratio).
class EZipLimitError : public EQuivaneError
{
public:
    using EQuivaneError::EQuivaneError;
};

// Reads a zip archive, Zip64 archives included. Every failure (no archive, a
// damaged entry, a refused path, a limit) throws EQuivaneError with an
// "Error ZIP n" code; a cancel throws EAbort. The limits are checked against
// the sizes the archive claims before an entry is read, and again against the
// bytes as they come out.
class TZipReader
{
public:
    // Called after each block written; returning false cancels.
    using Progress = std::function<bool(qint64 done, qint64 total)>;

    explicit TZipReader(const QString &archive);
    ~TZipReader();
    TZipReader(const TZipReader &) = delete;
    TZipReader &operator=(const TZipReader &) = delete;

    const QList<TZipEntry> &entries() const { return m_entries; }
    QStringList entryNames() const;

    const TZipLimits &limits() const { return m_limits; }
    void setLimits(const TZipLimits &limits) { m_limits = limits; }

    // The whole content of one entry.
    QByteArray readEntry(const QString &name);

    // Extracts every file entry whose file name (without its folders) matches
    // one of `masks` into `folder`, keeping the entry's folders and date and
    // overwriting what is there. All or nothing: the files are written under
    // temporary names and take their own names once every entry came out
    // complete; after any failure or a cancel the folder is as it was. Every
    // target is checked first: one entry outside the folder or a link entry
    // among the matches refuses the whole archive before anything is written.
    // With `damaged`, an entry whose own data are damaged (check sum, sizes,
    // compressed data) is left out and named there, and the others still come
    // out; anything else still refuses the whole archive. Returns the paths
    // written.
    QStringList extract(const QString &folder, const QStringList &masks, const Progress &progress = {},
                        QStringList *damaged = nullptr);

private:
    // Refuses an entry whose sizes are damaged or pack beyond the ratio.
    void checkClaims(const TZipEntry &entry) const;
    // Refuses `more` bytes beyond the `planned` ones when they pass the total.
    void checkTotal(qint64 planned, qint64 more) const;
    // Streams the bytes of the entry at `index` to `sink`, counting them against the limits.
    void inflate(qsizetype index, const std::function<void(const char *, qint64)> &sink,
                 const std::function<void(qint64)> &afterBlock);
    // Decompresses a Zip64 entry straight from the file, by the sizes and offset
    // of its Zip64 field (the minizip of the system reads none of them).
    void inflateZip64(qsizetype index, const std::function<void(const char *, qint64)> &sink);

    QString m_archive;
    struct Archive; // the open file, minizip's handle on it and where the entries lie
    std::unique_ptr<Archive> m_zip;
    QList<TZipEntry> m_entries;
    qint64 m_archiveSize = 0;
    TZipLimits m_limits;
    qint64 m_given = 0; // bytes extracted and read so far
};
