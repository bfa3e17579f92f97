/*
 * Writes to the runtime and config cells through their notifiers and compares what lands in the
 * shared records behind stateRecords(), counting notifications where a write should stay silent.
 * The tests set up a manual clock, then the records, then the container, so the container is torn
 * down first, while the other two still exist. Time moves only when a test advances the clock,
 * which makes delayed work exact to the millisecond. Functions ending in _data supply the rows
 * that the test of the same name fetches column by column.
 */
#include "providers_tests.h"
#include "test_cells.h"

#include "common/log_sanitizer.h"
#include "providers/config_cells.h"
#include "providers/runtime_cells.h"
#include "support/manual_clock.h"

#include <QTest>

#include <cmath>
#include <limits>

using namespace mv;
using namespace mv::test;

namespace {

// An empty optional gives a profile without a label, which the label tests treat differently from
// a label that clashes.
Profile profile(const QString &id, std::optional<QString> label) {
    Profile p;
    p.id = id;
    p.label = std::move(label);
    return p;
}

} // namespace

void StateCellsTest::boundedListsKeepCapacityAndSanitise_data() {
    QTest::addColumn<int>("capacity");
    QTest::newRow("start-up list") << 1000;
    QTest::newRow("after a profile change") << 500;
}

// Fills a log list one line past its capacity, then checks what is stored for a line holding an
// address, and last the traffic samples.
void StateCellsTest::boundedListsKeepCapacityAndSanitise() {
    QFETCH(int, capacity);
    ManualClockScope clock;
    RecordsScope records;
    CellContainer cells;
    // Installing the list here gives it the row's capacity. It happens before listen(), so this
    // change is not part of the heard count.
    cells.notifier(logsProvider)->setValue(FixedList<Log>(std::size_t(capacity)));
    int heard = 0;
    auto sub = cells.listen<FixedList<Log>>(logsProvider, [&](const auto *, const auto &) { ++heard; });
    for (int i = 0; i <= capacity; ++i) {
        Log line;
        line.logLevel = LogLevel::error;
        line.payload = QStringLiteral("line %1").arg(i);
        cells.notifier(logsProvider)->addLog(line);
    }
    // A reference into the record, not a copy, so it also reflects the line added further down.
    const auto &logs = stateRecords().appState.logs;
    QCOMPARE(int(logs.size()), capacity);
    QCOMPARE(logs[0].payload, QStringLiteral("line 1"));
    QCOMPARE(heard, capacity + 1); // every add is a new list

    Log secret;
    secret.logLevel = LogLevel::warning;
    secret.payload = QStringLiteral("login alice@example.com failed");
    secret.dateTime = QStringLiteral("2026-01-01 10:00:00");
    cells.notifier(logsProvider)->addLog(secret);
    // The list is full, so the new line pushes out the oldest and sits at the last index, with the
    // size unchanged.
    const Log &stored = stateRecords().appState.logs[logs.size() - 1];
    QVERIFY(!stored.payload.contains(QStringLiteral("alice@example.com")));
    // Comparing with the sanitizer's own output keeps this independent of how the masked text
    // looks; the check above proves separately that the address is gone.
    QCOMPARE(stored.payload, LogSanitizer::sanitizeText(secret.payload));
    // Only the payload is rewritten; level and time are stored as given.
    QCOMPARE(stored.logLevel, LogLevel::warning);
    QCOMPARE(stored.dateTime, secret.dateTime);

    // Traffic samples: capacity 30, cleared keeps the capacity.
    for (int i = 0; i < 31; ++i)
        cells.notifier(trafficsProvider)->addTraffic(Traffic{i, i});
    // Samples 0 to 30 make 31, so sample 0 is dropped and the first one left has up equal to 1.
    QCOMPARE(stateRecords().appState.traffics.size(), std::size_t(30));
    QCOMPARE(stateRecords().appState.traffics[0].up, qint64(1));
    cells.notifier(trafficsProvider)->clear();
    QVERIFY(stateRecords().appState.traffics.isEmpty());
    QCOMPARE(stateRecords().appState.traffics.capacity(), std::size_t(30));
}

// Writes that would leave the stored value as it is must not notify, and a provider update must
// touch only the entry it names.
void StateCellsTest::delaysAndProvidersChangeOnlyWhatDiffers() {
    ManualClockScope clock;
    RecordsScope records;
    CellContainer cells;
    int heard = 0;
    auto sub = cells.listen<DelayData>(delayDataSourceProvider, [&](const auto *, const auto &) { ++heard; });
    auto setDelay = [&](const char *url, const char *name, std::optional<int> value) {
        cells.notifier(delayDataSourceProvider)
            ->setDelay(Delay{QString::fromLatin1(name), QString::fromLatin1(url), value});
    };
    setDelay("u1", "a", std::nullopt); // none stored for an unknown node: nothing
    QCOMPARE(heard, 0);
    setDelay("u1", "a", 120);
    // A negative delay is stored like any other value, distinct from having no entry.
    setDelay("u1", "b", -1);
    setDelay("u1", "a", 120); // same value: nothing
    setDelay("u2", "a", 80);
    // Five calls, three changes: u1/a becomes 120, u1/b becomes -1 and u2/a becomes 80.
    QCOMPARE(heard, 3);
    const DelayMap map = stateRecords().appState.delayMap.toMap();
    QCOMPARE(map.at(QStringLiteral("u1")).at(QStringLiteral("a")), std::optional<int>(120));
    QCOMPARE(map.at(QStringLiteral("u1")).at(QStringLiteral("b")), std::optional<int>(-1));
    // Delays are keyed by URL first and by name second, so node "a" under u2 is separate from "a"
    // under u1.
    QCOMPARE(map.at(QStringLiteral("u2")).size(), std::size_t(1));

    ExternalProvider first, second;
    first.name = QStringLiteral("geo");
    second.name = QStringLiteral("ads");
    cells.notifier(providersProvider)->setValue({first, second});
    ExternalProvider updated = second;
    updated.count = 42;
    ExternalProvider unknown;
    unknown.name = QStringLiteral("other");
    // An update for a name not in the list is ignored rather than appended, and so is an empty
    // optional.
    cells.notifier(providersProvider)->setProvider(unknown);
    cells.notifier(providersProvider)->setProvider(std::nullopt);
    QCOMPARE(stateRecords().appState.providers, (std::vector<ExternalProvider>{first, second}));
    cells.notifier(providersProvider)->setProvider(updated);
    // The updated entry takes the place of the one with the same name; comparing whole vectors
    // also proves that the order is kept.
    QCOMPARE(stateRecords().appState.providers, (std::vector<ExternalProvider>{first, updated}));
}

// Covers the shared delay table: a write changes it in place, listeners of the cell run at once,
// and listeners of the table get changes gathered per frame.
void StateCellsTest::delayResultsChangeOneEntryInPlace() {
    ManualClockScope clock;
    RecordsScope records;
    CellContainer cells;
    // Taken before the write, to show later that this handle and a newer one share a single table.
    const DelayData before = cells.read(delayDataSourceProvider);
    std::optional<int> seenInRecord;
    auto sub = cells.listen<DelayData>(delayDataSourceProvider, [&](const auto *, const auto &) {
        seenInRecord = stateRecords().appState.delayMap.value(QStringLiteral("u"), QStringLiteral("a"));
    });
    // A baseline count, so the check below sees only timers that the delay write itself would add.
    const int timers = clock.clock.pending();
    cells.notifier(delayDataSourceProvider)->setDelay(Delay{QStringLiteral("a"), QStringLiteral("u"), 120});
    QCOMPARE(seenInRecord, std::optional<int>(120)); // the record holds it before listeners run
    QCOMPARE(clock.clock.pending(), timers);         // no batch while nobody listens for one
    const DelayData after = cells.read(delayDataSourceProvider);
    // The two handles compare unequal although they share a table, so equality must not be read as
    // "same contents". A caller who needs values that stay put has to take a map with toMap().
    QVERIFY(!(after == before));
    QVERIFY(after.sameTable(before)); // nothing was copied: the earlier handle sees the entry
    QCOMPARE(before.value(QStringLiteral("u"), QStringLiteral("a")), std::optional<int>(120));
    QCOMPARE(after.table().size(), std::size_t(1));

    // A listener that stops listening from inside its batch, and one that stays.
    int first = 0, second = 0;
    // Declared apart from its assignment because the callback captures it by reference and closes
    // it while a batch is being delivered.
    DelayTable::Link stopping;
    stopping = after.table().onChanges([&](const DelayTable::Batch &) {
        ++first;
        stopping.close();
    });
    auto staying = after.table().onChanges([&](const DelayTable::Batch &b) { second += int(b.size()); });
    // Both writes to "b" fall into one frame, so they reach the table's listeners as one change
    // and add 1 to second, not 2.
    cells.notifier(delayDataSourceProvider)->setDelay(Delay{QStringLiteral("b"), QStringLiteral("u"), 5});
    cells.notifier(delayDataSourceProvider)->setDelay(Delay{QStringLiteral("b"), QStringLiteral("u"), 6});
    clock.clock.advance(DelayTable::kFrame);
    cells.notifier(delayDataSourceProvider)->setDelay(Delay{QStringLiteral("c"), QStringLiteral("u"), 7});
    clock.clock.advance(DelayTable::kFrame);
    // The link closed itself during the first batch, so the frame carrying "c" no longer reaches
    // it, while the other listener still gets both.
    QCOMPARE(first, 1);
    QCOMPARE(second, 2); // "b" once, then "c"
    QCOMPARE(stateRecords().appState.delayMap.toMap().at(QStringLiteral("u")).size(), std::size_t(3));
}

// The loading flag stays up for at least 1000 ms from its start, however early stop() is called.
void StateCellsTest::loadingStaysAtLeastOneSecond() {
    ManualClockScope clock;
    RecordsScope records;
    CellContainer cells;
    // The empty listener keeps the cell alive; closing it in the last part is what lets the cell
    // be discarded.
    auto sub = cells.listen<bool>(loadingProvider, [](const bool *, const bool &) {});
    auto loading = [&] { return cells.notifier(loadingProvider); };
    auto raised = [] { return stateRecords().appState.loading; };
    auto wait = [&](int ms) { clock.clock.advance(std::chrono::milliseconds(ms)); };

    // Stopped after 300 ms: lowered 700 ms later.
    loading()->start();
    wait(300);
    loading()->stop();
    // 300 + 699 = 999 ms after the start, one millisecond short of the minimum, so the flag must
    // still be up.
    wait(699);
    QVERIFY(raised());
    wait(1);
    QVERIFY(!raised());

    // Started again while the lowering waits: it is cancelled.
    loading()->start();
    wait(300);
    loading()->stop();
    wait(100);
    // This start comes at 400 ms. The first lowering was due at 1000 ms, well inside the following
    // wait, so it would show if it had survived.
    loading()->start();
    wait(2000);
    QVERIFY(raised());
    loading()->stop(); // long after the start: at once
    QVERIFY(!raised());

    // A lowering that falls due after the cell was discarded still lands.
    loading()->start();
    wait(200);
    loading()->stop();
    sub.close();
    // Runs what is already due without moving time, so the cell goes while its lowering, 800 ms
    // away, still waits.
    clock.clock.runDue();
    // Makes sure the cell really is gone; otherwise the last check would only repeat the first
    // case.
    QVERIFY(!cells.exists(loadingProvider));
    wait(800);
    // Reads the record directly, which does not bring the cell back: 200 + 800 = 1000 ms after the
    // start.
    QVERIFY(!raised());
}

void StateCellsTest::countersQueriesAndSelections() {
    ManualClockScope clock;
    RecordsScope records;
    CellContainer cells;
    // add() returns the number before the increase, while the record already holds the next one.
    QCOMPARE(cells.notifier(sortNumProvider)->add(), qint64(0));
    QCOMPARE(stateRecords().appState.sortNum, qint64(1));
    // This counter starts at 0 although the sort counter has moved, so the two do not share a
    // number.
    QCOMPARE(cells.notifier(checkIpNumProvider)->add(), qint64(0));
    QCOMPARE(cells.notifier(checkIpNumProvider)->add(), qint64(1));

    cells.notifier(queryProvider(QueryTag::proxies))->setValue(QStringLiteral("hk"));
    QCOMPARE(cells.read(queryProvider(QueryTag::proxies)), QStringLiteral("hk"));
    // Each tag has its own query, so the text set for proxies does not show up under access.
    QCOMPARE(cells.read(queryProvider(QueryTag::access)), QString());
    // Clearing a query keeps its key in the map, unlike the selection below, whose key disappears
    // once its set is empty.
    cells.notifier(queryProvider(QueryTag::proxies))->setValue(QString());
    QCOMPARE(stateRecords().appState.queryMap.count(QueryTag::proxies), std::size_t(1));

    const auto key = QStringLiteral("list");
    // The builder receives the current set by value, and the set it returns becomes the new
    // selection.
    cells.notifier(selectedItemsProvider(key))->update([](std::set<QString> s) {
        s.insert(QStringLiteral("x"));
        return s;
    });
    QCOMPARE(stateRecords().appState.selectedItemsMap.at(key), std::set<QString>{QStringLiteral("x")});
    cells.notifier(selectedItemsProvider(key))->setValue({});
    QCOMPARE(stateRecords().appState.selectedItemsMap.count(key), std::size_t(0));
    QVERIFY(cells.read(selectedItemsProvider(key)).empty());

    // A running-time write through a discarded cell still reaches the record.
    auto runTime = cells.notifier(runTimeProvider);
    // With nobody listening, this discards the cell, while runTime is still held and written
    // through on the next line.
    clock.clock.runDue();
    runTime->setValue(1500);
    QCOMPARE(stateRecords().appState.runTime, std::optional<qint64>(1500));
    // Reading again has to pick up the value from the record, since the earlier cell is gone.
    QCOMPARE(cells.read(runTimeProvider), std::optional<qint64>(1500));
}

// Both limits belong to the narrower mode: 600 is still mobile and 840 still laptop. Ordered
// comparisons with NaN are false, and that row fixes the result as desktop.
void StateCellsTest::viewModeFollowsWidth_data() {
    QTest::addColumn<double>("width");
    QTest::addColumn<ViewMode>("mode");
    QTest::newRow("600") << 600.0 << ViewMode::mobile;
    QTest::newRow("600.5") << 600.5 << ViewMode::laptop;
    QTest::newRow("840") << 840.0 << ViewMode::laptop;
    QTest::newRow("840.5") << 840.5 << ViewMode::desktop;
    QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN() << ViewMode::desktop;
}

void StateCellsTest::viewModeFollowsWidth() {
    QFETCH(double, width);
    QFETCH(ViewMode, mode);
    ManualClockScope clock;
    RecordsScope records;
    CellContainer cells;
    // The height is the same for all rows, so the width alone decides the outcome.
    cells.notifier(viewSizeProvider)->setValue(ViewSize{width, 400});
    QCOMPARE(cells.read(viewModeProvider), mode);
    QCOMPARE(cells.read(isMobileViewProvider), mode == ViewMode::mobile);
}

void StateCellsTest::profileLabelsStayUnique_data() {
    QTest::addColumn<QList<QStringList>>("stored"); // id, label ("" for none)
    QTest::addColumn<QStringList>("added");
    QTest::addColumn<QString>("expected");
    const QList<QStringList> work = {{"a", "Work"}};
    QTest::newRow("first clash") << work << QStringList{"b", "Work"} << "Work(1)";
    // The first free number wins: "Work" and "Work(1)" are both taken, which leaves "Work(2)".
    QTest::newRow("second clash") << QList<QStringList>{{"a", "Work"}, {"b", "Work(1)"}}
                                  << QStringList{"c", "Work"} << "Work(2)";
    // A label that already ends in a counter has it raised; it does not become "Work(1)(1)".
    QTest::newRow("counter moves on")
        << QList<QStringList>{{"a", "Work(1)"}} << QStringList{"b", "Work(1)"} << "Work(2)";
    // The counter is read as a number, so 99 grows to 100 and gains a digit.
    QTest::newRow("two digits") << QList<QStringList>{{"a", "Work(99)"}} << QStringList{"b", "Work(99)"}
                                << "Work(100)";
    QTest::newRow("three digits") << QList<QStringList>{{"a", "Work(100)"}} << QStringList{"b", "Work(100)"}
                                  << "Work(101)";
    QTest::newRow("only a counter") << QList<QStringList>{{"a", "(3)"}} << QStringList{"b", "(3)"} << "(4)";
    // A profile does not clash with itself, so storing it again under the same id keeps its label.
    QTest::newRow("same profile again") << work << QStringList{"a", "Work"} << "Work";
    QTest::newRow("no label, free") << work << QStringList{"b", ""} << "";
    // Without a label, the id stands in when looking for clashes. Here "b" is already another
    // profile's label, so the profile is given "b(1)".
    QTest::newRow("no label, id taken as label")
        << QList<QStringList>{{"a", "b"}} << QStringList{"b", ""} << "b(1)";
    // The reverse is no clash: a label may equal the id of another profile that has no label.
    QTest::newRow("label equal to another id")
        << QList<QStringList>{{"x", ""}} << QStringList{"b", "x"} << "x";
}

void StateCellsTest::profileLabelsStayUnique() {
    QFETCH(QList<QStringList>, stored);
    QFETCH(QStringList, added);
    QFETCH(QString, expected);
    ManualClockScope clock;
    RecordsScope records;
    CellContainer cells;
    // Turns the table's empty string into a missing label, for the stored and expected values
    // alike.
    auto label = [](const QString &l) { return l.isEmpty() ? std::nullopt : std::optional<QString>(l); };
    std::vector<Profile> list;
    for (const auto &p : stored)
        list.push_back(profile(p[0], label(p[1])));
    cells.notifier(profilesProvider)->setValue(list);
    Profile incoming = profile(added[0], label(added[1]));
    // Set on purpose, so that the check below proves setProfile() stores the profile with the flag
    // cleared.
    incoming.isUpdating = true;
    cells.notifier(profilesProvider)->setProfile(incoming);
    const auto &profiles = stateRecords().config.profiles;
    auto it =
        std::find_if(profiles.begin(), profiles.end(), [&](const Profile &p) { return p.id == added[0]; });
    QVERIFY(it != profiles.end());
    QCOMPARE(it->label, label(expected));
    QVERIFY(!it->isUpdating);
    // Replacing keeps the position and the length; a new id is appended.
    const bool replaced =
        std::any_of(stored.begin(), stored.end(), [&](const QStringList &p) { return p[0] == added[0]; });
    QCOMPARE(profiles.size(), stored.size() + (replaced ? 0 : 1));
    if (!replaced) QCOMPARE(profiles.back().id, added[0]);
}

// Config writes must change their own field and leave the rest of the record as it was.
void StateCellsTest::configWritesLandFieldByField() {
    ManualClockScope clock;
    RecordsScope records;
    // Set in the record before the container exists, so that clearing the id later is a real
    // change.
    stateRecords().config.currentProfileId = QStringLiteral("p1");
    CellContainer cells;
    NetworkProps network = stateRecords().config.networkProps;
    // Flipping the current value guarantees a difference, whatever the default is.
    network.systemProxy = !network.systemProxy;
    VpnProps vpn = stateRecords().config.vpnProps;
    vpn.enable = !vpn.enable;
    cells.notifier(networkSettingProvider)->setValue(network);
    cells.notifier(vpnSettingProvider)->setValue(vpn);
    // Checked after both writes, so a VPN write that put back an older whole config would be
    // caught here.
    QCOMPARE(stateRecords().config.networkProps, network);
    QCOMPARE(stateRecords().config.vpnProps, vpn);

    // A copy of the whole config; comparing all of it later shows that nothing but the profile id
    // changed.
    const Config before = stateRecords().config;
    cells.notifier(currentProfileIdProvider)->setValue(std::nullopt);
    QVERIFY(!stateRecords().config.currentProfileId);
    Config expected = before;
    expected.currentProfileId.reset();
    QCOMPARE(stateRecords().config, expected);

    // A failing builder changes nothing.
    QVERIFY_THROWS_EXCEPTION(
        StateError, cells.notifier(appSettingProvider)->updateState([](AppSettingProps) -> AppSettingProps {
            throw StateError("no");
        }));
    QCOMPARE(stateRecords().config, expected);
    cells.notifier(patchClashConfigProvider)->updateState([](ClashConfig c) {
        c.mixedPort = 7890;
        return c;
    });
    QCOMPARE(stateRecords().config.patchClashConfig.mixedPort, qint64(7890));
}
