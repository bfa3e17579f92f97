#pragma once
// What the home tab's flows reach outside the controller and the cells: the
// notice line, the signed-in account, the subscription link, the core's
// delay test and the "is_connect" mark. Each member left empty takes the
// service of the ViewServices the home tab is built with; tests fill in
// recorders.
#include "models/account/global_user_state.h"
#include "models/core_provider.h"
#include "platform/preferences_store.h"

#include <QString>
#include <QVariantMap>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace mv {

class AdService;
struct ViewServices;

struct HomeSeams {
    /// Shows a notice of a source text and its placeholder values (translated where it is shown).
    std::function<void(const QString &text, const QVariantMap &params)> notify;
    /// The account as the account cell holds it.
    std::function<GlobalUserState()> account;
    /// Makes sure the account's subscription profile exists.
    std::function<QCoro::Task<bool>(bool applyUpdatedProfile)> ensureSubscribeUrl;
    /// Measures one node's delay through the core.
    std::function<QCoro::Task<Delay>(QString url, QString name)> getDelay;
    /// Reads and writes the automatic-choice mark; the writer answers whether it was stored.
    std::function<std::optional<QString>()> readIsConnect;
    std::function<bool(const QString &name)> writeIsConnect;
    /// The advertising service of the banner and the popup ad; nothing: no ads.
    std::function<AdService *()> ads;
    /// Starts (true) or stops (false) the connection, answering as the
    /// controller's `updateStatus` does. Left empty: the controller's.
    std::function<QCoro::Task<bool>(bool start)> switchConnection;

    /// Fills every empty member but the connection switch with the service
    /// of `services`.
    HomeSeams withDefaults(const ViewServices &services) const;
};

} // namespace mv
