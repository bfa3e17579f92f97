// Profiles offered from outside: an "install-config" app link carries a
// subscription address; after the user confirmed, a new profile records that
// address and is filled from the account's own subscription endpoint, like
// every profile. The address itself is never fetched.
#include "controller/app_controller.h"

#include "common/common_print.h"
#include "controller/controller_notices.h"
#include "l10n/app_localizations.h"
#include "platform/detached.h"
#include "platform/link_manager.h"
#include "profile/profile_extension.h"

namespace mv {

void AppController::initLink() {
    m_links = &m_services.links;
    m_links->initAppLinksListen(guardedLinkHandler());
}

std::function<void(const QString &)> AppController::guardedLinkHandler() {
    return [this, life = m_life.watch()](const QString &url) {
        if (life.gone()) return;
        detach(handleAppLink(url), QStringLiteral("App link failed"));
    };
}

void AppController::disposeLink() {
    // Only when this controller subscribed.
    if (m_links) m_links->destroy();
    m_links = nullptr;
}

QCoro::Task<> AppController::handleAppLink(QString url) {
    const auto life = m_life.watch();
    if (const std::optional<QString> problem = configUrlProblem(url)) {
        // The address is outside input: only its length goes to the log.
        commonPrint().log(QStringLiteral("[APP] App link refused (%1 characters): %2")
                              .arg(QString::number(url.size()), *problem),
                          LogLevel::warning);
        m_state.showNotifier(ControllerNotices::appLinkRefused);
        co_return;
    }
    // The question needs the window, also after a silent start.
    if (m_hooks.showWindow) m_hooks.showWindow();
    const AppLocalizations texts = appLocalizations();
    const QString lead = texts.doYouWantToPass() + u' ';
    MessageDialog dialog;
    dialog.title = joinWords(texts.add(), texts.profile());
    // Plain text; the address is the emphasised run between the two others.
    dialog.message = lead + url + u' ' + joinWords(texts.create(), texts.profile());
    dialog.emphasisStart = lead.size();
    dialog.emphasisLength = url.size();
    dialog.cancelText = texts.cancel();
    dialog.confirmText = texts.confirm();
    auto asking = m_state.showCommonDialog(std::move(dialog));
    const std::optional<bool> answer = co_await std::move(asking);
    if (life.gone() || answer != true) co_return;
    detach(addProfileFormURL(url), QStringLiteral("App link import failed"));
}

QCoro::Task<> AppController::addProfileFormURL(QString url) {
    if (const std::optional<QString> problem = configUrlProblem(url)) {
        commonPrint().log(QStringLiteral("[APP] Profile import refused: ") + *problem, LogLevel::warning);
        co_return;
    }
    const auto life = m_life.watch();
    if (m_hooks.popToFirstRoute) m_hooks.popToFirstRoute();
    toPage();
    const AppLocalizations texts = appLocalizations();
    const QString title = joinWords(texts.add(), texts.profile());
    const SubscriptionFetcher fetcher =
        m_hooks.subscriptionFetcher ? m_hooks.subscriptionFetcher : accountSubscriptionFetcher();
    std::function<QCoro::Task<Profile>()> importing = [this, url, fetcher]() -> QCoro::Task<Profile> {
        ProfileExtension file(Profile::normal(url), core());
        auto updating = file.update(fetcher);
        Profile filled = co_await std::move(updating);
        co_return filled;
    };
    auto running = safeRunValue<Profile>(std::move(importing), true, title);
    const std::optional<Profile> imported = co_await std::move(running);
    if (!imported || life.gone()) co_return;
    std::exception_ptr error;
    try {
        auto adding = addProfile(*imported);
        co_await std::move(adding);
    } catch (...) {
        error = std::current_exception();
    }
    if (error && !life.gone()) commonPrint().logError(title, error);
}

} // namespace mv
