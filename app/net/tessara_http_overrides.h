#pragma once
// How the application's own HTTP requests travel: through the local proxy
// core's mixed port while a connection runs, direct otherwise. The rule reads
// the connection state at every request, so connecting and disconnecting need
// no reinstall.
//
// Clients made by `createClient` carry the rule themselves. `install` also
// makes it the process-wide default of every other Qt client; note that Qt
// sends requests to loopback hosts of such clients direct whatever the rule
// says, which is why the app's clients come from `createClient`. The backend
// client builds its own manager and always goes direct.
#include <QNetworkProxy>
#include <QString>
#include <QUrl>

#include <functional>

class QNetworkAccessManager;
class QObject;

namespace mv {

/// What the rule needs to know of the running connection.
struct HttpProxyState {
    bool connected = false;
    /// The core's mixed port (HTTP and SOCKS5 on 127.0.0.1).
    int mixedPort = 35940;
    bool operator==(const HttpProxyState &) const = default;
};

class TessaraHttpOverrides {
public:
    /// Where the connection state comes from. The source is asked at every
    /// request, possibly on the thread of the client that asks, so it must be
    /// safe to call from any thread. Without a source nothing is proxied.
    /// Answers the source it replaces.
    static std::function<HttpProxyState()> setStateSource(std::function<HttpProxyState()> source);
    /// The state as the source gives it now.
    static HttpProxyState state();

    /// Makes the rule the process-wide default proxy choice; once per process
    /// is enough, again is harmless.
    static void install();

    /// "DIRECT", or "PROXY localhost:<port>" while connected. A request to
    /// exactly "127.0.0.1" always goes direct (so does one while the port is
    /// not a usable port number).
    static QString handleFindProxy(const QUrl &url);
    /// The same choice as a Qt proxy (the core listens on 127.0.0.1).
    static QNetworkProxy proxyFor(const QUrl &url);

    /// A client that follows the rule; certificates are verified against the
    /// system's trust store as usual.
    static QNetworkAccessManager *createClient(QObject *parent = nullptr);
};

} // namespace mv
