/*
 * Tests how the account's subscription is fetched and turned into a profile, against a fake
 * backend process. A test builds an AccountBench on the shared process, signs in as a guest or
 * with the demo account, and checks the requests the backend counted, the bytes the sink took and
 * the live configuration. Answers from the process arrive in real time and are awaited with
 * waitFor, while retry delays pass only when the test advances the bench's clock. Scripted answers
 * must be added before the request they are meant for.
 */
#include "account_fixture.h"
#include "state_tests.h"
#include "support/drain.h"

#include "core/core_controller.h"
#include "profile/profile_extension.h"
#include "providers/state_records.h"

#include <QFile>
#include <QTest>

namespace mv::test {

namespace {

// The same path keys the scripted answers, the held requests and the request counts.
const QString kSubscribePath = QStringLiteral("/api/v1/subscribe/subscribe");

// Returns a reference to the live configuration: what a test changes through it is what the
// synchronisation sees.
Config &syncConfig() {
    return stateRecords().config;
}

} // namespace

// Defined here and not in the header, because destroying the unique_ptr needs the complete
// FakeBackendProcess.
SubscriptionSyncTest::SubscriptionSyncTest() = default;
SubscriptionSyncTest::~SubscriptionSyncTest() = default;

// If the process does not start, QTest runs none of the tests of this class, so they may rely on
// m_fake.
void SubscriptionSyncTest::initTestCase() {
    m_fake = std::make_unique<FakeBackendProcess>();
    QString error;
    QVERIFY2(m_fake->start(&error), qPrintable(error));
}

void SubscriptionSyncTest::cleanupTestCase() {
    m_fake.reset();
}

void SubscriptionSyncTest::signInMakesTheValidatedSubscriptionActive() {
    AccountBench bench(*m_fake, true);
    QVERIFY(coreController().isCompleted());
    bench.sink.validateWithCore = true;
    // The start signs in as a guest: its subscription is fetched, the stand-in
    // core accepts it, and it becomes the selected profile.
    QVERIFY(bench.settleAsGuest());
    auto u = bench.user();
    QVERIFY(AccountBench::waitFor(
        [&] { return !syncConfig().profiles.empty() && !u->backgroundSubscriptionRunning(); }));
    const Profile profile = syncConfig().profiles.front();
    QCOMPARE(profile.label.value_or(QString()), GlobalUser::kSubscriptionLabel);
    QVERIFY(profile.url.isEmpty());
    QCOMPARE(syncConfig().currentProfileId.value_or(QString()), profile.id);
    const QString path = ProfileExtension(profile, coreController()).filePath();
    // Opens the file anew on each call, so it can be used again after the second sign-in. A file
    // that cannot be opened gives no bytes.
    const auto fileBytes = [&path] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    QCOMPARE(fileBytes(), bench.sink.lastBytes);
    QVERIFY(fileBytes().contains("proxies"));
    QCOMPARE(u->subscriptionSyncSuccessCount(), qint64(1));

    // A password sign-in brings the same profile up to date.
    bench.clearRequests();
    // Emptied so that the comparison at the end needs the bytes of the new fetch; the old ones
    // would otherwise still match an unchanged file.
    bench.sink.lastBytes.clear();
    QVERIFY(bench.signInDemo());
    QVERIFY(AccountBench::waitFor([&] { return u->subscriptionSyncSuccessCount() == 2; }));
    QVERIFY(AccountBench::waitFor([&] { return !u->backgroundSubscriptionRunning(); }));
    QCOMPARE(bench.requestCount(kSubscribePath), 1);
    // The second fetch updates the existing profile; it must not add another one beside it.
    QCOMPARE(syncConfig().profiles.size(), std::size_t(1));
    QCOMPARE(bench.sink.updateModes.back(), ProfileUpdateApplyMode::immediate);
    QCOMPARE(fileBytes(), bench.sink.lastBytes);
}

// The first request and four retries make five: four get a 503, the fifth gets the subscription.
// The waits before the retries are 2, 5, 15 and 60 s, and each is checked to the millisecond.
void SubscriptionSyncTest::transientFailuresRetryOnTheLadder() {
    AccountBench bench(*m_fake);
    // Four 503 answers, then the subscription.
    QVERIFY(m_fake->addScenario(
                Json{{"path", kSubscribePath.toStdString()}, {"status", 503}, {"times", 4}}) >= 0);
    QVERIFY(bench.settleAsGuest());
    QVERIFY(AccountBench::waitFor([&] { return bench.requestCount(kSubscribePath) == 1; }));
    int attempts = 1;
    ManualClock &clock = bench.clock->clock;
    for (const int seconds : {2, 5, 15, 60}) {
        // The failure came back and the next attempt waits its step of the ladder.
        const std::chrono::milliseconds step(seconds * 1000);
        // The failure comes back in real time, so the test waits for the retry timer to appear
        // before it moves the clock. Advancing earlier would use up time the timer has not started
        // to count.
        QVERIFY2(AccountBench::waitFor([&] { return clock.hasTimerDueIn(step); }),
                 qPrintable(QStringLiteral("no retry armed %1 s ahead").arg(seconds)));
        QVERIFY(syncConfig().profiles.empty());
        QVERIFY(bench.user()->backgroundSubscriptionRunning());
        // For the first step this advances 1999 ms, where the count must still be 1; the last
        // millisecond then brings it to 2.
        clock.advance(step - std::chrono::milliseconds(1));
        // Lets work that is already due run, so a retry sent too early would show in the count.
        drainPendingWork();
        QVERIFY(clock.hasTimerDueIn(std::chrono::milliseconds(1)));
        QCOMPARE(bench.requestCount(kSubscribePath), attempts);
        clock.advance(std::chrono::milliseconds(1));
        ++attempts;
        QVERIFY2(AccountBench::waitFor([&] { return bench.requestCount(kSubscribePath) == attempts; }),
                 qPrintable(QStringLiteral("no attempt %1 after %2 s").arg(attempts).arg(seconds)));
    }
    QVERIFY(AccountBench::waitFor([&] { return !syncConfig().profiles.empty(); }));
    QVERIFY(AccountBench::waitFor([&] { return !bench.user()->backgroundSubscriptionRunning(); }));
    // The loop ended with the success: no further attempt.
    clock.advance(std::chrono::minutes(5));
    // Five minutes is longer than the longest step of 60 s, so a retry still armed would have
    // fired by now.
    drainPendingWork();
    QVERIFY(!bench.user()->backgroundSubscriptionRunning());
    QCOMPARE(bench.requestCount(kSubscribePath), attempts);
}

// Status 0 means no scripted failure. The expected result travels as an int and is cast back in
// the test. A subscription the sink refuses counts as transient although the server answered,
// since a later fetch may bring an acceptable one.
void SubscriptionSyncTest::forcedRefreshOutcomes_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("refuse");
    QTest::addColumn<bool>("otherSelected");
    QTest::addColumn<int>("expectedIndex");
    QTest::newRow("fresh subscription") << 0 << false << false << int(ProfileRefreshAttemptResult::success);
    QTest::newRow("503 is transient")
        << 503 << false << false << int(ProfileRefreshAttemptResult::transientFailure);
    QTest::newRow("404 is permanent")
        << 404 << false << false << int(ProfileRefreshAttemptResult::permanentFailure);
    QTest::newRow("refused subscription keeps the previous one")
        << 0 << true << false << int(ProfileRefreshAttemptResult::transientFailure);
    QTest::newRow("another profile selected")
        << 0 << false << true << int(ProfileRefreshAttemptResult::inactiveTarget);
}

void SubscriptionSyncTest::forcedRefreshOutcomes() {
    QFETCH(int, status);
    QFETCH(bool, refuse);
    QFETCH(bool, otherSelected);
    QFETCH(int, expectedIndex);
    const auto expected = ProfileRefreshAttemptResult(expectedIndex);
    AccountBench bench(*m_fake);
    QVERIFY(bench.signInDemo());
    auto u = bench.user();
    QVERIFY(AccountBench::waitFor(
        [&] { return !syncConfig().profiles.empty() && !u->backgroundSubscriptionRunning(); }));
    // A copy, not a reference, so that the later comparison is with the state before the refresh.
    const Config before = syncConfig();
    const QByteArray previousBytes = bench.sink.lastBytes;
    // With another profile selected the account's own is not the active one, so the refresh ends
    // as inactiveTarget without asking the server.
    if (otherSelected) {
        Profile other = Profile::normal(QStringLiteral("https://example.invalid/own"), QStringLiteral("own"));
        syncConfig().profiles.push_back(other);
        syncConfig().currentProfileId = other.id;
    }
    // A transient failure is answered twice: the background loop's first attempt meets it too.
    if (status)
        QVERIFY(m_fake->addScenario(
                    Json{{"path", kSubscribePath.toStdString()}, {"status", status}, {"times", 2}}) >= 0);
    // Set only after the sign-in has finished, because the first subscription has to be accepted
    // for there to be a previous one to keep.
    bench.sink.refuseBytes = refuse;
    bench.clearRequests();
    bool afterApplyRan = false;
    auto refreshing = launch(u->refreshSubscriptionNow([&afterApplyRan]() -> QCoro::Task<> {
        afterApplyRan = true;
        co_return;
    }));
    QVERIFY(AccountBench::waitFor([&] { return refreshing.done(); }));
    // Looked at before get(), so that an exception in the coroutine is reported with its own
    // message.
    QVERIFY2(!*refreshing.error, qPrintable(refreshing.errorMessage()));
    QCOMPARE(refreshing.get(), expected);

    // The account's profile stays whatever the outcome.
    QCOMPARE(syncConfig().profiles.front(), before.profiles.front());
    // The callback belongs to a successful apply and must not run for the other outcomes.
    QCOMPARE(afterApplyRan, expected == ProfileRefreshAttemptResult::success);
    // At least one and not exactly one: after a transient failure the background loop may already
    // have sent its own first attempt.
    if (otherSelected)
        QCOMPARE(bench.requestCount(kSubscribePath), 0);
    else
        QVERIFY(bench.requestCount(kSubscribePath) >= 1);
    // Anything but success leaves the sink with the bytes from the sign-in. A success is applied
    // in foreground mode, unlike the immediate mode after a password sign-in.
    if (expected != ProfileRefreshAttemptResult::success)
        QCOMPARE(bench.sink.lastBytes, previousBytes);
    else
        QCOMPARE(bench.sink.updateModes.back(), ProfileUpdateApplyMode::foreground);
    // Only a transient failure hands over to the background loop.
    QCOMPARE(u->backgroundSubscriptionRunning(), expected == ProfileRefreshAttemptResult::transientFailure);
}

// The backend holds the first request open, which keeps the guest's attempt in flight for as long
// as the test needs to make a second caller ask.
void SubscriptionSyncTest::concurrentSynchronisationsShareOneAttempt() {
    AccountBench bench(*m_fake);
    QVERIFY(m_fake->addScenario(Json{{"path", kSubscribePath.toStdString()}, {"hold", true}, {"times", 1}}) >=
            0);
    QVERIFY(bench.settleAsGuest());
    // Waits until the request has reached the backend; asking earlier would not show that a
    // running attempt is joined.
    QVERIFY(AccountBench::waitFor([&] { return m_fake->held().contains(kSubscribePath); }));
    // The guest's background attempt is in flight: asking now joins it.
    auto ensuring = launch(bench.user()->ensureSubscribeUrl());
    drainPendingWork();
    // Still waiting after all pending work has run: the caller depends on the held request and has
    // not returned early.
    QVERIFY(!ensuring.done());
    m_fake->release(kSubscribePath);
    QVERIFY(AccountBench::waitFor([&] { return ensuring.done(); }));
    QVERIFY2(!*ensuring.error, qPrintable(ensuring.errorMessage()));
    QVERIFY(ensuring.get());
    // Two callers, one request and one added profile: the second caller took the result of the
    // first attempt.
    QCOMPARE(bench.requestCount(kSubscribePath), 1);
    QCOMPARE(bench.sink.adds, 1);
    // With a profile present nothing is fetched.
    QVERIFY(AccountBench::waitFor([&] { return !bench.user()->backgroundSubscriptionRunning(); }));
    // Answers true again from the profile already there, and the count stays at 1.
    auto again = launch(bench.user()->ensureSubscribeUrl());
    QVERIFY(AccountBench::waitFor([&] { return again.done(); }));
    QVERIFY(again.get());
    QCOMPARE(bench.requestCount(kSubscribePath), 1);
}

} // namespace mv::test
