#pragma once
// The core's connections as a list for the connections screen: oldest first,
// bounded like the runtime record's list, fed in batches (see
// StreamListModel).
#include "models/tracker_info.h"
#include "providers/models/stream_list_model.h"

namespace mv {

class ConnectionListModel : public StreamRowsModel<TrackerInfo> {
    Q_OBJECT
    QML_ELEMENT

public:
    enum Role {
        ConnectionIdRole = Qt::UserRole + 1, ///< the core's id of the connection
        HostRole,                            ///< the host asked for; empty when only an address was
        DestinationRole,                     ///< "address:port" of the destination
        NetworkRole,                         ///< "tcp" or "udp"
        ProcessRole,                         ///< the local program, when the core knows it
        ChainsRole,                          ///< the proxy chain (list of names)
        RuleRole,                            ///< the rule type that matched
        RulePayloadRole,                     ///< the matched rule's argument
        UploadRole,                          ///< bytes sent
        DownloadRole,                        ///< bytes received
        StartRole,                           ///< when the connection started (date)
        ConnectionRole,                      ///< the whole record as a map, for the detail view
    };
    Q_ENUM(Role)

    /// Follows the process's connection list.
    explicit ConnectionListModel(QObject *parent = nullptr);
    /// Follows the connection list of `container` (tests).
    ConnectionListModel(CellContainer *container, QObject *parent = nullptr);

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;
};

} // namespace mv
