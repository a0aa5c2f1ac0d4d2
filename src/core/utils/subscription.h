/*
 * Owns one Qt signal connection and disconnects it when closed or destroyed; being move-only, one
 * handle at a time can end a given connection, and a moved-from handle is left empty.
 */
#pragma once

#include <QMetaObject>
#include <QObject>

#include <utility>

namespace marlevo {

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
            // Ends the connection held until now before taking the other's; the self-check keeps a
            // self-move from dropping it.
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

} // namespace marlevo
