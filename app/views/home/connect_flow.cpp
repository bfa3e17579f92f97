/*
 * Runs the home tab's connect button. A tap goes through updateConfigAndConnect(), which checks
 * the plan, the nodes and the selection before handleConnect() switches the connection and
 * endAnimate() settles the label, clock and message; a stop skips those checks. Starts and stops
 * made elsewhere arrive through the followed providers and are mirrored by trackRunning(), which
 * stays out while a tap's transition is shown. The coroutines share m_alive and test it after a
 * wait before touching members.
 */
#include "connect_flow.h"

#include "node_check.h"
#include "plan_gate.h"

#include "common/common_print.h"
#include "controller/app_controller.h"
#include "platform/coro.h"
#include "providers/config_cells.h"
#include "providers/runtime_cells.h"
#include "providers/selectors.h"

namespace mv {

namespace {

QCoro::Task<> waitAtLeast(std::chrono::milliseconds delay) {
    co_await sleepFor(delay);
}

} // namespace

ConnectFlow::ConnectFlow(AppController &controller, NodeCheck &nodeCheck, CellContainer &cells,
                         HomeSeams seams, QObject *parent)
    : CellViewModel(parent, &cells), m_controller(controller), m_nodeCheck(nodeCheck),
      m_seams(std::move(seams)) {
    // The default keeps a reference to the controller, which must therefore outlive this object. A
    // seam passed in by the caller is left as it is.
    if (!m_seams.switchConnection)
        m_seams.switchConnection = [&controller](bool start) { return controller.updateStatus(start); };
    // Only real changes go on, so a repeated value neither redraws the button nor schedules
    // tracking.
    follow(isStartProvider, [this](const bool &running) {
        if (running == m_running) return;
        m_running = running;
        Q_EMIT changed();
        scheduleTracking();
    });
    follow(initProvider, [this](const bool &ready) {
        if (ready == m_ready) return;
        m_ready = ready;
        Q_EMIT changed();
        scheduleTracking();
    });
}

ConnectFlow::~ConnectFlow() {
    *m_alive = false;
}

// The order sets the priority: not ready hides everything else, and a transition hides the running
// state, which during a stop is still true. Either m_running or m_status is enough to read as
// connected, as one can change before the other. stateColor() follows the same order.
QString ConnectFlow::label() const {
    if (!m_ready) return QStringLiteral("加载中...");
    if (m_status == Connecting) return QStringLiteral("连接中");
    if (m_status == Disconnecting) return QStringLiteral("关闭中");
    if (m_running || m_status == Connected) return QStringLiteral("已连接");
    return QStringLiteral("点击连线");
}

QColor ConnectFlow::stateColor() const {
    if (!m_ready || m_status == Connecting) return QColor(0x5D9EFF);
    if (m_status == Disconnecting) return QColor(0xFF9500);
    if (m_running || m_status == Connected) return QColor(0x5D9EFF);
    return QColor(0xAEAEB2);
}

QString ConnectFlow::formatDuration(qint64 seconds) {
    // A clock set back could give a negative span, which is shown as zero.
    seconds = std::max<qint64>(0, seconds);
    const auto two = [](qint64 v) { return QString::number(v).rightJustified(2, u'0'); };
    // 3725 s gives 01:02:05. Hours do not wrap at a day, so 360000 s gives 100:00:00.
    return two(seconds / 3600) + u':' + two((seconds / 60) % 60) + u':' + two(seconds % 60);
}

// The seconds tick from the connect time on, so the text turns over on the
// whole second; only while connected and shown.
void ConnectFlow::startRunningTime(const QDateTime &connectTime) {
    m_connectTime = connectTime;
    // An invalid time, passed after a stop, may also schedule this tick; tick() then returns at
    // its own check and does not renew itself.
    if (m_shown) m_ticker = appClock().schedule(std::chrono::seconds(1), [this] { tick(); });
    m_runningTime = QStringLiteral("00:00:00");
    Q_EMIT runningTimeChanged();
}

// Hiding stops the ticks but keeps the connect time, so showing again jumps straight to the full
// elapsed time.
void ConnectFlow::setShown(bool shown) {
    if (shown == m_shown) return;
    m_shown = shown;
    if (shown)
        tick();
    else
        m_ticker.cancel();
}

void ConnectFlow::tick() {
    // setShown() can call this directly, so a pending tick is cancelled first to keep a single
    // chain.
    m_ticker.cancel();
    if (!m_connectTime.isValid() || !m_shown) return;
    m_ticker = appClock().schedule(std::chrono::seconds(1), [this] { tick(); });
    // Taken from the clock each time rather than counted up, so late or missed ticks add no error.
    const QString text = formatDuration(m_connectTime.secsTo(appClock().now()));
    if (text == m_runningTime) return;
    m_runningTime = text;
    Q_EMIT runningTimeChanged();
}

void ConnectFlow::setStatus(int status) {
    if (status == m_status) return;
    m_status = status;
    Q_EMIT changed();
}

void ConnectFlow::setPreparing(bool preparing) {
    if (preparing == m_preparing) return;
    m_preparing = preparing;
    Q_EMIT changed();
}

// Mirrors starts and stops made elsewhere (tray, hot key, account tab) one
// turn after the change, unless a tap's own transition is on screen.
void ConnectFlow::scheduleTracking() {
    if (!m_ready || m_status == Connecting || m_status == Disconnecting) return;
    m_tracking = appClock().schedule(std::chrono::milliseconds(0), [this] { trackRunning(); });
}

void ConnectFlow::trackRunning() {
    // Tested again, since a tap may have begun a transition between scheduling and this call.
    if (!m_ready || m_status == Connecting || m_status == Disconnecting) return;
    const int wanted = m_running ? Connected : Idle;
    // A start made elsewhere has no connect time yet and counts from now; one already set by a tap
    // is kept.
    if (m_running && !m_connectTime.isValid()) startRunningTime(appClock().now());
    // Cleared so that the next start counts from zero; the ticker ends at its next tick.
    if (!m_running) m_connectTime = QDateTime();
    // setStatus() emits by itself here, so one notification goes out on either path.
    if (wanted != m_status)
        setStatus(wanted);
    else
        Q_EMIT changed();
}

std::vector<Group> ConnectFlow::allGroups() const {
    return *cells().read(groupsProvider);
}

SelectedMap ConnectFlow::sortedSelectedMap() const {
    // GLOBAL first; a std::map keeps one entry per group, so the order only
    // matters to readers that walk it, and none of ours depends on it.
    return cells().read(selectedMapProvider);
}

void ConnectFlow::tap() {
    if (!m_ready || m_status == Connecting || m_status == Disconnecting) return;
    // A second tap while the first is still preparing (gate, node check,
    // automatic choice) is ignored.
    if (m_preparing) return;
    // The coroutine runs at once up to its first wait, so m_preparing is already set when a second
    // tap can arrive.
    detach(updateConfigAndConnect(), QStringLiteral("连接失败"));
}

QCoro::Task<> ConnectFlow::updateConfigAndConnect() {
    auto alive = m_alive;
    // Clears the busy flag on every way out, including exceptions. It holds its own share of the
    // alive flag, which stays readable after the flow is destroyed.
    struct PreparingScope {
        ConnectFlow *flow;
        std::shared_ptr<bool> alive;
        ~PreparingScope() {
            if (*alive) flow->setPreparing(false);
        }
    } scope{this, alive};
    setPreparing(true);

    if (cells().read(isStartProvider) || m_status == Connected) {
        auto connecting = handleConnect();
        co_await std::move(connecting);
        co_return;
    }
    // Comes after the running case, so a lapsed plan does not stop the user from disconnecting.
    const PlanGateDecision gate = checkVipAndFlow(m_seams.account(), appClock().now());
    if (!gate.allowed) {
        m_seams.notify(gate.notice, {});
        if (gate.openPlans) Q_EMIT plansPageRequested();
        co_return;
    }
    SelectedMap selected = sortedSelectedMap();
    // Every group counts here, not only the ones the node list shows for the
    // mode, so that direct mode connects too.
    if (!NodeCheck::hasNonGlobalGroup(allGroups())) {
        m_seams.notify(QStringLiteral("正在获取节点,请稍候..."), {});
        auto readying = m_nodeCheck.ensureNodeReady();
        const bool ready = co_await std::move(readying);
        if (!*alive || !ready) co_return;
        // Read again, because the selection may have changed while the nodes were being fetched.
        selected = sortedSelectedMap();
    }
    const std::vector<ProxySelectionCandidate> candidates = m_nodeCheck.getProxySelectionCandidates();
    if (candidates.empty()) {
        m_seams.notify(QStringLiteral("暂无可用节点，请稍后再试"), {});
        co_return;
    }
    // A selection that passes this check is kept as it is; only otherwise are the candidates
    // probed and one chosen automatically.
    if (!hasSafeGlobalProxySelection(allGroups(), selected)) {
        auto choosing = selectAvailableProxy(candidates);
        const bool chosen = co_await std::move(choosing);
        if (!*alive || !chosen) co_return;
    }
    auto connecting = handleConnect();
    co_await std::move(connecting);
}

// True only when a node was found, switched to and stored; the caller connects on nothing less.
// The candidates are taken by value, so they live in the coroutine's frame across its waits.
QCoro::Task<bool> ConnectFlow::selectAvailableProxy(std::vector<ProxySelectionCandidate> candidates) {
    auto alive = m_alive;
    std::vector<Proxy> proxies;
    for (const ProxySelectionCandidate &c : candidates)
        proxies.push_back(c.proxy);
    auto finding = m_nodeCheck.findFirstAvailableProxy(proxies);
    const std::optional<Delay> found = co_await std::move(finding);
    if (!*alive) co_return false;
    commonPrint().log(
        QStringLiteral("可用节点检查完成: %1").arg(found ? found->name : QStringLiteral("none")),
        LogLevel::debug);
    if (!found) {
        m_seams.notify(QStringLiteral("暂无可用节点，请稍后再试"), {});
        co_return false;
    }
    // The probe yields only a name, while switching also needs the group. Without a match nothing
    // is switched.
    const std::optional<ProxySelectionCandidate> candidate =
        findProxySelectionCandidate(candidates, found->name);
    if (!candidate) {
        commonPrint().log(QStringLiteral("可用节点来源不唯一，拒绝自动切换"), LogLevel::debug);
        m_seams.notify(QStringLiteral("节点来源异常，请刷新节点列表后重试"), {});
        co_return false;
    }
    auto switching = selectProxyNode(candidate->groupName, candidate->proxy.name);
    const bool switched = co_await std::move(switching);
    if (!*alive) co_return false;
    // Stored only after the switch succeeded. If the save fails, the result is false and the
    // attempt ends without connecting.
    if (switched && !m_seams.writeIsConnect(candidate->proxy.name)) {
        m_seams.notify(QStringLiteral("自动连接状态保存失败，请重试"), {});
        co_return false;
    }
    if (switched) Q_EMIT automaticChoiceStored();
    co_return switched;
}

// The controller switches under its node-selection slot (never in the middle
// of a reconfiguration), verifies the switch in the core, rolls back and
// tells the user on a failure, and records the choice.
QCoro::Task<bool> ConnectFlow::selectProxyNode(QString groupName, QString proxyName) {
    auto selecting = m_controller.selectProxyNode(std::move(groupName), std::move(proxyName));
    co_return co_await std::move(selecting);
}

QCoro::Task<> ConnectFlow::handleConnect() {
    auto alive = m_alive;
    // Read once before any wait: it fixes the direction for the whole call, even if the provider
    // changes during it.
    const bool wasRunning = cells().read(isStartProvider);
    if (m_resumed && !m_resumed()) {
        Q_EMIT snackbar(QStringLiteral("请等待应用完全启动..."), QStringLiteral("neutral"), 2000);
        co_return;
    }
    bool result = false;
    if (wasRunning) {
        // Set before the switch begins, so that the provider's change during it is not mirrored by
        // trackRunning().
        setStatus(Disconnecting);
        auto stopping = m_seams.switchConnection(false);
        // Runs alongside the stop, so a quick stop still shows its label for kMinStopShown while a
        // longer one is not prolonged. Only locals are used between the two waits, so one alive
        // check after both is enough.
        auto minimum = waitAtLeast(kMinStopShown);
        co_await std::move(minimum);
        const bool stopResult = co_await std::move(stopping);
        if (!*alive) co_return;
        // The result means running, for a stop as well: either source saying so ends the
        // transition as connected.
        result = stopResult || cells().read(isStartProvider);
    } else {
        setStatus(Connecting);
        // The connecting label is already on screen during this delay, and the flow may be
        // destroyed in it.
        co_await sleepFor(kStartDelay);
        if (!*alive) co_return;
        auto starting = m_seams.switchConnection(true);
        result = co_await std::move(starting);
        if (!*alive) co_return;
    }
    endAnimate(result, wasRunning);
}

void ConnectFlow::endAnimate(bool running, bool wasRunning) {
    startRunningTime(running ? appClock().now() : QDateTime());
    setStatus(running ? Connected : Idle);
    Q_EMIT changed();
    // Covers each end except a start that did not come up: running reads as connected, and no
    // longer running after a stop reads as disconnected.
    if (running || wasRunning) {
        Q_EMIT snackbar(running ? QStringLiteral("已连接") : QStringLiteral("已断开"),
                        running ? QStringLiteral("success") : QStringLiteral("warning"), 1000);
        return;
    }
    // When the controller refused the start it has shown its reason already.
    if (!m_controller.lastStartRefusal()) {
        // Reached only when a start failed without a recorded refusal, so the user gets one
        // explanation and not two.
        const StartFailureNotice notice = startFailureNotice(m_controller.lastStartFailure());
        m_seams.notify(notice.text, notice.params);
    }
}

} // namespace mv
