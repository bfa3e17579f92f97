/*
 * Exercises the login item and QR code channel handlers end to end: a call is encoded, sent
 * through a BinaryMessenger, answered by the installed handler and decoded again. Each test builds
 * its own messenger, so no handler carries over from one test to the next. The login item service,
 * and in two tests the QR decoder, come from the test itself, which then checks both the reply and
 * what the fake recorded. Replies may arrive later through the event loop, so callChannel keeps
 * that loop running until one is there.
 */
#include "shell_tests.h"

#include "qr_images.h"

#include "platform/auto_launch.h"
#include "platform/method_channel.h"
#include "shell/shell_channels.h"
#include "support/fake_login_items.h"

#include <QCoreApplication>
#include <QFile>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QThreadPool>

#include <atomic>

using namespace mv;

namespace {

using RecordingLoginItems = test::FakeLoginItems;

/// Calls `method` on `channel` and waits for the reply.
MethodReply callChannel(BinaryMessenger &messenger, const char *channel, const QString &method,
                        const QVariant &arguments = {}) {
    // The callback writes to this local by reference, so the function must not return before the
    // reply has come. A timeout therefore ends the whole run through qFatal instead of returning
    // early.
    std::optional<MethodReply> reply;
    // The channel object is a temporary that is gone when this statement ends, while the reply can
    // come later, so a pending reply must not depend on it.
    MethodChannel(QString::fromLatin1(channel), &messenger)
        .invokeMethod(method, arguments, [&](const MethodReply &r) { reply = r; });
    if (!QTest::qWaitFor([&] { return reply.has_value(); }, 10000))
        qFatal("no reply from %s.%s", channel, qPrintable(method));
    return *reply;
}

// A failed write aborts the run; otherwise a missing fixture could pass for a picture without a
// code, since both are answered with null.
QString writeImage(const QTemporaryDir &dir, const QString &name, const QImage &image) {
    const QString path = dir.filePath(name);
    if (!image.save(path, "PNG")) qFatal("cannot write %s", qPrintable(path));
    return path;
}

} // namespace

void ChannelTest::loginItem_data() {
    QTest::addColumn<bool>("enabledBefore");
    QTest::addColumn<QString>("method");
    QTest::addColumn<QVariant>("arguments");
    QTest::addColumn<QString>("reply"); // "null", "true", "false", "error:<code>", "not implemented"
    // The values handed to the login item, in order. An empty list means the call must not have
    // tried to change anything.
    QTest::addColumn<QList<bool>>("sets");
    using Sets = QList<bool>;
    const QString query = QStringLiteral("launchAtStartupIsEnabled");
    const QString change = QStringLiteral("launchAtStartupSetEnabled");
    const auto map = [](const QVariant &v) {
        return QVariant(QVariantMap{{QStringLiteral("setEnabledValue"), v}});
    };
    QTest::newRow("query off") << false << query << QVariant() << "false" << Sets{};
    QTest::newRow("query on, arguments ignored")
        << true << query << QVariant(QVariantList{1, 2}) << "true" << Sets{};
    QTest::newRow("enable") << false << change << map(true) << "null" << Sets{true};
    QTest::newRow("disable") << true << change << map(false) << "null" << Sets{false};
    // Arguments that are not a map with string keys are answered with null and change nothing.
    // Once there is such a map, a missing or non-bool value is an error instead, as the rows from
    // "string value" to "empty map" show.
    QTest::newRow("no arguments") << false << change << QVariant() << "null" << Sets{};
    QTest::newRow("list") << false << change << QVariant(QVariantList{true}) << "null" << Sets{};
    // A QVariantMap can only have string keys, so a map keyed by the integer 1 has to be built as
    // a ChannelMap.
    ChannelMap intKeys;
    intKeys.entries = {{1, true}};
    QTest::newRow("map with int keys") << false << change << QVariant::fromValue(intKeys) << "null" << Sets{};
    QTest::newRow("string value") << false << change << map(QStringLiteral("true"))
                                  << "error:invalid_argument" << Sets{};
    QTest::newRow("int value") << false << change << map(1) << "error:invalid_argument" << Sets{};
    QTest::newRow("null value") << false << change << map(QVariant()) << "error:invalid_argument" << Sets{};
    QTest::newRow("empty map") << false << change << QVariant(QVariantMap{}) << "error:invalid_argument"
                               << Sets{};
    // Method names must match in full and in case; a prefix or a lower-case spelling counts as
    // another method.
    QTest::newRow("other name") << false << QStringLiteral("launchAtStartup") << QVariant()
                                << "not implemented" << Sets{};
    QTest::newRow("other case") << false << QStringLiteral("launchatstartupisenabled") << QVariant()
                                << "not implemented" << Sets{};
}

void ChannelTest::loginItem() {
    QFETCH(bool, enabledBefore);
    QFETCH(QString, method);
    QFETCH(QVariant, arguments);
    QFETCH(QString, reply);
    QFETCH(QList<bool>, sets);
    BinaryMessenger messenger;
    RecordingLoginItems items;
    items.enabled = enabledBefore;
    installLoginItemHandler(messenger, [&] { return &items; });
    const MethodReply r = callChannel(messenger, kLaunchAtStartupChannel, method, arguments);
    // The reply is folded into one string so that a single column can describe each outcome. Null
    // has to be told apart before the bool check, because an invalid result has no bool type.
    QString got;
    if (r.isNotImplemented())
        got = QStringLiteral("not implemented");
    else if (r.isError())
        got = QStringLiteral("error:") + r.errorCode;
    else if (!r.result.isValid())
        got = QStringLiteral("null");
    else {
        // toBool() would also convert a number or a string, so the type is checked first to make
        // sure a real bool was sent.
        QCOMPARE(r.result.metaType().id(), QMetaType::Bool);
        got = r.result.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    }
    QCOMPARE(got, reply);
    QCOMPARE(items.sets, sets);
    if (r.isError()) QVERIFY(!r.errorMessage.toString().isEmpty());
    // The next query answers the state the last change set.
    const MethodReply after =
        callChannel(messenger, kLaunchAtStartupChannel, QStringLiteral("launchAtStartupIsEnabled"));
    // Without a recorded change the state from before must still hold. In the "disable" row the
    // item starts enabled and sets is {false}, so the query must now answer false; in "string
    // value" it stays false as it began.
    QCOMPARE(after.result, QVariant(sets.isEmpty() ? enabledBefore : sets.last()));
}

void ChannelTest::loginItemRefusedChange() {
    BinaryMessenger messenger;
    RecordingLoginItems items;
    items.refuse = true;
    installLoginItemHandler(messenger, [&] { return &items; });
    const MethodReply r =
        callChannel(messenger, kLaunchAtStartupChannel, QStringLiteral("launchAtStartupSetEnabled"),
                    QVariantMap{{QStringLiteral("setEnabledValue"), true}});
    QVERIFY(r.isError());
    QCOMPARE(r.errorCode, QStringLiteral("login_item_refused"));
    // The fake records the attempt even when it refuses it, so one entry shows that the handler
    // asked once and did not retry.
    QCOMPARE(items.sets, QList<bool>{true});

    // The real XDG entry: enabling writes it, the query sees it, disabling removes it.
    QTemporaryDir dir;
    // The program path has a space and double quotes in it, characters that need quoting in the
    // command of a desktop entry.
    XdgAutostartService xdg(QStringLiteral("/opt/Marovane \"x\"/Marovane"), dir.path());
    // Installing again on the same messenger replaces the earlier handler. If the refusing fake
    // still answered, the enable call below would fail.
    installLoginItemHandler(messenger, [&] { return &xdg; });
    QVERIFY(callChannel(messenger, kLaunchAtStartupChannel, QStringLiteral("launchAtStartupSetEnabled"),
                        QVariantMap{{QStringLiteral("setEnabledValue"), true}})
                .isSuccess());
    QVERIFY(QFile::exists(xdg.entryPath()));
    QCOMPARE(
        callChannel(messenger, kLaunchAtStartupChannel, QStringLiteral("launchAtStartupIsEnabled")).result,
        QVariant(true));
    QVERIFY(callChannel(messenger, kLaunchAtStartupChannel, QStringLiteral("launchAtStartupSetEnabled"),
                        QVariantMap{{QStringLiteral("setEnabledValue"), false}})
                .isSuccess());
    QVERIFY(!QFile::exists(xdg.entryPath()));
}

void ChannelTest::malformedCallIsRefused() {
    BinaryMessenger messenger;
    RecordingLoginItems items;
    installLoginItemHandler(messenger, [&] { return &items; });
    // In order: nothing at all; a string that claims 3 bytes but has 2; an int32 where the method
    // name belongs; and a complete call named "a" with null arguments followed by one extra byte.
    // They are sent raw because MethodChannel would only produce well-formed calls.
    const QList<QByteArray> bad = {QByteArray(), QByteArray::fromHex("0703 6c61"),
                                   QByteArray::fromHex("0300000000 00"),
                                   QByteArray::fromHex("0701 61 00 00")};
    for (const QByteArray &message : bad) {
        std::optional<QByteArray> reply;
        messenger.send(QString::fromLatin1(kLaunchAtStartupChannel), message,
                       [&](const QByteArray &r) { reply = r; });
        QTRY_VERIFY(reply.has_value());
        // An empty reply would decode as "not implemented", so the handler has to send a real
        // error envelope for this to pass.
        const MethodReply decoded = StandardCodec::decodeEnvelope(*reply);
        QVERIFY(decoded.isError());
        QCOMPARE(decoded.errorCode, QStringLiteral("malformed_call"));
    }
    QVERIFY(items.sets.isEmpty());
}

void ChannelTest::unknownChannelIsNotImplemented() {
    BinaryMessenger messenger;
    // Even with no handler installed the caller must get a reply; silence would make callChannel
    // abort after its 10 seconds.
    QVERIFY(callChannel(messenger, "no_such_channel", QStringLiteral("x")).isNotImplemented());
}

void ChannelTest::readQrCode_data() {
    QTest::addColumn<QString>("file");        // name in the fixture folder
    QTest::addColumn<QStringList>("answers"); // any of these; empty = null
    QTest::newRow("one code") << "one.png"
                              << QStringList{QStringLiteral("https://sub.example.com/a?token=1")};
    QTest::newRow("chinese text") << "cn.png" << QStringList{QStringLiteral("订阅 https://x.example/c")};
    QTest::newRow("two codes") << "two.png"
                               << QStringList{QStringLiteral("first-code"), QStringLiteral("second-code")};
    QTest::newRow("no code") << "blank.png" << QStringList{};
    // From here on each row is a successful call with a null result: finding no code and failing
    // to read the file look the same to the caller.
    QTest::newRow("other symbology only") << "code128.png" << QStringList{};
    QTest::newRow("not an image") << "notes.png" << QStringList{};
    QTest::newRow("missing file") << "missing.png" << QStringList{};
    // The name "." resolves to the temporary folder itself, a path that exists but cannot be read
    // as a file.
    QTest::newRow("folder") << "." << QStringList{};
}

void ChannelTest::readQrCode() {
    QFETCH(QString, file);
    QFETCH(QStringList, answers);
    QTemporaryDir dir;
    writeImage(dir, QStringLiteral("one.png"),
               qrCodeImage(QStringLiteral("https://sub.example.com/a?token=1")));
    writeImage(dir, QStringLiteral("cn.png"), qrCodeImage(QStringLiteral("订阅 https://x.example/c")));
    // Two 220-pixel codes fit side by side here: one covers columns 10 to 229, the other 280 to
    // 499, and white stays around both. The loop below uses the first code's size for both, so
    // they must be equally large.
    QImage two(520, 260, QImage::Format_Grayscale8);
    // A new QImage has uninitialised pixels, so the background must be filled before the codes are
    // drawn.
    two.fill(255);
    {
        const QImage a = qrCodeImage(QStringLiteral("first-code"), 220);
        const QImage b = qrCodeImage(QStringLiteral("second-code"), 220);
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) {
                two.setPixel(10 + x, 20 + y, a.pixel(x, y));
                two.setPixel(280 + x, 20 + y, b.pixel(x, y));
            }
    }
    writeImage(dir, QStringLiteral("two.png"), two);
    QImage blank(200, 200, QImage::Format_Grayscale8);
    blank.fill(255);
    writeImage(dir, QStringLiteral("blank.png"), blank);
    writeImage(dir, QStringLiteral("code128.png"), code128Image(QStringLiteral("CODE128")));
    // Plain text under a .png name, so the extension alone cannot make the file count as a
    // picture.
    QFile notes(dir.filePath(QStringLiteral("notes.png")));
    QVERIFY(notes.open(QIODevice::WriteOnly));
    notes.write("proxies:\n  - name: a\n");
    // Closing flushes the text to disk before the handler opens the file.
    notes.close();

    BinaryMessenger messenger;
    installQrCodeHandler(messenger);
    const MethodReply r =
        callChannel(messenger, kProfileImportChannel, QStringLiteral("readQrCode"), dir.filePath(file));
    QVERIFY(r.isSuccess());
    if (answers.isEmpty()) {
        // Null is required here, not an empty string: a variant holding an empty QString would
        // still be valid.
        QVERIFY2(!r.result.isValid(), qPrintable(r.result.toString()));
    } else {
        QCOMPARE(r.result.metaType().id(), QMetaType::QString);
        QVERIFY2(answers.contains(r.result.toString()), qPrintable(r.result.toString()));
    }
    // Both codes are found in the two-code picture; the answer is the first.
    if (file == u"two.png") {
        QVERIFY(readQrCodeFile(dir.filePath(file)) == r.result.toString());
    }
    QVERIFY(callChannel(messenger, kProfileImportChannel, QStringLiteral("readqrcode"), dir.filePath(file))
                .isNotImplemented());
}

void ChannelTest::readQrCodeRunsOffTheMainThread() {
    BinaryMessenger messenger;
    // It starts with no permits, so the "slow" decode blocks in its worker until the test releases
    // it. Decoding on the main thread would hang right there.
    QSemaphore release;
    // Atomic because the decoder sets it from worker threads while the test reads it on the main
    // thread.
    std::atomic<bool> onMainThread{false};
    QThread *const mainThread = QThread::currentThread();
    installQrCodeHandler(messenger, [&](const QString &path) -> std::optional<QString> {
        if (QThread::currentThread() == mainThread) onMainThread = true;
        if (path == u"slow") release.acquire();
        return path;
    });
    QStringList order;
    MethodChannel channel(QString::fromLatin1(kProfileImportChannel), &messenger);
    channel.invokeMethod(QStringLiteral("readQrCode"), QStringLiteral("slow"),
                         [&](const MethodReply &r) { order << r.result.toString(); });
    channel.invokeMethod(QStringLiteral("readQrCode"), QStringLiteral("fast"), [&](const MethodReply &r) {
        // Replies are delivered on the main thread, which is why the callbacks can append to order
        // without a lock.
        QCOMPARE(QThread::currentThread(), mainThread);
        order << r.result.toString();
    });
    // The main loop answers the second call while the first still decodes.
    QTRY_COMPARE(order, QStringList{QStringLiteral("fast")});
    release.release();
    QTRY_COMPARE(order, (QStringList{QStringLiteral("fast"), QStringLiteral("slow")}));
    QVERIFY(!onMainThread);
}

void ChannelTest::readQrCodeNonStringTouchesNoFile() {
    BinaryMessenger messenger;
    std::atomic<int> reads{0};
    installQrCodeHandler(messenger, [&](const QString &) -> std::optional<QString> {
        ++reads;
        return QStringLiteral("x");
    });
    // The list and the byte array both contain a path, and QVariant could turn the byte array into
    // a string. Only an actual string argument may reach the decoder.
    for (const QVariant &arg :
         {QVariant(12), QVariant(), QVariant(QVariantList{QStringLiteral("/tmp/a.png")}),
          QVariant(QByteArray("/tmp/a.png"))}) {
        bool answered = false;
        MethodChannel(QString::fromLatin1(kProfileImportChannel), &messenger)
            .invokeMethod(QStringLiteral("readQrCode"), arg, [&](const MethodReply &r) {
                answered = true;
                QVERIFY(r.isSuccess());
                QVERIFY(!r.result.isValid());
            });
        QVERIFY(answered); // at once, before any other event runs
    }
    // A decode started by mistake could still be queued, so the pool is drained and pending events
    // are run before the counter is read.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    QCOMPARE(reads.load(), 0);
}

// The meta-object code of the suite's header, compiled in this file's batch instead of alone.
#include "moc_shell_tests.cpp"
