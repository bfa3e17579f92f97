#include "core/json_line.h"

namespace mv {

namespace {

// Objects up to this size find a repeated key by a plain scan; larger ones
// get a hash index of their keys while they are being built.
constexpr std::size_t kScanLimit = 16;

} // namespace

Json *JsonLineBuilder::put(Json &&value) {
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
        for (std::size_t i = 0; i < object.size(); ++i)
            top.index.emplace(object[i].first, i);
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

Json parseJsonLine(std::string_view text) {
    JsonLineBuilder builder;
    Json::sax_parse(text.begin(), text.end(), &builder, nlohmann::detail::input_format_t::json, true, false);
    return std::move(builder.root);
}

} // namespace mv
