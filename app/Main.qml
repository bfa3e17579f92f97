import QtQuick

// Root of the client's scene; the screens are attached here.
Item {
    id: root
    objectName: "root"
}
