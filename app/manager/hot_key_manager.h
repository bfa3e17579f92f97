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

class QWindow;

namespace mv {

class HotKeyManager : public QObject {
    Q_OBJECT

public:
    explicit HotKeyManager(HotKeyService &service, CellContainer &cells = *CellContainer::instance());

    /// Replaces all registrations by `bindings`; a registration the service
    /// rejects fails the whole wait while the others stay in place.
    QCoro::Task<> updateHotKeys(std::vector<HotKeyAction> bindings);
    /// Runs one action on the controller.
    static void handleHotKeyAction(HotAction action);
    /// The close shortcut (Ctrl+W here, Command-W on macOS) on `window`:
    /// the same as the window's close button.
    void buildShortcuts(QWindow *window);

private:
    HotKeyService &m_service;
    Subscription m_bindings;
    Lifetime m_life;
};

} // namespace mv
