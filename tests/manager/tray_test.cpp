/*
 * Tests the tray in layers, from plain menu data up to a live icon. The lowest layer has
 * Tray::buildMenu turn a TrayState into items, which are compared as text lines and then have
 * their actions run against RecordingActions. Above that, a TrayManager listens to the cells and
 * pushes menus, icon, tooltip and title into a RecordingTray, so a write to a cell is checked by
 * what reached the service. The last test joins the same manager to a SystemTrayIcon on a real X
 * display and follows a click all the way round to the rebuilt menu.
 */
#include "manager_fakes.h"
#include "manager_tests.h"

#include "l10n/app_localizations.h"
#include "manager/tray_manager.h"
#include "providers/config_cells.h"
#include "providers/runtime_cells.h"
#include "providers/selectors.h"
#include "state/global_state.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QProcess>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTest>

#include <set>

using namespace mv;
using namespace mv::test;

// Lets a TrayState travel inside a QVariant, which addColumn and QFETCH need. It has to stand at
// global scope, outside the unnamed namespace below.
Q_DECLARE_METATYPE(mv::TrayState)

namespace {

/// "checkbox* Global": kind, a star when ticked, the label; submenus list
/// their items in brackets.
QStringList describe(const std::vector<TrayMenuItem> &items) {
    QStringList out;
    for (const auto &item : items) {
        switch (item.kind) {
        case TrayItemKind::separator:
            out << QStringLiteral("---");
            break;
        case TrayItemKind::submenu: {
            // Inside the brackets the star follows the label, while on the top level it follows
            // the kind: members A and B with B ticked give "submenu Proxy[A,B*]".
            QStringList inner;
            for (const auto &sub : item.submenu)
                inner << sub.label + (sub.checked ? QStringLiteral("*") : QString());
            out << QStringLiteral("submenu %1[%2]").arg(item.label, inner.join(u','));
            break;
        }
        case TrayItemKind::normal:
        case TrayItemKind::checkbox:
            // The additions bind tighter than <<, so kind, star and label reach the list as one
            // string, such as "checkbox* Global", and not as three entries.
            out << (item.kind == TrayItemKind::normal ? QStringLiteral("normal")
                                                      : QStringLiteral("checkbox")) +
                       (item.checked ? QStringLiteral("* ") : QStringLiteral(" ")) + item.label;
            break;
        }
    }
    return out;
}

// Walks depth first, a parent before its submenu, and keeps duplicates, because menuFollowsState
// counts on them to notice an id given out twice.
std::vector<int> allIds(const std::vector<TrayMenuItem> &items) {
    std::vector<int> ids;
    for (const auto &item : items) {
        ids.push_back(item.id);
        for (int id : allIds(item.submenu))
            ids.push_back(id);
    }
    return ids;
}

// Fills in only the names of the group and its members; the other fields keep their defaults.
Group trayGroup(const QString &name, const QStringList &members) {
    Group g;
    g.name = name;
    for (const QString &m : members) {
        Proxy p;
        p.name = m;
        g.all.push_back(p);
    }
    return g;
}

// Searches depth first and returns the first match, comparing an item's own label before its
// submenu. The pointer leads into the caller's vector, so it holds only as long as that vector is
// neither changed nor destroyed. Null means that no item has the label.
const TrayMenuItem *itemLabelled(const std::vector<TrayMenuItem> &items, const QString &label) {
    for (const auto &item : items) {
        if (item.label == label) return &item;
        if (const auto *inner = itemLabelled(item.submenu, label)) return inner;
    }
    return nullptr;
}

// The lambda owns a copy of the state, so it may outlive the argument. A group without an entry in
// selectedMap gives an empty name, which ticks none of its members.
Tray::SelectedName selectedFrom(const TrayState &state) {
    return [state](const Group &g) {
        const auto it = state.selectedMap.find(g.name);
        return it == state.selectedMap.end() ? QString() : it->second;
    };
}

} // namespace

// Qt Test runs this before each test function and data row. The expectations are English labels,
// so the locale must not depend on the machine.
void TrayTest::init() {
    AppLocalizations::load(LocaleParts{QStringLiteral("en"), {}, {}});
}

void TrayTest::menuFollowsState_data() {
    QTest::addColumn<TrayState>("state");
    QTest::addColumn<QStringList>("expected");
    const QStringList head = {QStringLiteral("normal Show")};
    // Only the stopped row can use this ending as it is; the running row spells out its own
    // because Auto launch is ticked there.
    const QStringList tail = {QStringLiteral("checkbox Auto launch"),
                              QStringLiteral("normal Copying environment variables"), QStringLiteral("---"),
                              QStringLiteral("normal Exit")};
    // A default state has Rule as its mode and shows neither the group block nor the TUN and
    // System proxy block.
    TrayState stopped;
    QTest::newRow("stopped, no groups") << stopped
                                        << head +
                                               QStringList{QStringLiteral("checkbox Start"),
                                                           QStringLiteral("checkbox Speed statistics"),
                                                           QStringLiteral("---"),
                                                           QStringLiteral("checkbox* Rule"),
                                                           QStringLiteral("checkbox Global"),
                                                           QStringLiteral("checkbox Direct"),
                                                           QStringLiteral("---")} +
                                               tail;
    TrayState running;
    // Starting changes the label from Start to Stop without ticking it, while the other flags set
    // here show up as stars.
    running.isStart = true;
    running.mode = Mode::global;
    running.systemProxy = true;
    running.showTrayTitle = true;
    running.autoLaunch = true;
    running.groups = GroupList(
        std::vector<Group>{trayGroup(QStringLiteral("Proxy"), {QStringLiteral("A"), QStringLiteral("B")}),
                           trayGroup(QStringLiteral("Auto"), {QStringLiteral("C")})});
    // Auto gets no entry on purpose: its submenu is expected as "Auto[C]", without a star, next to
    // "Proxy[A,B*]".
    running.selectedMap[QStringLiteral("Proxy")] = QStringLiteral("B");
    QTest::newRow("running with groups")
        << running
        << head + QStringList{QStringLiteral("checkbox Stop"),
                              QStringLiteral("checkbox* Speed statistics"),
                              QStringLiteral("---"),
                              QStringLiteral("checkbox Rule"),
                              QStringLiteral("checkbox* Global"),
                              QStringLiteral("checkbox Direct"),
                              QStringLiteral("---"),
                              QStringLiteral("submenu Proxy[A,B*]"),
                              QStringLiteral("submenu Auto[C]"),
                              QStringLiteral("---"),
                              QStringLiteral("checkbox TUN"),
                              QStringLiteral("checkbox* System proxy"),
                              QStringLiteral("---"),
                              QStringLiteral("checkbox* Auto launch"),
                              QStringLiteral("normal Copying environment variables"),
                              QStringLiteral("---"),
                              QStringLiteral("normal Exit")};
}

void TrayTest::menuFollowsState() {
    QFETCH(TrayState, state);
    QFETCH(QStringList, expected);
    // One counter serves both builds below, so the second has to go on from where the first ended.
    int id = 1;
    RecordingActions actions;
    const auto menu = Tray::buildMenu(state, appLocalizations(), selectedFrom(state), actions, id);
    QCOMPARE(describe(menu), expected);
    // Fresh numeric ids for every item of every build.
    const auto first = allIds(menu);
    const auto again = allIds(Tray::buildMenu(state, appLocalizations(), selectedFrom(state), actions, id));
    // A set drops repeats, so the sizes agree only if no id occurs twice within a build or across
    // the two. The stopped menu has 12 items, separators included, so two builds must give 24
    // different ids.
    std::set<int> seen(first.begin(), first.end());
    seen.insert(again.begin(), again.end());
    QCOMPARE(seen.size(), first.size() + again.size());
    for (const auto &item : menu)
        if (item.kind == TrayItemKind::separator) QVERIFY(item.disabled);
}

// Runs the items directly, without a manager or a tray, and checks which call each one makes and
// with what arguments.
void TrayTest::itemsRunTheirActions() {
    RecordingActions actions;
    TrayState state;
    // A started state with a group is needed here, since the labels Stop, TUN, System proxy and B
    // are looked up below.
    state.isStart = true;
    state.port = 35940;
    state.groups = GroupList(
        std::vector<Group>{trayGroup(QStringLiteral("Proxy"), {QStringLiteral("A"), QStringLiteral("B")})});
    int id = 1;
    const auto menu = Tray::buildMenu(state, appLocalizations(), selectedFrom(state), actions, id);
    // B sits inside the Proxy submenu and is reached by the recursive search. The order of this
    // list is also the order in which the calls are expected.
    for (const char *label : {"Show", "Stop", "Speed statistics", "Global", "Direct", "B", "TUN",
                              "System proxy", "Auto launch", "Exit"})
        itemLabelled(menu, QString::fromLatin1(label))->action();
    QCOMPARE(actions.calls,
             QStringList({QStringLiteral("showWindow"), QStringLiteral("updateStart"),
                          QStringLiteral("updateSpeedStatistics"), QStringLiteral("changeMode Mode.global"),
                          QStringLiteral("changeMode Mode.direct"), QStringLiteral("changeProxy Proxy B"),
                          QStringLiteral("updateTun"), QStringLiteral("updateSystemProxy"),
                          QStringLiteral("updateAutoLaunch"), QStringLiteral("handleExit")}));
    // This item works on the clipboard, so its effect is read there. The port in the text comes
    // from state.port.
    itemLabelled(menu, QStringLiteral("Copying environment variables"))->action();
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("export all_proxy=http://127.0.0.1:35940"));
}

void TrayTest::titleAndClipboardTexts() {
    Traffic t;
    // Units step by 1024: 2048 bytes become 2 KB/s and 1048576 bytes become 1 MB/s, upload first.
    t.up = qint64(2048);
    t.down = qint64(1048576);
    QCOMPARE(Tray::titleText(true, t), QStringLiteral("2 KB/s \n 1 MB/s"));
    // With the switch off the text is empty whatever the traffic.
    QCOMPARE(Tray::titleText(false, t), QString());
    QCOMPARE(Tray::copyEnvText(35940), QStringLiteral("export all_proxy=http://127.0.0.1:35940"));
    QVERIFY(QFile::exists(Tray::iconPath(true, true)));
}

void TrayTest::managerRedrawsOnChanges() {
    auto &cells = cellContainer();
    // Starts without a run time, whatever the cell held before.
    cells.notifier(runTimeProvider)->setValue(std::nullopt);
    // Service and actions are declared before the tray and the manager that use them, so they are
    // destroyed after them.
    RecordingTray service;
    RecordingActions actions;
    Tray tray(actions, &globalState(), &service);
    TrayManager manager(tray, nullptr, cells, actions);
    QCOMPARE(service.menus, 0); // nothing delivered at mount
    // The checks follow without any wait, so the change has to reach the tray before updateState
    // returns, and as exactly one menu.
    cells.notifier(patchClashConfigProvider)->updateState([](ClashConfig c) {
        c.mode = Mode::direct;
        return c;
    });
    QCOMPARE(service.menus, 1);
    QVERIFY(describe(service.last).contains(QStringLiteral("checkbox* Direct")));
    QCOMPARE(service.toolTip, QStringLiteral("Marovane"));
    QVERIFY(service.icon.endsWith(QLatin1String("status_1.png")));

    // The title follows the traffic while shown.
    cells.notifier(appSettingProvider)->updateState([](AppSettingProps a) {
        a.showTrayTitle = true;
        return a;
    });
    Traffic sample;
    sample.up = qint64(1024);
    // 3 * 1024 * 1024 bytes give the 3 MB/s expected in the title below.
    sample.down = qint64(3 * 1024 * 1024);
    cells.notifier(trafficsProvider)->addTraffic(sample);
    QCOMPARE(service.titles.last(), QStringLiteral("1 KB/s \n 3 MB/s"));
    // While the speed is not read (hidden, where the tray shows no title) the
    // title is empty rather than an old figure; read again, it is back, and a
    // menu redraw meanwhile keeps it empty.
    tray.setTitleLive(false);
    QCOMPARE(service.titles.last(), QString());
    cells.notifier(patchClashConfigProvider)->updateState([](ClashConfig c) {
        c.mode = Mode::global;
        return c;
    });
    QCOMPARE(service.titles.last(), QString());
    // No new sample arrives here, so the title has to be made from the last traffic already in the
    // cell.
    tray.setTitleLive(true);
    QCOMPARE(service.titles.last(), QStringLiteral("1 KB/s \n 3 MB/s"));
    // Only the upload changes; the sample still carries the earlier download, so the second half
    // of the title stays at 3 MB/s.
    sample.up = qint64(2048);
    cells.notifier(trafficsProvider)->addTraffic(sample);
    QCOMPARE(service.titles.last(), QStringLiteral("2 KB/s \n 3 MB/s"));
    cells.notifier(appSettingProvider)->updateState([](AppSettingProps a) {
        a.showTrayTitle = false;
        return a;
    });
    QCOMPARE(service.titles.last(), QString());

    // A click runs the item and keeps rendering on.
    manager.onItemClicked(itemLabelled(service.last, QStringLiteral("Rule"))->id);
    // No item has this id, so the click must be ignored: the calls below show nothing between the
    // Rule item and the icon press.
    manager.onItemClicked(-1);
    manager.onIconPressed();
    QCOMPARE(actions.calls,
             QStringList({QStringLiteral("changeMode Mode.rule"), QStringLiteral("showWindow")}));
}

void TrayTest::systemTrayUnderTrayHost() {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) QSKIP("the tray needs an X display (xcb)");
    const QString trayer = QStandardPaths::findExecutable(QStringLiteral("trayer"));
    if (trayer.isEmpty()) QSKIP("no tray host: install trayer");
    QProcess host;
    // A host is started only when the display has none, so an existing tray is used as it is and
    // left running at the end.
    if (!SystemTrayIcon::isAvailable()) {
        host.start(trayer, {QStringLiteral("--edge"), QStringLiteral("top")});
        QVERIFY(host.waitForStarted());
        // The host takes over the tray some time after its process has started, hence the polling.
        QTRY_VERIFY_WITH_TIMEOUT(SystemTrayIcon::isAvailable(), 10000);
    }
    auto &cells = cellContainer();
    // Puts the mode on Rule so that Global starts unticked and the click below makes a visible
    // change.
    cells.notifier(patchClashConfigProvider)->updateState([](ClashConfig c) {
        c.mode = Mode::rule;
        return c;
    });
    SystemTrayIcon icon;
    RecordingActions actions;
    Tray tray(actions, &globalState(), &icon);
    TrayManager manager(tray, nullptr, cells, actions);
    connect(&icon, &SystemTrayIcon::itemClicked, &manager, &TrayManager::onItemClicked);
    // The manager delivers nothing when it is created, so the first menu and tooltip are pushed by
    // hand before the icon is shown.
    tray.update(cells.read(trayStateProvider));
    icon.show();
    QTRY_VERIFY_WITH_TIMEOUT(icon.icon()->isVisible(), 5000);
    QCOMPARE(icon.icon()->toolTip(), QStringLiteral("Marovane"));

    // The controller's answer to a mode change: it writes the mode cell.
    actions.onChangeMode = [&cells](Mode m) {
        cells.notifier(patchClashConfigProvider)->updateState([m](ClashConfig c) {
            c.mode = m;
            return c;
        });
    };
    QAction *global = nullptr;
    QStringList labels;
    for (QAction *a : icon.menu()->actions()) {
        labels << (a->isSeparator() ? QStringLiteral("---") : a->text());
        if (a->text() == QLatin1String("Global")) global = a;
    }
    // On a string list startsWith compares the whole first entry, so Show must be the first item.
    QVERIFY2(labels.startsWith(QStringLiteral("Show")), qPrintable(labels.join(u',')));
    QVERIFY(global && global->isCheckable() && !global->isChecked());
    // The trigger travels through itemClicked to the manager, on to the item's action and into
    // onChangeMode, which writes the cell; that write in turn redraws the menu.
    global->trigger();
    QCOMPARE(cells.read(patchClashConfigProvider).mode, Mode::global);
    // The menu was rebuilt from the new state.
    bool globalTicked = false;
    // Reads the actions from the menu again, since the rebuild may have replaced the one that
    // global points to.
    for (QAction *a : icon.menu()->actions())
        if (a->text() == QLatin1String("Global")) globalTicked = a->isChecked();
    QVERIFY(globalTicked);

    // The title joins the tooltip.
    icon.setTitle(QStringLiteral("1 KB/s \n 2 KB/s"));
    QCOMPARE(icon.icon()->toolTip(), QStringLiteral("Marovane\n1 KB/s \n 2 KB/s"));
    // Holds only if this test started the host. After an early failure the QProcess destructor
    // ends the process instead.
    if (host.state() != QProcess::NotRunning) {
        host.terminate();
        host.waitForFinished(3000);
    }
}
