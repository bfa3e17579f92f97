#pragma once
// Notifier cells: a class whose `build` yields the first state and whose
// operations replace it. The container creates one notifier object per live
// cell and never re-attaches it; a notifier held past its cell's disposal
// stays a valid object (shared ownership) that knows it is unmounted.
#include "providers/cell_element.h"

#include <qcoro/qcorotask.h>

namespace mv {

namespace cell_detail {
/// A notifier made by its default constructor. One that needs services has
/// none: its container must be told how to build it (`CellContainer::provide`).
template<class N> std::shared_ptr<N> defaultNotifier() {
    if constexpr (std::is_default_constructible_v<N>) {
        return std::make_shared<N>();
    } else {
        throw StateError("this state cell is built with its services: its container was not told how");
    }
}
} // namespace cell_detail

class NotifierBase {
public:
    virtual ~NotifierBase() = default;

    /// Attached to a live cell that was not discarded yet.
    bool mounted() const {
        auto e = m_element.lock();
        return e && e->mounted();
    }
    /// The handle to other cells; fails on an unmounted notifier.
    CellRef &ref() const { return live().ref(); }
    /// The argument of a family member (read at the first build and kept).
    template<class A> const A &arg() const {
        if (!m_arg) throw StateError("the state cell is not a family member");
        return static_cast<const TypedCellArg<A> &>(*m_arg).value();
    }

protected:
    ElementBase &live() const {
        auto e = m_element.lock();
        if (!m_attached) throw ProviderDisposedError("the notifier was never attached to a state cell");
        if (!e || !e->mounted())
            throw ProviderDisposedError("state cell " + m_name + " was used after it had been disposed");
        return *e;
    }

private:
    template<class> friend class NotifierElement;
    template<class> friend class AsyncNotifierElement;

    /// Binds the notifier to its cell once, at the cell's first build.
    void attach(std::weak_ptr<ElementBase> element, std::shared_ptr<const CellArg> arg, QString name) {
        if (m_attached) return;
        m_element = std::move(element);
        m_arg = std::move(arg);
        m_name = std::move(name);
        m_attached = true;
    }

    std::weak_ptr<ElementBase> m_element;
    std::shared_ptr<const CellArg> m_arg;
    QString m_name;
    bool m_attached = false;
};

template<class T> class Notifier : public NotifierBase {
public:
    using State = T;

    /// The first state; runs again when the cell is invalidated or a cell it
    /// watched changed.
    virtual T build() = 0;
    /// Whether going from `previous` to `next` is a change listeners hear of.
    virtual bool updateShouldNotify(const T &previous, const T &next) {
        return cellValuesDiffer(previous, next);
    }

    /// The current state; fails on an unmounted cell.
    const T &state() const;
    /// Replaces the state; listeners run before this returns. Fails on an
    /// unmounted cell.
    void setState(T next);
};

template<class N> class NotifierElement final : public SettableElement<typename N::State> {
    using T = typename N::State;

public:
    explicit NotifierElement(CellContainer &c) : NotifierElement(c, cell_detail::defaultNotifier<N>()) {}
    NotifierElement(CellContainer &c, std::shared_ptr<N> notifier)
        : SettableElement<T>(c), m_notifier(std::move(notifier)) {}

    const std::shared_ptr<N> &notifier() {
        bindNotifier();
        return m_notifier;
    }

    /// The setter path: store, change test, then listeners, synchronously.
    void set(T value) override {
        this->ensureFresh();
        if (!this->m_value) {
            this->accept(
                std::move(value), [](const T &, const T &) { return true; }, true);
            return;
        }
        auto next = std::make_shared<const T>(std::move(value));
        auto previous = this->m_value;
        this->m_value = next;
        const bool wasError = bool(this->m_error);
        this->m_error = nullptr;
        if (m_notifier->updateShouldNotify(*previous, *next) || wasError) this->changed(previous, next, true);
    }

protected:
    void rebuild() override {
        bindNotifier();
        this->beginBuild();
        try {
            T value = m_notifier->build();
            this->endBuild();
            auto *n = m_notifier.get();
            this->accept(
                std::move(value), [n](const T &a, const T &b) { return n->updateShouldNotify(a, b); }, false);
        } catch (...) {
            this->endBuild();
            this->fail(std::current_exception());
        }
    }

private:
    void bindNotifier() {
        static_cast<NotifierBase &>(*m_notifier)
            .attach(this->weak_from_this(), this->key().arg, this->name());
    }

    std::shared_ptr<N> m_notifier;
};

/// A notifier whose state is one field of a global record (or one entry of a
/// map field). The record stays the single source of truth: `build` reads the
/// field, and every accepted change is written back by `onUpdate` before any
/// listener runs. Setting a value through a notifier whose cell was already
/// discarded still writes the record (nobody is notified; the next use of the
/// cell builds from the record).
template<class T> class MirrorNotifier : public Notifier<T> {
public:
    void setValue(T value) {
        if (this->mounted())
            this->setState(std::move(value));
        else
            onUpdate(value);
    }
    /// Applies `fn` to the current state and sets the result; needs a live cell.
    template<class F> void update(F &&fn) { setValue(fn(this->state())); }
    bool updateShouldNotify(const T &previous, const T &next) override {
        if (!cellValuesDiffer(previous, next)) return false;
        onUpdate(next);
        return true;
    }

protected:
    /// Writes `value` into the global record.
    virtual void onUpdate(const T &value) = 0;
};

template<class T> const T &Notifier<T>::state() const {
    auto &e = static_cast<Element<T> &>(live());
    e.ensureFresh();
    if (e.hasError()) std::rethrow_exception(e.error());
    if (!e.stored()) throw StateError("state cell has no value yet");
    return *e.stored();
}

template<class T> void Notifier<T>::setState(T next) {
    static_cast<SettableElement<T> &>(live()).set(std::move(next));
}

} // namespace mv
