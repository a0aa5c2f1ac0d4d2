#pragma once

#include "application/registry/observable.h"

#include <concepts>

namespace marlevo {

// A controller holder: the controller's operations publish a new immutable
// state record, replacing the previous one whole.
template <class State> class Notifier : public Observable {
public:
    const State& state() const { return m_state; }

protected:
    explicit Notifier(State initial = State(), QObject* parent = nullptr)
        : Observable(parent)
        , m_state(std::move(initial)) {}

    void publish(State next) {
        m_state = std::move(next);
        emit changed();
    }

    // Publishes only when the new state differs; true when it published.
    bool publishIfChanged(State next) requires std::equality_comparable<State> {
        if (next == m_state)
            return false;
        publish(std::move(next));
        return true;
    }

private:
    State m_state;
};

} // namespace marlevo
