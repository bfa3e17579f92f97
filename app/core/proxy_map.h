#pragma once
// The core's map of every proxy and group by name, held the way the proxy
// groups are built from it: each name once, each group's member list as
// indices of names, and each entry without its member list.
//
// The core's reply to getProxies is one object with an entry per node and
// per group; the groups' "all" lists repeat the node names hundreds of
// thousands of times in a large profile. Read into ordinary JSON, every one
// of them becomes a string of its own; here each name is kept once and a
// member is a number.
#include "common/json.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace mv {

class ProxyMap {
public:
    using NameId = std::uint32_t;

    struct Entry {
        NameId name = 0;
        /// The entry as the core wrote it but for its top-level "all" key;
        /// an entry that is not an object is kept as it stands.
        Json head;
        /// The text members of "all", in order ("all" missing or not a list:
        /// none).
        std::vector<NameId> members;
    };

    ProxyMap();
    ProxyMap(ProxyMap &&) noexcept;
    ProxyMap &operator=(ProxyMap &&) noexcept;
    ~ProxyMap();

    /// Reads the JSON text of the map. Null reads as the empty map. Throws
    /// DecodeError when the text is not an object, nlohmann::json::parse_error
    /// when it is not well-formed JSON (ill-formed UTF-8 included).
    static ProxyMap fromText(std::string_view text);
    /// The same map from a decoded document (null or an object; an empty
    /// list reads as the empty map).
    static ProxyMap fromJson(const Json &proxies);

    /// The id of `name`, added when new.
    NameId intern(std::string_view name);
    /// The id of `name` when it was seen.
    std::optional<NameId> find(std::string_view name) const;
    std::string_view name(NameId id) const { return m_names[id]; }

    /// Sets the entry of `entry.name`: a name defined again keeps its first
    /// position and takes the new entry.
    void define(Entry entry);
    /// The entry defined for `id`, or nullptr.
    const Entry *entryOf(NameId id) const {
        const std::int32_t at = m_entryOf[id];
        return at < 0 ? nullptr : &m_entries[std::size_t(at)];
    }
    /// Index of the entry of `id` among `entries()`, or -1.
    std::int32_t entryIndex(NameId id) const { return m_entryOf[id]; }
    const std::vector<Entry> &entries() const { return m_entries; }
    bool empty() const { return m_entries.empty(); }

private:
    std::string_view store(std::string_view text);

    std::vector<std::unique_ptr<char[]>> m_blocks;
    std::size_t m_blockLeft = 0;
    char *m_blockAt = nullptr;
    std::unordered_map<std::string_view, NameId> m_ids;
    std::vector<std::string_view> m_names;
    std::vector<std::int32_t> m_entryOf;
    std::vector<Entry> m_entries;
};

} // namespace mv
