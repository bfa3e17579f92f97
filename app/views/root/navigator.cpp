/*
 * Turns page requests into signals and keeps no page stack of its own; a request for
 * PageRoutes::None is dropped without a signal.
 */
#include "views/root/navigator.h"

namespace mv {

void Navigator::open(PageRoutes::Route route, bool replaceTop) {
    if (route == PageRoutes::None) return;
    Q_EMIT openRequested(route, replaceTop);
}

void Navigator::close() {
    Q_EMIT closeRequested();
}

void Navigator::popToTabs() {
    Q_EMIT popToTabsRequested();
}

void Navigator::reportUnbuilt(PageRoutes::Route) {
    Q_EMIT unbuiltPageNotice(QStringLiteral("该页面即将上线"));
}

} // namespace mv
