/*
 * Checks cells that are derived from others: a test fills input cells through their notifiers,
 * then reads a selector or counts how often its listener is called. The counts matter as much as
 * the values, because a selector must stay silent when an input moves that it does not use. The
 * records behind the cells are reached through stateRecords. A record set directly is set before
 * the container is built, or the cell is invalidated afterwards, because a direct write tells no
 * cell.
 */
#include "providers_tests.h"
#include "test_cells.h"

#include "providers/proxy_selectors.h"
#include "support/manual_clock.h"

#include <QTest>

#include <limits>

using namespace mv;
using namespace mv::test;

namespace {

// The type is the same for each node, so tests tell nodes apart by name. The live choice stays
// unset unless given.
Proxy node(const QString &name, std::optional<QString> now = std::nullopt) {
    Proxy p;
    p.name = name;
    p.type = QStringLiteral("Shadowsocks");
    p.now = std::move(now);
    return p;
}

// The hidden flag has three cases: true, false and unset. It defaults to false, so a group without
// the flag must be asked for with nullopt.
Group group(const QString &name, std::vector<Proxy> all, std::optional<bool> hidden = false,
            GroupType type = GroupType::Selector, std::optional<QString> now = std::nullopt) {
    Group g;
    g.name = name;
    g.type = type;
    g.all = std::move(all);
    g.hidden = hidden;
    g.now = std::move(now);
    return g;
}

// Keeps the order, so comparing with an expected list checks the order of the groups too.
QStringList names(const std::vector<Group> &groups) {
    QStringList out;
    for (const auto &g : groups)
        out << g.name;
    return out;
}

/// Groups: a visible selector, a hidden one, GLOBAL and one without the flag.
std::vector<Group> sampleGroups() {
    // Tests rely on the positions: entry 0 is "Proxy" with "HK 01" chosen, and filterAndColumns
    // removes entries 1 and 2 by index. Reordering this list breaks them.
    return {group(QStringLiteral("Proxy"), {node(QStringLiteral("HK 01")), node(QStringLiteral("JP 02"))},
                  false, GroupType::Selector, QStringLiteral("HK 01")),
            group(QStringLiteral("Hidden"), {node(QStringLiteral("US 03"))}, true),
            group(QStringLiteral("GLOBAL"), {node(QStringLiteral("Proxy")), node(QStringLiteral("DIRECT"))}),
            group(QStringLiteral("Unflagged"), {node(QStringLiteral("SG 04"))}, std::nullopt)};
}

void setMode(CellContainer &cells, Mode mode) {
    // Works on a copy of the present configuration and changes the mode alone, so other settings
    // made by a test survive.
    cells.notifier(patchClashConfigProvider)->updateState([mode](ClashConfig c) {
        c.mode = mode;
        return c;
    });
}

} // namespace

void SelectorsTest::groupsShownForMode_data() {
    QTest::addColumn<Mode>("mode");
    QTest::addColumn<QStringList>("shown");
    QTest::newRow("direct shows none") << Mode::direct << QStringList();
    QTest::newRow("global shows all")
        << Mode::global << QStringList{"Proxy", "Hidden", "GLOBAL", "Unflagged"};
    // "Unflagged" is missing as well: in rule mode an unset flag does not count as visible, only
    // an explicit false does.
    QTest::newRow("rule drops hidden and GLOBAL") << Mode::rule << QStringList{"Proxy"};
}

void SelectorsTest::groupsShownForMode() {
    QFETCH(Mode, mode);
    QFETCH(QStringList, shown);
    ManualClockScope clock;
    RecordsScope records;
    CellContainer cells;
    setMode(cells, mode);
    cells.notifier(groupsProvider)->setValue(sampleGroups());
    int trayChanges = 0;
    auto sub = cells.listen<TrayState>(trayStateProvider, [&](const auto *, const auto &) { ++trayChanges; });
    const GroupsState state = cells.read(currentGroupsStateProvider);
    QCOMPARE(names(state.value), shown);
    for (const auto &g : state.value)
        QCOMPARE(g.now, std::optional<QString>(QString()));

    // A new selection inside a group does not rebuild the tray through the groups.
    auto groups = sampleGroups();
    groups[0].now = QStringLiteral("JP 02");
    cells.notifier(groupsProvider)->setValue(groups);
    QCOMPARE(trayChanges, 0);
    // A member more is a change wherever the group is shown.
    groups[0].all.push_back(Proxy{QStringLiteral("New"), QStringLiteral("Shadowsocks"), std::nullopt});
    cells.notifier(groupsProvider)->setValue(groups);
    // Direct mode shows no groups, so the new member changes nothing there. In the other two modes
    // "Proxy" is shown and the tray hears one change.
    QCOMPARE(trayChanges, mode == Mode::direct ? 0 : 1);
    // The new node joined an existing group, so the number of groups is what it was.
    QCOMPARE(cells.read(currentGroupsStateProvider).value.size(), std::size_t(shown.size()));
}

void SelectorsTest::profileSelectionsAndTitle() {
    ManualClockScope clock;
    RecordsScope records;
    CellContainer cells;
    // With no profile at all the selectors answer with empty values instead of failing.
    QVERIFY(!cells.read(currentProfileProvider));
    QVERIFY(cells.read(selectedMapProvider).empty());
    QCOMPARE(cells.read(trayTitleStateProvider).traffic, Traffic());

    Profile p;
    p.id = QStringLiteral("p1");
    p.selectedMap = {{QStringLiteral("Proxy"), QStringLiteral("JP 02")}};
    cells.notifier(profilesProvider)->setValue({p});
    // The current profile is found by matching this id against the list, so both inputs have to be
    // set before the selectors give the profile and its map.
    cells.notifier(currentProfileIdProvider)->setValue(QStringLiteral("p1"));
    QCOMPARE(cells.read(currentProfileProvider), std::optional<Profile>(p));
    QCOMPARE(cells.read(selectedMapProvider), p.selectedMap);

    cells.notifier(trafficsProvider)->addTraffic(Traffic{5, 6});
    cells.notifier(trafficsProvider)->addTraffic(Traffic{7, 8});
    // The newest sample is shown as it is; a sum of the two would have been {12, 14}.
    QCOMPARE(cells.read(trayTitleStateProvider).traffic, (Traffic{7, 8}));

    // The running-time tick reaches none of the cells that only ask "running?".
    int proxyChanges = 0;
    auto sub =
        cells.listen<ProxyState>(proxyStateProvider, [&](const auto *, const auto &) { ++proxyChanges; });
    for (qint64 ms : {1000, 2000, 3000})
        cells.notifier(runTimeProvider)->setValue(ms);
    // The first tick turns "running" on, and the ticks at 2000 and 3000 leave it on, so three
    // writes make one change.
    QCOMPARE(proxyChanges, 1);
    QVERIFY(cells.read(isStartProvider));
}

void SelectorsTest::setupAndDnsFollowTheirSwitches() {
    ManualClockScope clock;
    RecordsScope records;
    CellContainer cells;
    int setupChanges = 0;
    auto sub = cells.listen<VM4<std::optional<QString>, QString, std::optional<Dns>, bool>>(
        needSetupProvider, [&](const auto *, const auto &) { ++setupChanges; });
    // Flips the switch instead of setting it, so each call is a real change and silence cannot
    // come from writing an equal value.
    auto editDns = [&] {
        cells.notifier(patchClashConfigProvider)->updateState([](ClashConfig c) {
            c.dns.enable = !c.dns.enable;
            return c;
        });
    };
    editDns();
    QCOMPARE(setupChanges, 0); // override off: the patch DNS does not matter
    QVERIFY(!cells.read(needSetupProvider).c);
    cells.notifier(overrideDnsProvider)->setValue(true);
    // Switching the override on brings the patch DNS into the setup input, which is one change.
    // From then on an edit of the DNS, like the next one, counts as well.
    QCOMPARE(setupChanges, 1);
    editDns();
    QCOMPARE(setupChanges, 2);
    QCOMPARE(cells.read(needSetupProvider).c, std::optional<Dns>(stateRecords().config.patchClashConfig.dns));

    // Real TUN counts only while the connection runs.
    cells.notifier(realTunEnableProvider)->setValue(true);
    // The TUN flag is set first and the run time second, which shows that the flag alone is not
    // enough.
    QCOMPARE(cells.read(autoSetSystemDnsStateProvider).a, false);
    cells.notifier(runTimeProvider)->setValue(10);
    QCOMPARE(cells.read(autoSetSystemDnsStateProvider).a, true);

    // The setup state of an unknown profile still comes: standard type, the global rules.
    Rule rule;
    rule.id = QStringLiteral("r1");
    rule.value = QStringLiteral("DOMAIN,example.com,DIRECT");
    cells.notifier(rulesProvider)->setValue({rule});
    // No profile was added, so "none" matches nothing. The result falls back to the standard type
    // with no update date, and the global rule still arrives.
    const SetupState s = cells.read(setupStateProvider(QStringLiteral("none")));
    QCOMPARE(s.overwriteType, OverwriteType::standard);
    QVERIFY(!s.profileLastUpdateDate);
    QCOMPARE(s.addedRules, std::vector<Rule>{rule});

    // Setting a configuration cell to its present value changes nothing.
    int configChanges = 0;
    auto sub2 =
        cells.listen<Config>(configStateProvider, [&](const auto *, const auto &) { ++configChanges; });
    cells.notifier(overrideDnsProvider)->setValue(true);
    // Writes back the value just taken from the record, so the two are equal and the listener must
    // not hear it.
    cells.notifier(networkSettingProvider)->setValue(stateRecords().config.networkProps);
    QCOMPARE(configChanges, 0);
    cells.notifier(overrideDnsProvider)->setValue(false);
    QCOMPARE(configChanges, 1);
    // After the one real change the derived configuration still equals the stored one field for
    // field.
    QCOMPARE(cells.read(configStateProvider), stateRecords().config);
}

void SelectorsTest::overlayOffset_data() {
    QTest::addColumn<int>("version");
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("offset");
    // The rows change one input at a time: version 10 to 11 raises the offset from 56 to 84, and
    // width 400 to 1200 brings it back to 56. The larger offset thus needs both the newer version
    // and the narrow view.
    QTest::newRow("old system, mobile") << 10 << 400.0 << 56.0;
    QTest::newRow("new system, mobile") << 11 << 400.0 << 84.0;
    QTest::newRow("new system, desktop") << 11 << 1200.0 << 56.0;
}

void SelectorsTest::overlayOffset() {
    QFETCH(int, version);
    QFETCH(double, width);
    QFETCH(double, offset);
    ManualClockScope clock;
    RecordsScope records;
    // Set in the record before the container exists, so the first build of the offset already sees
    // this version.
    stateRecords().appState.version = version;
    CellContainer cells;
    cells.notifier(viewSizeProvider)->setValue(ViewSize{width, 700});
    QCOMPARE(cells.read(overlayTopOffsetProvider), offset);
}

void SelectorsTest::colorSchemeSeed() {
    ManualClockScope clock;
    RecordsScope records;
    stateRecords().accentColor = QColor(20, 120, 200);
    CellContainer cells;
    auto theme = [&](std::optional<qint64> primary) {
        // Fixing the variant here as well means that the colour source is the one thing that
        // differs between calls.
        cells.notifier(themeSettingProvider)->update([primary](ThemeProps t) {
            t.primaryColor = primary;
            t.schemeVariant = SchemeVariant::tonalSpot;
            return t;
        });
    };
    auto hueOf = [](const QColor &c) { return hueChromaTone(c).hue; };
    // Hue is an angle, so the remainder folds the difference into -180 to 180 first: 359 and 1
    // come out 2 apart, not 358. The tolerance allows for a scheme whose hue is close to the
    // seed's but not identical.
    auto near = [](double a, double b) { return std::abs(std::remainder(a - b, 360.0)) < 12.0; };

    theme(std::nullopt); // no theme colour, no system palette: the accent colour
    const ColorScheme fromAccent = cells.read(genColorSchemeProvider(Brightness::light));
    QVERIFY(near(hueOf(fromAccent.primary), hueOf(QColor(20, 120, 200))));

    stateRecords().corePalette[Brightness::dark] = QColor(200, 30, 30);
    // The palette went straight into the record, past any notifier, so the dark scheme has to be
    // invalidated for the next read to build from it.
    cells.invalidate(genColorSchemeProvider(Brightness::dark));
    // The palette's red wins over the blue accent colour, which is still set.
    QVERIFY(near(hueOf(cells.read(genColorSchemeProvider(Brightness::dark)).primary),
                 hueOf(QColor(200, 30, 30))));

    // The top byte is the alpha and the rest is the colour compared below. The value does not fit
    // a signed 32-bit integer, which the qint64 in the theme field allows for.
    theme(0xFF2E7D32); // a theme colour wins over palette and accent
    for (Brightness b : {Brightness::light, Brightness::dark}) {
        const ColorScheme s = cells.read(genColorSchemeProvider(b));
        QVERIFY(near(hueOf(s.primary), hueOf(QColor(0x2E, 0x7D, 0x32))));
        // Text on a role stays readable: far apart in lightness.
        QVERIFY(std::abs(hueChromaTone(s.primary).tone - hueChromaTone(s.onPrimary).tone) > 35);
        // Surfaces are held to twice the gap asked of the primary role, 70 against 35.
        QVERIFY(std::abs(hueChromaTone(s.surface).tone - hueChromaTone(s.onSurface).tone) > 70);
        QCOMPARE(s.brightness, b);
    }
    // Tone runs from 0 for black to 100 for white, so a light surface lies near the top and a dark
    // one near the bottom.
    QVERIFY(hueChromaTone(cells.read(genColorSchemeProvider(Brightness::light)).surface).tone > 90);
    QVERIFY(hueChromaTone(cells.read(genColorSchemeProvider(Brightness::dark)).surface).tone < 10);
    const ColorScheme mono =
        ColorScheme::fromSeed(QColor(0x2E, 0x7D, 0x32), Brightness::light, SchemeVariant::monochrome);
    // The seed is a clear green, yet the monochrome variant must leave almost no colour in the
    // primary role.
    QVERIFY(hueChromaTone(mono.primary).chroma < 1.0);
}

void SelectorsTest::filterAndColumns_data() {
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("groups");
    QTest::addColumn<QStringList>("firstGroupNodes");
    QTest::newRow("empty text: all") << "" << QStringList{"Proxy", "Unflagged"}
                                     << QStringList{"HK 01", "JP 02"};
    // The text "p 0" is found inside "JP 02", across the space and whatever the case. "HK 01" and
    // "SG 04" do not contain it, so one node is left and the "Unflagged" group, now without a
    // match, drops out.
    QTest::newRow("any case, anywhere") << "p 0" << QStringList{"Proxy"} << QStringList{"JP 02"};
    QTest::newRow("no match anywhere") << "zz" << QStringList() << QStringList();
}

void SelectorsTest::filterAndColumns() {
    QFETCH(QString, query);
    QFETCH(QStringList, groups);
    QFETCH(QStringList, firstGroupNodes);
    ManualClockScope clock;
    RecordsScope records;
    CellContainer cells;
    // Global mode is needed because rule mode would drop "Unflagged" before the filter ever saw
    // it.
    setMode(cells, Mode::global);
    auto all = sampleGroups();
    // The end of the range is not included, so this removes entries 1 and 2, "Hidden" and
    // "GLOBAL".
    all.erase(all.begin() + 1, all.begin() + 3); // Proxy and Unflagged
    cells.notifier(groupsProvider)->setValue(all);
    cells.notifier(queryProvider(QueryTag::proxies))->setValue(query);
    const ProxiesTabState tab = cells.read(proxiesTabStateProvider);
    QCOMPARE(names(tab.groups), groups);
    // The row without a match leaves no groups, and front on an empty vector is undefined.
    if (!groups.isEmpty()) {
        QStringList nodes;
        for (const auto &p : tab.groups.front().all)
            nodes << p.name;
        QCOMPARE(nodes, firstGroupNodes);
    }
    QCOMPARE(cells.read(proxiesTabControllerStateProvider).a, groups);
    // An empty query must give back the unfiltered state, members included, and not merely the
    // same group names.
    if (query.isEmpty())
        QCOMPARE(cells.read(filterGroupsStateProvider(query)), cells.read(currentGroupsStateProvider));
}

void SelectorsTest::columnsForWidth_data() {
    QTest::addColumn<double>("width");
    QTest::addColumn<ProxiesLayout>("layout");
    QTest::addColumn<qint64>("columns");
    const double inf = std::numeric_limits<double>::infinity();
    // The rows agree with the width divided by 250 and rounded up, at least 2, then one fewer for
    // loose and one more for tight. 1000 gives 4, 3 and 5, while 1001 standard already gives 5.
    QTest::newRow("1000 standard") << 1000.0 << ProxiesLayout::standard << qint64(4);
    QTest::newRow("1000 loose") << 1000.0 << ProxiesLayout::loose << qint64(3);
    QTest::newRow("1000 tight") << 1000.0 << ProxiesLayout::tight << qint64(5);
    QTest::newRow("1001 standard") << 1001.0 << ProxiesLayout::standard << qint64(5);
    QTest::newRow("500 standard") << 500.0 << ProxiesLayout::standard << qint64(2);
    // The lower limit of 2 applies before the layout does, so loose takes it down to 1, and a
    // negative width with tight comes to 3.
    QTest::newRow("0 loose") << 0.0 << ProxiesLayout::loose << qint64(1);
    // NaN and infinity cannot be turned into an integer count, so they get the lower limit of 2.
    // The huge width is finite and is held at 1000 columns.
    QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN() << ProxiesLayout::standard << qint64(2);
    QTest::newRow("infinite") << inf << ProxiesLayout::standard << qint64(2);
    QTest::newRow("negative") << -300.0 << ProxiesLayout::tight << qint64(3);
    QTest::newRow("huge") << 1e300 << ProxiesLayout::standard << qint64(1000);
}

void SelectorsTest::columnsForWidth() {
    QFETCH(double, width);
    QFETCH(ProxiesLayout, layout);
    QFETCH(qint64, columns);
    ManualClockScope clock;
    RecordsScope records;
    CellContainer cells;
    // Changes the layout in a copy of the stored style, so the other style settings keep their
    // defaults.
    cells.notifier(proxiesStyleSettingProvider)->update([layout](ProxiesStyle s) {
        s.layout = layout;
        return s;
    });
    cells.notifier(viewSizeProvider)->setValue(ViewSize{width, 600});
    QCOMPARE(cells.read(getProxiesColumnsProvider), columns);
}

void SelectorsTest::selectionsAndDelays() {
    ManualClockScope clock;
    RecordsScope records;
    CellContainer cells;
    const QString appUrl = stateRecords().config.appSetting.testUrl;
    QCOMPARE(cells.read(getRealTestUrlProvider(std::nullopt)), appUrl);
    // An empty URL is treated like an absent one: both fall back to the application's test URL,
    // and a given one is returned as it is.
    QCOMPARE(cells.read(getRealTestUrlProvider(QString())), appUrl);
    QCOMPARE(cells.read(getRealTestUrlProvider(QStringLiteral("http://t.example/x"))),
             QStringLiteral("http://t.example/x"));

    // Outer → Auto (URLTest, live choice SG 04, own test URL) → SG 04.
    auto autoGroup =
        group(QStringLiteral("Auto"), {node(QStringLiteral("SG 04")), node(QStringLiteral("HK 01"))}, false,
              GroupType::URLTest, QStringLiteral("SG 04"));
    autoGroup.testUrl = QStringLiteral("http://auto.example/t");
    auto outer =
        group(QStringLiteral("Outer"), {node(QStringLiteral("Auto")), node(QStringLiteral("HK 01"))});
    // Two groups that select each other.
    auto loopA = group(QStringLiteral("LoopA"), {node(QStringLiteral("LoopB"))});
    // Following the choices from either of these leads back to the start, so the lookup has to
    // stop by itself.
    auto loopB = group(QStringLiteral("LoopB"), {node(QStringLiteral("LoopA"))});
    cells.notifier(groupsProvider)->setValue(std::vector<Group>{outer, autoGroup, loopA, loopB});
    Profile p;
    p.id = QStringLiteral("p1");
    // The stored choices carry "Outer" to "Auto" and close the circle between the two loop groups.
    p.selectedMap = {{QStringLiteral("Outer"), QStringLiteral("Auto")},
                     {QStringLiteral("Auto"), QStringLiteral("HK 01")},
                     {QStringLiteral("LoopA"), QStringLiteral("LoopB")},
                     {QStringLiteral("LoopB"), QStringLiteral("LoopA")}};
    cells.notifier(profilesProvider)->setValue({p});
    cells.notifier(currentProfileIdProvider)->setValue(QStringLiteral("p1"));

    const SelectedProxyState resolved = cells.read(realSelectedProxyStateProvider(QStringLiteral("Outer")));
    QCOMPARE(resolved.proxyName, QStringLiteral("SG 04")); // the URLTest group's live choice
    QVERIFY(resolved.group);
    QCOMPARE(resolved.testUrl, std::optional<QString>(QStringLiteral("http://auto.example/t")));
    // An empty name is answered with the default state, not with an error.
    QCOMPARE(cells.read(realSelectedProxyStateProvider(QString())), SelectedProxyState());
    QVERIFY(cells.read(realSelectedProxyStateProvider(QStringLiteral("LoopA"))).group); // ends

    QCOMPARE(cells.read(getSelectedProxyNameProvider(QStringLiteral("Auto"))),
             std::optional<QString>(QStringLiteral("SG 04")));
    QCOMPARE(cells.read(getSelectedProxyNameProvider(QStringLiteral("Outer"))),
             std::optional<QString>(QStringLiteral("Auto")));
    // A group that is not in the list has no selected name, so the optional stays unset.
    QVERIFY(!cells.read(getSelectedProxyNameProvider(QStringLiteral("Missing"))));
    // Asks for the stored choice of the same group, "HK 01", where the selected name above was the
    // live "SG 04".
    QCOMPARE(cells.read(getProxyNameProvider(QStringLiteral("Auto"))),
             std::optional<QString>(QStringLiteral("HK 01")));

    // The key brings no test URL of its own, so the delay is looked up under what "Outer" resolves
    // to: "SG 04" with the URL of "Auto".
    const DelayKey outerKey{QStringLiteral("Outer"), std::nullopt};
    std::vector<std::optional<int>> heard;
    auto sub = cells.listen<std::optional<int>>(getDelayProvider(outerKey),
                                                [&](const auto *, const auto &d) { heard.push_back(d); });
    QVERIFY(!cells.read(getDelayProvider(outerKey)));
    cells.notifier(delayDataSourceProvider)
        ->setDelay(Delay{QStringLiteral("SG 04"), appUrl, 300}); // other URL
    cells.notifier(delayDataSourceProvider)
        ->setDelay(Delay{QStringLiteral("HK 01"), QStringLiteral("http://auto.example/t"), 50});
    // Each of the two delays misses by one part, the first by its URL and the second by its name,
    // so the listener has heard nothing.
    QVERIFY(heard.empty());
    cells.notifier(delayDataSourceProvider)
        ->setDelay(Delay{QStringLiteral("SG 04"), QStringLiteral("http://auto.example/t"), 90});
    // Name and URL both match now, so the delay of 90 is the single value heard.
    QCOMPARE(heard, (std::vector<std::optional<int>>{90}));
    QVERIFY(!cells.read(getDelayProvider(DelayKey{QStringLiteral("JP 02"), std::nullopt})));
}

void SelectorsTest::managerInputs() {
    ManualClockScope clock;
    RecordsScope records;
    // Stored before the container is built; this route must not turn up in the parameters read
    // below.
    stateRecords().config.patchClashConfig.tun.routeAddress = {QStringLiteral("10.0.0.0/8")};
    CellContainer cells;
    // The core gets its own TUN device with automatic routes, whatever was stored.
    const UpdateParams params = cells.read(updateParamsProvider);
    QCOMPARE(params.tun.device, QStringLiteral("Tessara"));
    QVERIFY(params.tun.autoRoute);
    QVERIFY(params.tun.routeAddress.isEmpty());
    // The port passes through unchanged, so the override is limited to the TUN settings.
    QCOMPARE(params.mixedPort, stateRecords().config.patchClashConfig.mixedPort);

    int ipChecks = 0;
    auto sub =
        cells.listen<VM2<qint64, bool>>(checkIpProvider, [&](const auto *, const auto &) { ++ipChecks; });
    QVERIFY(cells.read(checkIpProvider).b); // the default dashboard has the detection card
    cells.notifier(viewSizeProvider)->setValue(ViewSize{900, 500}); // moves the dashboard's width only
    QCOMPARE(cells.read(dashboardStateProvider).contentWidth, 900.0);
    // The width is used by the dashboard state, but it must not set off another IP check.
    QCOMPARE(ipChecks, 0);
    cells.notifier(appSettingProvider)->updateState([](AppSettingProps a) {
        // Replaces the whole list, so the detection card is gone from the dashboard, which is the
        // first of the two changes counted below.
        a.dashboardWidgets = {DashboardWidget::networkSpeed};
        return a;
    });
    cells.notifier(checkIpNumProvider)->add();
    // One change came from the dashboard's new widgets and one from raising the check number.
    QCOMPARE(ipChecks, 2);
    QCOMPARE(cells.read(checkIpProvider), (VM2<qint64, bool>{1, false}));

    QVERIFY(!cells.read(needUpdateGroupsProvider).a);
    cells.notifier(currentPageLabelProvider)->setValue(PageLabel::proxies);
    cells.notifier(sortNumProvider)->add();
    // Read once after both writes, so the result has to reflect the new page and the sort number
    // raised from 0 to 1 together.
    const auto groupsInput = cells.read(needUpdateGroupsProvider);
    QVERIFY(groupsInput.a);
    QCOMPARE(groupsInput.b, qint64(1));
}
