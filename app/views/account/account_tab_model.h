#pragma once
// The account tab's view-model: which view it shows (guest or account), the
// user card, points, invitation code and website figures, the packages card
// (a traffic summary of the subscription or the owned plans), and the
// refresh and sign-out actions with their notices.
#include "common/lifetime.h"
#include "l10n/app_text.h"
#include "models/account/plan.h"
#include "models/account/user_info.h"
#include "models/group.h"
#include "providers/cell_view_model.h"
#include "views/account/traffic_summary.h"
#include "views/invite/page_toast.h"
#include "views/root/navigator.h"

#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>

namespace mv {

/// The traffic figures as the packages card and the my-plans page show them.
class TrafficFigures {
public:
    static QString remainingText(const TrafficSummary &s);
    static QString usageText(const TrafficSummary &s);
};

class AccountManagementViewModel;
class GlobalState;
struct ViewServices;

class AccountTabModel : public mv::CellViewModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application root creates the account tab's view-model.")
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY accountChanged)
    Q_PROPERTY(bool guest READ guest NOTIFY accountChanged)
    Q_PROPERTY(QString displayName READ displayName NOTIFY accountChanged)
    Q_PROPERTY(bool hasDisplayName READ hasDisplayName NOTIFY accountChanged)
    Q_PROPERTY(QString pointsText READ pointsText NOTIFY accountChanged)
    Q_PROPERTY(QString inviteCode READ inviteCode NOTIFY accountChanged)
    Q_PROPERTY(bool hasInviteCode READ hasInviteCode NOTIFY accountChanged)
    Q_PROPERTY(QString websiteText READ websiteText NOTIFY configChanged)
    Q_PROPERTY(bool hasSummary READ hasSummary NOTIFY summaryChanged)
    Q_PROPERTY(QString remainingText READ remainingText NOTIFY summaryChanged)
    Q_PROPERTY(int remainingDays READ remainingDays NOTIFY summaryChanged)
    Q_PROPERTY(QString usageText READ usageText NOTIFY summaryChanged)
    Q_PROPERTY(double usageFraction READ usageFraction NOTIFY summaryChanged)
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY refreshingChanged)
    Q_PROPERTY(QString lastNotice READ lastNotice NOTIFY noticeShown)
    /// The account view's function buttons (`Entry` values), in the order of its icon grid.
    Q_PROPERTY(QList<int> functionButtons READ functionButtons CONSTANT)

public:
    static inline const QString kDefaultWebsite = QStringLiteral("marovane.example");
    /// Delay-test passes after a sign-in, 1 s apart.
    static constexpr int kNodeRetryLimit = 3;
    static constexpr std::chrono::milliseconds kNodeRetryDelay{1000};

    /// What the tab's entries lead to.
    enum class Entry {
        Feedback,          ///< guest view and icon grid "帮助与反馈"
        Settings,          ///< guest view and icon grid "设置"
        AccountManagement, ///< user card "账号管理"
        About,             ///< icon grid "关于Marovane"
        Devices,           ///< icon grid "登录设备" (gated)
        Invite,            ///< invitation card (gated)
        Points,            ///< points card (gated)
        Recharge,          ///< packages card's recharge (gated)
        PackageOverview,   ///< packages card (gated: my plans, or the plans page)
        CustomerService,   ///< "联系客服"
        Website,           ///< the official-website row
    };
    Q_ENUM(Entry)

    /// What the loading after a sign-in from the guest view runs.
    struct NodeLoading {
        /// Makes sure a profile exists and hands the core its configuration.
        std::function<QCoro::Task<>()> loadConfig;
        /// Tests the delays of `proxies` with the group's test URL.
        std::function<QCoro::Task<bool>(std::vector<Proxy> proxies, std::optional<QString> testUrl)>
            delayTest;
    };

    /// The icon grid's buttons, in rows of at most four.
    static constexpr Entry kFunctionButtons[] = {Entry::Devices, Entry::CustomerService, Entry::Feedback,
                                                 Entry::About, Entry::Settings};

    /// Follows the services' cells and shows its notices through their notice bar.
    explicit AccountTabModel(const ViewServices &services, QObject *parent = nullptr);

    void setNavigator(Navigator *navigator) { m_navigator = navigator; }
    /// The account management page's view-model, given the name before it opens.
    void setAccountManagement(AccountManagementViewModel *page) { m_accountManagement = page; }
    void setNodeLoading(NodeLoading loading) { m_nodeLoadingSteps = std::move(loading); }
    bool nodeLoading() const { return m_nodeLoading; }
    int nodeRetryCount() const { return m_retryCount; }

    bool signedIn() const { return m_signedIn; }
    bool guest() const { return m_guest; }
    QString displayName() const;
    bool hasDisplayName() const { return !m_name.isEmpty(); }
    QString pointsText() const { return m_points >= 1 ? QString::number(m_points) : QStringLiteral("+0"); }
    QString inviteCode() const { return m_inviteCode; }
    bool hasInviteCode() const;
    QString websiteText() const;
    bool hasSummary() const { return m_summary.has_value(); }
    QString remainingText() const;
    int remainingDays() const { return m_summary ? int(m_summary->remainingDays) : 0; }
    QString usageText() const;
    double usageFraction() const { return m_summary ? m_summary->usagePercent() / 100.0 : 0; }
    bool refreshing() const { return m_refreshing; }
    QString lastNotice() const { return m_lastNotice; }
    QList<int> functionButtons() const;

    /// Reloads the account records and the plans; a network failure (cached
    /// data kept) or a failed plans reload says the network is busy.
    Q_INVOKABLE void refresh();
    /// Signs out (the screen asked for confirmation first).
    Q_INVOKABLE void signOut();
    /// Puts the display name (never the placeholder) on the clipboard, with
    /// the green snack bar "已复制用户名"; nothing without a name.
    Q_INVOKABLE void copyName();
    /// Where the package overview leads: "myPlans", or "plans" after a notice.
    Q_INVOKABLE QString packageOverviewTarget();
    /// Opens the customer-service or the website address of the configuration.
    Q_INVOKABLE void openCustomerService();
    Q_INVOKABLE void openWebsite();
    /// Whether a gated page may open now; otherwise the sign-in prompt is due.
    Q_INVOKABLE bool mayOpenGated() const;
    /// A tap on one of the tab's entries: opens its page (gated ones only
    /// while signed in; otherwise the sign-in prompt), or its address.
    Q_INVOKABLE void open(mv::AccountTabModel::Entry entry);
    /// The sheet opened from the guest view signed in: load the nodes and
    /// test their delays (a sign-in from the prompt's action runs none of it).
    Q_INVOKABLE void signedInFromGuest();

Q_SIGNALS:
    void accountChanged();
    void configChanged();
    void summaryChanged();
    void refreshingChanged();
    void noticeShown(const QString &text);
    void copied(const QString &text);
    /// A coloured snack bar of the tab (already translated).
    void toast(mv::PageToasts::Kind kind, const QString &text);
    /// A gated entry was tapped while signed out: the "请先登录" snack bar
    /// with its "去登录" action is due.
    void signInPromptRequested();

private:
    void notify(const SourceText &text);
    void recomputeSummary();
    void openAddress(const std::optional<QString> &address, const QString &fallback);
    static QCoro::Task<> runRefresh(QPointer<AccountTabModel> self);
    static QCoro::Task<> runSignOut(QPointer<AccountTabModel> self);
    /// Opens `route` when signed in; else asks for the sign-in prompt.
    void openGated(PageRoutes::Route route);
    /// A page that comes with another part of the app and is not here yet.
    void openPackageOverview();
    QCoro::Task<> loadConfig();
    void updateDelayWithRetry();
    QCoro::Task<> delayPass();

    GlobalState &m_state;
    bool m_signedIn = false;
    bool m_guest = false;
    QString m_name;
    qint64 m_points = 0;
    QString m_inviteCode;
    std::optional<UserSubscribeInfo> m_subscription;
    std::vector<UserPlan> m_plans;
    std::optional<TrafficSummary> m_summary;
    std::optional<QString> m_website;
    std::optional<QString> m_customerService;
    bool m_refreshing = false;
    QString m_lastNotice;
    QPointer<Navigator> m_navigator;
    AccountManagementViewModel *m_accountManagement = nullptr;
    NodeLoading m_nodeLoadingSteps;
    bool m_nodeLoading = false;
    int m_retryCount = 0;
    // Last, so it ends first: a node-loading pass waiting for its retry
    // resumes then, while the rest of the model is still there, and ends.
    Lifetime m_life;
};

} // namespace mv
