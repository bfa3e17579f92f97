#pragma once
// The program's one window: hosts the QML engine, opens the channels the
// shell answers itself and registers the native plug-ins. Creating it never
// shows it; the application shows it when its own window start-up is done.
#include "platform/method_channel.h"
#include "shell/plugin_registry.h"

#include <QQuickView>

#include <map>
#include <memory>

namespace mv {

class AppDelegate;
class RootViewModel;

class MainWindow : public QQuickView, public PluginRegistry {
    Q_OBJECT
public:
    /// Sets the window up in this order: engine view, the two channels, the
    /// plug-ins of `plugins` (in their order). The window stays hidden.
    explicit MainWindow(AppDelegate &delegate, std::span<const PluginEntry> plugins = generatedPluginTable());
    ~MainWindow() override;

    BinaryMessenger &messenger() { return m_messenger; }
    PluginRegistrar &registrarFor(const QString &key) override;
    /// The keys the registry was asked for, in order.
    const QStringList &registrarKeys() const { return m_registrarKeys; }

    /// Loads the application's root view (`qrc:/Marovane/App/Main.qml` by
    /// default) showing `screens`; false with the errors logged when it
    /// cannot be loaded.
    bool loadRoot(RootViewModel &screens,
                  const QUrl &url = QUrl(QStringLiteral("qrc:/Marovane/App/Main.qml")));
    /// Destroys the root view and everything it shows, so no binding reads a
    /// view-model that is being taken down after it.
    void unloadRoot();

private:
    AppDelegate &m_delegate;
    BinaryMessenger m_messenger;
    ServiceInstall<BinaryMessenger> m_messengerInstall;
    std::map<QString, std::unique_ptr<PluginRegistrar>> m_registrars;
    QStringList m_registrarKeys;
};

} // namespace mv
