#include "shell/app_program.h"

#include "build_config.h"
#include "manager/render.h"
#include "platform/detached.h"
#include "services/api_client.h"
#include "services/app_lifecycle_observer.h"
#include "shell/main_window.h"
#include "state/global_state.h"
#include "state/status_notices.h"
#include "views/root/app_start.h"
#include "widgets/dialog_requests.h"

namespace mv {

AppProgram::AppProgram(AppDelegate &delegate) : AppProgram(delegate, Options{}) {}

AppProgram::AppProgram(AppDelegate &delegate, Options options) : m_options(std::move(options)) {
    // Error reporting first: everything that fails from here on is reported.
    installErrorReporting();
    installTerminateHandler();
    ApiClient::instance().setVersion(QStringLiteral(MAROVANE_VERSION));

    m_window = std::make_unique<MainWindow>(delegate);
    // Every notice the app raises reaches the window's notice bar.
    m_notices = std::make_unique<StatusNoticeModel>();
    globalState().setNoticeModel(m_notices.get());
    // Every confirmation the app asks for reaches the window's dialog host;
    // what is asked before the host has loaded waits for it.
    m_dialogs = std::make_unique<DialogRequests>();
    globalState().setDialogPresenter(m_dialogs.get());
    m_options.root.notices = m_notices.get();
    m_options.root.dialogs = m_dialogs.get();
    // Returning to the foreground resumes a payment's status checks.
    AppLifecycleObserver::instance().initialize();
    installToolkitErrorHook(*m_window->engine());
}

AppProgram::~AppProgram() {
    *m_alive = false;
    // The screens go before the view-models they show, then the root.
    if (m_window) m_window->unloadRoot();
    m_root.reset();
    m_window.reset();
    globalState().setNoticeModel(nullptr);
    m_notices.reset();
    globalState().setDialogPresenter(nullptr);
    m_dialogs.reset();
}

void AppProgram::start() {
    AppStartOptions start;
    start.attachRoot = [this, alive = m_alive] {
        if (!*alive) return;
        // The root first: the root view is built with what it shows.
        m_root = std::make_unique<AppRoot>(*m_window, m_options.root);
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
