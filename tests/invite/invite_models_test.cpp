// The invite centre, the share dialog's state, the fill-invite-code page and
// the reward records against the fake backend, on the manual clock.
#include "account_fixture.h"
#include "invite_test_support.h"
#include "invite_tests.h"

#include "l10n/l10n.h"
#include "state/account_data.h"
#include "views/invite/fill_invite_code_model.h"
#include "views/invite/invite_centre_model.h"
#include "views/root/view_services.h"

#include <QSignalSpy>
#include <QTest>

namespace mv::test {

namespace {

const QString kClaimPath = QStringLiteral("/api/v1/invite/claim-reward");
const QString kFillPath = QStringLiteral("/api/v1/invite/fill-code");
const QString kListPath = QStringLiteral("/api/v1/invite/list");
const QString kSubscribePath = QStringLiteral("/api/v1/subscribe/subscribe");
const QString kUserInfoPath = QStringLiteral("/api/v1/user/info");

// The first flag comes leftmost, so {true, true, false} reads "110". As text, a failed comparison
// shows which position differs.
QString bits(const QList<bool> &flags) {
    QString out;
    for (bool f : flags)
        out += f ? u'1' : u'0';
    return out;
}

} // namespace

// Counts are padded to two digits: 0 gives "00" and 7 gives "07", while 120 and -3 stay as they
// are. Points show dashes for zero and below. The two February rows cover a leap year, ending on
// the 29th, and a common year, ending on the 28th.
void InviteModelsTest::figuresAndMonth_data() {
    QTest::addColumn<qint64>("value");
    QTest::addColumn<QString>("count");
    QTest::addColumn<QString>("points");
    QTest::addColumn<QDate>("day");
    QTest::addColumn<QString>("range");
    const QString dashes = QStringLiteral("\u2013\u2013");
    QTest::newRow("zero") << qint64(0) << "00" << dashes << QDate(2024, 12, 10) << "12月1日-12月31日";
    QTest::newRow("one digit") << qint64(7) << "07"
                               << "07" << QDate(2024, 2, 10) << "2月1日-2月29日";
    QTest::newRow("three digits") << qint64(120) << "120"
                                  << "120" << QDate(2023, 2, 28) << "2月1日-2月28日";
    QTest::newRow("negative") << qint64(-3) << "-3" << dashes << QDate(2026, 4, 30) << "4月1日-4月30日";
}

void InviteModelsTest::figuresAndMonth() {
    QFETCH(qint64, value);
    QFETCH(QString, count);
    QFETCH(QString, points);
    QFETCH(QDate, day);
    QFETCH(QString, range);
    QCOMPARE(InviteCentreModel::figureText(value, false), count);
    // The flag picks the points form, which differs from the count only for values that are not
    // positive.
    QCOMPARE(InviteCentreModel::figureText(value, true), points);
    QCOMPARE(InviteCentreModel::monthRangeText(day), range);
}

// Status 0 is the only one that looks at the count: at 16 the tiers for 1 and 3 can be claimed and
// the one for 20 cannot, at 40 all three can. Status 1 reads as claimed even with no invitations,
// and status 2 asks for invitations even at 40.
void InviteModelsTest::progressAndTiers_data() {
    QTest::addColumn<qint64>("count");
    QTest::addColumn<QString>("dots");
    QTest::addColumn<QString>("bars");
    // Tier buttons for tiers needing 1, 3 and 20 invitations with status
    // 0, 1 and 2 in turn: c = claim, d = done (claimed), i = invite.
    QTest::addColumn<QString>("status0");
    QTest::addColumn<QString>("status1");
    QTest::addColumn<QString>("status2");
    QTest::newRow("none") << qint64(0) << "000000"
                          << "00000"
                          << "iii"
                          << "ddd"
                          << "iii";
    QTest::newRow("one") << qint64(1) << "100000"
                         << "00000"
                         << "cii"
                         << "ddd"
                         << "iii";
    QTest::newRow("three") << qint64(3) << "110000"
                           << "10000"
                           << "cci"
                           << "ddd"
                           << "iii";
    // The row of dots and bars is already full at 16 although the tier for 20 is still out of
    // reach: the two follow separate thresholds.
    QTest::newRow("sixteen") << qint64(16) << "111111"
                             << "11111"
                             << "cci"
                             << "ddd"
                             << "iii";
    QTest::newRow("many") << qint64(40) << "111111"
                          << "11111"
                          << "ccc"
                          << "ddd"
                          << "iii";
}

void InviteModelsTest::progressAndTiers() {
    QFETCH(qint64, count);
    QFETCH(QString, dots);
    QFETCH(QString, bars);
    QCOMPARE(bits(InviteCentreModel::milestonesReachedAt(count)), dots);
    QCOMPARE(bits(InviteCentreModel::barsPassedAt(count)), bars);
    QFETCH(QString, status0);
    QFETCH(QString, status1);
    QFETCH(QString, status2);
    const QStringList wanted{status0, status1, status2};
    for (int status = 0; status < 3; ++status) {
        QString got;
        for (qint64 required : {1, 3, 20}) {
            // Only the needed count and the status are filled in; the rest of the tier keeps its
            // defaults, since the expected letters follow from these two and the number of
            // invitations.
            InviteRewardItem tier;
            tier.requiredCount = required;
            tier.status = status;
            const auto action = InviteTierListModel::actionOf(tier, count);
            got += action == InviteTierListModel::Claim     ? u'c'
                   : action == InviteTierListModel::Claimed ? u'd'
                                                            : u'i';
        }
        // The wanted strings stand in order of status, so the status serves as their index.
        QCOMPARE(got, wanted[status]);
    }
}

void InviteModelsTest::centreShowsTheBackendFigures() {
    AccountBench bench(*m_fake);
    QVERIFY(freshAccount(bench));
    InviteCentreModel centre(bench.app->context.viewServices());
    QSignalSpy shares(&centre, &InviteCentreModel::shareRequested);
    // Loading does not act on this wish, firstFrameShown() does: no share is counted below
    // although the page is Ready by then.
    centre.setShowShareOnOpen(true);
    centre.pageOpened();
    QVERIFY(AccountBench::waitFor([&] { return centre.view() == InviteCentreModel::Ready; }));
    QCOMPARE(centre.fillInviteCount(), QStringLiteral("03"));
    QCOMPARE(centre.validInviteCount(), QStringLiteral("02"));
    QCOMPARE(centre.normalPoints(), QStringLiteral("200"));
    QCOMPARE(centre.commissionPoints(), QStringLiteral("35"));
    QCOMPARE(centre.currentCount(), 2);
    // The hint aims at the next step not yet reached: 2 valid invitations and 3 more make 5. The
    // third tier is the one still to be invited for.
    QCOMPARE(centre.progressHint(), QStringLiteral("有效邀请2人，再邀请3人可解锁奖励"));
    QCOMPARE(centre.tiers()->rowCount(), 3);
    QCOMPARE(centre.tiers()->rows()[0].action, InviteTierListModel::Claim);
    QCOMPARE(centre.tiers()->rows()[1].action, InviteTierListModel::Claim);
    QCOMPARE(centre.tiers()->rows()[2].action, InviteTierListModel::Invite);

    // Share on opening: only when the page is the top-most view.
    centre.firstFrameShown(false);
    QCOMPARE(shares.count(), 0);
    // The earlier call with false did not use up the wish to share, so this one still opens the
    // dialog.
    centre.firstFrameShown(true);
    QCOMPARE(shares.count(), 1);
    // A tier to invite for opens the share dialog; one to claim asks for the reward choice.
    QSignalSpy choices(&centre, &InviteCentreModel::rewardChoiceRequested);
    // The first argument is the row in the list. Row 2 still reads Invite, so the tap leads to
    // sharing; row 1 below reads Claim and leads to the choice.
    centre.tierTapped(2, true);
    QCOMPARE(shares.count(), 2);
    centre.tierTapped(1, true);
    QCOMPARE(choices.count(), 1);
    // The signal carries the reward level, 2, and not the tapped row, 1. claim() takes the same
    // level.
    QCOMPARE(choices.first().first().toLongLong(), qint64(2));

    // Closed, the page asks for nothing; opened again it loads afresh.
    centre.pageClosed();
    // Letting go is left to the clock instead of being done inside pageClosed(), so the due work
    // has to run before a fresh load can be expected.
    bench.clock->clock.runDue(); // the invite data is let go
    centre.inviteAction(true);
    // Still 2: one share from opening and one from the tier tap.
    QCOMPARE(shares.count(), 2);
    // The first opening asked for the figures too; with the log cleared, the single stats request
    // can only come from the second.
    bench.clearRequests();
    centre.pageOpened();
    QVERIFY(AccountBench::waitFor(
        [&] { return bench.requestCount(QStringLiteral("/api/v1/invite/stats")) == 1; }));
    QVERIFY(AccountBench::waitFor([&] { return centre.view() == InviteCentreModel::Ready; }));
}

// The same cause is told in two ways: opening the page signed out asks for sign-in, while a
// refresh reports that the invite data could not be loaded. The view stays Failed through both.
void InviteModelsTest::centreFailsSignedOutWithItsMessage() {
    AccountBench bench(*m_fake);
    QVERIFY(freshAccount(bench));
    QVERIFY(signOut(bench));
    InviteCentreModel centre(bench.app->context.viewServices());
    centre.pageOpened();
    QVERIFY(AccountBench::waitFor([&] { return centre.view() == InviteCentreModel::Failed; }));
    QCOMPARE(centre.failureMessage(), QStringLiteral("请先登录"));
    centre.refresh();
    QVERIFY(AccountBench::waitFor([&] { return !centre.refreshing(); }));
    // The refresh has ended, but the page does not leave Failed; only its message is replaced.
    QCOMPARE(centre.view(), InviteCentreModel::Failed);
    QCOMPARE(centre.failureMessage(), QStringLiteral("获取邀请数据失败"));
}

// Points and a plan are claimed in turn on one account, because they differ in what follows: both
// reload the figures, but only the plan asks for a new subscription.
void InviteModelsTest::claimPointsThenPlan() {
    AccountBench bench(*m_fake);
    QVERIFY(freshAccount(bench));
    InviteCentreModel centre(bench.app->context.viewServices());
    centre.pageOpened();
    QVERIFY(AccountBench::waitFor([&] { return centre.view() == InviteCentreModel::Ready; }));
    QCOMPARE(centre.tiers()->rows()[0].action, InviteTierListModel::Claim);
    // The sign-in's own subscription set-up ends first: only what the claims ask for is counted.
    QVERIFY(AccountBench::waitFor([&] { return bench.user()->backgroundSubscriptionSettled(); }));
    bench.clearRequests();

    centre.claim(1, InviteCentreModel::Points);
    // claiming() is true as soon as claim() returns, before any answer, which is what lets the
    // second tap be turned away.
    QVERIFY(centre.claiming());
    centre.claim(1, InviteCentreModel::Points); // a second tap while the first runs
    QVERIFY(AccountBench::waitFor([&] { return !centre.claiming(); }));
    QCOMPARE(centre.lastNotice(), QStringLiteral("领取成功"));
    const Json sent = m_fake->requests(kClaimPath);
    QCOMPARE(int(sent.size()), 1);
    // The chosen reward travels as a number: Points goes out as reward_type 2, next to the level.
    MV_COMPARE_JSON(bodyOf(sent[0]), (Json{{"reward_level", 1}, {"reward_type", 2}}));
    // The figures were reloaded: the tier now shows as claimed.
    QVERIFY(AccountBench::waitFor(
        [&] { return centre.tiers()->rows()[0].action == InviteTierListModel::Claimed; }));
    // Whatever the claim set off has to finish first, or a subscription request still on its way
    // would escape the count of zero.
    QVERIFY(bench.settleRequests());
    QCOMPARE(bench.requestCount(kSubscribePath), 0); // points need no new subscription

    // Level 2 is the second tier, so its button is looked up in row 1 below.
    centre.claim(2, InviteCentreModel::Plan);
    QVERIFY(AccountBench::waitFor([&] { return !centre.claiming(); }));
    QCOMPARE(centre.lastNotice(), QStringLiteral("领取成功"));
    // At least one request is enough: the plan has to set off a subscription request, but how many
    // are made is left open.
    QVERIFY(AccountBench::waitFor([&] { return bench.requestCount(kSubscribePath) >= 1; }));
    QVERIFY(AccountBench::waitFor(
        [&] { return centre.tiers()->rows()[1].action == InviteTierListModel::Claimed; }));
}

void InviteModelsTest::claimFailureIsToldAndLogged() {
    AccountBench bench(*m_fake);
    QVERIFY(freshAccount(bench));
    InviteCentreModel centre(bench.app->context.viewServices());
    centre.pageOpened();
    QVERIFY(AccountBench::waitFor([&] { return centre.view() == InviteCentreModel::Ready; }));
    // Level 5 is not reached yet: the backend refuses.
    centre.claim(5, InviteCentreModel::Points);
    QVERIFY(AccountBench::waitFor([&] { return !centre.claiming(); }));
    QCOMPARE(centre.lastNotice(), QStringLiteral("领取失败: 领取奖励失败"));
    // A refused claim changes nothing in the list: the third tier still asks for invitations.
    QCOMPARE(centre.tiers()->rows()[2].action, InviteTierListModel::Invite);

    // Left while the claim runs: no notice, but the claim still ends.
    m_fake->addScenario(Json{{"path", kClaimPath.toStdString()}, {"hold", true}, {"times", 1}});
    centre.claim(1, InviteCentreModel::Points);
    // The page must be closed while the request is in flight, so the test waits until the fake
    // holds it.
    QVERIFY(AccountBench::waitFor([&] { return !m_fake->held().isEmpty(); }));
    // Taken only once the claim is under way, so the comparison at the end shows what closing and
    // the late answer do to the notice.
    const QString before = centre.lastNotice();
    centre.pageClosed();
    // Closing ends the busy state at once, although the backend still holds the request.
    QVERIFY(!centre.claiming());
    m_fake->release();
    // Two in all, since the log was not cleared: the refused claim for level 5 and the held one
    // for level 1.
    QVERIFY(AccountBench::waitFor([&] { return m_fake->requests(kClaimPath).size() == 2; }));
    // The late answer gets time to be handled before the notice is compared; checked earlier, an
    // unchanged notice would mean little.
    QVERIFY(bench.settleRequests());
    QCOMPARE(centre.lastNotice(), before);
}

// The three copies differ in one condition each: the clipboard refuses, it accepts while another
// view is on top, it accepts with the dialog on top. Only the last one closes the dialog.
void InviteModelsTest::shareTextAndCopy() {
    AccountBench bench(*m_fake);
    QVERIFY(freshAccount(bench));
    l10n().applySetting(QStringLiteral("en"));
    InviteShareModel share(bench.app->context.viewServices());
    QStringList clipboard;
    bool refuse = false;
    // The writer takes the place of the system clipboard. It holds both variables by reference, so
    // changing refuse between the steps decides whether the next copy succeeds.
    share.setClipboardWriter([&](const QString &text) {
        if (refuse) return false;
        clipboard << text;
        return true;
    });
    QSignalSpy toasts(&share, &InviteShareModel::toast);
    QSignalSpy closes(&share, &InviteShareModel::closeRequested);
    share.activate();
    QVERIFY(AccountBench::waitFor([&] { return share.available(); }));
    const QString code = bench.state().userInfo->inviteCode.trimmed();
    QVERIFY(!code.isEmpty());
    QCOMPARE(share.inviteCode(), code);
    // Both values go into a single arg() call, which fills the places in one pass: a percent sign
    // inside the link cannot be taken for a place of its own. The link comes from the model, so
    // the wording and the order are tested here, not the address.
    QCOMPARE(share.shareText(),
             QStringLiteral("This VPN gives you permanent internet access.\n"
                            "Download link (Chrome recommended): %1\n"
                            "After installation, open Manage account and enter the invite code: %2")
                 .arg(share.downloadLink(), code));

    share.setOpen(true);
    refuse = true;
    share.copy(true);
    QCOMPARE(toasts.count(), 1);
    QCOMPARE(toasts.last().at(0).value<PageToasts::Kind>(), PageToasts::Error);
    QCOMPARE(toasts.last().at(1).toString(),
             QStringLiteral("Couldn\u2019t copy the invitation. Touch and hold the text to copy it."));
    QCOMPARE(closes.count(), 0);
    // After a refused copy the dialog has to stay open, as the message tells the user to copy the
    // text from it by hand.
    QVERIFY(share.isOpen());

    refuse = false;
    share.copy(false); // another view lies over the dialog: copied, nothing more
    // The list holds exactly one entry: the refused attempt returned before adding its text.
    QCOMPARE(clipboard, QStringList{share.shareText()});
    QCOMPARE(toasts.count(), 1);
    QCOMPARE(closes.count(), 0);

    share.copy(true);
    QCOMPARE(toasts.count(), 2);
    QCOMPARE(toasts.last().at(0).value<PageToasts::Kind>(), PageToasts::Success);
    QCOMPARE(toasts.last().at(1).toString(), QStringLiteral("Copy success"));
    QCOMPARE(closes.count(), 1);
    // Nothing but the spy listens to closeRequested here, so the model has marked itself closed
    // without help from a view.
    QVERIFY(!share.isOpen());
    // The other tests compare Chinese texts, so the language is set back.
    l10n().applySetting(QStringLiteral("zh_CN"));

    // Signed out, even with a code cached: nothing to share.
    QVERIFY(signOut(bench));
    // The model follows the account by itself: it is not activated again after the sign-out.
    QVERIFY(AccountBench::waitFor([&] { return !share.available(); }));
    QCOMPARE(share.shareText(), QString());
}

// Only the letters A to Z and digits are kept, in upper case, up to 20 of them. The accented
// letter is dropped and not turned into its capital, so three typed characters leave "B".
void InviteModelsTest::fillCodeNormalises_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::newRow("lower case") << "ab12"
                                << "AB12";
    QTest::newRow("punctuation") << "a-b"
                                 << "AB";
    QTest::newRow("blanks and symbols") << " x y_z!9 "
                                        << "XYZ9";
    QTest::newRow("non-Latin letters") << "ä中b"
                                       << "B";
    QTest::newRow("25 letters") << QString(25, u'q') << QString(20, u'Q');
    // Ten hyphens and 22 digits make 32 characters. Filtering leaves 22, and the cut then keeps
    // 20. Cutting first would keep the ten hyphens and only ten digits.
    QTest::newRow("cut after filtering")
        << QStringLiteral("-").repeated(10) + QString(22, u'1') << QString(20, u'1');
    QTest::newRow("empty") << ""
                           << "";
}

// The rule is tried twice, as a plain function and through setCode(), so the page cannot drift
// away from it.
void InviteModelsTest::fillCodeNormalises() {
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QCOMPARE(FillInviteCodeModel::normalize(typed), shown);
    // No bench is made in this test: the services come from the current application context, which
    // therefore has to exist already.
    FillInviteCodeModel page(AppContext::current()->viewServices());
    page.setCode(typed);
    QCOMPARE(page.code(), shown);
    // A text that leaves nothing after filtering cannot be sent; one remaining character is
    // enough.
    QCOMPARE(page.canSubmit(), !shown.isEmpty());
}

void InviteModelsTest::fillOwnCodeIsRefusedBeforeSending() {
    AccountBench bench(*m_fake);
    QVERIFY(freshAccount(bench));
    FillInviteCodeModel page(bench.app->context.viewServices());
    page.pageOpened();
    QVERIFY(AccountBench::waitFor([&] { return !page.myInviteCode().isEmpty(); }));
    bench.clearRequests();
    // setCode() turns the code back into upper case, so the user's own code is recognised however
    // it was typed.
    page.setCode(page.myInviteCode().toLower());
    page.submit();
    // The notice is read straight after submit() with no wait: this refusal is decided within the
    // call itself.
    QCOMPARE(page.lastNotice(), QStringLiteral("不能填写自己的邀请码"));
    QVERIFY(!page.busy());
    QVERIFY(bench.settleRequests());
    QCOMPARE(bench.requestCount(kFillPath), 0);

    // Signed out: refused before any request too.
    QVERIFY(signOut(bench));
    page.setCode(QStringLiteral("ABCD1234"));
    page.submit();
    QVERIFY(AccountBench::waitFor([&] { return !page.busy(); }));
    QCOMPARE(page.lastNotice(), QStringLiteral("请先登录后再填写邀请码"));
    // The log has not been cleared since the page was opened, so this zero covers both refusals.
    QCOMPARE(bench.requestCount(kFillPath), 0);
}

void InviteModelsTest::fillIssuedCodeThenAgain() {
    AccountBench bench(*m_fake);
    QVERIFY(freshAccount(bench));
    FillInviteCodeModel page(bench.app->context.viewServices());
    QSignalSpy closes(&page, &FillInviteCodeModel::closeRequested);
    page.pageOpened();
    bench.clearRequests();
    page.setCode(QStringLiteral("abcd1234"));
    page.submit();
    QVERIFY(page.busy());
    // The code is not empty, so it is the running submission that blocks the button.
    QVERIFY(!page.canSubmit());
    QVERIFY(AccountBench::waitFor([&] { return !page.busy(); }));
    QCOMPARE(page.lastNotice(), QStringLiteral("邀请码填写成功"));
    // The list of invited users first, then the code, then the account data.
    const Json fill = m_fake->requests(kFillPath);
    QCOMPARE(int(fill.size()), 1);
    // The code was typed in lower case; the backend receives the normalised form.
    MV_COMPARE_JSON(bodyOf(fill[0]), (Json{{"invite_code", "ABCD1234"}}));
    // The fake numbers its requests in one sequence across all paths, which makes the order of
    // different calls comparable.
    const int listSeq = m_fake->requests(kListPath).at(0).at("seq").get<int>();
    const Json infos = m_fake->requests(kUserInfoPath);
    QVERIFY(!infos.empty());
    QVERIFY(listSeq < fill[0].at("seq").get<int>());
    // Account data may also have been read before the code was sent, so only the last of those
    // requests has to come after it.
    QVERIFY(fill[0].at("seq").get<int>() < infos.back().at("seq").get<int>());
    // The page closes 1.5 s after the notice.
    bench.clock->clock.advance(std::chrono::milliseconds(1499));
    QCOMPARE(closes.count(), 0);
    bench.clock->clock.advance(std::chrono::milliseconds(1));
    QCOMPARE(closes.count(), 1);
    // The signal's argument is true after an accepted code.
    QCOMPARE(closes.first().first().toBool(), true);

    // A second try: the backend says it was filled already, as it says it.
    page.pageClosed();
    page.pageOpened();
    // These 17 characters are within the limit of 20 and already in upper case, so the code passes
    // through setCode() unchanged and can be compared as it stands below.
    page.setCode(QStringLiteral("MAROVANEFRIEND017"));
    page.submit();
    QVERIFY(AccountBench::waitFor([&] { return !page.busy(); }));
    QCOMPARE(page.lastNotice(), QStringLiteral("已填写过邀请码"));
    QCOMPARE(page.code(), QStringLiteral("MAROVANEFRIEND017"));
    bench.clock->clock.advance(std::chrono::milliseconds(2000));
    // Two seconds exceed the delay of 1.5, so the count would have reached 2 if a refusal closed
    // the page as well.
    QCOMPARE(closes.count(), 1);
}

void InviteModelsTest::fillAcceptedIsNeverReportedAsFailure() {
    AccountBench bench(*m_fake);
    QVERIFY(freshAccount(bench));
    FillInviteCodeModel page(bench.app->context.viewServices());
    QSignalSpy closes(&page, &FillInviteCodeModel::closeRequested);
    page.pageOpened();
    // The inviter is someone this account invited, and the account data
    // cannot be reloaded: the backend took the code, so it is a success.
    m_fake->addScenario(Json{
        {"path", kFillPath.toStdString()},
        {"times", 1},
        {"body", Json{{"code", 20000}, {"msg", "ok"}, {"data", {{"inviter_name", "al***@example.com"}}}}}});
    // Up to three requests for the account data fail, so trying again once or twice does not help
    // either.
    m_fake->addScenario(Json{{"path", kUserInfoPath.toStdString()}, {"status", 500}, {"times", 3}});
    page.setCode(QStringLiteral("ABCD1234"));
    page.submit();
    QVERIFY(AccountBench::waitFor([&] { return !page.busy(); }));
    QCOMPARE(page.lastNotice(), QStringLiteral("邀请码填写成功"));
    // The model's own constant keeps this test right if the delay changes; the exact 1500 ms are
    // checked in the test for an issued code.
    bench.clock->clock.advance(FillInviteCodeModel::kCloseDelay);
    QCOMPARE(closes.count(), 1);
    m_fake->clearScenarios();
}

// Three failures are shown on one page: a code the backend does not know, a refusal with a text
// made up for the test, and a broken connection. Whenever the backend has answered, its message
// becomes the notice.
void InviteModelsTest::fillBackendRefusalShowsItsText() {
    AccountBench bench(*m_fake);
    QVERIFY(freshAccount(bench));
    FillInviteCodeModel page(bench.app->context.viewServices());
    page.pageOpened();
    // The invite list is unavailable: the code is still sent.
    m_fake->addScenario(Json{{"path", kListPath.toStdString()}, {"status", 500}, {"times", 5}});
    page.setCode(QStringLiteral("NOSUCHCODE"));
    page.submit();
    QVERIFY(AccountBench::waitFor([&] { return !page.busy(); }));
    QCOMPARE(page.lastNotice(), QStringLiteral("邀请码不存在"));
    QCOMPARE(int(m_fake->requests(kFillPath).size()), 1);
    QCOMPARE(page.code(), QStringLiteral("NOSUCHCODE")); // kept for correcting
    // The failing invite list may have uses left over; they are removed so that the next case
    // changes only one thing.
    m_fake->clearScenarios();

    // The backend's own words, whatever they are.
    m_fake->addScenario(
        Json{{"path", kFillPath.toStdString()}, {"code", 42009}, {"msg", "邀请码已过期"}, {"times", 1}});
    // No code is set again: the one kept from the refusal is submitted as it is.
    page.submit();
    QVERIFY(AccountBench::waitFor([&] { return !page.busy(); }));
    QCOMPARE(page.lastNotice(), QStringLiteral("邀请码已过期"));
    m_fake->clearScenarios();

    // A connection that breaks: the page's own text.
    m_fake->addScenario(Json{{"path", kFillPath.toStdString()}, {"drop", true}, {"times", 1}});
    page.setCode(QStringLiteral("ABCD1234"));
    page.submit();
    QVERIFY(AccountBench::waitFor([&] { return !page.busy(); }));
    QCOMPARE(page.lastNotice(), QStringLiteral("填写失败"));
    m_fake->clearScenarios();
}

// Once submitted, the code must not depend on the page: everything still needed has to outlive the
// model, or the answer for the list would find it gone.
void InviteModelsTest::fillGoesOnWhenThePageIsGone() {
    AccountBench bench(*m_fake);
    QVERIFY(freshAccount(bench));
    // The pointer lets the test destroy the model in the middle of the submission and not at the
    // end of the scope.
    auto page = std::make_unique<FillInviteCodeModel>(bench.app->context.viewServices());
    page->pageOpened();
    // The page is destroyed while the list of invited users is on its way:
    // the code is sent all the same, once.
    m_fake->addScenario(Json{{"path", kListPath.toStdString()}, {"hold", true}, {"times", 1}});
    bench.clearRequests();
    page->setCode(QStringLiteral("abcd1234"));
    page->submit();
    // While the list is held the code has not been sent yet, so the page disappears between the
    // two requests.
    QVERIFY(AccountBench::waitFor([&] { return !m_fake->held().isEmpty(); }));
    page.reset();
    m_fake->release();
    QVERIFY(AccountBench::waitFor([&] { return m_fake->requests(kFillPath).size() == 1; }));
    QVERIFY(bench.settleRequests());
    // Counted again after settling: the wait above ends at the first request and would miss a
    // second one arriving later.
    QCOMPARE(int(m_fake->requests(kFillPath).size()), 1);
    m_fake->clearScenarios();
}

// The limit belongs to the period: 15 March 12:00:00 is shown, one second earlier is not. Calendar
// months are meant, since 90 days before 15 June would begin only on 17 March. The record from 1
// October lies outside the half year but inside the year.
void InviteModelsTest::recordsPeriodAndEmpty_data() {
    QTest::addColumn<QString>("createdAt");
    QTest::addColumn<int>("period");
    QTest::addColumn<bool>("shown");
    // Now is 2026-06-15 12:00 local time.
    QTest::newRow("this month") << "2026-06-01 08:00:00" << int(RewardRecordsModel::LastThreeMonths) << true;
    QTest::newRow("three months ago, inside")
        << "2026-03-15 12:00:00" << int(RewardRecordsModel::LastThreeMonths) << true;
    QTest::newRow("just before three months")
        << "2026-03-15 11:59:59" << int(RewardRecordsModel::LastThreeMonths) << false;
    QTest::newRow("five months, half year")
        << "2026-01-20 00:00:00" << int(RewardRecordsModel::LastHalfYear) << true;
    QTest::newRow("eight months, half year")
        << "2025-10-01 00:00:00" << int(RewardRecordsModel::LastHalfYear) << false;
    QTest::newRow("eight months, year") << "2025-10-01 00:00:00" << int(RewardRecordsModel::LastYear) << true;
    QTest::newRow("two years") << "2024-06-01 00:00:00" << int(RewardRecordsModel::LastYear) << false;
    // A time that cannot be read cannot be placed in a period either, so the record stays visible
    // instead of vanishing from the list.
    QTest::newRow("unreadable time is kept")
        << "yesterday" << int(RewardRecordsModel::LastThreeMonths) << true;
}

// The present moment is handed in, which keeps the rows valid whatever day the test runs on.
void InviteModelsTest::recordsPeriodAndEmpty() {
    QFETCH(QString, createdAt);
    QFETCH(int, period);
    QFETCH(bool, shown);
    const QDateTime now(QDate(2026, 6, 15), QTime(12, 0));
    // The table carries the period as an int, so it is turned back into the enum here.
    QCOMPARE(RewardRecordsModel::inPeriod(createdAt, RewardRecordsModel::Period(period), now), shown);
}

void InviteModelsTest::recordsShowClaimsAndFailuresReadEmpty() {
    AccountBench bench(*m_fake);
    QVERIFY(freshAccount(bench));
    RewardRecordsModel records(bench.app->context.viewServices());
    records.sheetOpened();
    QVERIFY(AccountBench::waitFor([&] { return records.view() != RewardRecordsModel::Loading; }));
    // Only the difference is checked later, so the test does not rely on how many records the
    // account starts with.
    const int before = records.records()->rowCount();

    // A claimed reward is listed first, dated now.
    InviteCentreModel centre(bench.app->context.viewServices());
    centre.pageOpened();
    QVERIFY(AccountBench::waitFor([&] { return centre.view() == InviteCentreModel::Ready; }));
    centre.claim(1, InviteCentreModel::Points);
    QVERIFY(AccountBench::waitFor([&] { return !centre.claiming(); }));
    records.sheetClosed();
    bench.clock->clock.runDue(); // the records are let go
    // Another period is picked on purpose while the sheet is closed; otherwise the check after
    // opening could not tell a reset from a value that was left alone.
    records.setPeriod(RewardRecordsModel::LastYear);
    records.sheetOpened();
    QCOMPARE(records.period(), RewardRecordsModel::LastThreeMonths); // every opening starts here
    // The period is set back at once, but the records arrive later, so the new row has to be
    // waited for.
    QVERIFY(AccountBench::waitFor([&] { return records.records()->rowCount() == before + 1; }));
    QCOMPARE(records.view(), RewardRecordsModel::List);
    QCOMPARE(records.records()->records().front().rewardDesc, QStringLiteral("获得100积分"));

    // A failed load reads as no records.
    records.sheetClosed();
    // The records loaded before have to be gone, or the sheet could still show them and hide the
    // failure.
    bench.clock->clock.runDue();
    m_fake->addScenario(Json{{"path", "/api/v1/invite/reward-records"}, {"status", 500}});
    records.sheetOpened();
    QVERIFY(AccountBench::waitFor([&] { return records.view() != RewardRecordsModel::Loading; }));
    // The view has no failure to show here: a server error looks the same as having no records.
    QCOMPARE(records.view(), RewardRecordsModel::Empty);
    m_fake->clearScenarios();
    records.sheetClosed();
    bench.clock->clock.runDue();

    // Signed out: no records either.
    QVERIFY(signOut(bench));
    records.sheetOpened();
    QVERIFY(AccountBench::waitFor([&] { return records.view() == RewardRecordsModel::Empty; }));
}

} // namespace mv::test
