/*
 * Checks text formatting, YAML writing and reading, proxy names, list helpers, line splitting, the
 * stored delay-test mode and local date text. YAML is tested as a round trip, as exact output and
 * as input that must be refused. The tests that need files put them in temporary directories. The
 * date test changes the time zone of the whole process for a while and puts it back before it
 * ends.
 */
#include "foundation_tests.h"
#include "support/hostile_yaml.h"
#include "support/test_main.h"

#include "common/extensions.h"
#include "common/line_splitter.h"
#include "common/yaml.h"
#include "platform/preferences.h"
#include "platform/proxy_delay_test_mode.h"
#include "utils/num_ext.h"

#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <yaml-cpp/yaml.h>

#include <cmath>

using namespace mv;

// A row holds a byte count and its full and short texts. Units step by 1024, so 1000 and 1023 are
// still shown in bytes.
void FormatTest::traffic_data() {
    QTest::addColumn<double>("bytes");
    QTest::addColumn<QString>("full");
    QTest::addColumn<QString>("shortForm");
    QTest::newRow("zero") << 0.0 << "0B"
                          << "0 B";
    QTest::newRow("1000") << 1000.0 << "1000B"
                          << "1000 B";
    QTest::newRow("1023") << 1023.0 << "1023B"
                          << "1023 B";
    QTest::newRow("1 KB") << 1024.0 << "1KB"
                          << "1 KB";
    // The full form keeps one decimal, while the short form rounds to a whole number, so 1.5
    // becomes 2.
    QTest::newRow("1.5 KB") << 1536.0 << "1.5KB"
                            << "2 KB";
    QTest::newRow("1 MB") << 1048576.0 << "1MB"
                          << "1 MB";
    QTest::newRow("1.5 GB") << 1.5 * 1024 * 1024 * 1024 << "1.5GB"
                            << "2 GB";
    // 1048575 / 1024 is about 1023.999, which rounds to 1024. The unit is settled before the
    // rounding, so the text stays at KB and does not turn into 1MB.
    QTest::newRow("just below 1 MB") << 1048575.0 << "1024KB"
                                     << "1024 KB";
    // TB is the largest unit, so the number goes on growing past 1023 there.
    QTest::newRow("1024 TB stays TB") << std::pow(1024.0, 5) << "1024TB"
                                      << "1024 TB";
    // Dividing infinity by 1024 never makes it smaller, so it needs its own case and is shown as
    // zero.
    QTest::newRow("not finite") << double(INFINITY) << "0B"
                                << "0 B";
}

void FormatTest::traffic() {
    QFETCH(double, bytes);
    QFETCH(QString, full);
    QFETCH(QString, shortForm);
    // The mv:: is needed because inside this class the plain name means the test method itself.
    QCOMPARE(mv::traffic(bytes).show(), full);
    QCOMPARE(shortTraffic(bytes).show(), shortForm);
}

void FormatTest::fixedText() {
    QCOMPARE(mv::fixedText(12.0), QStringLiteral("12"));
    QCOMPARE(mv::fixedText(12.5), QStringLiteral("12.5"));
    QCOMPARE(mv::fixedText(100), QStringLiteral("100"));
    // The text has at most one decimal and no trailing zero: 100.04 rounds to 100.0 and is cut to
    // "100", and 0.96 rounds to 1.0 and is cut to "1".
    QCOMPARE(mv::fixedText(100.04), QStringLiteral("100"));
    QCOMPARE(mv::fixedText(0.96), QStringLiteral("1"));
    QCOMPARE(ap(10, 1.0), 10.0);
    // The scale is damped: a factor of 1.4 takes 10 to 12, not to 14.
    QCOMPARE(ap(10, 1.4), 12.0);
    QCOMPARE(getWidgetHeight(0, 1.0), 0.0);
    QCOMPARE(getWidgetHeight(2, 1.0), 176.0);
}

// Gathers values that a careless YAML writer would change: line breaks at the start and end,
// control characters, comment signs, texts that look like other types, and empty containers.
// Encoding and decoding must give back the same tree.
void FormatTest::yamlRoundTrip() {
    Json tree = Json::object();
    tree["mixed-port"] = 7890;
    tree["ratio"] = 0.1;
    tree["allow-lan"] = false;
    tree["nothing"] = nullptr;
    tree["quote"] = "x\"y\\z";
    tree["ends-lf"] = "l1\nl2\n";
    tree["no-final-lf"] = "l1\nl2";
    tree["two-final-lf"] = "t\n\n";
    tree["leading-blank"] = " lead\nx\n";
    // The length of 7 takes in the literal's closing zero byte after its six characters, so the
    // text also tests an embedded NUL.
    tree["controls"] = std::string("a\rb\tc\x01", 7);
    tree["comment"] = "value # not a comment: really";
    // This text and the next one must come back as strings, so the writer has to quote them.
    tree["looks-like-bool"] = "true";
    tree["looks-like-number"] = "0x10";
    tree["empty-text"] = "";
    // Unquoted, these keys and values would run into YAML syntax: * starts an alias, a colon with
    // a space splits key from value, and # can start a comment.
    tree["hosts"] = Json::object({{"*.example.com", "1.2.3.4"}, {"+.lan", "::1"}, {"a: b", "#c"}});
    tree["empty-map"] = Json::object();
    tree["empty-list"] = Json::array();
    tree["rules"] = Json::array({"DOMAIN-SUFFIX,example.com,DIRECT", "MATCH,Proxy"});
    tree["proxies"] = Json::array({Json::object({{"name", "香港 01"}, {"port", 443}, {"udp", true}})});
    // This is 2^53 + 1, which a double cannot hold; a detour through floating point would give
    // back a number ending in 2.
    tree["big"] = std::int64_t(9007199254740993LL);
    tree["negative"] = -12;

    const std::string text = Yaml::encode(tree);
    QVERIFY(!text.empty() && text.back() == '\n');
    const Json back = Yaml::decode(text);
    // Comparing the dumped texts makes a failure readable, as it prints both trees.
    QCOMPARE(QString::fromStdString(back.dump()), QString::fromStdString(tree.dump()));
    // A second, independent reading through yaml-cpp sees the same texts.
    const YAML::Node node = YAML::Load(text);
    QCOMPARE(node["hosts"]["*.example.com"].as<std::string>(), std::string("1.2.3.4"));
    QCOMPARE(node["two-final-lf"].as<std::string>(), std::string("t\n\n"));
}

// Pins the exact output, which a round trip alone would not do. Empty containers are written as {}
// and [], because a key with nothing after it reads back as null.
void FormatTest::yamlExactForms() {
    Json tree = Json::object();
    tree["a"] = "l1\nl2\n";
    tree["b"] = Json::object();
    tree["c"] = Json::array();
    tree["d"] = Json::array({1, "x"});
    const std::string text = Yaml::encode(tree);
    QCOMPARE(QString::fromStdString(text),
             QStringLiteral("\"a\": |\n  l1\n  l2\n\n\"b\": {}\n\"c\": []\n\"d\":\n  - 1\n  - \"x\"\n"));
    QCOMPARE(Yaml::encode(Json::object()), std::string("{}\n"));
}

void FormatTest::yamlDecode() {
    // Quotes decide the type: 7890 becomes a number and '7890' a text, although the characters are
    // the same.
    const Json j =
        Yaml::decode("port: 7890\nname: '7890'\nflag: yes\nratio: 1.5\nempty:\nlist: [a, 1, null]\n");
    MV_COMPARE_JSON(j["port"], Json(7890));
    MV_COMPARE_JSON(j["name"], Json("7890"));
    MV_COMPARE_JSON(j["flag"], Json("yes")); // YAML 1.2: "yes" is a text
    MV_COMPARE_JSON(j["ratio"], Json(1.5));
    QVERIFY(j["empty"].is_null());
    MV_COMPARE_JSON(j["list"], Json::array({"a", 1, nullptr}));
    bool threw = false;
    try {
        // The brackets do not match, so the reader must throw and not hand back a partial tree.
        Yaml::decode("a: [1, 2\nb: }");
    } catch (const DecodeError &) {
        threw = true;
    }
    QVERIFY(threw);
    // Alias expansion is bounded.
    std::string bomb = "a: &a [x, x, x, x, x, x, x, x, x, x]\n";
    // Each line from b to j holds ten aliases of the line before. As a has 10 items, b stands for
    // 100 and j for 10^10, all from a few hundred characters. The limit of a million nodes must
    // stop this.
    for (char c = 'b'; c <= 'j'; ++c)
        bomb += std::string(1, c) + ": &" + c + " [*" + char(c - 1) + ", *" + char(c - 1) + ", *" +
                char(c - 1) + ", *" + char(c - 1) + ", *" + char(c - 1) + ", *" + char(c - 1) + ", *" +
                char(c - 1) + ", *" + char(c - 1) + ", *" + char(c - 1) + ", *" + char(c - 1) + "]\n";
    threw = false;
    try {
        Yaml::decode(bomb, YamlLimits{.maxNodes = 1'000'000});
    } catch (const DecodeError &e) {
        // Looking at the message makes sure that the size limit refused the text, not some syntax
        // error.
        threw = QString::fromUtf8(e.what()).contains(QStringLiteral("too large"));
    }
    QVERIFY(threw);
}

// A row carries just an index, and the test fetches the case list again to look it up. The list
// must therefore have the same order on each call.
void FormatTest::yamlHostileFiles_data() {
    QTest::addColumn<int>("index");
    const auto cases = test::hostileYamlCases();
    for (int i = 0; i < int(cases.size()); ++i)
        QTest::newRow(cases[std::size_t(i)].name) << i;
}

// The profile reader refuses each hostile file with a clear message instead
// of expanding it, reading without end or blocking; a good file still reads.
void FormatTest::yamlHostileFiles() {
    QFETCH(int, index);
    const test::HostileYaml hostile = test::hostileYamlCases()[std::size_t(index)];
    QTemporaryDir dir;
    const QString path = test::hostileYamlFile(hostile, dir.path());
    QVERIFY(!path.isEmpty());
    // Stays empty if the read succeeds, so a case that expects a message then fails at the check
    // below.
    QString message;
    try {
        Yaml::decodeFile(path);
    } catch (const AppException &e) {
        message = e.message();
    }
    QVERIFY2(message.contains(QLatin1String(hostile.expected)), qPrintable(message));

    const QString good = dir.filePath(QStringLiteral("good.yaml"));
    QFile f(good);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The good file uses an anchor and an alias too, which shows that aliases as such are
    // accepted.
    f.write("base: &b {port: 7890}\ncopy: *b\n");
    // Closing writes out the buffered bytes before decodeFile opens the file by its path.
    f.close();
    MV_COMPARE_JSON(Yaml::decodeFile(good)["copy"], Json({{"port", 7890}}));
}

void FormatTest::proxyTypeNames() {
    // Normalising trims the spaces, drops the hyphens and turns the letters to upper case, so
    // different spellings of a type compare equal.
    QCOMPARE(normalizeProxyTypeName(QStringLiteral(" url-test ")), QStringLiteral("URLTEST"));
    QCOMPARE(normalizeProxyTypeName(QStringLiteral("Reject-Drop")), QStringLiteral("REJECTDROP"));
    QVERIFY(isProxyServerType(QStringLiteral("Shadowsocks")));
    QVERIFY(isProxyServerType(QStringLiteral("Socks5")));
    // Groups, reject actions and unknown types are not servers, whatever their case or hyphens.
    QVERIFY(!isProxyServerType(QStringLiteral("Selector")));
    QVERIFY(!isProxyServerType(QStringLiteral("reject-drop")));
    QVERIFY(!isProxyServerType(QString()));
    QVERIFY(!isProxyServerType(QStringLiteral("Unknown")));
    QVERIFY(isProxyActionType(QStringLiteral("Pass-Rule")));
    QVERIFY(!isWifiInterfaceName(QStringLiteral("en1")));
    QVERIFY(isWifiInterfaceName(QStringLiteral("Wi-Fi")));
    QVERIFY(isWifiInterfaceName(QStringLiteral("wlan0")));
    QVERIFY(isWifiInterfaceName(QStringLiteral("eth0")));
    QCOMPARE(toMd5(QStringLiteral("abc")), QStringLiteral("900150983cd24fb0d6963f7d28e17f72"));
}

void FormatTest::collections() {
    std::vector<int> v{1, 2, 3, 4, 5};
    // A limit of 0 means no limit; it does not empty the list.
    truncateList(v, 0);
    QCOMPARE(v.size(), std::size_t(5));
    // The items are cut from the front, so the last three stay.
    truncateList(v, 3);
    QCOMPARE(v, (std::vector<int>{3, 4, 5}));
    std::vector<int> many(33);
    // Without a size argument the chunks hold 16 items: 33 splits into 16, 16 and 1.
    const auto chunks = batch(many);
    QCOMPARE(chunks.size(), std::size_t(3));
    QCOMPARE(chunks[0].size(), std::size_t(16));
    QCOMPARE(chunks[2].size(), std::size_t(1));
    QVERIFY(batch(std::vector<int>{}).empty());
    QCOMPARE(safeLast(std::vector<int>{}, 7), 7);
    QCOMPARE(separated(std::vector<int>{1, 2, 3}, 0), (std::vector<int>{1, 0, 2, 0, 3}));
    std::map<QString, int> m{{QStringLiteral("a"), 1}};
    // An empty optional removes the key. The change is made in the returned copy, and m keeps its
    // entry.
    const auto m2 = copyWithUpdate(m, QStringLiteral("a"), std::optional<int>());
    QVERIFY(m2.empty());
    QCOMPARE(m.size(), std::size_t(1));
    std::set<int> s{1};
    // The call toggles membership: 1 was in the set and leaves it, 2 was not and joins it.
    addOrRemove(s, 1);
    addOrRemove(s, 2);
    QCOMPARE(s, (std::set<int>{2}));
}

void FormatTest::lineSplitter() {
    // The bound for a single line is 16 bytes.
    LineSplitter split(16);
    QStringList lines;
    int droppedSeen = 0;
    // Returns just the lines that this chunk completed. An unfinished rest stays in the splitter,
    // so successive calls on the same splitter continue one stream.
    const auto feed = [&](LineSplitter &splitter, std::string_view chunk) {
        lines.clear();
        splitter.feed(
            chunk,
            [&](std::string_view line) {
                lines << QString::fromUtf8(line.data(), qsizetype(line.size()));
                return true;
            },
            [&] {
                ++droppedSeen;
                return true;
            });
        return lines;
    };
    // The second object is cut after its key. It is held back until the next chunk brings the
    // rest, and the blank line after it comes out as an empty string.
    QCOMPARE(feed(split, "{\"a\":1}\n{\"b\""), QStringList{QStringLiteral("{\"a\":1}")});
    QCOMPARE(feed(split, ":2}\n\n"), (QStringList{QStringLiteral("{\"b\":2}"), QString()}));
    // A line beyond the bound is dropped whole, and the stream goes on.
    QVERIFY(feed(split, "0123456789abcdefXYZ").isEmpty());
    // "tail" still belongs to the overlong line of 19 bytes begun in the chunk before, so it is
    // dropped with it. The drop counts once, not once per chunk.
    QCOMPARE(feed(split, "tail\nok\n"), QStringList{QStringLiteral("ok")});
    QCOMPARE(split.droppedLines(), 1);
    QCOMPARE(droppedSeen, 1);
    // Multi-byte characters cut between chunks come out whole.
    const QByteArray text = QStringLiteral("香港\n").toUtf8();
    LineSplitter s2;
    // The first character takes three bytes in UTF-8, so this chunk ends inside it.
    QVERIFY(feed(s2, std::string_view(text.constData(), 2)).isEmpty());
    QCOMPARE(feed(s2, std::string_view(text.constData() + 2, std::size_t(text.size() - 2))),
             QStringList{QStringLiteral("香港")});
    // A false from the handler lets the rest of the chunk go.
    LineSplitter s3;
    int seen = 0;
    s3.feed(
        "a\nb\nc",
        [&](std::string_view) {
            ++seen;
            return false;
        },
        [] { return true; });
    // The handler refuses more after "a", so "b" is not delivered, and the unfinished "c" is not
    // kept either.
    QCOMPARE(seen, 1);
    QVERIFY(s3.rest().empty());
}

void FormatTest::delayTestMode() {
    QCOMPARE(delayTestModeFromStored(QStringLiteral("url")), ProxyDelayTestMode::url);
    // The match is exact; another spelling or a missing value falls back to tcp.
    QCOMPARE(delayTestModeFromStored(QStringLiteral("URL")), ProxyDelayTestMode::tcp);
    QCOMPARE(delayTestModeFromStored(std::nullopt), ProxyDelayTestMode::tcp);
    QCOMPARE(delayTestModeStoredText(ProxyDelayTestMode::url), QStringLiteral("url"));
    QCOMPARE(delayTestModeCompleteMessage(ProxyDelayTestMode::tcp, 3, 2),
             QStringLiteral("TCP测速完成：可用 3 个，不可用 2 个"));
    // The choice is stored under this key, so a changed key would no longer find choices already
    // saved.
    QCOMPARE(kProxyDelayTestModeKey, QStringLiteral("proxy_delay_test_mode"));
    QTemporaryDir dir;
    Preferences prefs(dir.filePath(QStringLiteral("p.json")));
    QCOMPARE(ProxyTestSettings::getDelayTestMode(&prefs), ProxyDelayTestMode::tcp);
    ProxyTestSettings::setDelayTestMode(ProxyDelayTestMode::url, &prefs);
    // Reads the raw store, so the written text itself is checked and not just that setter and
    // getter agree.
    QCOMPARE(prefs.store()->getString(QStringLiteral("proxy_delay_test_mode")),
             std::optional<QString>(QStringLiteral("url")));
    QCOMPARE(ProxyTestSettings::getDelayTestMode(&prefs), ProxyDelayTestMode::url);
}

// The samples cover padding with zeros, a year below 1000, a leap day and times given in UTC or
// another zone, which must first be turned into local time.
void FormatTest::fullDateTime() {
    // The same text as Qt's "yyyy-MM-dd HH:mm:ss", in local time.
    const QDateTime moments[] = {
        QDateTime(QDate(2026, 12, 17), QTime(2, 5, 9)),
        QDateTime(QDate(999, 1, 2), QTime(23, 59, 59)),
        QDateTime(QDate(2024, 2, 29), QTime(0, 0, 0), Qt::UTC),
        QDateTime(QDate(2026, 6, 1), QTime(12, 30, 0), QTimeZone(QByteArrayLiteral("Asia/Shanghai"))),
    };
    for (const QDateTime &moment : moments)
        QCOMPARE(showFull(moment), moment.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    // Seconds apart within one minute and across the minutes around a
    // daylight-saving change, in a zone that has one (the offset is looked
    // up once a minute).
    const QByteArray zone = qgetenv("TZ");
    // Kept apart from the value, so that a variable that was not set is removed again at the end
    // and not left behind as an empty one.
    const bool hadZone = qEnvironmentVariableIsSet("TZ");
    qputenv("TZ", "Europe/Berlin");
    const QDateTime change(QDate(2026, 3, 29), QTime(0, 58, 0), Qt::UTC);
    // Berlin goes from UTC+1 to UTC+2 at 01:00 UTC on this day. The start is two minutes earlier,
    // so the offset grows from 3600 to 7200 within the 300 seconds. This also confirms that the
    // new zone is in effect.
    QCOMPARE(change.toLocalTime().offsetFromUtc(), 3600);
    QCOMPARE(change.addSecs(300).toLocalTime().offsetFromUtc(), 7200);
    // Steps of 7 seconds land on varying seconds within the minute. The change falls at 120,
    // between the samples at 119 and 126, so an offset kept too long would show.
    for (int s = 0; s < 300; s += 7) {
        const QDateTime moment = change.addSecs(s);
        QCOMPARE(showFull(moment), moment.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    }
    if (hadZone)
        qputenv("TZ", zone);
    else
        qunsetenv("TZ");
    // An invalid date-time gives an empty text.
    QCOMPARE(showFull(QDateTime()), QString());
}
