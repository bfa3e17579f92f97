#pragma once
// What the account session needs of the application controller: the
// account's subscription profile created from fetched bytes or brought up to
// date, the current selection repaired, and the profiles detached and
// cleaned up at sign-out. The controller points the account services at
// itself while attached (AccountServices::profileSink); without one the
// account session works without a controller (sign-out detaches nothing, no
// subscription profile is made).
#include "models/profile.h"
#include "profile/profile_update_coordinator.h"

#include <QByteArray>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

namespace mv {

class AccountProfileSink {
public:
    /// Asked again before each irreversible step; false: the caller no longer wants it.
    using StillCurrent = std::function<bool()>;
    /// Run after a foreground update was committed (the node page's latency test).
    using AfterApply = std::function<QCoro::Task<>()>;

    virtual ~AccountProfileSink() = default;

    /// While the test holds and no profile exists: validates `bytes`, writes
    /// them as the profile's file and adds the profile (applying it now when
    /// asked). True when it was added; otherwise the written file is removed
    /// and the answer is false. A validation failure is thrown.
    virtual QCoro::Task<bool> addFetchedProfile(Profile profile, QByteArray bytes, StillCurrent stillCurrent,
                                                bool applyNow) = 0;
    /// Downloads the profile's update (or takes `fetchedBytes`), validates it
    /// and replaces the profile's file while the test holds, applying it per
    /// `mode`. True when the new file was committed. A failed download is a
    /// ProfileUpdateFetchException; refusing because nobody is signed in
    /// throws "请先登录后再更新订阅".
    virtual QCoro::Task<bool> updateProfile(Profile profile, AfterApply afterForegroundApply,
                                            ProfileUpdateApplyMode mode, StillCurrent stillCurrent,
                                            std::optional<QByteArray> fetchedBytes) = 0;
    /// Makes the current profile id valid, preferring `preferredId`, when
    /// `canRepair` allows; true when the selection changed.
    virtual QCoro::Task<bool> repairCurrentProfileSelection(std::optional<QString> preferredId,
                                                            StillCurrent canRepair) = 0;
    /// Discards the profile updates still running, so that none of an ended
    /// sign-in session commits.
    virtual void invalidateProfileUpdateRequests() = 0;
    /// Saves the configuration once no further call came for a while.
    virtual void savePreferencesDebounce() = 0;
    /// Makes sure a default profile exists (when the build defines one).
    virtual QCoro::Task<> ensureDefaultProfile() = 0;
    /// Discards pending profile updates, empties the profile list and the
    /// current selection; the ids of the profiles removed.
    virtual std::vector<QString> detachProfilesForLogout() = 0;
    /// Stops the connection (failing with "VPN stop was not confirmed" when the
    /// stop is not confirmed, keeping the files) and deletes the detached
    /// profiles' files.
    virtual QCoro::Task<> cleanupDetachedProfilesAfterLogout(std::vector<QString> profileIds) = 0;
};

} // namespace mv
