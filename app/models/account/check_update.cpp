/*
 * Turns the JSON update notes into lines of text: a string stays as it is, 5 becomes "5", and a
 * non-array throws.
 */
#include "models/account/check_update.h"

namespace mv {

QStringList FieldCodec<&CheckUpdateResponse::desc>::decode(const Json &j, const std::string &path) {
    if (!j.is_array()) throw DecodeError(path + ": expected array, got " + j.type_name());
    QStringList lines;
    for (const Json &line : j)
        lines << QString::fromStdString(line.is_string() ? line.get<std::string>() : line.dump());
    return lines;
}

} // namespace mv
