#include "common/app_exception.h"

namespace mv {

// capture(1) leaves out this constructor's own frame.
AppException::AppException(const QString &message)
    : std::runtime_error(message.toStdString()), m_stack(StackTrace::capture(1)) {}
AppException::AppException(const std::string &message)
    : std::runtime_error(message), m_stack(StackTrace::capture(1)) {}
AppException::AppException(const char *message)
    : std::runtime_error(message), m_stack(StackTrace::capture(1)) {}

} // namespace mv
