/*
 * Parses rule lines into records and writes them back, comparing the text form of the record and
 * the written line with expected strings. A line is split into a type, a payload and a target,
 * with trailing flags taken off first, and which field receives each part depends on the type.
 * Written lines are parsed again to show that nothing but unsupported flags is lost. The plain id
 * and value record is tested apart from the parser.
 */
#include "models_tests.h"

#include "models/rule.h"

#include <QTest>

using namespace mv;

void RuleTest::parse_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("parsed"); // text form of the parsed rule
    QTest::addColumn<QString>("written");

    // Takes char pointers and converts from UTF-8, because some rows hold non-Latin target names
    // that a Latin-1 conversion would garble.
    auto row = [](const char *name, const char *line, const char *parsed, const char *written) {
        QTest::newRow(name) << QString::fromUtf8(line) << QString::fromUtf8(parsed)
                            << QString::fromUtf8(written);
    };
    row("ip-cidr with no-resolve", "IP-CIDR,192.168.0.0/16,DIRECT,no-resolve",
        "ParsedRule(ruleAction: RuleAction.IP_CIDR, content: 192.168.0.0/16, ruleTarget: DIRECT, "
        "ruleProvider: null, "
        "subRule: null, noResolve: true, src: false)",
        "IP-CIDR,192.168.0.0/16,DIRECT,no-resolve");
    // Flags are accepted in either order but written in a fixed one: src first, then no-resolve.
    // Here MATCH is the target's name, not a rule type.
    row("geoip flags reordered", "GEOIP,CN,MATCH,no-resolve,src",
        "ParsedRule(ruleAction: RuleAction.GEOIP, content: CN, ruleTarget: MATCH, ruleProvider: null, "
        "subRule: null, "
        "noResolve: true, src: true)",
        "GEOIP,CN,MATCH,src,no-resolve");
    // Parsing records the flag on a type that takes no parameters (noResolve: true), and only
    // writing leaves it out. The parse slot has to allow for this difference.
    row("flags dropped without parameters", "DOMAIN-KEYWORD,foo,MATCH,no-resolve",
        "ParsedRule(ruleAction: RuleAction.DOMAIN_KEYWORD, content: foo, ruleTarget: MATCH, ruleProvider: "
        "null, "
        "subRule: null, noResolve: true, src: false)",
        "DOMAIN-KEYWORD,foo,MATCH");
    // For this type the payload goes to ruleProvider and content stays null.
    row("rule set", "RULE-SET,ads,REJECT",
        "ParsedRule(ruleAction: RuleAction.RULE_SET, content: null, ruleTarget: REJECT, ruleProvider: ads, "
        "subRule: null, noResolve: false, src: false)",
        "RULE-SET,ads,REJECT");
    // For this type the last part goes to subRule and ruleTarget stays null. The comma inside the
    // parentheses belongs to the condition.
    row("sub-rule keeps its condition", "SUB-RULE,(NETWORK,tcp),sub-a",
        "ParsedRule(ruleAction: RuleAction.SUB_RULE, content: (NETWORK,tcp), ruleTarget: null, ruleProvider: "
        "null, "
        "subRule: sub-a, noResolve: false, src: false)",
        "SUB-RULE,(NETWORK,tcp),sub-a");
    // The first part is the type, the last is the target, and everything between is joined again
    // as payload, so commas at any depth survive.
    row("logical rule keeps nested commas", "AND,((DOMAIN,a.com),(NETWORK,UDP)),MATCH",
        "ParsedRule(ruleAction: RuleAction.AND, content: ((DOMAIN,a.com),(NETWORK,UDP)), ruleTarget: MATCH, "
        "ruleProvider: null, subRule: null, noResolve: false, src: false)",
        "AND,((DOMAIN,a.com),(NETWORK,UDP)),MATCH");
    // Two parts are enough. The content is then an empty string, not null, and is written as an
    // empty middle part: MATCH,DIRECT becomes MATCH,,DIRECT, which parses to the same record.
    row("match without payload", "MATCH,DIRECT",
        "ParsedRule(ruleAction: RuleAction.MATCH, content: , ruleTarget: DIRECT, ruleProvider: null, "
        "subRule: null, "
        "noResolve: false, src: false)",
        "MATCH,,DIRECT");
    // Type names are case-sensitive, and an unrecognised one is read as DOMAIN instead of being
    // refused. Writing the rule back therefore changes its type text.
    row("lower-case type reads as domain", "domain-suffix,x.com,MATCH",
        "ParsedRule(ruleAction: RuleAction.DOMAIN, content: x.com, ruleTarget: MATCH, ruleProvider: null, "
        "subRule: null, noResolve: false, src: false)",
        "DOMAIN,x.com,MATCH");
    // A flag counts only when it is a whole part. Searching the line for the word "src" would
    // wrongly set the flag here.
    row("src inside a payload", "DOMAIN-SUFFIX,src.example.com,MATCH",
        "ParsedRule(ruleAction: RuleAction.DOMAIN_SUFFIX, content: src.example.com, ruleTarget: MATCH, "
        "ruleProvider: null, subRule: null, noResolve: false, src: false)",
        "DOMAIN-SUFFIX,src.example.com,MATCH");
    row("no-resolve inside a payload", "DOMAIN-KEYWORD,no-resolve-cdn,DIRECT",
        "ParsedRule(ruleAction: RuleAction.DOMAIN_KEYWORD, content: no-resolve-cdn, ruleTarget: DIRECT, "
        "ruleProvider: null, subRule: null, noResolve: false, src: false)",
        "DOMAIN-KEYWORD,no-resolve-cdn,DIRECT");
    // The target contains "src" and a real flag follows it, so the target must stay whole while
    // the last part is still taken as a flag.
    row("flag words inside a target", "IP-CIDR,10.0.0.0/8,Proxy-src,no-resolve",
        "ParsedRule(ruleAction: RuleAction.IP_CIDR, content: 10.0.0.0/8, ruleTarget: Proxy-src, "
        "ruleProvider: null, "
        "subRule: null, noResolve: true, src: false)",
        "IP-CIDR,10.0.0.0/8,Proxy-src,no-resolve");
    // Flag words deep in a nested payload remain payload text, although "src" stands right after a
    // comma.
    row("flag words inside a logical payload", "OR,((DOMAIN,src),(DOMAIN-SUFFIX,no-resolve.io)),节点选择",
        "ParsedRule(ruleAction: RuleAction.OR, content: ((DOMAIN,src),(DOMAIN-SUFFIX,no-resolve.io)), "
        "ruleTarget: 节点选择, ruleProvider: null, subRule: null, noResolve: false, src: false)",
        "OR,((DOMAIN,src),(DOMAIN-SUFFIX,no-resolve.io)),节点选择");
    // Spaces are kept in the payload and the target and come back unchanged when written.
    row("parts are not trimmed", "DOMAIN, a.com , DIRECT",
        "ParsedRule(ruleAction: RuleAction.DOMAIN, content:  a.com , ruleTarget:  DIRECT, ruleProvider: "
        "null, "
        "subRule: null, noResolve: false, src: false)",
        "DOMAIN, a.com , DIRECT");
}

// Checks both directions for one row: line to record, record to line, then that line to a record
// again.
void RuleTest::parse() {
    QFETCH(QString, line);
    QFETCH(QString, parsed);
    QFETCH(QString, written);
    const ParsedRule rule = ParsedRule::parseString(line);
    QCOMPARE(toText(rule), parsed);
    QCOMPARE(rule.value(), written);
    // What is written parses to the same rule, flags that the type cannot
    // carry aside.
    ParsedRule again = ParsedRule::parseString(written);
    // For "DOMAIN-KEYWORD,foo,MATCH,no-resolve" the written line has no flag, so the second parse
    // gives noResolve false where the first gave true. Copying both flags over leaves every other
    // field to be compared. The comma operator puts both assignments under the if.
    if (!ruleActionHasParams(rule.ruleAction)) again.noResolve = rule.noResolve, again.src = rule.src;
    QCOMPARE(again, rule);
}

// Flags don't count as parts: "src,no-resolve" leaves none and "DIRECT,no-resolve" leaves one,
// while at least two are needed.
void RuleTest::malformed_data() {
    QTest::addColumn<QString>("line");
    QTest::newRow("no comma") << "MATCH";
    QTest::newRow("empty") << "";
    QTest::newRow("only flags") << "src,no-resolve";
    QTest::newRow("one part and flags") << "DIRECT,no-resolve";
}

void RuleTest::malformed() {
    QFETCH(QString, line);
    try {
        ParsedRule::parseString(line);
        QFAIL("parsing should fail");
    } catch (const InvalidArgumentError &e) {
        // The same message is expected for every row. The whole text is shown on failure.
        QVERIFY2(QString::fromUtf8(e.what()).contains(QStringLiteral("needs a type, a payload and a target")),
                 e.what());
    }
}

// The record keeps its rule as plain text, so decoding checks only that both fields exist and are
// strings.
void RuleTest::ruleRecord() {
    const Rule r{QStringLiteral("r1"), QStringLiteral("DOMAIN,a.com,DIRECT")};
    QCOMPARE(QString::fromStdString(toJson(r).dump()),
             QStringLiteral(R"({"id":"r1","value":"DOMAIN,a.com,DIRECT"})"));
    QCOMPARE(fromJson<Rule>(toJson(r)), r);
    const std::pair<const char *, const char *> bad[] = {{R"({"id":"r1"})", "value: required"},
                                                         {R"({"id":1,"value":"x"})", "id: expected string"},
                                                         {R"({"value":"x"})", "id: required"}};
    for (const auto &[json, error] : bad) {
        try {
            fromJsonText<Rule>(json);
            QFAIL(json);
        } catch (const DecodeError &e) {
            QVERIFY2(QString::fromUtf8(e.what()).startsWith(QLatin1String(error)), e.what());
        }
    }
}
