// The invitation and feedback pages in a real window over the fake backend,
// used as a person would: the share dialog opening by itself with a QR code
// that reads back as the download link, claiming a reward through the
// choice dialog, the records and terms sheets, a code filled and filled
// again, and feedback sent once however fast the button is pressed. With
// MAROVANE_SCREENSHOT_DIR set, each state is saved as a PNG.
#include "account_fixture.h"
#include "invite_test_support.h"
#include "invite_tests.h"
#include "qr_decode.h"
#include "support/page_window.h"

#include "l10n/app_text.h"
#include "l10n/l10n.h"
#include "views/account/sign_in_model.h"
#include "views/feedback/feedback_model.h"
#include "views/invite/fill_invite_code_model.h"
#include "views/invite/invite_centre_model.h"
#include "views/root/view_services.h"

#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

namespace mv::test {

void InviteScreensTest::inviteCentreAndItsDialogs() {
    AccountBench bench(*m_fake);
    QVERIFY(freshAccount(bench));
    // The bench's context starts in the system's language; these checks read Chinese.
    l10n().applySetting(QStringLiteral("zh_CN"));
    InviteCentreModel centre(bench.app->context.viewServices());
    centre.setShowShareOnOpen(true);
    PageWindow w("InviteCentrePage", &centre);
    QVERIFY2(w.ready, qPrintable(w.error));
    w.opened();

    // Opened from the account tab: the share dialog comes up by itself.
    QVERIFY(AccountBench::waitFor([&] { return w.shown(QStringLiteral("inviteShareDialog")); }));
    QVERIFY(AccountBench::waitFor([&] { return w.shown(QStringLiteral("inviteQrCode")); }));
    MV_SETTLE(w); // read once the dialog has grown to its size
    // The QR code on the screen reads back as the exact download link.
    QCOMPARE(decodeQr(w.window->grabWindow()), std::optional<QString>(centre.share()->downloadLink()));
    QVERIFY(w.item(QStringLiteral("inviteShareText"))
                ->property("text")
                .toString()
                .contains(centre.share()->inviteCode()));
    w.shoot(QStringLiteral("invite-share-dialog"), kLooks);
    w.shoot(QStringLiteral("invite-share-dialog"),
            {{QStringLiteral("ja"), false}, {QStringLiteral("ru"), true}});
    w.shootSizes(QStringLiteral("invite-share-dialog"), QStringLiteral("ru"));
    w.key(Qt::Key_Escape);
    QVERIFY(AccountBench::waitFor([&] { return !w.shown(QStringLiteral("inviteShareDialog")); }));

    QVERIFY(AccountBench::waitFor([&] { return centre.view() == InviteCentreModel::Ready; }));
    w.shoot(QStringLiteral("invite-centre"), kLooks);
    w.shoot(QStringLiteral("invite-centre"), {{QStringLiteral("ja"), false}, {QStringLiteral("ru"), false}});
    w.shootSizes(QStringLiteral("invite-centre"), QStringLiteral("en"));
    // At the largest text size the progress hint takes two lines in Russian.
    if (SceneWindow::shooting()) {
        const int type = qmlTypeId("Marovane.App", 1, 0, "Ui");
        QObject *ui = w.engine.singletonInstance<QObject *>(type);
        ui->setProperty("textScale", 1.4);
        w.shoot(QStringLiteral("invite-centre-big"),
                {{QStringLiteral("ru"), false}, {QStringLiteral("en"), false}});
        ui->setProperty("textScale", 1.0);
    }

    // Claim the first tier through the reward choice.
    w.scrollToEnd(QStringLiteral("inviteContent"));
    w.click(QStringLiteral("inviteTierAction0"));
    QVERIFY(AccountBench::waitFor([&] { return w.shown(QStringLiteral("rewardChoiceDialog")); }));
    MV_SETTLE(w);
    w.shoot(QStringLiteral("invite-reward-choice"), kLooks);
    bench.clearRequests();
    w.click(QStringLiteral("rewardChoicePoints"));
    QVERIFY(AccountBench::waitFor(
        [&] { return bench.requestCount(QStringLiteral("/api/v1/invite/claim-reward")) == 1; }));
    QVERIFY(AccountBench::waitFor([&] { return !centre.claiming(); }));
    QCOMPARE(centre.lastNotice(), appText(QStringLiteral("领取成功")));
    QVERIFY(AccountBench::waitFor(
        [&] { return centre.tiers()->rows()[0].action == InviteTierListModel::Claimed; }));
    QVERIFY(!w.shown(QStringLiteral("rewardChoiceDialog")));
    w.shoot(QStringLiteral("invite-centre-claimed"), kTwoLooks);

    // The reward records, with the claim just made, and the period picker.
    w.scrollTo(QStringLiteral("inviteContent"), 0);
    w.click(QStringLiteral("inviteRecordsLink"));
    QVERIFY(AccountBench::waitFor([&] { return w.shown(QStringLiteral("rewardRecordsList")); }));
    MV_SETTLE(w);
    w.shoot(QStringLiteral("invite-reward-records"), kLooks);
    w.click(QStringLiteral("rewardPeriodSelector"));
    QVERIFY(AccountBench::waitFor([&] { return w.shown(QStringLiteral("rewardPeriodPicker")); }));
    MV_SETTLE(w);
    w.shoot(QStringLiteral("invite-reward-period"), kTwoLooks);
    w.click(QStringLiteral("rewardPeriodChoice2"));
    QVERIFY(AccountBench::waitFor([&] { return !w.shown(QStringLiteral("rewardPeriodPicker")); }));
    QCOMPARE(centre.records()->period(), RewardRecordsModel::LastYear);
    QCOMPARE(w.item(QStringLiteral("rewardPeriodLabel"))->property("text").toString(),
             QStringLiteral("最近一年"));
    w.key(Qt::Key_Escape);
    QVERIFY(AccountBench::waitFor([&] { return !w.shown(QStringLiteral("rewardRecordsSheet")); }));

    // The terms.
    w.click(QStringLiteral("inviteRulesLink"));
    QVERIFY(AccountBench::waitFor([&] { return w.shown(QStringLiteral("inviteTermsSheet")); }));
    MV_SETTLE(w);
    w.shoot(QStringLiteral("invite-terms"), kLooks);
    w.shoot(QStringLiteral("invite-terms"), {{QStringLiteral("ja"), false}, {QStringLiteral("ru"), false}});
    w.key(Qt::Key_Escape);
    QVERIFY(AccountBench::waitFor([&] { return !w.shown(QStringLiteral("inviteTermsSheet")); }));

    // Signed out: the failed state with its message and retry.
    centre.pageClosed();
    bench.clock->clock.runDue(); // the invite data is let go
    auto leaving = launch(finishedTask(bench.user()->logout()));
    QVERIFY(AccountBench::waitFor([&] { return leaving.done() && !bench.state().isLoggedIn; }));
    centre.setShowShareOnOpen(false);
    w.opened();
    QVERIFY(AccountBench::waitFor([&] { return w.shown(QStringLiteral("inviteFailed")); }));
    QCOMPARE(w.item(QStringLiteral("inviteFailureMessage"))->property("text").toString(),
             QStringLiteral("请先登录"));
    QVERIFY(!w.shown(QStringLiteral("inviteShareDialog")));
    w.shoot(QStringLiteral("invite-centre-failed"), kTwoLooks);
    centre.pageClosed();
}

void InviteScreensTest::fillInviteCodePage() {
    AccountBench bench(*m_fake);
    QVERIFY(freshAccount(bench));
    FillInviteCodeModel model(bench.app->context.viewServices());
    PageWindow w("FillInviteCodePage", &model);
    QVERIFY2(w.ready, qPrintable(w.error));
    QSignalSpy closes(&model, &FillInviteCodeModel::closeRequested);
    QSignalSpy pageClosed(w.pageItem, SIGNAL(closed()));
    w.opened();
    QVERIFY(AccountBench::waitFor([&] { return w.shown(QStringLiteral("fillInviteMyCode")); }));
    QVERIFY(!w.item(QStringLiteral("fillInviteSubmit"))->isEnabled());
    w.shoot(QStringLiteral("fill-invite-code-empty"), kLooks);

    // Typed as it comes: shown upper-cased, punctuation dropped.
    w.type(QStringLiteral("abcd-1234"));
    QCOMPARE(w.item(QStringLiteral("fillInviteCodeField"))->property("text").toString(),
             QStringLiteral("ABCD1234"));
    QVERIFY(w.item(QStringLiteral("fillInviteSubmit"))->isEnabled());
    w.shoot(QStringLiteral("fill-invite-code-typed"), kLooks);
    w.shootSizes(QStringLiteral("fill-invite-code-typed"), QStringLiteral("ru"));

    // Enter sends it; the fake issued this code, so it is taken.
    w.key(Qt::Key_Return);
    QVERIFY(AccountBench::waitFor([&] { return model.lastNotice() == QStringLiteral("邀请码填写成功"); }));
    QVERIFY(AccountBench::waitFor([&] { return !model.busy(); }));
    bench.clock->clock.advance(FillInviteCodeModel::kCloseDelay);
    QCOMPARE(closes.count(), 1);
    QCOMPARE(pageClosed.count(), 1);

    // Opened again, another code: already filled.
    model.pageClosed();
    w.opened();
    w.type(QStringLiteral("marovanefriend017"));
    w.click(QStringLiteral("fillInviteSubmit"));
    QVERIFY(AccountBench::waitFor([&] { return model.lastNotice() == QStringLiteral("已填写过邀请码"); }));
    QVERIFY(AccountBench::waitFor([&] { return !model.busy(); }));
    QCOMPARE(w.item(QStringLiteral("fillInviteCodeField"))->property("text").toString(),
             QStringLiteral("MAROVANEFRIEND017"));
    model.pageClosed();
}

void InviteScreensTest::feedbackPage() {
    AccountBench bench(*m_fake);
    QVERIFY(freshAccount(bench));
    FeedbackModel model;
    SignInModel signIn(bench.app->context.viewServices());
    PageWindow w("FeedbackPage", &model, {680, 580}, {{QStringLiteral("signIn"), &signIn}});
    QVERIFY2(w.ready, qPrintable(w.error));
    w.opened();
    QVERIFY(AccountBench::waitFor([&] { return w.shown(QStringLiteral("feedbackForm")); }));
    MV_SETTLE(w);
    w.shoot(QStringLiteral("feedback-empty"), kLooks);

    // Submitting without a type: the warning.
    w.scrollToEnd(QStringLiteral("feedbackForm"));
    w.click(QStringLiteral("feedbackSubmit"));
    QVERIFY(AccountBench::waitFor([&] { return w.shown(QStringLiteral("toastBar")); }));
    QCOMPARE(w.item(QStringLiteral("toastText"))->property("text").toString(),
             QStringLiteral("请选择问题类型"));
    w.shoot(QStringLiteral("feedback-no-type"), kTwoLooks);
    // The warning goes after its time on screen: the next pictures are taken without it.
    if (PageWindow::shooting())
        QVERIFY(AccountBench::waitFor([&] { return !w.shown(QStringLiteral("toastBar")); }));

    w.object(QStringLiteral("feedbackForm"))->setProperty("contentY", 0);
    w.click(QStringLiteral("feedbackType_connection"));
    QCOMPARE(model.selectedType(), QStringLiteral("connection"));
    w.scrollToEnd(QStringLiteral("feedbackForm"));
    w.click(QStringLiteral("feedbackSubmit"));
    QVERIFY(AccountBench::waitFor([&] { return w.shown(QStringLiteral("feedbackDescriptionError")); }));
    w.shoot(QStringLiteral("feedback-invalid"), kTwoLooks);

    w.scrollTo(QStringLiteral("feedbackForm"), 0);
    w.click(QStringLiteral("feedbackDescription"));
    w.type(QStringLiteral("Disconnects every few minutes"));
    QCOMPARE(w.item(QStringLiteral("feedbackCounter"))->property("text").toString(),
             QStringLiteral("29/200"));
    w.key(Qt::Key_Tab);
    w.type(QStringLiteral("me@example.com"));
    QCOMPARE(model.email(), QStringLiteral("me@example.com"));
    w.shoot(QStringLiteral("feedback-filled"), kLooks);
    w.shoot(QStringLiteral("feedback-filled"),
            {{QStringLiteral("ja"), false}, {QStringLiteral("ru"), false}});
    w.shootSizes(QStringLiteral("feedback-filled"), QStringLiteral("en"));

    // Pressed twice quickly: one feedback reaches the backend.
    bench.clearRequests();
    m_fake->addScenario(Json{{"path", "/api/v1/feedback/submit"}, {"hold", true}, {"times", 1}});
    w.scrollToEnd(QStringLiteral("feedbackForm"));
    w.click(QStringLiteral("feedbackSubmit"));
    w.click(QStringLiteral("feedbackSubmit"));
    QVERIFY(AccountBench::waitFor([&] { return !m_fake->held().isEmpty(); }));
    MV_SETTLE(w);
    w.shoot(QStringLiteral("feedback-sending"), kTwoLooks);
    m_fake->release();
    QVERIFY(AccountBench::waitFor([&] {
        return w.item(QStringLiteral("toastText"))->property("text").toString() ==
               QStringLiteral("反馈已提交，我们会尽快处理");
    }));
    w.click(QStringLiteral("feedbackSubmit"));
    drainPendingWork();
    QVERIFY(bench.settleRequests()); // whatever that press sent has been answered
    QCOMPARE(int(m_fake->requests(QStringLiteral("/api/v1/feedback/submit")).size()), 1);
    m_fake->clearScenarios();
    model.pageClosed();
}

} // namespace mv::test
