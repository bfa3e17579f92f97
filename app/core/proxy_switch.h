#pragma once
// Carrying a node selection plan out in the core: the plan's switch steps
// in order, and on a failure the steps done so far switched back, latest
// first. A switch is a coroutine over the core's changeProxy call.
#include "core/proxy_selection.h"

#include <qcoro/qcorotask.h>

#include <functional>

namespace mv {

class CoreController;

struct ProxySelectionExecutionResult {
    bool succeeded = false;
    /// Every rollback switch succeeded; true when none was needed.
    bool rollbackSucceeded = true;
    bool operator==(const ProxySelectionExecutionResult &) const = default;
};

/// Switches `member` on in `group`: "" for success; any other text, or a
/// thrown error, is a failure.
using ProxySwitch = std::function<QCoro::Task<QString>(QString group, QString member)>;

/// The switch that asks the core through `controller.changeProxy`. The
/// controller must outlive every task the switch starts.
ProxySwitch coreProxySwitch(CoreController &controller);

/// Switches the steps in order. When one fails, the failed step and every
/// one before it are switched back, the failed one first; the result tells
/// whether every one of those switches succeeded.
QCoro::Task<ProxySelectionExecutionResult> executeProxySelectionPlan(ProxySelectionPlan plan,
                                                                     ProxySwitch switchTo);
/// Switches every step back to its previous member, last step first. A
/// failed switch does not stop the others; true only when all succeeded.
QCoro::Task<bool> rollbackProxySelectionPlan(ProxySelectionPlan plan, ProxySwitch switchTo);

} // namespace mv
