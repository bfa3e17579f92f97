#pragma once
// A window from QML text that imports the app module (the controls' Basic
// style included), its body given by the test.
#include "support/scene_window.h"

namespace mv::test {

class QmlScene : public SceneWindow {
public:
    /// `properties`: the window's required properties (declared in `body`).
    explicit QmlScene(const QByteArray &body, QSize size = {800, 600}, const QVariantMap &properties = {}) {
        const QByteArray qml = "import QtQuick\nimport QtQuick.Controls.Basic\nimport QtQuick.Window\n"
                               "import Marovane.App\nWindow {\n id: window\n width: " +
                               QByteArray::number(size.width()) +
                               "; height: " + QByteArray::number(size.height()) + "\n visible: true\n" +
                               body + "\n}\n";
        build(qml, QUrl(QStringLiteral("qrc:/tst_widgets/Scene.qml")), properties);
    }
};

} // namespace mv::test
