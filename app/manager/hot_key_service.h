#pragma once
// System-wide hotkeys: a key (by USB HID usage code) with modifiers runs a
// handler while the client is in the background or hidden. On X11 they are
// key grabs on the root window, each also grabbed with CapsLock and NumLock
// on, so those locks do not swallow the combination. Without an X server
// (Wayland, offscreen) the service says so and registers nothing.
#include "common/app_exception.h"
#include "enum/enum.h"

#include <qcoro/qcorotask.h>

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <set>
#include <vector>

struct xcb_connection_t;
struct _XCBKeySymbols;

namespace mv {

struct HotKey {
    QString id;
    /// USB HID usage code of the physical key.
    qint64 key = 0;
    std::set<KeyboardModifier> modifiers;
};

/// A hotkey the service could not register.
class HotKeyError : public AppException {
public:
    using AppException::AppException;
    const char *typeName() const noexcept override { return "HotKeyError"; }
};

class HotKeyService {
public:
    virtual ~HotKeyService() = default;
    /// Registers `hotKey`; `onKeyDown` runs on the event loop at each press.
    /// Throws HotKeyError when it cannot be registered.
    virtual QCoro::Task<> registerHotKey(HotKey hotKey, std::function<void()> onKeyDown) = 0;
    /// Removes every hotkey of the client.
    virtual QCoro::Task<> unregisterAll() = 0;
};

/// The X11 key grabs.
class XcbHotKeyService final : public QObject, public HotKeyService, public QAbstractNativeEventFilter {
    Q_OBJECT

public:
    explicit XcbHotKeyService(QObject *parent = nullptr);
    ~XcbHotKeyService() override;

    /// Whether an X server is there to grab keys on.
    bool isAvailable() const { return m_connection != nullptr; }
    /// Why not, when it is not.
    QString unavailableReason() const { return m_reason; }

    QCoro::Task<> registerHotKey(HotKey hotKey, std::function<void()> onKeyDown) override;
    QCoro::Task<> unregisterAll() override;

    /// The X keysym of a USB HID usage code, or none for keys without one.
    static std::optional<quint32> keysymOfUsage(qint64 usage);
    /// The X modifier mask of the modifiers, or none when one has no X
    /// equivalent (fn).
    static std::optional<quint16> modifierMask(const std::set<KeyboardModifier> &modifiers);

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    struct Grab {
        QString id;
        quint8 keycode = 0;
        quint16 mask = 0;
        std::function<void()> onKeyDown;
    };
    void ungrab(const Grab &grab);
    std::vector<quint16> variants(quint16 mask) const;

    ::xcb_connection_t *m_connection = nullptr;
    quint32 m_root = 0;
    ::_XCBKeySymbols *m_symbols = nullptr;
    std::vector<Grab> m_grabs;
    QString m_reason;
};

} // namespace mv
