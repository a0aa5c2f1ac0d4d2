#pragma once

#include "backend_config.h"
#include "http_server.h"

#include <QJsonObject>
#include <QStringList>

namespace marlevo::devbackend {

// The table part of the protocol (/rest/v1/<table>): reads with filters,
// inserts and upserts, deletes. Every request runs in its own transaction
// under the role of the caller's token with its claims set, so row-level
// security decides what it sees and changes.
class RestApi {
public:
    RestApi(const BackendConfig& config, const TokenCutoffs& cutoffs)
        : config_(config)
        , cutoffs_(cutoffs) {}

    HttpResponse handle(const HttpRequest& request, const QString& tableName);

private:
    struct Table {
        QString name;
        QString oid;
        QStringList columns;
    };

    HttpResponse select(const HttpRequest& request, const Table& table);
    HttpResponse insert(const HttpRequest& request, const Table& table);
    HttpResponse remove(const HttpRequest& request, const Table& table);

    const BackendConfig& config_;
    const TokenCutoffs& cutoffs_;
};

} // namespace marlevo::devbackend
