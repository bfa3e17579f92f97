/*
 * Runs node selection, profile updates and sign-out through a real controller and compares what
 * they leave behind: the core's selection, the stored records, the profile files and the notices.
 * Each case builds a SelectionRig, checks `started`, and then calls the controller either with
 * await, to take the answer directly, or with launch, when something has to happen while the call
 * is open. The rig's list of method names received by the core shows which requests were sent and
 * in what order. Fault settings given as JSON make the core delay, refuse or answer falsely.
 */
#include "controller_rig.h"
#include "controller_tests.h"

#include "controller/controller_notices.h"

#include "../stand-ins/local_servers.h"
#include "common/app_path.h"
#include "core/core_controller.h"
#include "platform/preferences.h"
#include "profile/file_replacement.h"
#include "profile/profile_update_coordinator.h"
#include "providers/config_cells.h"
#include "providers/runtime_cells.h"
#include "state/status_notices.h"
#include "support/await.h"
#include "support/drain.h"
#include "support/launch.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

namespace mv::test {

using namespace std::chrono_literals;

namespace {

// Joins the YAML by hand, so `extraNode` goes in as it is between node b and `proxy-groups` and
// has to bring its own two-space indent and final line break. The group lists just a and b, so an
// extra node belongs to the profile without being selectable in Proxy. Other ports give other
// bytes, which is how the update cases tell one file from another.
QByteArray twoNodeProfile(int portA, int portB, const QByteArray &extraNode = {}) {
    QByteArray out = "proxies:\n"
                     "  - {name: \"a\", type: socks5, server: 127.0.0.1, port: " +
                     QByteArray::number(portA) +
                     "}\n"
                     "  - {name: \"b\", type: socks5, server: 127.0.0.1, port: " +
                     QByteArray::number(portB) + "}\n" + extraNode +
                     "proxy-groups:\n"
                     "  - name: \"Proxy\"\n    type: select\n    proxies: [\"a\", \"b\"]\n"
                     "rules:\n  - \"MATCH,Proxy\"\n";
    return out;
}

// A file that cannot be opened gives the same empty bytes as an empty file, so cases that care
// whether a file is there ask QFile::exists.
QByteArray readAll(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The folder is made first because opening a file for writing does not create its parents. A
// failed open ends the whole program through qFatal, so no case goes on against a file that was
// not written. The bytes are flushed when `file` is destroyed at the end of the function.
void writeAll(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) qFatal("cannot write %s", qPrintable(path));
    file.write(bytes);
}

/// The rig with profile "p1" of nodes a and b (socks upstreams), group
/// Proxy selecting a, rule mode, core started.
struct SelectionRig {
    // The profile file, the mode and the notice model are in place before the core starts. The
    // result is stored instead of asserted, because QVERIFY here would merely leave the
    // constructor and let the case run on. The default ports serve cases that fetch nothing; the
    // case with real traffic passes the ports of its upstream proxies.
    explicit SelectionRig(const Json &faults = nullptr, int portA = 1, int portB = 2) : rig(faults) {
        rig.useProfile();
        writeAll(appPath().getProfilePath(QStringLiteral("p1")), twoNodeProfile(portA, portB));
        stateRecords().config.patchClashConfig.mode = Mode::rule;
        rig.state->setNoticeModel(&notices);
        started = rig.startCore();
    }
    // `notices` is declared after `rig` and is therefore destroyed before it. Taking the model off
    // the state first keeps the state from pointing at a dead model while the rig is torn down.
    ~SelectionRig() { rig.state->setNoticeModel(nullptr); }
    AppController &c() { return *rig.controller; }
    /// What the core selects now in `group`.
    QString coreSelection(const QString &group) {
        // Asks the core itself instead of the stored map, so a case can show that both agree after
        // a switch, or that neither moved after a failed one.
        auto reading = globalState().core().getProxiesGroups(QString(), DelayMap{}, SelectedMap{},
                                                             ProxiesSortType::none);
        const std::optional<std::vector<Group>> groups = await(std::move(reading));
        // The two markers in angle brackets are not node names of the test profile, so a failed
        // read, a missing group and a wrong node look different in a failed comparison. A group
        // that is there but has nothing selected gives an empty string.
        if (!groups) return QStringLiteral("<unread>");
        for (const Group &g : *groups)
            if (g.name == group) return g.now.value_or(QString());
        return QStringLiteral("<none>");
    }
    // Returns a copy, so a map taken before an operation stays as it was. Index 0 is p1 as long as
    // the records hold it; after a sign-out the list is empty and at() would throw.
    SelectedMap selectedMap() const { return stateRecords().config.profiles.at(0).selectedMap; }
    /// Every notice shown or waiting.
    int noticeCount() const { return (notices.shown() ? 1 : 0) + int(notices.waitingCount()); }
    QString shownNotice() const { return notices.shown() ? notices.shown()->text : QString(); }

    ControllerRig rig;
    StatusNoticeModel notices;
    bool started = false;
};

} // namespace

// Proves the switch by where the connections arrive. With a selected the first fetch gives the
// counts 1 and 0; after picking b the second gives 1 and 1. That u1 stays at 1 shows the new
// request did not go through the old node.
void ControllerTransactionsTest::selectionMovesTrafficToTheNewNode() {
    UpstreamProxy u1(UpstreamProxy::Kind::Socks5), u2(UpstreamProxy::Kind::Socks5);
    OriginServer origin;
    SelectionRig s(nullptr, u1.port(), u2.port());
    QVERIFY(s.started);
    QVERIFY(await(s.c().updateStatus(true)));
    auto fetch = [&] {
        ProxyFetch f(ProxyFetch::Mode::HttpAbsolute, quint16(s.rig.mixedPort), QStringLiteral("127.0.0.1"),
                     origin.port(), "/small");
        // The spy exists before start(), so a signal sent straight away is not missed.
        QSignalSpy done(&f, &ProxyFetch::done);
        f.start();
        QVERIFY(done.wait(5000));
        QCOMPARE(f.result().body, OriginServer::smallBody());
    };
    fetch();
    QCOMPARE(u1.connections(), 1);
    QCOMPARE(u2.connections(), 0);

    // The list already holds the start and the connect; cutting it at this length leaves what the
    // selection and later steps caused.
    const int linesBefore = int(s.rig.methods().size());
    QVERIFY(await(s.c().selectProxyNode(QStringLiteral("Proxy"), QStringLiteral("b"), true)));
    QCOMPARE(s.noticeCount(), 0);
    QCOMPARE(s.selectedMap().at(QStringLiteral("Proxy")), QStringLiteral("b"));
    QCOMPARE(s.coreSelection(QStringLiteral("Proxy")), QStringLiteral("b"));
    // Read fresh, switch, verify, then the old connections closed.
    const QStringList after = s.rig.methods().mid(linesBefore);
    const int switched = int(after.indexOf(QStringLiteral("changeProxy")));
    // Greater than 0, not just found: index 0 would mean that nothing was asked before the switch.
    // The next two lines search backwards and forwards from that point. For getProxies,
    // changeProxy, getProxies the switch is at 1, the fresh read at 0 and the verifying read at 2.
    QVERIFY(switched > 0);
    QVERIFY(after.lastIndexOf(QStringLiteral("getProxies"), switched) >= 0);
    QVERIFY(after.indexOf(QStringLiteral("getProxies"), switched) > switched);
    // Closing the old connections may reach the core after the selection has answered, hence the
    // retrying check.
    QTRY_VERIFY(s.rig.methods().mid(linesBefore).contains(QStringLiteral("closeConnections")));

    fetch();
    QCOMPARE(u1.connections(), 1);
    QCOMPARE(u2.connections(), 1);
    // The choice was saved with the configuration.
    const std::optional<Config> stored = await(preferences().getConfig());
    QVERIFY(stored);
    QCOMPARE(stored->profiles.at(0).selectedMap.at(QStringLiteral("Proxy")), QStringLiteral("b"));
}

// The two failures are noticed at different points. A refusal shows in the answer to the switch,
// while a core that claims success and stays on a is found out when the selection is read back, so
// the user gets a different notice.
void ControllerTransactionsTest::failedSwitchKeepsTheOldNode_data() {
    QTest::addColumn<QString>("faults");
    QTest::addColumn<QString>("notice");
    QTest::newRow("core pretends to switch")
        << QStringLiteral(R"({"lieChangeProxy": true})") << ControllerNotices::selectionUnverifiedKept;
    QTest::newRow("core refuses the switch") << QStringLiteral(R"({"refuseChangeProxy": {"Proxy": "b"}})")
                                             << ControllerNotices::selectionFailedKept;
}

// A failed pick has to leave one notice and no other trace: the stored map is unchanged, the core
// still selects a, and no connections were closed, since the old node stays in use. The gate must
// also stop counting a selection as active, or later picks would be taken for overlapping ones.
void ControllerTransactionsTest::failedSwitchKeepsTheOldNode() {
    QFETCH(QString, faults);
    QFETCH(QString, notice);
    SelectionRig s(Json::parse(faults.toStdString()));
    QVERIFY(s.started);
    const SelectedMap before = s.selectedMap();
    QVERIFY(!await(s.c().selectProxyNode(QStringLiteral("Proxy"), QStringLiteral("b"))));
    QCOMPARE(s.shownNotice(), notice);
    QCOMPARE(s.noticeCount(), 1);
    QCOMPARE(s.selectedMap(), before);
    QCOMPARE(s.coreSelection(QStringLiteral("Proxy")), QStringLiteral("a"));
    QVERIFY(!s.rig.methods().contains(QStringLiteral("closeConnections")));
    QVERIFY(!s.c().gate().selectionActive());
}

void ControllerTransactionsTest::concurrentPicksAndProfileChanges() {
    // The delay holds each switch open for 800 ms, time enough for the test to act in the middle
    // of it: first with a second pick, then with a change of the current profile.
    SelectionRig s(Json::parse(R"({"delayMs": {"changeProxy": 800}})"));
    QVERIFY(s.started);
    // A second pick while the first switches: refused at once, the first goes on.
    auto first = launch(s.c().selectProxyNode(QStringLiteral("Proxy"), QStringLiteral("b")));
    // Once the core has received changeProxy the first pick is certainly under way, so the second
    // one meets a running switch and not one that has yet to begin.
    QTRY_VERIFY(s.rig.count(QStringLiteral("changeProxy")) >= 1);
    QVERIFY(!await(s.c().selectProxyNode(QStringLiteral("Proxy"), QStringLiteral("a"))));
    QCOMPARE(s.shownNotice(), ControllerNotices::selectionBusy);
    QTRY_VERIFY_WITH_TIMEOUT(first.done(), 10000);
    QVERIFY(first.get());
    QCOMPARE(s.coreSelection(QStringLiteral("Proxy")), QStringLiteral("b"));

    // The current profile switched while the core switches: the selection
    // gives up with its notice and records nothing.
    StatusNoticeModel fresh;
    // The first half left its busy notice in the rig's model. A new model makes the check below
    // exact: one notice shown and none waiting.
    s.rig.state->setNoticeModel(&fresh);
    Profile other;
    other.id = QStringLiteral("p2");
    CellContainer &cells = cellContainer();
    // p2 is a record without a profile file. It has to come after p1 in the list, because the
    // check at the end still reads p1 at index 0.
    cells.notifier(profilesProvider)->setProfile(other);
    // The first half has already put a changeProxy in the list, so the wait below looks for a
    // higher count; a test for mere presence would pass before the second switch was sent.
    const int switches = s.rig.count(QStringLiteral("changeProxy"));
    auto second = launch(s.c().selectProxyNode(QStringLiteral("Proxy"), QStringLiteral("a")));
    QTRY_VERIFY(s.rig.count(QStringLiteral("changeProxy")) > switches);
    cells.notifier(currentProfileIdProvider)->setValue(QStringLiteral("p2"));
    QTRY_VERIFY_WITH_TIMEOUT(second.done(), 10000);
    QVERIFY(!second.get());
    QVERIFY(fresh.shown());
    QCOMPARE(fresh.shown()->text, ControllerNotices::selectionContextChanged);
    QCOMPARE(int(fresh.waitingCount()), 0);
    // b is what the first half recorded for p1; the abandoned pick of a must not have replaced it.
    QCOMPARE(stateRecords().config.profiles.at(0).selectedMap.at(QStringLiteral("Proxy")),
             QStringLiteral("b"));
    // `fresh` was declared after `s` and is destroyed before it, so the state gets the rig's model
    // back while `fresh` is still alive.
    s.rig.state->setNoticeModel(&s.notices);
}

// A held gate stands for a setup in progress. The pick has to wait without sending a switch and
// without counting as an active selection, and then goes through without a notice once the gate is
// free.
void ControllerTransactionsTest::selectionWaitsForAGatedSetup() {
    SelectionRig s;
    QVERIFY(s.started);
    Completer<bool> release;
    // The controller and the completer are parameters, not captures. Parameters are copied into
    // the coroutine's frame, whereas captures live in the lambda object, a temporary that is gone
    // after this statement while the coroutine is still suspended.
    auto holding = launch([](AppController *c, Completer<bool> release) -> QCoro::Task<bool> {
        auto gated = c->gate().run(GateOwner::outside(), [release](GateOwner) -> QCoro::Task<> {
            // This lambda does capture, so it first copies the completer into a local, which lives
            // in the coroutine's frame across the wait. The copies share one outcome: completing
            // `release` outside resumes the wait in here.
            const Completer<bool> released = release;
            co_await released;
        });
        co_await std::move(gated);
        co_return true;
    }(&s.c(), release));
    QTRY_VERIFY(s.c().gate().held());
    const int switches = s.rig.count(QStringLiteral("changeProxy"));
    auto pick = launch(s.c().selectProxyNode(QStringLiteral("Proxy"), QStringLiteral("b")));
    // Checking that nothing happened means little until the pick has had its chance to run.
    // Pending work is drained and the rig synced with the core before the counts are compared.
    drainPendingWork();
    s.rig.syncWithCore();
    QVERIFY(!pick.done());
    QVERIFY(!s.c().gate().selectionActive());
    QCOMPARE(s.rig.count(QStringLiteral("changeProxy")), switches);
    release.complete(true);
    QTRY_VERIFY_WITH_TIMEOUT(pick.done() && holding.done(), 10000);
    QVERIFY(pick.get());
    QCOMPARE(s.noticeCount(), 0);
    QCOMPARE(s.coreSelection(QStringLiteral("Proxy")), QStringLiteral("b"));
}

// The core's validation answers with code 0 and the complaint as its data, so the refusal lies in
// the text and not in the code. The update must end with that text in its error, before the file,
// the record or the core's setup is touched.
void ControllerTransactionsTest::refusedUpdateKeepsEverything() {
    SelectionRig s(
        Json::parse(R"({"answer": {"validateConfig": {"code": 0, "data": "proxy b: unknown type"}}})"));
    QVERIFY(s.started);
    const QString path = appPath().getProfilePath(QStringLiteral("p1"));
    const QByteArray before = readAll(path);
    const Profile record = stateRecords().config.profiles.at(0);
    const std::optional<SetupState> setup = s.rig.state->lastSetupState;
    const int setups = s.rig.count(QStringLiteral("setupConfig"));
    // The offered bytes differ from the file on disk in both ports and in a third node, so equal
    // bytes afterwards show that the candidate was not put in place.
    auto updating = launch(s.c().updateProfile(record, {}, ProfileUpdateApplyMode::immediate, {},
                                               twoNodeProfile(5, 6,
                                                              "  - {name: \"c\", type: socks5, "
                                                              "server: 127.0.0.1, port: 7}\n")));
    QTRY_VERIFY_WITH_TIMEOUT(updating.done(), 10000);
    QVERIFY(*updating.error);
    QVERIFY(updating.errorMessage().contains(QLatin1String("unknown type")));
    QCOMPARE(readAll(path), before);
    // These are the names a replacement uses beside the file while it works; a refused update must
    // leave neither.
    QVERIFY(!QFile::exists(path + QStringLiteral(".previous")));
    QVERIFY(!QFile::exists(path + QStringLiteral(".updating")));
    QCOMPARE(stateRecords().config.profiles.at(0), record);
    QCOMPARE(s.rig.state->lastSetupState, setup);
    QCOMPARE(s.rig.count(QStringLiteral("setupConfig")), setups);
}

// No process is killed. A hook copies the profile folder at the step before the commit, the update
// then runs to its end, and the copy is put back over the folder. As the commit had not been
// reached in that copy, recovery has to settle on the old bytes.
void ControllerTransactionsTest::killDuringCommitRecoversAtNextStart() {
    SelectionRig s;
    QVERIFY(s.started);
    const QString path = appPath().getProfilePath(QStringLiteral("p1"));
    const QString folder = QFileInfo(path).absolutePath();
    const QByteArray before = readAll(path);
    // The files as a process killed right before the commit point leaves them.
    std::map<QString, QByteArray> killedState;
    setReplacementStepHook([&](ReplacementStep step, const QString &target) {
        if (step != ReplacementStep::beforeCommit || target != path) return;
        for (const QString &name : QDir(folder).entryList(QDir::Files))
            killedState[name] = readAll(folder + u'/' + name);
    });
    const Profile record = stateRecords().config.profiles.at(0);
    const QByteArray next = twoNodeProfile(8, 9);
    QVERIFY(await(s.c().updateProfile(record, {}, ProfileUpdateApplyMode::skip, {}, next)));
    // The hook refers to locals of this case, so it is taken off as soon as the update has ended.
    setReplacementStepHook({});
    QCOMPARE(readAll(path), next);
    // Guards the simulation itself: without the `.updating` file in the copy there would be no
    // unfinished replacement to recover from, and the checks below would pass for nothing.
    QVERIFY(killedState.count(QFileInfo(path).fileName() + QStringLiteral(".updating")));

    // Put the killed state back, then start up again: the old file returns whole.
    for (const QString &name : QDir(folder).entryList(QDir::Files))
        QFile::remove(folder + u'/' + name);
    // The folder was emptied first, so no file of the finished update is left beside those of the
    // copy.
    for (const auto &[name, bytes] : killedState)
        writeAll(folder + u'/' + name, bytes);
    // Recovery is called directly with the folder and the id of p1. The single name expected
    // afterwards shows that it also clears away the working files.
    recoverProfileFiles(folder, {QStringLiteral("p1")});
    QCOMPARE(readAll(path), before);
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{QFileInfo(path).fileName()});
}

void ControllerTransactionsTest::stagedUpdatePromotedOnlyWhenItMatches_data() {
    QTest::addColumn<bool>("activeChanged");
    QTest::newRow("active file as staged against") << false;
    QTest::newRow("active file changed since") << true;
}

// A candidate belongs to the exact file it was staged against. If the active file is still the
// same at promotion, the candidate replaces it and the core is set up once more; if it has
// changed, the candidate is dropped and the newer file stays.
void ControllerTransactionsTest::stagedUpdatePromotedOnlyWhenItMatches() {
    QFETCH(bool, activeChanged);
    SelectionRig s;
    QVERIFY(s.started);
    const QString path = appPath().getProfilePath(QStringLiteral("p1"));
    const QByteArray before = readAll(path);
    const Profile record = stateRecords().config.profiles.at(0);
    const QByteArray next = twoNodeProfile(11, 12);
    QVERIFY(await(s.c().updateProfile(record, {}, ProfileUpdateApplyMode::staged, {}, next)));
    // Only the candidate beside the active file is written.
    QCOMPARE(readAll(path), before);
    const QByteArray staged = readAll(path + QStringLiteral(".pending"));
    // The first line carries the fingerprint of the bytes active at staging, those with ports 1
    // and 2. In the second row the file is rewritten with ports 13 and 14, so its fingerprint no
    // longer agrees with this line.
    QVERIFY(staged.startsWith(kStagedHeaderPrefix + profileBytesFingerprint(before).toUtf8()));
    QCOMPARE(stateRecords().config.profiles.at(0), record);

    const QByteArray changed = twoNodeProfile(13, 14);
    if (activeChanged) writeAll(path, changed);
    const int setups = s.rig.count(QStringLiteral("setupConfig"));
    await(s.c().promotePendingProfileUpdates(GateOwner::outside()));
    // The candidate is gone in both rows, used or dropped, so a later promotion does not meet it
    // again.
    QVERIFY(!QFile::exists(path + QStringLiteral(".pending")));
    if (activeChanged) {
        QCOMPARE(readAll(path), changed);
        QCOMPARE(s.rig.count(QStringLiteral("setupConfig")), setups);
    } else {
        // The candidate becomes the active file whole, header line included.
        QCOMPARE(readAll(path), staged);
        QVERIFY(staged.endsWith(next));
        // The current profile's new file was set up in the core.
        QCOMPARE(s.rig.count(QStringLiteral("setupConfig")), setups + 1);
        QVERIFY(stateRecords().config.profiles.at(0).lastUpdateDate.has_value());
    }
}

// The text `null` parses to a JSON null, the same value the rig uses by default for no faults. In
// the other row stopListener is answered with code 0 but with false as data: the request went
// through, yet the stop is not confirmed.
void ControllerTransactionsTest::signOutWhileConnected_data() {
    QTest::addColumn<QString>("faults");
    QTest::addColumn<bool>("confirmed");
    QTest::newRow("stop confirmed") << QStringLiteral("null") << true;
    QTest::newRow("stop not confirmed")
        << QStringLiteral(R"({"answer": {"stopListener": {"code": 0, "data": false}}})") << false;
}

// Sign-out has two steps. detachProfilesForLogout takes the records away at once and returns their
// ids; cleanupDetachedProfilesAfterLogout then stops the connection and deletes the files. A stop
// that is not confirmed ends the second step with an error and leaves the file in place.
void ControllerTransactionsTest::signOutWhileConnected() {
    QFETCH(QString, faults);
    QFETCH(bool, confirmed);
    SelectionRig s(Json::parse(faults.toStdString()));
    QVERIFY(s.started);
    QVERIFY(await(s.c().updateStatus(true)));
    QVERIFY(s.rig.state->isStart());
    const QString path = appPath().getProfilePath(QStringLiteral("p1"));
    QVERIFY(QFile::exists(path));
    const QByteArray before = readAll(path);
    // An update waiting for the gate when the account signs out commits nothing.
    Completer<bool> release;
    auto holding = launch([](AppController *c, Completer<bool> release) -> QCoro::Task<bool> {
        auto gated = c->gate().run(GateOwner::outside(), [release](GateOwner) -> QCoro::Task<> {
            const Completer<bool> released = release;
            co_await released;
        });
        co_await std::move(gated);
        co_return true;
    }(&s.c(), release));
    QTRY_VERIFY(s.c().gate().held());
    // Copied while p1 still exists: the waiting update goes on with this record after the list has
    // been emptied.
    const Profile record = stateRecords().config.profiles.at(0);
    auto updating = launch(
        s.c().updateProfile(record, {}, ProfileUpdateApplyMode::immediate, {}, twoNodeProfile(21, 22)));
    drainPendingWork();
    QVERIFY(!updating.done());

    // Called while `holding` still has the gate: detaching is a plain call and does not wait for
    // it.
    const std::vector<QString> ids = s.c().detachProfilesForLogout();
    QCOMPARE(ids, std::vector<QString>{QStringLiteral("p1")});
    QVERIFY(stateRecords().config.profiles.empty());
    QVERIFY(!stateRecords().config.currentProfileId);
    QVERIFY(!s.rig.state->lastSetupState);
    release.complete(true);
    QTRY_VERIFY_WITH_TIMEOUT(updating.done() && holding.done(), 10000);
    // Finding its profile gone is not an error for the late update. It ends with an empty or false
    // result, and the file keeps its old bytes.
    QVERIFY(!*updating.error);
    QVERIFY(!updating.get());
    QCOMPARE(readAll(path), before);
    // Detaching leaves the connection running: the clean-up stops it.
    QVERIFY(s.rig.state->isStart());

    auto cleaning = launch([](AppController *c, std::vector<QString> ids) -> QCoro::Task<bool> {
        co_await c->cleanupDetachedProfilesAfterLogout(std::move(ids));
        co_return true;
    }(&s.c(), ids));
    QTRY_VERIFY_WITH_TIMEOUT(cleaning.done(), 10000);
    QVERIFY(s.rig.methods().contains(QStringLiteral("stopListener")));
    if (confirmed) {
        QVERIFY2(!*cleaning.error, qPrintable(cleaning.errorMessage()));
        QVERIFY(!QFile::exists(path));
    } else {
        QVERIFY2(cleaning.errorMessage().contains(QLatin1String("VPN stop was not confirmed")),
                 qPrintable(cleaning.errorMessage()));
        QVERIFY(QFile::exists(path));
    }
}

} // namespace mv::test
