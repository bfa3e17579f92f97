// What the managers and the account session reach the controller through:
// the desktop actions (handed to the managers by the application root) and
// the account-profile sink, installed in its context slot while the
// controller lives.
#include "controller/app_controller.h"

#include "manager/desktop_actions.h"
#include "platform/detached.h"
#include "state/account_services.h"

namespace mv {

/// The desktop actions, each handed to the controller at the moment it is asked.
class AppController::Actions : public DesktopActions {
public:
    explicit Actions(AppController &owner) : m_c(owner) {}

    void updateStart() override { m_c.updateStart(); }
    void changeMode(Mode mode) override { m_c.changeMode(mode); }
    void updateMode() override { m_c.updateMode(); }
    void updateSystemProxy() override { m_c.updateSystemProxy(); }
    void updateTun() override { m_c.updateTun(); }
    void updateSpeedStatistics() override { m_c.updateSpeedStatistics(); }
    void updateAutoLaunch() override { m_c.updateAutoLaunch(); }
    void changeProxy(const QString &groupName, const QString &proxyName) override {
        detach(m_c.changeProxy(groupName, proxyName), QStringLiteral("Proxy change failed"));
    }
    void updateVisible() override { m_c.updateVisible(); }
    void showWindow() override {
        if (m_c.hooks().showWindow) m_c.hooks().showWindow();
    }
    void handleBackOrExit() override {
        detach(m_c.handleBackOrExit(), QStringLiteral("Close request failed"));
    }
    void handleExit() override { detach(m_c.handleExit(), QStringLiteral("Exit failed")); }
    void savePreferencesDebounce() override { m_c.savePreferencesDebounce(); }
    void updateViewSize(const ViewSize &size) override { m_c.updateViewSize(size); }
    void handleChangeProfile() override { m_c.handleChangeProfile(); }
    void updateClashConfigDebounce() override { m_c.updateClashConfigDebounce(); }
    void updateGroupsDebounce() override { m_c.updateGroupsDebounce(); }
    void updateBrightness(Brightness) override { m_c.updateBrightness(); }
    void setDelay(const Delay &delay) override { m_c.setDelay(delay); }
    int explicitProfileUpdateDepth() const override { return m_c.explicitProfileUpdateDepth(); }

private:
    AppController &m_c;
};

/// What the controller fills while attached.
struct AppController::Installed {
    std::shared_ptr<AccountServices> account;
    /// The sink the account services had before; put back at detach.
    AccountProfileSink *previousSink = nullptr;
    GlobalState *state = nullptr;
};

DesktopActions &AppController::desktopActionsHandle() {
    if (!m_actions) m_actions = std::make_shared<Actions>(*this);
    return *m_actions;
}

void AppController::attach(AppContext &) {
    // The account services and the global state are the ones this controller
    // was built with.
    detachFromContext();
    auto installed = std::make_shared<Installed>();
    installed->account = m_services.account;
    if (installed->account) installed->previousSink = std::exchange(installed->account->profileSink, this);
    installed->state = &m_state;
    installed->state->setProfileUpdateInvalidator(guarded([this] { invalidateProfileUpdateRequests(); }));
    m_installed = std::move(installed);
}

void AppController::detachFromContext() {
    if (!m_installed) return;
    if (m_installed->state) m_installed->state->setProfileUpdateInvalidator({});
    if (m_installed->account && m_installed->account->profileSink == this)
        m_installed->account->profileSink = m_installed->previousSink;
    m_installed.reset();
}

} // namespace mv
