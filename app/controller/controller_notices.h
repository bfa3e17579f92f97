#pragma once
// The notices the controller raises, in one table, as their Chinese source
// texts (the notice model shows them in the user's language). Each is shown
// through `GlobalState::showNotifier` by the one step named beside it.
#include <QString>

namespace mv {

struct ControllerNotices {
    // The account check before connecting (`AppController::updateStatus`).
    static inline const QString notSignedIn = QStringLiteral("请登录后再操作");
    static inline const QString noPlan = QStringLiteral("请购买流量包后继续使用");
    static inline const QString expired = QStringLiteral("套餐已过期，请续费");
    static inline const QString usedUp = QStringLiteral("流量已用完，请购买流量包");

    // The core setup (thrown, shown by the caller's `safeRun`).
    static inline const QString setupBlocked = QStringLiteral("配置失败次数过多，请稍后再试或联系客服");
    static inline const QString tunRefused = QStringLiteral("TUN 管理员服务授权失败");

    // Node selection (`NodeSelection`): at most one per selection.
    static inline const QString selectionBusy = QStringLiteral("代理节点正在切换，请稍候");
    static inline const QString selectionNoProfile = QStringLiteral("当前配置不存在，请重新加载后再选择节点");
    static inline const QString selectionLoadFailed = QStringLiteral("节点加载失败，请刷新节点后重试");
    static inline const QString selectionUnreadable = QStringLiteral("无法读取最新代理节点，请刷新后重试");
    static inline const QString selectionUnsafe =
        QStringLiteral("当前节点无法安全切换，请刷新节点列表后重试");
    static inline const QString selectionFailedKept = QStringLiteral("代理节点切换失败，已保留原节点");
    static inline const QString selectionUnverifiedKept =
        QStringLiteral("代理节点状态校验失败，已保留原节点");
    static inline const QString selectionContextChanged = QStringLiteral("当前配置已变化，请重新选择节点");
    static inline const QString selectionSaveFailedRestored =
        QStringLiteral("代理节点保存失败，已恢复原节点");
    static inline const QString selectionUnconfirmed =
        QStringLiteral("代理节点切换失败且无法确认原节点，请刷新节点列表");
    /// The tray's short form.
    static inline const QString traySwitchFailed = QStringLiteral("代理节点切换失败，请重试");

    // A foreground profile refresh that paused the connection (`ProfileUpdate`).
    static inline const QString resumeFailed = QStringLiteral("原连接未能自动恢复，请手动重新连接");
    static inline const QString resumeRefused =
        QStringLiteral("配置安全校验未通过，连接已保持停止，请手动检查后重连");

    // An app link whose subscription address is refused.
    static inline const QString appLinkRefused = QStringLiteral("配置链接无效或不安全，已忽略");
};

} // namespace mv
