#pragma once
// The login gate's source in the running program: signed in means a stored
// sign-in session with a non-empty access token; the plan check reads the
// account information the session holds.
#include "common/diagnostic_exceptions.h"
#include "models/account/global_user_state.h"

#include <QDateTime>

namespace mv {

/// Whether the account's plan allows connecting at `now`: subscription
/// information present, an allowance above 0, not expired, traffic left.
bool accountPlanUsable(const GlobalUserState &state, const QDateTime &now);

class StoredSessionAccountStatus final : public AccountStatusSource {
public:
    QCoro::Task<bool> hasSignedInSession() override;
    QCoro::Task<bool> isPlanUsable() override;
};

} // namespace mv
