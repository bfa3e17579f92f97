#pragma once
// The state container: holds the live cells, reads, watches and listens to
// them, and discards auto-dispose cells that nothing uses any more on a later
// turn of the event loop (so "read the notifier, then call it" always finds
// the cell alive). Single-threaded: every call happens on the event loop.
//
// Declaring cells:
//   inline const auto counterProvider = notifierCell<Counter>("counterProvider");
//   inline const auto doubledProvider = computedCell("doubledProvider",
//       [](CellRef &ref) { return ref.watch(counterProvider) * 2; });
//   inline const auto itemProvider = computedFamily<QString>("itemProvider",
//       [](CellRef &ref, const QString &id) { ... });
#include "common/clock.h"
#include "platform/completer.h"
#include "providers/async_cell.h"

#include <deque>
#include <type_traits>
#include <unordered_map>

namespace mv {

namespace cell_detail {
template<class N, class = void> struct IsAsyncNotifier : std::false_type {};
template<class N>
struct IsAsyncNotifier<N, std::void_t<typename N::State::ValueType>>
    : std::bool_constant<std::is_base_of_v<AsyncNotifier<typename N::State::ValueType>, N>> {};
template<class N>
using NotifierElementOf =
    std::conditional_t<IsAsyncNotifier<N>::value, AsyncNotifierElement<N>, NotifierElement<N>>;
} // namespace cell_detail

template<class N, class A> class NotifierFamily;

class CellContainer {
public:
    /// Called with the failing cell's name (empty for cells declared by hand),
    /// the error and its stack.
    using FailureObserver = std::function<void(const QString &, std::exception_ptr, StackTrace)>;

    explicit CellContainer(FailureObserver observer = {});
    ~CellContainer();
    CellContainer(const CellContainer &) = delete;
    CellContainer &operator=(const CellContainer &) = delete;

    /// The application's observer: failures go to ProviderErrorObserver.
    static FailureObserver errorObserver();

    /// Builds the notifier of `cell`, or of every member of a notifier family,
    /// with `make` instead of its default constructor: how the one who builds
    /// the container hands a notifier the services it uses. Set before the
    /// cell is first used.
    template<class N> using NotifierMaker = std::type_identity_t<std::function<std::shared_ptr<N>()>>;
    template<class N> void provide(const NotifierCell<N> &cell, NotifierMaker<N> make) {
        provideFor<N>(cell.origin().get(), std::move(make));
    }
    template<class N, class A> void provide(const NotifierFamily<N, A> &family, NotifierMaker<N> make) {
        provideFor<N>(family.origin().get(), std::move(make));
    }

    /// The current value, without subscribing; creates the cell if needed.
    /// Rethrows the cell's failure.
    template<class T> T read(const Cell<T> &cell) { return *readShared(cell); }
    template<class T> std::shared_ptr<const T> readShared(const Cell<T> &cell) {
        auto e = typedElement(cell);
        auto value = e->current();
        flush();
        return value;
    }
    template<class T, class R> R read(const Selection<T, R> &selection) {
        return selection.fn(*readShared(selection.cell));
    }

    /// The notifier object of a notifier cell; creates the cell if needed.
    template<class N> std::shared_ptr<N> notifier(const NotifierCell<N> &cell) {
        auto e = element(cell);
        return static_cast<cell_detail::NotifierElementOf<N> &>(*e).notifier();
    }

    /// Calls `fn(previous, next)` on every change (previous is null on the
    /// first call made at once with `fireImmediately`). `onError` hears of
    /// failures of computed cells.
    template<class T>
    Subscription listen(const Cell<T> &cell, std::function<void(const T *, const T &)> fn,
                        bool fireImmediately = false,
                        std::function<void(std::exception_ptr, const StackTrace &)> onError = {}) {
        auto e = typedElement(cell);
        e->ensureFresh();
        auto record = e->addListener(
            [fn](const void *previous, const void *next) {
                fn(static_cast<const T *>(previous), *static_cast<const T *>(next));
            },
            std::move(onError));
        if (fireImmediately) {
            if (e->hasError()) {
                if (record->onError) record->onError(e->error(), e->errorStack());
            } else if (e->stored()) {
                auto value = e->stored();
                fn(nullptr, *value);
            }
        }
        flush();
        return Subscription(e, record);
    }
    /// Listens to a projection: called only when the projection changes.
    template<class T, class R>
    Subscription listen(const Selection<T, R> &selection, std::function<void(const R *, const R &)> fn,
                        bool fireImmediately = false) {
        auto last = std::make_shared<std::optional<R>>();
        auto project = selection.fn;
        auto sub = listen<T>(
            selection.cell,
            [last, project, fn](const T *, const T &next) {
                R projected = project(next);
                if (*last && !cellValuesDiffer(**last, projected)) return;
                std::optional<R> previous = std::move(*last);
                *last = projected;
                fn(previous ? &*previous : nullptr, projected);
            },
            false);
        auto e = typedElement(selection.cell);
        if (e->stored() && !e->hasError()) {
            *last = project(*e->stored());
            if (fireImmediately) fn(nullptr, **last);
        }
        return sub;
    }

    /// Drops the cell's value; its next use (or its listeners, at once)
    /// builds it again.
    void invalidate(const CellBase &cell);
    /// Whether the cell is live in this container.
    bool exists(const CellBase &cell) const;
    /// Keeps the cell live, with nobody listening, until the link closes: for
    /// a writer that feeds a cell often, so the cell is not built and
    /// discarded around every write.
    KeepAliveLink hold(const CellBase &cell);
    /// Number of live cells.
    std::size_t size() const { return m_elements.size(); }

    /// Awaits the first value of an asynchronous cell (the cell is kept alive
    /// meanwhile); rethrows its failure.
    template<class T> QCoro::Task<T> future(Cell<AsyncValue<T>> cell) {
        Completer<AsyncValue<T>> done;
        auto sub = listen<AsyncValue<T>>(
            cell,
            [done](const AsyncValue<T> *, const AsyncValue<T> &next) mutable {
                if (!next.isLoading()) done.complete(next);
            },
            true);
        AsyncValue<T> result = co_await done;
        co_return result.requireValue();
    }

    // --- used by the elements ------------------------------------------------
    std::shared_ptr<ElementBase> element(const CellBase &cell);
    template<class T> std::shared_ptr<Element<T>> typedElement(const Cell<T> &cell) {
        return std::static_pointer_cast<Element<T>>(element(cell));
    }
    /// Queues a listener call; runs the queue unless it is running already.
    void enqueue(std::function<void()> job);
    void flush();
    /// Looks at `element` on a later turn and discards it if still unused.
    void scheduleDisposeCheck(ElementBase *element);
    void reportFailure(const ElementBase &element, const std::exception_ptr &error, const StackTrace &stack);

private:
    void runDisposals();
    template<class N> void provideFor(const CellOrigin *origin, std::function<std::shared_ptr<N>()> make) {
        m_made[origin] = [make = std::move(make)](CellContainer &c) -> std::shared_ptr<ElementBase> {
            return std::make_shared<cell_detail::NotifierElementOf<N>>(c, make());
        };
    }

    std::unordered_map<CellKey, std::shared_ptr<ElementBase>, CellKeyHash> m_elements;
    std::deque<std::function<void()>> m_jobs;
    bool m_flushing = false;
    bool m_destroying = false;
    bool m_disposeScheduled = false;
    std::vector<std::weak_ptr<ElementBase>> m_disposeCandidates;
    TimerHandle m_disposeTimer;
    FailureObserver m_observer;
    /// The notifiers built by `provide`d makers, by cell.
    std::unordered_map<const CellOrigin *, std::function<std::shared_ptr<ElementBase>(CellContainer &)>>
        m_made;
};
/// The application context's state cells.
CellContainer &cellContainer();
/// The same, or null where no context was built: for objects QML may create
/// outside one (list models, the back block), which then stay empty.
CellContainer *cellContainerIfBuilt();
MV_SERVICE_SLOT(CellContainer);

// --- declaring cells ----------------------------------------------------------

namespace cell_detail {
template<class E, class... Args>
std::shared_ptr<const CellOrigin> makeOrigin(QString name, CellLife life, Args... args) {
    auto origin = std::make_shared<CellOrigin>();
    origin->name = std::move(name);
    origin->life = life;
    origin->create = [args...](CellContainer &c) -> std::shared_ptr<ElementBase> {
        return std::make_shared<E>(c, args...);
    };
    return origin;
}
} // namespace cell_detail

/// A notifier cell; `N` derives from Notifier<T> or AsyncNotifier<T>.
template<class N> NotifierCell<N> notifierCell(QString name, CellLife life = CellLife::autoDispose) {
    return NotifierCell<N>(cell_detail::makeOrigin<cell_detail::NotifierElementOf<N>>(std::move(name), life),
                           nullptr);
}

/// A computed cell: `fn(CellRef &)` gives its value.
template<class F> auto computedCell(QString name, F fn, CellLife life = CellLife::autoDispose) {
    using T = std::decay_t<std::invoke_result_t<F, CellRef &>>;
    return Cell<T>(cell_detail::makeOrigin<ComputedElement<T>>(std::move(name), life,
                                                               std::function<T(CellRef &)>(std::move(fn))),
                   nullptr);
}

/// A computed cell whose value comes from a coroutine.
template<class F> auto futureCell(QString name, F fn, CellLife life = CellLife::autoDispose) {
    using Task = std::decay_t<std::invoke_result_t<F, CellRef &>>;
    using T = typename Task::value_type;
    return Cell<AsyncValue<T>>(
        cell_detail::makeOrigin<FutureElement<T>>(std::move(name), life,
                                                  std::function<QCoro::Task<T>(CellRef &)>(std::move(fn))),
        nullptr);
}

/// A family of computed cells: calling it with an argument gives the member.
template<class T, class A> class ComputedFamily {
public:
    ComputedFamily(QString name, std::function<T(CellRef &, const A &)> fn) {
        m_origin = cell_detail::makeOrigin<ComputedElement<T>>(
            std::move(name), CellLife::autoDispose,
            std::function<T(CellRef &)>([fn](CellRef &ref) { return fn(ref, ref.argument<A>()); }));
    }
    Cell<T> operator()(A arg) const {
        return Cell<T>(m_origin, std::make_shared<const TypedCellArg<A>>(std::move(arg)));
    }
    const QString &name() const { return m_origin->name; }

private:
    std::shared_ptr<const CellOrigin> m_origin;
};

template<class A, class F> auto computedFamily(QString name, F fn) {
    using T = std::decay_t<std::invoke_result_t<F, CellRef &, const A &>>;
    return ComputedFamily<T, A>(std::move(name), std::function<T(CellRef &, const A &)>(std::move(fn)));
}

/// A family of notifier cells; the notifier reads its argument with arg<A>().
template<class N, class A> class NotifierFamily {
public:
    explicit NotifierFamily(QString name)
        : m_origin(cell_detail::makeOrigin<cell_detail::NotifierElementOf<N>>(std::move(name),
                                                                              CellLife::autoDispose)) {}
    NotifierCell<N> operator()(A arg) const {
        return NotifierCell<N>(m_origin, std::make_shared<const TypedCellArg<A>>(std::move(arg)));
    }
    const QString &name() const { return m_origin->name; }
    const std::shared_ptr<const CellOrigin> &origin() const { return m_origin; }

private:
    std::shared_ptr<const CellOrigin> m_origin;
};

// --- CellRef templates -----------------------------------------------------------

namespace cell_detail {
template<class T, class R> class Projection final : public DependencyProjection {
public:
    Projection(std::function<R(const T &)> fn, R last) : m_fn(std::move(fn)), m_last(std::move(last)) {}
    bool changed(ElementBase &source) override {
        auto &e = static_cast<Element<T> &>(source);
        if (e.hasError() || !e.stored()) return true;
        R next = m_fn(*e.stored());
        if (!cellValuesDiffer(m_last, next)) return false;
        m_last = std::move(next);
        return true;
    }

private:
    std::function<R(const T &)> m_fn;
    R m_last;
};

/// The value of a watched source; a failure of the source fails the watcher
/// with a wrapper that keeps the original error and stack.
template<class T> std::shared_ptr<const T> watchedValue(Element<T> &e) {
    e.ensureFresh();
    if (e.hasError()) throw ProviderException(e.error(), e.errorStack());
    if (!e.stored()) throw StateError("state cell " + e.name() + " has no value");
    return e.stored();
}
} // namespace cell_detail

template<class T> T CellRef::watch(const Cell<T> &cell) {
    auto e = container().typedElement(cell);
    e->ensureFresh();
    m_owner->addDependency(e, nullptr);
    return *cell_detail::watchedValue(*e);
}

template<class T, class R> R CellRef::watch(const Selection<T, R> &selection) {
    auto e = container().typedElement(selection.cell);
    e->ensureFresh();
    if (e->hasError() || !e->stored()) {
        m_owner->addDependency(e, nullptr);
        return selection.fn(*cell_detail::watchedValue(*e));
    }
    R value = selection.fn(*e->stored());
    m_owner->addDependency(e, std::make_shared<cell_detail::Projection<T, R>>(selection.fn, value));
    return value;
}

template<class T> T CellRef::read(const Cell<T> &cell) {
    auto e = container().typedElement(cell);
    return *cell_detail::watchedValue(*e);
}

template<class N> std::shared_ptr<N> CellRef::notifier(const NotifierCell<N> &cell) {
    return container().notifier(cell);
}

template<class T>
void CellRef::listen(const Cell<T> &cell, std::function<void(const T *, const T &)> fn,
                     bool fireImmediately) {
    m_owner->addOwnedSubscription(container().listen(cell, std::move(fn), fireImmediately));
}

template<class A> const A &CellRef::argument() const {
    const auto &arg = m_owner->key().arg;
    if (!arg) throw StateError("state cell " + m_owner->name() + " is not a family member");
    return static_cast<const TypedCellArg<A> &>(*arg).value();
}

} // namespace mv
