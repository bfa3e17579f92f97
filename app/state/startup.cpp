/*
 * Brings the application from defaults to its stored state: it resets the shared records,
 * restricts access to its files, reads the accent colour, loads the configuration, opens the
 * window, then repairs and tidies the profile files. The awaited steps run one after another
 * through a common wrapper that logs a failure and returns false, so one failed step does not end
 * the start-up. The configuration must be loaded before the profile steps, since its profile ids
 * decide which files are recovered and which are removed.
 */
#include "state/startup.h"

#include "build_config.h"
#include "common/app_exception.h"
#include "common/app_path.h"
#include "common/common_print.h"
#include "core/core_controller.h"
#include "core/worker.h"
#include "l10n/app_text.h"
#include "platform/atomic_file.h"
#include "platform/coro.h"
#include "platform/preferences.h"
#include "profile/profile_update_coordinator.h"
#include "state/global_state.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPalette>
#include <QSet>
#include <QStandardPaths>

namespace mv {

namespace {

// Without a GUI application there is no palette to ask, so light is assumed. Lightness runs from 0
// to 255: a window colour of 40 gives dark, 128 gives light.
Brightness paletteBrightness() {
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance())) return Brightness::light;
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128 ? Brightness::dark
                                                                                : Brightness::light;
}

// The build number is the third part of the version: "1.4.7" gives "7", while "1.4" has no third
// part and gives "0".
PackageInfo builtPackageInfo() {
    PackageInfo info;
    const QString name = QCoreApplication::applicationName();
    if (!name.isEmpty()) info.appName = name;
    info.version = QStringLiteral(MAROVANE_VERSION);
    const QStringList parts = info.version.split(u'.');
    info.buildNumber = parts.size() >= 3 ? parts[2] : QStringLiteral("0");
    return info;
}

// Stands in for an unset hook, so the step takes the same path with or without one.
QCoro::Task<> noWork() {
    co_return;
}

// The steps' work as plain coroutines: each owns its arguments, so work that
// overruns its limit and goes on alone holds nothing of the caller's frame.

QCoro::Task<> readDynamicColor(std::function<QCoro::Task<SystemAccent>()> read, StateRecords *records) {
    // With no reader the step succeeds and the fallback accent set by initApp stays.
    if (!read) co_return;
    try {
        auto reading = read();
        const SystemAccent accent = co_await std::move(reading);
        // Each part is stored only if usable, so a missing accent does not discard a good palette.
        // The records must outlive this coroutine, which can still write here after its time limit
        // has passed.
        if (accent.accentColor && accent.accentColor->isValid()) records->accentColor = *accent.accentColor;
        if (!accent.corePalette.empty()) records->corePalette = accent.corePalette;
    } catch (...) {
        // What was read stays; a failure here is not worth a report.
    }
}

// The coroutine wrapper makes an exception from the synchronous call surface when the task is
// awaited inside runStartupStep, where it is logged.
QCoro::Task<> recoverProfiles(QString profilesFolder, std::vector<QString> ids) {
    recoverProfileFiles(profilesFolder, ids);
    co_return;
}

// Leftover entries become an exception so that the step is logged as failed; the entries that
// could be removed are gone by then.
QCoro::Task<> cleanProfileStore(QString profilesFolder, QStringList owners) {
    auto shaking = shakeProfileStore(std::move(profilesFolder), std::move(owners));
    const QStringList failed = co_await std::move(shaking);
    if (!failed.isEmpty())
        throw FileSystemError(QStringLiteral("%1 store entries could not be removed").arg(failed.size()));
}

} // namespace

// A time-out is thrown as an error, so it shares the logging and the false result with any other
// failure. Without a limit the next step waits until the work has ended, as the configuration
// load, recovery and cleanup do.
QCoro::Task<bool> runStartupStep(QString name, QCoro::Task<> work,
                                 std::optional<std::chrono::milliseconds> limit) {
    std::exception_ptr failure;
    try {
        if (limit) {
            auto racing = withTimeout(std::move(work), *limit);
            const bool inTime = co_await std::move(racing);
            if (!inTime)
                throw TimeoutError(QStringLiteral("start-up step \"%1\" took longer than %2 ms")
                                       .arg(name)
                                       .arg(qint64(limit->count())),
                                   *limit);
        } else {
            co_await std::move(work);
        }
        co_return true;
    } catch (...) {
        failure = std::current_exception();
    }
    commonPrint().logError(QStringLiteral("Startup step \"%1\" failed").arg(name), failure,
                           LogErrorOptions{.logLevel = LogLevel::error, .type = ErrorLogType::exception});
    co_return false;
}

// The old settings replace patchClashConfig as a whole. They are cleared only after a successful
// save, so a failed one is tried again at the next start, while this run already uses the moved
// values.
QCoro::Task<Config> migrateOldData(Preferences &preferences, Config config) {
    const std::optional<ClashConfig> legacy = preferences.getClashConfig();
    if (!legacy) co_return config;
    Config moved = config;
    moved.patchClashConfig = *legacy;
    auto saving = preferences.saveConfig(moved);
    const bool saved = co_await std::move(saving);
    if (saved) preferences.clearClashConfig();
    co_return moved;
}

QCoro::Task<QStringList> shakeProfileStore(QString profilesFolder, QStringList profileIds) {
    // The lambda holds its own copies because it runs in a worker, apart from this coroutine's
    // frame.
    auto work = [profilesFolder, profileIds]() -> QStringList {
        const QSet<QString> owners(profileIds.cbegin(), profileIds.cend());
        const QString providersFolder = QDir(profilesFolder).filePath(QStringLiteral("providers"));
        QFileInfoList entries;
        // Hidden and System are needed to see every leftover, dangling links included;
        // NoDotAndDotDot keeps the folder itself and its parent out of the removal list.
        const auto filter = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
        // The providers folder is skipped as an entry and its contents are listed one by one
        // below, because they can belong to different profiles.
        if (QFileInfo(profilesFolder).isDir())
            for (const QFileInfo &entry : QDir(profilesFolder).entryInfoList(filter, QDir::Name))
                if (entry.fileName() != QLatin1String("providers")) entries << entry;
        // A linked providers folder is not entered, otherwise files outside the profile store
        // would be listed for removal.
        if (QFileInfo(providersFolder).isDir() && !QFileInfo(providersFolder).isSymLink())
            entries << QDir(providersFolder).entryInfoList(filter, QDir::Name);

        QStringList failed;
        for (const QFileInfo &entry : entries) {
            if (owners.contains(profileCacheOwnerId(entry.filePath()))) continue;
            // A link is removed as a link; nothing it points to is touched.
            const bool removed = entry.isDir() && !entry.isSymLink()
                                     ? QDir(entry.filePath()).removeRecursively()
                                     : QFile::remove(entry.filePath());
            // One failure does not stop the sweep; the path is collected and the remaining entries
            // are still tried.
            if (!removed) failed << entry.filePath();
        }
        return failed;
    };
    auto listing = runInWorker(std::move(work));
    QStringList failed = co_await std::move(listing);
    co_return failed;
}

static void keepAppFilesPrivate(const AppPath &paths) {
    // Node credentials and the account's pictures: this user's only, also
    // where an earlier version left them open to others.
    const QString home = paths.homeDirPath();
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    QStringList folders;
    folders << home << paths.profilesPath() << home + QStringLiteral("/cache")
            << home + QStringLiteral("/cache/ad_images");
    for (const QString &folder : folders)
        keepPrivate(folder);
    // Qt returns an empty string when it finds no cache location. A folder that does not exist yet
    // is created private, so it is not open to others when first used.
    if (!cache.isEmpty()) {
        if (QFileInfo::exists(cache))
            keepPrivate(cache);
        else
            ensurePrivateFolder(cache);
    }
    for (const QString &name : kGeoDataFileNames)
        keepPrivate(QDir(home).filePath(name));
}

// --- GlobalState's start-up ------------------------------------------------------

QCoro::Task<> GlobalState::init() {
    packageInfo = m_readPackageInfo ? m_readPackageInfo() : builtPackageInfo();
    auto loading = m_preferences.getConfig();
    std::optional<Config> stored = co_await std::move(loading);
    // Prepared aside: a failure on the way leaves the defaults in force.
    Config prepared = (stored ? std::move(*stored) : Config()).normalizeRuntimeLogging();
    auto migrating = migrateOldData(m_preferences, std::move(prepared));
    prepared = normalizeGeoMode(co_await std::move(migrating));
    // The configuration from before this step is kept for comparison, so the file is rewritten
    // only when the selected profile really changed.
    Config normalized = prepared.normalizeProfileSelection();
    const bool selectionChanged = normalized.currentProfileId != prepared.currentProfileId;
    config() = std::move(normalized);
    // Moving the value out above leaves the optional engaged, so this still tells a stored
    // configuration from the defaults.
    m_storedConfigRead = stored.has_value();
    // The corrected selection is already in force, so a save that merely returns false is not
    // treated as a failed load.
    if (selectionChanged) {
        auto saving = m_preferences.saveConfig(config());
        co_await std::move(saving);
    }
    applyLanguageSetting(config().appSetting.locale, systemPreferredLocales());
}

// The reset comes first so that a repeated call starts from defaults, and the package hook must be
// set before init() reads it.
QCoro::Task<> GlobalState::initApp(int version, StartupHooks hooks) {
    isPreRelease = false;
    m_records.accentColor = StateRecords::kFallbackAccent;
    m_records.corePalette.clear();
    packageInfo = PackageInfo();
    config() = Config();
    appState() = AppState::initial(paletteBrightness(), version);
    m_readPackageInfo = hooks.readPackageInfo;
    m_storedConfigRead = false;

    keepAppFilesPrivate(m_paths);
    // Each step's task is named before it is awaited (see the coroutine
    // pitfalls in docs/conventions.md).
    auto color = runStartupStep(QStringLiteral("dynamic color"),
                                readDynamicColor(hooks.readAccent, &m_records), std::chrono::seconds(2));
    co_await std::move(color);
    auto loading = runStartupStep(QStringLiteral("global state"), init());
    const bool stateReady = co_await std::move(loading);
    auto window =
        runStartupStep(QStringLiteral("window"), hooks.initWindow ? hooks.initWindow(version) : noWork(),
                       std::chrono::seconds(2));
    co_await std::move(window);
    // A failed load skips only the work on profile files; the window has already had its turn,
    // with the default configuration.
    if (!stateReady) co_return;

    const QString profiles = m_paths.profilesPath();
    // The ids are copied once, so recovery and cleanup work on the same list even if the
    // configuration changes between them.
    std::vector<QString> ids;
    for (const Profile &p : config().profiles)
        ids.push_back(p.id);
    auto recovery = runStartupStep(QStringLiteral("profile cache recovery"), recoverProfiles(profiles, ids));
    co_await std::move(recovery);

    // Files are removed only against a configuration that was actually read:
    // with nothing stored, every profile file would look orphaned.
    if (!m_storedConfigRead) co_return;
    auto cleanup = runStartupStep(QStringLiteral("profile store cleanup"),
                                  cleanProfileStore(profiles, QStringList(ids.cbegin(), ids.cend())));
    co_await std::move(cleanup);
}

Config GlobalState::normalizeGeoMode(Config config) const {
    return config;
}

} // namespace mv
