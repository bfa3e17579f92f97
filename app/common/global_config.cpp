#include "common/global_config.h"

#include "build_config.h"

namespace mv {

namespace {
std::optional<QString> g_baseUrl;
}

QString GlobalConfig::defaultBaseUrl() {
    const QString built = QStringLiteral(MAROVANE_DEFAULT_BASE_URL_SETTING).trimmed();
    return built.isEmpty() ? kBuiltInBaseUrl : built;
}

QString GlobalConfig::effectiveBaseUrl() { return g_baseUrl.value_or(defaultBaseUrl()); }

std::optional<QString> GlobalConfig::baseUrl() { return g_baseUrl; }

void GlobalConfig::setBaseUrl(std::optional<QString> url) { g_baseUrl = std::move(url); }

QStringList resolveDefaultBackupBaseUrls(const QString &buildText) {
    QStringList out;
    for (const QString &piece : buildText.split(u',')) {
        const QString t = piece.trimmed();
        if (!t.isEmpty()) out << t;
    }
    if (out.isEmpty()) out << kBuiltInBaseUrl;
    return out;
}

QStringList resolveDefaultBackupBaseUrls() {
    return resolveDefaultBackupBaseUrls(QStringLiteral(MAROVANE_BACKUP_BASE_URLS_SETTING));
}

} // namespace mv
