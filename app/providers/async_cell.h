#pragma once
// Asynchronous cells: a notifier whose `build` is a coroutine, and a computed
// cell whose result is a coroutine. Their state is an AsyncValue: loading
// (keeping the previous value), a value, or an error. A failing build is
// reported to the container's failure observer under the cell's name. A
// result that arrives after the cell was rebuilt or discarded is dropped.
#include "platform/detached.h"
#include "providers/notifier.h"

namespace mv {

/// The stack to report with a failure: where an exception of ours was made.
StackTrace stackTraceOf(const std::exception_ptr &error);

template<class T> class AsyncElement : public SettableElement<AsyncValue<T>> {
    using State = AsyncValue<T>;

public:
    using SettableElement<State>::SettableElement;

    void set(State value) override {
        this->ensureFresh();
        ++m_generation; // a value set by hand wins over a build still running
        auto next = std::make_shared<const State>(std::move(value));
        auto previous = this->m_value;
        this->m_value = next;
        if (!previous || differs(*previous, *next)) this->changed(previous, next, true);
    }

protected:
    virtual QCoro::Task<T> start() = 0;
    virtual bool differs(const State &a, const State &b) const { return cellValuesDiffer(a, b); }

    void rebuild() override {
        const quint64 generation = ++m_generation;
        std::optional<T> previous;
        if (this->m_value) previous = this->m_value->value;
        this->beginBuild();
        std::optional<QCoro::Task<T>> task;
        std::exception_ptr error;
        try {
            task.emplace(start());
        } catch (...) {
            error = std::current_exception();
        }
        this->endBuild();
        if (error) {
            resolve(State::failure(error, stackTraceOf(error), std::move(previous)));
            return;
        }
        this->accept(
            State::loading(std::move(previous)),
            [this](const State &a, const State &b) { return differs(a, b); }, false);
        detach(complete(this->shared_from_this(), generation, std::move(*task)),
               QStringLiteral("Cell build failed"));
    }

private:
    // Holds the element object (not its place in the container) until the
    // build ends, so the build's handle stays valid and can tell it was
    // discarded.
    static QCoro::Task<void> complete(std::shared_ptr<ElementBase> element, quint64 generation,
                                      QCoro::Task<T> task) {
        std::optional<T> value;
        std::exception_ptr error;
        try {
            value.emplace(co_await std::move(task));
        } catch (...) {
            error = std::current_exception();
        }
        if (!element->mounted()) co_return;
        auto *self = static_cast<AsyncElement *>(element.get());
        if (self->m_generation != generation) co_return;
        if (error) {
            std::optional<T> previous;
            if (self->m_value) previous = self->m_value->value;
            self->resolve(State::failure(error, stackTraceOf(error), std::move(previous)));
        } else {
            self->resolve(State::data(std::move(*value)));
        }
    }

    void resolve(State state) {
        const bool failed = state.hasError();
        auto error = state.error;
        auto stack = state.stackTrace;
        this->accept(
            std::move(state), [this](const State &a, const State &b) { return differs(a, b); }, false);
        if (failed) this->reportFailure(error, stack);
        this->flushContainer();
    }

    quint64 m_generation = 0;
};

template<class T> class AsyncNotifier : public NotifierBase {
public:
    using State = AsyncValue<T>;

    virtual QCoro::Task<T> build() = 0;
    virtual bool updateShouldNotify(const State &previous, const State &next) {
        return cellValuesDiffer(previous, next);
    }

    const State &state() const {
        auto &e = static_cast<Element<State> &>(live());
        e.ensureFresh();
        return *e.stored();
    }
    void setState(State next) { static_cast<SettableElement<State> &>(live()).set(std::move(next)); }
};

template<class N> class AsyncNotifierElement final : public AsyncElement<typename N::State::ValueType> {
    using T = typename N::State::ValueType;

public:
    explicit AsyncNotifierElement(CellContainer &c)
        : AsyncNotifierElement(c, cell_detail::defaultNotifier<N>()) {}
    AsyncNotifierElement(CellContainer &c, std::shared_ptr<N> notifier)
        : AsyncElement<T>(c), m_notifier(std::move(notifier)) {}

    const std::shared_ptr<N> &notifier() {
        bind();
        return m_notifier;
    }

protected:
    QCoro::Task<T> start() override {
        bind();
        return m_notifier->build();
    }
    bool differs(const AsyncValue<T> &a, const AsyncValue<T> &b) const override {
        return m_notifier->updateShouldNotify(a, b);
    }

private:
    void bind() {
        static_cast<NotifierBase &>(*m_notifier)
            .attach(this->weak_from_this(), this->key().arg, this->name());
    }

    std::shared_ptr<N> m_notifier;
};

/// A computed cell whose result is a coroutine.
template<class T> class FutureElement final : public AsyncElement<T> {
public:
    FutureElement(CellContainer &c, std::function<QCoro::Task<T>(CellRef &)> fn)
        : AsyncElement<T>(c), m_fn(std::move(fn)) {}

protected:
    QCoro::Task<T> start() override { return m_fn(this->ref()); }

private:
    std::function<QCoro::Task<T>(CellRef &)> m_fn;
};

} // namespace mv
