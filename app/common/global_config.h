#pragma once
// Backend addresses, fixed when the client is built.
#include "common/service_slot.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace mv {

class GlobalConfig {
public:
    /// The build-time default base URL, else the built-in one.
    static QString defaultBaseUrl();
    /// The base URL in use: the one the backend client switched to, else the default.
    static QString effectiveBaseUrl();
    /// Set by the backend client when it switches to a backup; at start, the
    /// one the application context was built with, if any.
    static std::optional<QString> baseUrl();
    static void setBaseUrl(std::optional<QString> url);
};

/// The base URL in use of one application context (what `GlobalConfig` reads
/// and writes).
struct BackendAddress {
    std::optional<QString> baseUrl;
};
MV_SERVICE_SLOT(BackendAddress);

/// The build-time text split at ",", trimmed, empty pieces dropped; never empty
/// (the built-in one-element list when nothing remains).
QStringList resolveDefaultBackupBaseUrls(const QString &buildText);
/// The same for the text this build was made with.
QStringList resolveDefaultBackupBaseUrls();

inline const QString kBuiltInBaseUrl = QStringLiteral("https://api.marovane.com");

} // namespace mv
