#pragma once
// The one way files are replaced on disk: the new bytes go to a temporary file
// in the same folder with the final mode, are flushed to the disk, and are
// renamed over the target; the folder is flushed after. A crash or a failed
// write leaves the old file or the new one, never a torn or half-open one.
#include <QByteArray>
#include <QString>

namespace mv {

/// Writes `data` to `path` atomically with `mode` (the temporary file gets the
/// mode before any byte is written, so the content is never readable more
/// widely). The folder must exist. On failure the old file is untouched, the
/// temporary file is removed, and `error` (when given) says why.
bool writeFileAtomically(const QString &path, const QByteArray &data, int mode = 0600,
                         QString *error = nullptr);

/// Creates `dir` (and missing parents) when needed and sets its mode to 0700,
/// the folder of files only this user may read. False with `error` when the
/// folder cannot be created or its mode cannot be set.
bool ensurePrivateFolder(const QString &dir, QString *error = nullptr);

} // namespace mv
