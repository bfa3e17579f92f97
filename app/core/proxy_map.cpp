#include "core/proxy_map.h"

#include "common/app_exception.h"
#include "core/json_line.h"

#include <simdjson.h>

#include <cstring>

namespace mv {

namespace {

namespace od = simdjson::ondemand;

constexpr std::size_t kBlockBytes = 64 * 1024;
constexpr std::string_view kMembersKey = "all";
/// Containers nested deeper than this fail the read (the reader recurses).
constexpr int kMaxDepth = 256;

[[noreturn]] void fail(const std::string &what) {
    throw DecodeError("proxies: " + what);
}

void check(simdjson::error_code error) {
    if (error) fail(simdjson::error_message(error));
}

template<class T> T take(simdjson::simdjson_result<T> &&result) {
    T value;
    check(std::move(result).get(value));
    return value;
}

const char *kindName(od::json_type type) {
    switch (type) {
    case od::json_type::array:
        return "array";
    case od::json_type::object:
        return "object";
    case od::json_type::number:
        return "number";
    case od::json_type::string:
        return "string";
    case od::json_type::boolean:
        return "boolean";
    case od::json_type::null:
        return "null";
    }
    return "value";
}

/// Walks the map's text once with the on-demand parser, turning it into
/// entries as it goes: names are interned, each entry's members become ids,
/// and everything else of an entry is built by the ordinary line builder, so
/// repeated keys, number kinds and key order come out as a whole-line parse
/// gives them. Every value is read, also those not kept, so malformed text
/// anywhere fails the read.
class MapReader {
public:
    explicit MapReader(ProxyMap &map) : m_map(map) {}

    void read(od::document &doc) {
        const od::json_type type = take(doc.type());
        if (type == od::json_type::null) {
            if (!take(doc.is_null())) fail("malformed null");
            return;
        }
        if (type != od::json_type::object) {
            const char *kind = kindName(type);
            if (type == od::json_type::number)
                kind = take(doc.get_number_type()) == od::number_type::floating_point_number ? "real"
                                                                                             : "integer";
            fail(std::string("expected object, got ") + kind);
        }
        od::object map = take(doc.get_object());
        for (auto field : map) {
            od::field f = take(std::move(field));
            const ProxyMap::NameId name = m_map.intern(take(f.unescaped_key()));
            od::value value = f.value();
            readEntry(name, value);
        }
        // The parser stops at the map's end; anything after it is an error.
        const char *rest = nullptr;
        if (!doc.current_location().get(rest)) fail("text after the map");
    }

private:
    void readEntry(ProxyMap::NameId name, od::value &value) {
        m_builder.take();
        if (take(value.type()) != od::json_type::object) {
            build(m_builder, value, 1);
            m_map.define(ProxyMap::Entry{name, m_builder.take(), {}});
            return;
        }
        std::vector<ProxyMap::NameId> members;
        m_builder.start_object();
        od::object entry = take(value.get_object());
        for (auto field : entry) {
            od::field f = take(std::move(field));
            const std::string_view key = take(f.unescaped_key());
            od::value v = f.value();
            if (key != kMembersKey) {
                m_builder.key(key);
                build(m_builder, v, 2);
                continue;
            }
            // A repeated "all" takes the last value, as any repeated key.
            members.clear();
            if (take(v.type()) != od::json_type::array) {
                discard(v); // not a list: no members
                continue;
            }
            od::array list = take(v.get_array());
            for (auto element : list) {
                od::value member = take(std::move(element));
                if (take(member.type()) == od::json_type::string)
                    members.push_back(m_map.intern(take(member.get_string())));
                else
                    discard(member); // members that are no text are skipped
            }
        }
        m_builder.end_object();
        m_map.define(ProxyMap::Entry{name, m_builder.take(), std::move(members)});
    }

    /// Reads a value that is not kept, for its errors only.
    void discard(od::value &value) {
        JsonLineBuilder scratch;
        build(scratch, value, 2);
    }

    static void build(JsonLineBuilder &b, od::value &value, int depth) {
        if (depth > kMaxDepth) fail("nested too deeply");
        switch (take(value.type())) {
        case od::json_type::object: {
            b.start_object();
            od::object object = take(value.get_object());
            for (auto field : object) {
                od::field f = take(std::move(field));
                b.key(take(f.unescaped_key()));
                od::value v = f.value();
                build(b, v, depth + 1);
            }
            b.end_object();
            return;
        }
        case od::json_type::array: {
            b.start_array();
            od::array array = take(value.get_array());
            for (auto element : array) {
                od::value v = take(std::move(element));
                build(b, v, depth + 1);
            }
            b.end_array();
            return;
        }
        case od::json_type::string:
            b.string(take(value.get_string()));
            return;
        case od::json_type::boolean:
            b.boolean(take(value.get_bool()));
            return;
        case od::json_type::null:
            if (!take(value.is_null())) fail("malformed null");
            b.null();
            return;
        case od::json_type::number:
            number(b, value);
            return;
        }
    }

    /// Numbers keep the kinds of a whole-line parse: integers from 0 up are
    /// unsigned, negative ones signed, the rest (and integers too large for
    /// 64 bits) real.
    static void number(JsonLineBuilder &b, od::value &value) {
        od::number n;
        if (!value.get_number().get(n)) {
            switch (n.get_number_type()) {
            case od::number_type::signed_integer: {
                const std::int64_t i = n.get_int64();
                if (i >= 0)
                    b.number_unsigned(Json::number_unsigned_t(i));
                else
                    b.number_integer(i);
                return;
            }
            case od::number_type::unsigned_integer:
                b.number_unsigned(n.get_uint64());
                return;
            case od::number_type::floating_point_number:
                b.number_float(n.get_double(), {});
                return;
            }
        }
        // Integers beyond 64 bits are refused by the fast path; the ordinary
        // parser reads them as reals and refuses what is really malformed.
        std::string_view token = value.raw_json_token();
        while (!token.empty() &&
               (token.back() == ' ' || token.back() == '\t' || token.back() == '\n' || token.back() == '\r'))
            token.remove_suffix(1);
        const Json parsed = Json::parse(token, nullptr, false);
        if (!parsed.is_number()) fail("malformed number");
        b.number_float(parsed.get<double>(), {});
    }

    ProxyMap &m_map;
    JsonLineBuilder m_builder;
};

} // namespace

ProxyMap::ProxyMap() = default;
ProxyMap::ProxyMap(ProxyMap &&) noexcept = default;
ProxyMap &ProxyMap::operator=(ProxyMap &&) noexcept = default;
ProxyMap::~ProxyMap() = default;

ProxyMap ProxyMap::fromText(std::string_view text) {
    ProxyMap map;
    // A parser per read: its buffers grow with the text, and a large reply
    // comes rarely enough that keeping them would only hold memory.
    od::parser parser;
    const simdjson::padded_string padded(text);
    od::document doc = take(parser.iterate(padded));
    MapReader(map).read(doc);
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
            auto &head = static_cast<Json::object_t::Container &>(entry.head.get_ref<Json::object_t &>());
            for (auto field = value.begin(); field != value.end(); ++field) {
                if (field.key() != kMembersKey) {
                    head.emplace_back(field.key(), field.value());
                    continue;
                }
                if (!field.value().is_array()) continue;
                for (const Json &member : field.value())
                    if (member.is_string())
                        entry.members.push_back(map.intern(member.get_ref<const std::string &>()));
            }
        }
        map.define(std::move(entry));
    }
    return map;
}

std::string_view ProxyMap::store(std::string_view text) {
    if (text.empty()) return {}; // nothing to copy, and no block may exist yet
    if (text.size() > m_blockLeft) {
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
    const auto id = NameId(m_names.size());
    const std::string_view stored = store(name);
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
    std::int32_t &at = m_entryOf[entry.name];
    if (at >= 0) {
        m_entries[std::size_t(at)] = std::move(entry);
        return;
    }
    at = std::int32_t(m_entries.size());
    m_entries.push_back(std::move(entry));
}

} // namespace mv
