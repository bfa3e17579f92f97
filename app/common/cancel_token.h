#pragma once
// A shared cancellation flag: whoever holds a copy may cancel; listeners run
// once, on the thread that cancels.
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace mv {

class CancelToken;

/// A listener registration; dropping it removes the listener.
class CancelSubscription {
public:
    CancelSubscription() = default;
    CancelSubscription(const CancelSubscription &) = delete;
    CancelSubscription &operator=(const CancelSubscription &) = delete;
    CancelSubscription(CancelSubscription &&other) noexcept { swap(other); }
    CancelSubscription &operator=(CancelSubscription &&other) noexcept {
        if (this != &other) {
            reset();
            swap(other);
        }
        return *this;
    }
    ~CancelSubscription() { reset(); }
    inline void reset();

private:
    friend class CancelToken;
    void swap(CancelSubscription &other) noexcept {
        std::swap(m_state, other.m_state);
        std::swap(m_id, other.m_id);
    }
    std::weak_ptr<void> m_state;
    int m_id = 0;
};

class CancelToken {
    struct State {
        bool cancelled = false;
        int nextId = 0;
        std::vector<std::pair<int, std::function<void()>>> listeners;
    };

public:
    CancelToken() : m_state(std::make_shared<State>()) {}

    bool isCancelled() const { return m_state->cancelled; }

    /// Cancels and runs every listener once; a second call does nothing.
    void cancel() const {
        if (m_state->cancelled) return;
        m_state->cancelled = true;
        auto keep = m_state; // a listener may drop the last other copy
        auto listeners = std::move(m_state->listeners);
        m_state->listeners.clear();
        for (auto &entry : listeners)
            if (entry.second) entry.second();
    }

    /// Calls `fn` when the token is cancelled (at once when it already is).
    [[nodiscard]] CancelSubscription onCancel(std::function<void()> fn) const {
        CancelSubscription sub;
        if (m_state->cancelled) {
            fn();
            return sub;
        }
        const int id = ++m_state->nextId;
        m_state->listeners.emplace_back(id, std::move(fn));
        sub.m_state = std::static_pointer_cast<void>(m_state);
        sub.m_id = id;
        return sub;
    }

private:
    friend class CancelSubscription;
    static void remove(const std::shared_ptr<void> &state, int id) {
        auto s = std::static_pointer_cast<State>(state);
        std::erase_if(s->listeners, [id](const auto &entry) { return entry.first == id; });
    }

    std::shared_ptr<State> m_state;
};

inline void CancelSubscription::reset() {
    if (auto state = m_state.lock()) CancelToken::remove(state, m_id);
    m_state.reset();
    m_id = 0;
}

} // namespace mv
