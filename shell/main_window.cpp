#include "shell/main_window.h"

#include "platform/auto_launch.h"
#include "shell/app_delegate.h"
#include "shell/shell_channels.h"
#include "views/root/root_view_model.h"

#include <QLoggingCategory>
#include <QQmlEngine>

Q_LOGGING_CATEGORY(lcShellWindow, "marovane.shell.window")

namespace mv {

MainWindow::MainWindow(AppDelegate &delegate, std::span<const PluginEntry> plugins)
    : m_delegate(delegate), m_messenger(this), m_messengerInstall(installService(m_messenger)) {
    // The engine's view: the root item follows the window's size, and
    // installing it leaves the window's geometry as it was.
    const QRect frame = geometry();
    setResizeMode(QQuickView::SizeRootObjectToView);
    engine()->addImportPath(QStringLiteral("qrc:/"));
    setGeometry(frame);

    installLoginItemHandler(m_messenger, [] { return serviceSlot<LoginItemService>().get(); });
    installQrCodeHandler(m_messenger);
    registerGeneratedPlugins(*this, plugins);
}

MainWindow::~MainWindow() = default;

PluginRegistrar &MainWindow::registrarFor(const QString &key) {
    m_registrarKeys << key;
    auto &slot = m_registrars[key];
    if (!slot) slot = std::make_unique<PluginRegistrar>(key, m_messenger, *engine(), *this, m_delegate);
    return *slot;
}

bool MainWindow::loadRoot(RootViewModel &screens, const QUrl &url) {
    setInitialProperties({{QStringLiteral("screens"), QVariant::fromValue(&screens)}});
    setSource(url);
    if (status() == QQuickView::Error) {
        for (const auto &error : errors())
            qCCritical(lcShellWindow) << "root view:" << error.toString();
        return false;
    }
    qCDebug(lcShellWindow) << "root view attached";
    return true;
}

void MainWindow::unloadRoot() {
    // An empty source deletes the root item (and the pages and popups under
    // it) now, not on a later turn of the event loop.
    setSource(QUrl());
    setInitialProperties({});
}

} // namespace mv
