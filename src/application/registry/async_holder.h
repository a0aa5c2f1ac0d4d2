#pragma once

#include "application/registry/async_value.h"
#include "application/registry/observable.h"
#include "core/utils/lifetime_guard.h"

#include <QList>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

#include <functional>
#include <stdexcept>

namespace marlevo {

// An asynchronous holder: the result of a loading operation, started on
// first use and run again when a dependency changes or it is invalidated.
// A result that arrives after a newer load has started is dropped.
template <class T> class AsyncHolder : public Observable {
public:
    using Loader = std::function<QCoro::Task<T>()>;

    explicit AsyncHolder(Loader loader, const QList<Observable*>& dependencies = {},
                         QObject* parent = nullptr)
        : Observable(parent)
        , m_loader(std::move(loader)) {
        for (Observable* dependency : dependencies)
            connect(dependency, &Observable::changed, this, &AsyncHolder::reloadIfStarted);
    }

    // The current value; the first use starts the load.
    const AsyncValue<T>& current() {
        if (!m_started) {
            m_started = true;
            startLoad();
        }
        return m_value;
    }

    // Drops the result and loads again (a retry).
    void invalidate() {
        if (!m_started) // loads on its next use anyway
            return;
        reload();
    }

    // Waits for the current load; gives its value or throws its error.
    QCoro::Task<T> future() {
        current();
        const LifetimeGuard::Token self = m_lifetime.token();
        while (m_value.isLoading()) {
            co_await qCoro(static_cast<Observable*>(this), &Observable::changed);
            if (!self)
                throw std::runtime_error("The holder was released before its value arrived");
        }
        if (m_value.hasError()) {
            if (m_value.exception())
                std::rethrow_exception(m_value.exception());
            throw std::runtime_error(m_value.error().toStdString());
        }
        co_return *m_value.value();
    }

private:
    void reloadIfStarted() {
        if (m_started)
            reload();
    }

    void reload() {
        m_value = AsyncValue<T>::loading();
        startLoad();
        // One notification covers the loading state, or the value when the
        // load finished at once.
        emit changed();
    }

    void startLoad() {
        const quint64 generation = ++m_generation;
        m_starting = true;
        run(generation);
        m_starting = false;
    }

    QCoro::Task<> run(quint64 generation) {
        const LifetimeGuard::Token self = m_lifetime.token();
        std::optional<T> value;
        QString error;
        std::exception_ptr exception;
        try {
            value = co_await m_loader();
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
            exception = std::current_exception();
        } catch (...) {
            error = QStringLiteral("Unknown error");
            exception = std::current_exception();
        }
        if (!self || generation != m_generation)
            co_return;
        m_value = value ? AsyncValue<T>::ready(std::move(*value))
                        : AsyncValue<T>::failed(std::move(error), std::move(exception));
        if (!m_starting)
            emit changed();
    }

    LifetimeGuard m_lifetime;
    Loader m_loader;
    AsyncValue<T> m_value = AsyncValue<T>::loading();
    quint64 m_generation = 0;
    bool m_started = false;
    bool m_starting = false;
};

} // namespace marlevo
