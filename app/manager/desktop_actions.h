#pragma once
// What the managers (tray menu, global hotkeys, window events, state and
// core reactions) ask of the application controller. Each manager is given
// the actions it uses when it is built: the application root, which hands
// every call to the controller once it exists (so the managers can be built
// before it), or a test's recording double.
#include "enum/enum.h"
#include "models/app_state.h"
#include "models/core_provider.h"

#include <QString>

namespace mv {

class DesktopActions {
public:
    virtual ~DesktopActions() = default;

    /// Starts the connection when stopped, stops it when running.
    virtual void updateStart() = 0;
    /// Switches the outbound mode to `mode`.
    virtual void changeMode(Mode mode) = 0;
    /// Cycles the outbound mode: rule, global, direct, rule again.
    virtual void updateMode() = 0;
    /// Toggles the system-proxy setting.
    virtual void updateSystemProxy() = 0;
    /// Toggles TUN.
    virtual void updateTun() = 0;
    /// Toggles the speed shown as the tray title.
    virtual void updateSpeedStatistics() = 0;
    /// Toggles the launch-at-login setting.
    virtual void updateAutoLaunch() = 0;
    /// Selects node `proxyName` in group `groupName`.
    virtual void changeProxy(const QString &groupName, const QString &proxyName) = 0;
    /// Hides a visible window, shows a hidden one.
    virtual void updateVisible() = 0;
    /// Shows and focuses the window.
    virtual void showWindow() = 0;
    /// The window's close button and the close shortcut: back or hide.
    virtual void handleBackOrExit() = 0;
    /// The exit sequence (runs once, however often it is asked).
    virtual void handleExit() = 0;
    /// Saves the configuration 3 s after the last call.
    virtual void savePreferencesDebounce() = 0;
    /// The size the window gives the views: at first and after each resize.
    virtual void updateViewSize(const ViewSize &size) = 0;

    // --- State and core reactions ---
    /// The current profile or what its core setup depends on changed.
    virtual void handleChangeProfile() = 0;
    /// Pushes the live core parameters 600 ms after the last call.
    virtual void updateClashConfigDebounce() = 0;
    /// Reloads the proxy groups 600 ms after the last call.
    virtual void updateGroupsDebounce() = 0;
    /// The platform's light or dark appearance changed.
    virtual void updateBrightness(Brightness brightness) = 0;
    /// Stores one delay result of the core.
    virtual void setDelay(const Delay &delay) = 0;
    /// Explicit profile updates running now (profile changes they make are
    /// theirs to apply).
    virtual int explicitProfileUpdateDepth() const = 0;
};

} // namespace mv
