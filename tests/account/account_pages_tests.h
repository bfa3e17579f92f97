#pragma once
#include "support/fake_backend_suite.h"

#include <QObject>

#include <memory>

namespace mv::test {

/// The account tab's entries and the account pages' view-models (account
/// management and cancellation, password, devices) against the fake
/// backend process.
class AccountPagesTest : public FakeBackendSuite {
    Q_OBJECT
private Q_SLOTS:
    void tabEntries_data();
    void tabEntries();
    void loadingAfterGuestSignIn();
    void passwordRules_data();
    void passwordRules();
    void changePasswordThenSignInWithIt();
    void passwordFailuresKeepTheSession();
    void deviceRowTexts_data();
    void deviceRowTexts();
    void tutorialAddress_data();
    void tutorialAddress();
    void devicesListAndSignOut();
    void accountNames_data();
    void accountNames();
    void cancellationSignsOutAndLeavesNothing();
};

/// The settings pages' view-models: preferences, language and about.
class SettingsPagesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void preferencesModeAndDelayTest();
    void languageSwitchAppliesAndIsKept();
    void languageSaveRefused();
    void aboutLinksAndVersionTaps();
};

} // namespace mv::test
