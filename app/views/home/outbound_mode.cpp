/*
 * Runs a mode switch as one coroutine over three replaceable callbacks, where `of` supplies the
 * ones that forward to the controller.
 */
#include "views/home/outbound_mode.h"

#include "controller/app_controller.h"
#include "providers/config_cells.h"
#include "providers/runtime_cells.h"
#include "providers/selectors.h"

namespace mv {

OutboundModeActions OutboundModeActions::of(AppController &controller) {
    OutboundModeActions a;
    // The three callbacks hold the controller by reference, so it must outlive the returned
    // actions.
    a.change = [&controller](Mode m) { return controller.changeMode(m); };
    a.push = [&controller] { controller.updateClashConfigDebounce(); };
    a.save = [&controller] { return controller.savePreferences(); };
    return a;
}

QCoro::Task<std::optional<QString>> switchOutboundMode(CellContainer &cells, OutboundModeActions actions,
                                                       Mode mode, std::function<bool()> stillWanted) {
    const Mode previous = cells.read(patchClashConfigProvider).mode;
    const bool accessControl = cells.read(vpnSettingProvider).accessControl.enable;
    // With access control on, choosing the current mode again still runs the change and the save,
    // but the push below is skipped because the mode equals `previous`.
    if (mode == previous && !accessControl) co_return std::nullopt;
    const bool changed = actions.change(mode);
    if (!changed || !stillWanted()) co_return std::nullopt;
    if (cells.read(isStartProvider) && mode != previous) actions.push();
    auto saving = actions.save();
    // The caller may go away during the save, hence the second `stillWanted` check before a notice
    // is returned.
    co_await std::move(saving);
    if (!stillWanted()) co_return std::nullopt;
    co_return mode == Mode::global ? QStringLiteral("已切换全局模式") : QStringLiteral("已切换代理模式");
}

} // namespace mv
