#include "foundation_tests.h"

#include "common/patch.h"
#include "common/record.h"
#include "enum/enum.h"

#include <QTest>

using namespace mv;

namespace fixture {

struct Inner {
    QString name;
    std::optional<int> delay;
    bool operator==(const Inner &) const = default;
};
MV_RECORD(Inner, name, delay)

struct CoreShaped {
    int mixedPort = 7890;
    bool allowLan = false;
    Mode mode = Mode::rule;
    DnsMode enhancedMode = DnsMode::fakeIp;
    QStringList excludeFilter;
    std::optional<QString> interfaceName;
    std::vector<Inner> proxies;
    std::map<QString, QString> selectedMap;
    Json extra;
    bool operator==(const CoreShaped &) const = default;
    static constexpr auto kKeyStyle = KeyStyle::Kebab;
    static constexpr KeyOverride kKeyOverrides[] = {{"excludeFilter", "expected-filter"}};
};
MV_RECORD(CoreShaped, mixedPort, allowLan, mode, enhancedMode, excludeFilter, interfaceName, proxies,
          selectedMap, extra)

struct Account {
    qint64 userId = 0;
    QString userAccount;
    double balance = 0;
    std::optional<QString> userPhone;
    bool operator==(const Account &) const = default;
    static constexpr auto kKeyStyle = KeyStyle::Snake;
    static constexpr std::string_view kRequired[] = {"userId", "userAccount"};
};
MV_RECORD(Account, userId, userAccount, balance, userPhone)

} // namespace fixture

using namespace fixture;

void RecordTest::keyStyles() {
    QCOMPARE(styledKey("mixedPort", KeyStyle::Kebab), std::string("mixed-port"));
    QCOMPARE(styledKey("mixedPort", KeyStyle::Snake), std::string("mixed_port"));
    QCOMPARE(styledKey("mixedPort", KeyStyle::Field), std::string("mixedPort"));
    QCOMPARE(styledKey("ipv6", KeyStyle::Kebab), std::string("ipv6"));
    QCOMPARE(styledKey("subscribeURL", KeyStyle::Snake), std::string("subscribe_url"));
    QCOMPARE(styledKey("httpURLPath", KeyStyle::Kebab), std::string("http-url-path"));
}

void RecordTest::encodeOrderAndNulls() {
    CoreShaped c;
    c.excludeFilter = {QStringLiteral("HK")};
    c.proxies = {Inner{QStringLiteral("a"), 12}, Inner{QStringLiteral("b"), std::nullopt}};
    c.selectedMap = {{QStringLiteral("GLOBAL"), QStringLiteral("a")}};
    const Json j = toJson(c);
    // Fields in declaration order, kebab keys, the override, nulls written.
    QCOMPARE(QString::fromStdString(j.dump()),
             QStringLiteral(R"({"mixed-port":7890,"allow-lan":false,"mode":"rule","enhanced-mode":"fake-ip",)"
                            R"("expected-filter":["HK"],"interface-name":null,)"
                            R"("proxies":[{"name":"a","delay":12},{"name":"b","delay":null}],)"
                            R"("selected-map":{"GLOBAL":"a"},"extra":null})"));
    QCOMPARE(fromJson<CoreShaped>(j), c);
    // Unicode survives the trip.
    Inner u{QStringLiteral("香港 01 🇭🇰"), 1};
    QCOMPARE(fromJsonText<Inner>(toJson(u).dump()), u);
}

void RecordTest::decodeStrictness_data() {
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("errorPart");
    QTest::newRow("string for int") << R"({"user_id":"10","user_account":"a"})"
                                    << "user_id: expected integer, got string";
    QTest::newRow("missing required") << R"({"user_account":"a"})"
                                      << "user_id: required key is missing or null";
    QTest::newRow("null required") << R"({"user_id":null,"user_account":"a"})"
                                   << "user_id: required";
    QTest::newRow("bool for string") << R"({"user_id":1,"user_account":true})"
                                     << "user_account: expected string, got boolean";
    QTest::newRow("string for real") << R"({"user_id":1,"user_account":"a","balance":"1.5"})"
                                     << "balance: expected number";
    QTest::newRow("int out of range") << R"({"user_id":1e300,"user_account":"a"})"
                                      << "user_id: integer out of range";
    QTest::newRow("array for object") << R"([1,2])"
                                      << "document: expected object, got array";
    QTest::newRow("malformed") << R"({"user_id":)"
                               << "malformed JSON";
}

void RecordTest::decodeStrictness() {
    QFETCH(QString, json);
    QFETCH(QString, errorPart);
    try {
        fromJsonText<Account>(json.toStdString());
        QFAIL("decoding should fail");
    } catch (const DecodeError &e) {
        QVERIFY2(QString::fromUtf8(e.what()).contains(errorPart), e.what());
    }
}

void RecordTest::decodeDefaultsAndTruncation() {
    // Missing and null optional keys keep defaults; unknown keys are ignored.
    const auto a = fromJsonText<Account>(R"({"user_id":10.9,"user_account":"a","user_phone":null,"x":1})");
    QCOMPARE(a.userId, 10); // truncated toward zero
    QCOMPARE(a.balance, 0.0);
    QVERIFY(!a.userPhone);
    QCOMPARE(fromJsonText<Account>(R"({"user_id":-3.7,"user_account":"a"})").userId, -3);
    QCOMPARE(fromJsonText<Account>(R"({"user_id":9007199254740993,"user_account":"a"})").userId,
             qint64(9007199254740993LL));
    const auto c = fromJsonText<CoreShaped>(R"({"mode":"global"})");
    QCOMPARE(c.mixedPort, 7890);
    QCOMPARE(c.mode, Mode::global);
    // An enum name outside its list fails the whole document and names the key.
    try {
        fromJsonText<CoreShaped>(R"({"enhanced-mode":"fakeIp"})");
        QFAIL("unknown enum name accepted");
    } catch (const DecodeError &e) {
        const QString msg = QString::fromUtf8(e.what());
        QVERIFY2(msg.contains(QStringLiteral("enhanced-mode")) && msg.contains(QStringLiteral("fake-ip")) &&
                     msg.contains(QStringLiteral("\"fakeIp\"")),
                 e.what());
    }
    // A wrong kind deep inside a list names its path.
    try {
        fromJsonText<CoreShaped>(R"({"proxies":[{"name":"a"},{"name":5}]})");
        QFAIL("wrong kind accepted");
    } catch (const DecodeError &e) {
        QVERIFY2(QString::fromUtf8(e.what()).startsWith(QStringLiteral("proxies[1].name")), e.what());
    }
}

void RecordTest::textForm() {
    CoreShaped c;
    c.proxies = {Inner{QStringLiteral("a"), 12}};
    QCOMPARE(toText(Inner{QStringLiteral("a"), std::nullopt}), QStringLiteral("Inner(name: a, delay: null)"));
    QCOMPARE(toText(c),
             QStringLiteral("CoreShaped(mixedPort: 7890, allowLan: false, mode: Mode.rule, "
                            "enhancedMode: DnsMode.fakeIp, excludeFilter: [], interfaceName: null, "
                            "proxies: [Inner(name: a, delay: 12)], selectedMap: {}, extra: null)"));
    QCOMPARE(toText(1.0), QStringLiteral("1.0"));
}

void RecordTest::variantForm() {
    CoreShaped c;
    c.proxies = {Inner{QStringLiteral("a"), 12}};
    const QVariantMap m = toVariantMap(c);
    QCOMPARE(m.value(QStringLiteral("mixedPort")).toInt(), 7890);
    QCOMPARE(m.value(QStringLiteral("mode")).toString(), QStringLiteral("rule"));
    QVERIFY(m.value(QStringLiteral("interfaceName")).isNull());
    const auto proxies = m.value(QStringLiteral("proxies")).toList();
    QCOMPARE(proxies.size(), 1);
    QCOMPARE(proxies[0].toMap().value(QStringLiteral("name")).toString(), QStringLiteral("a"));
}

void RecordTest::patchKeepsOrClears() {
    const std::optional<QString> current = QStringLiteral("p1");
    QCOMPARE(Patch<QString>().applyTo(current), current);
    QCOMPARE(Patch<QString>(std::nullopt).applyTo(current), std::optional<QString>());
    QCOMPARE(Patch<QString>(QStringLiteral("p2")).applyTo(current),
             std::optional<QString>(QStringLiteral("p2")));
}
