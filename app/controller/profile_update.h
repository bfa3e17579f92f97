#pragma once
// The profile update transaction: the new subscription is downloaded outside
// the core-configuration gate; inside it, it is validated, written through a
// crash-safe replacement, recorded, applied and verified when it is the
// current profile, and then committed, or the last known good file, record
// and core setup are put back. A foreground refresh pauses a running
// connection and resumes it afterwards. Staged updates wait beside the
// active file and are promoted at the next start.
#include "common/lifetime.h"
#include "controller/core_configuration_gate.h"
#include "models/profile.h"
#include "profile/profile_update_coordinator.h"
#include "state/account_profile_sink.h"

#include <qcoro/qcorotask.h>

#include <map>
#include <memory>

namespace mv {

class AppController;
class AtomicFileReplacement;

class ProfileUpdate {
public:
    using AfterApply = AccountProfileSink::AfterApply;
    using StillCurrent = AccountProfileSink::StillCurrent;

    ProfileUpdate(AppController &controller, CoreConfigurationGate &gate);
    ProfileUpdate(const ProfileUpdate &) = delete;
    ProfileUpdate &operator=(const ProfileUpdate &) = delete;

    /// Downloads (or takes `fetchedBytes`) and commits one update of
    /// `profile`; true when it was committed. Throws "请先登录后再更新订阅"
    /// when signed out.
    QCoro::Task<bool> update(Profile profile, AfterApply afterForegroundApply, ProfileUpdateApplyMode mode,
                             StillCurrent stillNeeded, std::optional<QByteArray> fetchedBytes);
    /// Every update under way is no longer current (sign-out, a new account).
    void invalidate();
    /// Runs `action` as an explicit profile transaction: the profile changes
    /// it makes are its own, no reaction to them is needed meanwhile.
    QCoro::Task<> runExplicit(std::function<QCoro::Task<>()> action);
    /// Explicit transactions in force.
    int explicitDepth() const { return m_explicitDepth; }
    /// Promotes the staged updates that still match their active file (at
    /// start-up), holding the gate as `owner`.
    QCoro::Task<> promotePending(GateOwner owner);

private:
    struct Run;
    bool isRequestCurrent(const Run &run) const;
    QCoro::Task<bool> runExclusive(std::shared_ptr<Run> run, std::function<QCoro::Task<bool>()> inside);
    QCoro::Task<bool> commit(std::shared_ptr<Run> run, QByteArray bytes);
    QCoro::Task<bool> commitStaged(std::shared_ptr<Run> run, Profile original, QByteArray bytes);
    QCoro::Task<> pauseForForegroundRefresh(std::shared_ptr<Run> run);
    QCoro::Task<> resumeAfter(std::shared_ptr<Run> run);
    QCoro::Task<> restoreLastKnownGood(std::shared_ptr<Run> run,
                                       std::shared_ptr<AtomicFileReplacement> replacement, Profile original,
                                       bool applied);
    QCoro::Task<> promotePendingHolding(GateOwner owner);
    /// One staged update; true when the stored configuration changed.
    QCoro::Task<bool> promoteOne(GateOwner owner, Profile original);
    QCoro::Task<> afterForegroundCommit(AfterApply afterForegroundApply);

    AppController &m_controller;
    CoreConfigurationGate &m_gate;
    quint64 m_requestCounter = 0;
    /// The latest request per profile; an older one is no longer current.
    std::map<QString, quint64> m_requests;
    int m_explicitDepth = 0;
    Lifetime m_life;
};

} // namespace mv
