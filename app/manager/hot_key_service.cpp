/*
 * Turns a USB HID usage code and a set of modifiers into X11 key grabs on the root window and runs
 * a handler when a grabbed combination is pressed. Registration translates the key to a keysym and
 * then to a keycode, grabs it once per lock-key state and records the grab in a list. The native
 * event filter compares incoming key presses with that list, and unregistering and destruction
 * walk it to undo the grabs. Built without xcb, or with no X connection, registration fails with
 * the reason stored by the constructor.
 */
#include "manager/hot_key_service.h"

#include <QGuiApplication>
#include <QMetaObject>

#ifdef MAROVANE_HAVE_XCB
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#endif

namespace mv {

// The three runs are contiguous in both tables, so an offset is enough: usage 0x1A gives 'a' + 22,
// which is 'w', and 0x3E gives 0xffbe + 4, which is F5. HID places 0 after 9, hence its own test.
// A usage outside the runs and the table yields none, which registerHotKey reports as an error.
std::optional<quint32> XcbHotKeyService::keysymOfUsage(qint64 usage) {
    if (usage >= 0x04 && usage <= 0x1D) return quint32('a' + (usage - 0x04)); // letters
    if (usage >= 0x1E && usage <= 0x26) return quint32('1' + (usage - 0x1E)); // 1 … 9
    if (usage == 0x27) return quint32('0');
    if (usage >= 0x3A && usage <= 0x45) return quint32(0xffbe + (usage - 0x3A)); // F1 … F12
    switch (usage) {
    case 0x28:
        return 0xff0d; // Return
    case 0x29:
        return 0xff1b; // Escape
    case 0x2A:
        return 0xff08; // BackSpace
    case 0x2B:
        return 0xff09; // Tab
    case 0x2C:
        return 0x0020; // space
    case 0x2D:
        return 0x002d; // minus
    case 0x2E:
        return 0x003d; // equal
    case 0x2F:
        return 0x005b; // bracketleft
    case 0x30:
        return 0x005d; // bracketright
    case 0x31:
        return 0x005c; // backslash
    case 0x33:
        return 0x003b; // semicolon
    case 0x34:
        return 0x0027; // apostrophe
    case 0x35:
        return 0x0060; // grave
    case 0x36:
        return 0x002c; // comma
    case 0x37:
        return 0x002e; // period
    case 0x38:
        return 0x002f; // slash
    case 0x49:
        return 0xff63; // Insert
    case 0x4A:
        return 0xff50; // Home
    case 0x4B:
        return 0xff55; // Prior
    case 0x4C:
        return 0xffff; // Delete
    case 0x4D:
        return 0xff57; // End
    case 0x4E:
        return 0xff56; // Next
    case 0x4F:
        return 0xff53; // Right
    case 0x50:
        return 0xff51; // Left
    case 0x51:
        return 0xff54; // Down
    case 0x52:
        return 0xff52; // Up
    default:
        return std::nullopt;
    }
}

namespace {
// The X core modifier bits.
constexpr quint16 kShiftMask = 1 << 0;
constexpr quint16 kLockMask = 1 << 1;
constexpr quint16 kControlMask = 1 << 2;
constexpr quint16 kMod1Mask = 1 << 3; // Alt
constexpr quint16 kMod2Mask = 1 << 4; // NumLock
constexpr quint16 kMod4Mask = 1 << 6; // Super
} // namespace

// An empty set gives mask 0, which is a valid result; only fn gives none, so the whole combination
// is refused instead of being grabbed without it.
std::optional<quint16> XcbHotKeyService::modifierMask(const std::set<KeyboardModifier> &modifiers) {
    quint16 mask = 0;
    for (const KeyboardModifier m : modifiers) {
        switch (m) {
        case KeyboardModifier::alt:
            mask |= kMod1Mask;
            break;
        case KeyboardModifier::capsLock:
            mask |= kLockMask;
            break;
        case KeyboardModifier::control:
            mask |= kControlMask;
            break;
        case KeyboardModifier::meta:
            mask |= kMod4Mask;
            break;
        case KeyboardModifier::shift:
            mask |= kShiftMask;
            break;
        case KeyboardModifier::fn:
            return std::nullopt;
        }
    }
    return mask;
}

// X matches a grab's modifiers exactly, so each lock state needs a grab of its own. Control+Shift
// (0x05) gives 0x05, 0x15, 0x07 and 0x17. A mask that already asks for CapsLock gets only the two
// NumLock variants, since it must not fire with CapsLock off.
std::vector<quint16> XcbHotKeyService::variants(quint16 mask) const {
    std::vector<quint16> out{mask, quint16(mask | kMod2Mask)};
    if (!(mask & kLockMask)) {
        out.push_back(quint16(mask | kLockMask));
        out.push_back(quint16(mask | kLockMask | kMod2Mask));
    }
    return out;
}

#ifdef MAROVANE_HAVE_XCB

XcbHotKeyService::XcbHotKeyService(QObject *parent) : QObject(parent) {
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection()) {
        m_reason = QStringLiteral("global hotkeys need an X11 display (platform %1)")
                       .arg(QGuiApplication::platformName());
        return;
    }
    // The connection belongs to Qt, so the destructor releases the grabs and the symbol table but
    // never disconnects.
    m_connection = x11->connection();
    const xcb_setup_t *setup = xcb_get_setup(m_connection);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
    m_root = it.data ? it.data->root : 0;
    m_symbols = xcb_key_symbols_alloc(m_connection);
    qGuiApp->installNativeEventFilter(this);
}

XcbHotKeyService::~XcbHotKeyService() {
    if (!m_connection) return;
    if (qGuiApp) qGuiApp->removeNativeEventFilter(this);
    for (const auto &g : m_grabs)
        ungrab(g);
    xcb_flush(m_connection);
    if (m_symbols) xcb_key_symbols_free(m_symbols);
}

// Every check that can fail without the server comes before the first grab, so those errors leave
// nothing to undo. The body never waits: the grabs are settled by the time it ends.
QCoro::Task<> XcbHotKeyService::registerHotKey(HotKey hotKey, std::function<void()> onKeyDown) {
    if (!m_connection) throw HotKeyError(m_reason);
    const auto keysym = keysymOfUsage(hotKey.key);
    if (!keysym) throw HotKeyError(QStringLiteral("no X key for usage code %1").arg(hotKey.key));
    const auto mask = modifierMask(hotKey.modifiers);
    if (!mask) throw HotKeyError(QStringLiteral("the fn modifier has no X equivalent"));
    xcb_keycode_t *codes = xcb_key_symbols_get_keycode(m_symbols, *keysym);
    // The returned list is allocated for the caller and ends with XCB_NO_SYMBOL, so an empty list
    // counts as no key. It has to be freed on both paths.
    if (!codes || codes[0] == XCB_NO_SYMBOL) {
        free(codes);
        throw HotKeyError(QStringLiteral("the keyboard map has no key for usage code %1").arg(hotKey.key));
    }
    const xcb_keycode_t keycode = codes[0];
    free(codes);
    // All variants are requested before any answer is awaited, which saves a round trip per grab.
    std::vector<xcb_void_cookie_t> cookies;
    for (quint16 m : variants(*mask))
        cookies.push_back(xcb_grab_key_checked(m_connection, 1, m_root, m, keycode, XCB_GRAB_MODE_ASYNC,
                                               XCB_GRAB_MODE_ASYNC));
    bool failed = false;
    // Runs through every cookie even after a failure, because each error has to be collected and
    // freed.
    for (auto cookie : cookies) {
        if (xcb_generic_error_t *error = xcb_request_check(m_connection, cookie)) {
            failed = true;
            free(error);
        }
    }
    Grab grab{hotKey.id, keycode, *mask, std::move(onKeyDown)};
    // All or nothing: if one variant is refused, those that were granted are given back, or the
    // hotkey would work only in some lock states. Ungrabbing a variant that was not granted has no
    // effect.
    if (failed) {
        ungrab(grab);
        xcb_flush(m_connection);
        throw HotKeyError(QStringLiteral("the combination is taken by another program"));
    }
    m_grabs.push_back(std::move(grab));
    co_return;
}

QCoro::Task<> XcbHotKeyService::unregisterAll() {
    if (!m_connection) co_return;
    for (const auto &g : m_grabs)
        ungrab(g);
    m_grabs.clear();
    // One round trip: when this ends the server has let the keys go, so a
    // press that follows reaches whoever has them next, not us.
    free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    co_return;
}

// Must go through the same variants as the registration, otherwise a grab for one lock state would
// stay behind on the server.
void XcbHotKeyService::ungrab(const Grab &grab) {
    for (quint16 m : variants(grab.mask))
        xcb_ungrab_key(m_connection, grab.keycode, m_root, m);
}

bool XcbHotKeyService::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) {
    if (eventType != "xcb_generic_event_t") return false;
    auto *event = static_cast<xcb_generic_event_t *>(message);
    // The top bit only marks events sent by another client, so it is masked off before the type is
    // compared.
    if ((event->response_type & ~0x80) != XCB_KEY_PRESS) return false;
    auto *press = reinterpret_cast<xcb_key_press_event_t *>(event);
    // NumLock and the pointer buttons are left out of the comparison.
    const quint16 state =
        press->state & quint16(kShiftMask | kLockMask | kControlMask | kMod1Mask | kMod4Mask);
    for (const auto &g : m_grabs) {
        const quint16 wanted = g.mask;
        // CapsLock counts only if the hotkey asks for it. Control with both locks on arrives as
        // 0x16, becomes 0x06 above and 0x04 here, which equals a plain Control mask.
        const quint16 seen = (wanted & kLockMask) ? state : quint16(state & ~kLockMask);
        if (g.keycode == press->detail && seen == wanted) {
            // Later, on the event loop: the handler may change the grabs.
            QMetaObject::invokeMethod(this, g.onKeyDown, Qt::QueuedConnection);
            return true;
        }
    }
    return false;
}

#else

XcbHotKeyService::XcbHotKeyService(QObject *parent) : QObject(parent) {
    m_reason = QStringLiteral("global hotkeys were built without xcb");
}
XcbHotKeyService::~XcbHotKeyService() = default;
QCoro::Task<> XcbHotKeyService::registerHotKey(HotKey, std::function<void()>) {
    throw HotKeyError(m_reason);
    // Never reached, but it makes this a coroutine: the error is kept in the task and thrown at
    // the await, not at the call.
    co_return;
}
QCoro::Task<> XcbHotKeyService::unregisterAll() {
    co_return;
}
void XcbHotKeyService::ungrab(const Grab &) {}
bool XcbHotKeyService::nativeEventFilter(const QByteArray &, void *, qintptr *) {
    return false;
}

#endif

} // namespace mv
