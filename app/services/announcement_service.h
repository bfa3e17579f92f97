#pragma once
// The current system announcement, the report that the user read it, and the
// highest announcement version confirmed on this machine (kept so that a
// confirmed announcement is not shown again even when the report failed).
#include "common/service_slot.h"
#include "models/account/announcement.h"

#include <qcoro/qcorotask.h>

namespace mv {

class ApiClient;
class Preferences;

/// Backend errors, transport failures and decoding errors reach the caller.
class AnnouncementService {
public:
    static inline const QString kCurrentPath = QStringLiteral("/api/v1/announcement/current");
    static inline const QString kReadPath = QStringLiteral("/api/v1/announcement/read");

    explicit AnnouncementService(ApiClient &client);

    QCoro::Task<CurrentAnnouncementResult> getCurrentAnnouncement();
    QCoro::Task<AnnouncementReadResult> markAnnouncementRead(qint64 version);

private:
    ApiClient &m_client;
};
/// The application context's instance.
AnnouncementService &announcementService();
MV_SERVICE_SLOT(AnnouncementService);

/// The read mark in the preferences store; never throws for a missing store.
class AnnouncementReadStore {
public:
    static inline const QString kKey = QStringLiteral("announcement_last_read_version");

    /// Over `prefs` (none: nothing is read or kept).
    explicit AnnouncementReadStore(Preferences *prefs);

    /// The highest version confirmed; 0 when none or without a store.
    QCoro::Task<qint64> getLastReadVersion();
    /// False below version 1.
    QCoro::Task<bool> hasRead(qint64 version);
    /// Raises the stored version to `version`; never lowers it. Versions
    /// below 1 are ignored.
    QCoro::Task<> markRead(qint64 version);

private:
    Preferences *m_prefs;
};

} // namespace mv
