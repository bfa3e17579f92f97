#pragma once
// Exceptions that name their own diagnostic identity. A report uses the code
// when its identifier begins "APP_", the cause as a lower-case identifier and
// the facts through the facts filter, instead of guessing from the type.
#include "common/diagnostic_facts.h"

#include <QString>

namespace mv {

class SafeDiagnosticException {
public:
    virtual ~SafeDiagnosticException() = default;
    virtual QString diagnosticErrorCode() const = 0;
    virtual QString diagnosticCause() const = 0;
    virtual TextMap diagnosticFacts() const { return {}; }
};

} // namespace mv
