#pragma once
// Recording stand-ins for what the managers drive: the command runner (with
// a scripted networksetup), the desktop's settings in memory, the
// controller's desktop actions, the tray service and the hotkey service.
#include "manager/desktop_actions.h"
#include "manager/hot_key_service.h"
#include "manager/system_proxy.h"
#include "manager/tray_menu.h"
#include "platform/command_runner.h"

#include <QMap>
#include <QStringList>

#include <functional>
#include <map>

namespace mv::test {

/// Answers networksetup from scripted state and records every
/// call as "program arg1 arg2 …" (arguments joined by '|').
class RecordingRunner final : public CommandRunner {
public:
    QCoro::Task<CommandResult> run(QString program, QStringList args, std::chrono::milliseconds) override;

    /// The calls so far as "networksetup|-setwebproxy|Wi-Fi|127.0.0.1|35940", then forgets them.
    QStringList take();
    /// The calls of one program only.
    QStringList takeOf(const QString &program);

    // networksetup
    QString listing = QStringLiteral("An asterisk (*) denotes that a network service is disabled.\n");
    /// Per service and proxy kind ("web", "secureweb", "socksfirewall"): "host:port" when enabled.
    std::map<QString, std::map<QString, QString>> enabled;
    /// An exact call (args joined by '|') that fails with exit code 1.
    QStringList failing;
    int listingExitCode = 0;
    /// Real milliseconds each call takes (lets applications overlap if they could).
    int delayMs = 0;

private:
    CommandResult networksetup(const QStringList &args);
    QStringList m_calls;
};

/// GNOME's settings in memory ("schema key" → GVariant text, defaults: proxy
/// off); records each write as one line of "key=value" joined by ';'.
class MemoryDesktopSettings final : public DesktopSettingsStore {
public:
    MemoryDesktopSettings();
    QCoro::Task<std::optional<DesktopSettingValues>> read(std::vector<DesktopSettingKey> keys) override;
    QCoro::Task<bool> write(DesktopSettingValues values) override;

    QString &at(const char *schema, const char *key);
    std::map<QString, QString> values;
    QStringList writes;
    bool broken = false;
    /// Writes after this many succeed are refused (an ended process).
    int writesLeft = -1;
};

/// The controller as the managers see it: records each call.
class RecordingActions final : public DesktopActions {
public:
    void updateStart() override { calls << QStringLiteral("updateStart"); }
    void changeMode(Mode mode) override {
        calls << QStringLiteral("changeMode ") + enumText(mode);
        if (onChangeMode) onChangeMode(mode);
    }
    void updateMode() override { calls << QStringLiteral("updateMode"); }
    void updateSystemProxy() override { calls << QStringLiteral("updateSystemProxy"); }
    void updateTun() override { calls << QStringLiteral("updateTun"); }
    void updateSpeedStatistics() override { calls << QStringLiteral("updateSpeedStatistics"); }
    void updateAutoLaunch() override { calls << QStringLiteral("updateAutoLaunch"); }
    void changeProxy(const QString &group, const QString &proxy) override {
        calls << QStringLiteral("changeProxy ") + group + u' ' + proxy;
    }
    void updateVisible() override { calls << QStringLiteral("updateVisible"); }
    void showWindow() override { calls << QStringLiteral("showWindow"); }
    void handleBackOrExit() override { calls << QStringLiteral("handleBackOrExit"); }
    void handleExit() override { calls << QStringLiteral("handleExit"); }
    void savePreferencesDebounce() override { calls << QStringLiteral("savePreferencesDebounce"); }
    /// Kept apart from `calls`: every window manager reports its size.
    void updateViewSize(const ViewSize &size) override { viewSizes.push_back(size); }
    void handleChangeProfile() override { calls << QStringLiteral("handleChangeProfile"); }
    void updateClashConfigDebounce() override { calls << QStringLiteral("updateClashConfigDebounce"); }
    void updateGroupsDebounce() override { calls << QStringLiteral("updateGroupsDebounce"); }
    void updateBrightness(Brightness b) override {
        calls << QStringLiteral("updateBrightness ") + enumText(b);
    }
    void setDelay(const Delay &delay) override { calls << QStringLiteral("setDelay ") + delay.name; }
    int explicitProfileUpdateDepth() const override { return depth; }

    QStringList calls;
    std::vector<ViewSize> viewSizes;
    std::function<void(Mode)> onChangeMode;
    int depth = 0;
};

class RecordingTray final : public TrayService {
public:
    void setIcon(const QString &path) override { icon = path; }
    void setToolTip(const QString &text) override { toolTip = text; }
    void setTitle(const QString &t) override { titles << t; }
    void setMenu(const std::vector<TrayMenuItem> &items) override {
        ++menus;
        last = items;
    }
    QString icon;
    QString toolTip;
    QStringList titles;
    int menus = 0;
    std::vector<TrayMenuItem> last;
};

class RecordingHotKeys final : public HotKeyService {
public:
    QCoro::Task<> registerHotKey(HotKey hotKey, std::function<void()> onKeyDown) override;
    QCoro::Task<> unregisterAll() override;

    QStringList calls;
    std::vector<std::pair<HotKey, std::function<void()>>> registered;
    /// A usage code the service refuses.
    qint64 refuse = -1;
};

} // namespace mv::test
