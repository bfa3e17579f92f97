#pragma once
// The backend's application configuration: support links, the official
// group, the official site and the legal pages.
#include "common/record.h"

namespace mv {

struct TelegramInfo {
    QString title;
    QString description;
    QString url;

    bool operator==(const TelegramInfo &) const = default;
    static constexpr auto kKeyStyle = KeyStyle::Snake;
    static constexpr bool kAllRequired = true;
};
MV_RECORD(TelegramInfo, title, description, url)

struct AppConfig {
    QString customerServiceUrl;
    QString newsUrl;
    TelegramInfo telegram;
    QString officialWebsite; ///< base of the share and tutorial links
    QString supportedDevices;
    QString contactEmail;
    QString appVersion;
    QString privacyPolicyUrl;
    QString copyrightUrl;
    QString disclaimerUrl;

    bool operator==(const AppConfig &) const = default;
    static constexpr auto kKeyStyle = KeyStyle::Snake;
    static constexpr bool kAllRequired = true;
};
MV_RECORD(AppConfig, customerServiceUrl, newsUrl, telegram, officialWebsite, supportedDevices, contactEmail,
          appVersion, privacyPolicyUrl, copyrightUrl, disclaimerUrl)

} // namespace mv
