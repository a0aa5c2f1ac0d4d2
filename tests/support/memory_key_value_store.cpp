/*
 * Keeps key-value pairs in a QHash and counts successful writes and removals. With failing writes
 * set, setString and remove throw, and the exception reaches whoever awaits the task.
 */
#include "support/memory_key_value_store.h"

#include <stdexcept>

namespace marlevo::test {

QCoro::Task<std::optional<QString>> MemoryKeyValueStore::getString(QString key) {
    const auto it = m_values.constFind(key);
    if (it == m_values.cend())
        co_return std::nullopt;
    co_return *it;
}

QCoro::Task<> MemoryKeyValueStore::setString(QString key, QString value) {
    // Throws before counting or changing anything, so a failed write leaves contents() and
    // writeCount() as they were.
    if (m_failWrites)
        throw std::runtime_error("Key-value store: disk full");
    ++m_writes;
    m_values.insert(key, value);
    co_return;
}

QCoro::Task<> MemoryKeyValueStore::remove(QString key) {
    if (m_failWrites)
        throw std::runtime_error("Key-value store: disk full");
    ++m_writes;
    m_values.remove(key);
    co_return;
}

} // namespace marlevo::test
