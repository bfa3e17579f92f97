/*
 * Declares the Qt Test classes for the application's state code. QTest runs the private slots as
 * test functions in the order of declaration; a slot ending in _data supplies the rows for the
 * slot of the same name without that ending, and initTestCase and cleanupTestCase run once around
 * all tests of a class. Two of the classes own a fake backend process that their tests share.
 */
#pragma once
#include <QObject>

#include <memory>

namespace mv::test {

class GlobalStateTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void stopDuringStartEndsStopped();
    void refusedStartReportedAndStopped();
    void oneUpdateCycleWhileConnected();
    void servicesWithoutContext();
    void detectionDebouncedAndPublished();
};

class StartupTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void nothingStoredGivesDefaultsAndSavesNothing();
    void storedSelectionNormalisedAndSavedOnce();
    void legacyCoreConfigMovedOnce();
    void unreadableConfigKeepsDefaultsAndTouchesNoFile();
    void interruptedUpdateRepairedAndOrphansRemoved();
    void failedAndOverrunStepsAreLoggedAndStartupGoesOn();
    void appFilesMadePrivate();
    void applicationStartLimitsTheVersionRead_data();
    void applicationStartLimitsTheVersionRead();
};

class StatusNoticeTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void noticesShownInTurn();
    void dismissedNoticesAndTwins();
    void loadingChipOnlyInNarrowLayout();
    void noticesInTheChosenLanguage();
    void cardHearsEachChangeOnce();
};

} // namespace mv::test

namespace mv::test {

// Only declared, so this header does not pull in the fixture. The classes that hold it in a
// unique_ptr therefore declare their constructor and destructor here and define them where the
// type is complete.
class FakeBackendProcess;

class AccountSessionTest : public QObject {
    Q_OBJECT
public:
    AccountSessionTest();
    ~AccountSessionTest() override;

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void guestAtStartThenPasswordSignIn();
    void signInOutcomes_data();
    void signInOutcomes();
    void overtakenSignInAnswersFalse();
    void tokenTimerRefreshesEvery5400s();
    void authRefusalSignsOutOnlyTheCurrentToken_data();
    void authRefusalSignsOutOnlyTheCurrentToken();
    void networkFailureKeepsSessionAndCache();
    void restartRestoresStoredSession();
    void lockedStoreSignsInForThisRun();
    void signOutLeavesNoAccountData_data();
    void signOutLeavesNoAccountData();
    void loginGateReadsTheStoredSession();
    void planUsable_data();
    void planUsable();

private:
    std::unique_ptr<FakeBackendProcess> m_fake;
};

class SubscriptionSyncTest : public QObject {
    Q_OBJECT
public:
    SubscriptionSyncTest();
    ~SubscriptionSyncTest() override;

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void signInMakesTheValidatedSubscriptionActive();
    void transientFailuresRetryOnTheLadder();
    void forcedRefreshOutcomes_data();
    void forcedRefreshOutcomes();
    void concurrentSynchronisationsShareOneAttempt();

private:
    // Started once in initTestCase. The tests hand it by reference to a bench of their own, so it
    // has to outlive each bench.
    std::unique_ptr<FakeBackendProcess> m_fake;
};

} // namespace mv::test
