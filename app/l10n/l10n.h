#pragma once
// The text layers as QML sees them. A binding reaches the texts through the
// notifying property `lang`, so it is evaluated again whenever the language
// changes:
//
//     Text { text: L10n.lang.tr("首页"); textFormat: Text.PlainText }
//     Text { text: L10n.lang.tr("更新时间：{date}", { date: updated }) }
//     Text { text: L10n.lang.message("stop") }
#include "common/service_slot.h"

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace mv {

/// The texts in the language of the moment. Reached only through `L10n.lang`.
class LanguageTexts : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
public:
    using QObject::QObject;

    /// A Chinese source text in the current language, placeholders filled from `params`.
    Q_INVOKABLE QString tr(const QString &text, const QVariantMap &params = {}) const;
    /// A keyed message of the proxy-control side ("stop", "systemProxy" …).
    Q_INVOKABLE QString message(const QString &key) const;
    /// The label of an outbound mode by its name ("rule", "global", "direct").
    Q_INVOKABLE QString modeLabel(const QString &mode) const;
    Q_INVOKABLE QString nullTip(const QString &label) const;
    Q_INVOKABLE QString existsTip(const QString &label) const;
    Q_INVOKABLE QString emptyTip(const QString &label) const;
    Q_INVOKABLE QString inviteShareText(const QString &downloadLink, const QString &inviteCode) const;
};

/// The process-wide language of the screens.
class L10n : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    /// The texts of the current language; notifies on every language load.
    Q_PROPERTY(mv::LanguageTexts *lang READ lang NOTIFY languageChanged)
    /// Counts language loads; bindings may read it to follow a switch.
    Q_PROPERTY(int revision READ revision NOTIFY languageChanged)
    /// Name of the loaded locale ("zh_CN", "en" …); empty before the first load.
    Q_PROPERTY(QString locale READ locale NOTIFY languageChanged)
    /// The app's languages as {code, name} rows, in the language page's order.
    Q_PROPERTY(QVariantList languages READ languages CONSTANT)
public:
    /// Not default-constructible, so QML takes the process-wide instance from create().
    explicit L10n(QObject *parent);
    static L10n *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    LanguageTexts *lang() const { return m_texts; }
    int revision() const { return m_revision; }
    QString locale() const;
    QVariantList languages() const;

    /// Applies a language setting ("zh_CN", "en", "ru", "ja"; empty follows
    /// the system) to both text layers.
    Q_INVOKABLE void applySetting(const QString &setting);
    /// The name the preferences page shows for a language setting.
    Q_INVOKABLE QString settingName(const QString &setting) const;

Q_SIGNALS:
    void languageChanged();

private:
    LanguageTexts *m_texts;
    int m_revision = 0;
};
/// The application context's instance.
L10n &l10n();
MV_SERVICE_SLOT(L10n);

} // namespace mv
