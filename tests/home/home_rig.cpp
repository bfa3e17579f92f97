#include "home_rig.h"

#include "common/app_path.h"
#include "l10n/app_text.h"
#include "providers/config_cells.h"
#include "providers/runtime_cells.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpSocket>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace mv::test {

using namespace std::chrono_literals;

HomeRig::HomeRig(const QString &globalSelection) {
    rig.useProfile();
    liveNode.listen(QHostAddress::LocalHost, 0);
    const int deadPort = ControllerRig::freePort();
    Config &config = stateRecords().config;
    QFile file(appPath().getProfilePath(*config.currentProfileId));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) qFatal("cannot write the profile");
    file.write(QStringLiteral(R"(proxies:
  - name: "dead"
    type: "socks5"
    server: "127.0.0.1"
    port: %1
  - name: "live"
    type: "socks5"
    server: "127.0.0.1"
    port: %2
proxy-groups:
  - name: "Proxy"
    type: "select"
    proxies: ["dead", "live"]
rules:
  - "MATCH,DIRECT"
)")
                   .arg(deadPort)
                   .arg(liveNode.serverPort())
                   .toUtf8());
    file.close();
    if (!globalSelection.isEmpty())
        config.profiles.front().selectedMap[QStringLiteral("GLOBAL")] = globalSelection;
}

HomeRig::~HomeRig() {
    vm.reset();
    time.reset();
}

bool HomeRig::startCore() {
    if (!rig.startCore()) return false;
    showTab();
    return true;
}

void HomeRig::showTab() {
    time = std::make_unique<ManualClockScope>();
    HomeSeams seams;
    seams.notify = [this](const QString &text, const QVariantMap &params) {
        AppTextOptions options;
        options.locale = QStringLiteral("zh_CN");
        options.params = params;
        notices << appText(text, options);
    };
    seams.account = [this] { return rig.user.value_or(GlobalUserState{}); };
    seams.ensureSubscribeUrl = [](bool) -> QCoro::Task<bool> { co_return true; };
    seams.ads = []() -> AdService * { return nullptr; };
    CellContainer::instance()->notifier(initProvider)->setValue(true);
    vm = std::make_unique<HomeViewModel>(*rig.controller, seams);
}

bool HomeRig::pumpUntil(const std::function<bool()> &done) {
    QElapsedTimer real;
    real.start();
    while (!done()) {
        if (real.elapsed() > 20'000) return false;
        const qint64 before = real.elapsed();
        QTest::qWait(5);
        time->clock.advance(std::chrono::milliseconds(std::max<qint64>(0, real.elapsed() - before)));
    }
    return true;
}

namespace {

/// An HTTP origin on loopback, on a thread of its own: every connection gets
/// one response of `size` bytes.
class Origin {
public:
    explicit Origin(int size) : m_size(size) {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
        ::listen(m_fd, 4);
        socklen_t len = sizeof addr;
        ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&addr), &len);
        port = ntohs(addr.sin_port);
        m_thread = std::thread([this] {
            while (!m_stop) {
                const int client = ::accept(m_fd, nullptr, nullptr);
                if (client < 0) return;
                char buffer[4096];
                ::recv(client, buffer, sizeof buffer, 0);
                const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(m_size) +
                                        "\r\nConnection: close\r\n\r\n";
                const QByteArray body(m_size, 'x');
                ::send(client, head.constData(), size_t(head.size()), MSG_NOSIGNAL);
                ::send(client, body.constData(), size_t(body.size()), MSG_NOSIGNAL);
                ::close(client);
            }
        });
    }
    ~Origin() {
        m_stop = true;
        ::shutdown(m_fd, SHUT_RDWR);
        ::close(m_fd);
        m_thread.join();
    }
    int port = 0;

private:
    int m_size;
    int m_fd = -1;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace

qint64 fetchThroughMixedPort(int proxyPort, int size) {
    Origin origin(size);
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(proxyPort));
    if (!socket.waitForConnected(3000)) return -1;
    const QByteArray url = "http://127.0.0.1:" + QByteArray::number(origin.port) + "/blob";
    socket.write("GET " + url + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    QByteArray reply;
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(5000))
        reply += socket.readAll();
    reply += socket.readAll();
    const int headEnd = reply.indexOf("\r\n\r\n");
    return headEnd < 0 ? -1 : reply.size() - headEnd - 4;
}

} // namespace mv::test
