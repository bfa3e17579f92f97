#pragma once
// An HTTP origin on loopback for traffic through the core's mixed port.
#include <QByteArray>
#include <QtGlobal>

#include <atomic>
#include <thread>

namespace mv::test {

/// An HTTP origin on loopback, on a thread of its own so that blocking
/// clients on the test's thread cannot stall it: every connection gets one
/// response of `size` bytes.
class BlobOrigin {
public:
    explicit BlobOrigin(int size);
    ~BlobOrigin();
    BlobOrigin(const BlobOrigin &) = delete;
    BlobOrigin &operator=(const BlobOrigin &) = delete;
    int port = 0;

private:
    void serve();
    int m_size;
    int m_fd = -1;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

/// Fetches the origin's blob through the core's mixed port (HTTP proxy
/// with an absolute URI); the number of body bytes read, or -1.
qint64 fetchThroughProxy(int proxyPort, int originPort);

} // namespace mv::test
