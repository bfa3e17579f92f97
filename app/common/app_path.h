#pragma once
// The one authority on where the client's files lie: everything under one home
// folder (the platform's application-data folder), only the proxy core next to
// the client's own executable.
#include "common/service_slot.h"

#include <QString>

#include <optional>

namespace mv {

/// A single safe file name: ASCII letters, digits, "-", "_" and "."; not "."
/// or ".."; at most 200 characters. Outside values used in a path must pass.
bool isSafeFileName(const QString &name);
/// Throws InvalidArgumentError unless `name` is a safe file name.
void requireSafeFileName(const QString &name, const char *what);

class AppPath {
public:
    /// `home` overrides the platform's application-data folder.
    explicit AppPath(std::optional<QString> home = std::nullopt);

    QString homeDirPath() const;
    QString profilesPath() const;
    /// home/profiles/<id>.yaml; refuses an id that is not a safe name.
    QString getProfilePath(const QString &profileId) const;
    QString getProvidersRootPath() const;
    /// home/profiles/providers/<id>; refuses an id that is not a safe name.
    QString getProvidersDirPath(const QString &profileId) const;
    QString configFilePath() const;
    /// home/temp/validate<unique id>.yaml, a new name at every call.
    QString validateFilePath() const;
    QString lockFilePath() const;
    QString sharedPreferencesPath() const;

    QString executableDirPath() const;
    QString executableExtension() const;
    QString corePath() const;
    /// The core socket's path, chosen at the first call and kept:
    /// "TessaraSocket_<n>.sock" (n from 0 to 9999) in `privateRuntimeDir()`.
    QString coreSocketPath() const;

private:
    QString join(const QString &a, const QString &b) const;
    mutable std::optional<QString> m_home;
    mutable std::optional<QString> m_coreSocket;
};

/// The application context's instance.
AppPath &appPath();
MV_SERVICE_SLOT(AppPath);

} // namespace mv
