#include "shell/plugin_registry.h"

#include "shell/app_delegate.h"
#include "window_ext/window_ext_manager.h"

namespace mv {

namespace {

/// The window extension: every quit request of the shell reaches the
/// application as "shouldTerminate", which starts its exit sequence.
void registerWindowExtPlugin(const PluginRegistrar &registrar) {
    registrar.setQuitRequestHandler([] {
        if (WindowExtManager *ext = serviceSlot<WindowExtManager>().get())
            ext->handleMethodCall(QStringLiteral("shouldTerminate"));
    });
}

} // namespace

void PluginRegistrar::setQuitRequestHandler(std::function<void()> handler) const {
    m_delegate.setQuitRequestHandler(std::move(handler));
}

std::span<const PluginEntry> generatedPluginTable() {
    // Rows without a registration function are plug-ins not built for this
    // platform yet; they keep their place in the order.
    static constexpr PluginEntry kTable[] = {
        {"AppLinksPlugin", "app links", nullptr},
        {"ConnectivityPlugin", "network connectivity", nullptr},
        {"DeviceInfoPlugin", "device information", nullptr},
        {"DynamicColorPlugin", "dynamic colour", nullptr},
        {"FilePickerPlugin", "file picker", nullptr},
        {"JsEnginePlugin", "JavaScript engine", nullptr},
        {"HotKeyPlugin", "global hotkeys", nullptr},
        {"PackageInfoPlugin", "package information", nullptr},
        {"PathProviderPlugin", "path provider", nullptr},
        {"ScreenRetrieverPlugin", "screen retriever", nullptr},
        {"SharePlugin", "share", nullptr},
        {"PreferencesPlugin", "key-value preferences store", nullptr},
        {"SqlitePlugin", "SQLite database", nullptr},
        {"TrayPlugin", "tray icon and menu", nullptr},
        {"UrlLauncherPlugin", "URL launcher", nullptr},
        {"WebViewPlugin", "web view", nullptr},
        {"WindowExtPlugin", "window extension", registerWindowExtPlugin},
        {"WindowControlPlugin", "window control", nullptr},
    };
    return kTable;
}

void registerGeneratedPlugins(PluginRegistry &registry, std::span<const PluginEntry> table) {
    for (const PluginEntry &entry : table) {
        const PluginRegistrar &registrar = registry.registrarFor(QString::fromLatin1(entry.key));
        if (entry.registerWith) entry.registerWith(registrar);
    }
}

} // namespace mv
