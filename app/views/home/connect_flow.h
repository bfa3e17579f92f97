#pragma once
// The connect button: one tap starts the connection or, while it runs,
// stops it. Before a start it passes the plan gate, makes sure proxy groups
// exist and, when GLOBAL does not lead to a usable node, selects the first
// node that answers a delay test. It shows one of four states and, while
// connected, the time since it saw the connection come up.
#include "home_seams.h"
#include "providers/cell_view_model.h"

#include "common/clock.h"
#include "core/proxy_selection.h"

#include <QColor>
#include <QDateTime>
#include <QQmlEngine>

#include <functional>
#include <memory>

namespace mv {

class AppController;
class NodeCheck;

class ConnectFlow : public mv::CellViewModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Part of the home view-model.")
    /// 0 idle, 1 connecting, 2 connected, 3 disconnecting.
    Q_PROPERTY(int status READ status NOTIFY changed)
    /// Start-up has finished; before that taps are ignored.
    Q_PROPERTY(bool ready READ ready NOTIFY changed)
    Q_PROPERTY(bool running READ running NOTIFY changed)
    /// Source text of the label ("点击连线", "连接中", "已连接", "关闭中", "加载中...").
    Q_PROPERTY(QString label READ label NOTIFY changed)
    Q_PROPERTY(QColor stateColor READ stateColor NOTIFY changed)
    Q_PROPERTY(bool ringVisible READ ringVisible NOTIFY changed)
    Q_PROPERTY(bool ringTurning READ ringTurning NOTIFY changed)
    /// "hh:mm:ss" since the connect time; shown while connected.
    Q_PROPERTY(QString runningTime READ runningTime NOTIFY runningTimeChanged)
    Q_PROPERTY(bool showRunningTime READ showRunningTime NOTIFY changed)
    /// The work before the connecting state (gate, node check, choice) runs.
    Q_PROPERTY(bool preparing READ preparing NOTIFY changed)

public:
    enum Status { Idle = 0, Connecting = 1, Connected = 2, Disconnecting = 3 };
    Q_ENUM(Status)
    static constexpr std::chrono::milliseconds kStartDelay{300};
    static constexpr std::chrono::milliseconds kMinStopShown{1500};

    /// Whether the application is in the foreground state a start needs.
    using ResumedCheck = std::function<bool()>;

    /// `seams`: every member but the connection switch filled in (`HomeSeams::withDefaults`).
    ConnectFlow(AppController &controller, NodeCheck &nodeCheck, CellContainer &cells, HomeSeams seams,
                QObject *parent = nullptr);
    ~ConnectFlow() override;

    int status() const { return m_status; }
    bool ready() const { return m_ready; }
    bool running() const { return m_running; }
    QString label() const;
    QColor stateColor() const;
    bool ringVisible() const { return !m_ready || m_status == Connecting || m_status == Disconnecting; }
    bool ringTurning() const { return m_ready && (m_status == Connecting || m_status == Disconnecting); }
    QString runningTime() const { return m_runningTime; }
    bool showRunningTime() const { return m_status == Connected && m_connectTime.isValid(); }
    bool preparing() const { return m_preparing; }

    void setResumedCheck(ResumedCheck check) { m_resumed = std::move(check); }
    /// Whether the window shows the page: hidden, the running time's
    /// seconds tick rests; shown again, it is brought up to date at once.
    void setShown(bool shown);

    /// The button's tap.
    Q_INVOKABLE void tap();
    /// The whole tap, awaitable (tests and the tap itself).
    QCoro::Task<> updateConfigAndConnect();

    /// hours:minutes:seconds, hours not wrapped at 24, each at least two digits.
    static QString formatDuration(qint64 seconds);

Q_SIGNALS:
    void changed();
    void runningTimeChanged();
    /// A short message under the page (colour name "success" or "warning").
    void snackbar(const QString &text, const QString &tone, int durationMs);
    /// The plan gate asks for the plans page.
    void plansPageRequested();
    /// A node was chosen automatically and recorded under "is_connect".
    void automaticChoiceStored();

private:
    QCoro::Task<bool> selectAvailableProxy(std::vector<ProxySelectionCandidate> candidates);
    QCoro::Task<bool> selectProxyNode(QString groupName, QString proxyName);
    QCoro::Task<> handleConnect();
    void endAnimate(bool running, bool wasRunning);
    void setStatus(int status);
    void setPreparing(bool preparing);
    void scheduleTracking();
    void trackRunning();
    void tick();
    void startRunningTime(const QDateTime &connectTime);
    SelectedMap sortedSelectedMap() const;
    std::vector<Group> allGroups() const;

    AppController &m_controller;
    NodeCheck &m_nodeCheck;
    HomeSeams m_seams;
    ResumedCheck m_resumed;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    int m_status = Idle;
    bool m_ready = false;
    bool m_running = false;
    bool m_preparing = false;
    bool m_shown = true;
    QDateTime m_connectTime;
    QString m_runningTime = QStringLiteral("00:00:00");
    TimerHandle m_tracking;
    TimerHandle m_ticker;
};

} // namespace mv
