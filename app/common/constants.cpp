#include "common/constants.h"

#include "common/app_exception.h"

#include <QDir>

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace mv {

namespace {

/// True when `path` is a real folder (not a link) owned by us and closed to others.
bool isPrivateDir(const QByteArray &path) {
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

QString makePrivateDir() {
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && isPrivateDir(runtime)) {
        const QByteArray dir = runtime + "/marovane";
        if (::mkdir(dir.constData(), 0700) == 0 || errno == EEXIST) {
            if (isPrivateDir(dir)) return QString::fromLocal8Bit(dir);
        }
    }
    const QByteArray tmp = QFile::encodeName(QDir::tempPath());
    const QByteArray dir = tmp + "/marovane-" + QByteArray::number(::getuid());
    if (::mkdir(dir.constData(), 0700) == 0 || errno == EEXIST) {
        if (isPrivateDir(dir)) return QString::fromLocal8Bit(dir);
    }
    // Someone else holds that name: take a fresh folder of our own.
    QByteArray templ = tmp + "/marovane-XXXXXX";
    if (::mkdtemp(templ.data())) return QString::fromLocal8Bit(templ);
    throw AppException("no private folder for the core socket");
}

} // namespace

QString privateRuntimeDir() {
    return makePrivateDir();
}

} // namespace mv
