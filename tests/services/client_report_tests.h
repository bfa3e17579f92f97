#pragma once
#include "api_test_support.h"

#include "services/client_error_report_service.h"
#include "services/telemetry_endpoint_store.h"

#include <QObject>

/// The report's payload and limits, owner keys, answer classification,
/// Retry-After, back-off, the endpoint URL rules and the stored queue's
/// tolerance, without a network.
class ClientLogRulesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void payloadLimits_data();
    void payloadLimits();
    void payloadKeepsOnlyAllowedMetadata();
    void ownerKeys();
    void classification_data();
    void classification();
    void retryAfter_data();
    void retryAfter();
    void backoffSchedule();
    void endpointUrls_data();
    void endpointUrls();
    void storedQueueTolerance_data();
    void storedQueueTolerance();
    void uploadContextTravelsWithTheWork();
};

/// The whole service against the fake backend's telemetry origin.
class ClientReportServiceTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void reportArrivesOnceWithItsPayload();
    void signedOutReportsGoAnonymously();
    void failingUploadsBackOff_data();
    void failingUploadsBackOff();
    void repeatsFoldIntoOneItem();
    void errorsInsideAnUploadAreNotReported();
    void uploadOutlivingItsEndpointStore();
    void endpointDiscoveryRules();
    void noSecretReachesAnyBody();
    void queueSurvivesKillAndRestart();
    void burstStaysBounded();

private:
    struct Rig;
    std::unique_ptr<Rig> makeRig(bool signIn);
    mv::test::ApiFixture m_fx;
};
