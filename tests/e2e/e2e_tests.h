#pragma once
#include <QObject>

namespace mv::test {

/// The real client against a fake-backend process (with its upstream
/// proxies) and the stand-in core, driven through its window.
class EndToEndTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    /// Fresh start, sign in through the sheet, the subscription becomes the
    /// active profile, connect, traffic through the mixed port, disconnect,
    /// sign out leaving no account data behind.
    void signInConnectTrafficSignOut();
    /// A second tap while the first is preparing is ignored; direct mode connects.
    void doubleTapAndDirectMode();
    /// Wrong password, a 503 answer, a session that expires while open and a
    /// backend that went away: the texts the user sees, nothing typed or
    /// cached lost.
    void signInAndAccountFailures();
};

} // namespace mv::test
