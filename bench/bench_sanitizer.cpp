// Log sanitiser throughput on 10 MB of mixed log text, line by line as the
// core's log lines and diagnostic texts reach it, and as one long text.
#include "common/log_sanitizer.h"

#include <benchmark/benchmark.h>

#include <QRandomGenerator>
#include <QStringList>

namespace {

constexpr qsizetype kTotalBytes = 10 * 1024 * 1024;

// Realistic lines: mostly plain core notices, some with secrets of each kind.
const QStringList kTemplates = {
    "[TCP] 127.0.0.1:52144 --> www.example.com:443 match DomainSuffix(example.com) using Proxy[HK 01]",
    "[UDP] 127.0.0.1:5353 --> 8.8.8.8:53 match Match using DIRECT",
    "[DNS] hijack dns request example.org from 198.18.0.1",
    "dial tcp 1.2.3.4:443: connect: connection refused",
    "GET https://api.example.com/api/v1/user/info?lang=zh&id=%1 200 35ms",
    "Authorization: Bearer eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0In0.c2lnbmF0dXJl%1",
    R"({"token":"abc%1","count":3,"items":[{"password":"p"}],"note":"ok"})",
    "import ss://YWVzLTI1Ni1nY206cGFzc3dvcmQ%1@1.2.3.4:8388#HK now",
    "user alice%1@example.com phone 13812345678 device 550e8400-e29b-41d4-a716-446655440000",
    "cache at /Users/alice/Library/Caches/app/%1 and C:\\Users\\bob\\AppData",
    "profile update failed: timeout after 30s (attempt %1)",
    "[TUN] stack gvisor started, mtu 9000, sequence %1",
    "request ===> https://h.example/x?token=%1",
    "hash 9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08 for file %1",
    "[RULE] loaded 12000 rules from provider geosite-cn in 120ms, generation %1",
    "[TCP] 127.0.0.1:52200 --> push.example.net:5223 match GeoIP(CN) using DIRECT",
};

QStringList makeLines() {
    QStringList lines;
    qsizetype bytes = 0;
    QRandomGenerator rng(42);
    for (int i = 0; bytes < kTotalBytes; ++i) {
        // Plain notices dominate a real log.
        const int t = rng.bounded(100) < 60 ? (rng.bounded(2) ? 0 : 1) : rng.bounded(int(kTemplates.size()));
        QString line = kTemplates.at(t);
        if (line.contains(QLatin1String("%1"))) line = line.arg(i);
        bytes += line.toUtf8().size() + 1;
        lines << line;
    }
    return lines;
}

const QStringList &lines() {
    static const QStringList l = makeLines();
    return l;
}

void BM_SanitizeLines(benchmark::State &state) {
    const QStringList &input = lines();
    for (auto _ : state) {
        qsizetype out = 0;
        for (const QString &line : input)
            out += mv::LogSanitizer::sanitizeText(line).size();
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kTotalBytes);
}
BENCHMARK(BM_SanitizeLines)->Unit(benchmark::kMillisecond)->MinTime(3);

void BM_SanitizeCoreLines(benchmark::State &state) {
    const QStringList &input = lines();
    for (auto _ : state) {
        qsizetype out = 0;
        for (const QString &line : input)
            out += mv::LogSanitizer::sanitizeCoreText(line).size();
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kTotalBytes);
}
BENCHMARK(BM_SanitizeCoreLines)->Unit(benchmark::kMillisecond)->MinTime(3);

void BM_SanitizeWholeText(benchmark::State &state) {
    // Without error words or arrows, so the rules run over the whole text.
    QStringList clean;
    for (const QString &l : lines())
        if (!l.contains(QLatin1String("failed")) && !l.contains(QLatin1String("===>"))) clean << l;
    const QString text = clean.join(u'\n');
    const int64_t bytes = text.toUtf8().size();
    for (auto _ : state)
        benchmark::DoNotOptimize(mv::LogSanitizer::sanitizeText(text).size());
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
}
BENCHMARK(BM_SanitizeWholeText)->Unit(benchmark::kMillisecond)->MinTime(3);

} // namespace
