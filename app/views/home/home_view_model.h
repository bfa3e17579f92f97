#pragma once
// The home tab's view-model: the connect button (ConnectFlow), the node
// check, the plan button's figures, the connection status card (start-up
// state, node label, speed test), the mode switch, the banner, and
// the post-frame sequence with the update, announcement and popup dialogs.
// The home tab gets it as its required property `vm`.
#include "ad_picture.h"
#include "connect_flow.h"
#include "home_seams.h"
#include "home_startup.h"
#include "node_check.h"
#include "plan_gate.h"

#include "models/account/check_update.h"
#include "providers/cell_view_model.h"
#include "services/update_service.h"
#include "views/root/navigator.h"
#include "views/root/view_services.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>

#include <memory>
#include <optional>

namespace mv {

class AppController;

class HomeViewModel : public mv::CellViewModel, public UpdatePrompt {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The host creates the home view-model with its controller.")
    Q_PROPERTY(mv::ConnectFlow *connection READ connection CONSTANT)
    Q_PROPERTY(mv::NodeCheck *nodeCheck READ nodeCheck CONSTANT)
    // Plan button
    Q_PROPERTY(bool planVip READ planVip NOTIFY planChanged)
    Q_PROPERTY(QString planRemaining READ planRemaining NOTIFY planChanged)
    Q_PROPERTY(int planDays READ planDays NOTIFY planChanged)
    // Status card
    Q_PROPERTY(QString nodeLabel READ nodeLabel NOTIFY nodeChanged)
    /// The label is the automatic-connection text (shown translated, with a globe).
    Q_PROPERTY(bool nodeAutomatic READ nodeAutomatic NOTIFY nodeChanged)
    // Mode switch
    Q_PROPERTY(bool globalMode READ globalMode NOTIFY modeChanged)
    Q_PROPERTY(bool switching READ switching NOTIFY modeChanged)
    // Banner
    Q_PROPERTY(bool bannerShown READ bannerShown NOTIFY bannerChanged)
    Q_PROPERTY(QString bannerUrl READ bannerUrl NOTIFY bannerChanged)
    /// The card, a placeholder while the picture loads, or the picture.
    Q_PROPERTY(mv::AdLooks::Look bannerLook READ bannerLook NOTIFY bannerChanged)
    // Dialogs
    Q_PROPERTY(bool announcementOpen READ announcementOpen NOTIFY announcementChanged)
    Q_PROPERTY(QString announcementTitle READ announcementTitle NOTIFY announcementChanged)
    Q_PROPERTY(QString announcementContent READ announcementContent NOTIFY announcementChanged)
    Q_PROPERTY(QString announcementUpdatedAt READ announcementUpdatedAt NOTIFY announcementChanged)
    Q_PROPERTY(bool updateOpen READ updateOpen NOTIFY updateChanged)
    Q_PROPERTY(bool updateForced READ updateForced NOTIFY updateChanged)
    Q_PROPERTY(QString updateVersion READ updateVersion NOTIFY updateChanged)
    Q_PROPERTY(QString updateText READ updateText NOTIFY updateChanged)
    Q_PROPERTY(bool popupOpen READ popupOpen NOTIFY popupChanged)
    Q_PROPERTY(QString popupImage READ popupImage NOTIFY popupChanged)
    Q_PROPERTY(mv::AdLooks::Look popupLook READ popupLook NOTIFY popupChanged)
    /// The ad's name, the popup card's title when it has no picture.
    Q_PROPERTY(QString popupTitle READ popupTitle NOTIFY popupChanged)

public:
    /// `steps`: the post-frame sequence's steps; members left empty reach
    /// the application's services.
    /// `services`: what the tab and its flows work with; `seams` and
    /// `steps` replace some of it (tests).
    HomeViewModel(AppController &controller, const ViewServices &services, HomeSeams seams = {},
                  HomeStartup::Steps steps = {}, QObject *parent = nullptr);
    ~HomeViewModel() override;

    ConnectFlow *connection() const { return m_connect.get(); }
    NodeCheck *nodeCheck() const { return m_nodeCheck.get(); }
    HomeStartup &startup() const { return *m_startup; }

    bool planVip() const { return m_plan.vip; }
    QString planRemaining() const { return m_plan.remaining; }
    int planDays() const { return m_plan.daysLeft; }
    QString nodeLabel() const { return m_nodeLabel; }
    bool nodeAutomatic() const { return m_nodeLabel == QStringLiteral("自动连接"); }
    bool globalMode() const { return m_globalMode; }
    bool switching() const { return m_switching; }
    bool bannerShown() const { return m_bannerShown; }
    QString bannerUrl() const { return m_banner.url(); }
    AdLooks::Look bannerLook() const { return m_banner.look(); }
    bool announcementOpen() const { return m_announcement.has_value(); }
    QString announcementTitle() const;
    QString announcementContent() const { return m_announcement ? m_announcement->content : QString(); }
    QString announcementUpdatedAt() const { return m_announcement ? m_announcement->updatedAt : QString(); }
    bool updateOpen() const { return m_update.has_value(); }
    bool updateForced() const { return m_updateForced; }
    QString updateVersion() const { return m_update ? m_update->version : QString(); }
    QString updateText() const;
    bool popupOpen() const { return m_popup.has_value(); }
    QString popupImage() const { return m_popupPicture.url(); }
    AdLooks::Look popupLook() const { return m_popupPicture.look(); }
    QString popupTitle() const { return m_popup ? m_popup->adName.trimmed() : QString(); }

    /// The page's first frame is up: starts the update check, the banner and the first delay test.
    Q_INVOKABLE void firstFrameShown();
    /// The status card's speed-test chip.
    Q_INVOKABLE void speedTest();
    QCoro::Task<> handleSpeedTest();
    /// The status card's tap: opens the node page, or readies nodes first.
    Q_INVOKABLE void statusCardTap();
    /// The mode switch ("rule" or "global").
    Q_INVOKABLE void changeMode(const QString &mode);
    QCoro::Task<> changeOutboundMode(Mode mode);
    Q_INVOKABLE void confirmAnnouncement();
    Q_INVOKABLE void closeUpdate();
    Q_INVOKABLE void openUpdateDownload();
    Q_INVOKABLE void closePopup();
    Q_INVOKABLE void tapPopup();
    /// The banner's picture at `url` has loaded (`loaded`) or failed.
    Q_INVOKABLE void bannerPictureDone(const QString &url, bool loaded);
    /// The same for the popup ad's picture.
    Q_INVOKABLE void popupPictureDone(const QString &url, bool loaded);
    /// The plan button and the plan banner: the plans page.
    Q_INVOKABLE void openPlansPage();
    /// Where the tab opens the node page and the plans page.
    void setNavigator(Navigator *navigator) { m_navigator = navigator; }
    /// Re-reads the plan figures (the day changes at midnight).
    Q_INVOKABLE void refreshPlan();

    /// Whether a speed test may run; otherwise its reason is shown.
    bool ensureCanSpeedTest();
    /// Distinct names of `proxies` with a delay above 0 under any test URL.
    static int countAvailableNodes(const std::vector<Proxy> &proxies, const DelayMap &delays);

    // UpdatePrompt
    bool isMounted() const override { return true; }
    QCoro::Task<> showUpdateDialog(CheckUpdateResponse update, bool forced) override;

Q_SIGNALS:
    void planChanged();
    void nodeChanged();
    void modeChanged();
    void bannerChanged();
    void announcementChanged();
    void updateChanged();
    void popupChanged();
    void snackbar(const QString &text, const QString &tone, int durationMs);

private:
    HomeStartup::Steps withDefaultSteps(HomeStartup::Steps steps);
    QCoro::Task<bool> presentAnnouncement(AnnouncementItem item);
    QCoro::Task<> loadBanner();
    QCoro::Task<> openNodePage();
    void updateNodeLabel();
    void setBanner(bool shown, const QString &url);
    /// The popup ad's picture: the stored file, else its web address.
    QString popupImageFor(const AdItem &ad) const;

    AppController &m_controller;
    QPointer<Navigator> m_navigator;
    ViewServices m_services;
    HomeSeams m_seams;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    std::unique_ptr<NodeCheck> m_nodeCheck;
    std::unique_ptr<ConnectFlow> m_connect;
    std::unique_ptr<HomeStartup> m_startup;
    PlanButtonFigures m_plan;
    QString m_nodeLabel = QStringLiteral("自动连接");
    bool m_ready = false;
    std::map<QString, QString> m_selected;
    bool m_globalMode = false;
    bool m_switching = false;
    bool m_bannerShown = false;
    AdPicture m_banner;
    bool m_firstFrame = false;
    TimerHandle m_firstTest;
    std::optional<AnnouncementItem> m_announcement;
    std::optional<Completer<bool>> m_announcementDone;
    std::optional<CheckUpdateResponse> m_update;
    bool m_updateForced = false;
    std::optional<Completer<bool>> m_updateDone;
    std::optional<AdItem> m_popup;
    AdPicture m_popupPicture;
};

} // namespace mv
