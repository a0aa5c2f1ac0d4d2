/*
 * Serves the account endpoints of a local auth backend. It routes requests, validates JSON bodies,
 * reads and writes auth.users, auth.sessions and auth.refresh_tokens through runSql, and returns
 * signed access tokens. Rejections are thrown as AuthFailure and turned into error bodies only at
 * the three public entry points, handle, confirmEmail and expireAccessTokens. A sign-in creates a
 * session row, a refresh token tied to it, and a JWT whose claims are copied from the userJson
 * record. Refreshing revokes the presented token and chains a new one to it through parent.
 * requireUser accepts a bearer token only if its signature passes, the shared TokenCutoffs does
 * not cut off its issue time, and its user and session rows still exist.
 */
#include "auth_api.h"

#include "access_token.h"
#include "database.h"
#include "password_hash.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QUuid>

#include <algorithm>

namespace marlevo::devbackend {

namespace {

// Counted in UTF-16 code units (password.size()), while the upper limit is counted in UTF-8 bytes.
// For example, "héllo!" has 6 units and passes.
constexpr qsizetype kMinPasswordLength = 6;
// bcrypt reads only the first 72 bytes; longer passwords are refused, as the hosted service does.
constexpr qsizetype kMaxPasswordBytes = 72;
// Compared against the address after trimming and lowercasing.
constexpr qsizetype kMaxEmailLength = 255;
// Far above the two keys the app keeps there; the body limit alone would allow megabytes.
constexpr qsizetype kMaxMetadataBytes = 16 * 1024;

// An auth request rejected; becomes the error body of the caller's API version.
struct AuthFailure {
    // HTTP status of the error reply. It is ignored when oauthShape is set, because that branch
    // always answers 400.
    int status;
    // Machine-readable code, sent both in the body and in the x-sb-error-code header.
    QString code;
    QString message;
    // Fields copied into the body first. The code and message keys written by failureResponse
    // overwrite any keys of the same name.
    QJsonObject extra = {};
    // Selects the bare error/error_description body. Only the missing-refresh-token case in
    // refreshGrant sets it.
    bool oauthShape = false;
};

// Whole seconds. This value feeds JWT issue times, JWT verification and the cutoff bookkeeping.
qint64 nowSeconds() {
    return QDateTime::currentSecsSinceEpoch();
}

// Turns the fractional epoch seconds that extract(epoch ...) returns into UTC ISO text with
// milliseconds. For example, 12.3456 s becomes 12346 ms, so the text ends in ":12.346Z". SQL NULL
// yields an empty string, which callers read as "not set".
QString timestampText(const QVariant& epochSeconds) {
    if (epochSeconds.isNull())
        return {};
    const qint64 msecs = qRound64(epochSeconds.toDouble() * 1000.0);
    return QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC).toString(Qt::ISODateWithMs);
}

// Each character is drawn from the 62 letters and digits by the system-wide generator. The bound
// is sizeof minus one so the array's terminating NUL is never picked. 32 characters carry about
// 190 bits.
QString randomToken(int length) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString text;
    text.reserve(length);
    for (int i = 0; i < length; ++i)
        text +=
            QLatin1Char(alphabet[QRandomGenerator::system()->bounded(int(sizeof alphabet) - 1)]);
    return text;
}

// Walks strings, arrays, object keys and object values recursively. Numbers, booleans and null
// give false.
bool containsNul(const QJsonValue& value) {
    if (value.isString())
        return value.toString().contains(QChar(0));
    if (value.isArray()) {
        const QJsonArray array = value.toArray();
        return std::any_of(array.begin(), array.end(),
                           [](const QJsonValue& item) { return containsNul(item); });
    }
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            if (it.key().contains(QChar(0)) || containsNul(it.value()))
                return true;
    }
    return false;
}

// A parse error and a top-level array or scalar both become 400 bad_json. Only a JSON object free
// of NUL anywhere is returned.
QJsonObject parseBody(const HttpRequest& request) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(request.body, &error);
    if (error.error != QJsonParseError::NoError)
        throw AuthFailure{400, QStringLiteral("bad_json"),
                          QStringLiteral("Could not parse request body as JSON: ") +
                              error.errorString()};
    if (!document.isObject())
        throw AuthFailure{
            400, QStringLiteral("bad_json"),
            QStringLiteral("Could not parse request body as JSON: expected an object")};
    // PostgreSQL text cannot hold NUL: refused here rather than failing in the database.
    if (containsNul(document.object()))
        throw AuthFailure{400, QStringLiteral("validation_failed"),
                          QStringLiteral("Text must not contain NUL characters")};
    return document.object();
}

QString normalizedEmail(const QJsonObject& body) {
    return body.value(QStringLiteral("email")).toString().trimmed().toLower();
}

void validateEmail(const QString& email) {
    if (email.isEmpty())
        throw AuthFailure{400, QStringLiteral("validation_failed"),
                          QStringLiteral("An email address is required")};
    if (email.size() > kMaxEmailLength)
        throw AuthFailure{400, QStringLiteral("validation_failed"),
                          QStringLiteral("An email address is too long")};
    const bool control = std::any_of(email.begin(), email.end(), [](QChar c) {
        return c.unicode() < 0x20 || c.unicode() == 0x7f;
    });
    const qsizetype at = email.indexOf(QLatin1Char('@'));
    if (at <= 0 || at != email.lastIndexOf(QLatin1Char('@')) ||
        !email.mid(at + 1).contains(QLatin1Char('.')) || email.contains(QLatin1Char(' ')) ||
        control)
        throw AuthFailure{400, QStringLiteral("validation_failed"),
                          QStringLiteral("Unable to validate email address: invalid format")};
}

// Shared by sign-up and updateUser. The NUL and byte-length checks run before the minimum length,
// so an over-long password gets 400 rather than 422. Only a too-short password yields 422
// weak_password, with weak_password.reasons = ["length"] in the body. Twenty-four three-byte
// characters (72 bytes) pass the byte limit and twenty-five fail.
void validatePassword(const QString& password) {
    if (password.isEmpty())
        throw AuthFailure{400, QStringLiteral("validation_failed"),
                          QStringLiteral("Signup requires a valid password")};
    if (password.contains(QChar(0)))
        throw AuthFailure{400, QStringLiteral("validation_failed"),
                          QStringLiteral("Password contains a NUL character")};
    if (password.toUtf8().size() > kMaxPasswordBytes)
        throw AuthFailure{
            400, QStringLiteral("validation_failed"),
            QStringLiteral("Password cannot be longer than %1 characters").arg(kMaxPasswordBytes)};
    if (password.size() < kMinPasswordLength)
        throw AuthFailure{
            422, QStringLiteral("weak_password"),
            QStringLiteral("Password should be at least %1 characters.").arg(kMinPasswordLength),
            QJsonObject{
                {QStringLiteral("weak_password"),
                 QJsonObject{{QStringLiteral("reasons"), QJsonArray{QStringLiteral("length")}}}}}};
}

// User metadata as stored: a JSON object of bounded size.
QString metadataText(const QJsonObject& metadata) {
    // Size is measured on the compact serialisation, in UTF-8 bytes. The same text is what gets
    // stored.
    const QByteArray text = QJsonDocument(metadata).toJson(QJsonDocument::Compact);
    if (text.size() > kMaxMetadataBytes)
        throw AuthFailure{
            400, QStringLiteral("validation_failed"),
            QStringLiteral("User metadata cannot be larger than %1 bytes").arg(kMaxMetadataBytes)};
    return QString::fromUtf8(text);
}

// The OAuth shape returns a plain 400 with no extra headers. Otherwise the body is chosen by the
// API-version header: versioned callers get a string code and message, older callers get a numeric
// code, error_code and msg. Both of those forms carry x-sb-error-code.
HttpResponse failureResponse(const HttpRequest& request, const AuthFailure& failure) {
    if (failure.oauthShape) {
        return HttpResponse::json(
            400,
            QJsonDocument(QJsonObject{{QStringLiteral("error"), failure.code},
                                      {QStringLiteral("error_description"), failure.message}}));
    }
    const QByteArray version = request.header("x-supabase-api-version");
    // A plain byte-wise comparison. For ISO-style date strings it matches date order, and any
    // non-empty value that sorts at or after the fixed string counts as versioned.
    const bool versioned = !version.isEmpty() && version >= QByteArray("2024-01-01");
    QJsonObject body = failure.extra;
    if (versioned) {
        body.insert(QStringLiteral("code"), failure.code);
        body.insert(QStringLiteral("message"), failure.message);
    } else {
        body.insert(QStringLiteral("code"), failure.status);
        body.insert(QStringLiteral("error_code"), failure.code);
        body.insert(QStringLiteral("msg"), failure.message);
    }
    HttpResponse response = HttpResponse::json(failure.status, QJsonDocument(body));
    response.withHeader("x-sb-error-code", failure.code.toUtf8());
    if (versioned)
        response.withHeader("X-Supabase-Api-Version", "2024-01-01");
    return response;
}

// Always 200. The version header is echoed whenever the request sent any value, without the
// comparison that failureResponse makes.
HttpResponse jsonResponse(const HttpRequest& request, const QJsonObject& object) {
    HttpResponse response = HttpResponse::json(200, QJsonDocument(object));
    if (!request.header("x-supabase-api-version").isEmpty())
        response.withHeader("X-Supabase-Api-Version", "2024-01-01");
    return response;
}

// userJson reads these by position 0 to 8, so reordering the list means changing its indices. The
// timestamps come back as epoch seconds for timestampText.
constexpr QLatin1StringView kUserColumns(
    "id::text, identity_id::text, email, extract(epoch from email_confirmed_at), "
    "extract(epoch from confirmation_sent_at), extract(epoch from last_sign_in_at), "
    "raw_user_meta_data::text, extract(epoch from created_at), extract(epoch from updated_at)");

} // namespace

// Route and method must both match exactly. Anything else is 404 not_found. Every AuthFailure
// thrown by a handler is turned into an error reply here.
HttpResponse AuthApi::handle(const HttpRequest& request, const QString& route) {
    try {
        if (route == QLatin1String("/signup") && request.method == "POST")
            return signUp(request);
        if (route == QLatin1String("/token") && request.method == "POST")
            return token(request);
        if (route == QLatin1String("/user") && request.method == "GET")
            return getUser(request);
        if (route == QLatin1String("/user") && request.method == "PUT")
            return updateUser(request);
        if (route == QLatin1String("/logout") && request.method == "POST")
            return logout(request);
        throw AuthFailure{404, QStringLiteral("not_found"), QStringLiteral("Not Found")};
    } catch (const AuthFailure& failure) {
        return failureResponse(request, failure);
    }
}

// Missing users give the same 403 user_not_found that requireUser uses. Metadata that does not
// parse as an object becomes an empty object. The record always holds exactly one email identity.
QJsonObject AuthApi::userJson(const QString& userId) const {
    QSqlQuery query = runSql(QStringLiteral("SELECT ") + kUserColumns +
                                 QStringLiteral(" FROM auth.users WHERE id = CAST(? AS uuid)"),
                             {userId});
    if (!query.next())
        throw AuthFailure{403, QStringLiteral("user_not_found"),
                          QStringLiteral("User from sub claim in JWT does not exist")};
    const QString id = query.value(0).toString();
    const QString email = query.value(2).toString();
    const QString confirmedAt = timestampText(query.value(3));
    const QString sentAt = timestampText(query.value(4));
    const QString lastSignIn = timestampText(query.value(5));
    const QJsonObject metadata =
        QJsonDocument::fromJson(query.value(6).toString().toUtf8()).object();
    const QString createdAt = timestampText(query.value(7));
    const QString updatedAt = timestampText(query.value(8));

    QJsonObject identity{
        {QStringLiteral("identity_id"), query.value(1).toString()},
        {QStringLiteral("id"), id},
        {QStringLiteral("user_id"), id},
        {QStringLiteral("identity_data"),
         QJsonObject{{QStringLiteral("email"), email},
                     {QStringLiteral("email_verified"), !confirmedAt.isEmpty()},
                     {QStringLiteral("phone_verified"), false},
                     {QStringLiteral("sub"), id}}},
        {QStringLiteral("provider"), QStringLiteral("email")},
        {QStringLiteral("email"), email},
        {QStringLiteral("created_at"), createdAt},
        {QStringLiteral("updated_at"), updatedAt},
    };
    QJsonObject user{
        {QStringLiteral("id"), id},
        {QStringLiteral("aud"), QStringLiteral("authenticated")},
        {QStringLiteral("role"), QStringLiteral("authenticated")},
        {QStringLiteral("email"), email},
        {QStringLiteral("phone"), QString()},
        {QStringLiteral("app_metadata"),
         QJsonObject{{QStringLiteral("provider"), QStringLiteral("email")},
                     {QStringLiteral("providers"), QJsonArray{QStringLiteral("email")}}}},
        {QStringLiteral("user_metadata"), metadata},
        {QStringLiteral("identities"), QJsonArray{identity}},
        {QStringLiteral("created_at"), createdAt},
        {QStringLiteral("updated_at"), updatedAt},
        {QStringLiteral("is_anonymous"), false},
    };
    // Time stamps that are not set are left out, as the hosted service does.
    if (!confirmedAt.isEmpty()) {
        // confirmed_at mirrors email_confirmed_at.
        user.insert(QStringLiteral("email_confirmed_at"), confirmedAt);
        user.insert(QStringLiteral("confirmed_at"), confirmedAt);
    }
    if (!sentAt.isEmpty())
        user.insert(QStringLiteral("confirmation_sent_at"), sentAt);
    if (!lastSignIn.isEmpty()) {
        user.insert(QStringLiteral("last_sign_in_at"), lastSignIn);
        identity.insert(QStringLiteral("last_sign_in_at"), lastSignIn);
        // The identities array was built from a copy of identity, so it is rebuilt after the
        // sign-in time is added. Without this step the identity would lack last_sign_in_at.
        user.insert(QStringLiteral("identities"), QJsonArray{identity});
    }
    return user;
}

// Stores a fresh 32-character token for the user and session. An empty parent is bound as a typed
// SQL NULL, which marks the start of a chain. refreshGrant's parent comparison relies on this
// link.
QString AuthApi::newRefreshToken(const QString& userId, const QString& sessionId,
                                 const QString& parent) const {
    const QString token = randomToken(32);
    runSql(QStringLiteral("INSERT INTO auth.refresh_tokens (token, parent, user_id, session_id) "
                          "VALUES (?, ?, CAST(? AS uuid), CAST(? AS uuid))"),
           {token, parent.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(parent),
            userId, sessionId});
    return token;
}

// userJson runs first, so a deleted user stops issuance with a 403. iat is whatever
// cutoffs_.issueTime returns for this user and the current second, and exp is that plus
// jwtExpirySeconds. For example, iat 1000 with expiry 3600 gives exp 4600, and the same 4600 is
// reported as expires_at.
QJsonObject AuthApi::issueSession(const QString& userId, const QString& sessionId,
                                  const QString& refreshToken) const {
    const QJsonObject user = userJson(userId);
    const qint64 now = cutoffs_.issueTime(userId, nowSeconds());
    const qint64 expiresAt = now + config_.jwtExpirySeconds;
    QJsonObject claims;
    // The issuer is the configured base URL followed by the auth prefix.
    claims.insert(QStringLiteral("iss"), QString(config_.baseUrl + QStringLiteral("/auth/v1")));
    claims.insert(QStringLiteral("sub"), userId);
    claims.insert(QStringLiteral("aud"), QStringLiteral("authenticated"));
    claims.insert(QStringLiteral("exp"), expiresAt);
    claims.insert(QStringLiteral("iat"), now);
    claims.insert(QStringLiteral("email"), user.value(QStringLiteral("email")));
    claims.insert(QStringLiteral("phone"), QString());
    claims.insert(QStringLiteral("app_metadata"), user.value(QStringLiteral("app_metadata")));
    // Email and both metadata objects are copied from the stored record, so the token carries them
    // as they were at issue time.
    claims.insert(QStringLiteral("user_metadata"), user.value(QStringLiteral("user_metadata")));
    claims.insert(QStringLiteral("role"), QStringLiteral("authenticated"));
    claims.insert(QStringLiteral("aal"), QStringLiteral("aal1"));
    QJsonObject method;
    method.insert(QStringLiteral("method"), QStringLiteral("password"));
    // The authentication-method timestamp is the same value as iat.
    method.insert(QStringLiteral("timestamp"), now);
    claims.insert(QStringLiteral("amr"), QJsonArray{method});
    claims.insert(QStringLiteral("session_id"), sessionId);
    claims.insert(QStringLiteral("is_anonymous"), false);
    return QJsonObject{
        {QStringLiteral("access_token"), QString::fromLatin1(signJwt(claims, config_.jwtSecret))},
        {QStringLiteral("token_type"), QStringLiteral("bearer")},
        {QStringLiteral("expires_in"), config_.jwtExpirySeconds},
        {QStringLiteral("expires_at"), expiresAt},
        {QStringLiteral("refresh_token"), refreshToken},
        {QStringLiteral("user"), user},
    };
}

// The order is parse, email check, password check, then metadata size, and only after that the
// database. A "data" value that is not an object becomes an empty object here rather than an
// error. An existing address is handled according to config_.confirmEmail and the account's
// confirmation state. Otherwise a new account is inserted.
HttpResponse AuthApi::signUp(const HttpRequest& request) {
    const QJsonObject body = parseBody(request);
    const QString email = normalizedEmail(body);
    const QString password = body.value(QStringLiteral("password")).toString();
    const QJsonObject metadata = body.value(QStringLiteral("data")).toObject();
    validateEmail(email);
    validatePassword(password);
    const QString storedMetadata = metadataText(metadata);

    QSqlQuery existing = runSql(
        QStringLiteral(
            "SELECT id::text, email_confirmed_at IS NOT NULL FROM auth.users WHERE email = ?"),
        {email});
    // With confirmation disabled, a duplicate is refused outright. With it enabled, an unconfirmed
    // account gets its confirmation_sent_at refreshed and its real record returned.
    if (existing.next()) {
        const QString id = existing.value(0).toString();
        const bool confirmed = existing.value(1).toBool();
        if (!config_.confirmEmail)
            throw AuthFailure{422, QStringLiteral("user_already_exists"),
                              QStringLiteral("User already registered")};
        if (!confirmed) {
            // The confirmation mail would be sent again.
            runSql(QStringLiteral("UPDATE auth.users SET confirmation_sent_at = now() WHERE id = "
                                  "CAST(? AS uuid)"),
                   {id});
            return jsonResponse(request, userJson(id));
        }
        // A confirmed address: answer with a look-alike user so that addresses cannot be probed.
        const QString now = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
        return jsonResponse(
            request,
            QJsonObject{
                {QStringLiteral("id"), QUuid::createUuid().toString(QUuid::WithoutBraces)},
                {QStringLiteral("aud"), QStringLiteral("authenticated")},
                {QStringLiteral("role"), QStringLiteral("authenticated")},
                {QStringLiteral("email"), email},
                {QStringLiteral("phone"), QString()},
                {QStringLiteral("confirmation_sent_at"), now},
                {QStringLiteral("app_metadata"),
                 QJsonObject{{QStringLiteral("provider"), QStringLiteral("email")},
                             {QStringLiteral("providers"), QJsonArray{QStringLiteral("email")}}}},
                {QStringLiteral("user_metadata"), metadata},
                {QStringLiteral("identities"), QJsonArray{}},
                {QStringLiteral("created_at"), now},
                {QStringLiteral("updated_at"), now},
                {QStringLiteral("is_anonymous"), false}});
    }

    // Hashing runs only for a new account.
    const QByteArray hash = hashPassword(password.toUtf8());
    // Sent as text and cast to boolean in SQL. True means the account needs no confirmation.
    const QString confirmed =
        config_.confirmEmail ? QStringLiteral("false") : QStringLiteral("true");
    // The flags subquery binds the boolean once so all three CASE expressions share it. When c is
    // true, email_confirmed_at and last_sign_in_at are set to now and confirmation_sent_at stays
    // NULL. When c is false, only confirmation_sent_at is set.
    QSqlQuery inserted = runSql(
        QStringLiteral("INSERT INTO auth.users (email, encrypted_password, raw_user_meta_data, "
                       "email_confirmed_at, "
                       "confirmation_sent_at, last_sign_in_at) "
                       "SELECT ?, ?, CAST(? AS jsonb), CASE WHEN c THEN now() END, CASE WHEN c "
                       "THEN NULL ELSE now() END, "
                       "CASE WHEN c THEN now() END FROM (SELECT CAST(? AS boolean) AS c) flags "
                       "RETURNING id::text"),
        {email, QString::fromLatin1(hash), storedMetadata, confirmed});
    // RETURNING yields one row, and next() positions the query on it before value(0) is read.
    inserted.next();
    const QString userId = inserted.value(0).toString();
    // An account awaiting confirmation gets its user record but no session or tokens.
    if (config_.confirmEmail)
        return jsonResponse(request, userJson(userId));

    // Auto-confirmed accounts are signed in at once. The database supplies the session id.
    QSqlQuery session = runSql(
        QStringLiteral(
            "INSERT INTO auth.sessions (user_id) VALUES (CAST(? AS uuid)) RETURNING id::text"),
        {userId});
    session.next();
    const QString sessionId = session.value(0).toString();
    // The first refresh token of a session has no parent.
    return jsonResponse(request,
                        issueSession(userId, sessionId, newRefreshToken(userId, sessionId, {})));
}

HttpResponse AuthApi::token(const HttpRequest& request) {
    // grant_type is taken from the query string, and a missing value counts as unsupported. The
    // body is parsed only once the grant is known.
    const QString grant = request.queryValue(QStringLiteral("grant_type")).value_or(QString());
    if (grant == QLatin1String("password"))
        return jsonResponse(request, passwordGrant(parseBody(request)));
    if (grant == QLatin1String("refresh_token"))
        return jsonResponse(request, refreshGrant(parseBody(request)));
    throw AuthFailure{400, QStringLiteral("invalid_credentials"),
                      QStringLiteral("unsupported_grant_type")};
}

// A phone number alone passes the first check. Lookup is still by the empty email, which sign-up
// never stores, so it ends in invalid credentials. An unknown account, an impossible password and
// a wrong password all give the same error, so the answer does not tell which.
QJsonObject AuthApi::passwordGrant(const QJsonObject& body) {
    const QString email = normalizedEmail(body);
    const QString password = body.value(QStringLiteral("password")).toString();
    if (email.isEmpty() && body.value(QStringLiteral("phone")).toString().isEmpty())
        throw AuthFailure{400, QStringLiteral("validation_failed"),
                          QStringLiteral("missing email or phone")};
    // One error object, reused by all three credential failures.
    const AuthFailure invalid{400, QStringLiteral("invalid_credentials"),
                              QStringLiteral("Invalid login credentials")};

    QSqlQuery user =
        runSql(QStringLiteral("SELECT id::text, encrypted_password, email_confirmed_at IS NOT NULL "
                              "FROM auth.users WHERE email = ?"),
               {email});
    // No account can have a password that sign-up refuses.
    if (!user.next() || password.isEmpty() || password.toUtf8().size() > kMaxPasswordBytes)
        throw invalid;
    // The password is checked before the confirmation state.
    if (!verifyPassword(password.toUtf8(), user.value(1).toString().toLatin1()))
        throw invalid;
    // Reached only with a correct password, so this distinct error is shown only to someone who
    // knows it.
    if (!user.value(2).toBool())
        throw AuthFailure{400, QStringLiteral("email_not_confirmed"),
                          QStringLiteral("Email not confirmed")};

    const QString userId = user.value(0).toString();
    // Updated before issueSession so the returned user already shows this sign-in time.
    runSql(
        QStringLiteral("UPDATE auth.users SET last_sign_in_at = now() WHERE id = CAST(? AS uuid)"),
        {userId});
    // Each password sign-in opens a new session and leaves earlier sessions in place.
    QSqlQuery session = runSql(
        QStringLiteral(
            "INSERT INTO auth.sessions (user_id) VALUES (CAST(? AS uuid)) RETURNING id::text"),
        {userId});
    session.next();
    const QString sessionId = session.value(0).toString();
    return issueSession(userId, sessionId, newRefreshToken(userId, sessionId, {}));
}

// Only a missing token gets the OAuth-shaped error. Tokens shorter than 12 characters are refused
// before any lookup, and unknown tokens give refresh_token_not_found.
QJsonObject AuthApi::refreshGrant(const QJsonObject& body) {
    const QString presented = body.value(QStringLiteral("refresh_token")).toString();
    if (presented.isEmpty())
        throw AuthFailure{400,
                          QStringLiteral("invalid_request"),
                          QStringLiteral("refresh_token required"),
                          {},
                          true};
    if (presented.size() < 12)
        throw AuthFailure{400, QStringLiteral("validation_failed"),
                          QStringLiteral("Refresh token is not valid")};

    // The last column is seconds since the row's updated_at. For a revoked token that is the time
    // since its revocation, because revoking also sets updated_at. Only the reuse branch below
    // reads it.
    QSqlQuery found = runSql(
        QStringLiteral(
            "SELECT user_id::text, session_id::text, revoked, "
            "extract(epoch from now() - updated_at) FROM auth.refresh_tokens WHERE token = ?"),
        {presented});
    if (!found.next())
        throw AuthFailure{400, QStringLiteral("refresh_token_not_found"),
                          QStringLiteral("Invalid Refresh Token: Refresh Token Not Found")};
    const QString userId = found.value(0).toString();
    const QString sessionId = found.value(1).toString();
    const bool revoked = found.value(2).toBool();
    const double secondsSinceUse = found.value(3).toDouble();

    // Normal rotation: the presented token is revoked and a new one is issued in the same session
    // with the presented token as its parent. For example, presenting A yields B, whose parent is
    // A.
    if (!revoked) {
        runSql(QStringLiteral("UPDATE auth.refresh_tokens SET revoked = true, updated_at = now() "
                              "WHERE token = ?"),
               {presented});
        return issueSession(userId, sessionId, newRefreshToken(userId, sessionId, presented));
    }

    // A used token: a client that lost the answer of its last refresh gets the
    // session's current token back; any other reuse ends the session's tokens.
    QSqlQuery active =
        runSql(QStringLiteral(
                   "SELECT token, parent FROM auth.refresh_tokens "
                   "WHERE session_id = CAST(? AS uuid) AND NOT revoked ORDER BY id DESC LIMIT 1"),
               {sessionId});
    if (active.next()) {
        const QString activeToken = active.value(0).toString();
        // True when the presented token is the direct parent of the current one. For example,
        // presenting A again after B was issued returns B without rotating again.
        const bool isParent = active.value(1).toString() == presented;
        // Any revoked token of the session also gets the current token back within
        // refreshReuseSeconds of its revocation.
        if (isParent || secondsSinceUse < config_.refreshReuseSeconds)
            return issueSession(userId, sessionId, activeToken);
    }
    // Reuse outside both allowances revokes every still-valid token of the session and then fails.
    runSql(QStringLiteral("UPDATE auth.refresh_tokens SET revoked = true, updated_at = now() "
                          "WHERE session_id = CAST(? AS uuid) AND NOT revoked"),
           {sessionId});
    throw AuthFailure{400, QStringLiteral("refresh_token_already_used"),
                      QStringLiteral("Invalid Refresh Token: Already Used")};
}

// The scheme must be exactly "Bearer " with that case and trailing space. A missing or blank token
// is 401, and every later failure is 403. The checks run in this order: signature and time via
// verifyJwt, a UUID sub, the cutoff on iat, the user row, then the session row. Because of the
// last check, tokens from sessions removed by logout stop working here.
QJsonObject AuthApi::requireUser(const HttpRequest& request) const {
    const QByteArray authorization = request.header("authorization");
    if (!authorization.startsWith("Bearer ") || authorization.mid(7).trimmed().isEmpty())
        throw AuthFailure{401, QStringLiteral("no_authorization"),
                          QStringLiteral("This endpoint requires a valid Bearer token")};
    const JwtCheck check =
        verifyJwt(authorization.mid(7).trimmed(), config_.jwtSecret, nowSeconds(), 0);
    if (check.status != JwtCheck::Status::Valid)
        throw AuthFailure{403, QStringLiteral("bad_jwt"),
                          QStringLiteral("invalid JWT: unable to parse or verify signature, ") +
                              check.detail};
    const QString userId = check.claims.value(QStringLiteral("sub")).toString();
    // QUuid::fromString gives a null UUID for text that does not parse, including a missing sub.
    if (QUuid::fromString(userId).isNull())
        throw AuthFailure{403, QStringLiteral("bad_jwt"),
                          QStringLiteral("invalid claim: missing sub claim")};
    // A missing iat reads as 0. When cutoffs_ reports the issue time as cut off, the reply uses
    // the same wording as an expired token.
    if (cutoffs_.isCutOff(userId, check.claims.value(QStringLiteral("iat")).toInteger()))
        throw AuthFailure{403, QStringLiteral("bad_jwt"),
                          QStringLiteral("invalid JWT: unable to parse or verify signature, "
                                         "token has invalid claims: token is expired")};
    if (!runSql(QStringLiteral("SELECT 1 FROM auth.users WHERE id = CAST(? AS uuid)"), {userId})
             .next())
        throw AuthFailure{403, QStringLiteral("user_not_found"),
                          QStringLiteral("User from sub claim in JWT does not exist")};
    const QString sessionId = check.claims.value(QStringLiteral("session_id")).toString();
    if (QUuid::fromString(sessionId).isNull() ||
        !runSql(QStringLiteral("SELECT 1 FROM auth.sessions WHERE id = CAST(? AS uuid)"),
                {sessionId})
             .next())
        throw AuthFailure{403, QStringLiteral("session_not_found"),
                          QStringLiteral("Session from session_id claim in JWT does not exist")};
    return check.claims;
}

// Returns the current database record, not the claims, so changes made after the token was issued
// show up.
HttpResponse AuthApi::getUser(const HttpRequest& request) {
    const QJsonObject claims = requireUser(request);
    return jsonResponse(request, userJson(claims.value(QStringLiteral("sub")).toString()));
}

// The order is authorisation, body parse, refusal of app_metadata, the email check, then the
// password and metadata updates. Each update is a separate statement.
HttpResponse AuthApi::updateUser(const HttpRequest& request) {
    const QJsonObject claims = requireUser(request);
    const QString userId = claims.value(QStringLiteral("sub")).toString();
    const QJsonObject body = parseBody(request);
    if (body.contains(QStringLiteral("app_metadata")))
        throw AuthFailure{403, QStringLiteral("not_admin"),
                          QStringLiteral("User not allowed to update app_metadata")};
    // An address equal to the token's email after normalisation is accepted and changes nothing.
    // The comparison is against the claim, not the stored row.
    if (body.contains(QStringLiteral("email")) &&
        body.value(QStringLiteral("email")).toString().trimmed().toLower() !=
            claims.value(QStringLiteral("email")).toString())
        throw AuthFailure{
            422, QStringLiteral("validation_failed"),
            QStringLiteral("Changing the e-mail address is not supported by the local backend")};
    // Uses the same rules and hashing as sign-up. Existing sessions and refresh tokens are left as
    // they are.
    if (body.contains(QStringLiteral("password"))) {
        const QString password = body.value(QStringLiteral("password")).toString();
        validatePassword(password);
        runSql(QStringLiteral("UPDATE auth.users SET encrypted_password = ?, updated_at = now() "
                              "WHERE id = CAST(? AS uuid)"),
               {QString::fromLatin1(hashPassword(password.toUtf8())), userId});
    }
    if (body.contains(QStringLiteral("data"))) {
        const QJsonValue data = body.value(QStringLiteral("data"));
        // Unlike sign-up, a non-object value is refused here.
        if (!data.isObject())
            throw AuthFailure{
                400, QStringLiteral("bad_json"),
                QStringLiteral("Could not parse request body as JSON: data must be an object")};
        QSqlQuery current = runSql(
            QStringLiteral(
                "SELECT raw_user_meta_data::text FROM auth.users WHERE id = CAST(? AS uuid)"),
            {userId});
        // requireUser has just confirmed the row exists.
        current.next();
        // Shallow merge: each given key replaces the stored one; null deletes it.
        QJsonObject metadata =
            QJsonDocument::fromJson(current.value(0).toString().toUtf8()).object();
        const QJsonObject changes = data.toObject();
        // For example, stored {"a":1,"b":2} with data {"b":null,"c":3} gives {"a":1,"c":3}. A
        // nested object replaces the stored value whole.
        for (auto it = changes.begin(); it != changes.end(); ++it) {
            if (it.value().isNull())
                metadata.remove(it.key());
            else
                metadata.insert(it.key(), it.value());
        }
        // The size limit applies to the merged result, not to the request.
        runSql(
            QStringLiteral(
                "UPDATE auth.users SET raw_user_meta_data = CAST(? AS jsonb), updated_at = now() "
                "WHERE id = CAST(? AS uuid)"),
            {metadataText(metadata), userId});
    }
    // The reply shows the row after all updates.
    return jsonResponse(request, userJson(userId));
}

// The scope comes from the query string and defaults to global. It is checked before the token, so
// an unknown scope is 400 even without authorisation. Global removes all of the user's sessions,
// local only the token's session, and others every session except that one. Success is 204 with no
// body.
HttpResponse AuthApi::logout(const HttpRequest& request) {
    const QString scope =
        request.queryValue(QStringLiteral("scope")).value_or(QStringLiteral("global"));
    if (scope != QLatin1String("global") && scope != QLatin1String("local") &&
        scope != QLatin1String("others"))
        throw AuthFailure{400, QStringLiteral("validation_failed"),
                          QStringLiteral("Unsupported logout scope \"%1\"").arg(scope)};
    const QJsonObject claims = requireUser(request);
    const QString userId = claims.value(QStringLiteral("sub")).toString();
    const QString sessionId = claims.value(QStringLiteral("session_id")).toString();
    // Deleting a session deletes its refresh tokens with it.
    if (scope == QLatin1String("global"))
        runSql(QStringLiteral("DELETE FROM auth.sessions WHERE user_id = CAST(? AS uuid)"),
               {userId});
    else if (scope == QLatin1String("local"))
        runSql(QStringLiteral("DELETE FROM auth.sessions WHERE id = CAST(? AS uuid)"), {sessionId});
    else
        runSql(QStringLiteral("DELETE FROM auth.sessions WHERE user_id = CAST(? AS uuid) AND id <> "
                              "CAST(? AS uuid)"),
               {userId, sessionId});
    return HttpResponse::empty(204);
}

// Not routed through handle, so it catches its own failures. coalesce keeps an earlier
// confirmation time, so repeating the call changes nothing. An unknown address gives 404.
HttpResponse AuthApi::confirmEmail(const HttpRequest& request) {
    try {
        const QJsonObject body = parseBody(request);
        QSqlQuery updated = runSql(
            QStringLiteral(
                "UPDATE auth.users SET email_confirmed_at = coalesce(email_confirmed_at, now()) "
                "WHERE email = ? RETURNING id::text"),
            {normalizedEmail(body)});
        if (!updated.next())
            throw AuthFailure{404, QStringLiteral("user_not_found"),
                              QStringLiteral("User not found")};
        return jsonResponse(request, userJson(updated.value(0).toString()));
    } catch (const AuthFailure& failure) {
        return failureResponse(request, failure);
    }
}

// Also catches its own failures. The account is found by normalised email, and the current second
// is handed to cutoffs_.expireIssuedUpTo. Sessions and refresh tokens in the database are left as
// they are.
HttpResponse AuthApi::expireAccessTokens(const HttpRequest& request) {
    try {
        const QJsonObject body = parseBody(request);
        QSqlQuery found = runSql(QStringLiteral("SELECT id::text FROM auth.users WHERE email = ?"),
                                 {normalizedEmail(body)});
        if (!found.next())
            throw AuthFailure{404, QStringLiteral("user_not_found"),
                              QStringLiteral("User not found")};
        cutoffs_.expireIssuedUpTo(found.value(0).toString(), nowSeconds());
        return HttpResponse::empty(204);
    } catch (const AuthFailure& failure) {
        return failureResponse(request, failure);
    }
}

} // namespace marlevo::devbackend
