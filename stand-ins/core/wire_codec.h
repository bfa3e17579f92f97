#pragma once
// The core's side of the socket protocol: one JSON object per line each way.
// Requests carry "method", "data" and "id"; replies echo "method" and "id"
// and add "code" (0 success, -1 error); events are replies with an empty id
// and the method "message". Parameter records travel as JSON text inside a
// request's "data".
#include <nlohmann/json.hpp>

#include <QString>

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace mv::standin {

using Json = nlohmann::ordered_json;

/// The protocol's 41 method names, in protocol order.
const std::vector<std::string> &wireMethods();
bool isWireMethod(std::string_view name);

struct Request {
    std::string method;
    Json data;
    std::string id;
};

/// How deeply a request line, or the JSON text inside its data, may nest.
/// Deeper collections are refused with an error reply, so that copying or
/// writing the value never recurses without bound.
inline constexpr int kMaxWireDepth = 128;

/// A received line: a request, or why none could be read. `id` and `method`
/// are filled whenever the line carried them, so that an error can be answered.
struct ParsedLine {
    std::optional<Request> request;
    std::string error;
    std::optional<std::string> id;
    std::optional<std::string> method;
};
ParsedLine parseRequestLine(std::string_view line);

/// One reply line (without the line end).
std::string encodeReply(const std::string &method, const std::string &id, const Json &data, bool success);
/// One event line: type is log, delay, request, loaded or crash.
std::string encodeEvent(std::string_view type, const Json &data);

/// Raised when a request's data does not have the shape its method expects.
class BadRequest : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Readers of request data. Each throws BadRequest naming what is wrong.
/// The data as a string (paths, names, addresses).
QString dataText(const Json &data, const char *what);
/// The data as a boolean.
bool dataBool(const Json &data, const char *what);
/// The data as JSON text that holds an object (a parameter record).
Json dataRecord(const Json &data, const char *what);

QString requiredText(const Json &record, const char *key);
std::optional<QString> optionalText(const Json &record, const char *key);
std::optional<qint64> optionalInteger(const Json &record, const char *key);
std::optional<bool> optionalBool(const Json &record, const char *key);

struct InitParams {
    QString homeDir;
    qint64 version = 0;
};
InitParams readInitParams(const Json &data);

struct SetupParams {
    std::vector<std::pair<QString, QString>> selectedMap;
    QString testUrl;
};
SetupParams readSetupParams(const Json &data);

struct ChangeProxyParams {
    QString groupName;
    QString proxyName;
};
ChangeProxyParams readChangeProxyParams(const Json &data);

struct UpdateParams {
    std::optional<qint64> mixedPort;
    std::optional<QString> mode;
    std::optional<bool> allowLan;
    std::optional<QString> logLevel;
    std::optional<bool> ipv6;
    Json tun; // kept for inspection only: this core never creates a TUN device
};
UpdateParams readUpdateParams(const Json &data);

struct DelayParams {
    QString proxyName;
    qint64 timeoutMs = 5000;
    QString testUrl;
    QString testMode; // "url" or "tcp"
};
DelayParams readDelayParams(const Json &data);

struct GeoParams {
    QString geoType;
    QString geoName;
};
GeoParams readGeoParams(const Json &data);

// Records the core reports.
Json delayJson(const QString &name, const QString &url, qint64 value);
Json trafficJson(quint64 up, quint64 down);
Json logJson(const QString &level, const QString &payload, const std::vector<std::string> &origin = {});

/// Text of a JSON value for a reply whose data is JSON text.
std::string jsonText(const Json &value);
std::string toStd(const QString &text);
QString fromStd(const std::string &text);

} // namespace mv::standin
