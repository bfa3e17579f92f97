/*
 * Drives the client's window by object names to sign in and connect, and reports success as a
 * bool. Both walks open their tab, act, then poll with a time limit until the window or the state
 * shows the result, because clicks take effect later. Signing in is judged by the global user cell
 * and the sheet's closing, connecting by the status property of the connection object. signInDemo
 * leaves the account tab open, so connectClient opens its own.
 */
#include "client_walk.h"

#include "providers/account_cells.h"
#include "providers/cell_container.h"
#include "state/global_user.h"
#include "support/fake_backend_process.h"

#include <QQuickItem>
#include <QQuickWindow>

#include <cstdio>

namespace mv::bench {

namespace {

constexpr int kConnected = 2;

// A guest session may count as logged in, so it is ruled out separately.
bool signedIn() {
    const GlobalUserState s = cellContainer().read(globalUserProvider);
    return s.isLoggedIn && !s.isGuest;
}

// Climbs from the focused item through its parents, so the name may belong to a wrapper around the
// actual input; without a focused item the answer is false.
bool focusWithin(test::E2eClient &client, const QString &name) {
    for (QQuickItem *item = client.window().activeFocusItem(); item; item = item->parentItem())
        if (item->objectName() == name) return true;
    return false;
}

} // namespace

int connectionStatus(test::E2eClient &client) {
    QObject *flow = client.connection();
    return flow ? flow->property("status").toInt() : -1;
}

bool signInDemo(test::E2eClient &client) {
    if (!client.openTab(1)) return false;
    if (!client.until([&] {
            return client.shows(QStringLiteral("accountSignIn")) ||
                   client.shows(QStringLiteral("accountSignOut"));
        })) {
        std::fprintf(stderr, "no sign-in button\n");
        return false;
    }
    if (signedIn()) return true;
    // A guest session is signed out first, through the confirmation.
    for (int attempt = 0; attempt < 5 && !client.shows(QStringLiteral("accountSignIn")); ++attempt) {
        // One round makes one click: the first asks to sign out, a later one accepts the
        // confirmation once it shows. The loop's condition rechecks the outcome, so a wait that
        // runs out is no failure.
        if (client.shows(QStringLiteral("confirmSignOutAccept")))
            client.click(QStringLiteral("confirmSignOutAccept"));
        else
            client.click(QStringLiteral("accountSignOut"));
        client.until([&] { return client.shows(QStringLiteral("accountSignIn")); }, 3000);
    }
    // Until the confirmation has faded out: its overlay takes the clicks meanwhile.
    client.until([&] { return !client.shows(QStringLiteral("confirmSignOutAccept")); }, 3000);
    if (!client.click(QStringLiteral("accountSignIn"))) return false;
    // The typing below names no target, so the account field must hold the focus first; Tab then
    // moves on to the password.
    if (!client.until([&] {
            return client.shows(QStringLiteral("signInSheetBody")) &&
                   focusWithin(client, QStringLiteral("signInAccount"));
        })) {
        std::fprintf(stderr, "the sign-in sheet did not take the focus\n");
        return false;
    }
    client.type(test::FakeBackendProcess::demoAccount());
    client.key(Qt::Key_Tab);
    client.type(test::FakeBackendProcess::demoPassword());
    client.key(Qt::Key_Return);
    return client.until([&] { return signedIn() && !client.shows(QStringLiteral("signInSheetBody")); },
                        30000);
}

bool connectClient(test::E2eClient &client) {
    if (!client.openTab(0)) return false;
    for (int attempt = 0; attempt < 3; ++attempt) {
        const bool ready = client.until(
            [&] {
                QObject *flow = client.connection();
                return flow && flow->property("ready").toBool() && !flow->property("preparing").toBool();
            },
            40000);
        // Only a connection that fails to come up within 30 s is tried again; one that never gets
        // ready, or a failed click, ends the walk at once.
        if (!ready || !client.click(QStringLiteral("connectButton"))) return false;
        if (client.until([&] { return connectionStatus(client) == kConnected; }, 30000)) return true;
    }
    return false;
}

} // namespace mv::bench
