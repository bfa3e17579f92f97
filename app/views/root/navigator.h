#pragma once
// The way screens open pages over the tabs. The application root owns the
// one Navigator and hands it to every view-model that opens pages; the tab
// navigation listens to its signals and shows the page of each route. A page
// that needs arguments reads them from its own view-model, set before `open`.
//
//   navigator.open(PageRoutes::NodeSelection);          // pushed over the tabs
//   navigator.open(PageRoutes::MyPlans, true);          // in place of the page on top
//   navigator.close();                                  // the page on top goes
//   navigator.popToTabs();                              // every page goes
#include "views/root/page_route.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace mv {

class Navigator : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application root owns the navigator.")
public:
    explicit Navigator(QObject *parent = nullptr) : QObject(parent) {}

    /// Shows the page of `route` over the tabs; `replaceTop` puts it in place
    /// of the page on top (the tabs themselves are never replaced).
    Q_INVOKABLE void open(mv::PageRoutes::Route route, bool replaceTop = false);
    /// Closes the page on top; nothing when the tabs are shown.
    Q_INVOKABLE void close();
    /// Closes every page over the tabs.
    Q_INVOKABLE void popToTabs();
    /// The tab navigation has no page for `route` yet: tells the user so.
    Q_INVOKABLE void reportUnbuilt(mv::PageRoutes::Route route);

Q_SIGNALS:
    void openRequested(mv::PageRoutes::Route route, bool replaceTop);
    void closeRequested();
    void popToTabsRequested();
    /// The notice for a page that is not built yet, as its source text.
    void unbuiltPageNotice(const QString &text);
};

} // namespace mv
