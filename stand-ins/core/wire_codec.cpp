/*
 * Turns received lines into checked requests and parameter records, and turns results back into
 * single lines to send. A line first goes through parseRequestLine, which reports trouble in its
 * result instead of throwing. The request's data then goes to the reader for its method, which
 * throws BadRequest when the shape is wrong. Parameter records are strings of JSON inside that
 * data, so they are parsed a second time under the same nesting limit. No state is kept between
 * calls apart from the constant table of method names.
 */
#include "wire_codec.h"

#include <algorithm>

namespace mv::standin {

// The table is built on the first call and lives until the program ends, so callers may keep the
// reference.
const std::vector<std::string> &wireMethods() {
    static const std::vector<std::string> names = {"message",
                                                   "initClash",
                                                   "getIsInit",
                                                   "forceGc",
                                                   "shutdown",
                                                   "validateConfig",
                                                   "updateConfig",
                                                   "getConfig",
                                                   "getProxies",
                                                   "changeProxy",
                                                   "getTraffic",
                                                   "getTotalTraffic",
                                                   "resetTraffic",
                                                   "asyncTestDelay",
                                                   "getConnections",
                                                   "closeConnections",
                                                   "resetConnections",
                                                   "closeConnection",
                                                   "getExternalProviders",
                                                   "getExternalProvider",
                                                   "updateGeoData",
                                                   "installGeoData",
                                                   "updateExternalProvider",
                                                   "sideLoadExternalProvider",
                                                   "startLog",
                                                   "stopLog",
                                                   "startListener",
                                                   "stopListener",
                                                   "getCountryCode",
                                                   "getIpGeoContext",
                                                   "getMemory",
                                                   "crash",
                                                   "setupConfig",
                                                   "deleteFile",
                                                   "setState",
                                                   "startTun",
                                                   "stopTun",
                                                   "getRunTime",
                                                   "updateDns",
                                                   "getAndroidVpnOptions",
                                                   "getCurrentProfileName"};
    return names;
}

// Compares whole names, case included. "message" is in the table too, so a true result also covers
// the name that events use.
bool isWireMethod(std::string_view name) {
    const auto &names = wireMethods();
    return std::find(names.begin(), names.end(), name) != names.end();
}

namespace {

// Parses JSON text, leaving out every collection nested deeper than the
// wire allows (and saying so), so that no later copy, dump or comparison of
// the value can recurse without bound. The parser itself keeps its stack on
// the heap.
Json parseBounded(std::string_view text, bool &tooDeep) {
    // Cleared here so that a value left in the caller's variable can't be mistaken for this
    // parse's result.
    tooDeep = false;
    const Json::parser_callback_t bound = [&tooDeep](int depth, Json::parse_event_t event, Json &) {
        // The outermost collection has depth 0, so 128 nested collections (depths 0 to 127) are
        // kept and the 129th, at depth 128, is dropped. Scalars are not counted.
        if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
            depth >= kMaxWireDepth) {
            tooDeep = true;
            return false;
        }
        return true;
    };
    // The last argument turns exceptions off: a syntax error gives a discarded value, which
    // callers have to test for before using the result.
    return Json::parse(text.begin(), text.end(), bound, false);
}

} // namespace

// Ends with either a request or an error text. The checks run from the whole line down to its
// fields, and the first one that fails decides the error.
ParsedLine parseRequestLine(std::string_view line) {
    ParsedLine out;
    bool tooDeep = false;
    Json value = parseBounded(line, tooDeep);
    // Dropping a deep collection doesn't discard the whole value, so this branch means a syntax
    // error. If the limit was passed before the error, as with 129 opening brackets and no closing
    // ones, the depth is reported instead.
    if (value.is_discarded()) {
        out.error = tooDeep ? "request line is nested too deeply" : "request line is not JSON";
        return out;
    }
    if (!value.is_object()) {
        out.error = "request line is not a JSON object";
        return out;
    }
    // Both fields are collected before either is checked, so a line with an id but no method still
    // hands its id back for the error reply. A value of another type counts as absent: "id":7
    // gives "request has no string id".
    const auto id = value.find("id");
    if (id != value.end() && id->is_string()) out.id = id->get<std::string>();
    const auto method = value.find("method");
    if (method != value.end() && method->is_string()) out.method = method->get<std::string>();
    if (!out.id) {
        out.error = "request has no string id";
        return out;
    }
    if (!out.method) {
        out.error = "request has no string method";
        return out;
    }
    // Tested only after id and method are known, so the refusal can be addressed to its request.
    // The value must not be used past this point, since its deep parts have been left out.
    if (tooDeep) {
        out.error = "request data is nested more than " + std::to_string(kMaxWireDepth) + " levels deep";
        return out;
    }
    // Without a "data" field the request carries JSON null, which the readers below refuse as a
    // wrong type.
    Request request{*out.method, Json(), *out.id};
    if (const auto data = value.find("data"); data != value.end()) request.data = *data;
    out.request = std::move(request);
    return out;
}

// Gives, for example, {"method":"getMemory","data":5,"id":"7","code":0}. Names pass through the
// JSON writer as well, so quotes and line breaks in them are escaped and the reply stays on one
// line.
std::string encodeReply(const std::string &method, const std::string &id, const Json &data, bool success) {
    // Written field by field in the order of the wire table, without copying
    // the data into a document of the whole line first.
    const auto text = [](const Json &value) {
        // Indent -1 writes no line breaks. The replace handler puts U+FFFD where a string holds
        // invalid UTF-8; the default handler would throw and the reply would be lost.
        return value.dump(-1, ' ', false, Json::error_handler_t::replace);
    };
    std::string line = R"({"method":)";
    line += text(Json(method));
    line += R"(,"data":)";
    line += text(data);
    line += R"(,"id":)";
    line += text(Json(id));
    line += success ? R"(,"code":0})" : R"(,"code":-1})";
    return line;
}

// The event's type and data sit one level down, inside the reply's own data:
// {"method":"message","data":{"type":"log","data":...},"id":"","code":0}.
std::string encodeEvent(std::string_view type, const Json &data) {
    Json payload = Json::object();
    payload["type"] = std::string(type);
    payload["data"] = data;
    return encodeReply("message", "", payload, true);
}

std::string toStd(const QString &text) {
    return text.toStdString();
}
QString fromStd(const std::string &text) {
    return QString::fromStdString(text);
}

// Here and in the next two readers, `what` only labels the error text.
QString dataText(const Json &data, const char *what) {
    if (!data.is_string()) throw BadRequest(std::string(what) + ": expected a string");
    return fromStd(data.get<std::string>());
}

bool dataBool(const Json &data, const char *what) {
    if (!data.is_boolean()) throw BadRequest(std::string(what) + ": expected a boolean");
    return data.get<bool>();
}

// Expects a string and parses its content; an object placed directly in the data is refused.
Json dataRecord(const Json &data, const char *what) {
    if (!data.is_string()) throw BadRequest(std::string(what) + ": expected JSON text");
    const auto &text = data.get_ref<const std::string &>();
    bool tooDeep = false;
    Json record = parseBounded(text, tooDeep);
    // Has to come before the record is used: the parse succeeds even when deep parts were dropped,
    // and the caller would get a record with pieces silently missing.
    if (tooDeep)
        throw BadRequest(std::string(what) + ": the JSON text is nested more than " +
                         std::to_string(kMaxWireDepth) + " levels deep");
    if (record.is_discarded() || !record.is_object())
        throw BadRequest(std::string(what) + ": expected the JSON text of an object");
    return record;
}

// A missing key, null and a wrong type all fail alike. An empty string passes, so a caller that
// can't accept one must check for it.
QString requiredText(const Json &record, const char *key) {
    const auto it = record.find(key);
    if (it == record.end() || !it->is_string())
        throw BadRequest(std::string("\"") + key + "\" must be a string");
    return fromStd(it->get<std::string>());
}

// Null counts as not given, while a value of the wrong type is an error rather than being ignored.
std::optional<QString> optionalText(const Json &record, const char *key) {
    const auto it = record.find(key);
    if (it == record.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) throw BadRequest(std::string("\"") + key + "\" must be a string");
    return fromStd(it->get<std::string>());
}

// Also takes numbers written with a fraction or exponent and cuts them toward zero: 5e3 gives
// 5000, 2.9 gives 2.
std::optional<qint64> optionalInteger(const Json &record, const char *key) {
    const auto it = record.find(key);
    if (it == record.end() || it->is_null()) return std::nullopt;
    if (it->is_number_integer()) return it->get<qint64>();
    if (it->is_number_float()) {
        const double v = it->get<double>();
        // Converting a double that doesn't fit the integer type is undefined, so the range is
        // checked first. The bounds lie just under 2^53, where doubles still hold whole numbers
        // exactly; anything outside falls through to the error.
        if (v > -9.0e15 && v < 9.0e15) return static_cast<qint64>(v);
    }
    throw BadRequest(std::string("\"") + key + "\" must be an integer");
}

std::optional<bool> optionalBool(const Json &record, const char *key) {
    const auto it = record.find(key);
    if (it == record.end() || it->is_null()) return std::nullopt;
    if (!it->is_boolean()) throw BadRequest(std::string("\"") + key + "\" must be a boolean");
    return it->get<bool>();
}

InitParams readInitParams(const Json &data) {
    const Json record = dataRecord(data, "initClash");
    InitParams params;
    params.homeDir = requiredText(record, "home-dir");
    params.version = optionalInteger(record, "version").value_or(0);
    if (params.homeDir.isEmpty()) throw BadRequest("\"home-dir\" is empty");
    return params;
}

// A missing or null map leaves the list empty, but one value that isn't a string rejects the whole
// record.
SetupParams readSetupParams(const Json &data) {
    const Json record = dataRecord(data, "setupConfig");
    SetupParams params;
    const auto map = record.find("selected-map");
    if (map != record.end() && !map->is_null()) {
        if (!map->is_object()) throw BadRequest("\"selected-map\" must be an object");
        // The JSON type keeps keys in insertion order, so the pairs come out in the order they
        // were sent.
        for (const auto &[group, proxy] : map->items()) {
            if (!proxy.is_string()) throw BadRequest("\"selected-map\" values must be strings");
            params.selectedMap.emplace_back(fromStd(group), fromStd(proxy.get<std::string>()));
        }
    }
    // An absent URL and an empty one look the same to the caller.
    params.testUrl = optionalText(record, "test-url").value_or(QString());
    return params;
}

ChangeProxyParams readChangeProxyParams(const Json &data) {
    const Json record = dataRecord(data, "changeProxy");
    return {requiredText(record, "group-name"), requiredText(record, "proxy-name")};
}

// An unset field means the key was absent or null, which lets the caller tell "not mentioned" from
// a given value. One bad field throws before anything is returned, so no partial update gets out.
UpdateParams readUpdateParams(const Json &data) {
    const Json record = dataRecord(data, "updateConfig");
    UpdateParams params;
    params.mixedPort = optionalInteger(record, "mixed-port");
    // Port 0 is refused along with negative numbers and 65536 upward.
    if (params.mixedPort && (*params.mixedPort < 1 || *params.mixedPort > 65535))
        throw BadRequest("\"mixed-port\" is out of range");
    params.mode = optionalText(record, "mode");
    if (params.mode && *params.mode != u"rule" && *params.mode != u"global" && *params.mode != u"direct")
        throw BadRequest("\"mode\" must be rule, global or direct");
    params.allowLan = optionalBool(record, "allow-lan");
    params.logLevel = optionalText(record, "log-level");
    params.ipv6 = optionalBool(record, "ipv6");
    // Copied whatever its type; without the key the field stays null.
    if (const auto tun = record.find("tun"); tun != record.end()) params.tun = *tun;
    return params;
}

DelayParams readDelayParams(const Json &data) {
    const Json record = dataRecord(data, "asyncTestDelay");
    DelayParams params;
    params.proxyName = requiredText(record, "proxy-name");
    params.testUrl = requiredText(record, "test-url");
    // Out-of-range timeouts are pulled to the nearest limit instead of refused: 0 becomes 1, 90000
    // becomes 60000, and a missing one becomes 5000.
    params.timeoutMs = std::clamp<qint64>(optionalInteger(record, "timeout").value_or(5000), 1, 60000);
    params.testMode = optionalText(record, "test-mode").value_or(QStringLiteral("tcp"));
    if (params.testMode != u"tcp" && params.testMode != u"url")
        throw BadRequest("\"test-mode\" must be tcp or url");
    return params;
}

GeoParams readGeoParams(const Json &data) {
    const Json record = dataRecord(data, "updateGeoData");
    return {requiredText(record, "geo-type"), requiredText(record, "geo-name")};
}

Json delayJson(const QString &name, const QString &url, qint64 value) {
    Json out = Json::object();
    out["name"] = toStd(name);
    out["url"] = toStd(url);
    out["value"] = value;
    return out;
}

Json trafficJson(quint64 up, quint64 down) {
    Json out = Json::object();
    out["up"] = up;
    out["down"] = down;
    return out;
}

Json logJson(const QString &level, const QString &payload, const std::vector<std::string> &origin) {
    Json out = Json::object();
    out["LogLevel"] = toStd(level);
    out["Payload"] = toStd(payload);
    // Left out when empty, so a reader must treat the key as optional.
    if (!origin.empty()) out["Origin"] = origin;
    return out;
}

// The result goes into a reply as a string, so encodeReply escapes it again: {"a":1} travels as
// "{\"a\":1}" and the receiver parses twice, mirroring dataRecord.
std::string jsonText(const Json &value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

} // namespace mv::standin
