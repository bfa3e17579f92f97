// The parts of the profile set the start-up sequence and the mode switch use.
#include "controller/app_controller.h"

#include "common/common_print.h"
#include "controller/node_selection.h"
#include "controller/profile_update.h"
#include "platform/detached.h"
#include "profile/file_replacement.h"
#include "profile/profile_extension.h"
#include "providers/config_cells.h"
#include "providers/runtime_cells.h"

namespace mv {

// Works on a copy of the current profile and hands that copy to the profiles notifier. With no
// current profile, or a name equal to the stored one, it returns before the write, so repeated
// calls with the same name do not touch the profile set.
void AppController::updateCurrentGroupName(const QString &name) {
    const Profile *current = m_state.config().currentProfile();
    if (!current || current->currentGroupName == name) return;
    Profile changed = *current;
    changed.currentGroupName = name;
    cells().notifier(profilesProvider)->setProfile(changed);
}

// Leaves the profile set as it found it, so whoever awaits this must still cope with an empty
// list.
QCoro::Task<> AppController::checkAndAddDefaultProfile() {
    // There is no built-in subscription to add: the account's own profile
    // arrives with the account's subscription.
    if (m_state.config().profiles.empty())
        commonPrint().log(QStringLiteral("[APP] 默认订阅链接为空，跳过添加"));
    co_return;
}

QCoro::Task<> AppController::ensureDefaultProfile() {
    return checkAndAddDefaultProfile();
}

void AppController::listenProfilesAutoFix() {
    // The earlier subscription is dropped before the new one is made, so calling this method twice
    // does not leave two listeners reacting to the same change.
    m_profilesAutoFix.reset();
    m_profilesAutoFix = cells().listen<std::vector<Profile>>(
        profilesProvider, [this, life = m_life.watch()](const std::vector<Profile> *previous,
                                                        const std::vector<Profile> &next) {
            // Lets through just the step from a filled list to an empty one. Going from 2 profiles
            // to 0 passes; 0 to 0, 1 to 2, and a first value with no previous list all return
            // here. The life check comes first because the lines below use the controller.
            if (life.gone() || !previous || previous->empty() || !next.empty()) return;
            commonPrint().log(QStringLiteral("[APP] 节点被清空，自动补默认节点"));
            // One check at a time: a second emptying while the first check is still running is
            // logged but starts nothing.
            if (m_addingDefaultProfile) return;
            m_addingDefaultProfile = true;
            // The lambda takes the controller and the watch as parameters instead of capturing
            // them. Coroutine parameters are copied into the frame, while captures stay in the
            // closure, which is gone once this callback returns.
            auto adding = [](AppController *self, Lifetime::Watch life) -> QCoro::Task<> {
                std::exception_ptr error;
                try {
                    co_await self->checkAndAddDefaultProfile();
                } catch (...) {
                    error = std::current_exception();
                }
                // The flag is cleared on success and on failure alike, before the error goes on to
                // detach; otherwise one failed check would block the later ones. A controller that
                // ended during the await is not written to.
                if (!life.gone()) self->m_addingDefaultProfile = false;
                if (error) std::rethrow_exception(error);
            };
            detach(adding(this, life), QStringLiteral("Default profile check failed"));
        });
}

void AppController::setProfile(const Profile &profile) {
    cells().notifier(profilesProvider)->setProfile(profile);
}

// The profile must be in the set before the repair collects the ids, or its id could not be
// chosen. The answer tells whether the current profile id changed, not whether the profile was
// stored. Not a coroutine itself: the profile is stored at the call, before the returned task is
// awaited.
QCoro::Task<bool> AppController::addProfile(Profile profile) {
    setProfile(profile);
    return repairCurrentProfileSelection(profile.id, {});
}

// Returns true when the current profile id was changed, and false when it already was the resolved
// one or canRepair refused. An empty canRepair means no condition.
QCoro::Task<bool> AppController::repairCurrentProfileSelection(std::optional<QString> preferredId,
                                                               StillCurrent canRepair) {
    if (canRepair && !canRepair()) co_return false;
    std::vector<QString> ids;
    for (const Profile &profile : m_state.config().profiles)
        ids.push_back(profile.id);
    const std::optional<QString> current = m_state.config().currentProfileId;
    const std::optional<QString> resolved = resolveCurrentProfileId(current, preferredId, ids);
    if (resolved == current) co_return false;
    if (canRepair && !canRepair()) co_return false;
    cells().notifier(currentProfileIdProvider)->setValue(resolved);
    // An emptied setup state equals no profile's setup state, so the readiness check of a node
    // selection finds the new profile not yet applied and applies it first.
    m_state.lastSetupState.reset();
    co_return true;
}

// Runs the whole adding inside one gate run, entered as an outside owner. With applyNow the work
// goes through runExplicit of the profile update object; without it the same work is awaited
// directly. Returns false when the profile was no longer wanted.
QCoro::Task<bool> AppController::addFetchedProfile(Profile profile, QByteArray bytes,
                                                   StillCurrent stillCurrent, bool applyNow) {
    // The gated tasks return nothing, so the outcome travels through this shared flag. It starts
    // as false and stays so on each path that adds no profile.
    auto result = std::make_shared<bool>(false);
    auto gated =
        m_gate.run(GateOwner::outside(),
                   [this, profile, bytes, stillCurrent, applyNow, result](GateOwner) -> QCoro::Task<> {
                       // This closure is no coroutine: it passes its copies on as arguments, and
                       // the task it returns keeps its own in its frame.
                       std::function<QCoro::Task<>()> adding = [this, profile, bytes, stillCurrent,
                                                                result]() -> QCoro::Task<> {
                           return addFetchedProfileHolding(profile, bytes, stillCurrent, result);
                       };
                       if (applyNow) {
                           auto explicitRun = m_profileUpdate->runExplicit(adding);
                           co_await std::move(explicitRun);
                       } else {
                           auto running = adding();
                           co_await std::move(running);
                       }
                   });
    co_await std::move(gated);
    co_return *result;
}

QCoro::Task<> AppController::addFetchedProfileHolding(Profile profile, QByteArray bytes,
                                                      StillCurrent stillCurrent,
                                                      std::shared_ptr<bool> result) {
    const auto life = m_life.watch();
    // Wanted means the controller lives, the caller's condition (if given) holds and the profile
    // list is still empty. The life check must stay first, since the later parts read the
    // controller's state.
    auto wanted = [this, life, stillCurrent] {
        return !life.gone() && (!stillCurrent || stillCurrent()) && m_state.config().profiles.empty();
    };
    if (!wanted()) co_return;
    ProfileExtension file(profile, core());
    auto saving = file.saveSubscriptionUpdate(bytes);
    // The file is saved before the profile is listed, and the wait may be long enough for things
    // to change, so the condition is asked again afterwards. If another profile was added
    // meanwhile, the list is no longer empty and the saved file is removed below.
    const Profile updated = co_await std::move(saving);
    if (wanted()) {
        // The answer of addProfile is not used, as it speaks of the current id. The result is true
        // if the controller is still there after the adding.
        auto adding = addProfile(updated);
        co_await std::move(adding);
        *result = !life.gone();
        co_return;
    }
    // No longer wanted (a sign-out meanwhile): no file is left behind.
    try {
        // Tidying up is best effort: a standard exception here is swallowed and the caller simply
        // gets false.
        deleteQuietly(file.filePath());
        file.deleteStagedUpdateFiles();
    } catch (const std::exception &) {
    }
}

void AppController::handleChangeProfile() {
    cells().notifier(delayDataSourceProvider)->setValue(DelayData());
    // The apply is detached, so this method returns without its outcome, and the two lists below
    // can be replaced while the apply is still under way.
    detach(safeRun([this]() -> QCoro::Task<> { co_await applyProfile(GateOwner::outside()); }, true),
           QStringLiteral("Profile change apply failed"));
    cells().notifier(logsProvider)->setValue(FixedList<Log>(kChangedProfileListCapacity));
    cells().notifier(requestsProvider)->setValue(FixedList<TrackerInfo>(kChangedProfileListCapacity));
}

} // namespace mv

namespace mv {

// --- Node selection and profile updates: the transactions' own classes -------------------------

QCoro::Task<bool> AppController::selectProxyNode(QString groupName, QString proxyName,
                                                 bool replaceExistingSelections) {
    return m_selection->select(std::move(groupName), std::move(proxyName), replaceExistingSelections);
}

QCoro::Task<bool> AppController::changeProxy(QString groupName, QString proxyName) {
    return m_selection->switchFromTray(std::move(groupName), std::move(proxyName));
}

// True means there is a current profile, even if the pair was already recorded and nothing was
// written. False means there is none.
bool AppController::updateCurrentSelectedMap(const QString &groupName, const QString &proxyName) {
    const Profile *current = m_state.config().currentProfile();
    if (!current) return false;
    const auto found = current->selectedMap.find(groupName);
    if (found == current->selectedMap.end() || found->second != proxyName)
        setCurrentSelectedMapUnchecked(groupName, proxyName);
    return true;
}

// Writes without comparing first, so an equal pair still causes a profile write. The group's entry
// is added or overwritten and the other groups keep theirs.
void AppController::setCurrentSelectedMapUnchecked(const QString &groupName, const QString &proxyName) {
    const Profile *current = m_state.config().currentProfile();
    if (!current) return;
    Profile changed = *current;
    changed.selectedMap[groupName] = proxyName;
    cells().notifier(profilesProvider)->setProfile(changed);
}

bool AppController::isProfileListed(const QString &profileId) const {
    for (const Profile &profile : m_state.config().profiles)
        if (profile.id == profileId) return true;
    return false;
}

QCoro::Task<bool> AppController::updateProfile(Profile profile, AfterApply afterForegroundApply,
                                               ProfileUpdateApplyMode mode, StillCurrent stillCurrent,
                                               std::optional<QByteArray> fetchedBytes) {
    return m_profileUpdate->update(std::move(profile), std::move(afterForegroundApply), mode,
                                   std::move(stillCurrent), std::move(fetchedBytes));
}

void AppController::invalidateProfileUpdateRequests() {
    m_profileUpdate->invalidate();
}

int AppController::explicitProfileUpdateDepth() const {
    return m_profileUpdate->explicitDepth();
}

QCoro::Task<> AppController::promotePendingProfileUpdates(GateOwner owner) {
    return m_profileUpdate->promotePending(std::move(owner));
}

} // namespace mv
