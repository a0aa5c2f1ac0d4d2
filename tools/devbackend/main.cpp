// marlevo-devbackend: a local stand-in for the hosted backend, answering the
// subset of the accounts and table protocol the app uses, on PostgreSQL.
// Development and tests only; it listens on the loopback interface.

#include "auth_api.h"
#include "backend_config.h"
#include "database.h"
#include "http_server.h"
#include "rest_api.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>
#include <QSqlDatabase>
#include <QSqlError>

#include <cstdio>

using namespace marlevo::devbackend;

namespace {

// Builds the gateway-shaped 401 answer, a JSON object with message and hint, that is sent before
// any route is looked at.
HttpResponse gatewayError(const char* message, const char* hint) {
    return HttpResponse::json(
        401, QJsonDocument(QJsonObject{{QStringLiteral("message"), QString::fromLatin1(message)},
                                       {QStringLiteral("hint"), QString::fromLatin1(hint)}}));
}

// Returns 1 so that main can end with "return fail(...)" after printing the reason to stderr.
int fail(const QString& message) {
    std::fprintf(stderr, "marlevo-devbackend: %s\n", qPrintable(message));
    return 1;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("marlevo-devbackend"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Local backend for Marlevo development and tests.\n"
                       "Secrets come from the environment: MARLEVO_DEVBACKEND_JWT_SECRET (at least "
                       "32 characters), "
                       "MARLEVO_DEVBACKEND_PUBLISHABLE_KEY (unless --publishable-key is given) and "
                       "MARLEVO_DEVBACKEND_DB_PASSWORD (if the database asks for one)."));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"),
                                        QStringLiteral("Port on 127.0.0.1 (0: any free port)."),
                                        QStringLiteral("port"), QStringLiteral("0"));
    const QCommandLineOption portFileOption(
        QStringLiteral("port-file"), QStringLiteral("Write the port to this file once listening."),
        QStringLiteral("file"));
    const QCommandLineOption dbHostOption(QStringLiteral("db-host"),
                                          QStringLiteral("PostgreSQL host."),
                                          QStringLiteral("host"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption dbPortOption(QStringLiteral("db-port"),
                                          QStringLiteral("PostgreSQL port."),
                                          QStringLiteral("port"), QStringLiteral("5432"));
    const QCommandLineOption dbNameOption(QStringLiteral("db-name"),
                                          QStringLiteral("Database name."), QStringLiteral("name"),
                                          QStringLiteral("postgres"));
    const QCommandLineOption dbUserOption(
        QStringLiteral("db-user"),
        QStringLiteral("Database login role: not a superuser; it must be able to switch to anon, "
                       "authenticated and supabase_auth_admin (supabase/devbackend/ creates "
                       "\"authenticator\" for this)."),
        QStringLiteral("user"), QStringLiteral("authenticator"));
    const QCommandLineOption keyOption(
        QStringLiteral("publishable-key"),
        QStringLiteral("The publishable key every request must carry in \"apikey\"."),
        QStringLiteral("key"));
    const QCommandLineOption confirmOption(
        QStringLiteral("confirm-email"),
        QStringLiteral("New accounts must be confirmed before password sign-in "
                       "(POST /dev/v1/confirm confirms one)."));
    const QCommandLineOption expiryOption(
        QStringLiteral("jwt-expiry-seconds"),
        QStringLiteral("Access token lifetime (default 3600); 0 or less issues tokens that have "
                       "already expired "
                       "(tests of a client's handling of expired tokens). On any setting, POST "
                       "/dev/v1/expire {\"email\": ...} makes the tokens issued to that account "
                       "so far count as expired on this server."),
        QStringLiteral("seconds"), QStringLiteral("3600"));
    const QCommandLineOption leewayOption(
        QStringLiteral("jwt-leeway-seconds"),
        QStringLiteral("Clock-skew tolerance for access tokens on table requests."),
        QStringLiteral("seconds"), QStringLiteral("30"));
    const QCommandLineOption reuseOption(
        QStringLiteral("refresh-reuse-seconds"),
        QStringLiteral("Time in which a used refresh token still gives the current one."),
        QStringLiteral("seconds"), QStringLiteral("10"));
    // The help texts and default values are taken from a default ServerLimits, so they follow
    // whatever the struct holds.
    const ServerLimits defaults;
    const QCommandLineOption maxConnectionsOption(
        QStringLiteral("max-connections"),
        QStringLiteral("Open connections served at once; more are answered 503 and closed "
                       "(default %1).")
            .arg(defaults.maxConnections),
        QStringLiteral("count"), QString::number(defaults.maxConnections));
    const QCommandLineOption maxBodyOption(
        QStringLiteral("max-body-bytes"),
        QStringLiteral("Largest request body; a larger declared body is answered 413 before any "
                       "of it is read (default %1).")
            .arg(defaults.maxBodyBytes),
        QStringLiteral("bytes"), QString::number(defaults.maxBodyBytes));
    const QCommandLineOption headerTimeoutOption(
        QStringLiteral("header-timeout-seconds"),
        QStringLiteral("Time for a request's headers to arrive; then 408 and the connection is "
                       "closed (default %1).")
            .arg(defaults.headerTimeoutMs / 1000),
        QStringLiteral("seconds"), QString::number(defaults.headerTimeoutMs / 1000));
    const QCommandLineOption requestTimeoutOption(
        QStringLiteral("request-timeout-seconds"),
        QStringLiteral("Time for a whole request (headers and body) to arrive; then 408 and the "
                       "connection is closed (default %1).")
            .arg(defaults.requestTimeoutMs / 1000),
        QStringLiteral("seconds"), QString::number(defaults.requestTimeoutMs / 1000));
    const QCommandLineOption idleTimeoutOption(
        QStringLiteral("idle-timeout-seconds"),
        QStringLiteral("Time a kept-alive connection may wait for its next request (default %1).")
            .arg(defaults.idleTimeoutMs / 1000),
        QStringLiteral("seconds"), QString::number(defaults.idleTimeoutMs / 1000));
    parser.addOptions({portOption, portFileOption, dbHostOption, dbPortOption, dbNameOption,
                       dbUserOption, keyOption, confirmOption, expiryOption, leewayOption,
                       reuseOption, maxConnectionsOption, maxBodyOption, headerTimeoutOption,
                       requestTimeoutOption, idleTimeoutOption});
    // QCommandLineParser::process ends the program on --help or on an unknown option or a missing
    // option value.
    parser.process(app);

    BackendConfig config;
    config.publishableKey = parser.isSet(keyOption)
                                ? parser.value(keyOption)
                                : qEnvironmentVariable("MARLEVO_DEVBACKEND_PUBLISHABLE_KEY");
    // The raw bytes are kept, and their length is checked only after every number has been read.
    config.jwtSecret = qgetenv("MARLEVO_DEVBACKEND_JWT_SECRET");
    config.confirmEmail = parser.isSet(confirmOption);
    // Every number must parse and lie in its range.
    bool numbersOk = true;
    // A bad value is reported without stopping, so all bad options are listed in one run. For
    // example, "--port 70000" parses, exceeds 65535, prints the range and clears numbersOk. The
    // out-of-range value is still returned, but main exits before using it.
    auto number = [&](const QCommandLineOption& option, qint64 low, qint64 high) {
        bool ok = false;
        const qint64 value = parser.value(option).toLongLong(&ok);
        if (!ok || value < low || value > high) {
            std::fprintf(stderr,
                         "marlevo-devbackend: --%s must be a whole number from %lld to %lld\n",
                         qPrintable(option.names().constFirst()), static_cast<long long>(low),
                         static_cast<long long>(high));
            numbersOk = false;
        }
        return value;
    };
    constexpr qint64 kDay = 24 * 3600;
    // Negative values down to minus one day are allowed because a lifetime of 0 or less issues
    // tokens that have already expired.
    config.jwtExpirySeconds = static_cast<int>(number(expiryOption, -kDay, 365 * kDay));
    config.jwtLeewaySeconds = static_cast<int>(number(leewayOption, 0, kDay));
    config.refreshReuseSeconds = static_cast<int>(number(reuseOption, 0, kDay));
    const auto port = static_cast<quint16>(number(portOption, 0, 65535));
    ServerLimits limits;
    limits.maxConnections = static_cast<int>(number(maxConnectionsOption, 1, 10000));
    // The upper bound is 1 << 30, which is 1073741824 bytes.
    limits.maxBodyBytes = number(maxBodyOption, 0, qint64(1) << 30);
    // Seconds become milliseconds; the largest value, 3600 * 1000 = 3600000, fits an int.
    limits.headerTimeoutMs = static_cast<int>(number(headerTimeoutOption, 1, 3600) * 1000);
    limits.requestTimeoutMs = static_cast<int>(number(requestTimeoutOption, 1, 3600) * 1000);
    limits.idleTimeoutMs = static_cast<int>(number(idleTimeoutOption, 1, 3600) * 1000);
    if (!numbersOk)
        return 1;
    // The key is trimmed for this test, so a key made only of blanks is refused.
    if (config.publishableKey.trimmed().isEmpty())
        return fail(QStringLiteral(
            "no publishable key (--publishable-key or MARLEVO_DEVBACKEND_PUBLISHABLE_KEY)"));
    // Counts bytes of the environment value, not characters.
    if (config.jwtSecret.size() < 32)
        return fail(
            QStringLiteral("MARLEVO_DEVBACKEND_JWT_SECRET must hold at least 32 characters"));

    // Created as the default connection, which runSql and the transaction functions reach through
    // QSqlDatabase::database().
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"));
    db.setHostName(parser.value(dbHostOption));
    db.setPort(parser.value(dbPortOption).toInt());
    db.setDatabaseName(parser.value(dbNameOption));
    db.setUserName(parser.value(dbUserOption));
    db.setPassword(qEnvironmentVariable("MARLEVO_DEVBACKEND_DB_PASSWORD"));
    if (!db.open())
        return fail(QStringLiteral("cannot open the database: ") + db.lastError().text());
    // Row-level security does not bind a superuser: every request would see every row.
    try {
        // Runs outside any transaction, and a rejection surfaces as DatabaseError in the catch
        // below.
        QSqlQuery role = runSql(QStringLiteral(
            "SELECT rolsuper OR rolbypassrls FROM pg_roles WHERE rolname = current_user"));
        // An empty result, with no role row for current_user, is refused as well.
        if (!role.next() || role.value(0).toBool())
            return fail(QStringLiteral("the database role \"%1\" is a superuser or bypasses "
                                       "row-level security; connect as a login role such as "
                                       "\"authenticator\" (--db-user)")
                            .arg(db.userName()));
    } catch (const DatabaseError& error) {
        return fail(QStringLiteral("cannot read the database role: ") + error.message);
    }

    // Both APIs are built with the same config and the same cutoffs object.
    TokenCutoffs cutoffs;
    AuthApi auth(config, cutoffs);
    RestApi rest(config, cutoffs);
    HttpServer server(
        [&](const HttpRequest& request) -> HttpResponse {
            // An immediately called lambda, so that every return path passes through the single
            // log line below.
            HttpResponse response = [&]() -> HttpResponse {
                // The gateway's key check comes first, for every route.
                QByteArray key = request.header("apikey");
                // Falls back to the "apikey" query parameter only when the header is absent or
                // empty.
                if (key.isEmpty())
                    key = request.queryValue(QStringLiteral("apikey")).value_or(QString()).toUtf8();
                if (key.isEmpty())
                    return gatewayError("No API key found in request",
                                        "No `apikey` request header or url param was found.");
                // Compared byte for byte with the configured key encoded as UTF-8.
                if (key != config.publishableKey.toUtf8())
                    return gatewayError(
                        "Invalid API key",
                        "Double check your Supabase `anon` or `service_role` API key.");

                // The path is percent-decoded before matching, so an encoded table name routes the
                // same as a plain one.
                const QString path =
                    QString::fromUtf8(QByteArray::fromPercentEncoding(request.path));
                if (path.startsWith(QLatin1String("/rest/v1/"))) {
                    // mid(9) drops "/rest/v1/"; "/rest/v1/items" gives "items". An empty name or
                    // one holding "/" falls through, and ends at 404 because it also fails the
                    // accounts checks.
                    const QString table = path.mid(9);
                    if (!table.isEmpty() && !table.contains(QLatin1Char('/')))
                        return rest.handle(request, table);
                }
                const bool isAuth = path.startsWith(QLatin1String("/auth/v1/"));
                const bool isConfirm =
                    path == QLatin1String("/dev/v1/confirm") && request.method == "POST";
                const bool isExpire =
                    path == QLatin1String("/dev/v1/expire") && request.method == "POST";
                if (isAuth || isConfirm || isExpire) {
                    // One transaction per accounts request, as the accounts role;
                    // a refused refresh still keeps the revocation it made.
                    try {
                        // Every statement of the accounts handlers runs inside this transaction
                        // under the role given here.
                        beginTransaction(QStringLiteral("supabase_auth_admin"));
                        HttpResponse result = isConfirm  ? auth.confirmEmail(request)
                                              : isExpire ? auth.expireAccessTokens(request)
                                                         : auth.handle(request, path.mid(8));
                        // Commits whenever the handler returns, including when it returns an error
                        // response, so changes made before that response stay.
                        commitTransaction();
                        return result;
                    } catch (const std::exception& error) {
                        // Any exception, whether a database error or another kind, rolls back the
                        // whole transaction and is answered with a 500 in the accounts error
                        // shape.
                        rollbackTransaction();
                        std::fprintf(stderr, "marlevo-devbackend: %s %s failed: %s\n",
                                     request.method.constData(), request.path.constData(),
                                     error.what());
                        return HttpResponse::json(
                            500,
                            QJsonDocument(QJsonObject{
                                {QStringLiteral("code"), 500},
                                {QStringLiteral("error_code"),
                                 QStringLiteral("unexpected_failure")},
                                {QStringLiteral("msg"), QStringLiteral("Unexpected failure")}}));
                    }
                }
                // Anything else, including a /dev/v1 path called with a method other than POST,
                // ends here.
                return HttpResponse::json(
                    404, QJsonDocument(
                             QJsonObject{{QStringLiteral("message"),
                                          QStringLiteral("no Route matched with those values")}}));
            }();
            // Paths only: query strings may carry user ids, and headers carry tokens.
            std::fprintf(stderr, "%s %s -> %d\n", request.method.constData(),
                         request.path.constData(), response.status);
            return response;
        },
        limits);
    // LocalHost is 127.0.0.1. Port 0 lets the system choose one, so the actual port is read back
    // from server.port().
    if (!server.listen(QHostAddress::LocalHost, port))
        return fail(QStringLiteral("cannot listen: ") + server.errorString());
    // Filled only once the port is known. Requests are handled only inside app.exec, which runs
    // after this.
    config.baseUrl = QStringLiteral("http://127.0.0.1:%1").arg(server.port());

    if (parser.isSet(portFileOption)) {
        // QSaveFile writes to a temporary file and renames it on commit, so a reader never sees a
        // partly written port file.
        QSaveFile file(parser.value(portFileOption));
        if (!file.open(QIODevice::WriteOnly) ||
            file.write(QByteArray::number(server.port()) + '\n') < 0 || !file.commit())
            return fail(QStringLiteral("cannot write the port file"));
    }
    std::fprintf(stderr, "marlevo-devbackend listening on %s\n", qPrintable(config.baseUrl));
    // The event loop serves connections until the application quits, and its exit code becomes the
    // process's.
    return app.exec();
}
