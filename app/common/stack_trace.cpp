/*
 * Records a call stack as bare return addresses and puts off the costly conversion to text until
 * someone asks for it. Capture fills a data block; symbolizing then writes its text once, under a
 * once-flag, and raises an atomic flag that later readers check first. A trace without a data
 * block counts as symbolized and has empty text.
 */
#include "common/stack_trace.h"

#include "build_config.h"
#include "common/stack_symbolizer.h"

#include <atomic>
#include <execinfo.h>
#include <mutex>

namespace mv {

struct StackTrace::Data {
    std::vector<std::uintptr_t> frames;
    bool givenAsText = false;
    mutable std::once_flag resolved;
    // Set only after text is written, so a reader that sees true can read text without locking.
    mutable std::atomic<bool> symbolized{false};
    mutable QString text;
};

namespace {

constexpr int kMaxCapturedFrames = 128;

} // namespace

StackTrace StackTrace::capture(int skip) {
    auto data = std::make_shared<Data>();
    void *buffer[kMaxCapturedFrames + 8];
    const int count = ::backtrace(buffer, kMaxCapturedFrames + 8);
    // +1 leaves out this function.
    const int first = std::min(count, skip + 1);
    // With skip 0 and a full buffer of 136, first is 1 and last 129, which keeps 128 frames. A
    // skip beyond the stack's depth gives an empty trace.
    const int last = std::min(count, first + kMaxCapturedFrames);
    data->frames.reserve(std::size_t(last - first));
    for (int i = first; i < last; ++i)
        data->frames.push_back(reinterpret_cast<std::uintptr_t>(buffer[i]));
    return StackTrace(std::move(data));
}

StackTrace StackTrace::fromText(const QString &text) {
    auto data = std::make_shared<Data>();
    data->givenAsText = true;
    std::call_once(data->resolved, [&] { data->text = text; });
    data->symbolized = true;
    return StackTrace(std::move(data));
}

std::unique_ptr<StackSymbolizer> StackTrace::newSymbolizer() {
    return std::make_unique<StackSymbolizer>(QStringLiteral(MAROVANE_SOURCE_ROOT "/"), kSourcePrefix);
}

void StackTrace::symbolize(StackSymbolizer &session) const {
    if (!m_data || m_data->symbolized) return;
    // Concurrent callers wait here until the text is complete; if symbolizing throws, the next
    // call tries again.
    std::call_once(m_data->resolved, [d = m_data.get(), &session] {
        d->text = session.frames(d->frames).join(u'\n');
        d->symbolized = true;
    });
}

QString StackTrace::text() const {
    if (!m_data) return {};
    if (!m_data->symbolized) symbolize(*newSymbolizer());
    return m_data->text;
}

void symbolizeAll(const std::vector<StackTrace> &traces) {
    std::unique_ptr<StackSymbolizer> session;
    for (const StackTrace &trace : traces) {
        if (trace.isSymbolized()) continue;
        // Created on first need, then shared by the remaining traces.
        if (!session) session = StackTrace::newSymbolizer();
        trace.symbolize(*session);
    }
}

bool StackTrace::isSymbolized() const {
    return !m_data || m_data->symbolized.load();
}

bool StackTrace::sameFrames(const StackTrace &other) const {
    if (m_data == other.m_data) return true;
    if (!m_data || !other.m_data) return false;
    if (m_data->givenAsText != other.m_data->givenAsText) return false;
    if (m_data->givenAsText) return m_data->text == other.m_data->text;
    return m_data->frames == other.m_data->frames;
}

} // namespace mv
