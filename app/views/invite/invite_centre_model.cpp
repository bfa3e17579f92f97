/*
 * Drives the invite centre page from the invite data cell and turns user actions into signals or
 * detached coroutines. `pageOpened` follows the cell, whose states become the loading, failed or
 * ready view, and the progress count feeds the milestones, the bars and the tier rows. A claim
 * goes from `tierTapped` through a signal to `claim` and on to `runClaim`; a reload goes from
 * `refresh` to `runRefresh`. Both coroutines carry the opening number they started under, and
 * opening or closing the page advances it, so late answers leave the page's flags and notices
 * alone.
 */
#include "views/invite/invite_centre_model.h"

#include "common/app_exception.h"
#include "common/clock.h"
#include "common/common_print.h"
#include "common/diagnostic_exceptions.h"
#include "l10n/app_localizations.h"
#include "l10n/app_text.h"
#include "platform/detached.h"
#include "state/account_data.h"
#include "state/global_state.h"
#include "state/global_user.h"
#include "views/root/view_services.h"

namespace mv {

QString failureText(const std::exception_ptr &error, const QString &fallback) {
    // Rethrowing is how the stored exception's type is recovered. A null pointer, another type or
    // an empty message all fall through to the fallback.
    try {
        if (error) std::rethrow_exception(error);
    } catch (const OperationDiagnosticException &e) {
        if (!e.userMessage().isEmpty()) return appText(e.userMessage());
    } catch (const AppException &e) {
        if (!e.message().isEmpty()) return appText(e.message());
    } catch (...) {
    }
    return appText(fallback);
}

InviteCentreModel::InviteCentreModel(const ViewServices &services, QObject *parent)
    : CellViewModel(parent, &services.cells), m_state(&services.state),
      m_tiers(new InviteTierListModel(this)), m_share(new InviteShareModel(services, this)),
      m_records(new RewardRecordsModel(services, this)) {
    // `monthRange` and `progressHint` build their text when read, so this signal is enough to have
    // them read again in the new language.
    connect(&services.language, &LanguageNotifier::languageChanged, this, &InviteCentreModel::textsChanged);
}

InviteCentreModel::~InviteCentreModel() = default;

void InviteCentreModel::setShowShareOnOpen(bool v) {
    if (v == m_showShareOnOpen) return;
    m_showShareOnOpen = v;
    Q_EMIT showShareOnOpenChanged();
}

QString InviteCentreModel::figureText(qint64 value, bool dashBelowOne) {
    // With the flag set, 0 gives two dashes; 5 gives "05" and 123 stays "123", since padding never
    // shortens.
    if (dashBelowOne && value < 1) return QStringLiteral("\u2013\u2013");
    return QString::number(value).rightJustified(2, u'0');
}

QString InviteCentreModel::monthRangeText(const QDate &today) {
    const QDate first(today.year(), today.month(), 1);
    const QDate last(today.year(), today.month(), today.daysInMonth());
    AppTextOptions options;
    options.params = {{QStringLiteral("value"), first.month()},
                      {QStringLiteral("value2"), first.day()},
                      {QStringLiteral("value3"), last.month()},
                      {QStringLiteral("value4"), last.day()}};
    return appText(QStringLiteral("{value}月{value2}日-{value3}月{value4}日"), options);
}

QString InviteCentreModel::monthRange() const {
    // `m_today` is fixed at each opening, so the range does not move while the page stays open.
    // Before the first opening it is invalid and the clock is asked.
    return monthRangeText(m_today.isValid() ? m_today : appClock().now().toLocalTime().date());
}

QList<bool> InviteCentreModel::milestonesReachedAt(qint64 count) {
    QList<bool> out;
    // Inclusive comparison: a count of 6 gives true for 1, 3 and 6, and false for 10, 15 and 16.
    for (int m : kMilestones)
        out << (count >= m);
    return out;
}

QList<bool> InviteCentreModel::barsPassedAt(qint64 count) {
    QList<bool> out;
    // Six milestones have five bars between them, hence the stop one short. The comparison is
    // strict: a count of 3 passes the bar after 1 but not the one after 3.
    for (std::size_t i = 0; i + 1 < std::size(kMilestones); ++i)
        out << (kMilestones[i] < count);
    return out;
}

QStringList InviteCentreModel::milestoneLabels() {
    return {QStringLiteral("1人 "), QStringLiteral("3人"),  QStringLiteral("6人"),
            QStringLiteral("10人"), QStringLiteral("15人"), QStringLiteral("15+")};
}

QString InviteCentreModel::progressHint() const {
    AppTextOptions options;
    // The second value is the distance to the next reward: 4 valid invitations with the next
    // reward at 6 give 2.
    options.params = {{QStringLiteral("value"), m_progress.currentCount},
                      {QStringLiteral("value2"), m_progress.nextRewardCount - m_progress.currentCount}};
    return appText(QStringLiteral("有效邀请{value}人，再邀请{value2}人可解锁奖励"), options);
}

void InviteCentreModel::pageOpened() {
    ++m_opening;
    m_shown = true;
    m_today = appClock().now().toLocalTime().date();
    Q_EMIT textsChanged();
    unfollowAll();
    // A claim or reload from an earlier opening may still run and will not reset these flags, so
    // they are cleared here.
    setClaiming(false);
    setRefreshing(false);
    m_share->activate();
    follow(inviteDataProvider, [this](const InviteData::State &state) {
        // The error is tested first, so a state holding both an error and a value shows the
        // failure.
        if (state.hasError()) {
            m_view = Failed;
            m_failure = failureText(state.error, QStringLiteral("获取邀请数据失败"));
        } else if (state.value) {
            m_view = Ready;
            setData(&*state.value);
        } else {
            // The figures from the last value are kept; only the view changes.
            m_view = Loading;
        }
        Q_EMIT dataChanged();
    });
}

void InviteCentreModel::pageClosed() {
    ++m_opening;
    m_shown = false;
    unfollowAll();
    m_share->deactivate();
    // The records sheet is closed along with the page that owns it.
    m_records->sheetClosed();
    setClaiming(false);
    setRefreshing(false);
}

void InviteCentreModel::setData(const InviteSystemData *data) {
    m_stats = data->stats;
    m_progress = data->progress;
    // The tiers take the count from `m_progress`, so it has to be assigned first.
    m_tiers->setTiers(data->rewardConfig.list, m_progress.currentCount);
    Q_EMIT textsChanged();
}

void InviteCentreModel::firstFrameShown(bool onTop) {
    if (m_showShareOnOpen && m_shown) inviteAction(onTop);
}

void InviteCentreModel::inviteAction(bool onTop) {
    if (!onTop || !m_shown) return;
    Q_EMIT shareRequested();
}

void InviteCentreModel::tierTapped(int row, bool onTop) {
    const auto &rows = m_tiers->rows();
    // The row comes from the view, so it is checked against the current rows before indexing.
    if (row < 0 || std::size_t(row) >= rows.size()) return;
    switch (rows[std::size_t(row)].action) {
    case InviteTierListModel::Claimed:
        return;
    case InviteTierListModel::Claim:
        // Nothing is claimed yet: the signal asks for a reward type, and the choice comes back
        // through `claim`.
        if (m_shown && !m_claiming) Q_EMIT rewardChoiceRequested(rows[std::size_t(row)].tier.requiredCount);
        return;
    case InviteTierListModel::Invite:
        inviteAction(onTop);
        return;
    }
}

void InviteCentreModel::claim(qint64 level, int type) {
    // `type` arrives as a plain int, so values other than `Plan` and `Points` are dropped here.
    if (m_claiming || !m_shown || (type != Plan && type != Points)) return;
    setClaiming(true);
    detach(runClaim(QPointer<InviteCentreModel>(this), m_opening, level, qint64(type)),
           QStringLiteral("Claiming an invitation reward"));
}

QCoro::Task<> InviteCentreModel::runClaim(QPointer<InviteCentreModel> self, quint64 opening, qint64 level,
                                          qint64 type) {
    // The shared pointers keep both notifiers alive across the await, even if the model is
    // destroyed meanwhile.
    std::shared_ptr<InviteData> data = self->cells().notifier(inviteDataProvider);
    std::shared_ptr<GlobalUser> user = self->cells().notifier(globalUserProvider);
    try {
        auto claiming = data->claimReward(level, type);
        co_await std::move(claiming);
        // A plan reaches the subscription only after a new synchronisation.
        if (type == Plan && user) user->refreshSubscriptionInBackground(true);
        if (!self || !self->isShown(opening)) co_return;
        self->setClaiming(false);
        self->notify(QStringLiteral("领取成功"));
    } catch (...) {
        const auto error = std::current_exception();
        commonPrint().logError(QStringLiteral("领取奖励失败"), error);
        // The failure is logged even for a page that has gone; the notice and the flag need the
        // same opening.
        if (!self || !self->isShown(opening)) co_return;
        self->setClaiming(false);
        // The reason is already translated by `failureText` and is inserted into the outer text as
        // a parameter.
        const QVariantMap params{
            {QStringLiteral("value"), failureText(error, QStringLiteral("领取奖励失败"))}};
        self->notify(SourceText(QStringLiteral("领取失败: {value}"), params));
    }
}

void InviteCentreModel::refresh() {
    if (!m_shown || m_refreshing) return;
    setRefreshing(true);
    detach(runRefresh(QPointer<InviteCentreModel>(this), m_opening),
           QStringLiteral("Reloading the invite data"));
}

QCoro::Task<> InviteCentreModel::runRefresh(QPointer<InviteCentreModel> self, quint64 opening) {
    std::shared_ptr<InviteData> data = self->cells().notifier(inviteDataProvider);
    // The cell keeps its own failure state; nothing escapes the reload.
    auto reloading = data->refresh();
    co_await std::move(reloading);
    // After a reopening, `refreshing` may belong to a newer reload, so a stale one must not clear
    // it.
    if (self && self->isShown(opening)) self->setRefreshing(false);
}

void InviteCentreModel::setClaiming(bool v) {
    if (v == m_claiming) return;
    m_claiming = v;
    Q_EMIT claimingChanged();
}

void InviteCentreModel::setRefreshing(bool v) {
    if (v == m_refreshing) return;
    m_refreshing = v;
    Q_EMIT refreshingChanged();
}

void InviteCentreModel::notify(const SourceText &text) {
    // Resolved to the current language for the page, while the global notifier receives the source
    // text.
    m_lastNotice = appText(text);
    m_state->showNotifier(text);
    Q_EMIT noticeShown(m_lastNotice);
}

} // namespace mv
