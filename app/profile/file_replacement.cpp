/*
 * Replaces a file through a fixed chain of synced steps: the new bytes go to a download file, the
 * old file is renamed to the backup, the marker is written, and the download is renamed into
 * place. `beginFileReplacement` runs that chain and returns a handle, which `commit` ends by
 * deleting the marker and `rollback` by bringing the backup back. The registry records which
 * targets are open, so a second begin on the same path is refused and recovery keeps its hands
 * off. Once nothing is open, recovery decides from the files on disk alone: target, backup and
 * marker.
 */
#include "profile/file_replacement.h"

#include "common/app_exception.h"
#include "platform/atomic_file.h"
#include "profile/replacement_registry.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mv {

namespace {

void reachStep(ReplacementStep step, const QString &target) {
    replacementRegistry().reachStep(step, target);
}

QByteArray native(const QString &path) {
    return QFile::encodeName(path);
}
QString folderOf(const QString &path) {
    return QFileInfo(path).absolutePath();
}

// `lstat` looks at the name itself, so a symbolic link counts as existing even when its
// destination is missing.
bool exists(const QString &path) {
    struct stat st {};
    return ::lstat(native(path).constData(), &st) == 0;
}

[[noreturn]] void failOs(const QString &what, const QString &path) {
    // The code is saved first because building the message may change `errno`.
    const int code = errno;
    throw FileSystemError(
        QStringLiteral("%1 %2: %3").arg(what, path, QString::fromLocal8Bit(std::strerror(code))), code);
}

[[noreturn]] void failProtocol(const QString &text, const QString &path, const QString &cause = {}) {
    throw FileSystemError(cause.isEmpty() ? QStringLiteral("%1: %2").arg(text, path)
                                          : QStringLiteral("%1: %2 (%3)").arg(text, path, cause));
}

/// Writes the whole file (mode 0600, replacing any content) and syncs it.
void writeSynced(const QString &path, const QByteArray &bytes) {
    const int fd = ::open(native(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) failOs(QStringLiteral("cannot create"), path);
    qint64 done = 0;
    // `write` may take fewer bytes than it was offered: with 10000 bytes and a first result of
    // 4096, the next round offers 5904 from offset 4096. Empty content skips the loop and still
    // leaves a synced, empty file.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0) {
            if (errno == EINTR) continue;
            const int code = errno;
            ::close(fd);
            // `close` may overwrite `errno`, so the code of the failed write is put back for
            // `failOs` to report.
            errno = code;
            failOs(QStringLiteral("cannot write"), path);
        }
        done += n;
    }
    if (::fsync(fd) != 0) {
        const int code = errno;
        ::close(fd);
        errno = code;
        failOs(QStringLiteral("cannot sync"), path);
    }
    if (::close(fd) != 0) failOs(QStringLiteral("cannot close"), path);
    // Syncing the file covers its content; the folder sync makes its name survive a power cut too.
    syncFolder(folderOf(path));
}

void renameSynced(const QString &from, const QString &to) {
    if (::rename(native(from).constData(), native(to).constData()) != 0)
        failOs(QStringLiteral("cannot rename to ") + to + QStringLiteral(":"), from);
    syncFolder(folderOf(to));
}

void removeSynced(const QString &path) {
    // A file that is already gone counts as deleted.
    if (::unlink(native(path).constData()) != 0 && errno != ENOENT)
        failOs(QStringLiteral("cannot delete"), path);
    syncFolder(folderOf(path));
}

void makeFolder(const QString &target) {
    const QString folder = folderOf(target);
    if (!ensurePrivateFolder(folder)) failProtocol(QStringLiteral("cannot create the folder of"), target);
}

// Process 812 at millisecond 5 gives "a.yaml.812-5000.download". `removeStaleDownloads` recognises
// this digits-dash-digits form, so the two must change together.
QString downloadPath(const QString &target) {
    return QStringLiteral("%1.%2-%3.download")
        .arg(target)
        .arg(QCoreApplication::applicationPid())
        .arg(QDateTime::currentMSecsSinceEpoch() * 1000);
}

/// Download files that a crashed replacement of `target` left behind.
void removeStaleDownloads(const QString &target) {
    const QFileInfo info(target);
    const QDir folder = info.absoluteDir();
    if (!folder.exists()) return;
    // The pattern is stricter than the glob below. For "a.yaml" the glob also lists
    // "a.yaml.pending.812-5000.download", but the rest ".pending.812-5000.download" fails here, so
    // the download of another target is left alone.
    static const QRegularExpression suffix(QStringLiteral("^\\.[0-9]+-[0-9]+\\.download$"));
    const QString prefix = info.fileName();
    const QStringList names =
        folder.entryList({prefix + QStringLiteral(".*.download")}, QDir::Files | QDir::Hidden);
    bool removed = false;
    for (const QString &name : names) {
        if (!name.startsWith(prefix) || !suffix.match(QStringView(name).mid(prefix.size())).hasMatch())
            continue;
        // The `unlink` stands left of `||` so that it runs for each name, even when `removed` is
        // already true.
        removed = ::unlink(native(folder.filePath(name)).constData()) == 0 || removed;
    }
    if (removed) syncFolder(folder.absolutePath());
}

} // namespace

QString replacementStepName(ReplacementStep step) {
    switch (step) {
    case ReplacementStep::beforeWrite:
        return QStringLiteral("beforeWrite");
    case ReplacementStep::afterDownloadWrite:
        return QStringLiteral("afterDownloadWrite");
    case ReplacementStep::afterBackup:
        return QStringLiteral("afterBackup");
    case ReplacementStep::afterMarker:
        return QStringLiteral("afterMarker");
    case ReplacementStep::afterFinalRename:
        return QStringLiteral("afterFinalRename");
    case ReplacementStep::beforeCommit:
        return QStringLiteral("beforeCommit");
    }
    return QString();
}

MV_DEFINE_SERVICE_SLOT(ReplacementRegistry)

ReplacementRegistry &replacementRegistry() {
    return serviceSlot<ReplacementRegistry>().require("ReplacementRegistry");
}

void setReplacementStepHook(ReplacementStepHook hook) {
    replacementRegistry().setStepHook(std::move(hook));
}

bool isFileReplacementActive(const QString &target) {
    return replacementRegistry().isOpen(target);
}

void deleteQuietly(const QString &path) {
    if (path.isEmpty()) return;
    if (::unlink(native(path).constData()) == 0) syncFolder(folderOf(path));
}

AtomicFileReplacement::AtomicFileReplacement(QString target, bool hadTarget)
    : m_target(std::move(target)), m_hadTarget(hadTarget) {}

// A refusal returns before anything changes and leaves the handle open, so the caller can try
// again or roll back. After completion further calls just answer true.
bool AtomicFileReplacement::commit(const std::function<bool()> &shouldCommit) {
    if (m_completed) return true;
    if (shouldCommit && !shouldCommit()) return false;
    const bool markerExisted = exists(marker());
    // The question is put again after the marker lookup, so the caller can still refuse right
    // before the steps that cannot be undone.
    if (shouldCommit && !shouldCommit()) return false;
    reachStep(ReplacementStep::beforeCommit, m_target);
    // A crash before this deletion makes recovery undo the new content; after it, recovery keeps
    // the new file.
    if (markerExisted) removeSynced(marker()); // the commit point
    m_completed = true;
    replacementRegistry().close(m_target);
    // The backup may go only after the marker, since until then it is the only copy of the old
    // content. If this quiet deletion fails, the next recovery removes the leftover.
    deleteQuietly(backup());
    return true;
}

void AtomicFileReplacement::rollback() {
    if (m_completed) return;
    try {
        // Checked before the target is deleted; otherwise a missing backup would end with neither
        // the old file nor the new one.
        if (m_hadTarget && !exists(backup())) failProtocol(replacement_errors::kNoBackup, m_target);
        // The target has to go before the marker. With the marker gone and the new file still
        // there, a crash would look like a finished commit. In this order a crash leaves at worst
        // a lone backup, which recovery renames back.
        if (exists(m_target)) removeSynced(m_target);
        if (exists(marker())) removeSynced(marker());
        if (m_hadTarget && exists(backup())) renameSynced(backup(), m_target);
        m_completed = true;
        replacementRegistry().close(m_target);
        if (!m_hadTarget) deleteQuietly(backup());
    } catch (...) {
        // Recovery skips a path that is open, so the entry is closed even on failure to let the
        // next recovery repair the files.
        replacementRegistry().close(m_target);
        throw;
    }
}

AtomicFileReplacement beginFileReplacement(const QString &target, const QByteArray &bytes) {
    makeFolder(target);
    if (isFileReplacementActive(target)) throw StateError(replacement_errors::kAlreadyActive);
    // Recovery must run before the path is opened below, because it changes nothing for an open
    // path.
    restorePreviousFileIfNeeded(target);
    const QString download = downloadPath(target);
    AtomicFileReplacement handle(target, false);
    // The earlier check only looks; this call claims the path and can still be refused.
    if (!replacementRegistry().open(target)) throw StateError(replacement_errors::kAlreadyActive);
    bool touched = false;
    try {
        if (exists(handle.marker())) failProtocol(replacement_errors::kNotRecovered, target);
        if (exists(handle.backup())) {
            if (!exists(target)) failProtocol(replacement_errors::kStillRecoverable, target);
            // Recovery deletes a leftover backup quietly and may have failed. Here a failure stops
            // the replacement before the target is touched.
            removeSynced(handle.backup());
        }
        const bool hadTarget = exists(target);
        handle = AtomicFileReplacement(target, hadTarget);
        // Failures before this point leave the files as found, so a marker or backup that is still
        // needed stays for the next recovery.
        touched = true;
        reachStep(ReplacementStep::beforeWrite, target);
        writeSynced(download, bytes);
        reachStep(ReplacementStep::afterDownloadWrite, target);
        if (hadTarget) {
            // From here until the final rename no file stands at the target. A crash before the
            // marker exists leaves only the backup, which recovery renames back.
            renameSynced(target, handle.backup());
            reachStep(ReplacementStep::afterBackup, target);
        }
        // The marker must be on disk before the new file takes the target's name. Without it, a
        // crash after the rename would leave target and backup side by side, which recovery reads
        // as committed.
        writeSynced(handle.marker(), QByteArrayLiteral("updating"));
        reachStep(ReplacementStep::afterMarker, target);
        renameSynced(download, target);
        reachStep(ReplacementStep::afterFinalRename, target);
    } catch (...) {
        if (touched) {
            try {
                if (exists(handle.marker())) removeSynced(handle.marker());
                if (!exists(target) && exists(handle.backup())) renameSynced(handle.backup(), target);
            } catch (...) {
                // the next recovery of the path finishes the clean-up
            }
        }
        replacementRegistry().close(target);
        deleteQuietly(download);
        throw;
    }
    deleteQuietly(download);
    return handle;
}

void replaceFileAtomically(const QString &target, const QByteArray &bytes) {
    AtomicFileReplacement replacement = beginFileReplacement(target, bytes);
    try {
        replacement.commit();
    } catch (...) {
        try {
            replacement.rollback();
        } catch (...) {
            // the commit's failure is the one worth reporting
        }
        throw;
    }
}

bool restorePreviousFileIfNeeded(const QString &target) {
    AtomicFileReplacement names(target, false);
    if (isFileReplacementActive(target)) return exists(target) || exists(names.backup());
    removeStaleDownloads(target);
    // A marker means the content at the target was not committed. The old file comes back if there
    // is a backup; a first-time write had none, so the path ends up empty and the answer is false.
    if (exists(names.marker())) {
        try {
            if (exists(target)) removeSynced(target);
            removeSynced(names.marker());
            if (exists(names.backup())) renameSynced(names.backup(), target);
        } catch (const std::exception &e) {
            failProtocol(replacement_errors::kRecoverFailed, target, QString::fromUtf8(e.what()));
        }
        return exists(target);
    }
    // A target without a marker is committed content, so a backup beside it is only a leftover.
    if (exists(target)) {
        deleteQuietly(names.backup());
        return true;
    }
    if (!exists(names.backup())) return false;
    try {
        // Only the backup is left, as after a crash between moving the old file away and writing
        // the marker, or just before the last rename of a rollback.
        makeFolder(target);
        renameSynced(names.backup(), target);
    } catch (const std::exception &e) {
        failProtocol(replacement_errors::kRestoreFailed, target, QString::fromUtf8(e.what()));
    }
    return true;
}

} // namespace mv
