#pragma once
// Starts an IP check and keeps its result for the test to look at.
#include "net/request.h"

#include <memory>
#include <optional>

namespace mv::test {

using CheckOutcome = std::shared_ptr<std::optional<Result<IpInfo>>>;

inline QCoro::Task<> keepResult(QCoro::Task<Result<IpInfo>> task, CheckOutcome out) {
    *out = co_await task;
}

inline CheckOutcome startCheck(Request &request, std::optional<CancelToken> token = std::nullopt) {
    auto out = std::make_shared<std::optional<Result<IpInfo>>>();
    keepResult(request.checkIp(std::move(token)), out);
    return out;
}

} // namespace mv::test
