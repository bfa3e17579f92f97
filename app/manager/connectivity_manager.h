#pragma once
// Passes every change of the machine's connectivity (Wi-Fi, ethernet, mobile,
// none, …) to the callback the root view supplies.
#include "enum/enum_support.h"

#include <QList>
#include <QObject>

#include <functional>
#include <memory>

namespace mv {

MV_ENUM(ConnectivityResult, bluetooth, wifi, ethernet, mobile, vpn, other, none)

/// Where connectivity changes come from.
class ConnectivitySource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    /// What the machine is connected through now.
    virtual QList<ConnectivityResult> current() const = 0;
Q_SIGNALS:
    void changed(const QList<ConnectivityResult> &results);
};

/// The system's network information (NetworkManager on Linux desktops).
/// Without a usable backend it reports nothing and never changes.
class SystemConnectivitySource : public ConnectivitySource {
    Q_OBJECT
public:
    explicit SystemConnectivitySource(QObject *parent = nullptr);
    QList<ConnectivityResult> current() const override;
    bool available() const { return m_available; }

private:
    bool m_available = false;
};

class ConnectivityManager : public QObject {
    Q_OBJECT
public:
    using Callback = std::function<void(const QList<ConnectivityResult> &)>;
    /// Without a source, the system's.
    explicit ConnectivityManager(Callback callback, ConnectivitySource *source = nullptr);
    ~ConnectivityManager() override;

private:
    std::unique_ptr<ConnectivitySource> m_owned;
    QMetaObject::Connection m_subscription;
};

} // namespace mv
