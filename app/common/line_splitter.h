#pragma once
// Cuts a byte stream into lines ending in "\n" (the core socket's framing).
#include <QByteArray>
#include <QList>

namespace mv {

class LineSplitter {
public:
    /// `maxLine` bounds one line; a longer one is dropped whole and counted.
    explicit LineSplitter(qsizetype maxLine = 256 * 1024 * 1024) : m_maxLine(maxLine) {}

    /// Takes a chunk; answers the lines it completed, without their "\n"
    /// (a trailing "\r" is kept: the protocol has none).
    QList<QByteArray> feed(const QByteArray &chunk) {
        QList<QByteArray> lines;
        qsizetype start = 0;
        while (true) {
            const qsizetype nl = chunk.indexOf('\n', start);
            if (nl < 0) break;
            if (m_overflow) {
                m_overflow = false;
                ++m_dropped;
            } else {
                m_buffer.append(chunk.constData() + start, nl - start);
                lines << std::exchange(m_buffer, QByteArray());
            }
            start = nl + 1;
        }
        if (!m_overflow) {
            m_buffer.append(chunk.constData() + start, chunk.size() - start);
            if (m_buffer.size() > m_maxLine) {
                m_buffer.clear();
                m_overflow = true;
            }
        }
        return lines;
    }

    /// What is left without a final "\n" when the stream ends.
    QByteArray rest() const { return m_buffer; }
    int droppedLines() const { return m_dropped; }

private:
    qsizetype m_maxLine;
    QByteArray m_buffer;
    bool m_overflow = false;
    int m_dropped = 0;
};

} // namespace mv
