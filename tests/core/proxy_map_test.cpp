#include "core_tests.h"
#include "support/test_main.h"

#include <functional>

#include "common/app_exception.h"
#include "core/json_line.h"
#include "core/proxy_groups.h"
#include "core/reply_line.h"

#include <QTest>

using namespace mv;

namespace {

/// "group:member,member|group:…", or the kind of failure.
QString outcome(const std::function<std::vector<Group>()> &build) {
    try {
        QStringList groups;
        for (const Group &g : build()) {
            QStringList members;
            for (const Proxy &p : g.all)
                members << p.name;
            groups << g.name + u':' + members.join(u',');
        }
        return groups.join(u'|');
    } catch (const StateError &) {
        return QStringLiteral("StateError");
    } catch (const DecodeError &) {
        return QStringLiteral("DecodeError");
    } catch (const nlohmann::json::parse_error &) {
        return QStringLiteral("parse_error");
    }
}

std::vector<Group> fromText(const std::string &text) {
    return buildProxyGroups(Json::binary(Json::binary_t::container_type(text.begin(), text.end())));
}

const std::string kGlobalAB = R"("GLOBAL":{"name":"GLOBAL","type":"Selector","all":["A","B"]})";
const std::string kNodeX = R"("x":{"name":"x","type":"Http"})";

} // namespace

void ProxyMapTest::groupsFromMapText_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("expected");
    auto row = [](const char *name, const std::string &text, const char *expected) {
        QTest::newRow(name) << QByteArray::fromStdString(text) << QString::fromUtf8(expected);
    };
    row("empty map", "{}", "");
    row("null", " null ", "");
    row("no GLOBAL", "{" + kNodeX + "}", "StateError");
    row("not an object", R"([{"GLOBAL":{}}])", "DecodeError");
    row("GLOBAL not an object", R"({"GLOBAL":["A"]})", "DecodeError");
    row("member defined after its group, unknown member skipped",
        "{" + kGlobalAB + R"(,"A":{"name":"A","type":"Selector","all":["x","ghost","x"]},)" + kNodeX + "}",
        "GLOBAL:A|A:x,x");
    row("repeated entry takes the last value",
        "{" + kGlobalAB + R"(,"A":{"name":"A","type":"Http"},"A":{"name":"A","type":"URLTest","all":["A"]}})",
        "GLOBAL:A|A:A");
    row("repeated all takes the last value",
        R"({"GLOBAL":{"name":"GLOBAL","type":"Selector","all":["x"],"all":["y"]},)" + kNodeX +
            R"(,"y":{"name":"y","type":"Http"}})",
        "GLOBAL:y");
    row("all that is no list gives no members",
        R"({"GLOBAL":{"name":"GLOBAL","type":"Selector","all":["x"],"all":{"x":1}},)" + kNodeX + "}",
        "GLOBAL:");
    row("groups listing each other do not loop",
        "{" + kGlobalAB + R"(,"A":{"name":"A","type":"Selector","all":["B","A"]},)" +
            R"("B":{"name":"B","type":"Fallback","all":["A","GLOBAL"]}})",
        "GLOBAL:A,B|A:B,A|B:A,GLOBAL");
    row("GLOBAL listing itself", R"({"GLOBAL":{"name":"GLOBAL","type":"Selector","all":["GLOBAL"]}})",
        "GLOBAL:GLOBAL|GLOBAL:GLOBAL");
    row("escaped names match their plain form",
        R"({"GLOBAL":{"name":"GLOBAL","type":"Selector","all":["\u9999\u6e2f \"1\"","a\\b"]},)"
        R"("香港 \"1\"":{"name":"香港 \"1\"","type":"Http"},"a\u005cb":{"name":"a\\b","type":"Http"}})",
        "GLOBAL:香港 \"1\",a\\b");
    // An empty name is a name like any other, also as the very first one read.
    row("empty name",
        R"({"":{"name":"","type":"Http"},"GLOBAL":{"name":"GLOBAL","type":"Selector","all":["","x"]},)" +
            kNodeX + "}",
        "GLOBAL:,x");
    row("members that are no text are skipped",
        R"({"GLOBAL":{"name":"GLOBAL","type":"Selector","all":[1,null,{"all":["x"]},["x"],"x",true]},)" +
            kNodeX + "}",
        "GLOBAL:x");
    row("a member that is no object fails",
        R"({"GLOBAL":{"name":"GLOBAL","type":"Selector","all":["x"]},"x":5})", "DecodeError");
    row("a member without its type fails",
        R"({"GLOBAL":{"name":"GLOBAL","type":"Selector","all":["x"]},"x":{"name":"x"}})", "DecodeError");
    row("a listed entry that is no object is not a group",
        R"({"GLOBAL":{"name":"GLOBAL","type":"Selector","all":["x"]},"x":[{"type":"Selector"}]})",
        "DecodeError");
    row("malformed", R"({"GLOBAL":{"name":"GLOBAL","all":["x")", "malformed");
    row("ill-formed UTF-8", "{\"GLOBAL\":{\"name\":\"\xff\"}}", "malformed");
    row("trailing text", "{} {}", "malformed");
    row("closing bracket after the map", R"({"GLOBAL":{"name":"GLOBAL","type":"Selector","all":[]}}})",
        "malformed");
    row("unclosed map", R"({"GLOBAL":{"name":"GLOBAL","type":"Selector","all":["x"]})", "malformed");
    // Values the groups never use are read all the same.
    row("malformed number among skipped members",
        R"({"GLOBAL":{"name":"GLOBAL","type":"Selector","all":[01,"x"]}})", "malformed");
    row("malformed literal in an unused key",
        R"({"GLOBAL":{"name":"GLOBAL","type":"Selector","udp":tru,"all":[]}})", "malformed");
    row("malformed value of an all that is no list",
        R"({"GLOBAL":{"name":"GLOBAL","type":"Selector","all":{"a":[1,]}}})", "malformed");
    row("bad escape in a name", R"({"GLOBAL":{"name":"GLOBAL","type":"Selector","all":["\x"]}})",
        "malformed");
    row("control character in a string", "{\"GLOBAL\":{\"name\":\"GLO\nBAL\",\"type\":\"Selector\"}}",
        "malformed");
    row("empty text", "", "malformed");
    row("a map that is text", R"("GLOBAL")", "DecodeError");
    row("a map that is a number", "5", "DecodeError");
    row("a number beyond 64 bits reads as real",
        R"({"GLOBAL":{"name":"GLOBAL","type":"Selector","all":["x"],"big":123456789012345678901234567890},)" +
            kNodeX + "}",
        "GLOBAL:x");
}

void ProxyMapTest::groupsFromMapText() {
    QFETCH(QByteArray, text);
    QFETCH(QString, expected);
    const std::string utf8 = text.toStdString();
    const QString read = outcome([&] { return fromText(utf8); });
    if (expected == QLatin1String("malformed")) {
        // The text's own failure, as any decode failure of the map.
        QCOMPARE(read, QStringLiteral("DecodeError"));
        QVERIFY_THROWS_EXCEPTION(nlohmann::json::parse_error, parseJsonLine(utf8));
        return;
    }
    QCOMPARE(read, expected);
    // The decoded document gives the same groups.
    QCOMPARE(outcome([&] { return buildProxyGroups(parseJsonLine(utf8)); }), read);
    if (!read.endsWith(QLatin1String("Error")))
        QVERIFY(fromText(utf8) == buildProxyGroups(parseJsonLine(utf8)));
}

void ProxyMapTest::entriesKeepEverythingButTheirMembers() {
    const std::string text =
        R"({"GLOBAL":{"name":"GLOBAL","type":"Selector","all":["G"],"now":"G"},)"
        R"("G":{"name":"G","type":"URLTest","now":"x","all":["x"],"hidden":true,"testUrl":"http://t","icon":"i",)"
        R"("extra":{"all":[1]},"now":"y"},"x":{"name":"x","type":"Http"},"y":{"name":"y","type":"Http"}})";
    const auto groups = fromText(text);
    QCOMPARE(groups.size(), std::size_t(2));
    const Group &g = groups[1];
    QCOMPARE(g.type, GroupType::URLTest);
    QCOMPARE(g.now, std::optional<QString>("y"));
    QCOMPARE(g.hidden, std::optional<bool>(true));
    QCOMPARE(g.testUrl, std::optional<QString>("http://t"));
    QCOMPARE(g.icon, QStringLiteral("i"));
    QCOMPARE(groups[0].all.at(0), (Proxy{"G", "URLTest", QStringLiteral("y")}));

    const ProxyMap map = ProxyMap::fromText(text);
    const auto *entry = map.entryOf(*map.find("G"));
    QVERIFY(entry);
    QCOMPARE(
        QString::fromStdString(entry->head.dump()),
        QStringLiteral(
            R"({"name":"G","type":"URLTest","now":"y","hidden":true,"testUrl":"http://t","icon":"i","extra":{"all":[1]}})"));
    QCOMPARE(entry->members.size(), std::size_t(1));
    QCOMPARE(map.name(entry->members[0]), std::string_view("x"));
}

void ProxyMapTest::mapErrorsNameTheirPlace_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("error"); // a trailing "…" matches any rest
    auto row = [](const char *name, const std::string &text, const char *error) {
        QTest::newRow(name) << QByteArray::fromStdString(text) << QString::fromUtf8(error);
    };
    const std::string global = R"("GLOBAL":{"name":"GLOBAL","type":"Selector","all":["A","香港 1"]})";
    row("member without its type", "{" + global + R"(,"香港 1":{"name":"香港 1"}})",
        "香港 1.type: required key is missing or null");
    row("member type null", "{" + global + R"(,"香港 1":{"name":"香港 1","type":null}})",
        "香港 1.type: required key is missing or null");
    row("member type of another kind", "{" + global + R"(,"香港 1":{"name":"香港 1","type":5}})",
        "香港 1.type: expected string, got integer");
    row("member that is no object", "{" + global + R"(,"香港 1":[1]})", "香港 1: expected object, got array");
    row("group without its name", "{" + global + R"(,"A":{"type":"Selector","all":[]}})",
        "A.name: required key is missing or null");
    row("group flag of another kind", "{" + global + R"(,"A":{"name":"A","type":"Selector","hidden":"yes"}})",
        "A.hidden: expected boolean, got string");
    row("group member of another kind", "{" + global + R"(,"A":{"name":"A","type":"Selector","now":1.5}})",
        "A.now: expected string, got real");
    row("group icon of another kind", "{" + global + R"(,"A":{"name":"A","type":"Selector","icon":7}})",
        "A.icon: expected string, got integer");
    row("group test URL of another kind",
        "{" + global + R"(,"A":{"name":"A","type":"Selector","testUrl":["u"]}})",
        "A.testUrl: expected string, got array");
    row("member's own member of another kind",
        "{" + global + R"(,"香港 1":{"name":"香港 1","type":"Http","now":false}})",
        "香港 1.now: expected string, got boolean");
    row("member name of another kind", "{" + global + R"(,"香港 1":{"name":{},"type":"Http"}})",
        "香港 1.name: expected string, got object");
    // The last of a repeated key is the one checked.
    row("repeated key, last of another kind",
        "{" + global + R"(,"A":{"name":"A","type":"Selector","hidden":true,"hidden":"no"}})",
        "A.hidden: expected boolean, got string");
    row("number beyond 64 bits beside a failing key",
        "{" + global + R"(,"A":{"name":"A","type":"Selector","n":123456789012345678901234567890,"now":1}})",
        "A.now: expected string, got integer");
    row("GLOBAL that is no object", R"({"GLOBAL":[1]})", "GLOBAL: expected object, got array");
    row("map that is a list", R"([{"GLOBAL":{}}])", "proxies: expected object, got array");
    row("map that is a real", "2.5", "proxies: expected object, got real");
    row("text after the map", "{} {}", "proxies: …");
    row("unclosed string", R"({"GLOBAL":{"name":"GLOBAL)", "proxies: …");
    row("ill-formed UTF-8", "{\"GLOBAL\":{\"name\":\"\xff\"}}", "proxies: …");
}

void ProxyMapTest::mapErrorsNameTheirPlace() {
    QFETCH(QByteArray, text);
    QFETCH(QString, error);
    QString got;
    try {
        const auto groups = fromText(text.toStdString());
        got = QStringLiteral("no error, %1 groups").arg(groups.size());
    } catch (const DecodeError &e) {
        got = e.message();
    }
    if (error.endsWith(u'…')) {
        QVERIFY2(got.startsWith(error.chopped(1)) && got.size() > error.size(), qPrintable(got));
        return;
    }
    QCOMPARE(got, error);
}

void ProxyMapTest::dataValueFound_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("data"); // "-" for none
    QTest::newRow("object") << R"( {"method":"getProxies","data":{"a":"}]"},"id":"x","code":0} )"
                            << R"({"a":"}]"})";
    QTest::newRow("first key") << R"({"data" : [1,[2,{"b":[]}]] ,"method":"m"})"
                               << R"([1,[2,{"b":[]}]])";
    QTest::newRow("escaped quote") << R"({"id":"a\"","data":"q\"}\\","code":0})"
                                   << R"("q\"}\\")";
    QTest::newRow("number") << R"({"data":-1.5e3,"id":"x"})"
                            << "-1.5e3";
    QTest::newRow("null last") << R"({"id":"x","data":null})"
                               << "null";
    QTest::newRow("no data") << R"({"id":"x","code":0})"
                             << "-";
    QTest::newRow("empty object") << "{}"
                                  << "-";
    QTest::newRow("data twice") << R"({"data":1,"data":2})"
                                << "-";
    QTest::newRow("escaped key") << R"({"d\u0061ta":1})"
                                 << "-";
    QTest::newRow("mismatched brackets") << R"({"data":{"a":[1}]})"
                                         << "-";
    QTest::newRow("unclosed string") << R"({"data":"abc})"
                                     << "-";
    QTest::newRow("text after") << R"({"data":1} {"data":2})"
                                << "-";
    QTest::newRow("not an object") << R"([{"data":1}])"
                                   << "-";
    QTest::newRow("missing value") << R"({"data":,"id":"x"})"
                                   << "-";
}

void ProxyMapTest::dataValueFound() {
    QFETCH(QString, line);
    QFETCH(QString, data);
    const std::string utf8 = line.toStdString();
    const auto span = findDataValue(utf8);
    const QString found =
        span ? QString::fromStdString(utf8.substr(span->begin, span->end - span->begin)) : "-";
    QCOMPARE(found, data);
}

void ProxyMapTest::longLinesKeepDataText_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("expected"); // "text:…", "json:…" or the failure
    QTest::newRow("proxies as text")
        << QByteArray(R"({"code":0,"data":{"A":{"all":["x"]}} ,"method":"getProxies","id":"getProxies#1"})")
        << R"(text:{"A":{"all":["x"]}})";
    QTest::newRow("malformed proxies left to their reader")
        << QByteArray(R"({"method":"getProxies","data":{"A":[1,]},"id":"getProxies#1"})")
        << R"(text:{"A":[1,]})";
    QTest::newRow("other replies decoded")
        << QByteArray(R"({"method":"getIsInit","data":true,"id":"i"})") << "json:true";
    QTest::newRow("events decoded")
        << QByteArray(R"({"method":"message","data":{"type":"loaded","data":"p"},"id":""})")
        << R"(json:{"type":"loaded","data":"p"})";
    QTest::newRow("repeated data read whole")
        << QByteArray(R"({"method":"getProxies","data":1,"data":{"b":2},"id":"g"})") << R"(json:{"b":2})";
    QTest::newRow("malformed data of another reply")
        << QByteArray(R"({"method":"getMemory","data":[1,],"id":"m"})") << "parse_error";
    QTest::newRow("ill-formed envelope")
        << QByteArray("{\"method\":\"getProxies\",\"data\":{},\"id\":\"\xff\"}") << "parse_error";
    QTest::newRow("unknown method") << QByteArray(R"({"method":"nope","data":{},"id":"x"})") << "error";
    QTest::newRow("bad code") << QByteArray(R"({"method":"getProxies","data":{},"id":"x","code":7})")
                              << "error";
}

void ProxyMapTest::longLinesKeepDataText() {
    QFETCH(QByteArray, line);
    QFETCH(QString, expected);
    const std::string_view text(line.constData(), std::size_t(line.size()));
    QString got;
    try {
        const ActionResult result = decodeReplyLine(text, 0);
        if (const auto data = dataText(result.data))
            got = QStringLiteral("text:") + QString::fromUtf8(data->data(), qsizetype(data->size()));
        else
            got = QStringLiteral("json:") + QString::fromStdString(result.data.dump());
        // The envelope reads as it does for a short line; so does the data
        // unless it was kept as text.
        std::optional<ActionResult> whole;
        try {
            whole = decodeReplyLine(text);
        } catch (const nlohmann::json::parse_error &) {
        }
        QVERIFY(whole || expected.startsWith(QLatin1String("text")));
        if (whole) {
            ActionResult envelope = result;
            if (dataText(result.data)) envelope.data = whole->data;
            QVERIFY(*whole == envelope);
        }
    } catch (const nlohmann::json::parse_error &) {
        got = QStringLiteral("parse_error");
    } catch (const AppException &) {
        got = QStringLiteral("error");
    }
    QCOMPARE(got, expected);
}
