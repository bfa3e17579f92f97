/*
 * Turns the cells it follows into the home tab's labels, figures and flags, and ties together the
 * node check, the connect button and the start-up sequence, which it owns. That sequence calls
 * back through the steps filled in here. The announcement and update dialogs are held as state for
 * the view, each with a completer that the closing method answers to let the waiting coroutine go
 * on. Coroutines that use members after a wait copy m_alive first and test it on waking. The
 * update check, the banner and the first delay test begin only with firstFrameShown.
 */
#include "home_view_model.h"
#include "outbound_mode.h"

#include "common/common_print.h"
#include "controller/app_controller.h"
#include "l10n/app_text.h"
#include "platform/coro.h"
#include "platform/proxy_delay_test_mode.h"
#include "providers/config_cells.h"
#include "providers/proxy_selectors.h"
#include "providers/runtime_cells.h"
#include "providers/selectors.h"
#include "services/ad_service.h"
#include "services/announcement_service.h"
#include "services/user_service.h"
#include "state/global_user.h"
#include "utils/num_ext.h"

#include <QGuiApplication>

#include <set>

namespace mv {

HomeViewModel::HomeViewModel(AppController &controller, const ViewServices &services, HomeSeams seams,
                             HomeStartup::Steps steps, QObject *parent)
    : CellViewModel(parent, &services.cells), m_controller(controller), m_services(services),
      m_seams(seams.withDefaults(services)) {
    // Asks the parameter, not m_seams, where withDefaults has already filled the account in. With
    // an account of its own, the caller must also report the sign-in through the start-up
    // sequence, as no cell is followed for it; the plan figures are then computed once here.
    const bool accountFromCell = !seams.account;
    m_nodeCheck = std::make_unique<NodeCheck>(controller, services.cells, m_seams);
    m_connect = std::make_unique<ConnectFlow>(controller, *m_nodeCheck, services.cells, m_seams);
    // Must exist before the account cell is followed below, since that handler calls it. The
    // default steps also read m_seams and m_services, which the initialiser list has set by now.
    m_startup = std::make_unique<HomeStartup>(withDefaultSteps(std::move(steps)));
    // A start needs the application in the foreground (a window not focused counts).
    m_connect->setResumedCheck([] {
        const auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
        // Without a GUI application there is no state to ask, so a start is allowed.
        if (!app) return true;
        const Qt::ApplicationState state = app->applicationState();
        return state != Qt::ApplicationSuspended && state != Qt::ApplicationHidden;
    });
    connect(m_connect.get(), &ConnectFlow::plansPageRequested, this, &HomeViewModel::openPlansPage);
    connect(m_connect.get(), &ConnectFlow::snackbar, this, &HomeViewModel::snackbar);
    connect(m_connect.get(), &ConnectFlow::automaticChoiceStored, this, [this] { updateNodeLabel(); });

    if (accountFromCell) {
        follow(globalUserProvider, [this](const GlobalUserState &) { refreshPlan(); });
        follow(globalUserProvider.select([](const GlobalUserState &s) { return s.isLoggedIn; }),
               [this](const bool &signedIn) { m_startup->setSignedIn(signedIn); });
    } else {
        refreshPlan();
    }
    follow(initProvider, [this](const bool &ready) {
        m_ready = ready;
        updateNodeLabel();
    });
    follow(selectedMapProvider, [this](const std::map<QString, QString> &selected) {
        m_selected = selected;
        updateNodeLabel();
    });
    // Follows only whether the mode is global, so other changes to the configuration, or between
    // two modes that are not global, leave the view alone.
    follow(patchClashConfigProvider.select([](const ClashConfig &c) { return c.mode == Mode::global; }),
           [this](const bool &global) {
               if (global == m_globalMode) return;
               m_globalMode = global;
               Q_EMIT modeChanged();
           });
}

HomeViewModel::~HomeViewModel() {
    *m_alive = false;
    // The flows hold references to the node check: end them first.
    m_startup.reset();
    m_connect.reset();
    m_nodeCheck.reset();
    // Dialogs still open end unconfirmed, so the tasks waiting for them end
    // too; with the sequence gone they only unwind.
    if (m_announcementDone) std::exchange(m_announcementDone, std::nullopt)->complete(false);
    // The exchange empties the member before the waiting task is woken, so the completer is
    // answered through a value that no longer depends on the member.
    if (m_updateDone) std::exchange(m_updateDone, std::nullopt)->complete(false);
}

// Steps the caller set are kept. Those filled in with `this` are called by m_startup, which the
// destructor ends before any member they use.
HomeStartup::Steps HomeViewModel::withDefaultSteps(HomeStartup::Steps steps) {
    // Looks the notifier up on each use instead of holding on to one.
    auto user = [cells = &m_services.cells] { return cells->notifier(globalUserProvider); };
    if (!steps.refreshSubscriptionInBackground)
        steps.refreshSubscriptionInBackground = [user] { user()->refreshSubscriptionInBackground(); };
    if (!steps.refreshUserData)
        steps.refreshUserData = [user]() -> QCoro::Task<bool> {
            auto refreshing = user()->refreshUserData();
            const bool keptCache = co_await std::move(refreshing);
            co_return keptCache;
        };
    if (!steps.refreshPlans)
        steps.refreshPlans = [account = &m_services.account]() -> QCoro::Task<bool> {
            bool ok = true;
            try {
                auto loading = account->getMyPlans();
                co_await std::move(loading);
            } catch (...) {
                // A failure becomes the answer false, which the start-up sequence turns into its
                // single network notice; thrown on, it would end the sign-in task before the
                // announcement.
                commonPrint().logError(QStringLiteral("加载我的套餐失败"), std::current_exception());
                ok = false;
            }
            co_return ok;
        };
    if (!steps.checkUpdate)
        steps.checkUpdate = [this]() -> QCoro::Task<> {
            auto checking = m_services.updates.checkAndShowUpdateDialog(*this);
            co_await std::move(checking);
        };
    if (!steps.getCurrentAnnouncement)
        steps.getCurrentAnnouncement =
            [service = &m_services.announcements]() -> QCoro::Task<CurrentAnnouncementResult> {
            auto fetching = service->getCurrentAnnouncement();
            CurrentAnnouncementResult result = co_await std::move(fetching);
            co_return result;
        };
    // Captures the announcement service and not `this`, because HomeStartup::syncRead runs it on a
    // copy of the steps that may outlive this object.
    if (!steps.markAnnouncementRead)
        steps.markAnnouncementRead =
            [service = &m_services.announcements](qint64 version) -> QCoro::Task<AnnouncementReadResult> {
            auto telling = service->markAnnouncementRead(version);
            AnnouncementReadResult result = co_await std::move(telling);
            co_return result;
        };
    if (!steps.hasRead)
        steps.hasRead = [prefs = &m_services.preferences](qint64 version) -> QCoro::Task<bool> {
            // The store lives in the coroutine's frame and so lasts until the read has ended.
            AnnouncementReadStore store(prefs);
            auto reading = store.hasRead(version);
            const bool read = co_await std::move(reading);
            co_return read;
        };
    if (!steps.markReadLocally)
        steps.markReadLocally = [prefs = &m_services.preferences](qint64 version) -> QCoro::Task<> {
            AnnouncementReadStore store(prefs);
            auto marking = store.markRead(version);
            co_await std::move(marking);
        };
    // The task ends only when the dialog is answered, which is what makes the sequence wait for
    // the user.
    if (!steps.showAnnouncement)
        steps.showAnnouncement = [this](AnnouncementItem item) {
            return presentAnnouncement(std::move(item));
        };
    if (!steps.fetchPopupAds)
        steps.fetchPopupAds = [this]() -> QCoro::Task<std::vector<AdItem>> {
            AdService *service = m_seams.ads();
            if (!service) co_return std::vector<AdItem>{};
            auto fetching = service->fetchPopupAds();
            std::vector<AdItem> ads = co_await std::move(fetching);
            co_return ads;
        };
    // Returns at once: the popup is plain state for the view, and nothing waits for it to close.
    if (!steps.showPopupAd)
        steps.showPopupAd = [this](const AdItem &ad) {
            m_popup = ad;
            m_popupPicture.show(popupImageFor(ad));
            Q_EMIT popupChanged();
        };
    if (!steps.notify) steps.notify = [this](const QString &text) { m_seams.notify(text, {}); };
    return steps;
}

void HomeViewModel::refreshPlan() {
    // Recomputed from the account and the present time, and announced only when a figure differs,
    // so account changes that do not touch the plan cause no redraw.
    const PlanButtonFigures figures = planButtonFigures(m_seams.account(), appClock().now());
    if (figures == m_plan) return;
    m_plan = figures;
    Q_EMIT planChanged();
}

// The automatic label stands until the start-up is ready and GLOBAL has a selection. A selection
// containing "-自动连接" is cut to the text after its last hyphen, while "香港 HK-01 高速专线 IEPL" stays
// whole despite its hyphen. The stored mark is compared last, with the full selection: when both
// are "节点选择", the label is "自动连接" again.
void HomeViewModel::updateNodeLabel() {
    QString label = QStringLiteral("自动连接");
    const auto global = m_selected.find(kGlobalGroupName);
    if (m_ready && global != m_selected.end()) {
        const QString selection = global->second;
        label = selection.contains(QStringLiteral("-自动连接")) ? selection.section(u'-', -1) : selection;
        const std::optional<QString> automatic = m_seams.readIsConnect();
        if (automatic && !automatic->isEmpty() && *automatic == selection) label = QStringLiteral("自动连接");
    }
    if (label == m_nodeLabel) return;
    m_nodeLabel = label;
    Q_EMIT nodeChanged();
}

QString HomeViewModel::announcementTitle() const {
    if (!m_announcement) return {};
    const QString title = m_announcement->title.trimmed();
    // Only the fallback goes through appText; a title from the backend is shown as it came,
    // without outer spaces.
    return title.isEmpty() ? appText(QStringLiteral("系统公告")) : title;
}

QString HomeViewModel::updateText() const {
    if (!m_update) return {};
    QStringList lines;
    if (!m_update->title.isEmpty()) lines << m_update->title;
    // Appends each description entry as a line of its own, so a title and two entries give three
    // lines.
    lines << m_update->desc;
    return lines.join(u'\n');
}

// Prefers the stored file, which needs no network. Otherwise the ad's address is used if its
// scheme is http or https, in whatever case it was written, as QUrl lowers it; anything else gives
// an empty string, meaning no picture.
QString HomeViewModel::popupImageFor(const AdItem &ad) const {
    AdService *service = m_seams.ads();
    const QString stored = service ? service->cachedImagePath(ad) : QString();
    if (!stored.isEmpty()) return QUrl::fromLocalFile(stored).toString();
    const QUrl url(ad.fileUrl.trimmed());
    // Pictures from the backend only over the web.
    return url.scheme() == QStringLiteral("https") || url.scheme() == QStringLiteral("http") ? url.toString()
                                                                                             : QString();
}

void HomeViewModel::firstFrameShown() {
    if (m_firstFrame) return;
    m_firstFrame = true;
    m_startup->firstFrameShown();
    if (AdService *ads = m_seams.ads()) {
        const std::vector<AdItem> cached = ads->getCached();
        const bool hasCached = !cached.empty() && !cached.front().fileUrl.isEmpty();
        // Shows the cached ad at once while loadBanner asks for the current one. Without a cached
        // picture the present address is kept, so only the visibility can change here.
        setBanner(ads->isAdTypeEnabled(), hasCached ? ads->imageSource(cached.front()) : m_banner.url());
        detach(loadBanner(), QStringLiteral("加载首页广告失败"));
    }
    // This test does not depend on the advertising service and runs even when there is none. The
    // timer's callback starts the node check's task without waiting for it.
    m_firstTest = appClock().schedule(std::chrono::milliseconds(300), [this] {
        detach(m_nodeCheck->checkAndDelayTest(), QStringLiteral("[NodeCheck] 节点检查失败"));
    });
}

QCoro::Task<> HomeViewModel::loadBanner() {
    auto alive = m_alive;
    AdService *service = m_seams.ads();
    // Holds its own copy of the flag, since the service may call it when this object is already
    // gone; the test must come before any use of `this`.
    auto onUpdated = [this, alive, service](const std::vector<AdItem> &items) {
        if (!*alive) return;
        const bool shown = service->isAdTypeEnabled();
        setBanner(shown, shown && !items.empty() ? service->imageSource(items.front()) : QString());
    };
    auto fetching = service->fetchHomeAd(onUpdated);
    const std::optional<AdItem> ad = co_await std::move(fetching);
    if (!*alive) co_return;
    const bool shown = service->isAdTypeEnabled();
    // The stored picture once there is one: the banner never fetches it again.
    setBanner(shown, shown && ad ? service->imageSource(*ad) : QString());
}

void HomeViewModel::setBanner(bool shown, const QString &url) {
    // Called before the comparison and not inside it, because show also takes over the new address
    // and must run even when the visibility has changed too.
    const bool changed = m_banner.show(url);
    if (!changed && shown == m_bannerShown) return;
    m_bannerShown = shown;
    Q_EMIT bannerChanged();
}

void HomeViewModel::bannerPictureDone(const QString &url, bool loaded) {
    if (m_banner.finished(url, loaded)) Q_EMIT bannerChanged();
}

void HomeViewModel::popupPictureDone(const QString &url, bool loaded) {
    // Once the popup is closed, a picture that finishes late is ignored.
    if (m_popup && m_popupPicture.finished(url, loaded)) Q_EMIT popupChanged();
}

// An empty reason means the test may run. Otherwise the notice is raised here, so callers only
// have to stop on false.
bool HomeViewModel::ensureCanSpeedTest() {
    const std::optional<QString> reason =
        getSpeedTestBlockReason(m_seams.account(), cells().read(isStartProvider), appClock().now());
    if (!reason) return true;
    m_seams.notify(*reason, {});
    return false;
}

// Counts names, not measurements. With A at 80 and 95 under two test addresses, B at -1 and C
// never measured, the answer is 1: a missing, empty, zero or negative delay does not count, and A
// enters the set once.
int HomeViewModel::countAvailableNodes(const std::vector<Proxy> &proxies, const DelayMap &delays) {
    std::set<QString> available;
    for (const Proxy &p : proxies)
        for (const auto &[url, byName] : delays) {
            const auto it = byName.find(p.name);
            if (it != byName.end() && it->second.value_or(0) > 0) available.insert(p.name);
        }
    return int(available.size());
}

void HomeViewModel::speedTest() {
    // A tap while the check is loading is dropped without a word; a check that is merely busy gets
    // a notice in handleSpeedTest.
    if (m_nodeCheck->loading()) return;
    detach(handleSpeedTest(), QStringLiteral("测速失败"));
}

QCoro::Task<> HomeViewModel::handleSpeedTest() {
    auto alive = m_alive;
    if (!ensureCanSpeedTest()) co_return;
    if (m_nodeCheck->busy()) {
        m_seams.notify(QStringLiteral("正在测速，请稍候..."), {});
        co_return;
    }
    std::vector<Proxy> proxies = m_nodeCheck->getProxiesList();
    if (proxies.empty()) {
        m_seams.notify(QStringLiteral("正在获取节点,请稍候..."), {});
        auto readying = m_nodeCheck->ensureNodeReady();
        const bool ready = co_await std::move(readying);
        if (!*alive || !ready) co_return;
        // Read again because the first list was taken before the nodes had arrived.
        proxies = m_nodeCheck->getProxiesList();
    }
    if (proxies.empty()) {
        m_seams.notify(QStringLiteral("暂无可测速节点，请稍后再试"), {});
        co_return;
    }
    const ProxyDelayTestMode mode = ProxyTestSettings::getDelayTestMode();
    m_seams.notify(delayTestModeStartMessage(mode), {});
    auto testing = m_nodeCheck->checkAndDelayTest();
    const bool done = co_await std::move(testing);
    if (!*alive) co_return;
    if (!done) {
        m_seams.notify(QStringLiteral("测速失败，请稍后重试"), {});
        co_return;
    }
    // The delays are read after the test but matched against the list taken before it, so both
    // figures refer to the nodes that were there at the start. With 10 distinct nodes and 7 that
    // answered, the notice says 7 and 3.
    const int available = countAvailableNodes(proxies, cells().read(delayDataSourceProvider).toMap());
    const int unavailable = std::max(0, int(proxies.size()) - available);
    QVariantMap params;
    params.insert(QStringLiteral("mode"), appText(delayTestModeLabel(mode)));
    params.insert(QStringLiteral("available"), QString::number(available));
    params.insert(QStringLiteral("unavailable"), QString::number(unavailable));
    m_seams.notify(kDelayTestCompleteTemplate, params);
}

void HomeViewModel::statusCardTap() {
    if (!m_ready) return;
    detach(openNodePage(), QStringLiteral("打开节点列表失败"));
}

// The plan gate comes first, so a refused account neither fetches nodes nor opens the list. With
// groups at hand the page opens at once; without them the nodes are only fetched, and it takes
// another tap to open the page.
QCoro::Task<> HomeViewModel::openNodePage() {
    auto alive = m_alive;
    const PlanGateDecision gate = checkVipAndFlow(m_seams.account(), appClock().now());
    if (!gate.allowed) {
        m_seams.notify(gate.notice, {});
        if (gate.openPlans) openPlansPage();
        co_return;
    }
    if (NodeCheck::hasNonGlobalGroup(*cells().read(proxiesTabStateProvider).groups)) {
        // Not awaited: the page opens on the groups already there while the subscription is
        // brought up to date.
        detach(m_seams.ensureSubscribeUrl(true), QStringLiteral("更新订阅失败"));
        if (m_navigator) m_navigator->open(PageRoutes::NodeSelection);
        co_return;
    }
    m_seams.notify(QStringLiteral("正在获取节点,请稍候..."), {});
    auto readying = m_nodeCheck->ensureNodeReady();
    co_await std::move(readying);
}

void HomeViewModel::openPlansPage() {
    if (m_navigator) m_navigator->open(PageRoutes::VipPlans);
}

void HomeViewModel::changeMode(const QString &mode) {
    if (m_switching) return;
    // Any text other than "global" selects rule mode.
    const Mode wanted = mode == QStringLiteral("global") ? Mode::global : Mode::rule;
    // Set before the signal, so the view sees the switch in progress and a second tap returns at
    // the top. It is cleared on success and failure alike, or one failed switch would lock the
    // control.
    m_switching = true;
    Q_EMIT modeChanged();
    auto alive = m_alive;
    // Captures nothing: the closure is gone when changeMode returns, while the parameters live on
    // in the coroutine's frame.
    auto run = [](HomeViewModel *self, Mode wanted, std::shared_ptr<bool> alive) -> QCoro::Task<> {
        std::exception_ptr failure;
        try {
            auto changing = self->changeOutboundMode(wanted);
            co_await std::move(changing);
        } catch (...) {
            failure = std::current_exception();
        }
        if (*alive) {
            self->m_switching = false;
            Q_EMIT self->modeChanged();
        }
        if (failure) std::rethrow_exception(failure);
    };
    detach(run(this, wanted, alive), QStringLiteral("切换模式失败"));
}

QCoro::Task<> HomeViewModel::changeOutboundMode(Mode mode) {
    auto alive = m_alive;
    // The last argument lets the switch ask, during its own waits, whether this object still
    // exists.
    auto switching =
        switchOutboundMode(cells(), OutboundModeActions::of(m_controller), mode, [alive] { return *alive; });
    const std::optional<QString> notice = co_await std::move(switching);
    if (notice && *alive) m_seams.notify(*notice, {});
}

QCoro::Task<bool> HomeViewModel::presentAnnouncement(AnnouncementItem item) {
    m_announcement = std::move(item);
    m_announcementDone.emplace();
    // The copy shares its state with the member, so the wait goes on after confirmAnnouncement has
    // reset the member. It is in place before the signal, so that even an answer given from a
    // signal handler is not lost.
    Completer<bool> done = *m_announcementDone;
    Q_EMIT announcementChanged();
    const bool confirmed = co_await done;
    co_return confirmed;
}

void HomeViewModel::confirmAnnouncement() {
    if (!m_announcement) return;
    m_announcement.reset();
    Q_EMIT announcementChanged();
    if (m_announcementDone) {
        Completer<bool> done = *m_announcementDone;
        // Reset before answering, because the woken task may present a newer announcement, whose
        // completer must not be wiped. The same order holds in closeUpdate.
        m_announcementDone.reset();
        done.completeLater(true);
    }
}

QCoro::Task<> HomeViewModel::showUpdateDialog(CheckUpdateResponse update, bool forced) {
    m_update = std::move(update);
    m_updateForced = forced;
    m_updateDone.emplace();
    Completer<bool> done = *m_updateDone;
    Q_EMIT updateChanged();
    // Closing the dialog and the destructor both end this wait, so nothing after it may touch the
    // object.
    co_await done;
}

// A forced update leaves its dialog task waiting until the destructor answers it. While the update
// check waits on that dialog, the announcement and the popup ad are held back too.
void HomeViewModel::closeUpdate() {
    // A forced update stays.
    if (!m_update || m_updateForced) return;
    m_update.reset();
    Q_EMIT updateChanged();
    if (m_updateDone) {
        Completer<bool> done = *m_updateDone;
        m_updateDone.reset();
        done.completeLater(true);
    }
}

void HomeViewModel::openUpdateDownload() {
    if (m_update) UpdateService::openDownload(*m_update);
}

void HomeViewModel::closePopup() {
    if (!m_popup) return;
    m_popup.reset();
    // The empty address drops the picture along with the ad.
    m_popupPicture.show(QString());
    Q_EMIT popupChanged();
}

void HomeViewModel::tapPopup() {
    if (!m_popup) return;
    // Copied first, because closePopup resets m_popup; the popup is gone before the tap is
    // handled.
    const AdItem ad = *m_popup;
    closePopup();
    if (AdService *service = m_seams.ads())
        detach(service->handleAdTap(ad), QStringLiteral("广告点击处理失败"));
}

} // namespace mv
