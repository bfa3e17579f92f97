// The node-selection page bound as the running client binds it, against the
// real stand-in core: a chosen node carries the traffic through the mixed
// port, a refused switch is rolled back with the controller's notice, and a
// delay test fills the rows while it runs.
#include "app_context.h"
#include "views/root/view_services.h"
#include "views_tests.h"

#include "../controller/controller_rig.h"
#include "../stand-ins/local_servers.h"
#include "common/app_path.h"
#include "controller/controller_notices.h"
#include "core/core_controller.h"
#include "platform/preferences.h"
#include "platform/preferences_store.h"
#include "platform/proxy_delay_test_mode.h"
#include "providers/config_cells.h"
#include "providers/proxy_selectors.h"
#include "providers/runtime_cells.h"
#include "providers/selectors.h"
#include "providers/state_records.h"
#include "state/status_notices.h"
#include "support/await.h"
#include "support/launch.h"
#include "views/nodes/node_choice.h"
#include "views/nodes/node_page_binding.h"
#include "views/nodes/node_selection_view_model.h"
#include "views/nodes/proxy_node_list_model.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using namespace mv;
using namespace mv::test;

namespace {

const QString kPick = QStringLiteral("节点选择");
const QString kHongKong = QStringLiteral("香港 01");
const QString kJapan = QStringLiteral("日本 02");

/// Profile "p1": two socks nodes on the two upstreams, `extra` more nodes
/// (alternating between them) behind the selector every connection takes.
QByteArray nodeProfile(quint16 first, quint16 second, int extra = 0) {
    QByteArray nodes = "proxies:\n"
                       "  - {name: \"香港 01\", type: socks5, server: 127.0.0.1, port: " +
                       QByteArray::number(first) +
                       "}\n"
                       "  - {name: \"日本 02\", type: socks5, server: 127.0.0.1, port: " +
                       QByteArray::number(second) + "}\n";
    QByteArray members = "\"香港 01\", \"日本 02\"";
    for (int i = 0; i < extra; ++i) {
        const QByteArray name = "备用 " + QByteArray::number(i + 3);
        nodes += "  - {name: \"" + name +
                 "\", type: socks5, server: 127.0.0.1, port: " + QByteArray::number(i % 2 ? second : first) +
                 "}\n";
        members += ", \"" + name + "\"";
    }
    return nodes + "proxy-groups:\n  - name: \"节点选择\"\n    type: select\n    proxies: [" + members +
           ", \"DIRECT\"]\nrules:\n  - \"MATCH,节点选择\"\n";
}

/// The controller rig with that profile in rule mode, connected, a paid
/// account, and the page bound to the controller as the client binds it.
struct PageRig {
    PageRig(quint16 first, quint16 second, const Json &faults = nullptr, int extra = 0,
            const QString &testUrl = {})
        : rig(faults) {
        rig.useProfile();
        const QString path = appPath().getProfilePath(QStringLiteral("p1"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) qFatal("cannot write the profile");
        file.write(nodeProfile(first, second, extra));
        file.close();
        // Rule mode, also in the cell the controller already follows.
        cellContainer().notifier(patchClashConfigProvider)->updateState([](ClashConfig config) {
            config.mode = Mode::rule;
            return config;
        });
        if (!testUrl.isEmpty()) stateRecords().config.appSetting.testUrl = testUrl;
        rig.user->userInfo->subscribeInfo->isVip = true;
        rig.state->setNoticeModel(&notices);
        started = rig.startCore();
        if (!started) return;
        // The profile in the core, its groups in the cells, then connected.
        await(rig.controller->applyProfile(GateOwner::outside(), true));
        started = await(rig.controller->updateStatus(true));
        const ViewServices services = AppContext::current()->viewServices();
        page = std::make_unique<NodeSelectionViewModel>(services);
        bindNodePage(*page, *rig.controller, services.cells, [this] { return *rig.user; });
        nodes = std::make_unique<ProxyNodeListModel>();
        nodes->setGroupName(kPick);
    }
    ~PageRig() {
        nodes.reset();
        page.reset();
        rig.state->setNoticeModel(nullptr);
    }
    /// What the core selects now in the selector.
    QString coreSelection() {
        auto reading =
            coreController().getProxiesGroups(QString(), DelayMap{}, SelectedMap{}, ProxiesSortType::none);
        const std::optional<std::vector<Group>> groups = await(std::move(reading));
        for (const Group &g : groups.value_or(std::vector<Group>{}))
            if (g.name == kPick) return g.now.value_or(QString());
        return QStringLiteral("<none>");
    }
    /// One request to the origin through the mixed port; false when it did not come back.
    bool fetch(const OriginServer &origin) {
        ProxyFetch f(ProxyFetch::Mode::HttpAbsolute, quint16(rig.mixedPort), QStringLiteral("127.0.0.1"),
                     origin.port(), "/small");
        QSignalSpy done(&f, &ProxyFetch::done);
        f.start();
        return (done.count() > 0 || done.wait(5000)) && f.result().body == OriginServer::smallBody();
    }
    bool rowSelected(const QString &name) const {
        return nodes->data(nodes->index(nodes->indexOf(name), 0), ProxyMemberListModel::SelectedRole)
            .toBool();
    }
    std::optional<int> rowDelay(const QString &name) const {
        const QVariant v =
            nodes->data(nodes->index(nodes->indexOf(name), 0), ProxyMemberListModel::DelayRole);
        return v.isValid() && !v.isNull() ? std::optional<int>(v.toInt()) : std::nullopt;
    }

    ControllerRig rig;
    StatusNoticeModel notices;
    std::unique_ptr<NodeSelectionViewModel> page;
    std::unique_ptr<ProxyNodeListModel> nodes;
    bool started = false;
};

} // namespace

void NodePageCoreTest::choosingANodeMovesTheTraffic() {
    UpstreamProxy first(UpstreamProxy::Kind::Socks5), second(UpstreamProxy::Kind::Socks5);
    OriginServer origin;
    PageRig s(first.port(), second.port());
    QVERIFY(s.started);
    QTRY_VERIFY(s.page->groups().contains(kPick));
    QVERIFY(!s.page->groups().contains(QStringLiteral("GLOBAL")));
    s.page->selectGroup(kPick);
    preferences().store()->setString(kIsConnectKey, kHongKong);
    QSignalSpy closes(s.page.get(), &NodeSelectionViewModel::closeRequested);
    QSignalSpy resets(s.nodes.get(), &QAbstractItemModel::modelReset);

    // DIRECT is not a row; the selector's first node carries the traffic.
    QCOMPARE(s.nodes->rowCount(), 2);
    QCOMPARE(s.nodes->selectedName(), kHongKong);
    QVERIFY(s.fetch(origin));
    QCOMPARE(first.connections(), 1);
    QCOMPARE(second.connections(), 0);

    // A choice by hand: switched in the core, recorded, saved, the mark on
    // its row, the automatic choice forgotten, the page asked to close.
    QVERIFY(await(s.page->choose(kPick, kJapan)));
    QCOMPARE(closes.count(), 1);
    QCOMPARE(s.coreSelection(), kJapan);
    QCOMPARE(stateRecords().config.profiles.at(0).selectedMap.at(kPick), kJapan);
    QVERIFY(!preferences().store()->containsKey(kIsConnectKey));
    QVERIFY(!s.notices.shown());
    QTRY_VERIFY(s.rowSelected(kJapan));
    QVERIFY(!s.rowSelected(kHongKong));
    QVERIFY(s.fetch(origin));
    QCOMPARE(first.connections(), 1);
    QCOMPARE(second.connections(), 1);

    // The auto-connect entry takes the fastest measured node and is stored
    // as the automatic choice; its row carries the mark, the node's does not.
    CellContainer &cells = cellContainer();
    const QString url = cells.read(getRealTestUrlProvider(std::nullopt));
    cells.notifier(delayDataSourceProvider)->setDelay(Delay{kHongKong, url, 40});
    cells.notifier(delayDataSourceProvider)->setDelay(Delay{kJapan, url, 300});
    QVERIFY(await(s.page->choose(kPick, s.nodes->autoConnectEntryName())));
    QCOMPARE(closes.count(), 2);
    QCOMPARE(s.coreSelection(), kHongKong);
    QCOMPARE(preferences().store()->getString(kIsConnectKey), std::optional<QString>(kHongKong));
    s.nodes->setAutoConnectName(s.page->autoConnectName());
    QTRY_VERIFY(s.nodes->autoConnectSelected());
    QVERIFY(!s.rowSelected(kHongKong));
    QVERIFY(s.fetch(origin));
    QCOMPARE(first.connections(), 2);
    QCOMPARE(second.connections(), 1);
    // Every change reached the rows as row changes.
    QCOMPARE(resets.count(), 0);
}

void NodePageCoreTest::refusedSwitchRollsBack_data() {
    QTest::addColumn<QString>("faults");
    QTest::addColumn<QString>("notice");
    QTest::newRow("core refuses the switch")
        << QStringLiteral(R"({"refuseChangeProxy": {"节点选择": "日本 02"}})")
        << ControllerNotices::selectionFailedKept;
    QTest::newRow("core claims a switch it did not make")
        << QStringLiteral(R"({"lieChangeProxy": true})") << ControllerNotices::selectionUnverifiedKept;
}

void NodePageCoreTest::refusedSwitchRollsBack() {
    QFETCH(QString, faults);
    QFETCH(QString, notice);
    UpstreamProxy first(UpstreamProxy::Kind::Socks5), second(UpstreamProxy::Kind::Socks5);
    OriginServer origin;
    PageRig s(first.port(), second.port(), Json::parse(faults.toStdString()));
    QVERIFY(s.started);
    QTRY_VERIFY(s.page->groups().contains(kPick));
    preferences().store()->setString(kIsConnectKey, kHongKong);
    const SelectedMap before = stateRecords().config.profiles.at(0).selectedMap;
    QSignalSpy closes(s.page.get(), &NodeSelectionViewModel::closeRequested);

    QVERIFY(!await(s.page->choose(kPick, kJapan)));
    // The controller's notice is the one shown; the page stays open and idle.
    QVERIFY(s.notices.shown());
    QCOMPARE(s.notices.shown()->text, notice);
    QCOMPARE(int(s.notices.waitingCount()), 0);
    QCOMPARE(closes.count(), 0);
    QVERIFY(!s.page->switching());
    // Nothing moved: core, record and the automatic choice.
    QCOMPARE(s.coreSelection(), kHongKong);
    QCOMPARE(stateRecords().config.profiles.at(0).selectedMap, before);
    QCOMPARE(preferences().store()->getString(kIsConnectKey), std::optional<QString>(kHongKong));
    QCOMPARE(s.nodes->selectedName(), kHongKong);
    QVERIFY(s.fetch(origin));
    QCOMPARE(first.connections(), 1);
    QCOMPARE(second.connections(), 0);
}

void NodePageCoreTest::delayTestFillsRowsAsResultsArrive() {
    UpstreamProxy first(UpstreamProxy::Kind::Socks5), second(UpstreamProxy::Kind::Socks5);
    OriginServer origin;
    // Every answer takes a while, so the second batch is still out when the
    // first one has landed; 18 nodes are two batches.
    const int extra = NodeSelectionViewModel::kDelayBatch;
    // In the url mode each node fetches the test address from the local origin.
    PageRig s(first.port(), second.port(), Json::parse(R"({"delayMs": {"asyncTestDelay": 400}})"), extra,
              QStringLiteral("http://127.0.0.1:%1/small").arg(origin.port()));
    QVERIFY(s.started);
    // Tests are refused while connected: disconnect first.
    await(s.rig.controller->updateStatus(false));
    QVERIFY(!cellContainer().read(isStartProvider));
    ProxyTestSettings::setDelayTestMode(ProxyDelayTestMode::url);
    QTRY_VERIFY(s.page->groups().contains(kPick));
    s.page->selectGroup(kPick);
    QCOMPARE(s.nodes->rowCount(), 2 + extra);
    const QString last = QStringLiteral("备用 %1").arg(extra + 2);
    QCOMPARE(s.rowDelay(kHongKong), std::nullopt);
    QSignalSpy resets(s.nodes.get(), &QAbstractItemModel::modelReset);

    auto testing = launch(s.page->testCurrentGroup());
    QVERIFY(s.page->speedTesting());
    // The first batch shows "testing", then its answers while the second is out.
    QTRY_COMPARE(s.rowDelay(kHongKong), std::optional<int>(0));
    QTRY_VERIFY(s.rowDelay(kHongKong).value_or(0) > 0);
    QVERIFY(!testing.done());
    QVERIFY(s.page->speedTesting());
    QVERIFY(s.rowDelay(last).value_or(0) <= 0);
    QTRY_VERIFY_WITH_TIMEOUT(testing.done(), 10000);
    QVERIFY(testing.get());
    QVERIFY(!s.page->speedTesting());
    QTRY_VERIFY(s.rowDelay(last).value_or(0) > 0);
    QCOMPARE(resets.count(), 0);
    // The stored mode reached the core with every test.
    const QStringList lines = [&] {
        QStringList out;
        for (const ControllerRig::Received &r : s.rig.received())
            if (r.method == QLatin1String("asyncTestDelay")) out << r.line;
        return out;
    }();
    QCOMPARE(lines.size(), 2 + extra);
    const QRegularExpression urlMode(QStringLiteral(R"(test-mode\\?"\s*:\s*\\?"url)"));
    for (const QString &line : lines)
        QVERIFY2(urlMode.match(line).hasMatch(), qPrintable(line));
    // The completion notice counts every node as available.
    QVERIFY(s.page->notice().contains(QString::number(2 + extra)));

    // While connected the test is refused with its reason, and nothing is measured.
    QVERIFY(await(s.rig.controller->updateStatus(true)));
    QVERIFY(!await(s.page->testCurrentGroup()));
    QCOMPARE(s.page->notice(), QStringLiteral("测速请关闭VPN 进行测速"));
}
