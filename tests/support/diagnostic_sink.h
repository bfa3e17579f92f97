#pragma once
// Captures every event the logger reports while the sink lives, by filling
// the reporter slot of the logger in force; the previous reporter is put back
// afterwards. Events are kept complete (their stacks symbolised, here on the
// test's thread, in one session for the sink's life), as the error-report
// service builds them.
#include "common/common_print.h"
#include "common/stack_symbolizer.h"

#include <memory>

#include <vector>

namespace mv::test {

class DiagnosticSink {
public:
    DiagnosticSink() : m_logger(&commonPrint()), m_previous(m_logger->reporter) {
        m_logger->reporter = [this](const ErrorLogEvent &e) {
            if (e.pendingStack) e.pendingStack->stack.symbolize(*m_symbols);
            events.push_back(e.completed());
        };
    }
    ~DiagnosticSink() { m_logger->reporter = m_previous; }
    DiagnosticSink(const DiagnosticSink &) = delete;
    DiagnosticSink &operator=(const DiagnosticSink &) = delete;

    std::vector<ErrorLogEvent> events;

private:
    std::unique_ptr<StackSymbolizer> m_symbols = StackTrace::newSymbolizer();
    CommonPrint *m_logger;
    ErrorLogReporter m_previous;
};

} // namespace mv::test
