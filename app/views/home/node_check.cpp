/*
 * Gets proxy nodes ready for use and measures their delays. ensureNodeReady sets up the profile
 * and refreshes the groups, then starts checkAndDelayTest, whose runCheck picks the groups worth
 * testing and passes each to delayTest. A pass that finds nothing to test, or throws, goes through
 * retry, which sleeps and calls checkAndDelayTest again, so m_busy, m_retryCount and the state
 * belong to one chain of passes. findFirstAvailableProxy stands apart from that chain and probes
 * nodes one by one until one answers.
 */
#include "node_check.h"

#include "common/common_print.h"
#include "controller/app_controller.h"
#include "platform/coro.h"
#include "platform/proxy_delay_test_mode.h"
#include "providers/proxy_selectors.h"
#include "providers/runtime_cells.h"
#include "providers/selectors.h"

#include <set>

namespace mv {

namespace {

void logNodeCheck(const QString &text) {
    commonPrint().log(QStringLiteral("[NodeCheck] ") + text, LogLevel::debug);
}

// Keeps the first proxy of each name and the list's order: A, B, A gives A, B.
std::vector<Proxy> dedupeByName(const std::vector<Proxy> &proxies) {
    std::vector<Proxy> out;
    std::set<QString> seen;
    for (const Proxy &p : proxies)
        if (seen.insert(p.name).second) out.push_back(p);
    return out;
}

std::vector<Proxy> testableMembers(const Group &group) {
    std::vector<Proxy> out;
    for (const Proxy &p : group.all)
        if (NodeCheck::isTestableProxy(p)) out.push_back(p);
    return out;
}

// Picks the notice by looking for fixed phrases in the error text, the first match winning.
// Rewording an error where it is raised therefore drops it to the general notice at the end.
QString readyErrorNotice(const QString &error) {
    if (error.contains(QStringLiteral("节点列表为空")))
        return QStringLiteral("后端节点配置异常，请联系管理员处理");
    if (error.contains(QStringLiteral("配置失败次数过多"))) return QStringLiteral("节点加载失败，请稍后重试");
    if (error.contains(QStringLiteral("当前没有订阅配置")))
        return QStringLiteral("暂无可用节点配置，请联系客服");
    return QStringLiteral("获取节点失败，请稍后重试");
}

// An exception_ptr can only be read by throwing it again. It must not be null, which both callers
// ensure.
QString errorTextOf(const std::exception_ptr &error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

} // namespace

NodeCheck::NodeCheck(AppController &controller, CellContainer &cells, HomeSeams seams, QObject *parent)
    : QObject(parent), m_controller(controller), m_cells(cells), m_seams(std::move(seams)) {}

// The flag drops before the cancel, so a retry woken by it reads false and leaves without touching
// members.
NodeCheck::~NodeCheck() {
    *m_alive = false;
    // A retry asleep until its next pass would sleep for good.
    m_ended.cancel();
}

// The two built-in names match in any letter case, so "direct" is refused too. Entries that are
// themselves groups are left out.
bool NodeCheck::isTestableProxy(const Proxy &proxy) {
    const QString upper = proxy.name.toUpper();
    if (upper == QStringLiteral("DIRECT") || upper == QStringLiteral("REJECT")) return false;
    if (proxy.type == QStringLiteral("auto_connect")) return false;
    return !isProxyGroupTypeText(proxy.type);
}

// A global group with at least one testable member is tested alone. If it holds only DIRECT and
// REJECT, the other groups that have testable members are used instead.
std::vector<Group> NodeCheck::testGroups(const std::vector<Group> &groups) {
    for (const Group &g : groups)
        if (g.name == kGlobalGroupName && !testableMembers(g).empty()) return {g};
    std::vector<Group> out;
    for (const Group &g : groups)
        if (g.name != kGlobalGroupName && !testableMembers(g).empty()) out.push_back(g);
    return out;
}

bool NodeCheck::hasNonGlobalGroup(const std::vector<Group> &groups) {
    return std::any_of(groups.begin(), groups.end(),
                       [](const Group &g) { return g.name != kGlobalGroupName; });
}

std::vector<Group> NodeCheck::groups() const {
    return *m_cells.read(groupsProvider);
}

// A new error text in an unchanged state still signals; only a full repeat is dropped.
void NodeCheck::setState(State state, QString error) {
    if (state == m_state && error == m_errorText) return;
    m_state = state;
    m_errorText = std::move(error);
    Q_EMIT stateChanged();
}

std::vector<ProxySelectionCandidate> NodeCheck::getProxySelectionCandidates() const {
    return buildProxySelectionCandidates(groups());
}

std::vector<Proxy> NodeCheck::getProxiesList() const {
    std::vector<Proxy> out;
    for (const ProxySelectionCandidate &c : getProxySelectionCandidates())
        out.push_back(c.proxy);
    return out;
}

QCoro::Task<bool> NodeCheck::ensureNodeReady() {
    // All groups count, not only those the node list shows for the mode:
    // in direct mode the list is empty although the nodes are there.
    if (hasNonGlobalGroup(groups())) co_return true;
    // The copied pointer keeps the flag readable after a suspension, even if this object was
    // destroyed meanwhile.
    auto alive = m_alive;
    try {
        auto ensuring = m_seams.ensureSubscribeUrl(false);
        co_await std::move(ensuring);
    } catch (...) {
        commonPrint().logError(QStringLiteral("[NodeCheck] 确保订阅配置失败，继续兜底流程"),
                               std::current_exception());
    }
    if (!*alive) co_return false;
    std::exception_ptr failure;
    bool ready = false;
    try {
        // The groups are refreshed last because the check below reads them from the cell.
        auto defaults = m_controller.ensureDefaultProfile();
        co_await std::move(defaults);
        auto setup = m_controller.setupClashConfig();
        co_await std::move(setup);
        auto refresh = m_controller.updateGroups();
        co_await std::move(refresh);
        if (!*alive) co_return false;
        // Gives this run its full number of passes.
        m_retryCount = 0;
        auto check = checkAndDelayTest();
        co_await std::move(check);
        if (!*alive) co_return false;
        // The check's own result is dropped: nodes count as ready once a non-global group is
        // there, even if the delay test was blocked or another check was already running.
        ready = hasNonGlobalGroup(groups());
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        commonPrint().logError(QStringLiteral("[NodeCheck] 准备节点失败"), failure);
        if (*alive) m_seams.notify(readyErrorNotice(errorTextOf(failure)), {});
        co_return false;
    }
    if (!ready) m_seams.notify(QStringLiteral("获取节点失败，请检查网络或联系客服"), {});
    co_return ready;
}

QCoro::Task<bool> NodeCheck::checkAndDelayTest() {
    if (m_busy) {
        logNodeCheck(QStringLiteral("checkAndDelayTest: 已经在获取中，跳过"));
        co_return false;
    }
    // Set before the first suspension, so a second caller is turned away. runCheck clears it on
    // every path where the object still lives.
    m_busy = true;
    setState(State::loading);
    auto running = runCheck();
    const bool result = co_await std::move(running);
    co_return result;
}

QCoro::Task<bool> NodeCheck::runCheck() {
    auto alive = m_alive;
    std::optional<QString> failure;
    bool nothingToTest = false;
    try {
        const std::vector<Group> tested = testGroups(groups());
        std::vector<Proxy> all;
        for (const Group &g : tested)
            for (const Proxy &p : testableMembers(g))
                all.push_back(p);
        // Used only for the log and the emptiness test. A node that sits in two groups is still
        // tested once in each.
        const std::vector<Proxy> unique = dedupeByName(all);
        logNodeCheck(QStringLiteral("testGroups=%1 proxies=%2").arg(tested.size()).arg(unique.size()));
        if (!tested.empty() && !unique.empty()) {
            logNodeCheck(QStringLiteral("proxy 检查完成，共 %1 个节点").arg(unique.size()));
            for (const Group &g : tested) {
                auto testing = delayTest(testableMembers(g), g.testUrl);
                const bool ok = co_await std::move(testing);
                if (!*alive) co_return false;
                // With the object alive, false means the connection is up, so the check ends idle,
                // without an error or a retry.
                if (!ok) {
                    m_retryCount = 0;
                    setState(State::idle);
                    m_busy = false;
                    co_return false;
                }
            }
            m_retryCount = 0;
            setState(State::idle);
            m_busy = false;
            co_return true;
        }
        nothingToTest = true;
    } catch (...) {
        commonPrint().logError(QStringLiteral("[NodeCheck] 节点检查失败"), std::current_exception());
        // co_await isn't allowed inside a catch block, so the text is kept and the retry starts
        // after it.
        failure = errorTextOf(std::current_exception());
    }
    if (!*alive) co_return false;
    if (nothingToTest) {
        logNodeCheck(
            QStringLiteral("checkAndDelayTest: proxies为空，准备重试 (当前重试次数: %1)").arg(m_retryCount));
        // If kMaxPasses were 3, passes would start with counts 0, 1 and 2: the first two go to
        // retry, the third stops here with the error state.
        if (m_retryCount < kMaxPasses - 1) {
            auto again = retry(std::nullopt);
            const bool result = co_await std::move(again);
            if (*alive) m_busy = false;
            co_return result;
        }
        logNodeCheck(QStringLiteral("checkAndDelayTest: 达到最大重试次数，停止重试"));
        m_retryCount = 0;
        setState(State::error, QStringLiteral("节点列表为空，无法获取节点"));
        m_busy = false;
        co_return false;
    }
    auto again = retry(failure);
    const bool result = co_await std::move(again);
    // At its limit retry returns without clearing the flag, so it is cleared here; otherwise later
    // checks would be refused.
    if (*alive) m_busy = false;
    co_return result;
}

// Passes nest: each retry awaits the next check, and the final result travels back to the first
// caller.
QCoro::Task<bool> NodeCheck::retry(std::optional<QString> error) {
    auto alive = m_alive;
    ++m_retryCount;
    if (m_retryCount < kMaxPasses) {
        co_await sleepFor(kRetryDelay, m_ended);
        if (!*alive) co_return false;
        // The flag stays up during the sleep to keep other callers out. It must drop now, or
        // checkAndDelayTest would refuse this very retry.
        m_busy = false;
        auto again = checkAndDelayTest();
        const bool result = co_await std::move(again);
        co_return result;
    }
    setState(State::error, error.value_or(QStringLiteral("节点加载失败")));
    m_retryCount = 0;
    co_return false;
}

// Shows the notice itself when it returns true, so callers just leave.
bool NodeCheck::blockWhileConnected() {
    if (!m_cells.read(isStartProvider)) return false;
    m_seams.notify(speedTestVpnConnectedMessage(), {});
    return true;
}

// True means all batches ran, not that any node answered. The list is taken by value because the
// coroutine can outlive the caller's temporary.
QCoro::Task<bool> NodeCheck::delayTest(std::vector<Proxy> proxies, std::optional<QString> testUrl) {
    if (blockWhileConnected()) co_return false;
    auto alive = m_alive;
    QStringList names;
    for (const Proxy &p : dedupeByName(proxies))
        names << p.name;
    const std::vector<Group> all = groups();
    const SelectedMap selected = m_cells.read(selectedMapProvider);
    const std::optional<QString> wanted =
        testUrl && !testUrl->isEmpty() ? testUrl : std::optional<QString>(std::nullopt);
    // With a batch size of 100, 250 names would start at 0, 100 and 200, the last batch ending at
    // 250. A batch must finish before the next begins.
    for (qsizetype start = 0; start < names.size(); start += kBatchSize) {
        std::vector<QCoro::Task<bool>> batch;
        for (qsizetype i = start; i < std::min<qsizetype>(names.size(), start + kBatchSize); ++i) {
            // A name may stand for a group, so it is resolved to the proxy selected there; names
            // that resolve to nothing are skipped. The resolved URL takes precedence over the one
            // passed in.
            const SelectedProxyState state = computeRealSelectedProxyState(names[i], all, selected);
            if (state.proxyName.isEmpty()) continue;
            const QString url = state.testUrl && !state.testUrl->isEmpty()
                                    ? *state.testUrl
                                    : m_controller.getRealTestUrl(wanted);
            // The 0 stands in the delay map until the answer replaces it.
            m_controller.setDelay(Delay{state.proxyName, url, 0});
            // Everything is passed as parameters, which the coroutine keeps. Captures would die
            // with the temporary lambda while the request is still waiting. Tasks start when
            // created, so a batch's requests overlap.
            batch.push_back([](HomeSeams seams, AppController *controller, QString url, QString name,
                               std::shared_ptr<bool> alive) -> QCoro::Task<bool> {
                auto asking = seams.getDelay(url, name);
                Delay answer = co_await std::move(asking);
                if (*alive) controller->setDelay(answer);
                co_return true;
            }(m_seams, &m_controller, url, state.proxyName, alive));
        }
        for (auto &task : batch)
            co_await std::move(task);
        if (!*alive) co_return false;
    }
    m_controller.addSortNum();
    co_return true;
}

// Returns the first node in list order that answers in time, which need not be the fastest. Nodes
// are asked one after another, so a long list of dead ones can take up to kFirstAnswerLimit each.
QCoro::Task<std::optional<Delay>> NodeCheck::findFirstAvailableProxy(std::vector<Proxy> proxies) {
    if (blockWhileConnected()) co_return std::nullopt;
    auto alive = m_alive;
    const std::vector<Group> all = groups();
    const SelectedMap selected = m_cells.read(selectedMapProvider);
    for (const Proxy &p : dedupeByName(proxies)) {
        const SelectedProxyState state = computeRealSelectedProxyState(p.name, all, selected);
        if (state.proxyName.isEmpty()) {
            logNodeCheck(QStringLiteral("[TEST] 节点无实际代理名，跳过"));
            continue;
        }
        const QString url = state.testUrl && !state.testUrl->isEmpty()
                                ? *state.testUrl
                                : m_controller.getRealTestUrl(std::nullopt);
        // Delays are stored under the listed name, while the request below asks for the resolved
        // proxy.
        m_controller.setDelay(Delay{p.name, url, 0});
        std::optional<Delay> answer;
        try {
            auto asking = m_seams.getDelay(url, state.proxyName);
            // A timeout gives an empty answer rather than an exception; both move on to the next
            // node.
            auto limited = withTimeout(std::move(asking), kFirstAnswerLimit);
            answer = co_await std::move(limited);
            if (!answer) logNodeCheck(QStringLiteral("[TEST] 节点测试超时 (2000ms)"));
        } catch (...) {
            commonPrint().logError(QStringLiteral("[TEST] 节点测试异常"), std::current_exception());
        }
        if (!*alive) co_return std::nullopt;
        // An empty answer, a missing value, 0 and negative values all count as unavailable.
        if (answer && answer->value.value_or(0) > 0) {
            Delay found{p.name, url, answer->value};
            m_controller.setDelay(found);
            co_return found;
        }
        // Replaces the 0 written before the request, so a failed node no longer looks pending.
        m_controller.setDelay(Delay{p.name, url, -1});
    }
    logNodeCheck(QStringLiteral("[TEST] 所有代理都不可用"));
    co_return std::nullopt;
}

} // namespace mv
