/*
 * Builds the controller and its parts, runs the start-up sequence, and provides the wrappers that
 * other operations use to run, log, debounce and save. Construction fills in the hooks left empty,
 * then creates the group, selection and profile-update parts, and last subscribes to core events.
 * Start-up goes from the preferences check through starting and initialising the core to making
 * sure there is a profile, and only then marks the application as initialised. Since the
 * controller can be destroyed while a coroutine waits, the code takes a lifetime watch beforehand
 * and asks it before touching members again.
 */
#include "controller/app_controller.h"

#include "common/common_print.h"
#include "controller/group_refresh.h"
#include "controller/node_selection.h"
#include "controller/profile_update.h"
#include "l10n/app_localizations.h"
#include "l10n/app_text.h"
#include "platform/coro.h"
#include "platform/preferences.h"
#include "platform/system.h"
#include "providers/config_cells.h"
#include "providers/runtime_cells.h"
#include "state/global_user.h"
#include "utils/debouncer.h"

#include <QFile>

namespace mv {

using namespace std::chrono_literals;

/// Hands the crash events of the core to the controller.
class AppController::CrashWatch : public CoreEventListener {
public:
    explicit CrashWatch(AppController &owner) : m_owner(owner) {}
    void onLog(const Log &) override {}
    void onDelay(const Delay &) override {}
    void onRequest(const TrackerInfo &) override {}
    void onLoaded(const QString &) override {}
    void onCrash(const CoreCrash &crash) override { m_owner.handleCoreCrash(crash); }

private:
    // The controller owns this listener and unsubscribes it in its destructor, so the reference
    // stays valid for every event.
    AppController &m_owner;
};

CoreAuthorizer platformCoreAuthorizer([[maybe_unused]] System &system) {
#ifdef Q_OS_MACOS
    // The system is captured by reference and must outlive the returned function. Only the `error`
    // code gets a message; the other codes go through with an empty one.
    return [&system]() -> QCoro::Task<CoreAuthorization> {
        const AuthorizeCode code = co_await system.authorizeCore();
        co_return CoreAuthorization{code, code == AuthorizeCode::error
                                              ? QStringLiteral("the administrator rights were refused")
                                              : QString()};
    };
#else
    return []() -> QCoro::Task<CoreAuthorization> {
        co_return CoreAuthorization{
            AuthorizeCode::error,
            QStringLiteral(
                "TUN needs administrator rights for the core, which cannot be granted on this system")};
    };
#endif
}

AppController::AppController(ControllerServices services, Hooks hooks)
    : m_services(services), m_state(services.state), m_hooks(std::move(hooks)),
      m_crashWatch(std::make_unique<CrashWatch>(*this)) {
    // Empty hooks get their defaults before the parts below are built, so those parts can rely on
    // them, as `account()` does. The defaults capture the services themselves and not the
    // controller.
    if (!m_hooks.authorizeCore) m_hooks.authorizeCore = platformCoreAuthorizer(m_services.system);
    if (!m_hooks.account)
        m_hooks.account = [&cells = m_services.cells]() -> std::optional<GlobalUserState> {
            return cells.read(globalUserProvider);
        };
    if (!m_hooks.restoreDns)
        m_hooks.restoreDns = [dns = m_services.dns]() -> QCoro::Task<> {
            // Only macOS has a system DNS of ours to put back.
            if (dns) co_await dns->updateDns(true);
        };
    if (!m_hooks.forceExit) m_hooks.forceExit = [] { std::_Exit(0); };
    if (!m_hooks.preferencesOpened)
        m_hooks.preferencesOpened = [&preferences = m_services.preferences] { return preferences.isInit(); };
    auto cache =
        ProxyCache::create(m_hooks.proxyCachePath.isEmpty() ? ProxyCache::defaultFilePath(m_services.paths)
                                                            : m_hooks.proxyCachePath,
                           &m_services.preferences);
    // The order matters from here: the node selection takes a reference to the group refresh, so
    // that must exist first.
    m_groups =
        std::make_unique<GroupRefresh>(m_state, cells(), std::move(cache), [this] { return account(); });
    m_selection = std::make_unique<NodeSelection>(*this, m_gate, *m_groups);
    m_profileUpdate = std::make_unique<ProfileUpdate>(*this, m_gate);
    m_events = &m_services.coreEvents;
    // Subscribed last, when the parts a crash handler might need all exist.
    m_events->addListener(m_crashWatch.get());
}

AppController::~AppController() {
    // Ended first, so that callbacks still queued and coroutines still waiting find the controller
    // gone before any part of it is taken down.
    m_life.end();
    disposeLink();
    detachFromContext();
    // Has to happen before the members are destroyed, or the event manager would keep a pointer to
    // a dead listener.
    m_events->removeListener(m_crashWatch.get());
    m_profilesAutoFix.reset();
}

ProxyCache &AppController::proxyCache() {
    return m_groups->cache();
}

std::optional<GlobalUserState> AppController::account() const {
    // `hooks()` gives out the hooks for changing, so the account hook can be empty in spite of the
    // default; that counts as signed out.
    if (!m_hooks.account) return std::nullopt;
    return m_hooks.account();
}

std::function<void()> AppController::guarded(std::function<void()> fn) {
    // The watch is held by value and asked at the time of the call, not when the function is
    // wrapped. `fn` may therefore capture `this`: it is not run once the controller has gone.
    return [life = m_life.watch(), fn = std::move(fn)] {
        if (!life.gone()) fn();
    };
}

// --- Start-up ---------------------------------------------------------------------

QCoro::Task<> AppController::init() {
    updateTray();
    const AppSettingProps settings = cells().read(appSettingProvider);
    if (m_hooks.setLaunchAtLogin) m_hooks.setLaunchAtLogin(settings.autoLaunch);
    if (settings.silentLaunch) {
        if (m_hooks.hideWindow) m_hooks.hideWindow();
    } else if (m_hooks.showWindow) {
        m_hooks.showWindow();
    }
    // Asked after each wait below; when the controller has gone, start-up returns without touching
    // a member.
    const auto life = m_life.watch();
    // Lowered by the scope object below, which also covers the early returns and a thrown failure.
    m_startupBeforeCoreInit = true;
    // However start-up ends (a core that never came up included), setups
    // are no longer held back afterwards.
    struct CoreInitScope {
        AppController *controller;
        // The scope carries its own watch because its destructor can run after the controller has
        // gone, when writing the flag would touch freed memory.
        Lifetime::Watch life;
        ~CoreInitScope() {
            if (!life.gone()) controller->m_startupBeforeCoreInit = false;
        }
    } coreInitScope{this, m_life.watch()};
    co_await handlePreference();
    // A preferences store that did not open ends in `handleExit`, so start-up also stops here when
    // an exit is under way, before any core is started.
    if (life.gone() || m_exiting) co_return;
    // The group cache's file is read once, off the event loop, while the core starts.
    detach(m_groups->cache().ready(), QStringLiteral("Proxy cache read failed"));
    co_await connectCore();
    if (life.gone()) co_return;
    // Start-up holds no gate of its own, so this step and the next one are called as an outside
    // owner.
    co_await initCore(GateOwner::outside());
    if (life.gone()) co_return;
    co_await promotePendingProfileUpdates(GateOwner::outside());
    if (life.gone()) co_return;
    // Start-up never connects by itself.
    auto stopping = updateStatus(false);
    co_await std::move(stopping);
    if (life.gone()) co_return;
    addCheckIpNumDebounce();
    // Listening starts before the default profile is added, so the listener is already in place
    // for that change.
    listenProfilesAutoFix();
    if (m_state.config().profiles.empty()) {
        commonPrint().log(QStringLiteral("[APP] 没有节点，新增默认节点"));
        co_await checkAndAddDefaultProfile();
        if (life.gone()) co_return;
    } else {
        commonPrint().log(QStringLiteral("[APP] 已存在节点，跳过默认节点"));
    }
    // The last step: each early return above leaves this cell unset.
    cells().notifier(initProvider)->setValue(true);
}

QCoro::Task<> AppController::handlePreference() {
    // The normal case. Past this line every path with a living controller ends in `handleExit`,
    // whatever the user answers.
    if (m_hooks.preferencesOpened()) co_return;
    const QString why = m_services.preferences.openMessage();
    commonPrint().logError(
        QStringLiteral("Preferences store failed to open"),
        std::make_exception_ptr(
            StateError(why.isEmpty() ? QStringLiteral("the preferences store is not available") : why)));
    // The configuration, and with it the language, could not be read: the
    // question is asked in the system's language.
    std::optional<AppLocalizations> loaded;
    try {
        loaded = appLocalizations();
    } catch (const LocalizationUnavailableError &) {
        loaded = AppLocalizations::load(chooseAppLocale(std::nullopt, systemPreferredLocales()));
    }
    const AppLocalizations texts = *loaded;
    const auto life = m_life.watch();
    // Stays empty when the dialog gives no answer or fails. Only an explicit yes touches the
    // document; the exit follows in either case.
    std::optional<bool> answer;
    std::exception_ptr error;
    try {
        auto asking = m_state.showMessage(texts.cacheCorrupt(), texts.tip(), true);
        answer = co_await std::move(asking);
    } catch (...) {
        // Kept for logging after the lifetime check. A dialog that fails does not stop the exit
        // below.
        error = std::current_exception();
    }
    if (life.gone()) co_return;
    if (error) commonPrint().logError(QStringLiteral("[APP] Preferences repair dialog failed"), error);
    if (answer == true) {
        // The unreadable document is moved aside rather than deleted, so that
        // what it held can still be recovered by hand.
        const QString path = m_services.paths.sharedPreferencesPath();
        if (QFile::exists(path)) {
            // The time in milliseconds gives each attempt its own name, so an earlier document
            // that was set aside is not in the way.
            const QString aside =
                path + QStringLiteral(".cleared-") + QString::number(QDateTime::currentMSecsSinceEpoch());
            const bool moved = QFile::rename(path, aside) || QFile::remove(path);
            commonPrint().log(
                moved ? QStringLiteral("[APP] Preferences cleared; the old document is kept as ") + aside
                      : QStringLiteral("[APP] Preferences could not be cleared"),
                moved ? LogLevel::info : LogLevel::error);
        }
    }
    commonPrint().log(QStringLiteral("[APP] Exiting: no preferences store"), LogLevel::warning);
    co_await handleExit();
}

// --- safeRun, debounced operations, saving -------------------------------------------

QCoro::Task<bool> AppController::safeRun(std::function<QCoro::Task<>()> action, bool needLoading,
                                         std::optional<QString> title) {
    if (needLoading) cells().notifier(loadingProvider)->start();
    // The loading flag is lowered however the run ends: done, failed, or
    // dropped before its end (its frame destroyed while it waited).
    struct LowerLoading {
        const AppController *controller;
        Lifetime::Watch life;
        ~LowerLoading() {
            if (!life.gone()) controller->cells().notifier(loadingProvider)->stop();
        }
    } lower{this, m_life.watch()};
    std::exception_ptr error;
    try {
        // `action` is a by-value parameter and lives in this coroutine's frame. That keeps the
        // captures of a lambda coroutine alive until the work it started has finished.
        auto running = action();
        co_await std::move(running);
    } catch (...) {
        error = std::current_exception();
    }
    // The failure ends here: the caller gets false and no exception. Nothing on this line touches
    // the controller, which may have gone while the action waited.
    if (error) commonPrint().logError(title.value_or(QStringLiteral("操作失败")), error);
    co_return !error;
}

void AppController::addCheckIpNumDebounce() {
    // Each debounced operation has its own tag, so one does not displace another. The call can
    // fire after the controller has gone, hence `guarded`.
    m_services.debouncer.call(FunctionTag::addCheckIpNum,
                              guarded([this] { cells().notifier(checkIpNumProvider)->add(); }));
}

void AppController::updateClashConfigDebounce() {
    m_services.debouncer.call(FunctionTag::updateClashConfig, guarded([this] {
                                  // The debouncer calls a plain function that cannot wait, so the
                                  // push runs detached and its failure is logged under this text.
                                  detach(updateClashConfig(), QStringLiteral("Configuration push failed"));
                              }));
}

// Passes its own delay of 3000 ms, where the two operations above take the debouncer's default. A
// change made shortly before the process ends therefore needs a direct save.
void AppController::savePreferencesDebounce() {
    m_services.debouncer.call(FunctionTag::savePreferences, guarded([this] {
                                  detach(savePreferences(), QStringLiteral("Save preferences failed"));
                              }),
                              kSavePreferencesDelay);
}

QCoro::Task<> AppController::savePreferences() {
    // Drops the verdict: a store that refuses the save goes unnoticed by this caller. Use
    // `savePreferencesVerified` where the result matters.
    co_await savePreferencesVerified();
}

QCoro::Task<bool> AppController::savePreferencesVerified() {
    commonPrint().log(QStringLiteral("save preferences"));
    // The configuration is read at the time of this call, so a delayed save writes the state as it
    // is then and not as it was when the save was requested.
    auto saving = m_services.preferences.saveConfig(m_state.config());
    const bool saved = co_await std::move(saving);
    co_return saved;
}

} // namespace mv
