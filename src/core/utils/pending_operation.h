#pragma once

#include <coroutine>
#include <exception>
#include <utility>
#include <vector>

namespace marlevo {

// One asynchronous step that ends once, successfully or with an error, and
// resumes the coroutines waiting for it in the order they began to wait.
// co_await operation.wait() rethrows the error; co_await operation.settled()
// only waits for the end. Ending it again does nothing. The project's one
// one-shot awaitable.
class PendingOperation {
public:
    bool isFinished() const { return m_done; }
    std::exception_ptr error() const { return m_error; }

    void finish() { complete(nullptr); }
    void fail(std::exception_ptr error) { complete(std::move(error)); }

    struct Awaiter {
        PendingOperation& operation;
        bool rethrow = true;
        bool await_ready() const noexcept { return operation.m_done; }
        void await_suspend(std::coroutine_handle<> waiter) {
            operation.m_waiters.push_back(waiter);
        }
        void await_resume() const {
            if (rethrow && operation.m_error)
                std::rethrow_exception(operation.m_error);
        }
    };
    Awaiter wait() { return {*this, true}; }
    Awaiter settled() { return {*this, false}; }

private:
    void complete(std::exception_ptr error) {
        if (m_done)
            return;
        m_error = std::move(error);
        m_done = true;
        const std::vector<std::coroutine_handle<>> resumed = std::exchange(m_waiters, {});
        for (const std::coroutine_handle<> waiter : resumed)
            waiter.resume();
    }

    bool m_done = false;
    std::exception_ptr m_error;
    std::vector<std::coroutine_handle<>> m_waiters;
};

} // namespace marlevo
