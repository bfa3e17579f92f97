/*
 * Produces one identifier for the installation and keeps it in memory and in the preferences. A
 * request is answered from the cached value, then from codes stored by earlier runs, and only then
 * from a hash of the machine's own id or, without one, of the clock. If that path throws, a second
 * one hashes a text kept under its own preference key.
 */
#include "platform/device_utils.h"

#include "common/app_exception.h"
#include "common/clock.h"
#include "common/common_print.h"
#include "common/extensions.h"
#include "platform/preferences.h"

#include <QSysInfo>

namespace mv {

const QString DeviceUtils::kMachCodeKey = QStringLiteral("device_mach_code");
const QString DeviceUtils::kLastGeneratedKey = QStringLiteral("last_generated_mach_code");
const QString DeviceUtils::kFallbackUuidKey = QStringLiteral("device_fallback_uuid");
const QString DeviceUtils::kLegacyPrefix = QStringLiteral("device_mach_code_");

DeviceUtils::DeviceUtils() {
    m_guidSource = []() -> std::optional<QString> {
        const QByteArray id = QSysInfo::machineUniqueId();
        if (id.isEmpty()) return std::nullopt;
        return QString::fromLatin1(id);
    };
}

MV_DEFINE_SERVICE_SLOT(DeviceUtils)

DeviceUtils &deviceUtils() {
    return serviceSlot<DeviceUtils>().require("DeviceUtils");
}

QString DeviceUtils::randomText() {
    // Built from the clock alone: a reading of 5000123 microseconds gives "5000-5000123". Callers
    // store the text or its hash, because a later call gives another one.
    return QString::number(appClock().nowMicros() / 1000) + u'-' + QString::number(appClock().nowMicros());
}

QString DeviceUtils::getMachCode() {
    if (!m_cached.isEmpty()) return m_cached;
    try {
        m_cached = compute();
    } catch (...) {
        commonPrint().logError(QStringLiteral("生成设备标识失败"), std::current_exception());
        // The fallback is cached as well, so compute() is not tried again until resetCache() is
        // called.
        m_cached = fallback();
    }
    return m_cached;
}

QString DeviceUtils::compute() {
    PreferencesStore *store = (m_prefs ? *m_prefs : preferences()).store();
    auto nonEmpty = [&](const QString &key) -> std::optional<QString> {
        if (!store) return std::nullopt;
        const auto v = store->getString(key);
        return v && !v->isEmpty() ? v : std::nullopt;
    };
    // A refused write throws and so sends getMachCode() to its fallback. With no store at all,
    // nothing is written and the code is still returned.
    auto put = [&](const QString &key, const QString &value) {
        if (store && !store->setString(key, value))
            throw AppException(QStringLiteral("cannot store %1").arg(key));
    };
    // The last generated code wins over the current one: with "a" stored here and "b" under
    // `kMachCodeKey`, "a" overwrites "b" and is returned.
    if (const auto last = nonEmpty(kLastGeneratedKey)) {
        put(kMachCodeKey, *last);
        return *last;
    }
    if (const auto current = nonEmpty(kMachCodeKey)) return *current;
    std::optional<QString> legacy = nonEmpty(kLegacyPrefix + QStringLiteral("default"));
    if (!legacy && store) {
        // The "default" entry was tried first; otherwise the first non-empty legacy value in the
        // order of keys() is taken.
        for (const QString &key : store->keys()) {
            if (!key.startsWith(kLegacyPrefix)) continue;
            if ((legacy = nonEmpty(key))) break;
        }
    }
    if (legacy) {
        put(kMachCodeKey, *legacy);
        put(kLastGeneratedKey, *legacy);
        return *legacy;
    }
    const QString code = toMd5(deviceText());
    put(kMachCodeKey, code);
    return code;
}

QString DeviceUtils::deviceText() {
    try {
        if (const auto guid = m_guidSource ? m_guidSource() : std::nullopt; guid && !guid->isEmpty())
            return *guid;
    } catch (...) {
        commonPrint().logError(QStringLiteral("获取设备 UUID 失败"), std::current_exception());
    }
    return randomText();
}

QString DeviceUtils::fallback() {
    try {
        PreferencesStore *store = (m_prefs ? *m_prefs : preferences()).store();
        std::optional<QString> text = store ? store->getString(kFallbackUuidKey) : std::nullopt;
        if (!text || text->isEmpty()) {
            text = randomText();
            // The text is stored unhashed and hashed on each use, so the next run gets the same
            // code from it. A failed write does not matter for this run.
            if (store) store->setString(kFallbackUuidKey, *text);
        }
        return toMd5(*text);
    } catch (...) {
        commonPrint().logError(QStringLiteral("设备标识降级方案失败"), std::current_exception());
        return QString::number(appClock().nowMicros() / 1000);
    }
}

} // namespace mv
