/*
 * Turns a YAML configuration file into checked data: ports, mode, proxy nodes, providers, groups
 * and rules, or the whole document as JSON. A file passes through a bounded read, then an event
 * pass that measures its size with aliases expanded, and only then is a tree built. The loader
 * works in dependency order, nodes first, then providers, groups and rules, because each later
 * section refers to names from the earlier ones. Failures travel as text in the second alternative
 * of a variant; exceptions for oversized documents are caught before they leave the public
 * functions.
 */
#include "config_model.h"

#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/yaml.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <QScopeGuard>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <unordered_map>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mv::standin {

namespace {

constexpr qint64 kMaxConfigBytes = 64 * 1024 * 1024;
// What one configuration may expand to through aliases when it is handed on
// as JSON: aliases share nodes in the parsed tree, so a few kilobytes can
// stand for gigabytes.
constexpr std::size_t kMaxJsonNodes = 2'000'000;
constexpr std::size_t kMaxJsonTextBytes = 64 * 1024 * 1024;
constexpr int kMaxJsonDepth = 256;

// Only a regular file is read (a device or a pipe could answer without end or
// block), and never more than the limit, whatever size it claims.
std::variant<QByteArray, QString> readConfigBytes(const QString &path) {
    const QByteArray native = QFile::encodeName(path);
    // O_NONBLOCK lets the open of a pipe without a writer return at once instead of waiting, so
    // that the type check below can refuse it. O_NOCTTY keeps a terminal device from becoming the
    // controlling terminal.
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT) return QStringLiteral("open %1: no such file or directory").arg(path);
        return QStringLiteral("open %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(error)));
    }
    const auto closeLater = qScopeGuard([fd] { ::close(fd); });
    struct stat info {};
    // The check runs on the open descriptor, not on the path, so the file examined is the file
    // read even if the path is replaced in between.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return QStringLiteral("read %1: not a regular file").arg(path);
    const QString tooLarge = QStringLiteral("read %1: larger than %2 bytes").arg(path).arg(kMaxConfigBytes);
    if (info.st_size > kMaxConfigBytes) return tooLarge;
    QByteArray bytes;
    char chunk[64 * 1024];
    for (;;) {
        // Asks for up to one byte beyond the limit, which tells a file of exactly 64 MiB from a
        // larger one. At exactly the limit the room is 1: a read of 0 bytes accepts the file, a
        // read of 1 refuses it. The room stays positive because the loop returns as soon as the
        // limit is passed.
        const qint64 room = kMaxConfigBytes + 1 - bytes.size();
        const ssize_t n = ::read(fd, chunk, size_t(std::min<qint64>(room, sizeof chunk)));
        // A signal interrupted the call before any data arrived, so the read is simply repeated.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0)
            return QStringLiteral("read %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        if (n == 0) break;
        bytes.append(chunk, n);
        if (bytes.size() > kMaxConfigBytes) return tooLarge;
    }
    return bytes;
}

/// Raised when a configuration would expand beyond what is handed on.
class ExpansionLimit : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::string tooManyNodes() {
    return "document too large: it expands to more than " + std::to_string(kMaxJsonNodes) +
           " nodes (alias expansion)";
}

std::string tooManyBytes() {
    return "document too large: it expands to more than " + std::to_string(kMaxJsonTextBytes) +
           " bytes of text (alias expansion)";
}

// Sizes a document with its aliases expanded from the parser's events, before
// any tree is built: an alias adds the whole size of the node it names, so a
// few kilobytes that stand for gigabytes are refused at once.
class ExpansionMeter : public YAML::EventHandler {
public:
    void OnDocumentStart(const YAML::Mark &) override {}
    void OnDocumentEnd() override {}
    void OnNull(const YAML::Mark &, YAML::anchor_t anchor) override { leaf(anchor, 0); }
    void OnAlias(const YAML::Mark &, YAML::anchor_t anchor) override {
        // An alias of a node still open (a cycle) adds nothing; the depth bound stops it later.
        if (const auto it = m_anchors.find(anchor); it != m_anchors.end()) add(it->second);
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
        std::uint64_t nodes = 0, bytes = 0;
    };
    struct Frame {
        Size size;
        YAML::anchor_t anchor;
    };

    // A leaf costs one node plus its text. Its size is stored under the anchor, so that a later
    // alias charges the same amount again.
    void leaf(YAML::anchor_t anchor, std::size_t bytes) {
        const Size size{1, bytes};
        if (anchor != YAML::NullAnchor) m_anchors[anchor] = size;
        add(size);
    }
    void open(YAML::anchor_t anchor) {
        // Allows 256 collections open at once and refuses the next. Only nesting written out in
        // the file is seen here; depth gained through aliases is left to the JSON conversion.
        if (m_stack.size() >= std::size_t(kMaxJsonDepth)) throw ExpansionLimit("document nested too deeply");
        // The collection's own node is charged to the document right away, while the parent
        // receives it with the whole size in close. An endless run of small nested items is thus
        // stopped while it is still being parsed.
        count({1, 0});
        m_stack.push_back({{1, 0}, anchor});
    }
    void close() {
        const Frame frame = m_stack.back();
        m_stack.pop_back();
        // The anchor gets its size only now that the content is complete, which is why an alias
        // inside its own node finds no entry.
        if (frame.anchor != YAML::NullAnchor) m_anchors[frame.anchor] = frame.size;
        // Uses grow and not add, because the document total already holds everything inside this
        // collection. Calling add would charge it twice.
        if (!m_stack.empty()) grow(m_stack.back().size, frame.size);
    }
    void add(const Size &size) {
        count(size);
        if (!m_stack.empty()) grow(m_stack.back().size, size);
    }
    void count(const Size &size) {
        // The limits are tested after each charge, so parsing stops at the event that crosses one.
        grow(m_document, size);
        if (m_document.nodes > kMaxJsonNodes) throw ExpansionLimit(tooManyNodes());
        if (m_document.bytes > kMaxJsonTextBytes) throw ExpansionLimit(tooManyBytes());
    }
    // Saturating just above the limits, so that no sum overflows.
    static void grow(Size &into, const Size &size) {
        // Each sum stops at the limit plus one, for nodes 2,000,001, which is still enough for the
        // test in count to see that the limit was passed.
        into.nodes = std::min<std::uint64_t>(into.nodes + size.nodes, kMaxJsonNodes + 1);
        into.bytes = std::min<std::uint64_t>(into.bytes + size.bytes, kMaxJsonTextBytes + 1);
    }

    std::vector<Frame> m_stack;
    std::unordered_map<YAML::anchor_t, Size> m_anchors;
    Size m_document;
};

// Reads the file once and uses the same bytes for both passes, so the document measured is the
// document loaded. Both passes look at the first document of the stream only. Parser errors and
// exceeded limits both come back as text starting with "yaml:".
std::variant<YAML::Node, QString> readYaml(const QString &path) {
    auto read = readConfigBytes(path);
    if (auto *error = std::get_if<QString>(&read)) return *error;
    const std::string document = std::get<QByteArray>(read).toStdString();
    try {
        std::istringstream in(document);
        YAML::Parser parser(in);
        ExpansionMeter meter;
        // Must run before YAML::Load: a document over the limits throws here and no tree is built
        // for it.
        parser.HandleNextDocument(meter);
        return YAML::Load(document);
    } catch (const YAML::Exception &e) {
        return QStringLiteral("yaml: %1").arg(QString::fromStdString(e.what()));
    } catch (const ExpansionLimit &e) {
        return QStringLiteral("yaml: %1").arg(QString::fromStdString(e.what()));
    }
}

// Gives empty text for a missing key, a null, a list or a mapping, so callers treat all of these
// as not set.
QString scalarText(const YAML::Node &node) {
    if (!node || !node.IsScalar()) return {};
    return QString::fromStdString(node.Scalar());
}

// Accepts true and false in any letter case, quoted or not. Other words, "yes" and "on" among
// them, give the fallback and not an error.
bool scalarBool(const YAML::Node &node, bool fallback) {
    const QString text = scalarText(node).toLower();
    if (text == u"true") return true;
    if (text == u"false") return false;
    return fallback;
}

QString lowerType(const YAML::Node &node) {
    return scalarText(node).trimmed().toLower();
}

// Expects lower-case text, as lowerType delivers it. An unknown type gives nothing, which the
// loader reports as an error.
std::optional<GroupKind> groupKindFromConfig(const QString &type) {
    if (type == u"select") return GroupKind::Selector;
    if (type == u"url-test") return GroupKind::URLTest;
    if (type == u"fallback") return GroupKind::Fallback;
    if (type == u"load-balance") return GroupKind::LoadBalance;
    if (type == u"relay") return GroupKind::Relay;
    return std::nullopt;
}

// A relative path is taken from the home folder and tidied: "./p/a.yaml" under "/etc/core" becomes
// "/etc/core/p/a.yaml". An empty path stays empty and does not become the home folder itself, so
// the provider readers can recognise it as no file.
QString resolvePath(const QString &path, const QString &home) {
    if (path.isEmpty()) return {};
    if (QDir::isAbsolutePath(path)) return QDir::cleanPath(path);
    return QDir::cleanPath(QDir(home).filePath(path));
}

std::variant<ProxyNode, QString> readNode(const YAML::Node &entry, int index) {
    if (!entry.IsMap()) return QStringLiteral("proxy %1: expected a mapping").arg(index);
    ProxyNode node;
    node.name = scalarText(entry["name"]);
    node.type = lowerType(entry["type"]);
    if (node.name.isEmpty()) return QStringLiteral("proxy %1: missing name").arg(index);
    if (node.type.isEmpty()) return QStringLiteral("proxy %1: missing type").arg(index);
    node.server = scalarText(entry["server"]);
    bool ok = false;
    const uint port = scalarText(entry["port"]).toUInt(&ok);
    // A missing, non-numeric or out-of-range port is not an error here: the node is kept with its
    // initial port. Only a missing name, a missing type or an entry that is not a mapping fails.
    if (ok && port > 0 && port <= 65535) node.port = static_cast<quint16>(port);
    node.username = scalarText(entry["username"]);
    node.password = scalarText(entry["password"]);
    node.tls = scalarBool(entry["tls"], false);
    return node;
}

// Nodes of a proxy provider's cached file, when it exists and reads.
std::vector<ProxyNode> providerNodes(const QString &path) {
    std::vector<ProxyNode> nodes;
    if (path.isEmpty() || !QFileInfo::exists(path)) return nodes;
    auto yaml = readYaml(path);
    if (auto *error = std::get_if<QString>(&yaml)) return nodes;
    const YAML::Node proxies = std::get<YAML::Node>(yaml)["proxies"];
    if (!proxies || !proxies.IsSequence()) return nodes;
    int index = 0;
    for (const auto &entry : proxies) {
        auto read = readNode(entry, index++);
        // An entry that cannot be read is skipped and the others are kept. The main "proxies" list
        // is stricter: there the first bad entry fails the whole configuration.
        if (auto *node = std::get_if<ProxyNode>(&read)) nodes.push_back(std::move(*node));
    }
    return nodes;
}

// Counts the items of the "payload" list. A file that is absent or fails to load counts as 0, so
// it does not stop the configuration from loading.
int ruleProviderCount(const QString &path) {
    if (path.isEmpty() || !QFileInfo::exists(path)) return 0;
    auto yaml = readYaml(path);
    if (std::holds_alternative<QString>(yaml)) return 0;
    const YAML::Node payload = std::get<YAML::Node>(yaml)["payload"];
    return payload && payload.IsSequence() ? static_cast<int>(payload.size()) : 0;
}

QString vehicleName(const QString &type) {
    if (type == u"http") return QStringLiteral("HTTP");
    if (type == u"file") return QStringLiteral("File");
    if (type == u"inline") return QStringLiteral("Inline");
    // A type not listed is shown with its first letter raised, so "git" would become "Git".
    return type.isEmpty() ? QStringLiteral("Compatible") : type.left(1).toUpper() + type.mid(1);
}

// Converts a YAML tree to JSON, typing plain scalars as the YAML core schema
// does. Every node and text byte produced is counted again, behind the meter.
struct JsonBudget {
    std::size_t nodes = 0;
    std::size_t textBytes = 0;

    void node(int depth) {
        if (++nodes > kMaxJsonNodes) throw ExpansionLimit(tooManyNodes());
        if (depth > kMaxJsonDepth) throw ExpansionLimit("document nested too deeply");
    }
    void text(std::size_t bytes) {
        textBytes += bytes;
        if (textBytes > kMaxJsonTextBytes) throw ExpansionLimit(tooManyBytes());
    }
};

// Walks the tree recursively and copies aliased nodes out in full at each place they are used.
// Costs are charged before the matching JSON is built, so an excess throws early and the partial
// result is dropped.
Json yamlToJson(const YAML::Node &node, JsonBudget &budget, int depth) {
    budget.node(depth);
    switch (node.Type()) {
    case YAML::NodeType::Null:
    case YAML::NodeType::Undefined:
        return nullptr;
    case YAML::NodeType::Sequence: {
        Json out = Json::array();
        for (const auto &item : node)
            out.push_back(yamlToJson(item, budget, depth + 1));
        return out;
    }
    case YAML::NodeType::Map: {
        Json out = Json::object();
        for (const auto &item : node) {
            budget.text(item.first.Scalar().size());
            out[item.first.Scalar()] = yamlToJson(item.second, budget, depth + 1);
        }
        return out;
    }
    case YAML::NodeType::Scalar:
        break;
    }
    budget.text(node.Scalar().size());
    const std::string &text = node.Scalar();
    const std::string &tag = node.Tag();
    // The parser gives a plain, untagged scalar the tag "?" and a quoted one another tag. This
    // keeps "123" in quotes as text while a bare 123 becomes a number.
    if (tag != "?") {
        if (tag == "tag:yaml.org,2002:int" || tag == "tag:yaml.org,2002:float") {
            // The last argument turns parse exceptions off and yields a discarded value instead.
            // An int tag on 5 gives the number 5, while on 0x10, which is not JSON, it falls
            // through to the text.
            Json number = Json::parse(text, nullptr, false);
            if (!number.is_discarded() && number.is_number()) return number;
        }
        if (tag == "tag:yaml.org,2002:bool") return text == "true" || text == "True" || text == "TRUE";
        return text; // quoted, or explicitly tagged as text
    }
    if (text.empty() || text == "~" || text == "null" || text == "Null" || text == "NULL") return nullptr;
    if (text == "true" || text == "True" || text == "TRUE") return true;
    if (text == "false" || text == "False" || text == "FALSE") return false;
    const QString q = QString::fromStdString(text);
    bool ok = false;
    // 0x1F gives 31 and 0o17 gives 15. Without a prefix the base is fixed at 10, so 010 is ten and
    // not an octal eight.
    if (q.startsWith(u"0x")) {
        const qlonglong v = q.mid(2).toLongLong(&ok, 16);
        if (ok) return v;
    } else if (q.startsWith(u"0o")) {
        const qlonglong v = q.mid(2).toLongLong(&ok, 8);
        if (ok) return v;
    } else {
        const qlonglong v = q.toLongLong(&ok, 10);
        if (ok) return v;
    }
    static const QSet<QString> specials = {u".inf"_qs, u"+.inf"_qs, u"-.inf"_qs, u".nan"_qs,
                                           u".Inf"_qs, u"-.Inf"_qs, u".NaN"_qs};
    // JSON has no infinity or NaN, so these spellings stay text.
    if (!specials.contains(q)) {
        const double d = q.toDouble(&ok);
        // Requires a point or an exponent: 1e3 becomes 1000.0, but 9223372036854775808, one above
        // the 64-bit range, stays text and does not lose digits as a double.
        if (ok && std::isfinite(d) && (q.contains(u'.') || q.contains(u'e') || q.contains(u'E'))) return d;
    }
    return text;
}

/// The parts of a rule line, split at the commas outside parentheses (a
/// logical rule's conditions stay whole); nothing when the parentheses do
/// not balance.
std::optional<QStringList> ruleParts(const QString &line) {
    QStringList parts;
    QString current;
    int depth = 0;
    for (const QChar c : line) {
        if (c == u'(') ++depth;
        // A closing parenthesis with no open partner fails at once, so ")(" is refused although
        // its counts are equal.
        if (c == u')' && --depth < 0) return std::nullopt;
        if (c == u',' && depth == 0) {
            parts << current.trimmed();
            current.clear();
        } else {
            current += c;
        }
    }
    if (depth != 0) return std::nullopt;
    parts << current.trimmed();
    return parts;
}

bool isLogicalRule(const QString &type) {
    return type == u"AND" || type == u"OR" || type == u"NOT";
}

// Peels the outer parentheses, splits what is left, then peels and splits each item:
// "((DOMAIN,a.com),(NETWORK,udp))" gives DOMAIN with "a.com" and NETWORK with "udp". One malformed
// item makes the whole result empty.
std::optional<std::vector<Rule>> conditionsOf(const QString &payload) {
    if (payload.size() < 2 || payload.front() != u'(' || payload.back() != u')') return std::nullopt;
    const auto items = ruleParts(payload.mid(1, payload.size() - 2));
    if (!items || items->isEmpty()) return std::nullopt;
    std::vector<Rule> conditions;
    for (const QString &item : *items) {
        if (item.size() < 2 || item.front() != u'(' || item.back() != u')') return std::nullopt;
        const auto inner = ruleParts(item.mid(1, item.size() - 2));
        if (!inner || inner->size() < 2 || inner->value(0).isEmpty()) return std::nullopt;
        Rule condition;
        condition.type = inner->value(0).toUpper();
        condition.payload = inner->mid(1).join(u',');
        // A nested logical condition is checked all the way down, but its parsed form is dropped.
        // The caller gets only the direct conditions and must parse an inner payload again to go
        // deeper.
        if (isLogicalRule(condition.type) && !conditionsOf(condition.payload)) return std::nullopt;
        conditions.push_back(std::move(condition));
    }
    return conditions;
}

} // namespace

// True only for plain SOCKS5 or HTTP proxies without TLS that have an address. A node whose port
// was unreadable fails on the port test if it was left at 0.
bool ProxyNode::canDial() const {
    return (type == u"socks5" || type == u"http") && !tls && !server.isEmpty() && port != 0;
}

QString ProxyNode::reportType() const {
    static const QHash<QString, QString> names = {
        {u"socks5"_qs, u"Socks5"_qs},     {u"http"_qs, u"Http"_qs},
        {u"ss"_qs, u"Shadowsocks"_qs},    {u"ssr"_qs, u"ShadowsocksR"_qs},
        {u"vmess"_qs, u"Vmess"_qs},       {u"vless"_qs, u"Vless"_qs},
        {u"trojan"_qs, u"Trojan"_qs},     {u"snell"_qs, u"Snell"_qs},
        {u"hysteria"_qs, u"Hysteria"_qs}, {u"hysteria2"_qs, u"Hysteria2"_qs},
        {u"tuic"_qs, u"Tuic"_qs},         {u"wireguard"_qs, u"WireGuard"_qs},
        {u"ssh"_qs, u"Ssh"_qs},           {u"direct"_qs, u"Direct"_qs},
        {u"reject"_qs, u"Reject"_qs},     {u"anytls"_qs, u"AnyTLS"_qs},
        {u"mieru"_qs, u"Mieru"_qs}};
    // The lookup expects the lower-case type that readNode stores. A type outside the table is
    // kept and shown with its first letter raised.
    const auto it = names.find(type);
    if (it != names.end()) return *it;
    return type.left(1).toUpper() + type.mid(1);
}

QString groupKindName(GroupKind kind) {
    switch (kind) {
    case GroupKind::Selector:
        return QStringLiteral("Selector");
    case GroupKind::URLTest:
        return QStringLiteral("URLTest");
    case GroupKind::Fallback:
        return QStringLiteral("Fallback");
    case GroupKind::LoadBalance:
        return QStringLiteral("LoadBalance");
    case GroupKind::Relay:
        return QStringLiteral("Relay");
    }
    return {};
}

std::optional<RunMode> runModeFromText(const QString &text) {
    const QString lower = text.toLower();
    if (lower == u"rule") return RunMode::Rule;
    if (lower == u"global") return RunMode::Global;
    if (lower == u"direct") return RunMode::Direct;
    return std::nullopt;
}

// Searches in list order and returns a pointer into the vector, or null. Adding nodes afterwards
// may move the storage and invalidate the pointer.
const ProxyNode *CoreConfig::node(const QString &name) const {
    for (const auto &n : nodes)
        if (n.name == name) return &n;
    return nullptr;
}

const ProxyGroup *CoreConfig::group(const QString &name) const {
    for (const auto &g : groups)
        if (g.name == name) return &g;
    return nullptr;
}

// The two built-in targets are tested by name because they appear in neither list.
bool CoreConfig::hasProxy(const QString &name) const {
    return name == kDirect || name == kReject || node(name) || group(name);
}

// Stops at the first error and returns its text, so a caller sees either a complete configuration
// or none. References are checked on the way: group members once all groups are known, rule
// targets last.
std::variant<CoreConfig, QString> loadCoreConfig(const QString &path, const QString &home) {
    auto yaml = readYaml(path);
    if (auto *error = std::get_if<QString>(&yaml)) return *error;
    const YAML::Node root = std::get<YAML::Node>(yaml);
    if (!root.IsMap()) return QStringLiteral("configuration is not a mapping");

    CoreConfig config;
    if (const auto port = root["mixed-port"]; port) {
        bool ok = false;
        // An absent port keeps the default, but one that is present must be from 1 to 65535. This
        // is stricter than the port of a node.
        const uint value = scalarText(port).toUInt(&ok);
        if (!ok || value == 0 || value > 65535) return QStringLiteral("mixed-port: invalid port");
        config.mixedPort = static_cast<quint16>(value);
    }
    if (const auto mode = root["mode"]; mode) {
        const auto parsed = runModeFromText(scalarText(mode));
        if (!parsed) return QStringLiteral("mode: unknown mode %1").arg(scalarText(mode));
        config.mode = *parsed;
    }
    config.allowLan = scalarBool(root["allow-lan"], false);
    config.ipv6 = scalarBool(root["ipv6"], false);
    if (const auto level = scalarText(root["log-level"]); !level.isEmpty()) config.logLevel = level;

    // Nodes and groups share this one set of names, because members and rule targets refer to both
    // by name alone.
    QSet<QString> names;
    // Returns empty text on success. The caller decides what a clash means: fatal for the main
    // list, a skipped node for a provider.
    auto addNode = [&](ProxyNode node) -> QString {
        if (node.name == kDirect || node.name == kReject || names.contains(node.name))
            return QStringLiteral("proxy %1: duplicate name").arg(node.name);
        names.insert(node.name);
        config.nodes.push_back(std::move(node));
        return {};
    };

    // A key with nothing after it is null in YAML and counts as absent, here and in the sections
    // below.
    if (const auto proxies = root["proxies"]; proxies && !proxies.IsNull()) {
        if (!proxies.IsSequence()) return QStringLiteral("proxies: expected a list");
        int index = 0;
        for (const auto &entry : proxies) {
            auto read = readNode(entry, index++);
            if (auto *error = std::get_if<QString>(&read)) return *error;
            if (QString error = addNode(std::get<ProxyNode>(std::move(read))); !error.isEmpty()) return error;
        }
    }

    // Proxy providers: their cached files give nodes to the groups that use them.
    QHash<QString, QStringList> providerMembers;
    // Taken once before the loop, so providers without a file all show the same time.
    const QDateTime loadedAt = QDateTime::currentDateTimeUtc();
    // Proxy providers must be complete before the groups are read, as a group's "use" list copies
    // their member names.
    for (const auto *key : {"proxy-providers", "rule-providers"}) {
        const auto providers = root[key];
        if (!providers || providers.IsNull()) continue;
        if (!providers.IsMap()) return QStringLiteral("%1: expected a mapping").arg(QLatin1String(key));
        const bool proxyKind = QLatin1String(key) == QLatin1String("proxy-providers");
        for (const auto &item : providers) {
            ProviderInfo info;
            info.name = QString::fromStdString(item.first.Scalar());
            info.type = proxyKind ? QStringLiteral("Proxy") : QStringLiteral("Rule");
            info.vehicleType = vehicleName(lowerType(item.second["type"]));
            info.path = resolvePath(scalarText(item.second["path"]), home);
            const QFileInfo file(info.path);
            info.updatedAt = file.exists() ? file.lastModified().toUTC() : loadedAt;
            if (proxyKind) {
                QStringList members;
                for (auto &node : providerNodes(info.path)) {
                    // The name is copied first because the node is moved away in the next line. A
                    // node that clashes with an earlier name is dropped and not listed as a
                    // member, so the provider's count covers only the nodes it really added.
                    const QString name = node.name;
                    if (addNode(std::move(node)).isEmpty()) members << name;
                }
                info.count = static_cast<int>(members.size());
                providerMembers.insert(info.name, members);
            } else {
                info.count = ruleProviderCount(info.path);
            }
            config.providers.push_back(std::move(info));
        }
    }

    if (const auto groups = root["proxy-groups"]; groups && !groups.IsNull()) {
        if (!groups.IsSequence()) return QStringLiteral("proxy-groups: expected a list");
        int index = 0;
        for (const auto &entry : groups) {
            if (!entry.IsMap()) return QStringLiteral("proxy group %1: expected a mapping").arg(index);
            ProxyGroup group;
            group.name = scalarText(entry["name"]);
            if (group.name.isEmpty()) return QStringLiteral("proxy group %1: missing name").arg(index);
            const QString type = lowerType(entry["type"]);
            const auto kind = groupKindFromConfig(type);
            if (!kind) return QStringLiteral("proxy group %1: unsupported type %2").arg(group.name, type);
            group.kind = *kind;
            if (names.contains(group.name) || group.name == kDirect || group.name == kReject)
                return QStringLiteral("proxy group %1: duplicate name").arg(group.name);
            names.insert(group.name);
            if (const auto proxies = entry["proxies"]; proxies && proxies.IsSequence())
                for (const auto &member : proxies)
                    group.members << scalarText(member);
            if (const auto use = entry["use"]; use && use.IsSequence())
                for (const auto &provider : use) {
                    const QString name = scalarText(provider);
                    if (!providerMembers.contains(name))
                        return QStringLiteral("proxy group %1: provider %2 not found").arg(group.name, name);
                    // Provider nodes are appended after the directly listed members, in the order
                    // of the "use" list.
                    group.members << providerMembers.value(name);
                }
            if (const auto hidden = entry["hidden"]; hidden) group.hidden = scalarBool(hidden, false);
            group.testUrl = scalarText(entry["url"]);
            group.icon = scalarText(entry["icon"]);
            config.groups.push_back(std::move(group));
            ++index;
        }
    }
    // Runs after the last group is read, so a group may list one defined further down. It also
    // runs before the built-in selector is added.
    for (const auto &group : config.groups)
        for (const auto &member : group.members)
            if (!config.hasProxy(member))
                return QStringLiteral("proxy group %1: proxy %2 not found").arg(group.name, member);

    // The built-in selector over everything, unless the configuration has its own.
    if (!config.group(kGlobal)) {
        ProxyGroup global;
        global.name = kGlobal;
        for (const auto &group : config.groups)
            global.members << group.name;
        for (const auto &node : config.nodes)
            global.members << node.name;
        // The order is groups, then nodes, then the two built-in targets. The selector is added
        // before the rules are read, so a rule can target it.
        global.members << kDirect << kReject;
        config.groups.push_back(std::move(global));
    }

    if (const auto rules = root["rules"]; rules && !rules.IsNull()) {
        if (!rules.IsSequence()) return QStringLiteral("rules: expected a list");
        for (const auto &entry : rules) {
            const auto split = ruleParts(scalarText(entry));
            // A line with unbalanced parentheses becomes an empty list, matches neither shape
            // below and is reported as unreadable.
            const QStringList parts = split.value_or(QStringList());
            Rule rule;
            rule.type = parts.value(0).toUpper();
            const bool noPayload = rule.type == u"MATCH" || rule.type == u"FINAL";
            if (noPayload && parts.size() >= 2) {
                rule.target = parts.value(1);
            } else if (parts.size() >= 3) {
                rule.payload = parts.value(1);
                rule.target = parts.value(2);
            } else {
                return QStringLiteral("rules: cannot read \"%1\"").arg(scalarText(entry));
            }
            // Only the check matters here: the parsed conditions are discarded and the rule keeps
            // its payload as text.
            if (isLogicalRule(rule.type) && !logicalConditions(rule.payload))
                return QStringLiteral("rules: \"%1\": malformed conditions").arg(scalarText(entry));
            if (!config.hasProxy(rule.target))
                return QStringLiteral("rules: \"%1\": proxy %2 not found")
                    .arg(scalarText(entry), rule.target);
            config.rules.push_back(std::move(rule));
        }
    }
    return config;
}

// Stricter than loading: at least one listed proxy or one proxy provider is required, while
// loadCoreConfig accepts a file with neither. Empty text means valid. The file is read a second
// time by the full load, which then checks names, groups and rules.
QString validateConfigFile(const QString &path, const QString &home) {
    auto yaml = readYaml(path);
    if (auto *error = std::get_if<QString>(&yaml)) return *error;
    const YAML::Node root = std::get<YAML::Node>(yaml);
    if (!root.IsMap()) return QStringLiteral("configuration is not a mapping");
    const auto proxies = root["proxies"];
    const auto providers = root["proxy-providers"];
    const bool hasProxies = proxies && proxies.IsSequence() && proxies.size() > 0;
    const bool hasProviders = providers && providers.IsMap() && providers.size() > 0;
    if (!hasProxies && !hasProviders) return QStringLiteral("configuration has no proxies");
    auto loaded = loadCoreConfig(path, home);
    if (auto *error = std::get_if<QString>(&loaded)) return *error;
    return {};
}

// Converts the document as written, without the loader's checks on names or references; only the
// top level must be a mapping.
std::variant<Json, QString> configFileAsJson(const QString &path) {
    auto yaml = readYaml(path);
    if (auto *error = std::get_if<QString>(&yaml)) return *error;
    const YAML::Node root = std::get<YAML::Node>(yaml);
    if (!root.IsMap()) return QStringLiteral("configuration is not a mapping");
    Json out = Json::object();
    JsonBudget budget;
    try {
        for (const auto &item : root) {
            const std::string key = item.first.Scalar();
            budget.text(key.size());
            // Only the top-level key "rules" is renamed to "rule"; a deeper key of that name is
            // kept. Values start at depth 1, as the root mapping itself is level 0.
            out[key == "rules" ? std::string("rule") : key] = yamlToJson(item.second, budget, 1);
        }
    } catch (const YAML::Exception &e) {
        return QStringLiteral("yaml: %1").arg(QString::fromStdString(e.what()));
    } catch (const ExpansionLimit &e) {
        return QStringLiteral("yaml: %1").arg(QString::fromStdString(e.what()));
    }
    return out;
}

// Gives other code access to the parser above, which is local to this unit. The result is empty
// for malformed text, and nested conditions need another call with their own payload.
std::optional<std::vector<Rule>> logicalConditions(const QString &payload) {
    return conditionsOf(payload);
}

} // namespace mv::standin
