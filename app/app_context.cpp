/*
 * Creates the application's services one at a time, installs each in its global slot and later
 * removes them from the newest to the oldest. In build(), every add, attach or onTeardown call
 * appends one record to m_held, so the order of those calls decides both what a constructor may
 * use and when each service goes away. The raw member pointers are shortcuts to objects the
 * records keep alive; m_account is shared with the state cells instead. The bundles for the
 * controller and the views are drawn from the same pointers and are good only while the context
 * lives.
 */
#include "app_context.h"

#include "common/app_path.h"
#include "common/common_print.h"
#include "common/constants.h"
#include "common/global_config.h"
#include "controller/app_controller.h"
#include "core/core_controller.h"
#include "core/core_event_manager.h"
#include "core/core_service.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "l10n/message_lookup.h"
#include "manager/render.h"
#include "manager/system_proxy.h"
#include "net/request.h"
#include "net/tessara_http_overrides.h"
#include "platform/auto_launch.h"
#include "platform/device_utils.h"
#include "platform/link_manager.h"
#include "platform/preferences.h"
#include "platform/proxy_delay_test_mode.h"
#include "platform/system.h"
#include "platform/url_opener.h"
#include "profile/replacement_registry.h"
#include "providers/cell_container.h"
#include "providers/state_records.h"
#include "services/ad_service.h"
#include "services/announcement_service.h"
#include "services/api_account_backend.h"
#include "services/api_client.h"
#include "services/app_config_store.h"
#include "services/app_lifecycle_observer.h"
#include "services/client_error_report_service.h"
#include "services/feedback_service.h"
#include "services/geo_auto_update_service.h"
#include "services/payment_manager.h"
#include "services/telemetry_endpoint_store.h"
#include "services/update_service.h"
#include "services/user_behavior_reporter.h"
#include "services/user_service.h"
#include "state/account_data.h"
#include "state/account_services.h"
#include "state/account_status.h"
#include "state/global_state.h"
#include "state/global_user.h"
#include "utils/debouncer.h"
#include "utils/snapshot.h"
#include "views/root/view_services.h"
#include "window_ext/window_ext_manager.h"

#include <QCoreApplication>

namespace mv {

MV_DEFINE_SERVICE_SLOT(AppContext)

/// A service owned elsewhere, only installed.
template<class T> struct AppContext::HeldInstall final : Held { ServiceInstall<T> installed; };

// Owns one service together with its installation. Reverse member destruction would already take
// `installed` before `service`; the explicit resets keep that order even if the fields are
// rearranged.
template<class T> struct AppContext::HeldService final : Held {
    std::unique_ptr<T> service;
    ServiceInstall<T> installed;
    ~HeldService() override {
        // Out of its slot first: nothing reaches a service being destroyed
        // through its accessor.
        installed.reset();
        service.reset();
    }
};

// m_current is set before build() runs, so current() already answers this context while its
// services are still being made. An accessor such as cells() dereferences a null pointer until
// build() has reached that service.
AppContext::AppContext(Seams seams) : m_lifecycle(std::move(seams.lifecycle)), m_current(*this) {
    try {
        build(seams);
    } catch (...) {
        // A constructor that throws never gets its destructor run, so the partly filled list has
        // to be emptied here. Leaving it to the vector would destroy the records in an order the
        // language does not fix.
        teardown();
        throw;
    }
}

AppContext::~AppContext() {
    // Runs before any member is destroyed, so this context is still the current one while its
    // services go down.
    teardown();
}

AppContext *AppContext::current() {
    return serviceSlot<AppContext>().get();
}

// T picks the slot, not the object's real class: add<Clock> with a RealClock fills the Clock slot,
// which is why interface types are spelled out by the callers. `service` must not be null, as it
// is dereferenced at once. The reference stays good after the move because only the owning pointer
// changes hands, not the object.
template<class T> T &AppContext::add(const char *name, std::unique_ptr<T> service) {
    auto held = std::make_unique<HeldService<T>>();
    held->name = QString::fromLatin1(name);
    T &ref = *service;
    held->service = std::move(service);
    held->installed = installService(ref);
    m_held.push_back(std::move(held));
    // `held` is empty after the move, so the name is read back from the list. The record is
    // already stored at this point, so a callback that throws during construction still leaves the
    // service to teardown().
    if (m_lifecycle) m_lifecycle(u'+' + m_held.back()->name);
    return ref;
}

// The record holds no ownership, only the installation. The owner must have been added before: its
// record then lies deeper in the list, and the slot is given up while the object still exists.
template<class T> T &AppContext::attach(const char *name, T &service) {
    auto held = std::make_unique<HeldInstall<T>>();
    held->name = QString::fromLatin1(name);
    held->installed = installService(service);
    m_held.push_back(std::move(held));
    if (m_lifecycle) m_lifecycle(u'+' + m_held.back()->name);
    return service;
}

// The work is done by the record's destructor, so `undo` runs exactly when teardown() pops it:
// after everything recorded later is gone and before anything recorded earlier is. It must not
// throw, since an exception leaving a destructor ends the program. The lifecycle callback hears
// these names too, although no service stands behind them.
void AppContext::onTeardown(const char *name, std::function<void()> undo) {
    struct Undo final : Held {
        std::function<void()> undo;
        ~Undo() override {
            if (undo) undo();
        }
    };
    auto held = std::make_unique<Undo>();
    held->name = QString::fromLatin1(name);
    held->undo = std::move(undo);
    m_held.push_back(std::move(held));
    if (m_lifecycle) m_lifecycle(u'+' + m_held.back()->name);
}

// The order is the dependency order: each service uses only those above it.
void AppContext::build(Seams &seams) {
    // Time and diagnostics come first: everything below may schedule or report.
    m_clock = &add<Clock>("Clock", seams.clock ? std::move(seams.clock) : std::make_unique<RealClock>());
    m_paths = &add("AppPath", std::make_unique<AppPath>(seams.homeFolder));
    m_logger = &add("CommonPrint", std::make_unique<CommonPrint>());
    // Frees large values the GUI thread drops; outlives everything that holds one.
    add("BackgroundRelease", std::make_unique<BackgroundRelease>());
    // The file replacements open in this process; outlives everything that replaces a file.
    add("ReplacementRegistry", std::make_unique<ReplacementRegistry>());

    // Platform layers.
    add("CommandPaths", std::make_unique<CommandPaths>());
    add<CommandRunner>("CommandRunner", seams.commandRunner ? std::move(seams.commandRunner)
                                                            : std::make_unique<ProcessCommandRunner>());
    m_credentials = &add<CredentialStore>(
        "CredentialStore", seams.credentialStore ? std::move(seams.credentialStore)
                                                 : std::make_unique<KeychainCredentialStore>());
    // Asking for this path needs the home folder. If none was given and the platform names none,
    // AppPath throws and the whole context fails to build, here at the latest.
    m_preferences = &add("Preferences", std::make_unique<Preferences>(m_paths->sharedPreferencesPath()));
    add("BackendAddress", std::make_unique<BackendAddress>(BackendAddress{seams.backendBaseUrl}));
    m_system = &add("System", std::unique_ptr<System>(new System));
#ifdef Q_OS_MACOS
    // Only macOS has a system DNS of ours to change; elsewhere the slot stays
    // empty and its callers do nothing.
    m_macOS = &add("MacOS", std::make_unique<MacOS>());
#endif
    // This is one reason the application object must exist first: without it Qt returns an empty
    // path, and the autostart service would be given no program.
    auto &loginItems = add<LoginItemService>(
        "LoginItemService", std::make_unique<XdgAutostartService>(QCoreApplication::applicationFilePath()));
    m_autoLaunch = &add("AutoLaunch", std::make_unique<AutoLaunch>(&loginItems));
    m_debouncer = &add("Debouncer", std::make_unique<Debouncer>());
    add("Throttler", std::make_unique<Throttler>());
    add<UrlOpener>("UrlOpener", std::make_unique<DesktopUrlOpener>());
    // Incoming app links; the program's entry point opens the hand-over socket.
    auto &appLinks = add("AppLinkServer", std::make_unique<AppLinkServer>());
    m_links = &add("LinkManager", std::make_unique<LinkManager>(&appLinks));

    // Texts.
    add("MessageLookup", std::make_unique<MessageLookup>());
    m_language = &add("LanguageNotifier", std::make_unique<LanguageNotifier>());
    m_texts = &add("L10n", std::make_unique<L10n>(nullptr));

    // Network and backend.
    auto &device = add("DeviceUtils", std::unique_ptr<DeviceUtils>(new DeviceUtils));
    auto &requests = add("Request", std::make_unique<Request>());
    m_apiClient = &add("ApiClient", std::make_unique<ApiClient>());
    // A supplied backend replaces only what UserService talks to. The ApiClient is built either
    // way, because the ad, update, announcement and feedback services use it directly.
    auto backend = seams.accountBackend ? std::move(seams.accountBackend)
                                        : std::make_shared<ApiAccountBackend>(*m_apiClient);
    m_userService = &add("UserService", std::make_unique<UserService>(std::move(backend)));
    m_appConfigStore = &add("AppConfigStore", makeAppConfigStore(*m_userService, *m_preferences));
    m_ads = &add("AdService",
                 std::make_unique<AdService>(*m_apiClient, *m_preferences,
                                             m_paths->homeDirPath() + QStringLiteral("/cache/ad_images")));
    m_updates = &add("UpdateService", std::make_unique<UpdateService>(*m_apiClient));
    m_announcements = &add("AnnouncementService", std::make_unique<AnnouncementService>(*m_apiClient));
    add("FeedbackService", std::make_unique<FeedbackService>(*m_apiClient));
    m_behaviorReporter = &add("UserBehaviorReporter", std::make_unique<UserBehaviorReporter>());
    m_payments = &add("PaymentManager", std::make_unique<PaymentManager>());
    add("AppLifecycleObserver", std::make_unique<AppLifecycleObserver>(*m_payments));
    // Error reports: the entry point installs the service as the logger's
    // reporter and initialises it; until then it is only built.
    add("TelemetryEndpointStore", std::make_unique<TelemetryEndpointStore>(m_apiClient));
    m_errorReports = &add("ClientErrorReportService", std::make_unique<ClientErrorReportService>());

    // The core bridge.
    m_coreEvents = &add("CoreEventManager", std::make_unique<CoreEventManager>());
    CoreService::Options core;
    // The test is whether a value was supplied, not whether it has text, so an empty string is
    // passed on as it is. AppPath remembers its default socket path, so later callers of
    // coreSocketPath() get the same one.
    core.socketPath = seams.coreSocketPath ? *seams.coreSocketPath : m_paths->coreSocketPath();
    core.corePath = seams.corePath ? *seams.corePath : m_paths->corePath();
    core.events = m_coreEvents;
    m_coreService = &add("CoreService", std::make_unique<CoreService>(std::move(core)));
    m_coreController = &add("CoreController", std::make_unique<CoreController>(*m_coreService, *m_paths));
    // Delay tests run in the mode the user picked, read again at every test.
    m_coreController->setDelayTestModeSource([] { return ProxyTestSettings::getDelayTestMode(); });
    m_geoAutoUpdate = &add(
        "GeoAutoUpdateService",
        std::make_unique<GeoAutoUpdateService>(geoAutoUpdateOperations(*m_coreController, *m_preferences)));

    // The global state owns the records the state cells read; it is the HTTP
    // rule's source of the connection state while it is installed.
    m_globalState =
        &add("GlobalState", std::make_unique<GlobalState>(*m_coreController, *m_paths, *m_preferences));
    m_records = &attach("StateRecords", m_globalState->records());
    // The lambda keeps a plain pointer to the global state, so it has to be unhooked before that
    // state is destroyed. The undo recorded next does this, as it lies above GlobalState in the
    // list.
    auto previousSource =
        TessaraHttpOverrides::setStateSource([state = m_globalState] { return state->httpProxyState(); });
    // With nested contexts this hands the HTTP rule back to the outer context's source. The lambda
    // is mutable because it moves its captured copy out, which works as the undo runs just once.
    onTeardown("HttpStateSource", [previousSource]() mutable {
        TessaraHttpOverrides::setStateSource(std::move(previousSource));
    });
    // Capturing `requests` by reference outlives build(), because it binds to the Request object
    // itself and not to the local name. The written return type of the second lambda matters: a
    // deduced one would copy the AppState at every call.
    m_detection =
        &add("DetectionState",
             std::make_unique<DetectionState>(
                 [&requests](CancelToken token) { return requests.checkIp(std::move(token)); },
                 [state = m_globalState]() -> const AppState & { return state->appState(); }, *m_debouncer));

    // Desktop surfaces: the system proxy, the rendering pause and the window
    // extension.
    m_systemProxy =
        &add("SystemProxyPlugin", std::make_unique<SystemProxyPlugin>(SystemProxyPlugin::platformBackends(
                                      seams.desktopSettingsDelay.value_or(std::chrono::milliseconds(0)))));
    m_render = &add("Render", std::make_unique<Render>());
    m_windowExt = &add("WindowExtManager", std::make_unique<WindowExtManager>());

    // What the account cells work with. Emptied once the cells are gone: work
    // that outlives them finds no service instead of a destroyed one.
    m_account = std::make_shared<AccountServices>(AccountServices{.users = m_userService,
                                                                  .api = m_apiClient,
                                                                  .device = &device,
                                                                  .preferences = m_preferences,
                                                                  .behavior = m_behaviorReporter,
                                                                  .state = m_globalState});
    // Assigns through the shared pointer, so every holder sees the emptied struct at once;
    // resetting m_account would only drop this context's own share. Recorded before CellContainer,
    // it runs after the cells are destroyed.
    onTeardown("AccountServices", [account = m_account] { *account = AccountServices{}; });

    // State cells last: their values may hold any service above.
    m_cells = &add("CellContainer", std::make_unique<CellContainer>(CellContainer::errorObserver()));
    // The factories capture the shared pointer by value and not `this`, so an object made by one
    // can keep the struct alive beyond the context.
    m_cells->provide(globalUserProvider,
                     [account = m_account] { return std::make_shared<GlobalUser>(account); });
    m_cells->provide(myPlansListProvider,
                     [account = m_account] { return std::make_shared<MyPlansList>(account); });
    m_cells->provide(inviteDataProvider,
                     [account = m_account] { return std::make_shared<InviteData>(account); });
    m_cells->provide(rewardRecordsProvider,
                     [account = m_account] { return std::make_shared<RewardRecords>(account); });
    m_cells->provide(trafficExchangeProvider,
                     [account = m_account] { return std::make_shared<TrafficExchange>(account); });
    // The login gate reads the stored sign-in session and the account session.
    m_accountStatus = &add<AccountStatusSource>(
        "AccountStatusSource", std::make_unique<StoredSessionAccountStatus>(*m_preferences, *m_cells));
}

// Call only on a fully built context, as most fields are dereferenced pointers. `dns` is a pointer
// that is null outside macOS.
ControllerServices AppContext::controllerServices() const {
    return ControllerServices{.state = globalState(),
                              .cells = cells(),
                              .preferences = preferences(),
                              .debouncer = debouncer(),
                              .system = system(),
                              .coreEvents = coreEvents(),
                              .coreService = coreService(),
                              .paths = paths(),
                              .links = links(),
                              .dns = macOS(),
                              .account = m_account};
}

// `account` here is the UserService, while the field of the same name in controllerServices() is
// the shared AccountServices.
ViewServices AppContext::viewServices() const {
    return ViewServices{.cells = cells(),
                        .state = globalState(),
                        .records = stateRecords(),
                        .preferences = preferences(),
                        .account = userService(),
                        .core = coreController(),
                        .payments = *m_payments,
                        .updates = *m_updates,
                        .announcements = *m_announcements,
                        .language = *m_language,
                        .texts = *m_texts,
                        .ads = m_ads,
                        .accountStatus = m_accountStatus};
}

// Only the raw pointer is stored, so the caller should put the returned one back before its sink
// is destroyed.
AccountProfileSink *AppContext::setProfileSink(AccountProfileSink *sink) {
    return std::exchange(m_account->profileSink, sink);
}

// Pops one record at a time, so a service being destroyed still finds the older ones installed.
// For example, HttpStateSource goes first, then StateRecords, then GlobalState. A second call
// finds the list empty and does nothing.
void AppContext::teardown() noexcept {
    while (!m_held.empty()) {
        // Copied because the name is destroyed with its record, and the callback is told only
        // afterwards. That callback must not throw: this function is noexcept.
        const QString name = m_held.back()->name;
        m_held.pop_back();
        if (m_lifecycle) m_lifecycle(u'-' + name);
    }
}

} // namespace mv
