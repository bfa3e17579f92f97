#pragma once
// The account session's test bench: a context of its own whose backend is the
// fake-backend process (its test CA trusted), the manual clock, a credential
// store and a home folder that outlive a restart of the context, and a
// recording stand-in for the application controller's profile operations.
#include "app_context.h"
#include "state/account_profile_sink.h"
#include "state/global_user.h"
#include "support/fake_backend_process.h"
#include "support/launch.h"
#include "support/manual_clock.h"
#include "support/test_context.h"

#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace mv::test {

/// Records what the account session asks of the controller and plays its
/// part on the configuration record: profiles are added, selected and
/// detached as the controller would.
class RecordingProfileSink final : public AccountProfileSink {
public:
    /// Validates through the context's core when set (the stand-in core's trial load).
    bool validateWithCore = false;
    /// Every new subscription is refused as the validation would refuse it.
    bool refuseBytes = false;
    /// Whether the connection stop is confirmed at sign-out.
    bool stopConfirmed = true;

    int adds = 0;
    int updates = 0;
    int invalidations = 0;
    int defaultProfileChecks = 0;
    int cleanups = 0;
    std::vector<QString> detached;
    std::vector<QString> deletedFiles;
    std::vector<ProfileUpdateApplyMode> updateModes;
    QByteArray lastBytes;

    QCoro::Task<bool> addFetchedProfile(Profile profile, QByteArray bytes, StillCurrent stillCurrent,
                                        bool applyNow) override;
    QCoro::Task<bool> updateProfile(Profile profile, AfterApply afterForegroundApply,
                                    ProfileUpdateApplyMode mode, StillCurrent stillCurrent,
                                    std::optional<QByteArray> fetchedBytes) override;
    QCoro::Task<bool> repairCurrentProfileSelection(std::optional<QString> preferredId,
                                                    StillCurrent canRepair) override;
    void invalidateProfileUpdateRequests() override { ++invalidations; }
    void savePreferencesDebounce() override {}
    QCoro::Task<> ensureDefaultProfile() override;
    std::vector<QString> detachProfilesForLogout() override;
    QCoro::Task<> cleanupDetachedProfilesAfterLogout(std::vector<QString> profileIds) override;

private:
    QCoro::Task<> validate(const Profile &profile, const QByteArray &bytes);
};

class AccountBench {
public:
    /// `withCore`: the context's core bridge is started on the stand-in core.
    explicit AccountBench(FakeBackendProcess &fake, bool withCore = false);
    ~AccountBench();

    /// The context, destroyed and built again over the same home folder and
    /// secrets, as when the program is started again.
    void restart();
    /// The account session (created, and its load started, on first use).
    std::shared_ptr<GlobalUser> user();
    GlobalUserState state() { return user()->value(); }
    /// Turns the event loop until `done` holds (at most `ms`).
    static bool waitFor(const std::function<bool()> &done, int ms = 15000);
    /// Waits for the load at start to settle as a guest.
    bool settleAsGuest();
    /// Password sign-in of the demo account after the start settled as a
    /// guest, awaited; false on any failure.
    bool signInDemo();
    /// Requests of one path since the last `clearRequests`.
    int requestCount(const QString &path);
    void clearRequests();
    /// Waits until the client has no request in flight (every answer the
    /// fake sent has been read), then runs the work those answers posted.
    /// Use it before checking that an answer changed nothing.
    bool settleRequests(int ms = 15000);
    /// The stored sign-in session's access token ("" when none).
    QString storedToken();

    FakeBackendProcess &fake;
    QTemporaryDir home;
    MemoryCredentialStore secrets;
    RecordingProfileSink sink;
    std::unique_ptr<TestContext> app;
    std::unique_ptr<ManualClockScope> clock;

private:
    void build();
    void teardown();

    bool m_withCore;
};

/// A void task as one that answers true when it ends.
QCoro::Task<bool> finishedTask(QCoro::Task<> task);

} // namespace mv::test
