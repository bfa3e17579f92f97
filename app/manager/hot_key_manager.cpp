#include "manager/hot_key_manager.h"

#include "common/common_print.h"
#include "manager/desktop_actions.h"
#include "manager/window.h"
#include "platform/detached.h"
#include "providers/config_cells.h"

#include <QKeyEvent>
#include <QPointer>
#include <QUuid>
#include <QWindow>

namespace mv {

namespace {

/// The close shortcut, taken from the window's key presses before any item
/// sees them. (A QShortcut on a Quick window never fires in a widgets
/// application: its context check looks for a widget window.) Control is
/// the Command key on macOS.
class CloseShortcut : public QObject {
public:
    explicit CloseShortcut(Window &window) : QObject(&window), m_window(&window) {}

    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() != QEvent::KeyPress) return false;
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() != Qt::Key_W || key->modifiers() != Qt::ControlModifier) return false;
        // Held down, it asks once.
        if (!key->isAutoRepeat() && m_window) m_window->requestClose();
        return true;
    }

private:
    QPointer<Window> m_window;
};

} // namespace

HotKeyManager::HotKeyManager(HotKeyService &service, CellContainer &cells, DesktopActions &actions)
    : m_service(service), m_actions(actions) {
    QPointer<HotKeyManager> self(this);
    m_bindings = cells.listen<std::vector<HotKeyAction>>(
        hotKeyActionsProvider,
        [self](const std::vector<HotKeyAction> *previous, const std::vector<HotKeyAction> &next) {
            if (!self || (previous && *previous == next)) return;
            detach(self->updateHotKeys(next), QStringLiteral("Hotkey registration failed"));
        },
        true);
}

QCoro::Task<> HotKeyManager::updateHotKeys(std::vector<HotKeyAction> bindings) {
    const auto life = m_life.watch();
    auto unregistering = m_service.unregisterAll();
    co_await std::move(unregistering);
    if (life.gone()) co_return; // the service went with the manager
    std::vector<QCoro::Task<>> registrations;
    for (const HotKeyAction &binding : bindings) {
        if (!binding.isRegistrable()) continue;
        HotKey hotKey;
        hotKey.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        hotKey.key = *binding.key;
        hotKey.modifiers = binding.modifiers;
        const HotAction action = binding.action;
        registrations.push_back(m_service.registerHotKey(
            hotKey, [&actions = m_actions, action] { handleHotKeyAction(actions, action); }));
    }
    // Started together (each runs to its first wait at once), awaited together.
    std::exception_ptr firstFailure;
    for (auto &task : registrations) {
        try {
            co_await std::move(task);
        } catch (...) {
            if (!firstFailure) firstFailure = std::current_exception();
        }
    }
    if (firstFailure) std::rethrow_exception(firstFailure);
}

void HotKeyManager::handleHotKeyAction(DesktopActions &actions, HotAction action) {
    switch (action) {
    case HotAction::start:
        actions.updateStart();
        break;
    case HotAction::view:
        actions.updateVisible();
        break;
    case HotAction::mode:
        actions.updateMode();
        break;
    case HotAction::proxy:
        actions.updateSystemProxy();
        break;
    case HotAction::tun:
        actions.updateTun();
        break;
    }
}

void HotKeyManager::buildShortcuts(Window &window) {
    QWindow *target = window.window();
    if (!target) return;
    // A child of `window`: it goes with it and stops filtering then.
    target->installEventFilter(new CloseShortcut(window));
}

} // namespace mv
