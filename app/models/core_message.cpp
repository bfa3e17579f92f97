/*
 * Turns core replies into results; a JSON string becomes the error message without quotes, other
 * data as dumped JSON.
 */
#include "models/core_message.h"

namespace mv {

QString dataMessage(const Json &data) {
    if (data.is_string()) return QString::fromStdString(data.get<std::string>());
    return QString::fromStdString(data.dump());
}

Result<Json> ActionResult::toResult() const {
    if (code == ResultType::success) return Result<Json>::success(data);
    return Result<Json>::error(dataMessage(data));
}

} // namespace mv
