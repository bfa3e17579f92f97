/*
 * Keeps a graph of live cells up to date and discards those that fall out of use. A change bumps
 * the cell's version and marks its dependents, direct and indirect, for a check; ensureFresh later
 * compares versions and rebuilds only where a source really changed. Cells with listeners are
 * refreshed through the container's job queue, the others on their next read. Elements hold their
 * sources by shared pointer and their dependents by raw pointer, so an element has to release its
 * dependencies before it goes away. Disposal is put off to a timer and decided again when that
 * fires.
 */
#include "providers/cell_container.h"

#include "common/diagnostic_exceptions.h"

#include <algorithm>

namespace mv {

// Rethrows the error to learn its type, so the pointer must not be null. Anything but an
// AppException with a recorded trace gets the stack of this call instead.
StackTrace stackTraceOf(const std::exception_ptr &error) {
    try {
        std::rethrow_exception(error);
    } catch (const AppException &e) {
        if (!e.stackTrace().isNull()) return e.stackTrace();
    } catch (...) {
    }
    return StackTrace::capture(1);
}

// --- Subscription, KeepAliveLink, CellRef -----------------------------------------

void Subscription::close() {
    // Both pointers are taken and cleared first, which makes a second close do nothing. Clearing
    // the active flag also silences a listener that a running callListeners still has in its copy.
    auto listener = m_listener.lock();
    auto element = m_element.lock();
    m_listener.reset();
    m_element.reset();
    if (!listener) return;
    listener->active = false;
    if (element) element->removeListener(listener);
}

void KeepAliveLink::close() {
    // The exchange empties the link, so closing it twice lowers the count once.
    if (auto e = std::exchange(m_element, {}).lock()) e->removeKeepAlive();
}

void CellRef::invalidate(const CellBase &cell) {
    container().invalidate(cell);
}

void CellRef::invalidateSelf() {
    if (!m_owner->mounted()) return;
    std::weak_ptr<ElementBase> weak = m_owner->weak_from_this();
    // Inside its own build the cell cannot drop the value it is making:
    // drop it right after.
    container().enqueue([weak] {
        if (auto e = weak.lock()) e->invalidate();
    });
    container().flush();
}

void CellRef::onDispose(std::function<void()> fn) {
    m_owner->addOnDispose(std::move(fn));
}

KeepAliveLink CellRef::keepAlive() {
    m_owner->addKeepAlive();
    return KeepAliveLink(m_owner->weak_from_this());
}

bool CellRef::mounted() const {
    return m_owner->mounted();
}

CellContainer &CellRef::container() const {
    auto *c = m_owner->container();
    if (!c) throw ProviderDisposedError("the state container is gone");
    return *c;
}

// --- ElementBase ----------------------------------------------------------------------

void ElementBase::attach(CellKey key, std::shared_ptr<const CellOrigin> origin) {
    m_key = std::move(key);
    m_origin = std::move(origin);
}

void ElementBase::ensureFresh() {
    if (!m_mounted || !m_container) return; // a discarded cell keeps its last value
    // A cell that reads itself through other cells (A reads B, B reads A) comes back here while
    // its build is still open.
    if (m_building) throw StateError("state cell " + name() + " depends on itself");
    if (m_built && m_status == Status::clean) return;
    // A source may have been marked and yet end up with the same version. With version 3 seen and
    // still 3 after its refresh, nothing is rebuilt. Sources are tried in the order they were
    // read, up to the first real change.
    if (m_built && m_status == Status::check) {
        bool dirty = false;
        for (std::size_t i = 0; i < m_deps.size() && !dirty; ++i) {
            std::shared_ptr<ElementBase> source = m_deps[i].source;
            source->ensureFresh();
            if (source->m_version == m_deps[i].seen) continue;
            // The source changed but the selected part did not. Moving the seen version forward
            // spares the same comparison at the next check.
            if (m_deps[i].projection && !m_deps[i].projection->changed(*source)) {
                m_deps[i].seen = source->m_version;
                continue;
            }
            dirty = true;
        }
        if (!dirty) {
            m_status = Status::clean;
            return;
        }
    }
    // Set before the build, because markCheck ignores a cell that is not clean: a mark arriving
    // during a rebuild is then kept rather than overwritten afterwards.
    m_status = Status::clean;
    auto keep = shared_from_this();
    rebuild();
}

// Only a clean cell passes the mark on, so a cell reached by two paths is handled once: if B and C
// both read A, and D reads both, the second visit to D stops here.
void ElementBase::markCheck() {
    if (!m_mounted || !m_built || m_status != Status::clean) return;
    m_status = Status::check;
    scheduleRefreshAndMarkDependents();
}

// Without listeners a cell stays lazy: it keeps its mark until someone reads it. With listeners a
// refresh is queued, since nobody else would trigger it.
void ElementBase::scheduleRefreshAndMarkDependents() {
    if (!m_listeners.empty() && m_container) {
        std::weak_ptr<ElementBase> weak = weak_from_this();
        m_container->enqueue([weak] {
            if (auto e = weak.lock()) e->ensureFresh();
        });
    }
    const auto dependents = m_dependents;
    for (auto *d : dependents)
        d->markCheck();
}

// Dirty skips the comparison of sources and forces a rebuild. A cell never built needs no mark, as
// its first read builds it anyway.
void ElementBase::invalidate() {
    if (!m_mounted || !m_container || !m_built) return;
    m_status = Status::dirty;
    scheduleRefreshAndMarkDependents();
    m_container->flush();
}

void ElementBase::beginBuild() {
    m_building = true;
    // The old dependencies are set aside, not released, until endBuild. A source that the new
    // build reads again thus never loses its last dependent in between and does not become a
    // candidate for disposal.
    m_previousDeps = std::move(m_deps);
    m_deps.clear();
    runCleanups(); // what the previous build set up ends with it
}

void ElementBase::endBuild() {
    m_building = false;
    auto previous = std::move(m_previousDeps);
    m_previousDeps.clear();
    releaseDependencies(previous);
}

void ElementBase::addDependency(const std::shared_ptr<ElementBase> &source,
                                std::shared_ptr<DependencyProjection> projection) {
    if (source.get() == this) throw StateError("state cell " + name() + " depends on itself");
    m_deps.push_back({source, source->m_version, std::move(projection)});
    source->m_dependents.push_back(this);
}

// Takes out one entry per call. During a rebuild a source can list the same dependent twice, for
// the old and the new build, and the new entry has to survive.
void ElementBase::removeDependent(ElementBase *dependent) {
    auto it = std::find(m_dependents.begin(), m_dependents.end(), dependent);
    if (it != m_dependents.end()) m_dependents.erase(it);
    if (isUnused() && m_container) m_container->scheduleDisposeCheck(this);
}

void ElementBase::releaseDependencies(std::vector<Dependency> &deps) {
    for (auto &d : deps)
        d.source->removeDependent(this);
    deps.clear();
}

std::shared_ptr<ListenerRecord>
ElementBase::addListener(std::function<void(const void *, const void *)> onValue,
                         std::function<void(std::exception_ptr, const StackTrace &)> onError) {
    auto record = std::make_shared<ListenerRecord>();
    record->onValue = std::move(onValue);
    record->onError = std::move(onError);
    m_listeners.push_back(record);
    return record;
}

void ElementBase::removeListener(const std::shared_ptr<ListenerRecord> &listener) {
    auto it = std::find(m_listeners.begin(), m_listeners.end(), listener);
    if (it == m_listeners.end()) return;
    m_listeners.erase(it);
    if (isUnused() && m_container) m_container->scheduleDisposeCheck(this);
}

void ElementBase::removeKeepAlive() {
    if (m_keepAlive > 0) --m_keepAlive;
    if (isUnused() && m_container) m_container->scheduleDisposeCheck(this);
}

void ElementBase::runCleanups() {
    // Moved out before anything runs, so what a hook registers lands in the emptied lists and
    // waits for the next cleanup. A throwing hook is reported and the rest still run.
    auto subscriptions = std::move(m_ownedSubscriptions);
    m_ownedSubscriptions.clear();
    subscriptions.clear();
    auto hooks = std::move(m_onDispose);
    m_onDispose.clear();
    for (auto &hook : hooks) {
        try {
            hook();
        } catch (...) {
            reportFailure(std::current_exception(), stackTraceOf(std::current_exception()));
        }
    }
}

void ElementBase::dispose() {
    if (!m_mounted) return;
    auto keep = shared_from_this();
    // Unmounted first, so reads during the cleanup return the last value instead of rebuilding,
    // and queued jobs skip the cell.
    m_mounted = false;
    runCleanups();
    auto deps = std::move(m_deps);
    m_deps.clear();
    releaseDependencies(deps);
    for (auto &l : m_listeners)
        l->active = false;
    m_listeners.clear();
}

void ElementBase::fail(std::exception_ptr error) {
    StackTrace stack = stackTraceOf(error);
    m_error = error;
    m_errorStack = stack;
    // A failure counts as a finished build: the error stays the cell's result until a source
    // changes or the cell is invalidated.
    m_built = true;
    ++m_version;
    const auto dependents = m_dependents;
    for (auto *d : dependents)
        d->markCheck();
    reportFailure(error, stack);
    if (!m_listeners.empty() && m_container) {
        std::weak_ptr<ElementBase> weak = weak_from_this();
        m_container->enqueue([weak, error, stack] {
            auto e = weak.lock();
            if (!e || !e->mounted()) return;
            const auto listeners = e->m_listeners;
            for (auto &l : listeners)
                if (l->active && l->onError) l->onError(error, stack);
        });
    }
}

void ElementBase::changed(std::shared_ptr<const void> previous, std::shared_ptr<const void> next,
                          bool synchronous) {
    ++m_version;
    // Dependents are marked before listeners run, so a listener that reads one of them gets a
    // recomputed value.
    const auto dependents = m_dependents;
    for (auto *d : dependents)
        d->markCheck();
    if (synchronous) {
        callListeners(previous.get(), next.get());
        flushContainer();
    } else if (!m_listeners.empty() && m_container) {
        std::weak_ptr<ElementBase> weak = weak_from_this();
        // The job owns both values, so listeners receive exactly this change even if the cell
        // moves on before the job runs.
        m_container->enqueue([weak, previous, next] {
            auto e = weak.lock();
            if (e && e->mounted()) e->callListeners(previous.get(), next.get());
        });
    }
}

void ElementBase::callListeners(const void *previous, const void *next) {
    auto keep = shared_from_this();
    // Iterates over a copy because a listener may add or close subscriptions. Closed ones are
    // skipped through their flag, and new ones do not hear this change.
    const auto listeners = m_listeners;
    for (auto &l : listeners) {
        if (!l->active || !l->onValue) continue;
        try {
            l->onValue(previous, next);
        } catch (...) {
            reportFailure(std::current_exception(), stackTraceOf(std::current_exception()));
        }
    }
}

void ElementBase::reportFailure(const std::exception_ptr &error, const StackTrace &stack) {
    if (m_container) m_container->reportFailure(*this, error, stack);
}

void ElementBase::flushContainer() {
    if (m_container) m_container->flush();
}

// --- CellContainer ----------------------------------------------------------------------

CellContainer::CellContainer(FailureObserver observer) : m_observer(std::move(observer)) {}

CellContainer::~CellContainer() {
    // From here on element throws, while enqueue, flush and scheduleDisposeCheck do nothing.
    m_destroying = true;
    m_disposeTimer.cancel();
    m_jobs.clear();
    auto elements = std::move(m_elements);
    m_elements.clear();
    for (auto &[key, e] : elements)
        e->dispose();
    // A second pass, so cleanup failures in any cell can still reach the observer. Elements held
    // elsewhere, such as by an unfinished asynchronous build, outlive the container.
    for (auto &[key, e] : elements)
        e->detachContainer();
}

MV_DEFINE_SERVICE_SLOT(CellContainer)

CellContainer &cellContainer() {
    return serviceSlot<CellContainer>().require("state container");
}

CellContainer *cellContainerIfBuilt() {
    return serviceSlot<CellContainer>().get();
}

CellContainer::FailureObserver CellContainer::errorObserver() {
    return [](const QString &name, std::exception_ptr error, StackTrace stack) {
        ProviderErrorObserver().providerDidFail(name, std::move(error), std::move(stack));
    };
}

std::shared_ptr<ElementBase> CellContainer::element(const CellBase &cell) {
    if (m_destroying) throw ProviderDisposedError("the state container is being destroyed");
    CellKey key = cell.key();
    auto it = m_elements.find(key);
    if (it != m_elements.end()) return it->second;
    // A replacement factory is looked up by origin, so for a family it applies to every member.
    const auto made = m_made.find(cell.origin().get());
    auto e = made != m_made.end() ? made->second(*this) : cell.origin()->create(*this);
    e->attach(key, cell.origin());
    m_elements.emplace(std::move(key), e);
    // A cell that is created but never watched, listened to or held is thus discarded too.
    scheduleDisposeCheck(e.get());
    return e;
}

void CellContainer::invalidate(const CellBase &cell) {
    auto it = m_elements.find(cell.key());
    if (it == m_elements.end()) return;
    auto e = it->second;
    e->invalidate();
}

KeepAliveLink CellContainer::hold(const CellBase &cell) {
    auto e = element(cell);
    e->addKeepAlive();
    return KeepAliveLink(e);
}

bool CellContainer::exists(const CellBase &cell) const {
    auto it = m_elements.find(cell.key());
    return it != m_elements.end() && it->second->mounted();
}

void CellContainer::enqueue(std::function<void()> job) {
    if (m_destroying) return;
    m_jobs.push_back(std::move(job));
}

void CellContainer::flush() {
    // A nested call returns at once; the outer loop also drains the jobs added meanwhile, in the
    // order they came.
    if (m_flushing || m_destroying) return;
    m_flushing = true;
    while (!m_jobs.empty()) {
        auto job = std::move(m_jobs.front());
        m_jobs.pop_front();
        try {
            job();
        } catch (...) {
            if (m_observer)
                m_observer(QString(), std::current_exception(), stackTraceOf(std::current_exception()));
        }
    }
    m_flushing = false;
}

void CellContainer::scheduleDisposeCheck(ElementBase *element) {
    if (m_destroying || !element->isAutoDispose() || !element->mounted()) return;
    m_disposeCandidates.push_back(element->weak_from_this());
    if (m_disposeScheduled) return;
    m_disposeScheduled = true;
    // The zero delay lets a cell that loses its last user and gains another before the timer fires
    // keep its value. One timer serves all candidates gathered until then.
    m_disposeTimer = appClock().schedule(std::chrono::milliseconds(0), [this] { runDisposals(); });
}

void CellContainer::runDisposals() {
    // New candidates found while discarding (sources losing their last
    // dependent) are handled in the same pass.
    while (!m_disposeCandidates.empty()) {
        auto e = m_disposeCandidates.back().lock();
        m_disposeCandidates.pop_back();
        if (!e || !e->mounted() || !e->isUnused() || !e->isAutoDispose()) continue;
        auto it = m_elements.find(e->key());
        // The key may by now belong to a newer element, which must stay.
        if (it == m_elements.end() || it->second != e) continue;
        // Erased before dispose, so a cleanup hook that asks for this cell does not get the
        // discarded element back.
        m_elements.erase(it);
        e->dispose();
    }
    m_disposeScheduled = false;
}

void CellContainer::reportFailure(const ElementBase &element, const std::exception_ptr &error,
                                  const StackTrace &stack) {
    if (!m_observer) return;
    try {
        m_observer(element.name(), error, stack);
    } catch (...) {
    }
}

} // namespace mv
