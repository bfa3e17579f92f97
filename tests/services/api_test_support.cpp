/*
 * Gives each backend client test a clean environment around one fake backend process. A test class
 * starts the fake once, then pairs setUp and tearDown around each test function. Clients made in
 * between share the fixture's preferences and the process-wide base URL, so they are meant to live
 * only inside that pair.
 */
#include "api_test_support.h"
#include "support/free_port.h"

#include "common/global_config.h"
#include "platform/stored_auth_session.h"

#include <QTcpServer>

namespace mv::test {

// A failure of the task passes through the co_await, so true is reached only on success; the bool
// gives await a value to hold where void has none.
QCoro::Task<bool> ended(QCoro::Task<> task) {
    co_await task;
    co_return true;
}

void awaitVoid(QCoro::Task<> task) {
    await(ended(std::move(task)));
}

bool ApiFixture::startFake(QString *error) {
    fake = std::make_unique<FakeBackendProcess>();
    return fake->start(error);
}

void ApiFixture::setUp() {
    dir = std::make_unique<QTemporaryDir>();
    prefs = std::make_unique<Preferences>(dir->filePath(QStringLiteral("prefs.json")));
    credentials = MemoryCredentialStore();
    credentialsInstalled = installService<CredentialStore>(credentials);
    clock = std::make_unique<ManualClockScope>();
    fake->clearScenarios();
    fake->control("POST", QStringLiteral("requests/clear"), Json::object());
}

// Scenarios go before held requests are released, and the preferences before the temporary
// directory that contains their file.
void ApiFixture::tearDown() {
    fake->clearScenarios();
    fake->release();
    clock.reset();
    credentialsInstalled.reset();
    GlobalConfig::setBaseUrl(std::nullopt);
    prefs.reset();
    dir.reset();
}

std::unique_ptr<ApiClient> ApiFixture::makeClient(const QString &base, const QStringList &backups,
                                                  bool trustTestCa) {
    GlobalConfig::setBaseUrl(base.isEmpty() ? fake->baseUrl() : base);
    auto client = std::make_unique<ApiClient>();
    client->setPreferences(prefs.get());
    client->setBackupBaseUrls(backups);
    if (trustTestCa) client->transport().setTlsConfiguration(fake->trustingConfiguration());
    return client;
}

// Returns a null Json when the login gave no object or the tokens were not stored.
Json ApiFixture::signIn(ApiClient &client) {
    const Json data = fake->loginDemo();
    if (!data.is_object() || !await(client.saveAuthTokens(data, [] { return true; }))) return nullptr;
    return data;
}

Json ApiFixture::logged(const QString &path, const QString &origin) {
    Json out = Json::array();
    // An entry without an origin counts as an empty one, so it matches only when no origin is
    // asked for.
    for (const Json &r : fake->requests(path))
        if (origin.isEmpty() || r.value("origin", std::string()) == origin.toStdString()) out.push_back(r);
    return out;
}

StoredAuthSession ApiFixture::storedSession() {
    return await(StoredAuthSession::read(prefs->store()));
}

QString ApiFixture::refusingBaseUrl() {
    return QStringLiteral("https://127.0.0.1:%1").arg(freeLoopbackPort());
}

} // namespace mv::test
