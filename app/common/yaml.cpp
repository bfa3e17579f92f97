#include "common/yaml.h"

#include "common/app_exception.h"

#include <yaml-cpp/yaml.h>

#include <cmath>
#include <cstdlib>
#include <regex>

namespace mv {

namespace {

/// A block literal "|" keeps the text exactly only when it ends with one line
/// feed, its first line does not start with a blank, and it holds no other
/// control characters and no line that a literal would strip.
bool literalKeepsText(const std::string &s) {
    if (s.size() < 2 || s.back() != '\n' || s[s.size() - 2] == '\n') return false;
    if (s.front() == ' ' || s.front() == '\t' || s.front() == '\n') return false;
    std::size_t lineStart = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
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

void emit(YAML::Emitter &out, const Json &j) {
    switch (j.type()) {
    case Json::value_t::object:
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
        for (const auto &item : j) emit(out, item);
        out << YAML::EndSeq;
        return;
    case Json::value_t::string: {
        const auto &s = j.get_ref<const std::string &>();
        if (s.find('\n') != std::string::npos && literalKeepsText(s))
            out << YAML::Literal << s;
        else
            out << YAML::DoubleQuoted << s;
        return;
    }
    case Json::value_t::boolean: out << (j.get<bool>() ? "true" : "false"); return;
    case Json::value_t::number_integer: out << j.get<std::int64_t>(); return;
    case Json::value_t::number_unsigned: out << j.get<std::uint64_t>(); return;
    case Json::value_t::number_float: {
        const double d = j.get<double>();
        if (std::isnan(d)) out << ".nan";
        else if (std::isinf(d)) out << (d > 0 ? ".inf" : "-.inf");
        else out << j.dump(); // shortest round-trip form
        return;
    }
    default: out << YAML::Null; return;
    }
}

Json resolvePlain(const std::string &s) {
    if (s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL") return nullptr;
    if (s == "true" || s == "True" || s == "TRUE") return true;
    if (s == "false" || s == "False" || s == "FALSE") return false;
    static const std::regex intDec(R"([-+]?[0-9]+)");
    static const std::regex intHex(R"(0x[0-9a-fA-F]+)");
    static const std::regex intOct(R"(0o[0-7]+)");
    static const std::regex real(R"([-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?)");
    if (s.size() <= 32) {
        errno = 0;
        if (std::regex_match(s, intDec)) {
            char *end = nullptr;
            const long long v = std::strtoll(s.c_str(), &end, 10);
            if (errno == 0) return v;
            return std::strtod(s.c_str(), nullptr); // too long for 64 bits
        }
        if (std::regex_match(s, intHex)) {
            const unsigned long long v = std::strtoull(s.c_str() + 2, nullptr, 16);
            if (errno == 0 && v <= 0x7fffffffffffffffULL) return static_cast<long long>(v);
            return s;
        }
        if (std::regex_match(s, intOct)) {
            const unsigned long long v = std::strtoull(s.c_str() + 2, nullptr, 8);
            if (errno == 0 && v <= 0x7fffffffffffffffULL) return static_cast<long long>(v);
            return s;
        }
        if (std::regex_match(s, real)) return std::strtod(s.c_str(), nullptr);
        if (s == ".inf" || s == ".Inf" || s == ".INF" || s == "+.inf") return std::numeric_limits<double>::infinity();
        if (s == "-.inf" || s == "-.Inf" || s == "-.INF") return -std::numeric_limits<double>::infinity();
        if (s == ".nan" || s == ".NaN" || s == ".NAN") return std::numeric_limits<double>::quiet_NaN();
    }
    return s;
}

struct Converter {
    std::size_t budget;
    Json convert(const YAML::Node &n, int depth) {
        if (budget == 0) throw DecodeError("YAML document too large (alias expansion)");
        --budget;
        if (depth > 512) throw DecodeError("YAML document nested too deeply");
        switch (n.Type()) {
        case YAML::NodeType::Map: {
            Json obj = Json::object();
            for (const auto &kv : n) {
                if (!kv.first.IsScalar()) throw DecodeError("YAML mapping key is not a scalar");
                obj[kv.first.Scalar()] = convert(kv.second, depth + 1);
            }
            return obj;
        }
        case YAML::NodeType::Sequence: {
            Json arr = Json::array();
            for (const auto &item : n) arr.push_back(convert(item, depth + 1));
            return arr;
        }
        case YAML::NodeType::Scalar:
            // "!" is the tag of a quoted scalar; "|" and ">" blocks carry it too.
            if (n.Tag() == "!" || n.Tag() == "tag:yaml.org,2002:str") return n.Scalar();
            return resolvePlain(n.Scalar());
        case YAML::NodeType::Null:
        case YAML::NodeType::Undefined: return nullptr;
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
    if (!out.good()) throw AppException(std::string("YAML writer failed: ") + out.GetLastError());
    std::string text = out.c_str();
    if (text.empty() || text.back() != '\n') text += '\n';
    return text;
}

Json Yaml::decode(std::string_view text, std::size_t maxNodes) {
    YAML::Node root;
    try {
        root = YAML::Load(std::string(text));
    } catch (const YAML::Exception &e) {
        throw DecodeError(std::string("malformed YAML: ") + e.what());
    }
    Converter c{maxNodes};
    return c.convert(root, 0);
}

} // namespace mv
