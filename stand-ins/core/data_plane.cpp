/*
 * Accepts clients on a loopback TCP port and gives each one an InboundSession, which reports its
 * bytes, log lines and opened connections back here. Live sessions are kept in a set until they
 * signal that they have finished, and only then are they deleted. Stopping closes the listener
 * first and then the sessions.
 */
#include "data_plane.h"

#include "inbound_session.h"

#include <QHostAddress>

namespace mv::standin {

DataPlane::DataPlane(const ProxyRuntime &runtime, QObject *parent) : QObject(parent), m_runtime(runtime) {
    m_server.setMaxPendingConnections(256);
    connect(&m_server, &QTcpServer::newConnection, this, &DataPlane::onNewConnection);
}

DataPlane::~DataPlane() {
    stop();
}

bool DataPlane::listen(quint16 port) {
    // Asking for the port already in use keeps the current connections. Another port drops them
    // all before binding, so a failed bind leaves nothing listening.
    if (m_server.isListening()) {
        if (m_server.serverPort() == port) return true;
        stop();
    }
    // Loopback only, whatever "allow-lan" says: this core never serves other hosts.
    return m_server.listen(QHostAddress::LocalHost, port);
}

void DataPlane::stop() {
    m_server.close();
    closeConnections();
}

void DataPlane::closeConnections() {
    // Iterates over a copy, because a session that finishes while closing removes itself from
    // m_sessions. The copy is cheap: QSet shares its data until one side changes.
    const auto sessions = m_sessions;
    for (InboundSession *session : sessions)
        session->close();
}

void DataPlane::countUp(quint64 bytes, bool proxied) {
    // The proxied counters are a subset of the totals: 100 bytes direct and 40 proxied give up =
    // 140 and proxiedUp = 40.
    m_counters.up += bytes;
    if (proxied) m_counters.proxiedUp += bytes;
}

void DataPlane::countDown(quint64 bytes, bool proxied) {
    m_counters.down += bytes;
    if (proxied) m_counters.proxiedDown += bytes;
}

void DataPlane::reportOpened(const Json &tracker, const QString &line) {
    Q_EMIT connectionOpened(tracker);
    Q_EMIT logLine(QStringLiteral("info"), line);
}

void DataPlane::reportLog(const QString &level, const QString &text) {
    Q_EMIT logLine(level, text);
}

void DataPlane::onNewConnection() {
    // One newConnection signal can stand for several waiting clients, so the queue is emptied
    // until it returns null.
    while (QTcpSocket *client = m_server.nextPendingConnection()) {
        auto *session = new InboundSession(client, *this);
        m_sessions.insert(session);
        connect(session, &InboundSession::finished, this, [this](InboundSession *done) {
            m_sessions.remove(done);
            // The session is still emitting its own signal here, so it must not be deleted at
            // once.
            done->deleteLater();
        });
    }
}

} // namespace mv::standin

// The meta-object code, compiled in this file's batch instead of alone.
#include "moc_data_plane.cpp"
