#pragma once
// Temporary files and folders that a killed run leaves behind, told apart
// from those a running process still uses.
//
// A process claims a temporary before it makes it: a lock file "<path>.lock"
// (QLockFile: process id, program name, computer and boot) that it holds until
// the temporary is gone or has its final name. A clean-up at a later start
// removes a temporary only when its claim is free: the process that made it
// ended (on this computer; a lock of another computer sharing the folder is
// never taken over) or the computer has started again since. A temporary
// without a claim (made before claims were made, or by a process that ended
// before it claimed it) goes only once it has not changed for a day.

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QString>

#include <algorithm>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

class TTemporaryClaim
{
public:
    // Claims path; held() tells whether it is ours (false when a running
    // process holds it or no lock file can be made beside it).
    explicit TTemporaryClaim(const QString &path) : m_lock(std::make_unique<QLockFile>(lockFileName(path)))
    {
        m_lock->setStaleLockTime(0);
        if (!m_lock->tryLock(0)) {
            m_error = m_lock->error();
            m_lock.reset();
        }
    }
    TTemporaryClaim(const TTemporaryClaim &) = delete;
    TTemporaryClaim &operator=(const TTemporaryClaim &) = delete;

    bool held() const { return m_lock != nullptr; }
    // Why the claim is not held: another process holds it (LockFailedError)
    // or the lock file cannot be made.
    QLockFile::LockError error() const { return m_error; }

    static QString lockFileName(const QString &path) { return path + QStringLiteral(".lock"); }

private:
    std::unique_ptr<QLockFile> m_lock;
    QLockFile::LockError m_error = QLockFile::NoError;
};

namespace temporary_claim_detail {

// The entry itself (a link is not followed): whether it exists as a file or
// folder (of this user, when asked), and when it or (for a folder) an entry in
// it last changed.
inline bool isEntry(const QString &path, bool ownOnly, QDateTime *changed = nullptr)
{
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return false;
    if ((ownOnly && st.st_uid != ::getuid()) || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) return false;
    if (changed) {
        QDateTime latest = QFileInfo(path).lastModified();
        if (S_ISDIR(st.st_mode)) {
            const QFileInfoList entries = QDir(path).entryInfoList(QDir::AllEntries | QDir::Hidden |
                                                                   QDir::System | QDir::NoDotAndDotDot);
            for (const QFileInfo &e : entries)
                latest = std::max(latest, e.lastModified());
        }
        *changed = latest;
    }
    return true;
}

inline void removeEntry(const QString &path)
{
    if (QFileInfo(path).isDir() && !QFileInfo(path).isSymLink())
        QDir(path).removeRecursively();
    else
        QFile::remove(path);
}

} // namespace temporary_claim_detail

// Removes the temporary at path (a file, or a folder with what it holds) and
// its claim when no running process claims it; see above. Only this user's
// claims are taken over, and only this user's temporaries without a claim are
// removed; a link is never followed. Returns true when the temporary (or a
// claim left without one) was removed.
inline bool RemoveUnclaimedTemporary(const QString &path, qint64 unclaimedAgeSecs = 24 * 3600)
{
    using namespace temporary_claim_detail;
    const QString lockName = TTemporaryClaim::lockFileName(path);
    if (QFileInfo::exists(lockName) || QFileInfo(lockName).isSymLink()) {
        // Our claim: what it claims is ours too, whoever wrote it (a local
        // server writes the restored database).
        if (!isEntry(lockName, true)) return false;
        QLockFile lock(lockName);
        lock.setStaleLockTime(0);
        if (!lock.tryLock(0)) {
            // A lock that names no process (cut short as it was written) counts as none.
            QDateTime changed;
            if (lock.error() != QLockFile::LockFailedError || lock.getLockInfo(nullptr, nullptr, nullptr) ||
                !isEntry(lockName, true, &changed) ||
                changed.secsTo(QDateTime::currentDateTime()) < unclaimedAgeSecs)
                return false;
            lock.removeStaleLockFile();
            if (!lock.tryLock(0)) return false;
        }
        if (isEntry(path, false)) removeEntry(path);
        lock.unlock();
        return true;
    }
    QDateTime changed;
    if (!isEntry(path, true, &changed) || changed.secsTo(QDateTime::currentDateTime()) < unclaimedAgeSecs)
        return false;
    removeEntry(path);
    return true;
}

// Removes the unclaimed temporaries in folder whose names match one of the
// wildcard patterns (letter case counts), with their claims, and claims left
// without their temporary. Returns how many were removed.
inline int RemoveUnclaimedTemporaries(const QString &folder, const QStringList &patterns,
                                      qint64 unclaimedAgeSecs = 24 * 3600)
{
    if (folder.isEmpty() || patterns.isEmpty()) return 0;
    const QDir dir(folder);
    const QDir::Filters filter =
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot | QDir::CaseSensitive;
    const QDir::SortFlags order = QDir::Name;
    QStringList names;
    for (const QString &name : dir.entryList(patterns, filter, order))
        if (!name.endsWith(QStringLiteral(".lock")) && !name.endsWith(QStringLiteral(".rmlock")))
            names << name;
    QStringList lockPatterns;
    for (const QString &p : patterns)
        lockPatterns << TTemporaryClaim::lockFileName(p);
    for (QString name : dir.entryList(lockPatterns, filter, order)) {
        name.chop(5);
        names << name;
    }
    names.removeDuplicates();
    int removed = 0;
    for (const QString &name : std::as_const(names))
        if (RemoveUnclaimedTemporary(dir.filePath(name), unclaimedAgeSecs)) ++removed;
    return removed;
}
