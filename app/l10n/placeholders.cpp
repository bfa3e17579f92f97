/*
 * Recognises "{name}" placeholders with a small hand-written scanner that both the filling and the
 * listing of names share, so the two agree on what counts as a placeholder.
 */
#include "l10n/placeholders.h"

namespace mv {
namespace {

bool isAsciiLetter(QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}
bool isNameChar(QChar c) {
    return isAsciiLetter(c) || (c >= u'0' && c <= u'9') || c == u'_';
}

/// Length of the placeholder that starts at `from` (a "{"), or 0 when none does.
qsizetype placeholderLength(const QString &text, qsizetype from) {
    qsizetype i = from + 1;
    if (i >= text.size() || !isAsciiLetter(text[i])) return 0;
    while (i < text.size() && isNameChar(text[i]))
        ++i;
    // The closing brace must follow the name directly. For "{ab}" at 0 the scan stops at 3, giving
    // length 4; "{a b}" gives 0.
    return i < text.size() && text[i] == u'}' ? i - from + 1 : 0;
}

QString valueText(const QVariant &value) {
    if (!value.isValid() || value.isNull()) return {};
    return value.toString();
}

} // namespace

QString fillPlaceholders(const QString &text, const QVariantMap &params) {
    if (params.isEmpty() || !text.contains(u'{')) return text;
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype len = text[i] == u'{' ? placeholderLength(text, i) : 0;
        // Only one character is copied, so in "{{a}" the first brace stays and "{a}" is still
        // recognised.
        if (len == 0) {
            out.append(text[i++]);
            continue;
        }
        const QString name = text.mid(i + 1, len - 2);
        const auto it = params.constFind(name);
        out.append(it == params.constEnd() ? text.mid(i, len) : valueText(*it));
        i += len;
    }
    return out;
}

QSet<QString> placeholderNames(const QString &text) {
    QSet<QString> names;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != u'{') continue;
        if (const qsizetype len = placeholderLength(text, i)) {
            names.insert(text.mid(i + 1, len - 2));
            // Stops on the closing brace, since the loop's own increment steps past it.
            i += len - 1;
        }
    }
    return names;
}

} // namespace mv
