#pragma once
// Switching the outbound mode between rule and global, as the home tab's
// switch and the preferences page both do it: change the mode, push it to a
// running core, save the preferences, then say which mode is on.
#include "enum/enum.h"
#include "providers/cell_container.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace mv {

class AppController;

/// What a mode switch asks of the controller.
struct OutboundModeActions {
    /// Changes the mode; false when nothing changed.
    std::function<bool(Mode)> change;
    /// Pushes the configuration to the running core (debounced).
    std::function<void()> push;
    /// Saves the preferences.
    std::function<QCoro::Task<>()> save;

    /// The controller's own operations.
    static OutboundModeActions of(AppController &controller);
};

/// Switches to `mode`. Nothing happens when it is the mode already and no
/// per-application access control is on. The configuration is pushed only
/// while connected and when the mode changed. Answers the source text of
/// the notice to show, or nothing when the switch ended early (refused, or
/// `stillWanted` said the caller is gone).
QCoro::Task<std::optional<QString>> switchOutboundMode(CellContainer &cells, OutboundModeActions actions,
                                                       Mode mode, std::function<bool()> stillWanted);

} // namespace mv
