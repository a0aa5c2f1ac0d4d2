#pragma once

#include <QHash>
#include <QList>

#include <utility>

namespace marlevo {

// A map that remembers the order in which keys were first inserted.
// Small maps (the per-language text maps of the content) are searched
// linearly; larger ones (learner records) keep a hash index.
template <class Key, class Value> class OrderedMap {
public:
    using Entry = std::pair<Key, Value>;

    OrderedMap() = default;
    OrderedMap(std::initializer_list<Entry> entries) {
        for (const auto& e : entries)
            insert(e.first, e.second);
    }

    qsizetype size() const { return m_entries.size(); }
    bool isEmpty() const { return m_entries.isEmpty(); }
    bool contains(const Key& key) const { return indexOf(key) >= 0; }

    // The value for key, or a default-constructed value.
    Value value(const Key& key, const Value& fallback = Value()) const {
        const qsizetype i = indexOf(key);
        return i >= 0 ? m_entries.at(i).second : fallback;
    }
    const Value* find(const Key& key) const {
        const qsizetype i = indexOf(key);
        return i >= 0 ? &m_entries.at(i).second : nullptr;
    }

    // Replaces the value of an existing key in place; appends a new key.
    void insert(const Key& key, Value value) {
        const qsizetype i = indexOf(key);
        if (i >= 0) {
            m_entries[i].second = std::move(value);
            return;
        }
        m_entries.append(Entry(key, std::move(value)));
        if (!m_index.isEmpty())
            m_index.insert(key, m_entries.size() - 1);
        else if (m_entries.size() > kLinearLimit)
            rebuildIndex();
    }

    // Appends a key the map is known not to hold (the keys of a parsed JSON
    // object are unique), without searching for it first.
    void appendUnique(const Key& key, Value value) {
        Q_ASSERT(!contains(key));
        m_entries.append(Entry(key, std::move(value)));
        if (!m_index.isEmpty())
            m_index.insert(key, m_entries.size() - 1);
        else if (m_entries.size() > kLinearLimit)
            rebuildIndex();
    }

    void reserve(qsizetype size) { m_entries.reserve(size); }

    bool remove(const Key& key) {
        const qsizetype i = indexOf(key);
        if (i < 0)
            return false;
        m_entries.removeAt(i);
        if (m_entries.size() > kLinearLimit)
            rebuildIndex();
        else
            m_index.clear();
        return true;
    }

    void clear() {
        m_entries.clear();
        m_index.clear();
    }

    const QList<Entry>& entries() const { return m_entries; }
    QList<Key> keys() const {
        QList<Key> out;
        out.reserve(m_entries.size());
        for (const auto& e : m_entries)
            out.append(e.first);
        return out;
    }
    QList<Value> values() const {
        QList<Value> out;
        out.reserve(m_entries.size());
        for (const auto& e : m_entries)
            out.append(e.second);
        return out;
    }

    auto begin() const { return m_entries.cbegin(); }
    auto end() const { return m_entries.cend(); }

    friend bool operator==(const OrderedMap& a, const OrderedMap& b) {
        return a.m_entries == b.m_entries;
    }

private:
    static constexpr qsizetype kLinearLimit = 16;

    qsizetype indexOf(const Key& key) const {
        if (!m_index.isEmpty())
            return m_index.value(key, -1);
        for (qsizetype i = 0; i < m_entries.size(); ++i) {
            if (m_entries.at(i).first == key)
                return i;
        }
        return -1;
    }
    void rebuildIndex() {
        m_index.clear();
        m_index.reserve(m_entries.size());
        for (qsizetype i = 0; i < m_entries.size(); ++i)
            m_index.insert(m_entries.at(i).first, i);
    }

    QList<Entry> m_entries;
    QHash<Key, qsizetype> m_index;
};

} // namespace marlevo
