#pragma once
// The mixed port: HTTP proxy (CONNECT and absolute-URI requests) and SOCKS5
// (no authentication, CONNECT) on one listener bound to 127.0.0.1, routing
// each connection by the runtime's mode and rules and relaying its bytes.
#include "proxy_runtime.h"

#include <QObject>
#include <QSet>
#include <QTcpServer>

namespace mv::standin {

class InboundSession;

/// Byte counts of everything relayed, and of what went through a proxy.
struct TrafficCounters {
    quint64 up = 0;
    quint64 down = 0;
    quint64 proxiedUp = 0;
    quint64 proxiedDown = 0;
};

class DataPlane : public QObject {
    Q_OBJECT
public:
    explicit DataPlane(const ProxyRuntime &runtime, QObject *parent = nullptr);
    ~DataPlane() override;

    /// Opens the mixed port on 127.0.0.1; false when the port cannot be bound.
    bool listen(quint16 port);
    /// Closes the listener and every connection.
    void stop();
    bool isListening() const { return m_server.isListening(); }
    quint16 port() const { return m_server.serverPort(); }

    /// Closes every relayed connection; the listener stays open.
    void closeConnections();
    int connectionCount() const { return static_cast<int>(m_sessions.size()); }

    const TrafficCounters &counters() const { return m_counters; }
    void resetCounters() { m_counters = {}; }

    // Used by the sessions.
    const ProxyRuntime &runtime() const { return m_runtime; }
    void countUp(quint64 bytes, bool proxied);
    void countDown(quint64 bytes, bool proxied);
    void reportOpened(const Json &tracker, const QString &logLine);
    void reportLog(const QString &level, const QString &text);

Q_SIGNALS:
    /// A connection was established: its tracker record.
    void connectionOpened(const mv::standin::Json &tracker);
    /// A line for the core's log (level info, warning or error).
    void logLine(const QString &level, const QString &text);

private:
    void onNewConnection();

    const ProxyRuntime &m_runtime;
    QTcpServer m_server;
    QSet<InboundSession *> m_sessions;
    TrafficCounters m_counters;
};

} // namespace mv::standin
