/*
 * Carries a byte stream over a socket descriptor it owns, driven by the Qt event loop. After
 * `start`, incoming chunks go to the data handler; `write` sends directly and queues what the
 * socket does not take for `onWritable`. A closed or failed stream ends in `fail`, which closes
 * the descriptor and reports the end once, while `abort` closes it silently.
 */
#include "core/core_connection.h"

#include <QPointer>
#include <QSocketNotifier>

#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace mv {

namespace {
/// One read takes at most this much; a longer reply arrives in several.
constexpr std::size_t kChunkBytes = 256 * 1024;
} // namespace

CoreConnection::CoreConnection(int descriptor, QObject *parent)
    : QObject(parent), m_fd(descriptor), m_chunk(kChunkBytes) {
    const int flags = ::fcntl(m_fd, F_GETFL);
    if (flags >= 0) ::fcntl(m_fd, F_SETFL, flags | O_NONBLOCK);
    m_readWatch = std::make_unique<QSocketNotifier>(qintptr(m_fd), QSocketNotifier::Read);
    // Stays off until `start`, so no data arrives before the handlers are set.
    m_readWatch->setEnabled(false);
    connect(m_readWatch.get(), &QSocketNotifier::activated, this, &CoreConnection::onReadable);
    m_writeWatch = std::make_unique<QSocketNotifier>(qintptr(m_fd), QSocketNotifier::Write);
    m_writeWatch->setEnabled(false);
    connect(m_writeWatch.get(), &QSocketNotifier::activated, this, &CoreConnection::onWritable);
}

void CoreConnection::start(DataHandler onData, EndHandler onEnd) {
    m_onData = std::move(onData);
    m_onEnd = std::move(onEnd);
    if (m_readWatch) m_readWatch->setEnabled(true);
}

CoreConnection::~CoreConnection() {
    abort();
}

void CoreConnection::abort() {
    // Set first, so an end notice already queued by `fail` finds it and stays silent.
    m_ended = true;
    close();
}

void CoreConnection::close() {
    // The watches stop before the descriptor they watch closes; they are
    // deleted with this object, never inside their own handlers.
    if (m_readWatch) m_readWatch->setEnabled(false);
    if (m_writeWatch) m_writeWatch->setEnabled(false);
    if (m_fd >= 0) ::close(std::exchange(m_fd, -1));
    m_outgoing.clear();
    m_sentOut = 0;
}

// True means sent or queued, not received by the peer.
bool CoreConnection::write(std::string_view data) {
    if (m_fd < 0) return false;
    // Sends directly only when nothing is queued, otherwise new bytes would overtake older ones.
    // If 60 of 100 bytes are taken, the other 40 are queued.
    if (bytesToWrite() == 0) {
        while (true) {
            // `MSG_NOSIGNAL` turns a vanished peer into an error code instead of a SIGPIPE that
            // would end the process.
            const ssize_t sent = ::send(m_fd, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent >= 0) {
                data.remove_prefix(std::size_t(sent));
                break;
            }
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) break;
            // Reported later, so the end handler does not run inside the caller's `write`.
            fail(true);
            return false;
        }
        if (data.empty()) return true;
        m_outgoing.clear();
        m_sentOut = 0;
    }
    m_outgoing.append(data);
    m_writeWatch->setEnabled(true);
    return true;
}

void CoreConnection::onWritable() {
    while (bytesToWrite() > 0) {
        const ssize_t sent =
            ::send(m_fd, m_outgoing.data() + m_sentOut, bytesToWrite(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent >= 0) {
            m_sentOut += std::size_t(sent);
            continue;
        }
        if (errno == EINTR) continue;
        // The watch stays enabled and calls again when there is room.
        if (errno == EAGAIN || errno == EWOULDBLOCK) return;
        fail(false);
        return;
    }
    m_outgoing.clear();
    m_sentOut = 0;
    // Left on, it would keep firing for as long as the socket can take data.
    m_writeWatch->setEnabled(false);
}

void CoreConnection::onReadable() {
    const QPointer<CoreConnection> self(this);
    while (m_fd >= 0) {
        const ssize_t n = ::recv(m_fd, m_chunk.data(), m_chunk.size(), MSG_DONTWAIT);
        if (n > 0) {
            m_onData(std::string_view(m_chunk.data(), std::size_t(n)));
            // The data handler may have deleted this object; if it merely aborted, the loop
            // condition sees the closed descriptor.
            if (!self) return;
            // A full buffer may have left more behind; anything shorter was
            // all there was, and the watch tells when more comes.
            if (std::size_t(n) < m_chunk.size()) return;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        fail(false); // the peer closed the stream, or it failed
        return;
    }
}

void CoreConnection::fail(bool later) {
    if (m_ended) return;
    close();
    if (!later) {
        m_ended = true;
        // The handler may delete this object, so nothing touches members after it.
        if (m_onEnd) m_onEnd();
        return;
    }
    // Using `this` as context drops the queued call if the object is destroyed first.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (std::exchange(m_ended, true)) return; // aborted meanwhile
            if (m_onEnd) m_onEnd();
        },
        Qt::QueuedConnection);
}

} // namespace mv
