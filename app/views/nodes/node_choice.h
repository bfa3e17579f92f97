#pragma once
// What the node-selection screens decide about single nodes: which members
// of a group are listed, which can be tested, how a delay reads, and which
// node automatic connection takes.
#include "models/delay_table.h"
#include "models/group.h"
#include "platform/preferences_store.h"

#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <vector>

namespace mv {

/// Name suffix and type of the entry that stands for "the fastest node".
inline const QString kAutoConnectSuffix = QStringLiteral("-自动连接");
inline const QString kAutoConnectType = QStringLiteral("auto_connect");
inline const QString kAutoConnectName = QStringLiteral("自动连接");

/// How a delay reads: not tested, under test, failed, fast (below 600 ms) or slow.
class NodeDelay : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    enum Level { Untested, Testing, Failed, Fast, Slow };
    Q_ENUM(Level)
    static constexpr int kSlowFrom = 600;

    using QObject::QObject;
    static Level levelOf(std::optional<int> delay);
    /// The level of a delay as QML holds it (undefined for none).
    Q_INVOKABLE static int level(const QVariant &delay);
};

/// A member the node list shows: everything but DIRECT, REJECT and action types.
bool isListedNode(const QString &name, const QString &type);
/// A member a speed test may measure: a proxy server, neither DIRECT nor REJECT.
bool isTestableNode(const QString &name, const QString &type);

struct BestNode {
    QString name;
    int delay = 0;
    bool operator==(const BestNode &) const = default;
};
/// The node of `names` with the smallest positive delay under any test URL;
/// on equal delays the earlier one. None when no node has a positive delay.
std::optional<BestNode> findBestNode(const DelayMap &delays, const std::vector<QString> &names);

/// The delay the auto-connect entry shows: the smallest positive delay of the
/// server nodes, else 0 while one is under test, else -1 when all tests
/// failed, else none.
std::optional<int> autoConnectDelay(const std::vector<std::optional<int>> &delays);

/// How many distinct names of `names` have a positive delay under any test URL.
int countAvailableNodes(const DelayMap &delays, const std::vector<QString> &names);

/// The group's line hint (a source text of the text layer).
QString groupHintText(const QString &groupName);

} // namespace mv
