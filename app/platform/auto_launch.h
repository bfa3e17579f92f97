#pragma once
// Registers the client as a login item through the platform's login-item
// service; the client only mirrors its "launch at login" setting into it.
#include "common/service_slot.h"

#include <qcoro/qcorotask.h>

#include <QString>

namespace mv {

/// The platform's login-item service (the shell's "launch_at_startup" channel
/// on macOS; an XDG autostart entry on Linux desktops).
class LoginItemService {
public:
    virtual ~LoginItemService() = default;
    virtual QCoro::Task<bool> isEnabled() = 0;
    /// Answers whether the system took the change.
    virtual QCoro::Task<bool> setEnabled(bool enabled) = 0;
};

/// "~/.config/autostart/<name>.desktop" starting `executable`.
class XdgAutostartService final : public LoginItemService {
public:
    XdgAutostartService(QString executable, QString autostartDir = {},
                        QString name = QStringLiteral("marovane"));
    QCoro::Task<bool> isEnabled() override;
    QCoro::Task<bool> setEnabled(bool enabled) override;
    QString entryPath() const;

private:
    QString m_executable;
    QString m_dir;
    QString m_name;
};

class AutoLaunch {
public:
    explicit AutoLaunch(LoginItemService *service) : m_service(service) {}
    QCoro::Task<bool> isEnable() { return m_service->isEnabled(); }
    QCoro::Task<bool> enable() { return m_service->setEnabled(true); }
    QCoro::Task<bool> disable() { return m_service->setEnabled(false); }
    /// Registers or unregisters only when the wanted state differs; the
    /// change itself is not awaited, and a refused or failed change is only
    /// written to the developer log, never reported or shown.
    QCoro::Task<> updateStatus(bool wanted);

private:
    LoginItemService *m_service;
};

/// The application context's instance (over the XDG autostart entry of this
/// executable).
AutoLaunch &autoLaunch();
MV_SERVICE_SLOT(AutoLaunch);
/// The login-item service under the application context's AutoLaunch.
MV_SERVICE_SLOT(LoginItemService);

} // namespace mv
