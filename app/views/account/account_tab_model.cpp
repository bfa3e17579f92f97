/*
 * Turns the user, plans and configuration cells into the fields the tab reads, and turns taps into
 * page openings, web links or notices. The followers set up in the constructor fill the cached
 * fields; the user and plans followers both rebuild the traffic summary, so either may arrive
 * first. Refresh and sign-out run as detached coroutines that check a QPointer before they touch
 * the model again. A sign-in from the guest view starts a chain: load the configuration, then run
 * delay passes that share m_nodeLoading and m_retryCount until one finishes or the tries run out.
 */
#include "views/account/account_tab_model.h"

#include "common/common_print.h"
#include "l10n/app_text.h"
#include "platform/coro.h"
#include "platform/detached.h"
#include "platform/url_opener.h"
#include "providers/proxy_selectors.h"
#include "state/account_data.h"
#include "state/global_state.h"
#include "state/global_user.h"
#include "views/account/account_management_view_model.h"
#include "views/invite/invite_share.h"
#include "views/root/view_services.h"

#include <QClipboard>
#include <QGuiApplication>

namespace mv {

QString TrafficFigures::remainingText(const TrafficSummary &s) {
    return s.isUnlimited ? appText(QStringLiteral("不限流量")) : formatTrafficFlow(s.remainingBytes);
}

// Fixed notation with one decimal: 42.36 becomes "42.4%". The percentage runs on a scale of 100,
// which is why usageFraction() divides it by 100.
QString TrafficFigures::usageText(const TrafficSummary &s) {
    return QString::number(s.usagePercent(), 'f', 1) + u'%';
}

AccountTabModel::AccountTabModel(const ViewServices &services, QObject *parent)
    : CellViewModel(parent, &services.cells), m_state(services.state) {
    follow(globalUserProvider, [this](const GlobalUserState &s) {
        m_signedIn = s.isLoggedIn;
        m_guest = s.isGuest;
        // Cleared first, so a state without userInfo leaves no name or subscription of the
        // previous account behind.
        m_name.clear();
        m_inviteCode = accountInviteCode(s);
        m_subscription.reset();
        if (s.userInfo) {
            m_name = s.userInfo->userName.value_or(QString());
            // The account stands in only when userName is absent. A userName that is present but
            // empty stays empty, and displayName() then shows its placeholder.
            if (!s.userInfo->userName) m_name = s.userInfo->userAccount.value_or(QString());
            m_subscription = s.userInfo->subscribeInfo;
        }
        m_points = s.pointsBalance ? s.pointsBalance->points : 0;
        // Sent before the summary is rebuilt, so a listener that reads the summary here may still
        // see the old one; summaryChanged follows if it differs.
        Q_EMIT accountChanged();
        recomputeSummary();
    });
    follow(myPlansListProvider, [this](const MyPlansList::State &plans) {
        // While loading or after a failure the last list stays.
        if (plans.value) m_plans = *plans.value;
        recomputeSummary();
    });
    follow(appConfigurationProvider, [this](const AppConfiguration::State &config) {
        // Unlike the plans, the addresses do not outlive a state without a value: loading or a
        // failure empties both. The double test below is needed because the state may hold no
        // value, and the value itself may be empty.
        m_website.reset();
        m_customerService.reset();
        if (config.value && *config.value) {
            m_website = (*config.value)->officialWebsite;
            m_customerService = (*config.value)->customerServiceUrl;
        }
        Q_EMIT configChanged();
    });
}

QString AccountTabModel::displayName() const {
    return m_name.isEmpty() ? appText(QStringLiteral("用户")) : m_name;
}

bool AccountTabModel::hasInviteCode() const {
    return !m_inviteCode.isEmpty() && m_inviteCode != QLatin1String("点击登录") &&
           m_inviteCode != QStringLiteral("加载中...");
}

QList<int> AccountTabModel::functionButtons() const {
    QList<int> entries;
    for (Entry e : kFunctionButtons)
        entries << int(e);
    return entries;
}

// The default is display text only. openWebsite() works from m_website and gives a notice when
// that is missing.
QString AccountTabModel::websiteText() const {
    return m_website && !m_website->isEmpty() ? *m_website : kDefaultWebsite;
}

QString AccountTabModel::remainingText() const {
    return m_summary ? TrafficFigures::remainingText(*m_summary) : formatTrafficFlow(0);
}

QString AccountTabModel::usageText() const {
    return TrafficFigures::usageText(m_summary.value_or(TrafficSummary::zero()));
}

// Compares whole optionals, so going from no summary to no summary counts as unchanged. Both
// followers may call this freely; the signal goes out only on a real difference.
void AccountTabModel::recomputeSummary() {
    auto next = buildTrafficSummary(m_plans, m_subscription);
    if (next == m_summary) return;
    m_summary = next;
    Q_EMIT summaryChanged();
}

// The notice bar gets the source text, while m_lastNotice keeps the translation. It is stored
// before noticeShown because that signal also announces the lastNotice property.
void AccountTabModel::notify(const SourceText &text) {
    m_lastNotice = appText(text);
    m_state.showNotifier(text);
    Q_EMIT noticeShown(m_lastNotice);
}

bool AccountTabModel::mayOpenGated() const {
    return cells().read(globalUserProvider).isLoggedIn;
}

// Opens nothing and does not look at the sign-in state; it names the target for the caller, with a
// notice as side effect. openPackageOverview() makes the same choice but navigates.
QString AccountTabModel::packageOverviewTarget() {
    if (!m_summary) {
        notify(QStringLiteral("请购买VIP后再继续使用..."));
        return QStringLiteral("plans");
    }
    return QStringLiteral("myPlans");
}

// --- Entries ---------------------------------------------------------------------------

void AccountTabModel::open(Entry entry) {
    switch (entry) {
    case Entry::Feedback:
        // m_navigator is a QPointer, null when never set or already destroyed; the tap then does
        // nothing.
        if (m_navigator) m_navigator->open(PageRoutes::Feedback);
        return;
    case Entry::Settings:
        if (m_navigator) m_navigator->open(PageRoutes::AppPreferences);
        return;
    case Entry::AccountManagement:
        // The stored name goes over, not displayName(), so the page gets an empty string rather
        // than the placeholder when there is no name.
        if (m_accountManagement) m_accountManagement->prepare(m_name);
        if (m_navigator) m_navigator->open(PageRoutes::AccountManagement);
        return;
    case Entry::About:
        if (m_navigator) m_navigator->open(PageRoutes::About);
        return;
    case Entry::Devices:
        openGated(PageRoutes::DeviceManagement);
        return;
    case Entry::Invite:
        // The invitation centre opens with its share dialog.
        openGated(PageRoutes::InviteCentreWithShare);
        return;
    case Entry::Points:
        openGated(PageRoutes::PointsCentre);
        return;
    case Entry::Recharge:
        openGated(PageRoutes::VipPlans);
        return;
    case Entry::PackageOverview:
        openPackageOverview();
        return;
    case Entry::CustomerService:
        openCustomerService();
        return;
    case Entry::Website:
        openWebsite();
        return;
    }
}

void AccountTabModel::openGated(PageRoutes::Route route) {
    // Read at the moment of the tap.
    if (!mayOpenGated()) {
        Q_EMIT signInPromptRequested();
        return;
    }
    if (m_navigator) m_navigator->open(route);
}

// The notice depends on the summary alone. openGated() then decides between the page and the
// sign-in prompt.
void AccountTabModel::openPackageOverview() {
    if (!m_summary) {
        notify(QStringLiteral("请购买VIP后再继续使用..."));
        openGated(PageRoutes::VipPlans);
        return;
    }
    openGated(PageRoutes::MyPlans);
}

// --- Loading after a sign-in from the guest view ------------------------------------

void AccountTabModel::signedInFromGuest() {
    commonPrint().log(QStringLiteral("登录流程完成: true"), LogLevel::debug);
    if (!cells().read(globalUserProvider).isLoggedIn) {
        notify(QStringLiteral("请登录后再操作..."));
        return;
    }
    if (m_nodeLoading) {
        notify(QStringLiteral("正在加载节点，请稍候..."));
        return;
    }
    detach(loadConfig(), QStringLiteral("Loading the nodes after sign-in failed"));
}

QCoro::Task<> AccountTabModel::loadConfig() {
    // The model may be destroyed during the wait, so no member may be touched after it until self
    // has been checked. If the step throws, the exception leaves this coroutine and no delay pass
    // starts.
    QPointer<AccountTabModel> self(this);
    if (m_nodeLoadingSteps.loadConfig) {
        auto loading = m_nodeLoadingSteps.loadConfig();
        co_await std::move(loading);
    }
    if (!self) co_return;
    // Gives each sign-in the full number of tries, whatever an earlier run left in the counter.
    m_retryCount = 0;
    updateDelayWithRetry();
}

void AccountTabModel::updateDelayWithRetry() {
    if (m_nodeLoading) {
        commonPrint().log(QStringLiteral("正在拉取中，跳过本次请求"), LogLevel::debug);
        return;
    }
    // With empty node lists the counter goes 1, 2, 3; each pass still waits and calls back here,
    // and the call that finds 3 stops and resets it. A third exception ends inside delayPass()
    // instead and leaves the counter at 3 until loadConfig() clears it.
    if (m_retryCount >= kNodeRetryLimit) {
        commonPrint().log(QStringLiteral("重试次数达到上限 %1，停止请求").arg(kNodeRetryLimit),
                          LogLevel::debug);
        m_retryCount = 0;
        return;
    }
    // Must be set before delayPass() is called. A QCoro task runs at once up to its first wait,
    // and a pass that never waits clears the flag before it returns; setting it afterwards would
    // leave it stuck on.
    m_nodeLoading = true;
    detach(delayPass(), QStringLiteral("Delay test after sign-in failed"));
}

QCoro::Task<> AccountTabModel::delayPass() {
    QPointer<AccountTabModel> self(this);
    // Carries the decision out of the try block: C++ does not allow co_await inside a catch
    // handler, so the wait has to come after it.
    bool retry = false;
    try {
        const GroupList groups = cells().read(proxiesTabStateProvider).groups;
        const Group *global = nullptr;
        for (const Group &g : *groups)
            if (g.name == QLatin1String("GLOBAL")) global = &g;
        // Lands in the catch below, so a missing group counts as a failed try and is repeated like
        // any other error.
        if (!global) throw StateError("未找到 GLOBAL 组");
        // DIRECT and REJECT are built-in policies, not servers to measure. A group that holds just
        // these two therefore counts as empty and is asked for again.
        std::vector<Proxy> nodes;
        for (const Proxy &p : global->all)
            if (p.name != QLatin1String("DIRECT") && p.name != QLatin1String("REJECT")) nodes.push_back(p);
        const std::optional<QString> testUrl = global->testUrl;
        if (nodes.empty()) {
            ++m_retryCount;
            commonPrint().log(QStringLiteral("proxies为空，第 %1 次重试，1秒后再次请求").arg(m_retryCount),
                              LogLevel::debug);
            retry = true;
        } else {
            // Taken now because the vector is moved into the delay test and can't be counted for
            // the log afterwards.
            const auto count = nodes.size();
            if (m_nodeLoadingSteps.delayTest) {
                auto testing = m_nodeLoadingSteps.delayTest(std::move(nodes), testUrl);
                co_await std::move(testing);
            }
            if (!self) co_return;
            commonPrint().log(QStringLiteral("延迟测试完成，共 %1 个节点").arg(count), LogLevel::debug);
            m_retryCount = 0;
        }
    } catch (...) {
        if (!self) co_return;
        ++m_retryCount;
        commonPrint().logError(QStringLiteral("delay error"), std::current_exception(),
                               LogErrorOptions{.logLevel = LogLevel::debug});
        // The counter was raised just before, so failures 1 and 2 retry and failure 3 does not.
        retry = m_retryCount < kNodeRetryLimit;
    }
    if (retry) {
        // The flag stays set through the wait, so no second pass starts
        // meanwhile. The wait ends with the model.
        const auto life = m_life.watch();
        co_await sleepFor(kNodeRetryDelay, life);
        // Both checks are needed. m_life ends first in the destructor and wakes this wait while
        // the QObject part still exists, so self is not yet null then and only life.gone() tells
        // that the model is going.
        if (!self || life.gone()) co_return;
        // Cleared right before the next call, whose own guard would otherwise skip the pass.
        m_nodeLoading = false;
        updateDelayWithRetry();
        co_return;
    }
    m_nodeLoading = false;
}

void AccountTabModel::copyName() {
    if (m_name.isEmpty()) return;
    // The clipboard belongs to QGuiApplication; under a plain QCoreApplication, or with no
    // application object, the cast gives null and the clipboard is left alone.
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        app->clipboard()->setText(m_name);
    Q_EMIT copied(m_name);
    Q_EMIT toast(PageToasts::Success, appText(QStringLiteral("已复制用户名")));
}

// An absent address and one of blanks only, such as "  ", both give the fallback notice.
// StrictMode makes malformed text an invalid QUrl instead of letting Qt repair it.
void AccountTabModel::openAddress(const std::optional<QString> &address, const QString &fallback) {
    if (!address || address->trimmed().isEmpty()) {
        notify(fallback);
        return;
    }
    // Addresses from the backend open only as web links.
    if (!openWebLink(QUrl(address->trimmed(), QUrl::StrictMode))) notify(QStringLiteral("无法打开链接"));
}

void AccountTabModel::openCustomerService() {
    openAddress(m_customerService, QStringLiteral("客服链接暂未配置"));
}

void AccountTabModel::openWebsite() {
    openAddress(m_website, QStringLiteral("官网链接暂未配置"));
}

void AccountTabModel::refresh() {
    if (m_refreshing || !m_signedIn) return;
    // Raised before the coroutine is created, since runRefresh() lowers it again and may get there
    // without waiting.
    m_refreshing = true;
    Q_EMIT refreshingChanged();
    detach(runRefresh(QPointer<AccountTabModel>(this)), QStringLiteral("Account refresh failed"));
}

// Static, with the pointer passed by value: the coroutine's frame holds its own QPointer and has
// no hidden use of a destroyed model.
QCoro::Task<> AccountTabModel::runRefresh(QPointer<AccountTabModel> self) {
    // Both notifiers are fetched before the first wait, while self is known to be there; the plans
    // step then needs nothing from the model.
    auto user = self->cells().notifier(globalUserProvider);
    auto plans = self->cells().notifier(myPlansListProvider);
    bool busy = false;
    try {
        // The steps run in order. Cached account data still lets the plans reload, but an
        // exception here skips them. Either shortfall, or both, ends in one busy notice.
        auto records = user->refreshUserData();
        const bool cacheStoodIn = co_await std::move(records);
        auto reloading = plans->refresh();
        const bool plansLoaded = co_await std::move(reloading);
        busy = cacheStoodIn || !plansLoaded;
    } catch (...) {
        busy = true;
    }
    if (!self) co_return;
    self->m_refreshing = false;
    Q_EMIT self->refreshingChanged();
    // refresh() started only while signed in, so false here means the user follower saw a
    // signed-out state during the waits. Tested before busy, so one notice appears, not two.
    if (!self->m_signedIn) {
        // The backend ended the session; the account view is gone already.
        self->notify(QStringLiteral("登录已过期，请重新登录"));
        co_return;
    }
    if (busy) self->notify(QStringLiteral("当前网络繁忙，请稍后再试"));
}

void AccountTabModel::signOut() {
    detach(runSignOut(QPointer<AccountTabModel>(this)), QStringLiteral("Sign-out failed"));
}

QCoro::Task<> AccountTabModel::runSignOut(QPointer<AccountTabModel> self) {
    auto user = self->cells().notifier(globalUserProvider);
    std::exception_ptr failure;
    try {
        auto leaving = user->logout();
        co_await std::move(leaving);
    } catch (...) {
        failure = std::current_exception();
    }
    // Logged before the self check, so the failure is recorded even when the model has gone.
    if (failure) commonPrint().logError(QStringLiteral("退出登录失败"), failure);
    if (!self) co_return;
    self->notify(failure ? QStringLiteral("退出登录失败") : QStringLiteral("已退出登录"));
}

} // namespace mv
