/*
 * Passes the client's requests on to the core service and turns the textual answers into typed
 * values, empty results or exceptions. A request with a textual answer usually tests for empty
 * text first, then parses, checks the JSON's kind and decodes, so silence from the core and a
 * malformed answer stay distinguishable. The larger answers are decoded in a worker, while small
 * ones are decoded where they arrive. Files the core depends on are put in place before the core
 * is asked to use them. The service and the paths are borrowed by reference and shared by the
 * calls.
 */
#include "core/core_controller.h"

#include "common/app_exception.h"
#include "common/common_print.h"
#include "common/core_log_diagnostic.h"
#include "core/json_line.h"
#include "core/proxy_groups.h"
#include "core/worker.h"
#include "platform/atomic_file.h"
#include "platform/detached.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace mv {

namespace {

// The UTF-8 bytes stay in a named local because the view only points into them and must not
// outlive them. The size is passed explicitly, so a zero character inside the text does not cut it
// short.
Json parseText(const QString &text) {
    const QByteArray utf8 = text.toUtf8();
    return parseJsonLine(std::string_view(utf8.constData(), std::size_t(utf8.size())));
}

// `what` only labels the error: an array received for "traffic" throws "traffic: expected object,
// got " followed by the kind that was found.
Json parseObjectText(const QString &text, const char *what) {
    Json j = parseText(text);
    if (!j.is_object()) throw DecodeError(std::string(what) + ": expected object, got " + jsonKindName(j));
    return j;
}

/// Whether `path` lies strictly inside `home`, links resolved where they exist.
bool isInsideHome(const QString &path, const QString &home) {
    // The canonical path is empty when the folder does not exist, so without a home folder every
    // path is refused.
    const QString root = QFileInfo(home).canonicalFilePath();
    if (root.isEmpty()) return false;
    QFileInfo info(path);
    if (!info.isAbsolute()) return false;
    // Links and ".." are resolved before comparing: with home /home/u/app, the path
    // /home/u/app/../x is judged as /home/u/x and refused, and a link inside the home is judged by
    // where it leads.
    QString target = info.canonicalFilePath();
    if (target.isEmpty()) {
        // Not there (any more): judge its folder, which must exist.
        const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
        if (folder.isEmpty()) return false;
        // Only the last part of the path may be missing; it is appended to the resolved folder so
        // that links higher up still count.
        target = folder + u'/' + info.fileName();
    }
    // The slash belongs to the prefix: without it /home/u/app2 would pass for a root of
    // /home/u/app. It also rules out the home folder itself, which must not be deletable through
    // this check.
    return target.startsWith(root + u'/') && target.size() > root.size() + 1;
}

} // namespace

// Works through the names in list order and throws at the first failure. Files copied before that
// stay, and a later call skips them and carries on with those still absent.
void initGeo(const QString &homeDir) {
    // The home folder holds the profiles and their node credentials: this user's only.
    if (!ensurePrivateFolder(homeDir) && !QFileInfo(homeDir).isDir())
        throw FileSystemError(QStringLiteral("cannot create the home folder"));
    for (const QString &name : kGeoDataFileNames) {
        const QString target = QDir(homeDir).filePath(name);
        if (QFileInfo::exists(target)) {
            keepPrivate(target); // never replaced, never read; only closed to others
            continue;
        }
        // The ":/" prefix addresses a resource compiled into the program, not a path on disk.
        QFile asset(QStringLiteral(":/assets/data/") + name);
        if (!asset.open(QIODevice::ReadOnly))
            throw FileSystemError(QStringLiteral("missing packaged geo database ") + name);
        // `readAll` returns what it could read without throwing, so the length is compared before
        // anything is written. A truncated copy would otherwise stay for good, since later runs
        // skip an existing file.
        const QByteArray bytes = asset.readAll();
        QString error;
        if (bytes.size() != asset.size() || !writeFileAtomically(target, bytes, 0600, &error))
            throw FileSystemError(QStringLiteral("cannot write geo database ") + name + QStringLiteral(": ") +
                                  error);
    }
}

// Both references are kept, not copied: the service and the paths must outlive the controller and
// its suspended coroutines.
CoreController::CoreController(CoreService &service, AppPath &paths) : m_service(service), m_paths(paths) {}

// An exception is logged here and still reaches the awaiting caller. The returned text is passed
// through unchanged and not logged.
QCoro::Task<QString> CoreController::preload() {
    QString result;
    try {
        result = co_await m_service.preload();
    } catch (...) {
        commonPrint().logError(QStringLiteral("Core preload exception"), std::current_exception());
        throw;
    }
    co_return result;
}

// A plain call, not a coroutine: the report is complete when it returns, so it can be used where
// nothing can be awaited.
CoreShutdownReport CoreController::shutdown() {
    try {
        return m_service.shutdown();
    } catch (...) {
        commonPrint().logError(QStringLiteral("Core shutdown exception"), std::current_exception());
        throw;
    }
}

QCoro::Task<CoreShutdownReport> CoreController::destroy() {
    auto report = co_await m_service.destroy();
    co_return report;
}

// Failure has two forms: an exception is logged and rethrown, while a plain false from the core is
// recorded as a diagnostic and returned. Callers must handle both.
QCoro::Task<bool> CoreController::init(qint64 systemVersion) {
    try {
        const QString home = m_paths.homeDirPath();
        // Must come before the service call. If it throws, the core is never asked to initialise,
        // and the catch below logs the file error like any other.
        initGeo(home);
        InitParams params{home, systemVersion};
        const bool ok = co_await m_service.init(std::move(params));
        if (!ok)
            commonPrint().logDiagnostic(
                QStringLiteral("Core initialization failed"),
                DiagnosticInfo{.cause = QStringLiteral("returned_false"),
                               .component = QStringLiteral("core"),
                               .errorCode = QStringLiteral("CORE_INITIALIZATION_RETURNED_FALSE"),
                               .operation = QStringLiteral("initialize"),
                               .schema = QStringLiteral("core_lifecycle_v1")});
        co_return ok;
    } catch (...) {
        commonPrint().logError(QStringLiteral("Core initialization exception"), std::current_exception());
        throw;
    }
}

// This call and the log and listener calls below only forward; an exception passes to the caller
// without being logged here.
QCoro::Task<bool> CoreController::isInit() {
    auto result = co_await m_service.isInit();
    co_return result;
}
QCoro::Task<bool> CoreController::startLog() {
    auto result = co_await m_service.startLog();
    co_return result;
}
QCoro::Task<bool> CoreController::startListener() {
    auto result = co_await m_service.startListener();
    co_return result;
}
QCoro::Task<bool> CoreController::stopListener() {
    auto result = co_await m_service.stopListener();
    co_return result;
}

// `detach` takes over the task, so the caller need not be a coroutine; the text labels the log
// entry if the task fails.
void CoreController::closeConnections() {
    detach(m_service.closeConnections(), QStringLiteral("Core close connections failed"));
}

void CoreController::resetTraffic() {
    m_service.resetTraffic();
}

QCoro::Task<> CoreController::requestGc() {
    co_await m_service.forceGc();
}

// Emptiness is tested before parsing, so a missing answer gives AppException and JSON of the wrong
// kind gives DecodeError.
QCoro::Task<Traffic> CoreController::getTraffic(bool onlyProxy) {
    const QString text = co_await m_service.getTraffic(onlyProxy);
    if (text.isEmpty()) throw AppException("traffic unavailable");
    co_return fromJson<Traffic>(parseObjectText(text, "traffic"));
}

QCoro::Task<Traffic> CoreController::getTotalTraffic(bool onlyProxy) {
    const QString text = co_await m_service.getTotalTraffic(onlyProxy);
    if (text.isEmpty()) throw AppException("total traffic unavailable");
    co_return fromJson<Traffic>(parseObjectText(text, "total traffic"));
}

// The arguments are taken by value because the coroutine suspends before using them; references
// could dangle by then.
QCoro::Task<std::optional<std::vector<Group>>> CoreController::getProxiesGroups(QString testUrl,
                                                                                DelayMap delayMap,
                                                                                SelectedMap selected,
                                                                                ProxiesSortType sortType) {
    std::optional<Json> answer = co_await m_service.getProxies();
    if (!answer) co_return std::nullopt;
    // Named before the await: a temporary closure inside a co_await
    // expression is destroyed twice by some compilers.
    auto build = [proxies = std::move(*answer), testUrl = std::move(testUrl), delayMap = std::move(delayMap),
                  selected = std::move(selected), sortType] {
        // Groups are built first and then sorted. The closure owns everything it reads, so the
        // worker shares no data with the event loop.
        return computeSort(testUrl, delayMap, buildProxyGroups(proxies), selected, sortType);
    };
    auto groups = co_await runInWorker(std::move(build));
    co_return std::optional<std::vector<Group>>(std::move(groups));
}

// No text means an empty list here, so callers cannot tell a silent core from one without
// providers.
QCoro::Task<std::vector<ExternalProvider>> CoreController::getExternalProviders() {
    QString text = co_await m_service.getExternalProviders();
    if (text.isEmpty()) co_return std::vector<ExternalProvider>{};
    // The text is moved into the closure, which keeps both parsing and decoding off the event
    // loop.
    auto decode = [text = std::move(text)] {
        const Json list = parseText(text);
        if (!list.is_array())
            throw DecodeError(std::string("providers: expected array, got ") + jsonKindName(list));
        return fromJson<std::vector<ExternalProvider>>(list);
    };
    auto providers = co_await runInWorker(std::move(decode));
    co_return providers;
}

// Empty text means no such answer and gives nullopt; anything else must decode as a provider.
QCoro::Task<std::optional<ExternalProvider>> CoreController::getExternalProvider(QString name) {
    const QString text = co_await m_service.getExternalProvider(std::move(name));
    if (text.isEmpty()) co_return std::nullopt;
    co_return fromJson<ExternalProvider>(parseText(text));
}

QCoro::Task<Json> CoreController::getConfig(QString profileId) {
    const Result<Json> result = co_await m_service.getConfig(m_paths.getProfilePath(profileId));
    // The error is thrown before `data` is dereferenced, since the value is only relied on for a
    // successful result.
    if (result.isError()) throw AppException(result.message);
    const Json &data = *result.data;
    if (!data.is_object())
        throw DecodeError(std::string("config: expected object, got ") + jsonKindName(data));
    co_return data;
}

QCoro::Task<QString> CoreController::validateConfigFormBytes(QByteArray bytes) {
    // The profile holds node credentials: readable by this user only, in a
    // private folder, and never seen half-written by the core.
    const QString path = m_paths.validateFilePath();
    QString error;
    if (!ensurePrivateFolder(QFileInfo(path).absolutePath(), &error) ||
        !writeFileAtomically(path, bytes, 0600, &error))
        throw FileSystemError(QStringLiteral("cannot write the validation file: ") + error);
    // Declared after the write, so it acts only once the file exists. Living in the coroutine's
    // frame, it keeps the file through the await and removes it on return, on an exception or when
    // the suspended coroutine is destroyed.
    struct RemoveAfter {
        QString path;
        ~RemoveAfter() { QFile::remove(path); }
    } remove{path};
    auto result = co_await m_service.validateConfig(path);
    co_return result;
}

// A non-empty message means the core rejected the setup: it is logged and returned, not thrown.
// Exceptions are logged and rethrown.
QCoro::Task<QString> CoreController::setupConfig(SetupParams params) {
    try {
        const QString message = co_await m_service.setupConfig(std::move(params));
        if (!message.isEmpty()) {
            commonPrint().logDiagnostic(QStringLiteral("Core setup failed"), coreFailureDiagnostic(message));
        }
        co_return message;
    } catch (...) {
        commonPrint().logError(QStringLiteral("Core setup exception"), std::current_exception());
        throw;
    }
}

QCoro::Task<QString> CoreController::updateConfig(UpdateParams params) {
    auto result = co_await m_service.updateConfig(std::move(params));
    co_return result;
}

QCoro::Task<QString> CoreController::changeProxy(ChangeProxyParams params) {
    auto result = co_await m_service.changeProxy(std::move(params));
    co_return result;
}

QCoro::Task<Delay> CoreController::getDelay(QString url, QString proxyName) {
    // The mode is asked for at each test, so a changed preference applies from the next test on.
    const ProxyDelayTestMode mode = m_delayMode ? m_delayMode() : ProxyDelayTestMode::tcp;
    const QString text = co_await m_service.asyncTestDelay(std::move(url), std::move(proxyName), mode);
    co_return fromJson<Delay>(parseText(text));
}

QCoro::Task<QString> CoreController::updateGeoData(UpdateGeoDataParams params) {
    auto result = co_await m_service.updateGeoData(std::move(params));
    co_return result;
}

QCoro::Task<QString> CoreController::deleteFile(QString path) {
    // The check runs before `path` is moved away. A refusal is returned as text, the same way the
    // core's own message is.
    if (!isInsideHome(path, m_paths.homeDirPath()))
        co_return QStringLiteral("Refused to delete a path outside the home folder");
    auto result = co_await m_service.deleteFile(std::move(path));
    co_return result;
}

QCoro::Task<qint64> CoreController::getMemory() {
    const QString text = co_await m_service.getMemory();
    if (text.isEmpty()) co_return 0;
    bool ok = false;
    // "1048576" gives 1048576, while "12.5" sets `ok` to false and throws.
    const qint64 value = text.toLongLong(&ok);
    if (!ok) throw FormatError(QStringLiteral("memory: not a decimal integer"));
    co_return value;
}

QCoro::Task<std::map<QString, QString>> CoreController::getIpGeoContext(QString ip) {
    // The three keys are present from the start, so callers find them on every early return too.
    std::map<QString, QString> out{{QStringLiteral("country_code"), QString()},
                                   {QStringLiteral("asn"), QString()},
                                   {QStringLiteral("isp"), QString()}};
    const QString text = co_await m_service.getIpGeoContext(std::move(ip));
    if (text.isEmpty()) co_return out;
    Json j;
    try {
        j = parseText(text);
    } catch (...) {
        // An unreadable answer counts as unknown here instead of failing the caller.
        co_return out;
    }
    if (!j.is_object()) co_return out;
    // Only the prepared keys are looked up; other members of the answer are ignored, and null
    // leaves the text empty.
    for (auto &[key, value] : out) {
        const auto it = j.find(key.toStdString());
        if (it == j.end() || it->is_null()) continue;
        // A string is taken without its JSON quotes; other kinds are written as JSON, so the
        // number 64500 becomes "64500".
        value = it->is_string() ? QString::fromStdString(it->get<std::string>())
                                : QString::fromStdString(it->dump());
    }
    co_return out;
}

MV_DEFINE_SERVICE_SLOT(CoreController)

CoreController &coreController() {
    return serviceSlot<CoreController>().require("CoreController");
}

} // namespace mv
