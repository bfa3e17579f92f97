#pragma once
// The one JSON type of Marovane: keeps key order, tells 10 from 10.0, holds
// 64-bit integers.
#include <nlohmann/json.hpp>

#include <QString>

namespace mv {

using Json = nlohmann::ordered_json;

inline std::string toStd(const QString &s) {
    return s.toStdString();
}
inline QString fromStd(const std::string &s) {
    return QString::fromStdString(s);
}

/// Name of the JSON kind of a value ("string", "number", …), for error messages.
inline const char *jsonKindName(const Json &j) {
    switch (j.type()) {
    case Json::value_t::null:
        return "null";
    case Json::value_t::object:
        return "object";
    case Json::value_t::array:
        return "array";
    case Json::value_t::string:
        return "string";
    case Json::value_t::boolean:
        return "boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
        return "integer";
    case Json::value_t::number_float:
        return "real";
    case Json::value_t::binary:
        return "binary";
    case Json::value_t::discarded:
        return "discarded";
    }
    return "unknown";
}

} // namespace mv
