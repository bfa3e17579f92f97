/*
 * Keeps the node page's tabs in step with the proxy groups and runs its three long jobs: switching
 * a node, measuring delays and refreshing the subscription. Group changes arrive from the cells
 * through setGroups(), while a tab the user picks is written back into the current profile.
 * Measured delays go into a shared cell, where an automatic choice later looks for the fastest
 * node. Each job raises a busy flag before it first waits and, once resumed, checks m_alive before
 * touching the page again. The gates and the node switch are function members, to be bound before
 * the page is used.
 */
#include "views/nodes/node_selection_view_model.h"

#include "views/purchase/vip_plans_view_model.h"

#include "common/common_print.h"
#include "common/extensions.h"
#include "core/core_controller.h"
#include "core/proxy_selection.h"
#include "l10n/app_localizations.h"
#include "l10n/app_text.h"
#include "platform/coro.h"
#include "platform/detached.h"
#include "platform/preferences.h"
#include "platform/preferences_store.h"
#include "platform/proxy_delay_test_mode.h"
#include "providers/config_cells.h"
#include "providers/proxy_selectors.h"
#include "providers/runtime_cells.h"
#include "providers/selectors.h"
#include "state/global_state.h"
#include "state/global_user.h"
#include "views/nodes/node_choice.h"
#include "views/root/view_services.h"

#include <QRandomGenerator>

#include <utility>

namespace mv {

namespace {

/// Measures one node and stores the answer at once, whatever became of the page.
QCoro::Task<> probeNodeDelay(CellContainer *cells, NodeSelectionViewModel::DelayProbe probe, QString url,
                             QString name) {
    // Starting at -1 makes a probe that throws and one that answers without a value end alike, as
    // a failed test.
    Delay result{name, url, -1};
    try {
        auto pending = probe(url, name);
        Delay answer = co_await pending;
        result.value = answer.value.value_or(-1);
    } catch (const std::exception &) {
        // A node that could not be measured reads as failed.
    }
    // Reached on success and on failure, so the 0 that runDelayTest() stored for "under test" is
    // replaced either way. The page is not used here, only the cells, which must outlive the
    // probe.
    cells->notifier(delayDataSourceProvider)->setDelay(result);
}

// Group types that accept a choice from the page; choose() turns down the others with a notice.
bool isChoosableGroupType(GroupType type) {
    return type == GroupType::Selector || type == GroupType::URLTest || type == GroupType::Fallback;
}

} // namespace

// The delegated constructor finishes before this body runs, so whatever it calls still sees
// m_state and m_prefs as null. The stored automatic choice is therefore picked up by pageOpened().
NodeSelectionViewModel::NodeSelectionViewModel(const ViewServices &services, QObject *parent)
    : NodeSelectionViewModel(parent, &services.cells) {
    m_state = &services.state;
    m_prefs = &services.preferences;
    probeDelay = [core = &services.core](QString url, QString name) -> QCoro::Task<Delay> {
        return core->getDelay(std::move(url), std::move(name));
    };
}

NodeSelectionViewModel::NodeSelectionViewModel(QObject *parent, CellContainer *container)
    : CellViewModel(parent, container) {
    CellContainer *owner = &cells();
    // Captures the container and not the page, so the refresh itself does not depend on the page
    // staying alive.
    refreshSubscription =
        [owner](std::function<QCoro::Task<>()> after) -> QCoro::Task<ProfileRefreshAttemptResult> {
        return owner->notifier(globalUserProvider)->refreshSubscriptionNow(std::move(after));
    };
    follow(proxiesTabStateProvider,
           [this](const ProxiesTabState &state) { setGroups(state.groups, state.currentGroupName); });
    m_autoConnectName = readAutoConnectName();
}

void NodeSelectionViewModel::pageOpened() {
    m_open = true;
    // The stored automatic choice may have changed while the page was away
    // (the connect button writes it).
    const QString stored = readAutoConnectName();
    if (stored != m_autoConnectName) {
        m_autoConnectName = stored;
        Q_EMIT autoConnectNameChanged();
    }
    if (!checkEntry) return;
    // Set once and never cleared, so opening the page repeatedly does not add a second follower
    // and run the check twice per change.
    if (!m_followingAccount) {
        // From the first opening on, the check runs again whenever the
        // account's user information changes while the page is open.
        m_followingAccount = true;
        bool current = true;
        follow(globalUserProvider.select([](const GlobalUserState &s) { return s.userInfo; }),
               [this, current](const std::optional<UserInfo> &) mutable {
                   // The first call is swallowed because the check for this opening runs below;
                   // later calls count only while the page is open.
                   if (std::exchange(current, false)) return;
                   if (m_open && checkEntry) checkEntry();
               });
    }
    checkEntry();
}

void NodeSelectionViewModel::pageClosed() {
    m_open = false;
}

// Coroutines hold only a weak pointer to this flag. Clearing it covers one that resumes during
// destruction; afterwards the pointer no longer locks. Either way they return without touching
// members.
NodeSelectionViewModel::~NodeSelectionViewModel() {
    *m_alive = false;
}

void NodeSelectionViewModel::setGroups(const GroupList &groups, const std::optional<QString> &recorded) {
    m_groups = groups;
    QStringList names;
    for (const Group &g : groups)
        if (g.name != kGlobalGroupName) names << g.name;
    // Groups also change in their members alone; comparing the names keeps the tabs from being
    // rebuilt for that.
    if (names != m_groupNames) {
        m_groupNames = names;
        Q_EMIT groupsChanged();
    }
    // The recorded group when it has a tab, else the first tab (recorded as
    // the current group, so the next visit opens it again).
    const QString wanted = recorded.value_or(QString());
    if (m_groupNames.contains(wanted)) {
        setCurrentGroup(wanted);
    } else if (!m_groupNames.isEmpty()) {
        // Recorded once the cells have finished telling of this change.
        setCurrentGroup(m_groupNames.front());
        // The lambda reads m_currentGroup when it runs, so a tab picked in the meantime is the one
        // recorded. With the page as context object, the call is dropped if the page is destroyed
        // first.
        QMetaObject::invokeMethod(
            this, [this] { selectGroup(m_currentGroup); }, Qt::QueuedConnection);
    } else {
        setCurrentGroup(QString());
    }
}

void NodeSelectionViewModel::setCurrentGroup(const QString &name) {
    if (name == m_currentGroup) return;
    m_currentGroup = name;
    Q_EMIT currentGroupChanged();
}

void NodeSelectionViewModel::selectGroup(const QString &name) {
    if (!m_groupNames.contains(name)) return;
    setCurrentGroup(name);
    const std::optional<Profile> current = cells().read(currentProfileProvider);
    // Without a current profile the tab still changes but nothing is recorded. A group already
    // recorded is not written again.
    if (!current || current->currentGroupName == name) return;
    Profile changed = *current;
    changed.currentGroupName = name;
    cells().notifier(profilesProvider)->setProfile(changed);
}

// Null when no tab is shown or no groups are known, so callers must check the result.
const Group *NodeSelectionViewModel::currentGroupRecord() const {
    if (m_currentGroup.isEmpty() || m_groups.empty()) return nullptr;
    return getGroup(*m_groups, m_currentGroup);
}

void NodeSelectionViewModel::setBusy(bool *flag, bool value) {
    // The three flags share one signal, which is sent only on a real change.
    if (*flag == value) return;
    *flag = value;
    Q_EMIT busyChanged();
}

QString NodeSelectionViewModel::hintFor(const QString &group) const {
    return groupHintText(group);
}

void NodeSelectionViewModel::reportNotice(const QString &text) {
    showNotice(text);
}

void NodeSelectionViewModel::openPlansPage(bool replacePage, bool retestAfterPurchase) {
    if (!m_navigator) return;
    // The action is set at every opening, also to an empty one, so a retest asked for by an
    // earlier opening does not linger.
    if (m_plansPage) {
        QPointer<NodeSelectionViewModel> self(this);
        m_plansPage->setSuccessPayAction(retestAfterPurchase ? std::function<void()>([self] {
            if (self) self->speedTest();
        })
                                                             : std::function<void()>());
    }
    // Replacing makes sense only while this page is on screen; after pageClosed() the plans page
    // opens without replacing anything.
    m_navigator->open(PageRoutes::VipPlans, replacePage && m_open);
}

void NodeSelectionViewModel::showNotice(const SourceText &text) {
    // An empty text leaves the previous notice standing and sends no signal.
    if (text.text.isEmpty()) return;
    m_notice = appText(text);
    Q_EMIT noticeChanged();
    // On a page on its own, its own line shows it.
    if (m_state) m_state->showNotifier(text);
}

QString NodeSelectionViewModel::readAutoConnectName() const {
    // A page without preferences or without a store reads the same as one with no automatic
    // choice.
    if (PreferencesStore *store = m_prefs ? m_prefs->store() : nullptr)
        return store->getString(kIsConnectKey).value_or(QString());
    return {};
}

bool NodeSelectionViewModel::storeAutoConnectName(const QString &name) {
    PreferencesStore *store = m_prefs ? m_prefs->store() : nullptr;
    if (!store) return false;
    const bool stored = name.isEmpty() ? store->remove(kIsConnectKey) : store->setString(kIsConnectKey, name);
    if (!stored) return false;
    // The member follows only after the store has accepted the change, so the page never shows a
    // name that was not saved.
    if (name != m_autoConnectName) {
        m_autoConnectName = name;
        Q_EMIT autoConnectNameChanged();
    }
    return true;
}

std::vector<QString> NodeSelectionViewModel::testableNodesOf(const Group &group) {
    std::vector<QString> names;
    for (const Proxy &p : group.all)
        if (isTestableNode(p.name, p.type)) names.push_back(p.name);
    return names;
}

// --- Choosing a node -----------------------------------------------------------

void NodeSelectionViewModel::chooseNode(const QString &group, const QString &entry) {
    detach(choose(group, entry), QStringLiteral("Node choice failed"));
}

QCoro::Task<bool> NodeSelectionViewModel::choose(QString groupName, QString entry) {
    const Group *group = getGroup(*m_groups, groupName);
    if (!group) co_return false;
    // The group named here skips the access gate. For others the gate comes before the type check
    // and may already have shown its own notice, so nothing is added on refusal.
    if (mayUseGroup && groupName != QStringLiteral("免费") && !mayUseGroup(groupName)) co_return false;
    if (!isChoosableGroupType(group->type)) {
        QString tip;
        try {
            tip = appLocalizations().notSelectedTip();
        } catch (const std::exception &) {
            tip = QStringLiteral("The current proxy group cannot be selected.");
        }
        showNotice(tip);
        co_return false;
    }
    // The entry is recognised by its full name: in group "A" only "A-自动连接" is automatic, and any
    // other text is taken as a node name.
    const bool automatic = entry == groupName + kAutoConnectSuffix;
    QString node = entry;
    if (automatic) {
        std::vector<QString> candidates;
        for (const Proxy &p : group->all)
            if (p.name != QLatin1String("DIRECT") && p.name != QLatin1String("REJECT") &&
                isProxyServerType(p.type))
                candidates.push_back(p.name);
        const DelayMap delays = cells().read(delayDataSourceProvider).toMap();
        // With delays of 120, 80 and -1 the node at 80 wins; failed and untested nodes do not
        // count.
        if (const auto best = findBestNode(delays, candidates)) {
            node = best->name;
        } else {
            // With nothing measured yet a random node is taken. The empty check must come first:
            // for three names bounded(3) gives 0 to 2, but an empty list has no valid index.
            std::vector<QString> testable;
            for (const QString &name : candidates)
                if (isTestableNode(name, QStringLiteral("Socks5"))) testable.push_back(name);
            node = testable.empty()
                       ? QString()
                       : testable[std::size_t(QRandomGenerator::global()->bounded(int(testable.size())))];
        }
    }
    if (node.isEmpty()) {
        reportNotice(QStringLiteral("暂无可用代理节点，请先刷新节点"));
        co_return false;
    }
    if (!switchNode) {
        commonPrint().log(QStringLiteral("node switch is not bound"), LogLevel::warning);
        co_return false;
    }
    // One switch at a time; a second choice made meanwhile is dropped without a notice. The flag
    // is raised before the first wait, so two calls cannot both pass.
    if (m_switching) co_return false;
    setBusy(&m_switching, true);
    const std::weak_ptr<bool> alive = m_alive;
    bool switched = false;
    try {
        auto pending = switchNode(groupName, node);
        switched = co_await pending;
    } catch (const std::exception &e) {
        commonPrint().log(QStringLiteral("node switch: %1").arg(QString::fromUtf8(e.what())));
    }
    const auto held = alive.lock();
    // The page is gone, but the caller still learns how the switch ended.
    if (!held || !*held) co_return switched;
    setBusy(&m_switching, false);
    if (!switched) co_return false;
    // A choice made by hand passes an empty name, which removes an earlier automatic one. If
    // saving fails the result is still true, since the node was switched, but the page stays open.
    if (!storeAutoConnectName(automatic ? node : QString())) {
        reportNotice(QStringLiteral("自动连接状态保存失败，请重试"));
        co_return true;
    }
    Q_EMIT closeRequested();
    // Only this page closes: one the user left meanwhile stays gone.
    if (m_open && m_navigator) m_navigator->close();
    co_return true;
}

// --- Speed test and refresh ------------------------------------------------------

void NodeSelectionViewModel::speedTest() {
    detach(testCurrentGroup(), QStringLiteral("Speed test failed"));
}

QCoro::Task<bool> NodeSelectionViewModel::runDelayTest(std::vector<QString> names, QString url) {
    // The container and the probe are copied into the coroutine before it first waits, so the loop
    // reads no page members afterwards.
    CellContainer *owner = &cells();
    DelayProbe probe = probeDelay;
    if (!probe) co_return false;
    // With a batch size of 16, 40 nodes run as 16, 16 and 8.
    for (std::size_t start = 0; start < names.size(); start += kDelayBatch) {
        const std::size_t end = std::min(names.size(), start + kDelayBatch);
        std::vector<QCoro::Task<>> running;
        running.reserve(end - start);
        for (std::size_t i = start; i < end; ++i) {
            // The 0 must be stored before the probe starts, or it could overwrite a result that
            // arrives at once.
            owner->notifier(delayDataSourceProvider)->setDelay(Delay{names[i], url, 0});
            running.push_back(probeNodeDelay(owner, probe, url, names[i]));
        }
        // QCoro tasks start when they are created, so the batch already runs side by side; this
        // loop only waits for its slowest node before the next batch begins.
        for (auto &task : running)
            co_await task;
    }
    co_return true;
}

QCoro::Task<bool> NodeSelectionViewModel::testCurrentGroup(bool fromSnapshot,
                                                           std::optional<std::chrono::milliseconds> limit) {
    Q_UNUSED(fromSnapshot) // the nodes always come from the groups in force
    if (mayTestDelays && !mayTestDelays()) co_return false;
    if (m_speedTesting) {
        reportNotice(QStringLiteral("正在测速，请稍候..."));
        co_return false;
    }
    const Group *group = currentGroupRecord();
    std::vector<QString> names = group ? testableNodesOf(*group) : std::vector<QString>{};
    if (names.empty()) {
        reportNotice(QStringLiteral("暂无可测速节点，请稍后再试"));
        co_return false;
    }
    // The group's own test URL wins; a missing or empty one falls back to the general setting.
    const QString url = group->testUrl && !group->testUrl->isEmpty()
                            ? *group->testUrl
                            : cells().read(getRealTestUrlProvider(std::nullopt));
    setBusy(&m_speedTesting, true);
    // Read once, so the starting and closing notices name the same mode even if the setting
    // changes during the test.
    const ProxyDelayTestMode mode = ProxyTestSettings::getDelayTestMode();
    reportNotice(delayTestModeStartMessage(mode));
    const std::weak_ptr<bool> alive = m_alive;
    bool finished = false;
    bool timedOut = false;
    try {
        auto testing = runDelayTest(names, url);
        if (limit) {
            auto bounded = withTimeout(std::move(testing), *limit);
            const auto outcome = co_await bounded;
            // An outcome without a value means the limit ran out first, which gets its own notice
            // below.
            finished = outcome.has_value();
            timedOut = !finished;
        } else {
            finished = co_await testing;
        }
    } catch (const std::exception &e) {
        commonPrint().log(QStringLiteral("speed test error: %1").arg(QString::fromUtf8(e.what())));
    }
    const auto held = alive.lock();
    if (!held || !*held) co_return finished;
    setBusy(&m_speedTesting, false);
    if (timedOut) {
        reportNotice(QStringLiteral("测速超时，连接将自动恢复，可稍后重试"));
    } else if (!finished) {
        reportNotice(QStringLiteral("测速失败，请稍后重试"));
    } else {
        const int available = countAvailableNodes(cells().read(delayDataSourceProvider).toMap(), names);
        // With 20 names and 17 available, 3 are reported unavailable. A positive delay under
        // another test URL counts as available too.
        const int unavailable = std::max(0, int(names.size()) - available);
        const QVariantMap params{{QStringLiteral("mode"), appText(delayTestModeLabel(mode))},
                                 {QStringLiteral("available"), available},
                                 {QStringLiteral("unavailable"), unavailable}};
        showNotice(SourceText(kDelayTestCompleteTemplate, params));
    }
    co_return finished;
}

void NodeSelectionViewModel::refresh() {
    detach(refreshNow(), QStringLiteral("Node refresh failed"));
}

QCoro::Task<> NodeSelectionViewModel::refreshNow() {
    if (m_refreshing || !refreshSubscription) co_return;
    setBusy(&m_refreshing, true);
    const std::weak_ptr<bool> alive = m_alive;
    auto after = [this, alive]() -> QCoro::Task<> {
        // The page may be gone by the time the new profile is in force; the refresh then gets an
        // empty task to wait for, not a test.
        const auto held = alive.lock();
        if (!held || !*held) return []() -> QCoro::Task<> { co_return; }();
        // The page is passed as a parameter because a coroutine keeps its parameters in its own
        // frame, while a lambda's captures vanish with the temporary lambda object.
        return [](NodeSelectionViewModel *self) -> QCoro::Task<> {
            auto testing = self->testCurrentGroup(true, kRefreshTestLimit);
            co_await testing;
        }(this);
    };
    // Stays empty when the refresh throws, which sets that case apart from the failures it reports
    // itself.
    std::optional<ProfileRefreshAttemptResult> result;
    try {
        auto refreshing = refreshSubscription(after);
        result = co_await refreshing;
    } catch (const std::exception &e) {
        commonPrint().log(
            QStringLiteral("手动刷新节点未完成，已保留可用配置: %1").arg(QString::fromUtf8(e.what())));
    }
    const auto held = alive.lock();
    if (!held || !*held) co_return;
    setBusy(&m_refreshing, false);
    if (!result) {
        reportNotice(QStringLiteral("节点刷新未完成，已保留可用配置"));
        co_return;
    }
    switch (*result) {
    case ProfileRefreshAttemptResult::transientFailure:
        reportNotice(QStringLiteral("网络暂时不稳定，已继续使用原有节点；应用会在后台自动重试"));
        break;
    case ProfileRefreshAttemptResult::permanentFailure:
        reportNotice(QStringLiteral("节点刷新失败，已继续使用原有节点"));
        break;
    case ProfileRefreshAttemptResult::inactiveTarget:
        reportNotice(QStringLiteral("当前选择的不是账号订阅配置，请切换到账号订阅后刷新"));
        break;
    // Other results add no notice here.
    default:
        break;
    }
}

} // namespace mv
