#pragma once

#include <QString>

#include <exception>
#include <optional>

namespace marlevo {

// What an asynchronous holder shows: loading, failed with an error, or a value.
template <class T> class AsyncValue {
public:
    enum class Status { loading, failed, ready };

    static AsyncValue loading() { return AsyncValue(); }
    static AsyncValue failed(QString error, std::exception_ptr exception = {}) {
        AsyncValue v;
        v.m_status = Status::failed;
        v.m_error = std::move(error);
        v.m_exception = std::move(exception);
        return v;
    }
    static AsyncValue ready(T value) {
        AsyncValue v;
        v.m_status = Status::ready;
        v.m_value = std::move(value);
        return v;
    }

    Status status() const { return m_status; }
    bool isLoading() const { return m_status == Status::loading; }
    bool hasError() const { return m_status == Status::failed; }
    bool hasValue() const { return m_status == Status::ready; }

    // The value, or nullptr unless ready.
    const T* value() const { return m_value ? &*m_value : nullptr; }
    // The failure's text; empty unless failed.
    const QString& error() const { return m_error; }
    std::exception_ptr exception() const { return m_exception; }

private:
    AsyncValue() = default;

    Status m_status = Status::loading;
    std::optional<T> m_value;
    QString m_error;
    std::exception_ptr m_exception;
};

} // namespace marlevo
