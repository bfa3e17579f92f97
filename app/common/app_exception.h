#pragma once
// Root of Marovane's own exception hierarchy. Every class names itself with a
// stable type name, which diagnostics use as the exception type.
#include <QString>
#include <stdexcept>
#include <string>

namespace mv {

class AppException : public std::runtime_error {
public:
    explicit AppException(const QString &message) : std::runtime_error(message.toStdString()) {}
    explicit AppException(const std::string &message) : std::runtime_error(message) {}
    explicit AppException(const char *message) : std::runtime_error(message) {}

    /// Stable identifier of the exception's class (never a C++ mangled name).
    virtual const char *typeName() const noexcept { return "AppException"; }
    QString message() const { return QString::fromUtf8(what()); }
};

/// A value from outside did not have the shape a decoder requires.
class DecodeError : public AppException {
public:
    using AppException::AppException;
    const char *typeName() const noexcept override { return "DecodeError"; }
};

/// An argument outside what an operation accepts (an unknown wire name, an
/// unsafe file name …).
class InvalidArgumentError : public AppException {
public:
    using AppException::AppException;
    const char *typeName() const noexcept override { return "InvalidArgumentError"; }
};

/// A feature or value the client does not implement.
class UnimplementedError : public AppException {
public:
    using AppException::AppException;
    const char *typeName() const noexcept override { return "UnimplementedError"; }
};

/// A bounded retry ran out of tries.
class RetryError : public AppException {
public:
    RetryError() : AppException("retry error") {}
    const char *typeName() const noexcept override { return "RetryError"; }
};

} // namespace mv
