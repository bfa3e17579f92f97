#pragma once
// What a user hands to a friend: the account's own invitation code, the
// download link of the official website, and the invitation text made of
// both. `accountInviteCode` is the one place that picks the account's code;
// the account tab's invitation card and the share dialog both show it.
#include "models/account/global_user_state.h"
#include "models/account/invite.h"
#include "providers/cell_view_model.h"
#include "views/invite/page_toast.h"

#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace mv {

struct ViewServices;

/// The account's invitation code, trimmed: "" while signed out; else the user
/// information's code, else the invite page's statistics (when given), else
/// the account state's statistics, else "".
QString accountInviteCode(const GlobalUserState &state, const InviteStats *pageStats = nullptr);

/// The official website's address used when the configuration names none or
/// one that cannot serve as a download link.
inline const QString kDefaultDownloadLink = QStringLiteral("https://marovane.example");

/// A download link from the configured website address: a scheme-less
/// address gets https, an address that holds blanks, does not parse, uses
/// another scheme than http(s), has no host or carries a user name or
/// password gives the default link.
QString inviteDownloadLink(const std::optional<QString> &configured);

/// Puts a text on the clipboard; false when the platform refused it (the
/// clipboard does not read back what was written).
using ClipboardWriter = std::function<bool(const QString &)>;
bool writeSystemClipboard(const QString &text);

/// The share dialog's state: the code, the link and the invitation text in
/// the current language, and copying it.
class InviteShareModel : public mv::CellViewModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the invite centre")
    Q_PROPERTY(QString inviteCode READ inviteCode NOTIFY changed)
    Q_PROPERTY(QString downloadLink READ downloadLink NOTIFY changed)
    /// The invitation text; empty when no code is known.
    Q_PROPERTY(QString shareText READ shareText NOTIFY changed)
    Q_PROPERTY(bool available READ available NOTIFY changed)
    /// Whether the dialog is shown (set by the dialog).
    Q_PROPERTY(bool open READ isOpen WRITE setOpen NOTIFY openChanged)

public:
    /// Follows the cells of `services` and its language switches.
    explicit InviteShareModel(const ViewServices &services, QObject *parent = nullptr);

    /// Starts following the account, the invite data and the configuration
    /// (the invite centre does so while it is shown); `deactivate` stops.
    void activate();
    void deactivate();

    QString inviteCode() const { return m_code; }
    QString downloadLink() const { return m_link; }
    QString shareText() const;
    bool available() const { return !m_code.isEmpty(); }
    bool isOpen() const { return m_open; }
    void setOpen(bool open);

    /// Copies the invitation. Refused by the platform: an error toast and the
    /// dialog stays. Copied while the dialog is the top-most view (`onTop`):
    /// a success toast and the dialog closes; otherwise nothing more.
    Q_INVOKABLE void copy(bool onTop = true);

    /// The clipboard seam (the system clipboard by default).
    void setClipboardWriter(ClipboardWriter writer) { m_writer = std::move(writer); }

Q_SIGNALS:
    void changed();
    void openChanged();
    void toast(mv::PageToasts::Kind kind, const QString &text);
    void closeRequested();

private:
    void recompute();

    GlobalUserState m_user;
    std::optional<InviteStats> m_pageStats;
    std::optional<QString> m_website;
    QString m_code;
    QString m_link;
    bool m_open = false;
    ClipboardWriter m_writer = writeSystemClipboard;
};

} // namespace mv
