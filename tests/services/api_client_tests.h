#pragma once
#include "api_test_support.h"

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
