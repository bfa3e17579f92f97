/*
 * Pairs an optional payload with a success or error mark and a message, and can print itself with
 * the payload's type name. The two factories build consistent values; the name is chosen at
 * compile time from the payload type.
 */
#pragma once
// A success carrying data, or an error carrying a message: what core and
// network routines hand back instead of throwing.
#include "common/record.h"
#include "enum/enum.h"

#include <optional>

namespace mv {

namespace result_detail {
// The null pointer passed to mvRecordName only selects the overload for T, so that function must
// not read through it.
template<class T> QString payloadTypeName() {
    // The order matters: bool is itself an integral type and would print as "int" if it were
    // tested after the integral branch.
    if constexpr (std::is_same_v<T, Json>)
        return QStringLiteral("dynamic");
    else if constexpr (std::is_same_v<T, QString>)
        return QStringLiteral("String");
    else if constexpr (std::is_same_v<T, bool>)
        return QStringLiteral("bool");
    else if constexpr (std::is_integral_v<T>)
        return QStringLiteral("int");
    else if constexpr (std::is_floating_point_v<T>)
        return QStringLiteral("double");
    else if constexpr (Record<T>)
        return QString::fromLatin1(mvRecordName(static_cast<const T *>(nullptr)).data());
    else
        return QStringLiteral("Object");
}
} // namespace result_detail

template<class T> struct Result {
    std::optional<T> data;
    ResultType type = ResultType::success;
    QString message;

    // A success made here holds a value and an empty message; an error holds a message and no
    // data.
    static Result success(T value) { return Result{std::move(value), ResultType::success, QString()}; }
    static Result error(QString message) {
        return Result{std::nullopt, ResultType::error, std::move(message)};
    }

    // Looks at the type alone. A default-constructed Result also counts as a success but has no
    // data, so test `data` before reading it.
    bool isSuccess() const { return type == ResultType::success; }
    bool isError() const { return type == ResultType::error; }

    bool operator==(const Result &) const = default;

    /// "Result<T>(data: …, type: ResultType.success, message: …)".
    QString text() const {
        return QStringLiteral("Result<") + result_detail::payloadTypeName<T>() + QStringLiteral(">(data: ") +
               toText(data) + QStringLiteral(", type: ") + enumText(type) + QStringLiteral(", message: ") +
               message + u')';
    }
};

} // namespace mv
