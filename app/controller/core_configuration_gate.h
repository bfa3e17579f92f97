#pragma once
// Who a piece of controller work runs for: the holding of the core-configuration
// gate it runs inside, and the node selection whose bypass it carries. Both are
// handles on one holding each; a holding ends when the gate (or the selection)
// is released, and a handle on an ended holding admits nothing. So work that a
// holder started and did not wait for cannot pass the gate once a later holder
// has it.
#include <memory>

namespace mv {

/// One holding of the gate, or one running node selection.
struct GateHolding {
    bool active = true;
};

/// Passed to every gated operation; empty for a caller outside the gate.
struct GateOwner {
    /// The gate holding this work runs inside.
    std::shared_ptr<GateHolding> gate;
    /// The node selection whose bypass this work runs in.
    std::shared_ptr<GateHolding> selection;

    static bool live(const std::shared_ptr<GateHolding> &h) { return h && h->active; }
};

} // namespace mv
