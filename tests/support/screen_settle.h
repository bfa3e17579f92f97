#pragma once
// Waits on a window of QML that end when the screen has done what it was
// doing, instead of after a fixed time: a frame drawn (layouts polished,
// the scene synced), and every entrance, exit, page change, animation and
// image load under way finished.
#include "support/drain.h"

#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QStringList>
#include <QTest>

#include <atomic>
#include <memory>

namespace mv::test {

namespace screen_detail {

inline void collect(QObject *object, QSet<QObject *> &seen) {
    if (!object || seen.contains(object)) return;
    seen.insert(object);
    for (QObject *child : object->children())
        collect(child, seen);
    // Items shown by a view or a popup are not always its QObject children.
    if (auto *item = qobject_cast<QQuickItem *>(object))
        for (QQuickItem *child : item->childItems())
            collect(child, seen);
}

/// The object's class and name, and those of its owners up to the first named one.
inline QString describe(const QObject *object) {
    QString out;
    for (const QObject *o = object; o; o = o->parent()) {
        if (!out.isEmpty()) out += QStringLiteral(" in ");
        out += QString::fromLatin1(o->metaObject()->className());
        if (!o->objectName().isEmpty()) {
            out += QLatin1Char(' ') + o->objectName();
            break;
        }
    }
    return out;
}

/// Whether a Behavior's property has not reached the value last written to it.
inline bool behaviourUnderWay(const QObject *behaviour) {
    if (!behaviour->property("enabled").toBool()) return false;
    QVariant target = behaviour->property("targetValue");
    const auto property = behaviour->property("targetProperty").value<QQmlProperty>();
    if (!target.isValid() || !property.isValid()) return false;
    const QVariant now = property.read();
    if (target.metaType() != now.metaType() && !target.convert(now.metaType())) return false;
    if (now.metaType() == QMetaType::fromType<double>() || now.metaType() == QMetaType::fromType<float>())
        return !qFuzzyCompare(1.0 + now.toDouble(), 1.0 + target.toDouble());
    return now != target;
}

} // namespace screen_detail

/// What in `window` is still changing by itself (empty when nothing is):
/// popups coming in or going out, page stacks between pages, animations
/// that end (an endless spinner does not count), Behaviors short of their
/// value, images and loaders still loading. Transitions are read through
/// their owners (a stack's busy, a popup's opened): one cut short by the
/// next change can go on calling itself running.
inline QStringList whatMoves(QQuickWindow *window) {
    QSet<QObject *> all;
    screen_detail::collect(window, all);
    screen_detail::collect(window->contentItem(), all);
    constexpr int kLoading = 2; // Image.Loading and Loader.Loading alike
    QStringList moving;
    for (QObject *o : std::as_const(all)) {
        bool moves = false;
        if (o->inherits("QQuickPopup"))
            moves = o->property("visible").toBool() != o->property("opened").toBool();
        else if (o->inherits("QQuickStackView"))
            moves = o->property("busy").toBool();
        else if (o->inherits("QQuickAbstractAnimation"))
            moves = o->property("running").toBool() && o->property("loops").toInt() > 0;
        else if (o->inherits("QQuickBehavior"))
            moves = screen_detail::behaviourUnderWay(o);
        else if (o->inherits("QQuickImageBase") || o->inherits("QQuickLoader"))
            moves = o->property("status").toInt() == kLoading;
        if (moves) moving << screen_detail::describe(o);
    }
    moving.sort();
    return moving;
}

/// Asks `window` for a frame and waits until it is on screen: pending
/// layouts have been polished and the scene drawn as it stands now.
inline bool waitForFrame(QQuickWindow *window, int ms = 5000) {
    // Both signals may come on the render thread. A frame under way when
    // this is called may have synced before it: the one that counts is the
    // first swapped after a sync that began later (a sync holds this thread).
    struct Progress {
        std::atomic<bool> synced{false};
        std::atomic<bool> drawn{false};
    };
    auto progress = std::make_shared<Progress>();
    const QMetaObject::Connection syncing =
        QObject::connect(window, &QQuickWindow::beforeSynchronizing, [progress] { progress->synced = true; });
    const QMetaObject::Connection swapping =
        QObject::connect(window, &QQuickWindow::frameSwapped, [progress] {
            if (progress->synced) progress->drawn = true;
        });
    window->update();
    const bool drawn = QTest::qWaitFor([&] { return progress->drawn.load(); }, ms);
    QObject::disconnect(syncing);
    QObject::disconnect(swapping);
    return drawn;
}

/// Waits until nothing in `window` moves by itself and a frame showing it
/// still has been drawn; false (with what still moves in `why`) when that
/// does not come within `ms`.
inline bool waitUntilStill(QQuickWindow *window, QString *why = nullptr, int ms = 10000) {
    QDeadlineTimer deadline(ms);
    // A frame may start something (a polished layout sets off a Behavior):
    // settled is still before and after the same frame.
    for (;;) {
        drainPendingWork();
        const bool still = QTest::qWaitFor([&] { return whatMoves(window).isEmpty(); },
                                           int(std::max<qint64>(1, deadline.remainingTime())));
        if (still && waitForFrame(window, int(std::max<qint64>(1, deadline.remainingTime())))) {
            drainPendingWork();
            if (whatMoves(window).isEmpty()) return true;
        }
        if (deadline.hasExpired()) break;
    }
    if (why) {
        const QStringList moving = whatMoves(window);
        *why = moving.isEmpty() ? QStringLiteral("no frame was drawn") : moving.join(QStringLiteral(", "));
    }
    return false;
}

/// Resizes `window` and waits until its scene has the new size and has settled.
inline bool resizeWindow(QQuickWindow *window, QSize size, QString *why = nullptr) {
    window->resize(size);
    // On an X server the new size comes back with the server's answer.
    if (!QTest::qWaitFor([&] { return window->contentItem()->size() == QSizeF(size); })) {
        if (why) *why = QStringLiteral("the window kept its size");
        return false;
    }
    return waitUntilStill(window, why);
}

} // namespace mv::test
