#pragma once
// The settings page: the interface language (a row to the language page),
// the outbound mode (rule or global, switched as the home tab switches it)
// and the delay-test method (kept under "proxy_delay_test_mode").
#include "platform/proxy_delay_test_mode.h"
#include "views/account/account_page_model.h"
#include "views/home/outbound_mode.h"

#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace mv {

class Preferences;

class AppPreferencesViewModel : public mv::AccountPageModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application root creates the page's view-model.")
    /// The chosen language's own name, or "跟随系统" (translated).
    Q_PROPERTY(QString languageName READ languageName NOTIFY languageNameChanged)
    /// The outbound mode is global (every other mode shows as rule).
    Q_PROPERTY(bool globalMode READ globalMode NOTIFY globalModeChanged)
    /// The delay-test method shown is the real connection test (else TCP).
    Q_PROPERTY(bool urlDelayTest READ urlDelayTest NOTIFY delayTestModeChanged)
    /// A mode switch runs.
    Q_PROPERTY(bool switching READ switching NOTIFY switchingChanged)

public:
    /// The delay-test method is kept in the services' preferences store.
    AppPreferencesViewModel(const ViewServices &services, OutboundModeActions modeActions,
                            QObject *parent = nullptr);

    QString languageName() const;
    bool globalMode() const { return m_globalMode; }
    bool urlDelayTest() const { return m_delayTestMode == ProxyDelayTestMode::url; }
    bool switching() const { return m_switching; }

    Q_INVOKABLE void openLanguageSettings();
    /// Switches the outbound mode to global or to rule.
    Q_INVOKABLE void chooseGlobalMode(bool global);
    /// Switches the delay-test method to the real connection test or to TCP.
    Q_INVOKABLE void chooseUrlDelayTest(bool url);

Q_SIGNALS:
    void languageNameChanged();
    void globalModeChanged();
    void delayTestModeChanged();
    void switchingChanged();

protected:
    void onOpened() override;

private:
    QCoro::Task<> runModeSwitch(Mode mode);

    OutboundModeActions m_modeActions;
    Preferences &m_prefs;
    std::optional<QString> m_locale;
    bool m_globalMode = false;
    ProxyDelayTestMode m_delayTestMode = ProxyDelayTestMode::tcp;
    bool m_switching = false;
};

} // namespace mv
