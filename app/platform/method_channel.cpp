/*
 * Carries encoded method calls to handlers registered by channel name and brings their replies
 * back. invokeMethod() encodes the call, the messenger finds the handler, and the handler answers
 * through a MethodResult, whose envelope is decoded for the caller's callback. A missing handler,
 * notImplemented() and a MethodResult dropped without an answer all give the same empty reply.
 * Codec errors in a received call or reply are turned into error replies.
 */
#include "platform/method_channel.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcChannel, "marovane.channel")

namespace mv {

void BinaryMessenger::setMessageHandler(const QString &channel, Handler handler) {
    if (handler)
        m_handlers.insert(channel, std::make_shared<Handler>(std::move(handler)));
    else
        m_handlers.remove(channel);
}

void BinaryMessenger::send(const QString &channel, const QByteArray &message, Reply reply) {
    // The handler is held while it runs, so replacing it meanwhile is safe.
    const std::shared_ptr<Handler> handler = m_handlers.value(channel);
    auto once = [reply = std::move(reply), done = false](const QByteArray &answer) mutable {
        if (done) return;
        done = true;
        if (reply) reply(answer);
    };
    // The empty answer is given inside send() itself, so the caller has to be ready for its reply
    // before send() returns.
    if (!handler) {
        once({});
        return;
    }
    (*handler)(message, std::move(once));
}

MethodResult::MethodResult(BinaryMessenger::Reply reply) : m_reply(std::move(reply)) {}

// A handler that lets go of its result without answering still gives the caller a reply, an empty
// one.
MethodResult::~MethodResult() {
    if (m_reply) send({});
}

void MethodResult::send(const QByteArray &reply) {
    if (!m_reply) return;
    // The callback is moved out before it runs, so a second answer, even one made from inside the
    // callback, finds nothing to call.
    auto r = std::exchange(m_reply, {});
    r(reply);
}

void MethodResult::success(const QVariant &result) {
    if (!m_reply) return;
    QByteArray encoded;
    try {
        encoded = StandardCodec::encodeSuccessEnvelope(result);
    } catch (const ChannelCodecError &e) {
        qCWarning(lcChannel) << "reply cannot be encoded:" << e.what();
        // The caller gets an error envelope in place of a value that the codec cannot carry,
        // rather than no reply.
        encoded = StandardCodec::encodeErrorEnvelope(QStringLiteral("unencodable_result"),
                                                     QString::fromUtf8(e.what()));
    }
    send(encoded);
}

void MethodResult::error(const QString &code, const QString &message, const QVariant &details) {
    if (!m_reply) return;
    QByteArray encoded;
    try {
        encoded = StandardCodec::encodeErrorEnvelope(code, message.isNull() ? QVariant() : QVariant(message),
                                                     details);
    } catch (const ChannelCodecError &) {
        // Details that cannot be encoded are left out so that the code and message still arrive. A
        // null message becomes a null value, while an empty one stays a string.
        encoded = StandardCodec::encodeErrorEnvelope(code, message.isNull() ? QVariant() : QVariant(message));
    }
    send(encoded);
}

void MethodResult::notImplemented() {
    send({});
}

void MethodChannel::setMethodCallHandler(CallHandler handler) {
    if (!m_messenger) return;
    if (!handler) {
        m_messenger->setMessageHandler(m_name, {});
        return;
    }
    // Captures the name by value and not `this`, so the registered handler does not depend on the
    // MethodChannel object. It stays registered until it is replaced or removed.
    m_messenger->setMessageHandler(m_name, [name = m_name, handler = std::move(handler)](
                                               const QByteArray &message, BinaryMessenger::Reply reply) {
        // Created before decoding, so that a malformed call can be answered too. It is shared so
        // that a handler can keep it and answer after returning.
        auto result = std::make_shared<MethodResult>(std::move(reply));
        MethodCall call;
        try {
            call = StandardCodec::decodeMethodCall(message);
        } catch (const ChannelCodecError &e) {
            qCWarning(lcChannel) << "channel" << name << "refused a call:" << e.what();
            result->error(QStringLiteral("malformed_call"), QString::fromUtf8(e.what()));
            return;
        }
        handler(call, std::move(result));
    });
}

void MethodChannel::invokeMethod(const QString &method, const QVariant &arguments, ReplyCallback callback) {
    // Encoding comes first and is not guarded, so an exception from it reaches the caller with or
    // without a messenger.
    const QByteArray message = StandardCodec::encodeMethodCall({method, arguments});
    if (!m_messenger) {
        if (callback) callback({});
        return;
    }
    m_messenger->send(m_name, message, [callback = std::move(callback)](const QByteArray &reply) {
        if (!callback) return;
        MethodReply decoded;
        try {
            decoded = StandardCodec::decodeEnvelope(reply);
        } catch (const ChannelCodecError &e) {
            // An unreadable reply reaches the callback as an error, so the caller is not left
            // waiting.
            decoded.kind = MethodReply::Kind::Error;
            decoded.errorCode = QStringLiteral("malformed_reply");
            decoded.errorMessage = QString::fromUtf8(e.what());
        }
        callback(decoded);
    });
}

MV_DEFINE_SERVICE_SLOT(BinaryMessenger)

} // namespace mv
