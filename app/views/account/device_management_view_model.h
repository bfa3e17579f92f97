#pragma once
// The signed-in devices page: how many of the allowed devices are in use,
// one row per device session (this device marked), signing one other device
// or all other devices out, and the multi-device tutorial on the official
// website. Every result that arrives after the page closed is dropped.
#include "models/account/user_session.h"
#include "views/account/account_page_model.h"

#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace mv {

class UserService;

/// What a device row shows, in source texts where it is text of the app.
struct DeviceRowTexts {
    /// "{name} 设备" with the trimmed platform name, or "未知设备".
    static QString title(const UserSessionItem &item);
    /// The platform name, then " · App " and the version when there is one.
    static QString versionLine(const UserSessionItem &item);
    /// "YYYY-MM-DD HH:MM" from the session's own fields; the text itself
    /// when it is no date-time; "未知" (translated) when empty.
    static QString lastActive(const QString &updatedAt);
    /// Codes of 13 characters or more as their first and last six around "…".
    static QString shortCode(const QString &code);
    /// "android", "iphone", "computer" or "device".
    static QString platformIcon(qint64 platform);
};

/// The tutorial's address: the first of the official website and the API
/// base URL that is an http or https address with a host (https added when
/// no scheme is written), with its port only when written and the path
/// "/docs.html"; nothing when neither is.
std::optional<QUrl> buildMultiDeviceLoginTutorialUri(const std::optional<QString> &officialWebsite,
                                                     const std::optional<QString> &apiBaseUrl);

class DeviceManagementViewModel : public mv::AccountPageModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application root creates the page's view-model.")
    /// A load with the spinner runs.
    Q_PROPERTY(bool loading READ loading NOTIFY stateChanged)
    /// A list was loaded once since the page opened.
    Q_PROPERTY(bool hasResult READ hasResult NOTIFY stateChanged)
    /// Why the last load failed (translated); empty when it did not.
    Q_PROPERTY(QString errorText READ errorText NOTIFY stateChanged)
    Q_PROPERTY(int total READ total NOTIFY stateChanged)
    Q_PROPERTY(int maxDevices READ maxDevices NOTIFY stateChanged)
    /// One map per session, in the order received: sessionId, title,
    /// current, versionLine, lastActive, deviceCode (short; "" when none), icon.
    Q_PROPERTY(QVariantList devices READ devices NOTIFY stateChanged)
    /// More than one session: signing out all other devices is offered.
    Q_PROPERTY(bool canRevokeOthers READ canRevokeOthers NOTIFY stateChanged)
    Q_PROPERTY(bool revokingOthers READ revokingOthers NOTIFY revokingChanged)
    /// The session being signed out ("" when none).
    Q_PROPERTY(QString revokingId READ revokingId NOTIFY revokingChanged)

public:
    struct Seams {
        /// The API base URL in use.
        std::function<QString()> baseUrl;
        /// Opens a web address; false when it did not open.
        std::function<bool(const QUrl &)> open;
    };

    /// Loads and signs out through the services' account API.
    explicit DeviceManagementViewModel(const ViewServices &services, Seams seams = {},
                                       QObject *parent = nullptr);

    bool loading() const { return m_loading; }
    bool hasResult() const { return m_result.has_value(); }
    QString errorText() const;
    int total() const { return m_result ? int(m_result->total) : 0; }
    int maxDevices() const { return m_result ? int(m_result->maxDevices) : 10; }
    QVariantList devices() const;
    bool canRevokeOthers() const { return total() > 1; }
    bool revokingOthers() const { return m_revokingOthers; }
    QString revokingId() const { return m_revokingId.value_or(QString()); }

    /// Loads the list again; `showLoading` shows the spinner and clears the error.
    Q_INVOKABLE void reload(bool showLoading = true);
    /// The question before signing `sessionId` out (translated).
    Q_INVOKABLE QString revokeQuestion(const QString &sessionId) const;
    /// Whether a tap on that row's sign-out may ask now.
    Q_INVOKABLE bool mayRevoke(const QString &sessionId) const;
    /// The dialog answered yes: signs that other device out.
    Q_INVOKABLE void revoke(const QString &sessionId);
    /// Whether signing out all other devices may ask now.
    Q_INVOKABLE bool mayRevokeOthers() const { return !m_revokingOthers && canRevokeOthers(); }
    /// The dialog answered yes: signs out every other device.
    Q_INVOKABLE void revokeOthers();
    Q_INVOKABLE void openTutorial();

Q_SIGNALS:
    void stateChanged();
    void revokingChanged();

protected:
    void onOpened() override;

private:
    const UserSessionItem *find(const QString &sessionId) const;
    QCoro::Task<> load(bool showLoading);
    QCoro::Task<> runRevoke(QString sessionId);
    QCoro::Task<> runRevokeOthers();
    /// The error text of a failure: the backend's message, else the fixed one.
    static QString failureText(const std::exception_ptr &error);

    UserService &m_service;
    Seams m_seams;
    std::optional<UserSessionListResult> m_result;
    /// Why the last load failed; null when it did not.
    std::exception_ptr m_error;
    bool m_loading = true;
    bool m_revokingOthers = false;
    std::optional<QString> m_revokingId;
};

} // namespace mv
