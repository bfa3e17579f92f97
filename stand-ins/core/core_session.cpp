/*
 * Serves the app's requests over a local socket: it dials the app, cuts the incoming bytes into
 * lines, parses each line into a request and runs the handler registered for its method. Handlers
 * work on a shared runtime (configuration and selections) and a data plane (listener and
 * counters), and answer through reply, while events are written separately. A fault plan is
 * consulted along the way and can delay, reorder, replace or refuse answers, or end the process.
 * Operations that need the home folder fail until initClash has succeeded. Once connected, losing
 * the connection ends the process.
 */
#include "core_session.h"

#include "config_model.h"
#include "delay_tester.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <malloc.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>

namespace mv::standin {

namespace {
// With the pause below, 50 attempts 100 ms apart give the app about five seconds to start
// listening before the core exits with code 1.
constexpr int kConnectAttempts = 50;
constexpr int kConnectRetryMs = 100;
// Limit for one request line, without its newline. A line of exactly this many bytes is still
// accepted, since the check is for larger sizes.
constexpr qsizetype kMaxLine = 16 * 1024 * 1024;
// How long a reply held back for reordering waits for a second reply of the same method before it
// goes out alone.
constexpr int kReorderHoldMs = 3000;

// Accepts ASCII letters, digits, '-', '_' and '.', which leaves no path separator, so the name
// stays inside the folder it is joined to. "geo.dat" passes and "a/b" does not. Because dots are
// allowed, "." and ".." have to be excluded by name.
bool isSafeName(const QString &name) {
    if (name.isEmpty() || name == u"." || name == u"..") return false;
    for (const QChar c : name)
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != u'-' && c != u'_' && c != u'.') return false;
    return true;
}

// The second field of statm is the resident size in pages, so 2500 pages of 4096 bytes give
// 10240000. An unreadable file or a missing field gives 0.
qint64 residentBytes() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.value(1).toLongLong() * ::sysconf(_SC_PAGESIZE);
}
} // namespace

// Only wires things up; no connection is attempted until connectToApp is called.
CoreSession::CoreSession(QString socketPath, FaultPlan faults, QObject *parent)
    : QObject(parent), m_socketPath(std::move(socketPath)), m_faults(std::move(faults)), m_plane(m_runtime) {
    // Method name on the wire to handler. A name missing here gets a failure reply from dispatch,
    // so a new operation needs an entry as well as a member function.
    m_operations = {
        {"initClash", &CoreSession::initClash},
        {"getIsInit", &CoreSession::getIsInit},
        {"setupConfig", &CoreSession::setupConfig},
        {"getProxies", &CoreSession::getProxies},
        {"changeProxy", &CoreSession::changeProxy},
        {"startListener", &CoreSession::startListener},
        {"stopListener", &CoreSession::stopListener},
        {"updateConfig", &CoreSession::updateConfig},
        {"validateConfig", &CoreSession::validateConfig},
        {"getConfig", &CoreSession::getConfig},
        {"asyncTestDelay", &CoreSession::asyncTestDelay},
        {"getTraffic", &CoreSession::getTraffic},
        {"getTotalTraffic", &CoreSession::getTotalTraffic},
        {"resetTraffic", &CoreSession::resetTraffic},
        {"getMemory", &CoreSession::getMemory},
        {"deleteFile", &CoreSession::deleteFile},
        {"updateGeoData", &CoreSession::updateGeoData},
        {"getExternalProviders", &CoreSession::getExternalProviders},
        {"getExternalProvider", &CoreSession::getExternalProvider},
        {"getIpGeoContext", &CoreSession::getIpGeoContext},
        {"startLog", &CoreSession::startLog},
        {"stopLog", &CoreSession::stopLog},
        {"closeConnections", &CoreSession::closeConnections},
        {"forceGc", &CoreSession::forceGc},
    };
    // The clocks must run before the first getTraffic, which uses the time that restart() returns.
    for (auto &sample : m_samples)
        sample.since.start();
    m_transcript.note("argv " + QFile::encodeName(m_socketPath));

    // Single shot, so each failed attempt schedules at most one further attempt.
    m_retry.setSingleShot(true);
    m_retry.setInterval(kConnectRetryMs);
    connect(&m_retry, &QTimer::timeout, this, &CoreSession::connectToApp);
    connect(&m_socket, &QLocalSocket::connected, this, &CoreSession::onConnected);
    connect(&m_socket, &QLocalSocket::readyRead, this, &CoreSession::onReadyRead);
    // After the connection is made, errors are ignored here, because the disconnected handler set
    // in onConnected takes over. The isActive check keeps several errors from one attempt from
    // restarting the wait.
    connect(&m_socket, &QLocalSocket::errorOccurred, this, [this](QLocalSocket::LocalSocketError) {
        // Before the first connection an error means the app is not listening yet.
        if (!m_connected && !m_retry.isActive()) m_retry.start();
    });
    // Connection events go out whether or not logging is on; log lines are sent only between
    // startLog and stopLog.
    connect(&m_plane, &DataPlane::connectionOpened, this,
            [this](const Json &tracker) { sendEvent("request", tracker); });
    connect(&m_plane, &DataPlane::logLine, this, [this](const QString &level, const QString &text) {
        if (m_logging) sendEvent("log", logJson(level, text));
    });
}

// Makes one attempt. Failure comes back through errorOccurred, which arms m_retry, and that calls
// this again until the attempts are used up.
void CoreSession::connectToApp() {
    if (m_attempts >= kConnectAttempts) {
        std::fprintf(stderr, "TessaraCore: cannot connect to %s\n", qPrintable(m_socketPath));
        exitNow(1);
        return;
    }
    ++m_attempts;
    // Drops whatever is left of the previous attempt, since connectToServer needs an unconnected
    // socket.
    m_socket.abort();
    m_socket.connectToServer(m_socketPath);
}

void CoreSession::onConnected() {
    m_connected = true; // no more retries: losing this connection ends the core
    // Connected only now, so that failed attempts cannot end the process through this handler.
    connect(&m_socket, &QLocalSocket::disconnected, this, [this] { exitNow(0); });
    // The fault plan's garbage goes out ahead of any reply. A newline is added only where it is
    // missing, so the garbage does not run into the line that follows it.
    for (const auto &line : m_faults.garbageLines()) {
        const QByteArray bytes = QByteArray::fromStdString(line);
        m_socket.write(bytes.endsWith('\n') ? bytes : bytes + '\n');
    }
    // Takes up bytes that may already have arrived; with none available it returns at once.
    onReadyRead();
}

// Does not return. _exit skips destructors and exit handlers and does not flush stdio, hence the
// explicit flush first.
void CoreSession::exitNow(int code) {
    // Nothing to tear down that the system does not: the listener and relays
    // close with the process.
    std::fflush(nullptr);
    ::_exit(code);
}

// Splits the stream at newlines, with m_buffer carrying an unfinished line over to the next chunk.
// If it holds "x" and "ab\ncd" arrives, "xab" is handled and "cd" stays behind for the next read.
void CoreSession::onReadyRead() {
    while (m_socket.bytesAvailable() > 0) {
        // What the socket holds, as it holds it: a bounded read would first
        // allocate the whole bound for a line of a few dozen bytes.
        const QByteArray chunk = m_socket.readAll();
        qsizetype start = 0;
        while (start < chunk.size()) {
            const qsizetype nl = chunk.indexOf('\n', start);
            const qsizetype end = nl < 0 ? chunk.size() : nl;
            // While an over-long line is being skipped its bytes are not stored, so its remaining
            // length costs no memory.
            if (!m_skipping) m_buffer.append(chunk.constData() + start, end - start);
            // Checked after each append, so the buffer can exceed the limit by at most one chunk
            // before it is cleared.
            if (m_buffer.size() > kMaxLine) {
                m_transcript.note("dropped an over-long line");
                m_buffer.clear();
                m_skipping = true;
            }
            if (nl < 0) break;
            // The exchange empties m_buffer before the handler runs, so the next line starts from
            // nothing.
            if (!m_skipping) handleLine(std::exchange(m_buffer, QByteArray()));
            // The newline that ends an over-long line also ends the skipping, and the line after
            // it is read normally.
            m_skipping = false;
            start = nl + 1;
        }
    }
}

// Records the line before judging it, so blank and malformed lines reach the transcript too. Only
// lines that parse count as requests and go on to dispatch.
void CoreSession::handleLine(const QByteArray &raw) {
    QByteArray line = raw;
    if (line.endsWith('\r')) line.chop(1);
    m_transcript.record(line);
    if (line.trimmed().isEmpty()) return;
    const ParsedLine parsed = parseRequestLine(std::string_view(line.constData(), size_t(line.size())));
    if (!parsed.request) {
        // Without an id there is nobody to answer: the line is dropped.
        if (parsed.id)
            sendLine(parsed.method.value_or(""),
                     encodeReply(parsed.method.value_or(""), *parsed.id, parsed.error, false));
        return;
    }
    // Comes before the exit checks and dispatch, so both work with the refreshed plan.
    m_faults.refresh();
    ++m_requests;
    if (m_faults.exitNow()) exitNow(m_faults.exitCode());
    // The current request is already counted and not yet dispatched: with a limit of 3, the third
    // valid request ends the process without being answered.
    if (const auto limit = m_faults.exitAfterRequests(); limit && m_requests >= *limit)
        exitNow(m_faults.exitCode());
    dispatch(*parsed.request);
}

// Answers from the fault plan if it has an override for the method, otherwise runs the handler.
// The override is looked up first, so it also works for methods that have no handler.
void CoreSession::dispatch(const Request &request) {
    if (const auto answer = m_faults.answerOverride(request.method)) {
        const auto code = answer->find("code");
        // An override counts as success unless it has a numeric code other than 0. {"code": -1,
        // "data": "x"} becomes a failure carrying "x", and a missing code means success.
        const bool success = code == answer->end() || !code->is_number() || code->get<int>() == 0;
        const auto data = answer->find("data");
        reply(request, data == answer->end() ? Json() : *data, success);
        return;
    }
    const auto op = m_operations.find(request.method);
    if (op == m_operations.end()) {
        // Tells a method the wire format knows but this core lacks from a name that is not known
        // at all.
        const std::string message = isWireMethod(request.method)
                                        ? request.method + " is not supported by this core"
                                        : "unknown method " + request.method;
        reply(request, message, false);
        return;
    }
    // Exceptions become failure replies, which lets handlers throw on bad input. A handler must
    // therefore throw before it replies, or the request would be answered twice.
    try {
        (this->*(op->second))(request);
    } catch (const BadRequest &e) {
        reply(request, std::string(e.what()), false);
    } catch (const std::exception &e) {
        reply(request, std::string("internal error: ") + e.what(), false);
    }
}

// Encodes the answer at once, so a delayed reply still shows the state at the time of the call.
// Further requests are handled during the delay and their replies may overtake this one.
// Reordering in sendLine applies after the delay.
void CoreSession::reply(const Request &request, const Json &data, bool success) {
    std::string line = encodeReply(request.method, request.id, data, success);
    const int delay = m_faults.replyDelayMs(request.method);
    if (delay > 0) {
        QTimer::singleShot(delay, this, [this, method = request.method, line = std::move(line)]() mutable {
            sendLine(method, std::move(line));
        });
        return;
    }
    sendLine(request.method, std::move(line));
}

// For methods the plan reorders, holds one reply per method until the next one arrives. Replies A
// and B leave as B, A; a third one, C, is held again.
void CoreSession::sendLine(const std::string &method, std::string line) {
    if (!m_faults.reorders(method)) return writeLine(line);
    const auto held = m_held.find(method);
    if (held != m_held.end()) {
        // Answer the later request first, then the one that was held.
        std::string earlier = std::move(held->second);
        m_held.erase(held);
        writeLine(line);
        writeLine(earlier);
        return;
    }
    m_held[method] = std::move(line);
    // Looks the method up again when the time is up, because a second reply may have released the
    // held one in the meantime.
    QTimer::singleShot(kReorderHoldMs, this, [this, method] {
        const auto it = m_held.find(method);
        if (it == m_held.end()) return;
        std::string late = std::move(it->second);
        m_held.erase(it);
        writeLine(late);
    });
}

// Adds the newline that ends each message. Lines are dropped when the socket is not connected,
// which can happen to delayed replies.
void CoreSession::writeLine(const std::string &line) {
    if (m_socket.state() != QLocalSocket::ConnectedState) return;
    QByteArray bytes = QByteArray::fromStdString(line);
    bytes.append('\n');
    // Nothing queued: straight to the connection, without a turn of the
    // event loop for the socket's write watch. The rest, and any failure,
    // goes through the socket.
    qsizetype from = 0;
    // A direct send is allowed only with an empty queue; otherwise these bytes would overtake
    // queued ones and break up a line. The flags keep the call from blocking and from raising
    // SIGPIPE.
    if (m_socket.bytesToWrite() == 0) {
        const ssize_t sent = ::send(int(m_socket.socketDescriptor()), bytes.constData(),
                                    std::size_t(bytes.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent == bytes.size()) return;
        // After a partial send only the remainder is queued: with 60 of 100 bytes sent, the last
        // 40 go through the socket. On an error, from stays 0 and the whole line is queued.
        if (sent > 0) from = qsizetype(sent);
    }
    m_socket.write(bytes.constData() + from, bytes.size() - from);
}

// Writes directly instead of through reply and sendLine, so planned delays and reordering do not
// touch events. An event can therefore reach the app before a reply that is being held.
void CoreSession::sendEvent(std::string_view type, const Json &data) {
    writeLine(encodeEvent(type, data));
}

// Throws when initClash has not succeeded yet; dispatch turns that into a failure reply.
QString CoreSession::requireHome() const {
    if (!m_initialised) throw BadRequest("core is not initialised");
    return m_home;
}

// Moves a running listener to another port and returns an empty string on success. The port is
// remembered even when nothing is listening, for the next startListener. An unchanged port leaves
// the listener alone. The old listener stops first, so if the new port cannot be opened nothing is
// listening afterwards.
QString CoreSession::rebind(quint16 port) {
    m_port = port;
    if (!m_plane.isListening() || m_plane.port() == port) return {};
    m_plane.stop();
    if (!m_plane.listen(port)) return QStringLiteral("listen 127.0.0.1:%1: address already in use").arg(port);
    return {};
}

// Sets the home folder, creating it if needed. A relative path is an error, while a folder that
// cannot be created is answered with false. m_home changes only once the folder exists, so a
// failed call keeps the earlier home.
void CoreSession::initClash(const Request &request) {
    const InitParams params = readInitParams(request.data);
    if (!QDir::isAbsolutePath(params.homeDir)) throw BadRequest("\"home-dir\" must be an absolute path");
    const QString home = QDir::cleanPath(params.homeDir);
    if (!QDir().mkpath(home)) return reply(request, false);
    m_home = home;
    m_initialised = true;
    m_transcript.setHome(m_home);
    reply(request, true);
}

void CoreSession::getIsInit(const Request &request) {
    reply(request, m_initialised);
}

// Loads config.yaml from the home folder and makes it the running configuration. A load error
// returns before install, so the previous configuration stays in use.
void CoreSession::setupConfig(const Request &request) {
    const SetupParams params = readSetupParams(request.data);
    const QString home = requireHome();
    auto loaded = loadCoreConfig(QDir(home).filePath(QStringLiteral("config.yaml")), home);
    if (auto *error = std::get_if<QString>(&loaded)) return reply(request, toStd(*error), false);
    CoreConfig config = std::get<CoreConfig>(std::move(loaded));
    // Copied out first, because config is moved into the runtime on the next line.
    const quint16 port = config.mixedPort;
    m_runtime.install(std::move(config));
    // Selections are applied after install because they refer to the groups of the new
    // configuration.
    for (const auto &[group, proxy] : params.selectedMap)
        m_runtime.select(group, proxy); // unknown pairs are skipped
    m_testUrl = params.testUrl;
    // By now the configuration is installed, so a port failure is reported while the new
    // configuration remains in use.
    if (const QString error = rebind(port); !error.isEmpty()) return reply(request, toStd(error), false);
    reply(request, "");
    // The reply is handed over first, then one "loaded" event is sent for each provider.
    for (const auto &provider : m_runtime.config().providers)
        sendEvent("loaded", toStd(provider.name));
}

void CoreSession::getProxies(const Request &request) {
    reply(request, m_runtime.proxiesReport());
}

// Switches a group's selection. Under the fault plan it can instead claim success without
// switching, or refuse the pair. select returns an error text, and an empty one means success.
void CoreSession::changeProxy(const Request &request) {
    const ChangeProxyParams params = readChangeProxyParams(request.data);
    if (m_faults.lieChangeProxy()) return reply(request, "");
    if (m_faults.refusesChangeProxy(params.groupName, params.proxyName))
        return reply(request, "switch refused by the fault plan", false);
    const QString error = m_runtime.select(params.groupName, params.proxyName);
    reply(request, toStd(error), error.isEmpty());
}

// Listens on the port last remembered by rebind, and answers whether that worked.
void CoreSession::startListener(const Request &request) {
    if (m_faults.refuseListener()) return reply(request, false);
    reply(request, m_plane.listen(m_port));
}

void CoreSession::stopListener(const Request &request) {
    m_plane.stop();
    reply(request, true);
}

// Changes only the settings present in the request. Without a loaded configuration, tun and the
// port are still taken over, because they are also kept in the session.
void CoreSession::updateConfig(const Request &request) {
    const UpdateParams params = readUpdateParams(request.data);
    if (m_runtime.hasConfig()) {
        CoreConfig &config = m_runtime.mutableConfig();
        // A mode text that is not recognised leaves the current mode as it is.
        if (params.mode) config.mode = runModeFromText(*params.mode).value_or(config.mode);
        if (params.allowLan) config.allowLan = *params.allowLan; // recorded; the listener stays on loopback
        if (params.logLevel) config.logLevel = *params.logLevel;
        if (params.ipv6) config.ipv6 = *params.ipv6;
        if (params.mixedPort) config.mixedPort = static_cast<quint16>(*params.mixedPort);
    }
    if (!params.tun.is_null()) m_tun = params.tun;
    if (params.mixedPort) {
        if (const QString error = rebind(static_cast<quint16>(*params.mixedPort)); !error.isEmpty())
            return reply(request, toStd(error), false);
    }
    reply(request, "");
}

// Uses m_home without requireHome, so a file can be checked before initClash.
void CoreSession::validateConfig(const Request &request) {
    const QString path = dataText(request.data, "validateConfig");
    const QString error = validateConfigFile(path, m_home);
    reply(request, toStd(error), error.isEmpty());
}

void CoreSession::getConfig(const Request &request) {
    const QString path = dataText(request.data, "getConfig");
    auto read = configFileAsJson(path);
    if (auto *error = std::get_if<QString>(&read)) return reply(request, toStd(*error), false);
    reply(request, std::get<Json>(read));
}

// Starts a delay test and returns; the answer is sent from the callback. The request and
// parameters are captured by value because dispatch is long finished by then.
void CoreSession::asyncTestDelay(const Request &request) {
    const DelayParams params = readDelayParams(request.data);
    Outbound outbound = m_runtime.resolve(params.proxyName);
    // Read before outbound is moved into the test.
    const QString node = outbound.chains.value(0);
    auto *test = new DelayTest(
        std::move(outbound), params.testUrl, params.testMode == u"url", static_cast<int>(params.timeoutMs),
        [this, request, params, node](qint64 value) {
            m_runtime.recordDelay(params.proxyName, value);
            // When a group was tested, the result is also recorded for the first entry of its
            // resolved chain. If "Auto" resolves to "n1", both names get the value; testing "n1"
            // directly records it once.
            if (!node.isEmpty() && node != params.proxyName) m_runtime.recordDelay(node, value);
            const Json delay = delayJson(params.proxyName, params.testUrl, value);
            // The reply carries the result as JSON text, the event carries the object itself.
            reply(request, jsonText(delay));
            sendEvent("delay", delay);
        },
        this);
    test->start();
}

// Reports rates, not totals, by comparing the counters with the sample kept from the previous
// call.
void CoreSession::getTraffic(const Request &request) {
    const bool onlyProxied = dataBool(request.data, "getTraffic");
    const TrafficCounters &counters = m_plane.counters();
    const quint64 up = onlyProxied ? counters.proxiedUp : counters.up;
    const quint64 down = onlyProxied ? counters.proxiedDown : counters.down;
    // Each view has its own sample, so polling the proxied rate does not disturb the overall one.
    Sample &sample = m_samples[onlyProxied ? 1 : 0];
    // Bytes per second since the previous sample (counters may have been reset since).
    const qint64 elapsed = std::max<qint64>(sample.since.restart(), 1000);
    // A counter below its sample gives 0; the unsigned subtraction would otherwise wrap to a huge
    // number.
    const quint64 upRate = up >= sample.up ? (up - sample.up) * 1000 / quint64(elapsed) : 0;
    const quint64 downRate = down >= sample.down ? (down - sample.down) * 1000 / quint64(elapsed) : 0;
    sample.up = up;
    sample.down = down;
    reply(request, jsonText(trafficJson(upRate, downRate)));
}

void CoreSession::getTotalTraffic(const Request &request) {
    const bool onlyProxied = dataBool(request.data, "getTotalTraffic");
    const TrafficCounters &counters = m_plane.counters();
    reply(request, onlyProxied ? jsonText(trafficJson(counters.proxiedUp, counters.proxiedDown))
                               : jsonText(trafficJson(counters.up, counters.down)));
}

void CoreSession::resetTraffic(const Request &request) {
    m_plane.resetCounters();
    // The samples go back to zero with the counters. With an old sample of 5000 and a counter at
    // 300, the next rate would read 0 despite traffic.
    for (auto &sample : m_samples) {
        sample.up = sample.down = 0;
        sample.since.restart();
    }
    reply(request, true);
}

void CoreSession::getMemory(const Request &request) {
    reply(request, std::to_string(residentBytes()));
}

// Deletes a file or a whole folder below home. Something that does not exist counts as deleted.
void CoreSession::deleteFile(const Request &request) {
    const QString path = dataText(request.data, "deleteFile");
    const QString home = requireHome();
    if (!QDir::isAbsolutePath(path)) return reply(request, "path must be absolute", false);
    // canonicalFilePath is empty for a path that does not exist, in which case home is used as
    // given.
    const QString homeReal =
        QFileInfo(home).canonicalFilePath().isEmpty() ? home : QFileInfo(home).canonicalFilePath();
    // cleanPath folds ".." parts before the path is split into parent and name.
    const QFileInfo target(QDir::cleanPath(path));
    const QFileInfo parent(target.absolutePath());
    if (!parent.exists()) return reply(request, ""); // nothing there to delete
    // The slash in the comparison below matters: with home /data/app, the folder /data/app2 shares
    // the prefix but is refused. Home itself is refused too, as its parent lies outside.
    const QString parentReal = parent.canonicalFilePath();
    // Only entries strictly below home, judged on the real folder, so that a
    // link inside home cannot lead the deletion elsewhere.
    if (parentReal != homeReal && !parentReal.startsWith(homeReal + u'/'))
        return reply(
            request,
            toStd(QStringLiteral("refusing to delete %1: it is not inside the home folder").arg(path)),
            false);
    // Only the parent is resolved, not the last part, so a link given as the path is removed
    // itself and its target is left alone.
    const QString real = parentReal + u'/' + target.fileName();
    const QFileInfo entry(real);
    bool removed = true;
    // isDir follows links, so a link to a folder must be kept out of the recursive removal. In the
    // other branch isSymLink catches dangling links, for which exists() is false.
    if (entry.isDir() && !entry.isSymLink())
        removed = QDir(real).removeRecursively();
    else if (entry.exists() || entry.isSymLink())
        removed = QFile::remove(real);
    if (!removed) return reply(request, toStd(QStringLiteral("could not delete %1").arg(path)), false);
    reply(request, "");
}

void CoreSession::updateGeoData(const Request &request) {
    const GeoParams params = readGeoParams(request.data);
    const QString home = requireHome();
    if (!isSafeName(params.geoName)) throw BadRequest("\"geo-name\" must be a plain file name");
    // No network here: the database is marked fresh.
    QFile file(QDir(home).filePath(params.geoName));
    // ReadWrite creates a missing file and keeps the contents of an existing one. The file must be
    // open for setFileTime to work.
    if (!file.open(QIODevice::ReadWrite)) return reply(request, toStd(file.errorString()), false);
    file.setFileTime(QDateTime::currentDateTime(), QFileDevice::FileModificationTime);
    reply(request, "");
}

// Builds the wire form of one provider. An empty path is sent as null.
Json CoreSession::providerJson(const ProviderInfo &provider) const {
    Json out = Json::object();
    out["name"] = toStd(provider.name);
    out["type"] = toStd(provider.type);
    out["path"] = provider.path.isEmpty() ? Json() : Json(toStd(provider.path));
    out["count"] = provider.count;
    out["subscription-info"] = nullptr;
    out["isUpdating"] = false;
    out["vehicle-type"] = toStd(provider.vehicleType);
    out["update-at"] = toStd(provider.updatedAt.toString(Qt::ISODateWithMs));
    return out;
}

// Answers the list as JSON text, which is "[]" when no configuration is loaded.
void CoreSession::getExternalProviders(const Request &request) {
    Json list = Json::array();
    if (m_runtime.hasConfig())
        for (const auto &provider : m_runtime.config().providers)
            list.push_back(providerJson(provider));
    reply(request, jsonText(list));
}

// The first provider with this exact name is answered as JSON text, and an empty string means
// there is none.
void CoreSession::getExternalProvider(const Request &request) {
    const QString name = dataText(request.data, "getExternalProvider");
    if (m_runtime.hasConfig())
        for (const auto &provider : m_runtime.config().providers)
            if (provider.name == name) return reply(request, jsonText(providerJson(provider)));
    reply(request, "");
}

// Answers from a fixed table by exact text match, without any lookup. Other addresses get an empty
// string.
void CoreSession::getIpGeoContext(const Request &request) {
    const QString ip = dataText(request.data, "getIpGeoContext");
    struct Entry {
        const char *ip, *country;
        int asn;
        const char *isp;
    };
    static const Entry table[] = {
        {"1.1.1.1", "AU", 13335, "Cloudflare, Inc."},
        {"8.8.8.8", "US", 15169, "Google LLC"},
        {"223.5.5.5", "CN", 37963, "Alibaba (US) Technology Co., Ltd."},
        {"114.114.114.114", "CN", 21859, "Nanjing XinFeng Information Technologies, Inc."},
        {"9.9.9.9", "CH", 19281, "Quad9"},
        {"203.0.113.7", "JP", 2516, "KDDI CORPORATION"},
    };
    for (const auto &entry : table) {
        if (ip != QLatin1String(entry.ip)) continue;
        Json out = Json::object();
        out["country_code"] = entry.country;
        // The number is sent as text, so 13335 becomes "13335".
        out["asn"] = std::to_string(entry.asn);
        out["isp"] = entry.isp;
        return reply(request, jsonText(out));
    }
    reply(request, "");
}

// Turns log events on, then sends the log entries of the fault plan after the reply.
void CoreSession::startLog(const Request &request) {
    m_logging = true;
    reply(request, true);
    for (const auto &log : m_faults.logs())
        sendEvent("log", log);
}

void CoreSession::stopLog(const Request &request) {
    m_logging = false;
    reply(request, true);
}

void CoreSession::closeConnections(const Request &request) {
    m_plane.closeConnections();
    reply(request, true);
}

// Asks the C library to hand free heap memory back to the system. The answer is true whether or
// not anything was released.
void CoreSession::forceGc(const Request &request) {
    ::malloc_trim(0);
    reply(request, true);
}

} // namespace mv::standin

// The meta-object code, compiled in this file's batch instead of alone.
#include "moc_core_session.cpp"
