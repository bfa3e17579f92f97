/*
 * Runs selection plans against a core started by CoreFixture, through the switch that
 * coreProxySwitch makes from the controller. Each row starts the core with its own faults, loads a
 * small profile, builds a plan from the groups the core reports and executes it. The outcome is
 * then checked three ways: the returned result, the changeProxy requests the core received, and
 * the groups read back afterwards.
 */
#include "core_fixture.h"
#include "core_tests.h"

#include "core/proxy_switch.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace mv;
using namespace mv::test;

namespace {

// Declares only the selector S; the GLOBAL group used by the test has to come from the core
// itself.
const char *kSelectorProfile = R"(mixed-port: 47893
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
  - name: "S"
    type: "select"
    proxies: ["a", "b"]
rules:
  - "MATCH,S"
)";

/// The core's groups now, or none when it did not answer.
std::optional<std::vector<Group>> readGroups(CoreController &c) {
    auto groups = launch(c.getProxiesGroups(QString(), {}, {}, ProxiesSortType::none));
    // A timeout of ten seconds and a stored error both give no groups; the result is taken only
    // once the call is done without an error.
    if (!QTest::qWaitFor([&] { return groups.done(); }, 10000) || *groups.error) return std::nullopt;
    return groups.get();
}

QString nowOf(const std::vector<Group> &groups, const QString &name) {
    for (const auto &g : groups)
        if (g.name == name) return g.now.value_or(QString());
    // Keeps a group that is absent apart from one that has no current member, which gives an empty
    // string.
    return QStringLiteral("<missing>");
}

/// The changeProxy requests the core received, as "group=member".
QStringList switchesReceived(const CoreFixture &f) {
    QStringList out;
    for (const QString &line : f.receivedLines()) {
        const Json request = Json::parse(line.toStdString());
        if (request.at("method") != "changeProxy") continue;
        // `data` is itself JSON packed into a string, so it needs a second parse. Refused requests
        // are listed too, since these are the lines received, whatever was answered.
        const Json data = Json::parse(request.at("data").get<std::string>());
        out << QString::fromStdString(data.at("group-name").get<std::string>() + "=" +
                                      data.at("proxy-name").get<std::string>());
    }
    return out;
}

} // namespace

void ProxySwitchTest::planAgainstCore_data() {
    QTest::addColumn<QString>("faults");
    QTest::addColumn<bool>("succeeded");
    QTest::addColumn<bool>("rollbackSucceeded");
    QTest::addColumn<QStringList>("switches");
    QTest::addColumn<QString>("globalNow");
    QTest::addColumn<QString>("sNow");
    // GLOBAL holds b itself here, so the second step is GLOBAL=b and does not go through S.
    QTest::newRow("both steps") << "{}" << true << true << QStringList{"S=b", "GLOBAL=b"} << "b"
                                << "b";
    // The second step is refused: the first is switched back in the core.
    QTest::newRow("refused step rolled back") << R"({"refuseChangeProxy":{"GLOBAL":"b"}})" << false << true
                                              << QStringList{"S=b", "GLOBAL=b", "GLOBAL=a", "S=a"} << "a"
                                              << "a";
    // The rollback of GLOBAL is refused too: S still goes back, and the
    // result says the rollback is incomplete.
    QTest::newRow("rollback refused") << R"({"refuseChangeProxy":{"GLOBAL":["b","a"]}})" << false << false
                                      << QStringList{"S=b", "GLOBAL=b", "GLOBAL=a", "S=a"} << "a"
                                      << "a";
}

void ProxySwitchTest::planAgainstCore() {
    QFETCH(QString, faults);
    QFETCH(bool, succeeded);
    QFETCH(bool, rollbackSucceeded);
    QFETCH(QStringList, switches);
    QFETCH(QString, globalNow);
    QFETCH(QString, sNow);
    CoreFixture f(Json::parse(faults.toStdString()));
    CoreController &c = *f.controller;
    QVERIFY(f.startCore());
    auto init = launch(c.init(1));
    QTRY_VERIFY(init.done());
    {
        // The block closes the file at its end, so the whole profile is written out before
        // setupConfig is called.
        QDir().mkpath(f.paths.homeDirPath());
        QFile config(f.paths.homeDirPath() + QStringLiteral("/config.yaml"));
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write(kSelectorProfile);
    }
    // Both groups start on a, which gives every step of the plan a known member to return to.
    SelectedMap selected{{QStringLiteral("GLOBAL"), QStringLiteral("a")},
                         {QStringLiteral("S"), QStringLiteral("a")}};
    auto setup = launch(c.setupConfig(SetupParams{selected, QString()}));
    QTRY_VERIFY(setup.done());
    // An empty string is the success answer; anything else is an error text.
    QCOMPARE(setup.get(), QString());

    const auto before = readGroups(c);
    QVERIFY(before);
    const auto plan = buildProxySelectionPlan(*before, QStringLiteral("b"), QStringLiteral("S"));
    QVERIFY(plan);
    // Two steps are needed for the refusal rows: the first must have taken effect before the
    // second fails, or there would be nothing to undo.
    QCOMPARE(plan->steps.size(), std::size_t(2));

    auto result = launch(executeProxySelectionPlan(*plan, coreProxySwitch(c)));
    QTRY_VERIFY(result.done());
    QCOMPARE(result.get(), (ProxySelectionExecutionResult{succeeded, rollbackSucceeded}));
    QCOMPARE(switchesReceived(f), switches);

    const auto after = readGroups(c);
    QVERIFY(after);
    QCOMPARE(nowOf(*after, QStringLiteral("GLOBAL")), globalNow);
    QCOMPARE(nowOf(*after, QStringLiteral("S")), sNow);
    QCOMPARE(isProxySelectionPlanApplied(*plan, *after), succeeded);
    // Also holds for the row "rollback refused": the core never accepted GLOBAL=b, so GLOBAL is
    // still on a although its rollback step failed.
    QCOMPARE(isProxySelectionPlanRolledBack(*plan, *after), !succeeded);

    // The refusal rows end here, as their plan is already undone.
    if (!succeeded) return;
    // The explicit rollback of an applied plan puts both groups back.
    auto rolledBack = launch(rollbackProxySelectionPlan(*plan, coreProxySwitch(c)));
    QTRY_VERIFY(rolledBack.done());
    QVERIFY(rolledBack.get());
    const auto restored = readGroups(c);
    QVERIFY(restored);
    QVERIFY(isProxySelectionPlanRolledBack(*plan, *restored));
}
