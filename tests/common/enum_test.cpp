/*
 * Checks that enum values survive the way to JSON and back, that unknown wire values are refused
 * with a useful message, and that counts and positions hold. Two templates do the shared work: one
 * walks through the values of an enum, the other turns a decoding failure into text that a test
 * can inspect. An empty text from the second means that the value was accepted.
 */
#include "foundation_tests.h"
#include "support/test_main.h"

#include "enum/enum.h"

#include <QTest>

using namespace mv;

namespace {
// A failed QCOMPARE returns from the function it stands in, so a mismatch ends this helper while
// the caller goes on to the next enum; the test still counts as failed.
template<class E> void checkRoundTrip() {
    for (E v : enumValues<E>()) {
        const Json wire = enumToJson(v);
        QCOMPARE(enumFromJson<E>(wire), v);
    }
}

// Returns the message of the InvalidArgumentError, or an empty string if j decodes. Other
// exception types pass through to the caller.
template<class E> QString decodeError(const Json &j) {
    try {
        enumFromJson<E>(j);
    } catch (const InvalidArgumentError &e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}
} // namespace

void EnumTest::roundTripsEveryValue() {
    checkRoundTrip<ActionMethod>();
    checkRoundTrip<CoreEventType>();
    checkRoundTrip<ResultType>();
    checkRoundTrip<LogLevel>();
    checkRoundTrip<Mode>();
    checkRoundTrip<TunStack>();
    checkRoundTrip<DnsMode>();
    checkRoundTrip<ExternalControllerStatus>();
    checkRoundTrip<GroupType>();
    checkRoundTrip<RuleAction>();
    checkRoundTrip<DashboardWidget>();
    checkRoundTrip<KeyboardModifier>();
    checkRoundTrip<FunctionTag>();
    checkRoundTrip<ChipType>();
    // The round trips walk enumValues and cannot notice a value missing from it; these counts can.
    // Adding an enumerator means raising its number here.
    QCOMPARE(enumCount<ActionMethod>(), std::size_t(41));
    QCOMPARE(enumCount<RuleAction>(), std::size_t(33));
    QCOMPARE(enumCount<FunctionTag>(), std::size_t(10));
}

void EnumTest::wireNamesAndErrors() {
    QCOMPARE(enumFromJson<DnsMode>(Json("fake-ip")), DnsMode::fakeIp);
    // The C++ spelling is not the wire spelling. The message must quote the refused text and list
    // the accepted ones.
    const QString err = decodeError<DnsMode>(Json("fakeIp"));
    QVERIFY2(err.contains(QStringLiteral("\"fakeIp\"")) &&
                 err.contains(QStringLiteral("normal, fake-ip, redir-host, hosts")),
             qPrintable(err));
    QVERIFY(!decodeError<DnsMode>(Json(nullptr)).isEmpty());
    QVERIFY(!decodeError<Mode>(Json("Rule")).isEmpty()); // exact, case included

    MV_COMPARE_JSON(enumToJson(ExternalControllerStatus::close), Json(""));
    MV_COMPARE_JSON(enumToJson(ExternalControllerStatus::open), Json("127.0.0.1:9090"));
    QCOMPARE(enumFromJson<ExternalControllerStatus>(Json("127.0.0.1:9090")), ExternalControllerStatus::open);

    // This enum travels as a number, so its name is refused, and so is 1, which belongs to no
    // value.
    MV_COMPARE_JSON(enumToJson(ResultType::success), Json(0));
    MV_COMPARE_JSON(enumToJson(ResultType::error), Json(-1));
    QVERIFY(!decodeError<ResultType>(Json("success")).isEmpty());
    QVERIFY(!decodeError<ResultType>(Json(1)).isEmpty());

    QCOMPARE(enumText(LogLevel::warning), QStringLiteral("LogLevel.warning"));
    QCOMPARE(enumText(GroupType::URLTest), QStringLiteral("GroupType.URLTest"));
    // The enumerator ends in an underscore because delete is a C++ keyword; the text drops it.
    QCOMPARE(enumText(ChipType::delete_), QStringLiteral("ChipType.delete"));
    QCOMPARE(enumWireName(RuleAction::PROCESS_PATH_REGEX), std::string_view("PROCESS-PATH-REGEX"));
    QCOMPARE(enumIndex(RuleAction::PROCESS_PATH_REGEX), 21);
    // This lookup gives an optional, whereas enumFromJson throws on a bad value.
    QCOMPARE(enumFromWireName<RuleAction>(std::string_view("SUB-RULE")), std::optional(RuleAction::SUB_RULE));
}

// A group type has two spellings: "select" or "url-test" in a profile, "Selector" or "URLTest" in
// the core's reports. Each parser takes its own form and refuses the other.
void EnumTest::groupTypeForms() {
    QCOMPARE(groupTypeValueList(),
             (QStringList{QStringLiteral("Selector"), QStringLiteral("URLTest"), QStringLiteral("Fallback"),
                          QStringLiteral("LoadBalance"), QStringLiteral("Relay")}));
    QCOMPARE(parseProfileGroupType(QStringLiteral("select")), GroupType::Selector);
    QCOMPARE(parseProfileGroupType(QStringLiteral("url-test")), GroupType::URLTest);
    QCOMPARE(parseProfileGroupType(QStringLiteral("load-balance")), GroupType::LoadBalance);
    for (const char *bad : {"Selector", "URL-TEST", ""}) {
        bool threw = false;
        try {
            parseProfileGroupType(QString::fromLatin1(bad));
        } catch (const UnimplementedError &) {
            // The profile parser signals a bad name with UnimplementedError, not with the
            // InvalidArgumentError that enumFromJson uses.
            threw = true;
        }
        QVERIFY2(threw, bad);
    }
    // The core-report form is required where groups are reported.
    QVERIFY(!decodeError<GroupType>(Json("select")).isEmpty());
}

void EnumTest::orderAndExtensions() {
    // Positions count from 0 in declaration order, so 40 is the last of the 41 methods. A value
    // inserted in the middle shifts the later ones and fails here.
    QCOMPARE(enumIndex(ActionMethod::message), 0);
    QCOMPARE(enumIndex(ActionMethod::setupConfig), 32);
    QCOMPARE(enumIndex(ActionMethod::getCurrentProfileName), 40);
    QCOMPARE(enumIndex(KeyboardModifier::shift), 5);
    QVERIFY(isComputedSelected(GroupType::URLTest));
    QVERIFY(isComputedSelected(GroupType::Fallback));
    QVERIFY(!isComputedSelected(GroupType::Selector));
    // Counting over the whole enum also catches an action that wrongly gains or loses parameters
    // without being one of the two named below.
    int withParams = 0;
    for (auto a : enumValues<RuleAction>())
        withParams += ruleActionHasParams(a) ? 1 : 0;
    QCOMPARE(withParams, 7);
    QVERIFY(ruleActionHasParams(RuleAction::RULE_SET));
    QVERIFY(!ruleActionHasParams(RuleAction::DOMAIN));
}

// The meta-object code of the suite's header, compiled in this file's batch instead of alone.
#include "moc_foundation_tests.cpp"
