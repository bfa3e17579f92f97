#pragma once
// Native plug-ins of the shell. Each plug-in is registered once, at window
// set-up, with a registrar under its key; the registrar gives it the engine's
// messenger, the engine, the main window and the quit-request hook.
#include <QString>

#include <functional>
#include <span>

class QQmlEngine;
class QQuickWindow;

namespace mv {

class AppDelegate;
class BinaryMessenger;

class PluginRegistrar {
public:
    PluginRegistrar(QString key, BinaryMessenger &messenger, QQmlEngine &engine, QQuickWindow &window,
                    AppDelegate &delegate)
        : m_key(std::move(key)), m_messenger(messenger), m_engine(engine), m_window(window),
          m_delegate(delegate) {}

    const QString &key() const { return m_key; }
    BinaryMessenger &messenger() const { return m_messenger; }
    QQmlEngine &engine() const { return m_engine; }
    QQuickWindow &window() const { return m_window; }
    /// Where quit requests go (the window-extension plug-in sends
    /// "shouldTerminate" to the application from it).
    void setQuitRequestHandler(std::function<void()> handler) const;

private:
    QString m_key;
    BinaryMessenger &m_messenger;
    QQmlEngine &m_engine;
    QQuickWindow &m_window;
    AppDelegate &m_delegate;
};

class PluginRegistry {
public:
    virtual ~PluginRegistry() = default;
    /// The registrar for `key`; the same one when asked again.
    virtual PluginRegistrar &registrarFor(const QString &key) = 0;
};

/// One row of the plug-in table: its key, what it does, and how it
/// registers (nothing while the plug-in is not built for this platform).
struct PluginEntry {
    const char *key;
    const char *kind;
    void (*registerWith)(const PluginRegistrar &registrar);
};

/// The plug-ins of the program, in registration order. A plug-in is added by
/// filling in its row's registration function.
std::span<const PluginEntry> generatedPluginTable();

/// Registers the plug-ins of `table` in its order: asks `registry` for the
/// registrar under each key and hands it to the plug-in.
void registerGeneratedPlugins(PluginRegistry &registry,
                              std::span<const PluginEntry> table = generatedPluginTable());

} // namespace mv
