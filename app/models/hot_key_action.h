#pragma once
// A global hotkey binding ("hotKeyActions" of the stored configuration).
#include "common/record.h"
#include "enum/enum.h"

#include <optional>
#include <set>

namespace mv {

struct HotKeyAction {
    HotAction action = HotAction::start;
    /// USB HID usage code of the physical key.
    std::optional<qint64> key;
    std::set<KeyboardModifier> modifiers;
    bool operator==(const HotKeyAction &) const = default;
    static constexpr std::string_view kRequired[] = {"action"};

    /// Registered system-wide only with a key and at least one modifier.
    bool isRegistrable() const { return key.has_value() && !modifiers.empty(); }
};
MV_RECORD(HotKeyAction, action, key, modifiers)

} // namespace mv
