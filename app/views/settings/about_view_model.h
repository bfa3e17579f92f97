#pragma once
// The about page: the version, the official website and Telegram group from
// the backend's application configuration (loading or missing shows
// "加载中..."), and the version line's tap counter, which lasts for the run
// of the application and is never stored.
#include "views/account/account_page_model.h"

#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace mv {

class AboutViewModel : public mv::AccountPageModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application root creates the page's view-model.")
    Q_PROPERTY(QString version READ version CONSTANT)
    /// The official website's address ("" while the configuration has none).
    Q_PROPERTY(QString website READ website NOTIFY configChanged)
    /// The Telegram group's title ("" while the configuration has none).
    Q_PROPERTY(QString telegramTitle READ telegramTitle NOTIFY configChanged)
    /// Taps on the version line so far (at most 20).
    Q_PROPERTY(int versionTaps READ versionTaps NOTIFY versionTapsChanged)

public:
    static constexpr int kDeveloperTaps = 20;

    /// `open` opens a web address (false when it did not); none: the browser.
    AboutViewModel(const ViewServices &services, QString version, std::function<bool(const QUrl &)> open = {},
                   QObject *parent = nullptr);

    QString version() const { return m_version; }
    QString website() const { return m_website.value_or(QString()); }
    QString telegramTitle() const { return m_telegramTitle.value_or(QString()); }
    int versionTaps() const { return m_taps; }

    Q_INVOKABLE void openWebsite();
    Q_INVOKABLE void openTelegram();
    Q_INVOKABLE void tapVersion();

Q_SIGNALS:
    void configChanged();
    void versionTapsChanged();

private:
    void openAddress(const std::optional<QString> &address);

    QString m_version;
    std::function<bool(const QUrl &)> m_open;
    std::optional<QString> m_website;
    std::optional<QString> m_telegramTitle;
    std::optional<QString> m_telegramUrl;
    int m_taps = 0;
};

} // namespace mv
