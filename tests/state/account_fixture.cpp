/*
 * Gives account tests an app context wired to a fake backend, in-memory secrets and a sink that
 * records profile calls. build() assembles the context and teardown() takes it apart, while the
 * secrets, home folder and sink belong to the bench and carry over from one context to the next.
 * The sink edits the shared config records directly, so tests see its effects in app state.
 * Waiting means pumping the Qt event loop until a predicate holds, which is what lets coroutines
 * and replies advance.
 */
#include "account_fixture.h"

#include "common/app_exception.h"
#include "core/core_controller.h"
#include "platform/preferences.h"
#include "platform/stored_auth_session.h"
#include "profile/profile_extension.h"
#include "providers/state_records.h"
#include "services/api_client.h"
#include "services/api_transport.h"
#include "support/drain.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

namespace mv::test {

namespace {

/// The bench's secrets, handed to each context it builds.
class BenchSecrets final : public CredentialStore {
public:
    // The context owns its credential store, so it gets this forwarder while the real store stays
    // with the bench. Secrets therefore survive restart(); the inner store must outlive every
    // context.
    explicit BenchSecrets(MemoryCredentialStore &inner) : m_inner(inner) {}
    QCoro::Task<CredentialRead> read(QString key) override { return m_inner.read(std::move(key)); }
    QCoro::Task<CredentialWrite> write(QString key, QString value) override {
        return m_inner.write(std::move(key), std::move(value));
    }
    QCoro::Task<CredentialWrite> remove(QString key) override { return m_inner.remove(std::move(key)); }

private:
    MemoryCredentialStore &m_inner;
};

// Returned by reference, so changes made through it land in the shared state records.
Config &benchConfig() {
    return stateRecords().config;
}

} // namespace

// Gives a task without a result a value to wait for. An exception from the inner task passes
// through to whoever awaits this one.
QCoro::Task<bool> finishedTask(QCoro::Task<> task) {
    co_await std::move(task);
    co_return true;
}

// --- RecordingProfileSink ----------------------------------------------------------------

QCoro::Task<> RecordingProfileSink::validate(const Profile &profile, const QByteArray &bytes) {
    // Throwing here stops the callers before they touch the config or lastBytes, though their call
    // counters have already gone up.
    if (refuseBytes) throw AppException(QStringLiteral("配置安全校验未通过"));
    if (!validateWithCore) co_return;
    ProfileExtension extension(profile, coreController());
    auto saving = extension.saveSubscriptionUpdate(bytes);
    co_await std::move(saving);
}

// Accepts a profile only while the list is empty; a false result means nothing was stored.
QCoro::Task<bool> RecordingProfileSink::addFetchedProfile(Profile profile, QByteArray bytes,
                                                          StillCurrent stillCurrent, bool) {
    ++adds;
    if (!stillCurrent() || !benchConfig().profiles.empty()) co_return false;
    auto validating = validate(profile, bytes);
    co_await std::move(validating);
    // Checked again because validation can suspend, and meanwhile the caller may have gone stale
    // or another profile may have been added.
    if (!stillCurrent() || !benchConfig().profiles.empty()) co_return false;
    benchConfig().profiles.push_back(profile);
    if (!benchConfig().currentProfileId) benchConfig().currentProfileId = profile.id;
    lastBytes = bytes;
    co_return true;
}

QCoro::Task<bool> RecordingProfileSink::updateProfile(Profile profile, AfterApply afterForegroundApply,
                                                      ProfileUpdateApplyMode mode, StillCurrent stillCurrent,
                                                      std::optional<QByteArray> fetchedBytes) {
    ++updates;
    updateModes.push_back(mode);
    QByteArray bytes;
    // Bytes supplied by the caller skip the fetch, but they are validated all the same.
    if (fetchedBytes) {
        bytes = *fetchedBytes;
    } else {
        auto fetching = fetchUpdateBytes();
        bytes = co_await std::move(fetching);
    }
    auto validating = validate(profile, bytes);
    co_await std::move(validating);
    // A caller that went stale during the fetch or validation leaves lastBytes as it was and gets
    // no callback.
    if (!stillCurrent()) co_return false;
    lastBytes = bytes;
    // The callback runs in foreground mode alone; other modes ignore it even when it is set.
    if (mode == ProfileUpdateApplyMode::foreground && afterForegroundApply) {
        auto after = afterForegroundApply();
        co_await std::move(after);
    }
    co_return true;
}

QCoro::Task<bool> RecordingProfileSink::repairCurrentProfileSelection(std::optional<QString> preferredId,
                                                                      StillCurrent canRepair) {
    if (!canRepair()) co_return false;
    Config &config = benchConfig();
    const std::optional<QString> before = config.currentProfileId;
    // A selection that still matches a listed profile needs no repair.
    for (const Profile &p : config.profiles)
        if (before && p.id == *before) co_return false;
    // The preferred id is taken without a look at the list, and an empty one clears the selection.
    // The result tells whether anything changed: a missing "a" replaced by "b" gives true, none
    // replaced by none gives false.
    config.currentProfileId = preferredId;
    co_return config.currentProfileId != before;
}

QCoro::Task<> RecordingProfileSink::ensureDefaultProfile() {
    ++defaultProfileChecks;
    co_return;
}

std::vector<QString> RecordingProfileSink::detachProfilesForLogout() {
    Config &config = benchConfig();
    // The ids are collected before the list is cleared, as they are all that is left for the later
    // file cleanup.
    std::vector<QString> ids;
    for (const Profile &p : config.profiles)
        ids.push_back(p.id);
    config.profiles.clear();
    config.currentProfileId.reset();
    detached.insert(detached.end(), ids.begin(), ids.end());
    return ids;
}

QCoro::Task<> RecordingProfileSink::cleanupDetachedProfilesAfterLogout(std::vector<QString> profileIds) {
    ++cleanups;
    // Without a confirmed stop the attempt is counted but no file is recorded as deleted.
    if (!stopConfirmed) throw AppException(QStringLiteral("VPN stop was not confirmed"));
    deletedFiles.insert(deletedFiles.end(), profileIds.begin(), profileIds.end());
    co_return;
}

// --- AccountBench ------------------------------------------------------------------------------

AccountBench::AccountBench(FakeBackendProcess &f, bool withCore) : fake(f), m_withCore(withCore) {
    // The process comes from the caller and may still hold scenarios and logged requests, so both
    // are cleared before a context can talk to it.
    fake.clearScenarios();
    clearRequests();
    build();
}

AccountBench::~AccountBench() {
    teardown();
    fake.clearScenarios();
    fake.release();
}

void AccountBench::build() {
    app = std::make_unique<TestContext>([&](AppContext::Seams &seams) {
        // The same path on every build, so files written by one context are there for the next.
        seams.homeFolder = home.filePath(QStringLiteral("home"));
        seams.credentialStore = std::make_unique<BenchSecrets>(secrets);
        seams.backendBaseUrl = fake.baseUrl();
#ifdef TESSARA_CORE_PATH
        if (m_withCore) seams.corePath = QStringLiteral(TESSARA_CORE_PATH);
#endif
    });
    clock = std::make_unique<ManualClockScope>();
    ApiClient &client = app->context.apiClient();
    client.setBackupBaseUrls({});
    client.transport().setTlsConfiguration(fake.trustingConfiguration());
    // The context gets a pointer to the bench's own sink; teardown() takes it back before
    // destroying the context.
    app->context.setProfileSink(&sink);
    if (m_withCore) {
        // Pumps events for up to 15 seconds so the core's preload can finish before the test
        // starts.
        auto started = launch(app->context.coreController().preload());
        waitFor([&] { return started.done(); }, 15000);
    }
}

void AccountBench::teardown() {
    // Makes a second call harmless, as app is null after the first.
    if (!app) return;
    // Requests still out end quietly before their services go away.
    fake.release();
    ApiClient &client = app->context.apiClient();
    // The session is invalidated first, then in-flight requests get up to 5 seconds to drain, so
    // that replies do not arrive during destruction.
    client.invalidateAuthSession();
    waitFor([&] { return client.transport().inFlight() == 0; }, 5000);
    app->context.setProfileSink(nullptr);
    clock.reset();
    app.reset();
}

// Acts like quitting and reopening the app: in-memory state goes, while stored secrets and home
// files remain. Pointers obtained from user() beforehand belong to the old context.
void AccountBench::restart() {
    teardown();
    build();
}

std::shared_ptr<GlobalUser> AccountBench::user() {
    // Reading the cell builds it, which starts the load at start.
    app->context.cells().read(globalUserProvider);
    return app->context.cells().notifier(globalUserProvider);
}

bool AccountBench::waitFor(const std::function<bool()> &done, int ms) {
    QDeadlineTimer deadline(ms);
    // The predicate is tested before the deadline, so a condition that already holds succeeds even
    // with a zero timeout. The 20 ms cap brings control back to both checks when events keep
    // coming.
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

bool AccountBench::settleAsGuest() {
    auto u = user();
    // The flags alone are not enough; the user info must have loaded as well.
    return waitFor([&] { return u->value().isLoggedIn && u->value().isGuest && u->value().userInfo; });
}

bool AccountBench::signInDemo() {
    // The start signs in as a guest first; its subscription settles before
    // the password sign-in overtakes it.
    if (!settleAsGuest()) return false;
    auto u = user();
    if (!waitFor([&] { return u->backgroundSubscriptionSettled(); })) return false;
    auto signing =
        launch(user()->login(FakeBackendProcess::demoAccount(), FakeBackendProcess::demoPassword()));
    if (!waitFor([&] { return signing.done(); })) return false;
    // The error is tested first, so get() is reached only when the login did not throw.
    return !*signing.error && signing.get();
}

// Counts what the fake has logged for this path since the last clearRequests().
int AccountBench::requestCount(const QString &path) {
    return int(fake.requests(path).size());
}

void AccountBench::clearRequests() {
    fake.control("POST", QStringLiteral("requests/clear"), Json::object());
}

// The timeout applies to each round, so a chain of follow-up requests can take longer than ms in
// total.
bool AccountBench::settleRequests(int ms) {
    ApiTransport &transport = app->context.apiClient().transport();
    // An answer may start another request (a retry, a reload): settled is
    // no request in flight after the posted work has run.
    do {
        if (!waitFor([&] { return transport.inFlight() == 0; }, ms)) return false;
        drainPendingWork();
    } while (transport.inFlight() > 0);
    return true;
}

// A failed read, no stored session and a session without a token all give an empty string, so
// callers cannot tell them apart.
QString AccountBench::storedToken() {
    auto reading = launch(StoredAuthSession::read(preferences().store()));
    waitFor([&] { return reading.done(); });
    if (*reading.error || !reading.value->has_value()) return {};
    return reading.get().token.value_or(QString());
}

} // namespace mv::test
