#include "core/proxy_groups.h"

#include "common/app_exception.h"
#include "core/proxy_selection.h"
#include "core/reply_line.h"

#include <string_view>

namespace mv {

std::vector<Group> buildProxyGroups(const ProxyMap &proxies) {
    std::vector<Group> groups;
    if (proxies.empty()) return groups;

    const std::string globalName = kGlobalGroupName.toStdString();
    const auto globalId = proxies.find(globalName);
    const ProxyMap::Entry *global = globalId ? proxies.entryOf(*globalId) : nullptr;
    if (!global) throw StateError(QStringLiteral("the core's proxies have no GLOBAL group"));
    std::vector<const ProxyMap::Entry *> entries{global};
    for (const ProxyMap::NameId id : global->members) {
        const ProxyMap::Entry *entry = proxies.entryOf(id);
        if (!entry || !entry->head.is_object()) continue;
        const auto type = entry->head.find("type");
        if (type == entry->head.end() || !type->is_string()) continue;
        if (enumFromWireName<GroupType>(type->get_ref<const std::string &>())) entries.push_back(entry);
    }

    // A node sits in many groups: each entry is read once. Members refer to
    // entries by name only, so groups listing each other cannot loop.
    std::vector<std::optional<Proxy>> members(proxies.entries().size());
    groups.reserve(entries.size());
    // A failing entry is named by its key: "香港 1.type: required key is
    // missing or null".
    for (const ProxyMap::Entry *entry : entries) {
        Group group;
        decodeInto(entry->head, group, std::string(proxies.name(entry->name)));
        group.all.reserve(entry->members.size());
        for (const ProxyMap::NameId id : entry->members) {
            const std::int32_t at = proxies.entryIndex(id);
            if (at < 0) continue;
            auto &member = members[std::size_t(at)];
            if (!member) {
                Proxy proxy;
                decodeInto(proxies.entries()[std::size_t(at)].head, proxy, std::string(proxies.name(id)));
                member = std::move(proxy);
            }
            group.all.push_back(*member);
        }
        groups.push_back(std::move(group));
    }
    return groups;
}

std::vector<Group> buildProxyGroups(const Json &proxies) {
    if (const auto text = dataText(proxies)) {
        ProxyMap map;
        try {
            map = ProxyMap::fromText(*text);
        } catch (const nlohmann::json::parse_error &e) {
            throw DecodeError(std::string("proxies: ") + e.what());
        }
        return buildProxyGroups(map);
    }
    return buildProxyGroups(ProxyMap::fromJson(proxies));
}

} // namespace mv
