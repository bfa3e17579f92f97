#include "core/json_line.h"

#include <unordered_map>
#include <vector>

namespace mv {

namespace {

// Objects up to this size find a repeated key by a plain scan; larger ones
// get a hash index of their keys while they are being built.
constexpr std::size_t kScanLimit = 16;

class LineBuilder {
public:
    Json root;

    bool null() { return place(Json(nullptr)); }
    bool boolean(bool v) { return place(Json(v)); }
    bool number_integer(Json::number_integer_t v) { return place(Json(v)); }
    bool number_unsigned(Json::number_unsigned_t v) { return place(Json(v)); }
    bool number_float(Json::number_float_t v, const Json::string_t &) { return place(Json(v)); }
    // Strings are copied, never moved out: the lexer keeps reusing its token
    // buffer, and taking it would cost it a fresh allocation per token.
    bool string(Json::string_t &v) { return place(Json(v)); }
    bool binary(Json::binary_t &v) { return place(Json(Json::binary_t(std::move(v)))); }

    bool start_object(std::size_t) { return open(Json::object()); }
    bool key(Json::string_t &k) {
        m_key.assign(k);
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(Json::array()); }
    bool end_array() { return close(); }

    template<class Exception>
    bool parse_error(std::size_t, const std::string &, const Exception &ex) {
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

    Json *put(Json &&value) {
        if (m_stack.empty()) {
            root = std::move(value);
            return &root;
        }
        Frame &top = m_stack.back();
        if (top.value->is_array()) {
            auto &array = top.value->get_ref<Json::array_t &>();
            array.push_back(std::move(value));
            return &array.back();
        }
        // The ordered object is a vector of pairs underneath; appending to it
        // directly skips the per-key scan.
        auto &object = static_cast<Json::object_t::Container &>(top.value->get_ref<Json::object_t &>());
        if (!top.indexed && object.size() >= kScanLimit) {
            top.index.reserve(object.size() * 2);
            for (std::size_t i = 0; i < object.size(); ++i) top.index.emplace(object[i].first, i);
            top.indexed = true;
        }
        if (top.indexed) {
            const auto [it, inserted] = top.index.try_emplace(m_key, object.size());
            if (!inserted) return &(object[it->second].second = std::move(value));
        } else {
            for (auto &entry : object)
                if (entry.first == m_key) return &(entry.second = std::move(value));
        }
        object.emplace_back(m_key, std::move(value));
        return &object.back().second;
    }

    std::vector<Frame> m_stack;
    std::string m_key;
};

} // namespace

Json parseJsonLine(std::string_view text) {
    LineBuilder builder;
    Json::sax_parse(text.begin(), text.end(), &builder, nlohmann::detail::input_format_t::json, true, false);
    return std::move(builder.root);
}

} // namespace mv
