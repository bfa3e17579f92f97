#pragma once
#include "support/fake_backend_suite.h"

#include <QObject>

#include <memory>

namespace mv::test {

/// The account tab and the sign-in sheet in a real window over the fake
/// backend: a person's road from signed out to signed in, by keyboard.
class AccountScreensTest : public FakeBackendSuite {
    Q_OBJECT
private Q_SLOTS:
    void signInThroughTheSheet();
    /// The account and settings pages with the demo account: each state
    /// looked at, dialogs driven by clicks and keys, a language switch
    /// redrawing every text.
    void accountPagesOnScreen();
};

} // namespace mv::test
