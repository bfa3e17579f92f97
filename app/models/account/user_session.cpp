/*
 * Decodes the backend's answers about signed-in devices, session revocation and account
 * cancellation. Each decoder first insists on a JSON object, then checks the kinds of certain keys
 * by hand, and only then fills its record. The session list is the exception: it walks its array
 * itself and passes each object element to the item decoder.
 */
#include "models/account/user_session.h"

#include "models/account/strict_json.h"

namespace mv {

namespace {

bool isText(const Json &j) {
    return j.is_string();
}
bool isBool(const Json &j) {
    return j.is_boolean();
}

// The path is joined with the key so that the error names the exact field. Absent and null values
// are accepted, since the keys checked this way are optional.
template<class Test>
void requireKindOrNull(const Json &j, const char *key, Test test, const char *expected,
                       const std::string &path) {
    if (!absentNullOr(j, key, test))
        record_detail::throwKind(record_detail::joinPath(path, key), expected, j.at(key));
}

// Starts from a default-constructed record, so the struct's member initialisers are the starting
// values for decoding.
template<class T> T readRecord(const Json &j, const std::string &path) {
    T out;
    decodeRecord(j, out, path);
    return out;
}

} // namespace

UserSessionItem JsonCodec<UserSessionItem>::decode(const Json &j, const std::string &path) {
    if (!j.is_object()) record_detail::throwKind(path, "object", j);
    for (const char *key : {"client_code", "login_at", "expires_at"})
        requireKindOrNull(j, key, isText, "string", path);
    return readRecord<UserSessionItem>(j, path);
}

UserSessionListResult JsonCodec<UserSessionListResult>::decode(const Json &j, const std::string &path) {
    if (!j.is_object()) record_detail::throwKind(path, "object", j);
    UserSessionListResult out;
    // The list first: a missing total counts what was read.
    const auto list = j.find("list");
    if (list != j.end() && !list->is_null()) {
        const std::string listPath = record_detail::joinPath(path, "list");
        if (!list->is_array()) record_detail::throwKind(listPath, "array", *list);
        std::size_t i = 0;
        for (const Json &item : *list) {
            // The index advances before the skip, so error paths keep the position in the received
            // array: in [5, {…}] the object is reported at index 1, although it becomes the first
            // session.
            const std::size_t index = i++;
            if (!item.is_object()) continue;
            out.sessions.push_back(
                JsonCodec<UserSessionItem>::decode(item, record_detail::joinIndex(listPath, index)));
        }
    }
    // A provisional value that the loop below replaces only when "total" is present and not null.
    out.total = qint64(out.sessions.size());
    for (const char *key : {"total", "max_devices"}) {
        const auto it = j.find(key);
        if (it == j.end() || it->is_null()) continue;
        const qint64 v = decodeInteger<qint64>(*it, record_detail::joinPath(path, key));
        (std::string_view(key) == "total" ? out.total : out.maxDevices) = v;
    }
    return out;
}

UserSessionRevokeResult JsonCodec<UserSessionRevokeResult>::decode(const Json &j, const std::string &path) {
    if (!j.is_object()) record_detail::throwKind(path, "object", j);
    // The record does not keep this flag, yet a value of the wrong kind still fails the whole
    // decode.
    requireKindOrNull(j, "current_session_revoked", isBool, "boolean", path);
    return readRecord<UserSessionRevokeResult>(j, path);
}

UserCancellationResult JsonCodec<UserCancellationResult>::decode(const Json &j, const std::string &path) {
    if (!j.is_object()) record_detail::throwKind(path, "object", j);
    requireKindOrNull(j, "lock_at", isText, "string", path);
    requireKindOrNull(j, "login_cancels_request", isBool, "boolean", path);
    requireKindOrNull(j, "token_invalidated", isBool, "boolean", path);
    return readRecord<UserCancellationResult>(j, path);
}

} // namespace mv
