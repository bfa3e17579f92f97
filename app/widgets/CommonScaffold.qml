import QtQuick
import QtQuick.Controls
import Marovane.App

// The frame of settings-style pages: a 56-high title bar (title, actions,
// back button on a pushed page), a row of keyword chips and the body.
// With `searchable` the search button turns the title into a search field
// whose every edit is reported by `search`; Escape, the back arrow or the
// close button on an empty field leave search mode.
CommonPopScope {
    id: root
    objectName: "scaffold"

    property string title
    /// Action items of the built title bar, gap 4 between them, 8 at the end.
    property alias actions: actionRow.data
    property color backgroundColor: Ui.surface
    /// A ready-made title bar replaces the built one (and its search mode).
    property Component appBar
    property bool searchable: false
    property bool searching: false
    property bool showBack: root.StackView.view !== null && root.StackView.index > 0
    property alias query: searchField.text
    property var keywords: []
    /// Page content, below the keyword row.
    default property alias body: bodyItem.data
    readonly property bool searchActive: root.searching && root.appBar === null

    signal search(string text)
    signal backClicked()

    function startSearch() {
        if (!root.searchable) return
        root.searching = true
        searchField.forceActiveFocus()
    }
    function clearInput() {
        searchField.text = ""
        root.search("")
    }
    function exitSearch() {
        if (!root.searching) return
        root.clearInput()
        root.searching = false
    }
    function handleClear() {
        if (searchField.text.length > 0) root.clearInput()
        else root.exitSearch()
    }
    function removeKeyword(word) {
        if (root.keywords.indexOf(word) < 0) return
        root.keywords = Ui.without(root.keywords, word)
    }

    // A back action in search mode only leaves search mode.
    willPop: function() {
        if (root.searchActive) {
            root.exitSearch()
            return false
        }
        return true
    }

    Rectangle {
        anchors.fill: parent
        color: root.backgroundColor
    }

    Loader {
        id: customBar
        active: root.appBar !== null
        sourceComponent: root.appBar
        width: parent.width
        height: active ? Ui.titleBarHeight : 0
    }

    Rectangle {
        id: titleBar
        objectName: "scaffoldTitleBar"
        visible: !customBar.active
        width: parent.width
        height: visible ? Ui.titleBarHeight : 0
        color: root.searchActive ? Ui.searchBarBackground : root.backgroundColor

        // While searching, the window's own back and close handling waits:
        // a back action only leaves search mode.
        Loader {
            id: backBlock
            active: root.searchActive
            sourceComponent: Component { SystemBackBlock { objectName: "scaffoldBackBlock" } }
        }

        Row {
            id: leading
            anchors.verticalCenter: parent.verticalCenter
            x: 4
            visible: root.searchActive || root.showBack
            width: visible ? implicitWidth : 0
            ToolButton {
                id: backButton
                objectName: "scaffoldBack"
                width: 48
                height: 48
                activeFocusOnTab: true
                Accessible.name: "back"
                onClicked: root.searchActive ? root.exitSearch() : root.popRequest()
                contentItem: Item { Icon { anchors.centerIn: parent; name: "back"; color: Ui.onSurface } }
                background: Item {}
                FocusRing { control: backButton; controlRadius: 24 }
            }
        }

        Text {
            objectName: "scaffoldTitle"
            visible: !root.searchActive
            anchors.verticalCenter: parent.verticalCenter
            x: leading.visible ? leading.x + leading.width + 4 : 16
            width: trailing.x - x - 8
            text: root.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: Ui.onSurface
            font.pixelSize: 22 * Ui.textScale
        }

        TextField {
            id: searchField
            objectName: "scaffoldSearchField"
            visible: root.searchActive
            anchors.verticalCenter: parent.verticalCenter
            x: leading.visible ? leading.x + leading.width + 4 : 16
            width: trailing.x - x - 8
            placeholderText: L10n.lang.message("search")
            placeholderTextColor: Ui.alpha(Ui.onSurfaceVariant, 160)
            color: root.searchActive ? (Ui.dark ? "white" : "black") : Ui.onSurface
            font.pixelSize: 22 * Ui.textScale
            background: Item {}
            onTextEdited: root.search(searchField.text)
            Keys.onEscapePressed: event => { root.exitSearch(); event.accepted = true }
        }

        Row {
            id: trailing
            anchors.verticalCenter: parent.verticalCenter
            anchors.right: parent.right
            anchors.rightMargin: 8
            spacing: 4
            Row {
                id: actionRow
                objectName: "scaffoldActions"
                visible: !root.searchActive
                spacing: 4
                anchors.verticalCenter: parent.verticalCenter
            }
            ToolButton {
                id: searchButton
                objectName: "scaffoldSearch"
                visible: root.searchable && !root.searchActive
                width: 48; height: 48
                activeFocusOnTab: true
                Accessible.name: "search"
                onClicked: root.startSearch()
                contentItem: Item { Icon { anchors.centerIn: parent; name: "search"; color: Ui.onSurfaceVariant } }
                background: Item {}
                FocusRing { control: searchButton; controlRadius: 24 }
            }
            ToolButton {
                id: clearButton
                objectName: "scaffoldClose"
                visible: root.searchActive
                width: 48; height: 48
                activeFocusOnTab: true
                Accessible.name: "close"
                onClicked: root.handleClear()
                contentItem: Item { Icon { anchors.centerIn: parent; name: "close"; color: "grey" } }
                background: Item {}
                FocusRing { control: clearButton; controlRadius: 24 }
            }
        }
    }

    KeywordChips {
        id: keywordRow
        objectName: "scaffoldKeywords"
        y: titleBar.visible ? titleBar.height : customBar.height
        x: 16
        width: parent.width - 32
        keywords: root.keywords
        onRemoved: keyword => root.removeKeyword(keyword)
        visible: root.keywords.length > 0
        height: visible ? implicitHeight : 0
    }

    Item {
        id: bodyItem
        objectName: "scaffoldBody"
        y: keywordRow.y + keywordRow.height + (keywordRow.visible ? 8 : 0)
        width: parent.width
        height: parent.height - y
        clip: true
    }
}
