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

class CellContainer;
class Preferences;

class StoredSessionAccountStatus final : public AccountStatusSource {
public:
    /// `preferences` hold the stored sign-in; `cells` the account session.
    StoredSessionAccountStatus(Preferences &preferences, CellContainer &cells)
        : m_preferences(preferences), m_cells(cells) {}

    QCoro::Task<bool> hasSignedInSession() override;
    QCoro::Task<bool> isPlanUsable() override;

private:
    Preferences &m_preferences;
    CellContainer &m_cells;
};

} // namespace mv
