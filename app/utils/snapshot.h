#pragma once
// An immutable value shared by every copy of it. Copies cost a reference, and
// two snapshots are equal only when they share the same value object: handing
// a newly built value over always counts as a change, without comparing its
// contents. Used for the large collections of the runtime record.
#include <memory>
#include <utility>

namespace mv {

template<class T> class Snapshot {
public:
    /// An empty value (shared by every default snapshot of this type).
    Snapshot() : m_value(empty()) {}
    /// Takes `value` over; implicit, so a freshly built collection can be
    /// handed to a setter as it is.
    Snapshot(T value) : m_value(std::make_shared<const T>(std::move(value))) {}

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
