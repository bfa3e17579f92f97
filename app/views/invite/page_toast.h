#pragma once
// The coloured snack bars of the account pages, as a page's view-model asks
// for them; the page's ToastHost shows them.
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace mv::PageToasts {
Q_NAMESPACE
QML_NAMED_ELEMENT(PageToast)

enum Kind { Success, Error, Warning };
Q_ENUM_NS(Kind)

} // namespace mv::PageToasts
