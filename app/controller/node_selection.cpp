/*
 * Moves proxy groups to a picked node and keeps three places in agreement: the core, the profile
 * record and the saved preferences. Both entry points run their work through inSlot, which
 * brackets it with the gate's selection slot. The work first gets the current profile into the
 * core, then freezes a Context and compares it again after suspensions, since the user may change
 * profile or configuration meanwhile. The full path goes plan, switch, fresh read, commit, save,
 * and undoes the finished steps when a later one fails. The tray path trusts the core's answer and
 * skips the fresh read.
 */
#include "controller/node_selection.h"

#include "common/common_print.h"
#include "controller/app_controller.h"
#include "controller/controller_notices.h"
#include "controller/group_refresh.h"
#include "providers/config_cells.h"

namespace mv {

// Only references are kept, so the controller, the gate and the refresh must outlive this object.
// Coroutines still suspended when this object dies notice it through m_life.
NodeSelection::NodeSelection(AppController &controller, CoreConfigurationGate &gate, GroupRefresh &groups)
    : m_controller(controller), m_gate(gate), m_groups(groups) {}

void NodeSelection::notify(const QString &text) {
    m_controller.state().showNotifier(text);
}

// --- The slot ------------------------------------------------------------------------

QCoro::Task<std::optional<GateOwner>> NodeSelection::take() {
    // Taken before the first suspension: after it, this object may be gone and m_life itself could
    // no longer be read. The other coroutines here follow the same order.
    const auto life = m_life.watch();
    auto taking = m_gate.beginSelection();
    std::optional<GateOwner> slot = co_await std::move(taking);
    // Must come before notify, which reaches the controller through this object.
    if (life.gone()) co_return std::nullopt;
    if (!slot) notify(ControllerNotices::selectionBusy);
    co_return slot;
}

// The result is true only when the work returned true and this object still exists. An exception
// from the work reaches the caller, but only after the slot was given back.
QCoro::Task<bool> NodeSelection::inSlot(std::function<QCoro::Task<bool>(GateOwner)> work) {
    const auto life = m_life.watch();
    auto taking = take();
    const std::optional<GateOwner> slot = co_await std::move(taking);
    // A missing slot needs no notice here, as take has already shown one.
    if (!slot || life.gone()) co_return false;
    std::exception_ptr error;
    bool done = false;
    try {
        auto running = work(*slot);
        done = co_await std::move(running);
    } catch (...) {
        // Held rather than passed on at once, so that success and failure share the one
        // endSelection call below.
        error = std::current_exception();
    }
    if (!life.gone()) m_gate.endSelection(*slot);
    if (error) std::rethrow_exception(error);
    co_return done && !life.gone();
}

QCoro::Task<bool> NodeSelection::select(QString groupName, QString proxyName,
                                        bool replaceExistingSelections) {
    // The names go by value into the step's own frame.
    return inSlot([this, groupName, proxyName, replaceExistingSelections](GateOwner slot) {
        return selectHoldingSlot(std::move(slot), groupName, proxyName, replaceExistingSelections);
    });
}

// Uses the same slot as select, so a tray switch and a full selection cannot interleave their core
// calls.
QCoro::Task<bool> NodeSelection::switchFromTray(QString groupName, QString proxyName) {
    return inSlot([this, groupName, proxyName](GateOwner slot) {
        return trayHoldingSlot(std::move(slot), groupName, proxyName);
    });
}

// --- Context ---------------------------------------------------------------------------

NodeSelection::Context NodeSelection::contextNow(const QString &profileId) const {
    // Callers take this snapshot after ensureProfileReady, so whatever applying the profile
    // changed belongs to the baseline and does not count as a later change.
    GlobalState &state = m_controller.state();
    return Context{profileId, m_gate.generation(), state.coreSetup().getSetupState(profileId)};
}

// Current means that nothing the plan was built on has moved. With a context of profile A at
// generation 7, a gate now at 8 gives false even though A is still the selected profile.
bool NodeSelection::isCurrent(const Context &context) const {
    GlobalState &state = m_controller.state();
    if (state.config().currentProfileId != context.profileId) return false;
    if (m_gate.generation() != context.generation) return false;
    const SetupState now = state.coreSetup().getSetupState(context.profileId);
    // Two comparisons are needed: the first catches a profile whose setup would now come out
    // differently, the second a core that was last set up with something else.
    return now == context.setup && state.lastSetupState == context.setup;
}

bool NodeSelection::currentOrNotify(const Context &context) {
    if (isCurrent(context)) return true;
    notify(ControllerNotices::selectionContextChanged);
    return false;
}

// After a context change switchStep refuses to send anything, so a rollback cannot succeed. The
// user is then told about the change and not about an unconfirmed state.
void NodeSelection::notifyRollbackFailed(const Context &context) {
    notify(isCurrent(context) ? ControllerNotices::selectionUnconfirmed
                              : ControllerNotices::selectionContextChanged);
}

void NodeSelection::notifySettled(const Context &context, bool settled, const QString &text) {
    if (settled)
        notify(text);
    else
        notifyRollbackFailed(context);
}

// --- Readiness, switches, verification -----------------------------------------------------

QCoro::Task<bool> NodeSelection::ensureProfileReady(GateOwner slot, QString profileId) {
    GlobalState &state = m_controller.state();
    // Asked before and after applying, so it reads the live configuration each time instead of
    // keeping a result.
    auto readyNow = [&state, profileId] {
        return state.config().currentProfileId == profileId &&
               state.lastSetupState == state.coreSetup().getSetupState(profileId);
    };
    // The usual short way: the core already holds this profile's setup, and nothing is applied.
    if (readyNow()) co_return true;
    const auto life = m_life.watch();
    // The job captures the controller directly and so does not depend on this object while the
    // gate runs it.
    AppController *controller = &m_controller;
    std::exception_ptr error;
    try {
        // The selection's own owner is passed on, so the apply runs under the holding this
        // selection already has.
        auto applying = m_gate.run(std::move(slot), [controller](GateOwner owner) -> QCoro::Task<> {
            co_await controller->applyProfileVerified(std::move(owner));
        });
        co_await std::move(applying);
    } catch (...) {
        error = std::current_exception();
    }
    if (life.gone()) co_return false;
    if (error) {
        commonPrint().logError(QStringLiteral("Apply cached profile before proxy selection failed"), error,
                               LogErrorOptions{.logLevel = LogLevel::warning});
        notify(ControllerNotices::selectionLoadFailed);
        co_return false;
    }
    // A finished apply is not enough: the user may have picked another profile while it ran, and
    // then the selection must not go on.
    co_return readyNow();
}

ProxySwitch NodeSelection::switchInCore(Context context) {
    // Not a coroutine itself: each call hands its own copies to the member
    // coroutine, so the task never reads the closure after it is gone.
    return [this, life = m_life.watch(), context](QString group, QString member) -> QCoro::Task<QString> {
        return switchStep(life, context, std::move(group), std::move(member));
    };
}

// Checks the context on both sides of the core call. Before it, a stale selection sends nothing;
// after it, an answer that comes too late counts as a failure even if the core accepted the
// switch. An empty answer stands for success.
QCoro::Task<QString> NodeSelection::switchStep(Lifetime::Watch life, Context context, QString group,
                                               QString member) {
    // The lifetime test comes first because isCurrent reads members of this object. The closures
    // given to readFresh keep the same order.
    if (life.gone() || !isCurrent(context)) co_return kContextChangedAnswer;
    ChangeProxyParams params{group, member};
    auto switching = m_controller.state().core().changeProxy(std::move(params));
    const QString answer = co_await std::move(switching);
    if (life.gone() || !isCurrent(context)) co_return kContextChangedAnswer;
    co_return answer;
}

// False covers a core in the wrong state as well as one that could not be read or a context that
// changed, so callers that must tell these apart ask isCurrent afterwards.
QCoro::Task<bool> NodeSelection::verify(Context context, ProxySelectionPlan plan, SelectedMap selected,
                                        Expect expect) {
    const auto life = m_life.watch();
    auto reading = m_groups.readFresh(std::move(selected),
                                      [this, life, context] { return !life.gone() && isCurrent(context); });
    const std::optional<std::vector<Group>> fresh = co_await std::move(reading);
    if (!fresh || life.gone()) co_return false;
    co_return expect == Expect::applied ? isProxySelectionPlanApplied(plan, *fresh)
                                        : isProxySelectionPlanRolledBack(plan, *fresh);
}

// The outcome of the switches back is not looked at, only the read that follows. With a changed
// context both halves fail: the switches are refused and the read yields nothing.
QCoro::Task<bool> NodeSelection::rollbackAndVerify(Context context, ProxySelectionPlan plan,
                                                   SelectedMap selected) {
    const auto life = m_life.watch();
    try {
        auto rolling = rollbackProxySelectionPlan(plan, switchInCore(context));
        co_await std::move(rolling);
    } catch (const std::exception &) {
        // Only the fresh read below tells what the core holds.
    }
    if (life.gone()) co_return false;
    auto verifying = verify(context, std::move(plan), std::move(selected), Expect::rolledBack);
    const bool rolledBack = co_await std::move(verifying);
    co_return rolledBack;
}

// --- Recording the choice ---------------------------------------------------------------

bool NodeSelection::commit(const QString &profileId, const ProxySelectionPlan &plan,
                           bool replaceExistingSelections) {
    // Looked up again, because the configuration may have been replaced during the suspensions
    // since the selection began.
    const Profile *current = m_controller.state().config().currentProfile();
    if (!current || current->id != profileId) return false;
    Profile changed = *current;
    // With a map of A to n1 and B to n2 and a plan selecting A to n3, replacing leaves only A to
    // n3, while merging leaves A to n3 and B to n2.
    if (replaceExistingSelections) changed.selectedMap.clear();
    for (const auto &[group, node] : plan.selections)
        changed.selectedMap[group] = node;
    m_controller.cells().notifier(profilesProvider)->setProfile(changed);
    return true;
}

// Searches the whole list, so the old map also returns to a profile that is no longer the current
// one. Only the map is put back; other changes made to the profile meanwhile stay. False means the
// profile was removed.
bool NodeSelection::restore(const QString &profileId, const SelectedMap &selectedMap) {
    for (const Profile &profile : m_controller.state().config().profiles) {
        if (profile.id != profileId) continue;
        Profile restored = profile;
        restored.selectedMap = selectedMap;
        m_controller.cells().notifier(profilesProvider)->setProfile(restored);
        return true;
    }
    return false;
}

// Turns a thrown error into a logged false, so callers have a single failure path.
QCoro::Task<bool> NodeSelection::save(QString failureTitle) {
    const auto life = m_life.watch();
    std::exception_ptr error;
    try {
        auto saving = m_controller.savePreferencesVerified();
        const bool saved = co_await std::move(saving);
        co_return saved && !life.gone();
    } catch (...) {
        error = std::current_exception();
    }
    if (life.gone()) co_return false;
    commonPrint().logError(failureTitle, error);
    co_return false;
}

void NodeSelection::afterSwitched() {
    GlobalState &state = m_controller.state();
    // Connections opened before the switch can otherwise keep running through the old node.
    if (state.config().appSetting.closeConnections) state.core().closeConnections();
    m_controller.addCheckIpNumDebounce();
}

// --- The transactions ---------------------------------------------------------------------

QCoro::Task<bool> NodeSelection::selectHoldingSlot(GateOwner slot, QString groupName, QString proxyName,
                                                   bool replaceExistingSelections) {
    const auto life = m_life.watch();
    const Profile *current = m_controller.state().config().currentProfile();
    if (!current) {
        notify(ControllerNotices::selectionNoProfile);
        co_return false;
    }
    // Copied out before the first suspension, since the pointer leads into a configuration that
    // may be replaced. The old map is the baseline for the reads, the restore and the rollback.
    const QString profileId = current->id;
    const SelectedMap selectedBefore = current->selectedMap;

    auto readying = ensureProfileReady(std::move(slot), profileId);
    const bool ready = co_await std::move(readying);
    if (!ready || life.gone()) co_return false;

    const Context context = contextNow(profileId);
    auto reading = m_groups.readFresh(selectedBefore,
                                      [this, life, context] { return !life.gone() && isCurrent(context); });
    const std::optional<std::vector<Group>> fresh = co_await std::move(reading);
    if (life.gone()) co_return false;
    // A missing list has two causes, and only a context that is still current shows that the read
    // itself failed.
    if (!fresh) {
        notify(isCurrent(context) ? ControllerNotices::selectionUnreadable
                                  : ControllerNotices::selectionContextChanged);
        co_return false;
    }

    // Planned on the list just read and not on the published one, which may be older. Without a
    // plan the core has not been touched, so there is nothing to undo.
    const std::optional<ProxySelectionPlan> plan = buildProxySelectionPlan(*fresh, proxyName, groupName);
    if (!plan) {
        notify(ControllerNotices::selectionUnsafe);
        co_return false;
    }

    ProxySelectionExecutionResult executed;
    try {
        auto executing = executeProxySelectionPlan(*plan, switchInCore(context));
        executed = co_await std::move(executing);
    } catch (const std::exception &) {
        // A thrown error joins the path of an unsuccessful result, where the fresh read decides
        // what the user is told.
        executed.succeeded = false;
    }
    if (life.gone()) co_return false;
    if (!executed.succeeded) {
        // The plan switched back what it had switched; the fresh read tells
        // whether the core agrees.
        if (!currentOrNotify(context)) co_return false;
        auto verifying = verify(context, *plan, selectedBefore, Expect::rolledBack);
        const bool keptOld = co_await std::move(verifying);
        if (life.gone()) co_return false;
        notifySettled(context, keptOld, ControllerNotices::selectionFailedKept);
        co_return false;
    }

    // The old map is still passed, because the choice is recorded only once the core is seen to
    // hold it.
    auto verifying = verify(context, *plan, selectedBefore, Expect::applied);
    const bool applied = co_await std::move(verifying);
    if (life.gone() || !currentOrNotify(context)) co_return false;
    if (!applied) {
        auto rolling = rollbackAndVerify(context, *plan, selectedBefore);
        const bool rolledBack = co_await std::move(rolling);
        if (life.gone()) co_return false;
        notifySettled(context, rolledBack, ControllerNotices::selectionUnverifiedKept);
        co_return false;
    }

    // Fails when another profile became current. The core has already switched by now, so it has
    // to be switched back.
    if (!commit(profileId, *plan, replaceExistingSelections)) {
        if (!currentOrNotify(context)) co_return false;
        auto rolling = rollbackAndVerify(context, *plan, selectedBefore);
        const bool rolledBack = co_await std::move(rolling);
        if (life.gone()) co_return false;
        notifySettled(context, rolledBack, ControllerNotices::selectionContextChanged);
        co_return false;
    }

    auto saving = save(QStringLiteral("Save proxy selection preferences failed"));
    const bool saved = co_await std::move(saving);
    if (life.gone()) co_return false;
    if (saved) {
        if (!currentOrNotify(context)) co_return false;
        afterSwitched();
        co_return true;
    }

    // Done before the context check, so the unsaved choice leaves the record even if the selection
    // ends right after.
    const bool restored = restore(profileId, selectedBefore);
    if (!currentOrNotify(context)) co_return false;
    if (!restored) {
        notifyRollbackFailed(context);
        co_return false;
    }
    // Saved a second time because the failed save does not tell what was stored. The result is
    // kept, and the core is rolled back either way.
    auto savingRestored = save(QStringLiteral("Restore proxy selection preferences failed"));
    const bool restoredSaved = co_await std::move(savingRestored);
    if (life.gone()) co_return false;
    auto rolling = rollbackAndVerify(context, *plan, selectedBefore);
    const bool rolledBack = co_await std::move(rolling);
    if (life.gone()) co_return false;
    // Both halves must hold before the user is told that the old choice is back.
    notifySettled(context, rolledBack && restoredSaved, ControllerNotices::selectionSaveFailedRestored);
    co_return false;
}

QCoro::Task<bool> NodeSelection::trayHoldingSlot(GateOwner slot, QString groupName, QString proxyName) {
    const auto life = m_life.watch();
    const Profile *current = m_controller.state().config().currentProfile();
    if (!current) {
        notify(ControllerNotices::selectionNoProfile);
        co_return false;
    }
    const QString profileId = current->id;
    auto readying = ensureProfileReady(std::move(slot), profileId);
    const bool ready = co_await std::move(readying);
    if (!ready || life.gone()) co_return false;
    const Context context = contextNow(profileId);
    // A snapshot just taken can still fail this check, as it also compares the setup last recorded
    // for the core.
    if (!currentOrNotify(context)) co_return false;
    QString answer;
    try {
        // The switch function is a temporary that dies at the end of this line, while its task
        // goes on with its own copies.
        auto switching = switchInCore(context)(groupName, proxyName);
        answer = co_await std::move(switching);
    } catch (const std::exception &failure) {
        answer = QString::fromUtf8(failure.what());
        // An exception without text would otherwise look like the empty answer that means success.
        if (answer.isEmpty()) answer = QStringLiteral("switch failed");
    }
    if (life.gone()) co_return false;
    if (!answer.isEmpty()) {
        notify(ControllerNotices::traySwitchFailed);
        co_return false;
    }
    if (!currentOrNotify(context)) co_return false;
    m_controller.updateCurrentSelectedMap(groupName, proxyName);
    m_controller.savePreferencesDebounce();
    afterSwitched();
    co_return true;
}

} // namespace mv
