#include "e2e_client.h"
#include "e2e_tests.h"

#include "common/app_path.h"
#include "core/core_controller.h"
#include "l10n/app_text.h"
#include "platform/credential_store.h"
#include "platform/stored_auth_session.h"
#include "providers/cell_container.h"
#include "state/global_state.h"
#include "state/global_user.h"
#include "support/await.h"
#include "support/blob_origin.h"
#include "support/launch.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QTest>

namespace mv::test {

namespace {

enum ConnectStatus { Idle = 0, Connecting = 1, Connected = 2, Disconnecting = 3 };

/// The upstream proxies the demo subscription names, as scripts/run starts them.
QStringList upstreamArgs() {
    return {QStringLiteral("--upstreams"), QStringLiteral("--socks-port"), QStringLiteral("0"),
            QStringLiteral("--http-port"), QStringLiteral("0")};
}

GlobalUserState account() {
    return CellContainer::instance()->read(globalUserProvider);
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
    const auto all = client.window().contentItem()->findChildren<QObject *>();
    for (QObject *o : all)
        if (qstrcmp(o->metaObject()->className(), "mv::AccountTabModel") == 0) return o;
    return nullptr;
}

/// Whether the window showed the notice `source` (a source text), now or within the limit.
bool noticeShows(E2eClient &client, const QString &source) {
    return E2eClient::waitFor([&] { return client.noticesShown().contains(appText(source)); });
}

/// Signs out from the account tab, through the confirmation.
bool signOut(E2eClient &client, const QString &shot = {}) {
    if (!client.click(QStringLiteral("tabItem1"))) return false;
    if (!client.until([&] { return client.shows(QStringLiteral("accountSignOut")); })) return false;
    if (!client.click(QStringLiteral("accountSignOut"))) return false;
    if (!client.until([&] { return client.shows(QStringLiteral("confirmSignOutAccept")); })) return false;
    if (!shot.isEmpty()) client.shoot(shot);
    if (!client.click(QStringLiteral("confirmSignOutAccept"))) return false;
    return client.until(
        [&] { return client.shows(QStringLiteral("accountSignIn")) && !account().isLoggedIn; });
}

/// Opens the sign-in sheet from the account tab (signing a guest session out
/// first) and waits for its first field's focus.
bool openSignInSheet(E2eClient &client) {
    if (!client.click(QStringLiteral("tabItem1"))) return false;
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
    if (!client.click(QStringLiteral("tabItem0"))) return false;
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
    return client.until([&] { return status(client) == Connected; }, 60000);
}

bool tapToDisconnect(E2eClient &client) {
    if (!client.click(QStringLiteral("connectButton"))) return false;
    return client.until(
        [&] { return status(client) == Idle && !client.connection()->property("running").toBool(); });
}

qint64 mixedPort() {
    return globalState().config().patchClashConfig.mixedPort;
}

} // namespace

void EndToEndTest::initTestCase() {
    if (QGuiApplication::platformName() != u"xcb")
        QSKIP("drives the real window on an X display (the Xvfb pass)");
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
    QVERIFY(client.click(QStringLiteral("tabItem1")));
    QVERIFY(
        client.until([&] { return client.shows(QStringLiteral("accountSignOut")) && account().isGuest; }));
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
    const QString downloadBefore = textOf(client, QStringLiteral("downloadFigure"));
    QVERIFY(!downloadBefore.isEmpty());
    QVERIFY2(tapToConnect(client), "never connected");
    QVERIFY(client.until([&] { return client.shows(QStringLiteral("runningTime")); }));
    const QString started = textOf(client, QStringLiteral("runningTime"));
    QVERIFY(client.until([&] {
        const QString now = textOf(client, QStringLiteral("runningTime"));
        return !now.isEmpty() && now != started;
    }));

    // Traffic through the mixed port goes through the node (an upstream of
    // the fake) and moves the card's figures.
    {
        BlobOrigin origin(3 * 1024 * 1024);
        QCOMPARE(upstreamTargetCount(fake, originTarget(origin)), 0);
        QCOMPARE(fetchThroughProxy(int(mixedPort()), origin.port), qint64(3 * 1024 * 1024));
        QCOMPARE(upstreamTargetCount(fake, originTarget(origin)), 1);
    }
    QVERIFY2(client.until([&] {
        const QString now = textOf(client, QStringLiteral("downloadFigure"));
        return !now.isEmpty() && now != downloadBefore;
    }),
             qPrintable(textOf(client, QStringLiteral("downloadFigure"))));
    client.shoot(QStringLiteral("1-07-home-connected"), true);

    // Tap again: disconnected.
    QVERIFY(tapToDisconnect(client));
    QVERIFY(!client.shows(QStringLiteral("runningTime")));
    client.shoot(QStringLiteral("1-08-home-disconnected"));

    // Sign out from the account tab, through the confirmation.
    QVERIFY(signOut(client));
    client.shoot(QStringLiteral("1-09-signed-out-again"));

    // Nothing of the account stays behind: not in preferences, not in the credential store.
    QVERIFY(
        client.until([&] { return !client.preferencesText().contains(GlobalUser::kUserInfoKey.toUtf8()); }));
    const QByteArray stored = client.preferencesText();
    QVERIFY(!stored.isEmpty());
    for (const QString &key :
         {GlobalUser::kUserInfoKey, GlobalUser::kCoinBalanceKey, GlobalUser::kPointsBalanceKey,
          GlobalUser::kInviteStatsKey, StoredAuthSession::kKey})
        QVERIFY2(!stored.contains(key.toUtf8()), qPrintable(key));
    QVERIFY(!stored.contains(FakeBackendProcess::demoAccount().toUtf8()));
    // The credential store keeps at most an empty session.
    const CredentialRead secret = test::await(credentialStore().read(StoredAuthSession::kKey));
    QVERIFY(secret.ok);
    if (secret.value) {
        const StoredAuthSession session = storedAuthSessionFromJson(Json::parse(secret.value->toStdString()));
        QVERIFY(!session.token && !session.refreshToken);
    }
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
        QTest::qWait(50);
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
    QCOMPARE(client.noticeText(), appText(QStringLiteral("账号或密码错误"))); // on screen, over the sheet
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

} // namespace mv::test
