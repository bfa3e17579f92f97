#pragma once
// State cells: the descriptors that name them and the values they hold.
//
// A cell is denoted by one constant descriptor (`Cell<T>`). Descriptors are
// cheap handles; two descriptors denote the same cell when they come from the
// same declaration or, for family members, from the same family with equal
// arguments. The container (cell_container.h) creates the live cell on first
// use and discards an auto-dispose cell once nothing watches or listens to it.
#include "common/record.h"
#include "common/stack_trace.h"
#include "utils/fixed_list.h"

#include <QHash>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace mv {

class CellContainer;
class CellRef;
class ElementBase;

/// Whether the container discards a cell that nothing uses any more.
enum class CellLife { autoDispose, keepAlive };

/// The argument of a family member, with its equality, hash and text form.
class CellArg {
public:
    virtual ~CellArg() = default;
    virtual bool equals(const CellArg &other) const = 0;
    virtual std::size_t hash() const = 0;
    virtual QString text() const = 0;
};

template<class A> std::size_t cellArgHash(const A &a) {
    if constexpr (requires { qHash(a); })
        return std::size_t(qHash(a));
    else if constexpr (requires { std::hash<A>{}(a); })
        return std::hash<A>{}(a);
    else
        return std::size_t(qHash(toText(a)));
}

template<class A> class TypedCellArg final : public CellArg {
public:
    explicit TypedCellArg(A value) : m_value(std::move(value)) {}
    bool equals(const CellArg &other) const override {
        auto *o = dynamic_cast<const TypedCellArg *>(&other);
        return o && o->m_value == m_value;
    }
    std::size_t hash() const override { return cellArgHash(m_value); }
    QString text() const override { return toText(m_value); }
    const A &value() const { return m_value; }

private:
    A m_value;
};

/// What a declaration contributes: its name, its life and how to make its
/// live element. Shared by all members of a family.
struct CellOrigin {
    QString name;
    CellLife life = CellLife::autoDispose;
    std::function<std::shared_ptr<ElementBase>(CellContainer &)> create;
};

/// Identity of one cell inside the container.
struct CellKey {
    const CellOrigin *origin = nullptr;
    std::shared_ptr<const CellArg> arg;

    bool operator==(const CellKey &o) const {
        if (origin != o.origin) return false;
        if (!arg || !o.arg) return !arg && !o.arg;
        return arg->equals(*o.arg);
    }
};

struct CellKeyHash {
    std::size_t operator()(const CellKey &k) const {
        const std::size_t h = std::hash<const void *>{}(k.origin);
        return k.arg ? h ^ (k.arg->hash() + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2)) : h;
    }
};

/// Untyped part of a descriptor.
class CellBase {
public:
    CellBase() = default;
    CellBase(std::shared_ptr<const CellOrigin> origin, std::shared_ptr<const CellArg> arg)
        : m_origin(std::move(origin)), m_arg(std::move(arg)) {}

    /// The name string ("logsProvider"); empty for cells declared by hand.
    const QString &name() const { return m_origin->name; }
    bool isAutoDispose() const { return m_origin->life == CellLife::autoDispose; }
    bool isFamilyMember() const { return bool(m_arg); }
    /// "name" or, for a family member, "name(argument)".
    QString text() const {
        const QString n = name().isEmpty() ? QStringLiteral("unnamed_provider") : name();
        return m_arg ? n + u'(' + m_arg->text() + u')' : n;
    }
    CellKey key() const { return {m_origin.get(), m_arg}; }
    const std::shared_ptr<const CellOrigin> &origin() const { return m_origin; }
    const std::shared_ptr<const CellArg> &arg() const { return m_arg; }

    bool operator==(const CellBase &o) const { return key() == o.key(); }

private:
    std::shared_ptr<const CellOrigin> m_origin;
    std::shared_ptr<const CellArg> m_arg;
};

template<class T, class R> struct Selection;

/// Descriptor of a cell whose value is a `T`.
template<class T> class Cell : public CellBase {
public:
    using Value = T;
    using CellBase::CellBase;

    /// A projection of the cell: watchers and listeners of it hear of a change
    /// only when the projected value changes by equality.
    template<class F>
    auto select(F fn) const -> Selection<T, std::decay_t<std::invoke_result_t<F, const T &>>> {
        return {*this,
                std::function<std::decay_t<std::invoke_result_t<F, const T &>>(const T &)>(std::move(fn))};
    }
};

template<class T, class R> struct Selection {
    Cell<T> cell;
    std::function<R(const T &)> fn;
};

/// Descriptor of a cell with a notifier object of class `N`.
template<class N> class NotifierCell : public Cell<typename N::State> {
public:
    using Notifier = N;
    using Cell<typename N::State>::Cell;
};

// --- asynchronous values -------------------------------------------------------

/// The state of an asynchronous cell: loading, a value, or an error. While a
/// cell reloads or after it failed, the previous value stays readable.
template<class T> struct AsyncValue {
    enum class Kind { loading, data, error };
    using ValueType = T;

    Kind kind = Kind::loading;
    std::optional<T> value;
    std::exception_ptr error;
    StackTrace stackTrace;

    static AsyncValue loading(std::optional<T> previous = std::nullopt) {
        return {Kind::loading, std::move(previous), nullptr, {}};
    }
    static AsyncValue data(T v) { return {Kind::data, std::move(v), nullptr, {}}; }
    static AsyncValue failure(std::exception_ptr e, StackTrace stack,
                              std::optional<T> previous = std::nullopt) {
        return {Kind::error, std::move(previous), std::move(e), std::move(stack)};
    }

    bool isLoading() const { return kind == Kind::loading; }
    bool hasValue() const { return value.has_value(); }
    bool hasError() const { return kind == Kind::error; }
    /// The value; rethrows the error of a failed cell; fails on a cell still
    /// loading without a previous value.
    const T &requireValue() const {
        if (kind == Kind::error && error) std::rethrow_exception(error);
        if (!value) throw StateError("the value is still loading");
        return *value;
    }

    bool operator==(const AsyncValue &o) const {
        return kind == o.kind && value == o.value && error == o.error;
    }
};

template<class T> inline constexpr bool kIsAsyncValue = false;
template<class T> inline constexpr bool kIsAsyncValue<AsyncValue<T>> = true;

/// Whether a new cell value counts as a change: the value's own equality, so
/// records compare field by field and a NaN double never equals anything.
template<class T> bool cellValuesDiffer(const T &previous, const T &next) {
    return !(previous == next);
}

/// Bounded lists are shared snapshots: every operation on one hands a new
/// list (over the same items) to its cell, and each such hand-over is a change.
template<class T> bool cellValuesDiffer(const FixedList<T> &, const FixedList<T> &) {
    return true;
}

} // namespace mv
