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

QString errnoText() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

bool writeAll(int fd, const QByteArray &data) {
    qint64 done = 0;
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

unsigned modeFromPermissions(QFileDevice::Permissions perms) {
    unsigned mode = 0;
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

void writeFileAtomically(const QString &path, const QByteArray &bytes, QFileDevice::Permissions perms) {
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    if (!QDir().mkpath(folder)) throw FileSystemError(QStringLiteral("cannot create the folder of ") + path);
    QByteArray tmp = QFile::encodeName(info.absoluteFilePath()) + ".tmp-XXXXXX";
    const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0)
        throw FileSystemError(
            QStringLiteral("cannot create a temporary file for %1: %2").arg(path, errnoText()));
    QString failure;
    if (::fchmod(fd, mode_t(modeFromPermissions(perms))) != 0)
        failure = QStringLiteral("cannot set its mode");
    else if (!writeAll(fd, bytes))
        failure = QStringLiteral("cannot write");
    else if (::fsync(fd) != 0)
        failure = QStringLiteral("cannot sync");
    const QString reason = failure.isEmpty() ? QString() : failure + QStringLiteral(": ") + errnoText();
    if (::close(fd) != 0 && failure.isEmpty())
        failure = QStringLiteral("cannot close: ") + errnoText();
    else if (!failure.isEmpty())
        failure = reason;
    if (failure.isEmpty() &&
        ::rename(tmp.constData(), QFile::encodeName(info.absoluteFilePath()).constData()) != 0)
        failure = QStringLiteral("cannot replace the file: ") + errnoText();
    if (!failure.isEmpty()) {
        ::unlink(tmp.constData());
        throw FileSystemError(path + QStringLiteral(": ") + failure);
    }
    syncFolder(folder);
}

} // namespace mv
