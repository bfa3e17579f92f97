#pragma once
// Placeholders of the text layers: "{name}" where the name is an ASCII letter
// followed by ASCII letters, digits and "_".
#include <QSet>
#include <QString>
#include <QVariantMap>

namespace mv {

/// Fills the placeholders of `text` in one pass from left to right. A name
/// that is a key of `params` is replaced by the value's text, or by nothing
/// when the value is null or invalid; any other placeholder stays as written,
/// braces included. Inserted values are never searched again.
QString fillPlaceholders(const QString &text, const QVariantMap &params);

/// The placeholder names that `text` carries.
QSet<QString> placeholderNames(const QString &text);

} // namespace mv
