/*
 * Finds a script by linear scan; the returned pointer aims into the caller's vector.
 */
#include "models/script.h"

namespace mv {

const Script *getScript(const std::vector<Script> &scripts, const std::optional<QString> &id) {
    if (!id) return nullptr;
    for (const Script &s : scripts)
        if (s.id == *id) return &s;
    return nullptr;
}

} // namespace mv
