#pragma once
// One page of a paged backend list, and its reader.
#include "common/record.h"

#include <optional>
#include <vector>

namespace mv {

template<class T> struct PageData {
    std::vector<T> list;
    std::optional<qint64> total; ///< items on the server; absent when the backend sent null
    std::optional<qint64> page;
    std::optional<qint64> pageSize;

    bool operator==(const PageData &) const = default;
};

/// Which parts of a page an endpoint may send as null (or leave out).
struct PageRules {
    bool listNullable = false; ///< a null list reads as an empty one
    bool totalNullable = false;
    bool pageNullable = false; ///< "page" and "page_size"
};

namespace page_detail {

inline std::optional<qint64> pageNumber(const Json &data, const char *key, bool nullable) {
    const auto it = data.find(key);
    if (it == data.end() || it->is_null()) {
        if (!nullable) record_detail::throwAt(key, "required key is missing or null");
        return std::nullopt;
    }
    return decodeInteger<qint64>(*it, key);
}

} // namespace page_detail

/// Reads the envelope's "data" object of a paged reply. A value of another
/// JSON kind, or a null where `rules` do not allow one, fails the whole page
/// with a DecodeError; so does one element that fails its record's reader.
template<class T> PageData<T> decodePage(const Json &data, PageRules rules) {
    if (!data.is_object()) record_detail::throwKind(std::string(), "object", data);
    PageData<T> page;
    const auto list = data.find("list");
    if (list == data.end() || list->is_null()) {
        if (!rules.listNullable) record_detail::throwAt("list", "required key is missing or null");
    } else {
        decodeInto(*list, page.list, "list");
    }
    page.total = page_detail::pageNumber(data, "total", rules.totalNullable);
    page.page = page_detail::pageNumber(data, "page", rules.pageNullable);
    page.pageSize = page_detail::pageNumber(data, "page_size", rules.pageNullable);
    return page;
}

} // namespace mv
