#pragma once
// What the screen-preview programs (widget gallery, home tab, node page)
// share: a private application context and the "render to a PNG, then quit"
// step. Included only by those programs.
#include "app_context.h"
#include "l10n/l10n.h"
#include "platform/credential_store.h"

#include <QGuiApplication>
#include <QImage>
#include <QQmlEngine>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace mv::preview {

/// An application context whose files live under `home` and whose secrets
/// stay in memory, so a look at the screens never touches the user's files;
/// texts in `language`.
inline std::unique_ptr<AppContext> privateContext(const QTemporaryDir &home, const QString &language) {
    AppContext::Seams seams;
    seams.homeFolder = home.filePath(QStringLiteral("home"));
    seams.coreSocketPath = home.filePath(QStringLiteral("core.sock"));
    seams.credentialStore = std::make_unique<MemoryCredentialStore>();
    auto context = std::make_unique<AppContext>(std::move(seams));
    L10n::instance().applySetting(language);
    return context;
}

/// A view that finds the app's QML module, sizes its root to the window and
/// carries `title`.
inline void prepareView(QQuickView &view, const QString &title) {
    view.engine()->addImportPath(QStringLiteral("qrc:/"));
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.setTitle(title);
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
