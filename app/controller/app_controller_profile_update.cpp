// The profile update transaction: the new subscription is downloaded outside
// the core-configuration gate; inside it, it is validated, written through a
// crash-safe replacement, recorded, applied and verified when it is the
// current profile, and then committed, or the last known good file, record
// and core setup are put back. A foreground refresh pauses a running
// connection and resumes it afterwards. Staged updates wait beside the
// active file and are promoted at the next start.
#include "controller/app_controller.h"

#include "common/app_exception.h"
#include "common/common_print.h"
#include "platform/detached.h"
#include "profile/profile_extension.h"
#include "providers/config_cells.h"
#include "providers/runtime_cells.h"
#include "utils/debouncer.h"

namespace mv {

namespace {

// Wraps bytes already at hand in a task, so that updateProfile can treat them like a download. The
// by-value parameter lives in the coroutine frame.
QCoro::Task<QByteArray> givenUpdateBytes(QByteArray bytes) {
    co_return bytes;
}

} // namespace

/// One `updateProfile` call.
struct AppController::ProfileUpdateRun {
    QString profileId;
    ProfileUpdateApplyMode mode = ProfileUpdateApplyMode::immediate;
    // Compared with the entry in profileUpdateRequests; a differing or absent entry means this run
    // was superseded or invalidated.
    quint64 request = 0;
    // Value of connectionIntentCounter when the run began. If it has moved, the run neither pauses
    // nor resumes the connection.
    quint64 intent = 0;
    // Set only for foreground runs that saw a running connection; without it nothing is resumed at
    // the end.
    bool wasRunning = false;
    bool paused = false;
    // Cleared when a foreground run could not restore the old file or core setup, so that traffic
    // is not resumed on an uncertain configuration.
    bool resumeAllowed = true;
    // Filled in once the gate is entered, and handed on to the apply steps that run inside it.
    GateOwner owner;
    std::function<bool()> stillCurrent;
};

bool AppController::isProfileListed(const QString &profileId) const {
    for (const Profile &profile : m_state.config().profiles)
        if (profile.id == profileId) return true;
    return false;
}

// With the map empty, stillCurrent fails for every update in flight. The counter is advanced and
// not reset, so a later request cannot get the number of an invalidated one.
void AppController::invalidateProfileUpdateRequests() {
    ++profileUpdateRequestCounter;
    profileUpdateRequests.clear();
}

// The error is held until the depth is lowered, so the counter stays balanced whether the action
// returns or throws.
QCoro::Task<> AppController::_runExplicitProfileUpdateTransaction(std::function<QCoro::Task<>()> action) {
    ++explicitProfileUpdateDepth;
    std::exception_ptr error;
    try {
        auto running = action();
        co_await std::move(running);
    } catch (...) {
        error = std::current_exception();
    }
    --explicitProfileUpdateDepth;
    if (error) std::rethrow_exception(error);
}

// Turns a setup that did not take effect into an exception, which the callers use as the signal to
// restore the old profile. They call it inside the gate and pass on the owner they hold.
QCoro::Task<> AppController::_applyProfileWithFailurePropagation(GateOwner owner,
                                                                 bool bypassSetupFailureCooldown) {
    auto setting = _setupClashConfigUnlocked(owner, bypassSetupFailureCooldown);
    co_await std::move(setting);
    // No cache fallback and no cooldown: a cached list must not pass as proof that the core runs
    // the new profile, and a recent refresh must not cause this one to be skipped.
    auto refreshing = updateGroups(false, true);
    const bool fresh = co_await std::move(refreshing);
    const SetupState wanted = m_state.coreSetup().getSetupState(m_state.config().currentProfileId);
    // Two proofs are needed: groups freshly read from the core, and a recorded setup state equal
    // to the one the current profile calls for.
    if (!fresh || m_state.lastSetupState != wanted)
        throw StateError(QStringLiteral("Profile apply verification failed"));
    co_await updateProviders();
    addCheckIpNumDebounce();
}

void AppController::applyProfileDebounce() {
    debouncer().call(
        FunctionTag::applyProfile, guarded([this] {
            // The lambda captures nothing and takes the controller as a parameter, because a
            // coroutine's parameters live in its frame while captures would go with the lambda
            // object.
            auto job = [](AppController *self) -> QCoro::Task<> {
                auto gated = self->_runWithCoreConfigurationGate([self](GateOwner owner) -> QCoro::Task<> {
                    const SetupState wanted =
                        self->m_state.coreSetup().getSetupState(self->m_state.config().currentProfileId);
                    // Checked inside the gate, since another setup may have applied the same state
                    // while this call waited.
                    if (!wanted.needSetup(self->m_state.lastSetupState)) co_return;
                    co_await self->applyProfile(true, owner);
                });
                co_await std::move(gated);
            };
            detach(job(this), QStringLiteral("Debounced profile apply failed"));
        }));
}

// Downloads first, then enters the gate through the runner and commits there. Returns whether the
// update was committed; false means it was dropped as outdated or refused, while failures are
// rethrown after the connection has been dealt with.
QCoro::Task<bool> AppController::updateProfile(Profile profile, AfterApply afterForegroundApply,
                                               ProfileUpdateApplyMode mode, StillCurrent stillNeeded,
                                               std::optional<QByteArray> fetchedBytes) {
    const std::optional<GlobalUserState> user = account();
    if (!user || !user->isLoggedIn) throw AppException(QStringLiteral("请先登录后再更新订阅"));
    auto run = std::make_shared<ProfileUpdateRun>();
    run->profileId = profile.id;
    run->mode = mode;
    run->request = ++profileUpdateRequestCounter;
    // The newest request for a profile wins. If request 7 is running and a second call takes 8,
    // the entry reads 8, and run 7 finds itself outdated at its next check.
    profileUpdateRequests[profile.id] = run->request;
    run->intent = connectionIntentCounter;
    run->wasRunning = mode == ProfileUpdateApplyMode::foreground && m_state.isStart();
    const std::weak_ptr<bool> alive = m_alive;
    // The predicate is stored inside the run, so a shared pointer here would make the run own
    // itself and never be freed.
    std::weak_ptr<ProfileUpdateRun> weakRun = run;
    // Asked again after the slow steps: the controller must live, the request be the latest, the
    // caller still want it, and the user be signed in with the profile still listed.
    run->stillCurrent = [this, alive, weakRun, stillNeeded] {
        const auto held = alive.lock();
        const auto current = weakRun.lock();
        if (!held || !*held || !current) return false;
        const auto entry = profileUpdateRequests.find(current->profileId);
        if (entry == profileUpdateRequests.end() || entry->second != current->request) return false;
        if (stillNeeded && !stillNeeded()) return false;
        const std::optional<GlobalUserState> account = this->account();
        return account && account->isLoggedIn && isProfileListed(current->profileId);
    };

    bool committed = false;
    std::exception_ptr error;
    try {
        std::function<QCoro::Task<QByteArray>()> download = [fetchedBytes]() -> QCoro::Task<QByteArray> {
            // Bytes supplied by the caller replace the download; validation and commit are the
            // same for both.
            return fetchedBytes ? givenUpdateBytes(*fetchedBytes) : fetchUpdateBytes();
        };
        std::function<QCoro::Task<bool>(QByteArray)> commit = [this,
                                                               run](QByteArray bytes) -> QCoro::Task<bool> {
            return _commitProfileUpdate(run, std::move(bytes));
        };
        ExclusiveBoolRunner runner = [this,
                                      run](std::function<QCoro::Task<bool>()> inside) -> QCoro::Task<bool> {
            return _runProfileUpdateExclusive(run, std::move(inside));
        };
        auto updating =
            fetchProfileUpdateBeforeExclusiveCommit<QByteArray>(commit, download, runner, run->stillCurrent);
        committed = co_await std::move(updating);
        // Debounced mode has only replaced the file and record so far. The core follows later, and
        // only if this is the profile in use.
        if (committed && mode == ProfileUpdateApplyMode::debounced &&
            m_state.config().currentProfileId == profile.id)
            applyProfileDebounce();
        if (committed && mode == ProfileUpdateApplyMode::foreground) {
            // Delay results measured before the refresh belong to the old node list, so they are
            // cleared before the callback runs.
            cells().notifier(delayDataSourceProvider)->setValue(DelayData());
            if (afterForegroundApply) {
                std::exception_ptr callbackError;
                try {
                    auto after = afterForegroundApply();
                    co_await std::move(after);
                } catch (...) {
                    callbackError = std::current_exception();
                }
                // The update is already committed here, so a failing callback is logged as a
                // warning and does not change the result.
                if (callbackError)
                    commonPrint().logError(QStringLiteral("Post-refresh latency test failed"), callbackError,
                                           LogErrorOptions{.logLevel = LogLevel::warning});
            }
        }
    } catch (...) {
        error = std::current_exception();
    }
    // Once the controller is gone, only locals may be used: the outcome is passed on, and resuming
    // and clearing the entry are left out.
    const auto held = alive.lock();
    if (!held || !*held) {
        if (error) std::rethrow_exception(error);
        co_return committed;
    }
    // Runs after success and failure alike, which is why the error is held back until later: a
    // paused connection must get its chance to come back.
    co_await _resumeAfterProfileUpdate(run);
    const auto entry = profileUpdateRequests.find(profile.id);
    // Only this run's own entry is erased; a newer request for the same profile may have replaced
    // it.
    if (entry != profileUpdateRequests.end() && entry->second == run->request)
        profileUpdateRequests.erase(entry);
    if (error) std::rethrow_exception(error);
    co_return committed;
}

QCoro::Task<bool> AppController::_runProfileUpdateExclusive(std::shared_ptr<ProfileUpdateRun> run,
                                                            std::function<QCoro::Task<bool>()> inside) {
    // The connection may have come up during the download, after updateProfile looked.
    if (run->mode == ProfileUpdateApplyMode::foreground && m_state.isStart()) run->wasRunning = true;
    // The gate's action returns nothing, so the result travels through a shared flag. It stays
    // false unless the inner commit reports true.
    auto result = std::make_shared<bool>(false);
    auto gated = _runWithCoreConfigurationGate([this, run, inside, result](GateOwner owner) -> QCoro::Task<> {
        // Must be set before the inner action starts, because the commit hands this owner to the
        // apply steps.
        run->owner = owner;
        auto explicitRun = _runExplicitProfileUpdateTransaction([inside, result]() -> QCoro::Task<> {
            auto committing = inside();
            *result = co_await std::move(committing);
        });
        co_await std::move(explicitRun);
    });
    co_await std::move(gated);
    co_return *result;
}

QCoro::Task<> AppController::_pauseForForegroundRefresh(std::shared_ptr<ProfileUpdateRun> run) {
    // A changed counter means the connection was asked for or dropped since the update began, so
    // the refresh gives way by throwing.
    if (connectionIntentCounter != run->intent)
        throw StateError(QStringLiteral("Connection intent changed during foreground refresh"));
    if (run->paused || !m_state.isStart()) co_return;
    run->wasRunning = true;
    std::exception_ptr error;
    try {
        auto stopping = updateStatus(false, false);
        co_await std::move(stopping);
    } catch (...) {
        error = std::current_exception();
    }
    // Success is judged by the actual state and not by whether the call threw. A stop that returns
    // normally but leaves the connection running is still an error.
    run->paused = !m_state.isStart();
    if (error) std::rethrow_exception(error);
    if (!run->paused) throw StateError(QStringLiteral("Unable to pause traffic for foreground refresh"));
}

QCoro::Task<> AppController::_resumeAfterProfileUpdate(std::shared_ptr<ProfileUpdateRun> run) {
    // Nothing to do unless the run saw a connection that is now down and nobody has changed the
    // intent since. A disconnect that moved the counter is therefore not overridden.
    if (!run->wasRunning || m_state.isStart() || connectionIntentCounter != run->intent) co_return;
    if (!run->resumeAllowed) {
        m_state.showNotifier(kResumeRefusedText);
        co_return;
    }
    std::exception_ptr error;
    bool started = false;
    try {
        auto starting = updateStatus(true, false);
        started = co_await std::move(starting);
    } catch (...) {
        error = std::current_exception();
    }
    if (error)
        commonPrint().logError(QStringLiteral("Resume connection after foreground refresh failed"), error);
    // A start that returns false without throwing is shown to the user as well.
    if (error || !started) m_state.showNotifier(kResumeFailedText);
}

// Works in the order validate, pause, replace file, replace record, apply, commit. Up to the file
// replacement there is nothing to undo but the pause; after the record is replaced, every way out
// other than a commit goes through _restoreLastKnownGood.
QCoro::Task<bool> AppController::_commitProfileUpdate(std::shared_ptr<ProfileUpdateRun> run,
                                                      QByteArray bytes) {
    std::optional<Profile> lastKnownGood;
    for (const Profile &listed : m_state.config().profiles)
        if (listed.id == run->profileId) lastKnownGood = listed;
    // The profile was removed while the download ran, so there is nothing to update.
    if (!lastKnownGood) co_return false;
    const Profile original = *lastKnownGood;
    ProfileExtension file(original, core());
    auto validating = file.validateUpdateBytes(bytes);
    co_await std::move(validating);
    if (!run->stillCurrent()) co_return false;
    // The pause comes after validation, so a rejected download does not interrupt running traffic.
    if (run->mode == ProfileUpdateApplyMode::foreground) co_await _pauseForForegroundRefresh(run);

    // Staged mode only writes the candidate beside the active file; record and core stay as they
    // are until the start-up promotion.
    if (run->mode == ProfileUpdateApplyMode::staged) {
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
            // A replacement already completed must not be rolled back. A rollback that fails here
            // is swallowed so that the original error is the one rethrown.
            if (!staged.completed()) {
                try {
                    staged.rollback();
                } catch (const std::exception &) {
                    // Left for the next recovery of the path.
                }
            }
            throw;
        }
    }

    // Shared, because the restore step may have to roll back the same replacement.
    auto replacement = std::make_shared<AtomicFileReplacement>(file.beginValidatedActiveUpdate(bytes));
    if (!run->stillCurrent()) {
        replacement->rollback();
        co_return false;
    }
    cells().notifier(profilesProvider)->setProfile(file.profileAfterSubscriptionUpdate());
    bool applied = false;
    std::exception_ptr error;
    try {
        // Only the profile in use is applied to the core. For another profile, or in debounced
        // mode, the commit follows directly.
        const bool applyNow = (run->mode == ProfileUpdateApplyMode::immediate ||
                               run->mode == ProfileUpdateApplyMode::foreground) &&
                              m_state.config().currentProfileId == run->profileId;
        if (applyNow) {
            // Set before the apply and not after it: an apply that fails halfway may already have
            // changed the core, which must then be set up again.
            applied = true;
            auto applying = _applyProfileWithFailurePropagation(run->owner);
            co_await std::move(applying);
        }
        if (run->stillCurrent()) {
            // The predicate is passed along so that currency is also tested by the commit; false
            // leads to the restore below.
            const bool done = replacement->commit(run->stillCurrent);
            if (done) {
                // An older staged candidate left in place would replace this newer file at the
                // next start.
                file.deleteStagedUpdateFiles();
                co_return true;
            }
        }
    } catch (...) {
        error = std::current_exception();
    }
    // Reached when a step threw, when the run became outdated during the apply, or when the commit
    // was refused.
    co_await _restoreLastKnownGood(run, replacement, original, applied);
    if (error) std::rethrow_exception(error);
    co_return false;
}

// Puts back file, record and core in that order, since the core setup should be made from the
// restored profile. Failures are logged and not thrown, so the caller can still report the error
// that led here.
QCoro::Task<> AppController::_restoreLastKnownGood(std::shared_ptr<ProfileUpdateRun> run,
                                                   std::shared_ptr<AtomicFileReplacement> replacement,
                                                   Profile original, bool applied) {
    bool fileRestored = true;
    try {
        if (!replacement->completed()) replacement->rollback();
    } catch (...) {
        fileRestored = false;
        commonPrint().logError(QStringLiteral("Restore last-known-good profile file failed"),
                               std::current_exception());
    }
    cells().notifier(profilesProvider)->setProfile(original);
    const bool foreground = run->mode == ProfileUpdateApplyMode::foreground;
    // A foreground run sets up the core again only from a restored file; other modes try even if
    // the rollback failed. If the new profile was never applied, the core needs no restoring.
    if (applied && (!foreground || fileRestored)) {
        std::exception_ptr error;
        try {
            // The setup that just failed may have started a failure cooldown; true keeps it from
            // blocking this restore.
            auto applying = _applyProfileWithFailurePropagation(run->owner, true);
            co_await std::move(applying);
        } catch (...) {
            error = std::current_exception();
        }
        if (error) {
            commonPrint().logError(QStringLiteral("Restore last-known-good core profile failed"), error);
            if (foreground) run->resumeAllowed = false;
        }
    } else if (foreground && !fileRestored) {
        // Without the old file a paused connection stays down, and _resumeAfterProfileUpdate tells
        // the user instead of starting it.
        run->resumeAllowed = false;
    }
}

// --- Start-up promotion of staged updates ---------------------------------------

QCoro::Task<> AppController::_promotePendingProfileUpdates(GateOwner owner) {
    // Passing the owner on lets a caller that already holds the gate run this as part of its own
    // turn.
    auto gated = _runWithCoreConfigurationGate(
        [this](GateOwner inner) -> QCoro::Task<> { co_await _promotePendingProfileUpdatesUnlocked(inner); },
        std::move(owner));
    co_await std::move(gated);
}

QCoro::Task<> AppController::_promotePendingProfileUpdatesUnlocked(GateOwner owner) {
    bool changed = false;
    // A copy, because setProfile changes the configured list while the loop runs.
    const std::vector<Profile> profiles = m_state.config().profiles;
    for (const Profile &original : profiles) {
        ProfileExtension file(original, core());
        std::optional<QByteArray> staged;
        try {
            staged = file.readStagedUpdateBytes();
        } catch (...) {
            commonPrint().logError(QStringLiteral("Pending profile activation failed"),
                                   std::current_exception());
            // An unreadable candidate costs only its own profile; the loop goes on with the next.
            continue;
        }
        if (!staged) continue;
        // The candidate follows the header line that ties it to the active file.
        if (staged->startsWith(kStagedHeaderPrefix)) {
            // With the newline at index 40, the candidate starts at byte 41. A header without a
            // newline leaves empty bytes, which then go through validation like any other content.
            const qsizetype lineEnd = staged->indexOf('\n');
            *staged = lineEnd < 0 ? QByteArray() : staged->mid(lineEnd + 1);
        }
        // These flags record how far the attempt got, so that a failure undoes just the steps that
        // were taken.
        bool validated = false;
        bool recordReplaced = false;
        bool applied = false;
        std::shared_ptr<AtomicFileReplacement> replacement;
        std::exception_ptr error;
        try {
            auto validating = file.validateUpdateBytes(*staged);
            co_await std::move(validating);
            validated = true;
            replacement = std::make_shared<AtomicFileReplacement>(file.beginValidatedActiveUpdate(*staged));
            cells().notifier(profilesProvider)->setProfile(file.profileAfterSubscriptionUpdate());
            recordReplaced = true;
            if (m_state.config().currentProfileId == original.id) {
                // Set before the apply, so that a partial setup is also followed by a restore.
                applied = true;
                auto applying = _applyProfileWithFailurePropagation(owner);
                co_await std::move(applying);
            }
            replacement->commit();
            // Comes after the commit: until then the staged copy is the one to try again from.
            file.deleteStagedUpdateFiles();
            changed = true;
        } catch (...) {
            error = std::current_exception();
        }
        if (!error) continue;
        commonPrint().logError(QStringLiteral("Pending profile activation failed"), error);
        // Nothing to roll back if validation failed before the replacement existed, or if it
        // already completed.
        if (replacement && !replacement->completed()) {
            try {
                replacement->rollback();
            } catch (...) {
                commonPrint().logError(
                    QStringLiteral("Pending profile rollback was deferred to startup recovery"),
                    std::current_exception());
            }
        }
        if (recordReplaced) {
            cells().notifier(profilesProvider)->setProfile(original);
            // The record was published and put back, so the preferences are saved in this case
            // too.
            changed = true;
        }
        if (applied) {
            std::exception_ptr restoreError;
            try {
                // The file and record are back by now, so this sets the core up from the old
                // profile, past any cooldown left by the failed attempt.
                auto applying = _applyProfileWithFailurePropagation(owner, true);
                co_await std::move(applying);
            } catch (...) {
                restoreError = std::current_exception();
            }
            if (restoreError) {
                commonPrint().logError(QStringLiteral("Restore last-known-good startup profile failed"),
                                       restoreError);
                // Unlike other failures this one ends the whole promotion: later profiles are not
                // tried and the save at the end is not reached.
                std::rethrow_exception(restoreError);
            }
        }
        // A candidate that failed validation is dropped. One that passed but failed later stays
        // for another try at the next start.
        if (!validated) file.deleteStagedUpdateFiles();
        commonPrint().log(QStringLiteral("Pending profile was not activated; keeping last-known-good cache"),
                          LogLevel::warning);
    }
    // One save after the loop covers all profiles, and none is made when no record was touched.
    if (changed) co_await savePreferences();
}

} // namespace mv
