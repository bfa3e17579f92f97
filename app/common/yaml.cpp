/*
 * Turns JSON trees into YAML text and YAML text back into JSON trees, with limits on how much a
 * document may stand for. Writing walks the tree recursively into a yaml-cpp emitter and marks
 * every text as quoted or literal, so that reading can tell it from a number or a boolean. Reading
 * parses the text twice: an event handler first adds up the expanded size without building
 * anything, then yaml-cpp builds its node tree and a converter copies that into JSON, counting
 * again. The measuring pass must come first, because it stops a document of nested aliases before
 * its tree is walked.
 */
#include "common/yaml.h"

#include "common/app_exception.h"
#include "common/bounded_file.h"

#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <unordered_map>
#include <vector>

namespace mv {

namespace {

/// A block literal "|" keeps the text exactly only when it ends with one line
/// feed, its first line does not start with a blank, and it holds no other
/// control characters and no line that a literal would strip.
bool literalKeepsText(const std::string &s) {
    // Exactly one final line feed is required: "a\nb\n" passes, while "a\nb" and "a\n\n" do not.
    if (s.size() < 2 || s.back() != '\n' || s[s.size() - 2] == '\n') return false;
    if (s.front() == ' ' || s.front() == '\t' || s.front() == '\n') return false;
    std::size_t lineStart = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Read as unsigned so that UTF-8 bytes from 0x80 up pass the control-character test below;
        // as a negative char they would count as less than 0x20.
        const auto c = static_cast<unsigned char>(s[i]);
        if (c == '\n') {
            // trailing blanks survive a literal, but a blank-only line is ambiguous
            const std::string_view line(s.data() + lineStart, i - lineStart);
            if (!line.empty() && line.find_first_not_of(" \t") == std::string_view::npos) return false;
            lineStart = i + 1;
            continue;
        }
        if (c < 0x20 || c == 0x7f) return false;
    }
    return true;
}

// Recurses once per nested value and leaves the emitter ready for the next sibling. Failures are
// not reported here: the emitter keeps its error state, which `encode` checks once at the end.
void emit(YAML::Emitter &out, const Json &j) {
    switch (j.type()) {
    case Json::value_t::object:
        // A block collection without entries has no text of its own to show its kind, so empty
        // ones are written in flow style: {"a": {}} becomes "a": {}.
        if (j.empty()) {
            out << YAML::Flow << YAML::BeginMap << YAML::EndMap;
            return;
        }
        out << YAML::Block << YAML::BeginMap;
        for (auto it = j.begin(); it != j.end(); ++it) {
            out << YAML::Key << YAML::DoubleQuoted << it.key();
            out << YAML::Value;
            emit(out, it.value());
        }
        out << YAML::EndMap;
        return;
    case Json::value_t::array:
        if (j.empty()) {
            out << YAML::Flow << YAML::BeginSeq << YAML::EndSeq;
            return;
        }
        out << YAML::Block << YAML::BeginSeq;
        for (const auto &item : j)
            emit(out, item);
        out << YAML::EndSeq;
        return;
    case Json::value_t::string: {
        const auto &s = j.get_ref<const std::string &>();
        // "a\nb\n" goes out as a literal block. "a\nb" has a line feed too but lacks the final
        // one, so it is double-quoted with an escape.
        if (s.find('\n') != std::string::npos && literalKeepsText(s))
            out << YAML::Literal << s;
        else
            out << YAML::DoubleQuoted << s;
        return;
    }
    case Json::value_t::boolean:
        // Written as a plain word; in quotes it would come back as a text.
        out << (j.get<bool>() ? "true" : "false");
        return;
    case Json::value_t::number_integer:
        out << j.get<std::int64_t>();
        return;
    case Json::value_t::number_unsigned:
        out << j.get<std::uint64_t>();
        return;
    case Json::value_t::number_float: {
        // JSON has no spelling for NaN and infinity, and `dump` would give "null" for them, so
        // they get the YAML words that `resolvePlain` recognises. Other values keep a sign of
        // being real: 1.0 is dumped as "1.0", which fails the integer pattern on reading and stays
        // a double.
        const double d = j.get<double>();
        if (std::isnan(d))
            out << ".nan";
        else if (std::isinf(d))
            out << (d > 0 ? ".inf" : "-.inf");
        else
            out << j.dump(); // shortest round-trip form
        return;
    }
    default:
        out << YAML::Null;
        return;
    }
}

// Gives an unquoted scalar its type from its spelling, trying null, booleans, integers, then
// reals. What matches nothing stays a text, so "yes" and "1.2.3" are texts.
Json resolvePlain(const std::string &s) {
    if (s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL") return nullptr;
    if (s == "true" || s == "True" || s == "TRUE") return true;
    if (s == "false" || s == "False" || s == "FALSE") return false;
    static const std::regex intDec(R"([-+]?[0-9]+)");
    static const std::regex intHex(R"(0x[0-9a-fA-F]+)");
    static const std::regex intOct(R"(0o[0-7]+)");
    static const std::regex real(R"([-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?)");
    // Longer scalars skip the numeric patterns altogether, so a run of 40 digits stays a text.
    if (s.size() <= 32) {
        // The conversions set errno on overflow but never clear it, so an old value has to be
        // wiped for the checks below to mean anything.
        errno = 0;
        if (std::regex_match(s, intDec)) {
            char *end = nullptr;
            // The base is fixed at 10, so a leading zero does not mean octal: "010" gives 10. A
            // value beyond 64 bits, such as "99999999999999999999", falls through to a double of
            // about 1e20.
            const long long v = std::strtoll(s.c_str(), &end, 10);
            if (errno == 0) return v;
            return std::strtod(s.c_str(), nullptr); // too long for 64 bits
        }
        if (std::regex_match(s, intHex)) {
            // The two characters of the prefix are skipped: "0x1F" gives 31. Unlike decimals, a
            // value above the signed 64-bit maximum is kept as its text and not rounded to a
            // double.
            const unsigned long long v = std::strtoull(s.c_str() + 2, nullptr, 16);
            if (errno == 0 && v <= 0x7fffffffffffffffULL) return static_cast<long long>(v);
            return s;
        }
        // Octal needs the "0o" prefix and follows the same range rule as hexadecimal: "0o17" gives
        // 15.
        if (std::regex_match(s, intOct)) {
            const unsigned long long v = std::strtoull(s.c_str() + 2, nullptr, 8);
            if (errno == 0 && v <= 0x7fffffffffffffffULL) return static_cast<long long>(v);
            return s;
        }
        if (std::regex_match(s, real)) return std::strtod(s.c_str(), nullptr);
        if (s == ".inf" || s == ".Inf" || s == ".INF" || s == "+.inf")
            return std::numeric_limits<double>::infinity();
        if (s == "-.inf" || s == "-.Inf" || s == "-.INF") return -std::numeric_limits<double>::infinity();
        if (s == ".nan" || s == ".NaN" || s == ".NAN") return std::numeric_limits<double>::quiet_NaN();
    }
    return s;
}

// Used by both the meter and the converter, so a document is refused in the same words whichever
// of them notices.
QString tooManyNodes(const YamlLimits &limits) {
    return QStringLiteral("YAML document too large: it expands to more than %1 nodes (alias expansion)")
        .arg(limits.maxNodes);
}

QString tooManyBytes(const YamlLimits &limits) {
    return QStringLiteral(
               "YAML document too large: it expands to more than %1 bytes of text (alias expansion)")
        .arg(limits.maxTextBytes);
}

/// Measures what a document stands for with its aliases expanded, from the
/// parser's events and before any tree is built: an alias adds the whole size
/// of the node it names. A few kilobytes of nested aliases that stand for
/// gigabytes are refused at once, in time proportional to the text.
class ExpansionMeter : public YAML::EventHandler {
public:
    explicit ExpansionMeter(const YamlLimits &limits) : m_limits(limits) {}

    void OnDocumentStart(const YAML::Mark &) override {}
    void OnDocumentEnd() override {}
    void OnNull(const YAML::Mark &, YAML::anchor_t anchor) override { leaf(anchor, 0); }
    void OnAlias(const YAML::Mark &, YAML::anchor_t anchor) override {
        // An alias of a node still open (a cycle) adds nothing here; the
        // converter's depth bound stops it.
        const auto it = m_anchors.find(anchor);
        // Only closed nodes are in `m_anchors`, and their sizes already have inner aliases
        // expanded. With a list of nine scalars (10 nodes) under an anchor, a second list of nine
        // aliases to it measures 1 + 9 * 10 = 91 nodes.
        if (it != m_anchors.end()) add(it->second);
    }
    void OnScalar(const YAML::Mark &, const std::string &, YAML::anchor_t anchor,
                  const std::string &value) override {
        leaf(anchor, value.size());
    }
    void OnSequenceStart(const YAML::Mark &, const std::string &, YAML::anchor_t anchor,
                         YAML::EmitterStyle::value) override {
        open(anchor);
    }
    void OnSequenceEnd() override { close(); }
    void OnMapStart(const YAML::Mark &, const std::string &, YAML::anchor_t anchor,
                    YAML::EmitterStyle::value) override {
        open(anchor);
    }
    void OnMapEnd() override { close(); }

private:
    struct Size {
        std::uint64_t nodes = 0;
        std::uint64_t bytes = 0;
    };
    // One entry per collection still open, innermost last.
    struct Frame {
        Size size; ///< the collection itself and everything in it so far
        YAML::anchor_t anchor;
    };

    // A scalar or null is complete at once, so its size is recorded under its anchor right here.
    // Map keys arrive this way too: {a: 1} measures three nodes and two bytes.
    void leaf(YAML::anchor_t anchor, std::size_t bytes) {
        const Size size{1, bytes};
        if (anchor != YAML::NullAnchor) m_anchors[anchor] = size;
        add(size);
    }
    void open(YAML::anchor_t anchor) {
        // With the default limit 256 nested collections pass and the 257th is refused. Nesting
        // that arises through aliases does not show on this stack; the converter's own depth check
        // covers it.
        if (m_stack.size() >= std::size_t(m_limits.maxDepth))
            throw DecodeError("YAML document nested too deeply");
        // The collection counts towards the document as soon as it opens, so a limit can trip long
        // before its end. Its frame starts with the same single node.
        count(Size{1, 0});
        m_stack.push_back({{1, 0}, anchor});
    }
    void close() {
        const Frame frame = m_stack.back();
        m_stack.pop_back();
        if (frame.anchor != YAML::NullAnchor) m_anchors[frame.anchor] = frame.size;
        // Only the parent's frame grows here. The document total already took in each member when
        // it arrived, and going through `add` would count them twice.
        if (!m_stack.empty()) grow(m_stack.back().size, frame.size);
    }
    /// A node, with everything below it, inside the open collection.
    void add(const Size &size) {
        count(size);
        if (!m_stack.empty()) grow(m_stack.back().size, size);
    }
    /// The document so far, aliases expanded, against the limits.
    void count(const Size &size) {
        grow(m_document, size);
        if (m_document.nodes > m_limits.maxNodes) throw DecodeError(tooManyNodes(m_limits));
        if (m_document.bytes > m_limits.maxTextBytes) throw DecodeError(tooManyBytes(m_limits));
    }
    /// Sizes saturate just above the limits, so that no sum overflows.
    void grow(Size &into, const Size &size) const {
        // Stopping at limit + 1 still lets the "greater than" tests in `count` fire.
        into.nodes = std::min<std::uint64_t>(into.nodes + size.nodes, std::uint64_t(m_limits.maxNodes) + 1);
        into.bytes =
            std::min<std::uint64_t>(into.bytes + size.bytes, std::uint64_t(m_limits.maxTextBytes) + 1);
    }

    // Kept by reference, so the limits must outlive the meter; `decode` holds both for the length
    // of its call.
    const YamlLimits &m_limits;
    std::vector<Frame> m_stack;
    std::unordered_map<YAML::anchor_t, Size> m_anchors;
    Size m_document;
};

// Copies a parsed node tree into JSON. The counters run on across the whole recursion, so each
// document needs a fresh converter.
struct Converter {
    const YamlLimits &limits;
    std::size_t nodes = 0;
    std::size_t textBytes = 0;

    // A second guard behind the meter: the tree actually produced.
    void countNode() {
        // Exactly `maxNodes` nodes are allowed; the next one throws. Map keys are not counted as
        // nodes here, only their bytes as text.
        if (++nodes > limits.maxNodes) throw DecodeError(tooManyNodes(limits));
    }
    void countText(std::size_t bytes) {
        textBytes += bytes;
        if (textBytes > limits.maxTextBytes) throw DecodeError(tooManyBytes(limits));
    }

    Json convert(const YAML::Node &n, int depth) {
        countNode();
        // The root has depth 0, so a value inside 256 nested collections is still accepted by
        // default. This check also ends the recursion when an alias points back to a collection
        // that contains it.
        if (depth > limits.maxDepth) throw DecodeError("YAML document nested too deeply");
        switch (n.Type()) {
        case YAML::NodeType::Map: {
            Json obj = Json::object();
            for (const auto &kv : n) {
                // JSON keys are texts, so a list, a map or a null as key is refused. A scalar key
                // is taken by its spelling and never resolved: the key 1 becomes "1". When a key
                // comes twice, the later value replaces the earlier.
                if (!kv.first.IsScalar()) throw DecodeError("YAML mapping key is not a scalar");
                countText(kv.first.Scalar().size());
                obj[kv.first.Scalar()] = convert(kv.second, depth + 1);
            }
            return obj;
        }
        case YAML::NodeType::Sequence: {
            Json arr = Json::array();
            for (const auto &item : n)
                arr.push_back(convert(item, depth + 1));
            return arr;
        }
        case YAML::NodeType::Scalar:
            countText(n.Scalar().size());
            // "!" is the tag of a quoted scalar; "|" and ">" blocks carry it too.
            if (n.Tag() == "!" || n.Tag() == "tag:yaml.org,2002:str") return n.Scalar();
            // Only unquoted scalars get here, which is why a quoted "123" stays a text and a bare
            // 123 becomes a number.
            return resolvePlain(n.Scalar());
        case YAML::NodeType::Null:
        case YAML::NodeType::Undefined:
            return nullptr;
        }
        return nullptr;
    }
};

} // namespace

std::string Yaml::encode(const Json &tree) {
    YAML::Emitter out;
    out.SetIndent(2);
    out.SetMapFormat(YAML::Block);
    out.SetSeqFormat(YAML::Block);
    emit(out, tree);
    // The emitter records errors instead of throwing, so its state has to be asked before the text
    // is used.
    if (!out.good()) throw AppException(std::string("YAML writer failed: ") + out.GetLastError());
    std::string text = out.c_str();
    if (text.empty() || text.back() != '\n') text += '\n';
    return text;
}

Json Yaml::decode(std::string_view text, const YamlLimits &limits) {
    YAML::Node root;
    try {
        // yaml-cpp reads from a std::string or a stream, neither of which a string_view provides,
        // hence the copy.
        const std::string document(text);
        std::istringstream in(document);
        YAML::Parser parser(in);
        ExpansionMeter meter(limits);
        parser.HandleNextDocument(meter); // the first document, the one that is read
        // Reached only when the meter found the document within the limits. An empty text gives a
        // null node here and so decodes to JSON null.
        root = YAML::Load(document);
    } catch (const YAML::Exception &e) {
        throw DecodeError(std::string("malformed YAML: ") + e.what());
    }
    Converter c{limits};
    return c.convert(root, 0);
}

Json Yaml::decodeFile(const QString &path, const YamlLimits &limits) {
    // The size limit applies to the file's raw bytes, before any parsing; the limits on expansion
    // follow in `decode`.
    const QByteArray bytes = readRegularFile(path, limits.maxFileBytes);
    return decode(std::string_view(bytes.constData(), std::size_t(bytes.size())), limits);
}

} // namespace mv
