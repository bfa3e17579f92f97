/*
 * Converts the delay-test mode to and from its stored text, reads and writes it through the
 * preferences store, and builds the messages shown around a test. A null Preferences pointer
 * selects the shared instance.
 */
#include "platform/proxy_delay_test_mode.h"

#include "platform/preferences.h"

namespace mv {

ProxyDelayTestMode delayTestModeFromStored(const std::optional<QString> &stored) {
    // The comparison is exact, so "URL" gives tcp as well.
    return stored && *stored == QStringLiteral("url") ? ProxyDelayTestMode::url : ProxyDelayTestMode::tcp;
}

QString delayTestModeStoredText(ProxyDelayTestMode mode) {
    return enumWireText(mode);
}

ProxyDelayTestMode ProxyTestSettings::getDelayTestMode(Preferences *prefs) {
    PreferencesStore *store = (prefs ? *prefs : preferences()).store();
    // A store that did not open is handled like a missing value.
    return delayTestModeFromStored(store ? store->getString(kProxyDelayTestModeKey) : std::nullopt);
}

void ProxyTestSettings::setDelayTestMode(ProxyDelayTestMode mode, Preferences *prefs) {
    if (PreferencesStore *store = (prefs ? *prefs : preferences()).store())
        store->setString(kProxyDelayTestModeKey, delayTestModeStoredText(mode));
}

QString delayTestModeLabel(ProxyDelayTestMode mode) {
    return mode == ProxyDelayTestMode::url ? QStringLiteral("真链接测试") : QStringLiteral("TCP测速");
}

QString delayTestModeStartMessage(ProxyDelayTestMode mode) {
    return mode == ProxyDelayTestMode::url ? QStringLiteral("开始真链接测试，请稍候...")
                                           : QStringLiteral("开始TCP测速，请稍候...");
}

QString delayTestModeCompleteMessage(ProxyDelayTestMode mode, int available, int unavailable) {
    // Works on a copy of the shared template. For tcp with 12 and 3 the result is "TCP测速完成：可用 12
    // 个，不可用 3 个".
    QString text = kDelayTestCompleteTemplate;
    text.replace(QStringLiteral("{mode}"), delayTestModeLabel(mode));
    text.replace(QStringLiteral("{available}"), QString::number(available));
    text.replace(QStringLiteral("{unavailable}"), QString::number(unavailable));
    return text;
}

QString speedTestVpnConnectedMessage() {
    return QStringLiteral("测速请关闭VPN 进行测速");
}

} // namespace mv
