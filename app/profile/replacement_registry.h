#pragma once
// The crash-safe file replacements open in this process (one at a time per
// path) and the step hook that observes them. One instance, built by the
// application context; a program without a context installs its own.
#include "common/service_slot.h"
#include "profile/file_replacement.h"

#include <QString>

#include <set>

namespace mv {

class ReplacementRegistry {
public:
    void setStepHook(ReplacementStepHook hook) { m_hook = std::move(hook); }
    void reachStep(ReplacementStep step, const QString &target) const {
        if (m_hook) m_hook(step, target);
    }
    bool isOpen(const QString &target) const { return m_open.count(target) > 0; }
    /// False when a replacement of the path is open already.
    bool open(const QString &target) { return m_open.insert(target).second; }
    void close(const QString &target) { m_open.erase(target); }

private:
    std::set<QString> m_open;
    ReplacementStepHook m_hook;
};
/// The registry in force; throws StateError when there is none.
ReplacementRegistry &replacementRegistry();
MV_SERVICE_SLOT(ReplacementRegistry);

} // namespace mv
