/*
 * Derives what the card shows from three followed inputs (the account, the tier list and the
 * signed-in user's exchange record) and sends exchanges through that record. Each input's listener
 * stores its value and calls recompute, which works out the body, the busy flag, the shortfall and
 * the tier rows before emitting changed. A new exchange passes through chooseTier, confirm, submit
 * and runSubmit, while a retry enters at submit with the pending id. User actions do nothing until
 * activate has run, and the opening counter it shares with deactivate lets late answers be
 * dropped.
 */
#include "views/points/traffic_exchange_card_model.h"

#include "common/common_print.h"
#include "l10n/app_localizations.h"
#include "l10n/app_text.h"
#include "l10n/l10n.h"
#include "platform/detached.h"
#include "services/api_exception.h"
#include "state/global_user.h"
#include "views/account/traffic_summary.h"
#include "views/root/view_services.h"

#include <QLocale>

namespace mv {

namespace {

// The 64-bit factor keeps tier sizes from overflowing an int: a 10 GB tier is compared as
// 10,737,418,240 bytes.
constexpr qint64 kTierGiB = 1024LL * 1024 * 1024;

QString tierLabel(const TrafficExchangeOption &option) {
    AppTextOptions options;
    options.params = {{QStringLiteral("gb"), option.trafficGb}, {QStringLiteral("days"), option.vipDays}};
    return appText(QStringLiteral("{gb} GB 换 {days} 天 VIP"), options);
}

} // namespace

// --- Tiers -----------------------------------------------------------------------------

void TrafficTierListModel::setRows(std::vector<Row> rows) {
    // recompute calls this after every input change, so equal rows return early; a reset would
    // make the view rebuild all its buttons for nothing.
    if (rows == m_rows) return;
    const bool sameCount = rows.size() == m_rows.size();
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
    if (!sameCount) Q_EMIT countChanged();
}

int TrafficTierListModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant TrafficTierListModel::data(const QModelIndex &index, int role) const {
    // A valid index already has a row of at least 0, so only the upper bound is left to check.
    if (!index.isValid() || index.row() >= int(m_rows.size())) return {};
    const Row &row = m_rows[std::size_t(index.row())];
    switch (role) {
    case TrafficGbRole:
        return row.option.trafficGb;
    case VipDaysRole:
        return row.option.vipDays;
    case LabelRole:
        return row.label;
    case EnabledRole:
        return row.enabled;
    }
    return {};
}

QHash<int, QByteArray> TrafficTierListModel::roleNames() const {
    return {{TrafficGbRole, "trafficGb"},
            {VipDaysRole, "vipDays"},
            {LabelRole, "label"},
            {EnabledRole, "available"}};
}

// --- Card ------------------------------------------------------------------------------

TrafficExchangeCardModel::TrafficExchangeCardModel(const ViewServices &services, QObject *parent)
    : CellViewModel(parent, &services.cells), m_texts(&services.texts),
      m_tiers(new TrafficTierListModel(this)) {
    // The tier labels are stored as finished strings, so a language switch has to rebuild the
    // rows; the changed signal at the end of recompute makes the text getters be read again too.
    connect(&services.language, &LanguageNotifier::languageChanged, this,
            &TrafficExchangeCardModel::recompute);
}

TrafficExchangeCardModel::~TrafficExchangeCardModel() = default;

std::optional<qint64> TrafficExchangeCardModel::remainingBytes(const std::optional<UserSubscribeInfo> &info) {
    if (!info || !info->transferEnable) return std::nullopt;
    // Missing figures count as 0. With an allowance of 100, a total of 30 and u + d of 25 + 15,
    // the used amount is 40 and 60 remain.
    const qint64 used = std::max(info->totalUsed.value_or(0), info->u.value_or(0) + info->d.value_or(0));
    // Use beyond the allowance gives 0 rather than a negative balance.
    return std::max<qint64>(0, *info->transferEnable - used);
}

// Rethrows the stored error to sort it by type. A null pointer throws nothing and falls through to
// the last text, as do errors other than ApiException.
QString TrafficExchangeCardModel::failureText(const std::exception_ptr &error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const ApiException &e) {
        if (e.code() == 40001) return appText(QStringLiteral("登录已过期，请重新登录"));
        // The backend's own message is shown for this code alone, and only when there is one; an
        // empty message falls to friendlyMessage.
        if (e.code() == 50000 && !e.message().isEmpty()) return e.message();
        return e.friendlyMessage();
    } catch (...) {
    }
    // No answer, an answer that is not the backend's, or a receipt that does
    // not match the request: the exchange may have happened.
    return appText(QStringLiteral("兑换尚未确认，请用原请求编号重试"));
}

QString TrafficExchangeCardModel::balanceText() const {
    if (!m_account.isLoggedIn) return appText(QStringLiteral("请先登录"));
    // An account can be signed in before its user info is there; the balance is then unknown and
    // shows as a dash, not as 0.
    const auto remaining =
        remainingBytes(m_account.userInfo ? m_account.userInfo->subscribeInfo : std::nullopt);
    AppTextOptions options;
    options.params = {
        {QStringLiteral("balance"), remaining ? formatTrafficFlow(*remaining) : QStringLiteral("\u2014")}};
    return appText(QStringLiteral("订阅剩余流量：{balance}"), options);
}

QString TrafficExchangeCardModel::pendingText() const {
    if (!m_exchange || !m_exchange->value || !m_exchange->value->pending) return {};
    const PendingTrafficExchange &pending = *m_exchange->value->pending;
    AppTextOptions options;
    options.params = {{QStringLiteral("gb"), pending.trafficGb}, {QStringLiteral("id"), pending.id}};
    return appText(QStringLiteral("待确认的兑换：{gb} GB。请求编号：{id}"), options);
}

QString TrafficExchangeCardModel::confirmText() const {
    if (!m_confirmShown) return {};
    AppTextOptions options;
    options.params = {{QStringLiteral("gb"), m_confirmShown->trafficGb},
                      {QStringLiteral("days"), m_confirmShown->vipDays}};
    return appText(
        QStringLiteral("将从订阅余额扣除 {gb} GB，增加 {days} 天 VIP。流量用尽后需补充流量才能使用线路。"),
        options);
}

QString TrafficExchangeCardModel::successText() const {
    if (!m_receipt) return {};
    const QString loaded = m_texts->locale();
    // An empty locale name is replaced before QLocale is built, so the date does not take its
    // format from an unintended locale.
    const QLocale locale(loaded.isEmpty() ? QStringLiteral("zh_CN") : loaded);
    AppTextOptions options;
    options.params = {{QStringLiteral("days"), m_receipt->days},
                      {QStringLiteral("date"),
                       locale.toString(m_receipt->expiresAt.toQDateTime().date(), QLocale::ShortFormat)},
                      {QStringLiteral("balance"), formatTrafficFlow(m_receipt->remainingBytes)}};
    return appText(QStringLiteral("已增加 {days} 天 VIP，到期日期为 {date}。兑换后剩余流量为 {balance}。"),
                   options);
}

void TrafficExchangeCardModel::activate() {
    if (m_active) return;
    m_active = true;
    // Raised on opening and on closing, so a submit started in an earlier opening fails isShown
    // even when the card is active again.
    ++m_opening;
    follow(globalUserProvider, [this](const GlobalUserState &account) { setAccount(account); });
    follow(trafficExchangeOptionsProvider,
           [this](const AsyncValue<std::vector<TrafficExchangeOption>> &options) {
               m_options = options;
               recompute();
           });
}

void TrafficExchangeCardModel::deactivate() {
    if (!m_active) return;
    m_active = false;
    ++m_opening;
    unfollowAll();
    // This subscription is held apart from those made with follow, so it is dropped by hand.
    m_exchangeSubscription = Subscription();
    m_exchange.reset();
    // With the id cleared, the next activation sees the same user as a change and listens to the
    // exchange record again.
    m_userId.reset();
    m_chosen.reset();
}

void TrafficExchangeCardModel::setAccount(const GlobalUserState &account) {
    m_account = account;
    std::optional<qint64> userId;
    if (account.isLoggedIn && account.userInfo) userId = account.userInfo->userId;
    // Only another user id moves the subscription; a mere balance update for the same user keeps
    // the current record.
    if (userId != m_userId) {
        m_userId = userId;
        followExchange();
    }
    recompute();
}

void TrafficExchangeCardModel::followExchange() {
    // The old record is let go and cleared first, so one user's pending exchange is not shown to
    // the next, nor after signing out.
    m_exchangeSubscription = Subscription();
    m_exchange.reset();
    if (!m_userId) return;
    m_exchangeSubscription = cells().listen<TrafficExchange::State>(
        trafficExchangeProvider(*m_userId),
        [this](const TrafficExchange::State *, const TrafficExchange::State &state) {
            m_exchange = state;
            recompute();
        },
        true);
}

void TrafficExchangeCardModel::recompute() {
    const auto remaining =
        remainingBytes(m_account.userInfo ? m_account.userInfo->subscribeInfo : std::nullopt);
    const bool hasExchange = m_userId && m_exchange && m_exchange->value;
    const std::optional<PendingTrafficExchange> pending =
        hasExchange ? m_exchange->value->pending : std::nullopt;
    m_busy = hasExchange && m_exchange->value->busy;

    // A value left over during a reload or after an error does not count as loaded here, so no
    // shortfall is claimed from old tiers.
    const bool tiersLoaded = m_options.value && !m_options.isLoading() && !m_options.hasError();
    m_shortfall = false;
    // all_of is true for an empty list, hence the check for tiers. With 5 GiB left, tiers of 10
    // and 20 give a shortfall; adding a tier of 5 ends it, because an exact fit is enough.
    if (!pending && remaining && tiersLoaded && !m_options.value->empty()) {
        m_shortfall =
            std::all_of(m_options.value->begin(), m_options.value->end(),
                        [&](const TrafficExchangeOption &o) { return o.trafficGb * kTierGiB > *remaining; });
    }

    // The order sets the priority: a pending exchange hides everything else, then a failed record,
    // then the state of the tiers. A reload that still carries a value keeps the list instead of
    // returning to TiersLoading.
    if (pending && m_userId) {
        m_body = Pending;
    } else if (m_userId && m_exchange && m_exchange->hasError()) {
        m_body = RecordFailed;
    } else if (m_options.hasError()) {
        m_body = TiersFailed;
    } else if (!m_options.value) {
        m_body = TiersLoading;
    } else if (m_options.value->empty()) {
        m_body = NoTiers;
    } else {
        m_body = TierList;
    }

    std::vector<TrafficTierListModel::Row> rows;
    if (m_options.value) {
        for (const TrafficExchangeOption &option : *m_options.value) {
            // An unknown balance does not disable a tier. The row still needs a loaded, idle
            // exchange record, so tiers that arrive before the record are listed but disabled.
            const bool fits = !remaining || *remaining >= option.trafficGb * kTierGiB;
            rows.push_back({option, tierLabel(option), hasExchange && !m_busy && fits});
        }
    }
    m_tiers->setRows(std::move(rows));
    Q_EMIT changed();
}

// Reads the account from the cells instead of m_account, which is no longer updated once the card
// is inactive.
bool TrafficExchangeCardModel::sameUser(qint64 userId) const {
    const GlobalUserState account = cells().read(globalUserProvider);
    return account.isLoggedIn && account.userInfo && account.userInfo->userId == userId;
}

void TrafficExchangeCardModel::refreshBalance() {
    if (!m_active || !m_account.isLoggedIn || m_busy) return;
    auto user = cells().notifier(globalUserProvider);
    // The notifier is passed as a parameter because the coroutine keeps its parameters in its own
    // frame; a capture would belong to the temporary lambda, which is gone before the refresh
    // ends.
    detach(
        [](std::shared_ptr<GlobalUser> u) -> QCoro::Task<> {
            auto refreshing = u->refreshUserData();
            co_await std::move(refreshing);
        }(user),
        QStringLiteral("Refreshing the account data"));
}

void TrafficExchangeCardModel::retryPending() {
    if (!m_active || m_busy || !m_exchange || !m_exchange->value || !m_exchange->value->pending) return;
    const PendingTrafficExchange pending = *m_exchange->value->pending;
    submit(pending.trafficGb, pending.id);
}

void TrafficExchangeCardModel::reloadRecord() {
    if (m_active && m_userId) cells().invalidate(trafficExchangeProvider(*m_userId));
}

void TrafficExchangeCardModel::reloadTiers() {
    if (m_active) cells().invalidate(trafficExchangeOptionsProvider);
}

void TrafficExchangeCardModel::chooseTier(int row) {
    const auto &rows = m_tiers->rows();
    if (!m_active || row < 0 || std::size_t(row) >= rows.size() || !rows[std::size_t(row)].enabled) return;
    // Copied, since a recompute may replace the rows while the dialog is open.
    const TrafficExchangeOption option = rows[std::size_t(row)].option;
    // confirm uses up m_chosen, while m_confirmShown stays for the dialog's text. Both are set
    // before the signals, so the dialog opens with the right lines.
    m_chosen = option;
    m_confirmShown = option;
    Q_EMIT changed();
    Q_EMIT confirmRequested();
}

void TrafficExchangeCardModel::confirm() {
    if (!m_chosen) return;
    const TrafficExchangeOption option = *m_chosen;
    // Cleared before submitting, so a second press on the same dialog finds nothing to send.
    m_chosen.reset();
    submit(option.trafficGb, std::nullopt);
}

void TrafficExchangeCardModel::submit(qint64 trafficGb, std::optional<QString> retryId) {
    // Checked again although the tier was enabled when chosen: the record may have become busy or
    // been lost while the dialog was open.
    if (!m_active || !m_userId || m_busy || !m_exchange || !m_exchange->value) return;
    const qint64 userId = *m_userId;
    if (!sameUser(userId)) return;
    detach(
        runSubmit(QPointer<TrafficExchangeCardModel>(this), m_opening, userId, trafficGb, std::move(retryId)),
        QStringLiteral("Exchanging traffic"));
}

QCoro::Task<> TrafficExchangeCardModel::runSubmit(QPointer<TrafficExchangeCardModel> self, quint64 opening,
                                                  qint64 userId, qint64 trafficGb,
                                                  std::optional<QString> retryId) {
    // self needs no check here because a QCoro task runs at once up to its first wait, still
    // inside submit. After the wait the card may be gone.
    auto exchange = self->cells().notifier(trafficExchangeProvider(userId));
    try {
        auto submitting = exchange->submit(trafficGb, std::move(retryId));
        const std::optional<TrafficExchangeReceipt> receipt = co_await std::move(submitting);
        // self is tested before it is used. An empty receipt ends quietly, without success or
        // failure.
        if (!receipt || !self || !self->isShown(opening) || !self->sameUser(userId)) co_return;
        // Stored before the signals, since successText is built from it.
        self->m_receipt = receipt;
        Q_EMIT self->changed();
        Q_EMIT self->succeeded();
    } catch (...) {
        const auto error = std::current_exception();
        // Logged before the checks below, so a failure is recorded even if the card has closed
        // meanwhile.
        commonPrint().logError(QStringLiteral("流量兑换失败"), error);
        if (!self || !self->isShown(opening) || !self->sameUser(userId) || isQuietCancellation(error))
            co_return;
        Q_EMIT self->failed(failureText(error));
    }
}

} // namespace mv
