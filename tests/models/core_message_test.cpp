/*
 * Checks the JSON codecs of the core's messages by decoding a line of text into a record and
 * encoding that record again. The data tables name a C++ type as text; reencodeAs looks the name
 * up in a map of type-erased codecs, which lets goldenLines and strictness serve many types with
 * one body each. goldenLines compares the resulting text exactly, while strictness expects a
 * DecodeError naming the offending key. The remaining tests inspect decoded fields, parameter text
 * nested inside a request, and the conversion of a reply into a result.
 */
#include "codec_table.h"
#include "models_tests.h"
#include "support/test_main.h"

#include "models/clash_config.h"
#include "models/core_log.h"
#include "models/core_message.h"
#include "models/core_params.h"
#include "models/core_provider.h"
#include "models/dns.h"
#include "models/group.h"
#include "models/profile.h"
#include "models/rule.h"
#include "models/tracker_info.h"
#include "models/traffic.h"

#include <QTest>

#include <map>

using namespace mv;

namespace {

using Codec = std::function<std::string(std::string_view)>;

// Hides T behind a function from text to text, so records of unrelated types fit in one map.
// Because dump() is called without an indent, the output is a single compact line, and key order,
// number form and explicit nulls all count when it is compared.
template<class T> Codec codecOf() {
    return [](std::string_view line) { return toJson(fromJsonText<T>(line)).dump(); };
}

// The table is built on the first call and then shared. Returning a reference matters: reencodeAs
// compares an iterator from one call with end() from another, which is valid only within the same
// map.
const std::map<QString, Codec> &codecs() {
    static const std::map<QString, Codec> table = {
        {QStringLiteral("Action"), codecOf<Action>()},
        {QStringLiteral("ActionResult"), codecOf<ActionResult>()},
        {QStringLiteral("CoreEvent"), codecOf<CoreEvent>()},
        {QStringLiteral("InitParams"), codecOf<InitParams>()},
        {QStringLiteral("SetupParams"), codecOf<SetupParams>()},
        {QStringLiteral("UpdateParams"), codecOf<UpdateParams>()},
        {QStringLiteral("ChangeProxyParams"), codecOf<ChangeProxyParams>()},
        {QStringLiteral("UpdateGeoDataParams"), codecOf<UpdateGeoDataParams>()},
        {QStringLiteral("Delay"), codecOf<Delay>()},
        {QStringLiteral("ExternalProvider"), codecOf<ExternalProvider>()},
        {QStringLiteral("Group"), codecOf<Group>()},
        {QStringLiteral("Proxy"), codecOf<Proxy>()},
        {QStringLiteral("TrackerInfo"), codecOf<TrackerInfo>()},
        {QStringLiteral("Metadata"), codecOf<Metadata>()},
        {QStringLiteral("Traffic"), codecOf<Traffic>()},
        {QStringLiteral("Dns"), codecOf<Dns>()},
        {QStringLiteral("ClashConfig"), codecOf<ClashConfig>()},
        {QStringLiteral("ProxyGroup"), codecOf<ProxyGroup>()},
        {QStringLiteral("Rule"), codecOf<Rule>()},
        {QStringLiteral("Profile"), codecOf<Profile>()},
    };
    return table;
}

// Already in the form the encoder writes, with its key order and empty values spelled out. It can
// therefore be both input and expected output in the metadata row, and fill the %1 placeholder on
// both sides of the connection row.
const char *kMetadataLine =
    R"({"uid":501,"network":"tcp","sourceIP":"127.0.0.1","sourcePort":"52345","destinationIP":"142.250.72.14",)"
    R"("destinationPort":"443","host":"www.google.com","dnsMode":"fake-ip","process":"Safari",)"
    R"("processPath":"/Applications/Safari.app/Contents/MacOS/Safari","remoteDestination":"142.250.72.14",)"
    R"("sourceGeoIP":[],"destinationGeoIP":["US"],"destinationIPASN":"AS15169 Google LLC","sourceIPASN":"",)"
    R"("specialRules":"","specialProxy":""})";

} // namespace

// Stands outside the unnamed namespace, so it has external linkage. An unknown kind throws
// std::logic_error rather than DecodeError, so a mistyped name in a strictness row escapes the
// catch there instead of passing as the expected refusal.
std::string reencodeAs(const QString &kind, std::string_view line) {
    const auto it = codecs().find(kind);
    if (it == codecs().end()) throw std::logic_error("no codec for " + kind.toStdString());
    return it->second(line);
}

void CoreMessageTest::goldenLines_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("written"); // empty: the line itself

    // Leaving out the last argument marks a line that must come back unchanged; pass it when
    // decoding fills in defaults, reorders keys or normalises numbers and dates.
    auto row = [](const char *name, const char *kind, const QString &line,
                  const QString &written = QString()) {
        QTest::newRow(name) << QString::fromLatin1(kind) << line << written;
    };
    row("request with parameter text", "Action",
        QStringLiteral(
            R"({"method":"setupConfig","data":"{\"selected-map\":{\"GLOBAL\":\"节点选择\"},)"
            R"(\"test-url\":\"https://www.gstatic.com/generate_204\"}","id":"setupConfig#1734250000123456qwhzkmte"})"));
    // A null payload is written out as null; the key is not dropped.
    row("request without data", "Action",
        QStringLiteral(R"({"method":"getIsInit","data":null,"id":"getIsInit#1734250000123456abcdefgh"})"));
    row("request with plain text", "Action",
        QStringLiteral(R"({"method":"deleteFile","data":"/tmp/validate1.yaml","id":"deleteFile#1"})"));
    // Two changes are expected here: "data" moves ahead of "id", because the encoder sets the
    // order rather than the input, and the absent code is written as 0.
    row("reply without code", "ActionResult",
        QStringLiteral(R"({"method":"getIsInit","id":"getIsInit#1","data":true})"),
        QStringLiteral(R"({"method":"getIsInit","data":true,"id":"getIsInit#1","code":0})"));
    row("error reply", "ActionResult",
        QStringLiteral(R"({"method":"getConfig","data":"profile not found","id":"getConfig#2","code":-1})"));
    // The payload of a reply is kept as raw JSON, so 12.7 survives here, whereas the "delay
    // truncated" row decodes the same object as a Delay and gets 12.
    row("event line", "ActionResult",
        QStringLiteral(
            R"({"method":"message","id":"","data":{"type":"delay","data":{"name":"n","url":"u","value":12.7}}})"),
        QStringLiteral(
            R"({"method":"message","data":{"type":"delay","data":{"name":"n","url":"u","value":12.7}},"id":"","code":0})"));
    // A null id stays null and is not turned into the empty id that the event line above carries.
    row("reply with null id", "ActionResult",
        QStringLiteral(R"({"method":"getMemory","data":"1024","id":null,"code":0})"));
    row("delay event", "CoreEvent",
        QStringLiteral(R"({"type":"delay","data":{"name":"n","url":"u","value":12.7}})"));
    row("loaded event", "CoreEvent", QStringLiteral(R"({"type":"loaded","data":"rule-provider-ads"})"));
    row("crash event", "CoreEvent",
        QStringLiteral(R"({"type":"crash","data":"fatal error: out of memory"})"));
    row("init", "InitParams",
        QStringLiteral(
            R"({"home-dir":"/Users/ann/Library/Application Support/com.tarvel.marovane","version":14})"));
    row("setup", "SetupParams",
        QStringLiteral(
            R"({"selected-map":{"GLOBAL":"节点选择","节点选择":"香港 01"},"test-url":"https://www.gstatic.com/generate_204"})"));
    row("update", "UpdateParams",
        QStringLiteral(
            R"({"tun":{"enable":true,"device":"Tessara","auto-route":true,"stack":"mixed","dns-hijack":["any:53"],)"
            R"("route-address":[]},"mixed-port":35940,"allow-lan":false,"find-process-mode":"always","mode":"rule",)"
            R"("log-level":"error","ipv6":false,"tcp-concurrent":true,"external-controller":"","unified-delay":true})"));
    row("update with controller open", "UpdateParams",
        QStringLiteral(
            R"({"tun":{"enable":false,"device":"Marovane","auto-route":false,"stack":"gvisor","dns-hijack":[],)"
            R"("route-address":["10.0.0.0/8"]},"mixed-port":7890,"allow-lan":true,"find-process-mode":"off","mode":"global",)"
            R"("log-level":"silent","ipv6":true,"tcp-concurrent":false,"external-controller":"127.0.0.1:9090","unified-delay":false})"));
    row("change proxy", "ChangeProxyParams",
        QStringLiteral(R"({"group-name":"节点选择","proxy-name":"香港 01"})"));
    row("geo data", "UpdateGeoDataParams",
        QStringLiteral(R"({"geo-type":"MMDB","geo-name":"GEOIP.metadb"})"));
    row("delay", "Delay",
        QStringLiteral(R"({"name":"香港 01","url":"https://www.gstatic.com/generate_204","value":-1})"));
    // Decoding as a Delay stores a whole number, so the fraction is lost before the record is
    // written again.
    row("delay truncated", "Delay", QStringLiteral(R"({"name":"a","url":"u","value":12.7})"),
        QStringLiteral(R"({"name":"a","url":"u","value":12})"));
    // The figures arrive with capitalised keys and leave in lower case, with the absent Download
    // and Expire written as 0. A count of 12.9 becomes 12, and the missing isUpdating becomes
    // false. The date moves to UTC, 10:20:30 at +08:00 giving 02:20:30, and its nanoseconds are
    // cut to microseconds, .123456789 to .123456.
    row("provider in core form", "ExternalProvider",
        QStringLiteral(R"({"name":"ads","type":"Rule","path":"./rules/ads.yaml","count":12.9,)"
                       R"("subscription-info":{"Upload":5,"Total":1073741824.0},"vehicle-type":"HTTP",)"
                       R"("update-at":"2024-05-01T10:20:30.123456789+08:00"})"),
        QStringLiteral(
            R"({"name":"ads","type":"Rule","path":"./rules/ads.yaml","count":12,)"
            R"("subscription-info":{"upload":5,"download":0,"total":1073741824,"expire":0},"isUpdating":false,)"
            R"("vehicle-type":"HTTP","update-at":"2024-05-01T02:20:30.123456Z"})"));
    // A year-1 date has to survive as an ordinary value. With no fraction in the input, three
    // digits are written, .000, where the row above gets six. The null path and null figures stay
    // null.
    row("provider with zero time", "ExternalProvider",
        QStringLiteral(
            R"({"name":"p","type":"Proxy","path":null,"count":0,"subscription-info":null,"isUpdating":true,)"
            R"("vehicle-type":"Compatible","update-at":"0001-01-01T00:00:00Z"})"),
        QStringLiteral(
            R"({"name":"p","type":"Proxy","path":null,"count":0,"subscription-info":null,"isUpdating":true,)"
            R"("vehicle-type":"Compatible","update-at":"0001-01-01T00:00:00.000Z"})"));
    row("group", "Group",
        QStringLiteral(R"({"type":"URLTest","all":[{"name":"香港 01","type":"Shadowsocks","now":null},)"
                       R"({"name":"DIRECT","type":"Direct","now":null}],"now":"香港 01","hidden":false,)"
                       R"("testUrl":"https://www.gstatic.com/generate_204","icon":"","name":"自动选择"})"));
    row("group member that is a group", "Proxy",
        QStringLiteral(R"({"name":"节点选择","type":"Selector","now":"自动选择"})"));
    row("metadata", "Metadata", QString::fromUtf8(kMetadataLine));
    // Each text receives the same metadata through arg(), so the differences between input and
    // output lie in "start" alone, converted to UTC and cut to microseconds. A null uploadSpeed is
    // kept beside a numeric downloadSpeed.
    row("connection", "TrackerInfo",
        QStringLiteral(
            R"({"id":"5f1c2a9e-3f7b-4c1d-9a8e-2b6d7c0e1f23","upload":1024,"download":20480,)"
            R"("start":"2024-05-01T10:20:30.123456789+08:00","metadata":%1,"chains":["香港 01","节点选择"],)"
            R"("rule":"DomainSuffix","rulePayload":"google.com","downloadSpeed":2048,"uploadSpeed":null})")
            .arg(QString::fromUtf8(kMetadataLine)),
        QStringLiteral(
            R"({"id":"5f1c2a9e-3f7b-4c1d-9a8e-2b6d7c0e1f23","upload":1024,"download":20480,)"
            R"("start":"2024-05-01T02:20:30.123456Z","metadata":%1,"chains":["香港 01","节点选择"],)"
            R"("rule":"DomainSuffix","rulePayload":"google.com","downloadSpeed":2048,"uploadSpeed":null})")
            .arg(QString::fromUtf8(kMetadataLine)));
    // Traffic figures keep their fractions, unlike a delay value or a provider's count, and 1536
    // must not turn into 1536.0.
    row("traffic", "Traffic", QStringLiteral(R"({"up":1536,"down":0.5})"));
    row("proxy group", "ProxyGroup",
        QStringLiteral(
            R"({"name":"自动选择","type":"url-test","proxies":["香港 01"],"use":null,"interval":300,"lazy":true,)"
            R"("url":"https://www.gstatic.com/generate_204","timeout":5000,"max-failed-times":5,"filter":"香港",)"
            R"("expected-filter":"过期","exclude-type":"direct","expected-status":[200,204],"hidden":false,"icon":null})"));
    row("rule", "Rule",
        QStringLiteral(R"({"id":"1734250000123456abcdefgh","value":"DOMAIN-SUFFIX,example.com,DIRECT"})"));
}

void CoreMessageTest::goldenLines() {
    QFETCH(QString, kind);
    QFETCH(QString, line);
    QFETCH(QString, written);
    const QString expected = written.isEmpty() ? line : written;
    try {
        // The first pass checks the conversion. The second feeds the expected text back in, which
        // shows that the written form is stable: a default filled in or a date converted once does
        // not change again.
        QCOMPARE(QString::fromStdString(reencodeAs(kind, line.toStdString())), expected);
        // What is written reads back to the same line (a provider's figures
        // are read in the core's form only).
        if (!line.contains(QLatin1String("\"Upload\"")))
            QCOMPARE(QString::fromStdString(reencodeAs(kind, expected.toStdString())), expected);
    } catch (const DecodeError &e) {
        // Turns a refused line into a failure that shows the decoder's own message, including the
        // path of the key, instead of an uncaught exception.
        QFAIL(e.what());
    }
}

// Each row is a line the decoder must refuse, with text its message must contain. The text begins
// with the path of the key at fault, so a refusal for some other reason does not satisfy the row.
void CoreMessageTest::strictness_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("error");

    auto row = [](const char *name, const char *kind, const char *line, const char *error) {
        QTest::newRow(name) << QString::fromLatin1(kind) << QString::fromUtf8(line)
                            << QString::fromUtf8(error);
    };
    row("numeric id", "ActionResult", R"({"method":"getIsInit","id":5,"data":true})",
        "id: expected string, got integer");
    row("unknown method", "ActionResult", R"({"method":"bogus","id":"","data":{}})",
        R"(method: Invalid value "bogus" for ActionMethod)");
    row("method in wrong case", "ActionResult", R"({"method":"GetIsInit","id":"x","data":true})",
        "method: Invalid value");
    // An absent required key and a null one share this message; compare the nullable id of a
    // reply, which may be null.
    row("missing method", "ActionResult", R"({"id":"x","data":true})",
        "method: required key is missing or null");
    // Among these tables 0 and -1 are accepted as codes. Another number is refused rather than
    // being treated as a general error.
    row("code 1", "ActionResult", R"({"method":"getIsInit","id":"x","data":true,"code":1})",
        R"(code: Invalid value "1" for ResultType)");
    // Text is not converted to a number, even when it spells a valid code.
    row("code as text", "ActionResult", R"({"method":"getIsInit","id":"x","data":true,"code":"0"})",
        "code: Invalid value");
    row("reply not an object", "ActionResult", R"(["getIsInit"])", "document: expected object, got array");
    // The parser's failure has to surface as a DecodeError, since that is the type strictness
    // catches.
    row("truncated line", "ActionResult", R"({"method":"getIsInit","id":)", "malformed JSON");
    row("request with numeric id", "Action", R"({"method":"getIsInit","data":null,"id":7})",
        "id: expected string");
    row("unknown event type", "CoreEvent", R"({"type":"tick","data":1})",
        R"(type: Invalid value "tick" for CoreEventType)");
    row("event without type", "CoreEvent", R"({"data":1})", "type: required");
    row("delay name not text", "Delay", R"({"name":5,"url":"u","value":1})",
        "name: expected string, got integer");
    row("delay without url", "Delay", R"({"name":"a","value":1})", "url: required");
    row("delay value as text", "Delay", R"({"name":"a","url":"u","value":"12"})",
        "value: expected integer, got string");
    // Path, subscription-info and isUpdating are absent too, but they are optional, so the
    // complaint has to be about count.
    row("provider without count", "ExternalProvider",
        R"({"name":"p","type":"Proxy","vehicle-type":"HTTP","update-at":"2024-05-01T10:20:30Z"})",
        "count: required");
    row("provider count as text", "ExternalProvider",
        R"({"name":"p","type":"Proxy","count":"3","vehicle-type":"HTTP","update-at":"2024-05-01T10:20:30Z"})",
        "count: expected integer, got string");
    row("provider date not a date", "ExternalProvider",
        R"({"name":"p","type":"Proxy","count":3,"vehicle-type":"HTTP","update-at":"yesterday"})",
        "update-at: not an ISO-8601 date");
    row("provider figures not an object", "ExternalProvider",
        R"({"name":"p","type":"Proxy","count":3,"subscription-info":[1],"vehicle-type":"HTTP","update-at":"2024-05-01T10:20:30Z"})",
        "subscription-info: expected object, got array");
    // The core's reports spell a group type "Selector"; the configuration spelling "select" is not
    // accepted in a Group.
    row("group in configuration form", "Group", R"({"type":"select","name":"g"})",
        R"(type: Invalid value "select")");
    row("group without name", "Group", R"({"type":"Selector"})", "name: required");
    // Array positions appear in the path, counted from 0. The first member has to pass with the
    // type "ss", which shows that a member's type is not limited to the names allowed for the
    // group itself.
    row("member without type", "Group",
        R"({"type":"Selector","name":"g","all":[{"name":"a","type":"ss"},{"name":"b"}]})",
        "all[1].type: required");
    row("connection without chains", "TrackerInfo",
        R"({"id":"1","start":"2024-05-01T10:20:30Z","metadata":{},"rule":"Match","rulePayload":""})",
        "chains: required");
    // Nested records add their key to the path with a dot. Ports are text in the metadata, so a
    // bare number is refused rather than converted.
    row("numeric port", "TrackerInfo",
        R"({"id":"1","start":"2024-05-01T10:20:30Z","metadata":{"sourcePort":52345},"chains":[],"rule":"Match","rulePayload":""})",
        "metadata.sourcePort: expected string, got integer");
    // The accepted spelling is "fake-ip"; the C++ enumerator's name is not an alternative.
    row("dns mode by value name", "Metadata", R"({"dnsMode":"fakeIp"})",
        R"(dnsMode: Invalid value "fakeIp")");
    row("traffic as text", "Traffic", R"({"up":"1","down":0})", "up: expected number, got string");
}

void CoreMessageTest::strictness() {
    QFETCH(QString, kind);
    QFETCH(QString, line);
    QFETCH(QString, error);
    try {
        reencodeAs(kind, line.toStdString());
        // Reached only if the line decoded without an exception, which means the codec was too
        // lenient.
        QFAIL("decoding should fail");
    } catch (const DecodeError &e) {
        // A fragment is enough, so rows can stop early: "chains: required" matches "chains:
        // required key is missing or null". On a mismatch the full message is printed.
        QVERIFY2(QString::fromUtf8(e.what()).startsWith(error) || QString::fromUtf8(e.what()).contains(error),
                 e.what());
    }
}

void CoreMessageTest::defaultsAndTruncation() {
    // A getIsInit reply without a code is a success; it is not an event.
    const auto reply = fromJsonText<ActionResult>(R"({"method":"getIsInit","id":"getIsInit#1","data":true})");
    QCOMPARE(reply.code, ResultType::success);
    // Whether a reply is an event depends on its id and not on its method: this one has an id and
    // is no event, while a getCurrentProfileName line with an empty id further down is one.
    QVERIFY(!reply.isEvent());
    MV_COMPARE_JSON(reply.data, Json(true));
    // A missing id leaves the optional without a value, and a null code counts as absent, so it
    // takes the default of success.
    const auto noId = fromJsonText<ActionResult>(R"({"method":"getIsInit","data":true,"code":null})");
    QVERIFY(!noId.id);
    QCOMPARE(noId.code, ResultType::success);
    QCOMPARE(fromJsonText<ActionResult>(R"({"method":"getConfig","id":"a","code":-1})").code,
             ResultType::error);
    // Any of the 41 names carries an event.
    QVERIFY(
        fromJsonText<ActionResult>(R"({"method":"getCurrentProfileName","id":"","data":null})").isEvent());

    // A delay without a value has none; 12.7 reads as 12, -3.9 as -3.
    QVERIFY(!fromJsonText<Delay>(R"({"name":"a","url":"u"})").value);
    QCOMPARE(fromJsonText<Delay>(R"({"name":"a","url":"u","value":12.7})").value, std::optional<int>(12));
    // The negative case separates cutting towards zero from rounding down, which would give -4.
    QCOMPARE(fromJsonText<Delay>(R"({"name":"a","url":"u","value":-3.9})").value, std::optional<int>(-3));

    // A provider without "isUpdating" is not updating; the core's figures
    // default to 0 one by one.
    const auto provider = fromJsonText<ExternalProvider>(
        R"({"name":"p","type":"Proxy","count":3,"vehicle-type":"HTTP","update-at":"2024-05-01T10:20:30Z"})");
    QCOMPARE(provider.isUpdating, false);
    QVERIFY(!provider.path);
    QVERIFY(!provider.subscriptionInfo);
    // The fields are in the order upload, download, total, expire, so a lone Upload of 5 must
    // leave three zeros behind it.
    QCOMPARE(subscriptionInfoFormCore(Json::parse(R"({"Upload":5})")),
             std::optional(SubscriptionInfo{5, 0, 0, 0}));
    // A null figure is treated like an absent one and becomes 0, and 5.9 is cut to 5.
    QCOMPARE(subscriptionInfoFormCore(Json::parse(R"({"Upload":5.9,"Download":null,"Expire":1767225600})")),
             std::optional(SubscriptionInfo{5, 0, 0, 1767225600}));
    // A null input gives no record at all, which keeps "no figures reported" distinct from a
    // record of four zeros.
    QVERIFY(!subscriptionInfoFormCore(Json()));

    // Absent optional keys of the reported records keep their defaults.
    const auto group = fromJsonText<Group>(R"({"type":"Selector","name":"g"})");
    QVERIFY(group.all.empty());
    QCOMPARE(group.icon, QString());
    QVERIFY(!group.hidden && !group.now && !group.testUrl);
    // The totals and the speeds treat absence differently: a missing download total reads as 0,
    // while a missing downloadSpeed stays without a value. The empty metadata object is enough to
    // satisfy the required key and equals a default Metadata.
    const auto conn = fromJsonText<TrackerInfo>(
        R"({"id":"1","upload":12.9,"start":"2024-05-01T10:20:30Z","metadata":{},"chains":[],"rule":"Match","rulePayload":""})");
    QCOMPARE(conn.upload, 12);
    QCOMPARE(conn.download, 0);
    QVERIFY(!conn.downloadSpeed);
    QCOMPARE(conn.metadata, Metadata{});
    QVERIFY(!conn.metadata.dnsMode);
    QCOMPARE(fromJsonText<Metadata>(R"({"dnsMode":"fake-ip"})").dnsMode, std::optional(DnsMode::fakeIp));
}

// Parameters are encoded twice: paramsData turns the record into JSON text held in a JSON string,
// and toLine then encodes the request around it. The test takes these layers apart again one at a
// time.
void CoreMessageTest::paramsTravelAsText() {
    SetupParams setup;
    setup.selectedMap = {{QStringLiteral("GLOBAL"), QStringLiteral("节点选择")}};
    setup.testUrl = QStringLiteral("https://www.gstatic.com/generate_204");
    const Action action{ActionMethod::setupConfig, paramsData(setup), QStringLiteral("setupConfig#1")};
    const std::string line = action.toLine();
    QCOMPARE(
        QString::fromStdString(line),
        QStringLiteral(R"({"method":"setupConfig","data":"{\"selected-map\":{\"GLOBAL\":\"节点选择\"},)"
                       R"(\"test-url\":\"https://www.gstatic.com/generate_204\"}","id":"setupConfig#1"})"));
    // A line feed inside the text would break the one-message-per-line form; within a JSON string
    // it has to appear as an escape.
    QVERIFY(line.find('\n') == std::string::npos);
    // "data" is one string that itself holds exactly the two keys.
    const Json back = Json::parse(line);
    QVERIFY(back["data"].is_string());
    // A second parse is needed because the first yields the inner document as plain text.
    const Json inner = Json::parse(back["data"].get<std::string>());
    QVERIFY(inner.is_object());
    // The cast gives both sides of QCOMPARE the same type, as size() returns an unsigned type.
    QCOMPARE(int(inner.size()), 2);
    QVERIFY(inner.contains("selected-map") && inner.contains("test-url"));
    QCOMPARE(fromJsonText<Action>(line), action);

    // The nested copy of the TUN settings keeps the other nine fields.
    UpdateParams params;
    params.mode = Mode::rule;
    // Works on a copy, so params remains as the reference to compare with.
    UpdateParams withTun = params;
    withTun.tun.enable = true;
    QCOMPARE(withTun.mode, Mode::rule);
    // Holds only if tun.enable starts out false and the comparison of UpdateParams looks inside
    // the nested tun record.
    QVERIFY(withTun != params);
    MV_COMPARE_JSON(Json::parse(paramsData(withTun).get<std::string>())["tun"]["enable"], Json(true));
}

// Follows a reply through toResult: on success the payload goes to data and the message stays
// empty, and on error the payload becomes the message and data has no value.
void CoreMessageTest::replyToResult() {
    auto result = [](const char *line) { return fromJsonText<ActionResult>(line).toResult(); };
    // No code is given, so the default of success applies and the object is handed over unchanged.
    const auto ok = result(R"({"method":"getConfig","id":"a","data":{"mixed-port":7890}})");
    QVERIFY(ok.isSuccess());
    QCOMPARE(ok.data, std::optional(Json::parse(R"({"mixed-port":7890})")));
    QCOMPARE(ok.message, QString());
    // A string payload becomes the message without its JSON quotes.
    const auto text = result(R"({"method":"getConfig","id":"a","data":"profile not found","code":-1})");
    QVERIFY(text.isError());
    QVERIFY(!text.data);
    QCOMPARE(text.message, QStringLiteral("profile not found"));
    // With no payload the message is the JSON text of null, the four letters "null", and not an
    // empty string.
    QCOMPARE(result(R"({"method":"getConfig","id":"a","code":-1})").message, QStringLiteral("null"));
    // A payload that is not a string is written as compact JSON, so the details of an error object
    // remain in the message.
    QCOMPARE(result(R"({"method":"getConfig","id":"a","data":{"e":1},"code":-1})").message,
             QStringLiteral(R"({"e":1})"));
}
