#pragma once
// How a node's delay is measured; the user's pick is a preference of its own.
#include "enum/enum_support.h"

#include <QString>
#include <optional>

namespace mv {

MV_ENUM(ProxyDelayTestMode, url, tcp)

/// Preferences key of the delay-test mode.
inline const QString kProxyDelayTestModeKey = QStringLiteral("proxy_delay_test_mode");

/// The stored text: "url" gives url; anything else, or nothing, gives tcp.
ProxyDelayTestMode delayTestModeFromStored(const std::optional<QString> &stored);
QString delayTestModeStoredText(ProxyDelayTestMode mode);

class Preferences;

/// The user's pick, kept in the preferences store.
class ProxyTestSettings {
public:
    /// tcp unless the store holds exactly "url" (also without a usable store).
    static ProxyDelayTestMode getDelayTestMode(Preferences *prefs = nullptr);
    /// Stores the mode's text; without a usable store it does nothing.
    static void setDelayTestMode(ProxyDelayTestMode mode, Preferences *prefs = nullptr);
};

// Source texts of the app's text layer (shown through appText).
QString delayTestModeLabel(ProxyDelayTestMode mode);
QString delayTestModeStartMessage(ProxyDelayTestMode mode);
/// Template of the completion message, with the placeholders of the text layer.
inline const QString kDelayTestCompleteTemplate =
    QStringLiteral("{mode}完成：可用 {available} 个，不可用 {unavailable} 个");
/// "{mode}完成：可用 {available} 个，不可用 {unavailable} 个" with the mode's label filled in
/// and the two counts written in decimal.
QString delayTestModeCompleteMessage(ProxyDelayTestMode mode, int available, int unavailable);
/// The notice shown when a speed test is refused because a VPN is connected.
QString speedTestVpnConnectedMessage();

} // namespace mv
