#pragma once
// Whole-file writes that a crash or a power cut never leaves half done: the
// bytes go to a temporary file beside the target, reach the disk, and replace
// the target by a rename whose folder entry is synced too.
#include <QByteArray>
#include <QFileDevice>
#include <QString>

namespace mv {

/// Replaces the file at `path` with `bytes`, created with `perms`. Missing
/// folders are created. Throws FileSystemError naming the step that failed;
/// the previous content then stays in place.
void writeFileAtomically(const QString &path, const QByteArray &bytes, QFileDevice::Permissions perms);

/// Flushes a folder's entries (renames, creations, deletions) to the disk.
/// Failures are ignored: not every file system can sync a folder.
void syncFolder(const QString &folderPath);

/// The POSIX mode bits of Qt permissions (owner, group and other).
unsigned modeFromPermissions(QFileDevice::Permissions perms);

} // namespace mv
