#pragma once

#include <QMetaObject>
#include <QObject>

#include "core/utils/subscription.h"

#include <utility>

namespace marlevo {

// Base of every state holder: one signal, emitted after each published change.
class Observable : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    void changed();
};

// Calls onChange after every later change of the holder (not for the
// current value), while context lives and the handle is open.
template <class Callback>
[[nodiscard]] Subscription listen(Observable* holder, QObject* context, Callback onChange) {
    return Subscription(
        QObject::connect(holder, &Observable::changed, context, std::move(onChange)));
}

// Calls onValue now and after every change.
template <class Callback>
[[nodiscard]] Subscription observe(Observable* holder, QObject* context, Callback onValue) {
    onValue();
    return listen(holder, context, std::move(onValue));
}

} // namespace marlevo
