#pragma once

#include <QSqlQuery>
#include <QString>
#include <QVariantList>

#include <stdexcept>

namespace marlevo::devbackend {

// A PostgreSQL error, split the way the services report it.
struct DatabaseError : std::runtime_error {
    QString sqlState;
    QString message;
    QString details;
    QString hint;
    DatabaseError(QString state, QString text, QString detailText, QString hintText)
        : std::runtime_error(text.toStdString())
        , sqlState(std::move(state))
        , message(std::move(text))
        , details(std::move(detailText))
        , hint(std::move(hintText)) {}
};

// Runs one statement with bound values on the server's connection; throws
// DatabaseError when PostgreSQL rejects it.
QSqlQuery runSql(const QString& sql, const QVariantList& values = {});

// Double-quotes an identifier. Only ever given names read from the catalogue.
QString quoteIdentifier(const QString& name);

// Opens the request's transaction, switched to `role` for its length when given.
void beginTransaction(const QString& role = {});
void commitTransaction();
void rollbackTransaction();

} // namespace marlevo::devbackend
