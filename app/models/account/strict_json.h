#pragma once
// Small checks shared by the account readers that state their own rules.
#include "common/json.h"

#include <QtGlobal>

#include <cstdint>
#include <limits>

namespace mv {

/// A JSON integer (10, not 10.0).
inline bool isJsonInteger(const Json &j) {
    return j.is_number_integer() || j.is_number_unsigned();
}

/// A JSON integer that fits in 64 bits signed and is at least `min`.
inline bool isJsonIntegerAtLeast(const Json &j, qint64 min) {
    if (j.is_number_unsigned()) {
        const auto u = j.get<std::uint64_t>();
        return u <= std::uint64_t(std::numeric_limits<qint64>::max()) &&
               (min <= 0 || u >= std::uint64_t(min));
    }
    if (j.is_number_integer()) return j.get<std::int64_t>() >= min;
    return false;
}

/// The key is absent, null, or passes `test`.
template<class Test> bool absentNullOr(const Json &object, const char *key, Test test) {
    const auto it = object.find(key);
    return it == object.end() || it->is_null() || test(*it);
}

} // namespace mv
