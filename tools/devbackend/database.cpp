#include "database.h"

#include <QSqlDatabase>
#include <QSqlError>

namespace marlevo::devbackend {

namespace {

bool transactionOpen = false;

DatabaseError toError(const QSqlError& error) {
    // The driver gives libpq's text: "ERROR:  message\nDETAIL:  ...\nHINT:  ...".
    QString message, details, hint;
    const QStringList lines = error.databaseText().split(QLatin1Char('\n'));
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        auto after = [&](QLatin1String prefix) { return line.mid(prefix.size()).trimmed(); };
        if (line.startsWith(QLatin1String("ERROR:")))
            message = after(QLatin1String("ERROR:"));
        else if (line.startsWith(QLatin1String("DETAIL:")))
            details = after(QLatin1String("DETAIL:"));
        else if (line.startsWith(QLatin1String("HINT:")))
            hint = after(QLatin1String("HINT:"));
        else if (message.isEmpty() && !line.isEmpty())
            message = line;
    }
    if (message.isEmpty())
        message = error.text();
    return DatabaseError(error.nativeErrorCode(), message, details, hint);
}

// After a failed statement the transaction is rolled back to its start at
// once, so that the driver can still free the prepared statements of the
// queries that are destroyed while the error propagates.
[[noreturn]] void fail(const QSqlError& error) {
    DatabaseError converted = toError(error);
    if (transactionOpen) {
        QSqlQuery recover(QSqlDatabase::database());
        recover.exec(QStringLiteral("ROLLBACK TO SAVEPOINT marlevo_request"));
    }
    throw converted;
}

} // namespace

QSqlQuery runSql(const QString& sql, const QVariantList& values) {
    QSqlQuery query(QSqlDatabase::database());
    // Statements without values run directly (BEGIN and SET cannot be prepared).
    if (values.isEmpty()) {
        if (!query.exec(sql))
            fail(query.lastError());
        return query;
    }
    if (!query.prepare(sql))
        fail(query.lastError());
    for (const QVariant& value : values)
        query.addBindValue(value);
    if (!query.exec())
        fail(query.lastError());
    return query;
}

QString quoteIdentifier(const QString& name) {
    QString escaped = name;
    escaped.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

void beginTransaction(const QString& role) {
    runSql(QStringLiteral("BEGIN"));
    if (!role.isEmpty())
        runSql(QStringLiteral("SET LOCAL ROLE ") + quoteIdentifier(role));
    runSql(QStringLiteral("SAVEPOINT marlevo_request"));
    transactionOpen = true;
}

void commitTransaction() {
    transactionOpen = false;
    runSql(QStringLiteral("COMMIT"));
}

void rollbackTransaction() {
    transactionOpen = false;
    QSqlQuery query(QSqlDatabase::database());
    query.exec(QStringLiteral("ROLLBACK"));
}

} // namespace marlevo::devbackend
