#pragma once
// Where a process-wide service is found. Each service that code reaches
// through a global accessor (`appClock()`, `preferences()`, `coreService()` …)
// has one slot, declared next to its accessor with MV_SERVICE_SLOT and defined
// in its .cpp with MV_DEFINE_SERVICE_SLOT. The application context
// (app/app_context.h) builds the services and installs each into its slot; the
// accessors only read the slot. There is one way to put another instance in
// force, for the context and for tests alike: `installService`, whose guard
// puts back what the slot held before.
#include "common/app_exception.h"

#include <utility>

namespace mv {

template<class T> class ServiceSlot {
public:
    constexpr ServiceSlot() = default;
    ServiceSlot(const ServiceSlot &) = delete;
    ServiceSlot &operator=(const ServiceSlot &) = delete;

    /// The installed instance, or nullptr.
    T *get() const noexcept { return m_current; }
    /// The installed instance; throws StateError naming `what` when none is.
    T &require(const char *what) const {
        if (!m_current)
            throw StateError(QStringLiteral("no %1 is installed: build the application context first")
                                 .arg(QString::fromLatin1(what)));
        return *m_current;
    }
    /// Puts `service` in the slot and answers what it held.
    T *exchange(T *service) noexcept { return std::exchange(m_current, service); }

private:
    T *m_current = nullptr;
};

/// The slot of service type `T`; specialised (MV_SERVICE_SLOT) next to each
/// service's accessor.
template<class T> ServiceSlot<T> &serviceSlot();

/// Keeps a service installed for the guard's lifetime; then the slot gets back
/// what it held before. Guards nest: release them in reverse order.
template<class T> class [[nodiscard]] ServiceInstall {
public:
    ServiceInstall() = default;
    explicit ServiceInstall(T &service) : m_slot(&serviceSlot<T>()), m_previous(m_slot->exchange(&service)) {}
    ServiceInstall(ServiceInstall &&other) noexcept
        : m_slot(std::exchange(other.m_slot, nullptr)), m_previous(other.m_previous) {}
    ServiceInstall &operator=(ServiceInstall &&other) noexcept {
        if (this != &other) {
            reset();
            m_slot = std::exchange(other.m_slot, nullptr);
            m_previous = other.m_previous;
        }
        return *this;
    }
    ServiceInstall(const ServiceInstall &) = delete;
    ServiceInstall &operator=(const ServiceInstall &) = delete;
    ~ServiceInstall() { reset(); }

    void reset() noexcept {
        if (auto *slot = std::exchange(m_slot, nullptr)) slot->exchange(m_previous);
    }

private:
    ServiceSlot<T> *m_slot = nullptr;
    T *m_previous = nullptr;
};

/// Installs `service` (kept by the caller) until the guard is destroyed.
template<class T> ServiceInstall<T> installService(T &service) {
    return ServiceInstall<T>(service);
}

} // namespace mv

/// Declares the slot of `Type` (inside namespace mv, after the type).
#define MV_SERVICE_SLOT(Type) template<> ServiceSlot<Type> &serviceSlot<Type>()
/// Defines the slot of `Type` (inside namespace mv, in the service's .cpp).
#define MV_DEFINE_SERVICE_SLOT(Type)                                                                         \
    template<> ServiceSlot<Type> &serviceSlot<Type>() {                                                      \
        static constinit ServiceSlot<Type> slot;                                                             \
        return slot;                                                                                         \
    }
