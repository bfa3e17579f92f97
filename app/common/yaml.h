#pragma once
// YAML in and out of the JSON tree the client works on. Writing goes through
// yaml-cpp's emitter and every written document parses back to the same tree.
#include "common/json.h"

#include <QString>

#include <cstddef>
#include <string>
#include <string_view>

namespace mv {

/// Bounds on reading a YAML document that comes from outside. Aliases share
/// nodes in the parsed tree, so a small document can stand for an enormous
/// one; converting it counts every node and text byte it produces.
struct YamlLimits {
    qint64 maxFileBytes = 64LL * 1024 * 1024;       ///< size of a profile file
    std::size_t maxNodes = 2'000'000;               ///< nodes produced, aliases expanded
    std::size_t maxTextBytes = 64ULL * 1024 * 1024; ///< bytes of texts and keys produced
    int maxDepth = 256;                             ///< nesting of collections
};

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
    /// the limits' nodes, text bytes or depth, is a DecodeError.
    static Json decode(std::string_view text, const YamlLimits &limits = {});

    /// Reads and decodes a YAML file: a regular file of at most
    /// `limits.maxFileBytes` (else a FileSystemError), then as `decode`.
    static Json decodeFile(const QString &path, const YamlLimits &limits = {});
};

} // namespace mv
