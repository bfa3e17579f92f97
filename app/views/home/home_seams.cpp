#include "home_seams.h"

#include "core/core_controller.h"
#include "l10n/app_text.h"
#include "platform/preferences.h"
#include "services/ad_service.h"
#include "state/global_state.h"
#include "state/global_user.h"

namespace mv {

HomeSeams HomeSeams::withDefaults() const {
    HomeSeams out = *this;
    if (!out.notify)
        out.notify = [](const QString &text, const QVariantMap &params) {
            globalState().showNotifier(SourceText(text, params));
        };
    if (!out.account)
        out.account = [] {
            CellContainer *cells = cellContainerIfBuilt();
            return cells ? cells->read(globalUserProvider) : GlobalUserState{};
        };
    if (!out.ensureSubscribeUrl)
        out.ensureSubscribeUrl = [](bool apply) -> QCoro::Task<bool> {
            auto user = cellContainer().notifier(globalUserProvider);
            auto running = user->ensureSubscribeUrl(apply);
            const bool ok = co_await std::move(running);
            co_return ok;
        };
    if (!out.getDelay)
        out.getDelay = [](QString url, QString name) -> QCoro::Task<Delay> {
            auto running = coreController().getDelay(url, name);
            Delay delay = co_await std::move(running);
            co_return delay;
        };
    if (!out.readIsConnect)
        out.readIsConnect = []() -> std::optional<QString> {
            PreferencesStore *store = preferences().store();
            return store ? store->getString(kIsConnectKey) : std::nullopt;
        };
    if (!out.writeIsConnect)
        out.writeIsConnect = [](const QString &name) {
            PreferencesStore *store = preferences().store();
            return store && store->setString(kIsConnectKey, name);
        };
    if (!out.ads) out.ads = []() -> AdService * { return &adService(); };
    return out;
}

} // namespace mv
