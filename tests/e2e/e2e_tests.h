#pragma once
#include <QObject>

namespace mv::test {

/// The real client against a fake-backend process (with its upstream
/// proxies) and the stand-in core, driven through its window.
class EndToEndTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    /// A failed scenario prints the client's log it held back.
    void cleanup();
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
    /// Home cart, plans page, a method, the checkout handed to the browser,
    /// then the order paid, failed or left open on the fake: the status
    /// dialog, one outcome, and for a paid order the account's new figures.
    void buyFromHomeCart_data();
    void buyFromHomeCart();
    /// An account without VIP taps a node of a paid group: the plans page,
    /// the purchase, and once paid the group's nodes are tested again.
    void paidGroupRetestedAfterPurchase();
    /// A termination signal while connected, with a desktop whose settings
    /// are slow past the exit sequence's limit: when the program ends, the
    /// desktop's proxy mode is what it was before the connection.
    void quitWhileConnectedGivesTheDesktopItsProxyBack();
    /// A start against a healthy backend and core reports no error and
    /// fetches each ad picture once.
    void healthyStartReportsNothing();
    /// Every entry of the account tab, signed out and signed in, leads to
    /// its page (or says the page is coming, or asks for a sign-in); feedback
    /// tapped twice goes out once; an invitation code the service issued is
    /// accepted once and refused the second time; a reward claimed; the
    /// language switched on its page redraws the screens and is kept.
    void accountTabEntries();
    /// A password changed, then a sign-in with the new one; a device listed
    /// and signed out; the account cancelled: signed out, nothing of the
    /// account left in the preferences or the credential store.
    void passwordDevicesAndCancellation();
    /// Points: a plan the balance cannot cover cannot be confirmed; an
    /// exchange the backend refuses keeps the balance; an accepted one takes
    /// the points and adds the plan. Traffic: an exchange answered 502 is not
    /// sent again by itself and waits as pending; the retry sends the same
    /// request once more and books it once.
    void pointsAndTrafficExchange();
};

} // namespace mv::test
