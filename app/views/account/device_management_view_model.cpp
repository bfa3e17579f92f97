/*
 * Turns the account's session list into display rows and runs the sign-outs against it. Loading
 * and signing out are coroutines started through detach; each notes the current showing before it
 * first waits and, once resumed, gives up if the model is gone or that showing has passed. The
 * list, its error and the loading flag are announced by stateChanged, the two sign-out marks by
 * revokingChanged. A successful sign-out loads the list again inside the same coroutine, so its
 * mark stays up until that load has ended.
 */
#include "views/account/device_management_view_model.h"

#include "common/global_config.h"
#include "l10n/app_text.h"
#include "platform/detached.h"
#include "platform/url_opener.h"
#include "services/api_exception.h"
#include "services/user_service.h"
#include "state/account_data.h"
#include "views/root/view_services.h"

#include <QDateTime>
#include <QPointer>

namespace mv {

// --- Row texts ---------------------------------------------------------------------

QString DeviceRowTexts::title(const UserSessionItem &item) {
    // "unknown" in any letter case counts as no name, so " Unknown " and a blank name both end at
    // the fixed text.
    const QString name = item.platformName.trimmed();
    if (!name.isEmpty() && name.toLower() != QLatin1String("unknown"))
        return appText(QStringLiteral("{name} 设备"), {std::nullopt, {{QStringLiteral("name"), name}}});
    return appText(QStringLiteral("未知设备"));
}

QString DeviceRowTexts::versionLine(const UserSessionItem &item) {
    // "Android" with version "1.2.0" gives "Android · App 1.2.0".
    if (item.version.isEmpty()) return item.platformName;
    return item.platformName + QStringLiteral(" · App ") + item.version;
}

QString DeviceRowTexts::lastActive(const QString &updatedAt) {
    if (updatedAt.isEmpty()) return appText(QStringLiteral("未知"));
    QString iso = updatedAt;
    // Just the first blank is replaced, the one between date and time: "2024-05-01 08:03:07" is
    // parsed as "2024-05-01T08:03:07".
    const qsizetype blank = iso.indexOf(u' ');
    if (blank >= 0) iso[blank] = u'T';
    // The session's own wall-clock fields, whatever zone the text names.
    const QDateTime parsed = QDateTime::fromString(iso, Qt::ISODateWithMs);
    if (!parsed.isValid()) return updatedAt;
    const QDate d = parsed.date();
    const QTime t = parsed.time();
    // Month, day, hour and minute are padded to two digits and seconds are dropped.
    // "2024-05-01T08:03:07Z" shows "2024-05-01 08:03" in whatever zone the app runs, because
    // date() and time() convert nothing.
    return QStringLiteral("%1-%2-%3 %4:%5")
        .arg(d.year())
        .arg(d.month(), 2, 10, QLatin1Char('0'))
        .arg(d.day(), 2, 10, QLatin1Char('0'))
        .arg(t.hour(), 2, 10, QLatin1Char('0'))
        .arg(t.minute(), 2, 10, QLatin1Char('0'));
}

QString DeviceRowTexts::shortCode(const QString &code) {
    // The short form is 6 + 1 + 6 = 13 characters, so a shorter code would gain nothing from it
    // and is shown whole. "ABCDEFGHIJKLMNOP" becomes "ABCDEF…KLMNOP".
    if (code.size() < 13) return code;
    return code.left(6) + QChar(0x2026) + code.right(6);
}

QString DeviceRowTexts::platformIcon(qint64 platform) {
    switch (platform) {
    case 1:
        return QStringLiteral("android");
    case 2:
        return QStringLiteral("iphone");
    case 3:
    case 4:
        return QStringLiteral("computer");
    // A platform number not listed above still gets an icon.
    default:
        return QStringLiteral("device");
    }
}

std::optional<QUrl> buildMultiDeviceLoginTutorialUri(const std::optional<QString> &officialWebsite,
                                                     const std::optional<QString> &apiBaseUrl) {
    // The order is the preference. A candidate that is blank, malformed, of another scheme or
    // without a host is passed over, so a bad website entry still leaves the API base URL to try.
    for (const std::optional<QString> &candidate : {officialWebsite, apiBaseUrl}) {
        QString text = candidate.value_or(QString()).trimmed();
        if (text.isEmpty()) continue;
        // This must come before parsing: in "example.com:8080" the part before the colon would
        // otherwise be taken for a scheme.
        if (!text.contains(QLatin1String("://"))) text.prepend(QStringLiteral("https://"));
        const QUrl url(text, QUrl::StrictMode);
        if (!url.isValid()) continue;
        const QString scheme = url.scheme().toLower();
        if ((scheme != QLatin1String("https") && scheme != QLatin1String("http")) || url.host().isEmpty())
            continue;
        QUrl out;
        out.setScheme(scheme);
        out.setHost(url.host());
        // QUrl reports -1 when no port is written.
        if (url.port() != -1) out.setPort(url.port());
        out.setPath(QStringLiteral("/docs.html"));
        return out;
    }
    return std::nullopt;
}

// --- The page ----------------------------------------------------------------------

DeviceManagementViewModel::DeviceManagementViewModel(const ViewServices &services, Seams seams,
                                                     QObject *parent)
    : AccountPageModel(services, parent), m_service(services.account), m_seams(std::move(seams)) {
    // Callers may leave either seam empty. Filling both here lets openTutorial() call them without
    // a check; calling an empty std::function throws.
    if (!m_seams.baseUrl) m_seams.baseUrl = [] { return GlobalConfig::effectiveBaseUrl(); };
    if (!m_seams.open) m_seams.open = [](const QUrl &url) { return openWebLink(url); };
    // Row texts and the error text are translated when they are read, so a new language needs no
    // new load, just a signal that makes QML read them again.
    connect(this, &AccountPageModel::languageChanged, this, &DeviceManagementViewModel::stateChanged);
}

QString DeviceManagementViewModel::failureText(const std::exception_ptr &error) {
    // Rethrowing is how the type inside an exception_ptr is examined. The pointer must not be
    // null, so callers check that there is a failure first.
    try {
        std::rethrow_exception(error);
    } catch (const ApiException &e) {
        return e.friendlyMessage();
    } catch (...) {
        return appText(QStringLiteral("获取登录设备失败，请稍后重试"));
    }
}

QString DeviceManagementViewModel::errorText() const {
    return m_error ? failureText(m_error) : QString();
}

QVariantList DeviceManagementViewModel::devices() const {
    QVariantList rows;
    if (!m_result) return rows;
    for (const UserSessionItem &item : m_result->sessions) {
        rows.append(QVariantMap{{QStringLiteral("sessionId"), item.sessionId},
                                {QStringLiteral("title"), DeviceRowTexts::title(item)},
                                {QStringLiteral("current"), item.isCurrent},
                                {QStringLiteral("versionLine"), DeviceRowTexts::versionLine(item)},
                                {QStringLiteral("lastActive"), DeviceRowTexts::lastActive(item.updatedAt)},
                                {QStringLiteral("deviceCode"), DeviceRowTexts::shortCode(item.deviceCode)},
                                {QStringLiteral("icon"), DeviceRowTexts::platformIcon(item.platform)}});
    }
    return rows;
}

// The pointer leads into m_result and ends with it: a finished load or a new opening replaces the
// list. Use it at once and do not keep it across a co_await.
const UserSessionItem *DeviceManagementViewModel::find(const QString &sessionId) const {
    if (!m_result) return nullptr;
    for (const UserSessionItem &item : m_result->sessions)
        if (item.sessionId == sessionId) return &item;
    return nullptr;
}

void DeviceManagementViewModel::onOpened() {
    // Each opening starts from nothing and loads once.
    m_result.reset();
    m_error = nullptr;
    m_loading = true;
    // A sign-out begun in an earlier showing returns without clearing its own mark. Left set, the
    // mark would block sign-outs in this showing.
    m_revokingOthers = false;
    m_revokingId.reset();
    Q_EMIT stateChanged();
    Q_EMIT revokingChanged();
    detach(load(true), QStringLiteral("Loading the signed-in devices failed"));
}

void DeviceManagementViewModel::reload(bool showLoading) {
    if (!shown()) return;
    detach(load(showLoading), QStringLiteral("Loading the signed-in devices failed"));
}

QCoro::Task<> DeviceManagementViewModel::load(bool showLoading) {
    // The guard lives in the coroutine's frame, so it can still be asked after the model has been
    // destroyed.
    QPointer<DeviceManagementViewModel> self(this);
    const quint64 showing = this->showing();
    // A load without the spinner leaves an earlier error on display until its own outcome is
    // known.
    if (showLoading) {
        m_loading = true;
        m_error = nullptr;
        Q_EMIT stateChanged();
    }
    std::optional<UserSessionListResult> result;
    std::exception_ptr failure;
    try {
        auto loading = m_service.getUserSessions();
        result = co_await std::move(loading);
    } catch (...) {
        failure = std::current_exception();
    }
    // The guard has to be tested first, because stillShown() is itself a call on this object. The
    // showing number also turns away an answer meant for an earlier opening of the same model.
    if (!self || !stillShown(showing)) co_return;
    if (result) {
        m_result = std::move(result);
        m_error = nullptr;
    } else {
        // The last good list stays.
        m_error = failure;
    }
    // Cleared on success and failure alike. After a failed reload the old list and an error text
    // can be present together.
    m_loading = false;
    Q_EMIT stateChanged();
}

QString DeviceManagementViewModel::revokeQuestion(const QString &sessionId) const {
    const UserSessionItem *item = find(sessionId);
    // The row may have left the list since the tap; the question then names an unknown device.
    const QString device = item ? DeviceRowTexts::title(*item) : appText(QStringLiteral("未知设备"));
    return appText(QStringLiteral("确定让这台{device}下线吗？该设备需要重新登录后才能继续使用。"),
                   {std::nullopt, {{QStringLiteral("device"), device}}});
}

bool DeviceManagementViewModel::mayRevoke(const QString &sessionId) const {
    const UserSessionItem *item = find(sessionId);
    // One single-device sign-out runs at a time, and this device's own session is refused.
    return item && !item->isCurrent && !m_revokingId;
}

void DeviceManagementViewModel::revoke(const QString &sessionId) {
    if (!mayRevoke(sessionId) || !shown()) return;
    // Set before the request starts, so that a second tap is already refused by mayRevoke().
    m_revokingId = sessionId;
    Q_EMIT revokingChanged();
    detach(runRevoke(sessionId), QStringLiteral("Signing a device out failed"));
}

// The id is taken by value because the coroutine outlives the call: a reference could dangle after
// the first suspension.
QCoro::Task<> DeviceManagementViewModel::runRevoke(QString sessionId) {
    QPointer<DeviceManagementViewModel> self(this);
    const quint64 showing = this->showing();
    std::exception_ptr failure;
    try {
        auto revoking = m_service.revokeUserSession(sessionId);
        co_await std::move(revoking);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || !stillShown(showing)) co_return;
    if (failure) {
        // failureText() is already translated, while the success text below is a source text;
        // hence the two different notice calls.
        notifyTranslated(failureText(failure));
    } else {
        notify(QStringLiteral("设备已下线"));
        // load() keeps a service failure in m_error instead of throwing it, so the mark below is
        // cleared even when the reload fails.
        auto reloading = load(false);
        co_await std::move(reloading);
        // The page can close during the reload too, so the check is repeated before members are
        // touched.
        if (!self || !stillShown(showing)) co_return;
    }
    m_revokingId.reset();
    Q_EMIT revokingChanged();
}

void DeviceManagementViewModel::revokeOthers() {
    if (!mayRevokeOthers() || !shown()) return;
    m_revokingOthers = true;
    Q_EMIT revokingChanged();
    detach(runRevokeOthers(), QStringLiteral("Signing the other devices out failed"));
}

QCoro::Task<> DeviceManagementViewModel::runRevokeOthers() {
    QPointer<DeviceManagementViewModel> self(this);
    const quint64 showing = this->showing();
    std::optional<UserSessionRevokeResult> result;
    std::exception_ptr failure;
    try {
        auto revoking = m_service.revokeOtherUserSessions();
        result = co_await std::move(revoking);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || !stillShown(showing)) co_return;
    // No result means the catch above ran, so failure is not null here.
    if (!result) {
        notifyTranslated(failureText(failure));
    } else {
        // The count is the one in the service's reply, not one worked out from the rows shown.
        notify(QStringLiteral("已下线{count}台其他设备"), {{QStringLiteral("count"), result->revokedCount}});
        auto reloading = load(false);
        co_await std::move(reloading);
        if (!self || !stillShown(showing)) co_return;
    }
    m_revokingOthers = false;
    Q_EMIT revokingChanged();
}

void DeviceManagementViewModel::openTutorial() {
    std::optional<QString> website;
    const auto &config = cells().read(appConfigurationProvider);
    // Both the loaded value and what it holds can be absent. The website then stays empty and the
    // API base URL is used for the link.
    if (config.value && *config.value) website = (*config.value)->officialWebsite;
    const std::optional<QUrl> url = buildMultiDeviceLoginTutorialUri(website, m_seams.baseUrl());
    if (!url) {
        notify(QStringLiteral("多设备登录教程链接暂未配置"));
        return;
    }
    if (!m_seams.open(*url)) notify(QStringLiteral("无法打开多设备登录教程"));
}

} // namespace mv
