#include "core/core_service.h"

#include "common/app_exception.h"
#include "common/app_path.h"
#include "common/common_print.h"
#include "common/constants.h"
#include "common/line_splitter.h"
#include "common/local_id.h"
#include "core/core_connection.h"
#include "core/peer_credentials.h"
#include "core/reply_line.h"
#include "core/stale_sockets.h"
#include "utils/utils.h"

#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QProcess>

#include <functional>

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

/// Hands each accepted connection on as its bare descriptor, instead of
/// wrapping it in a buffering socket object.
class DescriptorServer : public QLocalServer {
public:
    DescriptorServer(std::function<void(int)> onIncoming, QObject *parent)
        : QLocalServer(parent), m_onIncoming(std::move(onIncoming)) {}

protected:
    void incomingConnection(quintptr descriptor) override { m_onIncoming(int(descriptor)); }

private:
    std::function<void(int)> m_onIncoming;
};

/// A request line as the core reads it: the keys "method", "data" and "id"
/// in this order, ended by "\n". The method's wire name and the call id are
/// plain ASCII and need no escapes.
std::string requestLine(std::string_view method, const Json &data, std::string_view id) {
    std::string line;
    line.reserve(method.size() + id.size() + 40);
    line.append(R"({"method":")").append(method).append(R"(","data":)");
    if (data.is_null())
        line.append("null");
    else
        line.append(data.dump());
    line.append(R"(,"id":")").append(id).append("\"}\n");
    return line;
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

} // namespace

CoreService::CoreService(Options options) : m_options(std::move(options)) {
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
    for (const auto &[id, call] : calls)
        call->answer.completeLater(std::nullopt);
    for (const auto &w : std::exchange(m_connectionWaiters, {}))
        w->completeLater(false);
    if (CoreConnection *connection = m_socket) {
        connection->abort();
        connection->deleteLater();
    }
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
            auto server = std::make_unique<DescriptorServer>(
                [this](int descriptor) { onIncomingConnection(descriptor); }, this);
            if (!server->listen(path)) throw SocketError(server->errorString());
            // Owner-only, inside a folder only this user can enter.
            if (::chmod(QFile::encodeName(path).constData(), 0600) != 0)
                throw SocketError(QStringLiteral("cannot restrict the socket file"), errno);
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

void CoreService::onIncomingConnection(int descriptor) {
    const auto uid = peerUserId(descriptor);
    if (!isTrustedCorePeer(uid, ::getuid())) {
        commonPrint().logDiagnostic(
            QStringLiteral("Core IPC peer refused"),
            DiagnosticInfo{.cause = QStringLiteral("peer_user_mismatch"),
                           .component = QStringLiteral("core_bridge"),
                           .errorCode = QStringLiteral("CORE_IPC_PEER_REFUSED"),
                           .operation = QStringLiteral("accept_connection"),
                           .schema = kBridgeSchema,
                           .facts = {{"peer_uid", uid ? QString::number(*uid) : QStringLiteral("unknown")}}});
        ::close(descriptor);
        return;
    }
    attachConnection(descriptor);
}

void CoreService::attachConnection(int descriptor) {
    // The connection before this one ends here: replaced. One whose stream
    // ended already and whose process has not exited yet ends as it is.
    if (dropConnection(true)) events().sendEnding(CoreEnding::replaced());
    if (m_exitWait.isActive()) reportEnding(CoreEnding::streamEnded());
    auto *connection = new CoreConnection(descriptor);
    m_socket = connection;
    m_socketPid = peerProcessId(descriptor).value_or(0);
    m_live = true;
    m_liveConnected = true;
    m_lines = LineSplitter(std::size_t(kMaxLineBytes));
    connection->start([this, connection](std::string_view chunk) { onData(connection, chunk); },
                      [this, connection] { onConnectionEnded(connection); });
    m_connected = true;
    // Waiters resume once this handler is done, not in the middle of it.
    for (const auto &w : std::exchange(m_connectionWaiters, {}))
        w->completeLater(true);
    if (m_startOutcome) m_startOutcome->result.completeLater(QString());
    Q_EMIT connected();
    sendPending();
}

bool CoreService::dropConnection(bool resumeLater) {
    if (!m_connected) return false;
    m_connected = false;
    CoreConnection *old = std::exchange(m_socket, nullptr);
    m_socketPid = 0;
    endSentCalls(resumeLater);
    if (old) {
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

void CoreService::onConnectionEnded(CoreConnection *connection) {
    connection->deleteLater();
    if (connection != m_socket) return; // one we dropped ourselves; its end was told
    // Nothing can answer on this connection any more: calls wait for the
    // next one, and those already sent end now (their waiters resume after
    // this handler).
    const bool heldProcess = connectionIsHeldProcess();
    m_socket = nullptr;
    m_socketPid = 0;
    m_connected = false;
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

void CoreService::onData(CoreConnection *connection, std::string_view chunk) {
    if (connection != m_socket) return;
    // Callers answered by this chunk resume once all of it is read, right
    // here rather than on a later turn of the event loop: by then nothing of
    // the reading is left half done for them to run into.
    std::vector<std::pair<std::shared_ptr<Call>, ActionResult>> answered;
    auto *const outer = std::exchange(m_answered, &answered);
    const QPointer<CoreService> self(this);
    // Reading goes on while the bridge and this connection last: what a line
    // sets off (an event's listeners) may drop either.
    const auto goOn = [&] { return self && connection == m_socket; };
    m_lines.feed(
        chunk,
        [&](std::string_view line) {
            handleLines(line);
            return goOn();
        },
        [&] {
            // A line too long to read is dropped whole.
            reportBridgeFailure(QStringLiteral("invalid_result"),
                                QStringLiteral("CORE_IPC_RESULT_DECODE_FAILED"),
                                QStringLiteral("decode_result"));
            return goOn();
        });
    if (self) m_answered = outer;
    for (auto &[call, result] : answered) {
        if (self)
            call->answer.complete(std::move(result));
        else
            call->answer.completeLater(std::move(result));
    }
}

void CoreService::handleLines(std::string_view line) {
    // "\r\n" ends a line like "\n"; a lone "\r" ends one too.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    CoreConnection *const connection = m_socket;
    const QPointer<CoreService> self(this);
    while (true) {
        const std::size_t cr = line.find('\r');
        handleLine(line.substr(0, cr));
        if (cr == std::string_view::npos) return;
        if (!self || connection != m_socket) return; // a caller dropped the connection meanwhile
        line.remove_prefix(cr + 1);
    }
}

void CoreService::handleLine(std::string_view line) {
    try {
        const std::string_view text = trimmed(line);
        if (text.empty()) throw DecodeError("empty line");
        // The data can be the core's whole map of proxies: a long reply
        // leaves it for its caller to read off the event loop.
        handleResult(decodeReplyLine(text, m_options.dataTextFrom));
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
        const auto it = m_calls.find(result.id->toStdString());
        if (it != m_calls.end() && !it->second->answer.isCompleted()) {
            if (!m_answered) {
                endCall(it->first, std::move(result), true);
                return;
            }
            // Inside the read handler: the caller resumes once the chunk is read.
            std::shared_ptr<Call> call = std::move(it->second);
            m_calls.erase(it);
            m_deadlines.erase(call->deadline);
            m_answered->emplace_back(std::move(call), std::move(result));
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
    if (!isConnected()) {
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
    }
    auto answer = co_await registerCall(method, std::move(data), limit);
    co_return answer;
}

QCoro::Task<std::optional<ActionResult>> CoreService::invoke(ActionMethod method, Json data,
                                                             std::optional<std::chrono::milliseconds> limit) {
    auto answer = co_await registerCall(method, std::move(data), limit);
    co_return answer;
}

Completer<std::optional<ActionResult>>
CoreService::registerCall(ActionMethod method, const Json &data,
                          std::optional<std::chrono::milliseconds> limit) {
    const std::string_view wire = enumWireName(method);
    std::string id;
    id.reserve(wire.size() + 32);
    id.append(wire).append(1, '#').append(m_callIds.nextText());
    auto call = std::make_shared<Call>();
    call->method = method;
    call->line = requestLine(wire, data, id);
    const qint64 due = appClock().elapsedMs() + limit.value_or(kCoreCallLimit).count();
    call->deadline = {due, ++m_callSeq};
    const Completer<std::optional<ActionResult>> answer = call->answer;
    m_deadlines.emplace(call->deadline, id);
    const auto it = m_calls.emplace(std::move(id), std::move(call)).first;
    armDeadlineTimer();

    if (isConnected() && m_unsent.empty())
        writeCall(it->first, *it->second);
    else
        m_unsent.push_back(it->first);
    return answer;
}

bool CoreService::writeCall(const std::string &id, Call &call) {
    call.sent = true;
    if (m_socket && m_socket->write(call.line)) return true;
    reportBridgeFailure(QStringLiteral("invoke_exception"), QStringLiteral("CORE_IPC_INVOKE_FAILED"),
                        enumWireText(call.method));
    endCall(id, std::nullopt);
    return false;
}

void CoreService::sendPending() {
    while (!m_unsent.empty() && isConnected()) {
        const std::string id = std::move(m_unsent.front());
        m_unsent.pop_front();
        const auto it = m_calls.find(id);
        if (it == m_calls.end() || it->second->sent) continue;
        writeCall(it->first, *it->second);
    }
}

void CoreService::endCall(const std::string &id, std::optional<ActionResult> answer, bool later) {
    const auto it = m_calls.find(id);
    if (it == m_calls.end()) return;
    const std::shared_ptr<Call> call = it->second;
    m_calls.erase(it);
    m_deadlines.erase(call->deadline);
    if (later)
        call->answer.completeLater(std::move(answer));
    else
        call->answer.complete(std::move(answer));
}

void CoreService::endSentCalls(bool later) {
    std::vector<std::string> sent;
    for (const auto &[id, call] : m_calls)
        if (call->sent) sent.push_back(id);
    for (const std::string &id : sent)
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
        const std::string id = std::move(m_deadlines.begin()->second);
        m_deadlines.erase(m_deadlines.begin());
        const auto it = m_calls.find(id);
        if (it == m_calls.end()) continue;
        reportBridgeFailure(QStringLiteral("timeout"), QStringLiteral("CORE_IPC_TIMEOUT"),
                            enumWireText(it->second->method));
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
        if (!m_connected) m_live = false; // nothing ran, nothing to end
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
    const bool ownConnection = m_connected && connectionIsHeldProcess();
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
    if (m_connected && !ownConnection) return;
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
    report.connectionDropped = m_connected;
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
    std::vector<std::string> ids; // calls made from here on are not ours to end
    ids.reserve(m_calls.size());
    for (const auto &[id, call] : m_calls)
        ids.push_back(id);
    dropConnection(false);
    for (const std::string &id : ids)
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
