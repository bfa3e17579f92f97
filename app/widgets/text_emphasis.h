#pragma once
// Draws one run of a plain-text TextEdit apart (underlined, in a colour)
// without turning the text into markup: the formatting is laid over the
// document's characters, so whatever the text holds is shown as written.
#include <QColor>
#include <QObject>
#include <QPointer>
#include <QQuickTextDocument>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace mv {

class TextEmphasis : public QObject {
    Q_OBJECT
    QML_ELEMENT
    /// The TextEdit's `textDocument`.
    Q_PROPERTY(QQuickTextDocument *document READ document WRITE setDocument NOTIFY documentChanged)
    /// First character and length of the run; nothing is drawn apart for a length of 0.
    Q_PROPERTY(int start READ start WRITE setStart NOTIFY rangeChanged)
    Q_PROPERTY(int length READ length WRITE setLength NOTIFY rangeChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)

public:
    explicit TextEmphasis(QObject *parent = nullptr);
    ~TextEmphasis() override;

    QQuickTextDocument *document() const { return m_document; }
    void setDocument(QQuickTextDocument *document);
    int start() const { return m_start; }
    void setStart(int start);
    int length() const { return m_length; }
    void setLength(int length);
    QColor color() const { return m_color; }
    void setColor(const QColor &color);

Q_SIGNALS:
    void documentChanged();
    void rangeChanged();
    void colorChanged();

private:
    class Highlighter;
    void refresh();
    /// Detaches and deletes the highlighter, if there is one.
    void dropHighlighter();

    QPointer<QQuickTextDocument> m_document;
    /// Owned by the document it formats (deleted with it).
    QPointer<Highlighter> m_highlighter;
    int m_start = 0;
    int m_length = 0;
    QColor m_color;
};

} // namespace mv
