/*
 * Each call builds an ApiRequest, awaits the shared ApiClient, lets handleResponse turn the reply
 * into a JSON envelope and decodes the result from it; nothing is caught on the way.
 */
#include "services/feedback_service.h"

#include "services/api_client.h"

namespace mv {

MV_DEFINE_SERVICE_SLOT(FeedbackService)

FeedbackService &feedbackService() {
    return serviceSlot<FeedbackService>().require("FeedbackService");
}

FeedbackService::FeedbackService(ApiClient &client) : m_client(client) {}

QCoro::Task<std::vector<FeedbackType>> FeedbackService::getFeedbackTypes() {
    ApiRequest request;
    request.path = kTypesPath;
    const ApiResponse reply = co_await m_client.send(std::move(request));
    const Json envelope = ApiClient::handleResponse(reply);
    const auto types = envelope.find("types");
    // The key must exist before the iterator is dereferenced below; an empty list is present and
    // passes this check.
    if (types == envelope.end()) throw DecodeError("types: required key is missing or null");
    co_return fromJson<std::vector<FeedbackType>>(*types);
}

QCoro::Task<SubmitFeedbackResponse> FeedbackService::submitFeedback(SubmitFeedbackRequest request) {
    ApiRequest call;
    call.method = "POST";
    call.path = kSubmitPath;
    call.body = request.toJson();
    const ApiResponse reply = co_await m_client.send(std::move(call));
    const Json envelope = ApiClient::handleResponse(reply);
    co_return fromJson<SubmitFeedbackResponse>(envelope);
}

} // namespace mv
