// The feedback page's view-model against the fake backend: the 200-character
// limit, validation before anything is sent, one submission however often
// the button is pressed, and the types' failure and retry.
#include "account_fixture.h"
#include "invite_test_support.h"
#include "invite_tests.h"

#include "l10n/l10n.h"
#include "views/feedback/feedback_model.h"

#include <QSignalSpy>
#include <QTest>

namespace mv::test {

namespace {

const QString kSubmitPath = QStringLiteral("/api/v1/feedback/submit");
const QString kTypesPath = QStringLiteral("/api/v1/feedback/types");

// The wait is only for Ready: a load that ends in Failed leaves the condition unmet, so callers
// put the result in QVERIFY.
bool readyPage(FeedbackModel &page) {
    page.pageOpened();
    return AccountBench::waitFor([&] { return page.view() == FeedbackModel::Ready; });
}

} // namespace

// Characters are counted, not UTF-16 units. The emoji takes two QChars, so three of them are 6
// units long but must read "3/200".
void FeedbackModelTest::descriptionLimit_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("kept");
    QTest::addColumn<QString>("counter");
    const QString emoji = QStringLiteral("\U0001F600");
    QTest::newRow("empty") << ""
                           << ""
                           << "0/200";
    QTest::newRow("short") << "连不上"
                           << "连不上"
                           << "3/200";
    QTest::newRow("exactly 200") << QString(200, u'a') << QString(200, u'a') << "200/200";
    QTest::newRow("250 cut to 200") << QString(250, u'b') << QString(200, u'b') << "200/200";
    QTest::newRow("emoji count once") << emoji.repeated(3) << emoji.repeated(3) << "3/200";
    // 199 letters and two emoji are 201 characters in 203 UTF-16 units. The kept text is 199
    // letters and one whole emoji: 200 characters, 201 units. A cut at 200 units would leave half
    // a surrogate pair at the end.
    QTest::newRow("never split a pair")
        << QString(199, u'c') + emoji + emoji << QString(199, u'c') + emoji << "200/200";
}

// No page is opened and no backend is needed here: setDescription() applies the limit itself, so
// description() already returns the shortened text.
void FeedbackModelTest::descriptionLimit() {
    QFETCH(QString, typed);
    QFETCH(QString, kept);
    QFETCH(QString, counter);
    FeedbackModel page;
    page.setDescription(typed);
    QCOMPARE(page.description(), kept);
    QCOMPARE(page.counter(), counter);
}

void FeedbackModelTest::validationBeforeSending() {
    AccountBench bench(*m_fake);
    QVERIFY(bench.settleAsGuest());
    FeedbackModel page;
    QSignalSpy toasts(&page, &FeedbackModel::toast);
    QVERIFY(readyPage(page));
    QCOMPARE(page.types()->rowCount(), 3);
    bench.clearRequests();

    // A description but no type: only the warning.
    page.setDescription(QStringLiteral("断线"));
    page.submit();
    QCOMPARE(toasts.count(), 1);
    QCOMPARE(toasts.last().at(0).value<PageToasts::Kind>(), PageToasts::Warning);
    QCOMPARE(toasts.last().at(1).toString(), QStringLiteral("请选择问题类型"));
    // The two checks report in different places: a missing type through the toast, a blank
    // description through descriptionError(). The text is fine here, so the field stays without a
    // message.
    QCOMPARE(page.descriptionError(), QString());

    // A type and blanks only: the field says so.
    page.selectType(QStringLiteral("connection"));
    QCOMPARE(page.selectedType(), QStringLiteral("connection"));
    // An unknown id is ignored and leaves the earlier choice in place instead of clearing it.
    page.selectType(QStringLiteral("no-such-type"));
    QCOMPARE(page.selectedType(), QStringLiteral("connection"));
    page.setDescription(QStringLiteral("   \n "));
    page.submit();
    QCOMPARE(page.descriptionError(), QStringLiteral("请输入问题描述"));
    // Still the one toast from the missing type; the blank description added none.
    QCOMPARE(toasts.count(), 1);
    QVERIFY(!page.submitting());
    // Settling first gives a request sent by mistake time to reach the fake, without which a count
    // of zero would prove little.
    QVERIFY(bench.settleRequests());
    QCOMPARE(bench.requestCount(kSubmitPath), 0);
    // Typing clears the message.
    page.setDescription(QStringLiteral(" 断线 "));
    QCOMPARE(page.descriptionError(), QString());

    // Blanks around the text go; an e-mail of blanks is no e-mail at all.
    page.setEmail(QStringLiteral("   "));
    // request() builds the body without sending it. The blank e-mail leaves out its key
    // altogether, while the images go as an empty array even when there are none.
    MV_COMPARE_JSON(
        page.request().toJson(),
        (Json{{"feedback_type", "connection"}, {"description", "断线"}, {"images", Json::array()}}));
    page.setEmail(QStringLiteral(" me@example.com "));
    QCOMPARE(page.request().email, std::optional<QString>(QStringLiteral("me@example.com")));
}

// Repeated taps are tried in each phase of one submission: straight after the first, while the
// backend holds the request, and after success while the page waits to close.
void FeedbackModelTest::sentOnceEvenWhenTappedTwice() {
    AccountBench bench(*m_fake);
    QVERIFY(bench.settleAsGuest());
    FeedbackModel page;
    QSignalSpy toasts(&page, &FeedbackModel::toast);
    QSignalSpy closes(&page, &FeedbackModel::closeRequested);
    QVERIFY(readyPage(page));
    bench.clearRequests();
    // The held answer keeps the submission in flight until release(). It applies once, so the
    // second submission further down is answered without a release.
    m_fake->addScenario(Json{{"path", kSubmitPath.toStdString()}, {"hold", true}, {"times", 1}});
    page.selectType(QStringLiteral("payment"));
    page.setDescription(QStringLiteral("付款后未到账"));
    page.submit();
    page.submit();
    QVERIFY(page.submitting());
    // Once the fake holds the request, the next tap is known to come while the backend is working
    // on it, not before it was sent.
    QVERIFY(AccountBench::waitFor([&] { return !m_fake->held().isEmpty(); }));
    page.submit();
    m_fake->release();
    QVERIFY(AccountBench::waitFor([&] { return toasts.count() == 1; }));
    QCOMPARE(toasts.last().at(0).value<PageToasts::Kind>(), PageToasts::Success);
    QCOMPARE(toasts.last().at(1).toString(), QStringLiteral("反馈已提交，我们会尽快处理"));
    // Sent: the button stays busy until the page closes, one second later.
    QVERIFY(page.submitting());
    page.submit();
    // Time moves only by hand here, so the limit can be pinned to the millisecond: nothing at 999,
    // closed at 999 + 1 = 1000.
    bench.clock->clock.advance(std::chrono::milliseconds(999));
    QCOMPARE(closes.count(), 0);
    bench.clock->clock.advance(std::chrono::milliseconds(1));
    QCOMPARE(closes.count(), 1);
    QVERIFY(bench.settleRequests());
    const Json sent = m_fake->requests(kSubmitPath);
    // submit() has been called four times by now, and one request came of it.
    QCOMPARE(int(sent.size()), 1);
    MV_COMPARE_JSON(
        bodyOf(sent[0]),
        (Json{{"feedback_type", "payment"}, {"description", "付款后未到账"}, {"images", Json::array()}}));

    // Left before the second had passed: nothing more.
    page.pageClosed();
    // The same model is used again. It was still submitting when it was closed, so the next
    // submission can go out only if closing ended that state.
    QVERIFY(readyPage(page));
    page.selectType(QStringLiteral("other"));
    page.setDescription(QStringLiteral("建议"));
    page.submit();
    QVERIFY(AccountBench::waitFor([&] { return toasts.count() == 2; }));
    page.pageClosed();
    // Two seconds are well past the one-second delay: a pending close that outlived pageClosed()
    // would have raised the count from 1 to 2.
    bench.clock->clock.advance(std::chrono::milliseconds(2000));
    QCOMPARE(closes.count(), 1);
}

// One form goes through a refusal, a sign-out and a new sign-in without being typed again. The
// toast count runs through the whole test: 1 after the refusal, still 1 after the prompt, 2 after
// the success.
void FeedbackModelTest::failureKeepsTheForm() {
    AccountBench bench(*m_fake);
    QVERIFY(bench.settleAsGuest());
    FeedbackModel page;
    QSignalSpy toasts(&page, &FeedbackModel::toast);
    QVERIFY(readyPage(page));
    m_fake->addScenario(
        Json{{"path", kSubmitPath.toStdString()}, {"code", 42001}, {"msg", "参数错误"}, {"times", 1}});
    page.selectType(QStringLiteral("other"));
    page.setDescription(QStringLiteral("希望增加节点"));
    page.submit();
    QVERIFY(AccountBench::waitFor([&] { return toasts.count() == 1; }));
    QCOMPARE(toasts.last().at(0).value<PageToasts::Kind>(), PageToasts::Error);
    // Only the prefix is compared, which leaves the wording of the reason open.
    QVERIFY(toasts.last().at(1).toString().startsWith(QStringLiteral("提交失败: ")));
    QVERIFY(!page.submitting());
    QCOMPARE(page.description(), QStringLiteral("希望增加节点"));
    QCOMPARE(page.selectedType(), QStringLiteral("other"));

    // Signed out: the sign-in prompt instead of a failure, the form as it was,
    // and nothing reaches the backend.
    QSignalSpy signInPrompts(&page, &FeedbackModel::signInRequired);
    // Both the end of the task and the signed-out state are awaited, so that submit() below meets
    // an account that is no longer signed in.
    auto leaving = launch(finishedTask(bench.user()->logout()));
    QVERIFY(AccountBench::waitFor([&] { return leaving.done() && !bench.state().isLoggedIn; }));
    // This drops the refused submission from the log. Nothing clears it again, so the 0 below and
    // the 1 at the end count only the signed-out and the signed-in attempt.
    bench.clearRequests();
    page.submit();
    QVERIFY(AccountBench::waitFor([&] { return signInPrompts.count() == 1; }));
    QCOMPARE(toasts.count(), 1);
    QVERIFY(!page.submitting());
    QCOMPARE(page.description(), QStringLiteral("希望增加节点"));
    QCOMPARE(page.selectedType(), QStringLiteral("other"));
    QCOMPARE(bench.requestCount(kSubmitPath), 0);
    m_fake->clearScenarios();

    // Signed in again from the prompt: the same form goes out.
    auto signing =
        launch(bench.user()->login(FakeBackendProcess::demoAccount(), FakeBackendProcess::demoPassword()));
    QVERIFY(AccountBench::waitFor([&] { return signing.done(); }));
    // The error is tested first: the short circuit keeps get() from being called after a failed
    // sign-in.
    QVERIFY(!*signing.error && signing.get());
    page.submit();
    QVERIFY(AccountBench::waitFor([&] { return toasts.count() == 2; }));
    QCOMPARE(toasts.last().at(0).value<PageToasts::Kind>(), PageToasts::Success);
    QCOMPARE(signInPrompts.count(), 1);
    QCOMPARE(bench.requestCount(kSubmitPath), 1);
}

void FeedbackModelTest::typesFailThenRetry() {
    AccountBench bench(*m_fake);
    QVERIFY(bench.settleAsGuest());
    // The failure has to be in place before pageOpened(), which starts the load. It applies once,
    // so the retry gets the real list.
    m_fake->addScenario(Json{{"path", kTypesPath.toStdString()}, {"status", 500}, {"times", 1}});
    FeedbackModel page;
    page.pageOpened();
    QVERIFY(AccountBench::waitFor([&] { return page.view() == FeedbackModel::Failed; }));
    QVERIFY2(page.loadError().startsWith(QStringLiteral("加载失败: ")), qPrintable(page.loadError()));
    // The retry works on the open page: the view goes from Failed to Ready without closing and
    // opening it.
    page.retryTypes();
    QVERIFY(AccountBench::waitFor([&] { return page.view() == FeedbackModel::Ready; }));
    QCOMPARE(page.types()->rowCount(), 3);
    m_fake->clearScenarios();
}

} // namespace mv::test

// The meta-object code of the suite's header, compiled in this file's batch instead of alone.
#include "moc_invite_tests.cpp"
