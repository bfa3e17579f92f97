#include "home_rig.h"
#include "home_tests.h"

#include "l10n/l10n.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

using namespace mv;
using namespace mv::test;

namespace {

QQuickItem *findItem(QQuickItem *root, const QString &name) {
    if (!root) return nullptr;
    if (root->objectName() == name) return root;
    for (QQuickItem *child : root->childItems())
        if (QQuickItem *found = findItem(child, name)) return found;
    return nullptr;
}

} // namespace

void HomeTabQmlTest::tabShowsStatesAndAnnouncementAsPlainText() {
    L10n::instance().applySetting(QStringLiteral("zh_CN"));
    HomeRig home(QStringLiteral("live"));
    AnnouncementItem shown;
    shown.title = QStringLiteral("  ");
    shown.content = QStringLiteral("<b>维护</b><img src=\"http://127.0.0.1:1/x.png\">");
    shown.version = 2;
    shown.updatedAt = QStringLiteral("2026-03-01 08:00");
    HomeStartup::Steps steps;
    steps.checkUpdate = []() -> QCoro::Task<> { co_return; };
    steps.refreshSubscriptionInBackground = [] {};
    steps.refreshUserData = []() -> QCoro::Task<bool> { co_return false; };
    steps.refreshPlans = []() -> QCoro::Task<bool> { co_return true; };
    steps.getCurrentAnnouncement = [shown]() -> QCoro::Task<CurrentAnnouncementResult> {
        co_return CurrentAnnouncementResult{true, shown};
    };
    steps.hasRead = [](qint64) -> QCoro::Task<bool> { co_return false; };
    steps.markReadLocally = [](qint64) -> QCoro::Task<> { co_return; };
    steps.markAnnouncementRead = [](qint64 v) -> QCoro::Task<AnnouncementReadResult> {
        co_return AnnouncementReadResult{true, v};
    };
    steps.fetchPopupAds = []() -> QCoro::Task<std::vector<AdItem>> { co_return std::vector<AdItem>{}; };
    home.showTab();
    home.vm.reset();
    HomeSeams seams;
    seams.account = [&home] { return home.rig.user.value_or(GlobalUserState{}); };
    seams.notify = [&home](const QString &text, const QVariantMap &) { home.notices << text; };
    seams.ensureSubscribeUrl = [](bool) -> QCoro::Task<bool> { co_return true; };
    seams.ads = []() -> AdService * { return nullptr; };
    home.vm = std::make_unique<HomeViewModel>(*home.rig.controller, seams, steps);

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(&engine);
    component.setData(
        "import QtQuick\nimport QtQuick.Window\nimport Marovane.App\n"
        "Window { id: w; width: 380; height: 400; visible: true; required property HomeViewModel vm\n"
        "HomeTab { anchors.fill: parent; vm: w.vm } }",
        QUrl(QStringLiteral("qrc:/tst_home/Scene.qml")));
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow *>(
        component.createWithInitialProperties({{QStringLiteral("vm"), QVariant::fromValue(home.vm.get())}})));
    QVERIFY2(window, qPrintable(component.errorString()));
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QQuickItem *root = window->contentItem();

    QQuickItem *label = findItem(root, QStringLiteral("connectLabel"));
    QVERIFY(label);
    QCOMPARE(label->property("text").toString(), QStringLiteral("点击连线"));
    // At the minimum window size the page scrolls instead of squeezing the button below 150.
    QVERIFY(findItem(root, QStringLiteral("connectButton"))->width() >= 150);
    QCOMPARE(findItem(root, QStringLiteral("planText"))->property("text").toString(),
             QStringLiteral("购买流量包.高速畅玩"));

    // The first frame starts the sequence; the announcement shows, as plain text.
    home.time->clock.runDue();
    home.vm->startup().setSignedIn(true);
    home.time->clock.runDue();
    QTRY_VERIFY(home.vm->announcementOpen());
    QTRY_VERIFY(findItem(root, QStringLiteral("announcementContent")) ||
                window->findChild<QObject *>(QStringLiteral("announcementContent")));
    QObject *content = window->findChild<QObject *>(QStringLiteral("announcementContent"));
    if (!content)
        content = findItem(window->contentItem()->parentItem() ? window->contentItem()->parentItem() : root,
                           QStringLiteral("announcementContent"));
    QVERIFY(content);
    QCOMPARE(content->property("text").toString(), shown.content);
    QCOMPARE(content->property("textFormat").toInt(), int(Qt::PlainText));
    QCOMPARE(home.vm->announcementTitle(), QStringLiteral("系统公告"));

    home.vm->confirmAnnouncement();
    QTRY_VERIFY(!home.vm->announcementOpen());
    QVERIFY(home.notices.isEmpty());

    // The kit's focus ring goes round the connect button while the keyboard
    // has put the focus there (not after a closed dialog gave it back), and
    // leaves with the focus.
    QQuickItem *button = findItem(root, QStringLiteral("connectButton"));
    QQuickItem *ring = findItem(button, QStringLiteral("focusRing"));
    QVERIFY(ring);
    QVERIFY(!ring->isVisible());
    window->requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    button->forceActiveFocus(Qt::TabFocusReason);
    QTRY_VERIFY(ring->isVisible());
    QTest::keyClick(window.get(), Qt::Key_Tab);
    QTRY_VERIFY(!button->hasActiveFocus());
    QVERIFY(!ring->isVisible());
}
