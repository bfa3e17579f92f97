#pragma once
// The running program inside an application context: error reporting in
// place, the state cells registered, the backend client told its version, the
// controller told where the delay-test mode comes from, the main window
// hosting the root view, and the guarded start-up. The entry point runs one;
// an end-to-end test runs the same composition in its own process.
#include "views/root/app_root.h"

#include <QObject>
#include <QPointer>
#include <QQmlComponent>

#include <functional>
#include <memory>

namespace mv {

class AppDelegate;
class DialogRequests;
class MainWindow;
class StatusNoticeModel;
class Window;

class AppProgram {
public:
    struct Options {
        /// The root's options (the program keeps the defaults).
        AppRoot::Options root;
    };

    /// Installs error reporting and the wiring the start-up needs, and builds
    /// the main window (hidden); needs the application context.
    /// `context`: the application context; outlives the program.
    AppProgram(AppContext &context, AppDelegate &delegate);
    AppProgram(AppContext &context, AppDelegate &delegate, Options options);
    /// Takes the root down before the window.
    ~AppProgram();
    AppProgram(const AppProgram &) = delete;
    AppProgram &operator=(const AppProgram &) = delete;

    /// Runs the guarded start-up (not awaited): the named steps (the step
    /// "window" sizes the main window from the loaded settings and makes
    /// its close button ask instead of close), then the root view loaded and
    /// the root built around the window, the warm-up after the first frame.
    void start();

    MainWindow &window() const { return *m_window; }
    /// The notices the window's notice bar shows.
    StatusNoticeModel &notices() const { return *m_notices; }
    /// The root; null until the start-up attached it (or when Main.qml failed to load).
    AppRoot *root() const { return m_root.get(); }

private:
    AppContext &m_context;
    Options m_options;
    /// The app's short notices, shown by the root view's notice bar.
    std::unique_ptr<StatusNoticeModel> m_notices;
    /// The app's confirmation dialogs, shown by the root view's dialog host.
    std::unique_ptr<DialogRequests> m_dialogs;
    std::unique_ptr<MainWindow> m_window;
    /// The main window's control: prepared by the start-up step "window",
    /// then handed to the root.
    std::unique_ptr<Window> m_windowControl;
    std::unique_ptr<AppRoot> m_root;
    /// The tab navigation, compiled in the background while the splash shows.
    QPointer<QQmlComponent> m_tabsPreload;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace mv
