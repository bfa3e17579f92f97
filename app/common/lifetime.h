#pragma once
// The one check a coroutine member makes after each suspension: is the
// object it belongs to still there? The object owns a `Lifetime`; the
// coroutine takes a `Lifetime::Watch` before its first await and asks it
// `gone()` after each one (and returns at once when it is).
//
//     const auto life = m_life.watch();
//     auto answer = co_await core().getTraffic(onlyProxy);
//     if (life.gone()) co_return;
//
// A wait of the owner's own (a sleep) ends with the owner's life
// (`sleepFor(delay, life)`): the coroutine resumes, sees the owner gone and
// ends, instead of staying suspended, and so allocated, for good.
#include "common/cancel_token.h"

#include <memory>

namespace mv {

class Lifetime {
public:
    /// A copyable view of the owner's life; never keeps the owner alive.
    class Watch {
    public:
        bool gone() const { return m_token.expired(); }
        /// Cancelled when the life ends.
        const CancelToken &ended() const { return m_ended; }

    private:
        friend class Lifetime;
        Watch(std::weak_ptr<const int> token, CancelToken ended)
            : m_token(std::move(token)), m_ended(std::move(ended)) {}
        std::weak_ptr<const int> m_token;
        CancelToken m_ended;
    };

    Lifetime() = default;
    // A copy of an object is another object: it gets a life of its own.
    Lifetime(const Lifetime &) : Lifetime() {}
    Lifetime &operator=(const Lifetime &) { return *this; }
    ~Lifetime() { end(); }

    Watch watch() const { return Watch(m_token, m_ended); }
    /// Ends the life early (before the destructor), e.g. first thing in the
    /// owner's destructor, so nothing resumed during the rest of the teardown
    /// mistakes the owner for alive. The owner's waits end here, and their
    /// coroutines resume inside this call, already seeing the owner gone.
    void end() {
        m_token.reset();
        m_ended.cancel();
    }

private:
    std::shared_ptr<const int> m_token = std::make_shared<const int>(0);
    CancelToken m_ended;
};

} // namespace mv
