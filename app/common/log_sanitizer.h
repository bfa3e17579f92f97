#pragma once
// LogSanitizer: makes any text, value or URL safe to put into a diagnostic
// event, an uploaded error report or the in-app log list. It masks
// credentials, tokens, personal data and whole subscription configurations,
// and keeps schemes, hosts, ports, path shapes and key names so a report can
// still be read. Stateless and thread-safe; patterns are compiled once.
//
// It fails closed: when a step cannot run (a pattern that did not compile, an
// exception inside a step), the text becomes "<redacted>" rather than passing
// through unmasked.
#include "common/json.h"

#include <QString>
#include <QUrl>
#include <QVariant>

#include <optional>

namespace mv {

struct CoreLogDiagnostic;

class LogSanitizer {
public:
    static inline const QString kRedacted = QStringLiteral("<redacted>");
    static inline const QString kRedactedSubscription = QStringLiteral("<redacted-subscription-config>");
    static inline const QString kRedactedUrl = QStringLiteral("<redacted-url>");

    /// Masks secrets inside free text (see the rules in log_sanitizer.cpp).
    static QString sanitizeText(const QString &text);
    /// Structured form: maps keep their shape with masked keys and values,
    /// lists stay lists, numbers and booleans stay; a sensitive `key` masks
    /// the whole value.
    static Json sanitize(const Json &value, const std::optional<QString> &key = std::nullopt);
    /// The same for Qt values; a QUrl is written with `sanitizeUri`.
    static QVariant sanitize(const QVariant &value, const std::optional<QString> &key = std::nullopt);
    /// Scheme, host and port, path shape, parameter names; never user
    /// information, parameter values or fragments.
    static QString sanitizeUri(const QUrl &uri);
    /// Whether a key names a secret or personal value (case and separators
    /// are ignored: "Refresh-Token", "newPassword" …).
    static bool isSensitiveKey(const QString &key);

    // --- Core log lines (core_log_diagnostic.cpp) ---
    /// Whether one core log line reports a real failure of the core.
    static bool isCoreFailureText(const QString &line);
    /// Maps a core log line or crash text to a fixed core error code.
    static CoreLogDiagnostic classifyCoreError(const QString &line);
    /// What of a core log line may be kept: its tag, or the summary of its
    /// classification when it reports an error. Nothing else survives.
    static QString sanitizeCoreText(const QString &line);
};

} // namespace mv
