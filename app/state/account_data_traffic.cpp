// The traffic exchange: its request id is stored before the request goes
// out and removed only once the backend answered it (or refused it as a bad
// request), so a crash or a lost answer is retried with the same id and the
// backend exchanges the traffic once.
#include "common/common_print.h"
#include "platform/preferences.h"
#include "platform/preferences_store.h"
#include "services/api_exception.h"
#include "services/user_service.h"
#include "state/account_data.h"
#include "state/account_services.h"
#include "utils/utils.h"

namespace mv {

namespace {

// Rethrowing is how the exception's type is examined here. The answer is true for an ApiException
// with code 40000 and false for every other error, so submit() keeps the request pending when it
// can't tell what became of it.
bool isBadRequestRefusal(const std::exception_ptr &error) {
    try {
        std::rethrow_exception(error);
    } catch (const ApiException &e) {
        return e.code() == 40000;
    } catch (...) {
    }
    return false;
}

} // namespace

// Each account has its own record: user id 42 is stored under "pending_traffic_exchange_42".
QString TrafficExchange::key() const {
    return kKeyPrefix + QString::number(arg<qint64>());
}

PreferencesStore *TrafficExchange::cacheStore() const {
    return m_services->store();
}

// An unmounted cell answers false before the account is read. Otherwise the signed-in user id must
// equal the family key, so the cell of user 42 answers false once user 43 is signed in.
bool TrafficExchange::sameAccount() const {
    if (!mounted()) return false;
    const GlobalUserState account = ref().read(globalUserProvider);
    return account.isLoggedIn && account.userInfo && account.userInfo->userId == arg<qint64>();
}

// The busy flag is not stored, so a restored request comes back idle and pending, ready for a
// retry. A damaged record becomes an error instead of an empty state: submit() then refuses to
// run, and no second exchange starts under a new id.
QCoro::Task<TrafficExchangeState> TrafficExchange::build() {
    PreferencesStore *store = cacheStore();
    if (!store) throw StateError(QStringLiteral("the preferences store is not available"));
    const std::optional<Json> stored = store->get(key());
    if (!stored || stored->is_null()) co_return TrafficExchangeState{};
    const Json &entry = *stored;
    if (!entry.is_object() || !entry.contains("request_id") || !entry.at("request_id").is_string() ||
        !entry.contains("traffic_gb") || !entry.at("traffic_gb").is_number_integer())
        throw FormatError(QStringLiteral("The stored traffic exchange request is damaged"));
    PendingTrafficExchange pending;
    pending.id = QString::fromStdString(entry.at("request_id").get<std::string>());
    pending.trafficGb = entry.at("traffic_gb").get<qint64>();
    TrafficExchangeState state;
    state.pending = pending;
    co_return state;
}

QCoro::Task<std::optional<TrafficExchangeReceipt>> TrafficExchange::submit(qint64 trafficGb,
                                                                           std::optional<QString> retryId) {
    const State &present = state();
    if (present.isLoading() || present.hasError() || !present.hasValue())
        throw StateError(QStringLiteral("the traffic exchange state is not ready"));
    const TrafficExchangeState current = *present.value;
    if (current.busy || !sameAccount()) co_return std::nullopt;
    const std::optional<QString> pendingId =
        current.pending ? std::optional<QString>(current.pending->id) : std::nullopt;
    // Both sides are optional: a fresh call passes only when nothing is pending, and a retry only
    // with the pending id. With "a" pending, a call without an id is turned away.
    if (retryId != pendingId) co_return std::nullopt;
    if (current.pending && current.pending->trafficGb != trafficGb) co_return std::nullopt;

    PendingTrafficExchange request;
    if (current.pending) {
        request = *current.pending;
    } else {
        request.id = Utils::uuidV4();
        request.trafficGb = trafficGb;
    }
    KeepAliveLink link = ref().keepAlive();
    const QString storeKey = key();
    TrafficExchangeState busyState;
    busyState.busy = true;
    busyState.pending = request;
    // Set before the first suspension, so a second call arriving during the request stops at the
    // busy test.
    setState(State::data(busyState));

    bool settled = false;
    try {
        PreferencesStore *store = cacheStore();
        Json entry = Json::object();
        entry["request_id"] = request.id.toStdString();
        entry["traffic_gb"] = request.trafficGb;
        // Nothing has been sent if this throws. The handler below leaves the request pending in
        // the state, so a retry reuses its id.
        if (!store || !store->set(storeKey, entry))
            throw StateError(QStringLiteral("Could not save traffic exchange request"));
        // Nothing is sent for a changed account; the stored record stays for a later retry.
        if (!sameAccount()) {
            TrafficExchangeState idle;
            idle.pending = request;
            if (mounted()) setState(State::data(idle));
            co_return std::nullopt;
        }
        auto exchanging = m_services->userService().exchangeTraffic(request.id, request.trafficGb);
        TrafficExchangeReceipt receipt = co_await std::move(exchanging);
        // The store is looked up again because the services may have been emptied during the wait.
        // If removal fails, the request stays pending and a retry carries the same id.
        PreferencesStore *after = cacheStore();
        if (!after || !after->remove(storeKey))
            throw StateError(QStringLiteral("Could not clear traffic exchange request"));
        // From here on an exception no longer brings the pending request back.
        settled = true;
        if (sameAccount()) {
            auto user = ref().notifier(globalUserProvider);
            // The refresh runs detached, so the receipt does not wait for it. The user is a
            // parameter, not a capture, because the coroutine frame keeps parameters while the
            // temporary lambda is destroyed.
            detach(
                [](std::shared_ptr<GlobalUser> u) -> QCoro::Task<> {
                    auto refreshing = u->refreshUserData();
                    co_await std::move(refreshing);
                }(user),
                QStringLiteral("Account refresh failed"));
            user->refreshSubscriptionInBackground(true);
            ref().invalidate(myPlansListProvider);
        }
        if (mounted()) setState(State::data(TrafficExchangeState{}));
        co_return receipt;
    } catch (...) {
        const auto error = std::current_exception();
        // A refused request is forgotten only if its record could also be removed; otherwise state
        // and store both keep it.
        if (!settled && isBadRequestRefusal(error)) {
            PreferencesStore *store = cacheStore();
            settled = store && store->remove(storeKey);
        }
        if (mounted()) {
            TrafficExchangeState idle;
            if (!settled) idle.pending = request;
            setState(State::data(idle));
        }
        std::rethrow_exception(error);
    }
}

} // namespace mv
