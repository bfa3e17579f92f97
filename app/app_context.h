#pragma once
// The composition root. The program's entry point builds one AppContext after
// the application object and before the QML engine; it creates every
// process-wide service in dependency order, installs each where its global
// accessor looks (`appClock()`, `preferences()`, `coreService()`,
// `userService()` …, see common/service_slot.h) and, when it is
// destroyed, takes them out and destroys them in reverse order, so the core
// bridge's destructor runs and the core process is stopped.
//
// Tests build their own, with seams replaced. Contexts nest: a context built
// while another exists takes over the accessors until it is destroyed, then
// the earlier one is back. Two contexts never share a service.
#include "common/clock.h"
#include "common/service_slot.h"
#include "platform/command_runner.h"
#include "platform/credential_store.h"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace mv {

class AccountBackend;
class AccountProfileSink;
struct AccountServices;
class AppConfigStore;
class AutoLaunch;
class GeoAutoUpdateService;
class Render;
class SystemProxyPlugin;
class UserBehaviorReporter;
class WindowExtManager;
class ApiClient;
class AppPath;
class CellContainer;
class ClientErrorReportService;
class CommonPrint;
class CoreController;
class CoreEventManager;
class CoreService;
struct ControllerServices;
struct ViewServices;
class AccountStatusSource;
class AdService;
class AnnouncementService;
class L10n;
class LanguageNotifier;
class PaymentManager;
class UpdateService;
class Debouncer;
class DetectionState;
class GlobalState;
class LinkManager;
class MacOS;
class Preferences;
struct StateRecords;
class System;
class UserService;

class AppContext {
public:
    /// What a context can be built with instead of the real thing. Every
    /// member left empty gets the product's default.
    struct Seams {
        /// Default: real time.
        std::unique_ptr<Clock> clock;
        /// Default: programs started as processes.
        std::unique_ptr<CommandRunner> commandRunner;
        /// Default: the Secret Service keychain.
        std::unique_ptr<CredentialStore> credentialStore;
        /// The home folder of every file, the preferences store's included.
        /// Default: the platform's application-data folder.
        std::optional<QString> homeFolder;
        /// The backend base URL in use at start. Default: the build's.
        std::optional<QString> backendBaseUrl;
        /// Default: an ApiAccountBackend over the context's ApiClient.
        std::shared_ptr<AccountBackend> accountBackend;
        /// The core bridge's listening socket. Default: `AppPath::coreSocketPath()`.
        std::optional<QString> coreSocketPath;
        /// The core executable. Default: the one next to this executable.
        std::optional<QString> corePath;
        /// Each write of the desktop's proxy settings waits this long first
        /// (a slow desktop). Default: none.
        std::optional<std::chrono::milliseconds> desktopSettingsDelay;
        /// Told "+Name" once a service was built and installed, "-Name" once
        /// it was taken out and destroyed.
        std::function<void(const QString &)> lifecycle;
    };

    /// Builds every service; needs the application object. When a service
    /// cannot be built, those built so far are destroyed in reverse order and
    /// the failure propagates.
    explicit AppContext(Seams seams = {});
    ~AppContext();
    AppContext(const AppContext &) = delete;
    AppContext &operator=(const AppContext &) = delete;

    /// The context whose services the accessors reach now, or nullptr.
    static AppContext *current();

    Clock &clock() const { return *m_clock; }
    AppPath &paths() const { return *m_paths; }
    CommonPrint &logger() const { return *m_logger; }
    CredentialStore &credentialStore() const { return *m_credentials; }
    Preferences &preferences() const { return *m_preferences; }
    ApiClient &apiClient() const { return *m_apiClient; }
    UserService &userService() const { return *m_userService; }
    ClientErrorReportService &errorReports() const { return *m_errorReports; }
    CoreEventManager &coreEvents() const { return *m_coreEvents; }
    CoreService &coreService() const { return *m_coreService; }
    CoreController &coreController() const { return *m_coreController; }
    GlobalState &globalState() const { return *m_globalState; }
    DetectionState &detectionState() const { return *m_detection; }
    StateRecords &stateRecords() const { return *m_records; }
    CellContainer &cells() const { return *m_cells; }
    Debouncer &debouncer() const { return *m_debouncer; }
    System &system() const { return *m_system; }
    LinkManager &links() const { return *m_links; }
    /// The system DNS changer; none where the platform has no DNS of ours to change.
    MacOS *macOS() const { return m_macOS; }
    AutoLaunch &autoLaunch() const { return *m_autoLaunch; }
    AppConfigStore &appConfigStore() const { return *m_appConfigStore; }
    UserBehaviorReporter &behaviorReporter() const { return *m_behaviorReporter; }
    GeoAutoUpdateService &geoAutoUpdate() const { return *m_geoAutoUpdate; }
    SystemProxyPlugin &systemProxy() const { return *m_systemProxy; }
    Render &render() const { return *m_render; }
    WindowExtManager &windowExt() const { return *m_windowExt; }
    LanguageNotifier &language() const { return *m_language; }
    /// What the account cells work with.
    AccountServices &accountServices() const { return *m_account; }
    /// Points the account session at the application controller's profile
    /// operations (null: none); answers the one it pointed at before. The
    /// controller is built after the cells, on them, so this is set once it
    /// is attached, not when the session is made.
    AccountProfileSink *setProfileSink(AccountProfileSink *sink);
    /// What the application controller is built with.
    ControllerServices controllerServices() const;
    /// What the screens' view-models are built with.
    ViewServices viewServices() const;

private:
    struct Held {
        virtual ~Held() = default;
        QString name;
    };
    template<class T> struct HeldService;
    template<class T> struct HeldInstall;

    void build(Seams &seams);
    /// Takes ownership of `service`, installs it in its slot and records it.
    template<class T> T &add(const char *name, std::unique_ptr<T> service);
    /// Installs `service`, owned by a service built earlier, in its slot until
    /// the owner is taken out.
    template<class T> T &attach(const char *name, T &service);
    /// Runs `undo` when the context is taken down at this point of the order.
    void onTeardown(const char *name, std::function<void()> undo);
    /// Destroys the held services, last built first.
    void teardown() noexcept;

    std::function<void(const QString &)> m_lifecycle;
    std::vector<std::unique_ptr<Held>> m_held;
    ServiceInstall<AppContext> m_current;

    Clock *m_clock = nullptr;
    AppPath *m_paths = nullptr;
    CommonPrint *m_logger = nullptr;
    CredentialStore *m_credentials = nullptr;
    Preferences *m_preferences = nullptr;
    ApiClient *m_apiClient = nullptr;
    UserService *m_userService = nullptr;
    ClientErrorReportService *m_errorReports = nullptr;
    CoreEventManager *m_coreEvents = nullptr;
    CoreService *m_coreService = nullptr;
    CoreController *m_coreController = nullptr;
    GlobalState *m_globalState = nullptr;
    DetectionState *m_detection = nullptr;
    StateRecords *m_records = nullptr;
    CellContainer *m_cells = nullptr;
    Debouncer *m_debouncer = nullptr;
    System *m_system = nullptr;
    LinkManager *m_links = nullptr;
    MacOS *m_macOS = nullptr;
    AutoLaunch *m_autoLaunch = nullptr;
    AppConfigStore *m_appConfigStore = nullptr;
    UserBehaviorReporter *m_behaviorReporter = nullptr;
    GeoAutoUpdateService *m_geoAutoUpdate = nullptr;
    SystemProxyPlugin *m_systemProxy = nullptr;
    Render *m_render = nullptr;
    WindowExtManager *m_windowExt = nullptr;
    AdService *m_ads = nullptr;
    AccountStatusSource *m_accountStatus = nullptr;
    AnnouncementService *m_announcements = nullptr;
    UpdateService *m_updates = nullptr;
    PaymentManager *m_payments = nullptr;
    LanguageNotifier *m_language = nullptr;
    L10n *m_texts = nullptr;
    std::shared_ptr<AccountServices> m_account;
};
MV_SERVICE_SLOT(AppContext);

} // namespace mv
