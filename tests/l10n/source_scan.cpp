/*
 * Finds text literals with one regular expression and a small reader instead of a parser. The
 * expression locates a known call name and the opening quote of its first argument; from that
 * quote readLiteral decodes the text, and scanSourceTexts calls it again for each adjacent
 * literal, adding to the same string.
 */
#include "source_scan.h"

#include <QRegularExpression>

namespace {

/// Reads a quoted literal starting at `at` (the opening quote); returns the
/// position after it, or -1 when the literal is not closed on its line.
qsizetype readLiteral(const QString &s, qsizetype at, QString &out) {
    const QChar quote = s[at];
    for (qsizetype i = at + 1; i < s.size(); ++i) {
        const QChar c = s[i];
        if (c == quote) return i + 1;
        if (c == u'\n') return -1;
        // A backslash that is the last character is taken as it stands, since there is nothing
        // after it to read.
        if (c != u'\\' || i + 1 >= s.size()) {
            out.append(c);
            continue;
        }
        // Stepping over the escaped character keeps an escaped quote from ending the literal.
        const QChar e = s[++i];
        switch (e.unicode()) {
        case 'n':
            out.append(u'\n');
            break;
        case 't':
            out.append(u'\t');
            break;
        default:
            out.append(e);
            break; // \" \' \\ and anything else as written
        }
    }
    return -1;
}

qsizetype skipBlanks(const QString &s, qsizetype i) {
    while (i < s.size() && s[i].isSpace())
        ++i;
    return i;
}

} // namespace

QList<ScannedText> scanSourceTexts(const QString &source) {
    // The lookbehind refuses a name that merely ends in a known one, so gettr("…") is not taken
    // for tr. Group 1 is the call, group 2 the opening quote where reading starts.
    static const QRegularExpression call(QStringLiteral(
        R"((?<![A-Za-z0-9_])(appText|tr|message|SourceText|showNotifier|notify|showNotice|reportNotice|showAccountNotice|unbuiltPageNotice)\(\s*(?:QStringLiteral\(\s*|QString::fromUtf8\(\s*|u8(?=")|u(?="))?(["']))"));
    QList<ScannedText> found;
    auto it = call.globalMatch(source);
    while (it.hasNext()) {
        const auto m = it.next();
        qsizetype at = m.capturedStart(2);
        QString text;
        bool closed = true;
        do {
            at = readLiteral(source, at, text);
            if (at < 0) {
                closed = false;
                break;
            }
            // C++ joins adjacent literals: "a" "b", with or without u prefixes.
            qsizetype next = skipBlanks(source, at);
            // Looks past a u or u8 prefix, but reading moves on only if a double quote follows;
            // otherwise the text ends here.
            if (next < source.size() && source[next] == u'u') ++next;
            if (next < source.size() && source[next] == u'8') ++next;
            if (next < source.size() && source[next] == u'"')
                at = next;
            else
                break;
        } while (true);
        if (!closed) continue;
        const int line = int(source.left(m.capturedStart(0)).count(u'\n')) + 1;
        found << ScannedText{m.captured(1), text, line};
    }
    return found;
}
