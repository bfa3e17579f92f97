/*
 * Turns a profile and the user's settings into the configuration the core loads. `setupConfig`
 * drives the chain: the core parses the profile, the script reshapes it if there is one, a worker
 * builds the final map and writes it as YAML, and the core is asked to load it last. The settings
 * callback is called afresh at several points, so a setting changed while a setup is suspended can
 * show up in its later steps. `clearEffect` goes the other way and removes what a profile left on
 * disk.
 */
#include "profile/core_setup.h"

#include "common/app_exception.h"
#include "common/common_print.h"
#include "common/yaml.h"
#include "core/worker.h"
#include "platform/atomic_file.h"
#include "profile/file_replacement.h"
#include "profile/profile_guard.h"
#include "profile/profile_script.h"
#include "profile/real_config.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace mv {

namespace {

constexpr auto kPrivateFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

/// The home folder exists and only its owner may enter it.
void preparePrivateHome(const QString &home) {
    if (!ensurePrivateFolder(home) && !QFileInfo(home).isDir())
        throw FileSystemError(QStringLiteral("cannot create the home folder"));
}

/// The profile file, its side files and its stale downloads.
void removeProfileFiles(const QString &file) {
    // The empty suffix stands for the profile file itself. ".previous" and ".updating" are the
    // backup and marker of a file replacement, and the ".pending" trio repeats that set for a
    // second file beside the profile.
    const QStringList suffixes = {QString(),
                                  QStringLiteral(".previous"),
                                  QStringLiteral(".updating"),
                                  QStringLiteral(".pending"),
                                  QStringLiteral(".pending.previous"),
                                  QStringLiteral(".pending.updating")};
    for (const QString &suffix : suffixes) {
        const QString path = file + suffix;
        // `QFile::remove` also answers false for a missing file, so the existence test keeps an
        // absent side file from counting as a failure.
        if (QFileInfo::exists(path) && !QFile::remove(path))
            throw FileSystemError(QStringLiteral("cannot delete ") + path);
    }
    const QFileInfo info(file);
    const QDir folder = info.absoluteDir();
    if (!folder.exists()) return;
    // The dot ends the file name: for "7.yaml" the prefix "7.yaml." takes
    // "7.yaml.812-5000.download" and "7.yaml.pending.812-5000.download", but not
    // "7.yaml2.812-5000.download".
    const QString prefix = info.fileName() + u'.';
    for (const QString &name : folder.entryList(QDir::Files | QDir::Hidden)) {
        if (!name.startsWith(prefix) || !name.endsWith(QStringLiteral(".download"))) continue;
        if (!QFile::remove(folder.filePath(name)))
            throw FileSystemError(QStringLiteral("cannot delete ") + folder.filePath(name));
    }
}

} // namespace

CoreSetup::CoreSetup(std::function<Config()> config, CoreController &core, AppPath &paths)
    : m_config(std::move(config)), m_core(core), m_paths(paths), m_scriptDeadline(kProfileScriptDeadline) {}

SetupState CoreSetup::getSetupState(const std::optional<QString> &profileId) const {
    return SetupState::fromConfig(m_config(), profileId);
}

SetupParams CoreSetup::getSetupParams() const {
    const Config config = m_config();
    SetupParams params;
    // Without a current profile the selections keep their default, while the test URL is filled in
    // either way.
    if (const Profile *current = config.currentProfile()) params.selectedMap = current->selectedMap;
    params.testUrl = config.appSetting.testUrl;
    return params;
}

// The size check comes first, so a file it refuses throws before the core is asked to parse it.
QCoro::Task<Json> CoreSetup::getProfileConfig(QString profileId) {
    checkProfileFileSize(m_paths.getProfilePath(profileId));
    Json config = co_await m_core.getConfig(std::move(profileId));
    const auto rule = config.find("rule");
    // Only the core's "rule" list counts. {"rule": [A], "rules": [B]} becomes {"rules": [A]}, and
    // a map with "rules" alone loses that key, so callers find either the core's list or nothing.
    if (rule != config.end()) {
        // The value is moved out before the erase, which invalidates the iterator.
        Json rules = std::move(*rule);
        config.erase("rule");
        config["rules"] = std::move(rules);
    } else {
        config.erase("rules");
    }
    co_return config;
}

QCoro::Task<Json> CoreSetup::handleEvaluate(QString script, Json config) {
    auto evaluating = evaluateProfileScript(std::move(script), std::move(config), m_scriptDeadline);
    Json result = co_await std::move(evaluating);
    co_return result;
}

QCoro::Task<Json> CoreSetup::makeRealConfig(ClashConfig patch, SetupState state) {
    // An empty map is a valid result, not an error: `setupConfig` still writes it and asks the
    // core to load it.
    if (!state.profileId || state.profileId->isEmpty()) co_return Json::object();
    const QString profileId = *state.profileId;
    Json config = co_await getProfileConfig(profileId);

    const bool isScript = state.overwriteType == OverwriteType::script;
    // Script mode with missing or empty content skips the evaluation below, yet the added rules
    // are still left out, because that choice depends on the mode alone.
    const QString script = isScript ? state.scriptContent.value_or(QString()) : QString();
    // This snapshot is taken after the core has parsed the profile, and all the settings used
    // below come from it, so they agree with each other.
    const Config settings = m_config();

    RealConfigInputs inputs;
    inputs.profileId = profileId;
    inputs.addedRules = isScript ? std::vector<Rule>{} : state.addedRules;
    inputs.overrideDns = settings.overrideDns;
    inputs.appendSystemDns = settings.networkProps.appendSystemDns;
    inputs.patch = std::move(patch);
    // The patch's own tun settings are the input here, so the patch has to be moved into `inputs`
    // before they are replaced by the ones for the current route mode.
    inputs.patch.tun = inputs.patch.tun.getRealTun(settings.networkProps.routeMode);
    inputs.profilesPath = m_paths.profilesPath();

    if (!script.isEmpty()) {
        // A script always sees a rule list, empty when the profile has none.
        if (!config.contains("rules") || config["rules"].is_null()) config["rules"] = Json::array();
        // The script's result replaces the whole map, so a key the script drops is gone from the
        // build below.
        Json evaluated = co_await handleEvaluate(script, std::move(config));
        config = std::move(evaluated);
    }

    // `mutable` lets the worker move the captured map into the build instead of copying it.
    auto build = [config = std::move(config), inputs = std::move(inputs)]() mutable {
        return buildRealConfig(std::move(config), inputs);
    };
    RealConfig built = co_await runInWorker(std::move(build));
    // The reporting stays out of the worker function, which works only on its captured data and
    // leaves `m_reportedRules` alone.
    reportUnreadableRules(built.unreadableRules);
    co_return std::move(built.config);
}

QCoro::Task<QString> CoreSetup::setupConfig(ClashConfig patch, SetupState state) {
    Json config = co_await makeRealConfig(std::move(patch), std::move(state));
    const QString home = m_paths.homeDirPath();
    const QString target = m_paths.configFilePath();
    auto write = [config = std::move(config), home, target]() -> bool {
        // Encoding comes before any disk access, so a map that cannot be encoded leaves the
        // earlier "config.yaml" untouched.
        const std::string text = Yaml::encode(config);
        preparePrivateHome(home);
        writeFileAtomically(target, QByteArray::fromStdString(text), kPrivateFile);
        return true;
    };
    // A failed write throws here, before the core is asked, so the core is not told to load a file
    // that was not written.
    co_await runInWorker(std::move(write));
    SetupParams params = getSetupParams();
    const QString answer = co_await m_core.setupConfig(std::move(params));
    co_return answer;
}

QCoro::Task<> CoreSetup::genValidateFileFormBytes(QString path, QByteArray bytes) {
    auto write = [path = std::move(path), bytes = std::move(bytes)]() -> bool {
        writeFileAtomically(path, bytes, kPrivateFile);
        return true;
    };
    co_await runInWorker(std::move(write));
}

QCoro::Task<> CoreSetup::clearEffect(QString profileId) {
    const QString file = m_paths.getProfilePath(profileId);
    const QString providers = m_paths.getProvidersDirPath(profileId);
    auto remove = [file]() -> bool {
        removeProfileFiles(file);
        return true;
    };
    // The local files go first. If the core then fails to delete the providers folder, the profile
    // file is already gone, and a repeated call skips the missing files and tries the folder
    // again.
    co_await runInWorker(std::move(remove));
    if (QFileInfo::exists(providers)) {
        const QString answer = co_await m_core.deleteFile(providers);
        // The core answers with an empty text on success, and any other text becomes the error
        // message.
        if (!answer.isEmpty()) throw FileSystemError(answer);
    }
}

void CoreSetup::reportUnreadableRules(const std::vector<Rule> &rules) {
    for (const Rule &rule : rules) {
        // `insert` answers false in `second` for a known value, so repeated setups log a rule line
        // once per `CoreSetup` object. Two rules with the same value give one report, carrying the
        // id of the first.
        if (!m_reportedRules.insert(rule.value).second) continue;
        commonPrint().logDiagnostic(QStringLiteral("Unreadable rule left out of the core configuration"),
                                    DiagnosticInfo{.cause = QStringLiteral("unreadable_rule"),
                                                   .component = QStringLiteral("core_config"),
                                                   .errorCode = QStringLiteral("APP_RULE_UNREADABLE"),
                                                   .operation = QStringLiteral("build"),
                                                   .schema = QStringLiteral("core_config_v1"),
                                                   .facts = TextMap{{QStringLiteral("rule_id"), rule.id}},
                                                   .logLevel = LogLevel::warning});
    }
}

} // namespace mv
