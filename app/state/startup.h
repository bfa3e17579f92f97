#pragma once
// Start-up of the global state: before the root view exists, the stored
// configuration is loaded and brought up to date, the language is chosen,
// profile files left behind by an interrupted update are repaired and files
// that belong to no profile are removed. Each step runs under its name; a step
// that fails or overruns its limit is logged and start-up goes on with what is
// already in place.
#include "enum/enum.h"
#include "models/app_state.h"
#include "models/config.h"

#include <QColor>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>

namespace mv {

class GlobalState;
class Preferences;

/// What the application knows of its own package.
struct PackageInfo {
    QString appName = QStringLiteral("ZTessara");
    QString packageName = QStringLiteral("com.tarvel.marovane");
    QString version = QStringLiteral("0.0.0");
    QString buildNumber = QStringLiteral("0");
    QString buildSignature;
    bool operator==(const PackageInfo &) const = default;
};

/// The system's accent colours, as far as the platform offers them.
struct SystemAccent {
    std::optional<QColor> accentColor;
    /// Primary colour per brightness; empty without a dynamic palette.
    std::map<Brightness, QColor> corePalette;
};

/// What start-up reaches outside the global state; each member left empty
/// gets the product's behaviour.
struct StartupHooks {
    /// Reads the system's accent. Default: none (this platform offers none).
    std::function<QCoro::Task<SystemAccent>()> readAccent;
    /// Prepares the main window for the system's version. Default: nothing.
    std::function<QCoro::Task<>(int version)> initWindow;
    /// The real package information. Default: the build's.
    std::function<PackageInfo()> readPackageInfo;
};

/// Waits for a start-up step's work, within `limit` when one is given; true
/// when it completed. A failure or an overrun is logged as the step's failure
/// ("Startup step "window" failed") and answers false; overrun work goes on
/// and its result is ignored.
QCoro::Task<bool> runStartupStep(QString name, QCoro::Task<> work,
                                 std::optional<std::chrono::milliseconds> limit = std::nullopt);

/// `config` with a stored legacy core configuration moved into it. The copy
/// is saved, and the legacy key removed only once the save succeeded, so a
/// failed save tries again at the next start.
QCoro::Task<Config> migrateOldData(Preferences &preferences, Config config);

/// Removes the entries of the profile store that belong to no profile: the
/// direct entries of the profiles folder (the providers folder itself
/// excepted) and of its providers folder, each told apart by its own name.
/// Runs on a worker; answers the entries that could not be removed.
QCoro::Task<QStringList> shakeProfileStore(QString profilesFolder, QStringList profileIds);

} // namespace mv
