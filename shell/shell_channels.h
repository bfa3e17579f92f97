#pragma once
// The two channels the shell answers itself: the login-item switch and QR
// code decoding for profile import.
#include <QString>

#include <functional>
#include <optional>

namespace mv {

class BinaryMessenger;
class LoginItemService;

inline constexpr auto kLaunchAtStartupChannel = "launch_at_startup";
inline constexpr auto kProfileImportChannel = "com.tarvel.marovane/profile-import";

/// "launchAtStartupIsEnabled" answers the login item's state (a Bool);
/// "launchAtStartupSetEnabled" takes {"setEnabledValue": Bool}, changes the
/// login item and answers null, or an error when the value is missing or not
/// a Bool, or when the system refused the change. Arguments that are not a
/// map with String keys change nothing and answer null. `service` is asked
/// for the login-item service at each call.
void installLoginItemHandler(BinaryMessenger &messenger, std::function<LoginItemService *()> service);

/// The text of the first QR code found in the image file at `path`; nothing
/// when the file cannot be read, is no image or holds no QR code. Safe on any
/// thread.
std::optional<QString> readQrCodeFile(const QString &path);

using QrCodeReader = std::function<std::optional<QString>(const QString &path)>;

/// "readQrCode" with a String path decodes on the thread pool and answers on
/// the main thread (a String or null); any other argument answers null at
/// once.
void installQrCodeHandler(BinaryMessenger &messenger, QrCodeReader reader = readQrCodeFile);

} // namespace mv
