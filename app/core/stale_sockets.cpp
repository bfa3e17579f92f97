/*
 * Finds leftover socket files by comparing a folder's entries with the kernel's table of listening
 * sockets. Each candidate passes the name, keep, type and owner checks before the table is
 * consulted, and is unlinked only if its name is not listed there.
 */
#include "core/stale_sockets.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <sys/stat.h>
#include <unistd.h>

namespace mv {

std::optional<std::set<QString>> listeningSocketNames() {
    QFile table(QStringLiteral("/proc/net/unix"));
    if (!table.open(QIODevice::ReadOnly)) return std::nullopt;
    // "Num RefCount Protocol Flags Type St Inode Path"; the flag 0x10000
    // marks a socket that accepts connections.
    constexpr qulonglong kAcceptsConnections = 0x10000;
    std::set<QString> names;
    const QList<QByteArray> lines = table.readAll().split('\n');
    // Row 0 holds the column titles.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> fields = lines[i].simplified().split(' ');
        // A socket not bound to a path has only seven fields.
        if (fields.size() < 8) continue;
        bool ok = false;
        const qulonglong flags = fields[3].toULongLong(&ok, 16);
        if (!ok || !(flags & kAcceptsConnections)) continue;
        // A path containing spaces was split too, so its pieces are joined again.
        const QByteArray path = fields.mid(7).join(' ');
        // Folders are dropped, so a listener of the same name elsewhere also protects a file.
        // Without a slash, lastIndexOf gives -1 and the whole name is kept.
        names.insert(QFile::decodeName(path.mid(path.lastIndexOf('/') + 1)));
    }
    return names;
}

QStringList removeStaleCoreSockets(const QString &folder, const QString &keep) {
    static const QRegularExpression pattern(QStringLiteral("^TessaraSocket_\\d{1,4}\\.sock$"));
    QStringList removed;
    const QDir dir(folder);
    // Qt lists sockets under System, not as regular files.
    const QStringList candidates = dir.entryList(QDir::System | QDir::Files | QDir::Hidden);
    std::optional<std::set<QString>> listening;
    for (const QString &name : candidates) {
        if (!pattern.match(name).hasMatch()) continue;
        const QString path = dir.filePath(name);
        if (!keep.isEmpty() && QFileInfo(path) == QFileInfo(keep)) continue;
        struct stat st {};
        // lstat does not follow links, so a symbolic link to a socket fails the type check.
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0) continue;
        if (!S_ISSOCK(st.st_mode) || st.st_uid != ::getuid()) continue;
        // Read at most once per successful call, and only when some candidate needs it.
        if (!listening) listening = listeningSocketNames();
        if (!listening) return removed; // cannot tell: leave everything
        if (listening->count(name)) continue;
        if (::unlink(QFile::encodeName(path).constData()) == 0) removed << name;
    }
    return removed;
}

} // namespace mv
