/*
 * Replaces a profile's stored file with new bytes and returns the file, the record and the core to
 * the last good state when a step fails or the update is overtaken. An update registers a numbered
 * request, and its commit runs while holding the gate, with the Run carrying shared facts between
 * the steps. The mode decides how far a commit goes: the core may be set up at once, later by
 * debounce, or around a paused connection, or the bytes may only be staged. Staged bytes are taken
 * up by promotePending, which handles the profiles one by one.
 */
#include "controller/profile_update.h"

#include "common/app_exception.h"
#include "common/common_print.h"
#include "controller/app_controller.h"
#include "controller/controller_notices.h"
#include "platform/detached.h"
#include "profile/profile_extension.h"
#include "providers/config_cells.h"
#include "providers/runtime_cells.h"

namespace mv {

namespace {

// Wraps bytes already at hand in a task, so both branches of the download callable return the same
// type. The parameter is held by value in the coroutine's own frame.
QCoro::Task<QByteArray> givenUpdateBytes(QByteArray bytes) {
    co_return bytes;
}

} // namespace

/// One `update` call.
struct ProfileUpdate::Run {
    QString profileId;
    ProfileUpdateApplyMode mode = ProfileUpdateApplyMode::immediate;
    // Valid only while m_requests still maps the profile to this number.
    quint64 request = 0;
    /// The connection intent when the update began: a connect or disconnect
    /// pressed meanwhile wins over the pause and the resume.
    quint64 intent = 0;
    // Set only for foreground updates; resumeAfter starts nothing without it.
    bool wasRunning = false;
    // Keeps a second pause call in the same run from stopping the connection again.
    bool paused = false;
    // Cleared when a foreground update could not bring back the old file or the old core setup.
    // The connection then stays off and the user gets a notice.
    bool resumeAllowed = true;
    /// The gate holding the commit runs in.
    std::optional<GateOwner> owner;
    // Asked after suspensions and also handed to the file replacement's commit, so an overtaken
    // update can still back out late.
    std::function<bool()> stillCurrent;
};

ProfileUpdate::ProfileUpdate(AppController &controller, CoreConfigurationGate &gate)
    : m_controller(controller), m_gate(gate) {}

// Emptying the map makes isRequestCurrent false for the requests so far. The counter only rises,
// so a later update of the same profile gets a number that none of them holds.
void ProfileUpdate::invalidate() {
    ++m_requestCounter;
    m_requests.clear();
}

// If one update of a profile drew 4 and a second drew 5, the entry holds 5: the first is out of
// date and the second current. Updates of other profiles do not disturb each other.
bool ProfileUpdate::isRequestCurrent(const Run &run) const {
    const auto entry = m_requests.find(run.profileId);
    return entry != m_requests.end() && entry->second == run.request;
}

QCoro::Task<> ProfileUpdate::runExplicit(std::function<QCoro::Task<>()> action) {
    const auto life = m_life.watch();
    // A depth and not a flag, so runs that overlap or nest do not end each other's marking.
    ++m_explicitDepth;
    std::exception_ptr error;
    try {
        auto running = action();
        co_await std::move(running);
    } catch (...) {
        error = std::current_exception();
    }
    // The counter is a member, so it may be lowered only while this object exists. Holding the
    // exception until here lowers it after a failure too.
    if (!life.gone()) --m_explicitDepth;
    if (error) std::rethrow_exception(error);
}

QCoro::Task<bool> ProfileUpdate::update(Profile profile, AfterApply afterForegroundApply,
                                        ProfileUpdateApplyMode mode, StillCurrent stillNeeded,
                                        std::optional<QByteArray> fetchedBytes) {
    const std::optional<GlobalUserState> user = m_controller.account();
    // Thrown before a request is registered, so a refused call does not displace an update already
    // running for this profile.
    if (!user || !user->isLoggedIn) throw AppException(QStringLiteral("请先登录后再更新订阅"));
    GlobalState &state = m_controller.state();
    auto run = std::make_shared<Run>();
    run->profileId = profile.id;
    run->mode = mode;
    run->request = ++m_requestCounter;
    // Overwrites the entry of an earlier update of the same profile, which then finds itself out
    // of date at its next check.
    m_requests[profile.id] = run->request;
    run->intent = m_controller.connectionIntent();
    run->wasRunning = mode == ProfileUpdateApplyMode::foreground && state.isStart();
    const auto life = m_life.watch();
    // The closure is stored inside the Run itself. A shared pointer here would form a cycle and
    // the Run would never be freed.
    std::weak_ptr<Run> weakRun = run;
    run->stillCurrent = [this, life, weakRun, stillNeeded] {
        const auto current = weakRun.lock();
        // The lifetime test has to stay first, because the rest reads members of this object.
        if (life.gone() || !current || !isRequestCurrent(*current)) return false;
        if (stillNeeded && !stillNeeded()) return false;
        const std::optional<GlobalUserState> account = m_controller.account();
        // Signing out or removing the profile during the download ends the update just as a newer
        // request does.
        return account && account->isLoggedIn && m_controller.isProfileListed(current->profileId);
    };

    bool committed = false;
    std::exception_ptr error;
    try {
        std::function<QCoro::Task<QByteArray>()> download = [fetchedBytes]() -> QCoro::Task<QByteArray> {
            return fetchedBytes ? givenUpdateBytes(*fetchedBytes) : fetchUpdateBytes();
        };
        std::function<QCoro::Task<bool>(QByteArray)> committing =
            [this, run](QByteArray bytes) -> QCoro::Task<bool> { return commit(run, std::move(bytes)); };
        ExclusiveBoolRunner runner = [this,
                                      run](std::function<QCoro::Task<bool>()> inside) -> QCoro::Task<bool> {
            return runExclusive(run, std::move(inside));
        };
        auto updating = fetchProfileUpdateBeforeExclusiveCommit<QByteArray>(committing, download, runner,
                                                                            run->stillCurrent);
        committed = co_await std::move(updating);
        if (!life.gone() && committed) {
            // A debounced commit has changed only file and record, so the core is set up here, and
            // only if this profile is the one in use.
            if (mode == ProfileUpdateApplyMode::debounced && state.config().currentProfileId == profile.id)
                m_controller.applyProfileDebounce();
            if (mode == ProfileUpdateApplyMode::foreground) {
                // Runs before resumeAfter, so a connection paused for the commit is still stopped
                // during the follow-up.
                auto after = afterForegroundCommit(std::move(afterForegroundApply));
                co_await std::move(after);
            }
        }
    } catch (...) {
        // Held because a catch block cannot contain co_await, and the resume below must run after
        // a failure as well.
        error = std::current_exception();
    }
    if (life.gone()) {
        if (error) std::rethrow_exception(error);
        co_return committed;
    }
    auto resuming = resumeAfter(run);
    co_await std::move(resuming);
    // Erased only if the entry is still this request's own; otherwise a newer update would lose
    // its registration and count as overtaken.
    if (!life.gone() && isRequestCurrent(*run)) m_requests.erase(run->profileId);
    if (error) std::rethrow_exception(error);
    co_return committed;
}

QCoro::Task<> ProfileUpdate::afterForegroundCommit(AfterApply afterForegroundApply) {
    // Cleared even without a follow-up action, since the delays were measured against the
    // profile's former nodes.
    m_controller.cells().notifier(delayDataSourceProvider)->setValue(DelayData());
    if (!afterForegroundApply) co_return;
    std::exception_ptr error;
    try {
        auto after = afterForegroundApply();
        co_await std::move(after);
    } catch (...) {
        // Only logged: the update is already committed, and a failing follow-up must not turn it
        // into a failed one.
        error = std::current_exception();
    }
    if (error)
        commonPrint().logError(QStringLiteral("Post-refresh latency test failed"), error,
                               LogErrorOptions{.logLevel = LogLevel::warning});
}

QCoro::Task<bool> ProfileUpdate::runExclusive(std::shared_ptr<Run> run,
                                              std::function<QCoro::Task<bool>()> inside) {
    // Asked again on entry, because the connection may have come up since update first looked.
    if (run->mode == ProfileUpdateApplyMode::foreground && m_controller.state().isStart())
        run->wasRunning = true;
    // The gate's job returns no value, so the result travels through this shared flag. It stays
    // false if the commit never finishes.
    auto result = std::make_shared<bool>(false);
    auto gated =
        m_gate.run(GateOwner::outside(), [this, run, inside, result](GateOwner owner) -> QCoro::Task<> {
            // Commit and restoreLastKnownGood dereference this owner without a check when they
            // apply the profile, so they must run inside this job.
            run->owner = owner;
            auto explicitRun = runExplicit([inside, result]() -> QCoro::Task<> {
                auto committing = inside();
                *result = co_await std::move(committing);
            });
            co_await std::move(explicitRun);
        });
    co_await std::move(gated);
    co_return *result;
}

QCoro::Task<> ProfileUpdate::pauseForForegroundRefresh(std::shared_ptr<Run> run) {
    GlobalState &state = m_controller.state();
    // Thrown while file and record are still untouched, so the user's newer connect or disconnect
    // stands and nothing has to be undone.
    if (m_controller.connectionIntent() != run->intent)
        throw StateError(QStringLiteral("Connection intent changed during foreground refresh"));
    if (run->paused || !state.isStart()) co_return;
    run->wasRunning = true;
    const auto life = m_life.watch();
    std::exception_ptr error;
    try {
        auto stopping = m_controller.updateStatus(false, false);
        co_await std::move(stopping);
    } catch (...) {
        error = std::current_exception();
    }
    // Throws instead of returning, because a plain return would let commit go on and replace the
    // file for a controller that has ended.
    if (life.gone()) throw StateError(QStringLiteral("The controller ended during a foreground refresh"));
    // Read from the actual state and not from the call's result, so it is also right when the stop
    // threw halfway.
    run->paused = !state.isStart();
    if (error) std::rethrow_exception(error);
    if (!run->paused) throw StateError(QStringLiteral("Unable to pause traffic for foreground refresh"));
}

QCoro::Task<> ProfileUpdate::resumeAfter(std::shared_ptr<Run> run) {
    GlobalState &state = m_controller.state();
    // Nothing to do if the connection was not up before, is up already, or the user has since
    // pressed connect or disconnect.
    if (!run->wasRunning || state.isStart() || m_controller.connectionIntent() != run->intent) co_return;
    if (!run->resumeAllowed) {
        state.showNotifier(ControllerNotices::resumeRefused);
        co_return;
    }
    const auto life = m_life.watch();
    std::exception_ptr error;
    bool started = false;
    try {
        auto starting = m_controller.updateStatus(true, false);
        started = co_await std::move(starting);
    } catch (...) {
        error = std::current_exception();
    }
    if (life.gone()) co_return;
    if (error)
        commonPrint().logError(QStringLiteral("Resume connection after foreground refresh failed"), error);
    // A refused start and a thrown one give the same notice; only the thrown one has an error to
    // log.
    if (error || !started) state.showNotifier(ControllerNotices::resumeFailed);
}

// Leaves the record and the core as they are; the bytes wait for promotePending. False means the
// update was overtaken and the staged file was rolled back.
QCoro::Task<bool> ProfileUpdate::commitStaged(std::shared_ptr<Run> run, Profile original, QByteArray bytes) {
    ProfileExtension file(original, m_controller.state().core());
    AtomicFileReplacement staged = file.beginValidatedStagedUpdate(bytes);
    try {
        if (!run->stillCurrent()) {
            staged.rollback();
            co_return false;
        }
        const bool done = staged.commit(run->stillCurrent);
        if (!done) staged.rollback();
        co_return done;
    } catch (...) {
        // A completed replacement must not be rolled back again.
        if (!staged.completed()) {
            try {
                staged.rollback();
            } catch (const std::exception &) {
                // Left for the next recovery of the path.
            }
        }
        // Passes on the error that ended the staging, not one raised by the rollback.
        throw;
    }
}

QCoro::Task<bool> ProfileUpdate::commit(std::shared_ptr<Run> run, QByteArray bytes) {
    GlobalState &state = m_controller.state();
    // Taken from the live list and not from the profile given to update, which may have aged
    // during the download. This copy is also what a failed commit puts back.
    std::optional<Profile> lastKnownGood;
    for (const Profile &listed : state.config().profiles)
        if (listed.id == run->profileId) lastKnownGood = listed;
    if (!lastKnownGood) co_return false;
    const Profile original = *lastKnownGood;
    const auto life = m_life.watch();
    ProfileExtension file(original, state.core());
    // Comes before any change, so bytes that fail validation leave file, record and connection as
    // they were.
    auto validating = file.validateUpdateBytes(bytes);
    co_await std::move(validating);
    if (life.gone() || !run->stillCurrent()) co_return false;
    if (run->mode == ProfileUpdateApplyMode::foreground) {
        // Placed between validation and replacement: a bad download does not interrupt the
        // connection, and traffic is stopped before the file changes.
        auto pausing = pauseForForegroundRefresh(run);
        co_await std::move(pausing);
    }
    if (run->mode == ProfileUpdateApplyMode::staged) {
        auto staging = commitStaged(run, original, std::move(bytes));
        const bool staged = co_await std::move(staging);
        co_return staged;
    }

    auto replacement = std::make_shared<AtomicFileReplacement>(file.beginValidatedActiveUpdate(bytes));
    // Only the file has changed so far, so rolling it back is the whole undo.
    if (!run->stillCurrent()) {
        replacement->rollback();
        co_return false;
    }
    m_controller.cells().notifier(profilesProvider)->setProfile(file.profileAfterSubscriptionUpdate());
    bool applied = false;
    std::exception_ptr error;
    try {
        // Debounced mode is left out because update schedules its apply after the commit. A
        // profile that is not in use changes only its file and record.
        const bool applyNow = (run->mode == ProfileUpdateApplyMode::immediate ||
                               run->mode == ProfileUpdateApplyMode::foreground) &&
                              state.config().currentProfileId == run->profileId;
        if (applyNow) {
            // Set before the apply starts: one that fails midway may already have changed the
            // core, and the restore has to know that.
            applied = true;
            auto applying = m_controller.applyProfileVerified(*run->owner);
            co_await std::move(applying);
        }
        if (!life.gone() && run->stillCurrent()) {
            // The replacement becomes final only after the core took the new content; until then
            // the old file can still be brought back.
            const bool done = replacement->commit(run->stillCurrent);
            if (done) {
                // An older staged candidate would otherwise replace this newer content at the next
                // promotion.
                file.deleteStagedUpdateFiles();
                co_return true;
            }
        }
    } catch (...) {
        error = std::current_exception();
    }
    if (life.gone()) {
        // Nothing left to put the record back into; the file goes back.
        if (!replacement->completed()) replacement->rollback();
        if (error) std::rethrow_exception(error);
        co_return false;
    }
    // Reached by an error, an overtaken update or a refused commit. The error is passed on only
    // after the old state is back.
    auto restoring = restoreLastKnownGood(run, replacement, original, applied);
    co_await std::move(restoring);
    if (error) std::rethrow_exception(error);
    co_return false;
}

QCoro::Task<> ProfileUpdate::restoreLastKnownGood(std::shared_ptr<Run> run,
                                                  std::shared_ptr<AtomicFileReplacement> replacement,
                                                  Profile original, bool applied) {
    bool fileRestored = true;
    try {
        if (!replacement->completed()) replacement->rollback();
    } catch (...) {
        // Remembered and not thrown, so the record and the core still get their turn.
        fileRestored = false;
        commonPrint().logError(QStringLiteral("Restore last-known-good profile file failed"),
                               std::current_exception());
    }
    m_controller.cells().notifier(profilesProvider)->setProfile(original);
    const bool foreground = run->mode == ProfileUpdateApplyMode::foreground;
    // The core needs restoring only if an apply was begun. In foreground mode the old file must
    // also be back, or the core would be set up from the wrong content; the other modes try
    // regardless.
    if (applied && (!foreground || fileRestored)) {
        const auto life = m_life.watch();
        std::exception_ptr error;
        try {
            auto applying = m_controller.applyProfileVerified(*run->owner, true);
            co_await std::move(applying);
        } catch (...) {
            error = std::current_exception();
        }
        if (life.gone()) co_return;
        if (error) {
            commonPrint().logError(QStringLiteral("Restore last-known-good core profile failed"), error);
            if (foreground) run->resumeAllowed = false;
        }
    } else if (foreground && !fileRestored) {
        // Foreground with the file not restored: resuming would run traffic on a file that does
        // not match the record.
        run->resumeAllowed = false;
    }
}

// --- Start-up promotion of staged updates ---------------------------------------

QCoro::Task<> ProfileUpdate::promotePending(GateOwner owner) {
    auto gated = m_gate.run(std::move(owner), [this](GateOwner inner) -> QCoro::Task<> {
        co_await promotePendingHolding(std::move(inner));
    });
    co_await std::move(gated);
}

QCoro::Task<> ProfileUpdate::promotePendingHolding(GateOwner owner) {
    const auto life = m_life.watch();
    bool changed = false;
    // A copy, because promoteOne replaces records in the live list while this loop is suspended.
    const std::vector<Profile> profiles = m_controller.state().config().profiles;
    for (const Profile &original : profiles) {
        auto promoting = promoteOne(owner, original);
        const bool promoted = co_await std::move(promoting);
        if (life.gone()) co_return;
        // The promotion is awaited before this test, so one success does not keep later profiles
        // from their turn.
        changed = changed || promoted;
    }
    // One save covers all the records changed in the loop.
    if (changed) co_await m_controller.savePreferences();
}

// The result tells whether the record was touched and needs saving, not whether the promotion
// succeeded: a record replaced and then put back also gives true.
QCoro::Task<bool> ProfileUpdate::promoteOne(GateOwner owner, Profile original) {
    GlobalState &state = m_controller.state();
    ProfileExtension file(original, state.core());
    std::optional<QByteArray> staged;
    try {
        staged = file.readStagedUpdateBytes();
    } catch (...) {
        commonPrint().logError(QStringLiteral("Pending profile activation failed"), std::current_exception());
        co_return false;
    }
    // No staged update is the ordinary case and leaves the profile alone.
    if (!staged) co_return false;
    // Activated whole: the header line that tied the candidate to the
    // active file is a YAML comment and stays at its top.
    const auto life = m_life.watch();
    bool validated = false;
    bool recordReplaced = false;
    bool applied = false;
    std::shared_ptr<AtomicFileReplacement> replacement;
    std::exception_ptr error;
    try {
        auto validating = file.validateUpdateBytes(*staged);
        co_await std::move(validating);
        if (life.gone()) co_return false;
        // Separates bad bytes from later failures, which decides below whether the staged files
        // are kept.
        validated = true;
        replacement = std::make_shared<AtomicFileReplacement>(file.beginValidatedActiveUpdate(*staged));
        m_controller.cells().notifier(profilesProvider)->setProfile(file.profileAfterSubscriptionUpdate());
        recordReplaced = true;
        // The core holds only the profile in use; for the others the file and record are enough.
        if (state.config().currentProfileId == original.id) {
            applied = true;
            auto applying = m_controller.applyProfileVerified(owner);
            co_await std::move(applying);
            if (life.gone()) {
                if (!replacement->completed()) replacement->rollback();
                co_return false;
            }
        }
        // Without a condition, unlike in commit: no numbered request stands behind a promotion
        // that could be overtaken.
        replacement->commit();
        file.deleteStagedUpdateFiles();
        co_return true;
    } catch (...) {
        error = std::current_exception();
    }
    if (life.gone()) co_return false;
    commonPrint().logError(QStringLiteral("Pending profile activation failed"), error);
    // Undone in the order of the changes: first the file, then the record, then the core, which
    // must be set up from the old content.
    if (replacement && !replacement->completed()) {
        try {
            replacement->rollback();
        } catch (...) {
            commonPrint().logError(
                QStringLiteral("Pending profile rollback was deferred to startup recovery"),
                std::current_exception());
        }
    }
    if (recordReplaced) m_controller.cells().notifier(profilesProvider)->setProfile(original);
    if (applied) {
        std::exception_ptr restoreError;
        try {
            auto applying = m_controller.applyProfileVerified(owner, true);
            co_await std::move(applying);
        } catch (...) {
            restoreError = std::current_exception();
        }
        if (life.gone()) co_return recordReplaced;
        if (restoreError) {
            commonPrint().logError(QStringLiteral("Restore last-known-good startup profile failed"),
                                   restoreError);
            // Leaves the loop in promotePendingHolding, so the remaining profiles are not tried. A
            // failed activation whose old setup came back does not do this.
            std::rethrow_exception(restoreError);
        }
    }
    // Bytes that failed validation are dropped, or they would be tried again at the next
    // promotion. If validation passed and only the apply failed, the staged files stay for another
    // try.
    if (!validated) file.deleteStagedUpdateFiles();
    commonPrint().log(QStringLiteral("Pending profile was not activated; keeping last-known-good cache"),
                      LogLevel::warning);
    co_return recordReplaced;
}

} // namespace mv
