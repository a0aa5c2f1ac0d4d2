/*
 * Serves a table-style REST interface over the PostgreSQL tables and views of the public schema,
 * and reports errors in the table service's JSON shape. RestApi::handle authenticates the caller
 * from the Authorization header. It then looks up the table and its columns inside a transaction,
 * sets the role and request settings for that transaction, and sends GET and HEAD to select, POST
 * to insert and DELETE to remove. Those build parameterized SQL from the query filters, the
 * select, columns, limit and offset parameters and the Prefer header. Each statement is wrapped so
 * PostgreSQL returns JSON text and a row count in one row. Failures travel as thrown RestFailure
 * or DatabaseError values, which handle turns into responses after rolling back.
 */
#include "rest_api.h"

#include "access_token.h"
#include "database.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

namespace marlevo::devbackend {

namespace {

// A table request rejected, in the service's error shape.
struct RestFailure {
    int status;
    // Goes both into the body's code field and into the Proxy-Status header.
    QString code;
    QString message;
    // Null unless a case supplies text; the single-object checks put the row count here.
    QJsonValue details = QJsonValue::Null;
    QJsonValue hint = QJsonValue::Null;
    QByteArray authenticate = {}; // WWW-Authenticate value for token failures
};

// These query keys steer the request instead of naming a filter column; whereClause skips them, so
// a table column with one of these names cannot be filtered.
bool isReservedParameter(const QString& key) {
    static const QSet<QString> reserved{QStringLiteral("select"),      QStringLiteral("columns"),
                                        QStringLiteral("on_conflict"), QStringLiteral("limit"),
                                        QStringLiteral("offset"),      QStringLiteral("order")};
    return reserved.contains(key);
}

HttpResponse failureResponse(const RestFailure& failure) {
    // All four keys are always present, with null where a failure has no details or hint.
    const QJsonObject body{{QStringLiteral("code"), failure.code},
                           {QStringLiteral("message"), failure.message},
                           {QStringLiteral("details"), failure.details},
                           {QStringLiteral("hint"), failure.hint}};
    HttpResponse response = HttpResponse::json(failure.status, QJsonDocument(body));
    // Proxy-Status repeats the error code after a fixed prefix.
    response.withHeader("Proxy-Status", "PostgREST; error=" + failure.code.toUtf8());
    if (!failure.authenticate.isEmpty())
        response.withHeader("WWW-Authenticate", failure.authenticate);
    return response;
}

RestFailure tokenFailure(const QString& code, const QString& message) {
    QString quoted = message;
    // Double quotes become single quotes so the message can sit inside the quoted
    // error_description without closing it early; the body keeps the original text.
    quoted.replace(QLatin1Char('"'), QLatin1Char('\''));
    // Token failures are always 401 and always carry a Bearer invalid_token challenge.
    return RestFailure{401,
                       code,
                       message,
                       QJsonValue::Null,
                       QJsonValue::Null,
                       "Bearer error=\"invalid_token\", error_description=\"" + quoted.toUtf8() +
                           '"'};
}

// HTTP status of a PostgreSQL error, as the table service maps them.
int statusOfSqlState(const QString& state, bool anonymous) {
    // 42501 (insufficient privilege) gives 401 to the anon role and 403 to an authenticated one,
    // so an unauthenticated caller is told to authenticate.
    if (state == QLatin1String("42501"))
        return anonymous ? 401 : 403;
    if (state == QLatin1String("23503") || state == QLatin1String("23505"))
        return 409;
    if (state == QLatin1String("42P01") || state == QLatin1String("42883"))
        return 404;
    if (state == QLatin1String("25006"))
        return 405;
    if (state.startsWith(QLatin1String("08")) || state.startsWith(QLatin1String("53")))
        return 503;
    if (state == QLatin1String("P0001"))
        return 400;
    // The specific codes above are tested first, so 25006 gets 405 even though class 25 would give
    // 500, and P0001 gets 400 even though class P0 would give 500.
    static const QStringList serverClasses{
        QStringLiteral("09"), QStringLiteral("25"), QStringLiteral("2D"), QStringLiteral("38"),
        QStringLiteral("39"), QStringLiteral("3B"), QStringLiteral("40"), QStringLiteral("54"),
        QStringLiteral("55"), QStringLiteral("57"), QStringLiteral("58"), QStringLiteral("F0"),
        QStringLiteral("HV"), QStringLiteral("P0"), QStringLiteral("XX")};
    for (const QString& prefix : serverClasses)
        if (state.startsWith(prefix))
            return 500;
    // 42P17 is the one class 42 code sent to 500; every other unlisted state falls to 400.
    if (state == QLatin1String("42P17"))
        return 500;
    return 400;
}

QJsonValue nullIfEmpty(const QString& text) {
    // Empty details or hint from the driver appear as JSON null, not as "".
    return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

QStringList splitColumns(const QString& list) {
    QStringList names;
    // Splits on every comma and trims each part; empty entries are kept, so "a,,b" yields "a", ""
    // and "b".
    for (const QString& part : list.split(QLatin1Char(',')))
        names.append(part.trimmed());
    return names;
}

struct Preferences {
    QString resolution; // "", "merge-duplicates" or "ignore-duplicates"
    // Set only by return=representation; return=minimal leaves it false.
    bool representation = false;
    // Recognized items in the order received, echoed back in Preference-Applied.
    QStringList applied;
};

Preferences parsePrefer(const HttpRequest& request) {
    Preferences preferences;
    // Items within the header are separated by commas; unknown items are dropped.
    const QList<QByteArray> headerValues = request.header("prefer").split(',');
    for (const QByteArray& raw : headerValues) {
        const QString item = QString::fromUtf8(raw.trimmed());
        if (item == QLatin1String("resolution=merge-duplicates") ||
            item == QLatin1String("resolution=ignore-duplicates")) {
            // mid(11) removes the 11-character "resolution=" prefix, leaving e.g.
            // "merge-duplicates"; if both resolutions appear, the later one wins.
            preferences.resolution = item.mid(11);
            preferences.applied.append(item);
        } else if (item == QLatin1String("return=representation")) {
            preferences.representation = true;
            preferences.applied.append(item);
        } else if (item == QLatin1String("return=minimal")) {
            preferences.applied.append(item);
        }
    }
    return preferences;
}

bool wantsSingleObject(const HttpRequest& request) {
    // A substring match, so the media type counts even when listed among other types or with
    // parameters.
    return request.header("accept").contains("application/vnd.pgrst.object+json");
}

// WHERE clause of the request's filters ("col=op.value"); values become bound parameters.
QString whereClause(const HttpRequest& request, const QString& tableName,
                    const QStringList& columns, QVariantList& values) {
    QStringList conditions;
    for (const auto& [key, raw] : request.queryItems()) {
        if (isReservedParameter(key))
            continue;
        // Every non-reserved query key must name a column of the table, and only the value part is
        // ever bound.
        if (!columns.contains(key))
            throw RestFailure{400, QStringLiteral("42703"),
                              QStringLiteral("column %1.%2 does not exist").arg(tableName, key)};
        // Splits at the first dot only, so "eq.1.5" gives operator eq and value "1.5"; with no dot
        // the operator is empty and the filter is rejected below.
        const qsizetype dot = raw.indexOf(QLatin1Char('.'));
        const QString op = dot < 0 ? QString() : raw.left(dot);
        const QString value = dot < 0 ? QString() : raw.mid(dot + 1);
        static const QHash<QString, QString> comparisons{
            {QStringLiteral("eq"), QStringLiteral(" = ?")},
            {QStringLiteral("neq"), QStringLiteral(" <> ?")},
            {QStringLiteral("gt"), QStringLiteral(" > ?")},
            {QStringLiteral("gte"), QStringLiteral(" >= ?")},
            {QStringLiteral("lt"), QStringLiteral(" < ?")},
            {QStringLiteral("lte"), QStringLiteral(" <= ?")},
        };
        static const QHash<QString, QString> isTests{
            {QStringLiteral("null"), QStringLiteral(" IS NULL")},
            {QStringLiteral("true"), QStringLiteral(" IS TRUE")},
            {QStringLiteral("false"), QStringLiteral(" IS FALSE")},
            {QStringLiteral("unknown"), QStringLiteral(" IS UNKNOWN")}};
        // Comparisons bind the value as text; e.g. age=gte.18 appends the quoted age column
        // followed by " >= ?" and binds "18".
        if (comparisons.contains(op)) {
            conditions.append(quoteIdentifier(key) + comparisons.value(op));
            values.append(value);
        } else if (op == QLatin1String("is") && isTests.contains(value.toLower())) {
            conditions.append(quoteIdentifier(key) + isTests.value(value.toLower()));
        } else {
            throw RestFailure{
                400, QStringLiteral("PGRST100"),
                QStringLiteral("\"failed to parse filter (%1)\" (line 1, column 1)").arg(raw)};
        }
    }
    // No filters give an empty string, which remove checks to refuse an unfiltered delete.
    return conditions.isEmpty()
               ? QString()
               : QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
}

std::optional<qlonglong> nonNegative(const std::optional<QString>& text) {
    // A missing parameter yields nullopt, so no clause is added.
    if (!text)
        return std::nullopt;
    bool ok = false;
    const qlonglong value = text->toLongLong(&ok);
    // Non-numeric or negative text, e.g. limit=-1, throws PGRST100 before any query runs.
    if (!ok || value < 0)
        throw RestFailure{
            400, QStringLiteral("PGRST100"),
            QStringLiteral("\"failed to parse limit or offset (%1)\" (line 1, column 1)")
                .arg(*text)};
    return value;
}

QString qualified(const QString& table) {
    // Always qualified with public, which matches the catalog lookup in handle.
    return QStringLiteral("public.") + quoteIdentifier(table);
}

} // namespace

HttpResponse RestApi::handle(const HttpRequest& request, const QString& tableName) {
    // Stays true until the role is known; statusOfSqlState uses it to choose between 401 and 403.
    bool anonymous = true;
    try {
        // The caller's role and claims come from a verified token; no token (or
        // the publishable key itself) means the anon role.
        QJsonObject claims{{QStringLiteral("role"), QStringLiteral("anon")}};
        const QByteArray authorization = request.header("authorization");
        if (!authorization.isEmpty()) {
            // Any scheme other than Bearer is a token failure and gets the same message as a
            // one-part token.
            if (!authorization.startsWith("Bearer "))
                throw tokenFailure(QStringLiteral("PGRST301"),
                                   QStringLiteral("Expected 3 parts in JWT; got 1"));
            // mid(7) removes the 7-character "Bearer " prefix.
            const QByteArray token = authorization.mid(7).trimmed();
            if (token.isEmpty())
                throw tokenFailure(QStringLiteral("PGRST301"),
                                   QStringLiteral("Empty JWT is sent in Authorization header"));
            // The publishable key is accepted as it is and keeps the anon claims; any other token
            // must verify against the JWT secret with the configured leeway.
            if (token != config_.publishableKey.toUtf8()) {
                const JwtCheck check =
                    verifyJwt(token, config_.jwtSecret, QDateTime::currentSecsSinceEpoch(),
                              config_.jwtLeewaySeconds);
                if (check.status == JwtCheck::Status::Expired)
                    throw tokenFailure(QStringLiteral("PGRST303"), QStringLiteral("JWT expired"));
                if (check.status == JwtCheck::Status::BadSignature)
                    throw tokenFailure(QStringLiteral("PGRST301"),
                                       QStringLiteral("JWT cryptographic operation failed"));
                if (check.status != JwtCheck::Status::Valid)
                    throw tokenFailure(QStringLiteral("PGRST301"), check.detail);
                // A token with a valid signature is still refused as expired when cutoffs_ reports
                // its subject and issued-at time as cut off.
                if (cutoffs_.isCutOff(check.claims.value(QStringLiteral("sub")).toString(),
                                      check.claims.value(QStringLiteral("iat")).toInteger()))
                    throw tokenFailure(QStringLiteral("PGRST303"), QStringLiteral("JWT expired"));
                // The verified claims replace the anon default entirely, so a token with no role
                // claim yields an empty role and is refused below.
                claims = check.claims;
            }
        }
        const QString role = claims.value(QStringLiteral("role")).toString();
        // A token claiming any other role gets 401 PGRST301 before any database work.
        if (role != QLatin1String("anon") && role != QLatin1String("authenticated"))
            throw tokenFailure(QStringLiteral("PGRST301"),
                               QStringLiteral("JWT role is not allowed"));
        anonymous = role == QLatin1String("anon");

        // The method is checked before the transaction opens, so an unsupported one such as PATCH
        // causes no database work.
        if (request.method != "GET" && request.method != "HEAD" && request.method != "POST" &&
            request.method != "DELETE")
            throw RestFailure{405, QStringLiteral("PGRST117"),
                              QStringLiteral("Unsupported HTTP method: ") +
                                  QString::fromLatin1(request.method)};

        // The lookup, the settings and the statement share one transaction, so the settings below
        // apply only to this request.
        beginTransaction();
        try {
            Table table;
            table.name = tableName;
            // Only tables and views of the public schema are served.
            QSqlQuery found = runSql(QStringLiteral("SELECT c.oid::text FROM pg_class c JOIN "
                                                    "pg_namespace n ON n.oid = c.relnamespace "
                                                    "WHERE n.nspname = 'public' AND c.relname = ? "
                                                    "AND c.relkind IN ('r', 'v', 'p')"),
                                     {tableName});
            // No row means the name is not a table, view or partitioned table in public.
            if (!found.next())
                throw RestFailure{
                    404, QStringLiteral("PGRST205"),
                    QStringLiteral("Could not find the table 'public.%1' in the schema cache")
                        .arg(tableName)};
            // The oid is kept as text and cast back in later catalog queries.
            table.oid = found.value(0).toString();
            // attnum > 0 skips system columns and dropped columns are excluded, so the list holds
            // the visible columns in table order.
            QSqlQuery columns = runSql(
                QStringLiteral("SELECT attname FROM pg_attribute WHERE attrelid = CAST(? AS oid) "
                               "AND attnum > 0 AND NOT attisdropped ORDER BY attnum"),
                {table.oid});
            while (columns.next())
                table.columns.append(columns.value(0).toString());

            // Reads run read-only, so any write they trigger fails with 25006, which maps to 405.
            if (request.method == "GET" || request.method == "HEAD")
                runSql(QStringLiteral("SET TRANSACTION READ ONLY"));
            // The third argument true makes each setting local to this transaction, so role and
            // claims end at commit or rollback; the claims are passed as compact JSON text.
            runSql(
                QStringLiteral(
                    "SELECT set_config('role', ?, true), set_config('request.jwt.claims', ?, "
                    "true), "
                    "set_config('request.method', ?, true), set_config('request.path', ?, true)"),
                {role, QString::fromUtf8(QJsonDocument(claims).toJson(QJsonDocument::Compact)),
                 QString::fromLatin1(request.method), QString::fromUtf8(request.path)});

            HttpResponse response = request.method == "POST"     ? insert(request, table)
                                    : request.method == "DELETE" ? remove(request, table)
                                                                 : select(request, table);
            // A response with status 400 or above is rolled back even when nothing was thrown.
            if (response.status >= 400)
                rollbackTransaction();
            else
                commitTransaction();
            return response;
        } catch (...) {
            rollbackTransaction();
            throw;
        }
    } catch (const RestFailure& failure) {
        return failureResponse(failure);
    } catch (const DatabaseError& error) {
        // Database errors keep PostgreSQL's SQLSTATE as the code; e.g. a unique violation 23505
        // becomes 409 with the server's own message.
        return failureResponse(RestFailure{statusOfSqlState(error.sqlState, anonymous),
                                           error.sqlState, error.message,
                                           nullIfEmpty(error.details), nullIfEmpty(error.hint)});
    }
}

HttpResponse RestApi::select(const HttpRequest& request, const Table& table) {
    QStringList selected;
    for (const QString& name :
         splitColumns(request.queryValue(QStringLiteral("select")).value_or(QStringLiteral("*")))) {
        if (name == QLatin1String("*")) {
            for (const QString& column : table.columns)
                selected.append(quoteIdentifier(column));
        } else if (table.columns.contains(name)) {
            selected.append(quoteIdentifier(name));
        } else {
            // Unknown names fail with 42703, the undefined-column SQLSTATE, before any data is
            // read.
            throw RestFailure{400, QStringLiteral("42703"),
                              QStringLiteral("column %1.%2 does not exist").arg(table.name, name)};
        }
    }
    QVariantList values;
    // Filter values are bound first, then limit and then offset, in the same order as the ? marks
    // in the text.
    QString sql = QStringLiteral("SELECT ") + selected.join(QStringLiteral(", ")) +
                  QStringLiteral(" FROM ") + qualified(table.name) +
                  whereClause(request, table.name, table.columns, values);
    if (const auto limit = nonNegative(request.queryValue(QStringLiteral("limit")))) {
        sql += QStringLiteral(" LIMIT ?");
        values.append(*limit);
    }
    if (const auto offset = nonNegative(request.queryValue(QStringLiteral("offset")))) {
        sql += QStringLiteral(" OFFSET ?");
        values.append(*offset);
    }
    // The built query becomes a row source; one outer row returns all rows as JSON array text, the
    // count, and, only for exactly one row, that row alone.
    QSqlQuery query = runSql(
        QStringLiteral("SELECT coalesce(json_agg(pgrst_row), '[]')::text, count(*), "
                       "CASE WHEN count(*) = 1 THEN (json_agg(pgrst_row) -> 0)::text END FROM (") +
            sql + QStringLiteral(") pgrst_row"),
        values);
    // An aggregate always yields one row, so next() lands on it even when the result is empty.
    query.next();
    const qlonglong count = query.value(1).toLongLong();
    HttpResponse response;
    response.status = 200;
    response.withHeader("Content-Range",
                        count > 0 ? QByteArray("0-" + QByteArray::number(count - 1) + "/*")
                                  : QByteArray("*/0"));
    if (wantsSingleObject(request)) {
        // Single-object mode needs exactly one row; zero or several rows throw 406, which handle
        // rolls back.
        if (count != 1)
            throw RestFailure{406, QStringLiteral("PGRST116"),
                              QStringLiteral("Cannot coerce the result to a single JSON object"),
                              QStringLiteral("The result contains %1 rows").arg(count)};
        // Column 2 is filled only when the count is 1, which the check above guarantees.
        response.body = query.value(2).toString().toUtf8();
        response.withHeader("Content-Type", "application/vnd.pgrst.object+json; charset=utf-8");
    } else {
        response.body = query.value(0).toString().toUtf8();
        response.withHeader("Content-Type", "application/json; charset=utf-8");
    }
    // HEAD keeps the status and headers of the full query but sends no body.
    if (request.method == "HEAD")
        response.body.clear();
    return response;
}

HttpResponse RestApi::insert(const HttpRequest& request, const Table& table) {
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(request.body, &parseError);
    // Scalars, empty bodies and syntax errors all give PGRST102.
    if (parseError.error != QJsonParseError::NoError ||
        (!document.isObject() && !document.isArray()))
        throw RestFailure{400, QStringLiteral("PGRST102"), QStringLiteral("Empty or invalid json")};
    QJsonArray rows;
    // A single object is treated as a one-row array.
    if (document.isObject())
        rows.append(document.object());
    else
        rows = document.array();
    // Every array element must be an object, e.g. [1] fails.
    for (const QJsonValue& row : std::as_const(rows))
        if (!row.isObject())
            throw RestFailure{400, QStringLiteral("PGRST102"),
                              QStringLiteral("All object keys must match")};

    // The payload's column set: the "columns" parameter, or the keys of the
    // first object (then every object must have the same keys).
    QStringList payloadColumns;
    if (const auto columns = request.queryValue(QStringLiteral("columns"))) {
        for (QString name : splitColumns(*columns)) {
            // Names wrapped in double quotes are unwrapped; the size check keeps a lone quote
            // character from matching both ends.
            if (name.size() >= 2 && name.startsWith(QLatin1Char('"')) &&
                name.endsWith(QLatin1Char('"')))
                name = name.mid(1, name.size() - 2);
            payloadColumns.append(name);
        }
    } else if (!rows.isEmpty()) {
        // QJsonObject::keys() returns sorted keys, so rows with the same keys in a different order
        // still match.
        payloadColumns = rows.first().toObject().keys();
        for (const QJsonValue& row : std::as_const(rows)) {
            QStringList keys = row.toObject().keys();
            // Rows with different keys are refused only on this path; when columns is given,
            // json_populate_recordset fills missing keys with null.
            if (keys != payloadColumns)
                throw RestFailure{400, QStringLiteral("PGRST102"),
                                  QStringLiteral("All object keys must match")};
        }
    }
    // Every payload column must exist in the table's column list from handle, and unknown ones
    // give PGRST204.
    for (const QString& name : payloadColumns)
        if (!table.columns.contains(name))
            throw RestFailure{
                400, QStringLiteral("PGRST204"),
                QStringLiteral("Could not find the '%1' column of '%2' in the schema cache")
                    .arg(name, table.name)};

    const Preferences preferences = parsePrefer(request);
    QStringList quotedPayload;
    for (const QString& name : payloadColumns)
        quotedPayload.append(quoteIdentifier(name));

    QString conflict;
    // A conflict clause is built only when the Prefer header asked for a resolution.
    if (!preferences.resolution.isEmpty()) {
        QStringList target;
        // on_conflict names the target explicitly; without it the primary key columns are looked
        // up in attnum order.
        if (const auto onConflict = request.queryValue(QStringLiteral("on_conflict"))) {
            for (const QString& name : splitColumns(*onConflict)) {
                if (!table.columns.contains(name))
                    throw RestFailure{400, QStringLiteral("42703"),
                                      QStringLiteral("column \"%1\" does not exist").arg(name)};
                target.append(quoteIdentifier(name));
            }
        } else {
            QSqlQuery primaryKey = runSql(
                QStringLiteral("SELECT a.attname FROM pg_index i JOIN pg_attribute a ON a.attrelid "
                               "= i.indrelid "
                               "AND a.attnum = ANY (i.indkey) WHERE i.indrelid = CAST(? AS oid) "
                               "AND i.indisprimary ORDER BY a.attnum"),
                {table.oid});
            while (primaryKey.next())
                target.append(quoteIdentifier(primaryKey.value(0).toString()));
        }
        // With no target, e.g. a table without a primary key, this falls back to a bare ON
        // CONFLICT DO NOTHING, which skips rows that conflict on any unique constraint.
        if (preferences.resolution == QLatin1String("ignore-duplicates")) {
            conflict = target.isEmpty()
                           ? QStringLiteral(" ON CONFLICT DO NOTHING")
                           : QStringLiteral(" ON CONFLICT (") + target.join(QStringLiteral(", ")) +
                                 QStringLiteral(") DO NOTHING");
        } else if (!target.isEmpty() && !payloadColumns.isEmpty()) {
            QStringList assignments;
            for (const QString& column : quotedPayload)
                assignments.append(column + QStringLiteral(" = EXCLUDED.") + column);
            conflict = QStringLiteral(" ON CONFLICT (") + target.join(QStringLiteral(", ")) +
                       QStringLiteral(") DO UPDATE SET ") + assignments.join(QStringLiteral(", "));
        }
    }

    // These fix returned rows to the table's column order, whatever order the payload used.
    QStringList allColumns;
    for (const QString& name : table.columns)
        allColumns.append(quoteIdentifier(name));
    // The rows are expanded by PostgreSQL itself; keys outside the column set are ignored.
    const QString insertSql =
        payloadColumns.isEmpty()
            ? QString(QStringLiteral("INSERT INTO ") + qualified(table.name) +
                      QStringLiteral(" AS pgrst_target SELECT * FROM ") + qualified(table.name) +
                      QStringLiteral(" WHERE false"))
            : QStringLiteral("INSERT INTO ") + qualified(table.name) +
                  QStringLiteral(" AS pgrst_target (") + quotedPayload.join(QStringLiteral(", ")) +
                  QStringLiteral(") SELECT ") + quotedPayload.join(QStringLiteral(", ")) +
                  QStringLiteral(" FROM json_populate_recordset(NULL::") + qualified(table.name) +
                  QStringLiteral(", CAST(? AS json)) pgrst_body") + conflict;
    // The rows are only turned into JSON when the client asked for them back.
    const QString returnedRows =
        preferences.representation
            ? QString(QStringLiteral("(SELECT coalesce(json_agg(pgrst_row), '[]')::text FROM "
                                     "(SELECT ") +
                      allColumns.join(QStringLiteral(", ")) +
                      QStringLiteral(" FROM pgrst_source) pgrst_row)"))
            : QStringLiteral("'[]'");
    // On a RETURNING row, xmax = 0 marks a fresh insert while a DO UPDATE row has a nonzero xmax,
    // so bool_or tells whether anything was inserted; the count includes both kinds.
    const QString sql =
        QStringLiteral("WITH pgrst_source AS (") + insertSql +
        QStringLiteral(
            " RETURNING pgrst_target.*, (pgrst_target.xmax = 0) AS pgrst_inserted) SELECT ") +
        returnedRows +
        QStringLiteral(", (SELECT count(*) FROM pgrst_source), "
                       "(SELECT coalesce(bool_or(pgrst_inserted), false) FROM pgrst_source)");
    // The whole batch is bound as one compact JSON array to the single ?; the empty-column form
    // has no ? and binds nothing.
    QVariantList values;
    if (!payloadColumns.isEmpty())
        values.append(QString::fromUtf8(QJsonDocument(rows).toJson(QJsonDocument::Compact)));
    QSqlQuery query = runSql(sql, values);
    query.next();
    const qlonglong count = query.value(1).toLongLong();
    const bool anyInserted = query.value(2).toBool();

    HttpResponse response;
    // A merge where every row only updated an existing one, including an empty batch, answers 200;
    // any fresh insert or any other mode answers 201.
    response.status =
        preferences.resolution == QLatin1String("merge-duplicates") && !anyInserted ? 200 : 201;
    if (!preferences.applied.isEmpty())
        response.withHeader("Preference-Applied",
                            preferences.applied.join(QStringLiteral(", ")).toUtf8());
    response.withHeader("Content-Range", "*/" + QByteArray::number(count));
    // Without return=representation, the response has no body.
    if (preferences.representation) {
        if (wantsSingleObject(request)) {
            // The aggregated text is parsed again to test for exactly one row; a 406 here is
            // thrown after the insert ran, so handle rolls it back.
            const QJsonArray returned =
                QJsonDocument::fromJson(query.value(0).toString().toUtf8()).array();
            if (returned.size() != 1)
                throw RestFailure{
                    406, QStringLiteral("PGRST116"),
                    QStringLiteral("Cannot coerce the result to a single JSON object"),
                    QStringLiteral("The result contains %1 rows").arg(returned.size())};
            response.body =
                QJsonDocument(returned.first().toObject()).toJson(QJsonDocument::Compact);
            response.withHeader("Content-Type", "application/vnd.pgrst.object+json; charset=utf-8");
        } else {
            response.body = query.value(0).toString().toUtf8();
            response.withHeader("Content-Type", "application/json; charset=utf-8");
        }
    }
    return response;
}

HttpResponse RestApi::remove(const HttpRequest& request, const Table& table) {
    QVariantList values;
    const QString where = whereClause(request, table.name, table.columns, values);
    // A delete with no filters is refused before any SQL runs.
    if (where.isEmpty())
        throw RestFailure{400, QStringLiteral("21000"),
                          QStringLiteral("DELETE requires a WHERE clause")};
    QStringList allColumns;
    for (const QString& name : table.columns)
        allColumns.append(quoteIdentifier(name));
    // The DELETE's RETURNING rows feed one aggregate, which gives their JSON array and their count
    // in a single row.
    QSqlQuery query =
        runSql(QStringLiteral("WITH pgrst_source AS (DELETE FROM ") + qualified(table.name) +
                   where + QStringLiteral(" RETURNING ") + allColumns.join(QStringLiteral(", ")) +
                   QStringLiteral(") SELECT coalesce(json_agg(pgrst_source), '[]')::text, count(*) "
                                  "FROM pgrst_source"),
               values);
    query.next();
    // The delete has already run when Prefer is read, so rows are removed whether or not they are
    // returned; without return=representation the answer is 204 with no body.
    const Preferences preferences = parsePrefer(request);
    if (!preferences.representation)
        return HttpResponse::empty(204);
    HttpResponse response;
    response.status = 200;
    response.body = query.value(0).toString().toUtf8();
    response.withHeader("Content-Type", "application/json; charset=utf-8");
    // Only return=representation is echoed here, even when the header listed other recognized
    // items.
    response.withHeader("Preference-Applied", "return=representation");
    return response;
}

} // namespace marlevo::devbackend
