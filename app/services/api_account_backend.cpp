/*
 * Translates between the account layer's request and reply types and those of the HTTP client,
 * field by field. A reply passed to handleResponse() is turned back into a client response, so
 * that the client's own envelope check decides whether it succeeded.
 */
#include "services/api_account_backend.h"

#include "services/api_client.h"

namespace mv {

namespace {

// Takes method and path from the request, because the reply does not carry them. An empty content
// type adds no header at all.
ApiResponse toResponse(const AccountRequest &request, const AccountReply &reply) {
    ApiResponse response;
    response.method = request.method;
    response.path = request.path;
    response.status = reply.status;
    response.body = reply.body;
    if (!reply.contentType.isEmpty())
        response.headers.append({QByteArray("Content-Type"), reply.contentType});
    response.authorizationHash = reply.authorizationHash;
    response.generation = reply.generation;
    return response;
}

} // namespace

QCoro::Task<AccountReply> ApiAccountBackend::send(AccountRequest request) {
    ApiRequest out;
    out.method = request.method;
    out.path = request.path;
    out.query = request.query;
    out.body = request.body;
    out.options.disableFailover = request.disableNetworkFailoverRetry;
    out.options.cancel = request.cancel;
    const ApiResponse response = co_await m_client.send(std::move(out));
    AccountReply reply;
    reply.status = response.status;
    reply.contentType = response.header("Content-Type");
    reply.body = response.body;
    reply.authorizationHash = response.authorizationHash;
    reply.generation = response.generation;
    co_return reply;
}

Json ApiAccountBackend::handleResponse(const AccountRequest &request, const AccountReply &reply) {
    return ApiClient::handleResponse(toResponse(request, reply));
}

QCoro::Task<> ApiAccountBackend::clearToken() {
    return m_client.clearToken();
}

// A failure that is already a LoginApiException passes unchanged, so it is not wrapped twice.
// Another ApiException is wrapped together with the HTTP status, and a type that neither handler
// matches leaves as it came.
void ApiAccountBackend::rethrowLoginFailure(std::exception_ptr envelopeFailure, int httpStatus) {
    try {
        std::rethrow_exception(envelopeFailure);
    } catch (const LoginApiException &) {
        throw;
    } catch (const ApiException &refusal) {
        throw LoginApiException(refusal, httpStatus);
    }
}

} // namespace mv
