/*
 * Runs a plan's group switches one awaited step at a time, each starting only after the one before
 * has answered. Both plan functions go through trySwitch, which folds error texts and exceptions
 * into a bool. Going back relies on the previousProxyName stored in each step, not on asking the
 * core.
 */
#include "core/proxy_switch.h"

#include "common/common_print.h"
#include "core/core_controller.h"

namespace mv {

namespace {

/// One switch; a thrown error counts as a failed switch and is logged.
QCoro::Task<bool> trySwitch(const ProxySwitch &switchTo, QString group, QString member) {
    try {
        // Creating the task is inside the try as well, since a switch can throw before it returns
        // one.
        auto task = switchTo(std::move(group), std::move(member));
        const QString answer = co_await std::move(task);
        co_return answer.isEmpty();
    } catch (...) {
        commonPrint().logError(QStringLiteral("Core proxy switch exception"), std::current_exception());
    }
    co_return false;
}

} // namespace

ProxySwitch coreProxySwitch(CoreController &controller) {
    // Without a co_await this lambda is a plain function, so no coroutine frame depends on its
    // captures.
    return [&controller](QString group, QString member) -> QCoro::Task<QString> {
        return controller.changeProxy(ChangeProxyParams{std::move(group), std::move(member)});
    };
}

// Plan and switch are taken by value to live in this frame across suspensions; trySwitch only
// borrows the switch.
QCoro::Task<ProxySelectionExecutionResult> executeProxySelectionPlan(ProxySelectionPlan plan,
                                                                     ProxySwitch switchTo) {
    for (std::size_t i = 0; i < plan.steps.size(); ++i) {
        const ProxySelectionStep step = plan.steps[i];
        const bool switched = co_await trySwitch(switchTo, step.groupName, step.proxyName);
        if (switched) continue;
        // Undo the failed step and every one before it, latest first.
        bool rolledBack = true;
        // The decrement comes before the body: a failure at i = 2 visits 2, 1, 0, and one at i = 0
        // visits just 0.
        for (std::size_t j = i + 1; j-- > 0;) {
            const ProxySelectionStep undo = plan.steps[j];
            const bool undone = co_await trySwitch(switchTo, undo.groupName, undo.previousProxyName);
            rolledBack = undone && rolledBack;
        }
        co_return ProxySelectionExecutionResult{false, rolledBack};
    }
    co_return ProxySelectionExecutionResult{true, true};
}

QCoro::Task<bool> rollbackProxySelectionPlan(ProxySelectionPlan plan, ProxySwitch switchTo) {
    bool ok = true;
    for (auto it = plan.steps.rbegin(); it != plan.steps.rend(); ++it) {
        const ProxySelectionStep step = *it;
        const bool undone = co_await trySwitch(switchTo, step.groupName, step.previousProxyName);
        ok = undone && ok;
    }
    co_return ok;
}

} // namespace mv
