/*
 * Exposes the connection rows kept by StreamRowsModel, which is given requestsProvider to follow,
 * to QML views. data() picks one field of a row by role and roleNames() gives the roles their QML
 * names, so a new role needs an entry in both.
 */
#include "providers/models/connection_list_model.h"

#include "providers/runtime_cells.h"

namespace mv {

ConnectionListModel::ConnectionListModel(QObject *parent) : ConnectionListModel(nullptr, parent) {}

ConnectionListModel::ConnectionListModel(CellContainer *container, QObject *parent)
    : StreamRowsModel(container, requestsProvider, parent) {}

QVariant ConnectionListModel::data(const QModelIndex &index, int role) const {
    // Rejects indexes that are invalid, nested, from another model or past the last row, before
    // the row number is used on m_rows.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const TrackerInfo &c = m_rows[index.row()];
    switch (role) {
    case ConnectionIdRole:
        return c.id;
    case Qt::DisplayRole:
    case HostRole:
        return c.metadata.host;
    case DestinationRole:
        return c.metadata.destinationIP + u':' + c.metadata.destinationPort;
    case NetworkRole:
        return c.metadata.network;
    case ProcessRole:
        return c.metadata.process;
    case ChainsRole:
        return c.chains;
    case RuleRole:
        return c.rule;
    case RulePayloadRole:
        return c.rulePayload;
    case UploadRole:
        // fromValue keeps the counter's own integer type, as QVariant has no direct constructor
        // for some of them.
        return QVariant::fromValue(c.upload);
    case DownloadRole:
        return QVariant::fromValue(c.download);
    case StartRole:
        return c.start.toQDateTime();
    case ConnectionRole:
        // Converts the whole record on each read, which costs far more than the single-field
        // roles.
        return toVariantMap(c);
    default:
        return {};
    }
}

QHash<int, QByteArray> ConnectionListModel::roleNames() const {
    return {{ConnectionIdRole, "connectionId"},
            {HostRole, "host"},
            {DestinationRole, "destination"},
            {NetworkRole, "network"},
            {ProcessRole, "process"},
            {ChainsRole, "chains"},
            {RuleRole, "rule"},
            {RulePayloadRole, "rulePayload"},
            {UploadRole, "upload"},
            {DownloadRole, "download"},
            {StartRole, "start"},
            {ConnectionRole, "connection"}};
}

} // namespace mv
