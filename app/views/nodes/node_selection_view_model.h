#pragma once
// The node-selection page: one tab per proxy group the user may pick from
// (never GLOBAL), the tab looked at written back as the current profile's
// current group, a speed test of that tab's nodes and a refresh of the
// account's subscription.
//
//   NodeSelectionViewModel { id: page }
//   ProxyNodeListModel { groupName: page.currentGroup; autoConnectName: page.autoConnectName }
//   ProxyCard { onClicked: page.chooseNode(page.currentGroup, name) }
//
// Node choices go through `switchNode`, the seam that asks the application
// to switch (it verifies the switch in the core, rolls a failed one back and
// tells the user why through `reportNotice`); the page only records whether
// the choice was automatic and asks to be closed after a successful one.
#include "l10n/app_text.h"
#include "models/core_provider.h"
#include "models/group.h"
#include "profile/profile_update_coordinator.h"
#include "providers/cell_view_model.h"
#include "views/root/navigator.h"

#include <QPointer>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace mv {

class GlobalState;
class Preferences;
class VipPlansViewModel;
struct ViewServices;

class NodeSelectionViewModel : public mv::CellViewModel {
    Q_OBJECT
    QML_ELEMENT
    /// Names of the groups shown as tabs, in the order of the proxies view.
    Q_PROPERTY(QStringList groups READ groups NOTIFY groupsChanged)
    /// The group of the tab shown; empty when there is none.
    Q_PROPERTY(QString currentGroup READ currentGroup NOTIFY currentGroupChanged)
    Q_PROPERTY(int currentIndex READ currentIndex NOTIFY currentGroupChanged)
    Q_PROPERTY(bool speedTesting READ speedTesting NOTIFY busyChanged)
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY busyChanged)
    /// A node switch asked for by this page is running.
    Q_PROPERTY(bool switching READ switching NOTIFY busyChanged)
    /// The node stored as chosen automatically; empty when none.
    Q_PROPERTY(QString autoConnectName READ autoConnectName NOTIFY autoConnectNameChanged)
    /// The latest notice, as shown.
    Q_PROPERTY(QString notice READ notice NOTIFY noticeChanged)

public:
    /// Switches `node` on for `group`; true when the core now uses it.
    using NodeSwitch = std::function<QCoro::Task<bool>(QString group, QString node)>;
    /// Measures one node under a test URL.
    using DelayProbe = std::function<QCoro::Task<Delay>(QString url, QString name)>;
    /// Fetches and applies the account's subscription now; `after` runs once
    /// the new profile is in force.
    using SubscriptionRefresh =
        std::function<QCoro::Task<ProfileRefreshAttemptResult>(std::function<QCoro::Task<>()> after)>;
    /// Whether the account may use `group` (it tells the user why not).
    using AccessGate = std::function<bool(const QString &group)>;
    /// Whether a delay test may run now (it tells the user why not).
    using SpeedTestGate = std::function<bool()>;
    /// The account check when the page opens and whenever the account's
    /// user information changes while it is open (it shows its own notice
    /// and may ask for the plans page).
    using EntryGate = std::function<void()>;

    static constexpr int kDelayBatch = 16;
    static constexpr std::chrono::seconds kRefreshTestLimit{15};

    /// A page on its own (a preview, a list test): notices show on its own
    /// line only, no automatic choice is kept and no delay is measured until
    /// `probeDelay` is set.
    explicit NodeSelectionViewModel(QObject *parent = nullptr, CellContainer *container = nullptr);
    /// The application's page: notices also reach the notice bar, the
    /// automatic choice is kept in the preferences store and delays come from
    /// the core's test.
    explicit NodeSelectionViewModel(const ViewServices &services, QObject *parent = nullptr);
    ~NodeSelectionViewModel() override;

    /// Unset: choices are refused with a notice until the application binds it.
    NodeSwitch switchNode;
    DelayProbe probeDelay;
    /// Default: the signed-in account's subscription.
    SubscriptionRefresh refreshSubscription;
    /// Default: every group may be used.
    AccessGate mayUseGroup;
    /// Default: tests always run.
    SpeedTestGate mayTestDelays;
    /// Default: none.
    EntryGate checkEntry;

    QStringList groups() const { return m_groupNames; }
    QString currentGroup() const { return m_currentGroup; }
    int currentIndex() const { return int(m_groupNames.indexOf(m_currentGroup)); }
    bool speedTesting() const { return m_speedTesting; }
    bool refreshing() const { return m_refreshing; }
    bool switching() const { return m_switching; }
    QString autoConnectName() const { return m_autoConnectName; }
    QString notice() const { return m_notice; }

    /// Shows the tab of `name` and records it as the current group.
    Q_INVOKABLE void selectGroup(const QString &name);
    /// Chooses the node `entry` of `group` (or the fastest one for the
    /// group's auto-connect entry).
    Q_INVOKABLE void chooseNode(const QString &group, const QString &entry);
    Q_INVOKABLE void speedTest();
    Q_INVOKABLE void refresh();
    /// The line hint of a group (a source text of the text layer).
    Q_INVOKABLE QString hintFor(const QString &group) const;
    /// Shows `text` (a source text of the text layer) as a notice.
    Q_INVOKABLE void reportNotice(const QString &text);
    /// The page is on screen (runs the entry check) or has left it.
    Q_INVOKABLE void pageOpened();
    Q_INVOKABLE void pageClosed();
    bool pageOpen() const { return m_open; }
    /// Where the page closes itself and opens the plans page.
    void setNavigator(Navigator *navigator) { m_navigator = navigator; }
    /// The plans page's state, told what to do after a purchase made from here.
    void setPlansPage(VipPlansViewModel *plans) { m_plansPage = plans; }
    /// The account may not use the node page or the group: the plans page
    /// opens (`replacePage`: in place of the node page). `retestAfterPurchase`:
    /// a purchase made there tests the current tab again.
    void openPlansPage(bool replacePage, bool retestAfterPurchase = false);

    /// The steps behind the invokables, for callers that wait for the end.
    QCoro::Task<bool> choose(QString group, QString entry);
    /// Tests the current tab; false when nothing was tested.
    QCoro::Task<bool> testCurrentGroup(bool fromSnapshot = false,
                                       std::optional<std::chrono::milliseconds> limit = std::nullopt);
    QCoro::Task<> refreshNow();

    /// The group's members a speed test measures.
    static std::vector<QString> testableNodesOf(const Group &group);

Q_SIGNALS:
    void groupsChanged();
    void currentGroupChanged();
    void busyChanged();
    void autoConnectNameChanged();
    void noticeChanged();
    /// A choice succeeded: the page closes.
    void closeRequested();

private:
    void setGroups(const GroupList &groups, const std::optional<QString> &recorded);
    void setCurrentGroup(const QString &name);
    const Group *currentGroupRecord() const;
    void setBusy(bool *flag, bool value);
    /// Shows a notice (a source text) in the page's own line and the notice bar.
    void showNotice(const SourceText &text);
    /// Measures `names` under `url` in batches, each result stored as it arrives.
    QCoro::Task<bool> runDelayTest(std::vector<QString> names, QString url);
    QString readAutoConnectName() const;
    /// Stores or removes the automatic choice; false when the store refused.
    bool storeAutoConnectName(const QString &name);

    GroupList m_groups;
    QStringList m_groupNames;
    QString m_currentGroup;
    bool m_speedTesting = false;
    bool m_refreshing = false;
    bool m_switching = false;
    QString m_autoConnectName;
    QString m_notice;
    bool m_open = false;
    QPointer<Navigator> m_navigator;
    /// The notice bar's state and the preferences; none on a page on its own.
    GlobalState *m_state = nullptr;
    Preferences *m_prefs = nullptr;
    QPointer<VipPlansViewModel> m_plansPage;
    bool m_followingAccount = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace mv
