#include "core_fixture.h"
#include "core_tests.h"
#include "support/diagnostic_sink.h"
#include "support/test_main.h"

#include "common/app_exception.h"
#include "core/json_line.h"
#include "core/proxy_groups.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <sys/stat.h>

using namespace mv;
using namespace mv::test;
using namespace std::chrono_literals;

namespace {

const char *kProfile = R"(mixed-port: 47890
proxies:
  - name: "a"
    type: "socks5"
    server: "127.0.0.1"
    port: 1080
  - name: "b"
    type: "http"
    server: "127.0.0.1"
    port: 3128
proxy-groups:
  - name: "Sel"
    type: "select"
    proxies: ["a", "b", "DIRECT"]
  - name: "Auto"
    type: "url-test"
    proxies: ["a", "b"]
    url: "http://127.0.0.1:9/t"
rules:
  - "MATCH,Sel"
)";

void writeFile(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

QByteArray readFile(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList groupNames(const std::vector<Group> &groups) {
    QStringList out;
    for (const auto &g : groups)
        out << g.name;
    return out;
}

QStringList memberNames(const Group &g) {
    QStringList out;
    for (const auto &p : g.all)
        out << p.name;
    return out;
}

Json requestData(const QString &line) {
    return Json::parse(Json::parse(line.toStdString()).at("data").get<std::string>());
}

} // namespace

void CoreOperationsTest::groupsFromProxiesMap() {
    const Json map = Json::parse(
        R"({"GLOBAL":{"name":"GLOBAL","type":"Selector","all":["A","B","D"],"now":"A"},)"
        R"("A":{"name":"A","type":"Selector","all":["x","ghost"],"now":"x"},"D":{"name":"D","type":"Socks5"},)"
        R"("x":{"name":"x","type":"Http"}})");
    const auto groups = buildProxyGroups(map);
    QCOMPARE(groupNames(groups), (QStringList{"GLOBAL", "A"}));
    QCOMPARE(memberNames(groups[0]), (QStringList{"A", "D"}));
    QCOMPARE(memberNames(groups[1]), QStringList{"x"});
    QCOMPARE(groups[1].all[0], (Proxy{"x", "Http", std::nullopt}));
    QCOMPARE(groups[0].all[0].now, std::optional<QString>("x"));

    QVERIFY(buildProxyGroups(Json::object()).empty());
    QVERIFY_THROWS_EXCEPTION(StateError,
                             buildProxyGroups(Json::parse(R"({"x":{"name":"x","type":"Http"}})")));
    // A member entry without its type fails the whole decode.
    QVERIFY_THROWS_EXCEPTION(
        DecodeError, buildProxyGroups(Json::parse(
                         R"({"GLOBAL":{"name":"GLOBAL","type":"Selector","all":["y"]},"y":{"name":"y"}})")));
}

void CoreOperationsTest::jsonLineKeepsOrderAndRepeatedKeys() {
    QCOMPARE(QString::fromStdString(parseJsonLine(R"( {"b":1,"a":{"z":1.0,"y":[2,"t"]},"b":3} )").dump()),
             QStringLiteral(R"({"b":3,"a":{"z":1.0,"y":[2,"t"]}})"));
    // A large object: the order of first appearance, the last value of a repeated key.
    std::string text = "{";
    for (int i = 40; i > 0; --i)
        text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    text += "\"k7\":700}";
    const Json big = parseJsonLine(text);
    QCOMPARE(big.size(), std::size_t(40));
    QCOMPARE(big.begin().key(), std::string("k40"));
    QCOMPARE(big.at("k7").get<int>(), 700);
    QCOMPARE(std::distance(big.begin(), big.find("k7")), std::ptrdiff_t(33));
    QVERIFY_THROWS_EXCEPTION(nlohmann::json::parse_error, parseJsonLine("{\"a\":\"\xff\"}"));
    QVERIFY_THROWS_EXCEPTION(nlohmann::json::parse_error, parseJsonLine("hello"));
    QVERIFY_THROWS_EXCEPTION(nlohmann::json::parse_error, parseJsonLine(R"({"a":1} {"b":2})"));
}

void CoreOperationsTest::unansweredOperationsGiveTheirDefaults() {
    CoreFixture f;
    CoreController &c = *f.controller;
    const QString home = f.paths.homeDirPath();
    writeFile(home + "/profiles/old.yaml", "x");
    DiagnosticSink sink;

    auto setup = launch(c.setupConfig(SetupParams{}));
    auto change = launch(c.changeProxy({QStringLiteral("GLOBAL"), QStringLiteral("a")}));
    auto isInit = launch(c.isInit());
    auto groups = launch(c.getProxiesGroups(QString(), {}, {}, ProxiesSortType::none));
    auto validate = launch(c.validateConfigFormBytes("proxies: []"));
    auto update = launch(c.updateConfig(UpdateParams{}));
    auto config = launch(c.getConfig(QStringLiteral("p1")));
    auto remove = launch(c.deleteFile(home + "/profiles/old.yaml"));
    auto memory = launch(c.getMemory());
    auto geo = launch(c.getIpGeoContext(QStringLiteral("8.8.8.8")));
    auto geoData = launch(c.updateGeoData({QStringLiteral("GEOIP"), QStringLiteral("GEOIP.dat")}));
    auto delay = launch(c.getDelay(QStringLiteral("https://t"), QStringLiteral("n1")));
    auto traffic = launch(c.getTotalTraffic(false));
    auto providers = launch(c.getExternalProviders());
    auto provider = launch(c.getExternalProvider(QStringLiteral("p")));

    // Every call waits for the connection (the setup after encoding its
    // parameters on a worker).
    QTRY_COMPARE(f.clock.clock.pending(), 15);
    // Meanwhile the profile to validate sits whole in a private folder,
    // readable by this user only: it holds node credentials.
    const QStringList waiting = QDir(home + "/temp").entryList(QDir::Files | QDir::Hidden);
    QCOMPARE(waiting.size(), 1);
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(home + "/temp/" + waiting[0]).constData(), &st), 0);
    QCOMPARE(int(st.st_mode & 0777), 0600);
    QCOMPARE(::stat(QFile::encodeName(home + "/temp").constData(), &st), 0);
    QCOMPARE(int(st.st_mode & 0777), 0700);
    QFile pending(home + "/temp/" + waiting[0]);
    QVERIFY(pending.open(QIODevice::ReadOnly));
    QCOMPARE(pending.readAll(), QByteArray("proxies: []"));
    f.clock.clock.advance(9999ms);
    QVERIFY(!setup.done() && !memory.done());
    f.clock.clock.advance(1ms);
    QTRY_VERIFY(groups.done());
    QVERIFY(setup.done() && change.done() && isInit.done() && validate.done() && update.done() &&
            config.done() && remove.done() && memory.done() && geo.done() && geoData.done() && delay.done() &&
            traffic.done() && providers.done() && provider.done());

    QCOMPARE(setup.get(), QStringLiteral("Core setup request failed or timed out"));
    QCOMPARE(change.get(), QStringLiteral("Core proxy switch request failed or timed out"));
    QCOMPARE(isInit.get(), false);
    QVERIFY(!groups.get()); // no answer, which is not "no groups"
    // Nothing unanswered reads as success.
    QCOMPARE(validate.get(), kValidateNoAnswer);
    QCOMPARE(update.get(), kUpdateConfigNoAnswer);
    QCOMPARE(config.errorMessage(), kGetConfigNoAnswer);
    QCOMPARE(remove.get(), kDeleteFileNoAnswer);
    QVERIFY(QFile::exists(home + "/profiles/old.yaml"));
    QCOMPARE(memory.get(), qint64(0));
    QCOMPARE(geo.get(), (std::map<QString, QString>{{"asn", ""}, {"country_code", ""}, {"isp", ""}}));
    QCOMPARE(geoData.get(), QStringLiteral("Core Geo update request failed or timed out"));
    QCOMPARE(delay.get(), (Delay{"n1", "https://t", -1}));
    QCOMPARE(traffic.errorMessage(), QStringLiteral("total traffic unavailable"));
    QVERIFY(providers.get().empty());
    QCOMPARE(provider.get(), std::nullopt);

    QCOMPARE(countTitle(sink.events, QStringLiteral("Invoke pre setupConfig timeout")), 1);
    QCOMPARE(countTitle(sink.events, QStringLiteral("Core setup failed")), 1);
    // The validation file is gone again.
    QVERIFY(QDir(home + "/temp").entryList(QDir::Files).isEmpty());
}

void CoreOperationsTest::delayTestTimesOutAtSixSeconds() {
    CoreFixture f(Json{{"delayMs", {{"asyncTestDelay", 60000}}}});
    QVERIFY(f.startCore());
    auto tcp = launch(f.controller->getDelay(QStringLiteral("https://t/204"), QStringLiteral("A")));
    f.controller->setDelayTestModeSource([] { return ProxyDelayTestMode::url; });
    auto url = launch(f.controller->getDelay(QStringLiteral("https://t/204"), QStringLiteral("A")));
    QTRY_COMPARE(f.receivedLines().size(), 2);
    f.clock.clock.advance(5999ms);
    QVERIFY(!tcp.done());
    f.clock.clock.advance(1ms);
    QVERIFY(tcp.done() && url.done());
    QCOMPARE(tcp.get(), (Delay{"A", "https://t/204", -1}));

    const QStringList lines = f.receivedLines();
    QCOMPARE(
        QString::fromStdString(requestData(lines[0]).dump()),
        QStringLiteral(R"({"proxy-name":"A","timeout":5000,"test-url":"https://t/204","test-mode":"tcp"})"));
    QCOMPARE(QString::fromStdString(requestData(lines[1])["test-mode"].get<std::string>()),
             QStringLiteral("url"));
}

void CoreOperationsTest::initCopiesMissingGeoFiles() {
    CoreFixture f;
    const QString home = f.paths.homeDirPath();
    writeFile(home + "/GEOSITE.dat", "KEEP");
    QVERIFY(f.startCore());
    auto init = launch(f.controller->init(7));
    QTRY_VERIFY(init.done());
    QVERIFY2(init.get(), qPrintable(init.errorMessage()));
    for (const QString &name : kGeoDataFileNames) {
        const QByteArray bytes = readFile(home + u'/' + name);
        if (name == QLatin1String("GEOSITE.dat"))
            QCOMPARE(bytes, QByteArray("KEEP"));
        else
            QCOMPARE(bytes, readFile(QStringLiteral(":/assets/data/") + name));
        QVERIFY(!bytes.isEmpty());
    }
    const Json data = requestData(f.receivedLines().at(0));
    QCOMPARE(QString::fromStdString(data.dump()),
             QString::fromStdString(Json{{"home-dir", home.toStdString()}, {"version", 7}}.dump()));
}

void CoreOperationsTest::operationsAgainstCore_data() {
    QTest::addColumn<std::size_t>("dataTextFrom");
    QTest::newRow("long lines only") << kDataTextFrom;
    // Every line read apart from its data: each operation reads as before.
    QTest::newRow("every line") << std::size_t(0);
}

void CoreOperationsTest::operationsAgainstCore() {
    QFETCH(std::size_t, dataTextFrom);
    CoreFixture f(nullptr, dataTextFrom);
    CoreController &c = *f.controller;
    const QString home = f.paths.homeDirPath();
    QVERIFY(f.startCore());
    auto init = launch(c.init(1));
    QTRY_VERIFY(init.done());
    writeFile(home + "/config.yaml", kProfile);
    writeFile(home + "/profiles/p1.yaml", kProfile);

    auto valid = launch(c.validateConfigFormBytes(kProfile));
    auto invalid = launch(c.validateConfigFormBytes("mode: rule\n"));
    auto setup = launch(c.setupConfig(
        SetupParams{{{QStringLiteral("Sel"), QStringLiteral("b")}}, QStringLiteral("http://t")}));
    QTRY_VERIFY(valid.done() && invalid.done() && setup.done());
    QCOMPARE(valid.get(), QString());
    QVERIFY(!invalid.get().isEmpty());
    QCOMPARE(setup.get(), QString());

    auto groups = launch(c.getProxiesGroups(QStringLiteral("http://t"), {}, {}, ProxiesSortType::name));
    QTRY_VERIFY(groups.done());
    QVERIFY2(!*groups.error, qPrintable(groups.errorMessage()));
    QVERIFY(groups.get());
    QCOMPARE(groupNames(*groups.get()), (QStringList{"GLOBAL", "Sel", "Auto"}));
    const Group &sel = (*groups.get())[1];
    QCOMPARE(sel.type, GroupType::Selector);
    QCOMPARE(sel.now, std::optional<QString>("b"));
    QCOMPARE(memberNames(sel), (QStringList{"DIRECT", "a", "b"}));

    auto switched = launch(c.changeProxy({QStringLiteral("Sel"), QStringLiteral("a")}));
    auto refused = launch(c.changeProxy({QStringLiteral("Sel"), QStringLiteral("ghost")}));
    auto config = launch(c.getConfig(QStringLiteral("p1")));
    auto missing = launch(c.getConfig(QStringLiteral("nope")));
    auto unsafe = launch(c.getConfig(QStringLiteral("../p1")));
    auto traffic = launch(c.getTraffic(true));
    auto memory = launch(c.getMemory());
    auto providers = launch(c.getExternalProviders());
    auto update = launch(c.updateConfig(UpdateParams{}));
    QTRY_VERIFY(switched.done() && refused.done() && config.done() && missing.done() && unsafe.done() &&
                traffic.done() && memory.done() && providers.done() && update.done());
    QCOMPARE(switched.get(), QString());
    QVERIFY(!refused.get().isEmpty());
    QVERIFY(config.get().contains("proxies"));
    QVERIFY(!missing.errorMessage().isEmpty());
    QVERIFY(*unsafe.error);
    QVERIFY(traffic.get().up.isInteger());
    QVERIFY(memory.get() > 0);
    QVERIFY2(!*providers.error, qPrintable(providers.errorMessage()));
    QCOMPARE(update.get(), QString());

    auto after = launch(c.getProxiesGroups(QString(), {}, {}, ProxiesSortType::none));
    QTRY_VERIFY(after.done());
    QVERIFY(after.get());
    QCOMPARE((*after.get())[1].now, std::optional<QString>("a"));
}

void CoreOperationsTest::ipGeoContextAnswers_data() {
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QStringList>("expected"); // country_code, asn, isp
    QTest::newRow("empty") << "" << QStringList{"", "", ""};
    QTest::newRow("a list") << "[]" << QStringList{"", "", ""};
    QTest::newRow("not json") << "{oops" << QStringList{"", "", ""};
    QTest::newRow("numbers and null")
        << R"({"country_code":"JP","asn":2516,"isp":null})" << QStringList{"JP", "2516", ""};
}

void CoreOperationsTest::ipGeoContextAnswers() {
    QFETCH(QString, answer);
    QFETCH(QStringList, expected);
    CoreFixture f(Json{{"answer", {{"getIpGeoContext", {{"code", 0}, {"data", answer.toStdString()}}}}}});
    QVERIFY(f.startCore());
    auto geo = launch(f.controller->getIpGeoContext(QStringLiteral("203.0.113.7")));
    QTRY_VERIFY(geo.done());
    QCOMPARE((QStringList{geo.get().at("country_code"), geo.get().at("asn"), geo.get().at("isp")}), expected);
}

void CoreOperationsTest::deleteFileStaysInsideHome() {
    CoreFixture f;
    const QString home = f.paths.homeDirPath();
    QVERIFY(f.startCore());
    auto init = launch(f.controller->init(1));
    QTRY_VERIFY(init.done());
    writeFile(home + "/profiles/x.yaml", "x");
    writeFile(f.dir.filePath("outside.txt"), "keep");
    auto inside = launch(f.controller->deleteFile(home + "/profiles/x.yaml"));
    auto escape = launch(f.controller->deleteFile(home + "/../outside.txt"));
    auto absolute = launch(f.controller->deleteFile(f.dir.filePath("outside.txt")));
    auto homeItself = launch(f.controller->deleteFile(home));
    QTRY_VERIFY(inside.done() && escape.done() && absolute.done() && homeItself.done());
    QCOMPARE(inside.get(), QString());
    QVERIFY(!QFile::exists(home + "/profiles/x.yaml"));
    QVERIFY(!escape.get().isEmpty() && !absolute.get().isEmpty() && !homeItself.get().isEmpty());
    QVERIFY(QFile::exists(f.dir.filePath("outside.txt")));
    QVERIFY(QFile::exists(home));
    // Only the one inside the home folder reached the core.
    int deletes = 0;
    for (const QString &line : f.receivedLines())
        deletes += line.contains(QLatin1String("\"deleteFile\""));
    QCOMPARE(deletes, 1);
}
