#pragma once
// Announcements and the answer to marking one read. The readers are
// tolerant: a missing or null key takes its default.
#include "common/record.h"

#include <optional>

namespace mv {

struct AnnouncementItem {
    QString title; ///< empty: shown as the generic title
    QString content;
    qint64 version = 0; ///< versions below 1 are ignored by the read-state store
    QString updatedAt;

    bool operator==(const AnnouncementItem &) const = default;
    static constexpr auto kKeyStyle = KeyStyle::Snake;
};
MV_RECORD(AnnouncementItem, title, content, version, updatedAt)

struct CurrentAnnouncementResult {
    bool hasAnnouncement = false;
    std::optional<AnnouncementItem> announcement; ///< absent unless the value is a JSON object

    bool operator==(const CurrentAnnouncementResult &) const = default;
    static constexpr auto kKeyStyle = KeyStyle::Snake;
};
MV_RECORD(CurrentAnnouncementResult, hasAnnouncement, announcement)

template<> struct FieldCodec<&CurrentAnnouncementResult::announcement> {
    static Json encode(const std::optional<AnnouncementItem> &a) { return toJson(a); }
    /// Anything but an object gives no announcement, without failing.
    static std::optional<AnnouncementItem> decode(const Json &j, const std::string &path) {
        if (!j.is_object()) return std::nullopt;
        AnnouncementItem item;
        decodeRecord(j, item, path);
        return item;
    }
};

struct AnnouncementReadResult {
    bool read = false;
    qint64 version = 0;

    bool operator==(const AnnouncementReadResult &) const = default;
    static constexpr auto kKeyStyle = KeyStyle::Snake;
};
MV_RECORD(AnnouncementReadResult, read, version)

} // namespace mv
