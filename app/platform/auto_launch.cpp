#include "platform/auto_launch.h"

#include "common/app_exception.h"
#include "common/common_print.h"
#include "platform/atomic_file.h"
#include "platform/detached.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace mv {

XdgAutostartService::XdgAutostartService(QString executable, QString autostartDir, QString name)
    : m_executable(std::move(executable)), m_dir(std::move(autostartDir)), m_name(std::move(name)) {
    if (m_dir.isEmpty())
        m_dir = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                QStringLiteral("/autostart");
}

QString XdgAutostartService::entryPath() const {
    return m_dir + u'/' + m_name + QStringLiteral(".desktop");
}

QCoro::Task<bool> XdgAutostartService::isEnabled() {
    co_return QFile::exists(entryPath());
}

QCoro::Task<bool> XdgAutostartService::setEnabled(bool enabled) {
    if (!enabled) co_return !QFile::exists(entryPath()) || QFile::remove(entryPath());
    if (!QDir().mkpath(m_dir)) co_return false;
    // Exec quoting of the desktop-entry format: the path in double quotes with
    // ", `, $ and \ escaped.
    QString quoted = m_executable;
    for (const char *c : {"\\", "\"", "`", "$"})
        quoted.replace(QString::fromLatin1(c), u'\\' + QString::fromLatin1(c));
    quoted.replace(u'%', QStringLiteral("%%"));
    const QString entry = QStringLiteral("[Desktop Entry]\nType=Application\nName=Marovane\nExec=\"%1\"\n"
                                         "X-GNOME-Autostart-enabled=true\nNoDisplay=true\n")
                              .arg(quoted);
    co_return writeFileAtomically(entryPath(), entry.toUtf8(), 0644);
}

namespace {

/// Asks the service for the change. Its outcome is neither awaited nor
/// reported: the setting stays as the user chose it, and a refusal or a
/// failure is only written to the developer log.
QCoro::Task<> applyLoginItem(LoginItemService *service, bool wanted) {
    try {
        const bool taken = co_await service->setEnabled(wanted);
        if (!taken)
            commonPrint().log(wanted ? QStringLiteral("The system refused to add the login item")
                                     : QStringLiteral("The system refused to remove the login item"),
                              LogLevel::warning);
    } catch (const std::exception &e) {
        commonPrint().log(QStringLiteral("Login item change failed: %1").arg(QString::fromUtf8(e.what())),
                          LogLevel::warning);
    }
}

} // namespace

QCoro::Task<> AutoLaunch::updateStatus(bool wanted) {
    const bool current = co_await isEnable();
    if (current == wanted) co_return;
    // Not awaited: a refusal leaves the setting as the user chose it.
    detach(applyLoginItem(m_service, wanted), QStringLiteral("Login item change"));
}

MV_DEFINE_SERVICE_SLOT(AutoLaunch)
MV_DEFINE_SERVICE_SLOT(LoginItemService)

AutoLaunch &autoLaunch() {
    return serviceSlot<AutoLaunch>().require("AutoLaunch");
}

} // namespace mv
