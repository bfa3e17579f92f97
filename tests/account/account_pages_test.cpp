// The account tab's entries and the account and settings pages'
// view-models: what each tap leads to, signed in and signed out; the
// password rules and the change itself; the devices list and signing
// devices out; the cancellation; preferences, language and about.
#include "account_fixture.h"
#include "account_pages_tests.h"

#include "l10n/app_text.h"
#include "l10n/l10n.h"
#include "platform/completer.h"
#include "platform/preferences.h"
#include "platform/preferences_store.h"
#include "platform/proxy_delay_test_mode.h"
#include "platform/url_opener.h"
#include "providers/config_cells.h"
#include "providers/runtime_cells.h"
#include "state/account_data.h"
#include "state/global_state.h"
#include "support/recording_url_opener.h"
#include "views/account/account_management_view_model.h"
#include "views/account/account_tab_model.h"
#include "views/account/change_password_view_model.h"
#include "views/account/device_management_view_model.h"
#include "views/root/view_services.h"
#include "views/settings/about_view_model.h"
#include "views/settings/app_preferences_view_model.h"
#include "views/settings/language_settings_view_model.h"

#include <QMetaEnum>
#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;

namespace mv::test {

namespace {

const QString kChangePassword = QStringLiteral("/api/v1/user/change-password");
const QString kSetPassword = QStringLiteral("/api/v1/user/set-password");
const QString kSessions = QStringLiteral("/api/v1/user/sessions");

/// What a navigator was asked, as "open VipPlans", "close", "tabs".
struct NavLog {
    // The lambdas hold this and are tied to no receiver object, so the log must stay at one
    // address and the navigator must emit nothing once the log is gone. The tests declare the
    // navigator, then the log, then the page, so the page is destroyed first.
    explicit NavLog(Navigator &n) {
        QObject::connect(&n, &Navigator::openRequested, [this](PageRoutes::Route r, bool) {
            // valueToKey turns the route's number into its enum name, which is how
            // PageRoutes::Route::VipPlans becomes "open VipPlans". The signal's bool is dropped
            // here, so no test in this suite checks it.
            events << QStringLiteral("open ") +
                          QString::fromLatin1(QMetaEnum::fromType<PageRoutes::Route>().valueToKey(r));
        });
        QObject::connect(&n, &Navigator::closeRequested, [this] { events << QStringLiteral("close"); });
        QObject::connect(&n, &Navigator::popToTabsRequested, [this] { events << QStringLiteral("tabs"); });
    }
    // Kept in the order of emission. Most tests compare the whole list, so an extra, missing or
    // reordered navigation fails as well as a wrong one.
    QStringList events;
};

/// Every preferences key that holds account data.
QStringList accountKeys() {
    // Reads the store afresh on each call, so a test can compare the keys before and after an
    // action. A key counts when it starts with "user_" or with the traffic exchange's prefix; new
    // account data under another prefix has to be added here or the cancellation test won't notice
    // it.
    QStringList keys;
    for (const QString &key : preferences().store()->keys())
        if (key.startsWith(QStringLiteral("user_")) || key.startsWith(TrafficExchange::kKeyPrefix))
            keys << key;
    return keys;
}

// Polls the configuration cell until it has a value and that value is itself set, hence the two
// checks. The result is returned rather than verified here, because QVERIFY returns without a
// value and so can't be used in a bool function; callers wrap the call in QVERIFY.
bool loadAppConfig(AccountBench &bench) {
    auto &cells = bench.app->context.cells();
    return AccountBench::waitFor([&] {
        const auto &c = cells.read(appConfigurationProvider);
        return c.value && *c.value;
    });
}

} // namespace

// --- The account tab ------------------------------------------------------------------------

void AccountPagesTest::tabEntries_data() {
    QTest::addColumn<bool>("signedIn");
    QTest::newRow("signed in") << true;
    QTest::newRow("signed out") << false;
}

// Builds one session of the wanted kind, then taps the table's entries in turn on the same tab
// model. What a tap causes can arrive as a signal of the tab, a navigator request or an opened
// link, so the three logs are merged into one text and compared with the column for this session.
void AccountPagesTest::tabEntries() {
    QFETCH(bool, signedIn);
    using E = AccountTabModel::Entry;
    // The same word the signInPromptRequested handler below records. A table cell holding it alone
    // means that the tap asked for sign-in and did not navigate, show a notice or open a link as
    // well.
    const QString prompt = QStringLiteral("prompt");
    // entry → what it leads to, signed in and signed out.
    const QList<std::tuple<E, QString, QString>> table = {
        {E::Feedback, QStringLiteral("open Feedback"), QStringLiteral("open Feedback")},
        {E::Settings, QStringLiteral("open AppPreferences"), QStringLiteral("open AppPreferences")},
        {E::AccountManagement, QStringLiteral("open AccountManagement"),
         QStringLiteral("open AccountManagement")},
        {E::About, QStringLiteral("open About"), QStringLiteral("open About")},
        {E::Devices, QStringLiteral("open DeviceManagement"), prompt},
        {E::Invite, QStringLiteral("open InviteCentreWithShare"), prompt},
        {E::Points, QStringLiteral("open PointsCentre"), prompt},
        {E::Recharge, QStringLiteral("open VipPlans"), prompt},
        {E::PackageOverview, QStringLiteral("open MyPlans"),
         QStringLiteral("notice 请购买VIP后再继续使用...|prompt")},
        {E::CustomerService, QStringLiteral("link https://support.marovane.test/chat"),
         QStringLiteral("link https://support.marovane.test/chat")},
        {E::Website, QStringLiteral("link https://www.marovane.test"),
         QStringLiteral("link https://www.marovane.test")},
    };

    AccountBench bench(*m_fake);
    if (signedIn) {
        QVERIFY(bench.signInDemo());
    } else {
        // Signed out here means no session at all, which differs from a guest session. The bench
        // therefore settles as a guest first, lets the background subscription finish and then
        // logs out, so that the logout starts from a quiet state and not in the middle of that
        // work.
        QVERIFY(bench.settleAsGuest());
        QVERIFY(AccountBench::waitFor([&] { return bench.user()->backgroundSubscriptionSettled(); }));
        auto leaving = launch(finishedTask(bench.user()->logout()));
        QVERIFY(AccountBench::waitFor([&] { return leaving.done(); }));
    }
    // The link rows expect full addresses that come from the app configuration, so it has to be
    // loaded before the first tap.
    QVERIFY(loadAppConfig(bench));
    RecordingUrlOpener links;
    // Held in a named variable until the end of the test so that links opened by the tab reach the
    // recorder for the whole loop.
    auto installed = installService<UrlOpener>(links);
    Navigator navigator;
    NavLog nav(navigator);
    AccountTabModel tab(bench.app->context.viewServices());
    tab.setNavigator(&navigator);
    QStringList events;
    QObject::connect(&tab, &AccountTabModel::signInPromptRequested,
                     [&] { events << QStringLiteral("prompt"); });
    QObject::connect(&tab, &AccountTabModel::noticeShown,
                     [&](const QString &t) { events << QStringLiteral("notice ") + t; });
    // The summary arrives asynchronously after sign-in. Waiting for it keeps the package entry's
    // result from depending on how fast the backend answers; signed out there is none to wait for.
    if (signedIn) QVERIFY(AccountBench::waitFor([&] { return tab.hasSummary(); }));
    QCOMPARE(tab.signedIn(), signedIn);

    for (const auto &[entry, whenIn, whenOut] : table) {
        // The three logs are emptied before each tap, so whatever they hold afterwards belongs to
        // this entry.
        events.clear();
        nav.events.clear();
        links.opened.clear();
        tab.open(entry);
        // The merged order is fixed: the tab's own signals, then the navigator's, then the links,
        // whatever order they were emitted in. For the package entry signed out, events holds the
        // notice and "prompt", the other two are empty, and the join gives "notice ...|prompt".
        QStringList got = events + nav.events;
        for (const QUrl &url : links.opened)
            got << QStringLiteral("link ") + url.toString();
        const QString name = QString::fromLatin1(QMetaEnum::fromType<E>().valueToKey(int(entry)));
        QCOMPARE(got.join(u'|'), signedIn ? whenIn : whenOut);
        Q_UNUSED(name);
    }

    // The account view's icon grid, "帮助与反馈" after "联系客服": the only way
    // to the feedback page from the account view, which is what any session
    // (a guest session too) shows, and sending feedback needs that session.
    QCOMPARE(tab.functionButtons(), (QList<int>{int(E::Devices), int(E::CustomerService), int(E::Feedback),
                                                int(E::About), int(E::Settings)}));

    // Copying the name: the green snack bar, not a notice; signed out there
    // is no name, and nothing happens.
    QList<std::pair<PageToasts::Kind, QString>> toasts;
    QObject::connect(&tab, &AccountTabModel::toast, [&](PageToasts::Kind kind, const QString &text) {
        toasts.append({kind, text});
    });
    QStringList copied;
    QObject::connect(&tab, &AccountTabModel::copied, [&](const QString &text) { copied << text; });
    events.clear();
    tab.copyName();
    // Notices and sign-in prompts would land in events, so an empty list shows that the
    // confirmation went through the toast signal and nowhere else.
    QCOMPARE(events, QStringList());
    if (signedIn) {
        QCOMPARE(copied, QStringList{tab.displayName()});
        QCOMPARE(toasts.size(), 1);
        QCOMPARE(toasts[0].first, PageToasts::Success);
        QCOMPARE(toasts[0].second, QStringLiteral("已复制用户名"));
    } else {
        QVERIFY(copied.isEmpty());
        QVERIFY(toasts.isEmpty());
    }
}

// Follows the node loading through three states: no groups yet, a GLOBAL group present, and signed
// out. The load and test steps are injected and log their calls, and the pauses between passes run
// on the bench's manual clock, so the test decides when the next pass may happen.
void AccountPagesTest::loadingAfterGuestSignIn() {
    AccountBench bench(*m_fake);
    QVERIFY(bench.signInDemo());
    auto &cells = bench.app->context.cells();
    AccountTabModel tab(bench.app->context.viewServices());
    QStringList calls;
    std::vector<QString> tested;
    // Both coroutines finish without suspending, so the pause between passes is what the test has
    // to drive. A missing test URL would be logged as "test " with nothing after it, which the
    // exact comparison further down would catch.
    tab.setNodeLoading({[&]() -> QCoro::Task<> {
                            calls << QStringLiteral("load");
                            co_return;
                        },
                        [&](std::vector<Proxy> proxies, std::optional<QString> url) -> QCoro::Task<bool> {
                            calls << QStringLiteral("test ") + url.value_or(QString());
                            for (const Proxy &p : proxies)
                                tested.push_back(p.name);
                            co_return true;
                        }});

    // No GLOBAL group yet: three passes 1 s apart, then it stops.
    tab.signedInFromGuest();
    // The first pass is counted before the clock has moved, so the counts are 1 at 0 ms, 2 at 1000
    // ms and 3 at 2000 ms. Loading stays on between passes, which is what makes the second sign-in
    // below a repeat.
    QVERIFY(AccountBench::waitFor([&] { return tab.nodeRetryCount() == 1; }));
    QVERIFY(tab.nodeLoading());
    // A second sign-in meanwhile only says the nodes are loading.
    tab.signedInFromGuest();
    QCOMPARE(tab.lastNotice(), appText(QStringLiteral("正在加载节点，请稍候...")));
    bench.clock->clock.advance(1000ms);
    QVERIFY(AccountBench::waitFor([&] { return tab.nodeRetryCount() == 2; }));
    bench.clock->clock.advance(1000ms);
    // The last count and the end of loading are awaited together, because a count of 3 by itself
    // would not show that the model had given up.
    QVERIFY(AccountBench::waitFor([&] { return tab.nodeRetryCount() == 3 && !tab.nodeLoading(); }));
    // Five more seconds would bring out a fourth pass if one were still scheduled. The log then
    // holds one "load" for three passes and two sign-ins, so a retry looks for the group again
    // without repeating the load.
    bench.clock->clock.advance(5000ms);
    QCOMPARE(calls, QStringList{QStringLiteral("load")});

    // A GLOBAL group: its nodes but DIRECT and REJECT are tested once with its URL.
    auto node = [](const QString &name) {
        Proxy p;
        p.name = name;
        p.type = QStringLiteral("Socks5");
        return p;
    };
    Group global;
    global.name = QStringLiteral("GLOBAL");
    global.all = {node(QStringLiteral("DIRECT")), node(QStringLiteral("Tokyo")),
                  node(QStringLiteral("REJECT")), node(QStringLiteral("Osaka"))};
    global.testUrl = QStringLiteral("https://probe.test/204");
    // The groups are put into the cell as a ready value, so the next run finds GLOBAL on its first
    // look and needs no clock advance.
    cells.notifier(groupsProvider)->setValue(Snapshot<std::vector<Group>>(std::vector<Group>{global}));
    calls.clear();
    tab.signedInFromGuest();
    // Loading being off is not enough on its own, since it was already off before the call.
    // Requiring two logged calls makes sure that this run has really happened.
    QVERIFY(AccountBench::waitFor([&] { return !tab.nodeLoading() && calls.size() == 2; }));
    QCOMPARE(calls, QStringList({QStringLiteral("load"), QStringLiteral("test https://probe.test/204")}));
    // Four nodes go in and two come out, in the group's own order. The other two share the type
    // "Socks5" with them, so it is the name that excludes a node.
    QCOMPARE(tested, (std::vector<QString>{QStringLiteral("Tokyo"), QStringLiteral("Osaka")}));
    // The count was 3 after the first run, so 0 shows that a run which finds its group leaves no
    // old retries behind.
    QCOMPARE(tab.nodeRetryCount(), 0);

    // Signed out: nothing loads.
    auto leaving = launch(finishedTask(bench.user()->logout()));
    QVERIFY(AccountBench::waitFor([&] { return leaving.done(); }));
    calls.clear();
    tab.signedInFromGuest();
    // Checked straight after the call with no wait: the refusal is given at once, before the load
    // step could be started.
    QCOMPARE(tab.lastNotice(), appText(QStringLiteral("请登录后再操作...")));
    QVERIFY(calls.isEmpty());
}

// --- Password -------------------------------------------------------------------------------

void AccountPagesTest::passwordRules_data() {
    QTest::addColumn<bool>("hasPassword");
    QTest::addColumn<QString>("oldText");
    QTest::addColumn<QString>("newText");
    QTest::addColumn<QString>("confirmText");
    QTest::addColumn<QStringList>("errors"); // old, new, confirmation
    // Marks a field without an error at its place in the expected list.
    const QString ok;
    // The three fields report at the same time, so one missing entry does not hide the others. The
    // confirmation gets its own missing message even when the new password is missing too.
    QTest::newRow("all empty") << true << ""
                               << ""
                               << "" << QStringList{"请输入旧密码", "请输入新密码", "请确认新密码"};
    QTest::newRow("blanks are empty") << true << "   "
                                      << "  "
                                      << " " << QStringList{"请输入旧密码", "请输入新密码", "请确认新密码"};
    // With the next row this pins the limit: "abcde" has five characters and is refused, "abcdef"
    // has six and passes. The confirmation matches in both, so the length is the one thing tested.
    QTest::newRow("five characters") << true << "oldpass"
                                     << "abcde"
                                     << "abcde" << QStringList{ok, "密码长度至少6位", ok};
    QTest::newRow("six characters") << true << "oldpass"
                                    << "abcdef"
                                    << "abcdef" << QStringList{ok, ok, ok};
    // What is sent is trimmed: five letters and a blank are five characters.
    QTest::newRow("short once trimmed") << true << "oldpass"
                                        << "abcde "
                                        << "abcde " << QStringList{ok, "密码长度至少6位", ok};
    // The new password has a trailing blank and the confirmation has none, yet no mismatch is
    // reported: both are trimmed to "abcdef" before they are compared.
    QTest::newRow("six letters and a blank") << true << "oldpass"
                                             << "abcdef "
                                             << "abcdef" << QStringList{ok, ok, ok};
    QTest::newRow("same as old") << true << "abcdef"
                                 << "abcdef"
                                 << "abcdef" << QStringList{ok, "新密码不能与旧密码相同", ok};
    // The raw texts " abcdef" and "abcdef " differ, but both trim to "abcdef", so this counts as
    // reusing the old password.
    QTest::newRow("same as old once trimmed") << true << " abcdef"
                                              << "abcdef "
                                              << "abcdef" << QStringList{ok, "新密码不能与旧密码相同", ok};
    // The length limit holds for the old password as well. Its error stays in its own place, and
    // the new password and the confirmation still pass.
    QTest::newRow("old too short") << true << "abc"
                                   << "abcdef"
                                   << "abcdef" << QStringList{"密码长度至少6位", ok, ok};
    QTest::newRow("mismatch") << true << "oldpass"
                              << "abcdef"
                              << "abcdeg" << QStringList{ok, ok, "两次输入的密码不一致"};
    // An account without a password has no old one to give, so that field is not checked: neither
    // the empty text here nor the one-letter "x" in the next row produces an error, though both
    // would with a password set.
    QTest::newRow("first password ignores old") << false << ""
                                                << "abcdef"
                                                << "abcdef" << QStringList{ok, ok, ok};
    // An empty confirmation does differ from "abcdef", but it gets the missing message and not the
    // mismatch one, so the check for emptiness comes first.
    QTest::newRow("first password mismatch") << false << "x"
                                             << "abcdef"
                                             << "" << QStringList{ok, ok, "请确认新密码"};
}

// Calls the rules directly, without a page or a backend. The three messages are put in the order
// old, new, confirmation to match the column; swapping two of them here would make errors appear
// under the wrong field's name.
void AccountPagesTest::passwordRules() {
    QFETCH(bool, hasPassword);
    QFETCH(QString, oldText);
    QFETCH(QString, newText);
    QFETCH(QString, confirmText);
    QFETCH(QStringList, errors);
    const auto e = ChangePasswordViewModel::validate(hasPassword, oldText, newText, confirmText);
    QCOMPARE(QStringList({e.oldPassword, e.newPassword, e.confirmation}), errors);
}

// Runs on a backend process of its own because it leaves the demo account with another password,
// which would break any later test that signs in on a shared one.
void AccountPagesTest::changePasswordThenSignInWithIt() {
    FakeBackendProcess fake;
    QString error;
    QVERIFY2(fake.start(&error), qPrintable(error));
    AccountBench bench(fake);
    QVERIFY(bench.signInDemo());
    // The user information arrives after the sign-in itself. The page needs to know that a
    // password exists, or it would treat the change as setting a first one, where the old password
    // is not checked.
    QVERIFY(
        AccountBench::waitFor([&] { return bench.state().userInfo && bench.state().userInfo->hasPassword; }));
    Navigator navigator;
    NavLog nav(navigator);
    ChangePasswordViewModel page(bench.app->context.viewServices());
    page.setNavigator(&navigator);
    page.pageOpened();
    QVERIFY(page.hasPassword());
    QCOMPARE(page.userName(), bench.state().userInfo->userName.value_or(FakeBackendProcess::demoAccount()));

    // Invalid input never reaches the backend.
    page.setOldPassword(FakeBackendProcess::demoPassword());
    page.setNewPassword(QStringLiteral("short"));
    page.setConfirmation(QStringLiteral("short"));
    page.submit();
    QCOMPARE(page.newError(), appText(QStringLiteral("密码长度至少6位")));
    QVERIFY(!page.submitting());
    QCOMPARE(bench.requestCount(kChangePassword), 0);

    // Sent trimmed; the session ends and the pages close after 500 ms.
    page.setNewPassword(QStringLiteral(" fresh-secret-1 "));
    page.setConfirmation(QStringLiteral("fresh-secret-1"));
    page.submit();
    QVERIFY(page.submitting());
    page.submit(); // a second press while it runs sends nothing more
    QVERIFY(AccountBench::waitFor([&] { return !bench.state().isLoggedIn; }));
    QCOMPARE(page.lastNotice(), appText(QStringLiteral("密码修改成功，请重新登录")));
    // The count of exactly one is what proves that the second press was dropped; the sign-out
    // alone would look the same after two requests.
    const Json sent = fake.requests(kChangePassword);
    QCOMPARE(sent.size(), std::size_t(1));
    QCOMPARE(QString::fromStdString(sent[0].value("method", std::string())), QStringLiteral("PUT"));
    // Parsing runs with exceptions switched off, so a malformed body becomes a discarded value
    // that fails the comparison instead of throwing out of the test. The whole object is compared,
    // so an extra field fails too.
    const Json body = Json::parse(sent[0].value("body", std::string()), nullptr, false);
    const Json expected{{"old_password", FakeBackendProcess::demoPassword().toStdString()},
                        {"new_password", "fresh-secret-1"},
                        {"confirm_password", "fresh-secret-1"}};
    QVERIFY2(body == expected, body.dump().c_str());
    // The session has already ended, yet the page is still there and still counts as submitting.
    // That keeps the form locked during the delay, while the user can read the notice.
    QVERIFY(nav.events.isEmpty());
    QVERIFY(page.submitting());
    // Steps to both sides of the limit: at 499 ms nothing has moved, and the last millisecond
    // makes it 500. The wait afterwards is for the event loop, since the clock doesn't advance on
    // its own.
    bench.clock->clock.advance(499ms);
    QVERIFY(nav.events.isEmpty());
    bench.clock->clock.advance(1ms);
    QVERIFY(AccountBench::waitFor([&] { return !nav.events.isEmpty(); }));
    QCOMPARE(nav.events, QStringList{QStringLiteral("tabs")});

    // The old password is refused; the new one signs in.
    auto refused =
        launch(bench.user()->login(FakeBackendProcess::demoAccount(), FakeBackendProcess::demoPassword()));
    QVERIFY(AccountBench::waitFor([&] { return refused.done(); }));
    // A refused login ends with an error in the launched task, so error is checked here; the
    // successful login below must have no error and also return true.
    QVERIFY(*refused.error);
    auto signing =
        launch(bench.user()->login(FakeBackendProcess::demoAccount(), QStringLiteral("fresh-secret-1")));
    QVERIFY(AccountBench::waitFor([&] { return signing.done(); }));
    QVERIFY(!*signing.error && signing.get());
}

// Uses the suite's shared backend, first for a refused change and then for one that succeeds after
// its page has closed. The second really changes the password, which is why the test ends by
// changing it back.
void AccountPagesTest::passwordFailuresKeepTheSession() {
    AccountBench bench(*m_fake);
    QVERIFY(bench.signInDemo());
    QVERIFY(
        AccountBench::waitFor([&] { return bench.state().userInfo && bench.state().userInfo->hasPassword; }));
    Navigator navigator;
    NavLog nav(navigator);
    ChangePasswordViewModel page(bench.app->context.viewServices());
    page.setNavigator(&navigator);
    page.pageOpened();
    // Long enough and different from the new password, so the page's own rules let it through and
    // the refusal has to come from the backend.
    page.setOldPassword(QStringLiteral("not-the-password"));
    page.setNewPassword(QStringLiteral("another-secret"));
    page.setConfirmation(QStringLiteral("another-secret"));
    page.submit();
    QVERIFY(AccountBench::waitFor([&] { return !page.submitting(); }));
    // The backend's friendly message; the form stays filled, the session stays.
    QVERIFY(!page.lastNotice().isEmpty());
    // A non-empty notice alone would also fit a success, so the success text is ruled out
    // explicitly.
    QVERIFY(page.lastNotice() != appText(QStringLiteral("密码修改成功，请重新登录")));
    QCOMPARE(page.oldPassword(), QStringLiteral("not-the-password"));
    QVERIFY(bench.state().isLoggedIn);
    QVERIFY(nav.events.isEmpty());

    // Closing the page while the change runs: no notice, no sign-out.
    m_fake->addScenario(Json{{"path", kChangePassword.toStdString()}, {"hold", true}, {"times", 1}});
    // Only the old password is replaced. The new password and the confirmation still hold
    // "another-secret" from the refused attempt, which is the password that must be undone at the
    // end.
    page.setOldPassword(FakeBackendProcess::demoPassword());
    const QString before = page.lastNotice();
    page.submit();
    // A held request proves that the change has reached the backend. Closing the page earlier
    // could stop it from being sent at all.
    QVERIFY(AccountBench::waitFor([&] { return !m_fake->held().isEmpty(); }));
    page.pageClosed();
    m_fake->release();
    QVERIFY(bench.settleRequests());
    // Twice the 500 ms that a successful change waits before it closes the pages, so a delayed
    // navigation left over from the closed page would show up in the checks below.
    bench.clock->clock.advance(1000ms);
    QCOMPARE(page.lastNotice(), before);
    QVERIFY(nav.events.isEmpty());
    QVERIFY(bench.state().isLoggedIn);
    // The change went through all the same; put the demo password back.
    QVERIFY(m_fake
                ->api("PUT", kChangePassword,
                      Json{{"old_password", "another-secret"},
                           {"new_password", FakeBackendProcess::demoPassword().toStdString()},
                           {"confirm_password", FakeBackendProcess::demoPassword().toStdString()}},
                      bench.storedToken())
                .json()
                .value("code", 0) == 20000);
}

// --- Devices --------------------------------------------------------------------------------

void AccountPagesTest::deviceRowTexts_data() {
    QTest::addColumn<qint64>("platform");
    QTest::addColumn<QString>("platformName");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("updatedAt");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QStringList>("shown"); // title, version line, last active, code, icon
    // Twelve characters is the longest code shown whole; the next row adds one more to cross the
    // limit.
    QTest::newRow("macOS") << qint64(3) << "macOS"
                           << "2.1.0"
                           << "2024-03-05 07:09:00"
                           << "ABCDEF123456"
                           << QStringList{"macOS 设备", "macOS · App 2.1.0", "2024-03-05 07:09",
                                          "ABCDEF123456", "computer"};
    // Thirteen characters are shortened to the first six, an ellipsis and the last six:
    // "ABCDEF1234567" loses just the "1" in the middle. The title trims the platform name while
    // the version line keeps its blanks, and an empty version drops the "App" part.
    QTest::newRow("13-character code")
        << qint64(4) << " Windows "
        << ""
        << "2024-12-31T23:59:59Z"
        << "ABCDEF1234567"
        << QStringList{"Windows 设备", " Windows ", "2024-12-31 23:59", "ABCDEF\u2026234567", "computer"};
    // The name is recognised as unknown despite its blanks and capitals. The two spaces before the
    // dot in the version line are the name's own trailing blank and the separator's.
    QTest::newRow("unknown") << qint64(0) << " UNKNOWN "
                             << "1.0"
                             << ""
                             << "" << QStringList{"未知设备", " UNKNOWN  · App 1.0", "未知", "", "device"};
    // A time that can't be read as a date is shown as it came, whereas an empty one, as in the row
    // above, becomes the "unknown" text.
    QTest::newRow("blank name") << qint64(5) << "  "
                                << ""
                                << "yesterday"
                                << "" << QStringList{"未知设备", "  ", "yesterday", "", "device"};
    // The offset is cut off, not applied: 03:04:05+08:00 is shown as 03:04 whatever the time zone
    // of the machine.
    QTest::newRow("android") << qint64(1) << "Android"
                             << ""
                             << "2024-01-02 03:04:05+08:00"
                             << ""
                             << QStringList{"Android 设备", "Android", "2024-01-02 03:04", "", "android"};
    QTest::newRow("iphone") << qint64(2) << "iPhone"
                            << ""
                            << ""
                            << "" << QStringList{"iPhone 设备", "iPhone", "未知", "", "iphone"};
    // Numbers without an icon of their own, here -1 and above 0 and 5, get the general "device"
    // icon. The title still uses the name, so icon and title are chosen independently.
    QTest::newRow("negative platform") << qint64(-1) << "x"
                                       << ""
                                       << ""
                                       << "" << QStringList{"x 设备", "x", "未知", "", "device"};
}

void AccountPagesTest::deviceRowTexts() {
    QFETCH(qint64, platform);
    QFETCH(QString, platformName);
    QFETCH(QString, version);
    QFETCH(QString, updatedAt);
    QFETCH(QString, code);
    QFETCH(QStringList, shown);
    // The expected texts are Chinese and the language is shared by the whole process, so it is set
    // here rather than relying on what an earlier test left.
    l10n().applySetting(QStringLiteral("zh_CN"));
    UserSessionItem item;
    item.platform = platform;
    item.platformName = platformName;
    item.version = version;
    item.updatedAt = updatedAt;
    item.deviceCode = code;
    QCOMPARE(QStringList({DeviceRowTexts::title(item), DeviceRowTexts::versionLine(item),
                          DeviceRowTexts::lastActive(updatedAt), DeviceRowTexts::shortCode(code),
                          DeviceRowTexts::platformIcon(platform)}),
             shown);
}

void AccountPagesTest::tutorialAddress_data() {
    QTest::addColumn<QString>("website");
    QTest::addColumn<QString>("baseUrl");
    QTest::addColumn<QString>("address");
    // The website wins over the API address when both are usable. A missing scheme becomes https,
    // and the path, query and fragment give way to /docs.html.
    QTest::newRow("website without scheme, path and query") << "www.marovane.test/path?x=1#top"
                                                            << "https://api.test"
                                                            << "https://www.marovane.test/docs.html";
    // A website with another scheme does not end the search: the API address is tried next. Its
    // port 8443 is kept and its path /api is replaced.
    QTest::newRow("ftp website skipped") << "ftp://files.test"
                                         << "https://api.test:8443/api"
                                         << "https://api.test:8443/docs.html";
    // Surrounding blanks are trimmed, and a given http is not raised to https; that scheme is
    // filled in just when none is given.
    QTest::newRow("http kept") << " http://site.test "
                               << ""
                               << "http://site.test/docs.html";
    QTest::newRow("blank website") << "   "
                                   << "https://api.test"
                                   << "https://api.test/docs.html";
    QTest::newRow("neither") << ""
                             << ""
                             << "";
    // Both candidates have a scheme other than http or https, so there is no address at all, the
    // same result as for two empty texts.
    QTest::newRow("javascript refused") << "javascript:alert(1)"
                                        << "file:///etc"
                                        << "";
}

void AccountPagesTest::tutorialAddress() {
    QFETCH(QString, website);
    QFETCH(QString, baseUrl);
    QFETCH(QString, address);
    // The builder may return no address. That is turned into an empty text here so that the table
    // can express it.
    const auto url = buildMultiDeviceLoginTutorialUri(website, baseUrl);
    QCOMPARE(url ? url->toString() : QString(), address);
}

// Uses its own backend because it checks exact session counts: 3 at first, 2 after one sign-out, 1
// after signing out the others, and 2 again once a further device has logged in.
void AccountPagesTest::devicesListAndSignOut() {
    FakeBackendProcess fake;
    QString error;
    QVERIFY2(fake.start(&error), qPrintable(error));
    // A second device of the demo account.
    QVERIFY(!fake.loginDemo(QStringLiteral("SECONDDEVICE02")).is_null());
    AccountBench bench(fake);
    QVERIFY(bench.signInDemo());
    QVERIFY(loadAppConfig(bench));
    RecordingUrlOpener links;
    auto installed = installService<UrlOpener>(links);
    DeviceManagementViewModel page(bench.app->context.viewServices());
    page.pageOpened();
    // Loading is already on when pageOpened returns, so the wait below can't pass before the first
    // load has begun.
    QVERIFY(page.loading());
    QVERIFY(AccountBench::waitFor([&] { return !page.loading(); }));
    QVERIFY2(page.errorText().isEmpty(), qPrintable(page.errorText()));
    QCOMPARE(page.total(), 3);
    QVERIFY(page.canRevokeOthers());
    const QVariantList rows = page.devices();
    QCOMPARE(rows.size(), 3);
    // The order of the rows is not assumed. The current session is found by its flag, and the
    // first row without the flag is the one to sign out.
    QString current, other;
    for (const QVariant &r : rows) {
        const QVariantMap m = r.toMap();
        if (m.value(QStringLiteral("current")).toBool())
            current = m.value(QStringLiteral("sessionId")).toString();
        else if (other.isEmpty())
            other = m.value(QStringLiteral("sessionId")).toString();
    }
    QVERIFY(!current.isEmpty() && !other.isEmpty());
    QVERIFY(!page.mayRevoke(current)); // this device has no sign-out
    QVERIFY(page.revokeQuestion(other).startsWith(appText(QStringLiteral("确定让这台"))));

    // One device out: the notice, a reload, the device gone.
    page.revoke(other);
    QCOMPARE(page.revokingId(), other);
    QVERIFY(!page.mayRevoke(current));
    // The id is cleared after the reload, not right after the sign-out: the notice, the total and
    // the rows are checked below without another wait.
    QVERIFY(AccountBench::waitFor([&] { return page.revokingId().isEmpty(); }));
    QCOMPARE(page.lastNotice(), appText(QStringLiteral("设备已下线")));
    QCOMPARE(page.total(), 2);
    for (const QVariant &r : page.devices())
        QVERIFY(r.toMap().value(QStringLiteral("sessionId")).toString() != other);

    // The tutorial opens on the official website.
    page.openTutorial();
    QCOMPARE(links.opened, QList<QUrl>{QUrl(QStringLiteral("https://www.marovane.test/docs.html"))});

    // Every other device out.
    page.revokeOthers();
    QVERIFY(page.revokingOthers());
    QVERIFY(AccountBench::waitFor([&] { return !page.revokingOthers(); }));
    QCOMPARE(page.lastNotice(), appText(QStringLiteral("已下线{count}台其他设备"),
                                        {std::nullopt, {{QStringLiteral("count"), 1}}}));
    QCOMPARE(page.total(), 1);
    QVERIFY(!page.canRevokeOthers());

    // A failed reload keeps the list; a failed first load shows the error view.
    fake.addScenario(Json{{"path", kSessions.toStdString()}, {"status", 503}, {"times", 10}});
    bench.clearRequests();
    page.reload(false);
    QVERIFY(AccountBench::waitFor([&] { return bench.requestCount(kSessions) >= 1; }));
    QVERIFY(bench.settleRequests()); // the failed reload has ended
    // This reload does not switch the page to its loading state, and its failure leaves the
    // earlier result in place.
    QVERIFY(!page.loading());
    QVERIFY(page.hasResult());
    // Closing and reopening drops the kept result, so the next load counts as a first one and its
    // failure has no list to fall back on. The longer limit on the wait leaves time for it to fail
    // for good.
    page.pageClosed();
    page.pageOpened();
    QVERIFY(AccountBench::waitFor([&] { return !page.loading(); }, 60000));
    QVERIFY(!page.hasResult());
    QCOMPARE(page.errorText(), appText(QStringLiteral("获取登录设备失败，请稍后重试")));
    // Unused failures from the ten may remain, and they would hit the next reload.
    fake.clearScenarios();

    // Closed while a sign-out runs: no notice, no reload afterwards.
    page.reload(true);
    QVERIFY(AccountBench::waitFor([&] { return page.hasResult(); }));
    // Logged in directly at the backend, behind the page's back, so the page learns of it from the
    // reload. The total was 1 until then, which makes 2 a reliable sign that the new list has
    // arrived.
    QVERIFY(!fake.loginDemo(QStringLiteral("THIRDDEVICE03")).is_null());
    page.reload(false);
    QVERIFY(AccountBench::waitFor([&] { return page.total() == 2; }));
    QString third;
    for (const QVariant &r : page.devices())
        if (!r.toMap().value(QStringLiteral("current")).toBool())
            third = r.toMap().value(QStringLiteral("sessionId")).toString();
    // The path contains the session id, so the hold applies to this one sign-out.
    fake.addScenario(
        Json{{"path", QStringLiteral("/api/v1/user/sessions/%1/revoke").arg(third).toStdString()},
             {"hold", true},
             {"times", 1}});
    const QString noticeBefore = page.lastNotice();
    page.revoke(third);
    QVERIFY(AccountBench::waitFor([&] { return !fake.held().isEmpty(); }));
    page.pageClosed();
    // Cleared after the page has closed and before the answer is released. A list request counted
    // afterwards could then only come from the closed page, so 0 shows that it did not reload.
    bench.clearRequests();
    fake.release();
    QVERIFY(bench.settleRequests());
    QCOMPARE(page.lastNotice(), noticeBefore);
    QCOMPARE(bench.requestCount(kSessions), 0);
}

// --- Account management and cancellation ---------------------------------------------------

void AccountPagesTest::accountNames_data() {
    QTest::addColumn<QString>("given");
    // QVariant lets a row tell a missing value from a blank one: an invalid variant leaves the
    // field unset in accountNames, while "  " sets it to blanks.
    QTest::addColumn<QVariant>("userName");
    QTest::addColumn<QVariant>("userAccount");
    QTest::addColumn<QString>("shown");
    QTest::newRow("nothing anywhere") << "   " << QVariant() << QVariant() << "用户";
    // A user name made of blanks is skipped as if it were missing, and the account name is used
    // next.
    QTest::newRow("blank user name, account abc")
        << "" << QVariant(QStringLiteral("  ")) << QVariant(QStringLiteral("abc")) << "abc";
    // The account's own user name wins over the name "x" the page was given, and it is shown
    // without its blanks.
    QTest::newRow("user name trimmed")
        << "x" << QVariant(QStringLiteral(" Neo ")) << QVariant(QStringLiteral("abc")) << "Neo";
    QTest::newRow("given name kept") << " Trin " << QVariant() << QVariant() << "Trin";
}

void AccountPagesTest::accountNames() {
    QFETCH(QString, given);
    QFETCH(QVariant, userName);
    QFETCH(QVariant, userAccount);
    QFETCH(QString, shown);
    l10n().applySetting(QStringLiteral("zh_CN"));
    UserInfo info;
    if (userName.isValid()) info.userName = userName.toString();
    if (userAccount.isValid()) info.userAccount = userAccount.toString();
    // Two steps: the given name is validated first, then weighed against the user information.
    // When neither yields a name the result is empty, and the general label is filled in on the
    // next line.
    const QString name =
        AccountManagementViewModel::chooseName(AccountManagementViewModel::validName(given), info);
    QCOMPARE(name.isEmpty() ? appText(QStringLiteral("用户")) : name, shown);
}

// Has a backend of its own because the account goes through a cancellation request. The order
// matters: the acknowledgement is tested before a request is sent, then a failure, then the
// success, and the last sign-in withdraws what the success requested.
void AccountPagesTest::cancellationSignsOutAndLeavesNothing() {
    FakeBackendProcess fake;
    QString error;
    QVERIFY2(fake.start(&error), qPrintable(error));
    AccountBench bench(fake);
    QVERIFY(bench.signInDemo());
    // Waits until account data has really been stored. Without this, finding no keys at the end
    // would prove nothing.
    QVERIFY(AccountBench::waitFor([&] { return !accountKeys().isEmpty(); }));
    // Taken now because the stored token is empty after the cancellation, and the search through
    // the secrets needs the old one.
    const QString token = bench.storedToken();
    Navigator navigator;
    NavLog nav(navigator);
    AccountManagementViewModel page(bench.app->context.viewServices());
    page.setNavigator(&navigator);
    page.pageOpened();

    // The confirm button waits for the acknowledgement, and again after an untick.
    page.beginCancellation();
    page.confirmCancellation();
    QVERIFY(!page.cancelling());
    page.setAcknowledged(true);
    page.setAcknowledged(false);
    page.confirmCancellation();
    QVERIFY(!page.cancelling());
    QCOMPARE(bench.requestCount(QStringLiteral("/api/v1/user/cancellation")), 0);

    // A failed request keeps the account signed in.
    fake.addScenario(
        Json{{"path", "/api/v1/user/cancellation"}, {"code", 50000}, {"msg", "busy"}, {"times", 1}});
    page.setAcknowledged(true);
    page.confirmCancellation();
    QVERIFY(page.busy());
    QVERIFY(AccountBench::waitFor([&] { return !page.busy(); }));
    QVERIFY(!page.lastNotice().isEmpty());
    QVERIFY(bench.state().isLoggedIn);
    QVERIFY(nav.events.isEmpty());

    // Submitted: signed out, the page closes, nothing of the account is left.
    page.beginCancellation();
    // Beginning again clears the tick left from the failed attempt, so an earlier agreement can't
    // confirm a new request.
    QVERIFY(!page.acknowledged());
    page.setAcknowledged(true);
    page.confirmCancellation();
    // Busy ends after the sign-out and the clean-up, not when the reply arrives: the navigation,
    // the session and the stored keys are checked below without further waiting.
    QVERIFY(AccountBench::waitFor([&] { return !page.busy(); }));
    QCOMPARE(page.lastNotice(), appText(QStringLiteral("注销申请已提交，{days}天内重新登录可撤销"),
                                        {std::nullopt, {{QStringLiteral("days"), 7}}}));
    QCOMPARE(nav.events, QStringList{QStringLiteral("close")});
    QVERIFY(!bench.state().isLoggedIn);
    QCOMPARE(accountKeys(), QStringList());
    QVERIFY(bench.storedToken().isEmpty());
    // Looks for the token anywhere inside a stored secret, so a copy embedded in a larger value is
    // found too, whatever key it is kept under.
    for (const QString &secret : bench.secrets.items)
        QVERIFY(!secret.contains(token));

    // Signing in again withdraws the request.
    auto signing =
        launch(bench.user()->login(FakeBackendProcess::demoAccount(), FakeBackendProcess::demoPassword()));
    QVERIFY(AccountBench::waitFor([&] { return signing.done(); }));
    QVERIFY(!*signing.error && signing.get());
    QVERIFY(bench.user()->lastLoginRevokedCancellation());
}

// --- Settings -------------------------------------------------------------------------------

void SettingsPagesTest::preferencesModeAndDelayTest() {
    l10n().applySetting(QStringLiteral("zh_CN"));
    TestContext context;
    auto &cells = context.context.cells();
    ManualClockScope time;
    QStringList calls;
    OutboundModeActions actions;
    // Besides logging, this writes the mode into the configuration cell, which is where the page
    // reads it from; without that globalMode() would not follow the choice. Returning true reports
    // the change as done.
    actions.change = [&](Mode m) {
        calls << QStringLiteral("change ") + enumToJson(m).get<std::string>().c_str();
        cells.notifier(patchClashConfigProvider)->updateState([m](ClashConfig c) {
            c.mode = m;
            return c;
        });
        return true;
    };
    // Logged so that its absence can be checked: the expected lists below hold the change and the
    // save but no push.
    actions.push = [&] { calls << QStringLiteral("push"); };
    actions.save = [&]() -> QCoro::Task<> {
        calls << QStringLiteral("save");
        co_return;
    };
    cells.notifier(patchClashConfigProvider)->updateState([](ClashConfig c) {
        c.mode = Mode::direct;
        return c;
    });
    AppPreferencesViewModel page(context.context.viewServices(), actions);
    page.pageOpened();
    // Direct shows as rule; the stored delay-test mode is read at opening (tcp without one).
    QVERIFY(!page.globalMode());
    QVERIFY(!page.urlDelayTest());
    QCOMPARE(page.languageName(), appText(QStringLiteral("跟随系统")));

    // The page already showed rule, but the stored mode was direct, so this choice is a real
    // change: it calls change and save and gives a notice. The comparison is with the stored mode,
    // not with what is shown.
    page.chooseGlobalMode(false);
    QVERIFY(AccountBench::waitFor([&] { return !page.switching(); }));
    QCOMPARE(calls, QStringList({QStringLiteral("change rule"), QStringLiteral("save")}));
    QCOMPARE(page.lastNotice(), appText(QStringLiteral("已切换代理模式")));

    calls.clear();
    page.chooseGlobalMode(true);
    QVERIFY(AccountBench::waitFor([&] { return !page.switching(); }));
    QCOMPARE(calls, QStringList({QStringLiteral("change global"), QStringLiteral("save")}));
    QVERIFY(page.globalMode());
    QCOMPARE(page.lastNotice(), appText(QStringLiteral("已切换全局模式")));

    // The same mode again without access control: nothing at all.
    calls.clear();
    const QString last = page.lastNotice();
    page.chooseGlobalMode(true);
    QVERIFY(AccountBench::waitFor([&] { return !page.switching(); }));
    QVERIFY(calls.isEmpty());

    // The language row follows the setting.
    cells.notifier(appSettingProvider)->updateState([](AppSettingProps p) {
        p.locale = QStringLiteral("ja");
        return p;
    });
    QCOMPARE(page.languageName(), QStringLiteral("日本語"));

    // The delay-test method is kept under its key, with its notice.
    page.chooseUrlDelayTest(true);
    QVERIFY(page.urlDelayTest());
    QCOMPARE(preferences().store()->getString(kProxyDelayTestModeKey),
             std::optional<QString>(QStringLiteral("url")));
    QCOMPARE(page.lastNotice(),
             appText(QStringLiteral("已切换为{mode}"),
                     {std::nullopt, {{QStringLiteral("mode"), appText(QStringLiteral("真链接测试"))}}}));
    page.chooseUrlDelayTest(true); // unchanged: no notice
    // Written behind the page's back, so the page is opened again to read it. A value it doesn't
    // know counts as tcp, which turns the url choice off.
    preferences().store()->setString(kProxyDelayTestModeKey, QStringLiteral("something"));
    page.pageOpened();
    QVERIFY(!page.urlDelayTest());
    Q_UNUSED(last);
}

void SettingsPagesTest::languageSwitchAppliesAndIsKept() {
    l10n().applySetting(QStringLiteral("zh_CN"));
    // The home folder outlives the context: the second context is the next start.
    QTemporaryDir home;
    // Held by pointer so that it can be ended in the middle of the test, before a second context
    // opens the same folder. The reference cells points into it and must not be used after the
    // reset.
    auto first = std::make_unique<TestContext>([&](AppContext::Seams &s) { s.homeFolder = home.path(); });
    TestContext &context = *first;
    auto &cells = context.context.cells();
    LanguageSettingsViewModel page(context.context.viewServices());
    QSignalSpy languages(&l10n(), &L10n::languageChanged);
    page.pageOpened();
    // The empty text stands for following the system. It is the first of the five rows, and in the
    // setting itself it is stored as no locale at all.
    QCOMPARE(page.current(), QString());
    QCOMPARE(page.languages().size(), 5);
    QCOMPARE(page.languages().first().toMap().value("name").toString(), QStringLiteral("跟随系统"));

    page.select(QStringLiteral("en"));
    QVERIFY(AccountBench::waitFor([&] { return !page.saving(); }));
    QCOMPARE(page.current(), QStringLiteral("en"));
    QCOMPARE(cells.read(appSettingProvider).locale, std::optional<QString>(QStringLiteral("en")));
    QCOMPARE(appText(QStringLiteral("设置")), QStringLiteral("Settings"));
    // The row's name is read again after the switch and comes back in English, so the list is not
    // fixed at the moment the page opens.
    QCOMPARE(page.languages().first().toMap().value("name").toString(), appText(QStringLiteral("跟随系统")));
    QVERIFY(languages.size() >= 1);

    // Kept: the stored configuration carries it for the next start.
    auto reading = launch(preferences().getConfig());
    QVERIFY(AccountBench::waitFor([&] { return reading.done(); }));
    QVERIFY(reading.get().has_value());
    QCOMPARE(reading.get()->appSetting.locale, std::optional<QString>(QStringLiteral("en")));

    // The row already chosen does nothing.
    languages.clear();
    page.select(QStringLiteral("en"));
    // Checked without a wait: choosing the current row returns before a save could begin, so there
    // is no language signal either.
    QVERIFY(!page.saving());
    QCOMPARE(languages.size(), 0);

    // The next start (the process begins in Chinese) reads it and speaks English
    // from its first screen.
    first.reset();
    // The language belongs to the process and survives the first context. Left in English it would
    // make the checks after init pass by themselves, so it is put back to Chinese, and the next
    // line confirms that before the second start.
    l10n().applySetting(QStringLiteral("zh_CN"));
    QCOMPARE(appText(QStringLiteral("设置")), QStringLiteral("设置"));
    {
        TestContext next([&](AppContext::Seams &s) { s.homeFolder = home.path(); });
        auto starting = launch(finishedTask(globalState().init()));
        QVERIFY(AccountBench::waitFor([&] { return starting.done(); }));
        QCOMPARE(globalState().config().appSetting.locale, std::optional<QString>(QStringLiteral("en")));
        QCOMPARE(appText(QStringLiteral("设置")), QStringLiteral("Settings"));
        QCOMPARE(l10n().locale(), QStringLiteral("en"));
        LanguageSettingsViewModel again(next.context.viewServices());
        again.pageOpened();
        QCOMPARE(again.current(), QStringLiteral("en"));

        // The system's language.
        again.select(QString());
        QVERIFY(AccountBench::waitFor([&] { return !again.saving(); }));
        // The page's empty text must arrive in the setting as no value, not as a locale with an
        // empty name.
        QCOMPARE(next.context.cells().read(appSettingProvider).locale, std::nullopt);
    }
    // Puts the shared language back for whatever test runs next.
    l10n().applySetting(QStringLiteral("zh_CN"));
}

void SettingsPagesTest::languageSaveRefused() {
    l10n().applySetting(QStringLiteral("zh_CN"));
    TestContext context;
    auto &cells = context.context.cells();
    int loads = 0;
    int saves = 0;
    // Keeps the save unfinished until complete() is called, so the page can be examined while it
    // is saving.
    Completer<bool> stored;
    LanguageSettingsViewModel::Seams seams;
    // The count goes up on entry, before the suspension, so a second save would show even though
    // the first one is still waiting.
    seams.saveConfig = [&](Config) -> QCoro::Task<bool> {
        ++saves;
        const bool ok = co_await stored;
        co_return ok;
    };
    seams.load = [&](const std::optional<QString> &) { ++loads; };
    Navigator navigator;
    NavLog nav(navigator);
    LanguageSettingsViewModel page(context.context.viewServices(), seams);
    page.setNavigator(&navigator);
    page.pageOpened();
    page.select(QStringLiteral("ru"));
    QVERIFY(page.saving());
    page.select(QStringLiteral("en")); // ignored while saving
    page.back();                       // blocked while saving
    QVERIFY(nav.events.isEmpty());
    QCOMPARE(saves, 1);
    // The save ends normally but reports false, which the page has to treat as a failure even
    // though nothing was thrown.
    stored.complete(false);
    QVERIFY(AccountBench::waitFor([&] { return !page.saving(); }));
    QCOMPARE(page.lastNotice(), QStringLiteral("语言设置保存失败，请重试"));
    // The language is loaded after a successful save, so a refused one leaves it alone. The page's
    // choice and the setting are both without a language again, and the user can simply retry.
    QCOMPARE(loads, 0);
    QCOMPARE(page.current(), QString());
    QCOMPARE(cells.read(appSettingProvider).locale, std::nullopt);
    page.back();
    QCOMPARE(nav.events, QStringList{QStringLiteral("close")});
}

void SettingsPagesTest::aboutLinksAndVersionTaps() {
    l10n().applySetting(QStringLiteral("zh_CN"));
    TestContext context;
    auto &cells = context.context.cells();
    RecordingUrlOpener links;
    auto installed = installService<UrlOpener>(links);
    // The page gets its version text and its way of opening links from outside. Going through
    // openWebLink keeps the scheme check in play, and the links it accepts end up in the recorder.
    AboutViewModel page(context.context.viewServices(), QStringLiteral("1.2.3"),
                        [](const QUrl &url) { return openWebLink(url); });
    page.pageOpened();
    // Before the configuration arrives: nothing to open.
    QCOMPARE(page.website(), QString());
    page.openWebsite();
    QCOMPARE(page.lastNotice(), QStringLiteral("链接暂未配置"));

    AppConfig config;
    config.officialWebsite = QStringLiteral("https://www.marovane.test");
    config.telegram.title = QStringLiteral("Marovane 官方群");
    config.telegram.url = QStringLiteral("ftp://t.example/group");
    // Put into the cell while the page is open. The website and title are right on the next lines,
    // so the page reads the configuration when asked and need not be reopened.
    cells.notifier(appConfigurationProvider)->setState(AppConfiguration::State::data(config));
    QCOMPARE(page.website(), config.officialWebsite);
    QCOMPARE(page.telegramTitle(), config.telegram.title);
    page.openWebsite();
    QCOMPARE(links.opened, QList<QUrl>{QUrl(config.officialWebsite)});
    // Another scheme never opens.
    page.openTelegram();
    QCOMPARE(page.lastNotice(), QStringLiteral("无法打开链接"));
    // Still the one website link from before, so the ftp address was refused before it got to the
    // opener.
    QCOMPARE(links.opened.size(), 1);
    // The right scheme, but a blank in the host and a broken percent escape make the address
    // unreadable. That gives a different notice from a refused scheme, and just its fixed start is
    // compared because details follow it.
    config.officialWebsite = QStringLiteral("https://exa mple.test/%zz");
    cells.notifier(appConfigurationProvider)->setState(AppConfiguration::State::data(config));
    page.openWebsite();
    QVERIFY2(page.lastNotice().startsWith(QStringLiteral("打开链接失败: ")), qPrintable(page.lastNotice()));

    // Nineteen taps say nothing; the twentieth and every later one do.
    const QString before = page.lastNotice();
    for (int i = 0; i < 19; ++i)
        page.tapVersion();
    QCOMPARE(page.lastNotice(), before);
    page.tapVersion();
    QCOMPARE(page.lastNotice(), QStringLiteral("开发者模式已触发"));
    // The notice of the twentieth tap is still in lastNotice, so a second one with the same text
    // could not be seen there. The spy counts the signal instead.
    QSignalSpy notices(&page, &AccountPageModel::noticeShown);
    page.tapVersion();
    QCOMPARE(notices.size(), 1);
    // Twenty-one taps were made, but the count stops at 20: it stays at the threshold, and further
    // taps keep giving the notice.
    QCOMPARE(page.versionTaps(), 20);
}

} // namespace mv::test

// The meta-object code of the suite's header, compiled in this file's batch instead of alone.
#include "moc_account_pages_tests.cpp"
