/*
 * Turns the cause of a failed start into notice text, and helps find that cause from a caught
 * exception or a trial bind of the port.
 */
#include "controller/start_failure.h"

#include "common/app_exception.h"

#include <QProcess>
#include <QTcpServer>

namespace mv {

namespace {
/// The general advice every failed start carries.
const QString kStartFailedText = QStringLiteral("连接失败，请先关闭后台并重新进入应用，等待3秒后再点击连线");
} // namespace

StartFailureNotice startFailureNotice(const StartFailure &failure) {
    switch (failure.cause) {
    case StartFailureCause::portInUse:
        return {
            kStartFailedText +
                QStringLiteral("\n端口 {port} 已被其他程序占用，请在设置中更换混合端口或关闭占用它的程序"),
            {{QStringLiteral("port"), failure.port}}};
    case StartFailureCause::coreMissing:
        return {kStartFailedText + QStringLiteral("\n未找到代理核心程序，请重新安装应用"), {}};
    case StartFailureCause::configurationRefused:
        return {kStartFailedText + QStringLiteral("\n代理核心拒绝了当前配置，请刷新节点或更新订阅后重试"),
                {}};
    case StartFailureCause::unknown:
        break;
    }
    return {kStartFailedText, {}};
}

StartFailureCause causeOfCoreStartError(const std::exception_ptr &error) {
    if (!error) return StartFailureCause::unknown;
    // Rethrowing gives access to the exception's type; the catch-all keeps it from escaping to the
    // caller.
    try {
        std::rethrow_exception(error);
    } catch (const ProcessError &e) {
        if (e.errorCode() == int(QProcess::FailedToStart)) return StartFailureCause::coreMissing;
    } catch (...) {
    }
    return StartFailureCause::unknown;
}

bool loopbackPortTaken(int port) {
    // Without this check the cast would wrap, turning 65537 into port 1, and 0 would bind an
    // arbitrary free port.
    if (port < 1 || port > 65535) return false;
    QTcpServer probe;
    if (probe.listen(QHostAddress::LocalHost, quint16(port))) return false;
    // Other bind failures, such as missing permission, do not count as taken. The probe releases
    // the port on return.
    return probe.serverError() == QAbstractSocket::AddressInUseError;
}

} // namespace mv
