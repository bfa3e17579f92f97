#include "core/proxy_groups.h"

#include "common/app_exception.h"
#include "core/proxy_selection.h"

#include <string_view>
#include <unordered_map>

namespace mv {

std::vector<Group> buildProxyGroups(const Json &proxies) {
    std::vector<Group> groups;
    if (proxies.is_null() || proxies.empty()) return groups;
    if (!proxies.is_object()) throw DecodeError("proxies: expected object, got " + std::string(jsonKindName(proxies)));

    // The ordered map looks keys up linearly: index the entries once.
    std::unordered_map<std::string_view, const Json *> byName;
    byName.reserve(proxies.size());
    for (auto it = proxies.begin(); it != proxies.end(); ++it) byName.emplace(it.key(), &it.value());
    auto entryOf = [&](const Json &name) -> const Json * {
        if (!name.is_string()) return nullptr;
        const auto it = byName.find(name.get_ref<const std::string &>());
        return it == byName.end() ? nullptr : it->second;
    };
    auto membersOf = [](const Json &entry) -> const Json & {
        static const Json none = Json::array();
        const auto it = entry.find("all");
        return it != entry.end() && it->is_array() ? *it : none;
    };

    const Json *global = entryOf(Json(kGlobalGroupName.toStdString()));
    if (!global) throw StateError(QStringLiteral("the core's proxies have no GLOBAL group"));
    std::vector<std::pair<std::string, const Json *>> entries{{kGlobalGroupName.toStdString(), global}};
    for (const auto &name : membersOf(*global)) {
        const Json *entry = entryOf(name);
        if (!entry || !entry->is_object()) continue;
        const auto type = entry->find("type");
        if (type == entry->end() || !type->is_string()) continue;
        if (enumFromWireName<GroupType>(type->get_ref<const std::string &>()))
            entries.emplace_back(name.get<std::string>(), entry);
    }

    // A node sits in many groups: each entry is read once.
    std::unordered_map<const Json *, Proxy> members;
    members.reserve(proxies.size());
    groups.reserve(entries.size());
    for (const auto &[name, entry] : entries) {
        if (!entry->is_object()) throw DecodeError(name + ": expected object, got " + jsonKindName(*entry));
        Json head = Json::object();
        for (auto it = entry->begin(); it != entry->end(); ++it)
            if (it.key() != "all") head[it.key()] = it.value();
        Group group = fromJson<Group>(head);
        for (const auto &memberName : membersOf(*entry)) {
            const Json *member = entryOf(memberName);
            if (!member) continue;
            auto found = members.find(member);
            if (found == members.end()) found = members.emplace(member, fromJson<Proxy>(*member)).first;
            group.all.push_back(found->second);
        }
        groups.push_back(std::move(group));
    }
    return groups;
}

} // namespace mv
