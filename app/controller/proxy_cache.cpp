#include "controller/proxy_cache.h"

#include "common/clock.h"
#include "common/record.h"
#include "platform/preferences.h"

namespace mv {

QString ProxyCache::key(const std::optional<qint64> &userId, const std::optional<QString> &profileId) {
    const QString user = userId ? QString::number(*userId) : QStringLiteral("guest");
    const QString profile = profileId ? *profileId : QStringLiteral("default");
    return QStringLiteral("cached_proxies_v2:") + user + u':' + profile;
}

std::optional<std::vector<Group>> ProxyCache::load(const QString &key) {
    PreferencesStore *store = preferences().store();
    if (!store) return std::nullopt;
    const std::optional<QString> text = store->getString(key);
    if (!text) return std::nullopt;
    try {
        const Json doc = Json::parse(text->toStdString());
        if (!doc.is_object()) throw DecodeError("cache entry: expected object");
        const auto version = doc.find("schemaVersion");
        if (version == doc.end() || !version->is_number() || version->get<double>() != kSchemaVersion) {
            store->remove(key);
            return std::nullopt;
        }
        qint64 savedAt = 0;
        if (const auto saved = doc.find("savedAt"); saved != doc.end() && !saved->is_null()) {
            if (!saved->is_number()) throw DecodeError("cache entry: savedAt is not a number");
            const double ms = saved->get<double>();
            if (!std::isfinite(ms) || std::abs(ms) > 9.0e15)
                throw DecodeError("cache entry: savedAt out of range");
            savedAt = qint64(ms);
        }
        const qint64 nowMs = appClock().nowMicros() / 1000;
        if (nowMs - savedAt > kMaxAge.count()) {
            store->remove(key);
            return std::nullopt;
        }
        std::vector<Group> groups;
        if (const auto list = doc.find("groups"); list != doc.end() && !list->is_null())
            groups = fromJson<std::vector<Group>>(*list);
        return groups;
    } catch (const std::exception &) {
        store->remove(key);
        return std::nullopt;
    }
}

QString ProxyCache::entryText(const std::vector<Group> &groups, qint64 savedAtMs) {
    Json doc = Json::object();
    doc["schemaVersion"] = kSchemaVersion;
    doc["savedAt"] = savedAtMs;
    doc["groups"] = toJson(groups);
    return QString::fromStdString(doc.dump());
}

bool ProxyCache::saveText(const QString &key, const QString &text) {
    PreferencesStore *store = preferences().store();
    return store && store->setString(key, text);
}

bool ProxyCache::save(const QString &key, const std::vector<Group> &groups) {
    return saveText(key, entryText(groups, appClock().nowMicros() / 1000));
}

} // namespace mv
