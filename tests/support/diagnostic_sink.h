#pragma once
// Captures every event the logger reports while the sink lives, by filling
// the reporter slot of the logger in force; the previous reporter is put back
// afterwards.
#include "common/common_print.h"

#include <vector>

namespace mv::test {

class DiagnosticSink {
public:
    DiagnosticSink() : m_logger(&commonPrint()), m_previous(m_logger->reporter) {
        m_logger->reporter = [this](const ErrorLogEvent &e) { events.push_back(e); };
    }
    ~DiagnosticSink() { m_logger->reporter = m_previous; }
    DiagnosticSink(const DiagnosticSink &) = delete;
    DiagnosticSink &operator=(const DiagnosticSink &) = delete;

    std::vector<ErrorLogEvent> events;

private:
    CommonPrint *m_logger;
    ErrorLogReporter m_previous;
};

} // namespace mv::test
