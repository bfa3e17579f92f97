/*
 * Picks the backend address from the value set at run time, the build setting or the built-in URL,
 * in that order.
 */
#include "common/global_config.h"

#include "build_config.h"

namespace mv {

MV_DEFINE_SERVICE_SLOT(BackendAddress)

QString GlobalConfig::defaultBaseUrl() {
    const QString built = QStringLiteral(MAROVANE_DEFAULT_BASE_URL_SETTING).trimmed();
    return built.isEmpty() ? kBuiltInBaseUrl : built;
}

QString GlobalConfig::effectiveBaseUrl() {
    return baseUrl().value_or(defaultBaseUrl());
}

std::optional<QString> GlobalConfig::baseUrl() {
    // Without the service this answers nullopt, so effectiveBaseUrl() still works and gives the
    // default.
    const BackendAddress *address = serviceSlot<BackendAddress>().get();
    return address ? address->baseUrl : std::nullopt;
}

void GlobalConfig::setBaseUrl(std::optional<QString> url) {
    serviceSlot<BackendAddress>().require("backend address").baseUrl = std::move(url);
}

QStringList resolveDefaultBackupBaseUrls(const QString &buildText) {
    QStringList out;
    // "a, ,b" gives "a" and "b"; "," leaves nothing and so gives the built-in URL.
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
