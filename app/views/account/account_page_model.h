#pragma once
// The base of the account and settings pages' view-models: the navigator they
// open and close pages with, the notices they show (through the window's
// notice bar, in the language of the moment) and a signal when the language
// changed, so texts the view-model builds are read again. It keeps the
// services it is built with (`ViewServices`); a page reaches no other.
#include "providers/cell_view_model.h"
#include "views/root/navigator.h"

#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace mv {

class GlobalState;
struct ViewServices;

class AccountPageModel : public mv::CellViewModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The base of the account pages' view-models.")
    /// The last notice the page showed (already translated).
    Q_PROPERTY(QString lastNotice READ lastNotice NOTIFY noticeShown)

public:
    explicit AccountPageModel(const ViewServices &services, QObject *parent = nullptr);

    QString lastNotice() const { return m_lastNotice; }
    /// The navigator the page opens and closes pages with (none: navigation does nothing).
    void setNavigator(Navigator *navigator) { m_navigator = navigator; }
    Navigator *navigator() const { return m_navigator; }

    /// The page came on screen (each time it is opened).
    Q_INVOKABLE void pageOpened();
    /// The page left the screen; results of work it started change nothing shown.
    Q_INVOKABLE void pageClosed();
    bool shown() const { return m_shown; }
    /// The page's back arrow or Escape: leaves the page.
    Q_INVOKABLE virtual void back() { closePage(); }

Q_SIGNALS:
    void noticeShown(const QString &text);
    /// The screens' language changed.
    void languageChanged();

protected:
    /// Marks one showing of the page; `stillShown` tells whether it lasts.
    quint64 showing() const { return m_showing; }
    bool stillShown(quint64 showing) const { return m_shown && m_showing == showing; }
    /// Called when the page comes on screen and when it leaves it.
    virtual void onOpened() {}
    virtual void onClosed() {}
    /// Shows the source text `text` as a notice, in the current language.
    void notify(const QString &text, const QVariantMap &params = {});
    /// Shows a text that is already in the user's language (a backend message).
    void notifyTranslated(const QString &text);
    void openPage(PageRoutes::Route route, bool replaceTop = false);
    void closePage();
    void popToTabs();

private:
    GlobalState &m_state;
    QPointer<Navigator> m_navigator;
    QString m_lastNotice;
    quint64 m_showing = 0;
    bool m_shown = false;
};

} // namespace mv
