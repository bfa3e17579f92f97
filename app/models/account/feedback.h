#pragma once
// Kinds of feedback, a submission and the backend's answer to it.
#include "common/record.h"

#include <optional>

namespace mv {

struct FeedbackType {
    QString type; ///< the code sent back with a submission
    QString label;
    QString description;

    bool operator==(const FeedbackType &) const = default;
    static constexpr auto kKeyStyle = KeyStyle::Snake;
    static constexpr bool kAllRequired = true;
};
MV_RECORD(FeedbackType, type, label, description)

/// A submission built by the feedback page; only ever written.
struct SubmitFeedbackRequest {
    QString feedbackType;
    QString description;
    QStringList images;
    std::optional<QString> email; ///< trimmed contact address, absent when left blank

    bool operator==(const SubmitFeedbackRequest &) const = default;

    /// "feedback_type", "description", "images", then "email" only when
    /// present and not empty; no null is written.
    Json toJson() const;
};

struct SubmitFeedbackResponse {
    qint64 feedbackId = 0;
    QString submitTime;
    QString message;

    bool operator==(const SubmitFeedbackResponse &) const = default;
    static constexpr auto kKeyStyle = KeyStyle::Snake;
    static constexpr bool kAllRequired = true;
};
MV_RECORD(SubmitFeedbackResponse, feedbackId, submitTime, message)

} // namespace mv
