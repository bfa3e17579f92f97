#pragma once
// The kinds of feedback offered and the submission of a feedback. Both
// replies carry their fields at the top level beside "code", not in "data".
#include "common/service_slot.h"
#include "models/account/feedback.h"

#include <qcoro/qcorotask.h>

#include <vector>

namespace mv {

class ApiClient;

/// Backend errors, transport failures and decoding errors reach the caller.
class FeedbackService {
public:
    static inline const QString kTypesPath = QStringLiteral("/api/v1/feedback/types");
    static inline const QString kSubmitPath = QStringLiteral("/api/v1/feedback/submit");

    explicit FeedbackService(ApiClient &client);

    QCoro::Task<std::vector<FeedbackType>> getFeedbackTypes();
    QCoro::Task<SubmitFeedbackResponse> submitFeedback(SubmitFeedbackRequest request);

private:
    ApiClient &m_client;
};
/// The application context's instance.
FeedbackService &feedbackService();
MV_SERVICE_SLOT(FeedbackService);

} // namespace mv
