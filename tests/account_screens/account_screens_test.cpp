// The account screens in a window: signed out, the sheet opened from the
// tab, typed into and submitted with Enter, the account shown, Escape
// closing the sheet. With MAROVANE_SCREENSHOT_DIR set, each state is saved
// as a PNG in Chinese and English, light and dark.
#include "account_fixture.h"
#include "account_screens_tests.h"
#include "qml_harness.h"

#include "l10n/l10n.h"
#include "state/account_data.h"

#include <QDir>
#include <QTest>

namespace mv::test {

namespace {

const QByteArray kScene = R"(
    property bool darkMode: false
    onDarkModeChanged: Ui.dark = darkMode
    color: Ui.dark ? "#111318" : "#F5F7FA"
    AccountTab { id: tab; objectName: "tab"; anchors.fill: parent }
)";

/// Saves the window in each language and scheme asked for, when screenshots are wanted.
void shoot(QmlScene &scene, const QString &name, const QList<std::pair<QString, bool>> &looks) {
    const QString dir = qEnvironmentVariable("MAROVANE_SCREENSHOT_DIR");
    if (dir.isEmpty()) return;
    QDir().mkpath(dir);
    for (const auto &[lang, dark] : looks) {
        L10n::instance().applySetting(lang);
        scene.window->setProperty("darkMode", dark);
        QTest::qWait(300);
        const QString file =
            QStringLiteral("%1/%2-%3-%4.png")
                .arg(dir, name, dark ? QStringLiteral("dark") : QStringLiteral("light"), lang.left(2));
        QVERIFY2(scene.window->grabWindow().save(file), qPrintable(file));
    }
    L10n::instance().applySetting(QStringLiteral("zh_CN"));
    scene.window->setProperty("darkMode", false);
    QTest::qWait(100);
}

bool visibleItem(QmlScene &scene, const QString &name) {
    for (QQuickItem *item : scene.findAll(name))
        if (item->isVisible()) return true;
    return false;
}

} // namespace

AccountScreensTest::AccountScreensTest() = default;
AccountScreensTest::~AccountScreensTest() = default;

void AccountScreensTest::initTestCase() {
    m_fake = std::make_unique<FakeBackendProcess>();
    QString error;
    QVERIFY2(m_fake->start(&error), qPrintable(error));
}

void AccountScreensTest::cleanupTestCase() {
    m_fake.reset();
}

void AccountScreensTest::signInThroughTheSheet() {
    AccountBench bench(*m_fake);
    QVERIFY(bench.settleAsGuest());
    L10n::instance().applySetting(QStringLiteral("zh_CN"));
    QmlScene scene(kScene, {480, 820});
    QVERIFY2(scene.ready, qPrintable(scene.error));

    // A guest session counts as signed in: the account view.
    QVERIFY(AccountBench::waitFor([&] { return visibleItem(scene, QStringLiteral("accountSignOut")); }));
    QVERIFY(!visibleItem(scene, QStringLiteral("accountSignIn")));
    shoot(scene, QStringLiteral("account-guest"),
          {{QStringLiteral("zh_CN"), false}, {QStringLiteral("en"), true}});

    // Signed out: the door to the sign-in sheet.
    QVERIFY(AccountBench::waitFor([&] { return !bench.user()->backgroundSubscriptionRunning(); }));
    auto leaving = launch(finishedTask(bench.user()->logout()));
    QVERIFY(AccountBench::waitFor([&] { return leaving.done(); }));
    QVERIFY(AccountBench::waitFor([&] { return visibleItem(scene, QStringLiteral("accountSignIn")); }));
    shoot(scene, QStringLiteral("account-signed-out"),
          {{QStringLiteral("zh_CN"), false}, {QStringLiteral("en"), true}});

    // The sheet: Escape closes it without signing in.
    scene.click(scene.find(QStringLiteral("accountSignIn")));
    QVERIFY(AccountBench::waitFor([&] { return visibleItem(scene, QStringLiteral("signInSheetBody")); }));
    scene.key(Qt::Key_Escape);
    QVERIFY(AccountBench::waitFor([&] { return !visibleItem(scene, QStringLiteral("signInSheetBody")); }));
    QVERIFY(!bench.state().isLoggedIn);

    // Opened again, typed into and sent with Enter.
    scene.click(scene.find(QStringLiteral("accountSignIn")));
    QVERIFY(AccountBench::waitFor([&] { return visibleItem(scene, QStringLiteral("signInSheetBody")); }));
    QTest::qWait(300); // the sheet's field takes focus once it is open
    scene.type(FakeBackendProcess::demoAccount());
    scene.key(Qt::Key_Tab);
    scene.type(FakeBackendProcess::demoPassword());
    shoot(scene, QStringLiteral("sign-in-sheet"),
          {{QStringLiteral("zh_CN"), false}, {QStringLiteral("en"), true}});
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
    shoot(scene, QStringLiteral("account-signed-in"),
          {{QStringLiteral("zh_CN"), false}, {QStringLiteral("en"), false}, {QStringLiteral("zh_CN"), true}});
}

} // namespace mv::test
