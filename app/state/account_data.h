#pragma once
// The account data the account screens show, as state cells: the backend's
// application configuration, the user's plans (cached per account and per
// token), the plans on sale, invitation data and reward records, feedback
// types and submission, and the traffic exchange, whose request id is stored
// before it is sent so that a crash or a lost answer is retried with the same id.
#include "models/account/app_config.h"
#include "models/account/feedback.h"
#include "models/account/invite.h"
#include "models/account/plan.h"
#include "models/account/traffic_exchange.h"
#include "providers/account_cells.h"
#include "providers/async_cell.h"
#include "providers/cell_container.h"
#include "services/app_config_store.h"
#include "services/feedback_service.h"
#include "state/global_user.h"

#include <QStringList>

#include <optional>
#include <vector>

namespace mv {

class PreferencesStore;
struct AccountServices;

// The cells are defined in account_data.cpp: each one's element code is emitted there
// once, instead of in every file that includes this header.

/// The feedback endpoints over the shared backend client.
extern const Cell<FeedbackService *> feedbackServiceProvider;

/// The application configuration store (built with the application context).
extern const Cell<AppConfigStore *> appConfigStoreProvider;

/// The backend's application configuration: the cached one at once, then the
/// fetched one; without a cache, the fetched one.
class AppConfiguration : public AsyncNotifier<std::optional<AppConfig>>,
                         public std::enable_shared_from_this<AppConfiguration> {
public:
    QCoro::Task<std::optional<AppConfig>> build() override;
};
extern const NotifierCell<AppConfiguration> appConfigurationProvider;

/// The signed-in user's plans. The last list is kept in the preferences
/// under the account's user id and under the digest of the current access
/// token (never the token itself); the keys of earlier tokens are removed.
class MyPlansList : public AsyncNotifier<std::vector<UserPlan>>,
                    public std::enable_shared_from_this<MyPlansList> {
public:
    static inline const QString kCachePrefix = QStringLiteral("user_my_plans");

    /// Built by the container with the context's account services.
    explicit MyPlansList(std::shared_ptr<const AccountServices> services) : m_services(std::move(services)) {}

    QCoro::Task<std::vector<UserPlan>> build() override;
    /// Reloads; false when the reload failed (the previous list stays).
    QCoro::Task<bool> refresh();

    /// The cache keys of an account state: the user-id key, then the token key.
    static QStringList cacheKeys(const GlobalUserState &state);
    /// Removes every plans cache entry (at sign-out).
    static void removeAllCachedPlans(PreferencesStore &store);

private:
    std::optional<std::vector<UserPlan>> readCachedPlans(const GlobalUserState &state);
    void saveCachedPlans(const GlobalUserState &state, const std::vector<UserPlan> &plans);
    QCoro::Task<std::vector<UserPlan>> loadPlans(GlobalUserState state);
    PreferencesStore *cacheStore() const;

    std::shared_ptr<const AccountServices> m_services;
};
extern const NotifierCell<MyPlansList> myPlansListProvider;

/// The plans on sale.
extern const Cell<AsyncValue<std::vector<PlanProduct>>> planProductsProvider;

struct InviteSystemData {
    InviteStats stats;
    InviteRewardConfig rewardConfig;
    InviteProgress progress;
    bool operator==(const InviteSystemData &) const = default;
};

class InviteData : public AsyncNotifier<InviteSystemData> {
public:
    /// Built by the container with the context's account services.
    explicit InviteData(std::shared_ptr<const AccountServices> services) : m_services(std::move(services)) {}

    QCoro::Task<InviteSystemData> build() override;
    QCoro::Task<> refresh();
    /// Claims a reward, then reloads; the backend's answer.
    QCoro::Task<Json> claimReward(qint64 rewardLevel, qint64 rewardType);

private:
    QCoro::Task<InviteSystemData> fetchAllData();

    std::shared_ptr<const AccountServices> m_services;
};
extern const NotifierCell<InviteData> inviteDataProvider;

class RewardRecords : public AsyncNotifier<std::vector<RewardRecordItem>> {
public:
    /// Built by the container with the context's account services.
    explicit RewardRecords(std::shared_ptr<const AccountServices> services)
        : m_services(std::move(services)) {}

    QCoro::Task<std::vector<RewardRecordItem>> build() override;

private:
    std::shared_ptr<const AccountServices> m_services;
};
extern const NotifierCell<RewardRecords> rewardRecordsProvider;

class FeedbackTypes : public AsyncNotifier<std::vector<FeedbackType>> {
public:
    QCoro::Task<std::vector<FeedbackType>> build() override;
    QCoro::Task<> refresh();
};
extern const NotifierCell<FeedbackTypes> feedbackTypesProvider;

/// The feedback list's state; only its initial value exists.
struct FeedbackListState {
    std::vector<QString> items;
    bool loading = false;
    QString error;
    QString cursor;
    bool operator==(const FeedbackListState &) const = default;
};
extern const Cell<FeedbackListState> feedbackListProvider;

/// Sending feedback; the state is the busy flag.
class FeedbackSubmit : public Notifier<bool> {
public:
    bool build() override { return false; }
    QCoro::Task<SubmitFeedbackResponse> submit(SubmitFeedbackRequest request);
};
extern const NotifierCell<FeedbackSubmit> feedbackSubmitProvider;

// --- Traffic exchange -------------------------------------------------------------

/// A traffic exchange sent (or about to be) whose answer was not taken in yet.
struct PendingTrafficExchange {
    QString id;
    qint64 trafficGb = 0;
    bool operator==(const PendingTrafficExchange &) const = default;
};

struct TrafficExchangeState {
    bool busy = false;
    std::optional<PendingTrafficExchange> pending;
    bool operator==(const TrafficExchangeState &) const = default;
};

/// One account's traffic exchange (family key: the user id).
class TrafficExchange : public AsyncNotifier<TrafficExchangeState> {
public:
    static inline const QString kKeyPrefix = QStringLiteral("pending_traffic_exchange_");

    /// Built by the container with the context's account services.
    explicit TrafficExchange(std::shared_ptr<const AccountServices> services)
        : m_services(std::move(services)) {}

    QCoro::Task<TrafficExchangeState> build() override;
    /// Exchanges `trafficGb` of traffic. A fresh exchange passes no
    /// `retryId`; a retry passes the pending request's id. Nothing (and no
    /// request) while another exchange runs, for another account, or when
    /// the id or amount does not match the pending request.
    QCoro::Task<std::optional<TrafficExchangeReceipt>> submit(qint64 trafficGb,
                                                              std::optional<QString> retryId = std::nullopt);

private:
    QString key() const;
    bool sameAccount() const;
    PreferencesStore *cacheStore() const;

    std::shared_ptr<const AccountServices> m_services;
};
extern const NotifierFamily<TrafficExchange, qint64> trafficExchangeProvider;

/// The amounts of traffic that can be exchanged.
extern const Cell<AsyncValue<std::vector<TrafficExchangeOption>>> trafficExchangeOptionsProvider;

} // namespace mv
