/*
 * Supplies the defaults for the application's settings and decodes the stored object tolerantly.
 * The record's dashboard field goes through the card list decoder here, while safeFromJson adds
 * the language migration after the plain decoding.
 */
#include "models/app_setting_props.h"

#include "l10n/app_text.h"
#include "models/build_settings.h"

namespace mv {

std::vector<DashboardWidget> defaultDashboardWidgets() {
    return {DashboardWidget::networkSpeed, DashboardWidget::systemProxyButton, DashboardWidget::tunButton,
            DashboardWidget::outboundMode, DashboardWidget::networkDetection,  DashboardWidget::trafficUsage,
            DashboardWidget::intranetIp};
}

QString defaultTestUrl() {
    return QStringLiteral(MAROVANE_DEFAULT_TEST_URL);
}

std::vector<DashboardWidget> dashboardWidgetsSafeFormJson(const Json &json, const std::string &path) {
    if (json.is_null()) return defaultDashboardWidgets();
    if (!json.is_array()) record_detail::throwKind(path, "array", json);
    // An empty list passes through the loop untouched and stays empty; it does not turn into the
    // default cards.
    std::vector<DashboardWidget> out;
    out.reserve(json.size());
    for (const auto &item : json) {
        if (!item.is_string()) return defaultDashboardWidgets();
        const auto widget =
            enumFromWireName<DashboardWidget>(std::string_view(item.get_ref<const std::string &>()));
        // Leaving from inside the loop drops the cards gathered so far: one known name followed by
        // an unknown one gives the seven defaults.
        if (!widget) return defaultDashboardWidgets();
        out.push_back(*widget);
    }
    return out;
}

AppSettingProps AppSettingProps::safeFromJson(const Json &json, const std::string &path) {
    if (json.is_null()) return {};
    AppSettingProps decoded;
    decodeInto(json, decoded, path);
    // Migration needs the decoded value, so it runs after decodeInto.
    const auto migrated = migrateAppLocalePreference(decoded.locale);
    if (migrated == decoded.locale) return decoded;
    AppSettingProps copy = decoded;
    copy.locale = migrated;
    return copy;
}

} // namespace mv
