// The account screens in a window: signed out, the sheet opened from the
// tab, typed into and submitted with Enter, the account shown, Escape
// closing the sheet. With MAROVANE_SCREENSHOT_DIR set, each state is saved
// as a PNG in Chinese, English and Russian, light and dark, at the three window sizes.
#include "account_fixture.h"
#include "account_screens_tests.h"
#include "support/qml_scene.h"

#include "l10n/app_text.h"
#include "l10n/l10n.h"
#include "state/account_data.h"
#include "views/account/account_management_view_model.h"
#include "views/account/account_tab_model.h"
#include "views/account/change_password_view_model.h"
#include "views/account/device_management_view_model.h"
#include "views/account/sign_in_model.h"
#include "views/root/view_services.h"
#include "views/settings/about_view_model.h"
#include "views/settings/app_preferences_view_model.h"
#include "views/settings/language_settings_view_model.h"

#include <QRegularExpression>
#include <QSet>
#include <QTest>

namespace mv::test {

namespace {

const QByteArray kScene = R"(
    property bool darkMode: false
    property var account: null
    property var signIn: null
    onDarkModeChanged: Ui.dark = darkMode
    color: Ui.accountBackground
    Loader {
        anchors.fill: parent
        active: !!window.account && !!window.signIn
        sourceComponent: Component { AccountTab { objectName: "tab"; account: window.account; signIn: window.signIn } }
    }
)";

const QByteArray kPagesScene = R"(
    property bool darkMode: false
    property var vm: null
    property string pageName
    onDarkModeChanged: Ui.dark = darkMode
    color: Ui.accountBackground
    Component { id: management; AccountManagementPage { page: window.vm } }
    Component { id: password; ChangePasswordPage { page: window.vm } }
    Component { id: devices; DeviceManagementPage { page: window.vm } }
    Component { id: preferences; AppPreferencesPage { page: window.vm } }
    Component { id: language; LanguageSettingsPage { page: window.vm } }
    Component { id: about; AboutPage { page: window.vm } }
    Loader {
        anchors.fill: parent
        focus: true
        active: !!window.vm && window.pageName.length > 0
        sourceComponent: ({ management: management, password: password, devices: devices,
                            preferences: preferences, language: language, about: about })[window.pageName] ?? null
    }
)";

/// The looks every page is saved in: language, dark, window size.
struct Look {
    QString lang;
    bool dark;
    QSize size;
};
const QList<Look> kPageLooks = {
    {QStringLiteral("zh_CN"), false, {680, 580}}, {QStringLiteral("en"), true, {680, 580}},
    {QStringLiteral("ru"), false, {680, 580}},    {QStringLiteral("zh_CN"), true, {500, 450}},
    {QStringLiteral("en"), false, {1280, 800}},   {QStringLiteral("ru"), false, {500, 450}},
    {QStringLiteral("ru"), true, {1280, 800}},
};

/// Every language and scheme at every size.
QList<Look> everyLook() {
    QList<Look> looks;
    for (const QString &lang : {QStringLiteral("zh_CN"), QStringLiteral("en"), QStringLiteral("ru")})
        for (const bool dark : {false, true})
            for (const QSize size : {QSize(500, 450), QSize(680, 580), QSize(1280, 800)})
                looks.append({lang, dark, size});
    return looks;
}

/// `arrange` runs once the look is applied, before the picture is taken.
void shootPage(QmlScene &scene, const QString &name, const QList<Look> &looks = kPageLooks,
               const std::function<void()> &arrange = {}) {
    if (!QmlScene::shooting()) return;
    const QSize original = scene.window->size();
    for (const Look &look : looks) {
        l10n().applySetting(look.lang);
        scene.window->setProperty("darkMode", look.dark);
        scene.resize(look.size);
        if (QTest::currentTestFailed()) return;
        if (arrange) arrange();
        scene.save(
            QStringLiteral("%1-%2-%3-%4x%5.png")
                .arg(name, look.dark ? QStringLiteral("dark") : QStringLiteral("light"), look.lang.left(2))
                .arg(look.size.width())
                .arg(look.size.height()));
        if (QTest::currentTestFailed()) return;
    }
    l10n().applySetting(QStringLiteral("zh_CN"));
    scene.window->setProperty("darkMode", false);
    scene.resize(original);
}

bool visibleItem(QmlScene &scene, const QString &name) {
    for (QQuickItem *item : scene.findAll(name))
        if (item->isVisible()) return true;
    return false;
}

/// Whether the keyboard focus is on the item `name` or inside it.
bool focusIn(QmlScene &scene, const QString &name) {
    for (QQuickItem *item = scene.window->activeFocusItem(); item; item = item->parentItem())
        if (item->objectName() == name) return true;
    return false;
}

} // namespace

void AccountScreensTest::signInThroughTheSheet() {
    AccountBench bench(*m_fake);
    QVERIFY(bench.settleAsGuest());
    l10n().applySetting(QStringLiteral("zh_CN"));
    QmlScene scene(kScene, {480, 820});
    QVERIFY2(scene.ready, qPrintable(scene.error));
    AccountTabModel account(bench.app->context.viewServices());
    SignInModel signIn(bench.app->context.viewServices());
    scene.window->setProperty("signIn", QVariant::fromValue(&signIn));
    scene.window->setProperty("account", QVariant::fromValue(&account));

    // A guest session counts as signed in: the account view.
    QVERIFY(AccountBench::waitFor([&] { return visibleItem(scene, QStringLiteral("accountSignOut")); }));
    QVERIFY(!visibleItem(scene, QStringLiteral("accountSignIn")));
    shootPage(scene, QStringLiteral("account-guest"));

    // Signed out: the door to the sign-in sheet.
    QVERIFY(AccountBench::waitFor([&] { return bench.user()->backgroundSubscriptionSettled(); }));
    auto leaving = launch(finishedTask(bench.user()->logout()));
    QVERIFY(AccountBench::waitFor([&] { return leaving.done(); }));
    QVERIFY(AccountBench::waitFor([&] { return visibleItem(scene, QStringLiteral("accountSignIn")); }));
    shootPage(scene, QStringLiteral("account-signed-out"));

    // The sheet: Escape closes it without signing in, and drops what was typed.
    scene.click(scene.find(QStringLiteral("accountSignIn")));
    QVERIFY(AccountBench::waitFor([&] { return visibleItem(scene, QStringLiteral("signInSheetBody")); }));
    // The sheet's field takes focus once it is open.
    QTRY_VERIFY(focusIn(scene, QStringLiteral("signInAccount")));
    scene.type(QStringLiteral("someone"));
    QCOMPARE(signIn.account(), QStringLiteral("someone"));
    scene.key(Qt::Key_Escape);
    QVERIFY(AccountBench::waitFor([&] { return !visibleItem(scene, QStringLiteral("signInSheetBody")); }));
    QVERIFY(!bench.state().isLoggedIn);
    QVERIFY(signIn.account().isEmpty());

    // Opened again: an empty form, typed into and sent with Enter.
    scene.click(scene.find(QStringLiteral("accountSignIn")));
    QVERIFY(AccountBench::waitFor([&] { return visibleItem(scene, QStringLiteral("signInSheetBody")); }));
    QTRY_VERIFY(focusIn(scene, QStringLiteral("signInAccount")));
    for (QQuickItem *field : scene.findAll(QStringLiteral("signInAccount")))
        QCOMPARE(field->property("text").toString(), QString());
    scene.type(FakeBackendProcess::demoAccount());
    scene.key(Qt::Key_Tab);
    scene.type(FakeBackendProcess::demoPassword());
    scene.shoot(QStringLiteral("sign-in-sheet"), kTwoLooks);
    scene.key(Qt::Key_Return);
    QVERIFY(AccountBench::waitFor([&] { return bench.state().isLoggedIn && !bench.state().isGuest; }));
    QVERIFY(AccountBench::waitFor([&] { return !visibleItem(scene, QStringLiteral("signInSheetBody")); }));
    QVERIFY(AccountBench::waitFor([&] { return visibleItem(scene, QStringLiteral("myPackagesCard")); }));
    QVERIFY(AccountBench::waitFor([&] {
        const GlobalUserState s = bench.state();
        auto *name = scene.find(QStringLiteral("accountName"));
        return s.userInfo && name && s.userInfo->userAccount == FakeBackendProcess::demoAccount() &&
               name->property("text").toString() == s.userInfo->userName.value_or(*s.userInfo->userAccount);
    }));
    QVERIFY(AccountBench::waitFor([&] { return visibleItem(scene, QStringLiteral("rechargeButton")); }));
    shootPage(scene, QStringLiteral("account-signed-in"), everyLook());
    // Scrolled to the end: the function buttons and sign-out on a small window.
    QQuickItem *scroller = scene.find(QStringLiteral("accountScroller"));
    QVERIFY(scroller);
    shootPage(scene, QStringLiteral("account-signed-in-end"), kPageLooks, [scroller] {
        const qreal end = scroller->property("contentHeight").toReal() - scroller->height();
        scroller->setProperty("contentY", std::max<qreal>(0, end));
    });
    scroller->setProperty("contentY", 0);
    // Tab walks every control of the account view, and each one it reaches
    // shows the kit's focus ring (none draws a border of its own).
    {
        QSet<QQuickItem *> reached;
        for (int i = 0; i < 40; ++i) {
            scene.key(Qt::Key_Tab);
            QQuickItem *focused = scene.window->activeFocusItem();
            QVERIFY(focused);
            if (reached.contains(focused)) break;
            reached.insert(focused);
            QQuickItem *ring = nullptr;
            for (QQuickItem *child : focused->childItems())
                if (child->objectName() == u"focusRing") ring = child;
            QVERIFY2(ring, qPrintable(focused->objectName() + QStringLiteral(" has no focus ring")));
            QTRY_VERIFY2(ring->isVisible(), qPrintable(focused->objectName()));
        }
        QVERIFY2(reached.size() >= 10, qPrintable(QString::number(reached.size())));
        for (const char *name : {"accountCopyName", "accountManagementLink", "inviteCard", "pointsCard",
                                 "websiteRow", "gridDevices", "accountSignOut"})
            QVERIFY2(reached.contains(scene.find(QString::fromLatin1(name))), name);
    }
    // The sign-out question; "取消" leaves everything as it was.
    scene.click(scene.find(QStringLiteral("accountSignOut")));
    QVERIFY(
        AccountBench::waitFor([&] { return visibleItem(scene, QStringLiteral("confirmSignOutAccept")); }));
    shootPage(scene, QStringLiteral("account-sign-out-dialog"), everyLook());
    scene.click(scene.find(QStringLiteral("confirmSignOutCancel")));
    QVERIFY(
        AccountBench::waitFor([&] { return !visibleItem(scene, QStringLiteral("confirmSignOutAccept")); }));
    QVERIFY(bench.state().isLoggedIn);
    scene.window->setProperty("account", QVariant());
}

} // namespace mv::test

namespace mv::test {

namespace {

/// Shows `vm` as the page `name` of the scene, opened.
template<class VM> void showPage(QmlScene &scene, const QString &name, VM &vm) {
    // The old page goes before its view-model is replaced.
    scene.window->setProperty("pageName", QString());
    scene.window->setProperty("vm", QVariant::fromValue(&vm));
    scene.window->setProperty("pageName", name);
    vm.pageOpened();
    MV_SETTLE(scene);
}

QString textOf(QmlScene &scene, const QString &name) {
    for (QQuickItem *item : scene.findAll(name))
        if (item->isVisible()) return item->property("text").toString();
    return {};
}

/// The visible texts of the window (popups included) that hold Chinese,
/// leaving out the languages' own names and `allowed` (texts shown
/// untranslated on purpose, or the service's own).
QStringList chineseOnScreen(QmlScene &scene, const QStringList &allowed = {}) {
    static const QRegularExpression han(
        QStringLiteral("[\\x{3000}-\\x{303f}\\x{4e00}-\\x{9fff}\\x{ff00}-\\x{ffef}]"));
    QStringList own = allowed;
    for (const auto &[code, name] : appLanguageNames())
        own << name;
    QStringList found;
    std::function<void(QQuickItem *)> walk = [&](QQuickItem *item) {
        if (!item->isVisible() || item->opacity() == 0) return;
        const QVariant text = item->property("text");
        if (text.metaType() == QMetaType::fromType<QString>()) {
            const QString t = text.toString();
            if (t.contains(han) && !own.contains(t)) found << item->objectName() + QStringLiteral(": ") + t;
        }
        for (QQuickItem *child : item->childItems())
            walk(child);
    };
    walk(scene.window->contentItem());
    return found;
}

} // namespace

void AccountScreensTest::accountPagesOnScreen() {
    // A second device of the demo account, for the devices list.
    QVERIFY(!m_fake->loginDemo(QStringLiteral("SCREENSDEVICE1")).is_null());
    AccountBench bench(*m_fake);
    QVERIFY(bench.signInDemo());
    auto &cells = bench.app->context.cells();
    QVERIFY(AccountBench::waitFor([&] {
        const auto &c = cells.read(appConfigurationProvider);
        return c.value && *c.value && bench.state().userInfo;
    }));
    l10n().applySetting(QStringLiteral("zh_CN"));
    QmlScene scene(kPagesScene, {680, 580});
    QVERIFY2(scene.ready, qPrintable(scene.error));

    // Account management and the cancellation dialog.
    AccountManagementViewModel management(bench.app->context.viewServices());
    management.prepare(QString());
    showPage(scene, QStringLiteral("management"), management);
    QVERIFY(AccountBench::waitFor([&] { return visibleItem(scene, QStringLiteral("cancelAccountButton")); }));
    shootPage(scene, QStringLiteral("account-management"));
    scene.click(scene.find(QStringLiteral("cancelAccountButton")));
    QVERIFY(
        AccountBench::waitFor([&] { return visibleItem(scene, QStringLiteral("cancellationAcknowledge")); }));
    MV_SETTLE(scene);
    auto *confirm = scene.find(QStringLiteral("confirmAccept"));
    for (QQuickItem *item : scene.findAll(QStringLiteral("confirmAccept")))
        if (item->isVisible()) confirm = item;
    QVERIFY(!confirm->isEnabled());
    scene.click(scene.find(QStringLiteral("cancellationAcknowledge")));
    QVERIFY(AccountBench::waitFor([&] { return management.acknowledged() && confirm->isEnabled(); }));
    shootPage(scene, QStringLiteral("account-cancellation-dialog"));
    for (QQuickItem *item : scene.findAll(QStringLiteral("confirmCancel")))
        if (item->isVisible()) scene.click(item);
    QVERIFY(AccountBench::waitFor(
        [&] { return !visibleItem(scene, QStringLiteral("cancellationAcknowledge")); }));
    QVERIFY(bench.state().isLoggedIn);

    // Change password: Enter in an empty form shows the field messages.
    ChangePasswordViewModel password(bench.app->context.viewServices());
    showPage(scene, QStringLiteral("password"), password);
    QVERIFY(AccountBench::waitFor([&] { return visibleItem(scene, QStringLiteral("oldPasswordField")); }));
    scene.click(scene.find(QStringLiteral("passwordInput")));
    scene.key(Qt::Key_Return);
    QVERIFY(AccountBench::waitFor([&] { return !password.oldError().isEmpty(); }));
    QCOMPARE(textOf(scene, QStringLiteral("passwordError")), password.oldError());
    scene.type(QStringLiteral("secret"));
    shootPage(scene, QStringLiteral("change-password"));
    QCOMPARE(bench.requestCount(QStringLiteral("/api/v1/user/change-password")), 0);

    // Devices: the list, then one signed out through its dialog.
    DeviceManagementViewModel devices(bench.app->context.viewServices());
    showPage(scene, QStringLiteral("devices"), devices);
    QVERIFY(AccountBench::waitFor([&] { return devices.hasResult() && !devices.loading(); }));
    const int before = devices.total();
    QVERIFY(before >= 2);
    MV_SETTLE(scene);
    shootPage(scene, QStringLiteral("devices"));
    scene.click(scene.find(QStringLiteral("revokeDevice")));
    QVERIFY(AccountBench::waitFor([&] {
        return visibleItem(scene, QStringLiteral("revokeDeviceDialog")) ||
               visibleItem(scene, QStringLiteral("confirmMessage"));
    }));
    MV_SETTLE(scene);
    shootPage(scene, QStringLiteral("devices-sign-out-dialog"));
    for (QQuickItem *item : scene.findAll(QStringLiteral("confirmAccept")))
        if (item->isVisible()) scene.click(item);
    QVERIFY(AccountBench::waitFor(
        [&] { return devices.total() == before - 1 && devices.revokingId().isEmpty(); }));

    // Preferences, language and about.
    AppPreferencesViewModel preferencesPage(bench.app->context.viewServices(), OutboundModeActions{});
    showPage(scene, QStringLiteral("preferences"), preferencesPage);
    shootPage(scene, QStringLiteral("preferences"));
    LanguageSettingsViewModel language(bench.app->context.viewServices());
    showPage(scene, QStringLiteral("language"), language);
    shootPage(scene, QStringLiteral("language"));
    AboutViewModel about(bench.app->context.viewServices(), QStringLiteral("1.4.2"));
    showPage(scene, QStringLiteral("about"), about);
    shootPage(scene, QStringLiteral("about"));

    // A language chosen on its page: every text on screen follows at once.
    showPage(scene, QStringLiteral("language"), language);
    scene.click(scene.find(QStringLiteral("app-language-en")));
    QVERIFY(AccountBench::waitFor([&] { return language.current() == QLatin1String("en"); }));
    QVERIFY(AccountBench::waitFor(
        [&] { return textOf(scene, QStringLiteral("appBarTitle")) == QLatin1String("Languages"); }));
    showPage(scene, QStringLiteral("devices"), devices);
    QVERIFY(AccountBench::waitFor([&] { return devices.hasResult(); }));
    QVERIFY(AccountBench::waitFor(
        [&] { return textOf(scene, QStringLiteral("appBarTitle")) == appText(QStringLiteral("登录设备")); }));
    const QString summary = textOf(scene, QStringLiteral("devicesSummary"));
    QVERIFY2(!summary.isEmpty() && !summary.contains(QStringLiteral("已登录")), qPrintable(summary));
    for (QQuickItem *title : scene.findAll(QStringLiteral("deviceTitle")))
        QVERIFY2(!title->property("text").toString().contains(QStringLiteral("设备")),
                 qPrintable(title->property("text").toString()));
    devices.pageClosed();

    // A walk through the account pages in English, the cancellation dialog
    // open on the way: no Chinese left anywhere.
    const auto english = [&](const QString &where, const QStringList &allowed = {}) {
        // Settled first: an item still fading in is not read.
        MV_SETTLE(scene);
        const QStringList left = chineseOnScreen(scene, allowed);
        if (!left.isEmpty())
            QFAIL(qPrintable(where + QStringLiteral(" | ") + left.join(QStringLiteral(" | "))));
    };
    showPage(scene, QStringLiteral("management"), management);
    QVERIFY(AccountBench::waitFor([&] { return visibleItem(scene, QStringLiteral("cancelAccountButton")); }));
    english(QStringLiteral("management"));
    scene.click(scene.find(QStringLiteral("cancelAccountButton")));
    QVERIFY(
        AccountBench::waitFor([&] { return visibleItem(scene, QStringLiteral("cancellationAcknowledge")); }));
    english(QStringLiteral("cancellation dialog"));
    scene.key(Qt::Key_Escape); // ignored by this dialog; its own button closes it
    for (QQuickItem *item : scene.findAll(QStringLiteral("confirmCancel")))
        if (item->isVisible()) scene.click(item);
    QVERIFY(AccountBench::waitFor(
        [&] { return !visibleItem(scene, QStringLiteral("cancellationAcknowledge")); }));
    showPage(scene, QStringLiteral("password"), password);
    scene.click(scene.find(QStringLiteral("passwordInput")));
    scene.key(Qt::Key_Return); // the field messages too
    QVERIFY(AccountBench::waitFor([&] { return !password.oldError().isEmpty(); }));
    english(QStringLiteral("password"));
    showPage(scene, QStringLiteral("devices"), devices);
    QVERIFY(AccountBench::waitFor([&] { return devices.hasResult(); }));
    english(QStringLiteral("devices"));
    devices.pageClosed();
    showPage(scene, QStringLiteral("preferences"), preferencesPage);
    english(QStringLiteral("preferences"), {QStringLiteral("\u6587")}); // the language row's icon
    showPage(scene, QStringLiteral("language"), language);
    english(QStringLiteral("language"));
    showPage(scene, QStringLiteral("about"), about);
    // The supported systems' fixed line, and the group's title as the service names it.
    english(QStringLiteral("about"),
            {QStringLiteral("iOS、Android、Windows、macOS、Linux"), about.telegramTitle()});
    scene.window->setProperty("pageName", QString());
    l10n().applySetting(QStringLiteral("zh_CN"));
}

} // namespace mv::test

// The meta-object code of the suite's header, compiled in this file's batch instead of alone.
#include "moc_account_screens_tests.cpp"
