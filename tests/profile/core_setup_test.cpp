#include "profile_tests.h"

#include "common/yaml.h"
#include "core_fixture.h"
#include "core_tests.h"
#include "profile/core_setup.h"
#include "profile/profile_script.h"
#include "support/await.h"
#include "support/diagnostic_sink.h"
#include "support/drain.h"
#include "support/launch.h"
#include "support/test_main.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>

namespace mv::test {

using namespace std::chrono_literals;

namespace {

/// The stand-in core, a configuration the test shapes, and the setup over them.
struct SetupRig {
    // Members are initialised in the order of declaration. The setup and the home path are built
    // from the core, and the setup reads the configuration, so both of these come first.
    CoreFixture core;
    Config config;
    // The lambda copies the configuration at each call, so changes a test makes after construction
    // still count. It captures this, so the rig has to stay where it was built.
    CoreSetup setup{[this] { return config; }, *core.controller, core.paths};
    QString home = core.paths.homeDirPath();

    bool start() {
        if (!core.startCore()) return false;
        auto init = launch(core.controller->init(1));
        // True only if init ended within 10 seconds and without an error; the wait keeps the event
        // loop running, which the answer needs.
        return QTest::qWaitFor([&] { return init.done(); }, 10000) && !*init.error;
    }

    void useProfile(const QString &id, const QByteArray &yaml, Overwrite overwrite = {}) {
        QDir().mkpath(home + QStringLiteral("/profiles"));
        QFile f(core.paths.getProfilePath(id));
        // A failure here leaves just this helper: the test is marked as failed but goes on with
        // the configuration as it was.
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(yaml);
        Profile p;
        p.id = id;
        p.overwrite = std::move(overwrite);
        // The list is replaced, so the rig has one profile at a time. The file is closed, and with
        // that written out, when the function returns.
        config.profiles = {p};
        config.currentProfileId = id;
    }

    /// One setup of the current profile; config.yaml as the core got it.
    Json runSetup(QString *answer = nullptr) {
        // The state is derived anew for each run, so a test can change the configuration between
        // two runs and see the effect in the file.
        const SetupState state = setup.getSetupState(config.currentProfileId);
        const QString result = await(setup.setupConfig(config.patchClashConfig, state));
        if (answer) *answer = result;
        QFile f(core.paths.configFilePath());
        // A file that cannot be opened gives a null Json, on which the tests' at() calls throw.
        if (!f.open(QIODevice::ReadOnly)) return nullptr;
        const QByteArray text = f.readAll();
        return Yaml::decode(std::string_view(text.constData(), std::size_t(text.size())));
    }
};

// Ends with a line feed and has no rules key, so tests can append further top-level sections
// directly.
const QByteArray kNodes = R"(proxies:
  - name: "a"
    type: "socks5"
    server: "127.0.0.1"
    port: 1080
proxy-groups:
  - name: "Proxy"
    type: "select"
    proxies: ["a", "DIRECT"]
)";

// Anything but a list gives an empty result. Entries that are not strings are dumped, so the
// number 80 and the string "80" look the same here.
QStringList texts(const Json &list) {
    QStringList out;
    if (!list.is_array()) return out;
    for (const auto &e : list)
        out << QString::fromStdString(e.is_string() ? e.get<std::string>() : e.dump());
    return out;
}

// Gives the keys in iteration order. The checks on key order need Json to keep the order of
// insertion; a sorted map would fail them.
QStringList keysOf(const Json &map) {
    QStringList out;
    for (auto it = map.begin(); it != map.end(); ++it)
        out << QString::fromStdString(it.key());
    return out;
}

} // namespace

void CoreSetupTest::dnsCases_data() {
    QTest::addColumn<QByteArray>("profileDns");
    QTest::addColumn<bool>("overrideDns");
    QTest::addColumn<bool>("appendSystemDns");
    QTest::addColumn<QStringList>("patchNameservers");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("expectedListen");
    // Listens on every interface on purpose, so that the rows keeping this DNS can show the
    // address being made local.
    const QByteArray own = "dns:\n  enable: true\n  listen: \"0.0.0.0:5353\"\n  nameserver: [\"1.1.1.1\"]\n";
    const QStringList patch{"8.8.8.8"};
    QTest::newRow("no profile DNS: patch DNS with system://")
        << QByteArray() << false << false << patch << QStringList{"8.8.8.8", "system://"} << "127.0.0.1:1053";
    // enable is the string "true" here, not a boolean, so the section counts as switched off and
    // the patch DNS takes its place.
    QTest::newRow("profile DNS off counts as none")
        << QByteArray("dns:\n  enable: \"true\"\n  nameserver: [\"1.1.1.1\"]\n") << false << false << patch
        << QStringList{"8.8.8.8", "system://"} << "127.0.0.1:1053";
    QTest::newRow("profile DNS kept, listen made local")
        << own << false << false << patch << QStringList{"1.1.1.1"} << "127.0.0.1:5353";
    QTest::newRow("profile DNS kept, system DNS appended")
        << own << false << true << patch << QStringList{"1.1.1.1", "system://"} << "127.0.0.1:5353";
    QTest::newRow("override: patch DNS unchanged")
        << own << true << false << patch << QStringList{"8.8.8.8"} << "127.0.0.1:1053";
    // The entry is already in the list, so nothing is appended, and it keeps its place at the
    // front.
    QTest::newRow("system:// never twice")
        << QByteArray() << false << true << QStringList{"system://", "8.8.8.8"}
        << QStringList{"system://", "8.8.8.8"} << "127.0.0.1:1053";
}

void CoreSetupTest::dnsCases() {
    QFETCH(QByteArray, profileDns);
    QFETCH(bool, overrideDns);
    QFETCH(bool, appendSystemDns);
    QFETCH(QStringList, patchNameservers);
    QFETCH(QStringList, expected);
    QFETCH(QString, expectedListen);
    SetupRig rig;
    QVERIFY(rig.start());
    // Each piece ends with a line feed, so they join into one YAML text; an empty profileDns
    // simply leaves the section out.
    rig.useProfile(QStringLiteral("p1"), kNodes + profileDns + "rules:\n  - \"MATCH,Proxy\"\n");
    rig.config.overrideDns = overrideDns;
    rig.config.networkProps.appendSystemDns = appendSystemDns;
    rig.config.patchClashConfig.dns.nameserver = patchNameservers;
    // The default policy is replaced first, so the one entry added next is the whole policy.
    rig.config.patchClashConfig.dns.nameserverPolicy = OrderedMap<QString>();
    rig.config.patchClashConfig.dns.nameserverPolicy.insert_or_assign(QStringLiteral("+.corp.test"),
                                                                      QStringLiteral("10.0.0.1; 10.0.0.2"));
    QString answer;
    const Json written = rig.runSetup(&answer);
    QCOMPARE(answer, QString());
    const Json &dns = written.at("dns");
    QCOMPARE(texts(dns.at("nameserver")), expected);
    QCOMPARE(QString::fromStdString(dns.at("listen").get<std::string>()), expectedListen);
    // The policy belongs to the patch DNS, so it is looked up where the profile has no DNS section
    // or the override is on. One entry with a semicolon becomes a list of two servers.
    if (profileDns.isEmpty() || overrideDns)
        QCOMPARE(texts(dns.at("nameserver-policy").at("+.corp.test")), (QStringList{"10.0.0.1", "10.0.0.2"}));
}

void CoreSetupTest::patchLaidOverProfile() {
    SetupRig rig;
    QVERIFY(rig.start());
    const QString id = QStringLiteral("1700000000000");
    const QByteArray profile = "mixed-port: 7890\n" + kNodes + R"(proxy-providers:
  remote:
    type: http
    url: "https://example.com/nodes.yaml"
    path: "./elsewhere.yaml"
  local:
    type: file
    path: "./mine.yaml"
  bare:
    type: http
rule-providers:
  lists:
    type: http
    url: "https://example.com/rules.yaml"
sniffer:
  sniff:
    HTTP:
      ports: [80, 443]
external-controller-tls: "0.0.0.0:9443"
rules:
  - "DOMAIN,a.test,DIRECT"
  - "MATCH,Proxy"
)";
    // The entries cover a target written as match, a line that is no rule, an unknown type, a type
    // in lower case, and a nested rule whose inner commas must not split it.
    Overwrite overwrite;
    overwrite.standardOverwrite.addedRules = {
        {QStringLiteral("r1"), QStringLiteral("DOMAIN-SUFFIX,x.test,match")},
        {QStringLiteral("r2"), QStringLiteral("garbage")},
        {QStringLiteral("r3"), QStringLiteral("NOT-A-TYPE,y.test,DIRECT")},
        {QStringLiteral("r4"), QStringLiteral("domain-suffix,typo.test,MATCH")},
        {QStringLiteral("r5"), QStringLiteral("AND,((DOMAIN,x.test),(NETWORK,UDP)),Proxy")}};
    rig.useProfile(id, profile, overwrite);
    rig.config.rules = {{QStringLiteral("g1"), QStringLiteral("DOMAIN,g.test,REJECT")}};
    // Several addresses in one value become a list and a single one stays a string. The third
    // value holds nothing but separators, so there is no address to split out and the text stays
    // unchanged.
    auto &hosts = rig.config.patchClashConfig.hosts;
    hosts.insert_or_assign(QStringLiteral("a.test"), QStringLiteral("1.1.1.1, 2.2.2.2"));
    hosts.insert_or_assign(QStringLiteral("b.test"), QStringLiteral("3.3.3.3"));
    hosts.insert_or_assign(QStringLiteral("c.test"), QStringLiteral(" ;, "));

    // Created before the run, so that it receives the events the run reports.
    DiagnosticSink sink;
    QString answer;
    const Json written = rig.runSetup(&answer);
    QCOMPARE(answer, QString());

    // The profile's keys keep their places; new keys follow.
    const QStringList keys = keysOf(written);
    // The key keeps its first place from the profile, while its value comes from the patch: 7890
    // is replaced by 35940.
    QCOMPARE(keys.first(), QStringLiteral("mixed-port"));
    QVERIFY(keys.indexOf(QStringLiteral("proxy-groups")) <
            keys.indexOf(QStringLiteral("external-controller")));
    // rules comes last, even behind the keys the patch adds after the profile's own.
    QCOMPARE(keys.last(), QStringLiteral("rules"));
    QCOMPARE(written.at("mixed-port").get<int>(), 35940);
    // A controller address set by the profile must not reach the core: the TLS key is dropped and
    // the plain one is written empty.
    QVERIFY(!written.contains("external-controller-tls"));
    QCOMPARE(written.at("external-controller").get<std::string>(), std::string());
    QCOMPARE(written.at("tun").at("device").get<std::string>(), std::string("Tessara"));
    QCOMPARE(written.at("global-ua").get<std::string>(), std::string("clash-verge Platform/macos"));
    QCOMPARE(written.at("profile").at("store-selected").get<bool>(), false);

    const Json &h = written.at("hosts");
    QCOMPARE(texts(h.at("a.test")), (QStringList{"1.1.1.1", "2.2.2.2"}));
    QCOMPARE(h.at("b.test").get<std::string>(), std::string("3.3.3.3"));
    QCOMPARE(h.at("c.test").get<std::string>(), std::string(" ;, "));

    // An http provider with a url gets a path inside this profile's own folder, even in place of
    // one it named itself. A file provider keeps its path, and an http provider without a url gets
    // none.
    const QString providers = rig.core.paths.profilesPath() + QStringLiteral("/providers/") + id;
    const Json &pp = written.at("proxy-providers");
    QCOMPARE(QString::fromStdString(pp.at("remote").at("path").get<std::string>()),
             providers + QStringLiteral("/proxies/20d3a0fbce08cf83c33bbeff932f71d4"));
    QCOMPARE(pp.at("local").at("path").get<std::string>(), std::string("./mine.yaml"));
    QVERIFY(!pp.at("bare").contains("path"));
    QCOMPARE(QString::fromStdString(written.at("rule-providers").at("lists").at("path").get<std::string>()),
             providers + QStringLiteral("/rules/ee21988719b19e31d10c5523eb6f6957"));

    const Json &ports = written.at("sniffer").at("sniff").at("HTTP").at("ports");
    // The types are checked on their own because texts() renders numbers and strings alike; the
    // profile had these ports as numbers.
    QVERIFY(ports.at(0).is_string() && ports.at(1).is_string());
    QCOMPARE(texts(ports), (QStringList{"80", "443"}));

    // Added rules first (MATCH resolved to the profile's final target), the
    // unreadable one left out, then the profile's rules. A type the rule
    // syntax does not know, also one in lower case, reads as DOMAIN: such a
    // line keeps its text unless its target is resolved.
    QCOMPARE(texts(written.at("rules")),
             (QStringList{"DOMAIN-SUFFIX,x.test,Proxy", "NOT-A-TYPE,y.test,DIRECT", "DOMAIN,typo.test,Proxy",
                          "AND,((DOMAIN,x.test),(NETWORK,UDP)),Proxy", "DOMAIN,g.test,REJECT",
                          "DOMAIN,a.test,DIRECT", "MATCH,Proxy"}));
    QCOMPARE(countCode(sink.events, QStringLiteral("APP_RULE_UNREADABLE")), 1);
    rig.runSetup();
    QCOMPARE(countCode(sink.events, QStringLiteral("APP_RULE_UNREADABLE")), 1); // reported once each

    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(rig.core.paths.configFilePath()).constData(), &st), 0);
    // st_mode also holds the file type, so the mask leaves just the permission bits: the file, and
    // below it the home folder, are open to their owner alone.
    QCOMPARE(int(st.st_mode & 0777), 0600);
    QCOMPARE(::stat(QFile::encodeName(rig.home).constData(), &st), 0);
    QCOMPARE(int(st.st_mode & 0777), 0700);
}

void CoreSetupTest::scriptRunsBeforeThePatch() {
    SetupRig rig;
    QVERIFY(rig.start());
    Script script;
    script.id = QStringLiteral("s1");
    script.label = QStringLiteral("s");
    // The script sets two keys that the patch also sets and one it does not touch, so the written
    // file shows which of the two came later.
    script.content = QStringLiteral(
        "function main(c){c['mixed-port']=1;c.mode='direct';c.rules.push('MATCH,DIRECT');return c}");
    rig.config.scripts = {script};
    Overwrite overwrite;
    overwrite.type = OverwriteType::script;
    overwrite.scriptOverwrite.scriptId = QStringLiteral("s1");
    overwrite.standardOverwrite.addedRules = {
        {QStringLiteral("r1"), QStringLiteral("DOMAIN,ignored.test,DIRECT")}};
    // No rules in the profile: the script still gets a list to push to.
    rig.useProfile(QStringLiteral("p1"), kNodes, overwrite);
    // The mode is set to differ from the script's direct, so that reading rule back proves the
    // patch was laid over the script's result.
    rig.config.patchClashConfig.mode = Mode::rule;
    QString answer;
    const Json written = rig.runSetup(&answer);
    QCOMPARE(answer, QString());
    QCOMPARE(written.at("mixed-port").get<int>(), 35940);
    QCOMPARE(written.at("mode").get<std::string>(), std::string("rule"));
    // The added rule is missing because it belongs to the standard overwrite, which a profile of
    // type script does not use.
    QCOMPARE(texts(written.at("rules")), QStringList{"MATCH,DIRECT"});

    // A standard profile ignores the script.
    rig.config.profiles[0].overwrite.type = OverwriteType::standard;
    const Json standard = rig.runSetup();
    QCOMPARE(texts(standard.at("rules")), QStringList{"DOMAIN,ignored.test,DIRECT"});
}

void CoreSetupTest::endlessScriptStopsAtDeadline() {
    // The script's deadline runs on this clock, which moves only when told to, while the QTimer
    // below runs on real time.
    ManualClockScope clock;
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(10);
    auto run = launch(evaluateProfileScript(QStringLiteral("function main(c){for(;;){}}"), Json::object()));
    // The real timer keeps ticking while the script runs.
    QTRY_VERIFY2_WITH_TIMEOUT(ticks >= 5, "the event loop stalled while the script ran", 10000);
    QVERIFY(!run.done());
    clock.clock.advance(9999ms);
    // Work that became due is carried out before the check, so that "not done" at 9999 ms means
    // the deadline has not passed rather than not been noticed.
    drainPendingWork();
    QVERIFY(!run.done());
    clock.clock.advance(1ms);
    // The last millisecond makes it 10000 ms. Stopping the script still takes real time, hence a
    // wait instead of a direct check.
    QTRY_VERIFY_WITH_TIMEOUT(run.done(), 5000);
    QCOMPARE(run.errorMessage(), kProfileScriptTimedOut);

    // Errors of the script itself come back as the engine's text; a result
    // that is not a map is refused.
    auto broken =
        launch(evaluateProfileScript(QStringLiteral("function main(c){ return c.x.y }"), Json::object()));
    // c.x is undefined, so reading y from it throws inside the engine.
    QTRY_VERIFY(broken.done());
    QVERIFY(broken.errorMessage().contains(QStringLiteral("TypeError")));
    auto list =
        launch(evaluateProfileScript(QStringLiteral("function main(c){ return [1] }"), Json::object()));
    QTRY_VERIFY(list.done());
    QVERIFY(!list.errorMessage().isEmpty());
    auto kept = launch(evaluateProfileScript(QStringLiteral("function main(c){ c.n = 10; c.f = 1.5 }"),
                                             Json::parse(R"({"a":1})")));
    QTRY_VERIFY(kept.done());
    // The function returns nothing, so its changes to c (n and f) are dropped and the input comes
    // back, with an empty proxy-providers map added.
    MV_COMPARE_JSON(kept.get(), Json::parse(R"({"a":1,"proxy-providers":{}})"));
}

void CoreSetupTest::emptyProfileIdWritesEmptyMapping() {
    SetupRig rig;
    QVERIFY(rig.start());
    const SetupState state = rig.setup.getSetupState(std::nullopt);
    QCOMPARE(state.overwriteType, OverwriteType::standard);
    await(rig.setup.setupConfig(rig.config.patchClashConfig, state));
    QFile f(rig.core.paths.configFilePath());
    QVERIFY(f.open(QIODevice::ReadOnly));
    // Without a profile the patch is not laid over anything: the file holds an empty map although
    // a patch was passed in.
    QCOMPARE(f.readAll().trimmed(), QByteArray("{}"));
}

void CoreSetupTest::setupStateFollowsSetupKeys() {
    Config config;
    Profile p;
    p.id = QStringLiteral("p1");
    // The date carries microseconds but the state keeps milliseconds, so the trailing 456 is cut
    // off in the value expected below.
    p.lastUpdateDate = DateTime::fromMicrosSinceEpoch(1'700'000'000'123'456, false);
    p.overwrite.standardOverwrite.addedRules = {
        {QStringLiteral("a"), QStringLiteral("DOMAIN,a.test,DIRECT")}};
    // g2 is disabled for this profile, so the state has two rules: the profile's own a first, then
    // g1.
    p.overwrite.standardOverwrite.disabledRuleIds = {QStringLiteral("g2")};
    config.profiles = {p};
    config.rules = {{QStringLiteral("g1"), QStringLiteral("DOMAIN,g1.test,DIRECT")},
                    {QStringLiteral("g2"), QStringLiteral("DOMAIN,g2.test,DIRECT")}};
    const SetupState base = SetupState::fromConfig(config, QStringLiteral("p1"));
    QCOMPARE(base.profileLastUpdateDate, std::optional<qint64>(1'700'000'000'123));
    QCOMPARE(base.addedRules.size(), std::size_t(2));
    QCOMPARE(base.addedRules[1].id, QStringLiteral("g1"));
    const SetupState unknown = SetupState::fromConfig(config, QStringLiteral("nope"));
    // The disabled list belongs to p1, so for an unknown id both g1 and g2 count.
    QCOMPARE(unknown.addedRules.size(), std::size_t(2)); // the global rules only
    QVERIFY(!unknown.profileLastUpdateDate);

    // Every patch key the setup writes and the runtime update does not push asks for a new setup.
    const std::vector<std::function<void(ClashConfig &)>> changes = {
        [](ClashConfig &c) { c.hosts.insert_or_assign(QStringLiteral("h.test"), QStringLiteral("1.1.1.1")); },
        [](ClashConfig &c) { c.geoXUrl.mmdb = QStringLiteral("https://mirror.test/mmdb"); },
        [](ClashConfig &c) { c.globalUa = QString(); },
        [](ClashConfig &c) { c.port = 7891; },
        [](ClashConfig &c) { c.socksPort = 7892; },
        [](ClashConfig &c) { c.redirPort = 7893; },
        [](ClashConfig &c) { c.tproxyPort = 7894; },
        [](ClashConfig &c) { c.keepAliveInterval = 15; },
        [](ClashConfig &c) { c.geodataLoader = GeodataLoader::standard; },
    };
    for (const auto &change : changes) {
        // Each change starts from a fresh copy, so every key has to ask for a new setup by itself.
        Config changed = config;
        change(changed.patchClashConfig);
        QVERIFY(SetupState::fromConfig(changed, QStringLiteral("p1")).needSetup(base));
    }
    Config script = config;
    script.profiles[0].overwrite.type = OverwriteType::script;
    QVERIFY(SetupState::fromConfig(script, QStringLiteral("p1")).needSetup(base));
    // The unchanged configuration is the counterpart: without it, a needSetup() that answers true
    // every time would pass.
    QVERIFY(!SetupState::fromConfig(config, QStringLiteral("p1")).needSetup(base));
}

} // namespace mv::test
