#pragma once
// Captures every event the logger reports while the sink lives, by filling
// the reporter slot; the previous reporter is put back afterwards.
#include "common/common_print.h"

#include <vector>

namespace mv::test {

class DiagnosticSink {
public:
    DiagnosticSink() : m_previous(errorLogReporter) {
        errorLogReporter = [this](const ErrorLogEvent &e) { events.push_back(e); };
    }
    ~DiagnosticSink() { errorLogReporter = m_previous; }
    DiagnosticSink(const DiagnosticSink &) = delete;
    DiagnosticSink &operator=(const DiagnosticSink &) = delete;

    std::vector<ErrorLogEvent> events;

private:
    ErrorLogReporter m_previous;
};

} // namespace mv::test
