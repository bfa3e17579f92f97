#pragma once
// The node readiness check and the delay tests of the home screens: makes
// sure proxy groups exist, runs one delay test over the nodes worth testing
// (single flight, at most three passes 1 s apart when there is nothing to
// test or a pass fails), and offers the nodes the screens choose from.
#include "common/cancel_token.h"
#include "core/proxy_selection.h"
#include "home_seams.h"

#include <QObject>
#include <QQmlEngine>

#include <memory>
#include <optional>
#include <vector>

namespace mv {

class AppController;
class CellContainer;

class NodeCheck : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Part of the home view-model.")
    /// A check is running (the speed-test chip shows a spinner).
    Q_PROPERTY(bool loading READ loading NOTIFY stateChanged)

public:
    enum class State { idle, loading, error };
    static constexpr int kBatchSize = 16;
    static constexpr int kMaxPasses = 3;
    static constexpr std::chrono::milliseconds kRetryDelay{1000};
    static constexpr std::chrono::milliseconds kFirstAnswerLimit{2000};

    /// `seams`: every member filled in (`HomeSeams::withDefaults`).
    NodeCheck(AppController &controller, CellContainer &cells, HomeSeams seams, QObject *parent = nullptr);
    ~NodeCheck() override;

    State state() const { return m_state; }
    bool loading() const { return m_state == State::loading; }
    bool busy() const { return m_busy; }
    /// Why the last check gave up (empty unless in the error state).
    QString errorText() const { return m_errorText; }

    /// True when, at the end, a group other than GLOBAL exists.
    QCoro::Task<bool> ensureNodeReady();
    /// True when the test ran over every test group; false when skipped,
    /// refused or given up.
    QCoro::Task<bool> checkAndDelayTest();

    std::vector<ProxySelectionCandidate> getProxySelectionCandidates() const;
    std::vector<Proxy> getProxiesList() const;

    /// Tests `proxies` in batches of 16; false when refused while connected.
    QCoro::Task<bool> delayTest(std::vector<Proxy> proxies, std::optional<QString> testUrl = std::nullopt);
    /// Tests one node after the other until one answers above 0 within 2 s.
    QCoro::Task<std::optional<Delay>> findFirstAvailableProxy(std::vector<Proxy> proxies);

    /// Whether `proxy` is a node worth a delay test.
    static bool isTestableProxy(const Proxy &proxy);
    /// GLOBAL alone when it has a testable member; otherwise every other group that has one.
    static std::vector<Group> testGroups(const std::vector<Group> &groups);
    /// Whether the groups hold one other than GLOBAL.
    static bool hasNonGlobalGroup(const std::vector<Group> &groups);

Q_SIGNALS:
    void stateChanged();

private:
    QCoro::Task<bool> runCheck();
    QCoro::Task<bool> retry(std::optional<QString> error);
    void setState(State state, QString error = {});
    bool blockWhileConnected();
    std::vector<Group> groups() const;

    AppController &m_controller;
    CellContainer &m_cells;
    HomeSeams m_seams;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    /// Cancelled at destruction: a retry waiting for its next pass ends.
    CancelToken m_ended;
    State m_state = State::idle;
    QString m_errorText;
    int m_retryCount = 0;
    bool m_busy = false;
};

} // namespace mv
