#pragma once
// The traffic exchange card of the points centre: the subscription's
// remaining traffic, the tiers the backend offers for VIP days, and the
// exchange itself. An exchange whose answer did not arrive stays pending
// (also across a restart, the exchange state keeps it in the preferences):
// the card then offers only "retry", which sends the same request id again;
// nothing is ever re-sent by itself.
#include "models/account/global_user_state.h"
#include "models/account/traffic_exchange.h"
#include "providers/cell_view_model.h"
#include "state/account_data.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <vector>

namespace mv {

class L10n;
struct ViewServices;

/// The tiers as buttons: "{gb} GB 换 {days} 天 VIP", each enabled or not.
class TrafficTierListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the traffic exchange card")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { TrafficGbRole = Qt::UserRole + 1, VipDaysRole, LabelRole, EnabledRole };
    struct Row {
        TrafficExchangeOption option;
        QString label;
        bool enabled = false;
        bool operator==(const Row &) const = default;
    };

    explicit TrafficTierListModel(QObject *parent = nullptr) : QAbstractListModel(parent) {}

    void setRows(std::vector<Row> rows);
    const std::vector<Row> &rows() const { return m_rows; }
    int count() const { return int(m_rows.size()); }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void countChanged();

private:
    std::vector<Row> m_rows;
};

class TrafficExchangeCardModel : public mv::CellViewModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the points centre")
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY changed)
    /// "订阅剩余流量：…" (signed in) or "请先登录".
    Q_PROPERTY(QString balanceText READ balanceText NOTIFY changed)
    /// No tier fits the remaining traffic.
    Q_PROPERTY(bool shortfall READ shortfall NOTIFY changed)
    /// An exchange runs: refresh, retry and every tier are disabled.
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(Body body READ body NOTIFY changed)
    /// "待确认的兑换：{gb} GB。请求编号：{id}" while an exchange is pending.
    Q_PROPERTY(QString pendingText READ pendingText NOTIFY changed)
    Q_PROPERTY(mv::TrafficTierListModel *tiers READ tiers CONSTANT)
    /// The confirmation dialog's text for the tier chosen last.
    Q_PROPERTY(QString confirmText READ confirmText NOTIFY changed)
    /// The success dialog's text for the last receipt.
    Q_PROPERTY(QString successText READ successText NOTIFY changed)

public:
    /// What the card shows under its balance line (exactly one of these).
    enum Body { Pending, RecordFailed, TiersLoading, TiersFailed, NoTiers, TierList };
    Q_ENUM(Body)

    /// Keeps the cells and the texts of `services`.
    explicit TrafficExchangeCardModel(const ViewServices &services, QObject *parent = nullptr);
    ~TrafficExchangeCardModel() override;

    bool signedIn() const { return m_account.isLoggedIn; }
    QString balanceText() const;
    bool shortfall() const { return m_shortfall; }
    bool busy() const { return m_busy; }
    Body body() const { return m_body; }
    QString pendingText() const;
    TrafficTierListModel *tiers() const { return m_tiers; }
    QString confirmText() const;
    QString successText() const;

    /// Remaining traffic in bytes: the allowance less the larger of the two
    /// used figures, at least 0; none without an allowance.
    static std::optional<qint64> remainingBytes(const std::optional<UserSubscribeInfo> &info);
    /// The snack-bar text of a failed exchange.
    static QString failureText(const std::exception_ptr &error);

    /// The points centre came on screen / went away.
    void activate();
    void deactivate();

    /// The refresh icon: reloads the account data.
    Q_INVOKABLE void refreshBalance();
    /// "重试原兑换": sends the pending request again with its id.
    Q_INVOKABLE void retryPending();
    /// "读取兑换记录失败，点击重试".
    Q_INVOKABLE void reloadRecord();
    /// "档位加载失败，点击重试".
    Q_INVOKABLE void reloadTiers();
    /// A tier button: asks for confirmation (`confirmRequested`).
    Q_INVOKABLE void chooseTier(int row);
    /// "确认兑换" in the confirmation dialog: exchanges the chosen tier.
    Q_INVOKABLE void confirm();

Q_SIGNALS:
    void changed();
    void confirmRequested();
    /// A receipt came: the success dialog shows `successText`.
    void succeeded();
    /// An exchange failed: a snack bar with `text`.
    void failed(const QString &text);

private:
    void setAccount(const GlobalUserState &account);
    void followExchange();
    void recompute();
    void submit(qint64 trafficGb, std::optional<QString> retryId);
    bool sameUser(qint64 userId) const;
    bool isShown(quint64 opening) const { return m_active && m_opening == opening; }
    static QCoro::Task<> runSubmit(QPointer<TrafficExchangeCardModel> self, quint64 opening, qint64 userId,
                                   qint64 trafficGb, std::optional<QString> retryId);

    L10n *m_texts;
    GlobalUserState m_account;
    std::optional<qint64> m_userId;
    std::optional<TrafficExchange::State> m_exchange;
    AsyncValue<std::vector<TrafficExchangeOption>> m_options;
    Subscription m_exchangeSubscription;
    TrafficTierListModel *m_tiers;
    bool m_shortfall = false;
    bool m_busy = false;
    Body m_body = TiersLoading;
    /// The tier of the open confirmation (none once answered).
    std::optional<TrafficExchangeOption> m_chosen;
    /// What the dialogs show (kept, so a language switch redraws them).
    std::optional<TrafficExchangeOption> m_confirmShown;
    std::optional<TrafficExchangeReceipt> m_receipt;
    bool m_active = false;
    quint64 m_opening = 0;
};

} // namespace mv
