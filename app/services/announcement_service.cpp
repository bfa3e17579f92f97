/*
 * Fetches the current announcement, reports it as read, and keeps the highest read version in the
 * preferences store. The backend service and the local read mark do not call each other, so a
 * caller that wants both the report and the mark has to use both.
 */
#include "services/announcement_service.h"

#include "platform/preferences.h"
#include "services/api_client.h"

namespace mv {

MV_DEFINE_SERVICE_SLOT(AnnouncementService)

AnnouncementService &announcementService() {
    return serviceSlot<AnnouncementService>().require("AnnouncementService");
}

AnnouncementService::AnnouncementService(ApiClient &client) : m_client(client) {}

QCoro::Task<CurrentAnnouncementResult> AnnouncementService::getCurrentAnnouncement() {
    const Json data = co_await m_client.get(kCurrentPath);
    co_return fromJson<CurrentAnnouncementResult>(data);
}

QCoro::Task<AnnouncementReadResult> AnnouncementService::markAnnouncementRead(qint64 version) {
    Json body = Json::object();
    body["version"] = version;
    const Json data = co_await m_client.post(kReadPath, body);
    co_return fromJson<AnnouncementReadResult>(data);
}

AnnouncementReadStore::AnnouncementReadStore(Preferences *prefs) : m_prefs(prefs) {}

namespace {

PreferencesStore *readStoreOf(Preferences *prefs) {
    return prefs ? prefs->store() : nullptr;
}

} // namespace

QCoro::Task<qint64> AnnouncementReadStore::getLastReadVersion() {
    PreferencesStore *store = readStoreOf(m_prefs);
    if (!store) co_return 0;
    co_return store->getInt(kKey).value_or(0);
}

QCoro::Task<bool> AnnouncementReadStore::hasRead(qint64 version) {
    // Without this test version 0 would count as read, since a missing mark also reads as 0.
    if (version < 1) co_return false;
    const qint64 last = co_await getLastReadVersion();
    co_return last >= version;
}

QCoro::Task<> AnnouncementReadStore::markRead(qint64 version) {
    if (version <= 0) co_return;
    PreferencesStore *store = readStoreOf(m_prefs);
    if (!store) co_return;
    // The mark moves upwards: with 5 stored, 3 changes nothing and 7 is written. A version equal
    // to the mark causes no write.
    if (store->getInt(kKey).value_or(0) < version) store->setInt(kKey, version);
}

} // namespace mv
