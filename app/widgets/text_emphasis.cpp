/*
 * Underlines, and optionally colours, one run of characters in a text document through a syntax
 * highlighter attached to it. The setters store the run or the colour, emit a signal and ask for a
 * new pass; the highlighter keeps no copy and reads those fields back from its owner, block by
 * block. Either side may go first, as the document deletes its highlighter and the owner drops it
 * when it changes documents or is destroyed.
 */
#include "widgets/text_emphasis.h"

#include <QQuickTextDocument>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>

#include <algorithm>

namespace mv {

class TextEmphasis::Highlighter final : public QSyntaxHighlighter {
public:
    Highlighter(QTextDocument *document, const TextEmphasis &owner)
        : QSyntaxHighlighter(document), m_owner(&owner) {}
    void forget() { m_owner = nullptr; }

protected:
    void highlightBlock(const QString &text) override {
        if (!m_owner || m_owner->m_length <= 0) return;
        const int blockStart = currentBlock().position();
        // The run counts from the document's start and may span blocks. Start 8 and length 6 in a
        // block at 10 give from 10 and to 14, so four characters from column 0.
        const int from = std::max(m_owner->m_start, blockStart);
        const int to = std::min(m_owner->m_start + m_owner->m_length, blockStart + int(text.size()));
        if (from >= to) return;
        QTextCharFormat format;
        format.setFontUnderline(true);
        if (m_owner->m_color.isValid()) format.setForeground(m_owner->m_color);
        setFormat(from - blockStart, to - from, format);
    }

private:
    const TextEmphasis *m_owner;
};

TextEmphasis::TextEmphasis(QObject *parent) : QObject(parent) {}

TextEmphasis::~TextEmphasis() {
    dropHighlighter();
}

void TextEmphasis::dropHighlighter() {
    if (!m_highlighter) return;
    m_highlighter->forget();
    m_highlighter->setDocument(nullptr);
    // Deleting clears the QPointer too, so a second call returns at once.
    delete m_highlighter.data();
}

void TextEmphasis::setDocument(QQuickTextDocument *document) {
    if (document == m_document) return;
    dropHighlighter();
    m_document = document;
    if (document && document->textDocument())
        m_highlighter = new Highlighter(document->textDocument(), *this);
    Q_EMIT documentChanged();
}

void TextEmphasis::setStart(int start) {
    if (start == m_start) return;
    m_start = start;
    Q_EMIT rangeChanged();
    refresh();
}

void TextEmphasis::setLength(int length) {
    if (length == m_length) return;
    m_length = length;
    Q_EMIT rangeChanged();
    refresh();
}

void TextEmphasis::setColor(const QColor &color) {
    if (color == m_color) return;
    m_color = color;
    Q_EMIT colorChanged();
    refresh();
}

void TextEmphasis::refresh() {
    if (m_highlighter) m_highlighter->rehighlight();
}

} // namespace mv
