/*
 * Builds a fixed set of linked selector groups whose node names follow from their index, so other
 * code can address a node by number.
 */
#include "views/nodes/sample_groups.h"

namespace mv {

QString sampleNodeName(int i) {
    static const char *const places[] = {"香港", "日本", "新加坡", "美国", "台湾", "英国", "德国", "韩国"};
    // Index 0 gives "香港 01" and index 8 wraps to "香港 09"; the number keeps names unique. The index
    // must not be negative.
    return QStringLiteral("%1 %2").arg(QString::fromUtf8(places[i % 8])).arg(i + 1, 2, 10, QLatin1Char('0'));
}

std::vector<Group> sampleGroups(int nodeCount) {
    Group main;
    main.name = QStringLiteral("节点选择");
    main.type = GroupType::Selector;
    for (int i = 0; i < nodeCount; ++i)
        main.all.push_back(Proxy{sampleNodeName(i), QStringLiteral("Shadowsocks"), std::nullopt});
    main.all.push_back(Proxy{QStringLiteral("DIRECT"), QStringLiteral("Direct"), std::nullopt});
    if (nodeCount > 0) main.now = main.all.front().name;
    Group x2;
    x2.name = QStringLiteral("x2");
    x2.type = GroupType::Selector;
    Group free;
    free.name = QStringLiteral("免费");
    free.type = GroupType::Selector;
    // Both small groups copy the first three nodes at most, so a count of 2 gives them two each.
    for (int i = 0; i < std::min(nodeCount, 3); ++i) {
        x2.all.push_back(main.all[std::size_t(i)]);
        free.all.push_back(main.all[std::size_t(i)]);
    }
    if (!x2.all.empty()) x2.now = free.now = x2.all.front().name;
    Group global;
    global.name = QStringLiteral("GLOBAL");
    global.type = GroupType::Selector;
    // Runs after the groups have their current node, because g->now is copied here and not
    // followed later.
    for (const Group *g : {&main, &x2, &free})
        global.all.push_back(Proxy{g->name, QStringLiteral("Selector"), g->now});
    global.now = main.name;
    // Zero nodes yields no groups at all, not a group holding just DIRECT.
    if (nodeCount == 0) return {};
    return {global, main, x2, free};
}

} // namespace mv
