#pragma once
// The view-models of the account tab and of the account and settings pages
// it opens, created together by the application root with what they talk
// to: the navigator, the controller (node loading after a sign-in, the
// outbound mode) and the node check (delay tests), and the services each
// keeps what it needs of. QML reaches them only as typed properties handed
// to the tab navigation.
#include "views/account/account_management_view_model.h"
#include "views/account/account_tab_model.h"
#include "views/account/change_password_view_model.h"
#include "views/account/device_management_view_model.h"
#include "views/account/my_plans_model.h"
#include "views/account/sign_in_model.h"
#include "views/settings/about_view_model.h"
#include "views/settings/app_preferences_view_model.h"
#include "views/settings/language_settings_view_model.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace mv {

class AppController;
class NodeCheck;

class AccountScreens : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application root creates the account screens.")
    Q_PROPERTY(mv::AccountTabModel *tab READ tab CONSTANT)
    Q_PROPERTY(mv::AccountManagementViewModel *accountManagement READ accountManagement CONSTANT)
    Q_PROPERTY(mv::ChangePasswordViewModel *changePassword READ changePassword CONSTANT)
    Q_PROPERTY(mv::DeviceManagementViewModel *devices READ devices CONSTANT)
    Q_PROPERTY(mv::AppPreferencesViewModel *preferences READ preferences CONSTANT)
    Q_PROPERTY(mv::LanguageSettingsViewModel *language READ language CONSTANT)
    Q_PROPERTY(mv::AboutViewModel *about READ about CONSTANT)
    Q_PROPERTY(mv::MyPlansModel *myPlans READ myPlans CONSTANT)
    /// The sign-in sheet's form, shared by the sheets of the account tab and the feedback page.
    Q_PROPERTY(mv::SignInModel *signIn READ signIn CONSTANT)

public:
    /// `nodeCheck` runs the delay tests after a sign-in (none: no tests).
    AccountScreens(const ViewServices &services, Navigator &navigator, AppController &controller,
                   NodeCheck *nodeCheck, QString version, QObject *parent = nullptr);
    ~AccountScreens() override;

    AccountTabModel *tab() { return &m_tab; }
    AccountManagementViewModel *accountManagement() { return &m_accountManagement; }
    ChangePasswordViewModel *changePassword() { return &m_changePassword; }
    DeviceManagementViewModel *devices() { return &m_devices; }
    AppPreferencesViewModel *preferences() { return &m_preferences; }
    LanguageSettingsViewModel *language() { return &m_language; }
    AboutViewModel *about() { return &m_about; }
    MyPlansModel *myPlans() { return &m_myPlans; }
    SignInModel *signIn() { return &m_signIn; }

private:
    AccountTabModel m_tab;
    AccountManagementViewModel m_accountManagement;
    ChangePasswordViewModel m_changePassword;
    DeviceManagementViewModel m_devices;
    AppPreferencesViewModel m_preferences;
    LanguageSettingsViewModel m_language;
    AboutViewModel m_about;
    MyPlansModel m_myPlans;
    SignInModel m_signIn;
};

} // namespace mv
