#pragma once
// Decoding one line the core wrote: a reply or an event.
//
// A getProxies reply of a large profile is several megabytes, nearly all of
// it the map in "data". The bridge reads lines on the event loop, so for a
// long line it reads only the envelope around "data" and, for the replies
// whose data is read by their caller off the event loop, hands the data on
// as its undecoded JSON text: a binary value holding the text's bytes. Every
// other line, and "data" of every other reply, is decoded as before.
#include "models/core_message.h"

#include <optional>
#include <string_view>

namespace mv {

/// Lines from this length on have their envelope read apart from "data".
inline constexpr std::size_t kDataTextFrom = 64 * 1024;

/// Whether the replies of `method` may carry their data as undecoded text.
bool keepsDataText(ActionMethod method);

/// Where a value lies in a line: bytes [begin, end).
struct ValueSpan {
    std::size_t begin = 0;
    std::size_t end = 0;
    bool operator==(const ValueSpan &) const = default;
};

/// The value of the top-level "data" key of a line holding one object, found
/// by one linear pass that does not decode the value. Nothing when there is
/// no such key, when it appears twice, when a key is written with escapes,
/// or when the line is not shaped like one object; such a line is decoded
/// whole. The value found is not checked beyond its brackets and strings.
std::optional<ValueSpan> findDataValue(std::string_view line);

/// Decodes a reply or event line (whitespace around it allowed). From
/// `dataTextFrom` bytes on, a reply of a method that `keepsDataText` carries
/// its data as text (see above). Throws DecodeError for a line that is not
/// an object or not a valid reply, nlohmann::json::parse_error for text that
/// is not well-formed JSON.
ActionResult decodeReplyLine(std::string_view line, std::size_t dataTextFrom = kDataTextFrom);

/// The undecoded JSON text a reply's data holds, or nothing when the data
/// was decoded.
std::optional<std::string_view> dataText(const Json &data);

} // namespace mv
