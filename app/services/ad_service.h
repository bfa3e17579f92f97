#pragma once
// The service's advertising slots: four switches the backend controls, lists
// of ads per ad type for the position "HOME", a two-level cache (memory and
// the preferences store) so that an ad shows at once from the last run while
// a fresh list loads, the pictures kept in the ad picture cache, and what a
// tap on an ad does. No operation throws for a network, decoding or storage
// failure: each is logged and the operation gives what it has.
#include "common/service_slot.h"
#include "models/account/ad.h"
#include "services/ad_image_cache.h"
#include "services/serial_queue.h"

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace mv {

class ApiClient;
class Preferences;

class AdService {
public:
    using ListCallback = std::function<void(const std::vector<AdItem> &)>;
    static constexpr std::chrono::milliseconds kSwitchesTimeout{5000};
    /// How long a list waits for its pictures before it is handed out.
    static constexpr std::chrono::milliseconds kPictureWait{8000};
    static inline const QString kSwitchesKey = QStringLiteral("ad_switches_cache_v1");
    static inline const QString kCachePrefix = QStringLiteral("ad_cache_");
    static inline const QString kPosition = QStringLiteral("HOME");
    static constexpr qint64 kHomeAdType = 1;
    static constexpr qint64 kPopupAdType = 2;

    AdService(ApiClient &client, Preferences &prefs, QString imageFolder);

    /// "ad_cache_HOME_" + the type: the preferences key and memory key of a list.
    static QString cacheKey(qint64 adType);

    /// Reads the switches and every stored list from the preferences store,
    /// once (after a failure, a later call tries again).
    QCoro::Task<> preload();
    bool isPreloaded() const { return m_preloaded; }
    /// Fetches the switches (at most 5 s; callers share one request); the
    /// current ones when that failed.
    QCoro::Task<AdSwitches> refreshSwitches();
    /// Stores the pictures of every cached list; not awaited.
    void precacheAdImages();
    /// The list of `adType`: at once from memory (then refreshed in the
    /// background, `onUpdated` getting the result), else from the backend.
    QCoro::Task<std::vector<AdItem>> fetchAds(qint64 adType, ListCallback onUpdated = {});
    /// The first home ad, when it has a picture.
    QCoro::Task<std::optional<AdItem>> fetchHomeAd(ListCallback onUpdated = {});
    QCoro::Task<std::vector<AdItem>> fetchPopupAds();
    /// The cached home ads (none while that type is switched off).
    std::vector<AdItem> getCached() const;
    /// Whether the home ad's type is switched on.
    bool isAdTypeEnabled() const { return m_switches.splashEnabled; }
    /// Route 1 opens the ad's web link in the browser (any other scheme is
    /// refused); routes 2 and 3 are only logged.
    QCoro::Task<> handleAdTap(AdItem ad);

    const AdSwitches &switches() const { return m_switches; }
    AdImageCache &images() { return m_images; }
    /// The stored picture of an ad, or "" (for the screens).
    QString cachedImagePath(const AdItem &ad) const { return m_images.cachedPath(ad.fileUrl); }
    /// Where a screen shows an ad's picture from: its stored file, else its
    /// web address (http or https only), else "".
    QString imageSource(const AdItem &ad) const;

private:
    struct ListResult {
        bool ok = false;
        std::vector<AdItem> items;
    };
    QCoro::Task<AdSwitches> fetchSwitches();
    QCoro::Task<ListResult> requestList(qint64 adType);
    QCoro::Task<> backgroundRefresh(qint64 adType, ListCallback onUpdated);
    /// Stores the pictures of `items` (joining downloads under way), so that
    /// a screen handed the items shows the stored files instead of fetching
    /// the pictures a second time; failures only leave a picture unstored.
    QCoro::Task<> storePictures(std::vector<AdItem> items);
    void store(qint64 adType, const std::vector<AdItem> &items);
    void precache(const std::vector<AdItem> &items, bool logFailures);

    ApiClient &m_client;
    Preferences &m_prefs;
    AdImageCache m_images;
    std::map<QString, std::vector<AdItem>> m_memory;
    AdSwitches m_switches;
    SingleFlightCoordinator<AdSwitches> m_switchFlight;
    bool m_preloaded = false;
};
/// The application context's instance.
AdService &adService();
MV_SERVICE_SLOT(AdService);

} // namespace mv
