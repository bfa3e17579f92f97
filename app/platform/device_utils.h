#pragma once
// The installation's device identifier (its "mach code"): computed once per
// run, kept stable across runs in the preferences, with a stored random
// fallback when the machine does not identify itself.
#include "common/service_slot.h"

#include <QString>

#include <functional>
#include <optional>

namespace mv {

class Preferences;

class DeviceUtils {
public:
    /// Where the machine's own identifier comes from; nothing when it has none.
    /// Throws when asking fails.
    using SystemGuidSource = std::function<std::optional<QString>()>;

    /// 32 lower-case hexadecimal digits (or, as a last resort, a decimal
    /// millisecond time); never empty, never failing.
    QString getMachCode();

    /// Test seams: the preferences used and the machine identifier source.
    void setPreferences(Preferences *prefs) { m_prefs = prefs; }
    void setSystemGuidSource(SystemGuidSource source) { m_guidSource = std::move(source); }
    void resetCache() { m_cached.clear(); }

    static const QString kMachCodeKey;
    static const QString kLastGeneratedKey;
    static const QString kFallbackUuidKey;
    static const QString kLegacyPrefix;

private:
    friend class AppContext;
    DeviceUtils();
    QString compute();
    QString deviceText();
    QString fallback();
    static QString randomText();

    QString m_cached;
    Preferences *m_prefs = nullptr;
    SystemGuidSource m_guidSource;
};
/// The application context's instance.
DeviceUtils &deviceUtils();
MV_SERVICE_SLOT(DeviceUtils);

} // namespace mv
