#pragma once
#include "common/json.h"

#include <QObject>

#include <memory>

/// The readers of the account, plan, order and service records: every
/// decoder against its edge cases, the rules each record states for itself,
/// and the fake backend's fixtures.
class AccountRecordsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void decoderEdgeCases_data();
    void decoderEdgeCases();
    void userInfoRules();
    void globalUserStateIsMemoryOnly();
    void usdtOrderStatus_data();
    void usdtOrderStatus();
    void sessionsAndCancellation();
    void pages_data();
    void pages();
    void trafficExchange_data();
    void trafficExchange();
    void feedbackAndAnnouncements();
    void fixturesDecode();
};

/// The account API's request bodies, reply checks and argument checks.
class AccountRepliesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void loginBodies();
    void loginReplies_data();
    void loginReplies();
    void subscriptionReplies_data();
    void subscriptionReplies();
    void argumentsAndPaths();
};

#include "platform/credential_store.h"

#include <QTemporaryDir>

class RecordingBackend;

namespace mv {
class ApiClient;
class MemoryCredentialStore;
class Preferences;
class UserService;
namespace test {
class FakeBackendProcess;
} // namespace test
} // namespace mv

/// Every account API operation through the real backend client against the
/// fake backend process: the request that goes out and the record its reply
/// decodes into, failures included.
class UserServiceContractTest : public QObject {
    Q_OBJECT
public:
    UserServiceContractTest();
    ~UserServiceContractTest() override;

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void operations_data();
    void operations();
    void appConfigIsCancellable();
    void processWideServiceThroughItsCell();

private:
    std::unique_ptr<mv::test::FakeBackendProcess> m_fake;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<mv::Preferences> m_prefs;
    std::unique_ptr<mv::MemoryCredentialStore> m_credentials;
    mv::ServiceInstall<mv::CredentialStore> m_credentialsInstalled;
    std::unique_ptr<mv::ApiClient> m_client;
    std::shared_ptr<RecordingBackend> m_backend;
    std::unique_ptr<mv::UserService> m_service;
    mv::Json m_ctx; ///< values earlier operations produced (token, order numbers …)
};

/// The fake backend's replies, as it serves them, through the client's readers.
class ServedFixturesTest : public QObject {
    Q_OBJECT
public:
    ServedFixturesTest();
    ~ServedFixturesTest() override;

private Q_SLOTS:
    void initTestCase();
    void servedRepliesReadStrictly_data();
    void servedRepliesReadStrictly();

private:
    std::unique_ptr<mv::test::FakeBackendProcess> m_fake;
    QString m_token;
};

// JSON documents as QTest data columns.
Q_DECLARE_METATYPE(mv::Json)
