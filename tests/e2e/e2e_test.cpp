#include "client_log.h"
#include "e2e_client.h"
#include "e2e_tests.h"

#include "common/app_path.h"
#include "core/core_controller.h"
#include "l10n/app_text.h"
#include "manager/gio_settings.h"
#include "platform/credential_store.h"
#include "platform/preferences.h"
#include "platform/stored_auth_session.h"
#include "platform/system.h"
#include "platform/url_opener.h"
#include "providers/cell_container.h"
#include "providers/runtime_cells.h"
#include "services/app_lifecycle_observer.h"
#include "services/payment_manager.h"
#include "state/account_data.h"
#include "state/global_state.h"
#include "state/global_user.h"
#include "support/await.h"
#include "support/blob_origin.h"
#include "support/diagnostic_sink.h"
#include "support/launch.h"
#include "support/recording_url_opener.h"
#include "views/nodes/node_selection_view_model.h"
#include "views/root/app_root.h"
#include "views/root/navigator.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <functional>
#include <map>
#include <memory>
#include <unistd.h>

namespace mv::test {

namespace {

enum ConnectStatus { Idle = 0, Connecting = 1, Connected = 2, Disconnecting = 3 };

// The sanitizers' instrumentation makes the program several times slower,
// while the exit sequence's limits stay in real time: its save and clean-up
// limits (0.5 s + 1.5 s) then leave the watchdog's 2.5 s no dependable
// margin, and only the claim that the watchdog stayed quiet is left out.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kInstrumented = true;
#else
constexpr bool kInstrumented = false;
#endif

/// The upstream proxies the demo subscription names, as scripts/run starts them.
QStringList upstreamArgs() {
    return {QStringLiteral("--upstreams"), QStringLiteral("--socks-port"), QStringLiteral("0"),
            QStringLiteral("--http-port"), QStringLiteral("0")};
}

GlobalUserState account() {
    return cellContainer().read(globalUserProvider);
}

int status(E2eClient &client) {
    QObject *flow = client.connection();
    return flow ? flow->property("status").toInt() : -1;
}

QString textOf(E2eClient &client, const QString &name) {
    QQuickItem *item = client.visibleItem(name);
    return item ? item->property("text").toString() : QString();
}

/// How often the fake's upstream proxies (the demo nodes) were asked for `target` ("host:port").
int upstreamTargetCount(FakeBackendProcess &fake, const QString &target) {
    const Json report = fake.control("GET", QStringLiteral("upstreams"));
    if (!report.is_object() || !report.value("ok", false)) return -1;
    int count = 0;
    for (const char *kind : {"socks", "http"})
        for (const Json &t : report[kind]["targets"])
            if (QString::fromStdString(t.get<std::string>()) == target) ++count;
    return count;
}

QString originTarget(const BlobOrigin &origin) {
    return QStringLiteral("127.0.0.1:%1").arg(origin.port);
}

bool focusWithin(E2eClient &client, const QString &name) {
    for (QQuickItem *item = client.window().activeFocusItem(); item; item = item->parentItem())
        if (item->objectName() == name) return true;
    return false;
}

QObject *accountTabModel(E2eClient &client) {
    return client.accountTab();
}

/// Whether the window showed the notice `source` (a source text), now or within the limit.
bool noticeShows(E2eClient &client, const QString &source) {
    return E2eClient::waitFor([&] { return client.noticesShown().contains(appText(source)); });
}

/// Signs out from the account tab, through the confirmation.
bool signOut(E2eClient &client, const QString &shot = {}) {
    if (!client.openTab(1)) return false;
    if (!client.until([&] { return client.shows(QStringLiteral("accountSignOut")); })) return false;
    const QString ask = QStringLiteral("accountSignOut");
    const QString accept = QStringLiteral("confirmSignOutAccept");
    // Until the dialog has faded out too: its overlay takes the clicks meanwhile.
    auto signedOut = [&] {
        return client.shows(QStringLiteral("accountSignIn")) && !account().isLoggedIn &&
               !client.shows(accept);
    };
    // A start-up dialog that comes up in between takes the click meant for
    // the tab or the question: the step whose result did not come is clicked again.
    bool shotTaken = shot.isEmpty();
    QElapsedTimer waited;
    waited.start();
    while (!signedOut()) {
        if (waited.elapsed() > 30000) return false;
        if (client.shows(accept)) {
            if (!shotTaken) client.shoot(shot);
            shotTaken = true;
            client.click(accept);
            client.until([&] { return !client.shows(accept) || signedOut(); }, 3000);
        } else if (client.shows(ask) && account().isLoggedIn) {
            client.click(ask);
            client.until([&] { return client.shows(accept); }, 3000);
        } else {
            client.until([] { return false; }, 100);
        }
    }
    return true;
}

/// Opens the sign-in sheet from the account tab (signing a guest session out
/// first) and waits for its first field's focus.
bool openSignInSheet(E2eClient &client) {
    if (!client.openTab(1)) return false;
    if (!client.until([&] {
            return client.shows(QStringLiteral("accountSignIn")) ||
                   client.shows(QStringLiteral("accountSignOut"));
        }))
        return false;
    if (client.shows(QStringLiteral("accountSignOut")) && !signOut(client)) return false;
    if (!client.click(QStringLiteral("accountSignIn"))) return false;
    return client.until([&] {
        return client.shows(QStringLiteral("signInSheetBody")) &&
               focusWithin(client, QStringLiteral("signInAccount"));
    });
}

/// Types the account, Tab, the password, then Enter.
void typeCredentials(E2eClient &client, const QString &password) {
    client.type(FakeBackendProcess::demoAccount());
    client.key(Qt::Key_Tab);
    client.type(password);
}

bool signedInAsDemo(E2eClient &client) {
    const GlobalUserState s = account();
    return s.isLoggedIn && !s.isGuest && s.userInfo &&
           s.userInfo->userAccount == FakeBackendProcess::demoAccount() &&
           client.shows(QStringLiteral("accountSignOut")) && !client.shows(QStringLiteral("signInSheetBody"));
}

/// Signs in with the demo account through the sheet.
bool signIn(E2eClient &client) {
    if (!openSignInSheet(client)) return false;
    typeCredentials(client, FakeBackendProcess::demoPassword());
    client.key(Qt::Key_Return);
    return client.until([&] { return signedInAsDemo(client); }, 30000);
}

/// Goes to the home tab and waits until the connect button may be used,
/// closing the start-up dialogs (announcement, update, popup ad) on the way.
bool homeReady(E2eClient &client) {
    if (!client.openTab(0)) return false;
    return client.until(
        [&] {
            client.dismissHomeDialogs();
            QObject *flow = client.connection();
            QObject *vm = client.homeViewModel();
            return flow && vm && flow->property("ready").toBool() && !flow->property("preparing").toBool() &&
                   !vm->property("announcementOpen").toBool() && !vm->property("popupOpen").toBool() &&
                   !vm->property("updateOpen").toBool();
        },
        40000);
}

/// Taps connect and waits until connected. When the tap was not taken (a
/// start-up dialog opened over the tab at that moment), says what covered it
/// and taps once more, as a person would after closing the dialog.
bool tapToConnect(E2eClient &client) {
    if (!client.click(QStringLiteral("connectButton"))) return false;
    auto taken = [&] {
        QObject *flow = client.connection();
        return status(client) != Idle || (flow && flow->property("preparing").toBool());
    };
    if (!client.until(taken, 10000)) {
        QObject *vm = client.homeViewModel();
        qWarning("the connect tap was not taken (announcement %d, popup %d, update %d, notice \"%s\"); "
                 "tapping again",
                 vm && vm->property("announcementOpen").toBool(), vm && vm->property("popupOpen").toBool(),
                 vm && vm->property("updateOpen").toBool(), qPrintable(client.noticeText()));
        if (!homeReady(client) || !client.click(QStringLiteral("connectButton"))) return false;
    }
    if (client.until([&] { return status(client) == Connected; }, 60000)) return true;
    qWarning("never connected: status %d, last notices \"%s\"", status(client),
             qPrintable(client.noticesShown()
                            .mid(std::max(0, int(client.noticesShown().size()) - 3))
                            .join(QStringLiteral("\" \""))));
    return false;
}

bool tapToDisconnect(E2eClient &client) {
    if (!client.click(QStringLiteral("connectButton"))) return false;
    return client.until(
        [&] { return status(client) == Idle && !client.connection()->property("running").toBool(); });
}

/// The browser the checkout pages are handed to.
using RecordingBrowser = RecordingUrlOpener;

/// The account's plan quota as the account cell holds it (-1 when unknown).
qint64 quota() {
    const GlobalUserState s = account();
    return s.userInfo && s.userInfo->subscribeInfo ? s.userInfo->subscribeInfo->transferEnable.value_or(0)
                                                   : -1;
}

/// From the open plans page: the first (cheapest) plan, the first method,
/// confirm; true once the checkout went to the browser and the sheet closed.
bool buyFirstPlan(E2eClient &client, RecordingBrowser &browser, const QString &shots) {
    if (!client.until([&] { return client.shows(QStringLiteral("planCardBody")); })) return false;
    if (!shots.isEmpty()) client.shoot(shots + QStringLiteral("-plans"), true);
    if (!client.click(QStringLiteral("planCardBody"))) return false;
    if (!client.until([&] { return client.shows(QStringLiteral("paymentMethod0")); })) return false;
    if (!client.click(QStringLiteral("paymentMethod0"))) return false;
    if (!shots.isEmpty()) client.shoot(shots + QStringLiteral("-sheet"), true);
    const qsizetype before = browser.opened.size();
    if (!client.click(QStringLiteral("paymentConfirm"))) return false;
    return client.until([&] {
        return browser.opened.size() == before + 1 && !client.shows(QStringLiteral("paymentConfirm"));
    });
}

qint64 mixedPort() {
    return globalState().config().patchClashConfig.mixedPort;
}

/// What of the signed-out account is still kept ("" when nothing): a key
/// of account data or the account's name in the preferences, or a token in
/// the credential store (which may keep an empty session).
QString accountDataLeft(E2eClient &client) {
    if (!client.until([&] { return !client.preferencesText().contains(GlobalUser::kUserInfoKey.toUtf8()); }))
        return GlobalUser::kUserInfoKey;
    const QByteArray stored = client.preferencesText();
    for (const QString &key :
         {GlobalUser::kUserInfoKey, GlobalUser::kCoinBalanceKey, GlobalUser::kPointsBalanceKey,
          GlobalUser::kInviteStatsKey, StoredAuthSession::kKey})
        if (stored.contains(key.toUtf8())) return key;
    if (stored.contains(FakeBackendProcess::demoAccount().toUtf8())) return FakeBackendProcess::demoAccount();
    const CredentialRead secret = test::await(credentialStore().read(StoredAuthSession::kKey));
    if (!secret.ok) return QStringLiteral("the credential store could not be read");
    if (secret.value) {
        const StoredAuthSession session = storedAuthSessionFromJson(Json::parse(secret.value->toStdString()));
        if (session.token || session.refreshToken) return QStringLiteral("a token in the credential store");
    }
    return {};
}

} // namespace

void EndToEndTest::initTestCase() {
    if (QGuiApplication::platformName() != u"xcb")
        QSKIP("drives the real window on an X display (the Xvfb pass)");
    clientLog::install();
}

void EndToEndTest::init() {
    clientLog::clear();
}

void EndToEndTest::cleanup() {
    if (QTest::currentTestFailed()) {
        QString scenario = QString::fromLatin1(QTest::currentTestFunction());
        if (const char *row = QTest::currentDataTag()) scenario += u'(' + QString::fromLatin1(row) + u')';
        clientLog::print(scenario);
    }
    clientLog::clear();
}

void EndToEndTest::signInConnectTrafficSignOut() {
    FakeBackendProcess fake(upstreamArgs());
    QString error;
    QVERIFY2(fake.start(&error), qPrintable(error));
    E2eClient client(fake);
    QVERIFY2(client.waitReady(), "the splash never gave way to the tab navigation");
    QVERIFY(!client.shows(QStringLiteral("splashScreen")));
    client.shoot(QStringLiteral("1-01-started"));

    // A confirmation the app asks for (as an app link does) appears in the
    // window and answers the asker.
    {
        auto asked =
            test::launch(globalState().showMessage(QStringLiteral("端到端确认"), std::nullopt, true));
        QVERIFY(client.until([&] {
            QQuickItem *text = client.visibleItem(QStringLiteral("messageText"));
            return text && text->property("text").toString() == QStringLiteral("端到端确认");
        }));
        QVERIFY(client.click(QStringLiteral("messageConfirm")));
        QVERIFY(client.until([&] { return asked.done(); }));
        QCOMPARE(asked.get(), std::optional<bool>(true));
    }

    // A fresh profile: the client opens a guest session by itself, and the
    // account tab shows it; signing the guest out gives the signed-out tab.
    QVERIFY(client.openTab(1));
    const bool guestShown = client.until(
        [&] { return client.shows(QStringLiteral("accountSignOut")) && account().isGuest; }, 40000);
    QVERIFY2(guestShown,
             qPrintable(QStringLiteral("no guest session on the account tab: signed in %1, guest %2, "
                                       "sign-out shown %3, loading %4")
                            .arg(account().isLoggedIn)
                            .arg(account().isGuest)
                            .arg(client.shows(QStringLiteral("accountSignOut")))
                            .arg(account().isLoading)));
    client.shoot(QStringLiteral("1-02-account-guest"));
    QVERIFY(signOut(client, QStringLiteral("1-03-confirm-sign-out")));
    client.shoot(QStringLiteral("1-04-account-signed-out"));
    const std::size_t subscriptionRequests =
        fake.requests(QStringLiteral("/api/v1/subscribe/subscribe")).size();

    // The sheet: account, Tab, password, Enter.
    QVERIFY(openSignInSheet(client));
    typeCredentials(client, FakeBackendProcess::demoPassword());
    QCOMPARE(textOf(client, QStringLiteral("signInAccount")), FakeBackendProcess::demoAccount());
    client.shoot(QStringLiteral("1-05-sign-in-sheet"));
    client.key(Qt::Key_Return);
    QVERIFY2(client.until([&] { return signedInAsDemo(client); }, 30000), "not signed in");
    QVERIFY(noticeShows(client, QStringLiteral("登录成功")));
    QVERIFY(client.until([&] { return client.shows(QStringLiteral("myPackagesCard")); }));
    client.shoot(QStringLiteral("1-06-account-signed-in"), true);

    // The subscription is fetched and becomes the active profile, on disk.
    QVERIFY2(client.until(
                 [&] {
                     const Config &config = globalState().config();
                     return config.profiles.size() == 1 &&
                            config.currentProfileId == config.profiles.front().id;
                 },
                 30000),
             "the subscription did not become the active profile");
    {
        QFile profile(appPath().getProfilePath(*globalState().config().currentProfileId));
        QVERIFY(client.until([&] { return profile.exists() && profile.size() > 0; }));
        QVERIFY(profile.open(QIODevice::ReadOnly));
        QVERIFY(QString::fromUtf8(profile.readAll()).contains(QStringLiteral("香港 01")));
    }
    // Account data is kept while signed in (so the checks after sign-out mean something).
    QVERIFY(client.preferencesText().contains(GlobalUser::kUserInfoKey.toUtf8()));
    QVERIFY(test::await(credentialStore().read(StoredAuthSession::kKey)).value.has_value());

    // Home: connect; the card shows connected and the running time advances.
    QVERIFY(homeReady(client));
    const auto downloaded = [] { return cellContainer().read(totalTrafficProvider).down.toDouble(); };
    QVERIFY2(tapToConnect(client), "never connected");
    QVERIFY(client.until([&] { return client.shows(QStringLiteral("runningTime")); }));
    const QString started = textOf(client, QStringLiteral("runningTime"));
    QVERIFY(client.until([&] {
        const QString now = textOf(client, QStringLiteral("runningTime"));
        return !now.isEmpty() && now != started;
    }));

    // Traffic through the mixed port goes through the node (an upstream of
    // the fake) and moves the running totals.
    const double downloadBefore = downloaded();
    {
        BlobOrigin origin(3 * 1024 * 1024);
        QCOMPARE(upstreamTargetCount(fake, originTarget(origin)), 0);
        QCOMPARE(fetchThroughProxy(int(mixedPort()), origin.port), qint64(3 * 1024 * 1024));
        QCOMPARE(upstreamTargetCount(fake, originTarget(origin)), 1);
    }
    QVERIFY2(client.until([&] { return downloaded() > downloadBefore; }),
             qPrintable(QString::number(downloaded())));
    client.shoot(QStringLiteral("1-07-home-connected"), true);

    // Tap again: disconnected.
    QVERIFY(tapToDisconnect(client));
    QVERIFY(!client.shows(QStringLiteral("runningTime")));
    client.shoot(QStringLiteral("1-08-home-disconnected"));

    // Sign out from the account tab, through the confirmation.
    QVERIFY(signOut(client));
    client.shoot(QStringLiteral("1-09-signed-out-again"));

    // Nothing of the account stays behind: not in preferences, not in the credential store.
    QVERIFY(!client.preferencesText().isEmpty());
    const QString left = accountDataLeft(client);
    QVERIFY2(left.isEmpty(), qPrintable(left));
}

void EndToEndTest::doubleTapAndDirectMode() {
    FakeBackendProcess fake(upstreamArgs());
    QString error;
    QVERIFY2(fake.start(&error), qPrintable(error));
    E2eClient client(fake);
    QVERIFY(client.waitReady());
    QVERIFY(signIn(client));
    QVERIFY(client.until([&] { return !globalState().config().profiles.empty(); }, 30000));
    QVERIFY(homeReady(client));

    // Two taps in a row: the second lands while the first prepares and is ignored.
    QList<int> seen;
    QObject *flow = client.connection();
    seen << status(client);
    QQuickItem *button = client.visibleItem(QStringLiteral("connectButton"));
    QVERIFY(button);
    const QPoint centre = button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint();
    QTest::mouseClick(&client.window(), Qt::LeftButton, {}, centre);
    QVERIFY(flow->property("preparing").toBool() || status(client) == Connecting);
    QTest::mouseClick(&client.window(), Qt::LeftButton, {}, centre);
    QVERIFY2(client.until(
                 [&] {
                     if (seen.last() != status(client)) seen << status(client);
                     return status(client) == Connected;
                 },
                 30000),
             "never connected");
    // It stays connected: the second tap did not stop it.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 1500) {
        QTest::qWait(50); // real time: the real core is watched for a change of state
        if (seen.last() != status(client)) seen << status(client);
    }
    QVERIFY2(!seen.contains(Disconnecting), qPrintable(QString::number(seen.size())));
    QVERIFY(seen.count(Connected) == 1);
    QCOMPARE(status(client), int(Connected));
    QVERIFY(tapToDisconnect(client));

    // Direct mode (as the tray menu sets it) connects, and traffic goes out directly.
    client.root()->changeMode(Mode::direct);
    QVERIFY(client.until([&] { return globalState().config().patchClashConfig.mode == Mode::direct; }));
    // The change reaches the core after its debounce (the core's transcript shows it).
    QVERIFY(client.until([&] {
        QFile transcript(QDir(appPath().homeDirPath()).filePath(QStringLiteral("core_transcript.log")));
        if (!transcript.open(QIODevice::ReadOnly)) return false;
        for (const QByteArray &line : transcript.readAll().split('\n'))
            if (line.contains("\"updateConfig\"") && line.contains("direct")) return true;
        return false;
    }));
    QVERIFY2(tapToConnect(client), "never connected in direct mode");
    {
        BlobOrigin origin(256 * 1024);
        QCOMPARE(fetchThroughProxy(int(mixedPort()), origin.port), qint64(256 * 1024));
        QCOMPARE(upstreamTargetCount(fake, originTarget(origin)), 0);
    }
    client.shoot(QStringLiteral("2-01-direct-connected"));
    QVERIFY(tapToDisconnect(client));
}

void EndToEndTest::signInAndAccountFailures() {
    FakeBackendProcess fake(upstreamArgs());
    QString error;
    QVERIFY2(fake.start(&error), qPrintable(error));
    E2eClient client(fake);
    QVERIFY(client.waitReady());

    // Wrong password: the backend's message; the sheet stays with both fields as typed.
    QVERIFY(openSignInSheet(client));
    typeCredentials(client, QStringLiteral("not-the-password"));
    client.key(Qt::Key_Return);
    QVERIFY2(noticeShows(client, QStringLiteral("账号或密码错误")),
             qPrintable(client.noticesShown().join(u'|')));
    // On screen, over the sheet (notices take their turn: one raised just
    // before, such as a guest session's sign-out, is shown out first).
    QVERIFY2(
        client.until([&] { return client.noticeText() == appText(QStringLiteral("账号或密码错误")); }, 10000),
        qPrintable(client.noticeText()));
    QVERIFY(client.shows(QStringLiteral("signInSheetBody")));
    QCOMPARE(textOf(client, QStringLiteral("signInAccount")), FakeBackendProcess::demoAccount());
    QCOMPARE(textOf(client, QStringLiteral("signInPassword")), QStringLiteral("not-the-password"));
    QVERIFY(!account().isLoggedIn);
    client.shoot(QStringLiteral("3-01-wrong-password"));

    // The service answers 503 once: a notice, the sheet kept as typed; the next try signs in.
    QVERIFY(fake.addScenario(Json{{"path", "/api/v1/auth/login"}, {"status", 503}, {"times", 1}}) >= 0);
    QVERIFY(client.click(QStringLiteral("signInPassword")));
    client.key(Qt::Key_A, Qt::ControlModifier);
    client.type(FakeBackendProcess::demoPassword());
    QCOMPARE(textOf(client, QStringLiteral("signInPassword")), FakeBackendProcess::demoPassword());
    client.key(Qt::Key_Return);
    // An HTTP failure is not a business error: the sign-in's own retry text.
    QVERIFY2(noticeShows(client, QStringLiteral("登录失败，请稍后重试")),
             qPrintable(client.noticesShown().join(u'|')));
    QVERIFY(client.shows(QStringLiteral("signInSheetBody")));
    QCOMPARE(textOf(client, QStringLiteral("signInPassword")), FakeBackendProcess::demoPassword());
    client.shoot(QStringLiteral("3-02-service-unavailable"));
    client.key(Qt::Key_Return);
    QVERIFY(client.until([&] { return signedInAsDemo(client); }, 30000));

    // The session ends on the backend while the window is open (the backend
    // answers 40002 to the current token): the next refresh says so and shows
    // the signed-out tab.
    QVERIFY(client.until([&] { return client.shows(QStringLiteral("accountName")); }));
    QVERIFY(fake.addScenario(
                Json{{"path", "/api/v1/user/info"}, {"code", 40002}, {"msg", ""}, {"times", 1}}) >= 0);
    QObject *model = accountTabModel(client);
    QVERIFY(model);
    QMetaObject::invokeMethod(model, "refresh");
    QVERIFY2(noticeShows(client, QStringLiteral("登录已过期，请重新登录")),
             qPrintable(client.noticesShown().join(u'|')));
    QVERIFY(client.until([&] { return client.shows(QStringLiteral("accountSignIn")); }));
    client.shoot(QStringLiteral("3-03-session-expired"));

    // Signed in again, then the backend goes away: a refresh keeps what is
    // shown and says the network is busy.
    QVERIFY(signIn(client));
    QVERIFY(client.until([&] { return client.shows(QStringLiteral("accountName")); }));
    const QString name = textOf(client, QStringLiteral("accountName"));
    QVERIFY(!name.isEmpty());
    QVERIFY(client.until([&] { return account().pointsBalance.has_value() && !account().isLoading; }));
    const GlobalUserState before = account();
    fake.stop();
    QMetaObject::invokeMethod(model, "refresh");
    QVERIFY2(noticeShows(client, QStringLiteral("当前网络繁忙，请稍后再试")),
             qPrintable(client.noticesShown().join(u'|')));
    QCOMPARE(textOf(client, QStringLiteral("accountName")), name);
    QVERIFY(account().isLoggedIn);
    QVERIFY(account().userInfo == before.userInfo);
    QVERIFY(account().pointsBalance == before.pointsBalance);
    client.shoot(QStringLiteral("3-04-backend-gone"));
}

// --- Account pages ----------------------------------------------------------------------

namespace {

/// The depth of the page stack over the tabs (1: the tabs alone), once
/// its push or pop has ended (-1 while one runs: the leaving page still
/// covers the one under it).
int stackDepth(E2eClient &client) {
    QObject *stack = client.object(QStringLiteral("pageStack"));
    if (!stack || stack->property("busy").toBool()) return -1;
    return stack->property("depth").toInt();
}

/// Taps `entry` on the account tab and waits for `page` on top of the stack.
/// Taps `entry` once no notice is on screen (the notice bar takes the taps
/// over it; a person waits until it is gone).
bool tap(E2eClient &client, const QString &entry) {
    client.until([&] { return client.noticeText().isEmpty(); }, 6000);
    return client.click(entry);
}

/// Taps `entry` until `done` (a dialog it opens, say): a list that was laid
/// out again under the pointer, or a dialog that came up in between, takes a
/// tap without a result.
bool tapUntil(E2eClient &client, const QString &entry, const std::function<bool()> &done) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (done()) return true;
        if (!tap(client, entry)) return false;
        if (client.until(done, 6000)) return true;
    }
    return false;
}

bool opensPage(E2eClient &client, const QString &entry, const QString &page) {
    const bool opened =
        tap(client, entry) && client.until([&] { return client.shows(page) && stackDepth(client) >= 2; });
    if (!opened) {
        QObject *stack = client.object(QStringLiteral("pageStack"));
        qWarning("%s did not open %s: depth %d, busy %d, shown %d", qPrintable(entry), qPrintable(page),
                 stack ? stack->property("depth").toInt() : -1, stack && stack->property("busy").toBool(),
                 client.shows(page));
        client.shoot(QStringLiteral("failed-") + entry + QStringLiteral("-") + page);
    }
    return opened;
}

/// Escape leaves the page on top; back to `depth`.
bool backTo(E2eClient &client, int depth) {
    client.key(Qt::Key_Escape);
    return client.until([&] { return stackDepth(client) == depth; });
}

/// Taps `entry` and waits for the notice `text` (no page opens).
bool saysNotice(E2eClient &client, const QString &entry, const QString &text) {
    const qsizetype before = client.noticesShown().size();
    if (!tap(client, entry)) return false;
    return client.until([&] {
        return client.noticesShown().size() > before && client.noticesShown().last() == text &&
               stackDepth(client) == 1;
    });
}

/// The JSON body of a request the fake logged (null when it is none).
Json bodyOf(const Json &logged) {
    const std::string text = logged.is_object() ? logged.value("body", std::string()) : std::string();
    return Json::parse(text, nullptr, false);
}

/// Before a start: no session that an earlier scenario left in the keyring.
void forgetStoredSession() {
    test::await(credentialStore().remove(StoredAuthSession::kKey));
}

/// Clicks the visible item `name` twice in a row, the second click at once.
bool doubleClick(E2eClient &client, const QString &name) {
    if (!tap(client, name)) return false;
    QQuickItem *item = client.visibleItem(name);
    if (!item) return true; // gone with the first click
    QTest::mouseClick(&client.window(), Qt::LeftButton, {},
                      item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
    return true;
}

/// From the account management page: the invitation code page, `code`
/// typed and sent; true once the notice `notice` was shown.
bool fillsInviteCode(E2eClient &client, const QString &code, const QString &notice) {
    if (!opensPage(client, QStringLiteral("fillInviteCodeRow"), QStringLiteral("fillInviteCodePage")))
        return false;
    if (!client.click(QStringLiteral("fillInviteCodeField"))) return false;
    client.type(code);
    client.key(Qt::Key_Return);
    return client.until([&] { return client.noticesShown().contains(notice); });
}

/// Signs in with the demo account and `password` through the sheet.
bool signInWith(E2eClient &client, const QString &password) {
    if (!openSignInSheet(client)) return false;
    typeCredentials(client, password);
    client.key(Qt::Key_Return);
    return client.until([&] { return signedInAsDemo(client); }, 30000);
}

} // namespace

void EndToEndTest::accountTabEntries() {
    FakeBackendProcess fake(upstreamArgs());
    QString error;
    QVERIFY2(fake.start(&error), qPrintable(error));
    E2eClient client(fake, {}, forgetStoredSession);
    QVERIFY2(client.waitReady(), "the splash never gave way to the tab navigation");
    RecordingBrowser links;
    auto installed = installService<UrlOpener>(links);
    const QString coming = appText(QStringLiteral("该页面即将上线"));

    // Signed out: the guest view's three rows.
    QVERIFY(client.openTab(1));
    QVERIFY(client.until([&] { return client.shows(QStringLiteral("accountSignOut")); }));
    QVERIFY(signOut(client));
    QVERIFY(opensPage(client, QStringLiteral("guestFeedback"), QStringLiteral("feedbackPage")));
    QVERIFY(backTo(client, 1));
    QVERIFY(opensPage(client, QStringLiteral("guestSettings"), QStringLiteral("appPreferencesPage")));
    client.shoot(QStringLiteral("4-01-settings-signed-out"));
    QVERIFY(backTo(client, 1));
    // The addresses come with the service's configuration, loaded at start.
    QVERIFY(client.until([&] {
        return accountTabModel(client)->property("websiteText").toString() ==
               QLatin1String("https://www.marovane.test");
    }));
    QVERIFY(tap(client, QStringLiteral("guestCustomerService")));
    QVERIFY(client.until([&] { return !links.opened.isEmpty(); }));
    QCOMPARE(links.opened.last().host(), QStringLiteral("support.marovane.test"));
    // Feedback sent while signed out asks for a sign-in; nothing goes out.
    QVERIFY(opensPage(client, QStringLiteral("guestFeedback"), QStringLiteral("feedbackPage")));
    QVERIFY(client.until([&] { return client.shows(QStringLiteral("feedbackType_connection")); }));
    QVERIFY(tap(client, QStringLiteral("feedbackType_connection")));
    QVERIFY(client.click(QStringLiteral("feedbackDescription")));
    client.type(QStringLiteral("No sign-in"));
    QVERIFY(client.click(QStringLiteral("feedbackSubmit")));
    QVERIFY(client.until([&] { return client.shows(QStringLiteral("signInPromptAction")); }));
    QVERIFY(client.click(QStringLiteral("signInPromptAction")));
    QVERIFY(client.until([&] { return client.shows(QStringLiteral("signInSheetBody")); }));
    client.key(Qt::Key_Escape);
    QVERIFY(client.until([&] { return !client.shows(QStringLiteral("signInSheetBody")); }));
    QCOMPARE(fake.requests(QStringLiteral("/api/v1/feedback/submit")).size(), std::size_t(0));
    QVERIFY(backTo(client, 1));

    // Signed in: every entry of the account view.
    QVERIFY(signIn(client));
    QVERIFY(
        opensPage(client, QStringLiteral("accountManagementLink"), QStringLiteral("accountManagementPage")));
    QVERIFY(client.until([&] {
        return textOf(client, QStringLiteral("accountUserName")).isEmpty() ||
               client.shows(QStringLiteral("cancelAccountButton"));
    }));
    client.shoot(QStringLiteral("4-02-account-management"));
    // A code the service issued: accepted; a second one: already filled.
    QVERIFY(fillsInviteCode(client, QStringLiteral("abcd1234"), appText(QStringLiteral("邀请码填写成功"))));
    if (!client.until([&] { return stackDepth(client) == 2; })) {
        client.shoot(QStringLiteral("failed-fill-page-stays"));
        QFAIL(qPrintable(QStringLiteral("the page did not close: depth %1").arg(stackDepth(client))));
    }
    QVERIFY(fillsInviteCode(client, QStringLiteral("MAROVANEFRIEND017"), QStringLiteral("已填写过邀请码")));
    QVERIFY(backTo(client, 2));
    QCOMPARE(fake.requests(QStringLiteral("/api/v1/invite/fill-code")).size(), std::size_t(2));
    QVERIFY(opensPage(client, QStringLiteral("changePasswordRow"), QStringLiteral("changePasswordPage")));
    QCOMPARE(stackDepth(client), 3);
    QVERIFY(backTo(client, 2));
    QVERIFY(backTo(client, 1));
    QVERIFY(opensPage(client, QStringLiteral("gridDevices"), QStringLiteral("deviceManagementPage")));
    QVERIFY(client.until([&] { return client.shows(QStringLiteral("deviceCard")); }));
    QVERIFY(backTo(client, 1));
    QVERIFY(opensPage(client, QStringLiteral("gridAbout"), QStringLiteral("aboutPage")));
    QVERIFY(backTo(client, 1));
    // Feedback from the account view's own entry, its submit tapped twice at
    // once: one submission, then the page closes.
    QVERIFY(opensPage(client, QStringLiteral("gridFeedback"), QStringLiteral("feedbackPage")));
    QCOMPARE(stackDepth(client), 2);
    QVERIFY(client.until([&] { return client.shows(QStringLiteral("feedbackType_connection")); }));
    QVERIFY(tap(client, QStringLiteral("feedbackType_connection")));
    QVERIFY(client.click(QStringLiteral("feedbackDescription")));
    client.type(QStringLiteral("Disconnects every hour"));
    QVERIFY(doubleClick(client, QStringLiteral("feedbackSubmit")));
    if (!client.until([&] { return stackDepth(client) == 1; })) {
        client.shoot(QStringLiteral("failed-feedback-not-closed"));
        QFAIL(qPrintable(QStringLiteral("the feedback page did not close after sending (%1 sent)")
                             .arg(fake.requests(QStringLiteral("/api/v1/feedback/submit")).size())));
    }
    const Json feedback = fake.requests(QStringLiteral("/api/v1/feedback/submit"));
    QCOMPARE(feedback.size(), std::size_t(1));
    QCOMPARE(bodyOf(feedback[0]).value("feedback_type", ""), std::string("connection"));
    // The invitation centre opens with its share dialog; a reached tier's reward claimed as points.
    QVERIFY(opensPage(client, QStringLiteral("inviteCard"), QStringLiteral("inviteCentrePage")));
    const auto shareOpen = [&] {
        QObject *share = client.object(QStringLiteral("inviteShareDialog"));
        return share && share->property("opened").toBool();
    };
    QVERIFY(client.until(shareOpen));
    client.key(Qt::Key_Escape);
    QVERIFY(client.until([&] { return !shareOpen(); }));
    QCOMPARE(stackDepth(client), 2);
    // Once the progress is in, the reached tier offers its reward.
    QVERIFY(client.until([&] {
        return textOf(client, QStringLiteral("inviteTierAction0")) == appText(QStringLiteral("领取奖励"));
    }));
    QVERIFY(tapUntil(client, QStringLiteral("inviteTierAction0"),
                     [&] { return client.shows(QStringLiteral("rewardChoicePoints")); }));
    QVERIFY(client.click(QStringLiteral("rewardChoicePoints")));
    QVERIFY(client.until([&] {
        return textOf(client, QStringLiteral("inviteTierAction0")) == appText(QStringLiteral("已领取"));
    }));
    {
        const Json claims = fake.requests(QStringLiteral("/api/v1/invite/claim-reward"));
        QCOMPARE(claims.size(), std::size_t(1));
        QCOMPARE(bodyOf(claims[0]).value("reward_type", 0), 2);
    }
    client.shoot(QStringLiteral("4-03-reward-claimed"));
    QVERIFY(backTo(client, 1));
    QVERIFY(opensPage(client, QStringLiteral("pointsCard"), QStringLiteral("pointsCentrePage")));
    QVERIFY(backTo(client, 1));
    QVERIFY(tap(client, QStringLiteral("gridCustomerService")));
    QVERIFY(client.until([&] { return links.opened.size() == 2; }));
    QVERIFY(tap(client, QStringLiteral("websiteRow")));
    QVERIFY(client.until([&] { return links.opened.size() == 3; }));
    QCOMPARE(links.opened.last(), QUrl(QStringLiteral("https://www.marovane.test")));
    // The packages card: the recharge leads to the plans page (or says it is coming).
    const qsizetype noticesBefore = client.noticesShown().size();
    QVERIFY(tap(client, QStringLiteral("rechargeButton")));
    QVERIFY(client.until([&] {
        return stackDepth(client) == 2 ||
               (client.noticesShown().size() > noticesBefore && client.noticesShown().last() == coming);
    }));
    if (stackDepth(client) == 2) QVERIFY(backTo(client, 1));
    // The card itself: the account has a plan, so its plans.
    QVERIFY(client.until([&] { return accountTabModel(client)->property("hasSummary").toBool(); }));
    QVERIFY(opensPage(client, QStringLiteral("myPackagesCard"), QStringLiteral("myPlansPage")));
    QVERIFY(backTo(client, 1));

    // Settings, then the language page: English at once, on every screen.
    QVERIFY(opensPage(client, QStringLiteral("gridSettings"), QStringLiteral("appPreferencesPage")));
    QVERIFY(opensPage(client, QStringLiteral("languageRow"), QStringLiteral("languageSettingsPage")));
    QVERIFY(client.click(QStringLiteral("app-language-en")));
    QVERIFY(client.until(
        [&] { return textOf(client, QStringLiteral("appBarTitle")) == QLatin1String("Languages"); }));
    client.shoot(QStringLiteral("4-04-language-english"));
    QVERIFY(backTo(client, 2));
    QVERIFY(client.until(
        [&] { return textOf(client, QStringLiteral("appBarTitle")) == QLatin1String("Settings"); }));
    QVERIFY(backTo(client, 1));
    QVERIFY(opensPage(client, QStringLiteral("pointsCard"), QStringLiteral("pointsCentrePage")));
    QVERIFY(backTo(client, 1));
    // Kept in the stored configuration for the next start.
    const std::optional<Config> stored = test::await(preferences().getConfig());
    QVERIFY(stored.has_value());
    QCOMPARE(stored->appSetting.locale, std::optional<QString>(QStringLiteral("en")));
}

void EndToEndTest::passwordDevicesAndCancellation() {
    FakeBackendProcess fake(upstreamArgs());
    QString error;
    QVERIFY2(fake.start(&error), qPrintable(error));
    // Another device of the demo account.
    QVERIFY(!fake.loginDemo(QStringLiteral("OTHERDEVICE0001")).is_null());
    E2eClient client(fake, {}, forgetStoredSession);
    QVERIFY2(client.waitReady(), "the splash never gave way to the tab navigation");
    QVERIFY(signIn(client));

    // Devices: listed, one signed out through its confirmation, gone.
    QVERIFY(opensPage(client, QStringLiteral("gridDevices"), QStringLiteral("deviceManagementPage")));
    QVERIFY(client.until([&] { return client.shows(QStringLiteral("revokeDevice")); }));
    const auto countCards = [&] {
        int n = 0;
        std::function<void(QQuickItem *)> walk = [&](QQuickItem *item) {
            if (!item->isVisible()) return;
            if (item->objectName() == u"deviceCard") ++n;
            for (QQuickItem *child : item->childItems())
                walk(child);
        };
        walk(client.window().contentItem());
        return n;
    };
    QVERIFY(client.until([&] { return countCards() >= 2; }));
    const int before = countCards();
    client.shoot(QStringLiteral("5-01-devices"));
    QVERIFY(client.click(QStringLiteral("revokeDevice")));
    QVERIFY(client.until([&] { return client.shows(QStringLiteral("confirmAccept")); }));
    QVERIFY(client.click(QStringLiteral("confirmAccept")));
    QVERIFY(client.until([&] { return countCards() == before - 1; }));
    QVERIFY(
        client.until([&] { return client.noticesShown().contains(appText(QStringLiteral("设备已下线"))); }));
    QVERIFY(backTo(client, 1));

    // The password: changed, signed out, back on the tabs; the new one signs in.
    QVERIFY(
        opensPage(client, QStringLiteral("accountManagementLink"), QStringLiteral("accountManagementPage")));
    QVERIFY(opensPage(client, QStringLiteral("changePasswordRow"), QStringLiteral("changePasswordPage")));
    QVERIFY(client.until([&] { return client.shows(QStringLiteral("oldPasswordField")); }));
    QVERIFY(client.click(QStringLiteral("passwordInput")));
    client.type(FakeBackendProcess::demoPassword());
    client.key(Qt::Key_Tab);
    client.type(QStringLiteral("brand-new-pass"));
    client.key(Qt::Key_Tab);
    client.type(QStringLiteral("brand-new-pass"));
    client.shoot(QStringLiteral("5-02-change-password"));
    client.key(Qt::Key_Return);
    QVERIFY(client.until([&] { return !account().isLoggedIn; }));
    QVERIFY(client.until(
        [&] { return stackDepth(client) == 1 && client.shows(QStringLiteral("accountSignIn")); }));
    QVERIFY2(noticeShows(client, QStringLiteral("密码修改成功，请重新登录")),
             qPrintable(client.noticesShown().join(u'|')));
    QVERIFY(signInWith(client, QStringLiteral("brand-new-pass")));

    // Cancellation: the box ticked, the request sent, signed out, nothing left.
    QVERIFY(
        opensPage(client, QStringLiteral("accountManagementLink"), QStringLiteral("accountManagementPage")));
    QVERIFY(client.click(QStringLiteral("cancelAccountButton")));
    QVERIFY(client.until([&] { return client.shows(QStringLiteral("cancellationAcknowledge")); }));
    QVERIFY(!client.visibleItem(QStringLiteral("confirmAccept"))->isEnabled());
    QVERIFY(client.click(QStringLiteral("cancellationAcknowledge")));
    QVERIFY(client.until([&] { return client.visibleItem(QStringLiteral("confirmAccept"))->isEnabled(); }));
    client.shoot(QStringLiteral("5-03-cancellation"));
    QVERIFY(client.click(QStringLiteral("confirmAccept")));
    QVERIFY(client.until([&] { return !account().isLoggedIn && stackDepth(client) == 1; }));
    QVERIFY(client.until([&] {
        return client.noticesShown().contains(
            appText(QStringLiteral("注销申请已提交，{days}天内重新登录可撤销"),
                    {std::nullopt, {{QStringLiteral("days"), 7}}}));
    }));
    const QString left = accountDataLeft(client);
    QVERIFY2(left.isEmpty(), qPrintable(left));
}

void EndToEndTest::quitWhileConnectedGivesTheDesktopItsProxyBack() {
    using namespace std::chrono_literals;
    // The desktop's own setting (kept in this process's memory): automatic
    // configuration. The test reads it with a store of its own, never slowed.
    GioSettingsStore desktop;
    const DesktopSettingKey mode{QStringLiteral("org.gnome.system.proxy"), QStringLiteral("mode")};
    const DesktopSettingKey httpHost{QStringLiteral("org.gnome.system.proxy.http"), QStringLiteral("host")};
    if (!GioSettingsStore::hasKeys(GnomeProxySettings::keys()))
        QSKIP("the GNOME proxy schema is not installed");
    QVERIFY(test::await(desktop.write({{mode, QStringLiteral("'auto'")}, {httpHost, QStringLiteral("''")}})));
    auto read = [&](const DesktopSettingKey &key) {
        const auto values = test::await(desktop.read({key}));
        return values ? values->at(key) : QString();
    };

    FakeBackendProcess fake(upstreamArgs());
    QString error;
    QVERIFY2(fake.start(&error), qPrintable(error));
    // Every write of the desktop's settings takes 0.8 s: the restore's two
    // writes outlive the exit sequence's limit for it (1.5 s), while the
    // first, alone, leaves a busy machine room to finish within it.
    E2eClient client(fake, 800ms);
    QVERIFY(client.waitReady());
    QVERIFY(signIn(client));
    QVERIFY(client.until([&] { return !globalState().config().profiles.empty(); }, 30000));
    QVERIFY(homeReady(client));
    QVERIFY2(tapToConnect(client), "never connected");
    QVERIFY(client.until([&] { return read(mode) == u"'manual'"; }, 15000));
    QCOMPARE(read(httpHost), QStringLiteral("'127.0.0.1'"));

    // The program's end, as it comes after the exit sequence; the watchdog's
    // hard end must not end this test's process.
    bool ended = false;
    QString modeAtEnd;
    systemCommands().onExit = [&] {
        ended = true;
        modeAtEnd = read(mode);
    };
    bool forced = false;
    client.root()->controller()->hooks().forceExit = [&] { forced = true; };
    DiagnosticSink sink;
    QVERIFY(client.delegate().watchTerminationSignals());
    ::kill(::getpid(), SIGTERM);
    QVERIFY(client.until([&] { return ended; }, 10000));
    systemCommands().onExit = nullptr;
    if (!kInstrumented) QVERIFY(!forced);
    // The restore did not finish in time, and yet the desktop no longer
    // points at the proxy that is gone: its mode is back to what it was.
    QVERIFY(std::any_of(sink.events.begin(), sink.events.end(), [](const ErrorLogEvent &e) {
        return e.title == QStringLiteral("Stop system proxy during exit failed");
    }));
    QCOMPARE(modeAtEnd, QStringLiteral("'auto'"));
    // The rest follows on the program's settings thread (read once it is done).
    QTest::qWait(1500);
    QVERIFY(client.until([&] { return read(httpHost) == u"''"; }, 10000));
    QCOMPARE(read(mode), QStringLiteral("'auto'"));
}

void EndToEndTest::healthyStartReportsNothing() {
    FakeBackendProcess fake(upstreamArgs());
    QString error;
    QVERIFY2(fake.start(&error), qPrintable(error));
    std::unique_ptr<DiagnosticSink> sink;
    E2eClient client(fake, {}, [&] {
        sink = std::make_unique<DiagnosticSink>();
        // A first start: no session that an earlier scenario left in the keyring.
        test::await(credentialStore().remove(StoredAuthSession::kKey));
    });
    // The sink hooks the client's own logger: it lets go before the client
    // (and its logger) is destroyed, however the scenario ends.
    const auto releaseSink = qScopeGuard([&] { sink.reset(); });
    QVERIFY(client.waitReady());
    // The start's own work (a guest session, the home tab with its ads, the
    // advertising warm-up), then a sign-in whose subscription is set up in
    // the core.
    QVERIFY(client.until([&] { return account().isGuest; }, 30000));
    QVERIFY(homeReady(client));
    QVERIFY(signIn(client));
    QVERIFY(client.until([&] { return !globalState().config().profiles.empty(); }, 30000));
    QVERIFY(homeReady(client));
    auto pictureFetches = [&] {
        std::map<std::string, int> count;
        const Json all = fake.requests();
        for (const Json &r : all)
            if (r.is_object() && r.value("path", std::string()).find("/static/ad-") == 0)
                ++count[r.value("path", "")];
        return count;
    };
    QVERIFY(client.until([&] { return !pictureFetches().empty(); }, 20000));
    QTest::qWait(3000); // whatever comes late
    for (const auto &[path, times] : pictureFetches())
        QVERIFY2(times == 1, path.c_str());
    QStringList reported;
    for (const ErrorLogEvent &e : sink->events) {
        reported << e.title;
        // What the report says, without its stack.
        qWarning("reported \"%s\":\n%s", qPrintable(e.title),
                 qPrintable(e.content.section(QStringLiteral("\nsource="), 0, 0).left(2000)));
    }
    QVERIFY2(reported.isEmpty(), qPrintable(reported.join(QStringLiteral(" | "))));
}

} // namespace mv::test

namespace mv::test {

void EndToEndTest::buyFromHomeCart_data() {
    QTest::addColumn<qint64>("status");  ///< what the fake answers for the order (10000: still open)
    QTest::addColumn<QString>("notice"); ///< the orange notice, or "" for the paid order
    QTest::newRow("paid") << qint64(20000) << QString();
    QTest::newRow("failed") << qint64(30000) << QStringLiteral("订单未支付成功或已关闭，请确认订单状态。");
    QTest::newRow("timed out") << qint64(10000)
                               << QStringLiteral(
                                      "支付结果仍在确认中。如已付款，请勿重复付款；稍后刷新套餐或余额。");
}

void EndToEndTest::buyFromHomeCart() {
    QFETCH(qint64, status);
    QFETCH(QString, notice);
    const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-');
    FakeBackendProcess fake(upstreamArgs());
    QString error;
    QVERIFY2(fake.start(&error), qPrintable(error));
    E2eClient client(fake);
    QVERIFY2(client.waitReady(), "the splash never gave way to the tab navigation");
    RecordingBrowser browser;
    ServiceInstall<UrlOpener> browserInstalled(browser);
    // A short watch, so the timed-out order ends within the test.
    PaymentManager &payments = paymentManager();
    payments.pollInterval = std::chrono::milliseconds(500);
    payments.maxAttempts = 4;
    QVERIFY(signIn(client));
    QVERIFY(client.until([&] { return quota() > 0; }));
    const qint64 quotaBefore = quota();

    // Home cart → plans page → the cheapest plan → the first method → checkout.
    QVERIFY(homeReady(client));
    QVERIFY(client.click(QStringLiteral("homeCart")));
    QVERIFY(client.until([&] { return client.shows(QStringLiteral("vipPlansPage")); }));
    QVERIFY(buyFirstPlan(client, browser, QStringLiteral("4-") + tag));
    const QUrl checkout = browser.opened.last();
    QCOMPARE(checkout.scheme(), QStringLiteral("https"));
    const QString orderNo = checkout.path().section(u'/', -1);
    QVERIFY(!orderNo.isEmpty());
    QCOMPARE(fake.requests(QStringLiteral("/api/v1/plan/order/create")).size(), std::size_t(1));

    // The order's outcome on the fake, then the user comes back to the app.
    if (status != 10000) {
        const Json answer = fake.control("POST", QStringLiteral("order-status"),
                                         Json{{"order_no", orderNo.toStdString()}, {"status", status}});
        QVERIFY(answer.is_object() && answer.value("ok", false));
    }
    const int successNotices = int(client.noticesShown().count(appText(QStringLiteral("购买成功"))));
    appLifecycleObserver().didChangeAppLifecycleState(AppLifecycleState::resumed);
    if (status == 10000) {
        QVERIFY(client.until([&] { return client.shows(QStringLiteral("paymentStatusBody")); }));
        client.shoot(QStringLiteral("4-") + tag + QStringLiteral("-status-dialog"));
    }
    QVERIFY(client.until([&] { return !payments.hasPayment(); }, 30000));
    QVERIFY(client.until([&] { return !client.shows(QStringLiteral("paymentStatusBody")); }));

    if (notice.isEmpty()) {
        // Paid: "购买成功" once, and the account shows the new plan.
        QVERIFY(noticeShows(client, QStringLiteral("购买成功")));
        QVERIFY2(client.until([&] { return quota() > quotaBefore; }, 30000), "the account was not refreshed");
        QTest::qWait(500); // real time: a second notice would follow the real backend's late answer
        QCOMPARE(int(client.noticesShown().count(appText(QStringLiteral("购买成功")))), successNotices + 1);
    } else {
        QObject *notices = client.object(QStringLiteral("paymentNotices"));
        QVERIFY(notices);
        QVERIFY(client.until([&] { return notices->property("currentText").toString() == appText(notice); }));
        client.shoot(QStringLiteral("4-") + tag + QStringLiteral("-notice"));
        QCOMPARE(int(client.noticesShown().count(appText(QStringLiteral("购买成功")))), successNotices);
        QCOMPARE(quota(), quotaBefore);
    }
    // One order, never sent again.
    QCOMPARE(fake.requests(QStringLiteral("/api/v1/plan/order/create")).size(), std::size_t(1));
}

void EndToEndTest::paidGroupRetestedAfterPurchase() {
    FakeBackendProcess fake(upstreamArgs());
    QString error;
    QVERIFY2(fake.start(&error), qPrintable(error));
    E2eClient client(fake);
    QVERIFY2(client.waitReady(), "the splash never gave way to the tab navigation");
    RecordingBrowser browser;
    ServiceInstall<UrlOpener> browserInstalled(browser);
    QVERIFY(signIn(client));
    QVERIFY(client.until([&] { return quota() > 0; }));
    // The account has traffic but no VIP plan.
    const qint64 userId = account().userInfo->userId.value_or(0);
    const Json set = fake.control("POST", QStringLiteral("subscription"),
                                  Json{{"user_id", userId}, {"subscribe_info", Json{{"is_vip", false}}}});
    QVERIFY(set.is_object() && set.value("ok", false));
    test::await(cellContainer().notifier(globalUserProvider)->refreshUserData());
    QVERIFY(client.until([&] {
        const GlobalUserState s = account();
        return s.userInfo && s.userInfo->subscribeInfo && !s.userInfo->subscribeInfo->isVip;
    }));

    // Node page → a node of the paid group → the plans page over it.
    QVERIFY(homeReady(client));
    // The status card may sit under a start-up dialog a moment longer; tapped once it can be.
    if (!client.until([&] {
            if (!client.shows(QStringLiteral("statusCard"))) client.openTab(0);
            return client.click(QStringLiteral("statusCard"));
        })) {
        client.shoot(QStringLiteral("5-no-status-card"));
        QFAIL("the home tab's status card never showed");
    }
    QVERIFY(client.until([&] { return client.shows(QStringLiteral("proxyCard")); }, 30000));
    QObject *nodes = client.object(QStringLiteral("nodeSelectionPage"))->property("page").value<QObject *>();
    QVERIFY(nodes);
    QVERIFY(nodes->property("currentGroup").toString() != QStringLiteral("免费"));
    QVERIFY(client.click(QStringLiteral("proxyCard")));
    QVERIFY(client.until([&] { return client.shows(QStringLiteral("vipPlansPage")); }));
    QVERIFY(buyFirstPlan(client, browser, QStringLiteral("5-paid-group")));
    const QString orderNo = browser.opened.last().path().section(u'/', -1);

    // Paid: the account is refreshed and the group's nodes are tested again
    // (seen when the test starts: it may end before a poll would see it run).
    auto *nodePage = qobject_cast<NodeSelectionViewModel *>(nodes);
    QVERIFY(nodePage);
    bool retested = false;
    const QMetaObject::Connection watch =
        QObject::connect(nodePage, &NodeSelectionViewModel::busyChanged, nodePage, [&] {
            if (nodePage->speedTesting()) retested = true;
        });
    const auto unwatch = qScopeGuard([&] { QObject::disconnect(watch); });
    const Json paid = fake.control("POST", QStringLiteral("order-status"),
                                   Json{{"order_no", orderNo.toStdString()}, {"status", 20000}});
    QVERIFY(paid.is_object() && paid.value("ok", false));
    appLifecycleObserver().didChangeAppLifecycleState(AppLifecycleState::resumed);
    QVERIFY(noticeShows(client, QStringLiteral("购买成功")));
    QVERIFY2(client.until([&] { return retested; }, 30000), "the group was not tested again");
    client.shoot(QStringLiteral("5-paid-group-retested"));
}

namespace {

qint64 pointsBalance() {
    const GlobalUserState s = account();
    return s.pointsBalance ? s.pointsBalance->points : -1;
}

std::size_t planCount() {
    const auto &plans = cellContainer().read(myPlansListProvider);
    return plans.value ? plans.value->size() : 0;
}

/// Whether the points centre's snack bar shows `source` (a source text), now or within the limit.
bool pointsToastShows(E2eClient &client, const QString &source) {
    return client.until([&] {
        QObject *toasts = client.object(QStringLiteral("pointsToasts"));
        return toasts && toasts->property("currentText").toString() == appText(source);
    });
}

/// Taps a plan of the points grid and waits for its confirmation.
bool choosePointsPlan(E2eClient &client, const QString &card) {
    return tap(client, card) &&
           client.until([&] { return client.shows(QStringLiteral("pointsConfirmAccept")); });
}

} // namespace

void EndToEndTest::pointsAndTrafficExchange() {
    FakeBackendProcess fake(upstreamArgs());
    QString error;
    QVERIFY2(fake.start(&error), qPrintable(error));
    E2eClient client(fake, {}, forgetStoredSession);
    QVERIFY2(client.waitReady(), "the splash never gave way to the tab navigation");
    QVERIFY(signIn(client));
    const qint64 userId = account().userInfo->userId.value_or(0);
    QVERIFY(userId != 0);
    // 5000 points and 100 GB left: the monthly plan (3000 points) can be had,
    // the half-year one (8000) cannot.
    constexpr qint64 kGiB = 1024LL * 1024 * 1024;
    QVERIFY(fake.control("POST", QStringLiteral("points"), Json{{"user_id", userId}, {"points", 5000}})
                .value("ok", false));
    QVERIFY(fake.control("POST", QStringLiteral("subscription"),
                         Json{{"user_id", userId},
                              {"subscribe_info", Json{{"transfer_enable", 100 * kGiB}, {"total_used", 0}}}})
                .value("ok", false));
    GlobalUser &user = *cellContainer().notifier(globalUserProvider);
    test::await(user.refreshUserData());
    test::await(user.refreshPointsBalance());
    QVERIFY(client.until([&] { return pointsBalance() == 5000 && quota() == 100 * kGiB; }));
    QVERIFY(client.until([&] { return cellContainer().read(myPlansListProvider).value.has_value(); }));
    const std::size_t plansBefore = planCount();

    QVERIFY(client.openTab(1));
    QVERIFY(opensPage(client, QStringLiteral("pointsCard"), QStringLiteral("pointsCentrePage")));
    QVERIFY(client.until([&] { return client.shows(QStringLiteral("pointsGrid")); }));

    // Short of points: the confirmation says so and cannot be accepted.
    QVERIFY(choosePointsPlan(client, QStringLiteral("pointsPlanRight0")));
    QVERIFY(textOf(client, QStringLiteral("pointsConfirmCost")).contains(QStringLiteral("8000")));
    QVERIFY(client.shows(QStringLiteral("pointsConfirmShortfall")));
    QVERIFY(!client.visibleItem(QStringLiteral("pointsConfirmAccept"))->isEnabled());
    client.shoot(QStringLiteral("6-01-points-shortfall"));
    QVERIFY(client.click(QStringLiteral("pointsConfirmCancel")));
    QVERIFY(client.until([&] { return !client.shows(QStringLiteral("pointsConfirmDialog")); }));

    // Refused by the backend: its text in red, nothing taken.
    QVERIFY(
        fake.addScenario(Json{
            {"path", "/api/v1/points/exchange"}, {"code", 41002}, {"msg", "积分余额不足"}, {"times", 1}}) >
        0);
    QVERIFY(choosePointsPlan(client, QStringLiteral("pointsPlanLeft0")));
    QVERIFY(textOf(client, QStringLiteral("pointsConfirmCost")).contains(QStringLiteral("3000")));
    QVERIFY(client.click(QStringLiteral("pointsConfirmAccept")));
    QVERIFY(
        client.until([&] { return fake.requests(QStringLiteral("/api/v1/points/exchange")).size() == 1; }));
    QVERIFY(client.until([&] {
        QObject *toasts = client.object(QStringLiteral("pointsToasts"));
        return toasts && !toasts->property("currentText").toString().isEmpty();
    }));
    QVERIFY(!client.shows(QStringLiteral("pointsExchanging")) ||
            client.until([&] { return !client.shows(QStringLiteral("pointsExchanging")); }));
    QCOMPARE(pointsBalance(), 5000);
    QCOMPARE(planCount(), plansBefore);

    // Accepted: the points are taken and the plan is the account's.
    QVERIFY(choosePointsPlan(client, QStringLiteral("pointsPlanLeft0")));
    QVERIFY(client.click(QStringLiteral("pointsConfirmAccept")));
    QVERIFY(pointsToastShows(client, QStringLiteral("兑换成功！")));
    QVERIFY(client.until([&] { return pointsBalance() == 2000 && planCount() == plansBefore + 1; }));
    QCOMPARE(textOf(client, QStringLiteral("pointsBalance")), QStringLiteral("2000"));
    client.shoot(QStringLiteral("6-02-points-exchanged"));

    // Traffic for VIP days, answered 502: the exchange may have happened, so
    // it is kept as pending and not sent again by itself.
    const QString exchangePath = QStringLiteral("/api/v1/plan/traffic-exchange");
    test::await(user.refreshUserData());
    const qint64 quotaBefore = quota(); // the plan just had for points brought its own traffic
    QVERIFY(fake.addScenario(Json{
                {"path", exchangePath.toStdString()}, {"method", "POST"}, {"status", 502}, {"times", 1}}) >
            0);
    QVERIFY(client.until([&] { return client.shows(QStringLiteral("trafficTier0")); }));
    QVERIFY(tap(client, QStringLiteral("trafficTier0")));
    QVERIFY(client.until([&] { return client.shows(QStringLiteral("trafficConfirmAccept")); }));
    QVERIFY(client.click(QStringLiteral("trafficConfirmAccept")));
    QVERIFY(pointsToastShows(client, QStringLiteral("兑换尚未确认，请用原请求编号重试")));
    QVERIFY(client.until([&] { return client.shows(QStringLiteral("trafficRetryPending")); }));
    client.shoot(QStringLiteral("6-03-traffic-pending"));
    QCOMPARE(fake.requests(exchangePath).size(), std::size_t(1));
    const QString requestId =
        QString::fromStdString(bodyOf(fake.requests(exchangePath).at(0)).value("request_id", ""));
    QVERIFY(!requestId.isEmpty());
    QVERIFY(textOf(client, QStringLiteral("trafficPendingText")).contains(requestId));

    // The user's retry: the same request once more, booked once.
    QVERIFY(tap(client, QStringLiteral("trafficRetryPending")));
    QVERIFY(client.until([&] { return client.shows(QStringLiteral("trafficSuccessOk")); }));
    client.shoot(QStringLiteral("6-04-traffic-booked"));
    const Json sent = fake.requests(exchangePath);
    QCOMPARE(sent.size(), std::size_t(2));
    QCOMPARE(QString::fromStdString(bodyOf(sent.at(1)).value("request_id", "")), requestId);
    QVERIFY(client.click(QStringLiteral("trafficSuccessOk")));
    QVERIFY(client.until([&] { return !client.shows(QStringLiteral("trafficRetryPending")); }));
    test::await(user.refreshUserData());
    QCOMPARE(quota(), quotaBefore - 10 * kGiB);
}

} // namespace mv::test

// The meta-object code of the suite's header, compiled in this file's batch instead of alone.
#include "moc_e2e_tests.cpp"
