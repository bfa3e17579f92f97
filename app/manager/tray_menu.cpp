/*
 * Builds the tray's menu model, title and texts from the state and pushes them to the service when
 * one is set. update() is the full path and ends in updateTrayTitle(), which can also run alone
 * when only the title changes. Menu entries hold closures that run at the click, long after
 * building, so they copy the values they need. One id counter is passed by reference through the
 * helpers and runs on from menu to menu.
 */
#include "manager/tray_menu.h"

#include "l10n/app_localizations.h"
#include "manager/desktop_actions.h"
#include "providers/selectors.h"
#include "state/global_state.h"

#include <QClipboard>
#include <QGuiApplication>

namespace mv {

namespace {

// Takes the next id and advances the caller's counter, so ids follow the order of the calls.
// Starting from 1, the show entry gets 1, start or stop 2, speed statistics 3, the separator 4 and
// the first mode 5.
TrayMenuItem trayItem(int &id, TrayItemKind kind, QString label, bool checked, std::function<void()> action) {
    TrayMenuItem item;
    item.id = id++;
    item.kind = kind;
    item.label = std::move(label);
    item.checked = checked;
    item.action = std::move(action);
    return item;
}

TrayMenuItem traySeparator(int &id) {
    TrayMenuItem item;
    item.id = id++;
    item.kind = TrayItemKind::separator;
    item.disabled = true;
    return item;
}

/// Runs `fn` on the controller at the moment of the click.
std::function<void()> onController(DesktopActions &actions, std::function<void(DesktopActions &)> fn) {
    // The controller is captured by reference and must outlive every menu holding such an entry;
    // fn is moved into the closure.
    return [&actions, fn = std::move(fn)] { fn(actions); };
}

} // namespace

std::vector<TrayMenuItem> Tray::buildMenu(const TrayState &state, const AppLocalizations &texts,
                                          const SelectedName &selectedName, DesktopActions &actions,
                                          int &id) {
    std::vector<TrayMenuItem> menu;
    menu.push_back(trayItem(id, TrayItemKind::normal, texts.show(), false,
                            onController(actions, [](DesktopActions &a) { a.showWindow(); })));
    // The label, not the tick, tells the running state: it names what the click will do.
    menu.push_back(trayItem(id, TrayItemKind::checkbox, state.isStart ? texts.stop() : texts.start(), false,
                            onController(actions, [](DesktopActions &a) { a.updateStart(); })));
    menu.push_back(trayItem(id, TrayItemKind::checkbox, texts.speedStatistics(), state.showTrayTitle,
                            onController(actions, [](DesktopActions &a) { a.updateSpeedStatistics(); })));
    menu.push_back(traySeparator(id));
    for (const Mode mode : enumValues<Mode>()) {
        // The length is passed along, so the conversion does not rely on a terminating zero.
        const QString name = QString::fromLatin1(enumName(mode).data(), qsizetype(enumName(mode).size()));
        menu.push_back(trayItem(id, TrayItemKind::checkbox, texts.modeLabel(name), state.mode == mode,
                                onController(actions, [mode](DesktopActions &a) { a.changeMode(mode); })));
    }
    menu.push_back(traySeparator(id));
    for (const Group &group : state.groups) {
        // The group's own entry takes its id before its proxies do, and it has no action because
        // it only opens the submenu.
        TrayMenuItem sub = trayItem(id, TrayItemKind::submenu, group.name, false, {});
        // An empty callback is allowed; the selected name is then empty and no named proxy is
        // ticked.
        const QString selected = selectedName ? selectedName(group) : QString();
        // Ticks go by name, so proxies sharing the selected name within a group would all be
        // ticked.
        for (const Proxy &proxy : group.all) {
            sub.submenu.push_back(
                trayItem(id, TrayItemKind::checkbox, proxy.name, proxy.name == selected,
                         onController(actions, [g = group.name, p = proxy.name](DesktopActions &a) {
                             // Both names are copies, since the state this menu was built from may
                             // be gone by the time of the click.
                             a.changeProxy(g, p);
                         })));
        }
        menu.push_back(std::move(sub));
    }
    // Without groups this line would directly follow the separator after the modes, so it is left
    // out.
    if (!state.groups.empty()) menu.push_back(traySeparator(id));
    // These two switches exist only while running. They bring their own separator, so a stopped
    // menu goes straight on to auto launch.
    if (state.isStart) {
        menu.push_back(trayItem(id, TrayItemKind::checkbox, texts.tun(), state.tunEnable,
                                onController(actions, [](DesktopActions &a) { a.updateTun(); })));
        menu.push_back(trayItem(id, TrayItemKind::checkbox, texts.systemProxy(), state.systemProxy,
                                onController(actions, [](DesktopActions &a) { a.updateSystemProxy(); })));
        menu.push_back(traySeparator(id));
    }
    menu.push_back(trayItem(id, TrayItemKind::checkbox, texts.autoLaunch(), state.autoLaunch,
                            onController(actions, [](DesktopActions &a) { a.updateAutoLaunch(); })));
    // Works without the controller. The port is fixed when the menu is built, so a new port
    // reaches this entry only through a rebuild.
    menu.push_back(trayItem(id, TrayItemKind::normal, texts.copyEnvVar(), false, [port = state.port] {
        if (auto *clipboard = QGuiApplication::clipboard()) clipboard->setText(copyEnvText(port));
    }));
    menu.push_back(traySeparator(id));
    menu.push_back(trayItem(id, TrayItemKind::normal, texts.exit(), false,
                            onController(actions, [](DesktopActions &a) { a.handleExit(); })));
    return menu;
}

QString Tray::titleText(bool show, const Traffic &traffic) {
    return show ? traffic.trayTitle() : QString();
}

QString Tray::copyEnvText(qint64 port) {
    // QString::number adds no grouping marks: port 7890 ends the line in ":7890".
    return QStringLiteral("export all_proxy=http://127.0.0.1:") + QString::number(port);
}

QString Tray::iconPath(bool, bool) {
    return QStringLiteral(":/assets/images/icon/status_1.") + trayIconSuffix();
}

void Tray::update(const TrayState &state) {
    const AppLocalizations texts = appLocalizations();
    // Captures the state by reference, which is fine only because buildMenu calls it while
    // building and stores it in no entry. The global state's answer wins when there is one;
    // otherwise the choice comes from selectedMap, with an empty name for a group that has no
    // entry there.
    SelectedName selected = [&state, global = m_state](const Group &group) {
        if (global) return global->getSelectedProxyName(group.name);
        const auto it = state.selectedMap.find(group.name);
        return getCurrentSelectedName(group, it == state.selectedMap.end() ? QString() : it->second);
    };
    // The model is replaced even without a service, so menu() and click lookup work on the new
    // entries either way.
    m_menu = buildMenu(state, texts, selected, m_actions, m_nextId);
    if (m_service) {
        m_service->setIcon(iconPath(state.isStart, state.tunEnable));
        m_service->setToolTip(kToolTip);
        m_service->setMenu(m_menu);
    }
    // Stays a default Traffic when there is no global state or no sample yet; otherwise the last
    // element is the newest one.
    Traffic latest;
    if (m_state && !m_state->records().appState.traffics.isEmpty()) {
        const auto &traffics = m_state->records().appState.traffics;
        latest = traffics[traffics.size() - 1];
    }
    updateTrayTitle(state.showTrayTitle, latest);
}

void Tray::updateTrayTitle(bool show, const Traffic &traffic) {
    m_title = titleText(show, traffic);
    if (m_service) m_service->setTitle(m_title);
}

} // namespace mv
