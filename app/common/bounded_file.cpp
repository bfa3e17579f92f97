/*
 * Reads a whole file into memory under a hard size limit. The path is opened once, and the checks
 * of type and size and the reading itself all go through that one descriptor, which a small owner
 * closes on return and on throw. Failures leave as FileSystemError, with the system's error number
 * where a system call failed.
 */
#include "common/bounded_file.h"

#include "common/app_exception.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mv {

namespace {

// Owns one descriptor; copying is barred because two owners would close the same number twice.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor() {
        if (m_fd >= 0) ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

QString osText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

QByteArray readRegularFile(const QString &path, qint64 maxBytes) {
    const QByteArray native = QFile::encodeName(path);
    // Non-blocking, so that opening a pipe with no writer cannot hang; the
    // type check below refuses it anyway.
    FileDescriptor fd(::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.get() < 0) {
        // Saved first, since building the message may change errno.
        const int error = errno;
        throw FileSystemError(QStringLiteral("cannot open %1: %2").arg(path, osText(error)), error);
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        const int error = errno;
        throw FileSystemError(QStringLiteral("cannot read %1: %2").arg(path, osText(error)), error);
    }
    if (!S_ISREG(info.st_mode)) throw FileSystemError(QStringLiteral("%1 is not a regular file").arg(path));
    const auto tooLarge = [&] {
        return FileSystemError(QStringLiteral("%1 is larger than %2 bytes").arg(path).arg(maxBytes), EFBIG);
    };
    if (info.st_size > maxBytes) throw tooLarge();

    // The size is only a hint: the file may grow while it is read.
    QByteArray out;
    out.reserve(static_cast<qsizetype>(info.st_size));
    char chunk[64 * 1024];
    for (;;) {
        // Asks for one byte past the limit, to tell a full file from one too large: with maxBytes
        // 10 and 10 bytes held, room is 1, and the read either returns 0 and ends the loop or
        // brings an 11th byte and throws.
        const qint64 room = maxBytes + 1 - out.size();
        const ssize_t n = ::read(fd.get(), chunk, static_cast<size_t>(std::min<qint64>(room, sizeof chunk)));
        if (n < 0) {
            const int error = errno;
            if (error == EINTR) continue;
            throw FileSystemError(QStringLiteral("cannot read %1: %2").arg(path, osText(error)), error);
        }
        if (n == 0) break;
        out.append(chunk, n);
        if (out.size() > maxBytes) throw tooLarge();
    }
    return out;
}

} // namespace mv
