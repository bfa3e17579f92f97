pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Shapes
import Marovane.App

// What the user sees while the application starts: a night sky with a fixed
// field of stars and, in the middle, the logo, the product's name, three
// feature words and a spinner with "启动...". The column fades and grows in
// once; the spinner turns until the splash is replaced.
Rectangle {
    id: root
    objectName: "splashScreen"

    gradient: Gradient {
        GradientStop { position: 0.0; color: "#0B1E4A" }
        GradientStop { position: 0.55; color: "#1C2F7A" }
        GradientStop { position: 1.0; color: "#3B1F6E" }
    }

    /// The pictures; a logo that cannot be loaded gives way to a drawn one.
    property url backgroundSource: "qrc:/assets/images/splash_screen/backend.svg"
    property url logoSource: "qrc:/assets/images/icon/icon.svg"

    // The night sky picture over the whole screen (cropped, centred); the
    // gradient above shows only while it loads. It is read once the screen
    // has both its sides: the loader gives it its width before its height,
    // and each size on the way would be another whole picture drawn and
    // kept in the image cache.
    Image {
        objectName: "splashBackground"
        anchors.fill: parent
        source: root.width > 0 && root.height > 0 ? root.backgroundSource : ""
        sourceSize.width: Math.max(1, root.width)
        sourceSize.height: Math.max(1, root.height)
        fillMode: Image.PreserveAspectCrop
        horizontalAlignment: Image.AlignHCenter
        verticalAlignment: Image.AlignVCenter
    }

    // x and y as fractions of the screen, radius in logical pixels.
    readonly property var stars: [
        [0.1, 0.1, 2.0], [0.2, 0.3, 1.5], [0.8, 0.2, 2.5], [0.7, 0.5, 1.0], [0.3, 0.7, 1.8],
        [0.9, 0.8, 2.2], [0.15, 0.45, 1.3], [0.6, 0.35, 1.7], [0.4, 0.9, 2.0], [0.85, 0.6, 1.5],
        [0.25, 0.85, 1.4], [0.55, 0.15, 1.9], [0.35, 0.55, 1.6], [0.75, 0.75, 2.3], [0.5, 0.4, 1.2],
        [0.95, 0.3, 1.8], [0.12, 0.65, 2.1], [0.68, 0.88, 1.4], [0.42, 0.22, 1.7], [0.78, 0.42, 2.0]
    ]

    Repeater {
        model: root.stars
        delegate: Rectangle {
            required property var modelData
            x: modelData[0] * root.width - modelData[2]
            y: modelData[1] * root.height - modelData[2]
            width: modelData[2] * 2
            height: width
            radius: modelData[2]
            color: "white"
            opacity: Math.max(0.3, Math.min(0.9, modelData[2] / 2.5))
        }
    }

    Column {
        id: column
        anchors.centerIn: parent
        width: Math.min(root.width, implicitWidth)
        spacing: 0
        opacity: 0
        scale: 0.8

        ParallelAnimation {
            running: true
            NumberAnimation { target: column; property: "opacity"; to: 1; duration: 900; easing.type: Easing.InQuad }
            NumberAnimation { target: column; property: "scale"; to: 1; duration: 900; easing.type: Easing.OutBack }
        }

        // The logo picture in a blue glow; without it, a glowing circle with a sparkle.
        Item {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 120
            height: 120
            Rectangle {
                anchors.centerIn: parent
                width: 150
                height: 150
                radius: 75
                color: "#334C8DFF"
            }
            Image {
                id: logoPicture
                objectName: "splashLogoImage"
                anchors.fill: parent
                source: root.logoSource
                sourceSize.width: 240
                sourceSize.height: 240
                fillMode: Image.PreserveAspectCrop
                smooth: true
            }
            Rectangle {
                objectName: "splashLogo"
                visible: logoPicture.status !== Image.Ready
                anchors.fill: parent
                radius: 60
                gradient: Gradient {
                    GradientStop { position: 0.0; color: Qt.rgba(1, 1, 1, 0.9) }
                    GradientStop { position: 0.5; color: Qt.rgba(0.68, 0.85, 1, 0.7) }
                    GradientStop { position: 1.0; color: Qt.rgba(0.8, 0.7, 1, 0.5) }
                }
                Shape {
                    anchors.centerIn: parent
                    width: 60
                    height: 60
                    ShapePath {
                        strokeWidth: -1
                        fillColor: "white"
                        PathSvg { path: "M30 0 C33 20 40 27 60 30 C40 33 33 40 30 60 C27 40 20 33 0 30 C20 27 27 20 30 0 Z" }
                    }
                }
            }
        }
        Item { width: 1; height: 16 }
        Text {
            objectName: "splashTitle"
            anchors.horizontalCenter: parent.horizontalCenter
            height: 56
            scale: Math.min(1, (root.width - 24) / Math.max(1, implicitWidth))
            verticalAlignment: Text.AlignVCenter
            text: (L10n.revision, L10n.lang.tr("Marovane加速器"))
            textFormat: Text.PlainText
            color: "white"
            font.pixelSize: 48
            font.bold: true
            font.italic: true
            font.letterSpacing: 2
            style: Text.Raised
            styleColor: "#40000000"
        }
        Item { width: 1; height: 40 }
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 12
            // A narrow window shows the whole row, smaller, instead of cutting it.
            scale: Math.min(1, (root.width - 24) / Math.max(1, implicitWidth))
            Repeater {
                model: [
                    { icon: "M12 7c2.76 0 5 2.24 5 5 0 .65-.13 1.26-.36 1.83l2.92 2.92c1.51-1.26 2.7-2.89 3.43-4.75-1.73-4.39-6-7.5-11-7.5-1.4 0-2.74.25-3.98.7l2.16 2.16C10.74 7.13 11.35 7 12 7zM2 4.27l2.28 2.28.46.46C3.08 8.3 1.78 10.02 1 12c1.73 4.39 6 7.5 11 7.5 1.55 0 3.03-.3 4.38-.84l.42.42L19.73 22 21 20.73 3.27 3 2 4.27zM7.53 9.8l1.55 1.55c-.05.21-.08.43-.08.65 0 1.66 1.34 3 3 3 .22 0 .44-.03.65-.08l1.55 1.55c-.67.33-1.41.53-2.2.53-2.76 0-5-2.24-5-5 0-.79.2-1.53.53-2.2z", label: "匿名访问" },
                    { icon: "M7 2v11h3v9l7-12h-4l4-8z", label: "极速体验" },
                    { icon: "M12 1L3 5v6c0 5.55 3.84 10.74 9 12 5.16-1.26 9-6.45 9-12V5l-9-4z", label: "安全保护" }
                ]
                delegate: Row {
                    id: promise
                    required property var modelData
                    required property int index
                    spacing: 12
                    Rectangle {
                        visible: promise.index > 0
                        width: 1
                        height: 22
                        anchors.verticalCenter: parent.verticalCenter
                        color: Qt.rgba(1, 1, 1, 0.54)
                    }
                    Row {
                        spacing: 6
                        anchors.verticalCenter: parent.verticalCenter
                        Shape {
                            width: 18
                            height: 18
                            anchors.verticalCenter: parent.verticalCenter
                            ShapePath {
                                strokeWidth: -1
                                fillColor: "white"
                                scale: Qt.size(0.75, 0.75)
                                PathSvg { path: promise.modelData.icon }
                            }
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: (L10n.revision, L10n.lang.tr(promise.modelData.label))
                            textFormat: Text.PlainText
                            color: "white"
                            font.pixelSize: 14
                            font.weight: Font.DemiBold
                        }
                    }
                }
            }
        }
        Item { width: 1; height: 60 }
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 12
            Item {
                width: 24
                height: 24
                Shape {
                    anchors.fill: parent
                    ShapePath {
                        strokeColor: "white"
                        strokeWidth: 2.5
                        fillColor: "transparent"
                        capStyle: ShapePath.RoundCap
                        PathAngleArc { centerX: 12; centerY: 12; radiusX: 10; radiusY: 10; startAngle: 0; sweepAngle: 270 }
                    }
                    RotationAnimator on rotation {
                        from: 0; to: 360; duration: 1000; loops: Animation.Infinite
                        running: root.visible
                    }
                }
            }
            Text {
                objectName: "splashStarting"
                anchors.verticalCenter: parent.verticalCenter
                text: (L10n.revision, L10n.lang.tr("启动..."))
                textFormat: Text.PlainText
                color: Qt.rgba(1, 1, 1, 0.9)
                font.pixelSize: 15
            }
        }
    }
}
