#pragma once
// A "copy with" argument that tells "not passed" from an explicit null.
#include <optional>

namespace mv {

template<class T> class Patch {
public:
    Patch() = default;                                         // not passed: keep the field
    Patch(std::nullopt_t) : m_set(true) {}                     // explicit null: clear the field
    Patch(T value) : m_set(true), m_value(std::move(value)) {} // set the field

    bool isSet() const { return m_set; }
    const std::optional<T> &value() const { return m_value; }

    /// The field's next value: the patch when passed, else the current value.
    std::optional<T> applyTo(const std::optional<T> &current) const { return m_set ? m_value : current; }

private:
    bool m_set = false;
    std::optional<T> m_value;
};

} // namespace mv
