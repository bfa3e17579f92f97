/*
 * Checks the order of the home page's start-up work: update dialog, data refresh, announcement,
 * then popup ad. HomeStartup receives its actions as a set of functions, and Recorder supplies
 * ones that log a line and, for dialogs, suspend until the test completes them. The cases raise
 * the two signals, first frame and sign-in, run the manual clock because sign-in work is queued on
 * it, and compare the log. Since the log is one list, its order is the result under test.
 */
#include "home_tests.h"

#include "services/api_exception.h"
#include "support/await.h"
#include "support/diagnostic_sink.h"
#include "support/manual_clock.h"
#include "views/home/home_startup.h"

#include <QTest>

#include <deque>

using namespace mv;
using namespace mv::test;
using namespace std::chrono_literals;

namespace {

AnnouncementItem item(qint64 version, QString title = QStringLiteral("维护通知")) {
    AnnouncementItem a;
    a.title = std::move(title);
    a.content = QStringLiteral("<b>今晚</b> 维护");
    a.version = version;
    return a;
}

// The flag is derived from the optional, so the two cannot disagree; nullopt gives the backend's
// "nothing to show" answer.
CurrentAnnouncementResult current(std::optional<AnnouncementItem> a) {
    CurrentAnnouncementResult r;
    r.hasAnnouncement = a.has_value();
    r.announcement = std::move(a);
    return r;
}

/// Steps that write what runs into `log`; the update dialog and the
/// announcement dialog stay open until the test closes them.
struct Recorder {
    QStringList log;
    // Copies of a completer share one state: a step awaits its own copy, and completing this one
    // resumes it.
    Completer<bool> updateDialog;
    // Holds a value while an announcement dialog is open. A new completer is made for each dialog,
    // so that two announcements in a row can be confirmed separately.
    std::optional<Completer<bool>> announcementDialog;
    std::deque<CurrentAnnouncementResult> announcements;
    qint64 storedVersion = 0;
    std::function<AnnouncementReadResult(qint64)> markAnswer = [](qint64 v) {
        return AnnouncementReadResult{true, v};
    };
    std::vector<AdItem> popupAds = {AdItem{}};

    /// Dialogs still open close unconfirmed, as the view-model's do when it
    /// goes: the steps waiting for them end instead of staying suspended.
    ~Recorder() {
        // A test may have completed this one already, so completing it again has to be harmless.
        updateDialog.complete(false);
        if (announcementDialog) announcementDialog->complete(false);
    }

    // The steps capture this recorder by pointer, so it must outlive the HomeStartup that runs
    // them; the tests declare it first for that reason.
    HomeStartup::Steps steps() {
        HomeStartup::Steps s;
        s.refreshSubscriptionInBackground = [this] { log << QStringLiteral("subscription"); };
        // The result says whether cached data had to stand in for fresh data, so false is the good
        // case here. For the plans below it is the other way round, and true means success.
        s.refreshUserData = [this]() -> QCoro::Task<bool> {
            log << QStringLiteral("user");
            co_return false;
        };
        s.refreshPlans = [this]() -> QCoro::Task<bool> {
            log << QStringLiteral("plans");
            co_return true;
        };
        s.checkUpdate = [this]() -> QCoro::Task<> {
            log << QStringLiteral("update shown");
            Completer<bool> closed = updateDialog;
            co_await closed;
            log << QStringLiteral("update closed");
        };
        s.getCurrentAnnouncement = [this]() -> QCoro::Task<CurrentAnnouncementResult> {
            log << QStringLiteral("fetch");
            // Answers are handed out in the order queued, and an empty queue reads as no
            // announcement.
            CurrentAnnouncementResult next =
                announcements.empty() ? current(std::nullopt) : announcements.front();
            if (!announcements.empty()) announcements.pop_front();
            co_return next;
        };
        // One number stands for everything read so far. With 7 stored, version 5 is read and
        // version 8 is not; version 0 fails the lower bound whatever is stored.
        s.hasRead = [this](qint64 v) -> QCoro::Task<bool> { co_return v >= 1 && v <= storedVersion; };
        s.markReadLocally = [this](qint64 v) -> QCoro::Task<> {
            // The maximum keeps an older version from lowering the mark and making newer ones
            // unread again.
            storedVersion = std::max(storedVersion, v);
            co_return;
        };
        s.markAnnouncementRead = [this](qint64 v) -> QCoro::Task<AnnouncementReadResult> {
            // Logged before the answer is computed, because markAnswer may throw and the attempt
            // must still appear.
            log << QStringLiteral("backend read %1").arg(v);
            co_return markAnswer(v);
        };
        s.showAnnouncement = [this](AnnouncementItem a) -> QCoro::Task<bool> {
            log << QStringLiteral("announcement %1").arg(a.version);
            announcementDialog.emplace();
            // The step waits on its own copy, because confirm() empties the member before it
            // resumes the step.
            Completer<bool> confirmed = *announcementDialog;
            const bool ok = co_await confirmed;
            co_return ok;
        };
        s.fetchPopupAds = [this]() -> QCoro::Task<std::vector<AdItem>> {
            log << QStringLiteral("popup fetch");
            co_return popupAds;
        };
        s.showPopupAd = [this](const AdItem &) { log << QStringLiteral("popup shown"); };
        s.notify = [this](const QString &text) { log << QStringLiteral("notice ") + text; };
        return s;
    }
    // The order matters: completing resumes the start-up at once, and that may open the next
    // announcement dialog inside this call. Resetting the member afterwards would throw away the
    // new dialog's completer, and the next confirm() would find none.
    void confirm() {
        QVERIFY(announcementDialog);
        Completer<bool> c = *announcementDialog;
        announcementDialog.reset();
        c.complete(true);
    }
};

} // namespace

// Sign-in comes before the first frame here, and its work still waits for the clock. Until
// runDue() the log therefore holds the update dialog alone.
void HomeStartupTest::announcementWaitsForRefreshAndUpdateDialog() {
    ManualClockScope time;
    Recorder r;
    r.announcements.push_back(current(item(3)));
    HomeStartup startup(r.steps());
    startup.setSignedIn(true); // already signed in at start
    startup.firstFrameShown();
    QCOMPARE(r.log, QStringList{QStringLiteral("update shown")});
    time.clock.runDue(); // the frame after the sign-in signal
    // The refresh runs at once; an update dialog that stays open holds the
    // announcement and the popup ad back.
    QCOMPARE(r.log, (QStringList{"update shown", "subscription", "user", "plans"}));
    // A minute passes with the dialog open and the log stays at four lines, so no timeout lets the
    // announcement through.
    time.clock.advance(60s);
    QCOMPARE(r.log.size(), 4);

    r.updateDialog.complete(true);
    QCOMPARE(r.log.mid(4), (QStringList{"update closed", "fetch", "announcement 3"}));
    // The popup ad only after the announcement was confirmed.
    time.clock.advance(60s);
    QVERIFY(!r.log.contains(QStringLiteral("popup fetch")));
    r.confirm();
    // Seven lines are already accounted for: four before the update dialog closed and three after.
    // The rest must appear in this order.
    QCOMPARE(r.log.mid(7), (QStringList{"backend read 3", "popup fetch", "popup shown"}));
    QCOMPARE(r.storedVersion, qint64(3));
    QVERIFY(!startup.announcementInFlight());
}

// The two announcements need rising versions. Confirming version 1 stores 1, so version 2 is still
// unread at the second sign-in and opens a dialog that confirm() can close.
void HomeStartupTest::signInAgainRepeatsRefreshAndAnnouncementNotPopup() {
    ManualClockScope time;
    Recorder r;
    r.announcements = {current(item(1)), current(item(2))};
    HomeStartup startup(r.steps());
    startup.firstFrameShown();
    r.updateDialog.complete(true);
    startup.setSignedIn(false);
    time.clock.runDue();
    // Reporting signed out starts no refresh and no announcement check, even with the update
    // dialog gone.
    QCOMPARE(r.log, (QStringList{"update shown", "update closed"}));

    startup.setSignedIn(true);
    startup.setSignedIn(true); // a second signal before the frame schedules nothing more
    time.clock.runDue();
    r.confirm();
    QCOMPARE(r.log.count(QStringLiteral("user")), 1);
    QCOMPARE(r.log.count(QStringLiteral("popup shown")), 1);

    r.log.clear();
    // Signing out and in before the clock runs still counts as a new sign-in, unlike the repeated
    // signal above.
    startup.setSignedIn(false);
    startup.setSignedIn(true);
    time.clock.runDue();
    r.confirm();
    // Data refresh and announcement again; the popup ad once per page lifetime.
    QCOMPARE(r.log,
             (QStringList{"subscription", "user", "plans", "fetch", "announcement 2", "backend read 2"}));
}

// The rows cover the three outcomes of the read check. With 4 stored, version 5 is new; with 7
// stored, version 5 is read and its dialog is skipped; version 0 opens a dialog even then.
void HomeStartupTest::announcementVersions_data() {
    QTest::addColumn<qint64>("stored");
    QTest::addColumn<qint64>("version");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("unread") << qint64(4) << qint64(5)
                            << QStringList{"fetch", "announcement 5", "backend read 5", "popup fetch",
                                           "popup shown"};
    // Read earlier: no dialog, the backend is told again.
    QTest::newRow("older version counts as read")
        << qint64(7) << qint64(5) << QStringList{"fetch", "backend read 5", "popup fetch", "popup shown"};
    // Version 0 never counts as read.
    QTest::newRow("version 0 shown every time")
        << qint64(7) << qint64(0)
        << QStringList{"fetch", "announcement 0", "backend read 0", "popup fetch", "popup shown"};
}

void HomeStartupTest::announcementVersions() {
    QFETCH(qint64, stored);
    QFETCH(qint64, version);
    QFETCH(QStringList, expected);
    ManualClockScope time;
    Recorder r;
    r.storedVersion = stored;
    r.announcements.push_back(current(item(version)));
    HomeStartup startup(r.steps());
    startup.firstFrameShown();
    r.updateDialog.complete(true);
    startup.setSignedIn(true);
    time.clock.runDue();
    // A version already read opens no dialog, and confirm() would fail without one.
    if (r.announcementDialog) r.confirm();
    // The first five lines are the same in each row: update shown, update closed, subscription,
    // user and plans.
    QTRY_COMPARE(r.log.mid(5), expected); // the read sync of a read version runs detached
    // The local mark can only rise: 4 and 5 give 5, while 7 with 5 or with 0 stays 7.
    QCOMPARE(r.storedVersion, std::max(stored, version));
}

void HomeStartupTest::staleVersionFetchesAgainOnce() {
    ManualClockScope time;
    DiagnosticSink sink;
    Recorder r;
    // Version 7 is queued to catch a third fetch, which would add its own lines to the log.
    r.announcements = {current(item(5)), current(item(6)), current(item(7))};
    r.markAnswer = [](qint64 v) -> AnnouncementReadResult {
        if (v >= 5) throw ApiException(40000, QStringLiteral("version changed"));
        return {true, v};
    };
    HomeStartup startup(r.steps());
    startup.firstFrameShown();
    r.updateDialog.complete(true);
    startup.setSignedIn(true);
    time.clock.runDue();
    r.confirm();
    // The first confirm() runs through the refused report and the second fetch, so the dialog for
    // version 6 is already open when it returns.
    r.confirm();
    // One more fetch after a 40000; a second failure ends the check, logged,
    // with both versions kept as read locally.
    QCOMPARE(r.log.mid(5), (QStringList{"fetch", "announcement 5", "backend read 5", "fetch",
                                        "announcement 6", "backend read 6", "popup fetch", "popup shown"}));
    // Both reports to the backend failed, yet 6 is stored: the local mark does not depend on the
    // backend accepting it.
    QCOMPARE(r.storedVersion, qint64(6));
    QVERIFY(std::any_of(sink.events.begin(), sink.events.end(),
                        [](const auto &e) { return e.title == QStringLiteral("获取或确认公告失败"); }));
    QVERIFY(!startup.announcementInFlight());
}

void HomeStartupTest::secondCheckWhileRunningIsIgnored() {
    ManualClockScope time;
    Recorder r;
    // Two answers are queued, so a second check that did run would have something to fetch and
    // would raise the count to 2.
    r.announcements = {current(item(9)), current(item(9))};
    HomeStartup startup(r.steps());
    startup.firstFrameShown();
    r.updateDialog.complete(true);
    startup.setSignedIn(true);
    time.clock.runDue();
    QVERIFY(startup.announcementInFlight());
    QCOMPARE(r.log.count(QStringLiteral("fetch")), 1);
    // This await returns while the first dialog is still open, so the second call neither queues
    // behind the first nor takes over its dialog.
    await(startup.checkAndShowAnnouncement());
    QCOMPARE(r.log.count(QStringLiteral("fetch")), 1);
    r.confirm();
    QVERIFY(!startup.announcementInFlight());
}

void HomeStartupTest::refreshFailureNotice_data() {
    QTest::addColumn<bool>("cacheStoodIn");
    QTest::addColumn<bool>("sessionRefused");
    QTest::addColumn<QStringList>("notices");
    QTest::newRow("records refreshed") << false << false << QStringList{};
    QTest::newRow("backend unreachable, cache shown")
        << true << false << QStringList{QStringLiteral("notice 当前网络繁忙，请稍后再试")};
    // The account session signed out and said so itself; no "network busy".
    QTest::newRow("session refused by the backend") << false << true << QStringList{};
}

// The update dialog is left open throughout: the refresh and its notice do not wait for it, and
// the recorder closes it at the end.
void HomeStartupTest::refreshFailureNotice() {
    QFETCH(bool, cacheStoodIn);
    QFETCH(bool, sessionRefused);
    QFETCH(QStringList, notices);
    ManualClockScope time;
    Recorder r;
    // The steps are needed to build the HomeStartup, but one of them has to call it. The pointer
    // is filled in below, before a signal can run that step.
    HomeStartup *started = nullptr;
    HomeStartup::Steps steps = r.steps();
    steps.refreshUserData = [&, cacheStoodIn, sessionRefused]() -> QCoro::Task<bool> {
        // Signing out in the middle of the refresh imitates the refused session. The plans step
        // then reports failure too, and still no notice may follow.
        if (sessionRefused) started->setSignedIn(false);
        co_return cacheStoodIn;
    };
    steps.refreshPlans = [sessionRefused]() -> QCoro::Task<bool> { co_return !sessionRefused; };
    HomeStartup startup(steps);
    started = &startup;
    startup.setSignedIn(true);
    startup.firstFrameShown();
    time.clock.runDue();
    QStringList shown;
    // Only notice lines are compared, so the refresh and dialog lines in the log do not matter
    // here.
    for (const QString &line : r.log)
        if (line.startsWith(QStringLiteral("notice "))) shown << line;
    QCOMPARE(shown, notices);
}
