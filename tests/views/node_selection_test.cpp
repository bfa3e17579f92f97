// The node-selection page against the real stand-in core: a chosen node
// carries the traffic, a refused switch leaves everything as it was.
#include "views_tests.h"

#include "../controller/controller_rig.h"
#include "../stand-ins/local_servers.h"
#include "common/app_path.h"
#include "core/core_controller.h"
#include "platform/preferences.h"
#include "platform/preferences_store.h"
#include "providers/config_cells.h"
#include "providers/proxy_selectors.h"
#include "providers/runtime_cells.h"
#include "providers/state_records.h"
#include "state/status_notices.h"
#include "support/await.h"
#include "views/nodes/node_choice.h"
#include "views/nodes/node_selection_view_model.h"
#include "views/nodes/proxy_node_list_model.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

using namespace mv;
using namespace mv::test;

namespace {

/// A profile with two upstream nodes behind one selector that every
/// connection takes, and an automatic group the core picks in by itself.
void writeTwoNodeProfile(ControllerRig &rig, quint16 firstPort, quint16 secondPort) {
    // The same id names the file on disk and the config's current profile below; if they differed,
    // the core would have no profile to start from.
    const QString id = QStringLiteral("p1");
    // Opening a QFile for writing does not create missing directories, so the folder has to exist
    // first.
    QDir().mkpath(appPath().homeDirPath() + QStringLiteral("/profiles"));
    QFile file(appPath().getProfilePath(id));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) qFatal("cannot write the profile");
    // The two ports fill %1 and %2 in order. The single MATCH rule sends connections to 节点选择, so a
    // pick in 自动选择 does not redirect traffic. The node names are not ASCII, hence the conversion
    // to UTF-8.
    file.write(QStringLiteral(R"(proxies:
  - name: "香港 01"
    type: "socks5"
    server: "127.0.0.1"
    port: %1
  - name: "日本 02"
    type: "socks5"
    server: "127.0.0.1"
    port: %2
proxy-groups:
  - name: "节点选择"
    type: "select"
    proxies: ["香港 01", "日本 02", "DIRECT"]
  - name: "自动选择"
    type: "url-test"
    proxies: ["香港 01", "日本 02"]
rules:
  - "MATCH,节点选择"
)")
                   .arg(firstPort)
                   .arg(secondPort)
                   .toUtf8());
    // Closing flushes the text to disk, so the whole profile is there when the caller starts the
    // core.
    file.close();
    Profile profile;
    profile.id = id;
    Config &config = stateRecords().config;
    config.profiles = {profile};
    config.currentProfileId = id;
    // The rig and the config get the same free port: the core listens where the tests later fetch.
    rig.mixedPort = ControllerRig::freePort();
    config.patchClashConfig.mixedPort = rig.mixedPort;
    // Rule mode puts the MATCH line in force. The first test also counts on it when it expects no
    // GLOBAL group on the page.
    config.patchClashConfig.mode = Mode::rule;
}

/// The page's switch bound to the core's own: one changeProxy, then the
/// groups read again; a refusal is reported with the core's text.
void bindCoreSwitch(NodeSelectionViewModel &page, AppController &controller) {
    // The page and the controller are captured by reference and must outlive any switch in
    // progress. The names come by value, so the coroutine keeps its own copies while it is
    // suspended.
    page.switchNode = [&page, &controller](QString group, QString node) -> QCoro::Task<bool> {
        ChangeProxyParams params;
        params.groupName = group;
        params.proxyName = node;
        auto changing = coreController().changeProxy(params);
        // An empty text means the core took the node. On a refusal the groups are not read again,
        // so what the page shows stays as it was.
        const QString error = co_await changing;
        if (!error.isEmpty()) {
            page.reportNotice(error);
            co_return false;
        }
        // The switch counts as done once the groups have been read back: a node the core accepted
        // still gives false if this reading fails.
        auto reading = controller.updateGroups(true, true);
        const bool read = co_await reading;
        co_return read;
    };
}

// Returns the HTTP status of one small request sent through the core. A 200 shows that the origin
// answered, not by which node; the callers learn that from the connection counts of the two
// upstreams.
int fetchesThrough(int mixedPort, const OriginServer &origin) {
    const auto result = fetchThrough(ProxyFetch::Mode::HttpAbsolute, quint16(mixedPort),
                                     QStringLiteral("127.0.0.1"), origin.port(), "/small");
    return result.status;
}

} // namespace

// The upstream `first` stands behind 香港 01 and `second` behind 日本 02. Their counts add up over the
// test, so the three fetches read 1/0, then 1/1 after the choice by hand, then 2/1 after the
// automatic one.
void NodeSelectionTest::chosenNodeCarriesTheTraffic() {
    UpstreamProxy first(UpstreamProxy::Kind::Socks5);
    UpstreamProxy second(UpstreamProxy::Kind::Socks5);
    OriginServer origin;
    ControllerRig rig;
    writeTwoNodeProfile(rig, first.port(), second.port());
    QVERIFY(rig.startCore());
    AppController &c = *rig.controller;
    QVERIFY(await(c.updateStatus(true)));
    // Seeds a remembered automatic node, so that its absence after the choice by hand proves that
    // the choice removed it.
    preferences().store()->setString(kIsConnectKey, QStringLiteral("香港 01"));

    NodeSelectionViewModel page;
    bindCoreSwitch(page, c);
    QTRY_VERIFY(page.groups().contains(QStringLiteral("节点选择")));
    QVERIFY(!page.groups().contains(QStringLiteral("GLOBAL")));
    page.selectGroup(QStringLiteral("节点选择"));
    ProxyNodeListModel nodes;
    nodes.setGroupName(page.currentGroup());
    // The spies start once the model has its group, so filling it is not counted, and before the
    // first switch, so both switches are.
    QSignalSpy resets(&nodes, &QAbstractItemModel::modelReset);
    QSignalSpy layouts(&nodes, &QAbstractItemModel::layoutChanged);
    QSignalSpy changes(&nodes, &QAbstractItemModel::dataChanged);
    QSignalSpy closes(&page, &NodeSelectionViewModel::closeRequested);

    // DIRECT is not listed; the core's first member is in use.
    QCOMPARE(nodes.rowCount(), 2);
    QCOMPARE(nodes.selectedName(), QStringLiteral("香港 01"));
    QCOMPARE(fetchesThrough(rig.mixedPort, origin), 200);
    QCOMPARE(first.connections(), 1);
    QCOMPARE(second.connections(), 0);

    QVERIFY(await(page.choose(QStringLiteral("节点选择"), QStringLiteral("日本 02"))));
    QCOMPARE(closes.count(), 1);
    QTRY_COMPARE(nodes.selectedName(), QStringLiteral("日本 02"));
    // A choice by hand forgets the automatic one.
    QVERIFY(!preferences().store()->containsKey(kIsConnectKey));
    QCOMPARE(page.autoConnectName(), QString());
    QCOMPARE(fetchesThrough(rig.mixedPort, origin), 200);
    QCOMPARE(first.connections(), 1);
    QCOMPARE(second.connections(), 1);
    // The new mark reached the rows as row changes.
    QCOMPARE(resets.count(), 0);
    QCOMPARE(layouts.count(), 0);
    const int japan = nodes.indexOf(QStringLiteral("日本 02"));
    QVERIFY(nodes.data(nodes.index(japan, 0), ProxyMemberListModel::SelectedRole).toBool());
    QVERIFY(!nodes
                 .data(nodes.index(nodes.indexOf(QStringLiteral("香港 01")), 0),
                       ProxyMemberListModel::SelectedRole)
                 .toBool());
    // The third argument of dataChanged lists the changed roles. An empty list, which in Qt means
    // all roles, would not count here: the mark has to be named.
    bool markChanged = false;
    for (const auto &args : changes)
        markChanged |= args.at(2).value<QList<int>>().contains(ProxyMemberListModel::SelectedRole);
    QVERIFY(markChanged);

    // The auto-connect entry takes the fastest node and is remembered as automatic.
    CellContainer &cells = *CellContainer::instance();
    // Delays are stored together with a test URL, so they are set under the URL in effect. At 40
    // against 300, 香港 01 is the fastest while 日本 02 is in use, so the automatic choice has to
    // move.
    const QString url = cells.read(getRealTestUrlProvider(std::nullopt));
    cells.notifier(delayDataSourceProvider)->setDelay(Delay{QStringLiteral("香港 01"), url, 40});
    cells.notifier(delayDataSourceProvider)->setDelay(Delay{QStringLiteral("日本 02"), url, 300});
    QVERIFY(await(page.choose(QStringLiteral("节点选择"), nodes.autoConnectEntryName())));
    // What is stored is the node the entry led to, not the name of the entry itself.
    QCOMPARE(preferences().store()->getString(kIsConnectKey),
             std::optional<QString>(QStringLiteral("香港 01")));
    // The model is told the page's automatic name by hand. From then on the mark belongs to the
    // auto-connect entry: selectedName still gives 香港 01, but that node's own row is not marked.
    nodes.setAutoConnectName(page.autoConnectName());
    QTRY_COMPARE(nodes.selectedName(), QStringLiteral("香港 01"));
    QVERIFY(nodes.autoConnectSelected());
    QVERIFY(!nodes
                 .data(nodes.index(nodes.indexOf(QStringLiteral("香港 01")), 0),
                       ProxyMemberListModel::SelectedRole)
                 .toBool());
    QCOMPARE(fetchesThrough(rig.mixedPort, origin), 200);
    QCOMPARE(first.connections(), 2);
    QCOMPARE(second.connections(), 1);
    QCOMPARE(resets.count(), 0);
}

void NodeSelectionTest::refusedSwitchShowsTheNoticeAndKeepsTheSelection() {
    UpstreamProxy first(UpstreamProxy::Kind::Socks5);
    UpstreamProxy second(UpstreamProxy::Kind::Socks5);
    OriginServer origin;
    ControllerRig rig;
    writeTwoNodeProfile(rig, first.port(), second.port());
    QVERIFY(rig.startCore());
    AppController &c = *rig.controller;
    QVERIFY(await(c.updateStatus(true)));
    StatusNoticeModel notices;
    // The rig holds a pointer to this local model. Being declared later, the model is destroyed
    // before the rig, so the pointer is taken back at the end of the test.
    rig.state->setNoticeModel(&notices);

    NodeSelectionViewModel page;
    bindCoreSwitch(page, c);
    QTRY_VERIFY(page.groups().contains(QStringLiteral("自动选择")));
    page.selectGroup(QStringLiteral("自动选择"));
    ProxyNodeListModel nodes;
    nodes.setGroupName(QStringLiteral("自动选择"));
    QTRY_VERIFY(!nodes.selectedName().isEmpty());
    const QString before = nodes.selectedName();
    // The core may have picked either node; asking for the other one makes the request a real
    // change in both cases.
    const QString other =
        before == QStringLiteral("香港 01") ? QStringLiteral("日本 02") : QStringLiteral("香港 01");
    QSignalSpy closes(&page, &NodeSelectionViewModel::closeRequested);
    QSignalSpy noticed(&page, &NodeSelectionViewModel::noticeChanged);

    // The core takes a choice only in a selector: its refusal is the notice.
    QVERIFY(!await(page.choose(QStringLiteral("自动选择"), other)));
    QCOMPARE(noticed.count(), 1);
    QVERIFY(!page.notice().isEmpty());
    QVERIFY(notices.shown());
    QCOMPARE(notices.shown()->text, page.notice());
    QCOMPARE(closes.count(), 0);
    // A refusal must end the switching state too, not just a success.
    QVERIFY(!page.switching());
    QCOMPARE(nodes.selectedName(), before);
    // The traffic still takes the selector's node.
    QCOMPARE(fetchesThrough(rig.mixedPort, origin), 200);
    // The refused choice was in 自动选择, while the MATCH rule leads to 节点选择, still on its first
    // member.
    QCOMPARE(first.connections(), 1);
    QCOMPARE(second.connections(), 0);
    rig.state->setNoticeModel(nullptr);
}
