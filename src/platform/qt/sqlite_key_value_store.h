#pragma once

#include "core/platform/key_value_store.h"

namespace marlevo {

// The key-value store in one SQLite database file. Each write is its own
// transaction with a full sync, so a completed write survives a crash and
// an interrupted one leaves the previous value; several processes may use
// the same file.
class SqliteKeyValueStore final : public KeyValueStore {
public:
    explicit SqliteKeyValueStore(QString databasePath);
    ~SqliteKeyValueStore() override;
    SqliteKeyValueStore(const SqliteKeyValueStore&) = delete;
    SqliteKeyValueStore& operator=(const SqliteKeyValueStore&) = delete;

    QCoro::Task<std::optional<QString>> getString(QString key) override;
    QCoro::Task<> setString(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;

    // The synchronous operations behind the tasks.
    std::optional<QString> get(const QString& key);
    void set(const QString& key, const QString& value);
    void erase(const QString& key);

    QString databasePath() const { return m_path; }

private:
    void open();

    QString m_path;
    QString m_connection;
    bool m_ready = false;
};

} // namespace marlevo
