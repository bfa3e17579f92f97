/*
 * Derives the paths of the application's files from one home folder, either given to the
 * constructor or asked from the platform on first use. The home folder and the core socket path
 * are worked out once and kept, so later calls agree with earlier ones. A profile id becomes part
 * of a path only after isSafeFileName() accepts it.
 */
#include "common/app_path.h"

#include "common/app_exception.h"
#include "common/constants.h"
#include "common/local_id.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>

namespace mv {

// Accepts 1 to 200 ASCII letters, digits, "-", "_" and ".". Separators are refused, so "a/b" fails
// while "a..b" passes; only the exact names "." and ".." would step through folders.
bool isSafeFileName(const QString &name) {
    if (name.isEmpty() || name.size() > 200 || name == QStringLiteral(".") || name == QStringLiteral(".."))
        return false;
    for (QChar c : name) {
        const char16_t u = c.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
                        u == '-' || u == '_' || u == '.';
        if (!ok) return false;
    }
    return true;
}

// The message quotes at most 80 characters of the name, so an overlong one cannot flood it.
void requireSafeFileName(const QString &name, const char *what) {
    if (!isSafeFileName(name))
        throw InvalidArgumentError(QStringLiteral("%1 \"%2\" is not a safe file name")
                                       .arg(QString::fromLatin1(what), name.left(80)));
}

AppPath::AppPath(std::optional<QString> home) : m_home(std::move(home)) {}

QString AppPath::join(const QString &a, const QString &b) const {
    return a + QDir::separator() + b;
}

// A folder passed in is used unchanged; only the platform's is cleaned. When this throws nothing
// is stored, so the next call asks again.
QString AppPath::homeDirPath() const {
    if (!m_home) {
        const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        if (dir.isEmpty()) throw AppException("the platform names no application data folder");
        m_home = QDir::cleanPath(dir);
    }
    return *m_home;
}

QString AppPath::profilesPath() const {
    return join(homeDirPath(), QStringLiteral("profiles"));
}

QString AppPath::getProfilePath(const QString &profileId) const {
    requireSafeFileName(profileId, "profile id");
    return join(profilesPath(), profileId + QStringLiteral(".yaml"));
}

QString AppPath::getProvidersRootPath() const {
    return join(profilesPath(), QStringLiteral("providers"));
}

QString AppPath::getProvidersDirPath(const QString &profileId) const {
    requireSafeFileName(profileId, "profile id");
    return join(getProvidersRootPath(), profileId);
}

QString AppPath::configFilePath() const {
    return join(homeDirPath(), QStringLiteral("config.yaml"));
}

// Each call puts a new id in the name, so callers must keep the result to find their file again.
QString AppPath::validateFilePath() const {
    return join(join(homeDirPath(), QStringLiteral("temp")),
                QStringLiteral("validate") + newLocalId() + QStringLiteral(".yaml"));
}

QString AppPath::coreSocketPath() const {
    // The number runs from 0 to 9999, so 42 gives "TessaraSocket_42.sock".
    if (!m_coreSocket)
        m_coreSocket = privateRuntimeDir() + QStringLiteral("/TessaraSocket_") +
                       QString::number(QRandomGenerator::global()->bounded(10000)) + QStringLiteral(".sock");
    return *m_coreSocket;
}

QString AppPath::lockFilePath() const {
    return join(homeDirPath(), QStringLiteral("Tessara.lock"));
}

QString AppPath::sharedPreferencesPath() const {
    return join(homeDirPath(), QStringLiteral("shared_preferences.json"));
}

QString AppPath::executableDirPath() const {
    // applicationDirPath resolves /proc/self/exe, so links to the binary are followed.
    if (QCoreApplication::instance()) return QCoreApplication::applicationDirPath();
    // Without an application object, the link to the running program is followed directly.
    return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()).absolutePath();
}

QString AppPath::executableExtension() const {
    return QString();
}

QString AppPath::corePath() const {
    return join(executableDirPath(), QStringLiteral("TessaraCore") + executableExtension());
}

MV_DEFINE_SERVICE_SLOT(AppPath)

AppPath &appPath() {
    return serviceSlot<AppPath>().require("path table");
}

} // namespace mv
