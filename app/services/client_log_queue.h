#pragma once
// One queued error report and the stored form of the whole queue. A queued
// report is an immutable value: every change makes a new item in the same
// place. The queue keeps owner keys (hashes), never tokens.
#include "common/json.h"

#include <QString>

#include <chrono>
#include <optional>
#include <vector>

namespace mv {

struct ClientLogDeviceInfo;

struct QueuedClientLog {
    QString ownerKey;
    /// Sent on the anonymous route, without a token.
    bool anonymousUpload = false;
    /// For an "anonymous" item that is not an anonymous upload: the owner who may adopt it.
    std::optional<QString> reauthenticationOwnerKey;
    QString fingerprint;
    Json payload = Json::object();
    /// Microseconds since the epoch, UTC.
    qint64 createdAt = 0;
    qint64 nextAttemptAt = 0;
    int attempts = 0;
    int repeatCount = 1;
    std::optional<qint64> acknowledgedAt;
    bool operator==(const QueuedClientLog &) const = default;

    /// Back-off 30 s × 2^(n−1) for the n-th failure (n held to 1…6), or
    /// `minimumDelay` when that is longer; one more attempt.
    QueuedClientLog scheduleRetry(std::chrono::seconds minimumDelay, qint64 now) const;
    Json toJson() const;
    /// The stored item read leniently (see the .cpp); none when it is not an object.
    static std::optional<QueuedClientLog> fromJson(const Json &json);
};

/// The stored queue document.
struct ClientLogQueueDocument {
    std::vector<QueuedClientLog> items;
    std::optional<QString> lastOwnerKey;
    std::optional<qint64> anonymousRetryAt;

    /// {"version": 7, "last_owner_key"?, "anonymous_retry_at"? (only when after `now`), "items"}.
    Json toJson(qint64 now) const;
};

/// Reads a stored queue text: a document object or a bare array of items.
/// Items that are not objects or do not decode are skipped. None when the
/// text is not JSON, or neither an array nor an object with an "items" array.
std::optional<ClientLogQueueDocument> parseClientLogQueue(const QString &text);

} // namespace mv
