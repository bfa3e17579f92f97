/*
 * Vets raw profile bytes step by step: size first, then text encoding, then a parse under node and
 * byte limits, then the two provider tables. A failed check throws FormatError with a shared
 * prefix, and returning normally means the bytes passed. The separate file-size check reads just
 * the file's metadata, so it can run before the contents are loaded.
 */
#include "profile/profile_guard.h"

#include "common/app_exception.h"
#include "common/yaml.h"

#include <QFileInfo>
#include <QStringDecoder>

namespace mv {

namespace {

const QString kPrefix = QStringLiteral("订阅配置错误：");

[[noreturn]] void refuse(const QString &why) {
    throw FormatError(kPrefix + why);
}

// A name is refused for ".." anywhere in it, so "a..b" fails here although it passes as a path
// segment below.
bool isUnsafeName(const QString &name) {
    return name.isEmpty() || name.contains(u'/') || name.contains(u'\\') ||
           name.contains(QStringLiteral("..")) || name.contains(QChar(0));
}

bool isUnsafePath(const QString &path) {
    if (path.startsWith(u'/') || path.startsWith(u'\\') || path.startsWith(u'~') || path.contains(QChar(0)) ||
        (path.size() > 1 && path[1] == u':'))
        return true;
    QString normalised = path;
    normalised.replace(u'\\', u'/');
    // Backslashes were turned into slashes first, so both separators split. A whole segment must
    // equal "..": "a/../b" is refused, "a..b/c" is not.
    const QStringList segments = normalised.split(u'/');
    return segments.contains(QStringLiteral(".."));
}

void checkProviders(const Json &config, const char *section) {
    const auto it = config.find(section);
    if (it == config.end() || !it->is_object()) return;
    for (const auto &[key, provider] : it->items()) {
        const QString name = QString::fromStdString(key);
        if (isUnsafeName(name)) refuse(QStringLiteral("提供者名称不安全（%1）").arg(name.left(80)));
        if (!provider.is_object()) continue;
        const auto path = provider.find("path");
        if (path != provider.end() && path->is_string() &&
            isUnsafePath(QString::fromStdString(path->get<std::string>())))
            refuse(QStringLiteral("提供者路径不安全（%1）").arg(name.left(80)));
    }
}

} // namespace

void checkProfileBytes(const QByteArray &bytes) {
    if (bytes.size() > kMaxProfileBytes)
        refuse(QStringLiteral("配置文件过大（超过 %1 MB）").arg(kMaxProfileBytes / (1024 * 1024)));
    // Stateless makes a sequence cut off at the end an error instead of holding it back for more
    // input. The decode has to run before hasError() is asked, and NUL needs its own test because
    // it is valid UTF-8.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(bytes);
    Q_UNUSED(text);
    if (decoder.hasError() || bytes.contains('\0')) refuse(QStringLiteral("配置不是有效的 UTF-8 文本"));
    Json config;
    YamlLimits limits;
    limits.maxNodes = kMaxProfileNodes;
    limits.maxFileBytes = kMaxProfileBytes;
    try {
        config = Yaml::decode(std::string_view(bytes.constData(), std::size_t(bytes.size())), limits);
    } catch (const std::exception &e) {
        refuse(QStringLiteral("配置不是有效的 YAML（%1）").arg(QString::fromUtf8(e.what()).left(200)));
    }
    if (!config.is_object()) refuse(QStringLiteral("配置不是 YAML 映射"));
    checkProviders(config, "proxy-providers");
    checkProviders(config, "rule-providers");
}

void checkProfileFileSize(const QString &path) {
    const QFileInfo info(path);
    if (info.exists() && info.size() > kMaxProfileBytes)
        refuse(QStringLiteral("配置文件过大（超过 %1 MB）").arg(kMaxProfileBytes / (1024 * 1024)));
}

} // namespace mv
