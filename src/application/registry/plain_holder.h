#pragma once

#include "application/registry/observable.h"

#include <functional>
#include <memory>

namespace marlevo {

// A plain holder: one object, built by its factory on first use and never
// replaced.
template <class T> class PlainHolder : public Observable {
public:
    using Factory = std::function<std::shared_ptr<T>()>;

    explicit PlainHolder(Factory factory, QObject* parent = nullptr)
        : Observable(parent)
        , m_factory(std::move(factory)) {}

    T* get() {
        if (!m_object)
            m_object = m_factory();
        return m_object.get();
    }
    std::shared_ptr<T> shared() {
        get();
        return m_object;
    }

private:
    Factory m_factory;
    std::shared_ptr<T> m_object;
};

} // namespace marlevo
