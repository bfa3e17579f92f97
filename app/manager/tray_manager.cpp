/*
 * Carries tray state to the tray model, and clicks on the drawn tray back to the controller.
 * TrayManager's two subscriptions feed the Tray, whose menu SystemTrayIcon can turn into a QMenu.
 * A click comes back as a bare id and is looked up in the menu the model holds at that moment, so
 * Qt's actions keep no pointer into the model.
 */
#include "manager/tray_manager.h"

#include "manager/desktop_actions.h"
#include "manager/render.h"
#include "providers/selectors.h"

#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>

namespace mv {

namespace {

// Searches depth first, so entries inside submenus are found too. The result points into the given
// vectors and is valid only until they change.
const TrayMenuItem *findTrayItem(const std::vector<TrayMenuItem> &items, int id) {
    for (const auto &item : items) {
        if (item.id == id) return &item;
        if (const auto *inner = findTrayItem(item.submenu, id)) return inner;
    }
    return nullptr;
}

void fillQtMenu(QMenu &menu, const std::vector<TrayMenuItem> &items, SystemTrayIcon &owner) {
    for (const auto &item : items) {
        switch (item.kind) {
        case TrayItemKind::separator:
            menu.addSeparator();
            break;
        case TrayItemKind::submenu: {
            QMenu *sub = menu.addMenu(item.label);
            fillQtMenu(*sub, item.submenu, owner);
            break;
        }
        case TrayItemKind::normal:
        case TrayItemKind::checkbox: {
            QAction *action = menu.addAction(item.label);
            action->setCheckable(item.kind == TrayItemKind::checkbox);
            action->setChecked(item.checked);
            action->setEnabled(!item.disabled);
            action->setData(item.id);
            // The id is captured by value because the item's vector may be replaced before the
            // click. With the owner as context, Qt drops the connection when the owner is
            // destroyed.
            QObject::connect(action, &QAction::triggered, &owner,
                             [&owner, id = item.id] { Q_EMIT owner.itemClicked(id); });
            break;
        }
        }
    }
}

} // namespace

TrayManager::TrayManager(Tray &tray, Render *render, CellContainer &cells, DesktopActions &actions)
    : m_tray(tray), m_render(render), m_actions(actions) {
    m_state =
        cells.listen<TrayState>(trayStateProvider, [this](const TrayState *previous, const TrayState &next) {
            // An equal value is dropped before the costly rebuild; a call without a previous value
            // goes through.
            if (previous && *previous == next) return;
            m_tray.update(next);
        });
    m_title = cells.listen<TrayTitleState>(
        trayTitleStateProvider, [this](const TrayTitleState *previous, const TrayTitleState &next) {
            if (previous && *previous == next) return;
            m_tray.updateTrayTitle(next.showTrayTitle, next.traffic);
        });
}

// Ids keep counting across rebuilds, so an id from a replaced menu matches nothing instead of
// hitting another entry.
void TrayManager::onItemClicked(int id) {
    const TrayMenuItem *item = findTrayItem(m_tray.menu(), id);
    if (!item) return;
    // Copied: the action may redraw the menu and free the item.
    const auto action = item->action;
    // Separators and submenu entries carry an empty function, and calling one would throw.
    if (action) action();
    if (m_render) m_render->active();
}

void TrayManager::onIconPressed() {
    m_actions.showWindow();
}

// --- QSystemTrayIcon -------------------------------------------------------------------

SystemTrayIcon::SystemTrayIcon(QObject *parent)
    : QObject(parent), m_icon(std::make_unique<QSystemTrayIcon>()), m_menu(std::make_unique<QMenu>()) {
    // The icon does not take ownership of the menu; m_menu has to keep it alive.
    m_icon->setContextMenu(m_menu.get());
    connect(m_icon.get(), &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger) Q_EMIT iconPressed();
            });
}

SystemTrayIcon::~SystemTrayIcon() {
    // Members are destroyed in reverse order, which would delete the menu before the icon still
    // using it. So the icon is detached and destroyed first.
    m_icon->setContextMenu(nullptr);
    m_icon.reset();
}

bool SystemTrayIcon::isAvailable() {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void SystemTrayIcon::show() {
    m_icon->show();
}

void SystemTrayIcon::setIcon(const QString &path) {
    QIcon icon(path);
    icon.setIsMask(true); // tinted by the desktop where it supports that
    m_icon->setIcon(icon);
}

void SystemTrayIcon::setToolTip(const QString &text) {
    m_toolTip = text;
    updateToolTip();
}

void SystemTrayIcon::setTitle(const QString &title) {
    if (title == m_title) return;
    m_title = title;
    updateToolTip();
}

void SystemTrayIcon::updateToolTip() {
    // An empty title adds no line break; tooltip "A" with title "B" gives "A", a newline, then
    // "B".
    m_icon->setToolTip(m_title.isEmpty() ? m_toolTip : m_toolTip + u'\n' + m_title);
}

void SystemTrayIcon::setMenu(const std::vector<TrayMenuItem> &items) {
    // A fresh menu: the old one may be emitting the click that led here.
    auto next = std::make_unique<QMenu>();
    fillQtMenu(*next, items, *this);
    m_icon->setContextMenu(next.get());
    // release() passes the old menu to the event loop; the assignment below would otherwise delete
    // it on the spot.
    m_menu.release()->deleteLater();
    m_menu = std::move(next);
}

} // namespace mv
