#pragma once

#include <memory>

namespace marlevo {

// How an asynchronous step of an object checks, after each wait, that the
// object still lives. The owner keeps a LifetimeGuard member; a coroutine
// takes a token before its first wait and returns at once when the token
// says the owner is gone:
//
//     const LifetimeGuard::Token alive = m_lifetime.token();
//     co_await something();
//     if (!alive)
//         co_return;
//
// The guard ends when it is destroyed, or earlier through end(): an owner
// whose destructor can resume its own waiters (a player failing its pending
// loads on disposal) calls end() first, so that they see it gone.
class LifetimeGuard {
public:
    class Token {
    public:
        explicit operator bool() const { return m_alive && *m_alive; }

    private:
        friend class LifetimeGuard;
        explicit Token(std::shared_ptr<const bool> alive)
            : m_alive(std::move(alive)) {}
        std::shared_ptr<const bool> m_alive;
    };

    LifetimeGuard() = default;
    LifetimeGuard(const LifetimeGuard&) = delete;
    LifetimeGuard& operator=(const LifetimeGuard&) = delete;
    ~LifetimeGuard() { end(); }

    Token token() const { return Token(m_alive); }
    void end() { *m_alive = false; }

private:
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace marlevo
