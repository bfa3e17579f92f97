#include "models/account/user_info.h"

namespace mv {

UserInfo UserInfo::withoutSubscribeUrl() const {
    UserInfo copy = *this;
    if (copy.subscribeInfo) copy.subscribeInfo->subscribeUrl.reset();
    return copy;
}

QString FieldCodec<&UserInfo::inviteCode>::decode(const Json &j, const std::string &) {
    if (j.is_string()) return QString::fromStdString(j.get<std::string>());
    // Any other value reads as its JSON text: 12345 gives "12345".
    return QString::fromStdString(j.dump());
}

} // namespace mv
