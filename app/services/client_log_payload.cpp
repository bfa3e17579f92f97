/*
 * Turns a logger event into the JSON body of an error report, and derives from such a body or a
 * token the values used to group reports. buildClientLogPayload sanitises and cuts the event's
 * text, then hands a draft to ensureClientLogRequiredContext, which fills in the client values.
 * Metadata leaves that step through normalizeClientLogMetadata, where the key allow-list is
 * applied; withClientLogMetadata goes through the same function. Times are handled as microseconds
 * since the epoch and become ISO text only inside the JSON. No function here changes shared state,
 * so the results depend on the arguments and the constant lists.
 */
#include "services/client_log_payload.h"

#include "common/error_classification.h"
#include "common/log_sanitizer.h"
#include "models/date_time.h"

#include <QCryptographicHash>
#include <QRegularExpression>

#include <cmath>

namespace mv {

// normalizeClientLogMetadata walks this list, so it decides both which keys survive and in what
// order they are taken. It has twenty entries, the same number as the cap in that function: with a
// longer list, a report that fills every key would lose the last ones.
const QStringList kClientLogMetadataKeys = {QStringLiteral("source"),
                                            QStringLiteral("app_version"),
                                            QStringLiteral("build_number"),
                                            QStringLiteral("diagnostic_schema"),
                                            QStringLiteral("error_code"),
                                            QStringLiteral("error_component"),
                                            QStringLiteral("error_operation"),
                                            QStringLiteral("error_cause"),
                                            QStringLiteral("error_source"),
                                            QStringLiteral("stack_origin"),
                                            QStringLiteral("network_type"),
                                            QStringLiteral("local_ip"),
                                            QStringLiteral("public_ip"),
                                            QStringLiteral("ip_country"),
                                            QStringLiteral("ip_asn"),
                                            QStringLiteral("ip_isp"),
                                            QStringLiteral("network_observed_at"),
                                            QStringLiteral("network_context_source"),
                                            QStringLiteral("repeat_count"),
                                            QStringLiteral("last_occurred_at")};

// toMetadata picks these keys by position, so a reordering here must be matched there, or values
// end up under the wrong names.
const QStringList kClientLogNetworkKeys = {QStringLiteral("network_type"),
                                           QStringLiteral("local_ip"),
                                           QStringLiteral("public_ip"),
                                           QStringLiteral("ip_country"),
                                           QStringLiteral("ip_asn"),
                                           QStringLiteral("ip_isp"),
                                           QStringLiteral("network_observed_at"),
                                           QStringLiteral("network_context_source")};

namespace {

// The only keys taken over from an event's own metadata. An event that carries its own
// "app_version" does not get it into the payload this way; that value comes from the device
// information.
const QStringList kEventDiagnosticKeys = {
    QStringLiteral("diagnostic_schema"), QStringLiteral("error_code"),  QStringLiteral("error_component"),
    QStringLiteral("error_operation"),   QStringLiteral("error_cause"), QStringLiteral("error_source"),
    QStringLiteral("stack_origin")};

const QString kSourcePrefix = QStringLiteral("source=");
const QString kErrorCodePrefix = QStringLiteral("error_code=");
// Twelve bytes in UTF-8, which truncateUtf8WithMarker takes off the limit before it cuts.
const QString kTruncatedMarker = QStringLiteral("\n[truncated]");

QString clientLogSha256Hex(const QString &text) {
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// A missing key gives an empty text, but a JSON null gives the text "null", because jsonTextForm
// writes it out. metadataValue below differs: it treats null as missing.
QString textOrEmpty(const Json &object, const char *key) {
    if (!object.is_object()) return {};
    const auto it = object.find(key);
    return it == object.end() ? QString() : jsonTextForm(*it);
}

/// A metadata value, or none when the payload has no metadata object or no such value.
std::optional<QString> metadataValue(const Json &payload, const char *key) {
    if (!payload.is_object()) return std::nullopt;
    const auto meta = payload.find("metadata");
    if (meta == payload.end() || !meta->is_object()) return std::nullopt;
    const auto it = meta->find(key);
    if (it == meta->end() || it->is_null()) return std::nullopt;
    return jsonTextForm(*it);
}

} // namespace

// A string comes back without its JSON quotes, so "42" and the number 42 both give 42. The integer
// readers rely on this to accept either form.
QString jsonTextForm(const Json &value) {
    if (value.is_string()) return QString::fromStdString(value.get<std::string>());
    return QString::fromStdString(value.dump());
}

// --- Network context ------------------------------------------------------------------

TextMap ClientLogNetworkContext::toMetadata() const {
    return TextMap{{kClientLogNetworkKeys[0], networkType},
                   {kClientLogNetworkKeys[1], localIp},
                   {kClientLogNetworkKeys[2], publicIp},
                   {kClientLogNetworkKeys[3], ipCountry},
                   {kClientLogNetworkKeys[4], ipAsn},
                   {kClientLogNetworkKeys[5], ipIsp},
                   {kClientLogNetworkKeys[6], networkObservedAt},
                   {kClientLogNetworkKeys[7], networkContextSource}};
}

// The reader's names differ from the metadata names for three fields: "country_code", "asn" and
// "isp" are stored later as "ip_country", "ip_asn" and "ip_isp". The lookups must therefore keep
// the literal names and not use kClientLogNetworkKeys.
ClientLogNetworkContext ClientLogNetworkContext::fromMap(const std::map<QString, QString> &map) {
    const auto read = [&](const char *key) {
        const auto it = map.find(QString::fromLatin1(key));
        return requiredClientContextValue(it == map.end() ? std::nullopt : std::optional<QString>(it->second),
                                          512);
    };
    ClientLogNetworkContext c;
    c.networkType = read("network_type");
    c.localIp = read("local_ip");
    c.publicIp = read("public_ip");
    c.ipCountry = read("country_code");
    c.ipAsn = read("asn");
    c.ipIsp = read("isp");
    c.networkObservedAt = read("network_observed_at");
    c.networkContextSource = read("network_context_source");
    return c;
}

// --- Text limits ------------------------------------------------------------------

QString truncateUtf8Bytes(const QString &text, int bytes) {
    int used = 0;
    qsizetype end = 0;
    while (end < text.size()) {
        // A surrogate pair is taken as one unit, so a cut can never leave half a character. A
        // surrogate without its partner is counted as three bytes and advances by one.
        const bool pair =
            text.at(end).isHighSurrogate() && end + 1 < text.size() && text.at(end + 1).isLowSurrogate();
        const char32_t cp =
            pair ? QChar::surrogateToUcs4(text.at(end), text.at(end + 1)) : text.at(end).unicode();
        const int size = cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
        if (used + size > bytes) break;
        used += size;
        end += pair ? 2 : 1;
    }
    return end == text.size() ? text : text.left(end);
}

QString truncateUtf8WithMarker(const QString &text) {
    // The encoded size decides, not the number of characters. A text of exactly 8,192 bytes stays
    // whole and gets no marker.
    if (text.toUtf8().size() <= kClientLogContentBytes) return text;
    return truncateUtf8Bytes(text, kClientLogContentBytes - int(kTruncatedMarker.toUtf8().size())) +
           kTruncatedMarker;
}

QString truncateCodePoints(const QString &text, int count) {
    qsizetype end = 0;
    // A character outside the basic plane takes two QChars but counts once. For "a😀b" and a count
    // of 2, end moves to 1 and then to 3, which keeps "a😀".
    for (int n = 0; n < count && end < text.size(); ++n)
        end += (text.at(end).isHighSurrogate() && end + 1 < text.size() && text.at(end + 1).isLowSurrogate())
                   ? 2
                   : 1;
    return text.left(end);
}

QString nonEmptyOrUnknown(const std::optional<QString> &text) {
    const QString t = text ? text->trimmed() : QString();
    return t.isEmpty() ? kClientLogUnknown : t;
}

QString requiredClientContextValue(const std::optional<QString> &value, int limit) {
    const QString trimmed = nonEmptyOrUnknown(value);
    // The second trim catches blanks left at the ends after sanitising, and the empty check must
    // follow it. The cut comes last so that the sanitiser sees the whole value and not a part of
    // it.
    const QString safe = LogSanitizer::sanitizeText(trimmed).trimmed();
    return safe.isEmpty() ? kClientLogUnknown : truncateCodePoints(safe, limit);
}

// --- Diagnostics in reports ---------------------------------------------------------

bool validClientLogDiagnosticCode(const QString &code) {
    // Capitals only: "VPN_TIMEOUT" passes, "vpn_timeout" and "NET_DOWN" do not. Since the text is
    // trimmed only for the match, callers that store the code trim it themselves.
    static const QRegularExpression pattern(QStringLiteral("^(?:APP|CORE|VPN)_[A-Z0-9_]{1,120}$"));
    return pattern.match(code.trimmed()).hasMatch();
}

std::optional<QString> validNativeDiagnosticFrame(const QString &text) {
    // The filter works on lists, so the text goes in as a list of one. What is returned is the
    // filter's output, not the input.
    const QStringList kept = sanitizeNativeDiagnosticFrames({text});
    if (kept.isEmpty()) return std::nullopt;
    return kept.first();
}

QString sanitizeClientLogMultiline(const QString &text) {
    QStringList lines = text.split(u'\n');
    for (QString &line : lines) {
        const bool prefixed = line.startsWith(kSourcePrefix);
        const QString rest = prefixed ? line.mid(kSourcePrefix.size()) : line;
        // Frames are tested first because a kept frame skips sanitizeText. When the rest is not a
        // frame, the whole line goes to the sanitiser, with its "source=" prefix if it had one.
        if (const auto frame = validNativeDiagnosticFrame(rest))
            line = prefixed ? kSourcePrefix + *frame : *frame;
        else
            line = LogSanitizer::sanitizeText(line);
    }
    return lines.join(u'\n');
}

TextMap normalizeClientLogMetadata(const TextMap &metadata) {
    TextMap out;
    // Walks the allow-list and not the input, so an unlisted key is dropped silently and a listed
    // key that is absent is not added. {"foo": "x", "error_code": "bad"} becomes {"error_code":
    // "UNKNOWN_ERROR"}.
    for (const QString &key : kClientLogMetadataKeys) {
        if (out.size() >= 20) break;
        const QString *raw = metadata.find(key);
        if (!raw) continue;
        QString value;
        if (key == QLatin1String("error_code")) {
            value = raw->trimmed();
            // A valid code needs no sanitising, as the pattern admits only capitals, digits and
            // underscores.
            if (!validClientLogDiagnosticCode(value)) value = QStringLiteral("UNKNOWN_ERROR");
        } else if (key == QLatin1String("error_source")) {
            const auto frame = validNativeDiagnosticFrame(*raw);
            value = frame ? *frame : LogSanitizer::sanitizeText(*raw).trimmed();
        } else {
            value = LogSanitizer::sanitizeText(*raw).trimmed();
        }
        if (value.isEmpty()) value = kClientLogUnknown;
        // Cut after cleaning, and by bytes where requiredClientContextValue cuts by code points,
        // so a value that met its own limit there can still be shortened here.
        out.set(truncateUtf8Bytes(key, 64), truncateUtf8Bytes(value, kClientLogMetadataValueBytes));
    }
    return out;
}

// --- Payload --------------------------------------------------------------------------

QString clientLogLevel(ErrorLogType type, LogLevel level) {
    // A crash is fatal whatever level it was logged at, and an exception is never reported below
    // "warn". Only a diagnostic follows the logger's level: at info level it gives "info", while
    // an exception at info level gives "warn". A silent diagnostic ends as "error".
    switch (type) {
    case ErrorLogType::crash:
        return QStringLiteral("fatal");
    case ErrorLogType::exception:
        return level == LogLevel::error ? QStringLiteral("error") : QStringLiteral("warn");
    case ErrorLogType::diagnostic:
        break;
    }
    switch (level) {
    case LogLevel::warning:
        return QStringLiteral("warn");
    case LogLevel::info:
        return QStringLiteral("info");
    case LogLevel::debug:
        return QStringLiteral("debug");
    case LogLevel::error:
    case LogLevel::silent:
        break;
    }
    return QStringLiteral("error");
}

namespace {
Json clientLogMetadataJson(const TextMap &map) {
    Json out = Json::object();
    for (const auto &[k, v] : map)
        out[k.toStdString()] = v.toStdString();
    return out;
}
} // namespace

Json buildClientLogPayload(const ErrorLogEvent &pending, const QString &source,
                           const ClientLogDeviceInfo &device) {
    // The service completes its events on a worker before it gets here; an
    // event still pending is completed now rather than sent without its stack.
    const ErrorLogEvent event = pending.completed();
    TextMap eventMeta;
    for (const auto &[k, v] : event.metadata)
        if (kEventDiagnosticKeys.contains(k)) eventMeta.set(k, v);

    // The order matters: sanitise the lines, put the validated code back, then cut. This way the
    // restored line counts towards the byte limit and the marker stays at the end.
    QString content = sanitizeClientLogMultiline(event.content);
    const QString code = eventMeta.value(QStringLiteral("error_code")).trimmed();
    if (validClientLogDiagnosticCode(code)) {
        QStringList lines = content.split(u'\n');
        // Only the first line that starts with "error_code=" is rewritten, so that the content
        // agrees with the metadata even if the sanitiser altered that line. When there is no such
        // line, none is added.
        for (QString &line : lines)
            if (line.startsWith(kErrorCodePrefix)) {
                line = kErrorCodePrefix + code;
                break;
            }
        content = lines.join(u'\n');
    }
    content = truncateUtf8WithMarker(content);

    TextMap metadata = eventMeta;
    metadata.set(QStringLiteral("source"), source);
    // No network context is passed in, so each of these keys starts as "unknown". A caller that
    // has the context can put it in later through withClientLogMetadata.
    for (const QString &key : kClientLogNetworkKeys)
        metadata.set(key, kClientLogUnknown);

    // Event times are read in whole milliseconds, so the last three digits of the microseconds are
    // zero: 1,700,000,000,123 ms becomes 1,700,000,000,123,000. An invalid time becomes 0, the
    // epoch itself.
    const qint64 occurred = event.occurredAt.isValid() ? event.occurredAt.toMSecsSinceEpoch() * 1000 : 0;
    Json payload = Json::object();
    payload["log_type"] = enumToJson(event.type);
    payload["level"] = clientLogLevel(event.type, event.level).toStdString();
    payload["title"] =
        truncateCodePoints(LogSanitizer::sanitizeText(event.title), kClientLogTitleCodePoints).toStdString();
    payload["content"] = content.toStdString();
    payload["occurred_at"] = clientLogTimeText(occurred).toStdString();
    payload["metadata"] = clientLogMetadataJson(metadata);
    return ensureClientLogRequiredContext(payload, occurred, device, source);
}

TextMap clientLogMetadataOf(const Json &payload) {
    TextMap out;
    if (!payload.is_object()) return out;
    const auto meta = payload.find("metadata");
    if (meta == payload.end() || !meta->is_object()) return out;
    // Null values are left out, so that ensureClientLogRequiredContext sees them as missing and
    // fills in its defaults.
    for (const auto &[k, v] : meta->items())
        if (!v.is_null()) out.set(QString::fromStdString(k), jsonTextForm(v));
    return out;
}

Json withClientLogMetadata(Json payload, const TextMap &metadata) {
    // Replaces the metadata as a whole and merges nothing. To change a few entries, start from
    // clientLogMetadataOf, set them there and pass the full map back.
    payload["metadata"] = clientLogMetadataJson(normalizeClientLogMetadata(metadata));
    return payload;
}

Json ensureClientLogRequiredContext(const Json &payload, qint64 fallbackTimeMicros,
                                    const ClientLogDeviceInfo &context, const QString &source) {
    // A payload that is not an object is dropped and the report starts from an empty one, so the
    // result is an object in either case.
    Json out = payload.is_object() ? payload : Json::object();
    TextMap metadata;
    // Defaults go in first and the payload's own entries second. The other way round, known
    // network values would be overwritten with "unknown".
    for (const QString &key : kClientLogNetworkKeys)
        metadata.set(key, kClientLogUnknown);
    for (const auto &[k, v] : clientLogMetadataOf(out))
        metadata.set(k, v);
    // Reads the merged map. The fallbacks below apply only to a missing key: an "app_version" that
    // is present but blank becomes "unknown", not the context's version.
    const auto present = [&](const QString &key) -> std::optional<QString> {
        if (const QString *v = metadata.find(key)) return *v;
        return std::nullopt;
    };
    metadata.set(QStringLiteral("source"),
                 requiredClientContextValue(present(QStringLiteral("source")).value_or(source), 128));
    metadata.set(
        QStringLiteral("app_version"),
        requiredClientContextValue(present(QStringLiteral("app_version")).value_or(context.appVersion), 64));
    metadata.set(QStringLiteral("build_number"),
                 requiredClientContextValue(
                     present(QStringLiteral("build_number")).value_or(context.buildNumber), 64));

    std::optional<qint64> occurred;
    // A time that cannot be parsed is treated like a missing one and gives way to the fallback.
    // One that parses is written again in the standard form, so "2024-01-02T03:04:05" gains its
    // fraction and "Z".
    if (out.contains("occurred_at") && !out["occurred_at"].is_null())
        occurred = parseClientLogTime(jsonTextForm(out["occurred_at"]));
    out["occurred_at"] = clientLogTimeText(occurred.value_or(fallbackTimeMicros)).toStdString();

    // The client context has no device model, so without one in the payload the value is
    // "unknown". The OS version below does start from the context.
    std::optional<QString> deviceModel;
    if (out.contains("device_model") && !out["device_model"].is_null())
        deviceModel = jsonTextForm(out["device_model"]);
    out["device_model"] = requiredClientContextValue(deviceModel, 128).toStdString();

    std::optional<QString> osVersion = context.osVersion;
    if (out.contains("os_version") && !out["os_version"].is_null())
        osVersion = jsonTextForm(out["os_version"]);
    out["os_version"] = requiredClientContextValue(osVersion, 64).toStdString();

    out["metadata"] = clientLogMetadataJson(normalizeClientLogMetadata(metadata));
    return out;
}

QString clientLogFingerprint(const Json &payload) {
    // Times, device, OS and network values are left out, so the same error gives the same
    // fingerprint when it recurs later or on another network. The order and the separator are part
    // of the hash input: changing either would stop new reports from matching fingerprints already
    // stored.
    const QString text = textOrEmpty(payload, "log_type") + u'|' + textOrEmpty(payload, "level") + u'|' +
                         metadataValue(payload, "app_version").value_or(kClientLogUnknown) + u'|' +
                         metadataValue(payload, "build_number").value_or(kClientLogUnknown) + u'|' +
                         textOrEmpty(payload, "title") + u'|' + textOrEmpty(payload, "content");
    return clientLogSha256Hex(text);
}

// --- Owners and times -----------------------------------------------------------------

std::optional<qint64> clientLogUserIdFromToken(const QString &token) {
    const QStringList parts = token.split(u'.');
    if (parts.size() < 2) return std::nullopt;
    QByteArray part = parts.at(1).toLatin1();
    // JWT segments come without padding, which is added back here: a segment of 10 characters gets
    // two "=" signs, one of 11 gets one.
    while (part.size() % 4 != 0)
        part.append('=');
    // Without the abort option Qt skips characters that are not Base64 and decodes the rest, which
    // would turn a malformed token into arbitrary bytes.
    const auto decoded = QByteArray::fromBase64Encoding(part, QByteArray::Base64UrlEncoding |
                                                                  QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    const QByteArray bytes = decoded.decoded;
    // fromUtf8 substitutes a replacement character for invalid bytes, so encoding the text again
    // no longer gives the same bytes.
    if (QString::fromUtf8(bytes).toUtf8() != bytes) return std::nullopt; // not UTF-8
    // With exceptions turned off, a parse error gives a discarded value, which fails the object
    // test below.
    const Json json = Json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (!json.is_object()) return std::nullopt;
    const auto it = json.find("user_id");
    if (it == json.end()) return std::nullopt;
    std::optional<qint64> id;
    if (it->is_number_integer()) {
        id = it->get<qint64>();
    } else if (it->is_number_float()) {
        const double d = it->get<double>();
        // The bound keeps the conversion inside the range of qint64, outside which it is
        // undefined. A fraction is dropped, so 42.9 gives 42.
        if (std::isfinite(d) && std::abs(d) < 9.0e18) id = qint64(std::trunc(d));
    } else {
        bool ok = false;
        const qint64 parsed = jsonTextForm(*it).toLongLong(&ok);
        if (ok) id = parsed;
    }
    if (!id || *id <= 0) return std::nullopt;
    return id;
}

QString clientLogOwnerKeyFromToken(const QString &token) {
    // Tokens with the same user id share one key, so a renewed token still matches the reports
    // queued under the old one. Without an id the key depends on the exact token text and changes
    // with it.
    if (const auto id = clientLogUserIdFromToken(token))
        return QStringLiteral("user:") + clientLogSha256Hex(QStringLiteral("user:") + QString::number(*id));
    return QStringLiteral("token:") + clientLogSha256Hex(QStringLiteral("token:") + token);
}

QString clientLogTimeText(qint64 micros) {
    return DateTime::fromMicrosSinceEpoch(micros, true).toIso8601();
}

std::optional<qint64> parseClientLogTime(const QString &text) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return std::nullopt;
    auto parsed = DateTime::parse(t);
    // The text is parsed again with "Z" added and not converted from local time, so 10:00 without
    // a zone means 10:00 UTC whatever zone the machine is in.
    if (parsed && !parsed->isUtc()) parsed = DateTime::parse(t + u'Z'); // a time without a zone is UTC
    if (!parsed) return std::nullopt;
    return parsed->microsecondsSinceEpoch();
}

} // namespace mv
