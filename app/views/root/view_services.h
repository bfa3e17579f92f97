#pragma once
// The services the screens' view-models and their seams work with. The
// application root builds one from the application context
// (`AppContext::viewServices()`) and hands it to each view-model it builds,
// which keeps what it needs; a view-model reaches no service through a
// global accessor. Tests and the preview programs build it from their own
// context and may put a double in any member.
namespace mv {

class AccountStatusSource;
class AdService;
class AnnouncementService;
class CellContainer;
class CoreController;
class GlobalState;
class L10n;
class LanguageNotifier;
class PaymentManager;
class Preferences;
class StateRecords;
class UpdateService;
class UserService;

struct ViewServices {
    CellContainer &cells;
    /// Notices and confirmation dialogs.
    GlobalState &state;
    /// The configuration as stored.
    StateRecords &records;
    Preferences &preferences;
    /// The account API.
    UserService &account;
    /// Delay tests and the core's memory.
    CoreController &core;
    /// The payment poller.
    PaymentManager &payments;
    UpdateService &updates;
    AnnouncementService &announcements;
    /// Tells of a language switch.
    LanguageNotifier &language;
    /// The texts in force (QML's `L10n`).
    L10n &texts;
    /// The banner's and the popup's ads; none: no ads.
    AdService *ads = nullptr;
    /// The login gate's source (stored session and account session); none:
    /// signed out.
    AccountStatusSource *accountStatus = nullptr;
};

} // namespace mv
