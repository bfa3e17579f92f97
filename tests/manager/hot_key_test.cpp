/*
 * Checks that global hotkeys and the in-window close shortcut end as calls on the desktop actions.
 * Bindings go in through the settings cell or straight to updateHotKeys(), the manager turns them
 * into registrations, and a press comes back through the registered callback as a recorded action.
 * With the recording service a press is the test calling that callback itself, while the XTEST
 * case sends key events through a real X server. The close shortcut needs no service: it is tried
 * on a shown window with a focused text field.
 */
#include "manager_fakes.h"
#include "manager_tests.h"
#include "support/await.h"
#include "utils/debouncer.h"

#include "manager/hot_key_manager.h"
#include "manager/window.h"
#include "providers/config_cells.h"
#include "support/drain.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#ifdef MAROVANE_HAVE_XTEST
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>
#endif

using namespace mv;
using namespace mv::test;

namespace {
// A null key or an empty modifier set is allowed here, so tests can build the incomplete bindings
// the manager has to skip.
HotKeyAction binding(HotAction action, std::optional<qint64> key, std::set<KeyboardModifier> mods) {
    HotKeyAction b;
    b.action = action;
    b.key = key;
    b.modifiers = std::move(mods);
    return b;
}
} // namespace

void HotKeyTest::registersOnlyCompleteBindings() {
    auto &cells = cellContainer();
    auto bindings = cells.notifier(hotKeyActionsProvider);
    // Only the first binding has both a key and a modifier. The second lacks modifiers and the
    // third lacks a key, so neither may reach the service.
    bindings->setValue({binding(HotAction::start, 0x16, {KeyboardModifier::control, KeyboardModifier::alt}),
                        binding(HotAction::view, 0x19, {}),
                        binding(HotAction::mode, std::nullopt, {KeyboardModifier::shift})});
    RecordingHotKeys service;
    RecordingActions actions;
    // The bindings are set before the manager exists, so this also checks that construction alone
    // registers what the cell already holds.
    HotKeyManager manager(service, cells, actions);
    // The log shows the key in decimal, 0x16 as 22, and the modifiers in the set's own order,
    // which is why alt comes before control although the binding names control first.
    QCOMPARE(service.calls,
             QStringList({QStringLiteral("unregisterAll"), QStringLiteral("register 22 alt+control")}));

    // One binding changed: everything is registered again.
    service.calls.clear();
    bindings->setValue({binding(HotAction::start, 0x16, {KeyboardModifier::control, KeyboardModifier::alt}),
                        binding(HotAction::view, 0x19, {KeyboardModifier::meta})});
    QCOMPARE(service.calls,
             QStringList({QStringLiteral("unregisterAll"), QStringLiteral("register 22 alt+control"),
                          QStringLiteral("register 25 meta")}));

    // A refused registration fails the combined wait; the others stay.
    service.calls.clear();
    // The fake throws for this key only. The refused binding comes first in the list, so finding
    // 0x17 registered afterwards proves that the failure did not stop the ones behind it.
    service.refuse = 0x16;
    bool failed = false;
    try {
        test::await(manager.updateHotKeys({binding(HotAction::start, 0x16, {KeyboardModifier::control}),
                                           binding(HotAction::tun, 0x17, {KeyboardModifier::control})}));
    } catch (const HotKeyError &) {
        failed = true;
    }
    QVERIFY(failed);
    QCOMPARE(service.registered.size(), std::size_t(1));
    QCOMPARE(service.registered.front().first.key, qint64(0x17));
    // Empties the cell, so that a manager built on the same container later does not start with
    // these bindings.
    bindings->setValue({});
}

void HotKeyTest::actionsReachTheController() {
    RecordingActions actions;
    RecordingHotKeys service;
    HotKeyManager manager(service, cellContainer(), actions);
    test::await(manager.updateHotKeys({binding(HotAction::mode, 0x10, {KeyboardModifier::shift})}));
    QCOMPARE(service.registered.size(), std::size_t(1));
    // Calls the callback the manager handed to the service, which covers the path from a press to
    // the action; updateMode is therefore first in the log. The other four actions go through the
    // static dispatcher directly.
    service.registered.front().second(); // the key went down
    for (HotAction a : {HotAction::start, HotAction::view, HotAction::proxy, HotAction::tun})
        HotKeyManager::handleHotKeyAction(actions, a);
    QCOMPARE(actions.calls, QStringList({QStringLiteral("updateMode"), QStringLiteral("updateStart"),
                                         QStringLiteral("updateVisible"), QStringLiteral("updateSystemProxy"),
                                         QStringLiteral("updateTun")}));
}

// Pins both ends of each run of usage codes, where an offset mistake would show: 0x04 to 0x1D is
// 25 steps, as is 'a' to 'z', and 0x3A to 0x45 is 11, as is 0xffbe to 0xffc9. The digits start at
// '1', so '0' comes last at 0x27.
void HotKeyTest::keyMapping() {
    QCOMPARE(XcbHotKeyService::keysymOfUsage(0x04), std::optional<quint32>('a'));
    QCOMPARE(XcbHotKeyService::keysymOfUsage(0x1D), std::optional<quint32>('z'));
    QCOMPARE(XcbHotKeyService::keysymOfUsage(0x1E), std::optional<quint32>('1'));
    QCOMPARE(XcbHotKeyService::keysymOfUsage(0x27), std::optional<quint32>('0'));
    QCOMPARE(XcbHotKeyService::keysymOfUsage(0x3A), std::optional<quint32>(0xffbe)); // F1
    QCOMPARE(XcbHotKeyService::keysymOfUsage(0x45), std::optional<quint32>(0xffc9)); // F12
    QCOMPARE(XcbHotKeyService::keysymOfUsage(0x52), std::optional<quint32>(0xff52)); // Up
    QCOMPARE(XcbHotKeyService::keysymOfUsage(0x00), std::nullopt);
    QCOMPARE(XcbHotKeyService::keysymOfUsage(0x1000), std::nullopt);
    // The masks are X modifier bits: Control is 4 and Mod1, used for Alt, is 8, giving 12. Mod4,
    // used for meta, is 64 and Shift is 1, giving 65.
    QCOMPARE(XcbHotKeyService::modifierMask({KeyboardModifier::control, KeyboardModifier::alt}),
             std::optional<quint16>(4 | 8));
    QCOMPARE(XcbHotKeyService::modifierMask({KeyboardModifier::meta, KeyboardModifier::shift}),
             std::optional<quint16>(64 | 1));
    // X has no modifier bit for fn, so there is no mask at all rather than one that leaves fn out
    // and grabs a different combination.
    QCOMPARE(XcbHotKeyService::modifierMask({KeyboardModifier::fn}), std::nullopt);
}

void HotKeyTest::xtestPressRunsAction() {
#ifndef MAROVANE_HAVE_XTEST
    QSKIP("built without xcb-xtest");
#else
    // Off X the service must still be constructible: it reports itself unavailable, gives a reason
    // and answers a registration with HotKeyError. These checks run before the skip.
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        XcbHotKeyService none;
        QVERIFY(!none.isAvailable());
        QVERIFY(!none.unavailableReason().isEmpty());
        bool refused = false;
        try {
            test::await(
                none.registerHotKey(HotKey{QStringLiteral("x"), 0x0E, {KeyboardModifier::control}}, [] {}));
        } catch (const HotKeyError &) {
            refused = true;
        }
        QVERIFY(refused);
        QSKIP("global hotkeys need an X display (xcb)");
    }
    XcbHotKeyService service;
    QVERIFY2(service.isAvailable(), qPrintable(service.unavailableReason()));
    RecordingActions actions;
    HotKeyManager manager(service, cellContainer(), actions);
    // Ctrl+Alt+K starts or stops the connection.
    test::await(manager.updateHotKeys(
        {binding(HotAction::start, 0x0E, {KeyboardModifier::control, KeyboardModifier::alt})}));

    // A second connection acts as a separate client, so the presses reach the service through the
    // server, as a keyboard's would.
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    // xcb_connect() reports failure through the connection's error state, not through a null
    // pointer.
    QVERIFY(c && !xcb_connection_has_error(c));
    xcb_key_symbols_t *symbols = xcb_key_symbols_alloc(c);
    // The lookup returns an allocated list, or null when no key carries the symbol. The first code
    // is used, and 0, which is no valid keycode, marks a missing key for the check below.
    auto code = [&](xcb_keysym_t sym) {
        xcb_keycode_t *codes = xcb_key_symbols_get_keycode(symbols, sym);
        const xcb_keycode_t k = codes ? codes[0] : 0;
        free(codes);
        return k;
    };
    const xcb_keycode_t ctrl = code(0xffe3), alt = code(0xffe9), k = code('k'), caps = code(0xffe5);
    QVERIFY(ctrl && alt && k && caps);
    // Only queues the two events; nothing is sent until a flush.
    auto tap = [&](xcb_keycode_t key) {
        xcb_test_fake_input(c, XCB_KEY_PRESS, key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(c, XCB_KEY_RELEASE, key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    };
    // The modifiers must be down while K is tapped, and are released afterwards so that none stays
    // held for the next step. The flush also sends whatever was queued earlier, such as a
    // preceding tap.
    auto combo = [&] {
        xcb_test_fake_input(c, XCB_KEY_PRESS, ctrl, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(c, XCB_KEY_PRESS, alt, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        tap(k);
        xcb_test_fake_input(c, XCB_KEY_RELEASE, alt, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(c, XCB_KEY_RELEASE, ctrl, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(c);
    };
    combo();
    QTRY_COMPARE_WITH_TIMEOUT(actions.calls, QStringList({QStringLiteral("updateStart")}), 5000);
    // With CapsLock on the combination still works.
    tap(caps);
    // X compares a grab's modifiers exactly, so with the lock bit set a grab for Ctrl+Alt alone
    // would miss this press.
    combo();
    tap(caps);
    // The second CapsLock tap comes after the flush in combo() and needs its own. It also turns
    // the lock off again for the steps that follow.
    xcb_flush(c);
    QTRY_COMPARE_WITH_TIMEOUT(actions.calls.size(), 2, 5000);
    // K alone is not grabbed: the combination pressed after it is the
    // next action heard (the server delivers the keys in order).
    tap(k);
    combo();
    QTRY_COMPARE_WITH_TIMEOUT(actions.calls.size(), 3, 5000);
    // Unregistered: the combination no longer acts. Registered again, the
    // next press is heard, and nothing came before it.
    test::await(manager.updateHotKeys({}));
    combo();
    // A round trip on our connection: the server has handled the press
    // before the keys are grabbed again on the other connection.
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    test::await(manager.updateHotKeys(
        {binding(HotAction::start, 0x0E, {KeyboardModifier::control, KeyboardModifier::alt})}));
    combo();
    QTRY_COMPARE_WITH_TIMEOUT(actions.calls.size(), 4, 5000);
    // The wait above ends as soon as the count is 4, so pending work is drained and the count
    // compared again to catch a late fifth action.
    test::drainPendingWork();
    QCOMPARE(actions.calls.size(), 4);
    // The symbol table uses the connection, so it is freed before the disconnect.
    xcb_key_symbols_free(symbols);
    xcb_disconnect(c);
#endif
}

void HotKeyTest::closeShortcutIsTheCloseButton_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("closes");
    QTest::newRow("Ctrl+W") << int(Qt::Key_W) << int(Qt::ControlModifier) << true;
    QTest::newRow("W alone is typed") << int(Qt::Key_W) << int(Qt::NoModifier) << false;
    // An extra modifier makes it a different combination, so the match has to be exact.
    QTest::newRow("Ctrl+Shift+W") << int(Qt::Key_W) << int(Qt::ControlModifier | Qt::ShiftModifier) << false;
    QTest::newRow("Ctrl+Q") << int(Qt::Key_Q) << int(Qt::ControlModifier) << false;
}

void HotKeyTest::closeShortcutIsTheCloseButton() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, closes);
    RecordingActions actions;
    // A Quick window in a widgets application, as the program's, with a text
    // field holding the focus.
    QQuickView view;
    QQmlComponent component(view.engine());
    component.setData("import QtQuick\nTextInput { width: 200; height: 30; focus: true }", QUrl());
    // The created item has no QObject parent, so the pointer owns it; setParentItem() only places
    // it in the scene. Being declared after the view, it is destroyed first.
    std::unique_ptr<QQuickItem> input(qobject_cast<QQuickItem *>(component.create()));
    QVERIFY2(input, qPrintable(component.errorString()));
    input->setParentItem(view.contentItem());
    Window window;
    window.init(&view, WindowProps{});
    WindowManager manager({window, nullptr, nullptr, cellContainer(), actions, debouncer()});
    HotKeyManager::buildShortcuts(window);
    window.show();
    // Shortcuts and typed keys go by the active window and its focus, so both are settled before
    // the key is sent.
    QVERIFY(QTest::qWaitForWindowActive(&view));
    input->forceActiveFocus();

    QTest::keyClick(&view, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    if (!closes) {
        QVERIFY(actions.calls.isEmpty());
        // The typed letter shows that the key did arrive at the field, so the empty action log is
        // not just a lost event.
        if (modifiers == Qt::NoModifier) QCOMPARE(input->property("text").toString(), QStringLiteral("w"));
        return;
    }
    QCOMPARE(actions.calls, QStringList({QStringLiteral("handleBackOrExit")}));
    // An empty field shows that the shortcut took the key before the text input could.
    QVERIFY(input->property("text").toString().isEmpty());
    // The close button gives the same call, and neither closes the window.
    view.close();
    QCOMPARE(actions.calls,
             QStringList({QStringLiteral("handleBackOrExit"), QStringLiteral("handleBackOrExit")}));
    QVERIFY(view.isVisible());
}
