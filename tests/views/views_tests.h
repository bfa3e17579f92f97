/*
 * Declares the test suites of the views program, each a QObject class whose slots are its tests.
 * Qt Test finds the private slots through the meta-object that Q_OBJECT asks for and runs them in
 * the order they are declared. A slot whose name ends in _data is not a test itself: it fills a
 * table, and the slot of the same name without the ending then runs once for each row. The classes
 * have no fields, so a suite carries no state from one test to the next in its own object.
 * tst_views.cpp hands the suites by name to MV_TEST_MAIN.
 */
#pragma once
#include <QObject>

class ProxyModelsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void groupChangesGiveExactRowSignals_data();
    void groupChangesGiveExactRowSignals();
    void profileSelectionChangesOneRow();
    void delayResultsArriveOncePerFrame();
    void nestedGroupShowsDelayOfItsNode();
    void newDelayTableRefreshesEveryRow();
};

class ProfileListModelTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void profileChangesGiveExactRowSignals();
};

class AppRootTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void splashTimings_data();
    void splashTimings();
    void rootShowsSplashThenTabs();
    void tabBarByKeyboard();
    void homeLinksOpenPagesOverTheTabs();
    void pagesSlideWhenNarrowAndFadeWhenWide_data();
    void pagesSlideWhenNarrowAndFadeWhenWide();
    void pureBlackSettingRepaintsTheOpenWindow();
    void coreExitingAtStartStillEndsTheSplash();
    void closeEndsOnlyThroughTheExitSequence_data();
    void closeEndsOnlyThroughTheExitSequence();
    void viewSizeFollowsTheWindow();
    void connectivityKinds_data();
    void connectivityKinds();
};

class NodeListTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void rowsFilterAndSort_data();
    void rowsFilterAndSort();
    void delayAndSelectionChangesAreRowChanges();
    void autoConnectDelayAndBestNode_data();
    void autoConnectDelayAndBestNode();
    void delayLevels_data();
    void delayLevels();
    void speedTestFillsDelaysAsResultsArrive();
    void speedTestWithoutServerNodesTestsNothing();
    void unselectableGroupRefusesBeforeSwitching();
    void refreshRingLastsThroughItsClosingTest();
};

class NodePageCoreTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void choosingANodeMovesTheTraffic();
    void refusedSwitchRollsBack_data();
    void refusedSwitchRollsBack();
    void delayTestFillsRowsAsResultsArrive();
};

class DashboardTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void lineChartGeometry_data();
    void lineChartGeometry();
    void lineChartInterpolation();
    void donutGeometry_data();
    void donutGeometry();
    void donutInterpolation();
    void trafficTickChangesOnlyTheSpeed();
    void sheetRowsWriteOnlyTheirField_data();
    void sheetRowsWriteOnlyTheirField();
    void switchesGoThroughTheBoundController();
    void flags_data();
    void flags();
    void detectionStates();
    void cardsSpreadOverColumns_data();
    void cardsSpreadOverColumns();
};

/* One body serves all rows here: the table gives the QML item and the number of crash entries it
   must leave in the log, 0 or 1. */
class ToolkitErrorHookTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void handledPictureFailureIsNoCrash_data();
    void handledPictureFailureIsNoCrash();
};

class NoticeBarTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cardAtTheTopTrailingCornerSwipedAway_data();
    void cardAtTheTopTrailingCornerSwipedAway();
};
