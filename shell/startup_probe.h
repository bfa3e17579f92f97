#pragma once
// The start-up benchmark's probe, shared by the program and the benchmark's
// yardstick windows: "first-frame" once the window has drawn its first
// frame, "rss-kb N" (the resident memory) a second later with "rss-anon-kb N"
// (the part of it that is the process's own: heap and other anonymous pages,
// not pages of mapped files), then `done`.
#include <QCoreApplication>
#include <QFile>
#include <QQuickWindow>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <memory>

namespace mv {

inline void watchStartupProbe(QQuickWindow &window, std::function<void()> done) {
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(
        &window, &QQuickWindow::frameSwapped, &window, [connection, &window, done = std::move(done)] {
            QObject::disconnect(*connection);
            std::printf("first-frame\n");
            std::fflush(stdout);
            QTimer::singleShot(1000, &window, [done] {
                QFile status(QStringLiteral("/proc/self/status"));
                qint64 rss = 0;
                qint64 anonymous = 0;
                if (status.open(QIODevice::ReadOnly))
                    for (const QByteArray &line : status.readAll().split('\n')) {
                        if (line.startsWith("VmRSS:"))
                            rss = line.mid(6).trimmed().split(' ').value(0).toLongLong();
                        else if (line.startsWith("RssAnon:"))
                            anonymous = line.mid(8).trimmed().split(' ').value(0).toLongLong();
                    }
                std::printf("rss-kb %lld\nrss-anon-kb %lld\n", static_cast<long long>(rss),
                            static_cast<long long>(anonymous));
                std::fflush(stdout);
                done();
            });
        });
}

} // namespace mv
