#pragma once
// What runs once the main screen is up: the update check after the first
// frame, and after each sign-in (and once at start when already signed in)
// the account data refresh, then — only when the update check and its
// dialog are over — the announcement check, then once per run the popup ad.
// The announcement is shown until confirmed; confirming marks its version
// read locally and on the backend.
#include "models/account/ad.h"
#include "models/account/announcement.h"

#include "common/clock.h"
#include "platform/completer.h"

#include <QObject>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <vector>

namespace mv {

class HomeStartup : public QObject {
    Q_OBJECT

public:
    static constexpr qint64 kStaleVersionCode = 40000;

    /// Each step the sequence runs. Empty members do nothing (and answer
    /// "nothing happened").
    struct Steps {
        std::function<void()> refreshSubscriptionInBackground;
        /// True when a network failure left the cached figures in place.
        std::function<QCoro::Task<bool>()> refreshUserData;
        /// False when the plan list failed to load.
        std::function<QCoro::Task<bool>()> refreshPlans;
        /// Checks once per run; ends when no dialog is shown or it was closed.
        std::function<QCoro::Task<>()> checkUpdate;
        std::function<QCoro::Task<CurrentAnnouncementResult>()> getCurrentAnnouncement;
        std::function<QCoro::Task<AnnouncementReadResult>(qint64 version)> markAnnouncementRead;
        std::function<QCoro::Task<bool>(qint64 version)> hasRead;
        std::function<QCoro::Task<>(qint64 version)> markReadLocally;
        /// Shows the dialog; true when it was confirmed.
        std::function<QCoro::Task<bool>(AnnouncementItem item)> showAnnouncement;
        std::function<QCoro::Task<std::vector<AdItem>>()> fetchPopupAds;
        std::function<void(const AdItem &ad)> showPopupAd;
        /// A notice of a source text.
        std::function<void(const QString &text)> notify;
    };

    explicit HomeStartup(Steps steps, QObject *parent = nullptr);
    ~HomeStartup() override;

    /// The first frame is up: starts the update check.
    void firstFrameShown();
    /// The signed-in flag, at once with the present value and on every change.
    void setSignedIn(bool signedIn);

    /// The announcement check; a call while one runs, or signed out, does nothing.
    QCoro::Task<> checkAndShowAnnouncement();

    bool updateCheckDone() const { return m_updateChecked.isCompleted(); }
    bool announcementInFlight() const { return m_announcementInFlight; }
    bool popupDone() const { return m_popupDone; }

private:
    QCoro::Task<> runUpdateCheck();
    QCoro::Task<> signedInTask(bool refreshDue, bool announcementDue);
    QCoro::Task<> refreshAccountData();
    QCoro::Task<> announcementPasses();
    QCoro::Task<> checkPopupAd();
    void syncRead(qint64 version);

    Steps m_steps;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    bool m_signedIn = false;
    bool m_refreshDone = false;
    bool m_announcementDone = false;
    bool m_popupDone = false;
    bool m_announcementInFlight = false;
    bool m_updateStarted = false;
    Completer<bool> m_updateChecked;
    TimerHandle m_afterFrame;
};

} // namespace mv
