#pragma once
// Outcomes of the access-token refresh and of a token check.
#include "enum/enum_support.h"

namespace mv {

/// How one refresh of the access token ended.
/// refreshed: new tokens were stored for the same sign-in.
/// superseded: the sign-in session or the stored refresh token changed, or the
///   refresh was cancelled, while it ran; nothing was stored.
/// transientFailure: may succeed later (network, unexpected reply, storage).
/// invalid: the backend rejected the refresh token.
/// unavailable: there is no stored refresh token.
MV_ENUM(TokenRefreshResult, refreshed, superseded, transientFailure, invalid, unavailable)

/// What a check of the stored access token found.
MV_ENUM(TokenValidateResult, valid, invalid, networkError)

} // namespace mv
