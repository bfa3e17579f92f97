#pragma once
// A controller of its own per test: an application context whose core is the
// real TessaraCore (its misbehaviour chosen through the environment it
// inherits), with the context's global state, the account the controller
// sees, and the lines the core received.
#include "controller/app_controller.h"
#include "manager/core_manager.h"
#include "manager/desktop_actions.h"
#include "support/test_context.h"

#include <QDateTime>
#include <QTemporaryDir>

#include <memory>

namespace mv::test {

/// The managers' actions in the rig: each call goes to the controller the rig
/// holds at that moment (it may be rebuilt), as the application root does.
class ControllerRelay final : public DesktopActions {
public:
    explicit ControllerRelay(const std::unique_ptr<AppController> &controller) : m_controller(controller) {}

    void updateStart() override {
        run([](DesktopActions &a) { a.updateStart(); });
    }
    void changeMode(Mode mode) override {
        run([mode](DesktopActions &a) { a.changeMode(mode); });
    }
    void updateMode() override {
        run([](DesktopActions &a) { a.updateMode(); });
    }
    void updateSystemProxy() override {
        run([](DesktopActions &a) { a.updateSystemProxy(); });
    }
    void updateTun() override {
        run([](DesktopActions &a) { a.updateTun(); });
    }
    void updateSpeedStatistics() override {
        run([](DesktopActions &a) { a.updateSpeedStatistics(); });
    }
    void updateAutoLaunch() override {
        run([](DesktopActions &a) { a.updateAutoLaunch(); });
    }
    void changeProxy(const QString &group, const QString &proxy) override {
        run([&](DesktopActions &a) { a.changeProxy(group, proxy); });
    }
    void updateVisible() override {
        run([](DesktopActions &a) { a.updateVisible(); });
    }
    void showWindow() override {
        run([](DesktopActions &a) { a.showWindow(); });
    }
    void handleBackOrExit() override {
        run([](DesktopActions &a) { a.handleBackOrExit(); });
    }
    void handleExit() override {
        run([](DesktopActions &a) { a.handleExit(); });
    }
    void savePreferencesDebounce() override {
        run([](DesktopActions &a) { a.savePreferencesDebounce(); });
    }
    void updateViewSize(const ViewSize &size) override {
        run([&](DesktopActions &a) { a.updateViewSize(size); });
    }
    void handleChangeProfile() override {
        run([](DesktopActions &a) { a.handleChangeProfile(); });
    }
    void updateClashConfigDebounce() override {
        run([](DesktopActions &a) { a.updateClashConfigDebounce(); });
    }
    void updateGroupsDebounce() override {
        run([](DesktopActions &a) { a.updateGroupsDebounce(); });
    }
    void updateBrightness(Brightness b) override {
        run([b](DesktopActions &a) { a.updateBrightness(b); });
    }
    void setDelay(const Delay &delay) override {
        run([&](DesktopActions &a) { a.setDelay(delay); });
    }
    int explicitProfileUpdateDepth() const override {
        return m_controller ? m_controller->desktopActionsHandle().explicitProfileUpdateDepth() : 0;
    }

private:
    template<class F> void run(F &&call) {
        if (m_controller) call(m_controller->desktopActionsHandle());
    }
    const std::unique_ptr<AppController> &m_controller;
};

class ControllerRig {
public:
    /// `faults`: the stand-in's fault plan (an object), or null for none.
    /// `withCoreManager`: the core manager listens to the core's events
    /// before the controller does, as in the program. `corePath`: another
    /// core program than the stand-in.
    explicit ControllerRig(const Json &faults = nullptr, bool withCoreManager = false,
                           const QString &corePath = {});
    ~ControllerRig();

    /// A signed-in account with a plan and traffic left.
    static GlobalUserState validAccount();

    /// Builds the controller anew over `services` (the rig's hooks).
    void buildController(const ControllerServices &services);

    /// Writes a profile of one upstream node and one group, makes it the
    /// current one, direct mode, on a free mixed port. Call before any cell is read.
    void useProfile();
    /// Connects the core and initialises it (the start-up steps 5 and 6).
    bool startCore();

    /// Returns once the core has answered everything sent so far (a real
    /// round trip, no fixed wait): then the transcript holds every request.
    void syncWithCore();

    /// A received request: when and which method (with its raw line).
    struct Received {
        QDateTime at;
        QString method;
        QString line;
    };
    QList<Received> received() const;
    QStringList methods() const;
    int count(const QString &method) const;

    /// A free loopback port.
    static int freePort();

    QTemporaryDir scratch;
    QString transcript;
    std::unique_ptr<TestContext> context;
    /// The context's global state.
    GlobalState *state = nullptr;
    std::unique_ptr<AppController> controller;
    ControllerRelay actions{controller};
    std::unique_ptr<CoreManager> coreManager;
    std::optional<GlobalUserState> user = validAccount();
    int exits = 0;
    int forcedExits = 0;
    int mixedPort = 0;
};

} // namespace mv::test
