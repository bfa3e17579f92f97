/*
 * Declares the manager tests as Qt Test classes, whose private slots are run in the order they are
 * declared. A slot ending in _data is not a test itself: it supplies the rows for the slot of the
 * same name without the ending, so the two must be renamed together. Where a class has init(), it
 * runs before each test and each row.
 */
#pragma once
#include <QObject>

namespace mv::test {

class SystemProxyTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void parsesServiceListing();
    void startSetsEveryEnabledService_data();
    void startSetsEveryEnabledService();
    void failingCommandEndsOnlyItsService();
    void clearTouchesOnlyOurProxies();
    void listingFailureIsFalse();
    void gnomeStartRemembersAndStopRestores();
    void gnomeLeavesUsersOwnProxy();
    void gnomeRestoreSwitchesOffFirst_data();
    void gnomeRestoreSwitchesOffFirst();
    void gnomeUnfinishedRestoreIsFinishedNextRun_data();
    void gnomeUnfinishedRestoreIsFinishedNextRun();
    void gnomeQuotesBypassPatterns();
    void realGsettingsRoundTrip();
    void pluginGoneWhileCommandsRun();
};

class ProxyManagerTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void followsConnectionAndSettings();
    void applicationsRunOneAtATimeInOrder();
};

class CoreManagerTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void logLinesKeptOnlyAsErrors_data();
    void logLinesKeptOnlyAsErrors();
    void delaysRefreshGroupsOnceAfterTheLast();
    void crashWhileConnectedStops();
    /// Only an end the client did not cause is told to the user.
    void crashNoticeOnlyForUnexpectedEnds_data();
    void crashNoticeOnlyForUnexpectedEnds();
    void stateChangesReachTheController();
};

class TrayTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void menuFollowsState_data();
    void menuFollowsState();
    void itemsRunTheirActions();
    void titleAndClipboardTexts();
    void managerRedrawsOnChanges();
    void systemTrayUnderTrayHost();
};

// Mixes manual and real time: the pause delays follow a clock the tests advance, while frames are
// counted over real milliseconds.
class RenderTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void pauseIsThrottledAndResumeCancels();
    void noFramesWhilePaused();
    // Compares the process's own resident memory before and after hiding, so code run in between
    // affects the figures.
    void hiddenWindowGivesMemoryBack();
    void softwareRendererOnlyWithoutGpu_data();
    // Changes environment variables of the whole process and puts them back at the end.
    void softwareRendererOnlyWithoutGpu();
    void windowRules();
    void windowExtensionMessages();
};

// Has no init(), so a test that fills the shared bindings cell has to empty it again.
class HotKeyTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void registersOnlyCompleteBindings();
    void actionsReachTheController();
    void keyMapping();
    // Skipped in builds without XTEST and on platforms other than xcb.
    void xtestPressRunsAction();
    void closeShortcutIsTheCloseButton_data();
    void closeShortcutIsTheCloseButton();
};

} // namespace mv::test

namespace mv::test {

class StateReactionTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void geoServiceFollowsReadinessAndSetting();
    void statusManagerPlacesCardAndChip();
};

} // namespace mv::test
