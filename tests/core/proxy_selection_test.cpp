/*
 * Checks the proxy selection logic on small hand-built group lists, without a core: which members
 * count as safe, how members are sorted and resolved to a server, and which servers are offered as
 * candidates. The later tests follow a plan from buildProxySelectionPlan through execution and
 * rollback to the check of the resulting groups. Helpers at the top build servers, references to
 * groups and the groups themselves, while recordingSwitch stands for the core and notes each
 * request. Groups refer to each other by name only, so a reference resolves only if a group of
 * that name is in the same list.
 */
#include "core_tests.h"

#include "support/await.h"
#include "support/diagnostic_sink.h"

#include "core/proxy_switch.h"

#include <QTest>

using namespace mv;
using mv::test::runNow;

namespace {

// The default type makes this a server, a leaf of the resolution; tests pass an unknown or blank
// type to get a member that must be refused.
Proxy node(const QString &name, const QString &type = QStringLiteral("Shadowsocks")) {
    return Proxy{name, type, {}};
}
// A member that names another group. Its type repeats that group's type as text, so a reference to
// a URL test is written ref("U", "URLTest").
Proxy ref(const QString &name, const QString &type = QStringLiteral("Selector")) {
    return Proxy{name, type, {}};
}
Proxy direct() {
    return Proxy{QStringLiteral("DIRECT"), QStringLiteral("Direct"), {}};
}
Proxy reject() {
    return Proxy{QStringLiteral("REJECT"), QStringLiteral("Reject"), {}};
}

Group group(const QString &name, GroupType type, std::vector<Proxy> all, const QString &now = {},
            std::optional<QString> testUrl = std::nullopt) {
    Group g;
    g.name = name;
    g.type = type;
    g.all = std::move(all);
    // A null `now` leaves the field unset, while "" sets it to an empty name; the rows "Snone" and
    // "no rollback target in S" use the second form.
    if (!now.isNull()) g.now = now;
    g.testUrl = std::move(testUrl);
    return g;
}

QStringList names(const Group &g) {
    QStringList out;
    for (const auto &p : g.all)
        out << p.name;
    return out;
}

/// GLOBAL(now n1: n1, S); S(Selector, now a: a, b).
std::vector<Group> twoLevel(const QString &sNow = QStringLiteral("a")) {
    // GLOBAL stays at index 0 and S at index 1, because later tests change the groups through
    // those positions.
    return {group("GLOBAL", GroupType::Selector, {node("n1"), ref("S")}, "n1"),
            group("S", GroupType::Selector, {node("a"), node("b")}, sNow)};
}

/// A switch that answers at once: it notes "group=member" and answers what
/// `answer` gives (or throws what it throws).
ProxySwitch recordingSwitch(QStringList &calls,
                            std::function<QString(const QString &, const QString &)> answer) {
    return [&calls, answer](QString g, QString m) -> QCoro::Task<QString> {
        // Noted before the answer is asked for, so a refused or throwing switch still shows up in
        // `calls`. The list is held by reference and must outlive the switch.
        calls << g + u'=' + m;
        co_return answer(g, m);
    };
}

} // namespace

void ProxySelectionTest::safeGlobalSelection() {
    // GLOBAL selects DIRECT; S1 selects REJECT: the first member that resolves safely is n1.
    const std::vector<Group> groups{
        group("GLOBAL", GroupType::Selector, {direct(), ref("S1"), node("n1"), node("n2")}, "DIRECT"),
        group("S1", GroupType::Selector, {reject(), node("n2")}, "REJECT")};
    QCOMPARE(findSafeGlobalProxySelection(groups, {}), std::optional<QString>("n1"));
    // A recorded selection comes first, delays before the list order.
    QCOMPARE(findSafeGlobalProxySelection(groups, {{"GLOBAL", "n2"}}), std::optional<QString>("n2"));
    // n1 stands before n2 in the list, but its delay of -1 loses to the 80 measured for n2.
    QCOMPARE(findSafeGlobalProxySelection(groups, {}, {{"http://t", {{"n2", 80}, {"n1", -1}}}}),
             std::optional<QString>("n2"));
    // With DIRECT as the only member there is nothing safe to fall back on, so the answer is empty
    // rather than DIRECT.
    QCOMPARE(findSafeGlobalProxySelection({group("GLOBAL", GroupType::Selector, {direct()}, "DIRECT")}, {}),
             std::nullopt);
    // n1 would be safe, but a GLOBAL that is a URL test is not a selector, so no member is
    // proposed for it.
    QCOMPARE(findSafeGlobalProxySelection({group("GLOBAL", GroupType::URLTest, {node("n1")}, "n1")}, {}),
             std::nullopt);

    // Judges the recorded GLOBAL entry: n1 passes, while S1 fails because it currently leads to
    // REJECT. A missing entry and a name that GLOBAL does not hold fail as well.
    QVERIFY(hasSafeGlobalProxySelection(groups, {{"GLOBAL", "n1"}}));
    QVERIFY(!hasSafeGlobalProxySelection(groups, {{"GLOBAL", "S1"}}));
    QVERIFY(!hasSafeGlobalProxySelection(groups, {}));
    QVERIFY(!hasSafeGlobalProxySelection(groups, {{"GLOBAL", "ghost"}}));
}

// Qt Test runs unsafeReferences once per row. Each `member` must also be listed in the GLOBAL
// group built there, so that a refusal comes from the member itself and not from its absence.
void ProxySelectionTest::unsafeReferences_data() {
    QTest::addColumn<QString>("member");
    QTest::addColumn<bool>("safe");
    QTest::newRow("server") << "n1" << true;
    QTest::newRow("selector on a server") << "Sok" << true;
    QTest::newRow("selector on REJECT") << "Srej" << false;
    QTest::newRow("selector on nothing") << "Snone" << false;
    // Refused although the group's current member is the server n1: a URL test may move to any of
    // its members by itself, so one DIRECT among them is enough.
    QTest::newRow("url-test with DIRECT inside") << "Udirect" << false;
    QTest::newRow("url-test of servers") << "Uok" << true;
    QTest::newRow("relay without members") << "Rempty" << false;
    // Cyc1 selects Cyc2 and Cyc2 selects Cyc1, so no server is ever reached; the check has to end
    // and answer false.
    QTest::newRow("selectors selecting each other") << "Cyc1" << false;
    QTest::newRow("unknown type") << "odd" << false;
    QTest::newRow("empty type") << "blank" << false;
    // The type is that of a server, so only the name can give it away, once spaces and letter case
    // are disregarded.
    QTest::newRow("direct in disguise") << " direct " << false;
    // The type Fallback promises a group, but the list has none named "phantom", so what it would
    // lead to cannot be known.
    QTest::newRow("group type without a group") << "phantom" << false;
}

void ProxySelectionTest::unsafeReferences() {
    QFETCH(QString, member);
    QFETCH(bool, safe);
    // Sok's current member is written " n1 " with spaces and must still resolve to n1. Srej also
    // holds n1, yet is refused because a selector is judged by what it selects now.
    const std::vector<Group> groups{
        group("GLOBAL", GroupType::Selector,
              {node("n1"), ref("Sok"), ref("Srej"), ref("Snone"), ref("Udirect", "URLTest"),
               ref("Uok", "URLTest"), ref("Rempty", "Relay"), ref("Cyc1"), node("odd", "Unknown"),
               node("blank", ""), node(" direct ", "Shadowsocks"), ref("phantom", "Fallback")},
              "n1"),
        group("Sok", GroupType::Selector, {node("n1")}, " n1 "),
        group("Srej", GroupType::Selector, {reject(), node("n1")}, "REJECT"),
        group("Snone", GroupType::Selector, {node("n1")}, ""),
        group("Udirect", GroupType::URLTest, {node("n1"), direct()}, "n1"),
        group("Uok", GroupType::URLTest, {node("n1"), node("n2")}, "n1"),
        group("Rempty", GroupType::Relay, {}),
        group("Cyc1", GroupType::Selector, {ref("Cyc2")}, "Cyc2"),
        group("Cyc2", GroupType::Selector, {ref("Cyc1")}, "Cyc1"),
    };
    QCOMPARE(isSafeGlobalMember(groups[0], member, groups), safe);
}

void ProxySelectionTest::sortByDelayAndName() {
    const QString url = QStringLiteral("http://t");
    const std::vector<Group> groups{
        group("G", GroupType::Selector,
              {node("d120"), node("d0"), node("dneg"), node("d40"), node("untested"), node("dnone")}, "d0")};
    // A delay the core reported without a value reads as 0, like an untested node.
    const DelayMap delays{
        {url, {{"d120", 120}, {"d0", 0}, {"dneg", -1}, {"d40", 40}, {"dnone", std::nullopt}}}};
    // Measured delays come first in rising order (40, 120), then the nodes reading as 0 in their
    // list order (d0, untested, dnone), and the negative delay of dneg last.
    QCOMPARE(names(computeSort(url, delays, groups, {}, ProxiesSortType::delay)[0]),
             (QStringList{"d40", "d120", "d0", "untested", "dnone", "dneg"}));
    // Names compare character by character, not by number, which puts d120 before d40.
    QCOMPARE(names(computeSort(url, delays, groups, {}, ProxiesSortType::name)[0]),
             (QStringList{"d0", "d120", "d40", "dneg", "dnone", "untested"}));
    QCOMPARE(names(computeSort(url, delays, groups, {}, ProxiesSortType::none)[0]), names(groups[0]));

    // A group member is ordered by the node it resolves to, under that group's own test URL.
    const std::vector<Group> nested{
        group("G", GroupType::Selector, {node("x"), ref("U", "URLTest")}, "x"),
        group("U", GroupType::URLTest, {node("y")}, "y", QStringLiteral("http://u"))};
    const DelayMap nestedDelays{{url, {{"x", 50}, {"y", 500}}}, {"http://u", {{"y", 10}}}};
    QCOMPARE(names(computeSort(url, nestedDelays, nested, {}, ProxiesSortType::delay)[0]),
             (QStringList{"U", "x"}));
    QCOMPARE(computeProxyDelayState(nestedDelays, nested, "U", {}, url), (DelayState{10, true}));
    QCOMPARE(computeProxyDelayState(nestedDelays, nested, "x", {}, url), (DelayState{50, true}));
}

void ProxySelectionTest::resolutionStopsAtRepeatedGroup() {
    // A and B have no current member of their own, so in the looping case only the selected map
    // leads from one to the other.
    const std::vector<Group> groups{
        group("A", GroupType::Selector, {ref("B")}), group("B", GroupType::Selector, {ref("A")}),
        group("U", GroupType::URLTest, {node("n")}, "n", QStringLiteral("http://u")),
        group("S", GroupType::Selector, {ref("U", "URLTest"), node("m")}, "m")};
    // A stale selected map whose entries name each other ends instead of looping.
    const auto looped = computeRealSelectedProxyState("A", groups, {{"A", "B"}, {"B", "A"}});
    // The walk goes from A to B and back to A, and stops with the name it met for the second time.
    QCOMPARE(looped.proxyName, QStringLiteral("A"));
    QVERIFY(looped.group);
    // The recorded entry wins for a selector; the group's own current member for a URL test.
    QCOMPARE(computeRealSelectedProxyState("S", groups, {{"S", "U"}, {"U", "other"}}),
             (SelectedProxyState{"n", true, QStringLiteral("http://u")}));
    // Without a recorded entry S falls back to its current member m; S has no test URL, so none is
    // returned.
    QCOMPARE(computeRealSelectedProxyState("S", groups, {}), (SelectedProxyState{"m", true, std::nullopt}));
    QCOMPARE(computeRealSelectedProxyState("plain", groups, {}),
             (SelectedProxyState{"plain", true, std::nullopt}));
    // A name that matches no group resolves to itself, but an empty name resolves to nothing, and
    // the second field turns false.
    QCOMPARE(computeRealSelectedProxyState("", groups, {}), (SelectedProxyState{"", false, std::nullopt}));
}

void ProxySelectionTest::candidates() {
    // Servers of GLOBAL itself come first and alone; each name once.
    const std::vector<Group> flat{
        group("GLOBAL", GroupType::Selector, {direct(), node("n1"), ref("S"), node("n1")}, "n1"),
        group("S", GroupType::Selector, {node("s1")}, "s1")};
    // DIRECT is skipped, the repeated n1 counts once, and s1 is left out because GLOBAL already
    // holds a server of its own.
    const auto c = buildProxySelectionCandidates(flat);
    QCOMPARE(c.size(), std::size_t(1));
    QCOMPARE(c[0], (ProxySelectionCandidate{"GLOBAL", node("n1")}));

    // No server in GLOBAL: servers held by exactly one of its selectors.
    const std::vector<Group> nested{
        group("GLOBAL", GroupType::Selector, {direct(), ref("S1"), ref("S2"), ref("U", "URLTest")}, "S1"),
        group("S1", GroupType::Selector, {node("x"), node("a")}, "x"),
        group("S2", GroupType::Selector, {node("x"), node("b")}, "x"),
        group("U", GroupType::URLTest, {node("u")}, "u")};
    // x is in both S1 and S2, so its name does not tell which group to switch, and it is dropped.
    // u is missing because its group is a URL test. That leaves a in S1 and b in S2.
    const auto n = buildProxySelectionCandidates(nested);
    QCOMPARE(n.size(), std::size_t(2));
    QCOMPARE(n[0], (ProxySelectionCandidate{"S1", node("a")}));
    QCOMPARE(n[1], (ProxySelectionCandidate{"S2", node("b")}));
    QCOMPARE(findProxySelectionCandidate(n, "x"), std::nullopt);
    QCOMPARE(findProxySelectionCandidate(n, "b")->groupName, QStringLiteral("S2"));
    // Two candidates of one name (the caller's list) are ambiguous.
    QCOMPARE(findProxySelectionCandidate({n[0], n[0]}, "a"), std::nullopt);
    QVERIFY(buildProxySelectionCandidates({group("GLOBAL", GroupType::URLTest, {node("n1")}, "n1")}).empty());
}

void ProxySelectionTest::planAndExecute() {
    const auto groups = twoLevel();
    // The spaces around the node name are trimmed.
    const auto plan = buildProxySelectionPlan(groups, " b ", "S");
    QVERIFY(plan);
    // Each step holds the group, its new member and the member to go back to. The inner group
    // comes first, so GLOBAL turns to S only when S already selects b.
    QCOMPARE(plan->steps, (std::vector<ProxySelectionStep>{{"S", "b", "a"}, {"GLOBAL", "S", "n1"}}));
    QCOMPARE(plan->globalProxyName, QStringLiteral("S"));
    QVERIFY(plan->updatesGroupSelection);
    QCOMPARE(plan->selections, (OrderedMap<QString>{{"S", "b"}, {"GLOBAL", "S"}}));

    // The second step fails: the failed step is undone first, then the first one.
    QStringList calls;
    const auto result = runNow(
        executeProxySelectionPlan(*plan, recordingSwitch(calls, [](const QString &g, const QString &m) {
            // An empty answer means success and any other text is an error. Only GLOBAL=S is
            // refused, so the way back to n1 stays open and the rollback succeeds.
            return g == QLatin1String("GLOBAL") && m == QLatin1String("S") ? QStringLiteral("refused")
                                                                           : QString();
        })));
    QCOMPARE(calls, (QStringList{"S=b", "GLOBAL=S", "GLOBAL=n1", "S=a"}));
    QCOMPARE(result, (ProxySelectionExecutionResult{false, true}));

    // A throwing switch is a failure too (and logged), and a failed rollback is told.
    calls.clear();
    test::DiagnosticSink sink;
    const auto thrown = runNow(executeProxySelectionPlan(
        *plan, recordingSwitch(calls, [](const QString &g, const QString &) -> QString {
            // Throws for S in both directions: the step S=b fails and so does its undoing S=a.
            // GLOBAL is never reached, and the two exceptions account for the two logged events.
            if (g == QLatin1String("S")) throw std::runtime_error("socket closed");
            return {};
        })));
    QCOMPARE(calls, (QStringList{"S=b", "S=a"}));
    QCOMPARE(thrown, (ProxySelectionExecutionResult{false, false}));
    QCOMPARE(sink.events.size(), std::size_t(2));
    QCOMPARE(sink.events[0].title, QStringLiteral("Core proxy switch exception"));

    calls.clear();
    // When every step succeeds nothing has to be undone, and the rollback part of the result reads
    // true as well.
    QCOMPARE(runNow(executeProxySelectionPlan(
                 *plan, recordingSwitch(calls, [](auto &, auto &) { return QString(); }))),
             (ProxySelectionExecutionResult{true, true}));
    QCOMPARE(calls, (QStringList{"S=b", "GLOBAL=S"}));

    // Rollback goes on past a failure and reports it.
    calls.clear();
    QVERIFY(!runNow(
        rollbackProxySelectionPlan(*plan, recordingSwitch(calls, [](const QString &g, const QString &) {
            return g == QLatin1String("GLOBAL") ? QStringLiteral("no") : QString();
        }))));
    QCOMPARE(calls, (QStringList{"GLOBAL=n1", "S=a"}));

    // A node GLOBAL holds, picked in GLOBAL: one step at most, one selection.
    const auto inGlobal = buildProxySelectionPlan(twoLevel(), "n1", "GLOBAL");
    // GLOBAL already selects n1, so there is nothing to switch, yet the plan exists and still
    // carries the selection to record. An empty step list is therefore not a refusal.
    QVERIFY(inGlobal && inGlobal->steps.empty());
    QCOMPARE(inGlobal->selections, (OrderedMap<QString>{{"GLOBAL", "n1"}}));
}

// `sNow` becomes the current member of S. The first two rows spoil it, because a step needs a
// previous member to return to, and that member must belong to the group.
void ProxySelectionTest::plansRefused_data() {
    QTest::addColumn<QString>("nodeName");
    QTest::addColumn<QString>("groupName");
    QTest::addColumn<QString>("sNow");
    QTest::newRow("no rollback target in S") << "b"
                                             << "S"
                                             << "";
    QTest::newRow("S selects a stranger") << "b"
                                          << "S"
                                          << "ghost";
    QTest::newRow("only through a URL test") << "u"
                                             << "U"
                                             << "a";
    QTest::newRow("unsafe leaf") << "DIRECT"
                                 << "GLOBAL"
                                 << "a";
    QTest::newRow("not in the group") << "zzz"
                                      << "S"
                                      << "a";
    QTest::newRow("unknown group") << "a"
                                   << "nope"
                                   << "a";
}

void ProxySelectionTest::plansRefused() {
    QFETCH(QString, nodeName);
    QFETCH(QString, groupName);
    QFETCH(QString, sNow);
    auto groups = twoLevel(sNow);
    // U and DIRECT are added to GLOBAL so that their rows are refused for what they are, a URL
    // test and an unsafe leaf, and not for being absent.
    groups[0].all.push_back(ref("U", "URLTest"));
    groups[0].all.push_back(direct());
    groups.push_back(group("U", GroupType::URLTest, {node("u")}, "u"));
    QCOMPARE(buildProxySelectionPlan(groups, nodeName, groupName), std::nullopt);
}

void ProxySelectionTest::appliedAndRolledBack() {
    // The plan takes S from a to b and GLOBAL from n1 to S; below, the groups are moved by hand
    // through those states.
    const auto plan = *buildProxySelectionPlan(twoLevel(), "b", "S");
    auto fresh = twoLevel();
    // Untouched groups still hold every previous member, which is exactly the rolled-back state.
    QVERIFY(isProxySelectionPlanRolledBack(plan, fresh));
    QVERIFY(!isProxySelectionPlanApplied(plan, fresh));
    fresh[0].now = QStringLiteral("S");
    QVERIFY(!isProxySelectionPlanApplied(plan, fresh)); // S still on a
    fresh[1].now = QStringLiteral("b");
    QVERIFY(isProxySelectionPlanApplied(plan, fresh));
    QVERIFY(!isProxySelectionPlanRolledBack(plan, fresh));
    // S alone is at its target, but a group of the plan that is missing from the list counts as
    // not applied.
    QVERIFY(!isProxySelectionPlanApplied(plan, {fresh[1]})); // no GLOBAL
}
