#pragma once
// An immutable value shared by every copy of it. Copies cost a reference, and
// two snapshots are equal only when they share the same value object: handing
// a newly built value over always counts as a change, without comparing its
// contents. Used for the large collections of the runtime record.
//
// A large value dropped by the GUI thread would stall it while it is freed (a
// 10 000-node group list is tens of thousands of allocations), so when the
// last reference goes away there, the value is freed on a background thread.
#include "common/service_slot.h"

#include <QThreadPool>

#include <functional>
#include <memory>
#include <utility>

namespace mv {

/// The thread that frees what the GUI thread drops; one per application
/// context, built early so that it outlives every snapshot the context's
/// services hold, and waiting for what it still holds when destroyed.
class BackgroundRelease {
public:
    BackgroundRelease();
    ~BackgroundRelease();
    BackgroundRelease(const BackgroundRelease &) = delete;
    BackgroundRelease &operator=(const BackgroundRelease &) = delete;
    void run(std::function<void()> drop);

private:
    QThreadPool m_pool;
};
MV_SERVICE_SLOT(BackgroundRelease);

namespace snapshot_detail {
/// Runs `drop` on the background release thread when called on the
/// application's main thread while one is installed, otherwise at once.
void release(std::function<void()> drop);
} // namespace snapshot_detail

template<class T> class Snapshot {
public:
    /// An empty value (shared by every default snapshot of this type).
    Snapshot() : m_value(empty()) {}
    /// Takes `value` over; implicit, so a freshly built collection can be
    /// handed to a setter as it is.
    Snapshot(T value)
        : m_value(new T(std::move(value)), [](const T *v) { snapshot_detail::release([v] { delete v; }); }) {}

    const T &value() const { return *m_value; }
    const T &operator*() const { return *m_value; }
    const T *operator->() const { return m_value.get(); }
    /// Lets a snapshot be passed wherever the plain value is read.
    operator const T &() const { return *m_value; }

    /// Identity, not contents.
    bool operator==(const Snapshot &other) const { return m_value == other.m_value; }
    /// Whether both hold the same value object.
    bool sameAs(const Snapshot &other) const { return m_value == other.m_value; }

private:
    static const std::shared_ptr<const T> &empty() {
        static const std::shared_ptr<const T> value = std::make_shared<const T>();
        return value;
    }

    std::shared_ptr<const T> m_value;
};

} // namespace mv
