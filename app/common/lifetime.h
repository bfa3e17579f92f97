#pragma once
// The one check a coroutine member makes after each suspension: is the
// object it belongs to still there? The object owns a `Lifetime`; the
// coroutine takes a `Lifetime::Watch` before its first await and asks it
// `gone()` after each one (and returns at once when it is).
//
//     const auto life = m_life.watch();
//     auto answer = co_await core().getTraffic(onlyProxy);
//     if (life.gone()) co_return;
#include <memory>

namespace mv {

class Lifetime {
public:
    /// A copyable view of the owner's life; never keeps the owner alive.
    class Watch {
    public:
        bool gone() const { return m_token.expired(); }

    private:
        friend class Lifetime;
        explicit Watch(std::weak_ptr<const int> token) : m_token(std::move(token)) {}
        std::weak_ptr<const int> m_token;
    };

    Lifetime() = default;
    // A copy of an object is another object: it gets a life of its own.
    Lifetime(const Lifetime &) : Lifetime() {}
    Lifetime &operator=(const Lifetime &) { return *this; }

    Watch watch() const { return Watch(m_token); }
    /// Ends the life early (before the destructor), e.g. first thing in the
    /// owner's destructor, so nothing resumed during the rest of the teardown
    /// mistakes the owner for alive.
    void end() { m_token.reset(); }

private:
    std::shared_ptr<const int> m_token = std::make_shared<const int>(0);
};

} // namespace mv
