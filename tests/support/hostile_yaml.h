#pragma once
// Profile files built to hurt a YAML reader: alias bombs (a few kilobytes
// that stand for gigabytes), files that never end or block, an oversized
// file and deep nesting. The client's reader and the stand-in core are both
// fed these same files and must refuse each with a clear message.
#include <QByteArray>
#include <QFile>
#include <QString>

#include <string>
#include <vector>

#include <sys/stat.h>

namespace mv::test {

struct HostileYaml {
    enum class Kind { Text, Device, Pipe, Oversized };
    const char *name;
    Kind kind;
    std::string text;     ///< the document, for Kind::Text
    const char *expected; ///< part of the error message both readers give
};

/// "top: [*x, *x, …]" lines: `levels` levels of `fanOut` aliases of the level below.
inline std::string aliasLevels(const std::string &first, int levels, int fanOut) {
    std::string out = "l0: &l0 " + first + "\n";
    for (int level = 1; level <= levels; ++level) {
        const std::string below = "*l" + std::to_string(level - 1);
        out += "l" + std::to_string(level) + ": &l" + std::to_string(level) + " [";
        for (int i = 0; i < fanOut; ++i)
            out += (i ? ", " : "") + below;
        out += "]\n";
    }
    return out;
}

inline std::vector<HostileYaml> hostileYamlCases() {
    using K = HostileYaml::Kind;
    std::string tenTexts = "[";
    for (int i = 0; i < 10; ++i)
        tenTexts += i ? ", lol" : "lol";
    tenTexts += "]";
    const std::string megabyte = "\"" + std::string(1024 * 1024, 'x') + "\"";
    return {
        // 10^9 texts from nine levels of ten aliases.
        {"alias bomb", K::Text, aliasLevels(tenTexts, 8, 10), "alias expansion"},
        // Few nodes, but one mebibyte of text repeated 4096 times.
        {"alias bomb of long texts", K::Text, aliasLevels(megabyte, 2, 64), "alias expansion"},
        {"nested 300 deep", K::Text, "a: " + std::string(300, '[') + std::string(300, ']') + "\n",
         "nested too deeply"},
        {"device file", K::Device, {}, "not a regular file"},
        {"named pipe", K::Pipe, {}, "not a regular file"},
        {"file over 64 MiB", K::Oversized, {}, "larger than"},
    };
}

/// The case as a file path inside `dir` (the device case names /dev/zero).
/// Empty when the file could not be made.
inline QString hostileYamlFile(const HostileYaml &c, const QString &dir) {
    const QString path = dir + QStringLiteral("/hostile.yaml");
    QFile::remove(path);
    switch (c.kind) {
    case HostileYaml::Kind::Device:
        return QStringLiteral("/dev/zero");
    case HostileYaml::Kind::Pipe:
        return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0 ? path : QString();
    case HostileYaml::Kind::Oversized: {
        QFile f(path);
        // Sparse: 64 MiB and one byte on disk cost nothing.
        if (!f.open(QIODevice::WriteOnly) || !f.resize(64LL * 1024 * 1024 + 1)) return {};
        return path;
    }
    case HostileYaml::Kind::Text: {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly)) return {};
        f.write(c.text.data(), qint64(c.text.size()));
        return path;
    }
    }
    return {};
}

} // namespace mv::test
