#pragma once
// The core's one connection, read and written on its descriptor directly.
//
// A round trip to the core is a few dozen microseconds, and a buffering
// socket object in between costs a good share of them: a size query and a
// copy into its own buffer per read, a signal, another copy out. Here the
// event loop's read watch calls `recv` straight into one reused buffer and
// hands the bytes on as they lie; a write goes out with one `send`, and only
// what the connection cannot take at once is queued behind a write watch.
#include <QObject>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QSocketNotifier;

namespace mv {

class CoreConnection : public QObject {
    Q_OBJECT
public:
    /// Bytes that arrived; called inside the read watch's handler. It may end
    /// (`abort`) or drop this connection; nothing more is delivered then.
    using DataHandler = std::function<void(std::string_view)>;
    /// The peer closed the stream or the connection failed, told once.
    using EndHandler = std::function<void()>;

    /// Takes over `descriptor`, a connected stream socket (made non-blocking).
    explicit CoreConnection(int descriptor, QObject *parent = nullptr);
    ~CoreConnection() override;

    int descriptor() const { return m_fd; }
    /// Starts reading: from here on the handlers are called.
    void start(DataHandler onData, EndHandler onEnd);
    bool isOpen() const { return m_fd >= 0; }
    /// Bytes written but not yet taken by the connection.
    std::size_t bytesToWrite() const { return m_outgoing.size() - m_sentOut; }

    /// Sends `data`, or queues what the connection cannot take now. False once
    /// the connection is closed or has failed (the end is told later, from
    /// the event loop, never from inside this call).
    bool write(std::string_view data);
    /// Closes the descriptor at once; no handler is called any more.
    void abort();

private:
    void onReadable();
    void onWritable();
    /// Closes and tells the end once, on a later turn of the event loop when
    /// `later`.
    void fail(bool later);
    void close();

    int m_fd = -1;
    DataHandler m_onData;
    EndHandler m_onEnd;
    std::unique_ptr<QSocketNotifier> m_readWatch;
    std::unique_ptr<QSocketNotifier> m_writeWatch;
    std::vector<char> m_chunk;
    std::string m_outgoing;
    std::size_t m_sentOut = 0;
    /// The end was told, or the owner aborted.
    bool m_ended = false;
};

} // namespace mv
