/*
 * Declares the object that ties the control socket to the proxy core. Incoming bytes are gathered
 * into lines, a line becomes a request, and the request is matched by method name to one of the
 * private operations. Those operations share the runtime, the data plane and the settings held
 * here, and answer over the same socket. The fault plan and the transcript live as long as the
 * session does.
 */
#pragma once
// The control connection to the app: reads requests, runs the operations and
// writes replies and events, one JSON object per line.
#include "data_plane.h"
#include "fault_plan.h"
#include "proxy_runtime.h"

#include <QElapsedTimer>
#include <QHash>
#include <QLocalSocket>
#include <QObject>
#include <QTimer>

#include <map>

namespace mv::standin {

class CoreSession : public QObject {
    Q_OBJECT
public:
    CoreSession(QString socketPath, FaultPlan faults, QObject *parent = nullptr);

    /// Connects to the app's socket, retrying for a few seconds.
    void connectToApp();

private:
    using Operation = void (CoreSession::*)(const Request &);

    void onConnected();
    void onReadyRead();
    void handleLine(const QByteArray &line);
    void dispatch(const Request &request);
    void reply(const Request &request, const Json &data, bool success = true);
    void sendLine(const std::string &method, std::string line);
    void writeLine(const std::string &line);
    void sendEvent(std::string_view type, const Json &data);
    void exitNow(int code);
    QString requireHome() const;
    QString rebind(quint16 port);

    // Operations, one per method.
    void initClash(const Request &);
    void getIsInit(const Request &);
    void setupConfig(const Request &);
    void getProxies(const Request &);
    void changeProxy(const Request &);
    void startListener(const Request &);
    void stopListener(const Request &);
    void updateConfig(const Request &);
    void validateConfig(const Request &);
    void getConfig(const Request &);
    void asyncTestDelay(const Request &);
    void getTraffic(const Request &);
    void getTotalTraffic(const Request &);
    void resetTraffic(const Request &);
    void getMemory(const Request &);
    void deleteFile(const Request &);
    void updateGeoData(const Request &);
    void getExternalProviders(const Request &);
    void getExternalProvider(const Request &);
    void getIpGeoContext(const Request &);
    void startLog(const Request &);
    void stopLog(const Request &);
    void closeConnections(const Request &);
    void forceGc(const Request &);

    Json providerJson(const ProviderInfo &provider) const;

    QString m_socketPath;
    FaultPlan m_faults;
    Transcript m_transcript;
    QLocalSocket m_socket;
    QTimer m_retry;
    int m_attempts = 0;
    bool m_connected = false;
    // A local socket is a byte stream, so one read can end in the middle of a line; the unfinished
    // part has to wait here for the next read.
    QByteArray m_buffer;
    bool m_skipping = false; // inside an over-long line

    // Keep this declared before m_plane. Members are destroyed in reverse order, and DataPlane
    // holds its runtime by reference while its destructor still closes sessions.
    ProxyRuntime m_runtime;
    DataPlane m_plane;
    QString m_home;
    bool m_initialised = false;
    bool m_logging = false;
    QString m_testUrl;
    quint16 m_port = 7890;
    Json m_tun;
    qint64 m_requests = 0;

    // The data plane's counters are running totals, so a rate needs an earlier reading and the
    // time passed since then.
    struct Sample {
        quint64 up = 0;
        quint64 down = 0;
        QElapsedTimer since;
    };
    Sample m_samples[2];                       // for getTraffic(false) and getTraffic(true)
    std::map<std::string, std::string> m_held; // reorder fault: one held reply per method
    // All operations share one signature, so a single map can hold them as member pointers, called
    // as (this->*operation)(request).
    std::map<std::string, Operation> m_operations;
};

} // namespace mv::standin
