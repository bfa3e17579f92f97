/*
 * Checks the decisions around a profile update: whose cache file a path is, whether a staged
 * candidate still fits the active file, which callers share a run, how long retries wait, and when
 * a result may be committed or applied. The pure functions are driven by tables. The coroutines
 * get lambdas in place of the network, the wait and the exclusive section, and Completer gates
 * hold them suspended until the test lets go, so the state between two steps can be examined. The
 * lambdas record into locals captured by reference, which therefore have to outlive the launched
 * tasks.
 */
#include "profile_tests.h"

#include "platform/completer.h"
#include "profile/profile_update_coordinator.h"
#include "support/await.h"
#include "support/launch.h"

#include <QTest>

namespace mv::test {

using namespace std::chrono_literals;

// Qt Test runs the slot of the same name without _data once for each row. The rows show the owner
// being found from the last path component, with the known suffixes taken off its end.
void CoordinatorTest::ownerIdOfProfileFiles_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("owner");
    QTest::newRow("active file") << "/h/profiles/abc.yaml"
                                 << "abc";
    // Several suffixes come off in turn: .previous, then .pending, then .yaml, leaving abc.
    QTest::newRow("staged backup") << "/h/profiles/abc.yaml.pending.previous"
                                   << "abc";
    QTest::newRow("staged marker") << "abc.yaml.pending.updating"
                                   << "abc";
    // Backslashes separate folders too, whatever platform the test runs on, and the 12-345 part
    // goes together with .download.
    QTest::newRow("download") << "C:\\h\\profiles\\abc.yaml.12-345.download"
                              << "abc";
    QTest::newRow("staged download") << "abc.yaml.pending.12-345.download"
                                     << "abc";
    // A folder name without a suffix is the owner id itself.
    QTest::newRow("provider folder") << "/h/profiles/providers/1700000000000"
                                     << "1700000000000";
    // Taking .hidden for a suffix would leave an empty id, so a dot in first place does not count.
    QTest::newRow("leading dot kept") << ".hidden"
                                      << ".hidden";
    // x-1 is not digits-digits, so the name is not read as a download: just the last extension
    // goes, and .yaml stays inside the id.
    QTest::newRow("download without digits stays a suffix") << "abc.yaml.x-1.download"
                                                            << "abc.yaml.x-1";
}

void CoordinatorTest::ownerIdOfProfileFiles() {
    QFETCH(QString, path);
    QFETCH(QString, owner);
    QCOMPARE(profileCacheOwnerId(path), owner);
}

void CoordinatorTest::stagedCandidateMatch_data() {
    QTest::addColumn<bool>("hasActive");
    QTest::addColumn<QByteArray>("active");
    QTest::addColumn<QByteArray>("staged");
    QTest::addColumn<bool>("matches");
    const QByteArray active = "proxies:\n  - a\n";
    // The candidate starts with a header line tied to the active file's bytes; the rows below
    // damage either that line or the active file.
    const QByteArray good = encodeStagedProfileCandidate(active, "new");
    QTest::newRow("made against this file") << true << active << good << true;
    // The changed file has the same length, so comparing sizes would not notice it.
    QTest::newRow("active changed by one byte") << true << QByteArray("proxies:\n  - b\n") << good << false;
    QTest::newRow("made without a file, still none")
        << false << QByteArray() << encodeStagedProfileCandidate(std::nullopt, "x") << true;
    // Absence of a file is recorded as well: a candidate made when there was none becomes stale
    // once one exists.
    QTest::newRow("made without a file, one exists now")
        << true << active << encodeStagedProfileCandidate(std::nullopt, "x") << false;
    // Only the first line feed is replaced, which is the end of the header; the profile text
    // behind it stays as it was.
    QByteArray crlf = good;
    crlf.replace(good.indexOf('\n'), 1, "  \r\n");
    QTest::newRow("blanks and carriage return before the line feed") << true << active << crlf << true;
    // left() stops before the line feed, so the header text is complete but its line is not ended,
    // and that is refused.
    QTest::newRow("no line feed") << true << active << good.left(good.indexOf('\n')) << false;
    QTest::newRow("line feed first") << true << active << ("\n" + good) << false;
    // Just the prefix is exchanged; the rest of the header still fits the active file, so the
    // prefix alone must cause the refusal.
    QTest::newRow("other header") << true << active << ("# other: " + good.mid(kStagedHeaderPrefix.size()))
                                  << false;
}

void CoordinatorTest::stagedCandidateMatch() {
    QFETCH(bool, hasActive);
    QFETCH(QByteArray, active);
    QFETCH(QByteArray, staged);
    QFETCH(bool, matches);
    // The bool column keeps "no active file" apart from an empty one, which a QByteArray column
    // alone would not do.
    const std::optional<QByteArray> a = hasActive ? std::optional<QByteArray>(active) : std::nullopt;
    QCOMPARE(stagedProfileCandidateMatchesActive(a, staged), matches);
}

void CoordinatorTest::resolvesCurrentProfile_data() {
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("preferred");
    QTest::addColumn<QStringList>("ids");
    QTest::addColumn<QString>("expected"); // "" for none
    QTest::newRow("no profiles") << "a"
                                 << "b" << QStringList{} << "";
    QTest::newRow("current kept over preferred") << "a"
                                                 << "b" << QStringList{"b", "a"} << "a";
    // An id counts only if it is in the list: x is not, so the preferred b wins although a stands
    // first.
    QTest::newRow("preferred when current gone") << "x"
                                                 << "b" << QStringList{"a", "b"} << "b";
    QTest::newRow("first otherwise") << ""
                                     << "y" << QStringList{"a", "b"} << "a";
}

void CoordinatorTest::resolvesCurrentProfile() {
    QFETCH(QString, current);
    QFETCH(QString, preferred);
    QFETCH(QStringList, ids);
    QFETCH(QString, expected);
    // The table writes "" for no id, so it is turned into nullopt on the way in, and value_or
    // turns a missing result back into "".
    const auto opt = [](const QString &s) { return s.isEmpty() ? std::nullopt : std::optional<QString>(s); };
    const std::vector<QString> list(ids.begin(), ids.end());
    QCOMPARE(resolveCurrentProfileId(opt(current), opt(preferred), list).value_or(QString()), expected);
}

void CoordinatorTest::singleFlightSharesOneRun() {
    SingleFlight<int> flight;
    Completer<int> gate;
    int started = 0;
    auto action = [&]() -> QCoro::Task<int> {
        ++started;
        const int v = co_await gate;
        if (v < 0) throw std::runtime_error("failed");
        co_return v;
    };
    auto a = launch(flight.run(action));
    // The first run is suspended at the gate, so this call joins it and its own action is not
    // started.
    auto b = launch(flight.run(action));
    QCOMPARE(started, 1);
    gate.complete(7);
    // No event loop runs in between: completing the gate resumes the action and both callers
    // before complete() returns.
    QVERIFY(a.done() && b.done());
    QCOMPARE(a.get(), 7);
    QCOMPARE(b.get(), 7);
    QVERIFY(!flight.isRunning());

    // An error reaches every caller, and the next run starts anew.
    Completer<int> failing;
    auto failAction = [&]() -> QCoro::Task<int> {
        ++started;
        const int v = co_await failing;
        if (v < 0) throw std::runtime_error("failed");
        co_return v;
    };
    auto c = launch(flight.run(failAction));
    auto d = launch(flight.run(failAction));
    failing.complete(-1);
    QCOMPARE(c.errorMessage(), QStringLiteral("failed"));
    QCOMPARE(d.errorMessage(), QStringLiteral("failed"));
    // One start for the first pair of calls and one for the second: the finished run was
    // forgotten, and the failing one was shared as well.
    QCOMPARE(started, 2);
}

void CoordinatorTest::singleFlightResetStartsAnewAndKeepsNewer() {
    SingleFlight<int> flight;
    Completer<int> first, second;
    auto a = launch(flight.run([&]() -> QCoro::Task<int> { co_return co_await first; }));
    // reset() makes the flight forget the run but does not cancel it: the first caller still gets
    // its 1 below.
    flight.reset();
    auto b = launch(flight.run([&]() -> QCoro::Task<int> { co_return co_await second; }));
    // This joins the second run, so its own action, which would give -1, does not start and the
    // result is 2.
    auto c = launch(flight.run([&]() -> QCoro::Task<int> { co_return -1; }));
    first.complete(1);
    QCOMPARE(a.get(), 1);
    // The first run ending must not forget the newer one.
    QVERIFY(flight.isRunning());
    second.complete(2);
    QCOMPARE(b.get(), 2);
    QCOMPARE(c.get(), 2);
}

void CoordinatorTest::retryLadderWaitsAndStops() {
    std::vector<ProfileRefreshAttemptResult> results = {
        ProfileRefreshAttemptResult::transientFailure, ProfileRefreshAttemptResult::transientFailure,
        ProfileRefreshAttemptResult::transientFailure, ProfileRefreshAttemptResult::transientFailure,
        ProfileRefreshAttemptResult::transientFailure, ProfileRefreshAttemptResult::success};
    std::vector<std::chrono::milliseconds> waits;
    std::size_t next = 0;
    // Each attempt takes the next prepared result without a bounds check, so next has to go back
    // to 0 whenever the list is replaced.
    auto attempt = [&]() -> QCoro::Task<ProfileRefreshAttemptResult> { co_return results[next++]; };
    auto wait = [&](std::chrono::milliseconds d) -> QCoro::Task<> {
        waits.push_back(d);
        co_return;
    };
    QVERIFY(runNow(retryProfileRefreshUntilSuccess(
        attempt, [] { return true; }, wait)));
    // Five failures before the success give five waits; the last step of 60 seconds is repeated
    // once the ladder is used up.
    QCOMPARE(waits, (std::vector<std::chrono::milliseconds>{2s, 5s, 15s, 60s, 60s}));

    // A permanent failure ends at once; a test that turns false ends before waiting.
    results = {ProfileRefreshAttemptResult::permanentFailure};
    next = 0;
    waits.clear();
    QVERIFY(!runNow(retryProfileRefreshUntilSuccess(
        attempt, [] { return true; }, wait)));
    QVERIFY(waits.empty());
    results = {ProfileRefreshAttemptResult::transientFailure};
    next = 0;
    int asked = 0;
    // The first question (1 < 2) lets the attempt run; the second (2 < 2) comes after its failure
    // and stops the loop before a wait is recorded.
    QVERIFY(!runNow(retryProfileRefreshUntilSuccess(
        attempt, [&] { return ++asked < 2; }, wait)));
    QVERIFY(waits.empty());
    QCOMPARE(next, std::size_t(1));
}

void CoordinatorTest::downloadRunsOutsideTheExclusiveSection() {
    bool inside = false, downloadedInside = false, current = true;
    QByteArray committed;
    Completer<QByteArray> network;
    auto download = [&]() -> QCoro::Task<QByteArray> {
        // The flag is read as the download starts, before it suspends, because it may have changed
        // by the time the bytes arrive.
        downloadedInside = inside;
        co_return co_await network;
    };
    auto commit = [&](QByteArray bytes) -> QCoro::Task<bool> {
        committed = bytes;
        co_return true;
    };
    ExclusiveBoolRunner runner = [&](std::function<QCoro::Task<bool>()> action) -> QCoro::Task<bool> {
        inside = true;
        const bool r = co_await action();
        inside = false;
        co_return r;
    };
    auto done = launch(fetchProfileUpdateBeforeExclusiveCommit<QByteArray>(commit, download, runner,
                                                                           [&] { return current; }));
    // The download is still held at the gate here, so the exclusive section must not have been
    // entered yet.
    QVERIFY(!inside);
    network.complete("bytes");
    QVERIFY(done.done());
    QVERIFY(done.get());
    QVERIFY(!downloadedInside);
    QCOMPARE(committed, QByteArray("bytes"));

    // No longer current once inside: nothing committed.
    committed.clear();
    current = false;
    Completer<QByteArray> again;
    auto download2 = [&]() -> QCoro::Task<QByteArray> { co_return co_await again; };
    auto late = launch(fetchProfileUpdateBeforeExclusiveCommit<QByteArray>(commit, download2, runner,
                                                                           [&] { return current; }));
    again.complete("late");
    // The result tells whether a commit took place, so a download that finished for nothing gives
    // false.
    QVERIFY(!late.get());
    QVERIFY(committed.isEmpty());
}

void CoordinatorTest::applyOnlyWhileStillNeeded() {
    int applied = 0;
    bool needed = false;
    bool sectionHeld = false;
    ExclusiveRunner runner = [&](std::function<QCoro::Task<>()> action) -> QCoro::Task<> {
        sectionHeld = true;
        co_await action();
        sectionHeld = false;
    };
    bool appliedOutside = false;
    auto apply = [&]() -> QCoro::Task<> {
        // Once true this stays true, so a later call inside the section cannot hide an earlier one
        // outside it.
        appliedOutside = appliedOutside || !sectionHeld;
        ++applied;
        co_return;
    };
    auto check = [&] { return needed; };
    // The same three lambdas serve both calls; the condition is asked anew each time, and only its
    // answer differs.
    await(applyUpdatedProfileIfStillNeeded(apply, check, runner));
    QCOMPARE(applied, 0);
    needed = true;
    await(applyUpdatedProfileIfStillNeeded(apply, check, runner));
    QCOMPARE(applied, 1);
    QVERIFY(!appliedOutside);
}

void CoordinatorTest::fetchFailureNamesItsCause() {
    const ProfileUpdateFetchException transient(true), permanent(false);
    QCOMPARE(transient.message(), QStringLiteral("获取订阅配置失败"));
    QCOMPARE(transient.diagnosticErrorCode(), QStringLiteral("APP_PROFILE_UPDATE_FETCH_FAILED"));
    QCOMPARE(transient.diagnosticCause(), QStringLiteral("transient_network_failure"));
    QCOMPARE(permanent.diagnosticCause(), QStringLiteral("permanent_response_failure"));
    // Diagnostic facts are text, so the flag is compared as the word and not as a bool.
    QCOMPARE(transient.diagnosticFacts().value(QStringLiteral("retryable")), QStringLiteral("true"));
    QCOMPARE(enumText(ProfileUpdateApplyMode::staged), QStringLiteral("ProfileUpdateApplyMode.staged"));
}

} // namespace mv::test

// The meta-object code of the suite's header, compiled in this file's batch instead of alone.
#include "moc_profile_tests.cpp"
