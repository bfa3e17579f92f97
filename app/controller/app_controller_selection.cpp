// Node selection: the picked node is switched in the core, verified by a
// fresh read, recorded in the profile's selected map and saved; any failure
// switches the core back and verifies that too. At most one notice per
// selection tells the user which way it ended.
#include "controller/app_controller.h"

#include "common/app_exception.h"
#include "common/common_print.h"
#include "core/proxy_selection.h"
#include "core/proxy_switch.h"
#include "platform/detached.h"
#include "providers/config_cells.h"
#include "providers/runtime_cells.h"

namespace mv {

// --- The selection slot ---------------------------------------------------------

QCoro::Task<bool> AppController::_beginProxySelectionWithoutConfigToast() {
    // Either takes the slot or reports it as busy. A selection already running gives false at
    // once, without queueing. A core configuration in progress is waited for instead, and after
    // the wait both conditions are looked at anew, since another selection may have taken the slot
    // or another configuration may have started.
    while (!proxySelectionActive) {
        if (coreConfigurationGateDepth > 0) {
            co_await _waitForCoreConfiguration();
            continue;
        }
        // Nothing suspends between the checks above and this line, so two coroutines on the same
        // thread cannot both take the slot. The holding is the token that marks gate work as
        // belonging to this selection. Each true answer must be matched by one _endProxySelection.
        proxySelectionActive = true;
        proxySelectionDone.emplace();
        proxySelectionHolding = std::make_shared<GateHolding>();
        co_return true;
    }
    co_return false;
}

// Adds the busy notice to the taking of the slot. Time spent waiting for a core configuration
// gives no notice; just a slot held by another selection does.
QCoro::Task<bool> AppController::_beginProxySelectionWhenProviderReady() {
    auto taking = _beginProxySelectionWithoutConfigToast();
    const bool taken = co_await std::move(taking);
    if (!taken) m_state.showNotifier(kSelectionBusyText);
    co_return taken;
}

// Frees the slot before anyone waiting is told, so a waiter that wakes finds it free. The token is
// marked inactive before it is dropped, because copies inside a GateOwner may outlive this call
// and would otherwise still look like a running selection.
void AppController::_endProxySelection() {
    proxySelectionActive = false;
    if (proxySelectionHolding) proxySelectionHolding->active = false;
    proxySelectionHolding.reset();
    // The completer is moved to a local first, so a new selection can place its own without
    // touching this one. The reset is needed as well: a moved-from optional still counts as
    // holding a value.
    std::optional<Completer<bool>> done = std::move(proxySelectionDone);
    proxySelectionDone.reset();
    if (done && !done->isCompleted()) done->completeLater(true);
}

// Must be called while the slot is held. The owner carries the selection's token into the gate,
// which tells this work apart from a configuration started elsewhere.
QCoro::Task<>
AppController::_runCoreConfigurationDuringProxySelection(std::function<QCoro::Task<>(GateOwner)> action) {
    GateOwner owner;
    owner.selection = proxySelectionHolding;
    auto gated = _runWithCoreConfigurationGate(std::move(action), std::move(owner));
    co_await std::move(gated);
}

// --- Context ----------------------------------------------------------------------

bool AppController::_isProxySelectionContextCurrent(const ProxySelectionContext &context) const {
    // A context is current while four things hold: the same profile is selected, the gate
    // generation has not moved, the profile's setup state is what it was, and that state is also
    // the last one applied. With a context taken at generation 4, a generation of 5 makes it stale
    // even if the profile is the same. The steps below ask this after their awaits, because each
    // wait can let such a change in.
    if (m_state.config().currentProfileId != context.profileId) return false;
    if (coreConfigurationGateGeneration != context.generation) return false;
    const SetupState now = m_state.coreSetup().getSetupState(context.profileId);
    return now == context.setup && m_state.lastSetupState == context.setup;
}

void AppController::_handleProxySelectionContextChanged() {
    m_state.showNotifier(kSelectionContextChangedText);
}

// Chooses the text by cause: with a current context the node in the core could not be confirmed,
// with a stale one the change of context is the better explanation.
void AppController::_handleProxySelectionRollbackFailure(const ProxySelectionContext &context) {
    m_state.showNotifier(_isProxySelectionContextCurrent(context) ? kSelectionUnconfirmedText
                                                                  : kSelectionContextChangedText);
}

// --- Readiness, fresh reads, switches ------------------------------------------------

QCoro::Task<bool> AppController::_ensureProfileReadyForSelection(QString profileId) {
    // Ready means the given profile is still the current one and its setup state equals the one
    // last applied. It is a lambda because the same question is asked before and after the apply.
    auto readyNow = [this, profileId] {
        return m_state.config().currentProfileId == profileId &&
               m_state.lastSetupState == m_state.coreSetup().getSetupState(profileId);
    };
    if (readyNow()) co_return true;
    std::exception_ptr error;
    try {
        // The apply goes through the gate under this selection's token, as the slot is held at
        // this point.
        auto applying = _runCoreConfigurationDuringProxySelection([this](GateOwner owner) -> QCoro::Task<> {
            co_await _applyProfileWithFailurePropagation(owner);
        });
        co_await std::move(applying);
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        commonPrint().logError(QStringLiteral("Apply cached profile before proxy selection failed"), error,
                               LogErrorOptions{.logLevel = LogLevel::warning});
        m_state.showNotifier(kSelectionLoadFailedText);
        co_return false;
    }
    // An apply without an error is not enough: the user may have changed the profile during the
    // wait. In that case the answer is false and no notice is shown here.
    co_return readyNow();
}

// Reads the groups from the core and gives nullopt when the read fails, the answer is empty or
// unusable, or the context went stale during the read. Callers thus treat a missing value as "not
// verified". The selected map is a parameter because the caller decides which choices the read is
// based on.
QCoro::Task<std::optional<std::vector<Group>>>
AppController::_loadFreshProxyGroupsForSelection(ProxySelectionContext context, SelectedMap selected) {
    // Numbers this read so that a newer one wins. If this read takes 7 and another refresh raises
    // the counter to 8 before the answer arrives, the groups are still returned for verification
    // but are neither shown nor cached.
    const quint64 generation = ++groupsRefreshGeneration;
    // The key is taken before the await, so the groups are cached under the key that was valid
    // when the read began.
    const QString key = _currentProxyCacheKey();
    std::exception_ptr error;
    try {
        const Config &config = m_state.config();
        auto reading = core().getProxiesGroups(config.appSetting.testUrl, m_state.appState().delayMap.toMap(),
                                               std::move(selected), config.proxiesStyle.sortType);
        std::optional<std::vector<Group>> answered = co_await std::move(reading);
        if (!answered || !_isProxySelectionContextCurrent(context) || !_hasUsableProxyGroups(*answered))
            co_return std::nullopt;
        if (generation == groupsRefreshGeneration) {
            Snapshot<std::vector<Group>> shown(*answered);
            cells().notifier(groupsProvider)->setValue(shown);
            // Saving the cache is detached: a slow or failing write neither delays nor fails the
            // selection.
            detach(_saveGroupData(key, shown), QStringLiteral("Group cache save failed"));
        }
        co_return answered;
    } catch (...) {
        error = std::current_exception();
    }
    commonPrint().logError(QStringLiteral("Read fresh proxy groups for selection failed"), error);
    co_return std::nullopt;
}

ProxySwitch AppController::_switchProxyInCoreForSelection(ProxySelectionContext context) {
    // Not a coroutine itself: each call hands its own copies to the member
    // coroutine, so the task never reads the closure after it is gone.
    return [this, alive = std::weak_ptr<bool>(m_alive), context](QString group,
                                                                 QString member) -> QCoro::Task<QString> {
        return _switchProxyInCoreForSelectionStep(alive, context, std::move(group), std::move(member));
    };
}

// Makes one switch and returns the core's answer, where an empty text means success. A stale
// context, before or after the switch, gives a fixed answer of its own so that the caller does not
// go on as if nothing had changed.
QCoro::Task<QString> AppController::_switchProxyInCoreForSelectionStep(std::weak_ptr<bool> alive,
                                                                       ProxySelectionContext context,
                                                                       QString group, QString member) {
    const auto held = alive.lock();
    // The life flag is tested before the context, because the context check reads members of the
    // controller.
    if (!held || !*held || !_isProxySelectionContextCurrent(context))
        co_return kSelectionContextChangedAnswer;
    ChangeProxyParams params{group, member};
    auto switching = core().changeProxy(std::move(params));
    const QString answer = co_await std::move(switching);
    // The first lock stays in the coroutine's frame across the await and keeps the flag itself
    // alive. What can tell of the controller's end here is therefore the flag's value, not whether
    // the lock succeeds.
    const auto still = alive.lock();
    if (!still || !*still || !_isProxySelectionContextCurrent(context))
        co_return kSelectionContextChangedAnswer;
    co_return answer;
}

// The verdict comes from what the core reports now, not from the answers to the switches. A read
// that yields nothing counts as not applied.
QCoro::Task<bool> AppController::_refreshAndVerifyProxySelection(ProxySelectionContext context,
                                                                 ProxySelectionPlan plan,
                                                                 SelectedMap selected) {
    auto reading = _loadFreshProxyGroupsForSelection(context, std::move(selected));
    const std::optional<std::vector<Group>> fresh = co_await std::move(reading);
    co_return fresh &&isProxySelectionPlanApplied(plan, *fresh);
}

// The counterpart for the way back: the same fresh read, measured against the choices the plan
// started from. A failed read counts as not rolled back.
QCoro::Task<bool> AppController::_refreshAndVerifyProxySelectionRollback(ProxySelectionContext context,
                                                                         ProxySelectionPlan plan,
                                                                         SelectedMap selected) {
    auto reading = _loadFreshProxyGroupsForSelection(context, std::move(selected));
    const std::optional<std::vector<Group>> fresh = co_await std::move(reading);
    co_return fresh &&isProxySelectionPlanRolledBack(plan, *fresh);
}

// Switches back and then checks. True requires the read to show the earlier nodes. With a stale
// context both the switch steps and the read refuse, so the answer is false.
QCoro::Task<bool> AppController::_rollbackAndVerifyProxySelection(ProxySelectionContext context,
                                                                  ProxySelectionPlan plan,
                                                                  SelectedMap selected) {
    try {
        auto rolling = rollbackProxySelectionPlan(plan, _switchProxyInCoreForSelection(context));
        co_await std::move(rolling);
    } catch (const std::exception &) {
        // Only the fresh read below tells what the core holds.
    }
    auto verifying = _refreshAndVerifyProxySelectionRollback(context, std::move(plan), std::move(selected));
    const bool verified = co_await std::move(verifying);
    co_return verified;
}

// --- Recording the choice ------------------------------------------------------------

bool AppController::_commitSelectedMap(const QString &profileId, const ProxySelectionPlan &plan,
                                       bool replaceExistingSelections) {
    // Records the plan if the profile it was made for is still the current one, and returns false
    // otherwise. Take a map of A to x and B to y and a plan of A to z: with
    // replaceExistingSelections the result is A to z alone, without it A to z and B to y.
    const Profile *current = m_state.config().currentProfile();
    if (!current || current->id != profileId) return false;
    Profile changed = *current;
    if (replaceExistingSelections) changed.selectedMap.clear();
    for (const auto &[group, node] : plan.selections)
        changed.selectedMap[group] = node;
    cells().notifier(profilesProvider)->setProfile(changed);
    return true;
}

// Looks through all profiles, not just the current one, so the old map is put back even if the
// user has moved to another profile meanwhile. False means the profile is no longer listed.
bool AppController::_restoreSelectedMap(const QString &profileId, const SelectedMap &selectedMap) {
    for (const Profile &profile : m_state.config().profiles) {
        if (profile.id != profileId) continue;
        Profile restored = profile;
        restored.selectedMap = selectedMap;
        cells().notifier(profilesProvider)->setProfile(restored);
        return true;
    }
    return false;
}

// An unchanged pair skips the write, which spares the listeners of the profile set a needless
// update. The answer is false just when there is no current profile.
bool AppController::updateCurrentSelectedMap(const QString &groupName, const QString &proxyName) {
    const Profile *current = m_state.config().currentProfile();
    if (!current) return false;
    const auto found = current->selectedMap.find(groupName);
    if (found == current->selectedMap.end() || found->second != proxyName)
        _setCurrentSelectedMapUnchecked(groupName, proxyName);
    return true;
}

void AppController::_setCurrentSelectedMapUnchecked(const QString &groupName, const QString &proxyName) {
    const Profile *current = m_state.config().currentProfile();
    if (!current) return;
    Profile changed = *current;
    changed.selectedMap[groupName] = proxyName;
    cells().notifier(profilesProvider)->setProfile(changed);
}

// Turns an exception into a logged false, so the transaction has one failure path for a save that
// threw and a save that reported false. The title is used for the exception's log entry.
QCoro::Task<bool> AppController::_saveSelectionPreferences(QString failureTitle) {
    std::exception_ptr error;
    try {
        auto saving = _savePreferencesVerified();
        const bool saved = co_await std::move(saving);
        co_return saved;
    } catch (...) {
        error = std::current_exception();
    }
    commonPrint().logError(failureTitle, error);
    co_return false;
}

// Follow-up of a completed switch, called once the choice is recorded. If the setting asks for it,
// existing connections are closed; the IP check is requested in either case.
void AppController::_afterProxySwitched() {
    if (m_state.config().appSetting.closeConnections) core().closeConnections();
    addCheckIpNumDebounce();
}

// --- The transactions ------------------------------------------------------------------

QCoro::Task<bool> AppController::selectProxyNode(QString groupName, QString proxyName,
                                                 bool replaceExistingSelections) {
    auto taking = _beginProxySelectionWhenProviderReady();
    const bool awaited1 = co_await std::move(taking);
    if (!awaited1) co_return false;
    // The error is held back so that the slot is released on both paths before it is thrown on. A
    // slot left taken would make each later selection end with the busy notice.
    std::exception_ptr error;
    bool result = false;
    try {
        auto running = _selectProxyNodeHoldingSlot(std::move(groupName), std::move(proxyName),
                                                   replaceExistingSelections);
        result = co_await std::move(running);
    } catch (...) {
        error = std::current_exception();
    }
    _endProxySelection();
    if (error) std::rethrow_exception(error);
    co_return result;
}

// The transaction itself, run with the slot held: make the profile ready, read the groups, plan,
// switch, verify, record, save. The order matters, since the map is changed only after the core is
// verified, and a failure at any step has just the earlier steps to undo.
QCoro::Task<bool> AppController::_selectProxyNodeHoldingSlot(QString groupName, QString proxyName,
                                                             bool replaceExistingSelections) {
    const Profile *current = m_state.config().currentProfile();
    if (!current) {
        m_state.showNotifier(kSelectionNoProfileText);
        co_return false;
    }
    // Id and map are copied before the first await, because the pointer into the configuration may
    // not outlast a change of the profiles. The copied map is also what later failures restore.
    const QString profileId = current->id;
    const SelectedMap selectedBefore = current->selectedMap;

    auto readying = _ensureProfileReadyForSelection(profileId);
    const bool awaited2 = co_await std::move(readying);
    if (!awaited2) co_return false;

    // Taken after the readiness step on purpose: an apply made there can change the setup state,
    // and a context from before it would be stale from the start.
    const ProxySelectionContext context{profileId, coreConfigurationGateGeneration,
                                        m_state.coreSetup().getSetupState(profileId)};

    auto reading = _loadFreshProxyGroupsForSelection(context, selectedBefore);
    const std::optional<std::vector<Group>> fresh = co_await std::move(reading);
    if (!fresh) {
        m_state.showNotifier(_isProxySelectionContextCurrent(context) ? kSelectionUnreadableText
                                                                      : kSelectionContextChangedText);
        co_return false;
    }

    // No switch has been made up to here, so a missing plan ends the selection with a notice and
    // no rollback.
    const std::optional<ProxySelectionPlan> plan = buildProxySelectionPlan(*fresh, proxyName, groupName);
    if (!plan) {
        m_state.showNotifier(kSelectionUnsafeText);
        co_return false;
    }

    ProxySelectionExecutionResult executed;
    try {
        auto executing = executeProxySelectionPlan(*plan, _switchProxyInCoreForSelection(context));
        executed = co_await std::move(executing);
    } catch (const std::exception &) {
        // An exception is treated like a reported failure, since some of the switches may already
        // have been made.
        executed.succeeded = false;
    }
    if (!executed.succeeded) {
        if (!_isProxySelectionContextCurrent(context)) {
            _handleProxySelectionContextChanged();
            co_return false;
        }
        // No switch back is issued in this branch; the read decides whether the core holds the
        // earlier nodes, and the notice follows that finding.
        auto verifying = _refreshAndVerifyProxySelectionRollback(context, *plan, selectedBefore);
        const bool awaited3 = co_await std::move(verifying);
        if (awaited3)
            m_state.showNotifier(kSelectionFailedKeptText);
        else
            _handleProxySelectionRollbackFailure(context);
        co_return false;
    }

    // The old map is passed because the new choice is not recorded yet. The context is judged
    // before the result: with a stale one the read yields nothing, and "not applied" would be the
    // wrong reason to give.
    auto verifying = _refreshAndVerifyProxySelection(context, *plan, selectedBefore);
    const bool applied = co_await std::move(verifying);
    if (!_isProxySelectionContextCurrent(context)) {
        _handleProxySelectionContextChanged();
        co_return false;
    }
    if (!applied) {
        auto rolling = _rollbackAndVerifyProxySelection(context, *plan, selectedBefore);
        const bool awaited4 = co_await std::move(rolling);
        if (awaited4)
            m_state.showNotifier(kSelectionUnverifiedKeptText);
        else
            _handleProxySelectionRollbackFailure(context);
        co_return false;
    }

    // The context was found current just above with no await in between, so a refusal here means
    // the configuration yields no current profile with this id. The core already uses the new node
    // and has to be switched back.
    if (!_commitSelectedMap(profileId, *plan, replaceExistingSelections)) {
        if (!_isProxySelectionContextCurrent(context)) {
            _handleProxySelectionContextChanged();
            co_return false;
        }
        auto rolling = _rollbackAndVerifyProxySelection(context, *plan, selectedBefore);
        const bool awaited5 = co_await std::move(rolling);
        if (awaited5)
            _handleProxySelectionContextChanged();
        else
            _handleProxySelectionRollbackFailure(context);
        co_return false;
    }

    // Saving comes after recording, as the preferences have to contain the new map.
    auto saving = _saveSelectionPreferences(QStringLiteral("Save proxy selection preferences failed"));
    const bool saved = co_await std::move(saving);
    if (saved) {
        // The choice stays recorded and saved for its profile; what is skipped is the follow-up,
        // which concerns the running configuration.
        if (!_isProxySelectionContextCurrent(context)) {
            _handleProxySelectionContextChanged();
            co_return false;
        }
        _afterProxySwitched();
        co_return true;
    }

    // The map is put back before the context is checked, so a choice that could not be saved does
    // not stay in the profile even if the user has moved on.
    const bool restored = _restoreSelectedMap(profileId, selectedBefore);
    if (!_isProxySelectionContextCurrent(context)) {
        _handleProxySelectionContextChanged();
        co_return false;
    }
    if (!restored) {
        _handleProxySelectionRollbackFailure(context);
        co_return false;
    }
    // The restored map is saved again, because the failed save may have left the stored
    // preferences unclear. Its result is kept while the core is rolled back in either case.
    auto savingAgain =
        _saveSelectionPreferences(QStringLiteral("Restore proxy selection preferences failed"));
    const bool savedAgain = co_await std::move(savingAgain);
    auto rolling = _rollbackAndVerifyProxySelection(context, *plan, selectedBefore);
    const bool rolledBack = co_await std::move(rolling);
    // "Restored" is claimed just when both halves succeeded: the core is verified on the old nodes
    // and the old map is saved. One alone gives the rollback failure notice.
    if (rolledBack && savedAgain)
        m_state.showNotifier(kSelectionSaveFailedRestoredText);
    else
        _handleProxySelectionRollbackFailure(context);
    co_return false;
}

// The shorter way, with one switch: it builds no plan and makes no verifying read or rollback. The
// core's answer decides, and the save is debounced, so its outcome does not affect the result.
QCoro::Task<bool> AppController::changeProxy(QString groupName, QString proxyName) {
    auto taking = _beginProxySelectionWhenProviderReady();
    const bool awaited6 = co_await std::move(taking);
    if (!awaited6) co_return false;
    std::exception_ptr error;
    bool result = false;
    try {
        // Controller and names are parameters rather than captures, since this temporary closure
        // is destroyed at the end of the statement while the coroutine may still be suspended.
        auto running = [](AppController *self, QString group, QString node) -> QCoro::Task<bool> {
            const Profile *current = self->m_state.config().currentProfile();
            if (!current) {
                self->m_state.showNotifier(kSelectionNoProfileText);
                co_return false;
            }
            const QString profileId = current->id;
            auto readying = self->_ensureProfileReadyForSelection(profileId);
            const bool awaited7 = co_await std::move(readying);
            if (!awaited7) co_return false;
            const ProxySelectionContext context{profileId, self->coreConfigurationGateGeneration,
                                                self->m_state.coreSetup().getSetupState(profileId)};
            if (!self->_isProxySelectionContextCurrent(context)) {
                self->_handleProxySelectionContextChanged();
                co_return false;
            }
            QString answer;
            try {
                auto switching = self->_switchProxyInCoreForSelection(context)(group, node);
                answer = co_await std::move(switching);
            } catch (const std::exception &failure) {
                answer = QString::fromUtf8(failure.what());
                // An empty answer stands for success, so an exception with an empty message needs
                // some text or it would pass as a completed switch.
                if (answer.isEmpty()) answer = QStringLiteral("switch failed");
            }
            if (!answer.isEmpty()) {
                self->m_state.showNotifier(kTraySwitchFailedText);
                co_return false;
            }
            if (!self->_isProxySelectionContextCurrent(context)) {
                self->_handleProxySelectionContextChanged();
                co_return false;
            }
            // Writes to whichever profile is current, so the context check above must come first;
            // it ensures that this is the profile the switch was made for.
            self->updateCurrentSelectedMap(group, node);
            self->savePreferencesDebounce();
            self->_afterProxySwitched();
            co_return true;
        }(this, std::move(groupName), std::move(proxyName));
        result = co_await std::move(running);
    } catch (...) {
        error = std::current_exception();
    }
    // Reached for each outcome of the inner coroutine, including its early returns, so the slot is
    // released exactly once for the one taken above.
    _endProxySelection();
    if (error) std::rethrow_exception(error);
    co_return result;
}

} // namespace mv
