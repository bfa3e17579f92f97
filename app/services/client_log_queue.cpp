/*
 * Works out when a queued report is tried again, and moves the queue to and from its stored JSON.
 * Writing goes from the document's toJson to each item's toJson; parseClientLogQueue does the
 * reverse and hands each element to fromJson. Reading is lenient about single fields, which fall
 * back to defaults, but strict about the outer shape. The current time is passed in where it is
 * needed, so nothing here reads a clock.
 */
#include "services/client_log_queue.h"

#include "services/client_log_payload.h"

#include <algorithm>

namespace mv {

namespace {

std::optional<qint64> timeOf(const Json &object, const char *key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    return parseClientLogTime(jsonTextForm(*it));
}

std::optional<qint64> integerOf(const Json &object, const char *key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    bool ok = false;
    const qint64 n = jsonTextForm(*it).trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

int clampedInt(qint64 n) {
    // Clamped before the conversion to int, so a stored 5,000,000,000 becomes 1,000,000,000 and
    // cannot wrap. The ceiling also leaves room for the later attempts + 1.
    return int(std::clamp<qint64>(n, 0, 1'000'000'000));
}

} // namespace

QueuedClientLog QueuedClientLog::scheduleRetry(std::chrono::seconds minimumDelay, qint64 now) const {
    // With no earlier attempts the wait is 30 s, with two it is 120 s, and from five on it stays
    // at 960 s.
    const int n = std::clamp(attempts + 1, 1, 6);
    const std::chrono::seconds backoff(30LL << (n - 1));
    // The requested minimum can only lengthen the wait: 60 s wins over a first back-off of 30 s,
    // but not over a third of 120 s.
    const std::chrono::seconds delay = std::max(backoff, minimumDelay);
    QueuedClientLog next = *this;
    next.nextAttemptAt = now + std::chrono::duration_cast<std::chrono::microseconds>(delay).count();
    next.attempts = attempts + 1;
    return next;
}

Json QueuedClientLog::toJson() const {
    Json out = Json::object();
    out["owner_key"] = ownerKey.toStdString();
    out["anonymous_upload"] = anonymousUpload;
    if (reauthenticationOwnerKey) out["reauthentication_owner_key"] = reauthenticationOwnerKey->toStdString();
    out["fingerprint"] = fingerprint.toStdString();
    out["payload"] = payload;
    out["created_at"] = clientLogTimeText(createdAt).toStdString();
    out["next_attempt_at"] = clientLogTimeText(nextAttemptAt).toStdString();
    out["attempts"] = attempts;
    out["repeat_count"] = repeatCount;
    if (acknowledgedAt) out["acknowledged_at"] = clientLogTimeText(*acknowledgedAt).toStdString();
    return out;
}

std::optional<QueuedClientLog> QueuedClientLog::fromJson(const Json &json) {
    if (!json.is_object()) return std::nullopt;
    QueuedClientLog item;
    const auto text = [&](const char *key) -> std::optional<QString> {
        const auto it = json.find(key);
        if (it == json.end() || it->is_null()) return std::nullopt;
        return jsonTextForm(*it);
    };
    item.ownerKey = text("owner_key").value_or(QString());
    item.reauthenticationOwnerKey = text("reauthentication_owner_key");
    const auto anonymous = json.find("anonymous_upload");
    // The owner fields must be read before this line. A stored true counts only for the anonymous
    // owner with no owner waiting to adopt the item; otherwise the flag is read as false.
    item.anonymousUpload = anonymous != json.end() && anonymous->is_boolean() && anonymous->get<bool>() &&
                           item.ownerKey == kAnonymousOwnerKey && !item.reauthenticationOwnerKey;
    item.fingerprint = text("fingerprint").value_or(QString());
    const auto payload = json.find("payload");
    item.payload = payload != json.end() && payload->is_object() ? *payload : Json::object();
    item.createdAt = timeOf(json, "created_at").value_or(0);
    // Needs createdAt from the line above: an item without a readable retry time is due from its
    // creation.
    item.nextAttemptAt = timeOf(json, "next_attempt_at").value_or(item.createdAt);
    item.attempts = clampedInt(integerOf(json, "attempts").value_or(0));
    item.repeatCount = clampedInt(integerOf(json, "repeat_count").value_or(1));
    item.acknowledgedAt = timeOf(json, "acknowledged_at");
    return item;
}

Json ClientLogQueueDocument::toJson(qint64 now) const {
    Json out = Json::object();
    out["version"] = 7;
    if (lastOwnerKey) out["last_owner_key"] = lastOwnerKey->toStdString();
    // A pause that has already ended is not stored.
    if (anonymousRetryAt && *anonymousRetryAt > now)
        out["anonymous_retry_at"] = clientLogTimeText(*anonymousRetryAt).toStdString();
    Json list = Json::array();
    for (const QueuedClientLog &item : items)
        list.push_back(item.toJson());
    out["items"] = std::move(list);
    return out;
}

std::optional<ClientLogQueueDocument> parseClientLogQueue(const QString &text) {
    const std::string bytes = text.toStdString();
    // A parse error gives a discarded value and no exception. It is neither an array nor an
    // object, so it ends in the last branch.
    const Json json = Json::parse(bytes, nullptr, false);
    ClientLogQueueDocument doc;
    // Points into the parsed JSON, which must stay alive until the loop is done.
    const Json *items = nullptr;
    if (json.is_array()) {
        items = &json;
    } else if (json.is_object()) {
        if (const auto retry = timeOf(json, "anonymous_retry_at")) doc.anonymousRetryAt = retry;
        const auto owner = json.find("last_owner_key");
        if (owner != json.end() && owner->is_string() && !owner->get<std::string>().empty())
            doc.lastOwnerKey = QString::fromStdString(owner->get<std::string>());
        const auto it = json.find("items");
        if (it == json.end() || !it->is_array()) return std::nullopt;
        items = &*it;
    } else {
        return std::nullopt;
    }
    for (const Json &element : *items) {
        try {
            if (auto item = QueuedClientLog::fromJson(element)) doc.items.push_back(std::move(*item));
        } catch (...) {
            // An element that does not decode is skipped.
        }
    }
    return doc;
}

} // namespace mv
