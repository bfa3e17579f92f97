/*
 * Builds the models that need no controller at construction, as its own children, and takes the
 * remaining screens later through setScreens.
 */
#include "views/root/root_view_model.h"

#include "views/root/view_services.h"

namespace mv {

RootViewModel::RootViewModel(const ViewServices &services, StatusNoticeModel *notices,
                             DialogRequests *dialogs, QObject *parent)
    : QObject(parent), m_notices(notices), m_dialogs(dialogs),
      m_inviteCentre(new InviteCentreModel(services, this)),
      m_fillInviteCode(new FillInviteCodeModel(services, this)), m_feedback(new FeedbackModel(this)),
      m_pointsCentre(new PointsCentreModel(services, &m_navigator, this)) {}

void RootViewModel::setScreens(Screens screens) {
    // Compares the four pointers; the new set is stored before the signal, so bindings re-read
    // current values.
    if (screens == m_screens) return;
    m_screens = screens;
    Q_EMIT screensChanged();
}

} // namespace mv
