#pragma once
// Keeps the tray in step with the state: the whole menu is rebuilt when the
// tray state changes, the title when the traffic or the title switch
// changes (neither is delivered at mount: the controller draws the tray
// once at start-up). A click on a menu item runs its action and keeps
// rendering on for 5 s.
#include "manager/tray_menu.h"
#include "providers/cell_container.h"

#include <QObject>

#include <memory>

class QMenu;
class QSystemTrayIcon;

namespace mv {

class DesktopActions;
class Render;

class TrayManager : public QObject {
    Q_OBJECT

public:
    TrayManager(Tray &tray, Render *render, CellContainer &cells, DesktopActions &actions);

    /// A menu item was clicked; unknown ids (a menu replaced meanwhile) do nothing.
    void onItemClicked(int id);
    /// The icon was pressed with the left button: shows the window.
    void onIconPressed();

private:
    Tray &m_tray;
    Render *m_render;
    DesktopActions &m_actions;
    Subscription m_state;
    Subscription m_title;
};

/// Shows the tray with QSystemTrayIcon. Linux has no status-bar title, so
/// the title joins the tooltip on a second line.
class SystemTrayIcon : public QObject, public TrayService {
    Q_OBJECT

public:
    explicit SystemTrayIcon(QObject *parent = nullptr);
    ~SystemTrayIcon() override;

    /// Whether the desktop has a tray to show it in.
    static bool isAvailable();
    void show();

    void setIcon(const QString &path) override;
    void setToolTip(const QString &text) override;
    void setTitle(const QString &title) override;
    void setMenu(const std::vector<TrayMenuItem> &items) override;

    /// The icon and the menu as Qt holds them (for tests).
    QSystemTrayIcon *icon() const { return m_icon.get(); }
    QMenu *menu() const { return m_menu.get(); }

Q_SIGNALS:
    void itemClicked(int id);
    void iconPressed();

private:
    void updateToolTip();

    std::unique_ptr<QSystemTrayIcon> m_icon;
    std::unique_ptr<QMenu> m_menu;
    QString m_toolTip;
    QString m_title;
};

} // namespace mv
