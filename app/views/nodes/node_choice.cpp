/*
 * Classifies delays and nodes, and sums up delay tables into a best node, a combined delay or a
 * count of available nodes. The functions share one convention: no value means untested, zero
 * means a test is running, a negative value means failure and a positive one is a measured delay.
 * They keep no state between calls.
 */
#include "views/nodes/node_choice.h"

#include "common/extensions.h"

#include <QHash>
#include <QSet>

namespace mv {

NodeDelay::Level NodeDelay::levelOf(std::optional<int> delay) {
    if (!delay) return Untested;
    if (*delay == 0) return Testing;
    if (*delay < 0) return Failed;
    return *delay < kSlowFrom ? Fast : Slow;
}

int NodeDelay::level(const QVariant &delay) {
    if (!delay.isValid() || delay.isNull()) return Untested;
    bool ok = false;
    const int value = delay.toInt(&ok);
    // A value that does not convert to a number, such as the text "abc", counts as untested.
    return levelOf(ok ? std::optional<int>(value) : std::nullopt);
}

bool isListedNode(const QString &name, const QString &type) {
    // This match is case-sensitive, unlike the one in isTestableNode.
    if (name == QLatin1String("DIRECT") || name == QLatin1String("REJECT")) return false;
    return !isProxyActionType(type);
}

bool isTestableNode(const QString &name, const QString &type) {
    const QString upper = name.toUpper();
    if (upper == QLatin1String("DIRECT") || upper == QLatin1String("REJECT")) return false;
    if (type == kAutoConnectType) return false;
    return isProxyServerType(type);
}

namespace {
/// Node name → its smallest positive delay under any test URL.
QHash<QString, int> bestDelaysOf(const DelayMap &delays) {
    QHash<QString, int> best;
    for (const auto &[url, byName] : delays)
        for (const auto &[name, value] : byName) {
            // Skipping these keeps a zero or negative value from winning as the smallest delay.
            if (!value || *value <= 0) continue;
            auto it = best.find(name);
            if (it == best.end())
                best.insert(name, *value);
            else if (*value < *it)
                *it = *value;
        }
    return best;
}
} // namespace

std::optional<BestNode> findBestNode(const DelayMap &delays, const std::vector<QString> &names) {
    const QHash<QString, int> best = bestDelaysOf(delays);
    std::optional<BestNode> found;
    for (const QString &name : names) {
        const auto it = best.constFind(name);
        if (it == best.constEnd()) continue;
        // The strict comparison keeps the earlier name on a tie: A and B both at 80 give A.
        if (!found || *it < found->delay) found = BestNode{name, *it};
    }
    return found;
}

std::optional<int> autoConnectDelay(const std::vector<std::optional<int>> &delays) {
    std::optional<int> smallest;
    bool testing = false;
    bool ended = false;
    for (const auto &delay : delays) {
        if (!delay) continue;
        if (*delay == 0) {
            testing = true;
        } else {
            ended = true;
            if (*delay > 0 && (!smallest || *delay < *smallest)) smallest = delay;
        }
    }
    // A measured delay outranks a running test, which outranks a failure: -1, 0, 120 gives 120;
    // -1, 0 gives 0; -1 alone gives -1. An empty list gives no value.
    if (smallest) return smallest;
    if (testing) return 0;
    if (ended) return -1;
    return std::nullopt;
}

int countAvailableNodes(const DelayMap &delays, const std::vector<QString> &names) {
    const QHash<QString, int> best = bestDelaysOf(delays);
    // A set, so a name listed twice counts once.
    QSet<QString> available;
    for (const QString &name : names)
        if (best.contains(name)) available.insert(name);
    return int(available.size());
}

QString groupHintText(const QString &groupName) {
    // Names match exactly; anything but the two tested here, even an empty name, gets the last
    // text.
    if (groupName == QLatin1String("x1"))
        return QStringLiteral("使用1MB 扣除1MB 的流量.性价比之王，请根据体验切换倍率使用");
    if (groupName == QLatin1String("x2"))
        return QStringLiteral(
            "使用1MB 扣除 2MB的流量.特定网络优化，速度快，稳定较强，性价比较高 （中国大陆专用）");
    return QStringLiteral("限速，仅支持普通网页浏览及聊天软件使用和部分流媒体使用，不定期调整线路");
}

} // namespace mv
