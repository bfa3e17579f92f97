#pragma once
// Keeps the global hotkeys in step with the stored bindings (delivered at
// once with their current list): every change unregisters all hotkeys and
// registers the bindings that have a key and at least one modifier again.
// Also gives the window the close shortcut.
#include "common/lifetime.h"
#include "manager/hot_key_service.h"
#include "models/hot_key_action.h"
#include "providers/cell_container.h"

#include <QObject>

namespace mv {

class DesktopActions;
class Window;

class HotKeyManager : public QObject {
    Q_OBJECT

public:
    HotKeyManager(HotKeyService &service, CellContainer &cells, DesktopActions &actions);

    /// Replaces all registrations by `bindings`; a registration the service
    /// rejects fails the whole wait while the others stay in place.
    QCoro::Task<> updateHotKeys(std::vector<HotKeyAction> bindings);
    /// Runs one action on the controller.
    static void handleHotKeyAction(DesktopActions &actions, HotAction action);
    /// Gives `window` the close shortcut (Ctrl+W here, Command-W on macOS):
    /// it asks for the close exactly as the window's close button does. It
    /// lasts as long as `window`, whether or not global hotkeys exist.
    static void buildShortcuts(Window &window);

private:
    HotKeyService &m_service;
    DesktopActions &m_actions;
    Subscription m_bindings;
    Lifetime m_life;
};

} // namespace mv
