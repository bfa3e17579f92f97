#pragma once
// The real client in this test's process: the program's own composition
// (application context, main window, root view, guarded start-up) over a
// fresh home folder, wired to a running fake backend (its test CA trusted
// for the run only) and the stand-in core next to the build's programs.
// Drives the window as a person does: items found by objectName, clicks,
// keys and typed text; saves a screenshot per step.
#include "app_context.h"
#include "shell/app_delegate.h"
#include "shell/app_program.h"
#include "support/fake_backend_process.h"

#include <QQuickItem>
#include <QSslConfiguration>
#include <QTemporaryDir>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace mv::test {

class E2eClient {
public:
    /// Builds the context and starts the program; `ready()` tells whether the
    /// window came up with the tab navigation.
    /// `desktopDelay`: each write of the desktop's proxy settings waits this long first;
    /// `beforeStart` runs once the context is built, before the program starts.
    explicit E2eClient(FakeBackendProcess &fake, std::chrono::milliseconds desktopDelay = {},
                       const std::function<void()> &beforeStart = {});
    ~E2eClient();
    E2eClient(const E2eClient &) = delete;
    E2eClient &operator=(const E2eClient &) = delete;

    /// Waits (generously) until the splash gave way to the tab navigation in a shown window.
    bool waitReady();
    /// Polls `done` while the event loop runs; false when `limitMs` ran out.
    static bool waitFor(const std::function<bool()> &done, int limitMs = 20000);
    /// As waitFor, closing the home tab's start-up dialogs whenever one opens
    /// (they come over every tab, at times of their own).
    bool until(const std::function<bool()> &done, int limitMs = 20000);

    QQuickWindow &window() const;
    AppRoot *root() const { return m_program ? m_program->root() : nullptr; }
    AppContext &context() const { return *m_context; }
    AppDelegate &delegate() const { return *m_delegate; }
    /// The home tab's view-model and its connection flow.
    QObject *homeViewModel() const;
    /// The account tab's view-model (held by the root, not by the QML tree).
    QObject *accountTab() const;
    QObject *connection() const;
    /// The object named `name` (an item, or a QObject such as a popup).
    QObject *object(const QString &name) const;
    /// The first visible item named `name`, or null.
    QQuickItem *visibleItem(const QString &name) const;
    bool shows(const QString &name) const { return visibleItem(name) != nullptr; }
    /// The text of the notice bar ("" when none is on screen).
    QString noticeText() const;
    /// Every notice the window has shown so far, oldest first.
    const QStringList &noticesShown() const { return m_noticesShown; }

    /// Clicks the middle of the visible item `name`; false when there is none.
    bool click(const QString &name);
    /// Opens tab `index` (0 home, 1 account), clicking its tab item again
    /// when a start-up dialog that came in between took the click.
    bool openTab(int index);
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = {});
    void type(const QString &latin1);
    /// Confirms or closes whatever home dialog is open (announcement, update, popup ad).
    void dismissHomeDialogs();
    /// Saves the window as `<dir>/<name>.png` (dir: MAROVANE_SCREENSHOT_DIR, else e2e-shots in the build
    /// folder). `clean`: once no notice covers the window (for the pictures of the docs).
    void shoot(const QString &name, bool clean = false);

    /// The preferences store's file as it is on disk.
    QByteArray preferencesText() const;

private:
    QTemporaryDir m_dir;
    QSslConfiguration m_tlsBefore;
    std::unique_ptr<AppContext> m_context;
    std::unique_ptr<AppDelegate> m_delegate;
    std::unique_ptr<AppProgram> m_program;
    QStringList m_noticesShown;
};

/// The credential store a client of this test uses: the desktop keyring under
/// MAROVANE_TEST_KEYRING (a service name of this test program's own), else memory.
std::unique_ptr<CredentialStore> e2eCredentialStore();
QString e2eKeyringService();

} // namespace mv::test
