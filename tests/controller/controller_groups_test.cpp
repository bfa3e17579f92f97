#include "controller_rig.h"
#include "controller_tests.h"

#include "common/record.h"
#include "controller/proxy_cache.h"
#include "platform/preferences.h"
#include "providers/config_cells.h"
#include "providers/runtime_cells.h"
#include "support/await.h"
#include "support/launch.h"
#include "support/manual_clock.h"

#include <QFile>
#include <QTest>

namespace mv::test {

using namespace std::chrono_literals;

namespace {

/// GLOBAL selecting one socks node: a list a refresh may publish and keep.
std::vector<Group> usableGroups() {
    Group global;
    global.name = QStringLiteral("GLOBAL");
    global.type = GroupType::Selector;
    global.all = {Proxy{QStringLiteral("cached-node"), QStringLiteral("Socks5"), std::nullopt},
                  Proxy{QStringLiteral("DIRECT"), QStringLiteral("Direct"), std::nullopt}};
    global.now = QStringLiteral("cached-node");
    return {global};
}

const QString kCacheKey = QStringLiteral("cached_proxies_v2:7:p1");

} // namespace

void ControllerGroupsTest::proxyCacheEntries_data() {
    QTest::addColumn<QString>("text"); // "{savedAt}" stands for the saving time
    QTest::addColumn<qint64>("age");   // ms between saving and loading
    QTest::addColumn<int>("loaded");   // groups loaded; -1: nothing, and the key is gone

    const QString groups = QString::fromStdString(toJson(usableGroups()).dump());
    const QString good =
        QStringLiteral(R"({"schemaVersion":1,"savedAt":{savedAt},"groups":)") + groups + u'}';
    QTest::newRow("fresh") << good << qint64(1000) << 1;
    QTest::newRow("exactly three days") << good << qint64(259'200'000) << 1;
    QTest::newRow("three days and a millisecond") << good << qint64(259'200'001) << -1;
    QTest::newRow("another schema") << QStringLiteral(
                                           R"({"schemaVersion":2,"savedAt":{savedAt},"groups":[]})")
                                    << qint64(0) << -1;
    QTest::newRow("no groups") << QStringLiteral(R"({"schemaVersion":1,"savedAt":{savedAt}})") << qint64(0)
                               << 0;
    QTest::newRow("not JSON") << QStringLiteral("{\"schemaVersion\":1,") << qint64(0) << -1;
    QTest::newRow("unreadable group")
        << QStringLiteral(R"({"schemaVersion":1,"savedAt":{savedAt},"groups":[{"name":5}]})") << qint64(0)
        << -1;
    QTest::newRow("savedAt of the wrong type")
        << QStringLiteral(R"({"schemaVersion":1,"savedAt":"yesterday","groups":[]})") << qint64(0) << -1;
}

void ControllerGroupsTest::proxyCacheEntries() {
    QFETCH(QString, text);
    QFETCH(qint64, age);
    QFETCH(int, loaded);
    ControllerRig rig;
    ManualClockScope time;
    PreferencesStore *store = preferences().store();
    QVERIFY(store);
    // An entry as earlier versions kept it, in the preferences store.
    const qint64 savedAt = time.clock.nowMicros() / 1000;
    store->setString(kCacheKey, QString(text).replace(QStringLiteral("{savedAt}"), QString::number(savedAt)));
    store->setString(QStringLiteral("unrelated"), QStringLiteral("kept"));
    time.clock.advance(std::chrono::milliseconds(age));
    const QString path = rig.scratch.filePath(QStringLiteral("cache/proxy_cache.json"));
    auto cache = ProxyCache::create(path, &preferences());
    const std::optional<std::vector<Group>> groups = await(cache->load(kCacheKey));
    if (loaded < 0) {
        QVERIFY(!groups);
        QVERIFY(!cache->contains(kCacheKey));
    } else {
        QVERIFY(groups);
        QCOMPARE(int(groups->size()), loaded);
        if (loaded > 0) QCOMPARE(*groups, usableGroups());
        QVERIFY(cache->contains(kCacheKey));
    }
    // Moved out of the preferences store once the file holds it; nothing else there goes.
    QVERIFY(await(cache->flush()));
    QVERIFY(!store->containsKey(kCacheKey));
    QCOMPARE(store->getString(QStringLiteral("unrelated")), std::optional<QString>(QStringLiteral("kept")));
    QCOMPARE(QFile(path).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());

    // The next start reads the file.
    auto restarted = ProxyCache::create(path, &preferences());
    QCOMPARE(await(restarted->load(kCacheKey)), groups);

    // Storing writes the entry form into the file.
    await(restarted->store(kCacheKey, usableGroups()));
    QVERIFY(await(restarted->flush()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const Json saved = Json::parse(file.readAll().toStdString());
    QCOMPARE(saved.at("schemaVersion").get<int>(), 1);
    const Json &entry = saved.at("entries").at(kCacheKey.toStdString());
    QCOMPARE(entry.at("schemaVersion").get<int>(), 1);
    QCOMPARE(entry.at("savedAt").get<qint64>(), time.clock.nowMicros() / 1000);
    QCOMPARE(await(ProxyCache::create(path, &preferences())->load(kCacheKey)),
             std::optional<std::vector<Group>>(usableGroups()));
    QCOMPARE(ProxyCache::key(std::nullopt, std::nullopt), QStringLiteral("cached_proxies_v2:guest:default"));
}

void ControllerGroupsTest::unreadableCacheFileIsSetAside_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("not JSON") << QByteArray("{\"schemaVersion\":1,\"entries\":{");
    QTest::newRow("not UTF-8") << QByteArray("\xff\xfe\x00garbage");
    QTest::newRow("another schema") << QByteArray(R"({"schemaVersion":9,"entries":{}})");
    QTest::newRow("entries not an object") << QByteArray(R"({"schemaVersion":1,"entries":[]})");
}

void ControllerGroupsTest::unreadableCacheFileIsSetAside() {
    QFETCH(QByteArray, content);
    ControllerRig rig;
    PreferencesStore *store = preferences().store();
    store->setString(QStringLiteral("unrelated"), QStringLiteral("kept"));
    const QString path = rig.scratch.filePath(QStringLiteral("proxy_cache.json"));
    QFile broken(path);
    QVERIFY(broken.open(QIODevice::WriteOnly));
    broken.write(content);
    broken.close();
    auto cache = ProxyCache::create(path, &preferences());
    QVERIFY(!await(cache->load(kCacheKey)));
    // The unreadable file is kept aside as it was, and said so in the log.
    QVERIFY(!cache->setAsidePath().isEmpty());
    QFile aside(cache->setAsidePath());
    QVERIFY(aside.open(QIODevice::ReadOnly));
    QCOMPARE(aside.readAll(), content);
    QVERIFY(!QFile::exists(path));
    QCOMPARE(store->getString(QStringLiteral("unrelated")), std::optional<QString>(QStringLiteral("kept")));
    // The cache works on: a new entry makes a new, readable file.
    await(cache->store(kCacheKey, usableGroups()));
    QVERIFY(await(cache->flush()));
    QCOMPARE(await(ProxyCache::create(path, &preferences())->load(kCacheKey)),
             std::optional<std::vector<Group>>(usableGroups()));
}

void ControllerGroupsTest::burstGuardSkipsTheSeventhCall() {
    ControllerRig rig(Json::parse(R"({"delayMs": {"getProxies": 600}})"));
    rig.useProfile();
    QVERIFY(rig.startCore());
    AppController &c = *rig.controller;
    // The refresh of the start-up ran on the real clock: the burst starts afresh.
    ManualClockScope time;
    const int before = rig.count(QStringLiteral("getProxies"));
    std::vector<Pending<bool>> calls;
    for (int i = 0; i < 7; ++i) {
        calls.push_back(launch(c.updateGroups()));
        time.clock.advance(100ms);
    }
    QVERIFY(calls[6].done());
    QVERIFY(!calls[6].get());
    QTRY_COMPARE(rig.count(QStringLiteral("getProxies")), before + 6);
    // 2.1 s after the sixth call the guard lets a call through again.
    time.clock.advance(1900ms);
    calls.push_back(launch(c.updateGroups()));
    QTRY_COMPARE(rig.count(QStringLiteral("getProxies")), before + 7);
    QTRY_VERIFY_WITH_TIMEOUT(std::all_of(calls.begin(), calls.end(), [](const auto &p) { return p.done(); }),
                             10000);
    // Only the newest refresh counts.
    for (int i = 0; i < 7; ++i)
        QVERIFY(!calls[std::size_t(i)].get());
    QVERIFY(calls.back().get());
    QCOMPARE(rig.count(QStringLiteral("getProxies")), before + 7);
    QVERIFY(!cellContainer().read(groupsProvider)->empty());
}

void ControllerGroupsTest::unusableGroupsFallBackToTheCache() {
    // GLOBAL offers only DIRECT and REJECT: nothing a user can be routed through.
    ControllerRig rig(Json::parse(R"({"answer": {"getProxies": {"code": 0, "data": {
        "GLOBAL": {"name": "GLOBAL", "type": "Selector", "all": ["DIRECT", "REJECT"], "now": "DIRECT"},
        "DIRECT": {"name": "DIRECT", "type": "Direct"}, "REJECT": {"name": "REJECT", "type": "Reject"}}}}})"));
    rig.useProfile();
    QVERIFY(rig.startCore()); // its refresh finds nothing usable and no cache
    AppController &c = *rig.controller;
    CellContainer &cells = cellContainer();
    QCOMPARE(rig.count(QStringLiteral("getProxies")), 3);
    QVERIFY(cells.read(groupsProvider)->empty());
    QVERIFY(!c.proxyCache().contains(kCacheKey));

    QVERIFY(!await(c.updateGroups(false, true)));
    QCOMPARE(rig.count(QStringLiteral("getProxies")), 6);
    QVERIFY(cells.read(groupsProvider)->empty());

    await(c.proxyCache().store(kCacheKey, usableGroups()));
    QVERIFY(!await(c.updateGroups(true, true)));
    QCOMPARE(cells.read(groupsProvider).value(), usableGroups());
    // Another account's cache is its own.
    rig.user->userInfo->userId = 8;
    cells.notifier(groupsProvider)->setValue(Snapshot<std::vector<Group>>());
    QVERIFY(!await(c.updateGroups(true, true)));
    QVERIFY(cells.read(groupsProvider)->empty());
}

void ControllerGroupsTest::profileChangeDropsTheRefresh() {
    ControllerRig rig(Json::parse(R"({"delayMs": {"getProxies": 500}})"));
    rig.useProfile();
    QVERIFY(rig.startCore());
    AppController &c = *rig.controller;
    CellContainer &cells = cellContainer();
    ProxyCache &cache = c.proxyCache();
    // The start-up refresh keeps its groups (the entry is built on a worker).
    QTRY_VERIFY(cache.contains(kCacheKey));
    // Removed behind the controller's back, the same groups are stored again.
    cache.remove(kCacheKey);
    QVERIFY(await(c.updateGroups(true, true)));
    QTRY_VERIFY(cache.contains(kCacheKey));
    QVERIFY(await(cache.flush()));
    QVERIFY(QFile::exists(ProxyCache::defaultFilePath(appPath())));
    cache.remove(kCacheKey);
    const Snapshot<std::vector<Group>> shown = cells.read(groupsProvider);
    QVERIFY(!shown->empty());
    const int before = rig.count(QStringLiteral("getProxies"));
    auto refresh = launch(c.updateGroups(true, true));
    QTRY_COMPARE(rig.count(QStringLiteral("getProxies")), before + 1);
    cells.notifier(currentProfileIdProvider)->setValue(QStringLiteral("p2"));
    QTRY_VERIFY_WITH_TIMEOUT(refresh.done(), 5000);
    QVERIFY(!refresh.get());
    QCOMPARE(cells.read(groupsProvider).operator->(), shown.operator->());
    QVERIFY(!cache.contains(kCacheKey));
}

} // namespace mv::test
