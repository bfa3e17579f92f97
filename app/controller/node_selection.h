#pragma once
// The node-selection transaction: the picked node is switched in the core,
// verified by a fresh read, recorded in the profile's selected map and
// saved; any failure switches the core back and verifies that too. At most
// one notice per selection tells the user which way it ended. A selection
// holds the core-configuration gate's selection slot for its whole run.
#include "common/lifetime.h"
#include "controller/core_configuration_gate.h"
#include "core/proxy_selection.h"
#include "core/proxy_switch.h"
#include "models/profile.h"
#include "models/setup_state.h"

#include <qcoro/qcorotask.h>

#include <QString>

#include <functional>

namespace mv {

class AppController;
class GroupRefresh;

class NodeSelection {
public:
    /// The switch's answer once the selection's context is no longer current.
    static inline const QString kContextChangedAnswer = QStringLiteral("proxy selection context changed");

    NodeSelection(AppController &controller, CoreConfigurationGate &gate, GroupRefresh &groups);
    NodeSelection(const NodeSelection &) = delete;
    NodeSelection &operator=(const NodeSelection &) = delete;

    /// Switches, verifies, records and saves; true only when all of it held.
    QCoro::Task<bool> select(QString groupName, QString proxyName, bool replaceExistingSelections);
    /// The tray's short form: one switch, recorded, saved later; no rollback.
    QCoro::Task<bool> switchFromTray(QString groupName, QString proxyName);

private:
    /// What a selection was planned against: the profile, the gate's
    /// generation and the profile's setup state.
    struct Context {
        std::optional<QString> profileId;
        quint64 generation = 0;
        SetupState setup;
    };
    /// Which state a fresh read must show.
    enum class Expect { applied, rolledBack };

    /// The slot, or none after the "busy" notice.
    QCoro::Task<std::optional<GateOwner>> take();
    /// Runs `work` holding the selection slot (none free: false, and the
    /// user is told), and gives the slot back however it ends.
    QCoro::Task<bool> inSlot(std::function<QCoro::Task<bool>(GateOwner)> work);
    QCoro::Task<bool> selectHoldingSlot(GateOwner slot, QString groupName, QString proxyName,
                                        bool replaceExistingSelections);
    QCoro::Task<bool> trayHoldingSlot(GateOwner slot, QString groupName, QString proxyName);
    /// Sets the profile up first when the core does not hold it yet.
    QCoro::Task<bool> ensureProfileReady(GateOwner slot, QString profileId);
    Context contextNow(const QString &profileId) const;
    bool isCurrent(const Context &context) const;
    /// True while the context is current; otherwise the "configuration
    /// changed" notice is shown and the selection ends.
    bool currentOrNotify(const Context &context);
    void notifyRollbackFailed(const Context &context);
    /// `text` when the step settled as the user was told it would, else the
    /// rollback-failed notice.
    void notifySettled(const Context &context, bool settled, const QString &text);
    ProxySwitch switchInCore(Context context);
    QCoro::Task<QString> switchStep(Lifetime::Watch life, Context context, QString group, QString member);
    QCoro::Task<bool> verify(Context context, ProxySelectionPlan plan, SelectedMap selected, Expect expect);
    QCoro::Task<bool> rollbackAndVerify(Context context, ProxySelectionPlan plan, SelectedMap selected);
    bool commit(const QString &profileId, const ProxySelectionPlan &plan, bool replaceExistingSelections);
    bool restore(const QString &profileId, const SelectedMap &selectedMap);
    QCoro::Task<bool> save(QString failureTitle);
    /// After a switch the core kept: old connections closed (when set) and
    /// the IP checked again.
    void afterSwitched();
    void notify(const QString &text);

    AppController &m_controller;
    CoreConfigurationGate &m_gate;
    GroupRefresh &m_groups;
    Lifetime m_life;
};

} // namespace mv
