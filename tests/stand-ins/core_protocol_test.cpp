/*
 * Pins down the JSON line protocol of the core as seen by its client: reply shapes, error replies,
 * setup, proxy selection, files and process end. The tests start their own core, so nothing
 * carries over between rows. Most then go through initialise() and setup() in that order, because
 * the core must know its home before it accepts a configuration. Success is code 0 and failure is
 * code -1 with a text in "data"; validateConfig problems are judged by that text alone. Some
 * results are JSON text inside a JSON string and have to be parsed a second time.
 */
#include "core_harness.h"
#include "stand_in_tests.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

using mv::test::CoreHarness;
using mv::test::Json;

namespace {

// Shared by several tests, which rely on its details. "c" is in no group, so it can serve as a
// proxy that is not a member. "Auto" and "Fb" list the same members in opposite order, and "Chain"
// is the relay, which has no current member.
const char *const kBasicConfig = R"(mixed-port: 7890
mode: "rule"
proxies:
  - name: "a"
    type: "socks5"
    server: "127.0.0.1"
    port: 1080
  - name: "b"
    type: "http"
    server: "127.0.0.1"
    port: 3128
  - name: "c"
    type: "vmess"
    server: "127.0.0.1"
    port: 443
proxy-groups:
  - name: "Sel"
    type: "select"
    proxies: ["a", "b", "DIRECT"]
    icon: "https://example.com/i.png"
  - name: "Auto"
    type: "url-test"
    proxies: ["a", "b"]
    url: "http://127.0.0.1:9/t"
  - name: "Fb"
    type: "fallback"
    proxies: ["b", "a"]
    hidden: true
  - name: "Lb"
    type: "load-balance"
    proxies: ["a", "b"]
  - name: "Chain"
    type: "relay"
    proxies: ["a", "b"]
rules:
  - "DOMAIN-SUFFIX,example.com,Sel"
  - "MATCH,DIRECT"
)";

// Throws when the value is not a string, so it is meant for replies whose type is known or already
// checked.
QString text(const Json &value) {
    return QString::fromStdString(value.get<std::string>());
}

} // namespace

// Each row pairs a request with the name of a shape, which replyShapes() turns into checks. Shapes
// are used because values such as memory or traffic differ from run to run.
void CoreProtocolTest::replyShapes_data() {
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("data");  // JSON of the request data
    QTest::addColumn<QString>("shape"); // what the reply data must be

    QTest::newRow("getIsInit") << "getIsInit"
                               << "null"
                               << "true";
    QTest::newRow("startLog") << "startLog"
                              << "null"
                              << "true";
    QTest::newRow("forceGc") << "forceGc"
                             << "null"
                             << "true";
    QTest::newRow("closeConnections") << "closeConnections"
                                      << "null"
                                      << "true";
    QTest::newRow("stopListener") << "stopListener"
                                  << "null"
                                  << "true";
    QTest::newRow("getProxies") << "getProxies"
                                << "null"
                                << "object";
    // The traffic calls take a bare boolean as their data, not a record.
    QTest::newRow("getTraffic") << "getTraffic"
                                << "true"
                                << "traffic text";
    QTest::newRow("getTotalTraffic") << "getTotalTraffic"
                                     << "false"
                                     << "traffic text";
    QTest::newRow("getMemory") << "getMemory"
                               << "null"
                               << "decimal text";
    QTest::newRow("getExternalProviders") << "getExternalProviders"
                                          << "null"
                                          << "list text";
    // "<home>" stands in for the temporary folder, which does not exist yet when the rows are
    // made.
    QTest::newRow("validateConfig") << "validateConfig"
                                    << "\"<home>/config.yaml\""
                                    << "empty text";
    // Escaped twice: the data is a JSON string whose content is the record
    // {"mode":"global","tun":{"enable":false}}.
    QTest::newRow("updateConfig") << "updateConfig"
                                  << "\"{\\\"mode\\\":\\\"global\\\",\\\"tun\\\":{\\\"enable\\\":false}}\""
                                  << "empty text";
}

void CoreProtocolTest::replyShapes() {
    QFETCH(QString, method);
    QFETCH(QString, data);
    QFETCH(QString, shape);
    CoreHarness core;
    QVERIFY(core.start());
    QVERIFY(core.initialise());
    // Empty text means the configuration was accepted. The checks below depend on it.
    QCOMPARE(text(core.setup(kBasicConfig)["data"]), QString());

    // Changes the test's own copy of the row, then parses it so that call() can write it out again
    // as JSON.
    const Json request = Json::parse(data.replace(u"<home>"_qs, core.home()).toStdString());
    const Json reply = core.call(method.toStdString(), request);
    QVERIFY2(reply.is_object(), "no reply");
    // The keys in wire order, with the request's method and id echoed.
    std::vector<std::string> keys;
    for (const auto &item : reply.items())
        keys.push_back(item.key());
    // Json is an ordered type that keeps keys as they arrived, so this compares their order as
    // well as their names.
    QCOMPARE(keys, (std::vector<std::string>{"method", "data", "id", "code"}));
    QCOMPARE(text(reply["method"]), method);
    // The full id depends on how many calls came before: after initClash#1 and setupConfig#2, this
    // one ends in #3.
    QVERIFY(text(reply["id"]).startsWith(method + u'#'));
    QCOMPARE(reply["code"].get<int>(), 0);

    const Json &value = reply["data"];
    if (shape == u"true") {
        QVERIFY(value.is_boolean() && value.get<bool>());
    } else if (shape == u"object") {
        QVERIFY(value.is_object());
        // GLOBAL is not in the configuration; the core adds this group itself.
        QVERIFY(value.contains("GLOBAL"));
    } else if (shape == u"traffic text") {
        QVERIFY(value.is_string());
        // The reply is a string holding an object, such as {"up":0,"down":0}, hence the second
        // parse.
        const Json traffic = Json::parse(value.get<std::string>());
        QVERIFY(traffic["up"].is_number_integer() && traffic["down"].is_number_integer());
    } else if (shape == u"decimal text") {
        QVERIFY(value.is_string());
        // Matches "52428800", but neither "0" nor a number with leading zeros, a sign or a
        // fraction.
        QVERIFY(QRegularExpression(u"^[1-9][0-9]*$"_qs).match(text(value)).hasMatch());
    } else if (shape == u"list text") {
        QVERIFY(value.is_string());
        QVERIFY(Json::parse(value.get<std::string>()).is_array());
    } else if (shape == u"empty text") {
        QVERIFY(value.is_string());
        QCOMPARE(text(value), QString());
    }
}

void CoreProtocolTest::malformedLinesAreAnsweredOrDropped() {
    CoreHarness core;
    QVERIFY(core.start());
    // The harness is initialised first, so a refusal below is not simply due to a missing home.
    QVERIFY(core.initialise());
    // Lines without an id cannot be answered and are dropped.
    for (const char *line :
         {"not json at all", "[1,2,3]", "{\"method\":\"getIsInit\"}", "{\"id\":7}", "", "\r"})
        core.sendRaw(line);
    // `id` repeats the id inside `line`, so the reply can be waited for without parsing the
    // request.
    struct Case {
        const char *line;
        const char *id;
    };
    // The faults differ in kind: an unknown method, data of the wrong type, a record that is
    // broken JSON text, and a port of 70000, above the limit of 65535.
    const Case answered[] = {
        {R"({"method":"noSuchMethod","data":null,"id":"m1"})", "m1"},
        {R"({"method":"getTraffic","data":"yes","id":"m2"})", "m2"},
        {R"({"method":"initClash","data":{"home-dir":"/tmp"},"id":"m3"})", "m3"},
        {R"({"method":"changeProxy","data":"{broken","id":"m4"})", "m4"},
        {R"({"method":"deleteFile","data":5,"id":"m5"})", "m5"},
        {R"({"method":"asyncTestDelay","data":"{\"proxy-name\":1}","id":"m6"})", "m6"},
        {R"({"method":"updateConfig","data":"{\"mixed-port\":70000}","id":"m7"})", "m7"},
        {R"({"method":"getConnections","data":null,"id":"m8"})", "m8"},
    };
    // All lines go out before any reply is awaited. Matching by id makes the order of the replies
    // irrelevant.
    for (const auto &c : answered)
        core.sendRaw(c.line);
    for (const auto &c : answered) {
        const Json reply = core.waitReply(c.id);
        QVERIFY2(reply.is_object(), c.line);
        QCOMPARE(reply["code"].get<int>(), -1);
        QVERIFY2(reply["data"].is_string() && !reply["data"].get<std::string>().empty(), c.line);
        // The method is echoed even when the core does not know it.
        CORE_COMPARE_JSON(reply["method"], Json::parse(c.line)["method"]);
    }
    // Still serving, and nothing else was answered.
    CORE_COMPARE_JSON(core.call("getIsInit")["data"], Json(true));
    // Eight cases plus initClash and getIsInit make ten. A reply with a text id to one of the
    // dropped lines would raise the count.
    QCOMPARE(core.replyOrder().size(), size_t(std::size(answered)) + 2);
    QCOMPARE(core.process().state(), QProcess::Running);
}

// Walks one core from unknown home to initialised, then shows that a second process starts from
// the beginning.
void CoreProtocolTest::initialisationIsPerProcess() {
    CoreHarness core;
    QVERIFY(core.start());
    // The reply line, literally: keys in wire order, nothing else.
    core.sendRaw(R"({"method":"getIsInit","data":null,"id":"g1"})");
    QVERIFY(core.waitReply("g1").is_object());
    // Looks at the raw line, since a parsed value would hide differences in spacing.
    QVERIFY(
        core.rawLines().contains(QByteArray(R"({"method":"getIsInit","data":false,"id":"g1","code":0})")));
    // Nothing that needs the home works before it is known.
    const Json setup =
        core.callRecord("setupConfig", Json{{"selected-map", Json::object()}, {"test-url", ""}});
    QCOMPARE(setup["code"].get<int>(), -1);
    // The path lies below the folder that later becomes the home, so the refusal comes from the
    // missing initialisation and not from the place.
    QCOMPARE(core.call("deleteFile", core.home().toStdString() + "/x")["code"].get<int>(), -1);
    // The home must be an absolute path. The refused attempt leaves the core uninitialised but
    // still open to a correct one, which follows.
    const Json relative = core.callRecord("initClash", Json{{"home-dir", "relative/home"}, {"version", 1}});
    QCOMPARE(relative["code"].get<int>(), -1);
    QVERIFY(core.initialise());
    CORE_COMPARE_JSON(core.call("getIsInit")["data"], Json(true));

    // The first core is still running and initialised here, so a false answer shows that the two
    // share no state.
    CoreHarness second;
    QVERIFY(second.start());
    CORE_COMPARE_JSON(second.call("getIsInit")["data"], Json(false));
}

// "mentions" is a piece of text the error must contain, with matching case. In most rows it is the
// offending name, so the user can find it in the file.
void CoreProtocolTest::setupFailures_data() {
    QTest::addColumn<QString>("yaml");
    QTest::addColumn<QString>("mentions");
    // The list is never closed, so parsing itself fails.
    QTest::newRow("not yaml") << "proxies: [\"a\"\nmode: :"
                              << "yaml";
    // Valid YAML, but a list at the top where keys are needed.
    QTest::newRow("not a mapping") << "- 1\n- 2\n"
                                   << "mapping";
    QTest::newRow("unknown member")
        << "proxies: []\nproxy-groups:\n  - name: \"G\"\n    type: \"select\"\n    proxies: [\"ghost\"]\n"
        << "ghost";
    QTest::newRow("unknown group type")
        << "proxy-groups:\n  - name: \"G\"\n    type: \"smart\"\n    proxies: [\"DIRECT\"]\n"
        << "smart";
    // A rule's target must exist just like a group member.
    QTest::newRow("rule to nowhere") << "rules:\n  - \"MATCH,Nowhere\"\n"
                                     << "Nowhere";
    QTest::newRow("bad mode") << "mode: \"sideways\"\n"
                              << "sideways";
}

void CoreProtocolTest::setupFailures() {
    QFETCH(QString, yaml);
    QFETCH(QString, mentions);
    CoreHarness core;
    QVERIFY(core.start());
    QVERIFY(core.initialise());
    // Sent directly, because setup() would write config.yaml first. The home is still without that
    // file, and this must be an error too.
    const Json missing =
        core.callRecord("setupConfig", Json{{"selected-map", Json::object()}, {"test-url", ""}});
    QCOMPARE(missing["code"].get<int>(), -1);
    const Json reply = core.setup(yaml);
    QCOMPARE(reply["code"].get<int>(), -1);
    // The text names the cause, so a refusal for some other reason does not pass.
    QVERIFY2(text(reply["data"]).contains(mentions), qPrintable(text(reply["data"])));
}

// Checks how getProxies describes the configuration: display types, member lists, the current
// member and optional fields.
void CoreProtocolTest::proxiesReportForms() {
    CoreHarness core;
    QVERIFY(core.start());
    QVERIFY(core.initialise());
    // Only the entry for "Sel" can take effect. The others name a group that chooses for itself, a
    // group that does not exist and a proxy that is not a member; setup must accept the map all
    // the same.
    QCOMPARE(text(core.setup(kBasicConfig,
                             Json{{"Sel", "b"}, {"Auto", "b"}, {"Nope", "a"}, {"Lb", "ghost"}})["data"]),
             QString());
    const Json proxies = core.call("getProxies")["data"];

    // The reported types are spelled differently from the configuration: "url-test" becomes
    // "URLTest" and "select" becomes "Selector". DIRECT, REJECT and GLOBAL are there without being
    // configured.
    const std::pair<const char *, const char *> types[] = {
        {"a", "Socks5"},       {"b", "Http"},       {"c", "Vmess"},        {"DIRECT", "Direct"},
        {"REJECT", "Reject"},  {"Sel", "Selector"}, {"Auto", "URLTest"},   {"Fb", "Fallback"},
        {"Lb", "LoadBalance"}, {"Chain", "Relay"},  {"GLOBAL", "Selector"}};
    for (const auto &[name, type] : types) {
        QVERIFY2(proxies.contains(name), name);
        CORE_COMPARE_JSON(proxies[name]["name"], Json(name));
        CORE_COMPARE_JSON(proxies[name]["type"], Json(type));
    }
    // The order is fixed: groups as in the file, then proxies as in the file, then the two
    // built-in ones.
    CORE_COMPARE_JSON(proxies["GLOBAL"]["all"],
                      Json::parse(R"(["Sel","Auto","Fb","Lb","Chain","a","b","c","DIRECT","REJECT"])"));
    CORE_COMPARE_JSON(proxies["Sel"]["all"], Json::parse(R"(["a","b","DIRECT"])"));
    // The selected map applies to selectors only; a listed member is always "now".
    CORE_COMPARE_JSON(proxies["Sel"]["now"], Json("b"));
    // The map asked for "b", but a url-test group ignores it and stays on its first member.
    CORE_COMPARE_JSON(proxies["Auto"]["now"], Json("a"));
    for (const char *group : {"Sel", "Auto", "Fb", "Lb", "GLOBAL"}) {
        const Json &all = proxies[group]["all"];
        // A client can therefore look up "now" in "all" without handling a missing entry.
        QVERIFY2(std::find(all.begin(), all.end(), proxies[group]["now"]) != all.end(), group);
    }
    // A relay passes through all its members, so there is no current one to report.
    QVERIFY(!proxies["Chain"].contains("now"));
    CORE_COMPARE_JSON(proxies["Fb"]["hidden"], Json(true));
    CORE_COMPARE_JSON(proxies["Auto"]["testUrl"], Json("http://127.0.0.1:9/t"));
    CORE_COMPARE_JSON(proxies["Sel"]["icon"], Json("https://example.com/i.png"));
}

// A change needs an existing group of the select kind and a proxy from its own list; each refused
// row breaks one of these conditions.
void CoreProtocolTest::changeProxyRules_data() {
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("proxy");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("selector member") << "Sel"
                                     << "b" << true;
    QTest::newRow("selector builtin") << "Sel"
                                      << "DIRECT" << true;
    // GLOBAL can be switched as well, and its members may be groups.
    QTest::newRow("global group") << "GLOBAL"
                                  << "Auto" << true;
    QTest::newRow("computed group") << "Auto"
                                    << "b" << false;
    QTest::newRow("relay group") << "Chain"
                                 << "a" << false;
    // "c" is configured, so this shows that existing is not enough: it has to be a member of the
    // group.
    QTest::newRow("not a member") << "Sel"
                                  << "c" << false;
    QTest::newRow("no such group") << "Ghost"
                                   << "a" << false;
}

void CoreProtocolTest::changeProxyRules() {
    QFETCH(QString, group);
    QFETCH(QString, proxy);
    QFETCH(bool, accepted);
    CoreHarness core;
    QVERIFY(core.start());
    QVERIFY(core.initialise());
    core.setup(kBasicConfig);
    // Taken before the request, so that a refused change can be shown to have altered nothing.
    const Json before = core.call("getProxies")["data"];
    const Json reply = core.callRecord(
        "changeProxy", Json{{"group-name", group.toStdString()}, {"proxy-name", proxy.toStdString()}});
    QCOMPARE(reply["code"].get<int>(), accepted ? 0 : -1);
    // A success carries empty text, a refusal an explanation.
    QCOMPARE(text(reply["data"]).isEmpty(), accepted);
    const Json after = core.call("getProxies")["data"];
    // An accepted change is checked in its group only, a refused one against the whole earlier
    // report.
    if (accepted)
        CORE_COMPARE_JSON(after[group.toStdString()]["now"], Json(proxy.toStdString()));
    else
        CORE_COMPARE_JSON(after, before);
}

// getConfig turns a YAML file into JSON and validateConfig judges it. Both take the path as plain
// text, and the files here lie outside the home.
void CoreProtocolTest::configFilesByPath() {
    CoreHarness core;
    QVERIFY(core.start());
    QVERIFY(core.initialise());
    const QString profile = core.dirPath(u"profile.yaml"_qs);
    core.writeFile(profile, R"(mixed-port: 7890
quoted: "123"
flag: true
ratio: 1.5
nothing: ~
proxies:
  - name: "a"
    type: "socks5"
    server: "127.0.0.1"
    port: 1080
rules:
  - "MATCH,DIRECT"
)");
    const Json config = core.call("getConfig", profile.toStdString());
    QCOMPARE(config["code"].get<int>(), 0);
    const Json &data = config["data"];
    // The list under "rules" comes back under the key "rule", and the old key must be gone.
    QVERIFY(!data.contains("rules"));
    CORE_COMPARE_JSON(data["rule"], Json::parse(R"(["MATCH,DIRECT"])"));
    CORE_COMPARE_JSON(data["mixed-port"], Json(7890));
    // Quotes in YAML make this a string, so it must not turn into the number 123 on the way.
    CORE_COMPARE_JSON(data["quoted"], Json("123"));
    CORE_COMPARE_JSON(data["flag"], Json(true));
    CORE_COMPARE_JSON(data["ratio"], Json(1.5));
    // In YAML, ~ means null; the key stays in the result instead of being dropped.
    QVERIFY(data["nothing"].is_null());
    CORE_COMPARE_JSON(data["proxies"][0]["port"], Json(1080));
    // Empty text is the verdict for a valid file.
    QCOMPARE(text(core.call("validateConfig", profile.toStdString())["data"]), QString());

    const QString broken = core.dirPath(u"broken.yaml"_qs);
    core.writeFile(broken, "proxies: [\"a\"\n  - :");
    // Reads without error, but has no proxies to offer, which validation refuses.
    const QString empty = core.dirPath(u"empty.yaml"_qs);
    core.writeFile(empty, "mode: \"rule\"\nproxies: []\n");
    // The YAML is sound, but the group names a member, "ghost", that is defined nowhere.
    const QString dangling = core.dirPath(u"dangling.yaml"_qs);
    core.writeFile(dangling,
                   "proxies:\n  - name: \"a\"\n    type: \"socks5\"\n    server: \"h\"\n    port: 1\n"
                   "proxy-groups:\n  - name: \"G\"\n    type: \"select\"\n    proxies: [\"a\", \"ghost\"]\n");
    const QString absent = core.dirPath(u"absent.yaml"_qs);
    // Only these two cannot be read at all. The other two are left out, since their faults concern
    // meaning and not syntax.
    for (const QString &path : {broken, absent}) {
        const Json reply = core.call("getConfig", path.toStdString());
        QCOMPARE(reply["code"].get<int>(), -1);
        QVERIFY(!text(reply["data"]).isEmpty());
    }
    // Validation refuses all four; the problem is reported as text in "data".
    for (const QString &path : {broken, empty, dangling, absent})
        QVERIFY2(!text(core.call("validateConfig", path.toStdString())["data"]).isEmpty(), qPrintable(path));
}

// deleteFile may only touch what lies below the home. Refusals come first, with targets that would
// be missed if they were deleted, then the deletions that must work.
void CoreProtocolTest::deleteFileStaysBelowHome() {
    CoreHarness core;
    QVERIFY(core.start());
    QVERIFY(core.initialise());
    const QString home = core.home();
    const QString outside = core.dirPath(u"victim.txt"_qs);
    core.writeFile(outside, "keep me");
    const QString outsideDir = core.dirPath(u"victim-dir"_qs);
    core.writeFile(outsideDir + u"/inner.txt"_qs, "keep me too");
    // A link inside the home to a folder outside it, used twice: as a forbidden way out and later
    // as a thing to delete.
    QVERIFY(QFile::link(outsideDir, home + u"/link-out"_qs));

    // A simple comparison of path beginnings would let two of these through: the one with ".." and
    // the one through the link both start with the home's path. The home itself is refused too.
    const QString refused[] = {outside, home, home + u"/../victim.txt"_qs, home + u"/link-out/inner.txt"_qs,
                               u"relative.txt"_qs};
    for (const QString &path : refused) {
        const Json reply = core.call("deleteFile", path.toStdString());
        QCOMPARE(reply["code"].get<int>(), -1);
        QVERIFY2(!text(reply["data"]).isEmpty(), qPrintable(path));
    }
    // An error reply alone would not prove that nothing was removed, so the files are checked as
    // well.
    QVERIFY(QFile::exists(outside));
    QVERIFY(QFile::exists(outsideDir + u"/inner.txt"_qs));
    QVERIFY(QFileInfo::exists(home));

    // Inside home: files, whole folders, and links (never what they point at).
    core.writeFile(home + u"/profiles/p1.yaml"_qs, "x");
    core.writeFile(home + u"/profiles/sub/p2.yaml"_qs, "y");
    core.writeFile(home + u"/single.yaml"_qs, "z");
    for (const QString &path : {home + u"/single.yaml"_qs, home + u"/profiles"_qs, home + u"/link-out"_qs}) {
        const Json reply = core.call("deleteFile", path.toStdString());
        QCOMPARE(reply["code"].get<int>(), 0);
        // exists() follows links and is false for one whose target is gone, so isSymLink() is
        // needed to show that the link itself was removed.
        QVERIFY2(!QFileInfo(path).exists() && !QFileInfo(path).isSymLink(), qPrintable(path));
    }
    // Deleting the link must not reach through to the folder it pointed at.
    QVERIFY(QFile::exists(outsideDir + u"/inner.txt"_qs));
}

void CoreProtocolTest::providersGeoAndIpContext() {
    CoreHarness core;
    QVERIFY(core.start());
    QVERIFY(core.initialise());
    // Written before setup(), since the configuration refers to it. The relative path in the YAML
    // is resolved against the home, as the check of "path" below confirms.
    core.writeFile(
        core.home() + u"/providers/sub.yaml"_qs,
        "proxies:\n  - name: \"p1\"\n    type: \"socks5\"\n    server: \"127.0.0.1\"\n    port: 1\n"
        "  - name: \"p2\"\n    type: \"trojan\"\n    server: \"127.0.0.1\"\n    port: 2\n");
    // The group lists no proxies of its own; its members "p1" and "p2" come from the provider
    // through `use`.
    const Json setup = core.setup(R"(proxy-providers:
  sub:
    type: "file"
    path: "providers/sub.yaml"
proxy-groups:
  - name: "G"
    type: "select"
    use: ["sub"]
)");
    QCOMPARE(text(setup["data"]), QString());
    // The event arrives separately from the setup reply, so it is polled for. Members are checked
    // only after it.
    QTRY_COMPARE(core.events("loaded").size(), size_t(1));
    CORE_COMPARE_JSON(core.events("loaded")[0], Json("sub"));
    CORE_COMPARE_JSON(core.call("getProxies")["data"]["G"]["all"], Json::parse(R"(["p1","p2"])"));

    // The reply is a string holding a JSON list and needs a second parse.
    const Json list = Json::parse(core.call("getExternalProviders")["data"].get<std::string>());
    QCOMPARE(list.size(), size_t(1));
    const Json &provider = list[0];
    CORE_COMPARE_JSON(provider["name"], Json("sub"));
    CORE_COMPARE_JSON(provider["type"], Json("Proxy"));
    // The number of proxies in the provider's file.
    CORE_COMPARE_JSON(provider["count"], Json(2));
    CORE_COMPARE_JSON(provider["vehicle-type"], Json("File"));
    QVERIFY(provider["subscription-info"].is_null());
    CORE_COMPARE_JSON(provider["isUpdating"], Json(false));
    QCOMPARE(text(provider["path"]), core.home() + u"/providers/sub.yaml"_qs);
    QVERIFY(QDateTime::fromString(text(provider["update-at"]), Qt::ISODateWithMs).isValid());
    // The single lookup must give the same record as the list, down to the order of its keys.
    CORE_COMPARE_JSON(Json::parse(core.call("getExternalProvider", "sub")["data"].get<std::string>()),
                      provider);
    // An unknown name gives empty text, not an error.
    CORE_COMPARE_JSON(core.call("getExternalProvider", "nope")["data"], Json(""));

    const Json geo = core.callRecord("updateGeoData", Json{{"geo-type", "GEOIP"}, {"geo-name", "GEOIP.dat"}});
    CORE_COMPARE_JSON(geo["data"], Json(""));
    QVERIFY(QFile::exists(core.home() + u"/GEOIP.dat"_qs));
    // "../GEOIP.dat" would land beside the home. The request must fail, and the file must not
    // appear there either.
    const Json escape =
        core.callRecord("updateGeoData", Json{{"geo-type", "GEOIP"}, {"geo-name", "../GEOIP.dat"}});
    QCOMPARE(escape["code"].get<int>(), -1);
    QVERIFY(!QFile::exists(core.dirPath(u"GEOIP.dat"_qs)));

    const Json known = Json::parse(core.call("getIpGeoContext", "8.8.8.8")["data"].get<std::string>());
    for (const char *key : {"country_code", "asn", "isp"})
        QVERIFY2(known[key].is_string() && !known[key].empty(), key);
    // This address is from a range reserved for documentation, so it serves as one without any
    // known place; the answer is empty text.
    CORE_COMPARE_JSON(core.call("getIpGeoContext", "192.0.2.55")["data"], Json(""));
}

// The core lives only as long as its connection: when the app side closes, it must end by itself
// with code 0.
void CoreProtocolTest::exitsWhenTheConnectionCloses() {
    CoreHarness core;
    QVERIFY(core.start());
    QVERIFY(core.initialise());
    core.closeConnection();
    QVERIFY(core.waitForExit(5000));
    // Checked apart from the code, because an exit code means nothing after a crash.
    QCOMPARE(core.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(core.process().exitCode(), 0);
    // Silent on standard error in normal operation.
    QCOMPARE(core.process().readAllStandardError(), QByteArray());
}

// On Unix, terminate() sends SIGTERM, which would end a process without a handler abnormally. A
// normal exit with code 0 shows that the core shuts down in order.
void CoreProtocolTest::exitsOnTerminate() {
    CoreHarness core;
    QVERIFY(core.start());
    core.process().terminate();
    QVERIFY(core.waitForExit(5000));
    QCOMPARE(core.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(core.process().exitCode(), 0);
}

// In the script, $0 is the core's path and $1 the socket name, as appended by startVia(). The core
// runs in the background, and `read` keeps the shell alive as its parent.
void CoreProtocolTest::exitsWhenItsParentDies() {
    CoreHarness core;
    // A shell starts the core and waits on its own input; killing the shell
    // must take the core along, or it would keep the mixed port.
    QVERIFY(core.startVia(u"/bin/sh"_qs, {u"-c"_qs, u"\"$0\" \"$1\" & read line"_qs}));
    QVERIFY(core.isConnected());
    // process() is the shell here, not the core. A killed shell cannot pass anything on, so the
    // core has to notice the loss itself.
    core.process().kill();
    // The core is not the harness's own child, so its end can only be seen by the connection
    // closing.
    QTRY_VERIFY_WITH_TIMEOUT(!core.isConnected(), 5000);
}
