#pragma once
// The bridge to the proxy core process: the listening control socket, the
// core's one connection, the core process itself, and the table of calls
// waiting for their replies.
//
// The socket lives in a folder only this user can enter and is itself
// owner-only; a connecting peer must run as this user, or it is refused
// before it can read a single request. The core is started with the socket
// path as its only argument and connects back. Requests and replies are one
// JSON object per line, matched by call id; a line with the empty id is an
// event. The bridge never restarts the core: every end of the core's
// connection, and the end of a started core that never connected, is told
// once to the event manager as a typed `CoreEnding` (the crash event "socket
// done"), and the controller decides.
#include "common/clock.h"
#include "common/line_splitter.h"
#include "common/local_id.h"
#include "core/core_connection.h"
#include "core/core_ending.h"
#include "core/core_event_manager.h"
#include "core/core_handler.h"
#include "core/reply_line.h"
#include "platform/completer.h"

#include <QObject>
#include <QPointer>

#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

class QLocalServer;
class QProcess;

namespace mv {

/// What `shutdown` (and `destroy`) actually did.
struct CoreShutdownReport {
    /// An established connection of the core was closed.
    bool connectionDropped = false;
    /// A held core process was sent the termination signal.
    bool processTerminated = false;
    /// Calls that were waiting and ended without an answer.
    int callsEnded = 0;
    /// An end of the core was told to the event manager (shut down by us).
    bool endingReported = false;
    /// `destroy` only: the listening socket is closed and its file is gone.
    bool socketRemoved = false;

    bool stoppedAnything() const { return connectionDropped || processTerminated; }
    bool operator==(const CoreShutdownReport &) const = default;
};

class CoreService : public QObject, public CoreHandlerInterface {
    Q_OBJECT
public:
    struct Options {
        QString socketPath;
        QString corePath;
        /// Where events and the "socket done" crash go; the process-wide
        /// manager when none.
        CoreEventManager *events = nullptr;
        /// Lines from this length on are read apart from their "data" (see
        /// `decodeReplyLine`).
        std::size_t dataTextFrom = kDataTextFrom;
    };
    /// How long a call waits for the core's connection before it is sent.
    static constexpr std::chrono::milliseconds kConnectionWait{10'000};
    /// The longest line read from the core; a longer one is dropped whole.
    static constexpr qsizetype kMaxLineBytes = 64 * 1024 * 1024;
    static constexpr int kBindAttempts = 3;
    /// After the core's stream ended while its process still runs, how long
    /// the bridge waits for the process to exit before it tells the end as
    /// "stream ended" rather than "exited".
    static constexpr std::chrono::milliseconds kExitAfterStreamWait{2'000};

    /// Opens the listening socket at once.
    explicit CoreService(Options options);
    ~CoreService() override;

    QCoro::Task<std::optional<ActionResult>>
    invokeCore(ActionMethod method, Json data = nullptr,
               std::optional<std::chrono::milliseconds> limit = {}) override;
    /// One call without the wait for a connection in front: registers it,
    /// sends it once the core is connected, and waits for the reply under
    /// `limit` (180 s when none). Nothing on a timeout, a failed write or
    /// `shutdown`; it never throws for those.
    QCoro::Task<std::optional<ActionResult>> invoke(ActionMethod method, Json data = nullptr,
                                                    std::optional<std::chrono::milliseconds> limit = {});

    /// Starts the core and waits until it connected. Throws StateError when
    /// the socket could not be opened or the core exited first, ProcessError
    /// when it could not be started at all.
    QCoro::Task<> start();
    /// Waits for the listening socket, then `start`; "" once connected.
    QCoro::Task<QString> preload();
    /// Drops the connection, ends every waiting call with no answer, and
    /// terminates the core process (whose exit then reports nothing). A core
    /// that was started or connected is told as ended (shut down by us), also
    /// one that never connected.
    CoreShutdownReport shutdown();
    /// For quitting: `shutdown`, then close the socket and delete its file.
    /// Calls waiting for a connection end without an answer, and later calls
    /// end at once: no core connects any more.
    QCoro::Task<CoreShutdownReport> destroy();

    /// Whether the core is connected now.
    bool isConnected() const { return m_connected; }
    QString socketPath() const { return m_options.socketPath; }
    /// The core program this bridge starts.
    QString corePath() const { return m_options.corePath; }
    /// Whether a started core process is held.
    bool hasProcess() const { return m_process != nullptr; }
    qint64 processId() const;
    /// Calls registered and not yet ended.
    int pendingCallCount() const { return int(m_calls.size()); }
    /// Replies that matched no waiting call (late or unknown ids).
    int unmatchedReplyCount() const { return m_unmatchedReplies; }

Q_SIGNALS:
    /// A new connection of the core was accepted.
    void connected();

private:
    struct Call {
        ActionMethod method = ActionMethod::message;
        Completer<std::optional<ActionResult>> answer;
        std::string line;
        std::pair<qint64, quint64> deadline;
        bool sent = false;
    };
    struct StartOutcome {
        /// "" once the core connected, else why the start failed.
        Completer<QString> result;
        bool processFailedToStart = false;
    };

    void initServer();
    void onIncomingConnection(int descriptor);
    void attachConnection(int descriptor);
    /// Closes the established connection (if any) without telling its end;
    /// answers whether there was one. Its sent calls end without an answer;
    /// `resumeLater`: their callers resume on a later turn of the event loop.
    bool dropConnection(bool resumeLater);
    /// Tells the end of the current core once; later ends of the same core
    /// are not told again.
    void reportEnding(CoreEnding ending);
    /// Whether the connection is the held process's own (or its peer is unknown).
    bool connectionIsHeldProcess() const;
    void onData(CoreConnection *connection, std::string_view chunk);
    void onConnectionEnded(CoreConnection *connection);
    /// A line without its "\n"; a "\r" in it ends a line too.
    void handleLines(std::string_view line);
    void handleLine(std::string_view line);
    void handleResult(ActionResult result);
    void sendPending();
    /// Registers a call and sends it, or queues it until the core is
    /// connected; its answer.
    Completer<std::optional<ActionResult>> registerCall(ActionMethod method, const Json &data,
                                                        std::optional<std::chrono::milliseconds> limit);
    bool writeCall(const std::string &id, Call &call);
    /// Ends one call. `later`: its waiter resumes on a later turn of the
    /// event loop (for ends inside the connection's handlers).
    void endCall(const std::string &id, std::optional<ActionResult> answer, bool later = false);
    void endSentCalls(bool later);
    void armDeadlineTimer();
    void onDeadline();
    void onProcessFinished(QProcess *process, int exitCode, int exitStatus);
    void reportBridgeFailure(const QString &cause, const QString &code, const QString &operation,
                             std::optional<StackTrace> stack = std::nullopt);
    CoreEventManager &events();
    QCoro::Task<bool> waitForConnection(std::chrono::milliseconds limit);
    QCoro::Task<bool> serverReady();

    Options m_options;
    QLocalServer *m_server = nullptr;
    Completer<bool> m_serverReady;
    QString m_serverError;
    /// The core is connected (through `m_socket`).
    bool m_connected = false;
    QPointer<CoreConnection> m_socket;
    /// The process id of the connected peer, 0 when unknown.
    qint64 m_socketPid = 0;
    /// A started or connected core whose end has not been told yet.
    bool m_live = false;
    /// The current core has connected.
    bool m_liveConnected = false;
    /// Armed when the stream ended while the held process still runs.
    TimerHandle m_exitWait;
    /// The connection's stream cut into lines.
    LineSplitter m_lines{std::size_t(kMaxLineBytes)};
    /// Calls answered by the chunk being read, resumed once it is all read;
    /// null outside the read handler.
    std::vector<std::pair<std::shared_ptr<Call>, ActionResult>> *m_answered = nullptr;
    std::unordered_map<std::string, std::shared_ptr<Call>> m_calls;
    /// Ids of registered calls not yet written, in the order they asked.
    std::deque<std::string> m_unsent;
    /// Every call's deadline (due time, registration number) → id; one clock
    /// timer is armed for the earliest, however many calls wait.
    std::map<std::pair<qint64, quint64>, std::string> m_deadlines;
    quint64 m_callSeq = 0;
    /// The calls' ids: unique among this bridge's calls.
    LocalIdSource m_callIds;
    TimerHandle m_deadlineTimer;
    qint64 m_armedDue = -1;
    /// Calls of the method waiting for a connection before they are sent.
    std::vector<std::shared_ptr<Completer<bool>>> m_connectionWaiters;
    QProcess *m_process = nullptr;
    qint64 m_processPid = 0;
    /// The outcome of the start in progress, if any.
    std::shared_ptr<StartOutcome> m_startOutcome;
    int m_unmatchedReplies = 0;
    /// `destroy` ran: no core will connect again.
    bool m_closed = false;
};

/// The application context's bridge (by default the socket at
/// `AppPath::coreSocketPath()` and the core next to the executable).
CoreService &coreService();
MV_SERVICE_SLOT(CoreService);

} // namespace mv
