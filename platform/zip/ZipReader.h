#pragma once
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
    qint64 size = 0;
    bool isDir = false;
    bool isLink = false;
};

// Reads a zip archive. Every failure (no archive, a damaged entry, a refused
// path) throws EQuivaneError with an "Error ZIP n" code; a cancel throws EAbort.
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

    // The whole content of one entry.
    QByteArray readEntry(const QString &name);

    // Extracts every file entry whose file name (without its folders) matches
    // one of `masks` into `folder`, keeping the entry's folders and date and
    // overwriting what is there. Each file appears only when complete. Every
    // target is checked first: one entry outside the folder or a link entry
    // among the matches refuses the whole archive before anything is written.
    // Returns the paths written.
    QStringList extract(const QString &folder, const QStringList &masks, const Progress &progress = {});

private:
    void extractOne(const TZipEntry &entry, const QString &target, qint64 &done, qint64 total,
                    const Progress &progress);

    QString m_archive;
    struct Archive; // the open file and minizip's handle on it
    std::unique_ptr<Archive> m_zip;
    QList<TZipEntry> m_entries;
};
