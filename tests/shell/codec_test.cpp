/*
 * Pins down the binary message format of StandardCodec by encoding and decoding values, method
 * calls and reply envelopes. Round trips show which types survive unchanged and which come back as
 * another type. Hand-written hex messages fix the exact layout and the reason each malformed input
 * is refused. Both directions report failure by throwing ChannelCodecError, and the nesting limit
 * is tested from both sides: the deepest allowed value passes and one level more fails.
 */
#include "shell_tests.h"

#include "platform/standard_codec.h"

#include <QPoint>
#include <QTest>

#include <cmath>
#include <cstring>
#include <limits>

using namespace mv;

namespace {

QByteArray hex(const char *text) {
    return QByteArray::fromHex(text);
}

// Wraps the number 1 in depth lists, so nested(0) is the bare number and nested(2) is [[1]].
QVariant nested(int depth) {
    QVariant v = 1;
    for (int i = 0; i < depth; ++i)
        v = QVariantList{v};
    return v;
}

} // namespace

void CodecTest::roundTrip_data() {
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QVariant>("expected");
    // An invalid variant marks rows whose result equals the input; roundTrip() replaces it with
    // the value.
    const QVariant same;
    QTest::newRow("null") << QVariant() << same;
    QTest::newRow("nullptr") << QVariant::fromValue(nullptr) << QVariant();
    QTest::newRow("true") << QVariant(true) << same;
    QTest::newRow("false") << QVariant(false) << same;
    QTest::newRow("int32 min") << QVariant(std::numeric_limits<qint32>::min()) << same;
    QTest::newRow("int32 max") << QVariant(std::numeric_limits<qint32>::max()) << same;
    // The encoder picks the width by the number's size, not by its C++ type, so a qint64 that fits
    // into 32 bits comes back as an int.
    QTest::newRow("small int64 becomes int32") << QVariant(qint64(42)) << QVariant(42);
    QTest::newRow("int64") << QVariant(qint64(1) << 40) << same;
    QTest::newRow("int64 min") << QVariant(std::numeric_limits<qint64>::min()) << same;
    QTest::newRow("double") << QVariant(3.141592653589793) << same;
    QTest::newRow("infinity") << QVariant(std::numeric_limits<double>::infinity()) << same;
    // A null QString still makes a valid variant, so it travels as a string of length zero and not
    // as null.
    QTest::newRow("empty string") << QVariant(QString()) << QVariant(QString(""));
    QTest::newRow("chinese") << QVariant(QStringLiteral("请先登录 ✓")) << same;
    // Sizes up to 253 fit in the single length byte. 254 needs the marker fe and a uint16, and
    // 70000, being above 65535, needs ff and a uint32.
    QTest::newRow("253 bytes") << QVariant(QString(253, u'a')) << same;
    QTest::newRow("254 bytes (uint16 size)") << QVariant(QString(254, u'b')) << same;
    QTest::newRow("70000 bytes (uint32 size)") << QVariant(QString(70000, u'c')) << same;
    // The length is given explicitly because the leading zero byte would otherwise end the C
    // string.
    QTest::newRow("bytes") << QVariant(QByteArray("\x00\x01\xff", 3)) << same;
    QTest::newRow("int32 list") << QVariant::fromValue(QList<qint32>{1, -2, 3}) << same;
    QTest::newRow("int64 list") << QVariant::fromValue(QList<qint64>{qint64(1) << 50, -1}) << same;
    QTest::newRow("float64 list") << QVariant::fromValue(QList<double>{0.5, -1e300}) << same;
    QTest::newRow("float32 list") << QVariant::fromValue(QList<float>{0.25f}) << same;
    QTest::newRow("empty float64 list") << QVariant::fromValue(QList<double>{}) << same;
    QTest::newRow("list") << QVariant(QVariantList{1, QStringLiteral("x"), QVariant(), false, 2.5}) << same;
    // There is no typed list for strings, so they come back as a general list of variants.
    QTest::newRow("string list") << QVariant(QStringList{QStringLiteral("a"), QStringLiteral("b")})
                                 << QVariant(QVariantList{QStringLiteral("a"), QStringLiteral("b")});
    QTest::newRow("map") << QVariant(
                                QVariantMap{{QStringLiteral("setEnabledValue"), true},
                                            {QStringLiteral("inner"), QVariantMap{{QStringLiteral("n"), 1}}}})
                         << same;
    ChannelMap mixed;
    mixed.entries = {{1, QStringLiteral("one")}, {QStringLiteral("two"), 2}};
    QTest::newRow("map with other keys") << QVariant::fromValue(mixed) << same;
    QTest::newRow("deepest allowed") << nested(StandardCodec::kMaxDepth) << same;
}

void CodecTest::roundTrip() {
    QFETCH(QVariant, value);
    QFETCH(QVariant, expected);
    // A null result is also what the "nullptr" row really expects, so that type is left out of the
    // replacement; otherwise a nullptr variant would be demanded back.
    if (!expected.isValid() && value.isValid() && value.metaType().id() != QMetaType::Nullptr)
        expected = value;
    const QVariant decoded = StandardCodec::decodeValue(StandardCodec::encodeValue(value));
    // QVariant's comparison converts between number types, so qint64 42 equals int 42. Only the
    // separate type check notices a wrong width.
    QCOMPARE(decoded.metaType(), expected.metaType());
    QCOMPARE(decoded, expected);
    // A call carries the same value unchanged.
    const MethodCall call = StandardCodec::decodeMethodCall(StandardCodec::encodeMethodCall({"m", value}));
    QCOMPARE(call.method, QStringLiteral("m"));
    QCOMPARE(call.arguments, expected);
}

void CodecTest::alignedTypedLists() {
    // A float64 after its type byte starts at the next multiple of 8.
    double half = 0.5;
    // The type byte sits at offset 0, so seven zero bytes bring the payload to offset 8.
    QByteArray expected = hex("06 00000000000000");
    expected.append(reinterpret_cast<const char *>(&half), 8);
    QCOMPARE(StandardCodec::encodeValue(0.5), expected);
    // Inside a list, the padding counts from the start of the message.
    const QVariant list = QVariantList{QStringLiteral("abc"), QVariant::fromValue(QList<qint32>{7})};
    // The headers and "abc" take 2 + 5 + 2 = 9 bytes, so three bytes of padding reach 12. Counting
    // from the start of the inner list, at offset 7, would give two.
    const QByteArray encoded = StandardCodec::encodeValue(list);
    // 0c 02 | 07 03 'a' 'b' 'c' | 09 01 | pad to 12 | 07 00 00 00
    QCOMPARE(encoded, hex("0c02 0703616263 0901 000000 07000000"));
    QCOMPARE(StandardCodec::decodeValue(encoded), list);
}

void CodecTest::refusesMalformed_data() {
    QTest::addColumn<QByteArray>("message");
    // A part of the expected error text, so a message refused for some other reason does not pass.
    QTest::addColumn<QString>("fault");
    QTest::newRow("empty") << QByteArray() << "type needs 1 bytes";
    QTest::newRow("unknown type") << hex("05") << "unknown type byte 5";
    QTest::newRow("short string") << hex("0705 6162") << "string needs 5 bytes, 2 left";
    QTest::newRow("short uint16 size") << hex("07fe01") << "string length needs 2 bytes";
    QTest::newRow("short uint32 size") << hex("08ff0100") << "byte list length needs 4 bytes";
    QTest::newRow("short int64") << hex("04 01020304") << "int64 needs 8 bytes";
    QTest::newRow("float64 without padding") << hex("06 0000") << "alignment padding";
    // Every element takes at least one byte, so a count of ffffffff with one byte left is refused
    // up front instead of being used to reserve memory.
    QTest::newRow("huge list") << hex("0cff ffffffff 00") << "longer than the message";
    QTest::newRow("huge map") << hex("0dff ffffffff 0000") << "longer than the message";
    // 7fffffff elements of 8 bytes come to 17179869176 bytes, which does not fit into 32 bits, so
    // the size check must not wrap around.
    QTest::newRow("huge int64 list") << hex("0aff ffffff7f 0000") << "longer than the message";
    QTest::newRow("byte list past end") << hex("0804 0102") << "byte list needs 4 bytes";
    QTest::newRow("map without value") << hex("0d01 0701 61") << "type needs 1 bytes";
    QTest::newRow("trailing bytes") << hex("00 00") << "1 bytes after the end";
    // c3 opens a two-byte sequence, but 28 is not a continuation byte.
    QTest::newRow("invalid utf-8") << hex("0702 c328") << "not valid UTF-8";
    // Builds 65 one-element lists inside each other, 2 bytes apiece, with a null at the centre:
    // one level more than the limit of 64. The filler is overwritten completely.
    QByteArray deep = QByteArray().leftJustified(2 * (StandardCodec::kMaxDepth + 1), 'x');
    for (int i = 0; i <= StandardCodec::kMaxDepth; ++i) {
        deep[2 * i] = 0x0c;
        deep[2 * i + 1] = 0x01;
    }
    deep.append(char(0));
    QTest::newRow("nested too deeply") << deep << "nested deeper than 64";
    // The zero bytes would also fail as a null with trailing bytes, so the fault text shows that
    // the size limit was applied first.
    QTest::newRow("oversized") << QByteArray(StandardCodec::kMaxMessageSize + 1, '\0')
                               << "larger than the limit";
}

void CodecTest::refusesMalformed() {
    QFETCH(QByteArray, message);
    QFETCH(QString, fault);
    try {
        StandardCodec::decodeValue(message);
        QFAIL("decoded a malformed message");
    } catch (const ChannelCodecError &e) {
        QVERIFY2(QString::fromUtf8(e.what()).contains(fault), e.what());
    }
}

void CodecTest::refusesEveryTruncation() {
    // Mixes padded, variable-length and nested values so that cuts fall inside each kind. The
    // closing null is a single byte, so even losing only that one must be noticed.
    const QVariant value =
        QVariantList{QVariantMap{{QStringLiteral("k"), 1.25}}, QStringLiteral("文字"),
                     QVariant::fromValue(QList<qint64>{1, 2}), qint64(1) << 33, QVariant()};
    const QByteArray full = StandardCodec::encodeMethodCall({QStringLiteral("readQrCode"), value});
    for (qsizetype n = 0; n < full.size(); ++n) {
        // A copy of exactly n bytes, so an over-read would leave the buffer.
        const QByteArray cut(full.constData(), n);
        QVERIFY_THROWS_EXCEPTION(ChannelCodecError, StandardCodec::decodeMethodCall(cut));
    }
    // The full message decodes, so the failures above came from the missing bytes alone.
    QCOMPARE(StandardCodec::decodeMethodCall(full).arguments, value);
    QVERIFY_THROWS_EXCEPTION(ChannelCodecError, StandardCodec::decodeMethodCall(full + '\0'));
    // A method name that is not a string.
    QVERIFY_THROWS_EXCEPTION(ChannelCodecError, StandardCodec::decodeMethodCall(hex("0300000000 00")));
}

void CodecTest::envelopes() {
    auto ok = StandardCodec::decodeEnvelope(StandardCodec::encodeSuccessEnvelope(true));
    QVERIFY(ok.isSuccess());
    QCOMPARE(ok.result, QVariant(true));
    auto nullOk = StandardCodec::decodeEnvelope(StandardCodec::encodeSuccessEnvelope({}));
    // Success with a null result has to stay distinct from "not implemented", which is an entirely
    // empty reply.
    QVERIFY(nullOk.isSuccess());
    QVERIFY(!nullOk.result.isValid());
    auto err = StandardCodec::decodeEnvelope(
        StandardCodec::encodeErrorEnvelope(QStringLiteral("invalid_argument"), QStringLiteral("bad"), 3));
    QVERIFY(err.isError());
    QCOMPARE(err.errorCode, QStringLiteral("invalid_argument"));
    QCOMPARE(err.errorMessage, QVariant(QStringLiteral("bad")));
    QCOMPARE(err.errorDetails, QVariant(3));
    QVERIFY(StandardCodec::decodeEnvelope({}).isNotImplemented());
    // The refused envelopes are, in order: an unknown leading byte, an error whose code is a bool,
    // an error whose message is an integer, and a success without a value.
    QVERIFY_THROWS_EXCEPTION(ChannelCodecError, StandardCodec::decodeEnvelope(hex("02 00")));
    QVERIFY_THROWS_EXCEPTION(ChannelCodecError, StandardCodec::decodeEnvelope(hex("01 01 00 00")));
    QVERIFY_THROWS_EXCEPTION(ChannelCodecError,
                             StandardCodec::decodeEnvelope(hex("01 0701 61 0301000000 00")));
    QVERIFY_THROWS_EXCEPTION(ChannelCodecError, StandardCodec::decodeEnvelope(hex("00")));
}

void CodecTest::unencodableValue() {
    QVERIFY_THROWS_EXCEPTION(ChannelCodecError, StandardCodec::encodeValue(QPoint(1, 2)));
    // This number is above the int64 maximum; it has to be refused, since storing it as int64
    // would turn it into -1.
    QVERIFY_THROWS_EXCEPTION(ChannelCodecError,
                             StandardCodec::encodeValue(std::numeric_limits<quint64>::max()));
    QVERIFY_THROWS_EXCEPTION(ChannelCodecError,
                             StandardCodec::encodeValue(nested(StandardCodec::kMaxDepth + 1)));
    // One unsupported element fails the whole list; it is not dropped or replaced by null.
    QVERIFY_THROWS_EXCEPTION(ChannelCodecError,
                             StandardCodec::encodeValue(QVariantList{QVariant::fromValue(QPoint())}));
}
