#pragma once
// The account API's backend on the application's HTTP client: requests go
// through ApiClient (common headers, token refresh, failover, session
// checks), replies are unwrapped by its envelope check, and a refused login
// becomes a LoginApiException carrying the reply's HTTP status.
#include "services/account_backend.h"

namespace mv {

class ApiClient;

class ApiAccountBackend : public AccountBackend {
public:
    /// `client` must outlive the backend.
    explicit ApiAccountBackend(ApiClient &client) : m_client(client) {}

    QCoro::Task<AccountReply> send(AccountRequest request) override;
    Json handleResponse(const AccountRequest &request, const AccountReply &reply) override;
    QCoro::Task<> clearToken() override;
    [[noreturn]] void rethrowLoginFailure(std::exception_ptr envelopeFailure, int httpStatus) override;

private:
    ApiClient &m_client;
};

} // namespace mv
