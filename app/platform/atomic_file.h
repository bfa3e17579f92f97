#pragma once
// The one way files are replaced on disk: the new bytes go to a temporary file
// in the same folder with the final mode, are flushed to the disk, and are
// renamed over the target; the folder is flushed after. A crash or a failed
// write leaves the old file or the new one, never a torn or half-open one.
#include <QByteArray>
#include <QFileDevice>
#include <QString>

namespace mv {

/// Writes `data` to `path` atomically with `mode` (the temporary file gets the
/// mode before any byte is written, so the content is never readable more
/// widely). The folder must exist. On failure the old file is untouched, the
/// temporary file is removed, and `error` (when given) says why.
bool writeFileAtomically(const QString &path, const QByteArray &data, int mode = 0600,
                         QString *error = nullptr);

/// The same write for callers that work with exceptions: missing folders are
/// created, and a failure throws FileSystemError naming the step that failed
/// (the previous content then stays in place).
void writeFileAtomically(const QString &path, const QByteArray &bytes, QFileDevice::Permissions perms);

/// Creates `dir` (and missing parents, each with mode 0700) when needed and
/// sets its mode to 0700, the folder of files only this user may read. False
/// with `error` when the folder cannot be created or its mode cannot be set.
bool ensurePrivateFolder(const QString &dir, QString *error = nullptr);

/// Takes from an existing folder (to 0700) or file (to 0600 plus its owner's
/// execute bit) every right that others or the group hold; never adds one,
/// follows no link. True when nothing is left open (also when `path` does
/// not exist).
bool keepPrivate(const QString &path);

/// Flushes a folder's entries (renames, creations, deletions) to the disk.
/// Failures are ignored: not every file system can sync a folder.
void syncFolder(const QString &folderPath);

/// The POSIX mode bits of Qt permissions (owner, group and other).
unsigned modeFromPermissions(QFileDevice::Permissions perms);

} // namespace mv
