#pragma once
// The classification of one core log line: a fixed "CORE_" code with the
// component, operation and cause it concerns. Core lines are never shown or
// uploaded as they come; only this classification or a bare tag is.
#include <QString>

namespace mv {

struct CoreLogDiagnostic {
    QString coreErrorCode;
    QString component;
    QString operation;
    QString cause;

    /// "[COMPONENT] core error code=<code> cause=<cause>"
    QString summary() const {
        return QStringLiteral("[%1] core error code=%2 cause=%3")
            .arg(component.toUpper(), coreErrorCode, cause);
    }
    bool operator==(const CoreLogDiagnostic &) const = default;
};

struct DiagnosticInfo;

/// The diagnostic of a failure text the core wrote: classified, under the
/// core's diagnostic schema ("core_diag_v1"). Callers add level, type, facts
/// and frames.
DiagnosticInfo coreFailureDiagnostic(const QString &coreText);

} // namespace mv
