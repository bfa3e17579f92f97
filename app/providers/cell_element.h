#pragma once
// The live side of a state cell: the element the container keeps for each
// cell in use, its dependency edges, its listeners and the handle (`CellRef`)
// that computations and notifiers use to reach other cells.
//
// Propagation is push-then-pull: a change marks every dependent "check"
// synchronously; a marked cell recomputes only when read (or when it has
// listeners, at the end of the write), and only when one of the values it
// actually used changed. So every cell recomputes at most once per change and
// never sees a mix of old and new inputs.
#include "providers/cell.h"

#include <QtGlobal>

#include <vector>

namespace mv {

/// One listener of a cell (values are passed untyped; the typed wrappers made
/// by the container cast them back).
struct ListenerRecord {
    bool active = true;
    std::function<void(const void *previous, const void *next)> onValue;
    std::function<void(std::exception_ptr, const StackTrace &)> onError;
};

/// Keeps a listener registered; closing it (or destroying it) unsubscribes.
class Subscription {
public:
    Subscription() = default;
    Subscription(std::weak_ptr<ElementBase> element, std::weak_ptr<ListenerRecord> listener)
        : m_element(std::move(element)), m_listener(std::move(listener)) {}
    Subscription(const Subscription &) = delete;
    Subscription &operator=(const Subscription &) = delete;
    Subscription(Subscription &&o) noexcept = default;
    Subscription &operator=(Subscription &&o) noexcept {
        if (this != &o) {
            close();
            m_element = std::move(o.m_element);
            m_listener = std::move(o.m_listener);
        }
        return *this;
    }
    ~Subscription() { close(); }

    void close();
    bool isActive() const {
        auto l = m_listener.lock();
        return l && l->active;
    }

private:
    std::weak_ptr<ElementBase> m_element;
    std::weak_ptr<ListenerRecord> m_listener;
};

/// Holds an auto-dispose cell alive until closed (or destroyed).
class KeepAliveLink {
public:
    KeepAliveLink() = default;
    explicit KeepAliveLink(std::weak_ptr<ElementBase> element) : m_element(std::move(element)) {}
    KeepAliveLink(const KeepAliveLink &) = delete;
    KeepAliveLink &operator=(const KeepAliveLink &) = delete;
    KeepAliveLink(KeepAliveLink &&o) noexcept : m_element(std::exchange(o.m_element, {})) {}
    KeepAliveLink &operator=(KeepAliveLink &&o) noexcept {
        if (this != &o) {
            close();
            m_element = std::exchange(o.m_element, {});
        }
        return *this;
    }
    ~KeepAliveLink() { close(); }
    void close();

private:
    std::weak_ptr<ElementBase> m_element;
};

/// A projection a dependency was taken through; answers whether the source's
/// new value projects differently (and remembers the new projection).
class DependencyProjection {
public:
    virtual ~DependencyProjection() = default;
    virtual bool changed(ElementBase &source) = 0;
};

/// The handle a computation or a notifier uses to reach other cells.
class CellRef {
public:
    explicit CellRef(ElementBase &owner) : m_owner(&owner) {}

    /// The value of `cell`; this cell recomputes when it changes.
    template<class T> T watch(const Cell<T> &cell);
    /// A projection of `cell`; this cell recomputes only when it changes.
    template<class T, class R> R watch(const Selection<T, R> &selection);
    /// The value of `cell`, without depending on it.
    template<class T> T read(const Cell<T> &cell);
    /// The notifier of `cell`.
    template<class N> std::shared_ptr<N> notifier(const NotifierCell<N> &cell);
    /// Calls `fn(previous, next)` on every change of `cell` while this cell
    /// lives (until its next rebuild).
    template<class T>
    void listen(const Cell<T> &cell, std::function<void(const T *, const T &)> fn,
                bool fireImmediately = false);

    void invalidate(const CellBase &cell);
    void invalidateSelf();
    /// Runs `fn` when this cell is discarded or rebuilt.
    void onDispose(std::function<void()> fn);
    /// Keeps this cell alive while the link is open.
    KeepAliveLink keepAlive();
    /// False once the cell was discarded.
    bool mounted() const;
    /// The argument of a family member.
    template<class A> const A &argument() const;
    CellContainer &container() const;

private:
    ElementBase *m_owner;
};

class ElementBase : public std::enable_shared_from_this<ElementBase> {
public:
    enum class Status { clean, check, dirty };

    explicit ElementBase(CellContainer &container) : m_container(&container), m_ref(*this) {}
    virtual ~ElementBase() = default;
    ElementBase(const ElementBase &) = delete;
    ElementBase &operator=(const ElementBase &) = delete;

    /// Called once by the container right after creation.
    void attach(CellKey key, std::shared_ptr<const CellOrigin> origin);

    const QString &name() const { return m_origin->name; }
    const CellKey &key() const { return m_key; }
    bool isAutoDispose() const { return m_origin->life == CellLife::autoDispose; }
    bool mounted() const { return m_mounted; }
    bool hasError() const { return bool(m_error); }
    const std::exception_ptr &error() const { return m_error; }
    const StackTrace &errorStack() const { return m_errorStack; }
    quint64 version() const { return m_version; }
    CellContainer *container() const { return m_container; }
    CellRef &ref() { return m_ref; }

    /// Brings the value up to date (first build, or recompute when a value
    /// it used changed).
    void ensureFresh();
    /// Marks this cell and everything depending on it as possibly stale.
    void markCheck();
    /// Drops the value: the next use builds it again.
    void invalidate();

    /// Records that the cell being built depends on `source`.
    void addDependency(const std::shared_ptr<ElementBase> &source,
                       std::shared_ptr<DependencyProjection> projection);
    std::shared_ptr<ListenerRecord>
    addListener(std::function<void(const void *, const void *)> onValue,
                std::function<void(std::exception_ptr, const StackTrace &)> onError);
    void removeListener(const std::shared_ptr<ListenerRecord> &listener);
    void addKeepAlive() { ++m_keepAlive; }
    void removeKeepAlive();
    void addOnDispose(std::function<void()> fn) { m_onDispose.push_back(std::move(fn)); }
    void addOwnedSubscription(Subscription s) { m_ownedSubscriptions.push_back(std::move(s)); }

    /// Nothing watches, listens to or holds this cell.
    bool isUnused() const { return m_listeners.empty() && m_dependents.empty() && m_keepAlive == 0; }
    /// Discards the cell: runs its clean-up and drops its dependencies.
    void dispose();
    /// The container is going away.
    void detachContainer() { m_container = nullptr; }

    /// The current value (null before the first build or after a failing one).
    virtual const void *valuePointer() const = 0;

protected:
    /// Computes or builds the value. Implementations call beginBuild() and
    /// endBuild() around the computation and then accept or fail.
    virtual void rebuild() = 0;

    void beginBuild();
    void endBuild();
    /// Records a failure: reported to the observer, told to the listeners.
    void fail(std::exception_ptr error);
    /// After a value change: bumps the version and queues the listener calls.
    void changed(std::shared_ptr<const void> previous, std::shared_ptr<const void> next, bool synchronous);
    void callListeners(const void *previous, const void *next);
    /// Hands a failure to the container's observer under this cell's name.
    void reportFailure(const std::exception_ptr &error, const StackTrace &stack);
    /// Runs the queued listener calls when no write is in progress.
    void flushContainer();

    bool m_built = false;
    bool m_building = false;
    Status m_status = Status::clean;
    quint64 m_version = 0;
    std::exception_ptr m_error;
    StackTrace m_errorStack;

private:
    /// A cell whose value may be stale: a listened-to cell is refreshed on
    /// the container's queue, and every dependent is marked as possibly
    /// stale in turn.
    void scheduleRefreshAndMarkDependents();

    struct Dependency {
        std::shared_ptr<ElementBase> source;
        quint64 seen = 0;
        std::shared_ptr<DependencyProjection> projection;
    };
    void removeDependent(ElementBase *dependent);
    std::vector<Dependency> m_previousDeps;
    void releaseDependencies(std::vector<Dependency> &deps);
    void runCleanups();

    CellContainer *m_container;
    CellRef m_ref;
    CellKey m_key;
    std::shared_ptr<const CellOrigin> m_origin;
    bool m_mounted = true;
    std::vector<Dependency> m_deps;
    std::vector<ElementBase *> m_dependents;
    std::vector<std::shared_ptr<ListenerRecord>> m_listeners;
    int m_keepAlive = 0;
    std::vector<std::function<void()>> m_onDispose;
    std::vector<Subscription> m_ownedSubscriptions;
};

/// An element holding a value of type `T` (shared and immutable, so a
/// listener's previous and next values cost no copies).
template<class T> class Element : public ElementBase {
public:
    using ElementBase::ElementBase;

    const void *valuePointer() const override { return m_value.get(); }
    /// The up-to-date value; rethrows the cell's failure.
    std::shared_ptr<const T> current() {
        ensureFresh();
        if (m_error) std::rethrow_exception(m_error);
        if (!m_value) throw StateError("state cell " + name() + " has no value");
        return m_value;
    }
    const std::shared_ptr<const T> &stored() const { return m_value; }

protected:
    /// A freshly computed value: the first one is stored silently; later ones
    /// notify when `differs(previous, next)` says so.
    template<class Differs> void accept(T value, Differs &&differs, bool synchronous) {
        auto next = std::make_shared<const T>(std::move(value));
        if (!m_built || !m_value) {
            const bool wasError = m_built && m_error;
            m_value = std::move(next);
            m_error = nullptr;
            m_built = true;
            ++m_version;
            if (wasError) changed(nullptr, m_value, synchronous);
            return;
        }
        const bool wasError = bool(m_error);
        std::shared_ptr<const T> previous = m_value;
        const bool differ = differs(*previous, *next) || wasError;
        m_error = nullptr;
        if (!differ) return;
        m_value = std::move(next);
        changed(previous, m_value, synchronous);
    }

    std::shared_ptr<const T> m_value;
};

/// An element whose value its notifier can replace.
template<class T> class SettableElement : public Element<T> {
public:
    using Element<T>::Element;
    virtual void set(T value) = 0;
};

/// A cell computed from other cells.
template<class T> class ComputedElement final : public Element<T> {
public:
    ComputedElement(CellContainer &c, std::function<T(CellRef &)> fn) : Element<T>(c), m_fn(std::move(fn)) {}

protected:
    void rebuild() override {
        this->beginBuild();
        try {
            T value = m_fn(this->ref());
            this->endBuild();
            this->accept(
                std::move(value), [](const T &a, const T &b) { return cellValuesDiffer(a, b); }, false);
        } catch (...) {
            this->endBuild();
            this->fail(std::current_exception());
        }
    }

private:
    std::function<T(CellRef &)> m_fn;
};

} // namespace mv
