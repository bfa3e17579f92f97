#pragma once
// Strict readers of request fields shared by the route handlers: a field of
// the wrong JSON kind counts as missing, as the service's validation would.
#include "scenarios.h"

#include <QString>

#include <optional>

namespace mv::fake {

inline std::string ss(const QString &s) {
    return s.toStdString();
}
inline QString qs(const Json &j) {
    return QString::fromStdString(j.get<std::string>());
}

inline std::optional<QString> textField(const Json &body, const char *key) {
    if (!body.is_object() || !body.contains(key) || !body[key].is_string()) return std::nullopt;
    return qs(body[key]);
}

inline std::optional<long long> intField(const Json &body, const char *key) {
    if (!body.is_object() || !body.contains(key)) return std::nullopt;
    const Json &v = body[key];
    if (!v.is_number_integer()) return std::nullopt;
    return v.get<long long>();
}

/// Page numbers from the query ("page", "page_size"), defaulting to 1 and 100.
inline std::pair<long long, long long> pageOf(const QUrlQuery &q) {
    bool ok1 = false, ok2 = false;
    const long long page = q.queryItemValue(QStringLiteral("page")).toLongLong(&ok1);
    const long long size = q.queryItemValue(QStringLiteral("page_size")).toLongLong(&ok2);
    return {ok1 && page > 0 ? page : 1, ok2 && size > 0 ? std::min(size, 1000LL) : 100};
}

/// One page of a list.
inline Json pageSlice(const Json &list, long long page, long long size) {
    Json out = Json::array();
    const long long start = (page - 1) * size;
    for (long long i = start; i < static_cast<long long>(list.size()) && i < start + size; ++i)
        out.push_back(list[i]);
    return out;
}

} // namespace mv::fake
