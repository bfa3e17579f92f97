/*
 * Builds the home view-model over a real controller and core, with account, subscription and ads
 * replaced by fixed answers. The constructor writes the profile, startCore() connects the core and
 * then shows the tab, and showTab() alone gives a tab with no core. From showTab() on, timers run
 * on a manual clock that pumpUntil() moves along with real time, so it must not be called earlier.
 */
#include "home_rig.h"
#include "app_context.h"
#include "views/root/view_services.h"

#include "common/app_path.h"
#include "l10n/app_text.h"
#include "providers/config_cells.h"
#include "providers/runtime_cells.h"
#include "support/blob_origin.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>

namespace mv::test {

using namespace std::chrono_literals;

// useProfile() comes first, because the current profile id and the first profile are used below
// without a check. Port 0 lets the system pick a free port for "live"; the port for "dead" is free
// and stays without a listener.
HomeRig::HomeRig(const QString &globalSelection) {
    rig.useProfile();
    liveNode.listen(QHostAddress::LocalHost, 0);
    const int deadPort = ControllerRig::freePort();
    Config &config = stateRecords().config;
    QFile file(appPath().getProfilePath(*config.currentProfileId));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) qFatal("cannot write the profile");
    file.write(QStringLiteral(R"(proxies:
  - name: "dead"
    type: "socks5"
    server: "127.0.0.1"
    port: %1
  - name: "live"
    type: "socks5"
    server: "127.0.0.1"
    port: %2
proxy-groups:
  - name: "Proxy"
    type: "select"
    proxies: ["dead", "live"]
rules:
  - "MATCH,DIRECT"
)")
                   .arg(deadPort)
                   .arg(liveNode.serverPort())
                   .toUtf8());
    file.close();
    if (!globalSelection.isEmpty())
        config.profiles.front().selectedMap[QStringLiteral("GLOBAL")] = globalSelection;
}

// The view-model goes before the clock: its timers are on that clock, and its seams point back
// into this rig.
HomeRig::~HomeRig() {
    vm.reset();
    time.reset();
}

bool HomeRig::startCore() {
    // On failure no view-model is built and vm stays null, so callers must stop on false.
    if (!rig.startCore()) return false;
    showTab();
    return true;
}

void HomeRig::showTab() {
    // The clock is installed before the view-model is built, so that the timers it creates land on
    // the manual clock.
    time = std::make_unique<ManualClockScope>();
    HomeSeams seams;
    seams.notify = [this](const QString &text, const QVariantMap &params) {
        AppTextOptions options;
        options.locale = QStringLiteral("zh_CN");
        options.params = params;
        notices << appText(text, options);
    };
    // The account is read at each call, so a test can change rig.user later; no user reads as a
    // default, empty state.
    seams.account = [this] { return rig.user.value_or(GlobalUserState{}); };
    seams.ensureSubscribeUrl = [](bool) -> QCoro::Task<bool> { co_return true; };
    seams.ads = []() -> AdService * { return nullptr; };
    cellContainer().notifier(initProvider)->setValue(true);
    vm = std::make_unique<HomeViewModel>(*rig.controller, AppContext::current()->viewServices(), seams);
}

// The condition is tested before the time limit, so one that already holds returns true without
// moving the clock. If a 5 ms wait really takes 8 ms, the clock advances by 8.
bool HomeRig::pumpUntil(const std::function<bool()> &done) {
    QElapsedTimer real;
    real.start();
    while (!done()) {
        if (real.elapsed() > 20'000) return false;
        const qint64 before = real.elapsed();
        // Turns the event loop for a few real milliseconds: the stand-in
        // core is a real process, and its answers come in real time.
        QTest::qWait(5);
        time->clock.advance(std::chrono::milliseconds(std::max<qint64>(0, real.elapsed() - before)));
    }
    return true;
}

qint64 fetchThroughMixedPort(int proxyPort, int size) {
    // The origin is a local object, so it serves until the fetch has returned.
    BlobOrigin origin(size);
    return fetchThroughProxy(proxyPort, origin.port);
}

} // namespace mv::test
