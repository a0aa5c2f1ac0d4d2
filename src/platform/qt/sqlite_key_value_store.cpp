/*
 * Stores string pairs in one SQLite table through a QSqlDatabase connection with a name of its
 * own. Each get, set or erase first calls open, which on its first success creates the folder,
 * opens the file, sets WAL and full sync and creates the table; later calls return at once.
 * Failures throw runtime_error carrying the SQL error text. The coroutine methods run their
 * synchronous counterparts and finish without suspending.
 */
#include "platform/qt/sqlite_key_value_store.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

#include <stdexcept>

namespace marlevo {

namespace {

[[noreturn]] void fail(const QString& what, const QSqlError& error) {
    throw std::runtime_error(
        QStringLiteral("Key-value store: %1: %2").arg(what, error.text()).toStdString());
}

void exec(QSqlQuery& query, const QString& what) {
    if (!query.exec())
        fail(what, query.lastError());
}

} // namespace

SqliteKeyValueStore::SqliteKeyValueStore(QString databasePath)
    : m_path(std::move(databasePath))
    , m_connection(QStringLiteral("marlevo-kv-") + QUuid::createUuid().toString(QUuid::Id128)) {}

SqliteKeyValueStore::~SqliteKeyValueStore() {
    // Only a store whose open was attempted has a registered connection; it is closed before its
    // name leaves the registry.
    if (QSqlDatabase::contains(m_connection)) {
        QSqlDatabase::database(m_connection, false).close();
        QSqlDatabase::removeDatabase(m_connection);
    }
}

void SqliteKeyValueStore::open() {
    if (m_ready)
        return;
    if (!QDir().mkpath(QFileInfo(m_path).absolutePath())) {
        throw std::runtime_error(QStringLiteral("Key-value store: cannot create the folder of %1")
                                     .arg(m_path)
                                     .toStdString());
    }
    // A failed earlier open leaves the connection registered, so a retry reuses it instead of
    // adding the same name twice.
    QSqlDatabase db = QSqlDatabase::contains(m_connection)
                          ? QSqlDatabase::database(m_connection, false)
                          : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    db.setDatabaseName(m_path);
    // Waits up to 10 seconds for a lock held by another connection before a statement fails as
    // busy.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
    if (!db.open())
        fail(QStringLiteral("cannot open %1").arg(m_path), db.lastError());

    QSqlQuery q(db);
    // WAL keeps readers and one writer apart; FULL makes every commit durable.
    for (const char* pragma : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=FULL"}) {
        if (!q.exec(QString::fromLatin1(pragma)))
            fail(QStringLiteral("cannot open %1").arg(m_path), q.lastError());
    }
    if (!q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS kv ("
                               "key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL)"))) {
        fail(QStringLiteral("cannot open %1").arg(m_path), q.lastError());
    }
    // Set only after every step succeeds, so a failure makes the next call retry the whole open.
    m_ready = true;
}

std::optional<QString> SqliteKeyValueStore::get(const QString& key) {
    open();
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.prepare(QStringLiteral("SELECT value FROM kv WHERE key = ?"));
    q.addBindValue(key);
    exec(q, QStringLiteral("cannot read \"%1\"").arg(key));
    // No row means the key was never set or has been erased.
    if (!q.next())
        return std::nullopt;
    return q.value(0).toString();
}

void SqliteKeyValueStore::set(const QString& key, const QString& value) {
    open();
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    // An upsert: a new key is inserted, and an existing one has its value overwritten in the same
    // statement.
    q.prepare(QStringLiteral("INSERT INTO kv (key, value) VALUES (?, ?) "
                             "ON CONFLICT(key) DO UPDATE SET value = excluded.value"));
    q.addBindValue(key);
    // A null QString would bind as SQL NULL; an empty text is stored as ''.
    q.addBindValue(value.isNull() ? QStringLiteral("") : value);
    exec(q, QStringLiteral("cannot write \"%1\"").arg(key));
}

void SqliteKeyValueStore::erase(const QString& key) {
    open();
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.prepare(QStringLiteral("DELETE FROM kv WHERE key = ?"));
    q.addBindValue(key);
    exec(q, QStringLiteral("cannot remove \"%1\"").arg(key));
}

QCoro::Task<std::optional<QString>> SqliteKeyValueStore::getString(QString key) {
    co_return get(key);
}

QCoro::Task<> SqliteKeyValueStore::setString(QString key, QString value) {
    set(key, value);
    co_return;
}

QCoro::Task<> SqliteKeyValueStore::remove(QString key) {
    erase(key);
    co_return;
}

} // namespace marlevo
