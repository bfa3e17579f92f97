#pragma once
// The pages that open over the tab navigation, by name. A screen asks for one
// through the Navigator; the tab navigation maps each route to its page
// component. A new page appends its route at the end of the list.
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace mv::PageRoutes {
Q_NAMESPACE
QML_NAMED_ELEMENT(PageRoute)

// The int underneath is fixed: a route arrives from QML as a plain number,
// and one that no page answers to (told as an unbuilt page) is still a value
// of the type.
enum Route : int {
    None,
    NodeSelection,
    VipPlans,
    MyPlans,
    AccountManagement,
    ChangePassword,
    DeviceManagement,
    AppPreferences,
    LanguageSettings,
    About,
    /// The invite centre; `InviteCentreWithShare` opens its share dialog at once.
    InviteCentre,
    InviteCentreWithShare,
    FillInviteCode,
    Feedback,
    PointsCentre,
};
Q_ENUM_NS(Route)

} // namespace mv::PageRoutes
