/*
 * Reads and writes desktop settings through GSettings, with values carried as GVariant text. Reads
 * and writes run on a pool with one thread and are awaited by coroutines, while hasKeys() answers
 * directly on the calling thread. Schemas and keys are looked up before use, because GLib treats a
 * missing one as a fatal programming error.
 */
#include "manager/gio_settings.h"

#include <QThread>
#include <QThreadPool>
#include <QtConcurrent>
#include <qcoro/qcorofuture.h>

#include <gio/gio.h>

#include <map>

namespace mv {

namespace {

/// A schema of the default source with its key, or null; the caller unrefs.
GSettingsSchema *schemaWithKey(const QString &schema, const QString &key) {
    GSettingsSchemaSource *source = g_settings_schema_source_get_default();
    if (!source) return nullptr;
    // TRUE also searches the parent sources, so schemas installed in other data directories are
    // found.
    GSettingsSchema *found = g_settings_schema_source_lookup(source, schema.toUtf8().constData(), TRUE);
    if (found && !g_settings_schema_has_key(found, key.toUtf8().constData())) {
        g_settings_schema_unref(found);
        return nullptr;
    }
    return found;
}

std::optional<DesktopSettingValues> readNow(const std::vector<DesktopSettingKey> &keys) {
    DesktopSettingValues out;
    for (const DesktopSettingKey &k : keys) {
        GSettingsSchema *schema = schemaWithKey(k.schema, k.key);
        // All or nothing: one missing schema or key discards the values read so far.
        if (!schema) return std::nullopt;
        GSettings *settings = g_settings_new_full(schema, nullptr, nullptr);
        GVariant *value = g_settings_get_value(settings, k.key.toUtf8().constData());
        // TRUE adds type annotations where the text alone would be ambiguous, so an unsigned 5
        // prints as "uint32 5" and can be parsed back to the same type.
        gchar *text = g_variant_print(value, TRUE);
        out[k] = QString::fromUtf8(text);
        g_free(text);
        g_variant_unref(value);
        g_object_unref(settings);
        g_settings_schema_unref(schema);
    }
    return out;
}

bool writeNow(const DesktopSettingValues &values) {
    // Every value is checked against its key's type before anything changes.
    struct Pending {
        GSettings *settings = nullptr;
        std::vector<std::pair<QByteArray, GVariant *>> values;
    };
    // Grouped by schema so that the keys of one schema share a settings object and are applied
    // together.
    std::map<QString, Pending> bySchema;
    bool ok = true;
    for (const auto &[k, text] : values) {
        GSettingsSchema *schema = schemaWithKey(k.schema, k.key);
        if (!schema) {
            ok = false;
            break;
        }
        const QByteArray key = k.key.toUtf8();
        GSettingsSchemaKey *schemaKey = g_settings_schema_get_key(schema, key.constData());
        const QByteArray utf8 = text.toUtf8();
        // Parsing against the key's own type gives null for text that does not fit it; the range
        // check then covers limits and enumerated choices.
        GVariant *value = g_variant_parse(g_settings_schema_key_get_value_type(schemaKey), utf8.constData(),
                                          nullptr, nullptr, nullptr);
        const bool allowed = value && g_settings_schema_key_range_check(schemaKey, value);
        g_settings_schema_key_unref(schemaKey);
        Pending &pending = bySchema[k.schema];
        // Created even for a refused value, so the cleanup loop finds a settings object in every
        // entry.
        if (!pending.settings) pending.settings = g_settings_new_full(schema, nullptr, nullptr);
        g_settings_schema_unref(schema);
        if (value) pending.values.emplace_back(key, g_variant_ref_sink(value));
        if (!allowed) {
            ok = false;
            break;
        }
    }
    // Runs after a failed check too, because the references collected so far must be released;
    // only the writing is skipped.
    for (auto &[name, pending] : bySchema) {
        if (ok) {
            // One change per schema, applied at once.
            g_settings_delay(pending.settings);
            for (const auto &[key, value] : pending.values)
                ok = g_settings_set_value(pending.settings, key.constData(), value) && ok;
            g_settings_apply(pending.settings);
        }
        for (const auto &entry : pending.values)
            g_variant_unref(entry.second);
        g_object_unref(pending.settings);
    }
    // GSettings writes are asynchronous; this blocks the worker until they have been handed to the
    // backend.
    g_settings_sync();
    return ok;
}

} // namespace

GioSettingsStore::GioSettingsStore(std::chrono::milliseconds delay)
    : m_pool(std::make_shared<QThreadPool>()), m_delay(delay) {
    // One thread runs the jobs in the order they were queued, so a read asked for after a write
    // starts once that write has finished.
    m_pool->setMaxThreadCount(1);
}

GioSettingsStore::~GioSettingsStore() = default;

bool GioSettingsStore::hasKeys(const std::vector<DesktopSettingKey> &keys) {
    for (const DesktopSettingKey &k : keys) {
        GSettingsSchema *schema = schemaWithKey(k.schema, k.key);
        if (!schema) return false;
        g_settings_schema_unref(schema);
    }
    return true;
}

QCoro::Task<std::optional<DesktopSettingValues>> GioSettingsStore::read(std::vector<DesktopSettingKey> keys) {
    // The local copy lives in the coroutine and keeps the pool alive while it waits, even if the
    // store is destroyed meanwhile.
    const auto pool = m_pool;
    auto future = QtConcurrent::run(pool.get(), [keys = std::move(keys)] { return readNow(keys); });
    co_return co_await future;
}

QCoro::Task<bool> GioSettingsStore::write(DesktopSettingValues values) {
    const auto pool = m_pool;
    const auto delay = m_delay;
    auto future = QtConcurrent::run(pool.get(), [values = std::move(values), delay] {
        // The wait occupies the only worker, so jobs queued behind this write are held up too.
        if (delay.count() > 0) QThread::msleep(static_cast<unsigned long>(delay.count()));
        return writeNow(values);
    });
    co_return co_await future;
}

} // namespace mv
