// The dashboard's chart geometry and the values its cards follow.
#include "views_tests.h"

#include "app_context.h"
#include "controller/app_controller.h"
#include "enum/enum_support.h"
#include "platform/system.h"
#include "providers/config_cells.h"
#include "providers/runtime_cells.h"
#include "state/global_state.h"
#include "support/await.h"
#include "support/manual_clock.h"
#include "utils/debouncer.h"
#include "views/dashboard/chart_geometry.h"
#include "views/dashboard/dashboard_binding.h"
#include "views/dashboard/dashboard_view_model.h"
#include "views/root/view_services.h"

#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <numbers>

using namespace mv;
using namespace mv::test;

namespace {

// Checks the dashboard at two levels: the chart functions as plain calculations on points and
// weights, and DashboardViewModel through what it shows, writes and signals. Most view model tests
// give it a state container of their own by way of servicesOver, change a cell through its
// notifier or call a setter, then compare the getters and count signals with spies. The controller
// test works on the process-wide container instead. The runtime record from stateRecords() is
// shared by the whole process, so tests that touch it reset it before and after.
QList<QPointF> pointsOf(const QList<double> &flat) {
    QList<QPointF> out;
    // Takes x and y in pairs: {0, 5, 1, 5} becomes (0, 5) and (1, 5). The bound i + 1 drops an odd
    // last value instead of reading past the end.
    for (qsizetype i = 0; i + 1 < flat.size(); i += 2)
        out << QPointF(flat[i], flat[i + 1]);
    return out;
}

/// The kinds of the path's elements: M move, L line, Q quadratic curve.
QString pathShape(const QPainterPath &path) {
    QString shape;
    // A move, one quadratic curve and a line make five elements, 1 + 3 + 1, yet give "MQL": the
    // curve's two data elements match none of the cases.
    for (int i = 0; i < path.elementCount(); ++i) {
        const auto e = path.elementAt(i);
        if (e.type == QPainterPath::MoveToElement) shape += u'M';
        if (e.type == QPainterPath::LineToElement) shape += u'L';
        // Qt stores a quadratic curve as a cubic one: one element and two data points.
        if (e.type == QPainterPath::CurveToElement) shape += u'Q';
    }
    return shape;
}

/// The context's services with the state container `cells` in place of its own.
ViewServices servicesOver(CellContainer &cells) {
    // Needs a current AppContext. The values are positional, so their order must follow
    // ViewServices. Callers declare the container before the view model, which is therefore
    // destroyed first.
    const ViewServices app = AppContext::current()->viewServices();
    return ViewServices{cells,        app.state,   app.records,       app.preferences, app.account, app.core,
                        app.payments, app.updates, app.announcements, app.language,    app.texts,   app.ads};
}

} // namespace

void DashboardTest::lineChartGeometry_data() {
    QTest::addColumn<QList<double>>("points");
    QTest::addColumn<QList<double>>("normalised");
    QTest::addColumn<QString>("shape");

    QTest::newRow("empty") << QList<double>{} << QList<double>{} << "";
    // The y values span nothing, so scaling by their range would divide by zero; the expected
    // result is 0 for each. The x values 0, 1, 2 still spread to 0, 0.5, 1.
    QTest::newRow("one y: on the bottom line")
        << QList<double>{0, 5, 1, 5, 2, 5} << QList<double>{0, 0, 0.5, 0, 1, 0} << "MQL";
    QTest::newRow("two points: one straight segment")
        << QList<double>{0, 0, 4, 10} << QList<double>{0, 0, 1, 1} << "ML";
    // x is divided by its range of 3 and y by its range of 300, so the last point (3, 100) becomes
    // (1, 1/3). In the rows with points, the path is one move, a curve for each inner point and a
    // closing line.
    QTest::newRow("speed history") << QList<double>{0, 0, 1, 0, 2, 300, 3, 100}
                                   << QList<double>{0, 0, 1.0 / 3, 0, 2.0 / 3, 1, 1, 1.0 / 3} << "MQQL";
}

void DashboardTest::lineChartGeometry() {
    QFETCH(QList<double>, points);
    QFETCH(QList<double>, normalised);
    QFETCH(QString, shape);
    const QList<QPointF> got = chart::normalize(pointsOf(points));
    const QList<QPointF> want = pointsOf(normalised);
    // Compared before the loop, which indexes both lists by the size of `got`.
    QCOMPARE(got.size(), want.size());
    for (qsizetype i = 0; i < got.size(); ++i) {
        // A tolerance, because thirds have no exact binary value.
        QVERIFY(std::abs(got[i].x() - want[i].x()) < 1e-9);
        QVERIFY(std::abs(got[i].y() - want[i].y()) < 1e-9);
    }
    // On this 100 by 70 area a normalised y of 0 lies at 70 and a y of 1 at 0. The speed history's
    // last point (1, 1/3) ends at about (100, 46.67).
    const QPainterPath path = chart::linePath(got, 100, 70);
    QCOMPARE(pathShape(path), shape);
    if (!got.isEmpty()) {
        // Starts at the first point and ends at the last one, y growing downwards.
        QCOMPARE(path.elementAt(0).x, got.front().x() * 100);
        QCOMPARE(path.elementAt(0).y, (1 - got.front().y()) * 70);
        QCOMPARE(path.currentPosition(), QPointF(got.back().x() * 100, (1 - got.back().y()) * 70));
    }
}

void DashboardTest::lineChartInterpolation() {
    const QList<QPointF> before{{0, 0}, {1, 1}};
    const QList<QPointF> after{{0, 1}, {1, 0}, {2, 0.5}};
    // A quarter of the way, y goes from 0 towards 1 as 0.25 and from 1 towards 0 as 0.75.
    const QList<QPointF> mid = chart::interpolate(before, after, 0.25);
    QCOMPARE(mid.size(), 3);
    QCOMPARE(mid[0], QPointF(0, 0.25));
    QCOMPARE(mid[1], QPointF(1, 0.75));
    // A point the old line lacks is at its final place from the start.
    QCOMPARE(mid[2], QPointF(2, 0.5));
}

void DashboardTest::donutGeometry_data() {
    QTest::addColumn<QList<double>>("values");
    QTest::addColumn<int>("arcs");
    QTest::addColumn<bool>("equal");
    // A total of zero still has a weight, so the ring is drawn as two equal arcs before any
    // traffic instead of being empty.
    QTest::newRow("both totals zero: equal halves") << QList<double>{0, 0} << 2 << true;
    // The zero side keeps an arc of its own, hence two arcs and not one full ring.
    QTest::newRow("upload only") << QList<double>{1000, 0} << 2 << false;
    QTest::newRow("no slices") << QList<double>{} << 0 << false;
}

void DashboardTest::donutGeometry() {
    QFETCH(QList<double>, values);
    QFETCH(int, arcs);
    QFETCH(bool, equal);
    QList<double> weights;
    for (double v : values)
        weights << chart::donutWeight(v);
    const auto drawn = chart::donutArcs(weights, 100, 100, 10);
    QCOMPARE(int(drawn.size()), arcs);
    // Without slices there is no first arc to look at, so the `equal` value of that row is not
    // used.
    if (drawn.empty()) return;
    QCOMPARE(drawn.front().startRadians > -std::numbers::pi / 2, true); // half a gap after the top
    double sweeps = 0;
    for (const auto &a : drawn)
        sweeps += a.sweepRadians;
    // The gap is about 0.267 radians: asin(10 / 90) is about 0.1113, doubled and then widened by
    // 1.2.
    const double gap = 2 * std::asin(10.0 / 90) * 1.2;
    // Arcs and gaps together make exactly one turn, with one gap per arc. For two arcs the sweeps
    // add up to about 5.749 of 6.283 radians.
    QVERIFY(std::abs(sweeps + double(arcs) * gap - 2 * std::numbers::pi) < 1e-9);
    if (equal)
        QVERIFY(std::abs(drawn[0].sweepRadians - drawn[1].sweepRadians) < 1e-9);
    else
        QVERIFY(drawn[0].sweepRadians > drawn[1].sweepRadians);
}

void DashboardTest::donutInterpolation() {
    // 999 is chosen because its weight is 1000 and that of 0 is 1, so their base-10 logarithms are
    // 3 and 0. The midpoint 1.5 gives about 31.62, and with the extra unit the result is about
    // 32.62.
    const QList<double> from{chart::donutWeight(0), chart::donutWeight(999)};
    const QList<double> to{chart::donutWeight(999), chart::donutWeight(0)};
    // Ends are the lists themselves (each weight carries one more unit).
    const auto start = chart::interpolateDonut(from, to, 0);
    QVERIFY(std::abs(start[0] - (from[0] + 1)) < 1e-6);
    const auto end = chart::interpolateDonut(from, to, 1);
    QVERIFY(std::abs(end[0] - (to[0] + 1)) < 1e-6);
    // Half way on the log scale: 10^1.5 between 1 and 1000.
    const auto half = chart::interpolateDonut(from, to, 0.5);
    QVERIFY(std::abs(half[0] - (std::pow(10, 1.5) + 1)) < 1e-6);
    // Another length shows the new list at once.
    const QList<double> three{1, 2, 3};
    // Compared exactly: this case returns the new list as it is, without the extra unit that
    // blended weights carry.
    QCOMPARE(chart::interpolateDonut(from, three, 0.5), three);
}

void DashboardTest::trafficTickChangesOnlyTheSpeed() {
    stateRecords() = StateRecords();
    stateRecords().appState = AppState::initial(Brightness::light, 14);
    CellContainer cells;
    // Has to be a named variable: the container is installed only while this object lives.
    auto installed = installService(cells);
    DashboardViewModel dash(servicesOver(cells), nullptr);
    // Without samples the chart still has its two zero points.
    QCOMPARE(dash.speedPoints(), (QList<QPointF>{{0, 0}, {1, 0}}));
    QCOMPARE(dash.speedText(), Traffic{}.speedText());
    QSignalSpy speed(&dash, &DashboardViewModel::speedChanged);
    QSignalSpy totals(&dash, &DashboardViewModel::totalsChanged);
    QSignalSpy mode(&dash, &DashboardViewModel::modeChanged);
    QSignalSpy switches(&dash, &DashboardViewModel::switchesChanged);

    // One point per sample, holding upload and download together: 1024 + 2048 gives 3072, and 10 +
    // 0 gives 10. They follow the two zero points, at x 2 and 3.
    cells.notifier(trafficsProvider)->addTraffic(Traffic{Number(qint64(1024)), Number(qint64(2048))});
    cells.notifier(trafficsProvider)->addTraffic(Traffic{Number(qint64(10)), Number(qint64(0))});
    QCOMPARE(speed.count(), 2);
    QCOMPARE(dash.speedPoints(), (QList<QPointF>{{0, 0}, {1, 0}, {2, 3072}, {3, 10}}));
    // The text shows the latest sample alone, not a sum or an average.
    QCOMPARE(dash.speedText(), (Traffic{Number(qint64(10)), Number(qint64(0))}.speedText()));
    // Samples keep coming while traffic flows, so the cards for totals, mode and switches must not
    // be updated by them.
    QCOMPARE(totals.count(), 0);
    QCOMPARE(mode.count(), 0);
    QCOMPARE(switches.count(), 0);

    // 1536 / 1024 is 1.5, hence "1.5KB". The speed count must stay at 2, so totals and speed are
    // independent in this direction too.
    cells.notifier(totalTrafficProvider)->setValue(Traffic{Number(qint64(1536)), Number(qint64(0))});
    QCOMPARE(totals.count(), 1);
    QCOMPARE(dash.upAmount() + dash.upUnit(), QStringLiteral("1.5KB"));
    QCOMPARE(speed.count(), 2);

    // A fresh configuration runs in global mode.
    QCOMPARE(dash.mode(), QStringLiteral("global"));
    dash.selectMode(QStringLiteral("rule"));
    QCOMPARE(mode.count(), 1);
    QCOMPARE(dash.mode(), QStringLiteral("rule"));
    dash.selectMode(QStringLiteral("rule")); // the current mode again: nothing
    // A name that is no mode is dropped without a signal, so the count stays at 1 after both
    // calls.
    dash.selectMode(QStringLiteral("bogus"));
    QCOMPARE(mode.count(), 1);
    // The record outlives this test and must be fresh for the next one.
    stateRecords() = StateRecords();
}

namespace {

/// A fresh runtime record and a state container of its own, in force while
/// it lives; the record is fresh again afterwards.
struct FreshRecords {
    FreshRecords() {
        stateRecords() = StateRecords();
        stateRecords().appState = AppState::initial(Brightness::light, 14);
    }
    ~FreshRecords() { stateRecords() = StateRecords(); }
};
// The base is built first and destroyed last, so the record is fresh before the container exists
// and is reset only after it is gone. Within the struct, `installed` comes after `cells` so that
// it is released while the container still lives.
struct FreshCells : FreshRecords {
    CellContainer cells;
    ServiceInstall<CellContainer> installed = installService(cells);
};

/// What the quick-switch sheets edit, in one value to compare whole.
struct SheetState {
    VpnProps vpn;
    NetworkProps network;
    Tun tun;
    // Compares every field of the three records, so a setter that also changes a neighbouring
    // field fails its row.
    bool operator==(const SheetState &) const = default;
};

// Of the core configuration only the TUN part is read; a change to its mode, for example, would
// not show here.
SheetState readSheetState(CellContainer &cells) {
    return {cells.read(vpnSettingProvider), cells.read(networkSettingProvider),
            cells.read(patchClashConfigProvider).tun};
}

/// A fresh record with access control on, so switching the VPN off shows.
SheetState startingSheetState() {
    SheetState s;
    s.vpn.accessControl.enable = true;
    s.vpn.accessControl.acceptList = QStringList{QStringLiteral("org.example.app")};
    // Not empty, so that clearing the list can be told from leaving it alone.
    s.network.bypassDomain = QStringList{QStringLiteral("localhost"), QStringLiteral("*.local")};
    return s;
}

} // namespace

// Lets the struct travel as a test data column. The macro must stand outside any namespace.
Q_DECLARE_METATYPE(SheetState)

void DashboardTest::sheetRowsWriteOnlyTheirField_data() {
    // `action` names the setter the test calls and `argument` is what it passes. `expected` is the
    // whole state afterwards, not just the field that was written.
    QTest::addColumn<QString>("action");
    QTest::addColumn<QVariant>("argument");
    QTest::addColumn<SheetState>("expected");
    // `s` goes back to `start` before each changed row, so no row inherits the edit of the one
    // before.
    const SheetState start = startingSheetState();
    SheetState s = start;

    // The expected value comes from the model's own function, so the next line makes sure that it
    // really ends access control. Otherwise the row could pass without showing anything.
    s.vpn = start.vpn.withVpnEnabled(false);
    QVERIFY(!s.vpn.accessControl.enable);
    QTest::newRow("VPN off also ends access control") << "vpn" << QVariant(false) << s;
    s = start;
    // Sets the field directly, so access control stays on in the expected value: switching on must
    // not touch it.
    s.vpn.enable = true;
    QTest::newRow("VPN on keeps every other field") << "vpn" << QVariant(true) << s;
    s = start;
    // There are two proxy flags, one in the VPN settings and one in the network settings. Only the
    // first may change here.
    s.vpn.systemProxy = false;
    QTest::newRow("the VPN's proxy leaves the desktop's alone") << "vpnSystemProxy" << QVariant(false) << s;
    s = start;
    s.network.autoSetSystemDns = false;
    QTest::newRow("system DNS") << "autoSetSystemDns" << QVariant(false) << s;
    s = start;
    s.tun.stack = TunStack::gvisor;
    QTest::newRow("stack chosen, other TUN fields kept")
        << "stack" << QVariant(QStringLiteral("gvisor")) << s;
    QTest::newRow("unknown stack changes nothing") << "stack" << QVariant(QStringLiteral("lwip")) << start;
    s = start;
    // An empty list is a real value and is stored. The row with an invalid QVariant further down
    // is the opposite case and keeps the old list.
    s.network.bypassDomain = QStringList{};
    QTest::newRow("bypass list edited down to nothing") << "bypass" << QVariant(QStringList{}) << s;
    s = start;
    // The blank entry is expected back unchanged: the list is converted from QVariantList to
    // QStringList but neither trimmed nor filtered.
    s.network.bypassDomain = QStringList{QStringLiteral("a.test"), QStringLiteral("  ")};
    QTest::newRow("bypass list from the editor (JS array)")
        << "bypass" << QVariant(QVariantList{QStringLiteral("a.test"), QStringLiteral("  ")}) << s;
    QTest::newRow("editor closed without a list keeps it") << "bypass" << QVariant() << start;
    s = start;
    // With no controller bound, the view model has to write the setting itself.
    s.tun.enable = true;
    QTest::newRow("TUN switch without a controller") << "tun" << QVariant(true) << s;
    s = start;
    s.network.systemProxy = false;
    QTest::newRow("system proxy switch without a controller") << "systemProxy" << QVariant(false) << s;
}

void DashboardTest::sheetRowsWriteOnlyTheirField() {
    QFETCH(QString, action);
    QFETCH(QVariant, argument);
    QFETCH(SheetState, expected);
    FreshCells fresh;
    CellContainer &cells = fresh.cells;
    // Only the VPN and network parts are stored below. The TUN part relies on the new container's
    // default being equal to a default Tun, since the whole state is compared at the end.
    const SheetState start = startingSheetState();
    cells.notifier(vpnSettingProvider)->setValue(start.vpn);
    cells.notifier(networkSettingProvider)->setValue(start.network);
    DashboardViewModel dash(servicesOver(cells), nullptr);
    QCOMPARE(dash.vpnEnabled(), start.vpn.enable);
    QCOMPARE(dash.bypassDomain(), start.network.bypassDomain);
    // Created after the starting values are written, so the count holds only what the setter
    // causes.
    QSignalSpy settings(&dash, &DashboardViewModel::settingsChanged);

    // The tests are independent, but the names are distinct, so one setter runs per row. A new
    // action name needs a line here too.
    if (action == QLatin1String("vpn")) dash.setVpnEnabled(argument.toBool());
    if (action == QLatin1String("vpnSystemProxy")) dash.setVpnSystemProxy(argument.toBool());
    if (action == QLatin1String("autoSetSystemDns")) dash.setAutoSetSystemDns(argument.toBool());
    if (action == QLatin1String("stack")) dash.chooseTunStack(argument.toString());
    if (action == QLatin1String("bypass")) dash.setBypassDomain(argument);
    if (action == QLatin1String("tun")) dash.toggleTun(argument.toBool());
    if (action == QLatin1String("systemProxy")) dash.toggleSystemProxy(argument.toBool());

    QVERIFY(readSheetState(cells) == expected);
    // What the rows show follows what was written.
    QCOMPARE(dash.vpnEnabled(), expected.vpn.enable);
    QCOMPARE(dash.vpnSystemProxy(), expected.vpn.systemProxy);
    QCOMPARE(dash.autoSetSystemDns(), expected.network.autoSetSystemDns);
    QCOMPARE(dash.bypassDomain(), expected.network.bypassDomain);
    // The view model gives the stack by its JSON name, so the expected enum value is turned into
    // text the same way.
    QCOMPARE(dash.tunStack(), QString::fromStdString(enumToJson(expected.tun.stack).get<std::string>()));
    QCOMPARE(dash.tunEnabled(), expected.tun.enable);
    QCOMPARE(dash.systemProxyEnabled(), expected.network.systemProxy);
    // The TUN and system proxy switches do not signal through settingsChanged, so their rows
    // expect 0 although the value changes.
    const bool sheetField = action != QLatin1String("tun") && action != QLatin1String("systemProxy");
    // One signal for a real change and none when the state stays as it was, as with the unknown
    // stack name.
    QCOMPARE(settings.count(), sheetField && !(expected == start) ? 1 : 0);
}

void DashboardTest::switchesGoThroughTheBoundController() {
    // Only the record is replaced, not the container: the test uses the process-wide container, so
    // that controller and view model see the same cells.
    FreshRecords fresh;
    auto &cells = cellContainer();
    AppController::Hooks hooks;
    hooks.forceExit = [] {}; // the exit below must not end the test process
    AppController controller(AppContext::current()->controllerServices(), std::move(hooks));
    // Declared after the controller it is bound to, so it is destroyed first.
    DashboardViewModel dash(servicesOver(cells), nullptr);
    bindDashboard(dash, controller);

    dash.selectMode(QStringLiteral("direct"));
    QCOMPARE(cells.read(patchClashConfigProvider).mode, Mode::direct);
    dash.toggleTun(true);
    QVERIFY(cells.read(patchClashConfigProvider).tun.enable);
    // Read instead of assumed, because the shared container may hold either value. All later
    // checks are relative to it.
    const bool before = cells.read(networkSettingProvider).systemProxy;
    dash.toggleSystemProxy(!before);
    QCOMPARE(cells.read(networkSettingProvider).systemProxy, !before);
    QCOMPARE(dash.systemProxyEnabled(), !before);
    // A quitting controller keeps the system proxy as the exit left it: the
    // card's switch went through the controller, not around it.
    systemCommands().onExit = [] {}; // the test process goes on
    await(controller.handleExit());
    systemCommands().onExit = nullptr;
    QVERIFY(controller.isExiting());
    // The stored value is now !before and this asks for `before`. A view model that wrote the cell
    // itself would flip it.
    dash.toggleSystemProxy(before);
    QCOMPARE(cells.read(networkSettingProvider).systemProxy, !before);
}

void DashboardTest::flags_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("flag");
    // Regional indicators run from A at 0x1F1E6: J is 9 further on at 0x1F1EF, and P is 15 further
    // on at 0x1F1F5. The pair is displayed as one flag.
    const char32_t jp[] = {0x1F1EF, 0x1F1F5};
    QTest::newRow("two letters: regional symbols") << "jp" << QString::fromUcs4(jp, 2);
    QTest::newRow("upper case already") << "JP" << QString::fromUcs4(jp, 2);
    // Only two-letter codes become a flag; the expected text shows that other lengths are still
    // put in upper case.
    QTest::newRow("three letters stay text") << "usa"
                                             << "USA";
    QTest::newRow("one letter stays text") << "u"
                                           << "U";
    QTest::newRow("nothing") << ""
                             << "";
}

void DashboardTest::flags() {
    QFETCH(QString, code);
    QFETCH(QString, flag);
    QCOMPARE(DashboardViewModel::flagOf(code), flag);
}

void DashboardTest::detectionStates() {
    // Comes before the objects that use timers, so that the test moves time itself and waits for
    // nothing.
    ManualClockScope clock;
    AppState started = AppState::initial(Brightness::light, 14);
    started.isInit = true;
    std::optional<Result<IpInfo>> answer;
    // Both lambdas capture by reference, so each check sees the current `answer` and `started`.
    // `answer` must be set before checkIp runs, because the coroutine dereferences the optional
    // without a test.
    DetectionState detection([&answer](CancelToken) -> QCoro::Task<Result<IpInfo>> { co_return *answer; },
                             [&started]() -> const AppState & { return started; }, debouncer());
    FreshCells fresh;
    CellContainer &cells = fresh.cells;
    // Holds a pointer to `detection`, which is declared earlier and therefore outlives it.
    DashboardViewModel dash(servicesOver(cells), &detection);
    // Before any answer the card shows the check running.
    QVERIFY(dash.detectionLoading());
    QCOMPARE(dash.ipAddress(), QString());

    answer = Result<IpInfo>::success(IpInfo{QStringLiteral("203.0.113.7"), QStringLiteral("jp")});
    test::await(detection.checkIp());
    QVERIFY(!dash.detectionLoading());
    QCOMPARE(dash.ipAddress(), QStringLiteral("203.0.113.7"));
    // The answer said "jp": the country is shown in upper case.
    QCOMPARE(dash.ipCountry(), QStringLiteral("JP"));
    QCOMPARE(dash.ipFlag(), DashboardViewModel::flagOf(QStringLiteral("jp")));

    // A check that got no answer ends as "timeout": neither loading nor an address.
    started.runTime = 1;
    answer = Result<IpInfo>{};
    test::await(detection.checkIp());
    // An empty answer does not end the loading state at once; that takes until kEmptyAfter has
    // passed.
    QVERIFY(dash.detectionLoading());
    clock.clock.advance(DetectionState::kEmptyAfter);
    QVERIFY(!dash.detectionLoading());
    // The address from the first check must be gone, not left standing beside a failed one.
    QCOMPARE(dash.ipAddress(), QString());
    QCOMPARE(dash.ipCountry(), QString());
}

void DashboardTest::cardsSpreadOverColumns_data() {
    QTest::addColumn<int>("columns");
    QTest::addColumn<QStringList>("placed");
    // The stored default: speed, system proxy, TUN, mode, detection, traffic, address.
    QTest::newRow("one column keeps the order")
        << 1
        << QStringList{"networkSpeed,systemProxyButton,tunButton,outboundMode,networkDetection,trafficUsage,"
                       "intranetIp"};
    // Speed opens the first column and system proxy the second. TUN also goes to the second, so
    // the speed card counts as taller than the proxy card: columns are compared by height, not by
    // number of cards.
    QTest::newRow("two columns: each card to the shorter one")
        << 2
        << QStringList{"networkSpeed,outboundMode,intranetIp",
                       "systemProxyButton,tunButton,networkDetection,trafficUsage"};
    // The first four cards open one column each. Detection then goes under system proxy, traffic
    // under TUN and the address under speed.
    QTest::newRow("four columns") << 4
                                  << QStringList{"networkSpeed,intranetIp",
                                                 "systemProxyButton,networkDetection",
                                                 "tunButton,trafficUsage", "outboundMode"};
}

void DashboardTest::cardsSpreadOverColumns() {
    QFETCH(int, columns);
    QFETCH(QStringList, placed);
    FreshCells fresh;
    CellContainer &cells = fresh.cells;
    DashboardViewModel dash(servicesOver(cells), nullptr);
    QStringList got;
    // Each column arrives as a QVariant holding a string list. Joining it makes a wrong placement
    // readable in the failure message.
    for (const QVariant &column : dash.arrange(columns))
        got << column.toStringList().join(u',');
    QCOMPARE(got, placed);

    // The list follows the stored setting.
    QSignalSpy changed(&dash, &DashboardViewModel::widgetsChanged);
    // The updater gets a copy of the settings and returns it with only the card list changed,
    // which must give exactly one signal.
    cells.notifier(appSettingProvider)->updateState([](AppSettingProps settings) {
        settings.dashboardWidgets = {DashboardWidget::memoryInfo, DashboardWidget::vpnButton};
        return settings;
    });
    QCOMPARE(changed.count(), 1);
    // The names follow the stored order, and cards missing from the setting are gone: nothing is
    // filled up from the default.
    QCOMPARE(dash.widgets(), (QStringList{"memoryInfo", "vpnButton"}));
}

// The meta-object code of the suite's header, compiled in this file's batch instead of alone.
#include "moc_views_tests.cpp"
