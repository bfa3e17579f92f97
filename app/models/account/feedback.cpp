/*
 * Turns a feedback submission into a JSON object, key by key.
 */
#include "models/account/feedback.h"

namespace mv {

Json SubmitFeedbackRequest::toJson() const {
    Json j = Json::object();
    j["feedback_type"] = feedbackType.toStdString();
    j["description"] = description.toStdString();
    // The mv:: prefix is needed: plain toJson would find this member, which takes no argument.
    j["images"] = mv::toJson(images);
    if (email && !email->isEmpty()) j["email"] = email->toStdString();
    return j;
}

} // namespace mv
