#pragma once
// Crash-safe replacement of one file with its side files. While a
// replacement runs, the last-known-good content waits in "<file>.previous"
// and the marker "<file>.updating" records that the new content is not yet
// committed; deleting the marker is the commit point. Whatever moment a crash
// or a power cut hits, `restorePreviousFileIfNeeded` later leaves either the
// old or the new file complete in place, never neither and never a torn one.
// Every step reaches the disk (file and folder synced) before the next one.
#include <QByteArray>
#include <QString>

#include <functional>

namespace mv {

/// The error texts of the replacement protocol.
namespace replacement_errors {
inline const QString kAlreadyActive = QStringLiteral("A file replacement is already active for this target");
inline const QString kNotRecovered = QStringLiteral("Previous file replacement could not be recovered");
inline const QString kStillRecoverable = QStringLiteral("Previous file replacement is still recoverable");
inline const QString kNoBackup = QStringLiteral("Cannot roll back without the last-known-good backup");
inline const QString kRecoverFailed = QStringLiteral("Unable to recover the last-known-good file");
inline const QString kRestoreFailed = QStringLiteral("Unable to restore the last-known-good file");
} // namespace replacement_errors

/// The moments of a replacement, in the order they happen.
enum class ReplacementStep {
    beforeWrite,        ///< the download file is about to be written
    afterDownloadWrite, ///< the new bytes are on disk in the download file
    afterBackup,        ///< the old file was moved to ".previous"
    afterMarker,        ///< the marker ".updating" is on disk
    afterFinalRename,   ///< the new file is in place, not yet committed
    beforeCommit,       ///< the marker is about to be deleted
};
/// "beforeWrite", "afterDownloadWrite" …
QString replacementStepName(ReplacementStep step);

/// Called at each step with the target path; the default does nothing. A
/// seam for observing (and interrupting) the protocol.
using ReplacementStepHook = std::function<void(ReplacementStep, const QString &target)>;
void setReplacementStepHook(ReplacementStepHook hook);

/// The handle of a begun replacement; the caller ends it with `commit` or
/// `rollback`. Until then the new bytes are already at the target path.
class AtomicFileReplacement {
public:
    AtomicFileReplacement(QString target, bool hadTarget);

    const QString &target() const { return m_target; }
    QString backup() const { return m_target + QStringLiteral(".previous"); }
    QString marker() const { return m_target + QStringLiteral(".updating"); }
    bool hadTarget() const { return m_hadTarget; }
    bool completed() const { return m_completed; }

    /// True when committed (or already completed); false when `shouldCommit`
    /// refused, which leaves the replacement open for a rollback.
    bool commit(const std::function<bool()> &shouldCommit = {});
    /// Puts the last-known-good file back (no file when there was none).
    /// Throws FileSystemError; whatever it leaves is repaired by the next
    /// recovery of the path.
    void rollback();

private:
    QString m_target;
    bool m_hadTarget = false;
    bool m_completed = false;
};

/// Puts the new bytes in place and answers the open replacement. Throws
/// StateError when a replacement of the same path is open in this process,
/// FileSystemError when the files cannot be prepared; nothing changes then.
AtomicFileReplacement beginFileReplacement(const QString &target, const QByteArray &bytes);

/// Begin and commit; a failing commit is rolled back and rethrown.
void replaceFileAtomically(const QString &target, const QByteArray &bytes);

/// Finishes what an interrupted replacement left behind (an uncommitted one
/// is undone; a committed one loses its leftover backup) and removes stale
/// download files of the path. Answers whether a file exists at the path
/// afterwards; while a replacement of the path is open here, changes nothing
/// and answers whether the target or its backup exists.
bool restorePreviousFileIfNeeded(const QString &target);

/// Deletes the file if it exists; never fails.
void deleteQuietly(const QString &path);

/// Whether a replacement of this path is open in this process.
bool isFileReplacementActive(const QString &target);

} // namespace mv
