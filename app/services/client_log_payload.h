#pragma once
// What the telemetry service receives about one error report: the payload
// built from a logger event and the client's context, its text limits, the
// allow-listed metadata, the fingerprint that folds repeats together and the
// owner key that ties a report to an account without keeping its token.
// Every text that reaches a payload has passed the log sanitiser.
#include "common/common_print.h"
#include "common/json.h"

#include <QString>

#include <map>
#include <optional>

namespace mv {

inline const QString kClientLogUnknown = QStringLiteral("unknown");
/// The only metadata keys ever sent, in their order.
extern const QStringList kClientLogMetadataKeys;
/// The eight keys of the network context, in their order.
extern const QStringList kClientLogNetworkKeys;
inline constexpr int kClientLogContentBytes = 8192;
inline constexpr int kClientLogTitleCodePoints = 200;
inline constexpr int kClientLogMetadataValueBytes = 512;

/// The client's context, read once when the report queue starts.
struct ClientLogDeviceInfo {
    QString osVersion = kClientLogUnknown;
    QString appVersion = kClientLogUnknown;
    QString buildNumber = kClientLogUnknown;
    bool operator==(const ClientLogDeviceInfo &) const = default;
};

/// Where the client was on the network when a report was made; every field
/// "unknown" when not known.
struct ClientLogNetworkContext {
    QString networkType = kClientLogUnknown;
    QString localIp = kClientLogUnknown;
    QString publicIp = kClientLogUnknown;
    QString ipCountry = kClientLogUnknown;
    QString ipAsn = kClientLogUnknown;
    QString ipIsp = kClientLogUnknown;
    QString networkObservedAt = kClientLogUnknown;
    QString networkContextSource = kClientLogUnknown;
    bool operator==(const ClientLogNetworkContext &) const = default;

    /// The eight metadata entries, in the order of `kClientLogNetworkKeys`.
    TextMap toMetadata() const;
    /// From the reader's map ("network_type", "local_ip", "public_ip",
    /// "country_code", "asn", "isp", "network_observed_at",
    /// "network_context_source"); each value sanitised, cut to 512 code points,
    /// "unknown" when missing or blank.
    static ClientLogNetworkContext fromMap(const std::map<QString, QString> &map);
};

// --- Text limits ------------------------------------------------------------------

/// The longest prefix of whole code points whose UTF-8 form fits in `bytes`.
QString truncateUtf8Bytes(const QString &text, int bytes);
/// At most 8,192 UTF-8 bytes: a longer text keeps what fits in 8,180 bytes
/// and ends with "\n[truncated]".
QString truncateUtf8WithMarker(const QString &text);
/// The first `count` code points.
QString truncateCodePoints(const QString &text, int count);
/// The trimmed text, or "unknown" when it is absent or empty.
QString nonEmptyOrUnknown(const std::optional<QString> &text);
/// Trimmed, sanitised, trimmed again, "unknown" when empty, cut to `limit` code points.
QString requiredClientContextValue(const std::optional<QString> &value, int limit);

// --- Diagnostics in reports ---------------------------------------------------------

/// ^(?:APP|CORE|VPN)_[A-Z0-9_]{1,120}$ on the trimmed text.
bool validClientLogDiagnosticCode(const QString &code);
/// The text when it is the one native frame the native-frame filter keeps.
std::optional<QString> validNativeDiagnosticFrame(const QString &text);
/// Each line sanitised; a line that is a valid native frame (after an
/// optional "source=") is kept as that frame.
QString sanitizeClientLogMultiline(const QString &text);
/// The allow-listed keys in their order, at most 20; values sanitised,
/// trimmed, "unknown" when empty, cut to 512 bytes; an "error_code" that is
/// not a valid code becomes "UNKNOWN_ERROR".
TextMap normalizeClientLogMetadata(const TextMap &metadata);

// --- Payload --------------------------------------------------------------------------

/// "fatal", "error", "warn", "info" or "debug" for an event.
QString clientLogLevel(ErrorLogType type, LogLevel level);
/// The upload body for `event`; `source` is the queue's storage key.
Json buildClientLogPayload(const ErrorLogEvent &event, const QString &source,
                           const ClientLogDeviceInfo &device);
/// The payload completed with the client values it must carry: "source",
/// "app_version", "build_number", "occurred_at" (else `fallbackTime`),
/// "device_model", "os_version" and normalised metadata with the network keys.
Json ensureClientLogRequiredContext(const Json &payload, qint64 fallbackTimeMicros,
                                    const ClientLogDeviceInfo &context, const QString &source);
/// The payload's metadata as a text map (values in their text form).
TextMap clientLogMetadataOf(const Json &payload);
/// Replaces the payload's metadata by `metadata`, normalised.
Json withClientLogMetadata(Json payload, const TextMap &metadata);
/// Lower-case hex SHA-256 of log_type|level|app_version|build_number|title|content.
QString clientLogFingerprint(const Json &payload);

// --- Owners and times -----------------------------------------------------------------

inline const QString kAnonymousOwnerKey = QStringLiteral("anonymous");
/// The user id a JWT-shaped token carries in "user_id", when it is positive.
std::optional<qint64> clientLogUserIdFromToken(const QString &token);
/// "user:" + hex SHA-256("user:" + id) when the token carries a user id,
/// else "token:" + hex SHA-256("token:" + token).
QString clientLogOwnerKeyFromToken(const QString &token);

/// ISO-8601 UTC with three fraction digits (six when the microseconds are not zero) and "Z".
QString clientLogTimeText(qint64 micros);
/// A time in ISO-8601; one without a zone is taken as UTC.
std::optional<qint64> parseClientLogTime(const QString &text);

/// The text form of a JSON value: a string itself, anything else its JSON text.
QString jsonTextForm(const Json &value);

} // namespace mv
