#include "shell/app_program.h"

#include "app_context.h"

#include "build_config.h"
#include "manager/render.h"
#include "manager/window.h"
#include "platform/detached.h"
#include "services/api_client.h"
#include "services/app_lifecycle_observer.h"
#include "shell/main_window.h"
#include "state/global_state.h"
#include "state/status_notices.h"
#include "views/root/app_start.h"
#include "widgets/dialog_requests.h"

namespace mv {

namespace {

/// The start-up step "window": the main window takes its stored size, the
/// minimum size and no maximise button, and its close button asks instead of
/// closing. It stays hidden: the controller shows it. (The single-instance
/// lock is held from before the application context; the title bar is the
/// desktop's own, whatever the system's version.)
QCoro::Task<> prepareMainWindow(QPointer<Window> control, QPointer<QWindow> window) {
    if (control && window) control->init(window, globalState().config().windowProps);
    co_return;
}

} // namespace

AppProgram::AppProgram(AppContext &context, AppDelegate &delegate)
    : AppProgram(context, delegate, Options{}) {}

AppProgram::AppProgram(AppContext &context, AppDelegate &delegate, Options options)
    : m_context(context), m_options(std::move(options)) {
    // Error reporting first: everything that fails from here on is reported.
    installErrorReporting();
    installTerminateHandler();
    apiClient().setVersion(QStringLiteral(MAROVANE_VERSION));

    m_window = std::make_unique<MainWindow>(delegate);
    m_windowControl = std::make_unique<Window>(&m_context.render());
    // Every notice the app raises reaches the window's notice bar.
    m_notices = std::make_unique<StatusNoticeModel>(&m_context.language());
    globalState().setNoticeModel(m_notices.get());
    // Every confirmation the app asks for reaches the window's dialog host;
    // what is asked before the host has loaded waits for it.
    m_dialogs = std::make_unique<DialogRequests>();
    globalState().setDialogPresenter(m_dialogs.get());
    m_options.root.notices = m_notices.get();
    m_options.root.dialogs = m_dialogs.get();
    // Returning to the foreground resumes a payment's status checks.
    appLifecycleObserver().initialize();
    installToolkitErrorHook(*m_window->engine());
}

AppProgram::~AppProgram() {
    *m_alive = false;
    // The screens go before the view-models they show, then the root.
    if (m_window) m_window->unloadRoot();
    m_root.reset();
    m_windowControl.reset();
    m_window.reset();
    globalState().setNoticeModel(nullptr);
    m_notices.reset();
    globalState().setDialogPresenter(nullptr);
    m_dialogs.reset();
}

void AppProgram::start() {
    AppStartOptions start;
    start.startup.initWindow = [control = QPointer<Window>(m_windowControl.get()),
                                window = QPointer<QWindow>(m_window.get())](int) {
        return prepareMainWindow(control, window);
    };
    start.attachRoot = [this, alive = m_alive] {
        if (!*alive) return;
        // The root first: the root view is built with what it shows.
        AppRoot::Options options = m_options.root;
        options.window = m_windowControl.get();
        m_root = std::make_unique<AppRoot>(*m_window, m_context, options);
        if (!m_window->loadRoot(m_root->rootViewModel())) m_root.reset();
    };
    MainWindow *window = m_window.get();
    start.afterFirstFrame = [window](std::function<void()> then) {
        runAfterFirstFrame(*window, window, std::move(then));
    };
    // The tabs replace the splash later; compiling them once the splash is on
    // screen, on the engine's loader thread, keeps that hand-over short.
    runAfterFirstFrame(*window, window, [this, window] {
        if (!m_tabsPreload)
            m_tabsPreload = new QQmlComponent(window->engine(),
                                              QUrl(QStringLiteral("qrc:/Marovane/App/TabNavigationPage.qml")),
                                              QQmlComponent::Asynchronous, window);
    });
    detach(startApplication(std::move(start)), kUnhandledErrorMessage);
}

} // namespace mv
