#pragma once

#include "application/registry/observable.h"

#include <QList>

#include <functional>
#include <optional>

namespace marlevo {

// A value computed from other holders, computed on first use and again
// whenever a dependency changes; observers are told only when the value
// differs.
template <class T> class DerivedHolder : public Observable {
public:
    using Compute = std::function<T()>;

    DerivedHolder(Compute compute, const QList<Observable*>& dependencies,
                  QObject* parent = nullptr)
        : Observable(parent)
        , m_compute(std::move(compute)) {
        for (Observable* dependency : dependencies)
            connect(dependency, &Observable::changed, this, &DerivedHolder::recompute);
    }

    const T& value() {
        if (!m_value)
            m_value = m_compute();
        return *m_value;
    }

private:
    void recompute() {
        if (!m_value) // not in use yet
            return;
        T next = m_compute();
        if (next == *m_value)
            return;
        m_value = std::move(next);
        emit changed();
    }

    Compute m_compute;
    std::optional<T> m_value;
};

} // namespace marlevo
