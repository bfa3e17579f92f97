#pragma once
// The binary encoding of channel messages between the shell and the
// application library. Every message is encoded on one side and decoded on the
// other, even in-process, so the value types arriving are exactly those sent.
//
// A value is one type byte followed by its payload, little-endian:
//   0 null, 1 true, 2 false, 3 int32, 4 int64, 6 float64, 7 UTF-8 string,
//   8 uint8 list, 9 int32 list, 10 int64 list, 11 float64 list, 12 list,
//   13 map, 14 float32 list.
// Sizes (byte counts, element counts) are written as one byte below 254; 254
// is followed by a uint16 and 255 by a uint32. The elements of typed lists and
// a float64 start at an offset (from the start of the message) that is a
// multiple of their size; the padding bytes before them are zero.
//
// A method call is the method name (a string value) then the arguments (one
// value). A reply ("envelope") is 0 then the result, or 1 then the error code
// (string), message (string or null) and details (any value). An empty reply
// means that nobody answers the method.
//
// Decoding never reads past the end of its input: a truncated message, a size
// larger than what is left, bytes after the end of the message, an unknown
// type byte, invalid UTF-8, nesting deeper than kMaxDepth and messages larger
// than kMaxMessageSize are refused with a ChannelCodecError naming the fault
// and its offset.
#include "common/app_exception.h"

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariant>

#include <utility>

namespace mv {

class ChannelCodecError : public InvalidArgumentError {
public:
    using InvalidArgumentError::InvalidArgumentError;
    MV_EXCEPTION_NAME(ChannelCodecError)
};

/// A map whose keys are not all strings, in the order it was written. Maps
/// whose keys are all strings decode to QVariantMap.
struct ChannelMap {
    QList<std::pair<QVariant, QVariant>> entries;
    bool operator==(const ChannelMap &) const = default;
};

/// One call: the method's name and its arguments (null when none).
struct MethodCall {
    QString method;
    QVariant arguments;
};

/// A decoded reply.
struct MethodReply {
    enum class Kind { Success, Error, NotImplemented };
    Kind kind = Kind::NotImplemented;
    QVariant result;
    QString errorCode;
    QVariant errorMessage;
    QVariant errorDetails;
    bool isSuccess() const { return kind == Kind::Success; }
    bool isError() const { return kind == Kind::Error; }
    bool isNotImplemented() const { return kind == Kind::NotImplemented; }
};

class StandardCodec {
public:
    static constexpr qsizetype kMaxMessageSize = 64 * 1024 * 1024;
    static constexpr int kMaxDepth = 64;

    /// Values: invalid QVariant or nullptr (null), bool, int (int32), qint64
    /// and other integers (int32 when they fit, else int64), double, float,
    /// QString, QByteArray (uint8 list), QList<qint32>, QList<qint64>,
    /// QList<double>, QList<float>, QVariantList, QStringList, QVariantMap,
    /// QVariantHash, ChannelMap. Anything else throws ChannelCodecError.
    static QByteArray encodeValue(const QVariant &value);
    static QVariant decodeValue(const QByteArray &message);

    static QByteArray encodeMethodCall(const MethodCall &call);
    static MethodCall decodeMethodCall(const QByteArray &message);

    static QByteArray encodeSuccessEnvelope(const QVariant &result);
    static QByteArray encodeErrorEnvelope(const QString &code, const QVariant &message = {},
                                          const QVariant &details = {});
    /// An empty message is the not-implemented reply.
    static MethodReply decodeEnvelope(const QByteArray &message);
};

} // namespace mv

Q_DECLARE_METATYPE(mv::ChannelMap)
