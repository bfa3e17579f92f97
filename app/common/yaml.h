#pragma once
// YAML in and out of the JSON tree the client works on. Writing goes through
// yaml-cpp's emitter and every written document parses back to the same tree.
#include "common/json.h"

#include <string>
#include <string_view>

namespace mv {

class Yaml {
public:
    /// The tree as a YAML document: indentation of two blanks, every text
    /// value double-quoted, texts with line feeds as block literals where a
    /// literal keeps them exactly (else double-quoted with escapes), "{}" and
    /// "[]" for empty collections, ending with a line feed.
    static std::string encode(const Json &tree);

    /// Parses a YAML document into a JSON tree. Quoted scalars stay texts;
    /// plain scalars resolve to null, booleans, integers and reals as YAML 1.2
    /// does, else texts. Malformed YAML, or a document that expands beyond
    /// `maxNodes` through aliases, is a DecodeError.
    static Json decode(std::string_view text, std::size_t maxNodes = 20'000'000);
};

} // namespace mv
