#include "core/core_service.h"

#include "common/app_exception.h"
#include "common/app_path.h"
#include "common/common_print.h"
#include "common/constants.h"
#include "common/line_splitter.h"
#include "core/peer_credentials.h"
#include "core/reply_line.h"
#include "core/stale_sockets.h"
#include "utils/utils.h"

#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mv {

namespace {

const QString kBridgeSchema = QStringLiteral("core_bridge_v1");
const QString kProcessSchema = QStringLiteral("core_process_v1");
const QString kProcessComponent = QStringLiteral("core_process");
const QString kExitedBeforeConnection = QStringLiteral("Core process exited before IPC connection");
const QString kServerUnavailable = QStringLiteral("Core IPC server unavailable");

} // namespace

CoreService::CoreService(Options options)
    : m_options(std::move(options)), m_splitter(std::make_unique<LineSplitter>(kMaxLineBytes)) {
    initServer();
}

CoreService::~CoreService() {
    m_deadlineTimer.cancel();
    m_exitWait.cancel();
    m_deadlines.clear();
    // Calls still waiting end without an answer, but their waiters resume on
    // a later turn of the event loop, never inside this destructor: the work
    // that waits (a traffic read of the update loop, a node check) belongs to
    // objects torn down before the bridge, and must find out for itself that
    // they are gone instead of running on into them from here.
    const auto calls = std::exchange(m_calls, {});
    for (const auto &call : calls)
        call->answer.completeLater(std::nullopt);
    for (const auto &w : std::exchange(m_connectionWaiters, {}))
        w->completeLater(false);
    if (m_socket) m_socket->disconnect(this);
    m_process = nullptr;
    // The held process and any that `shutdown` ended and that have not
    // finished yet: none outlives the bridge.
    for (QProcess *p : findChildren<QProcess *>()) {
        p->disconnect(this);
        if (p->state() == QProcess::NotRunning) continue;
        p->terminate();
        if (!p->waitForFinished(2000)) {
            p->kill();
            p->waitForFinished(1000);
        }
    }
}

CoreEventManager &CoreService::events() {
    return m_options.events ? *m_options.events : coreEventManager();
}

qint64 CoreService::processId() const {
    return m_process ? m_process->processId() : 0;
}

// --- Listening socket -------------------------------------------------------

void CoreService::initServer() {
    const QString path = m_options.socketPath;
    // Sockets of runs that were killed; those of a running copy stay.
    const QStringList stale = removeStaleCoreSockets(QFileInfo(path).absolutePath(), path);
    if (!stale.isEmpty())
        commonPrint().log(QStringLiteral("[Core] Removed %1 stale core socket(s)").arg(stale.size()));
    for (int attempt = 0; attempt < kBindAttempts; ++attempt) {
        try {
            // A socket file left by an earlier run would make the bind fail.
            if (QFile::exists(path) && !QFile::remove(path))
                throw SocketError(QStringLiteral("cannot remove the stale socket file"));
            auto server = std::make_unique<QLocalServer>(this);
            if (!server->listen(path)) throw SocketError(server->errorString());
            // Owner-only, inside a folder only this user can enter.
            if (::chmod(QFile::encodeName(path).constData(), 0600) != 0)
                throw SocketError(QStringLiteral("cannot restrict the socket file"), errno);
            connect(server.get(), &QLocalServer::newConnection, this, &CoreService::onNewConnection);
            m_server = server.release();
            m_serverReady.complete(true);
            return;
        } catch (...) {
            commonPrint().logError(QStringLiteral("Core IPC server bind failed"), std::current_exception());
        }
    }
    commonPrint().logDiagnostic(kServerUnavailable,
                                DiagnosticInfo{.cause = QStringLiteral("retry_exhausted"),
                                               .component = kProcessComponent,
                                               .errorCode = QStringLiteral("CORE_IPC_SERVER_UNAVAILABLE"),
                                               .operation = QStringLiteral("bind_ipc_server"),
                                               .schema = kProcessSchema,
                                               .type = ErrorLogType::crash});
    m_serverError = kServerUnavailable;
    m_serverReady.complete(false);
}

QCoro::Task<bool> CoreService::serverReady() {
    const bool ready = co_await m_serverReady;
    co_return ready;
}

// --- The core's connection --------------------------------------------------

void CoreService::onNewConnection() {
    while (m_server && m_server->hasPendingConnections()) {
        QLocalSocket *socket = m_server->nextPendingConnection();
        const auto uid = peerUserId(int(socket->socketDescriptor()));
        if (!isTrustedCorePeer(uid, ::getuid())) {
            commonPrint().logDiagnostic(
                QStringLiteral("Core IPC peer refused"),
                DiagnosticInfo{
                    .cause = QStringLiteral("peer_user_mismatch"),
                    .component = QStringLiteral("core_bridge"),
                    .errorCode = QStringLiteral("CORE_IPC_PEER_REFUSED"),
                    .operation = QStringLiteral("accept_connection"),
                    .schema = kBridgeSchema,
                    .facts = {{"peer_uid", uid ? QString::number(*uid) : QStringLiteral("unknown")}}});
            socket->abort();
            socket->deleteLater();
            continue;
        }
        attachSocket(socket);
    }
}

void CoreService::attachSocket(QLocalSocket *socket) {
    // The connection before this one ends here: replaced. One whose stream
    // ended already and whose process has not exited yet ends as it is.
    if (dropConnection(true)) events().sendEnding(CoreEnding::replaced());
    if (m_exitWait.isActive()) reportEnding(CoreEnding::streamEnded());
    m_socket = socket;
    m_socketPid = peerProcessId(int(socket->socketDescriptor())).value_or(0);
    m_live = true;
    m_liveConnected = true;
    m_splitter = std::make_unique<LineSplitter>(kMaxLineBytes);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
    connect(socket, &QLocalSocket::disconnected, this, [this, socket] { onSocketEnded(socket); });
    // Waiters resume once this handler is done, not in the middle of it.
    m_connection.completeLater(QPointer<QLocalSocket>(socket));
    for (const auto &w : std::exchange(m_connectionWaiters, {}))
        w->completeLater(true);
    if (m_startOutcome) m_startOutcome->result.completeLater(QString());
    Q_EMIT connected();
    sendPending();
    if (socket->bytesAvailable() > 0) onReadyRead(socket);
}

bool CoreService::dropConnection(bool resumeLater) {
    if (!m_connection.isCompleted()) return false;
    m_connection = Completer<QPointer<QLocalSocket>>();
    QLocalSocket *old = std::exchange(m_socket, nullptr);
    m_socketPid = 0;
    endSentCalls(resumeLater);
    if (old) {
        old->disconnect(this);
        old->abort();
        old->deleteLater();
    }
    return true;
}

void CoreService::reportEnding(CoreEnding ending) {
    m_exitWait.cancel();
    if (!m_live) return;
    m_live = false;
    ending.wasConnected = m_liveConnected;
    m_liveConnected = false;
    events().sendEnding(ending);
}

bool CoreService::connectionIsHeldProcess() const {
    return m_process && (m_socketPid == 0 || m_socketPid == m_processPid);
}

void CoreService::onSocketEnded(QLocalSocket *socket) {
    socket->disconnect(this);
    socket->deleteLater();
    if (socket != m_socket) return; // one we dropped ourselves; its end was told
    // Nothing can answer on this connection any more: calls wait for the
    // next one, and those already sent end now (their waiters resume after
    // this handler).
    const bool heldProcess = connectionIsHeldProcess();
    m_socket = nullptr;
    m_socketPid = 0;
    m_connection = Completer<QPointer<QLocalSocket>>();
    endSentCalls(true);
    if (heldProcess && m_process->state() != QProcess::NotRunning) {
        // The process usually exits right after its stream ends; its exit
        // says more (code or signal) than the stream's end.
        m_exitWait =
            appClock().schedule(kExitAfterStreamWait, [this] { reportEnding(CoreEnding::streamEnded()); });
        return;
    }
    reportEnding(CoreEnding::streamEnded());
}

void CoreService::onReadyRead(QLocalSocket *socket) {
    if (socket != m_socket) return;
    const QByteArray chunk = socket->readAll();
    const int droppedBefore = m_splitter->droppedLines();
    const QList<QByteArray> lines = m_splitter->feed(chunk);
    for (int i = droppedBefore; i < m_splitter->droppedLines(); ++i)
        reportBridgeFailure(QStringLiteral("invalid_result"), QStringLiteral("CORE_IPC_RESULT_DECODE_FAILED"),
                            QStringLiteral("decode_result"));
    for (QByteArray line : lines) {
        // "\r\n" ends a line like "\n"; a lone "\r" ends one too.
        if (line.endsWith('\r')) line.chop(1);
        for (const QByteArray &part : line.split('\r')) {
            handleLine(part);
            if (socket != m_socket) return; // a caller dropped the connection meanwhile
        }
    }
}

void CoreService::handleLine(QByteArray line) {
    try {
        const QByteArray text = line.trimmed();
        if (text.isEmpty()) throw DecodeError("empty line");
        // The data can be the core's whole map of proxies: a long reply
        // leaves it for its caller to read off the event loop.
        handleResult(decodeReplyLine(std::string_view(text.constData(), std::size_t(text.size())),
                                     m_options.dataTextFrom));
    } catch (const AppException &e) {
        reportBridgeFailure(QStringLiteral("invalid_result"), QStringLiteral("CORE_IPC_RESULT_DECODE_FAILED"),
                            QStringLiteral("decode_result"), e.stackTrace());
    } catch (...) {
        reportBridgeFailure(QStringLiteral("invalid_result"), QStringLiteral("CORE_IPC_RESULT_DECODE_FAILED"),
                            QStringLiteral("decode_result"), StackTrace::capture());
    }
}

void CoreService::handleResult(ActionResult result) {
    if (result.isEvent()) {
        if (!result.data.is_object())
            throw DecodeError("event: expected object, got " + std::string(jsonKindName(result.data)));
        events().sendEvent(fromJson<CoreEvent>(result.data));
        return;
    }
    if (result.id) {
        const QString id = *result.id;
        const auto it = m_calls.constFind(id);
        if (it != m_calls.constEnd() && !(*it)->answer.isCompleted()) {
            // Inside the socket's read handler: the caller resumes later.
            endCall(id, std::move(result), true);
            return;
        }
    }
    ++m_unmatchedReplies; // late (the call timed out) or never asked
}

// --- Calls ------------------------------------------------------------------

QCoro::Task<bool> CoreService::waitForConnection(std::chrono::milliseconds limit) {
    if (isConnected()) co_return true;
    if (m_closed) co_return false;
    auto waiter = std::make_shared<Completer<bool>>();
    m_connectionWaiters.push_back(waiter);
    TimerHandle timer = appClock().schedule(limit, [w = std::weak_ptr(waiter)] {
        if (auto s = w.lock()) s->complete(false);
    });
    const QPointer<CoreService> self(this); // a later resume may find the bridge gone
    const bool ok = co_await *waiter;
    if (self) std::erase(m_connectionWaiters, waiter);
    co_return ok;
}

QCoro::Task<std::optional<ActionResult>>
CoreService::invokeCore(ActionMethod method, Json data, std::optional<std::chrono::milliseconds> limit) {
    const QPointer<CoreService> self(this);
    const bool connected = co_await waitForConnection(kConnectionWait);
    if (!self) co_return std::nullopt;                  // the bridge went away meanwhile
    if (!connected && m_closed) co_return std::nullopt; // quitting: no core will answer
    if (!connected) {
        commonPrint().logError(
            QStringLiteral("Invoke pre %1 timeout").arg(enumWireText(method)),
            std::make_exception_ptr(TimeoutError(QStringLiteral("no core connection"), kConnectionWait)));
        co_return std::nullopt;
    }
    auto answer = co_await invoke(method, std::move(data), limit);
    co_return answer;
}

QCoro::Task<std::optional<ActionResult>> CoreService::invoke(ActionMethod method, Json data,
                                                             std::optional<std::chrono::milliseconds> limit) {
    const QString id = enumWireText(method) + u'#' + Utils::id();
    auto call = std::make_shared<Call>();
    call->method = method;
    call->line = Action{method, std::move(data), id}.toLine();
    call->line.push_back('\n');
    const qint64 due = appClock().elapsedMs() + limit.value_or(kCoreCallLimit).count();
    call->deadline = {due, ++m_callSeq};
    m_calls.insert(id, call);
    m_deadlines.emplace(call->deadline, id);
    armDeadlineTimer();

    if (isConnected() && m_unsent.empty())
        writeCall(id, *call);
    else
        m_unsent.push_back(id);

    auto answer = co_await call->answer;
    co_return answer;
}

bool CoreService::writeCall(const QString &id, Call &call) {
    call.sent = true;
    const char *data = call.line.data();
    qint64 size = qint64(call.line.size());
    if (m_socket && m_socket->state() == QLocalSocket::ConnectedState) {
        // With nothing queued in the socket, the line goes straight to the
        // connection: the socket's own write would arm and disarm its write
        // watch around the same system call, two wake-ups of the event loop
        // per call. What the connection cannot take now, and every failure,
        // goes through the socket as before, which queues it or tells the
        // connection's end.
        if (m_socket->bytesToWrite() == 0) {
            const ssize_t sent = ::send(int(m_socket->socketDescriptor()), data, std::size_t(size),
                                        MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent == size) return true;
            if (sent > 0) {
                data += sent;
                size -= sent;
            }
        }
        if (m_socket->write(data, size) == size) {
            // Out now, rather than on the event loop's next turn (what the
            // socket cannot take yet still goes later).
            m_socket->flush();
            return true;
        }
    }
    reportBridgeFailure(QStringLiteral("invoke_exception"), QStringLiteral("CORE_IPC_INVOKE_FAILED"),
                        enumWireText(call.method));
    endCall(id, std::nullopt);
    return false;
}

void CoreService::sendPending() {
    while (!m_unsent.empty() && isConnected()) {
        const QString id = m_unsent.front();
        m_unsent.pop_front();
        const auto it = m_calls.constFind(id);
        if (it == m_calls.constEnd() || (*it)->sent) continue;
        writeCall(id, **it);
    }
}

void CoreService::endCall(const QString &id, std::optional<ActionResult> answer, bool later) {
    const auto it = m_calls.find(id);
    if (it == m_calls.end()) return;
    const std::shared_ptr<Call> call = *it;
    m_calls.erase(it);
    m_deadlines.erase(call->deadline);
    if (later)
        call->answer.completeLater(std::move(answer));
    else
        call->answer.complete(std::move(answer));
}

void CoreService::endSentCalls(bool later) {
    QStringList sent;
    for (auto it = m_calls.cbegin(); it != m_calls.cend(); ++it)
        if ((*it)->sent) sent << it.key();
    for (const QString &id : sent)
        endCall(id, std::nullopt, later);
}

void CoreService::armDeadlineTimer() {
    if (m_deadlines.empty()) return; // a timer still armed finds nothing due and stops
    const qint64 due = m_deadlines.begin()->first.first;
    if (m_deadlineTimer.isActive() && m_armedDue <= due) return;
    m_armedDue = due;
    const qint64 wait = std::max<qint64>(0, due - appClock().elapsedMs());
    m_deadlineTimer = appClock().schedule(std::chrono::milliseconds(wait), [this] { onDeadline(); });
}

void CoreService::onDeadline() {
    m_armedDue = -1;
    const qint64 now = appClock().elapsedMs();
    while (!m_deadlines.empty() && m_deadlines.begin()->first.first <= now) {
        const QString id = m_deadlines.begin()->second;
        m_deadlines.erase(m_deadlines.begin());
        const auto it = m_calls.constFind(id);
        if (it == m_calls.constEnd()) continue;
        reportBridgeFailure(QStringLiteral("timeout"), QStringLiteral("CORE_IPC_TIMEOUT"),
                            enumWireText((*it)->method));
        endCall(id, std::nullopt);
    }
    armDeadlineTimer();
}

void CoreService::reportBridgeFailure(const QString &cause, const QString &code, const QString &operation,
                                      std::optional<StackTrace> stack) {
    commonPrint().logDiagnostic(QStringLiteral("Desktop Core IPC failed"),
                                DiagnosticInfo{.cause = cause,
                                               .component = QStringLiteral("core_bridge"),
                                               .errorCode = code,
                                               .operation = operation,
                                               .schema = kBridgeSchema,
                                               .stackTrace = std::move(stack)});
}

// --- The core process -------------------------------------------------------

QCoro::Task<> CoreService::start() {
    if (m_process) shutdown();
    const bool ready = co_await serverReady();
    if (!ready) throw StateError(m_serverError);

    auto *process = new QProcess(this);
    process->setProgram(m_options.corePath);
    process->setArguments({m_options.socketPath});
    process->setProcessChannelMode(QProcess::SeparateChannels);
    // Nothing of the core's standard output is used: it goes nowhere rather
    // than through a pipe this process would have to watch and drain. The
    // error output is drained all the time; only its first chunk is told.
    process->setStandardOutputFile(QProcess::nullDevice());
    connect(process, &QProcess::readyReadStandardError, process, [process, told = false]() mutable {
        const QByteArray chunk = process->readAllStandardError();
        if (told || chunk.isEmpty()) return;
        told = true;
        commonPrint().logDiagnostic(QStringLiteral("Core process stderr"),
                                    DiagnosticInfo{.cause = QStringLiteral("process_error_output"),
                                                   .component = kProcessComponent,
                                                   .errorCode = QStringLiteral("CORE_PROCESS_STDERR"),
                                                   .operation = QStringLiteral("stderr"),
                                                   .schema = kProcessSchema});
    });
    auto outcome = std::make_shared<StartOutcome>();
    m_startOutcome = outcome;
    connect(process, &QProcess::finished, this, [this, process](int code, QProcess::ExitStatus status) {
        onProcessFinished(process, code, int(status));
    });
    connect(process, &QProcess::errorOccurred, this, [this, process, outcome](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart || process != m_process) return;
        m_process = nullptr;
        if (!m_connection.isCompleted()) m_live = false; // nothing ran, nothing to end
        outcome->processFailedToStart = true;
        outcome->result.complete(QStringLiteral("Core process could not be started: ") +
                                 process->errorString());
        process->deleteLater();
    });
    m_process = process;
    m_live = true;
    process->start();
    m_processPid = process->processId();

    const QPointer<CoreService> self(this); // a later resume may find the bridge gone
    const QString failure = co_await outcome->result;
    if (self && m_startOutcome == outcome) m_startOutcome.reset();
    if (failure.isEmpty()) co_return;
    if (outcome->processFailedToStart) throw ProcessError(failure, int(QProcess::FailedToStart));
    throw StateError(failure);
}

void CoreService::onProcessFinished(QProcess *process, int exitCode, int exitStatus) {
    process->deleteLater();
    if (process != m_process) return;
    const bool ownConnection = m_connection.isCompleted() && connectionIsHeldProcess();
    m_process = nullptr;
    const bool crashed = exitStatus == QProcess::CrashExit;
    // A process ended by a signal reports the signal's number; it counts as
    // a non-zero exit, written the way shells write it.
    const int code = crashed ? 128 + exitCode : exitCode;
    TextMap facts{{"exit_code", QString::number(code)}};
    if (crashed) facts.set(QStringLiteral("signal"), QString::number(exitCode));
    commonPrint().logDiagnostic(QStringLiteral("Core process exited"),
                                DiagnosticInfo{.cause = code != 0 ? QStringLiteral("nonzero_exit")
                                                                  : QStringLiteral("unexpected_clean_exit"),
                                               .component = kProcessComponent,
                                               .errorCode = QStringLiteral("CORE_PROCESS_EXITED"),
                                               .operation = QStringLiteral("run"),
                                               .schema = kProcessSchema,
                                               .facts = facts,
                                               .type = ErrorLogType::crash});
    // The start in progress (if any) fails once this handler is done.
    if (m_startOutcome) m_startOutcome->result.completeLater(kExitedBeforeConnection);

    // Its connection, if still open, ends with it. A connection of another
    // peer goes on and ends on its own.
    if (m_connection.isCompleted() && !ownConnection) return;
    dropConnection(true);
    reportEnding(crashed ? CoreEnding::exitedWithSignal(exitCode, true)
                         : CoreEnding::exitedWithCode(exitCode, true));
}

QCoro::Task<QString> CoreService::preload() {
    const bool ready = co_await serverReady();
    if (!ready) throw StateError(m_serverError);
    co_await start();
    co_return QString();
}

CoreShutdownReport CoreService::shutdown() {
    CoreShutdownReport report;
    report.callsEnded = int(m_calls.size());
    report.connectionDropped = m_connection.isCompleted();
    // Everything is settled and told before any waiting caller resumes: a
    // caller may well start the core again from where it resumes.
    if (QProcess *process = std::exchange(m_process, nullptr)) {
        process->disconnect(this);
        connect(process, &QProcess::finished, process, &QObject::deleteLater);
        process->terminate();
        report.processTerminated = true;
    }
    report.endingReported = m_live;
    reportEnding(CoreEnding::shutdownByUs(false));
    m_unsent.clear();
    auto outcome = std::exchange(m_startOutcome, nullptr);
    const QStringList ids = m_calls.keys(); // calls made from here on are not ours to end
    dropConnection(false);
    for (const QString &id : ids)
        endCall(id, std::nullopt);
    if (outcome) outcome->result.complete(kExitedBeforeConnection);
    return report;
}

QCoro::Task<CoreShutdownReport> CoreService::destroy() {
    const bool ready = co_await serverReady();
    if (!ready) throw StateError(m_serverError);
    CoreShutdownReport report = shutdown();
    if (m_server) m_server->close();
    if (QFile::exists(m_options.socketPath)) QFile::remove(m_options.socketPath);
    report.socketRemoved = !(m_server && m_server->isListening()) && !QFile::exists(m_options.socketPath);
    // No core connects from here on: calls still waiting for one end now,
    // without an answer, instead of on a timer that may never fire again
    // (the event loop ends soon after quitting), which would leave their
    // callers suspended for good.
    m_closed = true;
    for (const auto &w : std::exchange(m_connectionWaiters, {}))
        w->complete(false);
    co_return report;
}

MV_DEFINE_SERVICE_SLOT(CoreService)

CoreService &coreService() {
    return serviceSlot<CoreService>().require("CoreService");
}

} // namespace mv
