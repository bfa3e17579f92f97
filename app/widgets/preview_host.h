#pragma once
// What the screen-preview programs (widget gallery, home tab, node page)
// share: a private application context and the "render to a PNG, then quit"
// step. Included only by those programs.
#include "app_context.h"
#include "l10n/l10n.h"
#include "platform/credential_store.h"

#include <QCommandLineParser>
#include <QCursor>
#include <QGuiApplication>
#include <QImage>
#include <QQmlEngine>
#include <QQuickView>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <optional>

namespace mv::preview {

/// An application context whose files live in a temporary folder of its own
/// and whose secrets stay in memory, so a look at the screens never touches
/// the user's files; texts in `language`.
struct PrivateContext {
    QTemporaryDir home;
    std::unique_ptr<AppContext> context;
};

/// The private context, or nothing (with a line on stderr) when no
/// temporary folder can be made. `backendBaseUrl`: where the backend calls
/// go (an unreachable address keeps a preview off the network).
inline std::unique_ptr<PrivateContext> privateContext(const QString &language,
                                                      std::optional<QString> backendBaseUrl = std::nullopt) {
    auto run = std::make_unique<PrivateContext>();
    if (!run->home.isValid()) {
        std::fprintf(stderr, "cannot create a temporary folder\n");
        return nullptr;
    }
    AppContext::Seams seams;
    seams.homeFolder = run->home.filePath(QStringLiteral("home"));
    seams.coreSocketPath = run->home.filePath(QStringLiteral("core.sock"));
    seams.credentialStore = std::make_unique<MemoryCredentialStore>();
    seams.backendBaseUrl = std::move(backendBaseUrl);
    run->context = std::make_unique<AppContext>(std::move(seams));
    l10n().applySetting(language);
    return run;
}

/// The options the preview programs share: --dark, --lang, --screenshot, and
/// the window's --width and --height (their defaults are each program's).
struct ViewOptions {
    ViewOptions(int defaultWidth, int defaultHeight)
        : width(QStringLiteral("width"), QStringLiteral("Window width."), QStringLiteral("px"),
                QString::number(defaultWidth)),
          height(QStringLiteral("height"), QStringLiteral("Window height."), QStringLiteral("px"),
                 QString::number(defaultHeight)) {}

    void addTo(QCommandLineParser &parser) const {
        parser.addOptions({dark, lang, screenshot, width, height});
    }
    QSize size(const QCommandLineParser &parser) const {
        return {parser.value(width).toInt(), parser.value(height).toInt()};
    }

    const QCommandLineOption dark{QStringLiteral("dark"), QStringLiteral("Dark colour scheme.")};
    const QCommandLineOption lang{QStringLiteral("lang"), QStringLiteral("Language (zh_CN, en, ja, ru)."),
                                  QStringLiteral("code"), QStringLiteral("zh_CN")};
    const QCommandLineOption screenshot{QStringLiteral("screenshot"),
                                        QStringLiteral("Render to a PNG and quit."), QStringLiteral("file")};
    const QCommandLineOption width;
    const QCommandLineOption height;
};

/// A view that finds the app's QML module, sizes its root to the window and
/// carries `title`.
inline void prepareView(QQuickView &view, const QString &title) {
    view.engine()->addImportPath(QStringLiteral("qrc:/"));
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.setTitle(title);
    // The pointer of a fresh X server sits mid-screen, over some row of a
    // picture; it goes to the far corner, past any window drawn here.
    if (QScreen *screen = QGuiApplication::primaryScreen())
        QCursor::setPos(screen, screen->geometry().bottomRight());
}

/// Loads `source` into `view` with `properties`; prints the errors and
/// gives false when it does not load.
inline bool loadInto(QQuickView &view, const QUrl &source, const QVariantMap &properties) {
    view.setInitialProperties(properties);
    view.setSource(source);
    if (view.status() == QQuickView::Ready) return true;
    for (const auto &e : view.errors())
        std::fprintf(stderr, "%s\n", qPrintable(e.toString()));
    return false;
}

/// After `delayMs` (the entrance animations over), saves the window to
/// `file` and ends the program: 0 when it was written, else 1.
inline void screenshotThenQuit(QQuickWindow &view, const QString &file, int delayMs) {
    QTimer::singleShot(delayMs, &view, [&view, file] {
        const QImage image = view.grabWindow();
        const bool saved = !image.isNull() && image.save(file);
        if (!saved) std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
        QCoreApplication::exit(saved ? 0 : 1);
    });
}

} // namespace mv::preview
