/*
 * Replaces files through a temporary sibling and a rename, and narrows the modes of folders and
 * files to their owner. The boolean writeFileAtomically does the work and reports through an error
 * string; the throwing overload creates the folder, converts Qt permissions and delegates to it. A
 * successful rename is followed by syncFolder, whose outcome does not change the result.
 */
#include "platform/atomic_file.h"

#include "common/app_exception.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mv {

namespace {

QString errnoText(int code) {
    return QString::fromLocal8Bit(std::strerror(code));
}

bool writeAll(int fd, const QByteArray &data) {
    qsizetype done = 0;
    // write may accept fewer bytes than asked: if 60 of 100 are taken, the next pass sends the
    // remaining 40. An interrupted call is repeated at the same offset.
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += n;
    }
    return true;
}

} // namespace

bool writeFileAtomically(const QString &path, const QByteArray &data, int mode, QString *error) {
    const QFileInfo info(path);
    const QByteArray target = QFile::encodeName(info.absoluteFilePath());
    QByteArray tmp = target + ".tmp-XXXXXX";
    // mkostemp fills in the X characters in place, so from here tmp holds the real name that
    // rename and unlink need.
    const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) {
        if (error) *error = QStringLiteral("cannot create a temporary file: ") + errnoText(errno);
        return false;
    }
    // The fsync must precede the rename, or a crash could leave the target name on content that
    // never reached the disk.
    bool ok = ::fchmod(fd, mode_t(mode)) == 0 && writeAll(fd, data) && ::fsync(fd) == 0;
    // Saved before close, which may overwrite errno.
    int failure = ok ? 0 : errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        failure = errno;
    }
    if (!ok && error) *error = QStringLiteral("cannot write: ") + errnoText(failure);
    if (ok && ::rename(tmp.constData(), target.constData()) != 0) {
        if (error) *error = QStringLiteral("cannot replace the file: ") + errnoText(errno);
        ok = false;
    }
    if (!ok) {
        ::unlink(tmp.constData());
        return false;
    }
    syncFolder(info.absolutePath());
    return true;
}

void writeFileAtomically(const QString &path, const QByteArray &bytes, QFileDevice::Permissions perms) {
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) throw FileSystemError(QStringLiteral("cannot create the folder of ") + path);
    QString error;
    if (!writeFileAtomically(path, bytes, int(modeFromPermissions(perms)), &error))
        throw FileSystemError(path + QStringLiteral(": ") + error);
}

bool ensurePrivateFolder(const QString &dir, QString *error) {
    // The missing folders are made one by one, each private from the start.
    QStringList missing;
    // Climbs to the nearest existing ancestor, prepending so that parents come first: with only /a
    // present, /a/b/c gives /a/b, then /a/b/c.
    for (QString at = QDir::cleanPath(QDir(dir).absolutePath()); !QFileInfo::exists(at);) {
        missing.prepend(at);
        const QString parent = QFileInfo(at).absolutePath();
        if (parent == at) break;
        at = parent;
    }
    for (const QString &folder : std::as_const(missing)) {
        // EEXIST is accepted because another process may create the folder after the scan; if a
        // plain file took the name, the isDir check below fails.
        if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST) {
            if (error)
                *error = QStringLiteral("cannot create the folder %1: %2").arg(folder, errnoText(errno));
            return false;
        }
    }
    if (!QFileInfo(dir).isDir()) {
        if (error) *error = QStringLiteral("cannot create the folder %1").arg(dir);
        return false;
    }
    if (::chmod(QFile::encodeName(dir).constData(), 0700) != 0) {
        if (error)
            *error = QStringLiteral("cannot make the folder %1 private: %2").arg(dir, errnoText(errno));
        return false;
    }
    return true;
}

bool keepPrivate(const QString &path) {
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0) return errno == ENOENT;
    // A link is left alone because chmod would change its target instead.
    if (S_ISLNK(st.st_mode) || (st.st_mode & 077) == 0) return true;
    // A file keeps only its owner bits, so 0755 becomes 0700 and 0444 becomes 0400.
    const mode_t mode = S_ISDIR(st.st_mode) ? 0700 : (st.st_mode & 0700);
    return ::chmod(native.constData(), mode) == 0;
}

unsigned modeFromPermissions(QFileDevice::Permissions perms) {
    unsigned mode = 0;
    // Qt's owner and user flags both map to the owner bit; ReadOwner, WriteUser and ReadGroup
    // together give 0640.
    if (perms & (QFileDevice::ReadOwner | QFileDevice::ReadUser)) mode |= S_IRUSR;
    if (perms & (QFileDevice::WriteOwner | QFileDevice::WriteUser)) mode |= S_IWUSR;
    if (perms & (QFileDevice::ExeOwner | QFileDevice::ExeUser)) mode |= S_IXUSR;
    if (perms & QFileDevice::ReadGroup) mode |= S_IRGRP;
    if (perms & QFileDevice::WriteGroup) mode |= S_IWGRP;
    if (perms & QFileDevice::ExeGroup) mode |= S_IXGRP;
    if (perms & QFileDevice::ReadOther) mode |= S_IROTH;
    if (perms & QFileDevice::WriteOther) mode |= S_IWOTH;
    if (perms & QFileDevice::ExeOther) mode |= S_IXOTH;
    return mode;
}

void syncFolder(const QString &folderPath) {
    const int dfd = ::open(QFile::encodeName(folderPath).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) return;
    ::fsync(dfd);
    ::close(dfd);
}

} // namespace mv
