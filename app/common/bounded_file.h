#pragma once
// Reading a file that comes from outside with a hard limit: only regular
// files are opened (a device, a pipe or a socket could answer without end or
// block), and at most the limit is read whatever size the file claims.
#include <QByteArray>
#include <QString>

namespace mv {

/// The bytes of the regular file at `path` (links followed). Throws
/// FileSystemError when it cannot be opened, is not a regular file, or holds
/// more than `maxBytes`; never reads more than `maxBytes` + 1 bytes.
QByteArray readRegularFile(const QString &path, qint64 maxBytes);

} // namespace mv
