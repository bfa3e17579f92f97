#pragma once
// The account API's backend over plain HTTPS to the fake backend process,
// for the contract test: the common headers, the stored token, the envelope
// check, and 2xx-only replies. No refresh and no failover.
#include "common/app_exception.h"
#include "services/account_backend.h"
#include "support/fake_backend_process.h"

namespace mv::test {

/// The envelope check's failure in this harness: the business code (or the
/// HTTP status), the server's message, and the login reply's status.
class EnvelopeError : public AppException {
public:
    EnvelopeError(qint64 code, const QString &message, std::optional<int> loginStatus = std::nullopt)
        : AppException(message), m_code(code), m_loginStatus(loginStatus) {}
    MV_EXCEPTION_NAME(EnvelopeError)
    qint64 code() const { return m_code; }
    std::optional<int> loginStatus() const { return m_loginStatus; }

private:
    qint64 m_code;
    std::optional<int> m_loginStatus;
};

class FakeBackendTransport : public AccountBackend {
public:
    explicit FakeBackendTransport(FakeBackendProcess &fake) : m_fake(fake) {}

    QString token;     ///< sent as "Authorization"
    int sentCount = 0; ///< requests that went out
    bool lastDisabledFailover = false;

    QCoro::Task<AccountReply> send(AccountRequest request) override;
    Json handleResponse(const AccountRequest &request, const AccountReply &reply) override;
    QCoro::Task<> clearToken() override;
    [[noreturn]] void rethrowLoginFailure(std::exception_ptr failure, int httpStatus) override;

private:
    FakeBackendProcess &m_fake;
};

} // namespace mv::test
