/*
 * Builds the account and settings view-models as members and connects them to the navigator, the
 * controller and the node check. The tab gets two callbacks for loading nodes: one prepares the
 * profile and configuration, the other runs the delay tests.
 */
#include "views/account/account_screens.h"

#include "controller/app_controller.h"
#include "views/home/node_check.h"

#include <QPointer>

namespace mv {

AccountScreens::AccountScreens(const ViewServices &services, Navigator &navigator, AppController &controller,
                               NodeCheck *nodeCheck, QString version, QObject *parent)
    : QObject(parent), m_tab(services), m_accountManagement(services), m_changePassword(services),
      m_devices(services), m_preferences(services, OutboundModeActions::of(controller)), m_language(services),
      m_about(services, std::move(version)), m_myPlans(services), m_signIn(services) {
    m_tab.setNavigator(&navigator);
    m_tab.setAccountManagement(&m_accountManagement);
    QPointer<NodeCheck> check(nodeCheck);
    m_tab.setNodeLoading(
        {[&controller]() -> QCoro::Task<> {
             auto ensuring = controller.ensureDefaultProfile();
             co_await std::move(ensuring);
             auto setting = controller.setupClashConfig();
             co_await std::move(setting);
         },
         [check](std::vector<Proxy> proxies, std::optional<QString> url) -> QCoro::Task<bool> {
             // A node check that is absent or already destroyed answers false without testing.
             if (!check) co_return false;
             auto testing = check->delayTest(std::move(proxies), std::move(url));
             const bool done = co_await std::move(testing);
             co_return done;
         }});
    // The tab received its navigator above; `m_myPlans` and `m_signIn` are given none here.
    for (AccountPageModel *page : std::initializer_list<AccountPageModel *>{
             &m_accountManagement, &m_changePassword, &m_devices, &m_preferences, &m_language, &m_about})
        page->setNavigator(&navigator);
}

AccountScreens::~AccountScreens() = default;

} // namespace mv
