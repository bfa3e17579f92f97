/*
 * Puts real services behind the callbacks a caller left unset and keeps those it set, so tests and
 * the preview can replace just some of them. The callbacks hold pointers to the services
 * themselves, not to the ViewServices argument, so the services must outlive every copy of the
 * result.
 */
#include "home_seams.h"

#include "core/core_controller.h"
#include "l10n/app_text.h"
#include "platform/preferences.h"
#include "services/ad_service.h"
#include "state/global_state.h"
#include "state/global_user.h"
#include "views/root/view_services.h"

namespace mv {

HomeSeams HomeSeams::withDefaults(const ViewServices &services) const {
    // Works on a copy, so the caller's own seams stay as they were and can still be asked which
    // members were empty.
    HomeSeams out = *this;
    GlobalState *state = &services.state;
    CellContainer *cells = &services.cells;
    CoreController *core = &services.core;
    Preferences *prefs = &services.preferences;
    if (!out.notify)
        out.notify = [state](const QString &text, const QVariantMap &params) {
            state->showNotifier(SourceText(text, params));
        };
    if (!out.account) out.account = [cells] { return cells->read(globalUserProvider); };
    if (!out.ensureSubscribeUrl)
        out.ensureSubscribeUrl = [cells](bool apply) -> QCoro::Task<bool> {
            auto user = cells->notifier(globalUserProvider);
            auto running = user->ensureSubscribeUrl(apply);
            const bool ok = co_await std::move(running);
            co_return ok;
        };
    if (!out.getDelay)
        out.getDelay = [core](QString url, QString name) -> QCoro::Task<Delay> {
            auto running = core->getDelay(url, name);
            Delay delay = co_await std::move(running);
            co_return delay;
        };
    if (!out.readIsConnect)
        out.readIsConnect = [prefs]() -> std::optional<QString> {
            // The store is asked for on each call; while there is none, a read answers no mark and
            // a write answers false.
            PreferencesStore *store = prefs->store();
            return store ? store->getString(kIsConnectKey) : std::nullopt;
        };
    if (!out.writeIsConnect)
        out.writeIsConnect = [prefs](const QString &name) {
            PreferencesStore *store = prefs->store();
            return store && store->setString(kIsConnectKey, name);
        };
    if (!out.ads) out.ads = [ads = services.ads] { return ads; };
    return out;
}

} // namespace mv
