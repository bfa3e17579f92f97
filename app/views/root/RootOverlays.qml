import QtQuick
import Marovane.App

// What sits above every page: the notice bar and the application's dialogs.
// The root loads it after its first frame; requests made before it loaded
// are shown as it appears.
Item {
    id: root
    objectName: "rootOverlays"

    /// The notice queue; null shows none.
    required property StatusNoticeModel notices
    /// The dialog queue; null shows none.
    required property DialogRequests dialogs
    /// The payment status dialog and the notices of a payment's outcome.
    required property PaymentStatusDialogModel paymentStatus

    NoticeBar { anchors.fill: parent; notices: root.notices }
    PaymentStatusDialog { anchors.fill: parent; status: root.paymentStatus }
    DialogHost {
        anchors.fill: parent
        requests: root.dialogs
    }
}
