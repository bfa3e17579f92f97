/*
 * Builds and tears down the surroundings of one controller test, and reads back what the core was
 * asked to do. Settings for the core travel through environment variables, so they are in place
 * before the context is created and are removed after it is gone. The core writes its requests to
 * a transcript in the rig's temporary folder; received() parses that file, and methods() and
 * count() build on its result. Tests that need a configuration call useProfile() first and then
 * either run init() or use startCore() for the core steps alone.
 */
#include "controller_rig.h"

#include "support/free_port.h"
#include "utils/debouncer.h"

#include "common/app_path.h"
#include "core/core_controller.h"
#include "platform/system.h"
#include "providers/state_records.h"
#include "support/launch.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTest>

namespace mv::test {

ControllerRig::ControllerRig(const Json &faults, bool withCoreManager, const QString &corePath) {
    transcript = scratch.filePath(QStringLiteral("transcript.log"));
    qputenv("TESSARA_CORE_TRANSCRIPT", QFile::encodeName(transcript));
    if (faults.is_null())
        qunsetenv("TESSARA_CORE_FAULTS");
    else
        qputenv("TESSARA_CORE_FAULTS", QByteArray::fromStdString(faults.dump()));
    const QString core = corePath.isEmpty() ? QStringLiteral(TESSARA_CORE_PATH) : corePath;
    context = std::make_unique<TestContext>([core](AppContext::Seams &seams) { seams.corePath = core; });
    state = &globalState();
    if (withCoreManager)
        coreManager = std::make_unique<CoreManager>(CoreManager::Services{
            coreEventManager(), &coreController(), cellContainer(), actions, debouncer(), &globalState()});
    buildController(context->context.controllerServices());
    // Counts exits instead of ending the test process. The handler captures this rig, which is why
    // the destructor clears it first.
    systemCommands().onExit = [this] { ++exits; };
}

void ControllerRig::buildController(const ControllerServices &services) {
    // Destroys the old controller before the new one is made; assigning alone would let both exist
    // for a moment.
    controller.reset();
    AppController::Hooks hooks;
    hooks.account = [this] { return user; };
    hooks.forceExit = [this] { ++forcedExits; };
    // Nothing to restore on this machine.
    hooks.restoreDns = []() -> QCoro::Task<> { co_return; };
    controller = std::make_unique<AppController>(services, std::move(hooks));
}

ControllerRig::~ControllerRig() {
    systemCommands().onExit = nullptr;
    // The controller and manager use services of the context, so they go before it. Once the
    // controller pointer is null, the relay ignores calls the manager may still make.
    controller.reset();
    coreManager.reset();
    context.reset();
    qunsetenv("TESSARA_CORE_FAULTS");
    qunsetenv("TESSARA_CORE_TRANSCRIPT");
}

GlobalUserState ControllerRig::validAccount() {
    UserSubscribeInfo plan;
    // The cast is needed because shifting a 32-bit int by 40 is undefined. The limit is
    // 1,099,511,627,776 against 0 used.
    plan.transferEnable = qint64(1) << 40;
    plan.d = 0;
    UserInfo info;
    info.userId = 7;
    info.subscribeInfo = plan;
    GlobalUserState user;
    user.isLoggedIn = true;
    user.userInfo = info;
    return user;
}

int ControllerRig::freePort() {
    return freeLoopbackPort();
}

void ControllerRig::useProfile() {
    const QString id = QStringLiteral("p1");
    // QFile does not create missing folders, so the folder must exist before the profile is opened
    // for writing.
    QDir().mkpath(appPath().homeDirPath() + QStringLiteral("/profiles"));
    QFile file(appPath().getProfilePath(id));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) qFatal("cannot write the profile");
    file.write(R"(proxies:
  - name: "a"
    type: "socks5"
    server: "127.0.0.1"
    port: 1080
proxy-groups:
  - name: "Proxy"
    type: "select"
    proxies: ["a", "DIRECT"]
rules:
  - "MATCH,DIRECT"
)");
    file.close();
    Profile profile;
    profile.id = id;
    // Changes the records directly, without notifying any cell, so a cell read earlier could keep
    // the old configuration.
    Config &config = stateRecords().config;
    config.profiles = {profile};
    config.currentProfileId = id;
    mixedPort = freePort();
    config.patchClashConfig.mixedPort = mixedPort;
    config.patchClashConfig.mode = Mode::direct;
}

bool ControllerRig::startCore() {
    auto connecting = launch([](AppController *c) -> QCoro::Task<bool> {
        co_await c->connectCore();
        co_await c->initCore(GateOwner::outside());
        co_return true;
    }(controller.get()));
    // The error is looked at only once the coroutine is done; running out of the 15 seconds gives
    // false as well.
    return QTest::qWaitFor([&] { return connecting.done(); }, 15000) && !*connecting.error;
}

void ControllerRig::syncWithCore() {
    // The core handles its lines in order: once this answer is back, every
    // request sent before it is in the transcript.
    auto asking = launch(coreController().isInit());
    QTest::qWaitFor([&] { return asking.done(); }, 10000);
}

// Reads the whole file anew on each call, so the result is a snapshot in the order written. A
// missing transcript gives an empty list.
QList<ControllerRig::Received> ControllerRig::received() const {
    QList<Received> out;
    QFile file(transcript);
    if (!file.open(QIODevice::ReadOnly)) return out;
    for (const QByteArray &entry : file.readAll().split('\n')) {
        const int tab = entry.indexOf('\t');
        // An entry is a time, a tab and the request as JSON. The empty piece after the last
        // newline has no tab and is dropped here.
        if (tab < 0) continue;
        const QByteArray line = entry.mid(tab + 1);
        if (!line.startsWith('{')) continue;
        Received r;
        r.at = QDateTime::fromString(QString::fromUtf8(entry.left(tab)), Qt::ISODateWithMs);
        r.line = QString::fromUtf8(line);
        try {
            // A line that is only partly written, or has no method, throws and is skipped; a later
            // call can still pick it up once it is complete.
            r.method =
                QString::fromStdString(Json::parse(line.toStdString()).at("method").get<std::string>());
        } catch (const std::exception &) {
            continue;
        }
        out << r;
    }
    return out;
}

QStringList ControllerRig::methods() const {
    QStringList out;
    for (const Received &r : received())
        out << r.method;
    return out;
}

// Counts exact names over the rig's whole life, restarts included, so callers compare running
// totals.
int ControllerRig::count(const QString &method) const {
    return int(methods().count(method));
}

} // namespace mv::test
