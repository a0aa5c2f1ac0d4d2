#pragma once

#include <QMetaObject>
#include <QObject>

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

// The handle of a listener; closing it (or destroying it) stops the calls.
class Subscription {
public:
    Subscription() = default;
    explicit Subscription(QMetaObject::Connection connection)
        : m_connection(std::move(connection)) {}
    Subscription(Subscription&& other) noexcept
        : m_connection(std::exchange(other.m_connection, {})) {}
    Subscription& operator=(Subscription&& other) noexcept {
        if (this != &other) {
            close();
            m_connection = std::exchange(other.m_connection, {});
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { close(); }

    void close() {
        if (m_connection)
            QObject::disconnect(m_connection);
        m_connection = {};
    }
    bool isOpen() const { return static_cast<bool>(m_connection); }

private:
    QMetaObject::Connection m_connection;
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
