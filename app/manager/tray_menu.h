#pragma once
// The tray: its menu as a plain model built from the tray state, its title
// from the newest traffic sample, and the service that shows them (the
// platform adaptor is tray_icon.h). The model is rebuilt completely on every
// change of the tray state; each item gets a fresh numeric id.
#include "models/traffic.h"
#include "models/view_states.h"

#include <QObject>
#include <QString>

#include <functional>
#include <vector>

namespace mv {

class AppLocalizations;
class DesktopActions;
class GlobalState;

enum class TrayItemKind { normal, checkbox, submenu, separator };

struct TrayMenuItem {
    int id = 0;
    TrayItemKind kind = TrayItemKind::normal;
    QString label;
    bool checked = false;
    bool disabled = false;
    std::vector<TrayMenuItem> submenu;
    std::function<void()> action;
};

/// What shows the tray: the platform's status-bar or system-tray service.
class TrayService {
public:
    virtual ~TrayService() = default;
    virtual void setIcon(const QString &path) = 0;
    virtual void setToolTip(const QString &text) = 0;
    /// Where the platform has no status-bar title, the title joins the
    /// tooltip.
    virtual void setTitle(const QString &title) = 0;
    /// Replaces the whole menu.
    virtual void setMenu(const std::vector<TrayMenuItem> &items) = 0;
};

class Tray {
public:
    /// The tooltip: the product's display name.
    static inline const QString kToolTip = QStringLiteral("Marovane");

    /// `selectedName(group)` gives the node shown as selected in a group.
    using SelectedName = std::function<QString(const Group &)>;

    /// The menu's entries run on `actions`; `state`, when given, names the
    /// selected nodes and the latest traffic.
    explicit Tray(DesktopActions &actions, GlobalState *state = nullptr, TrayService *service = nullptr)
        : m_actions(actions), m_state(state), m_service(service) {}
    void setService(TrayService *service) { m_service = service; }

    /// The menu for `state`, labelled by `texts`; ids count on from `nextId`.
    static std::vector<TrayMenuItem> buildMenu(const TrayState &state, const AppLocalizations &texts,
                                               const SelectedName &selectedName, DesktopActions &actions,
                                               int &nextId);
    /// Two lines, upload first ("2 KB/s \n 1 MB/s"), or "" when not shown.
    static QString titleText(bool show, const Traffic &traffic);
    /// The shell line for the local proxy.
    static QString copyEnvText(qint64 port);
    /// The icon's asset (the same whatever the running and TUN flags).
    static QString iconPath(bool running, bool tun);
    static QString trayIconSuffix() { return QStringLiteral("png"); }

    /// Icon, tooltip, the whole menu, then the title.
    void update(const TrayState &state);
    void updateTrayTitle(bool show, const Traffic &traffic);
    /// The menu shown now (empty before the first update).
    const std::vector<TrayMenuItem> &menu() const { return m_menu; }
    const QString &title() const { return m_title; }

private:
    DesktopActions &m_actions;
    GlobalState *m_state;
    TrayService *m_service;
    std::vector<TrayMenuItem> m_menu;
    QString m_title;
    int m_nextId = 1;
};

} // namespace mv
