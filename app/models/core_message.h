#pragma once
// Messages on the core socket: one JSON object per line. A request names an
// operation and carries a call id; a reply carries the id of its request; a
// line whose id is the empty string is an event pushed by the core.
#include "common/record.h"
#include "enum/enum.h"
#include "models/result.h"

#include <optional>

namespace mv {

/// A request to the core. Written with the keys "method", "data", "id" in
/// this order.
struct Action {
    ActionMethod method = ActionMethod::message;
    /// Null, a boolean, a plain text, or a parameter record as one JSON text
    /// (see paramsData).
    Json data;
    QString id;

    bool operator==(const Action &) const = default;
    static constexpr std::string_view kRequired[] = {"method", "id"};

    /// The request as one line of JSON text, without the line feed.
    std::string toLine() const { return toJson(*this).dump(); }
};
MV_RECORD(Action, method, data, id)

/// A parameter record travels as the text of its JSON inside "data", never
/// as a nested object.
template<Record P> Json paramsData(const P &params) {
    return Json(toJson(params).dump());
}

/// A reply or an event from the core. Decoding is strict: "method" must be
/// one of the operation names, "id" a text or null, "code" 0, -1 or absent.
struct ActionResult {
    ActionMethod method = ActionMethod::message;
    Json data;
    /// The empty text marks an event; null matches no call.
    std::optional<QString> id;
    ResultType code = ResultType::success;

    bool operator==(const ActionResult &) const = default;
    static constexpr std::string_view kRequired[] = {"method"};

    bool isEvent() const { return id && id->isEmpty(); }
    bool isSuccess() const { return code == ResultType::success; }

    /// A success carries `data` unchanged; an error carries the text of
    /// `data` as its message ("null" when there is none).
    Result<Json> toResult() const;
};
MV_RECORD(ActionResult, method, data, id, code)

/// The text of a reply's data as an error message: a JSON text as it
/// stands, anything else as its JSON ("null", "{\"a\":1}").
QString dataMessage(const Json &data);

/// What an event line carries in its "data".
struct CoreEvent {
    CoreEventType type = CoreEventType::log;
    /// A log line, a delay, a connection, a provider name or a crash text,
    /// depending on the type.
    Json data;

    bool operator==(const CoreEvent &) const = default;
    static constexpr std::string_view kRequired[] = {"type"};
};
MV_RECORD(CoreEvent, type, data)

} // namespace mv
