/*
 * Serves ads from memory while the backend is asked for newer ones. A fetch refreshes the switches
 * first, then answers from the memory map and starts a background refresh, or goes to the network
 * when the map has nothing. Each usable list replaces the entry in memory and in the preferences
 * store, and its pictures go to the image cache. preload() fills the same map and the switches
 * from the last run, so it has to run before the first fetch for stored lists to be used.
 */
#include "services/ad_service.h"

#include "common/common_print.h"
#include "platform/coro.h"
#include "platform/detached.h"
#include "platform/preferences.h"
#include "platform/url_opener.h"
#include "services/api_client.h"
#include "services/api_exception.h"

namespace mv {

MV_DEFINE_SERVICE_SLOT(AdService)

namespace {

const QString kSwitchesPath = QStringLiteral("/api/v1/ad/switches");
const QString kListPath = QStringLiteral("/api/v1/ad/list");

void adInfo(const QString &message) {
    commonPrint().log(message, LogLevel::info);
}

void adFailure(const QString &message, std::exception_ptr error = nullptr) {
    // A request the client cancelled itself (its sign-in session ended
    // while it ran) is no failure: it ends quietly.
    if (error && isQuietCancellation(error))
        commonPrint().log(message + QStringLiteral(" (已取消)"), LogLevel::info);
    else if (error)
        commonPrint().logError(message, error);
    else
        commonPrint().log(message, LogLevel::error);
}

/// The reply's envelope when it is a success (status 200, code 20000); else nothing.
std::optional<Json> successEnvelope(const ApiResponse &response) {
    if (response.status != 200) return std::nullopt;
    // With exceptions turned off, a malformed body parses to a discarded value, which is not an
    // object and so fails the next test instead of throwing.
    Json body = Json::parse(response.body.toStdString(), nullptr, false);
    if (!body.is_object()) return std::nullopt;
    const auto code = body.find("code");
    if (code == body.end() || !code->is_number_integer() || code->get<qint64>() != 20000) return std::nullopt;
    return body;
}

} // namespace

AdService &adService() {
    return serviceSlot<AdService>().require("AdService");
}

AdService::AdService(ApiClient &client, Preferences &prefs, QString imageFolder)
    : m_client(client), m_prefs(prefs), m_images(std::move(imageFolder)) {}

QString AdService::cacheKey(qint64 adType) {
    return kCachePrefix + kPosition + u'_' + QString::number(adType);
}

// A parse error in one stored entry ends the whole load and leaves m_preloaded false, while the
// entries read before it stay in memory. Empty entries are skipped.
QCoro::Task<> AdService::preload() {
    if (m_preloaded) co_return;
    try {
        PreferencesStore *prefs = m_prefs.store();
        if (!prefs) throw StateError(QStringLiteral("Preferences are unavailable"));
        const std::optional<QString> switchesText = prefs->getString(kSwitchesKey);
        if (switchesText && !switchesText->isEmpty()) {
            const Json parsed = Json::parse(switchesText->toStdString());
            if (parsed.is_object()) m_switches = fromJson<AdSwitches>(parsed);
        }
        for (const QString &key : prefs->keys()) {
            // The store holds other settings too; the prefix picks out the ad lists, and the full
            // key is reused as the memory key.
            if (!key.startsWith(kCachePrefix)) continue;
            const std::optional<QString> text = prefs->getString(key);
            if (!text || text->isEmpty()) continue;
            m_memory[key] = adItemsFromJson(Json::parse(text->toStdString()));
        }
        m_preloaded = true;
        adInfo(QStringLiteral("[AdService] 预加载完成，内存缓存 %1 组").arg(m_memory.size()));
    } catch (...) {
        adFailure(QStringLiteral("[AdService] 预加载失败"), std::current_exception());
    }
}

QCoro::Task<AdSwitches> AdService::refreshSwitches() {
    const std::function<QCoro::Task<AdSwitches>()> action = [this] { return fetchSwitches(); };
    co_return co_await m_switchFlight.run(action);
}

// A timeout, an unusable envelope and an exception all leave the fetched value empty, and then the
// switches already in memory are answered unchanged. A good reply replaces them before the write
// to the preferences store, so a failed write is logged but the new switches still apply for this
// run.
QCoro::Task<AdSwitches> AdService::fetchSwitches() {
    std::optional<AdSwitches> fetched;
    CancelToken cancel;
    try {
        ApiRequest request;
        request.path = kSwitchesPath;
        request.options.cancel = cancel;
        auto sending = m_client.send(std::move(request));
        auto reply = co_await withTimeout(std::move(sending), kSwitchesTimeout);
        if (!reply) {
            // The wait is over here but the request may still be running, so it is told to stop
            // through the token it was sent with.
            cancel.cancel();
            adFailure(QStringLiteral("[AdService] 广告开关请求超时"));
        } else if (const auto envelope = successEnvelope(*reply)) {
            const auto data = envelope->find("data");
            if (data != envelope->end() && data->is_object()) fetched = fromJson<AdSwitches>(*data);
        }
    } catch (...) {
        adFailure(QStringLiteral("[AdService] 广告开关请求失败"), std::current_exception());
    }
    if (!fetched) co_return m_switches;
    m_switches = *fetched;
    PreferencesStore *prefs = m_prefs.store();
    if (!prefs || !prefs->setString(kSwitchesKey, QString::fromStdString(toJson(m_switches).dump())))
        adFailure(QStringLiteral("[AdService] 广告开关缓存写入失败"));
    co_return m_switches;
}

// The ok flag separates an empty list from a failure. A reply whose list is empty gives ok with no
// items and may replace the cached ads; a missing or null list, a refused envelope or an exception
// gives ok false, and the callers then leave the cache as it is.
QCoro::Task<AdService::ListResult> AdService::requestList(qint64 adType) {
    try {
        ApiRequest request;
        request.path = kListPath;
        const QString positionName = QStringLiteral("position_key");
        const QString typeName = QStringLiteral("ad_type");
        request.query << std::make_pair(positionName, kPosition)
                      << std::make_pair(typeName, QString::number(adType));
        const ApiResponse reply = co_await m_client.send(std::move(request));
        const auto envelope = successEnvelope(reply);
        if (!envelope) co_return ListResult{};
        const auto data = envelope->find("data");
        if (data == envelope->end() || !data->is_object()) co_return ListResult{};
        const auto list = data->find("list");
        if (list == data->end() || list->is_null()) co_return ListResult{};
        ListResult result;
        result.ok = true;
        result.items = adItemsFromJson(*list);
        co_return result;
    } catch (...) {
        adFailure(QStringLiteral("[AdService] 网络请求失败"), std::current_exception());
    }
    co_return ListResult{};
}

// Memory is replaced first, so the new list is used in this run even when the disk write fails. An
// empty list is stored like any other and thereby clears the old ads from both levels.
void AdService::store(qint64 adType, const std::vector<AdItem> &items) {
    const QString key = cacheKey(adType);
    m_memory[key] = items;
    PreferencesStore *prefs = m_prefs.store();
    if (!prefs || !prefs->setString(key, QString::fromStdString(adItemsToJson(items).dump())))
        adFailure(QStringLiteral("[AdService] 磁盘缓存写入失败"));
}

void AdService::precache(const std::vector<AdItem> &items, bool logFailures) {
    for (const AdItem &ad : items) {
        if (ad.fileUrl.isEmpty()) continue;
        // The lambda captures nothing on purpose: captures live in the closure object, which ends
        // with this loop pass, while the coroutine may still be suspended. The address and the
        // flag are parameters by value, so they are kept in the coroutine frame.
        auto fetch = [](AdImageCache &images, QString url, bool log) -> QCoro::Task<> {
            try {
                co_await images.download(url);
            } catch (...) {
                if (log) adFailure(QStringLiteral("[AdService] 图片预缓存失败"), std::current_exception());
            }
        };
        detach(fetch(m_images, ad.fileUrl, logFailures), QStringLiteral("[AdService] 图片预缓存失败"));
    }
}

void AdService::precacheAdImages() {
    for (const auto &[key, items] : m_memory)
        precache(items, true);
    adInfo(QStringLiteral("[AdService] 开始预缓存广告图片"));
}

// The switches come first, so a type that is switched off yields nothing even when ads are cached,
// and its stored list is overwritten with an empty one. A cached empty list counts as no cache and
// leads to the network. The callback is used for a switched-off type and after a background
// refresh; a list fetched directly from the network is just returned.
QCoro::Task<std::vector<AdItem>> AdService::fetchAds(qint64 adType, ListCallback onUpdated) {
    const AdSwitches switches = co_await refreshSwitches();
    if (!switches.isTypeEnabled(adType)) {
        store(adType, {});
        if (onUpdated) onUpdated({});
        adInfo(QStringLiteral("[AdService] 广告类型 %1 已由后台关闭").arg(adType));
        co_return std::vector<AdItem>{};
    }
    const auto cached = m_memory.find(cacheKey(adType));
    if (cached != m_memory.end() && !cached->second.empty()) {
        adInfo(QStringLiteral("[AdService] 内存缓存命中 (%1条)").arg(cached->second.size()));
        // Copied before the refresh starts, because the refresh replaces this map entry.
        std::vector<AdItem> items = cached->second;
        detach(backgroundRefresh(adType, onUpdated), QStringLiteral("[AdService] 后台刷新失败"));
        co_return items;
    }
    adInfo(QStringLiteral("[AdService] 无缓存，走网络"));
    const ListResult result = co_await requestList(adType);
    // Nothing is stored after a failure, so the next call asks the network again.
    if (!result.ok) co_return std::vector<AdItem>{};
    adInfo(QStringLiteral("[AdService] 网络返回 %1 条广告").arg(result.items.size()));
    store(adType, result.items);
    if (!result.items.empty()) {
        precache(result.items, false);
        adInfo(QStringLiteral("[AdService] 已保存到磁盘和内存"));
    }
    co_return result.items;
}

// Works through the pictures one after another, each with its own limit of 8 seconds, so three
// slow ones can hold the caller for up to 24 seconds. The list is taken by value because the loop
// is suspended in the middle of it. A picture that fails does not stop the ones after it.
QCoro::Task<> AdService::storePictures(std::vector<AdItem> items) {
    for (const AdItem &ad : items) {
        if (ad.fileUrl.isEmpty()) continue;
        try {
            auto downloading = withTimeout(m_images.download(ad.fileUrl), kPictureWait);
            co_await std::move(downloading);
        } catch (...) {
            // Shown from its web address instead.
        }
    }
}

QString AdService::imageSource(const AdItem &ad) const {
    const QString stored = cachedImagePath(ad);
    // A local path is turned into a file URL, so that both kinds of source are handed out in the
    // same form.
    if (!stored.isEmpty()) return QUrl::fromLocalFile(stored).toString();
    const QUrl url(ad.fileUrl.trimmed());
    return url.scheme() == QStringLiteral("https") || url.scheme() == QStringLiteral("http") ? url.toString()
                                                                                             : QString();
}

QCoro::Task<> AdService::backgroundRefresh(qint64 adType, ListCallback onUpdated) {
    const ListResult result = co_await requestList(adType);
    if (!result.ok) co_return;
    store(adType, result.items);
    // With a callback, the pictures are awaited first so that its receiver can find the files on
    // disk. Without one nobody waits for the result, and the downloads are started detached.
    if (onUpdated) {
        auto storing = storePictures(result.items);
        co_await std::move(storing);
    } else if (!result.items.empty()) {
        precache(result.items, false);
    }
    if (onUpdated) onUpdated(result.items);
    adInfo(QStringLiteral("[AdService] 后台刷新完成 (%1条)").arg(result.items.size()));
}

QCoro::Task<std::optional<AdItem>> AdService::fetchHomeAd(ListCallback onUpdated) {
    const std::vector<AdItem> items = co_await fetchAds(kHomeAdType, std::move(onUpdated));
    // The first ad alone decides: when it has no picture the answer is empty, even if a later ad
    // has one.
    if (items.empty() || items.front().fileUrl.isEmpty()) co_return std::nullopt;
    auto storing = storePictures(std::vector<AdItem>(1, items.front()));
    co_await std::move(storing);
    co_return items.front();
}

QCoro::Task<std::vector<AdItem>> AdService::fetchPopupAds() {
    std::vector<AdItem> items = co_await fetchAds(kPopupAdType);
    auto storing = storePictures(items);
    co_await std::move(storing);
    co_return items;
}

// Reads memory without asking the backend, so the result depends on what preload() or an earlier
// fetch left there.
std::vector<AdItem> AdService::getCached() const {
    if (!isAdTypeEnabled()) return {};
    const auto it = m_memory.find(cacheKey(kHomeAdType));
    return it == m_memory.end() ? std::vector<AdItem>{} : it->second;
}

QCoro::Task<> AdService::handleAdTap(AdItem ad) {
    const QString target = ad.cleanTarget();
    if (target.isEmpty()) co_return;
    switch (ad.routeType) {
    case 1: {
        const QUrl url(target, QUrl::StrictMode);
        if (url.isValid() && !openWebLink(url)) adInfo(QStringLiteral("[AdService] 拒绝打开非网页链接"));
        break;
    }
    case 2:
        adInfo(QStringLiteral("[AdService] 内部页面跳转"));
        break;
    case 3:
        adInfo(QStringLiteral("[AdService] 参数解析"));
        break;
    default:
        break;
    }
    co_return;
}

} // namespace mv
