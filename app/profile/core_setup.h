#pragma once
// Building the core's configuration and handing it to the core: what a setup
// is built from (`SetupState`), the real configuration (the profile parsed by
// the core, passed through the profile's script when it has one, with the
// user's patch laid over it off the event loop), "config.yaml" written
// atomically and privately, and the core asked to load it. Also the removal
// of a profile's files.
#include "common/app_path.h"
#include "common/json.h"
#include "core/core_controller.h"
#include "models/config.h"
#include "models/setup_state.h"

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <set>

namespace mv {

class CoreSetup {
public:
    /// `config` reads the configuration in force at the moment of the call.
    CoreSetup(std::function<Config()> config, CoreController &core, AppPath &paths);

    SetupState getSetupState(const std::optional<QString> &profileId) const;
    /// The current profile's node selections and the delay-test URL.
    SetupParams getSetupParams() const;

    /// Builds and writes "config.yaml", then asks the core to load it: "" when
    /// the core accepted it, else the core's text. Throws when building or
    /// writing fails (the core is then not asked).
    QCoro::Task<QString> setupConfig(ClashConfig patch, SetupState state);
    /// The real configuration; an empty map without a profile id.
    QCoro::Task<Json> makeRealConfig(ClashConfig patch, SetupState state);
    /// The profile's configuration as the core reads it, the rule list under
    /// "rules". Throws the core's message.
    QCoro::Task<Json> getProfileConfig(QString profileId);
    /// The map the profile script makes of `config` (worker thread, deadline).
    QCoro::Task<Json> handleEvaluate(QString script, Json config);
    /// Writes `bytes` to `path` (private, atomic), creating folders.
    QCoro::Task<> genValidateFileFormBytes(QString path, QByteArray bytes);
    /// Removes a profile's file, its side files and stale downloads, then has
    /// the core delete its providers folder. Throws for an unsafe id.
    QCoro::Task<> clearEffect(QString profileId);

    void setScriptDeadline(std::chrono::milliseconds deadline) { m_scriptDeadline = deadline; }

private:
    void reportUnreadableRules(const std::vector<Rule> &rules);

    std::function<Config()> m_config;
    CoreController &m_core;
    AppPath &m_paths;
    std::chrono::milliseconds m_scriptDeadline;
    /// Rule lines already reported as unreadable in this process.
    std::set<QString> m_reportedRules;
};

} // namespace mv
