#pragma once
// Named channels between the shell and the application library. A
// BinaryMessenger routes encoded messages to the handler installed under a
// channel's name and hands the encoded reply back; a MethodChannel encodes
// method calls and replies with StandardCodec on top of it.
#include "common/service_slot.h"
#include "platform/standard_codec.h"

#include <QHash>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

namespace mv {

/// The engine's messenger. Handlers run on the thread that sends (the main
/// thread); a reply may come later, from the main thread as well.
class BinaryMessenger : public QObject {
    Q_OBJECT
public:
    using Reply = std::function<void(const QByteArray &reply)>;
    using Handler = std::function<void(const QByteArray &message, Reply reply)>;

    using QObject::QObject;

    /// Installs (or, with an empty handler, removes) the handler of `channel`.
    void setMessageHandler(const QString &channel, Handler handler);
    bool hasHandler(const QString &channel) const { return m_handlers.contains(channel); }
    /// Delivers `message` to the channel's handler; without one, `reply` gets
    /// the empty (not-implemented) reply at once. `reply` runs at most once.
    void send(const QString &channel, const QByteArray &message, Reply reply = {});

private:
    QHash<QString, std::shared_ptr<Handler>> m_handlers;
};

/// The answer to one method call; answers at most once (later answers are
/// ignored). Dropped unanswered, it sends the not-implemented reply.
class MethodResult {
public:
    explicit MethodResult(BinaryMessenger::Reply reply);
    ~MethodResult();
    MethodResult(const MethodResult &) = delete;
    MethodResult &operator=(const MethodResult &) = delete;

    void success(const QVariant &result = {});
    void error(const QString &code, const QString &message = {}, const QVariant &details = {});
    void notImplemented();
    bool isAnswered() const { return !m_reply; }
    /// Drops the reply without answering (the caller went away).
    void abandon() { m_reply = {}; }

private:
    void send(const QByteArray &reply);
    BinaryMessenger::Reply m_reply;
};

class MethodChannel {
public:
    using CallHandler = std::function<void(const MethodCall &call, std::shared_ptr<MethodResult> result)>;
    using ReplyCallback = std::function<void(const MethodReply &reply)>;

    MethodChannel(QString name, BinaryMessenger *messenger)
        : m_name(std::move(name)), m_messenger(messenger) {}

    const QString &name() const { return m_name; }

    /// Installs the handler for the life of the messenger; the channel object
    /// itself need not be kept. A message that does not decode gets an error
    /// reply ("malformed_call") and never reaches the handler.
    void setMethodCallHandler(CallHandler handler);

    /// Sends a call; `callback` gets the decoded reply (an undecodable reply
    /// arrives as an error "malformed_reply"). Throws ChannelCodecError when
    /// the arguments cannot be encoded.
    void invokeMethod(const QString &method, const QVariant &arguments = {}, ReplyCallback callback = {});

private:
    QString m_name;
    QPointer<BinaryMessenger> m_messenger;
};

/// The messenger of the engine in force (installed by the shell's window).
MV_SERVICE_SLOT(BinaryMessenger);

} // namespace mv
