import QtQuick
import Marovane.App

// The home tab over a view-model the preview program set up in one state
// (see scripts/render-home), with the application-wide notice line the plan
// gate raises in the "notice" state.
Item {
    id: root
    objectName: "homePreview"
    required property HomeViewModel vm
    property bool notice: false
    property bool darkScheme: false
    property real textScale: 1

    Component.onCompleted: {
        Ui.dark = root.darkScheme
        Ui.textScale = root.textScale
    }

    HomeTab {
        anchors.fill: parent
        vm: root.vm
    }

    Rectangle {
        visible: root.notice
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: parent.top
        anchors.topMargin: 56
        width: Math.min(parent.width - 32, noticeText.implicitWidth + 40)
        height: noticeText.implicitHeight + 20
        radius: height / 2
        color: Ui.inverseSurface
        Text {
            id: noticeText
            anchors.centerIn: parent
            width: Math.min(implicitWidth, root.width - 72)
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            text: L10n.lang.tr("流量已用完，请购买流量包")
            textFormat: Text.PlainText
            color: Ui.onInverseSurface
            font.pixelSize: 14 * Ui.textScale
        }
    }
}
