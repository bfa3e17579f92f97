#pragma once
// The update check: once per run the backend is asked whether a newer client
// exists (it decides from the request's common headers, the client's version
// among them) and, when so, an update dialog is shown: a soft update the user
// may postpone, or a forced one that stays. Nothing is stored; the check runs
// again after every start.
#include "common/service_slot.h"
#include "models/account/check_update.h"

#include <qcoro/qcorotask.h>

#include <optional>

namespace mv {

class ApiClient;

/// The screen that shows the update dialog.
class UpdatePrompt {
public:
    virtual ~UpdatePrompt() = default;
    /// Whether the screen is still shown.
    virtual bool isMounted() const = 0;
    /// Shows the dialog (without "稍后再说" when `forced`) and ends when it
    /// was closed; a forced dialog is never closed.
    virtual QCoro::Task<> showUpdateDialog(CheckUpdateResponse update, bool forced) = 0;
};

class UpdateService {
public:
    static inline const QString kPath = QStringLiteral("/api/v1/config/check-update");

    explicit UpdateService(ApiClient &client);

    /// Checks once per run and shows the dialog on `prompt` when an update is
    /// offered; ends when nothing is shown or the dialog was closed.
    QCoro::Task<> checkAndShowUpdateDialog(UpdatePrompt &prompt);
    /// The backend's answer, or nothing when the request or its reading failed.
    QCoro::Task<std::optional<CheckUpdateResponse>> checkUpdate();
    /// A forced update wins over a soft one.
    UpdateType getUpdateType(const CheckUpdateResponse &response) const;
    bool hasChecked() const { return m_hasChecked; }

    /// "立即更新": opens the download address in the browser when it is a web link.
    static bool openDownload(const CheckUpdateResponse &response);

private:
    ApiClient &m_client;
    bool m_hasChecked = false;
};
/// The application context's instance.
UpdateService &updateService();
MV_SERVICE_SLOT(UpdateService);

} // namespace mv
