#pragma once
// Measures one proxy's delay without blocking anything else: in tcp mode the
// time to open a TCP connection to the node's server, in url mode the time
// until the response head of a GET of the test URL through the node.
#include "proxy_runtime.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>

class QTcpSocket;

namespace mv::standin {

class Dialer;

class DelayTest : public QObject {
    Q_OBJECT
public:
    /// `done` gets the delay in milliseconds, or -1; the test deletes itself after.
    DelayTest(Outbound outbound, QString testUrl, bool urlMode, int timeoutMs,
              std::function<void(qint64)> done, QObject *parent);
    void start();

private:
    void finish(qint64 value);
    void onDialed();

    Outbound m_outbound;
    QString m_url;
    bool m_urlMode;
    std::function<void(qint64)> m_done;
    QTimer m_deadline;
    QElapsedTimer m_clock;
    Dialer *m_dialer = nullptr;
    QPointer<QTcpSocket> m_socket;
    QByteArray m_head;
    bool m_finished = false;
};

} // namespace mv::standin
