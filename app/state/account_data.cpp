/*
 * Offers account data as cells that can be watched, with notifiers whose build() gives the first
 * state and whose refresh(), where there is one, replaces it. The app configuration and the plans
 * answer from a cache when they can and fetch the fresh value right after; the others go to their
 * services. The plans cache lives in the preferences under keys made from the user id and the
 * token, written by loadPlans() and read by build() and refresh(). Because a notifier can be
 * disposed during an await, mounted() is checked before a later setState().
 */
#include "state/account_data.h"

#include "common/clock.h"
#include "common/common_print.h"
#include "common/diagnostic_exceptions.h"
#include "platform/detached.h"
#include "platform/preferences.h"
#include "platform/preferences_store.h"
#include "services/api_exception.h"
#include "services/user_service.h"
#include "state/account_services.h"
#include "utils/utils.h"

#include <QCryptographicHash>

namespace mv {

const Cell<FeedbackService *> feedbackServiceProvider =
    computedCell(QStringLiteral("feedbackServiceProvider"), [](CellRef &) { return &feedbackService(); });
const Cell<AppConfigStore *> appConfigStoreProvider = computedCell(
    QStringLiteral("appConfigStoreProvider"), [](CellRef &) { return &appConfigStore(); },
    CellLife::keepAlive);
const NotifierCell<AppConfiguration> appConfigurationProvider =
    notifierCell<AppConfiguration>(QStringLiteral("appConfigurationProvider"), CellLife::keepAlive);
const NotifierCell<MyPlansList> myPlansListProvider =
    notifierCell<MyPlansList>(QStringLiteral("myPlansListProvider"));
const Cell<AsyncValue<std::vector<PlanProduct>>> planProductsProvider = futureCell(
    QStringLiteral("planProductsProvider"),
    [](CellRef &) -> QCoro::Task<std::vector<PlanProduct>> { return userService().getPlanList(); });
const NotifierCell<InviteData> inviteDataProvider =
    notifierCell<InviteData>(QStringLiteral("inviteDataProvider"));
const NotifierCell<RewardRecords> rewardRecordsProvider =
    notifierCell<RewardRecords>(QStringLiteral("rewardRecordsProvider"));
const NotifierCell<FeedbackTypes> feedbackTypesProvider =
    notifierCell<FeedbackTypes>(QStringLiteral("feedbackTypesProvider"));
const Cell<FeedbackListState> feedbackListProvider =
    computedCell(QStringLiteral("feedbackListProvider"), [](CellRef &) { return FeedbackListState{}; });
const NotifierCell<FeedbackSubmit> feedbackSubmitProvider =
    notifierCell<FeedbackSubmit>(QStringLiteral("feedbackSubmitProvider"));
const NotifierFamily<TrafficExchange, qint64> trafficExchangeProvider{
    QStringLiteral("trafficExchangeProvider")};
const Cell<AsyncValue<std::vector<TrafficExchangeOption>>> trafficExchangeOptionsProvider =
    futureCell(QString(), [](CellRef &ref) -> QCoro::Task<std::vector<TrafficExchangeOption>> {
        return ref.watch(userServiceProvider)->getTrafficExchangeOptions();
    });

namespace {

QString plansTokenKeyPrefix() {
    return MyPlansList::kCachePrefix + QStringLiteral(":token:");
}

} // namespace

// --- Application configuration --------------------------------------------------------

QCoro::Task<std::optional<AppConfig>> AppConfiguration::build() {
    AppConfigStore *store = ref().watch(appConfigStoreProvider);
    std::weak_ptr<AppConfiguration> weak = weak_from_this();
    // Connected before the first await, so an update that arrives while the cache is being read is
    // not missed.
    auto connection =
        QObject::connect(store, &AppConfigStore::updated, store, [weak](const AppConfig &config) {
            auto self = weak.lock();
            if (self && self->mounted()) self->setState(State::data(std::optional<AppConfig>(config)));
        });
    // Shared because the dispose callback is registered before the timer exists: it cancels
    // whatever handle has been stored here by then.
    auto refreshTimer = std::make_shared<TimerHandle>();
    ref().onDispose([connection, refreshTimer] {
        QObject::disconnect(connection);
        refreshTimer->cancel();
    });
    auto self = shared_from_this();
    auto loading = store->loadCached();
    std::optional<AppConfig> cached = co_await std::move(loading);
    // Disposed during the read: stop here, since the dispose callback has already run and would no
    // longer cancel a timer started below.
    if (!mounted()) co_return cached;
    if (!cached) {
        auto fetching = store->refresh(true);
        std::optional<AppConfig> fetched = co_await std::move(fetching);
        co_return fetched;
    }
    // The cached value now; the fresh one arrives through the update stream.
    *refreshTimer = appClock().schedule(std::chrono::milliseconds(0), [store] {
        // The store is passed as a parameter and not captured, because a coroutine's frame copies
        // its parameters while the captures die with the temporary lambda.
        detach(
            [](AppConfigStore *s) -> QCoro::Task<> {
                auto refreshing = s->refresh(true);
                co_await std::move(refreshing);
            }(store),
            QStringLiteral("App configuration refresh failed"));
    });
    co_return cached;
}

// --- My plans -----------------------------------------------------------------------------

QStringList MyPlansList::cacheKeys(const GlobalUserState &state) {
    // For user id 42 and a token, with P as the prefix, the keys are P:user:42 and then P:token:
    // followed by 64 hex digits. The order matters to readCachedPlans(), which tries them in turn.
    // With neither id nor token the list is empty.
    QStringList keys;
    if (state.userInfo && state.userInfo->userId)
        keys << kCachePrefix + QStringLiteral(":user:") + QString::number(*state.userInfo->userId);
    if (state.token && !state.token->isEmpty()) {
        // The token enters the key only as its SHA-256 digest, so the token itself does not appear
        // in the key names.
        const QByteArray digest = QCryptographicHash::hash(state.token->toUtf8(), QCryptographicHash::Sha256);
        keys << plansTokenKeyPrefix() + QString::fromLatin1(digest.toHex());
    }
    return keys;
}

void MyPlansList::removeAllCachedPlans(PreferencesStore &store) {
    const QString prefix = kCachePrefix + u':';
    for (const QString &key : store.keys())
        if (key.startsWith(prefix)) store.remove(key);
}

std::optional<std::vector<UserPlan>> MyPlansList::readCachedPlans(const GlobalUserState &state) {
    try {
        PreferencesStore *store = cacheStore();
        if (!store) return std::nullopt;
        // The first entry with text wins, so the user key goes before the token key. A cached
        // empty list is a hit and gives an empty vector, not std::nullopt. An entry that cannot be
        // decoded throws, is logged below and counts as a miss without trying the next key.
        for (const QString &key : cacheKeys(state)) {
            const std::optional<QString> text = store->getString(key);
            if (!text || text->isEmpty()) continue;
            const std::string utf8 = text->toStdString();
            return fromJsonText<std::vector<UserPlan>>(utf8);
        }
    } catch (...) {
        commonPrint().log(QStringLiteral("读取我的套餐缓存失败"), LogLevel::warning);
    }
    return std::nullopt;
}

void MyPlansList::saveCachedPlans(const GlobalUserState &state, const std::vector<UserPlan> &plans) {
    try {
        PreferencesStore *store = cacheStore();
        if (!store) return;
        const QStringList keys = cacheKeys(state);
        // Must come before the cleanup: with no keys to keep, the loop below would remove every
        // cached entry and write nothing.
        if (keys.isEmpty()) return;
        // Serialized before anything is removed, so a failure here leaves the old entries in
        // place.
        const QString text = QString::fromStdString(toJson(plans).dump());
        // The cache holds the present account only: entries of earlier tokens
        // (and of an account signed in before) go.
        const QString prefix = kCachePrefix + u':';
        for (const QString &key : store->keys())
            if (key.startsWith(prefix) && !keys.contains(key)) store->remove(key);
        // Both keys get the same text, so the plans can be found by user id or token alone. The
        // StateError only leads to the catch below; callers do not see it.
        for (const QString &key : keys)
            if (!store->setString(key, text))
                throw StateError(QStringLiteral("the preferences refused the plans cache"));
    } catch (...) {
        commonPrint().log(QStringLiteral("保存我的套餐缓存失败"), LogLevel::warning);
    }
}

PreferencesStore *MyPlansList::cacheStore() const {
    return m_services->store();
}

QCoro::Task<std::vector<UserPlan>> MyPlansList::loadPlans(GlobalUserState state) {
    auto fetching = m_services->userService().getMyPlans();
    PageData<UserPlan> page = co_await std::move(fetching);
    // The keys of the account as it stands now: its records may have
    // arrived while the plans were on their way.
    saveCachedPlans(mounted() ? ref().read(globalUserProvider) : state, page.list);
    co_return page.list;
}

QCoro::Task<std::vector<UserPlan>> MyPlansList::build() {
    // Only the login flag is watched, so a renewed token or new user details do not rebuild the
    // list; the rest of the state is read once below.
    const bool signedIn =
        ref().watch(globalUserProvider.select([](const GlobalUserState &s) { return s.isLoggedIn; }));
    if (!signedIn) co_return std::vector<UserPlan>{};
    const GlobalUserState present = ref().read(globalUserProvider);
    std::optional<std::vector<UserPlan>> cached = readCachedPlans(present);
    if (!cached) {
        auto loading = loadPlans(present);
        std::vector<UserPlan> plans = co_await std::move(loading);
        co_return plans;
    }
    // The cached list now, the backend's on the next turn of the event loop.
    std::weak_ptr<MyPlansList> weak = weak_from_this();
    // Queued, so build() returns before refresh() can set a state. The weak pointer covers a
    // notifier disposed before the event runs.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [weak] {
            auto self = weak.lock();
            if (!self || !self->mounted()) return;
            detach(
                [](std::shared_ptr<MyPlansList> s) -> QCoro::Task<> {
                    auto refreshing = s->refresh();
                    co_await std::move(refreshing);
                }(self),
                QStringLiteral("My plans refresh failed"));
        },
        Qt::QueuedConnection);
    co_return std::vector<UserPlan>(*cached);
}

// True means the load succeeded or nobody is signed in; false means the load failed, even when an
// older list is still shown.
QCoro::Task<bool> MyPlansList::refresh() {
    auto self = shared_from_this();
    const GlobalUserState account = ref().read(globalUserProvider);
    if (!account.isLoggedIn) {
        setState(State::data({}));
        co_return true;
    }
    // What to fall back on: the list in the state, else the cached one. Only with neither does the
    // state turn to loading, so a shown list does not vanish during a refresh.
    std::optional<std::vector<UserPlan>> previous = state().value;
    if (!previous) previous = readCachedPlans(account);
    if (!previous) setState(State::loading());
    std::exception_ptr failure;
    std::vector<UserPlan> plans;
    try {
        auto loading = loadPlans(account);
        plans = co_await std::move(loading);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!mounted()) co_return !failure;
    if (!failure) {
        setState(State::data(std::move(plans)));
        co_return true;
    }
    if (!isQuietCancellation(failure))
        commonPrint().log(QStringLiteral("刷新我的套餐失败"), LogLevel::warning);
    // With two plans shown and a failed request, the state keeps those two plans; the failure
    // becomes the state only when there was nothing to show.
    if (previous)
        setState(State::data(std::move(*previous)));
    else
        setState(State::failure(failure, stackTraceOf(failure)));
    co_return false;
}

// --- Invitations, rewards, feedback -------------------------------------------------------

QCoro::Task<InviteSystemData> InviteData::fetchAllData() {
    try {
        auto gate = AuthChecker::requireLogin(QStringLiteral("获取邀请数据"));
        co_await std::move(gate);
        UserService &service = m_services->userService();
        // QCoro tasks run as soon as they are created, so all three requests are under way before
        // the first await; replies taking 200, 300 and 100 ms need about 300 ms together, not 600.
        auto stats = service.getInviteStats();
        auto config = service.getInviteRewardConfig();
        auto progress = service.getInviteProgress();
        InviteSystemData data;
        data.stats = co_await std::move(stats);
        data.rewardConfig = co_await std::move(config);
        data.progress = co_await std::move(progress);
        co_return data;
    } catch (...) {
        throw OperationDiagnosticException::fromError(
            std::current_exception(), QStringLiteral("APP_INVITE_DATA_LOAD_FAILED"),
            QStringLiteral("invite_data_load_failed"), QStringLiteral("获取邀请数据失败"));
    }
}

QCoro::Task<InviteSystemData> InviteData::build() {
    auto checking = AuthChecker::isLoggedIn();
    const bool signedIn = co_await std::move(checking);
    if (!signedIn) {
        commonPrint().log(QStringLiteral("[InviteData] 未登录，返回空数据"));
        // Signed out gives a failed state, where RewardRecords gives an empty list. Thrown outside
        // fetchAllData(), this exception reaches the cell without the diagnostic wrapper.
        throw AppException(QStringLiteral("请先登录"));
    }
    auto fetching = fetchAllData();
    InviteSystemData data = co_await std::move(fetching);
    co_return data;
}

QCoro::Task<> InviteData::refresh() {
    // The old value goes along with the loading state, so it stays available while the new one is
    // fetched.
    setState(State::loading(state().value));
    try {
        auto fetching = fetchAllData();
        InviteSystemData data = co_await std::move(fetching);
        if (mounted()) setState(State::data(std::move(data)));
    } catch (...) {
        const auto error = std::current_exception();
        if (mounted()) setState(State::failure(error, stackTraceOf(error)));
    }
}

QCoro::Task<Json> InviteData::claimReward(qint64 rewardLevel, qint64 rewardType) {
    try {
        auto gate = AuthChecker::requireLogin(QStringLiteral("领取奖励"));
        co_await std::move(gate);
        auto claiming = m_services->userService().claimInviteReward(rewardLevel, rewardType);
        Json answer = co_await std::move(claiming);
        if (mounted()) {
            // refresh() puts a load failure into the state and does not throw, so a failed reload
            // cannot make a successful claim look refused.
            auto reloading = refresh();
            co_await std::move(reloading);
        }
        co_return answer;
    } catch (...) {
        TextMap facts;
        facts.set(QStringLiteral("reward_level"), QString::number(rewardLevel));
        facts.set(QStringLiteral("reward_type"), QString::number(rewardType));
        throw OperationDiagnosticException::fromError(
            std::current_exception(), QStringLiteral("APP_INVITE_REWARD_CLAIM_FAILED"),
            QStringLiteral("invite_reward_claim_failed"), QStringLiteral("领取奖励失败"), facts);
    }
}

QCoro::Task<std::vector<RewardRecordItem>> RewardRecords::build() {
    auto checking = AuthChecker::isLoggedIn();
    const bool signedIn = co_await std::move(checking);
    if (!signedIn) {
        commonPrint().log(QStringLiteral("[RewardRecords] 未登录，返回空列表"));
        co_return std::vector<RewardRecordItem>{};
    }
    // Past this point a failure, the gate's included, is wrapped and not answered with an empty
    // list.
    try {
        auto gate = AuthChecker::requireLogin(QStringLiteral("获取奖励记录"));
        co_await std::move(gate);
        auto fetching = m_services->userService().getRewardRecords();
        PageData<RewardRecordItem> page = co_await std::move(fetching);
        co_return page.list;
    } catch (...) {
        throw OperationDiagnosticException::fromError(
            std::current_exception(), QStringLiteral("APP_INVITE_REWARD_RECORDS_LOAD_FAILED"),
            QStringLiteral("invite_reward_records_load_failed"), QStringLiteral("获取奖励记录失败"));
    }
}

QCoro::Task<std::vector<FeedbackType>> FeedbackTypes::build() {
    FeedbackService *service = ref().read(feedbackServiceProvider);
    try {
        auto loading = service->getFeedbackTypes();
        std::vector<FeedbackType> types = co_await std::move(loading);
        co_return types;
    } catch (...) {
        commonPrint().log(QStringLiteral("加载反馈类型失败"), LogLevel::warning);
        throw;
    }
}

QCoro::Task<> FeedbackTypes::refresh() {
    FeedbackService *service = ref().read(feedbackServiceProvider);
    setState(State::loading(state().value));
    try {
        auto loading = service->getFeedbackTypes();
        std::vector<FeedbackType> types = co_await std::move(loading);
        if (mounted()) setState(State::data(std::move(types)));
    } catch (...) {
        const auto error = std::current_exception();
        commonPrint().log(QStringLiteral("加载反馈类型失败"), LogLevel::warning);
        if (mounted()) setState(State::failure(error, stackTraceOf(error)));
    }
}

QCoro::Task<SubmitFeedbackResponse> FeedbackSubmit::submit(SubmitFeedbackRequest request) {
    auto gate = AuthChecker::requireLogin(QStringLiteral("提交反馈"));
    co_await std::move(gate);
    // The state is the "being sent" flag. It is checked after the gate's await and set below with
    // no await between, so of two overlapping calls the second is refused.
    if (mounted() && state()) throw StateError(QStringLiteral("feedback is already being sent"));
    FeedbackService *service = ref().read(feedbackServiceProvider);
    // Taken before the await, because the container is needed afterwards even if this notifier was
    // disposed by then.
    CellContainer *cells = &ref().container();
    setState(true);
    try {
        auto sending = service->submitFeedback(std::move(request));
        SubmitFeedbackResponse response = co_await std::move(sending);
        cells->invalidate(feedbackListProvider);
        if (mounted()) setState(false);
        co_return response;
    } catch (...) {
        commonPrint().log(QStringLiteral("提交反馈失败"), LogLevel::warning);
        // Both ways out must clear the flag, or later calls would be refused.
        if (mounted()) setState(false);
        throw;
    }
}

} // namespace mv
