#pragma once
// What the account cells work with: the account session (GlobalUser) and the
// account data cells (plans, invitations, rewards, traffic exchanges). The
// context builds one, hands it to those cells when its container makes them
// (`CellContainer::provide`) and empties it once the container is gone, so
// work that outlives the cells finds no service rather than a destroyed one.
#include "common/app_exception.h"

namespace mv {

class AccountProfileSink;
class ApiClient;
class DeviceUtils;
class GlobalState;
class Preferences;
class PreferencesStore;
class UserBehaviorReporter;
class UserService;

struct AccountServices {
    UserService *users = nullptr;
    ApiClient *api = nullptr;
    DeviceUtils *device = nullptr;
    /// Where the account records are cached; none: nothing is cached.
    Preferences *preferences = nullptr;
    /// Told of sign-in sessions and sign-outs; none: nobody is told.
    UserBehaviorReporter *behavior = nullptr;
    /// Hears of an expired session; none: the expiry is not shown.
    GlobalState *state = nullptr;
    /// The application controller's profile operations. The controller is
    /// built after the cells, on them, so it cannot be handed over when the
    /// session is made: it points this at itself once it is attached to the
    /// context and back when it leaves. None: no profile work is done.
    AccountProfileSink *profileSink = nullptr;

    UserService &userService() const { return need(users, "UserService"); }
    ApiClient &apiClient() const { return need(api, "ApiClient"); }
    DeviceUtils &deviceUtils() const { return need(device, "DeviceUtils"); }
    /// The preferences' store, or null without preferences.
    PreferencesStore *store() const;

private:
    template<class T> static T &need(T *service, const char *name) {
        if (!service)
            throw StateError(QStringLiteral("no %1 is installed: build the application context first")
                                 .arg(QString::fromLatin1(name)));
        return *service;
    }
};

} // namespace mv
