#pragma once
// An element of the behaviour reporter's queue. The client builds none, so
// the queue stays empty; the shape is kept small and open.
#include "common/record.h"

namespace mv {

struct BehaviorEvent {
    QString name;
    QString occurredAt; ///< ISO-8601 UTC text
    Json properties = Json::object();

    bool operator==(const BehaviorEvent &) const = default;
    static constexpr auto kKeyStyle = KeyStyle::Snake;
};
MV_RECORD(BehaviorEvent, name, occurredAt, properties)

} // namespace mv
