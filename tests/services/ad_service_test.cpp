/*
 * Drives the ad service and its picture cache against a fake server, a preference store and a
 * clock the tests can move. Stored text is planted before preload reads it, and fake replies are
 * scripted before the requests they answer. Results are then read from three sides: what the
 * service returns, what it stored, and what the server logged. Fetches answer early and refresh in
 * the background, so the tests wait for a condition or drain pending work before checking that
 * something did not happen.
 */
#include "service_facilities_tests.h"

#include "platform/url_opener.h"
#include "services/ad_service.h"
#include "support/diagnostic_sink.h"
#include "support/drain.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>

using namespace mv;
using namespace mv::test;
using namespace std::chrono_literals;

namespace {

const QString kListPath = QStringLiteral("/api/v1/ad/list");
const QString kSwitchesPath = QStringLiteral("/api/v1/ad/switches");

// Takes the place of the platform's opener, so a tap leaves a list to inspect instead of starting
// a browser. It reports success for whatever it is given; filtering addresses is left to the
// caller, which is what the tap tests measure.
struct RecordingOpener : UrlOpener {
    QList<QUrl> opened;
    bool open(const QUrl &url) override {
        opened << url;
        return true;
    }
};

// The client is declared before the service because the service is built from it. Members are
// destroyed in reverse order, so the service goes while its client still exists; swapping the two
// lines would break both ends.
struct AdRig {
    explicit AdRig(ApiFixture &fx)
        : client(fx.makeClient()),
          ads(*client, *fx.prefs, fx.dir->filePath(QStringLiteral("cache/ad_images"))) {
        // The picture cache downloads through a transport of its own, so it has to be given the
        // fake server's certificate configuration apart from the client's.
        ads.images().transport().setTlsConfiguration(fx.fake->trustingConfiguration());
    }
    std::unique_ptr<ApiClient> client;
    AdService ads;
};

// The marker text keeps a key that was never written apart from one that was written, such as a
// cleared list stored as "[]".
QString storedText(ApiFixture &fx, const QString &key) {
    return fx.prefs->store()->getString(key).value_or(QStringLiteral("<absent>"));
}

// Matches part of the title or of the content, so a test need not know which of the two carries
// the message. The sink has to exist before the step under test.
bool adLogged(const DiagnosticSink &sink, const QString &title) {
    for (const auto &e : sink.events)
        if (e.title.contains(title) || e.content.contains(title)) return true;
    return false;
}

// Wraps the switches in the reply envelope: code 20000 marks success, and the service reads what
// stands under "data".
Json switchesReply(const Json &data) {
    return Json{{"path", kSwitchesPath.toStdString()},
                {"body", {{"code", 20000}, {"msg", "ok"}, {"data", data}}}};
}

} // namespace

// One server process serves the whole suite. When this check fails, Qt Test runs none of the test
// functions.
void AdServiceTest::initTestCase() {
    QString error;
    QVERIFY2(m_fx.startFake(&error), qPrintable(error));
}

// Qt Test calls this before each data row as well as before each plain test, so rows do not share
// a fixture state.
void AdServiceTest::init() {
    m_fx.setUp();
}

void AdServiceTest::cleanup() {
    m_fx.tearDown();
}

// The values are raw JSON, so quotes matter: "0" in quotes is text, without them a number. Zero
// and false switch off in either form and in capitals too; anything else here, even "no", null or
// a list, leaves the switch on.
void AdServiceTest::switchValues_data() {
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("on");
    QTest::newRow("text 0") << QByteArray(R"("0")") << false;
    QTest::newRow("number 0") << QByteArray("0") << false;
    QTest::newRow("text FALSE") << QByteArray(R"("FALSE")") << false;
    QTest::newRow("false") << QByteArray("false") << false;
    QTest::newRow("text no") << QByteArray(R"("no")") << true;
    QTest::newRow("text 1") << QByteArray(R"("1")") << true;
    QTest::newRow("text yes") << QByteArray(R"("yes")") << true;
    QTest::newRow("number 2") << QByteArray("2") << true;
    QTest::newRow("null") << QByteArray("null") << true;
    QTest::newRow("list") << QByteArray("[0]") << true;
}

void AdServiceTest::switchValues() {
    QFETCH(QByteArray, value);
    QFETCH(bool, on);
    Json data = Json::object();
    // Parsing the row's text keeps its JSON type, which a conversion through QString would lose.
    // The other three keys are left out on purpose for the checks on defaults below.
    data["popup_enabled"] = Json::parse(value.toStdString());
    const auto switches = fromJson<AdSwitches>(data);
    QCOMPARE(switches.popupEnabled, on);
    // Ad type 2 is governed by the popup switch, so both ways of asking must agree.
    QCOMPARE(switches.isTypeEnabled(2), on);
    QVERIFY(switches.splashEnabled && switches.bannerEnabled && switches.iconEnabled); // missing keys are on
    // Type 7 stays on in the rows that switch popups off, so the popup value does not reach it.
    QVERIFY(switches.isTypeEnabled(7));
}

// Numbers and names must have their exact JSON type or decoding fails, while null counts as
// missing. The target is more lenient: an object is kept as compact JSON text, and a number gives
// an empty target instead of a failure.
void AdServiceTest::adItemReadsStrictly_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("decodes");
    QTest::addColumn<QString>("target");
    QTest::newRow("empty object: defaults") << QByteArray("{}") << true << QString();
    QTest::newRow("object target") << QByteArray(R"({"target":{"page":"invite"}})") << true
                                   << QStringLiteral(R"({"page":"invite"})");
    QTest::newRow("number target") << QByteArray(R"({"target":5})") << true << QString();
    QTest::newRow("null ad_id") << QByteArray(R"({"ad_id":null,"target":"x"})") << true
                                << QStringLiteral("x");
    QTest::newRow("ad_id as text") << QByteArray(R"({"ad_id":"1"})") << false << QString();
    QTest::newRow("ad_type with a fraction") << QByteArray(R"({"ad_type":1.5})") << false << QString();
    QTest::newRow("route_type as bool") << QByteArray(R"({"route_type":true})") << false << QString();
    QTest::newRow("ad_name as number") << QByteArray(R"({"ad_name":3})") << false << QString();
}

void AdServiceTest::adItemReadsStrictly() {
    QFETCH(QByteArray, json);
    QFETCH(bool, decodes);
    QFETCH(QString, target);
    // Both outcomes share one body. For {"ad_type":1.5} the decoder throws and the handler expects
    // decodes to be false; if it did not throw, the first check after it would fail the row.
    try {
        const auto item = fromJsonText<AdItem>(json.toStdString());
        QVERIFY(decodes);
        QCOMPARE(item.target, target);
        // The rows that decode either leave out ad_id or set it to null, so the default 0 is right
        // for them all.
        QCOMPARE(item.adId, qint64(0));
        // Written back, every key is there in the table's order.
        const Json written = toJson(item);
        QCOMPARE(written.size(), std::size_t(14));
        QCOMPARE(QString::fromStdString(written.begin().key()), QStringLiteral("ad_id"));
    } catch (const DecodeError &) {
        QVERIFY(!decodes);
    }
}

// The steps build on one another: a first fetch fills memory, store and picture folder, a second
// is answered from memory while the server withdraws the ad, and a third group shows that a failed
// refresh changes nothing.
void AdServiceTest::listIsFetchedCachedAndPictured() {
    AdRig rig(m_fx);
    const auto items = await(rig.ads.fetchAds(1));
    QCOMPARE(items.size(), std::size_t(1));
    QCOMPARE(items[0].adName, QStringLiteral("新年特惠"));
    QVERIFY(items[0].fileUrl.endsWith(QStringLiteral("/static/ad-1.png")));
    // The log holds query values as text, hence "1" for type 1. No position was passed, so HOME is
    // the service's default.
    const Json sent = m_fx.logged(kListPath).at(0).at("query_items");
    QCOMPARE(sent.at("position_key").get<std::string>(), std::string("HOME"));
    QCOMPARE(sent.at("ad_type").get<std::string>(), std::string("1"));
    // The key is made of position and type, here HOME and 1. The stored text must equal the
    // compact dump exactly, so a change in key order or spacing would show up here.
    QCOMPARE(storedText(m_fx, QStringLiteral("ad_cache_HOME_1")),
             QString::fromStdString(adItemsToJson(items).dump()));

    // The picture lands under a hashed name, never under the address's own file name.
    QVERIFY(QTest::qWaitFor([&] { return !rig.ads.cachedImagePath(items[0]).isEmpty(); }, 10000));
    const QString picture = rig.ads.cachedImagePath(items[0]);
    // The name is 64 hexadecimal digits plus a fixed ending, so nothing from the address, not even
    // its .png, reaches the file system.
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{64}\\.img$"))
                .match(QFileInfo(picture).fileName())
                .hasMatch());
    QCOMPARE(QFileInfo(picture).size(),
             qint64(QByteArray::fromBase64("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAA"
                                           "AYAAjCB0C8AAAAASUVORK5CYII=")
                        .size()));

    // From memory at once; the background result reaches the callback, also when the ad was withdrawn.
    QVERIFY(m_fx.fake->addScenario(
                Json{{"path", kListPath.toStdString()},
                     {"body", {{"code", 20000}, {"msg", "ok"}, {"data", {{"list", Json::array()}}}}}}) > 0);
    // An optional tells "not called yet" from "called with an empty list", and the empty list is
    // the very result expected here.
    std::optional<std::vector<AdItem>> later;
    const auto cached = await(rig.ads.fetchAds(1, [&](const std::vector<AdItem> &l) { later = l; }));
    // The server already answers with an empty list, so getting the old items back proves that
    // they came from memory.
    QCOMPARE(cached, items);
    QVERIFY(QTest::qWaitFor([&] { return later.has_value(); }, 10000));
    QVERIFY(later->empty());
    // An empty reply is a valid result, not a failure: it replaces the list in memory and is
    // stored as "[]" instead of removing the key.
    QVERIFY(rig.ads.getCached().empty());
    QCOMPARE(storedText(m_fx, QStringLiteral("ad_cache_HOME_1")), QStringLiteral("[]"));

    // A failed list request keeps what is cached.
    m_fx.fake->clearScenarios();
    // Memory was just emptied, so this fetch has to go to the server, and it fills the cache again
    // for the failure case.
    QVERIFY(await(rig.ads.fetchHomeAd()).has_value());
    QVERIFY(m_fx.fake->addScenario(Json{{"path", kListPath.toStdString()}, {"status", 500}}) > 0);
    bool called = false;
    DiagnosticSink failures;
    // The caller still gets the cached items; the scripted 500 only hits the refresh that runs
    // behind this call.
    QCOMPARE(await(rig.ads.fetchAds(1, [&](const std::vector<AdItem> &) { called = true; })), items);
    // Four list requests by now: the first fetch, its background refresh with the empty list, the
    // home ad, and the refresh that fails.
    QVERIFY(QTest::qWaitFor([&] { return m_fx.logged(kListPath).size() == 4; }, 10000));
    // The background refresh ends by logging its failed request.
    QVERIFY(QTest::qWaitFor([&] { return adLogged(failures, QStringLiteral("[AdService] 网络请求失败")); },
                            10000));
    // Lets queued callbacks run first; without this, the flag could be false merely because it was
    // read too early.
    drainPendingWork();
    QVERIFY(!called);
    QCOMPARE(rig.ads.getCached(), items);
}

void AdServiceTest::switchedOffTypeClearsItsCache() {
    m_fx.prefs->store()->setString(QStringLiteral("ad_cache_HOME_2"),
                                   QStringLiteral(R"([{"ad_id":9,"ad_type":2}])"));
    // Mixed forms of off in one reply: "0", "FALSE" and 0 must all decode to false, giving true,
    // false, false, false in the stored switches below.
    QVERIFY(m_fx.fake->addScenario(switchesReply({{"splash_enabled", true},
                                                  {"popup_enabled", "0"},
                                                  {"banner_enabled", "FALSE"},
                                                  {"icon_enabled", 0}})) > 0);
    AdRig rig(m_fx);
    // Loads the planted type 2 list before the fetch, so the emptiness checked afterwards comes
    // from the switch and not from a cache that was never filled.
    awaitVoid(rig.ads.preload());
    QVERIFY(rig.ads.isPreloaded());
    std::optional<std::vector<AdItem>> told;
    // The callback is told as well, and by the time the await returns, so no extra waiting is
    // needed before reading it.
    QVERIFY(await(rig.ads.fetchAds(2, [&](const std::vector<AdItem> &l) { told = l; })).empty());
    QVERIFY(told && told->empty());
    // The switches are asked for first, and a type found off ends the fetch before its list
    // request is sent.
    QCOMPARE(m_fx.logged(kListPath).size(), std::size_t(0));
    QCOMPARE(storedText(m_fx, QStringLiteral("ad_cache_HOME_2")), QStringLiteral("[]"));
    // Decoded before comparing, so the check depends on the values and not on how the text is laid
    // out.
    const auto stored = fromJsonText<AdSwitches>(storedText(m_fx, AdService::kSwitchesKey).toStdString());
    QCOMPARE(stored, (AdSwitches{true, false, false, false}));
    QVERIFY(await(rig.ads.fetchPopupAds()).empty());
    // One switches request per list request.
    QCOMPARE(m_fx.logged(kSwitchesPath).size(), std::size_t(2));
}

void AdServiceTest::slowSwitchesKeepThePreviousOnes() {
    m_fx.prefs->store()->setString(AdService::kSwitchesKey, QStringLiteral(R"({"icon_enabled":false})"));
    // The server keeps this request open until it is released, so only the service's own time-out
    // can end the wait.
    QVERIFY(m_fx.fake->addScenario(Json{{"path", kSwitchesPath.toStdString()}, {"hold", true}}) > 0);
    AdRig rig(m_fx);
    awaitVoid(rig.ads.preload());
    DiagnosticSink sink;
    // The fetch asks for the switches first, and the direct refresh started next joins that same
    // request. That is why one held request is expected although two calls wait.
    auto first = start(rig.ads.fetchAds(1));
    auto joined = start(rig.ads.refreshSwitches());
    QVERIFY(QTest::qWaitFor([&] { return m_fx.fake->held().size() == 1; }, 10000));
    // Stops one millisecond short of the limit to pin it exactly: both calls must still be
    // waiting, with a timer due in the last millisecond.
    m_fx.clock->clock.advance(AdService::kSwitchesTimeout - 1ms);
    drainPendingWork();
    QVERIFY(!first->done && !joined->done);
    QVERIFY(m_fx.clock->clock.hasTimerDueIn(1ms));
    m_fx.clock->clock.advance(1ms);
    // The 10000 here is real time, a bound for the test itself; the service's time-out has already
    // passed on the test clock.
    QVERIFY(finish(10000, first, joined));
    QCOMPARE(first->value->size(), std::size_t(1)); // the list request still ran
    QCOMPARE(m_fx.logged(kSwitchesPath).size(), std::size_t(1));
    QVERIFY(!rig.ads.switches().iconEnabled); // the stored switches stay in force
    QCOMPARE(*joined->value, rig.ads.switches());
    QVERIFY(adLogged(sink, QStringLiteral("[AdService] 广告开关请求超时")));
    m_fx.fake->release();
}

void AdServiceTest::cancelledRequestsAreNoFailures() {
    // The sign-in session ends (a guest session opens at start, a sign-in
    // replaces it) while the switches and a list are asked for: the client
    // cancels both itself, which is no failure to report.
    m_fx.prefs->store()->setString(AdService::kSwitchesKey, QStringLiteral(R"({"icon_enabled":false})"));
    QVERIFY(m_fx.fake->addScenario(Json{{"path", kSwitchesPath.toStdString()}, {"hold", true}}) > 0);
    QVERIFY(m_fx.fake->addScenario(Json{{"path", kListPath.toStdString()}, {"hold", true}}) > 0);
    AdRig rig(m_fx);
    awaitVoid(rig.ads.preload());
    DiagnosticSink sink;
    // Started before the fetch, which then waits on the same switches request, so a single request
    // is held although the list is scripted to be held too.
    auto switches = start(rig.ads.refreshSwitches());
    auto list = start(rig.ads.fetchAds(2));
    QVERIFY(QTest::qWaitFor([&] { return m_fx.fake->held().size() == 1; }, 10000));
    // Ends the switches request only. The fetch then goes on with the switches it has and sends
    // its list request, which the next wait looks for.
    rig.client->invalidateAuthSession();
    QVERIFY(finish(10000, switches));
    QVERIFY(!rig.ads.switches().iconEnabled); // the stored switches stay in force
    QVERIFY2(!adLogged(sink, QStringLiteral("[AdService] 广告开关请求失败")), "a cancellation was reported");
    // Searches for the list path instead of counting, since the cancelled switches request may
    // still be among those held. Matching the start of the text allows for a query after the path.
    QVERIFY(QTest::qWaitFor(
        [&] {
            const QStringList held = m_fx.fake->held();
            return std::any_of(held.begin(), held.end(),
                               [](const QString &p) { return p.startsWith(kListPath); });
        },
        10000));
    // The second cancellation hits the list request. Nothing is cached for type 2, so the fetch
    // ends with an empty list instead of an error.
    rig.client->invalidateAuthSession();
    QVERIFY(finish(10000, list));
    QVERIFY(list->value->empty());
    QVERIFY2(!adLogged(sink, QStringLiteral("[AdService] 网络请求失败")), "a cancellation was reported");
    QVERIFY(sink.events.empty());
    m_fx.fake->release();
}

void AdServiceTest::preloadReadsTheStoredLists() {
    auto *prefs = m_fx.prefs->store();
    prefs->setString(AdService::kSwitchesKey, QStringLiteral(R"({"splash_enabled":true})"));
    prefs->setString(QStringLiteral("ad_cache_HOME_1"),
                     QStringLiteral(R"([{"ad_id":4,"file_url":"https://x.test/a.png"}])"));
    prefs->setString(QStringLiteral("ad_cache_HOME_3"), QString());
    AdRig rig(m_fx);
    awaitVoid(rig.ads.preload());
    QVERIFY(rig.ads.isPreloaded());
    QCOMPARE(rig.ads.getCached().size(), std::size_t(1));
    QCOMPARE(rig.ads.getCached()[0].adId, qint64(4));
    // Changes the store behind the service's back: if the second preload read it again, the count
    // below would drop from 1 to 0.
    prefs->setString(QStringLiteral("ad_cache_HOME_1"), QStringLiteral("[]"));
    awaitVoid(rig.ads.preload()); // once only
    QCOMPARE(rig.ads.getCached().size(), std::size_t(1));

    // An ad_id given as text fails to decode, and one such list is enough to leave the preload
    // undone. A new rig is needed because the first is already preloaded.
    prefs->setString(QStringLiteral("ad_cache_HOME_4"), QStringLiteral(R"([{"ad_id":"4"}])"));
    AdRig broken(m_fx);
    DiagnosticSink sink;
    awaitVoid(broken.ads.preload());
    QVERIFY(!broken.ads.isPreloaded()); // a later call tries again
    QVERIFY(adLogged(sink, QStringLiteral("[AdService] 预加载失败")));
    // Counts over both rigs: preloading reads the store and sends no request, even when it fails.
    QCOMPARE(m_fx.fake->requests().size(), std::size_t(0));
}

void AdServiceTest::pictureCacheIsBounded() {
    const qint64 png = 68;
    const QString folder = m_fx.dir->filePath(QStringLiteral("pictures"));
    // The total allows two and a half pictures: 2 * 68 + 34 = 170 bytes. Two take 136 and fit, a
    // third makes 204 and forces one out. The last argument is the limit for a single file.
    AdImageCache cache(folder, 2 * png + png / 2, 1024);
    cache.transport().setTlsConfiguration(m_fx.fake->trustingConfiguration());
    const auto url = [&](int n) { return m_fx.fake->baseUrl() + QStringLiteral("/static/ad-%1.png").arg(n); };
    QDateTime stamp = QDateTime::currentDateTimeUtc().addSecs(-100);
    for (int n = 1; n <= 3; ++n) {
        const QString path = await(cache.download(url(n)));
        QCOMPARE(QFileInfo(path).fileName(), AdImageCache::fileNameFor(url(n)));
        QCOMPARE(QFileInfo(path).size(), png);
        // Downloads can follow each other within one tick of the file clock, so the times are set
        // by hand one second apart. Picture 1 is then clearly the oldest when picture 3 arrives.
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(stamp.addSecs(n), QFileDevice::FileModificationTime));
    }
    // Over the total the oldest picture goes.
    QVERIFY(cache.cachedPath(url(1)).isEmpty());
    QVERIFY(!cache.cachedPath(url(2)).isEmpty() && !cache.cachedPath(url(3)).isEmpty());
    // Masking leaves just the bit for other users, which must be unset; the remaining permissions
    // are not checked.
    QCOMPARE(QFile::permissions(cache.cachedPath(url(3))) & QFile::ReadOther, QFile::Permissions());

    // A picture over the per-file limit and an address that is not a web link are refused.
    AdImageCache tiny(m_fx.dir->filePath(QStringLiteral("tiny")), 1024, 16);
    tiny.transport().setTlsConfiguration(m_fx.fake->trustingConfiguration());
    // The picture has 68 bytes and this cache accepts 16 per file, though its total of 1024 would
    // have room.
    QVERIFY_THROWS_EXCEPTION(std::exception, await(tiny.download(url(1))));
    // A refused download must not leave a partial file behind.
    QVERIFY(QDir(tiny.folder()).entryList(QDir::Files).isEmpty());
    // Comparing the count before and after shows that the address is turned down before a request
    // goes out.
    const int before = int(m_fx.fake->requests().size());
    QVERIFY_THROWS_EXCEPTION(InvalidArgumentError,
                             await(cache.download(QStringLiteral("file:///etc/passwd"))));
    QCOMPARE(int(m_fx.fake->requests().size()), before);

    // A cache that goes away while a picture is on its way ends that download as a failure.
    QVERIFY(m_fx.fake->addScenario(Json{{"path", "/static/ad-5.png"}, {"hold", true}}) > 0);
    // Held by pointer so that the test can destroy the cache while its download is still waiting
    // for the server.
    auto leaving = std::make_unique<AdImageCache>(m_fx.dir->filePath(QStringLiteral("leaving")));
    leaving->transport().setTlsConfiguration(m_fx.fake->trustingConfiguration());
    auto pending = start(leaving->download(url(5)));
    QVERIFY(QTest::qWaitFor([&] { return m_fx.fake->held().size() == 1; }, 10000));
    leaving.reset();
    // The waiting caller must be woken with an error; a download that never finished would run
    // into the five second bound here.
    QVERIFY(finish(5000, pending));
    QVERIFY(pending->error);
}

// On route 1 the target is trimmed and freed of surrounding quotes, then opened if it is http or
// https. Routes 2 and 3 open nothing, even with a proper web address, and an empty last column
// means that no opening is expected.
void AdServiceTest::tapsOpenOnlyWebLinks_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("route");
    QTest::addColumn<QString>("opened");
    QTest::newRow("quoted web link") << QStringLiteral("\"https://example.test/a\"") << 1
                                     << QStringLiteral("https://example.test/a");
    QTest::newRow("padded http link")
        << QStringLiteral("  http://example.test/b  ") << 1 << QStringLiteral("http://example.test/b");
    QTest::newRow("local file") << QStringLiteral("file:///etc/passwd") << 1 << QString();
    QTest::newRow("script") << QStringLiteral("javascript:alert(1)") << 1 << QString();
    QTest::newRow("custom scheme") << QStringLiteral("\"smb://host/share\"") << 1 << QString();
    // A single quote mark is both the first and the last character, an edge case for code that
    // strips a pair.
    QTest::newRow("lone quote") << QStringLiteral("\"") << 1 << QString();
    QTest::newRow("internal page") << QStringLiteral("https://example.test/c") << 2 << QString();
    QTest::newRow("parameters") << QStringLiteral("https://example.test/d") << 3 << QString();
}

void AdServiceTest::tapsOpenOnlyWebLinks() {
    QFETCH(QString, target);
    QFETCH(int, route);
    QFETCH(QString, opened);
    // Declared before the object that installs it, so the opener is still alive when that object
    // is destroyed at the end of the test.
    RecordingOpener opener;
    auto installed = installService<UrlOpener>(opener);
    AdRig rig(m_fx);
    AdItem ad;
    ad.target = target;
    ad.routeType = route;
    awaitVoid(rig.ads.handleAdTap(ad));
    // The count comes first: it catches an unwanted opening and makes sure that first() is not
    // called on an empty list.
    QCOMPARE(opener.opened.size(), opened.isEmpty() ? 0 : 1);
    if (!opened.isEmpty()) QCOMPARE(opener.opened.first(), QUrl(opened));
}

// The meta-object code of the suite's header, compiled in this file's batch instead of alone.
#include "moc_service_facilities_tests.cpp"
