#pragma once
// The account tab's view-model: which view it shows (guest or account), the
// user card, points, invitation code and website figures, the packages card
// (a traffic summary of the subscription or the owned plans), and the
// refresh and sign-out actions with their notices.
#include "models/account/plan.h"
#include "models/account/user_info.h"
#include "providers/cell_view_model.h"
#include "views/account/traffic_summary.h"

#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace mv {

/// The traffic figures as the packages card and the my-plans page show them.
class TrafficFigures {
public:
    static QString remainingText(const TrafficSummary &s);
    static QString usageText(const TrafficSummary &s);
};

class AccountTabModel : public mv::CellViewModel {
    Q_OBJECT
    QML_ELEMENT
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

public:
    static inline const QString kDefaultWebsite = QStringLiteral("marovane.example");

    explicit AccountTabModel(QObject *parent = nullptr, CellContainer *container = nullptr);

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

    /// Reloads the account records and the plans; a network failure (cached
    /// data kept) or a failed plans reload says the network is busy.
    Q_INVOKABLE void refresh();
    /// Signs out (the screen asked for confirmation first).
    Q_INVOKABLE void signOut();
    /// Puts the display name on the clipboard.
    Q_INVOKABLE void copyName();
    /// Where the package overview leads: "myPlans", or "plans" after a notice.
    Q_INVOKABLE QString packageOverviewTarget();
    /// Opens the customer-service or the website address of the configuration.
    Q_INVOKABLE void openCustomerService();
    Q_INVOKABLE void openWebsite();
    /// Whether a gated page may open now; otherwise the sign-in prompt is due.
    Q_INVOKABLE bool mayOpenGated() const;

Q_SIGNALS:
    void accountChanged();
    void configChanged();
    void summaryChanged();
    void refreshingChanged();
    void noticeShown(const QString &text);
    void copied(const QString &text);

private:
    void notify(const QString &text);
    void recomputeSummary();
    void openAddress(const std::optional<QString> &address, const QString &fallback);
    static QCoro::Task<> runRefresh(QPointer<AccountTabModel> self);
    static QCoro::Task<> runSignOut(QPointer<AccountTabModel> self);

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
};

} // namespace mv
