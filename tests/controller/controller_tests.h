#pragma once
#include <QObject>

namespace mv::test {

/// The gate, safeRun, the debounced save and the exit watchdog; no core.
class ControllerFrameTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void gateSerialisesAndLetsItsOwnWorkThrough();
    void throwingActionReleasesGate();
    void workLeftBehindByAnEndedHoldingWaits();
    void nodeSelectionHoldsGateBackUnlessBypassed();
    void safeRunLogsAndAnswersNothing();
    void safeRunHoldsTheLoadingChipUntilItEnds();
    void savePreferencesDebounced();
    void accountCheck_data();
    void accountCheck();
    void watchdogFiresWhileTheLoopIsBlocked();
};

/// Connecting, traffic, crashes, setups and the exit against the stand-in core.
class ControllerCoreTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void refusedStartTouchesNothing();
    void connectCountsTrafficAndDisconnectStopsIt();
    void disconnectRightAfterConnectEndsStopped_data();
    void disconnectRightAfterConnectEndsStopped();
    void crashWhileConnectedIsReportedEveryTime();
    void crashWhileConnectingCancelsTheConnect();
    void gatedOperationsDoNotInterleave();
    void repeatedSetupFailuresBlockForThirtySeconds();
    void tunRefusedKeepsTunOffAndPushesNothing();
    void exitWithHungStepsEndsInTime();
};

/// Start-up, restart, the window's close request and the switches.
class ControllerLifecycleTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void startUpNeverConnects();
    void profileApplyDuringStartUpIsLeftToStartUp();
    void restartKeepsTheConnectionOnlyWhileAllowed();
    void refusedLogStreamLeavesCoreDisconnected();
    void unopenedPreferencesEndTheApplication_data();
    void unopenedPreferencesEndTheApplication();
    void closeRequest_data();
    void closeRequest();
    void modeAndSwitches();
};

/// The group refresh and its cache.
class ControllerGroupsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void proxyCacheEntries_data();
    void proxyCacheEntries();
    void unreadableCacheFileIsSetAside_data();
    void unreadableCacheFileIsSetAside();
    void burstGuardSkipsTheSeventhCall();
    void unusableGroupsFallBackToTheCache();
    void profileChangeDropsTheRefresh();
};

/// Node selection, profile updates and sign-out against the stand-in core.
class ControllerTransactionsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void selectionMovesTrafficToTheNewNode();
    void failedSwitchKeepsTheOldNode_data();
    void failedSwitchKeepsTheOldNode();
    void concurrentPicksAndProfileChanges();
    void selectionWaitsForAGatedSetup();
    void refusedUpdateKeepsEverything();
    void killDuringCommitRecoversAtNextStart();
    void stagedUpdatePromotedOnlyWhenItMatches_data();
    void stagedUpdatePromotedOnlyWhenItMatches();
    void signOutWhileConnected_data();
    void signOutWhileConnected();
};

/// Profiles offered by app links: the check, the confirmation and the import.
class ControllerImportTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    /// The program loads its language (at first, Chinese) before it listens for links.
    void initTestCase();
    void confirmedLinkAddsAProfileOfTheAccount();
    void firstProfileBecomesCurrent();
    void declinedLinkChangesNothing_data();
    void declinedLinkChangesNothing();
    void refusedLinks_data();
    void refusedLinks();
    void failedImportAddsNothing_data();
    void failedImportAddsNothing();
    void linksWaitForTheListenerAndStopWithTheController();
};

/// Ending the controller and its context while the core still owes answers.
class ControllerTeardownTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void teardownWithTrafficReadsInFlight();
};

/// A connect that fails names its cause, in the window and from the tray.
class StartFailureTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void failedConnectNamesItsCause_data();
    void failedConnectNamesItsCause();
    void noticeInTheUsersLanguage();
};

} // namespace mv::test
