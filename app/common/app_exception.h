#pragma once
// Marovane's own exception hierarchy. Every class names itself with a stable
// type name, which diagnostics use as the exception type and to build the
// error code ("APP_" + the name as an identifier), and carries the stack at
// the point where it was created.
//
// The families mirror how failures are classified in reports: format,
// argument (range), state, unsupported, timeout, operating-system, socket,
// file-system, process, TLS, HTTP protocol, platform channel, missing plug-in,
// and the state container's errors. The request-level HTTP client's failure
// lives in http_client_exception.h.
#include "common/stack_trace.h"

#include <QString>

#include <chrono>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>

namespace mv {

class AppException : public std::runtime_error {
public:
    // Out of line, so the captured stack starts reliably at the creator.
    explicit AppException(const QString &message);
    explicit AppException(const std::string &message);
    explicit AppException(const char *message);

    /// Stable identifier of the exception's class (never a C++ mangled name).
    virtual const char *typeName() const noexcept { return "AppException"; }
    QString message() const { return QString::fromUtf8(what()); }
    /// Where the exception was created.
    const StackTrace &stackTrace() const noexcept { return m_stack; }

private:
    StackTrace m_stack;
};

#define MV_EXCEPTION_NAME(Name)                                                                              \
    const char *typeName() const noexcept override {                                                         \
        return #Name;                                                                                        \
    }

// --- Format ------------------------------------------------------------------

/// Input that could not be parsed; `offset` is where, when known.
class FormatError : public AppException {
public:
    explicit FormatError(const QString &message, std::optional<qint64> offset = std::nullopt)
        : AppException(message), m_offset(offset) {}
    MV_EXCEPTION_NAME(FormatError)
    std::optional<qint64> offset() const { return m_offset; }

private:
    std::optional<qint64> m_offset;
};

/// A value from outside did not have the shape a decoder requires.
class DecodeError : public FormatError {
public:
    explicit DecodeError(const QString &message) : FormatError(message) {}
    explicit DecodeError(const std::string &message) : FormatError(QString::fromStdString(message)) {}
    explicit DecodeError(const char *message) : FormatError(QString::fromUtf8(message)) {}
    MV_EXCEPTION_NAME(DecodeError)
};

// --- Arguments, state, support -------------------------------------------------

/// An argument outside what an operation accepts (an unknown wire name, an
/// unsafe file name …).
class InvalidArgumentError : public AppException {
public:
    using AppException::AppException;
    MV_EXCEPTION_NAME(InvalidArgumentError)
};

/// An index or number outside its allowed range.
class RangeError : public InvalidArgumentError {
public:
    using InvalidArgumentError::InvalidArgumentError;
    MV_EXCEPTION_NAME(RangeError)
};

/// An operation called in a state that does not allow it.
class StateError : public AppException {
public:
    using AppException::AppException;
    MV_EXCEPTION_NAME(StateError)
};

/// An operation this client does not support.
class UnsupportedError : public AppException {
public:
    using AppException::AppException;
    MV_EXCEPTION_NAME(UnsupportedError)
};

/// A feature or value the client does not implement.
class UnimplementedError : public UnsupportedError {
public:
    using UnsupportedError::UnsupportedError;
    MV_EXCEPTION_NAME(UnimplementedError)
};

/// A bounded retry ran out of tries.
class RetryError : public AppException {
public:
    RetryError() : AppException("retry error") {}
    MV_EXCEPTION_NAME(RetryError)
};

/// An asynchronous operation that did not finish in time.
class TimeoutError : public AppException {
public:
    explicit TimeoutError(const QString &message,
                          std::optional<std::chrono::milliseconds> duration = std::nullopt)
        : AppException(message), m_duration(duration) {}
    MV_EXCEPTION_NAME(TimeoutError)
    std::optional<std::chrono::milliseconds> duration() const { return m_duration; }

private:
    std::optional<std::chrono::milliseconds> m_duration;
};

// --- Operating system, sockets, files, processes -----------------------------

/// An error the operating system reported, with its error number.
class OsError : public AppException {
public:
    OsError(const QString &message, int code) : AppException(message), m_code(code) {}
    MV_EXCEPTION_NAME(OsError)
    int code() const { return m_code; }

private:
    int m_code;
};

/// Base of failures that may carry an operating-system error number.
class SystemFailure : public AppException {
public:
    explicit SystemFailure(const QString &message, std::optional<int> osErrorCode = std::nullopt)
        : AppException(message), m_osErrorCode(osErrorCode) {}
    std::optional<int> osErrorCode() const { return m_osErrorCode; }

private:
    std::optional<int> m_osErrorCode;
};

class SocketError : public SystemFailure {
public:
    using SystemFailure::SystemFailure;
    MV_EXCEPTION_NAME(SocketError)
};

class FileSystemError : public SystemFailure {
public:
    using SystemFailure::SystemFailure;
    MV_EXCEPTION_NAME(FileSystemError)
};

/// A program that could not be started or that failed while running.
class ProcessError : public AppException {
public:
    ProcessError(const QString &message, int errorCode) : AppException(message), m_errorCode(errorCode) {}
    MV_EXCEPTION_NAME(ProcessError)
    int errorCode() const { return m_errorCode; }

private:
    int m_errorCode;
};

// --- TLS and HTTP ---------------------------------------------------------------

class TlsError : public SystemFailure {
public:
    using SystemFailure::SystemFailure;
    MV_EXCEPTION_NAME(TlsError)
};

class TlsHandshakeError : public TlsError {
public:
    using TlsError::TlsError;
    MV_EXCEPTION_NAME(TlsHandshakeError)
};

class TlsCertificateError : public TlsError {
public:
    using TlsError::TlsError;
    MV_EXCEPTION_NAME(TlsCertificateError)
};

/// A reply that broke the HTTP protocol itself.
class HttpProtocolError : public AppException {
public:
    using AppException::AppException;
    MV_EXCEPTION_NAME(HttpProtocolError)
};

// --- Platform -----------------------------------------------------------------

/// A failure answered by a native channel; `code` is the channel's own code.
class PlatformChannelError : public AppException {
public:
    PlatformChannelError(QString code, const QString &message)
        : AppException(message), m_code(std::move(code)) {}
    MV_EXCEPTION_NAME(PlatformChannelError)
    const QString &code() const { return m_code; }

private:
    QString m_code;
};

/// A call into a native plug-in that is not registered.
class MissingPluginError : public AppException {
public:
    using AppException::AppException;
    MV_EXCEPTION_NAME(MissingPluginError)
};

/// A failure inside the UI framework (QML engine, scene graph).
class UiFrameworkError : public AppException {
public:
    using AppException::AppException;
    MV_EXCEPTION_NAME(UiFrameworkError)
};

// --- State container ------------------------------------------------------------

/// A state cell was used after it had been disposed (typically after an
/// asynchronous gap).
class ProviderDisposedError : public StateError {
public:
    using StateError::StateError;
    MV_EXCEPTION_NAME(ProviderDisposedError)
};

/// A cell failed because another cell it reads failed: wraps that failure
/// with its own stack.
class ProviderException : public AppException {
public:
    ProviderException(std::exception_ptr inner, StackTrace innerStack)
        : AppException("a state cell this cell depends on failed"), m_inner(std::move(inner)),
          m_innerStack(std::move(innerStack)) {}
    MV_EXCEPTION_NAME(ProviderException)
    const std::exception_ptr &inner() const { return m_inner; }
    const StackTrace &innerStack() const { return m_innerStack; }

private:
    std::exception_ptr m_inner;
    StackTrace m_innerStack;
};

} // namespace mv
