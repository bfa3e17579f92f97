/*
 * Runs the work after start-up as two coroutines that meet at one completer: the update check,
 * begun by the first frame, opens it, and the task scheduled by a sign-in waits on it before the
 * announcement and the popup ad. Until firstFrameShown is called, that task gets no further than
 * the account refresh. Each coroutine that uses members after a wait copies m_alive first and
 * tests it on waking, because the object may be gone by then. A failed update check still opens
 * the completer, and announcement errors are logged on the spot, so neither blocks what follows.
 */
#include "home_startup.h"

#include "common/common_print.h"
#include "platform/detached.h"
#include "services/api_exception.h"

namespace mv {

HomeStartup::HomeStartup(Steps steps, QObject *parent) : QObject(parent), m_steps(std::move(steps)) {}

// The flag falls before the completer fires, because a task that wakes tests the flag and must
// already find it false.
HomeStartup::~HomeStartup() {
    *m_alive = false;
    // A sign-in task still waiting for the update check would wait for good:
    // it wakes, sees the sequence is over and ends.
    m_updateChecked.complete(false);
}

void HomeStartup::firstFrameShown() {
    if (m_updateStarted) return;
    m_updateStarted = true;
    detach(runUpdateCheck(), QStringLiteral("检查更新失败"));
}

QCoro::Task<> HomeStartup::runUpdateCheck() {
    auto alive = m_alive;
    std::exception_ptr failure;
    if (m_steps.checkUpdate) {
        try {
            auto checking = m_steps.checkUpdate();
            co_await std::move(checking);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (!*alive) co_return;
    // Whatever the outcome, the sign-in tasks may go on.
    m_updateChecked.complete(true);
    // Rethrown only now, so that detach gets the failure while the sign-in tasks are already free
    // to go on.
    if (failure) std::rethrow_exception(failure);
}

// The signals true, true schedule one task; true, false, true schedule two, as signing out clears
// both done flags. The popup flag is not cleared, which keeps that ad at once per run.
void HomeStartup::setSignedIn(bool signedIn) {
    m_signedIn = signedIn;
    if (!signedIn) {
        m_refreshDone = false;
        m_announcementDone = false;
        return;
    }
    const bool refreshDue = !m_refreshDone;
    const bool announcementDue = !m_announcementDone;
    if (!refreshDue && !announcementDue) return;
    // Set before the task is scheduled, so a second signal before the next
    // frame schedules nothing more.
    m_refreshDone = true;
    m_announcementDone = true;
    m_afterFrame = appClock().schedule(std::chrono::milliseconds(0), [this, refreshDue, announcementDue] {
        detach(signedInTask(refreshDue, announcementDue), QStringLiteral("登录后任务失败"));
    });
}

QCoro::Task<> HomeStartup::signedInTask(bool refreshDue, bool announcementDue) {
    auto alive = m_alive;
    if (refreshDue) {
        auto refreshing = refreshAccountData();
        co_await std::move(refreshing);
        if (!*alive) co_return;
    }
    co_await m_updateChecked;
    if (!*alive) co_return;
    if (announcementDue) {
        auto checking = checkAndShowAnnouncement();
        co_await std::move(checking);
        if (!*alive) co_return;
    }
    if (!m_popupDone) {
        m_popupDone = true;
        auto popup = checkPopupAd();
        co_await std::move(popup);
    }
}

QCoro::Task<> HomeStartup::refreshAccountData() {
    auto alive = m_alive;
    if (!m_signedIn) co_return;
    if (m_steps.refreshSubscriptionInBackground) m_steps.refreshSubscriptionInBackground();
    // The starting values count a step that is not set as a success, so only a real failure raises
    // the notice.
    bool keptCache = false;
    bool plansLoaded = true;
    if (m_steps.refreshUserData) {
        auto refreshing = m_steps.refreshUserData();
        keptCache = co_await std::move(refreshing);
        if (!*alive) co_return;
    }
    if (m_steps.refreshPlans) {
        auto refreshing = m_steps.refreshPlans();
        plansLoaded = co_await std::move(refreshing);
        if (!*alive) co_return;
    }
    // Signed out meanwhile: the backend refused the session, and the account
    // session has said so; the network is not to blame.
    if (!m_signedIn) co_return;
    if ((keptCache || !plansLoaded) && m_steps.notify)
        m_steps.notify(QStringLiteral("当前网络繁忙，请稍后再试"));
}

QCoro::Task<> HomeStartup::checkAndShowAnnouncement() {
    if (m_announcementInFlight || !m_signedIn) co_return;
    auto alive = m_alive;
    m_announcementInFlight = true;
    std::exception_ptr failure;
    try {
        auto passes = announcementPasses();
        co_await std::move(passes);
    } catch (...) {
        // Kept here rather than passed on, so a failed announcement does not stop signedInTask
        // from reaching the popup ad.
        failure = std::current_exception();
    }
    if (!*alive) co_return;
    m_announcementInFlight = false;
    if (failure) commonPrint().logError(QStringLiteral("获取或确认公告失败"), failure);
}

QCoro::Task<> HomeStartup::announcementPasses() {
    auto alive = m_alive;
    if (!m_steps.getCurrentAnnouncement) co_return;
    auto fetching = m_steps.getCurrentAnnouncement();
    CurrentAnnouncementResult result = co_await std::move(fetching);
    // The second pass is for an announcement replaced while it was on screen: version 7 is
    // confirmed, the backend answers kStaleVersionCode, the refetch brings 8, and pass 1 shows
    // that. If 8 is stale too, the exception goes to the caller.
    for (int pass = 0; pass < 2; ++pass) {
        if (!*alive || !result.hasAnnouncement || !result.announcement) co_return;
        const AnnouncementItem item = *result.announcement;
        const qint64 version = item.version;
        auto testing = m_steps.hasRead(version);
        const bool read = co_await std::move(testing);
        if (!*alive) co_return;
        if (read) {
            syncRead(version);
            co_return;
        }
        auto showing = m_steps.showAnnouncement(item);
        const bool confirmed = co_await std::move(showing);
        if (!*alive || !confirmed) co_return;
        // Marked locally before the backend is told: if that call fails, the next check finds the
        // version read, and syncRead tells the backend again without showing the dialog.
        auto marking = m_steps.markReadLocally(version);
        co_await std::move(marking);
        bool staleVersion = false;
        try {
            auto telling = m_steps.markAnnouncementRead(version);
            const AnnouncementReadResult answer = co_await std::move(telling);
            if (!answer.read || answer.version != version)
                commonPrint().log(QStringLiteral("公告已读响应与请求版本不一致: %1").arg(version),
                                  LogLevel::warning);
            co_return;
        } catch (const ApiException &e) {
            if (pass > 0 || e.code() != kStaleVersionCode) throw;
            // Only noted here, since a handler may not contain co_await; the refetch follows
            // below.
            staleVersion = true;
        }
        if (!staleVersion) co_return;
        auto refetching = m_steps.getCurrentAnnouncement();
        result = co_await std::move(refetching);
    }
}

void HomeStartup::syncRead(qint64 version) {
    if (!m_steps.markAnnouncementRead) return;
    // Takes copies as parameters and captures nothing, so the coroutine can outlive both this
    // closure and the HomeStartup.
    auto sync = [](Steps steps, qint64 version) -> QCoro::Task<> {
        try {
            auto telling = steps.markAnnouncementRead(version);
            co_await std::move(telling);
        } catch (...) {
            commonPrint().logError(QStringLiteral("同步公告已读状态失败"), std::current_exception());
        }
    };
    detach(sync(m_steps, version), QStringLiteral("同步公告已读状态失败"));
}

QCoro::Task<> HomeStartup::checkPopupAd() {
    auto alive = m_alive;
    if (!m_steps.fetchPopupAds) co_return;
    auto fetching = m_steps.fetchPopupAds();
    const std::vector<AdItem> ads = co_await std::move(fetching);
    if (!*alive || ads.empty() || !m_steps.showPopupAd) co_return;
    m_steps.showPopupAd(ads.front());
}

} // namespace mv
