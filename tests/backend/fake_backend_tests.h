#pragma once
#include "support/fake_backend_process.h"

#include <QObject>
#include <QTemporaryDir>

#include <memory>

/// Sign-in, tokens, replies and input checks of the fake service backend.
class FakeBackendAccountTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void loginAndUserInfoRoundTrip();
    void deviceLoginMakesOneUserPerMachine();
    void expiredTokenGets401();
    void refreshIsIdempotentPerRequestId();
    void subscriptionRawAndEnveloped();
    void feedbackRepliesAtTopLevel();
    void malformedRequests_data();
    void malformedRequests();
    void inviteCodes_data();
    void inviteCodes();
    void badBodiesGetTheErrorEnvelope();
    void tlsNeedsTheTestCa();

private:
    std::unique_ptr<mv::test::FakeBackendProcess> m_fake;
};

/// Scenarios, held requests, the request log and the three origins.
class FakeBackendScriptingTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void scriptedAnswers_data();
    void scriptedAnswers();
    void nextNAnswersThenNormal();
    void scenarioForOneOrigin();
    void droppedAndHeldRequests();
    void delayedAnswer();
    void requestLogRecordsTheExchange();
    void telemetryOrigin();
    void orderStatusFlips();

private:
    std::unique_ptr<mv::test::FakeBackendProcess> m_fake;
    QString m_token;
};

/// The fake against hostile peers: raw bytes, slow and broken requests,
/// idle connections and large bodies.
class FakeBackendHardeningTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void rawBytesAreLoggedSafely_data();
    void rawBytesAreLoggedSafely();
    void readDeadlines_data();
    void readDeadlines();
    void idleConnectionsAreCapped();
    void bodiesAreLoggedAsPrefixes();

private:
    QTemporaryDir m_dir;
    QString m_logPath;
    std::unique_ptr<mv::test::FakeBackendProcess> m_bounded; ///< short deadlines, small cap, log file
    std::unique_ptr<mv::test::FakeBackendProcess> m_plain;   ///< default settings, no log file
};
