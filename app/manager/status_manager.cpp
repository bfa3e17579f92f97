#include "manager/status_manager.h"

#include "providers/runtime_cells.h"
#include "providers/selectors.h"
#include "state/status_notices.h"

namespace mv {

namespace {
/// Between the header and the card.
constexpr double kCardGap = 8;
} // namespace

StatusManager::StatusManager(StatusNoticeModel &notices, CellContainer &cells)
    : m_notices(&notices), m_cells(cells) {
    const auto changed = [this](const auto *previous, const auto &next) {
        if (!previous || !(*previous == next)) sync();
    };
    m_subscriptions.push_back(cells.listen<bool>(loadingProvider, changed));
    m_subscriptions.push_back(cells.listen<bool>(isMobileViewProvider, changed));
    m_subscriptions.push_back(cells.listen<double>(overlayTopOffsetProvider, changed));
    sync();
}

StatusManager::~StatusManager() {
    m_subscriptions.clear();
}

void StatusManager::sync() {
    if (!m_notices) return;
    m_notices->setLoadingState(m_cells.read(loadingProvider), m_cells.read(isMobileViewProvider));
    // The desktop window has no inset of its own above its content.
    m_notices->setTopOffset(m_cells.read(overlayTopOffsetProvider) + kCardGap);
}

} // namespace mv
