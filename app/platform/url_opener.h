#pragma once
// Opening links in the user's browser. Links that come from the backend or
// from outside (ads, update downloads, configuration links) go through
// `openWebLink`, which hands over only http and https addresses: another
// scheme could start a local program or read a local file.
#include "common/service_slot.h"

#include <QUrl>

namespace mv {

/// Where links are handed to the system; tests install a recording one.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    /// Hands `url` to the system's browser; answers whether it was taken.
    virtual bool open(const QUrl &url) = 0;
};

/// The desktop's default handler.
class DesktopUrlOpener final : public UrlOpener {
public:
    bool open(const QUrl &url) override;
};

/// A valid absolute http or https address with a host.
bool isWebLink(const QUrl &url);

/// Opens `url` through the installed opener when it is a web link; answers
/// false (opening nothing) for anything else.
bool openWebLink(const QUrl &url);

/// The application context's opener.
UrlOpener &urlOpener();
MV_SERVICE_SLOT(UrlOpener);

} // namespace mv
