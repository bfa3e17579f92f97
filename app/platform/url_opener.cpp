/*
 * Checks that a link is a web address before passing it to the installed opener, so a refused link
 * never reaches it.
 */
#include "platform/url_opener.h"

#include <QDesktopServices>

namespace mv {

MV_DEFINE_SERVICE_SLOT(UrlOpener)

UrlOpener &urlOpener() {
    return serviceSlot<UrlOpener>().require("UrlOpener");
}

bool DesktopUrlOpener::open(const QUrl &url) {
    return QDesktopServices::openUrl(url);
}

bool isWebLink(const QUrl &url) {
    if (!url.isValid() || url.isRelative() || url.host().isEmpty()) return false;
    const QString scheme = url.scheme().toLower();
    // The whole scheme is compared, so "HTTPS" passes once lower-cased and "ftp" does not.
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

bool openWebLink(const QUrl &url) {
    if (!isWebLink(url)) return false;
    return urlOpener().open(url);
}

} // namespace mv
