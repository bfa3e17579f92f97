#pragma once
// Awaiting a network reply's end in the asynchronous context of the waiter
// (common/async_context.h): the work resumed after the reply runs in the
// context it was started in, however long the reply took.
#include "common/async_context.h"

#include <QMetaObject>
#include <QNetworkReply>
#include <QPointer>

#include <coroutine>

namespace mv {

class ReplyFinished {
public:
    explicit ReplyFinished(QNetworkReply *reply) : m_reply(reply) {}
    // Copied by the coroutine machinery before it suspends; only the copy
    // that suspends holds a connection.
    ReplyFinished(const ReplyFinished &other) : m_reply(other.m_reply) {}
    ReplyFinished &operator=(const ReplyFinished &) = delete;
    ~ReplyFinished() { QObject::disconnect(m_connection); }

    bool await_ready() const noexcept { return !m_reply || m_reply->isFinished(); }
    void await_suspend(std::coroutine_handle<> h) {
        m_connection = QObject::connect(m_reply, &QNetworkReply::finished, m_reply,
                                        [this, h, context = currentAsyncContext()] {
                                            QObject::disconnect(m_connection);
                                            resumeInContext(h, context);
                                        });
    }
    void await_resume() const noexcept {}

private:
    QPointer<QNetworkReply> m_reply;
    QMetaObject::Connection m_connection;
};

} // namespace mv
