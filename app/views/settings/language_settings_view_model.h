#pragma once
// The language page: "跟随系统" and the app's four languages. A choice is
// saved in the stored configuration first, then loaded, then set in the
// application settings so every screen shows it at once; it survives a
// restart. While it is saved the rows and the way back are blocked.
#include "models/config.h"
#include "views/account/account_page_model.h"

#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace mv {

struct StateRecords;

class LanguageSettingsViewModel : public mv::AccountPageModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application root creates the page's view-model.")
    /// The rows: {code, name}, the system row first with the code "".
    Q_PROPERTY(QVariantList languages READ languages NOTIFY currentChanged)
    /// The code of the current setting ("" for the system's language).
    Q_PROPERTY(QString current READ current NOTIFY currentChanged)
    Q_PROPERTY(bool saving READ saving NOTIFY savingChanged)

public:
    struct Seams {
        /// Stores the configuration; false when the store refused it.
        std::function<QCoro::Task<bool>(Config)> saveConfig;
        /// Loads the texts of a setting (nothing: the system's language).
        std::function<void(const std::optional<QString> &)> load;
    };

    /// By default a choice is stored in the services' preferences and loaded into their texts.
    explicit LanguageSettingsViewModel(const ViewServices &services, Seams seams = {},
                                       QObject *parent = nullptr);

    QVariantList languages() const;
    QString current() const { return m_locale.value_or(QString()); }
    bool saving() const { return m_saving; }

    /// Chooses a language by code ("" follows the system).
    Q_INVOKABLE void select(const QString &code);
    /// Leaves the page, unless a choice is being saved.
    void back() override;

Q_SIGNALS:
    void currentChanged();
    void savingChanged();

private:
    QCoro::Task<> run(std::optional<QString> code);
    void setSaving(bool v);

    StateRecords &m_records;
    Seams m_seams;
    std::optional<QString> m_locale;
    bool m_saving = false;
};

} // namespace mv
