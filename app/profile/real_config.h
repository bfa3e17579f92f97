#pragma once
// The "real" core configuration: a profile's own configuration (as the core
// parsed it) with the user's patch laid over it, the user's rules in front of
// the profile's rules and the HTTP providers' cached files moved into the
// application's own folders. Pure work on copies, meant for a worker thread.
#include "common/json.h"
#include "models/clash_config.h"
#include "models/rule.h"

#include <QString>
#include <QStringList>

namespace mv {

/// The User-Agent the core uses unless the patch names its own.
inline const QString kDefaultCoreUserAgent = QStringLiteral("clash-verge Platform/macos");

struct RealConfigInputs {
    QString profileId;
    /// The patch with its TUN settings already in their real form.
    ClashConfig patch;
    /// The user's rules to put in front (empty for a script overwrite).
    std::vector<Rule> addedRules;
    bool overrideDns = false;
    bool appendSystemDns = false;
    QString defaultUa = kDefaultCoreUserAgent;
    QString profilesPath;
};

struct RealConfig {
    Json config;
    /// Added rules left out because their line cannot be read.
    std::vector<Rule> unreadableRules;
};

/// Lays the patch over `profile` (a map). Throws DecodeError when a section
/// the build touches has an unexpected kind (a "proxy-providers" that is not
/// a map, …).
RealConfig buildRealConfig(Json profile, const RealConfigInputs &in);

/// A hosts or nameserver-policy value: split at runs of commas, blanks and
/// semicolons; two or more parts give a list, anything else the text as it is.
Json splitAddressList(const QString &value);

/// Lower-case hexadecimal MD5 of the URL's UTF-8 text.
QString providerFileName(const QString &url);

/// Whether the rule parser can take the line apart: at least two parts
/// besides the flags (a type it does not know reads as DOMAIN).
bool isReadableRuleLine(const QString &line);

} // namespace mv
