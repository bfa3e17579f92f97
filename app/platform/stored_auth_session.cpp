/*
 * Turns a sign-in session into one JSON record and back, and moves that record between the
 * credential store, an in-memory copy and the plain preferences. Reading tries the copy held for
 * this run, then protected storage, then the single record in the plain store, then the separate
 * legacy keys, and the first one found wins. Writing goes to protected storage only; its outcome
 * decides whether the in-memory copy is set or dropped and whether the plain keys are removed.
 * Both directions share kKey, so a changed name would leave existing records unfound.
 */
#include "platform/stored_auth_session.h"

#include "common/common_print.h"
#include "platform/credential_store.h"
#include "platform/preferences_store.h"

namespace mv {

namespace {
/// Reports a refusal of the protected storage; its error text may name the
/// item but never holds the secret.
void reportCredentialFailure(const QString &message, const char *code, const char *cause,
                             const QString &operation, const QString &error, LogLevel level) {
    DiagnosticInfo info;
    info.cause = QString::fromLatin1(cause);
    info.component = QStringLiteral("credential_store");
    info.errorCode = QString::fromLatin1(code);
    info.operation = operation;
    info.schema = QStringLiteral("app_storage_v1");
    info.logLevel = level;
    Q_UNUSED(error); // platform text: kept out of the report, it may echo attributes
    commonPrint().logDiagnostic(message, info);
}
} // namespace

const QString StoredAuthSession::kKey = QStringLiteral("auth_session_v1");
const QStringList StoredAuthSession::kLegacyKeys = {
    QStringLiteral("user_token"), QStringLiteral("refresh_token"), QStringLiteral("user_refresh_token"),
    QStringLiteral("token_expire_time"), QStringLiteral("is_guest_account")};

QVariantMap StoredAuthSession::tokens() const {
    QVariantMap m;
    // All three keys are present in every result: an absent field is stored as an invalid
    // QVariant, while an empty string stays an empty string.
    m.insert(QStringLiteral("token"), token ? QVariant(*token) : QVariant());
    m.insert(QStringLiteral("refresh_token"), refreshToken ? QVariant(*refreshToken) : QVariant());
    m.insert(QStringLiteral("expire_time"), expireTime ? QVariant(*expireTime) : QVariant());
    return m;
}

Json storedAuthSessionJson(const StoredAuthSession &session) {
    return toJson(session);
}

StoredAuthSession storedAuthSessionFromJson(const Json &json) {
    // A discarded parse result is not an object either, so malformed text that reaches this point
    // also ends in DecodeError.
    if (!json.is_object()) throw DecodeError("auth session: expected an object");
    StoredAuthSession s;
    auto text = [&](const char *key) -> std::optional<QString> {
        const auto it = json.find(key);
        // A missing key and a JSON null both mean "not set"; a number or other type is refused
        // rather than converted.
        if (it == json.end() || it->is_null()) return std::nullopt;
        if (!it->is_string()) throw DecodeError(std::string("auth session: ") + key + " is not a text");
        return QString::fromStdString(it->get<std::string>());
    };
    s.token = text("token");
    s.refreshToken = text("refresh_token");
    s.expireTime = text("expire_time");
    const auto guest = json.find("is_guest");
    // The type is tested before get<bool>(), which would throw on a string or number. So "true" in
    // quotes or 1 reads as not a guest, without an error.
    s.isGuest = guest != json.end() && guest->is_boolean() && guest->get<bool>();
    return s;
}

QCoro::Task<StoredAuthSession> StoredAuthSession::read(PreferencesStore *store) {
    // A session the storage refused earlier in this run is the newest one.
    if (const std::optional<QString> held = credentialStore().keptForThisRun(kKey)) {
        const Json j = Json::parse(held->toStdString(), nullptr, false);
        co_return storedAuthSessionFromJson(j);
    }
    const CredentialRead secured = co_await credentialStore().read(kKey);
    if (!secured.ok)
        reportCredentialFailure(QStringLiteral("Protected storage unavailable"),
                                "APP_CREDENTIAL_STORE_UNAVAILABLE", "credential_store_read_failed",
                                QStringLiteral("auth_session_read"), secured.error, LogLevel::warning);
    std::optional<QString> record = secured.value;
    // Reached both when the storage has no item and when the read failed, so a refusal does not
    // end the lookup.
    if (!record && store) record = store->getString(kKey);
    if (record) {
        const Json j = Json::parse(record->toStdString(), nullptr, false);
        if (j.is_discarded()) throw DecodeError("auth session: malformed JSON");
        co_return storedAuthSessionFromJson(j);
    }
    // No single record exists, so the session is put together from the separate legacy keys.
    // Nothing is moved here; the keys stay until a write succeeds.
    StoredAuthSession s;
    if (!store) co_return s;
    s.token = store->getString(QStringLiteral("user_token"));
    s.refreshToken = store->getString(QStringLiteral("user_refresh_token"));
    // "user_refresh_token" takes precedence; "refresh_token" is used only when the first is
    // absent.
    if (!s.refreshToken) s.refreshToken = store->getString(QStringLiteral("refresh_token"));
    s.expireTime = store->getString(QStringLiteral("token_expire_time"));
    s.isGuest = store->getBool(QStringLiteral("is_guest_account")).value_or(false);
    co_return s;
}

QCoro::Task<> StoredAuthSession::write(StoredAuthSession session, PreferencesStore *store) {
    // Serialized once, before the first suspension, so the stored text and the copy held on
    // failure are identical.
    const QString text = QString::fromStdString(storedAuthSessionJson(session).dump());
    CredentialStore &secrets = credentialStore();
    const CredentialWrite result = co_await secrets.write(kKey, text);
    if (!result.ok) {
        // The storage keeps what it held; this run goes on with the new
        // session in memory, and the user hears once that a sign-in will not
        // be remembered. Nothing goes to the plain store.
        if (store) store->reload();
        reportCredentialFailure(QStringLiteral("Authentication session kept for this run only"),
                                "APP_AUTH_SESSION_PERSIST_FAILED", "credential_store_write_failed",
                                QStringLiteral("auth_session_write"), result.error, LogLevel::warning);
        // Guests and sessions with an empty token, such as one written after signing out, do not
        // count as signed in.
        const bool userSignedIn = session.token && !session.token->isEmpty() && !session.isGuest;
        secrets.keepForThisRun(kKey, text, userSignedIn);
        co_return;
    }
    // read() prefers the held copy, so one left from an earlier refusal would hide the record just
    // stored.
    secrets.forgetForThisRun(kKey);
    if (!store) co_return;
    // kKey is included because read() also looks for the whole record in the plain store.
    for (const QString &key : kLegacyKeys + QStringList{kKey})
        if (store->containsKey(key)) store->remove(key); // a failed removal is retried by the next write
}

} // namespace mv
