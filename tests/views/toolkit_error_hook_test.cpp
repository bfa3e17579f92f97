#include "views_tests.h"

#include "support/diagnostic_sink.h"
#include "support/drain.h"
#include "views/root/app_start.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <memory>

using namespace mv;

void ToolkitErrorHookTest::handledPictureFailureIsNoCrash_data() {
    QTest::addColumn<QByteArray>("item");
    QTest::addColumn<int>("crashes");
    // A picture whose screen shows a fallback: a warning only.
    QTest::newRow("picture with fallback")
        << QByteArray(
               "Image { property bool showsFallbackOnError: true; source: \"file:///nonexistent/a.png\" }")
        << 0;
    // The same failure on a picture nothing stands in for: a toolkit error.
    QTest::newRow("picture without fallback")
        << QByteArray("Image { source: \"file:///nonexistent/b.png\" }") << 1;
    QTest::newRow("fallback switched off")
        << QByteArray(
               "Image { property bool showsFallbackOnError: false; source: \"file:///nonexistent/c.png\" }")
        << 1;
    // The mark on something other than a picture excuses nothing.
    QTest::newRow("marked item with a broken binding")
        << QByteArray("Item { property bool showsFallbackOnError: true; width: missingThing.width }") << 1;
}

void ToolkitErrorHookTest::handledPictureFailureIsNoCrash() {
    QFETCH(QByteArray, item);
    QFETCH(int, crashes);
    QQmlEngine engine;
    engine.setOutputWarningsToStandardError(false);
    installToolkitErrorHook(engine);
    test::DiagnosticSink sink;
    QQuickWindow window;
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nItem {\n" + item + "\n}\n",
                      QUrl(QStringLiteral("qrc:/hook_test.qml")));
    QVERIFY2(component.isReady(), qPrintable(component.errorString()));
    // On screen before it loads, as the screens' pictures are.
    std::unique_ptr<QObject> root(component.beginCreate(engine.rootContext()));
    QVERIFY(root);
    qobject_cast<QQuickItem *>(root.get())->setParentItem(window.contentItem());
    component.completeCreate();
    test::drainPendingWork(); // warnings arrive after the load
    int reported = 0;
    for (const ErrorLogEvent &e : sink.events) {
        if (e.title != kToolkitErrorMessage) continue;
        QCOMPARE(e.type, ErrorLogType::crash);
        ++reported;
    }
    QCOMPARE(reported, crashes);
}
