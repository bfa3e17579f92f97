#include "core/proxy_groups.h"

#include "common/app_exception.h"
#include "core/proxy_selection.h"
#include "core/reply_line.h"

#include <simdjson.h>

#include <string_view>
#include <unordered_map>

namespace mv {

namespace {

namespace dom = simdjson::dom;

QString textOf(std::string_view s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

/// A parsed value as the ordinary document type, for the rare entry that
/// does not read cleanly: the record decoder then fails it with the same
/// message as ever. A repeated key keeps its first position and takes the
/// last value; `dropMembers` leaves out a top-level "all", as the map does.
Json toJson(dom::element e, bool dropMembers = false) {
    switch (e.type()) {
    case dom::element_type::OBJECT: {
        Json object = Json::object();
        for (const auto field : dom::object(e)) {
            if (dropMembers && field.key == "all") continue;
            object[std::string(field.key)] = toJson(field.value);
        }
        return object;
    }
    case dom::element_type::ARRAY: {
        Json array = Json::array();
        for (const dom::element item : dom::array(e))
            array.push_back(toJson(item));
        return array;
    }
    case dom::element_type::INT64:
        return Json(std::int64_t(e.get_int64()));
    case dom::element_type::UINT64:
        return Json(std::uint64_t(e.get_uint64()));
    case dom::element_type::DOUBLE:
        return Json(double(e.get_double()));
    case dom::element_type::STRING:
        return Json(std::string(std::string_view(e.get_string())));
    case dom::element_type::BOOL:
        return Json(bool(e.get_bool()));
    case dom::element_type::NULL_VALUE:
        break;
    }
    return Json(nullptr);
}

/// The map read in place from the parsed text: each name once with its last
/// entry, and each entry's keys the groups use, found on first use.
class ParsedMap {
public:
    struct Entry {
        std::string_view name;
        dom::element value;
        bool scanned = false;
        bool isObject = false;
        // The last value of each key read here (a repeated key takes the last).
        std::optional<dom::element> type, ownName, now, hidden, testUrl, icon, all;
    };

    explicit ParsedMap(dom::object map) {
        m_index.reserve(map.size() * 2);
        m_entries.reserve(map.size());
        for (const auto field : map) {
            const auto [it, inserted] = m_index.try_emplace(field.key, std::uint32_t(m_entries.size()));
            if (inserted)
                m_entries.push_back(Entry{field.key, field.value});
            else
                m_entries[it->second] = Entry{field.key, field.value};
        }
    }

    bool empty() const { return m_entries.empty(); }
    std::size_t size() const { return m_entries.size(); }
    /// Index of the entry named `name`, or -1.
    std::int64_t find(std::string_view name) const {
        const auto it = m_index.find(name);
        return it == m_index.end() ? -1 : std::int64_t(it->second);
    }
    Entry &at(std::size_t i) {
        Entry &e = m_entries[i];
        if (!e.scanned) scan(e);
        return e;
    }

private:
    static void scan(Entry &e) {
        e.scanned = true;
        e.isObject = e.value.is_object();
        if (!e.isObject) return;
        for (const auto field : dom::object(e.value)) {
            const std::string_view k = field.key;
            if (k == "type")
                e.type = field.value;
            else if (k == "name")
                e.ownName = field.value;
            else if (k == "now")
                e.now = field.value;
            else if (k == "hidden")
                e.hidden = field.value;
            else if (k == "testUrl")
                e.testUrl = field.value;
            else if (k == "icon")
                e.icon = field.value;
            else if (k == "all")
                e.all = field.value;
        }
    }

    std::vector<Entry> m_entries;
    std::unordered_map<std::string_view, std::uint32_t> m_index;
};

bool absentOrNull(const std::optional<dom::element> &e) {
    return !e || e->is_null();
}
bool absentNullOrString(const std::optional<dom::element> &e) {
    return absentOrNull(e) || e->is_string();
}
std::optional<QString> optionalText(const std::optional<dom::element> &e) {
    if (absentOrNull(e)) return std::nullopt;
    return textOf(std::string_view(e->get_string()));
}

/// The record decoder's own verdict on an entry that did not read cleanly.
template<class T> T decodeSlowly(const ParsedMap::Entry &e) {
    T out{};
    decodeInto(toJson(e.value, true), out, std::string(e.name));
    return out;
}

Proxy readProxy(const ParsedMap::Entry &e) {
    if (!e.isObject || !e.ownName || !e.ownName->is_string() || !e.type || !e.type->is_string() ||
        !absentNullOrString(e.now))
        return decodeSlowly<Proxy>(e);
    return Proxy{textOf(std::string_view(e.ownName->get_string())),
                 textOf(std::string_view(e.type->get_string())), optionalText(e.now)};
}

/// The entry's group type when it is a group (an object whose type names one).
std::optional<GroupType> groupTypeOf(const ParsedMap::Entry &e) {
    if (!e.isObject || !e.type || !e.type->is_string()) return std::nullopt;
    return enumFromWireName<GroupType>(std::string_view(e.type->get_string()));
}

Group readGroupHead(const ParsedMap::Entry &e) {
    const auto type = groupTypeOf(e);
    if (!type || !absentNullOrString(e.now) || !(absentOrNull(e.hidden) || e.hidden->is_bool()) ||
        !absentNullOrString(e.testUrl) || !absentNullOrString(e.icon) || !e.ownName ||
        !e.ownName->is_string())
        return decodeSlowly<Group>(e);
    Group group;
    group.type = *type;
    group.now = optionalText(e.now);
    if (!absentOrNull(e.hidden)) group.hidden = bool(e.hidden->get_bool());
    group.testUrl = optionalText(e.testUrl);
    if (!absentOrNull(e.icon)) group.icon = textOf(std::string_view(e.icon->get_string()));
    group.name = textOf(std::string_view(e.ownName->get_string()));
    return group;
}

/// The text members of the entry's last "all" when it is a list.
template<class F> void forEachMember(const ParsedMap::Entry &e, F &&f) {
    if (!e.all || !e.all->is_array()) return;
    for (const dom::element m : dom::array(*e.all))
        if (m.is_string()) f(std::string_view(m.get_string()));
}

/// The groups read straight from the parsed text, with the checks of the
/// map and the record decoder; nothing when the parser refused the text, so
/// that the ordinary reader decides (and names) what is wrong with it.
std::optional<std::vector<Group>> groupsFromParsedText(std::string_view text) {
    // A parser of its own: its buffers grow to the text and are let go with it.
    // Empty text is refused here, before the parser sees a null buffer.
    if (text.empty()) return std::nullopt;
    dom::parser parser;
    dom::element root;
    if (parser.parse(text.data(), text.size(), true).get(root) != simdjson::SUCCESS) return std::nullopt;
    std::vector<Group> groups;
    if (root.is_null()) return groups;
    if (!root.is_object()) return std::nullopt; // the ordinary reader names the kind
    ParsedMap map{dom::object(root)};
    if (map.empty()) return groups;

    const std::int64_t globalAt = map.find("GLOBAL");
    if (globalAt < 0) throw StateError(QStringLiteral("the core's proxies have no GLOBAL group"));
    std::vector<std::size_t> shown{std::size_t(globalAt)};
    forEachMember(map.at(std::size_t(globalAt)), [&](std::string_view name) {
        const std::int64_t at = map.find(name);
        if (at >= 0 && groupTypeOf(map.at(std::size_t(at)))) shown.push_back(std::size_t(at));
    });

    // A node sits in many groups: each entry is read once. Members refer to
    // entries by name only, so groups listing each other cannot loop.
    std::vector<std::optional<Proxy>> members(map.size());
    groups.reserve(shown.size());
    for (const std::size_t at : shown) {
        const ParsedMap::Entry &entry = map.at(at);
        Group group = readGroupHead(entry);
        if (entry.all && entry.all->is_array()) group.all.reserve(dom::array(*entry.all).size());
        forEachMember(entry, [&](std::string_view name) {
            const std::int64_t m = map.find(name);
            if (m < 0) return;
            auto &member = members[std::size_t(m)];
            if (!member) member = readProxy(map.at(std::size_t(m)));
            group.all.push_back(*member);
        });
        groups.push_back(std::move(group));
    }
    return groups;
}

} // namespace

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
        if (auto groups = groupsFromParsedText(*text)) return std::move(*groups);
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
