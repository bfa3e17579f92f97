/*
 * Answers two method channels: the login-item switch and QR decoding for profile import. Each
 * handler checks the method name first, then the argument, and passes an accepted call to work
 * that finishes later. That work shares ownership of the MethodResult, so the answer can be given
 * after the handler has returned. Login-item calls continue as detached coroutines, while QR
 * decoding runs on the thread pool and queues its answer back to the application's thread.
 */
#include "shell/shell_channels.h"

#include "platform/auto_launch.h"
#include "platform/detached.h"
#include "platform/method_channel.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

namespace mv {

namespace {

// The parameters are taken by value so that the coroutine keeps its own hold on the result across
// the wait. The service is a plain pointer and must outlive the call.
QCoro::Task<> answerLoginItemState(LoginItemService *service, std::shared_ptr<MethodResult> result) {
    const bool enabled = co_await service->isEnabled();
    result->success(enabled);
}

QCoro::Task<> changeLoginItem(LoginItemService *service, bool enabled, std::shared_ptr<MethodResult> result) {
    const bool taken = co_await service->setEnabled(enabled);
    if (taken)
        result->success();
    else
        result->error(QStringLiteral("login_item_refused"),
                      enabled ? QStringLiteral("the system refused to add the login item")
                              : QStringLiteral("the system refused to remove the login item"));
}

} // namespace

void installLoginItemHandler(BinaryMessenger &messenger, std::function<LoginItemService *()> service) {
    MethodChannel channel(QString::fromLatin1(kLaunchAtStartupChannel), &messenger);
    channel.setMethodCallHandler([service = std::move(service)](const MethodCall &call,
                                                                std::shared_ptr<MethodResult> result) {
        const bool query = call.method == QStringLiteral("launchAtStartupIsEnabled");
        const bool change = call.method == QStringLiteral("launchAtStartupSetEnabled");
        if (!query && !change) {
            result->notImplemented();
            return;
        }
        // An empty `service` function and one that returns null are treated alike.
        LoginItemService *items = service ? service() : nullptr;
        if (!items) {
            result->error(QStringLiteral("unavailable"), QStringLiteral("no login-item service"));
            return;
        }
        if (query) {
            detach(answerLoginItemState(items, result), QStringLiteral("Login item query failed"));
            return;
        }
        if (call.arguments.metaType().id() != QMetaType::QVariantMap) {
            result->success();
            return;
        }
        const QVariantMap args = call.arguments.toMap();
        const auto value = args.constFind(QStringLiteral("setEnabledValue"));
        // The end test comes first because a missing entry has no value to read. The type must be
        // exactly Bool, since toBool() would convert other values: the text "no" would read as
        // true.
        if (value == args.constEnd() || value->metaType().id() != QMetaType::Bool) {
            result->error(QStringLiteral("invalid_argument"),
                          QStringLiteral("\"setEnabledValue\" must be a Bool"));
            return;
        }
        detach(changeLoginItem(items, value->toBool(), result), QStringLiteral("Login item change failed"));
    });
}

void installQrCodeHandler(BinaryMessenger &messenger, QrCodeReader reader) {
    MethodChannel channel(QString::fromLatin1(kProfileImportChannel), &messenger);
    channel.setMethodCallHandler([reader = std::move(reader), guard = QPointer<BinaryMessenger>(&messenger)](
                                     const MethodCall &call, std::shared_ptr<MethodResult> result) {
        if (call.method != QStringLiteral("readQrCode")) {
            result->notImplemented();
            return;
        }
        if (call.arguments.metaType().id() != QMetaType::QString) {
            result->success();
            return;
        }
        QThreadPool::globalInstance()->start(
            [reader, guard, path = call.arguments.toString(), result = std::move(result)]() mutable {
                std::optional<QString> text;
                // An exception leaving a pool thread would end the process, so a reader that
                // throws, or an empty one, becomes a null answer.
                try {
                    text = reader(path);
                } catch (...) {
                    text.reset();
                }
                // The answer goes back to the main thread; it is dropped when the
                // engine went away meanwhile.
                QCoreApplication *app = QCoreApplication::instance();
                if (!app) {
                    result->abandon();
                    return;
                }
                QMetaObject::invokeMethod(
                    app,
                    [guard, text = std::move(text), result = std::move(result)] {
                        // Tested here rather than on the pool thread, because the messenger can be
                        // destroyed while this call is still queued.
                        if (!guard) {
                            result->abandon();
                            return;
                        }
                        // A code with empty text answers an empty String, which stays distinct
                        // from null.
                        result->success(text ? QVariant(*text) : QVariant());
                    },
                    Qt::QueuedConnection);
            });
    });
}

} // namespace mv
