#pragma once
// The service facilities over the backend client and the core: application
// configuration, ads, the update check, announcements and feedback, and the
// geo-data auto update.
#include "api_test_support.h"

#include <QObject>

/// The configuration store against the fake: cache, retry ladder, reconnect.
class AppConfigStoreTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void cacheKeyHashesTheBuild();
    void retryableErrors_data();
    void retryableErrors();
    void fetchCachesAndAnnounces();
    void failedFetchesFollowTheLadder_data();
    void failedFetchesFollowTheLadder();
    void networkReturnRefreshesOnce_data();
    void networkReturnRefreshesOnce();
    void joinedRefreshAndDisposal();
    void sessionChangeMidFetchFetchesAgain();

private:
    mv::test::ApiFixture m_fx;
};

/// Switches, lists, the two-level cache, the picture cache and taps.
class AdServiceTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void switchValues_data();
    void switchValues();
    void adItemReadsStrictly_data();
    void adItemReadsStrictly();
    void listIsFetchedCachedAndPictured();
    void switchedOffTypeClearsItsCache();
    void slowSwitchesKeepThePreviousOnes();
    void cancelledRequestsAreNoFailures();
    void preloadReadsTheStoredLists();
    void pictureCacheIsBounded();
    void tapsOpenOnlyWebLinks_data();
    void tapsOpenOnlyWebLinks();

private:
    mv::test::ApiFixture m_fx;
};

/// The update check, announcements with their read mark, and feedback.
class UpdateAnnouncementFeedbackTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void updateCheck_data();
    void updateCheck();
    void updateCheckRunsOncePerRun();
    void downloadOpensOnlyWebLinks();
    void announcementReadAndRetryAfter40000();
    void readMarkNeverDecreases();
    void feedbackTypesAndSubmission();
    void backendErrorsReachTheCaller();

private:
    mv::test::ApiFixture m_fx;
};

/// The geo-data auto update on the manual clock, with the stand-in core.
class GeoAutoUpdateTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void drivesTheStandInCoreInOrder();
    void dueness_data();
    void dueness();
    void failedDatabaseIsReportedAndTheRunGoesOn();
    void switchingOffInterruptsBetweenDatabases();
    void concurrentConfigureJoinsOneRun();
    void pauseThenConfigureReevaluates();
};
