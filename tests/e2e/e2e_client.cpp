#include "e2e_client.h"

#include "common/app_path.h"
#include "l10n/l10n.h"
#include "platform/credential_store.h"
#include "platform/preferences.h"
#include "platform/preferences_store.h"
#include "shell/main_window.h"
#include "support/await.h"
#include "support/free_port.h"
#include "support/named_items.h"
#include "support/test_context.h"

#include <QAbstractItemModel>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QQmlContext>
#include <QQuickWindow>
#include <QTest>

#include <algorithm>

namespace mv::test {

namespace {

/// Whether `item` and every item above it are visible (and it has a size).
bool reallyVisible(const QQuickItem *item) {
    return item && item->isVisible() && item->width() > 0 && item->height() > 0;
}

} // namespace

QString e2eKeyringService() {
    // One service per test program, and per share of it (MAROVANE_TEST_SHARD):
    // the programs of one pass share the keyring and run side by side, and a
    // session one of them left must not be found by another's fresh start.
    QString service =
        QStringLiteral("MarovaneE2eTests-") + QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    const QString shard = qEnvironmentVariable("MAROVANE_TEST_SHARD");
    if (!shard.isEmpty())
        service += QLatin1Char('-') + QString(shard).replace(QLatin1Char('/'), QStringLiteral("-of-"));
    return service;
}

std::unique_ptr<CredentialStore> e2eCredentialStore() {
    if (qEnvironmentVariableIsEmpty("MAROVANE_TEST_KEYRING"))
        return std::make_unique<MemoryCredentialStore>();
    return std::make_unique<KeychainCredentialStore>(e2eKeyringService());
}

E2eClient::E2eClient(FakeBackendProcess &fake, std::chrono::milliseconds desktopDelay,
                     const std::function<void()> &beforeStart)
    : m_tlsBefore(QSslConfiguration::defaultConfiguration()) {
    // As the program's --trust-ca does: the fake's test CA for this run only.
    QSslConfiguration::setDefaultConfiguration(fake.trustingConfiguration());
    AppContext::Seams seams = privateSeams(m_dir);
    seams.credentialStore = e2eCredentialStore();
    seams.backendBaseUrl = fake.baseUrl();
    seams.corePath = QStringLiteral(TESSARA_CORE_PATH);
    seams.desktopSettingsDelay = desktopDelay;
    m_context = std::make_unique<AppContext>(std::move(seams));
    m_delegate = std::make_unique<AppDelegate>(qobject_cast<QGuiApplication *>(QCoreApplication::instance()));
    m_program = std::make_unique<AppProgram>(*m_context, *m_delegate);
    QAbstractItemModel *notices = &m_program->notices();
    // Each notice as it is queued (one may wait behind the one on screen).
    QObject::connect(notices, &QAbstractItemModel::rowsInserted, notices,
                     [this, notices](const QModelIndex &, int first, int last) {
                         for (int row = first; row <= last; ++row)
                             m_noticesShown
                                 << notices->data(notices->index(row, 0), Qt::DisplayRole).toString();
                     });
    // A mixed port of this client's own: the programs of one pass run side by
    // side, and the default port may be held by another one's core.
    Config config;
    config.patchClashConfig.mixedPort = freeLoopbackPort();
    if (!test::await(preferences().saveConfig(config))) qFatal("cannot store the client's first preferences");
    if (beforeStart) beforeStart();
    m_program->start();
}

E2eClient::~E2eClient() {
    // As a person quitting would: disconnected first, and the desktop's proxy
    // setting given back, before the program goes.
    if (m_program && m_program->root()) {
        if (QObject *flow = connection(); flow && flow->property("status").toInt() != 0) {
            QMetaObject::invokeMethod(flow, "tap");
            waitFor([flow] { return flow->property("status").toInt() == 0; }, 15000);
        }
        // Real time: the real core process and the desktop's proxy setting
        // take their time to be given back.
        QTest::qWait(1500);
    }
    m_program.reset();
    m_delegate.reset();
    m_context.reset();
    QSslConfiguration::setDefaultConfiguration(m_tlsBefore);
}

bool E2eClient::waitFor(const std::function<bool()> &done, int limitMs) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limitMs) return false;
        QTest::qWait(20); // polls what real processes (core, backend) bring about
    }
    return true;
}

bool E2eClient::until(const std::function<bool()> &done, int limitMs) {
    return waitFor(
        [&] {
            dismissHomeDialogs();
            return done();
        },
        limitMs);
}

bool E2eClient::waitReady() {
    if (!waitFor([this] { return window().isVisible() && shows(QStringLiteral("tabNavigation")); }, 40000))
        return false;
    // The home tab's start-up dialogs (update, announcement, popup ad) come
    // one after another; close each until none came for a while.
    QElapsedTimer quiet;
    quiet.start();
    QElapsedTimer overall;
    overall.start();
    while (quiet.elapsed() < 4000 && overall.elapsed() < 60000) {
        QObject *vm = homeViewModel();
        if (vm && (vm->property("announcementOpen").toBool() || vm->property("popupOpen").toBool() ||
                   vm->property("updateOpen").toBool())) {
            dismissHomeDialogs();
            quiet.restart();
        }
        QTest::qWait(50); // real time: the dialogs follow the real backend's answers
    }
    // The texts below are checked in the product's own language.
    l10n().applySetting(QStringLiteral("zh_CN"));
    window().requestActivate();
    if (!QTest::qWaitForWindowExposed(&window())) return false;
    // Keys reach the focused item only once the window is active.
    if (!QTest::qWaitForWindowActive(&window(), 3000)) qWarning("the window did not become active");
    return true;
}

QQuickWindow &E2eClient::window() const {
    return m_program->window();
}

QObject *E2eClient::homeViewModel() const {
    AppRoot *root = m_program->root();
    return root ? root->rootViewModel().home() : nullptr;
}

QObject *E2eClient::accountTab() const {
    AppRoot *root = m_program->root();
    QObject *screens = root ? root->rootViewModel().property("account").value<QObject *>() : nullptr;
    return screens ? screens->property("tab").value<QObject *>() : nullptr;
}

QObject *E2eClient::connection() const {
    QObject *vm = homeViewModel();
    return vm ? vm->property("connection").value<QObject *>() : nullptr;
}

QObject *E2eClient::object(const QString &name) const {
    if (QQuickItem *item = visibleItem(name)) return item;
    return window().contentItem()->findChild<QObject *>(name);
}

QQuickItem *E2eClient::visibleItem(const QString &name) const {
    QList<QQuickItem *> all;
    collectNamed(window().contentItem(), name, all);
    for (QQuickItem *item : all)
        if (reallyVisible(item)) return item;
    return nullptr;
}

QString E2eClient::noticeText() const {
    QQuickItem *text = visibleItem(QStringLiteral("noticeText"));
    return text ? text->property("text").toString() : QString();
}

bool E2eClient::click(const QString &name) {
    // The home tab's start-up dialogs open over every tab; a person closes them first.
    if (name != u"announcementConfirm") dismissHomeDialogs();
    QQuickItem *item = visibleItem(name);
    if (!item) return false;
    // Below the fold of a scrolled page: scrolled into view first, as a person would.
    for (QQuickItem *up = item->parentItem(); up; up = up->parentItem()) {
        if (!up->inherits("QQuickFlickable")) continue;
        auto *content = up->property("contentItem").value<QQuickItem *>();
        const qreal y = content ? content->mapFromItem(item, QPointF(0, item->height() / 2)).y() : 0;
        const qreal most = std::max<qreal>(0, up->property("contentHeight").toReal() - up->height());
        up->setProperty("contentY", std::clamp<qreal>(y - up->height() / 2, 0, most));
        break;
    }
    // Where it settles: inside the window, no longer moving (popups animate
    // in), and no page coming or going (the page stack takes no input while
    // a page fades in or out).
    const QRectF area(QPointF(0, 0), window().size());
    QPointF centre(-1, -1);
    waitFor(
        [&] {
            const QPointF now = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
            QQuickItem *stack = visibleItem(QStringLiteral("pageStack"));
            const bool settled =
                now == centre && area.contains(now) && !(stack && stack->property("busy").toBool());
            centre = now;
            QTest::qWait(30); // samples the position twice, a frame of real time apart
            return settled;
        },
        5000);
    QTest::mouseClick(&window(), Qt::LeftButton, {}, centre.toPoint());
    return true;
}

bool E2eClient::openTab(int index) {
    const QString item = QStringLiteral("tabItem%1").arg(index);
    return until([&] {
        QQuickItem *tabs = visibleItem(QStringLiteral("tabNavigation"));
        if (tabs && tabs->property("currentTab").toInt() == index) return true;
        click(item);
        return false;
    });
}

void E2eClient::key(Qt::Key key, Qt::KeyboardModifiers modifiers) {
    QTest::keyClick(&window(), key, modifiers);
}

void E2eClient::type(const QString &latin1) {
    for (const QChar c : latin1)
        QTest::keyClick(&window(), c.toLatin1());
}

void E2eClient::dismissHomeDialogs() {
    QObject *vm = homeViewModel();
    if (!vm) return;
    const auto open = [vm] {
        return vm->property("announcementOpen").toBool() || vm->property("popupOpen").toBool() ||
               (vm->property("updateOpen").toBool() && !vm->property("updateForced").toBool());
    };
    if (!open()) return;
    if (vm->property("announcementOpen").toBool()) {
        // Its button once it is in place, as a person would wait for it.
        QQuickItem *confirm = visibleItem(QStringLiteral("announcementConfirm"));
        const QRectF area(QPointF(0, 0), window().size());
        if (confirm &&
            area.contains(confirm->mapToScene(QPointF(confirm->width() / 2, confirm->height() / 2))))
            click(QStringLiteral("announcementConfirm"));
        else
            QTest::qWait(200); // real time: the dialog is still moving in
        if (!waitFor([vm] { return !vm->property("announcementOpen").toBool(); }, 1000))
            QMetaObject::invokeMethod(vm, "confirmAnnouncement");
    }
    if (vm->property("updateOpen").toBool() && !vm->property("updateForced").toBool())
        QMetaObject::invokeMethod(vm, "closeUpdate");
    if (vm->property("popupOpen").toBool()) key(Qt::Key_Escape);
    waitFor([&] { return !open(); }, 5000);
    QTest::qWait(250); // the closing animation
}

void E2eClient::shoot(const QString &name, bool clean) {
    if (clean) waitFor([this] { return noticeText().isEmpty(); }, 15000);
    QString dir = qEnvironmentVariable("MAROVANE_SCREENSHOT_DIR");
    // Into the build folder, never the source tree (docs/screens keeps the pictures the README shows).
    if (dir.isEmpty())
        dir = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../e2e-shots"));
    QDir().mkpath(dir);
    QTest::qWait(150); // let the last change draw
    const QString file = QDir(dir).filePath(name + QStringLiteral(".png"));
    if (!window().grabWindow().save(file)) qWarning("cannot save the screenshot %s", qPrintable(file));
}

QByteArray E2eClient::preferencesText() const {
    PreferencesStore *store = m_context->preferences().store();
    if (!store) return {};
    QFile file(store->path());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace mv::test
