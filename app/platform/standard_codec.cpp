/*
 * Translates between QVariant values and the binary messages of the platform channels. A writer
 * appends one type byte and a payload per value, recursing into lists and maps, and a reader walks
 * the same layout with a bounds check before it consumes data. The public functions combine these
 * into single values, method calls and reply envelopes. Encoders check the finished size, and
 * decoders insist that the message ends exactly where its last value does. Errors leave as
 * ChannelCodecError, so no partial result is returned.
 */
#include "platform/standard_codec.h"

#include <QStringDecoder>

#include <bit>
#include <cstring>

namespace mv {

namespace {

// These numbers are the wire format, so both ends must agree on them. The value 5 has no entry,
// and the reader rejects it as an unknown type byte.
enum ValueType : quint8 {
    kNull = 0,
    kTrue = 1,
    kFalse = 2,
    kInt32 = 3,
    kInt64 = 4,
    kFloat64 = 6,
    kString = 7,
    kUint8List = 8,
    kInt32List = 9,
    kInt64List = 10,
    kFloat64List = 11,
    kList = 12,
    kMap = 13,
    kFloat32List = 14,
};

// raw() and typedList() copy numbers exactly as they lie in memory, which matches the wire order
// only on a little-endian machine.
static_assert(std::endian::native == std::endian::little, "the channel encoding is little-endian");

class CodecWriter {
public:
    QByteArray out;

    void byte(quint8 b) { out.append(char(b)); }
    template<class T> void raw(T v) { out.append(reinterpret_cast<const char *>(&v), sizeof v); }
    // Lengths below 254 take one byte; 254 and 255 are markers for a 16-bit or 32-bit length that
    // follows. So 253 is written as one byte, 300 as 254, 44, 1, and 70000 as 255 plus four bytes.
    void size(qsizetype n) {
        if (n < 254) {
            byte(quint8(n));
        } else if (n <= 0xffff) {
            byte(254);
            raw(quint16(n));
        } else if (n <= qsizetype(0xffffffffu)) {
            byte(255);
            raw(quint32(n));
        } else {
            throw ChannelCodecError(QStringLiteral("channel value too large to encode"));
        }
    }
    // Padding is counted from the start of the whole message, including an envelope byte or
    // earlier values. A lone double has its type at byte 0, seven zero bytes and its data at byte
    // 8; inside a success envelope the type is at byte 1 and six zeros follow.
    void align(int a) {
        while (out.size() % a != 0)
            byte(0);
    }
    // The padding comes after the length and is written even for an empty list, because the reader
    // skips it before it looks at the elements.
    template<class T> void typedList(quint8 type, const QList<T> &list) {
        byte(type);
        size(list.size());
        align(sizeof(T));
        out.append(reinterpret_cast<const char *>(list.constData()), list.size() * qsizetype(sizeof(T)));
    }

    // Depth is 0 for a top-level value and grows by one per container, which bounds the recursion.
    // Map keys count as nested values too.
    void value(const QVariant &v, int depth) {
        if (depth > StandardCodec::kMaxDepth)
            throw ChannelCodecError(QStringLiteral("channel value nested too deeply to encode"));
        const int type = v.metaType().id();
        if (!v.isValid() || type == QMetaType::Nullptr) {
            byte(kNull);
            return;
        }
        switch (type) {
        case QMetaType::Bool:
            byte(v.toBool() ? kTrue : kFalse);
            return;
        case QMetaType::Int:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::SChar:
        case QMetaType::UChar:
            byte(kInt32);
            raw(qint32(v.toInt()));
            return;
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::LongLong:
        case QMetaType::ULong:
        case QMetaType::ULongLong: {
            // The wire integers are signed, so a 64-bit unsigned value above the qint64 maximum is
            // refused instead of turning negative.
            if (type == QMetaType::ULongLong || type == QMetaType::ULong) {
                if (v.toULongLong() > quint64(std::numeric_limits<qint64>::max()))
                    throw ChannelCodecError(QStringLiteral("unsigned integer too large for the channel"));
            }
            const qint64 n = v.toLongLong();
            // The value, not its C++ type, picks the width: a qint64 of 5 goes out as int32 and is
            // read back as an int, while 3000000000 needs int64.
            if (n >= std::numeric_limits<qint32>::min() && n <= std::numeric_limits<qint32>::max()) {
                byte(kInt32);
                raw(qint32(n));
            } else {
                byte(kInt64);
                raw(qint64(n));
            }
            return;
        }
        // A float is widened to a double, and the reader gives back a double.
        case QMetaType::Double:
        case QMetaType::Float:
            byte(kFloat64);
            align(8);
            raw(v.toDouble());
            return;
        case QMetaType::QString:
        case QMetaType::QChar: {
            const QByteArray utf8 = v.toString().toUtf8();
            byte(kString);
            // The length counts UTF-8 bytes, not characters: "é" has length 2. A null QString is
            // sent as a string of length 0, not as a null value.
            size(utf8.size());
            out.append(utf8);
            return;
        }
        case QMetaType::QByteArray: {
            const QByteArray bytes = v.toByteArray();
            byte(kUint8List);
            size(bytes.size());
            out.append(bytes);
            return;
        }
        case QMetaType::QStringList: {
            const QStringList list = v.toStringList();
            byte(kList);
            size(list.size());
            for (const QString &s : list)
                value(s, depth + 1);
            return;
        }
        case QMetaType::QVariantList: {
            const QVariantList list = v.toList();
            byte(kList);
            size(list.size());
            for (const QVariant &item : list)
                value(item, depth + 1);
            return;
        }
        case QMetaType::QVariantMap: {
            const QVariantMap map = v.toMap();
            byte(kMap);
            size(map.size());
            for (auto it = map.cbegin(); it != map.cend(); ++it) {
                value(it.key(), depth + 1);
                value(it.value(), depth + 1);
            }
            return;
        }
        // Hash order is unspecified, so equal hashes may encode to different bytes; encoded
        // messages should not be compared to find out whether such values are equal.
        case QMetaType::QVariantHash: {
            const QVariantHash map = v.toHash();
            byte(kMap);
            size(map.size());
            for (auto it = map.cbegin(); it != map.cend(); ++it) {
                value(it.key(), depth + 1);
                value(it.value(), depth + 1);
            }
            return;
        }
        default:
            break;
        }
        // These list types have no fixed QMetaType constant to use as a case label, so they are
        // compared at run time.
        if (v.metaType() == QMetaType::fromType<QList<qint32>>())
            return typedList(kInt32List, v.value<QList<qint32>>());
        if (v.metaType() == QMetaType::fromType<QList<qint64>>())
            return typedList(kInt64List, v.value<QList<qint64>>());
        if (v.metaType() == QMetaType::fromType<QList<double>>())
            return typedList(kFloat64List, v.value<QList<double>>());
        if (v.metaType() == QMetaType::fromType<QList<float>>())
            return typedList(kFloat32List, v.value<QList<float>>());
        // ChannelMap keeps its entries in order and allows keys that are not strings, neither of
        // which a QVariantMap can do.
        if (v.metaType() == QMetaType::fromType<ChannelMap>()) {
            const auto map = v.value<ChannelMap>();
            byte(kMap);
            size(map.entries.size());
            for (const auto &[key, item] : map.entries) {
                value(key, depth + 1);
                value(item, depth + 1);
            }
            return;
        }
        throw ChannelCodecError(QStringLiteral("a value of type %1 cannot be sent on a channel")
                                    .arg(QString::fromLatin1(v.typeName())));
    }
};

// Holds a reference to the message, so the message must outlive the reader. Reads move m_pos
// forward, and the order of the calls has to follow the order in which the writer appended.
class CodecReader {
public:
    explicit CodecReader(const QByteArray &message) : m_data(message) {
        if (message.size() > StandardCodec::kMaxMessageSize)
            throw ChannelCodecError(
                QStringLiteral("channel message of %1 bytes is larger than the limit of %2")
                    .arg(message.size())
                    .arg(StandardCodec::kMaxMessageSize));
    }

    qsizetype remaining() const { return m_data.size() - m_pos; }
    bool atEnd() const { return m_pos == m_data.size(); }

    [[noreturn]] void fail(const QString &what) const {
        throw ChannelCodecError(
            QStringLiteral("malformed channel message at byte %1: %2").arg(m_pos).arg(what));
    }
    void need(qsizetype n, const char *what) const {
        // Comparing with the remaining count avoids adding n to the position, a sum that could
        // overflow for a huge length.
        if (n < 0 || n > remaining())
            fail(QStringLiteral("%1 needs %2 bytes, %3 left")
                     .arg(QString::fromLatin1(what))
                     .arg(n)
                     .arg(remaining()));
    }
    quint8 byte(const char *what) {
        need(1, what);
        return quint8(m_data[m_pos++]);
    }
    template<class T> T raw(const char *what) {
        need(sizeof(T), what);
        T v;
        // The position need not suit the alignment of T, so the bytes are copied instead of read
        // through a cast pointer.
        std::memcpy(&v, m_data.constData() + m_pos, sizeof v);
        m_pos += sizeof v;
        return v;
    }
    // The shortest form is not demanded: a small length behind a 254 or 255 marker is accepted as
    // well.
    qsizetype size(const char *what) {
        const quint8 b = byte(what);
        if (b < 254) return b;
        if (b == 254) return raw<quint16>(what);
        return qsizetype(raw<quint32>(what));
    }
    void align(int a) {
        // The outer remainder turns a full step into none: for a = 8, position 1 gives 7, and
        // position 16 gives 8 % 8 = 0. The skipped bytes are not examined.
        const qsizetype pad = (a - m_pos % a) % a;
        need(pad, "alignment padding");
        m_pos += pad;
    }
    template<class T> QVariant typedList(const char *what) {
        const qsizetype n = size(what);
        align(sizeof(T));
        // Dividing the remaining bytes avoids an overflowing multiplication, and testing before
        // the list is created keeps a false length from causing a huge allocation. With 16 bytes
        // left, at most two doubles pass.
        if (n > remaining() / qsizetype(sizeof(T)))
            fail(QStringLiteral("%1 of %2 elements is longer than the message")
                     .arg(QString::fromLatin1(what))
                     .arg(n));
        QList<T> list(n);
        // An empty list has no storage: its data() is null, which memcpy must not see.
        if (n > 0) std::memcpy(list.data(), m_data.constData() + m_pos, n * sizeof(T));
        m_pos += n * qsizetype(sizeof(T));
        return QVariant::fromValue(list);
    }
    QString string() {
        const qsizetype n = size("string length");
        need(n, "string");
        // Stateless makes a sequence cut off at the end an error instead of keeping it for a next
        // call. The conversion runs when the result becomes a QString, so hasError() has to be
        // asked after that.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
        QString s = decoder(QByteArrayView(m_data.constData() + m_pos, n));
        if (decoder.hasError()) fail(QStringLiteral("string is not valid UTF-8"));
        m_pos += n;
        return s;
    }

    // Reads one complete value, calling itself for list elements and for map keys and items. The
    // depth limit is the writer's, and it keeps a deeply nested message from exhausting the stack.
    QVariant value(int depth) {
        if (depth > StandardCodec::kMaxDepth)
            fail(QStringLiteral("values nested deeper than %1").arg(StandardCodec::kMaxDepth));
        const qsizetype start = m_pos;
        const quint8 type = byte("type");
        switch (type) {
        case kNull:
            return {};
        case kTrue:
            return true;
        case kFalse:
            return false;
        case kInt32:
            return int(raw<qint32>("int32"));
        case kInt64:
            return qint64(raw<qint64>("int64"));
        case kFloat64:
            align(8);
            return raw<double>("float64");
        case kString:
            return string();
        case kUint8List: {
            const qsizetype n = size("byte list length");
            need(n, "byte list");
            QByteArray bytes(m_data.constData() + m_pos, n);
            m_pos += n;
            return bytes;
        }
        case kInt32List:
            return typedList<qint32>("int32 list");
        case kInt64List:
            return typedList<qint64>("int64 list");
        case kFloat64List:
            return typedList<double>("float64 list");
        case kFloat32List:
            return typedList<float>("float32 list");
        case kList: {
            const qsizetype n = size("list length");
            // Every element takes at least one byte.
            if (n > remaining())
                fail(QStringLiteral("list of %1 elements is longer than the message").arg(n));
            QVariantList list;
            list.reserve(n);
            for (qsizetype i = 0; i < n; ++i)
                list.append(value(depth + 1));
            return list;
        }
        case kMap: {
            const qsizetype n = size("map length");
            // An entry needs at least two bytes, one type byte each for key and item, so 10
            // remaining bytes allow no more than 5 entries.
            if (n > remaining() / 2)
                fail(QStringLiteral("map of %1 entries is longer than the message").arg(n));
            ChannelMap map;
            bool stringKeys = true;
            for (qsizetype i = 0; i < n; ++i) {
                QVariant key = value(depth + 1);
                QVariant item = value(depth + 1);
                stringKeys = stringKeys && key.metaType().id() == QMetaType::QString;
                map.entries.append({std::move(key), std::move(item)});
            }
            // One key that is not a string keeps the whole map as a ChannelMap, with order and
            // duplicates intact. Otherwise, and for an empty map, a QVariantMap is returned:
            // sorted by key, with the last of several equal keys winning.
            if (!stringKeys) return QVariant::fromValue(map);
            QVariantMap plain;
            for (const auto &[key, item] : map.entries)
                plain.insert(key.toString(), item);
            return plain;
        }
        default:
            // Steps back so that the error names the position of the type byte itself, not the
            // byte after it.
            m_pos = start;
            fail(QStringLiteral("unknown type byte %1").arg(type));
        }
    }

    void expectEnd() const {
        if (!atEnd()) fail(QStringLiteral("%1 bytes after the end of the message").arg(remaining()));
    }

private:
    const QByteArray &m_data;
    qsizetype m_pos = 0;
};

// Applies the same limit as the CodecReader constructor, so a message that passes here is not
// refused for its size when decoded.
void checkEncodedSize(const QByteArray &out) {
    if (out.size() > StandardCodec::kMaxMessageSize)
        throw ChannelCodecError(
            QStringLiteral("channel message of %1 bytes is larger than the limit").arg(out.size()));
}

} // namespace

QByteArray StandardCodec::encodeValue(const QVariant &value) {
    CodecWriter w;
    w.value(value, 0);
    checkEncodedSize(w.out);
    return w.out;
}

// One message holds one value, and bytes left over after it are an error.
QVariant StandardCodec::decodeValue(const QByteArray &message) {
    CodecReader r(message);
    QVariant v = r.value(0);
    r.expectEnd();
    return v;
}

// Name and arguments follow each other without a count or separator. Absent arguments still take a
// null type byte, and decodeMethodCall fails when nothing follows the name.
QByteArray StandardCodec::encodeMethodCall(const MethodCall &call) {
    CodecWriter w;
    w.value(call.method, 0);
    w.value(call.arguments, 0);
    checkEncodedSize(w.out);
    return w.out;
}

MethodCall StandardCodec::decodeMethodCall(const QByteArray &message) {
    CodecReader r(message);
    const QVariant method = r.value(0);
    if (method.metaType().id() != QMetaType::QString) r.fail(QStringLiteral("method name is not a string"));
    MethodCall call{method.toString(), r.value(0)};
    r.expectEnd();
    return call;
}

QByteArray StandardCodec::encodeSuccessEnvelope(const QVariant &result) {
    CodecWriter w;
    // Even a null result takes two bytes, this kind byte and the null type, so a success can never
    // be mistaken for the empty not-implemented reply.
    w.byte(0);
    w.value(result, 0);
    checkEncodedSize(w.out);
    return w.out;
}

QByteArray StandardCodec::encodeErrorEnvelope(const QString &code, const QVariant &message,
                                              const QVariant &details) {
    CodecWriter w;
    w.byte(1);
    w.value(code, 0);
    w.value(message, 0);
    w.value(details, 0);
    checkEncodedSize(w.out);
    return w.out;
}

MethodReply StandardCodec::decodeEnvelope(const QByteArray &message) {
    MethodReply reply;
    // An empty message is the messenger's not-implemented reply, so it yields a default
    // MethodReply and not an error.
    if (message.isEmpty()) return reply;
    CodecReader r(message);
    const quint8 kind = r.byte("envelope kind");
    if (kind == 0) {
        reply.kind = MethodReply::Kind::Success;
        reply.result = r.value(0);
    } else if (kind == 1) {
        reply.kind = MethodReply::Kind::Error;
        const QVariant code = r.value(0);
        if (code.metaType().id() != QMetaType::QString) r.fail(QStringLiteral("error code is not a string"));
        reply.errorCode = code.toString();
        reply.errorMessage = r.value(0);
        // A null on the wire is read as an invalid QVariant, which is how a missing message is
        // recognised here.
        if (reply.errorMessage.isValid() && reply.errorMessage.metaType().id() != QMetaType::QString)
            r.fail(QStringLiteral("error message is neither a string nor null"));
        reply.errorDetails = r.value(0);
    } else {
        r.fail(QStringLiteral("unknown envelope kind %1").arg(kind));
    }
    r.expectEnd();
    return reply;
}

} // namespace mv
