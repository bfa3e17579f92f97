#pragma once
// Small helpers the invitation tests share.
#include "account_fixture.h"

#include "platform/device_utils.h"

#include <QUuid>

namespace mv::test {

/// A logged request's JSON body.
inline Json bodyOf(const Json &entry) {
    const Json &body = entry.at("body");
    return body.is_string() ? Json::parse(body.get<std::string>()) : body;
}

/// The bench settled as a new guest account (a new user of the fake) whose
/// background subscription sync has ended.
inline bool freshAccount(AccountBench &bench) {
    // A device code of its own: the fake makes one user per device code.
    const QString guid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    deviceUtils().setSystemGuidSource([guid] { return std::optional<QString>(guid); });
    deviceUtils().resetCache();
    return bench.settleAsGuest() &&
           AccountBench::waitFor([&] { return bench.user()->backgroundSubscriptionSettled(); });
}

inline bool signOut(AccountBench &bench) {
    auto leaving = launch(finishedTask(bench.user()->logout()));
    return AccountBench::waitFor([&] { return leaving.done() && !bench.state().isLoggedIn; });
}

} // namespace mv::test
