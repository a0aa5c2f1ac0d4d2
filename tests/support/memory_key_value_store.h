#pragma once

#include "core/platform/key_value_store.h"

#include <QHash>

namespace marlevo::test {

// A key-value store in memory; can be told to fail its writes.
class MemoryKeyValueStore final : public KeyValueStore {
public:
    QCoro::Task<std::optional<QString>> getString(QString key) override;
    QCoro::Task<> setString(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;

    void setFailWrites(bool fail) { m_failWrites = fail; }
    const QHash<QString, QString>& contents() const { return m_values; }
    int writeCount() const { return m_writes; }

private:
    QHash<QString, QString> m_values;
    bool m_failWrites = false;
    int m_writes = 0;
};

} // namespace marlevo::test
