/*
 * Declares the test classes for the home tab. Qt Test finds the cases through their being private
 * slots and runs them in the order of declaration. A slot whose name ends in _data is not a case
 * itself: it fills the table for the slot named before the suffix, which then runs once per row,
 * so the two must be renamed together.
 */
#pragma once
#include <QObject>

class PlanGateTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void planGateRules_data();
    void planGateRules();
    void planButtonFigures_data();
    void planButtonFigures();
};

class HomeStartupTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void announcementWaitsForRefreshAndUpdateDialog();
    void signInAgainRepeatsRefreshAndAnnouncementNotPopup();
    void announcementVersions_data();
    void announcementVersions();
    void staleVersionFetchesAgainOnce();
    void secondCheckWhileRunningIsIgnored();
    void refreshFailureNotice_data();
    void refreshFailureNotice();
};

class ConnectFlowTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void durationText_data();
    void durationText();
    void connectCountsTimeAndTrafficThenTapDisconnects();
    void secondTapWhilePreparingIsIgnored();
    void refusedStartsShowOneNotice_data();
    void refusedStartsShowOneNotice();
    void mixedPortTakenIsNamedInTheNotice();
    void startFromElsewhereIsMirrored();
};

class NodeCheckTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void nothingToTestGivesUpAfterThreePasses();
    void testGroupsAndTestableNodes();
    void statusCardLabelAndSpeedTest();
};

/* The first two cases need a platform that can expose a window; the AdPicture pair needs none. */
class HomeTabQmlTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void tabShowsStatesAndAnnouncementAsPlainText();
    void connectedTabDrawsOnlyForItsClock();
    void adPictureLooks_data();
    void adPictureLooks();
};
