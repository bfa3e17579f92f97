#pragma once
// The persisted sign-in session. It lives only in the protected credential
// storage; session data that older versions left in the plain preferences is
// read once and removed after the next successful write.
#include "common/app_exception.h"
#include "common/record.h"

#include <qcoro/qcorotask.h>

#include <QVariantMap>

#include <optional>

namespace mv {

class PreferencesStore;

struct StoredAuthSession {
    std::optional<QString> token;
    std::optional<QString> refreshToken;
    std::optional<QString> expireTime; ///< the backend's text, unchanged
    bool isGuest = false;

    bool operator==(const StoredAuthSession &) const = default;
    static constexpr auto kKeyStyle = KeyStyle::Snake;

    /// "token", "refresh_token" and "expire_time".
    QVariantMap tokens() const;

    /// Reads the session: the protected storage first, then what older
    /// versions left in the plain store (`store` may be null). Never missing;
    /// a record of another shape throws DecodeError.
    static QCoro::Task<StoredAuthSession> read(PreferencesStore *store);
    /// Stores the session in the protected storage. When the storage refuses
    /// it (locked, no Secret Service), the storage keeps its previous value
    /// and the session is held in memory for this run only
    /// (`CredentialStore::keepForThisRun`; a signed-in session tells the user
    /// once); nothing is written in the clear. On success removes the plain
    /// copies.
    static QCoro::Task<> write(StoredAuthSession session, PreferencesStore *store);

    /// Name of the session item in both storages.
    static const QString kKey;
    /// Session keys of older versions in the plain store.
    static const QStringList kLegacyKeys;
};
MV_RECORD(StoredAuthSession, token, refreshToken, expireTime, isGuest)

/// The stored form: keys in the order token, refresh_token, expire_time, is_guest.
Json storedAuthSessionJson(const StoredAuthSession &session);
/// Decodes a stored record; only the JSON value true counts as a guest.
StoredAuthSession storedAuthSessionFromJson(const Json &json);

} // namespace mv
