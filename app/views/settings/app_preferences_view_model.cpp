/*
 * Mirrors the stored language, outbound mode and delay test mode for the preferences page and
 * carries out changes to them. Language and outbound mode follow their providers, while the delay
 * test mode is read from the preferences in onOpened. A change of outbound mode runs as a detached
 * coroutine, guarded by m_switching so that one runs at a time.
 */
#include "views/settings/app_preferences_view_model.h"

#include "l10n/app_text.h"
#include "platform/detached.h"
#include "providers/config_cells.h"
#include "views/root/view_services.h"

#include <QPointer>

namespace mv {

AppPreferencesViewModel::AppPreferencesViewModel(const ViewServices &services,
                                                 OutboundModeActions modeActions, QObject *parent)
    : AccountPageModel(services, parent), m_modeActions(std::move(modeActions)),
      m_prefs(services.preferences) {
    // Announces the name again after a language switch, even if m_locale itself stays the same.
    connect(this, &AccountPageModel::languageChanged, this, &AppPreferencesViewModel::languageNameChanged);
    follow(appSettingProvider.select([](const AppSettingProps &p) { return p.locale; }),
           [this](const std::optional<QString> &locale) {
               m_locale = locale;
               Q_EMIT languageNameChanged();
           });
    // The mode is narrowed to a yes or no: each mode other than global counts as false.
    follow(patchClashConfigProvider.select([](const ClashConfig &c) { return c.mode == Mode::global; }),
           [this](const bool &global) {
               if (global == m_globalMode) return;
               m_globalMode = global;
               Q_EMIT globalModeChanged();
           });
}

QString AppPreferencesViewModel::languageName() const {
    return languageSettingDisplayName(m_locale);
}

void AppPreferencesViewModel::onOpened() {
    const ProxyDelayTestMode stored = ProxyTestSettings::getDelayTestMode(&m_prefs);
    if (stored == m_delayTestMode) return;
    m_delayTestMode = stored;
    Q_EMIT delayTestModeChanged();
}

void AppPreferencesViewModel::openLanguageSettings() {
    openPage(PageRoutes::LanguageSettings);
}

void AppPreferencesViewModel::chooseGlobalMode(bool global) {
    if (m_switching) return;
    // Set before the coroutine starts, so a second tap returns early until runModeSwitch clears
    // it.
    m_switching = true;
    Q_EMIT switchingChanged();
    detach(runModeSwitch(global ? Mode::global : Mode::rule), QStringLiteral("切换模式失败"));
}

QCoro::Task<> AppPreferencesViewModel::runModeSwitch(Mode mode) {
    // The model can be destroyed while the switch is awaited, so members are touched afterwards
    // only if this pointer still holds.
    QPointer<AppPreferencesViewModel> self(this);
    // Remembers which showing of the page asked, letting the callback tell it from a later one.
    const quint64 showing = this->showing();
    std::exception_ptr failure;
    std::optional<QString> notice;
    try {
        auto switching = switchOutboundMode(cells(), m_modeActions, mode,
                                            [self, showing] { return self && self->stillShown(showing); });
        notice = co_await std::move(switching);
    } catch (...) {
        // Kept instead of thrown at once, so that m_switching is cleared first; otherwise a failed
        // switch would block every later one.
        failure = std::current_exception();
    }
    if (!self) co_return;
    m_switching = false;
    Q_EMIT switchingChanged();
    // Leaves the coroutine for detach, which was given the failure message in chooseGlobalMode.
    if (failure) std::rethrow_exception(failure);
    if (notice) notify(*notice);
}

void AppPreferencesViewModel::chooseUrlDelayTest(bool url) {
    const ProxyDelayTestMode mode = url ? ProxyDelayTestMode::url : ProxyDelayTestMode::tcp;
    // Choosing the current mode again writes nothing and gives no notice.
    if (mode == m_delayTestMode) return;
    // A store that cannot be written keeps the old value; the page still shows the choice.
    ProxyTestSettings::setDelayTestMode(mode, &m_prefs);
    m_delayTestMode = mode;
    Q_EMIT delayTestModeChanged();
    notify(QStringLiteral("已切换为{mode}"), {{QStringLiteral("mode"), appText(delayTestModeLabel(mode))}});
}

} // namespace mv
