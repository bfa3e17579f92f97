#pragma once
// A loopback TCP port that was free a moment ago (the probe lets it go).
#include <QHostAddress>
#include <QTcpServer>

namespace mv::test {

inline quint16 freeLoopbackPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

} // namespace mv::test
