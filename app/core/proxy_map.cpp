/*
 * Builds a ProxyMap from JSON text or from a decoded document, storing a name once and turning
 * member lists into ids. For text, fromText lets the JSON parser push events into MapReader, a
 * state machine that interns names, collects members and hands the other values to a line builder,
 * so the whole document never exists as one JSON tree. For a decoded document, fromJson walks the
 * object and copies what it keeps. Both ways end in intern and define, which share the parallel
 * tables m_names and m_entryOf, so a name has to be interned before its entry is defined.
 */
#include "core/proxy_map.h"

#include "common/app_exception.h"
#include "core/json_line.h"

#include <cstring>

namespace mv {

namespace {

// Names are packed into blocks of this size, so that many short names share one allocation; see
// store for longer ones.
constexpr std::size_t kBlockBytes = 64 * 1024;
const std::string kMembersKey = "all";

/// Parse events of the map's text, turned into entries as they come: names
/// are interned, each entry's members become ids, everything else of an
/// entry is built by the ordinary line builder.
class MapReader {
public:
    explicit MapReader(ProxyMap &map) : m_map(map) {}

    bool null() {
        return scalar([](JsonLineBuilder &b) { return b.null(); }, "null");
    }
    bool boolean(bool v) {
        return scalar([v](JsonLineBuilder &b) { return b.boolean(v); }, "boolean");
    }
    bool number_integer(Json::number_integer_t v) {
        return scalar([v](JsonLineBuilder &b) { return b.number_integer(v); }, "integer");
    }
    bool number_unsigned(Json::number_unsigned_t v) {
        return scalar([v](JsonLineBuilder &b) { return b.number_unsigned(v); }, "integer");
    }
    bool number_float(Json::number_float_t v, const Json::string_t &s) {
        return scalar([v, &s](JsonLineBuilder &b) { return b.number_float(v, s); }, "real");
    }
    bool string(Json::string_t &v) {
        // Text is a member only directly inside the "all" list. Text in a list nested there
        // arrives in skip mode and is dropped by scalar.
        if (m_mode == Mode::members) {
            m_members.push_back(m_map.intern(v));
            return true;
        }
        return scalar([&v](JsonLineBuilder &b) { return b.string(v); }, "string");
    }
    bool binary(Json::binary_t &v) {
        return scalar([&v](JsonLineBuilder &b) { return b.binary(v); }, "binary");
    }

    bool start_object(std::size_t) { return open(true); }
    bool start_array(std::size_t) { return open(false); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(Json::string_t &k) {
        switch (m_mode) {
        case Mode::map:
            // Keys deeper in an entry do not come through here, so m_entryName still holds the
            // right id when the entry is closed and defined.
            m_entryName = m_map.intern(k);
            return true;
        case Mode::entry:
            if (k == kMembersKey) {
                // A repeated "all" takes the last value, as any repeated key.
                m_members.clear();
                m_mode = Mode::membersValue;
                return true;
            }
            m_builder.key(k);
            // Base 1, because the entry's own object is already open in the builder: the field's
            // value is complete once the depth is back at 1.
            forward(1, Mode::entry);
            return true;
        case Mode::forward:
            return m_builder.key(k);
        default:
            return true; // keys inside a skipped value
        }
    }

    // The template parameter keeps the parser's concrete exception type; through a base class
    // reference, `throw ex` would slice it and callers could not catch it as a parse_error.
    template<class Exception> bool parse_error(std::size_t, const std::string &, const Exception &ex) {
        throw ex;
    }

private:
    // For {"A":{"type":"ss","all":["x",7]}} the mode runs root, map, entry, forward, entry,
    // membersValue, members, entry, map, done. "x" becomes a member id, 7 is ignored.
    enum class Mode {
        root,         // before the map
        map,          // between the map's entries
        entry,        // between the keys of an object entry
        forward,      // a value built by the line builder
        membersValue, // the value of "all" comes next
        members,      // inside the "all" list
        skip,         // inside a value that is not used
        done,
    };

    // Takes a value without children. `feed` runs only in the modes that keep the value, so
    // ignored ones never reach the builder; `kind` serves the null test at the root and the error
    // text.
    template<class Feed> bool scalar(Feed feed, const char *kind) {
        switch (m_mode) {
        case Mode::root:
            if (std::strcmp(kind, "null") != 0)
                throw DecodeError(std::string("proxies: expected object, got ") + kind);
            m_mode = Mode::done;
            return true;
        case Mode::map: {
            m_builder.take();
            feed(m_builder);
            m_map.define(ProxyMap::Entry{m_entryName, m_builder.take(), {}});
            return true;
        }
        case Mode::forward:
            feed(m_builder);
            // A scalar does not change the depth. Right after an entry's key it is already at the
            // base and ends the forwarding; inside a nested list it lies deeper and forwarding
            // goes on.
            if (m_builder.depth() == m_forwardBase) m_mode = m_afterForward;
            return true;
        case Mode::membersValue:
            m_mode = Mode::entry;
            return true; // "all" that is not a list: no members
        default:
            return true; // members that are no text, skipped values
        }
    }

    bool open(bool object) {
        switch (m_mode) {
        case Mode::root:
            if (!object) throw DecodeError("proxies: expected object, got array");
            m_mode = Mode::map;
            return true;
        case Mode::map:
            m_builder.take();
            if (object) {
                m_builder.start_object();
                m_members.clear();
                m_mode = Mode::entry;
            } else {
                m_builder.start_array();
                // Base 0, as no object surrounds an entry that is itself a list. When it ends,
                // close finds the mode back at map and defines the entry there.
                forward(0, Mode::map);
            }
            return true;
        case Mode::forward:
            return object ? m_builder.start_object() : m_builder.start_array();
        case Mode::membersValue:
            if (object)
                skip(Mode::entry);
            else
                m_mode = Mode::members;
            return true;
        case Mode::members:
            skip(Mode::members);
            return true;
        case Mode::skip:
            // Inner containers are counted so that only the end matching the first one leaves the
            // skipped value: for [[1]] the depth goes 1, 2, 1, 0.
            ++m_skipDepth;
            return true;
        default:
            return true;
        }
    }

    bool close() {
        switch (m_mode) {
        case Mode::map:
            m_mode = Mode::done;
            return true;
        case Mode::entry:
            m_builder.end_object();
            // "all" and its value never went to the builder, so what it gives here is the entry
            // without them.
            m_map.define(ProxyMap::Entry{m_entryName, m_builder.take(), std::move(m_members)});
            m_members = {};
            m_mode = Mode::map;
            return true;
        case Mode::forward:
            m_builder.end_object(); // either end only closes the builder's innermost container
            // A field such as "history":[{"delay":5}] takes the depth from 1 to 2 and 3, then back
            // to 2 and 1; only the last end stops the forwarding.
            if (m_builder.depth() == m_forwardBase) {
                m_mode = m_afterForward;
                if (m_mode == Mode::map) m_map.define(ProxyMap::Entry{m_entryName, m_builder.take(), {}});
            }
            return true;
        case Mode::members:
            m_mode = Mode::entry;
            return true;
        case Mode::skip:
            if (--m_skipDepth == 0) m_mode = m_afterSkip;
            return true;
        default:
            return true;
        }
    }

    void forward(std::size_t base, Mode after) {
        m_forwardBase = base;
        m_afterForward = after;
        m_mode = Mode::forward;
    }
    void skip(Mode after) {
        m_skipDepth = 1;
        m_afterSkip = after;
        m_mode = Mode::skip;
    }

    ProxyMap &m_map;
    JsonLineBuilder m_builder;
    Mode m_mode = Mode::root;
    Mode m_afterForward = Mode::map;
    Mode m_afterSkip = Mode::map;
    std::size_t m_forwardBase = 0;
    std::size_t m_skipDepth = 0;
    ProxyMap::NameId m_entryName = 0;
    std::vector<ProxyMap::NameId> m_members;
};

} // namespace

// A move hands over the name blocks without moving their bytes, so the views held in m_ids and
// m_names stay valid in the new map.
ProxyMap::ProxyMap() = default;
ProxyMap::ProxyMap(ProxyMap &&) noexcept = default;
ProxyMap &ProxyMap::operator=(ProxyMap &&) noexcept = default;
ProxyMap::~ProxyMap() = default;

ProxyMap ProxyMap::fromText(std::string_view text) {
    ProxyMap map;
    MapReader reader(map);
    // The last two arguments refuse anything after the map and refuse comments. The returned flag
    // is not needed, since the reader reports a parse error by throwing.
    Json::sax_parse(text.begin(), text.end(), &reader, nlohmann::detail::input_format_t::json, true, false);
    return map;
}

ProxyMap ProxyMap::fromJson(const Json &proxies) {
    ProxyMap map;
    if (proxies.is_null() || proxies.empty()) return map;
    if (!proxies.is_object())
        throw DecodeError("proxies: expected object, got " + std::string(jsonKindName(proxies)));
    for (auto it = proxies.begin(); it != proxies.end(); ++it) {
        Entry entry{map.intern(it.key()), Json(), {}};
        const Json &value = it.value();
        if (!value.is_object()) {
            entry.head = value;
        } else {
            entry.head = Json::object();
            // Appending to the underlying container avoids the search for an equal key that an
            // ordered object makes on each insert. The keys come from an existing object, so they
            // are already unique.
            auto &head = static_cast<Json::object_t::Container &>(entry.head.get_ref<Json::object_t &>());
            for (auto field = value.begin(); field != value.end(); ++field) {
                if (field.key() != kMembersKey) {
                    head.emplace_back(field.key(), field.value());
                    continue;
                }
                if (!field.value().is_array()) continue;
                // A member may be interned long before its own entry is reached. It gets its id
                // now, and define attaches the entry to that id later.
                for (const Json &member : field.value())
                    if (member.is_string())
                        entry.members.push_back(map.intern(member.get_ref<const std::string &>()));
            }
        }
        map.define(std::move(entry));
    }
    return map;
}

// Copies the text into memory the map owns. Blocks are never resized, only added, so views
// returned earlier survive later calls.
std::string_view ProxyMap::store(std::string_view text) {
    if (text.empty()) return {}; // nothing to copy, and no block may exist yet
    if (text.size() > m_blockLeft) {
        // With 10 bytes left, a 30-byte name opens a new block of 65536 bytes and the 10 stay
        // unused; a 70000-byte name gets a block of exactly 70000.
        const std::size_t size = std::max(kBlockBytes, text.size());
        m_blocks.push_back(std::make_unique<char[]>(size));
        m_blockAt = m_blocks.back().get();
        m_blockLeft = size;
    }
    std::memcpy(m_blockAt, text.data(), text.size());
    const std::string_view stored(m_blockAt, text.size());
    m_blockAt += text.size();
    m_blockLeft -= text.size();
    return stored;
}

ProxyMap::NameId ProxyMap::intern(std::string_view name) {
    if (const auto it = m_ids.find(name); it != m_ids.end()) return it->second;
    // Ids run from 0 without gaps: an id is the index of its name in m_names and of its slot in
    // m_entryOf, so both must grow together.
    const auto id = NameId(m_names.size());
    const std::string_view stored = store(name);
    // The key must view the stored copy, because the caller's text may be gone after this call.
    m_ids.emplace(stored, id);
    m_names.push_back(stored);
    m_entryOf.push_back(-1);
    return id;
}

std::optional<ProxyMap::NameId> ProxyMap::find(std::string_view name) const {
    const auto it = m_ids.find(name);
    if (it == m_ids.end()) return std::nullopt;
    return it->second;
}

void ProxyMap::define(Entry entry) {
    // `entry.name` must be an id this map gave out, as it is used as an index unchecked. The
    // reference stays valid below because only m_entries grows.
    std::int32_t &at = m_entryOf[entry.name];
    if (at >= 0) {
        m_entries[std::size_t(at)] = std::move(entry);
        return;
    }
    at = std::int32_t(m_entries.size());
    m_entries.push_back(std::move(entry));
}

} // namespace mv
