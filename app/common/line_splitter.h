#pragma once
// Cuts a byte stream into lines ending in "\n" (the core socket's framing).
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace mv {

class LineSplitter {
public:
    /// `maxLine` bounds one line; a longer one is dropped whole and counted.
    explicit LineSplitter(std::size_t maxLine = 256 * 1024 * 1024) : m_maxLine(maxLine) {}

    /// Takes a chunk and hands on each line it completes, without its "\n"
    /// (a trailing "\r" is kept: the protocol has none): `onLine(line)`, or
    /// `onDropped()` for a line past the bound. A line lying whole in the
    /// chunk is handed on where it lies, without a copy. Both answer whether
    /// to go on; after a false the rest of the chunk is let go.
    template<class OnLine, class OnDropped>
    void feed(std::string_view chunk, OnLine &&onLine, OnDropped &&onDropped) {
        while (true) {
            const std::size_t nl = chunk.find('\n');
            if (nl == std::string_view::npos) break;
            const std::string_view piece = chunk.substr(0, nl);
            chunk.remove_prefix(nl + 1);
            bool goOn = true;
            if (std::exchange(m_overflow, false)) {
                ++m_dropped;
                goOn = onDropped();
            } else if (m_buffer.empty()) {
                goOn = onLine(piece);
            } else {
                std::string line = std::exchange(m_buffer, std::string());
                line.append(piece);
                goOn = onLine(std::string_view(line));
            }
            if (!goOn) return;
        }
        if (m_overflow) return;
        m_buffer.append(chunk);
        if (m_buffer.size() > m_maxLine) {
            m_buffer = std::string();
            m_overflow = true;
        }
    }

    /// What is left without a final "\n" so far.
    std::string_view rest() const { return m_buffer; }
    int droppedLines() const { return m_dropped; }

private:
    std::size_t m_maxLine;
    std::string m_buffer;
    bool m_overflow = false;
    int m_dropped = 0;
};

} // namespace mv
