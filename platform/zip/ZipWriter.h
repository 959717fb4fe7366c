#pragma once
#include "platform/base/Errors.h"

#include <QFileInfo>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QFile;
class TTemporaryClaim;

// A zip archive that could not be written (disk full, no permission, an
// unreadable file); code is the zip library's or the system's error number.
class EZipWriteError : public EQuivaneError
{
public:
    EZipWriteError(const QString &text, int code) : EQuivaneError(text), m_code(code) {}
    int zipCode() const { return m_code; }

private:
    int m_code;
};

// Writes a zip archive: entries named relative to the folder they were added
// from, with "/" between folders; UTF-8 names; Zip64 for an entry that
// needs it. The archive is written under a temporary name beside the target
// and takes the target's name only when commit() succeeds; without commit
// (an error, an exception) the target is left as it was.
class TZipWriter
{
public:
    explicit TZipWriter(const QString &zipFileName, int level = 6);
    ~TZipWriter();
    TZipWriter(const TZipWriter &) = delete;
    TZipWriter &operator=(const TZipWriter &) = delete;

    // Percentage of the current batch's bytes written: 0 when a batch starts,
    // then as the bytes go in.
    std::function<void(int percent)> onProgress;
    // Asked for every file a batch would add; false leaves the file out.
    std::function<bool(const QFileInfo &file, const QString &entryName)> acceptFile;
    // Entries at or above this size (or past this offset) are written as
    // Zip64 entries.
    qint64 zip64Threshold = 0xFFFF0000LL;

    const QString &fileName() const { return m_target; }
    // The file being written until commit().
    const QString &temporaryFileName() const { return m_temp; }

    // Adds one file under the entry name; raises EZipWriteError.
    void addFile(const QString &diskPath, const QString &entryName);
    // Adds, as one batch, the files below baseFolder (through its subfolders
    // when recursive) whose path relative to baseFolder matches one of the
    // masks; a mask may name a subfolder ("reports/*.fr3"), "\" counts as
    // "/", letter case is ignored. Files whose name matches an exclude mask,
    // entry names already in the archive and the archive itself are left out.
    // Returns the number of files added.
    int addFiles(const QString &baseFolder, const QStringList &masks, const QStringList &excludeMasks = {},
                 bool recursive = true);

    QStringList entryNames() const { return m_names; }

    // Closes the archive and gives it its name; raises EZipWriteError.
    void commit();

    // Removes from folder the archives that killed runs left half-written
    // (claimed by no running process, TTemporaryClaim); returns how many.
    // Every "*.part-*", or with `ownNamesOnly` (a folder that holds the user's
    // other files) only names as this writer gives them.
    static int RemoveLeftovers(const QString &folder, bool ownNamesOnly = false);

private:
    void open();
    void writeEntry(const QString &diskPath, const QString &entryName, qint64 batchTotal, qint64 &batchDone);

    QString m_target;
    QString m_temp;
    int m_level;
    std::unique_ptr<QFile> m_file;
    void *m_zip = nullptr;                    // minizip's zipFile on m_file
    std::unique_ptr<TTemporaryClaim> m_claim; // of m_temp, until it has the target's name
    QStringList m_names;
    QSet<QString> m_nameSet;
    qint64 m_written = 0;
    bool m_committed = false;
};

// True when the path (relative, "/" separated) matches the mask ("*" and "?"
// wildcards, "\" as "/", letter case ignored). A mask without a folder part
// matches the file name in any folder.
bool ZipMaskMatches(const QString &mask, const QString &relativePath);
