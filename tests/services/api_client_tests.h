#pragma once
#include "api_test_support.h"
#include "dropping_server.h"

#include <QObject>

/// Headers, the reply envelope, failures and their texts, failover and TLS.
class ApiClientTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void exceptionCausesAndTexts_data();
    void exceptionCausesAndTexts();
    void sendsTheCommonHeaders();
    void replyOutcomes_data();
    void replyOutcomes();
    void failoverAfterRefusal();
    void timeOutsAndErrorStatuses_data();
    void timeOutsAndErrorStatuses();
    void tlsNeedsTheTestCa();
    void callerCancelEndsTheRequest();
    void oversizedReplyIsAbandoned();
    void failuresKeepOnlyTheTokenHash();

private:
    mv::test::ApiFixture m_fx;
};

/// The 401 path, the single-flight refresh, its checkpoint and auth sessions.
class TokenRefreshTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void concurrentUnauthorizedShareOneRefresh();
    void repeatedRefreshSendsTheSameRequestId();
    void refreshOutcomes();
    void staleTokenIsResentWithoutRefresh();
    void sessionChangeCancelsQuietly();
    void loginPostsGoOutOneAtATime();
    void validateToken();

private:
    mv::test::ApiFixture m_fx;
};

/// A connection that closes after the server read a request: anything but a
/// GET reaches the server once and ends as a failure that may have taken
/// effect; a GET keeps the HTTP layer's one re-send.
class AtMostOnceTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void droppedAfterReading_data();
    void droppedAfterReading();

private:
    mv::test::ApiFixture m_fx;
    std::unique_ptr<mv::test::DroppingServer> m_server;
};
