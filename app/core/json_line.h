#pragma once
// Reading one line of the core socket into a JSON document.
//
// The core's map of proxies holds one key per node; inserting keys one by one
// into an insertion-ordered object checks every earlier key, which makes a
// map of 10 000 names quadratic. This reader appends keys in their order and
// keeps a hash index only while a large object is being built, so a line
// parses in linear time and still keeps its key order. A repeated key keeps
// its first position and takes the last value, as the ordinary parser does.
#include "common/json.h"

#include <string_view>
#include <unordered_map>
#include <vector>

namespace mv {

/// Parses `text` (whitespace around it allowed). Throws
/// nlohmann::json::parse_error on malformed text or ill-formed UTF-8.
Json parseJsonLine(std::string_view text);

/// The parse events consumer behind `parseJsonLine`, for readers that build
/// only parts of a document: events fed to it build `root`.
class JsonLineBuilder {
public:
    Json root;

    /// Containers still open.
    std::size_t depth() const { return m_stack.size(); }
    /// Hands the built value over and starts afresh.
    Json take() {
        m_stack.clear();
        return std::exchange(root, Json());
    }

    bool null() { return place(Json(nullptr)); }
    bool boolean(bool v) { return place(Json(v)); }
    bool number_integer(Json::number_integer_t v) { return place(Json(v)); }
    bool number_unsigned(Json::number_unsigned_t v) { return place(Json(v)); }
    bool number_float(Json::number_float_t v, const Json::string_t &) { return place(Json(v)); }
    // Strings are copied, never moved out: the lexer keeps reusing its token
    // buffer, and taking it would cost it a fresh allocation per token.
    bool string(Json::string_t &v) { return place(Json(v)); }
    bool binary(Json::binary_t &v) { return place(Json(Json::binary_t(std::move(v)))); }

    bool start_object(std::size_t = 0) { return open(Json::object()); }
    bool key(Json::string_t &k) {
        m_key.assign(k);
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t = 0) { return open(Json::array()); }
    bool end_array() { return close(); }

    template<class Exception> bool parse_error(std::size_t, const std::string &, const Exception &ex) {
        throw ex;
    }

private:
    struct Frame {
        Json *value;
        std::unordered_map<std::string, std::size_t> index;
        bool indexed = false;
    };

    bool open(Json &&container) {
        Json *slot = put(std::move(container));
        m_stack.push_back(Frame{slot, {}, false});
        return true;
    }
    bool close() {
        m_stack.pop_back();
        return true;
    }
    bool place(Json &&value) {
        put(std::move(value));
        return true;
    }
    Json *put(Json &&value);

    std::vector<Frame> m_stack;
    std::string m_key;
};

} // namespace mv
