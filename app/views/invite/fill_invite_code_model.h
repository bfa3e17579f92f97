#pragma once
// The fill-invite-code page: the inviter's code as typed (upper case,
// letters and digits, at most 20), sending it once, and the account's own
// code with a copy button. Once the backend accepted the code the page
// reports success whatever happens afterwards (the refresh of the account
// data, the check against the users this account invited).
#include "common/clock.h"
#include "l10n/app_text.h"
#include "models/account/global_user_state.h"
#include "providers/cell_view_model.h"
#include "views/invite/invite_share.h"

#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace mv {

class AccountStatusSource;
class GlobalState;
class UserService;
struct ViewServices;

class FillInviteCodeModel : public mv::CellViewModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the application root")
    /// The code field; every write is normalised (see `normalize`).
    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY codeChanged)
    Q_PROPERTY(bool canSubmit READ canSubmit NOTIFY stateChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY stateChanged)
    /// The account's own code ("" when none is known).
    Q_PROPERTY(QString myInviteCode READ myInviteCode NOTIFY myInviteCodeChanged)
    Q_PROPERTY(QString lastNotice READ lastNotice NOTIFY noticeShown)

public:
    static constexpr int kMaxLength = 20;
    static constexpr std::chrono::milliseconds kCloseDelay{1500};

    /// Keeps the cells, the account API and the notice line of `services`.
    explicit FillInviteCodeModel(const ViewServices &services, QObject *parent = nullptr);
    ~FillInviteCodeModel() override;

    /// Upper case, then only A-Z and 0-9, then at most 20 characters.
    static QString normalize(const QString &text);

    QString code() const { return m_code; }
    void setCode(const QString &text);
    bool canSubmit() const { return !m_busy && !m_code.trimmed().isEmpty(); }
    bool busy() const { return m_busy; }
    QString myInviteCode() const { return m_myCode; }
    QString lastNotice() const { return m_lastNotice; }

    Q_INVOKABLE void pageOpened();
    Q_INVOKABLE void pageClosed();
    Q_INVOKABLE void submit();
    /// Copies the account's own code.
    Q_INVOKABLE void copyMyCode();

    void setClipboardWriter(ClipboardWriter writer) { m_writer = std::move(writer); }

Q_SIGNALS:
    void codeChanged();
    void stateChanged();
    void myInviteCodeChanged();
    void noticeShown(const QString &text);
    /// The code was taken: close the page (result true).
    void closeRequested(bool result);

private:
    void setBusy(bool v);
    void notify(const SourceText &text);
    bool isShown(quint64 opening) const { return m_shown && m_opening == opening; }
    static QCoro::Task<> run(QPointer<FillInviteCodeModel> self, quint64 opening, QString code);

    UserService *m_account;
    GlobalState *m_state;
    AccountStatusSource *m_accountStatus;
    QString m_code;
    QString m_myCode;
    bool m_busy = false;
    bool m_shown = false;
    quint64 m_opening = 0;
    QString m_lastNotice;
    TimerHandle m_closeTimer;
    ClipboardWriter m_writer = writeSystemClipboard;
};

} // namespace mv
