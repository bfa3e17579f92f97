#pragma once
// The fetching peer of the idle and soak benchmarks: a local origin and a
// fetch of 200 KB through the mixed port every half second, in a process of
// its own (python3).
#include <QProcess>
#include <QString>

namespace mv::bench {

/// Starts the peer on `mixedPort`. With `reportFetches` it prints "fetched"
/// after each fetch that went through; otherwise its output goes nowhere
/// (pipes to the measured process would be watched by its event loop).
inline void startFetchingPeer(QProcess &peer, int mixedPort, bool reportFetches) {
    if (!reportFetches) peer.setStandardOutputFile(QProcess::nullDevice());
    peer.setStandardErrorFile(QProcess::nullDevice());
    peer.setProgram(QStringLiteral("python3"));
    peer.setArguments({QStringLiteral("-c"), QStringLiteral(R"(
import http.server, socketserver, threading, time, urllib.request, sys
class H(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        body = b"x" * 200000
        self.send_response(200); self.send_header("Content-Length", str(len(body))); self.end_headers()
        self.wfile.write(body)
    def log_message(self, *a): pass
srv = socketserver.TCPServer(("127.0.0.1", 0), H)
threading.Thread(target=srv.serve_forever, daemon=True).start()
opener = urllib.request.build_opener(urllib.request.ProxyHandler({"http": "http://127.0.0.1:%s" % sys.argv[1]}))
report = sys.argv[2] == "1"
while True:
    try:
        opener.open("http://127.0.0.1:%d/blob" % srv.server_address[1], timeout=5).read()
        if report: print("fetched", flush=True)
    except Exception: pass
    time.sleep(0.5)
)"),
                       QString::number(mixedPort),
                       reportFetches ? QStringLiteral("1") : QStringLiteral("0")});
    peer.start();
}

} // namespace mv::bench
