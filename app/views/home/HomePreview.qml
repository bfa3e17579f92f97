import QtQuick
import Marovane.App

// The home tab over a view-model the preview program set up in one state
// (see scripts/render-home), with the notice card and the loading chip over
// it: the program queues the notice the plan gate raises in the "notice" state.
Item {
    id: root
    objectName: "homePreview"
    required property HomeViewModel vm
    /// The notice queue the program fills in the "notice" state.
    required property StatusNoticeModel notices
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

    NoticeBar {
        anchors.fill: parent
        notices: root.notices
    }
}
