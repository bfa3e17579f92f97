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

namespace mv {

/// Parses `text` (whitespace around it allowed). Throws
/// nlohmann::json::parse_error on malformed text or ill-formed UTF-8.
Json parseJsonLine(std::string_view text);

} // namespace mv
