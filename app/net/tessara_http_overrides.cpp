/*
 * Chooses, request by request, between a direct connection and the local HTTP proxy. A
 * mutex-guarded global holds the callback that supplies the connection state, and both the text
 * form and the Qt form of the answer read it through state(). Qt reaches the rule through a proxy
 * factory, attached to one client by createClient or to the whole process by install.
 */
#include "net/tessara_http_overrides.h"

#include <QMutex>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkProxyQuery>

namespace mv {

namespace {

QMutex g_sourceMutex;
std::function<HttpProxyState()> g_source;

bool usablePort(int port) {
    return port > 0 && port <= 65535;
}

class RuleProxyFactory final : public QNetworkProxyFactory {
public:
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery &query) override {
        QUrl url = query.url();
        if (url.host().isEmpty()) url.setHost(query.peerHostName());
        return {TessaraHttpOverrides::proxyFor(url)};
    }
};

} // namespace

std::function<HttpProxyState()> TessaraHttpOverrides::setStateSource(std::function<HttpProxyState()> source) {
    QMutexLocker lock(&g_sourceMutex);
    return std::exchange(g_source, std::move(source));
}

HttpProxyState TessaraHttpOverrides::state() {
    std::function<HttpProxyState()> source;
    {
        QMutexLocker lock(&g_sourceMutex);
        // The callback is copied here and run after the lock is released, so a slow source does
        // not hold up setStateSource, and a source that itself calls setStateSource cannot
        // deadlock on this non-recursive mutex.
        source = g_source;
    }
    return source ? source() : HttpProxyState{};
}

void TessaraHttpOverrides::install() {
    QNetworkProxyFactory::setApplicationProxyFactory(new RuleProxyFactory);
}

QString TessaraHttpOverrides::handleFindProxy(const QUrl &url) {
    if (url.host() == QLatin1String("127.0.0.1")) return QStringLiteral("DIRECT");
    const HttpProxyState s = state();
    if (!s.connected || !usablePort(s.mixedPort)) return QStringLiteral("DIRECT");
    return QStringLiteral("PROXY localhost:") + QString::number(s.mixedPort);
}

QNetworkProxy TessaraHttpOverrides::proxyFor(const QUrl &url) {
    if (url.host() == QLatin1String("127.0.0.1")) return QNetworkProxy(QNetworkProxy::NoProxy);
    const HttpProxyState s = state();
    if (!s.connected || !usablePort(s.mixedPort)) return QNetworkProxy(QNetworkProxy::NoProxy);
    // The cast cannot truncate, because usablePort has limited the number to 1 through 65535; a
    // port such as 70000 has already gone direct.
    return QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"),
                         static_cast<quint16>(s.mixedPort));
}

QNetworkAccessManager *TessaraHttpOverrides::createClient(QObject *parent) {
    auto *client = new QNetworkAccessManager(parent);
    client->setProxyFactory(new RuleProxyFactory); // the manager owns it
    return client;
}

} // namespace mv
