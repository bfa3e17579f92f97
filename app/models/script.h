#pragma once
// A user script ("scripts" of the stored configuration), run on the core
// configuration of a profile whose overwrite names it.
#include "common/record.h"

#include <optional>
#include <vector>

namespace mv {

struct Script {
    QString id;
    QString label;
    QString content;
    bool operator==(const Script &) const = default;
    static constexpr bool kAllRequired = true;
};
MV_RECORD(Script, id, label, content)

/// The first script with `id`; nullptr when `id` is none or no script has it.
const Script *getScript(const std::vector<Script> &scripts, const std::optional<QString> &id);

} // namespace mv
