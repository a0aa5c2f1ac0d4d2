// marlevo-devbackend on a real PostgreSQL, spoken to over HTTP: accounts,
// tokens, table requests, row-level security and both table layouts; the
// server's connection limits over raw sockets; and the database itself,
// seen through the unprivileged login role the servers use.

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QUuid>

namespace {

// Result of one blocking request. `status` stays 0 when no HTTP status arrived, for example when
// the 20-second wait in `Api::send` ran out, so any status comparison then fails rather than
// hanging.
struct Reply {
    int status = 0;
    QByteArray body;
    // QHash keeps one value per name: if the server repeats a header, the last pair read wins.
    // Lookups must use lower-case keys such as "x-sb-error-code".
    QHash<QByteArray, QByteArray> headers; // lower-cased names

    // The body is parsed again on each call. A body that is not a JSON object gives an empty
    // object, so `text()` then returns an empty string instead of failing.
    QJsonObject object() const { return QJsonDocument::fromJson(body).object(); }
    QJsonArray array() const { return QJsonDocument::fromJson(body).array(); }
    QString text(const QString& key) const { return object().value(key).toString(); }
};

using Headers = QList<QPair<QByteArray, QByteArray>>;

// Client bound to one server's base URL and API key. Each instance owns its own
// QNetworkAccessManager, and every call blocks on a local event loop, so tests read like
// straight-line code.
class Api {
public:
    // `path` is appended verbatim to `base`, so `base` carries scheme, host and port with no
    // trailing slash, and every path starts with "/".
    Api(QString base, QByteArray key)
        : base_(std::move(base))
        , key_(std::move(key)) {}

    // One blocking request; the API key goes along unless the caller sets its own.
    Reply send(const QByteArray& verb, const QString& path, const QByteArray& body = {},
               const Headers& headers = {}) {
        // fromEncoded takes the text as already percent-encoded. Callers must therefore encode
        // reserved characters themselves, as the "%2B" in upsertSelectDelete does.
        QNetworkRequest request(QUrl::fromEncoded((base_ + path).toUtf8()));
        // Any caller-supplied "apikey" header, even an empty one, suppresses the default key.
        // apiKeyIsRequired depends on this for its "missing" and "wrong" rows.
        bool keySet = false;
        for (const auto& [name, value] : headers) {
            request.setRawHeader(name, value);
            keySet = keySet || name == "apikey";
        }
        if (!keySet)
            request.setRawHeader("apikey", key_);
        // The JSON content type is set only when there is a body, so GET and DELETE go out without
        // one.
        if (!body.isEmpty())
            request.setHeader(QNetworkRequest::ContentTypeHeader,
                              QByteArrayLiteral("application/json"));
        // sendCustomRequest accepts any verb string, which lets one path serve GET, PUT, DELETE
        // and POST, with or without a body.
        QNetworkReply* reply = manager_.sendCustomRequest(request, verb, body);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        // Upper bound so a server that never answers cannot stall the run. Whichever of the two
        // quits fires first ends the wait.
        QTimer::singleShot(20000, &loop, &QEventLoop::quit);
        loop.exec();
        Reply result;
        // HttpStatusCodeAttribute is absent when no response arrived; toInt() on the empty variant
        // then yields 0.
        result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        result.body = reply->readAll();
        for (const auto& [name, value] : reply->rawHeaderPairs())
            result.headers.insert(name.toLower(), value);
        // deleteLater rather than delete, because the reply is still the sender of the finished
        // signal that was just handled.
        reply->deleteLater();
        return result;
    }

    // Compact encoding. The byte-level body does not matter to the server, only that it is valid
    // JSON.
    Reply post(const QString& path, const QJsonDocument& body, const Headers& headers = {}) {
        return send("POST", path, body.toJson(QJsonDocument::Compact), headers);
    }

    // A new account on a server that confirms at once; gives its session.
    QJsonObject signUp(const QJsonObject& metadata = {}) {
        const Reply reply = post(
            QStringLiteral("/auth/v1/signup"),
            QJsonDocument(QJsonObject{{QStringLiteral("email"), uniqueEmail()},
                                      {QStringLiteral("password"), QStringLiteral("correct horse")},
                                      {QStringLiteral("data"), metadata}}));
        // An empty object rather than a failure here. Tests that need a session check it
        // themselves, as serverIssuingExpiredTokens does.
        return reply.status == 200 ? reply.object() : QJsonObject();
    }

    // Id128 gives 32 hex digits without braces or dashes; the first 12 are kept, giving addresses
    // like "learner-" followed by 12 hex digits, then "@example.org". Each test can therefore
    // create fresh accounts on a shared database without colliding.
    static QString uniqueEmail() {
        return QStringLiteral("learner-") + QUuid::createUuid().toString(QUuid::Id128).left(12) +
               QStringLiteral("@example.org");
    }

private:
    QString base_;
    QByteArray key_;
    QNetworkAccessManager manager_;
};

// With no "access_token" in the session the header becomes "Bearer " with nothing after it.
QByteArray bearer(const QJsonObject& session) {
    return "Bearer " + session.value(QStringLiteral("access_token")).toString().toUtf8();
}

QString userId(const QJsonObject& session) {
    return session.value(QStringLiteral("user")).toObject().value(QStringLiteral("id")).toString();
}

// Reads the claims from the middle, dot-separated part of the access token by base64url-decoding
// it, without checking the signature. A token with fewer than two parts gives an empty byte array
// and thus an empty object.
QJsonObject claimsOf(const QJsonObject& session) {
    const QList<QByteArray> parts =
        session.value(QStringLiteral("access_token")).toString().toUtf8().split('.');
    return QJsonDocument::fromJson(
               QByteArray::fromBase64(parts.value(1), QByteArray::Base64UrlEncoding))
        .object();
}

QJsonObject refreshBody(const QString& token) {
    return QJsonObject{{QStringLiteral("refresh_token"), token}};
}

const QString kSnapshots = QStringLiteral("/rest/v1/user_paper_snapshots");
// The three columns of the snapshot table's unique key. Upserts with the merge preference resolve
// conflicts on them.
const QString kUpsertSnapshots =
    kSnapshots + QStringLiteral("?on_conflict=user_id,module_key,display_id");
const QString kRefresh = QStringLiteral("/auth/v1/token?grant_type=refresh_token");
const QString kPassword = QStringLiteral("/auth/v1/token?grant_type=password");

// Complete row for the current snapshot layout: module "listening", mode "mock", `paper_id` equal
// to `display_id`, and two wrong-question ids. upsertSelectDelete checks these values come back
// unchanged after a partial update.
QJsonObject snapshotRow(const QString& user, const QString& display, int correct) {
    return QJsonObject{{QStringLiteral("user_id"), user},
                       {QStringLiteral("module_key"), QStringLiteral("listening")},
                       {QStringLiteral("display_id"), display},
                       {QStringLiteral("paper_id"), display},
                       {QStringLiteral("mode"), QStringLiteral("mock")},
                       {QStringLiteral("correct_count"), correct},
                       {QStringLiteral("wrong_question_uuids"),
                        QJsonArray{QStringLiteral("q1"), QStringLiteral("q2")}}};
}

// A raw connection to a server, for what a well-behaved client never does.
struct RawConnection {
    // Public so tests can write and peek on it directly, beyond the helpers below.
    QTcpSocket socket;

    // Connection starts asynchronously. `connected()` must be called before writing. The base URL
    // needs an explicit port: QUrl::port() returns -1 when none is set, and the cast would turn
    // that into 65535.
    explicit RawConnection(const QString& base) {
        const QUrl url(base);
        socket.connectToHost(url.host(), static_cast<quint16>(url.port()));
    }
    // Up to five seconds for the TCP handshake.
    bool connected() { return socket.waitForConnected(5000); }
    // Everything the server sends until it closes the connection or `ms` pass.
    QByteArray readUntilClosed(int ms) {
        // Polls in 50 ms steps, so a close by the server ends the loop within about 50 ms instead
        // of waiting out `ms`. The final readAll collects bytes that arrived together with the
        // close.
        QByteArray received;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < ms && socket.state() == QAbstractSocket::ConnectedState) {
            socket.waitForReadyRead(50);
            received += socket.readAll();
        }
        return received + socket.readAll();
    }
    // Only the fully unconnected state counts. A socket still in the closing state reports false.
    bool closedByServer() const { return socket.state() == QAbstractSocket::UnconnectedState; }
};

// One statement on a connection opened as the servers' login role; the error
// code (SQLSTATE) when PostgreSQL refuses it, else an empty text.
QString sqlError(QSqlDatabase& db, const QString& statement, QList<QVariantList>* rows = nullptr) {
    // `rows` is filled only when the statement succeeds. Every column of every row is copied as a
    // QVariant in select order.
    QSqlQuery query(db);
    if (!query.exec(statement))
        return query.lastError().nativeErrorCode();
    while (rows && query.next()) {
        QVariantList row;
        for (int i = 0; i < query.record().count(); ++i)
            row.append(query.value(i));
        rows->append(row);
    }
    return {};
}
} // namespace

// Black-box tests against the fixture's running servers and PostgreSQL. initTestCase must run
// first: it reads the fixture's settings file, which every other test takes URLs, ports and limits
// from.
class TestDevBackend : public QObject {
    Q_OBJECT

    QHash<QString, QString> env_;
    // One client per fixture server: `main_` confirms sign-ups at once, `confirm_` requires
    // confirmation, `shortExpiry_` issues short-lived access tokens with no reuse interval, and
    // `legacy_` serves the legacy table layout.
    std::unique_ptr<Api> main_, confirm_, shortExpiry_, legacy_;

    // A connection to one of the fixture's databases as the servers' login role.
    QSqlDatabase database(const QString& name) {
        const QString connection = QStringLiteral("probe-") + name;
        if (QSqlDatabase::contains(connection))
            return QSqlDatabase::database(connection);
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connection);
        db.setHostName(QStringLiteral("127.0.0.1"));
        db.setPort(env_.value(QStringLiteral("MARLEVO_DEVBACKEND_PG_PORT")).toInt());
        db.setUserName(env_.value(QStringLiteral("MARLEVO_DEVBACKEND_PG_USER")));
        db.setPassword(env_.value(QStringLiteral("MARLEVO_DEVBACKEND_PG_PASSWORD")));
        db.setDatabaseName(name);
        db.open();
        return db;
    }

    // Prefer header that turns a POST into an upsert merging on conflict. Returned by reference to
    // one static list; tests copy it before appending their own Authorization header.
    static const Headers& merge() {
        static const Headers headers{{"Prefer", "resolution=merge-duplicates"}};
        return headers;
    }

private slots:
    // Skips the whole class when run outside the fixture, because every test needs the running
    // servers and database.
    void initTestCase() {
        const QString path = qEnvironmentVariable("MARLEVO_DEVBACKEND_ENV");
        if (path.isEmpty())
            QSKIP("MARLEVO_DEVBACKEND_ENV is not set; run through ctest (fixture devbackend)");
        QFile file(path);
        QVERIFY2(file.open(QIODevice::ReadOnly),
                 "the devbackend fixture did not write its settings");
        // Parses KEY=VALUE lines, splitting at the first '=' so values may themselves contain '='.
        // Lines with no '=', or starting with one, are ignored.
        for (const QByteArray& line : file.readAll().split('\n')) {
            const qsizetype eq = line.indexOf('=');
            if (eq > 0)
                env_.insert(QString::fromUtf8(line.left(eq)), QString::fromUtf8(line.mid(eq + 1)));
        }
        // All four servers accept the same publishable key.
        const QByteArray key = env_.value(QStringLiteral("MARLEVO_DEVBACKEND_KEY")).toUtf8();
        main_ = std::make_unique<Api>(env_.value(QStringLiteral("MARLEVO_DEVBACKEND_URL")), key);
        confirm_ = std::make_unique<Api>(
            env_.value(QStringLiteral("MARLEVO_DEVBACKEND_CONFIRM_URL")), key);
        shortExpiry_ = std::make_unique<Api>(
            env_.value(QStringLiteral("MARLEVO_DEVBACKEND_SHORT_EXPIRY_URL")), key);
        legacy_ =
            std::make_unique<Api>(env_.value(QStringLiteral("MARLEVO_DEVBACKEND_LEGACY_URL")), key);
    }

    void apiKeyIsRequired_data() {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QString>("message");
        // The "missing" row sends an empty apikey header. Its presence stops `send` from adding
        // the default key.
        QTest::newRow("missing") << QByteArray() << QStringLiteral("No API key found in request");
        QTest::newRow("wrong") << QByteArray("sb_publishable_wrong")
                               << QStringLiteral("Invalid API key");
    }
    // Both an auth route and a table route must refuse the bad key with the same status and
    // message.
    void apiKeyIsRequired() {
        QFETCH(QByteArray, key);
        QFETCH(QString, message);
        for (const QString& path : {QStringLiteral("/auth/v1/user"), kSnapshots}) {
            const Reply reply = main_->send("GET", path, {}, {{"apikey", key}});
            QCOMPARE(reply.status, 401);
            QCOMPARE(reply.text(QStringLiteral("message")), message);
        }
    }

    void signUpWithoutConfirmationSignsIn() {
        const QString email = Api::uniqueEmail();
        const QJsonObject body{{QStringLiteral("email"), email},
                               {QStringLiteral("password"), QStringLiteral("correct horse")},
                               {QStringLiteral("data"), QJsonObject{{QStringLiteral("display_name"),
                                                                     QStringLiteral("Ana")}}}};
        const Reply signUp = main_->post(QStringLiteral("/auth/v1/signup"), QJsonDocument(body));
        QCOMPARE(signUp.status, 200);
        const QJsonObject session = signUp.object();
        QVERIFY(!session.value(QStringLiteral("refresh_token")).toString().isEmpty());
        QCOMPARE(session.value(QStringLiteral("token_type")).toString(), QStringLiteral("bearer"));
        // The "data" object given at sign-up must come back unchanged as the user's metadata.
        QCOMPARE(session.value(QStringLiteral("user"))
                     .toObject()
                     .value(QStringLiteral("user_metadata"))
                     .toObject(),
                 body.value(QStringLiteral("data")).toObject());

        const QJsonObject claims = claimsOf(session);
        QCOMPARE(claims.value(QStringLiteral("sub")).toString(), userId(session));
        QCOMPARE(claims.value(QStringLiteral("role")).toString(), QStringLiteral("authenticated"));
        QCOMPARE(claims.value(QStringLiteral("aud")).toString(), QStringLiteral("authenticated"));
        // Lifetime consistency: exp − iat must equal expires_in. For example, iat 1000 with
        // expires_in 3600 needs exp 4600, and expires_at must then also be 4600.
        QCOMPARE(claims.value(QStringLiteral("exp")).toInteger() -
                     claims.value(QStringLiteral("iat")).toInteger(),
                 session.value(QStringLiteral("expires_in")).toInteger());
        QCOMPARE(session.value(QStringLiteral("expires_at")).toInteger(),
                 claims.value(QStringLiteral("exp")).toInteger());

        // A second sign-up with the same address is refused when nothing needs confirming.
        const Reply again = main_->post(QStringLiteral("/auth/v1/signup"), QJsonDocument(body),
                                        {{"X-Supabase-Api-Version", "2024-01-01"}});
        QCOMPARE(again.status, 422);
        QCOMPARE(again.text(QStringLiteral("code")), QStringLiteral("user_already_exists"));

        // Upper-casing the address must still find the same account, so e-mail lookup ignores
        // case.
        const Reply signIn = main_->post(
            kPassword, QJsonDocument(QJsonObject{
                           {QStringLiteral("email"), email.toUpper()},
                           {QStringLiteral("password"), QStringLiteral("correct horse")}}));
        QCOMPARE(signIn.status, 200);
        QCOMPARE(userId(signIn.object()), userId(session));
        // Each sign-in starts its own session with its own refresh token.
        QVERIFY(signIn.object().value(QStringLiteral("refresh_token")) !=
                session.value(QStringLiteral("refresh_token")));
    }

    void signInErrors_data() {
        QTest::addColumn<bool>("versioned");
        QTest::addColumn<bool>("knownEmail");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        const QString invalid = QStringLiteral("Invalid login credentials");
        QTest::newRow("wrong password, versioned")
            << true << true << QStringLiteral("wrong horse") << 400
            << QStringLiteral("invalid_credentials") << invalid;
        QTest::newRow("wrong password, legacy shape")
            << false << true << QStringLiteral("wrong horse") << 400
            << QStringLiteral("invalid_credentials") << invalid;
        // Unknown e-mail and wrong password must answer identically, so the response does not tell
        // whether an account exists.
        QTest::newRow("unknown e-mail") << true << false << QStringLiteral("correct horse") << 400
                                        << QStringLiteral("invalid_credentials") << invalid;
        QTest::newRow("empty password")
            << true << true << QString() << 400 << QStringLiteral("invalid_credentials") << invalid;
    }
    // A fresh account is created for every row, even those that use an unknown address, so the
    // "known" rows always have an existing user to fail against.
    void signInErrors() {
        QFETCH(bool, versioned);
        QFETCH(bool, knownEmail);
        QFETCH(QString, password);
        QFETCH(int, status);
        QFETCH(QString, code);
        QFETCH(QString, message);
        const QJsonObject session = main_->signUp();
        const QString email = knownEmail ? session.value(QStringLiteral("user"))
                                               .toObject()
                                               .value(QStringLiteral("email"))
                                               .toString()
                                         : Api::uniqueEmail();
        Headers headers;
        if (versioned)
            headers.append(
                qMakePair(QByteArray("X-Supabase-Api-Version"), QByteArray("2024-01-01")));
        const Reply reply =
            main_->post(kPassword,
                        QJsonDocument(QJsonObject{{QStringLiteral("email"), email},
                                                  {QStringLiteral("password"), password}}),
                        headers);
        QCOMPARE(reply.status, status);
        // The error code travels in the "x-sb-error-code" header in both body shapes.
        QCOMPARE(reply.headers.value("x-sb-error-code"), code.toUtf8());
        const QJsonObject body = reply.object();
        // With the API-version header the body is exactly {code, message}. Without it, the legacy
        // shape carries the numeric status under "code", the text code under "error_code" and the
        // message under "msg".
        if (versioned) {
            QCOMPARE(body, (QJsonObject{{QStringLiteral("code"), code},
                                        {QStringLiteral("message"), message}}));
        } else {
            QCOMPARE(body, (QJsonObject{{QStringLiteral("code"), status},
                                        {QStringLiteral("error_code"), code},
                                        {QStringLiteral("msg"), message}}));
        }
    }

    void signUpWithConfirmation() {
        const QString email = Api::uniqueEmail();
        const QJsonObject credentials{
            {QStringLiteral("email"), email},
            {QStringLiteral("password"), QStringLiteral("correct horse")}};
        const Headers versioned{{"X-Supabase-Api-Version", "2024-01-01"}};

        const Reply signUp =
            confirm_->post(QStringLiteral("/auth/v1/signup"), QJsonDocument(credentials));
        QCOMPARE(signUp.status, 200);
        const QJsonObject user = signUp.object();
        // Until confirmed, sign-up returns only the user (no session), marked as having had a
        // confirmation sent, with one identity.
        QVERIFY(!user.contains(QStringLiteral("access_token")));
        QVERIFY(!user.contains(QStringLiteral("email_confirmed_at")));
        QVERIFY(user.contains(QStringLiteral("confirmation_sent_at")));
        QCOMPARE(user.value(QStringLiteral("identities")).toArray().size(), 1);

        Reply signIn = confirm_->post(kPassword, QJsonDocument(credentials), versioned);
        QCOMPARE(signIn.status, 400);
        QCOMPARE(signIn.text(QStringLiteral("code")), QStringLiteral("email_not_confirmed"));
        // The password is checked first: a wrong one does not reveal the state.
        QJsonObject wrong = credentials;
        wrong.insert(QStringLiteral("password"), QStringLiteral("wrong horse"));
        QCOMPARE(
            confirm_->post(kPassword, QJsonDocument(wrong), versioned).text(QStringLiteral("code")),
            QStringLiteral("invalid_credentials"));

        // Development route that confirms an address given its credentials; after it, the same
        // sign-in succeeds.
        QCOMPARE(
            confirm_->post(QStringLiteral("/dev/v1/confirm"), QJsonDocument(credentials)).status,
            200);
        signIn = confirm_->post(kPassword, QJsonDocument(credentials));
        QCOMPARE(signIn.status, 200);
        QCOMPARE(userId(signIn.object()), user.value(QStringLiteral("id")).toString());

        // A confirmed address signing up again gets a look-alike user, not an error.
        const Reply again =
            confirm_->post(QStringLiteral("/auth/v1/signup"), QJsonDocument(credentials));
        // A different id and an empty identity list let the duplicate be recognised only by its
        // shape. The HTTP status stays 200.
        QCOMPARE(again.status, 200);
        QVERIFY(again.text(QStringLiteral("id")) != user.value(QStringLiteral("id")).toString());
        QCOMPARE(again.object().value(QStringLiteral("identities")).toArray().size(), 0);
    }

    void refreshRotates() {
        const QJsonObject session = main_->signUp();
        const QString first = session.value(QStringLiteral("refresh_token")).toString();
        // Rotation: each refresh returns a new refresh token for the same user.
        const Reply refreshed = main_->post(kRefresh, QJsonDocument(refreshBody(first)));
        QCOMPARE(refreshed.status, 200);
        const QString second = refreshed.text(QStringLiteral("refresh_token"));
        QVERIFY(!second.isEmpty() && second != first);
        QCOMPARE(userId(refreshed.object()), userId(session));

        // A client that lost the answer may present the used token again: it gets the current one.
        const Reply retried = main_->post(kRefresh, QJsonDocument(refreshBody(first)));
        QCOMPARE(retried.status, 200);
        // The retry returns the same second token, not a third one, and the old token stays usable
        // within the main server's allowed reuse.
        QCOMPARE(retried.text(QStringLiteral("refresh_token")), second);

        const Reply empty = main_->post(kRefresh, QJsonDocument(refreshBody(QString())));
        QCOMPARE(empty.status, 400);
        // An empty token is refused with the two-field error/error_description shape, not the
        // code/message shape other auth errors use.
        QCOMPARE(empty.object(),
                 (QJsonObject{{QStringLiteral("error"), QStringLiteral("invalid_request")},
                              {QStringLiteral("error_description"),
                               QStringLiteral("refresh_token required")}}));
        const Reply unknown = main_->post(
            kRefresh, QJsonDocument(refreshBody(QStringLiteral("abcdefghijklmnopqrstuvwxyz"))));
        QCOMPARE(unknown.status, 400);
        QCOMPARE(unknown.text(QStringLiteral("error_code")),
                 QStringLiteral("refresh_token_not_found"));
    }

    // Chain first → second → third, then the first token is presented again after two later
    // rotations. On this server that counts as reuse.
    void refreshReuseRevokesTheSession() {
        // This server allows no reuse interval.
        const QJsonObject session = shortExpiry_->signUp();
        const QString first = session.value(QStringLiteral("refresh_token")).toString();
        const QString second = shortExpiry_->post(kRefresh, QJsonDocument(refreshBody(first)))
                                   .text(QStringLiteral("refresh_token"));
        // The third token is taken from the second rotation, so the family has three tokens when
        // the first one is reused.
        const QString third = shortExpiry_->post(kRefresh, QJsonDocument(refreshBody(second)))
                                  .text(QStringLiteral("refresh_token"));
        QVERIFY(!third.isEmpty());

        const Reply reused = shortExpiry_->post(kRefresh, QJsonDocument(refreshBody(first)),
                                                {{"X-Supabase-Api-Version", "2024-01-01"}});
        QCOMPARE(reused.status, 400);
        QCOMPARE(
            reused.object(),
            (QJsonObject{{QStringLiteral("code"), QStringLiteral("refresh_token_already_used")},
                         {QStringLiteral("message"),
                          QStringLiteral("Invalid Refresh Token: Already Used")}}));
        // The whole family is revoked, the current token included.
        QCOMPARE(shortExpiry_->post(kRefresh, QJsonDocument(refreshBody(third))).status, 400);
    }

    // Reads the learner's own snapshot rows with the session's access token, before and after the
    // token expires.
    void expiredAccessTokenThenRefresh() {
        const QJsonObject session = shortExpiry_->signUp();
        const QString select =
            kSnapshots + QStringLiteral("?select=display_id&user_id=eq.") + userId(session);
        QCOMPARE(shortExpiry_->send("GET", select, {}, {{"Authorization", bearer(session)}}).status,
                 200);
        // The wait must exceed this server's access-token lifetime plus any leeway, or the second
        // request would still succeed.
        QThread::sleep(3);

        const Reply table =
            shortExpiry_->send("GET", select, {}, {{"Authorization", bearer(session)}});
        // The table route reports an expired token as 401 with the four-field body and a
        // WWW-Authenticate header. The auth route below reports the same token as 403 "bad_jwt".
        QCOMPARE(table.status, 401);
        QCOMPARE(table.object(),
                 (QJsonObject{{QStringLiteral("code"), QStringLiteral("PGRST303")},
                              {QStringLiteral("message"), QStringLiteral("JWT expired")},
                              {QStringLiteral("details"), QJsonValue::Null},
                              {QStringLiteral("hint"), QJsonValue::Null}}));
        QVERIFY(
            table.headers.value("www-authenticate").startsWith("Bearer error=\"invalid_token\""));
        const Reply user = shortExpiry_->send("GET", QStringLiteral("/auth/v1/user"), {},
                                              {{"Authorization", bearer(session)}});
        QCOMPARE(user.status, 403);
        QCOMPARE(user.text(QStringLiteral("error_code")), QStringLiteral("bad_jwt"));

        // The refresh token outlives the access token, and the new access token is accepted at
        // once.
        const Reply refreshed = shortExpiry_->post(
            kRefresh,
            QJsonDocument(refreshBody(session.value(QStringLiteral("refresh_token")).toString())));
        QCOMPARE(refreshed.status, 200);
        QCOMPARE(
            shortExpiry_->send("GET", select, {}, {{"Authorization", bearer(refreshed.object())}})
                .status,
            200);
    }

    void userMetadataMerges() {
        const QJsonObject session =
            main_->signUp(QJsonObject{{QStringLiteral("display_name"), QStringLiteral("Ana")},
                                      {QStringLiteral("listening_auto_play_enabled"), true},
                                      {QStringLiteral("old"), 1}});
        // Merge rules: a null removes a key, other values overwrite or add, and unmentioned keys
        // stay. From {display_name, listening_auto_play_enabled: true, old: 1} this gives
        // {display_name "Ana", listening_auto_play_enabled false, nested {a: 1}}.
        const QJsonObject change{{QStringLiteral("listening_auto_play_enabled"), false},
                                 {QStringLiteral("old"), QJsonValue::Null},
                                 {QStringLiteral("nested"), QJsonObject{{QStringLiteral("a"), 1}}}};
        const Reply updated =
            main_->send("PUT", QStringLiteral("/auth/v1/user"),
                        QJsonDocument(QJsonObject{{QStringLiteral("data"), change}}).toJson(),
                        {{"Authorization", bearer(session)}});
        QCOMPARE(updated.status, 200);
        const QJsonObject expected{
            {QStringLiteral("display_name"), QStringLiteral("Ana")},
            {QStringLiteral("listening_auto_play_enabled"), false},
            {QStringLiteral("nested"), QJsonObject{{QStringLiteral("a"), 1}}}};
        QCOMPARE(updated.object().value(QStringLiteral("user_metadata")).toObject(), expected);
        // A fresh read must show the same merged metadata as the update's answer, so the merge was
        // stored rather than only echoed.
        const Reply current = main_->send("GET", QStringLiteral("/auth/v1/user"), {},
                                          {{"Authorization", bearer(session)}});
        QCOMPARE(current.status, 200);
        QCOMPARE(current.object().value(QStringLiteral("user_metadata")).toObject(), expected);

        // Only the API key, no Authorization header: 401 "no_authorization".
        const Reply anonymous = main_->send("GET", QStringLiteral("/auth/v1/user"));
        QCOMPARE(anonymous.status, 401);
        QCOMPARE(anonymous.text(QStringLiteral("error_code")), QStringLiteral("no_authorization"));
    }

    void logoutEndsEverySession() {
        const QJsonObject first = main_->signUp();
        const QString email = first.value(QStringLiteral("user"))
                                  .toObject()
                                  .value(QStringLiteral("email"))
                                  .toString();
        // A second, independent session for the same user, opened by a password sign-in.
        const QJsonObject second =
            main_
                ->post(kPassword, QJsonDocument(QJsonObject{{QStringLiteral("email"), email},
                                                            {QStringLiteral("password"),
                                                             QStringLiteral("correct horse")}}))
                .object();
        // An unrecognised scope value is refused with 400, and no sessions are ended.
        QCOMPARE(main_
                     ->send("POST", QStringLiteral("/auth/v1/logout?scope=sideways"), {},
                            {{"Authorization", bearer(first)}})
                     .status,
                 400);
        QCOMPARE(main_
                     ->send("POST", QStringLiteral("/auth/v1/logout"), {},
                            {{"Authorization", bearer(first)}})
                     .status,
                 204);

        // Logging out with the first session's token alone must end both sessions: their refresh
        // tokens become unknown, and their still-unexpired access tokens get 403
        // "session_not_found".
        for (const QJsonObject& session : {first, second}) {
            const Reply refresh = main_->post(
                kRefresh, QJsonDocument(refreshBody(
                              session.value(QStringLiteral("refresh_token")).toString())));
            QCOMPARE(refresh.status, 400);
            QCOMPARE(refresh.text(QStringLiteral("error_code")),
                     QStringLiteral("refresh_token_not_found"));
            const Reply user = main_->send("GET", QStringLiteral("/auth/v1/user"), {},
                                           {{"Authorization", bearer(session)}});
            QCOMPARE(user.status, 403);
            QCOMPARE(user.text(QStringLiteral("error_code")), QStringLiteral("session_not_found"));
        }
    }

    void upsertSelectDelete() {
        const QJsonObject session = main_->signUp();
        const QString user = userId(session);
        const Headers auth{{"Authorization", bearer(session)}};
        // Copy of the merge preference plus the session's Authorization header.
        Headers upsert = merge();
        upsert.append(auth.first());

        // "test 2+3" contains a space and a plus. In a JSON body they need no escaping; in the
        // query below they do.
        const QJsonArray rows{snapshotRow(user, QStringLiteral("test1"), 10),
                              snapshotRow(user, QStringLiteral("test 2+3"), 20)};
        // 201 when the rows are created.
        QCOMPARE(main_->post(kUpsertSnapshots, QJsonDocument(rows), upsert).status, 201);

        // Only the given columns change on a conflict; the others are kept.

        const QJsonObject change{{QStringLiteral("user_id"), user},
                                 {QStringLiteral("module_key"), QStringLiteral("listening")},
                                 {QStringLiteral("display_id"), QStringLiteral("test1")},
                                 {QStringLiteral("correct_count"), 15}};
        // One Prefer header carries both options, comma-separated. return=representation makes the
        // server send back the changed row, answering 200 instead of the 201 above.
        const Reply updated = main_->post(
            kUpsertSnapshots, QJsonDocument(QJsonArray{change}),
            {{"Prefer", "resolution=merge-duplicates, return=representation"}, auth.first()});
        QCOMPARE(updated.status, 200);
        QCOMPARE(updated.array().size(), 1);
        QCOMPARE(updated.array().first().toObject().value(QStringLiteral("correct_count")).toInt(),
                 15);
        QCOMPARE(updated.array().first().toObject().value(QStringLiteral("mode")).toString(),
                 QStringLiteral("mock"));

        const QString byUser =
            kSnapshots +
            QStringLiteral("?select=display_id,correct_count,wrong_question_uuids&user_id=eq.") +
            user;
        const Reply all =
            main_->send("GET", byUser + QStringLiteral("&module_key=eq.listening"), {}, auth);
        QCOMPARE(all.status, 200);
        QCOMPARE(all.array().size(), 2);

        // The single-object Accept header demands exactly one row: one row comes back as a bare
        // object, and zero or several give 406 with the count in "details".
        const Headers single{auth.first(), {"Accept", "application/vnd.pgrst.object+json"}};
        // "+" must arrive percent-encoded: a bare "+" in a query is a blank.
        const Reply one =
            main_->send("GET", byUser + QStringLiteral("&display_id=eq.test%202%2B3"), {}, single);
        QCOMPARE(one.status, 200);
        QCOMPARE(one.object().value(QStringLiteral("correct_count")).toInt(), 20);
        QCOMPARE(one.object().value(QStringLiteral("wrong_question_uuids")).toArray(),
                 (QJsonArray{QStringLiteral("q1"), QStringLiteral("q2")}));

        const Reply none =
            main_->send("GET", byUser + QStringLiteral("&display_id=eq.test9"), {}, single);
        QCOMPARE(none.status, 406);
        QCOMPARE(none.text(QStringLiteral("code")), QStringLiteral("PGRST116"));
        QCOMPARE(none.text(QStringLiteral("details")),
                 QStringLiteral("The result contains 0 rows"));
        // Without a display filter both rows match, so the single-object request fails with a
        // count of 2.
        QCOMPARE(main_->send("GET", byUser, {}, single).text(QStringLiteral("details")),
                 QStringLiteral("The result contains 2 rows"));

        // A DELETE filtered to one row removes only that row, leaving one of the two.
        QCOMPARE(main_
                     ->send("DELETE",
                            kSnapshots + QStringLiteral("?user_id=eq.") + user +
                                QStringLiteral("&display_id=eq.test1"),
                            {}, auth)
                     .status,
                 204);
        QCOMPARE(main_->send("GET", byUser, {}, auth).array().size(), 1);
    }

    void tableRequestErrors_data() {
        QTest::addColumn<QByteArray>("verb");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        // Each row gives the verb, path and body, plus the status, code and message expected back.
        // A quoted "u" in a body stands for the user id and is replaced when the test runs.
        QTest::newRow("unknown select column")
            << QByteArray("GET") << QStringLiteral("/rest/v1/user_profiles?select=nickname")
            << QByteArray() << 400 << QStringLiteral("42703")
            << QStringLiteral("column user_profiles.nickname does not exist");
        QTest::newRow("unknown filter column")
            << QByteArray("GET") << QStringLiteral("/rest/v1/user_profiles?nickname=eq.x")
            << QByteArray() << 400 << QStringLiteral("42703")
            << QStringLiteral("column user_profiles.nickname does not exist");
        QTest::newRow("unknown body column")
            << QByteArray("POST") << QStringLiteral("/rest/v1/user_profiles")
            << QByteArray(R"({"user_id":"u","nickname":"x"})") << 400 << QStringLiteral("PGRST204")
            << QStringLiteral(
                   "Could not find the 'nickname' column of 'user_profiles' in the schema cache");
        QTest::newRow("keys differ")
            << QByteArray("POST") << QStringLiteral("/rest/v1/user_profiles")
            << QByteArray(R"([{"user_id":"u"},{"target_language":"fr"}])") << 400
            << QStringLiteral("PGRST102") << QStringLiteral("All object keys must match");
        // "mode" is not covered by a unique constraint, so it cannot serve as a conflict target.
        QTest::newRow("conflict target not unique")
            << QByteArray("POST")
            << QStringLiteral("/rest/v1/user_paper_snapshots?on_conflict=mode")
            << QByteArray(R"({"user_id":"u","module_key":"m","display_id":"d"})") << 400
            << QStringLiteral("42P10")
            << QStringLiteral("there is no unique or exclusion constraint matching the ON CONFLICT "
                              "specification");
        QTest::newRow("unknown table")
            << QByteArray("GET") << QStringLiteral("/rest/v1/scores") << QByteArray() << 404
            << QStringLiteral("PGRST205")
            << QStringLiteral("Could not find the table 'public.scores' in the schema cache");
        // A DELETE with no filter is refused rather than clearing the table.
        QTest::newRow("delete without filter")
            << QByteArray("DELETE") << QStringLiteral("/rest/v1/user_profiles") << QByteArray()
            << 400 << QStringLiteral("21000") << QStringLiteral("DELETE requires a WHERE clause");
    }
    void tableRequestErrors() {
        QFETCH(QByteArray, verb);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, code);
        QFETCH(QString, message);
        const QJsonObject session = main_->signUp();
        QByteArray payload = body;
        // Replaces every quoted "u" token, so {"user_id":"u"} becomes the signed-up user's id.
        // Rows with an empty body are unaffected, and no body may use "u" as a quoted string for
        // anything else.
        payload.replace("\"u\"", QByteArray("\"" + userId(session).toUtf8() + "\""));
        const Reply reply = main_->send(
            verb, path, payload,
            {{"Authorization", bearer(session)}, {"Prefer", "resolution=merge-duplicates"}});
        QCOMPARE(reply.status, status);
        QCOMPARE(reply.text(QStringLiteral("code")), code);
        QCOMPARE(reply.text(QStringLiteral("message")), message);
        // "details" and "hint" must be present even when they hold null.
        QVERIFY(reply.object().contains(QStringLiteral("details")) &&
                reply.object().contains(QStringLiteral("hint")));
    }

    void rowLevelSecuritySeparatesLearners() {
        const QJsonObject a = main_->signUp();
        const QJsonObject b = main_->signUp();
        const QString userA = userId(a);
        // Each learner's headers: the merge preference plus their own bearer token.
        Headers asA = merge(), asB = merge();
        asA.append(qMakePair(QByteArray("Authorization"), bearer(a)));
        asB.append(qMakePair(QByteArray("Authorization"), bearer(b)));
        QCOMPARE(
            main_
                ->post(kUpsertSnapshots,
                       QJsonDocument(QJsonArray{snapshotRow(userA, QStringLiteral("test1"), 10)}),
                       asA)
                .status,
            201);
        const QString aRows = kSnapshots + QStringLiteral("?user_id=eq.") + userA;

        // Another learner's rows are not an error to read. They are filtered out, giving 200 and
        // an empty array.
        const Reply read = main_->send("GET", aRows, {}, asB);
        QCOMPARE(read.status, 200);
        QCOMPARE(read.array().size(), 0);

        // Overwriting A's row (the conflict path) and inserting a row in A's name both fail.
        for (const QString& display : {QStringLiteral("test1"), QStringLiteral("test2")}) {
            const Reply write = main_->post(
                kUpsertSnapshots, QJsonDocument(QJsonArray{snapshotRow(userA, display, 0)}), asB);
            QCOMPARE(write.status, 403);
            QCOMPARE(write.text(QStringLiteral("code")), QStringLiteral("42501"));
        }
        // 204 although nothing is removed: the filter matches no row B may see, which the next
        // read as A confirms.
        QCOMPARE(main_->send("DELETE", aRows, {}, asB).status, 204);

        const Reply still = main_->send("GET", aRows, {}, asA);
        QCOMPARE(still.array().size(), 1);
        QCOMPARE(still.array().first().toObject().value(QStringLiteral("correct_count")).toInt(),
                 10);

        // Without a session nothing is readable.
        const Reply anonymous = main_->send("GET", aRows);
        QCOMPARE(anonymous.status, 401);
        QCOMPARE(anonymous.text(QStringLiteral("code")), QStringLiteral("42501"));
    }

    void legacyLayout() {
        const QJsonObject session = legacy_->signUp();
        const QString user = userId(session);
        Headers upsert = merge();
        upsert.append(qMakePair(QByteArray("Authorization"), bearer(session)));

        // Profile for the current layout, including a column the legacy database lacks.
        const QJsonObject profile{
            {QStringLiteral("user_id"), user},
            {QStringLiteral("preferred_display_language"), QStringLiteral("en")},
            {QStringLiteral("target_language"), QStringLiteral("fr")},
            {QStringLiteral("listening_auto_play_enabled"), true}};
        const Reply rejected =
            legacy_->post(QStringLiteral("/rest/v1/user_profiles?on_conflict=user_id"),
                          QJsonDocument(profile), upsert);
        // The unknown column is reported exactly, with null details and hint.
        QCOMPARE(rejected.status, 400);
        QCOMPARE(rejected.object(),
                 (QJsonObject{{QStringLiteral("code"), QStringLiteral("PGRST204")},
                              {QStringLiteral("message"),
                               QStringLiteral("Could not find the 'listening_auto_play_enabled' "
                                              "column of 'user_profiles' in the schema cache")},
                              {QStringLiteral("details"), QJsonValue::Null},
                              {QStringLiteral("hint"), QJsonValue::Null}}));
        // The same profile without that column fits the legacy table and is created.
        QJsonObject older = profile;
        older.remove(QStringLiteral("listening_auto_play_enabled"));
        QCOMPARE(legacy_
                     ->post(QStringLiteral("/rest/v1/user_profiles?on_conflict=user_id"),
                            QJsonDocument(older), upsert)
                     .status,
                 201);

        // The legacy snapshot table has no "display_id", so the current layout's select fails with
        // 42703. The upsert headers are reused here; the merge preference does not affect a GET.
        const Reply current = legacy_->send(
            "GET", kSnapshots + QStringLiteral("?select=display_id&user_id=eq.") + user, {},
            upsert);
        QCOMPARE(current.status, 400);
        QCOMPARE(current.text(QStringLiteral("code")), QStringLiteral("42703"));
        const QJsonObject row{{QStringLiteral("user_id"), user},
                              {QStringLiteral("paper_display_id"), QStringLiteral("test1")},
                              {QStringLiteral("correct_count"), 3}};
        // The legacy unique key is (user_id, paper_display_id). The first post creates the row
        // (201); the identical second post merges into it (200).
        QCOMPARE(legacy_
                     ->post(kSnapshots + QStringLiteral("?on_conflict=user_id,paper_display_id"),
                            QJsonDocument(row), upsert)
                     .status,
                 201);
        QCOMPARE(legacy_
                     ->post(kSnapshots + QStringLiteral("?on_conflict=user_id,paper_display_id"),
                            QJsonDocument(row), upsert)
                     .status,
                 200);
    }

    void authInputsOutOfBoundsAreClientErrors_data() {
        QTest::addColumn<QString>("route");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        const QString signUp = QStringLiteral("/auth/v1/signup");
        // Compact sign-up or sign-in body. The metadata defaults to an empty object.
        auto credentials = [](const QString& email, const QString& password,
                              const QJsonObject& data = {}) {
            return QJsonDocument(QJsonObject{{QStringLiteral("email"), email},
                                             {QStringLiteral("password"), password},
                                             {QStringLiteral("data"), data}})
                .toJson(QJsonDocument::Compact);
        };
        const QString email = Api::uniqueEmail();
        const QString validation = QStringLiteral("validation_failed");
        // 5000 letters plus "@e.org" is 5006 characters.
        QTest::newRow("e-mail of 5000 characters")
            << signUp
            << credentials(QString(5000, QLatin1Char('a')) + QStringLiteral("@e.org"),
                           QStringLiteral("correct horse"))
            << 400 << validation;
        QTest::newRow("password of 512 bytes")
            << signUp << credentials(email, QString(512, QLatin1Char('p'))) << 400 << validation;
        // bcrypt reads 72 bytes: 37 two-byte letters are 74 bytes though only 37 characters.
        QTest::newRow("password over 72 bytes")
            << signUp << credentials(email, QString(37, QChar(0xe9))) << 400 << validation;
        QTest::newRow("NUL in the password")
            << signUp
            << credentials(email,
                           QString(QStringLiteral("correct") + QChar(0) + QStringLiteral("horse")))
            << 400 << validation;
        QTest::newRow("NUL in the e-mail") << signUp
                                           << credentials(QString(QStringLiteral("a") + QChar(0) +
                                                                  QStringLiteral("b@example.org")),
                                                          QStringLiteral("correct horse"))
                                           << 400 << validation;
        QTest::newRow("NUL in the metadata")
            << signUp
            << credentials(email, QStringLiteral("correct horse"),
                           {{QStringLiteral("display_name"), QString(QChar(0))}})
            << 400 << validation;
        // 1 << 20 = 1,048,576 characters of metadata.
        QTest::newRow("metadata of a megabyte")
            << signUp
            << credentials(email, QStringLiteral("correct horse"),
                           {{QStringLiteral("display_name"), QString(1 << 20, QLatin1Char('n'))}})
            << 400 << validation;
        // At sign-in an oversized password is treated as a wrong password, "invalid_credentials",
        // not as a validation failure.
        QTest::newRow("sign-in with a password of 512 bytes")
            << kPassword << credentials(email, QString(512, QLatin1Char('p'))) << 400
            << QStringLiteral("invalid_credentials");
    }
    // Sent with the API-version header, so errors come back as {code, message} and "code" is read
    // from the body.
    void authInputsOutOfBoundsAreClientErrors() {
        QFETCH(QString, route);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, code);
        const Reply reply =
            main_->send("POST", route, body, {{"X-Supabase-Api-Version", "2024-01-01"}});
        QCOMPARE(reply.status, status);
        QCOMPARE(reply.text(QStringLiteral("code")), code);
    }

    // Counterpart to the 37-letter row: 36 × é is 72 UTF-8 bytes, exactly bcrypt's limit. Sign-up
    // and a sign-in with the same password must both succeed.
    void passwordOfExactly72BytesIsKept() {
        const QString email = Api::uniqueEmail();
        const QJsonObject credentials{{QStringLiteral("email"), email},
                                      {QStringLiteral("password"), QString(36, QChar(0xe9))}};
        QCOMPARE(main_->post(QStringLiteral("/auth/v1/signup"), QJsonDocument(credentials)).status,
                 200);
        QCOMPARE(main_->post(kPassword, QJsonDocument(credentials)).status, 200);
    }

    void databaseLogHoldsNoSecrets() {
        const QString logPath = env_.value(QStringLiteral("MARLEVO_DEVBACKEND_PG_LOG"));
        // Opened before any of the statements below run. readAll at the end then returns
        // everything from the start of the file, including lines those statements wrote.
        QFile log(logPath);
        QVERIFY2(log.open(QIODevice::ReadOnly), qPrintable(logPath));
        // A failing statement whose text and error details both carry the marker.
        const QString marker =
            QStringLiteral("secret-") + QUuid::createUuid().toString(QUuid::Id128);
        QSqlDatabase db = database(QStringLiteral("marlevo"));
        QVERIFY(db.isOpen());
        // The CHECK admits only 'ok', so inserting the marker must fail with 23514, a check
        // violation. That failure puts the marker in both the statement text and the error detail.
        // The temp table lives only in this cached session, and its DROP result is ignored.
        QCOMPARE(sqlError(db, QStringLiteral("CREATE TEMP TABLE probe (x text CHECK (x = 'ok'))")),
                 QString());
        QCOMPARE(sqlError(db, QStringLiteral("INSERT INTO probe VALUES ('%1')").arg(marker)),
                 QStringLiteral("23514"));
        sqlError(db, QStringLiteral("DROP TABLE probe"));
        // Sign-ups that once failed inside the database with the new hash in their statement.
        for (const QString& email :
             {QString(QString(5000, QLatin1Char('a')) + QStringLiteral("@e.org")),
              Api::uniqueEmail()})
            main_->post(QStringLiteral("/auth/v1/signup"),
                        QJsonDocument(QJsonObject{
                            {QStringLiteral("email"), email},
                            {QStringLiteral("password"), QStringLiteral("correct horse")}}));
        const QByteArray text = log.readAll();
        QVERIFY(!text.contains(marker.toUtf8()));
        // "$2b$" is the prefix of bcrypt hashes, so no password hash may appear in the log.
        QVERIFY(!text.contains("$2b$"));
    }

    void serversConnectWithoutPrivileges() {
        QSqlDatabase db = database(QStringLiteral("marlevo"));
        QVERIFY2(db.isOpen(), qPrintable(db.lastError().text()));
        QList<QVariantList> rows;
        // All four role attributes are OR-ed, so a single false proves the login role has none of
        // them.
        QCOMPARE(sqlError(db,
                          QStringLiteral("SELECT rolsuper OR rolcreaterole OR rolcreatedb OR "
                                         "rolbypassrls FROM pg_roles WHERE rolname = current_user"),
                          &rows),
                 QString());
        QCOMPARE(rows.value(0).value(0).toBool(), false);
        QCOMPARE(sqlError(db, QStringLiteral("SET ROLE postgres")), QStringLiteral("42501"));
        // The login role alone cannot read the accounts; the servers switch roles for that.
        QCOMPARE(sqlError(db, QStringLiteral("SELECT count(*) FROM auth.users")),
                 QStringLiteral("42501"));
        // Every server of the fixture is connected, and as this role.
        for (Api* api : {main_.get(), confirm_.get(), shortExpiry_.get(), legacy_.get()})
            QCOMPARE(api->send("GET", QStringLiteral("/rest/v1/user_profiles")).status, 401);
        rows.clear();
        // Client backends on both fixture databases, by distinct user name. This test's own probe
        // connection is included and uses the same role.
        QCOMPARE(sqlError(db,
                          QStringLiteral("SELECT DISTINCT usename::text FROM pg_stat_activity "
                                         "WHERE datname IN ('marlevo', 'marlevo_legacy') AND "
                                         "backend_type = 'client backend'"),
                          &rows),
                 QString());
        // Exactly one distinct name, the fixture's login user. Any server connected under another
        // role would add a row.
        QCOMPARE(rows,
                 (QList<QVariantList>{{env_.value(QStringLiteral("MARLEVO_DEVBACKEND_PG_USER"))}}));
    }

    // A hosted project grants everything on new tables to the API roles; the
    // table files must take back what row-level security does not guard.
    void apiRolesHoldOnlyWhatTheAppNeeds_data() {
        // Both layouts are checked, since each has its own table files.
        QTest::addColumn<QString>("databaseName");
        QTest::newRow("current layout") << QStringLiteral("marlevo");
        QTest::newRow("legacy layout") << QStringLiteral("marlevo_legacy");
    }
    // For two tables and seven privileges (14 checks per layout): "authenticated" must hold
    // exactly SELECT, INSERT, UPDATE and DELETE, and "anon" none of the seven.
    void apiRolesHoldOnlyWhatTheAppNeeds() {
        QFETCH(QString, databaseName);
        QSqlDatabase db = database(databaseName);
        QVERIFY2(db.isOpen(), qPrintable(db.lastError().text()));
        const QStringList granted{QStringLiteral("SELECT"), QStringLiteral("INSERT"),
                                  QStringLiteral("UPDATE"), QStringLiteral("DELETE")};
        const QStringList all =
            granted + QStringList{QStringLiteral("TRUNCATE"), QStringLiteral("TRIGGER"),
                                  QStringLiteral("REFERENCES")};
        for (const QString& table :
             {QStringLiteral("user_profiles"), QStringLiteral("user_paper_snapshots")}) {
            for (const QString& privilege : all) {
                QList<QVariantList> rows;
                QCOMPARE(sqlError(db,
                                  QStringLiteral("SELECT has_table_privilege('authenticated', "
                                                 "'public.%1', '%2'), has_table_privilege('anon', "
                                                 "'public.%1', '%2')")
                                      .arg(table, privilege),
                                  &rows),
                         QString());
                const QString what = table + QLatin1Char(' ') + privilege;
                QVERIFY2(rows.value(0).value(0).toBool() == granted.contains(privilege),
                         qPrintable(QStringLiteral("authenticated: ") + what));
                QVERIFY2(!rows.value(0).value(1).toBool(),
                         qPrintable(QStringLiteral("anon: ") + what));
            }
        }
    }

    // B stores a row, then A tries TRUNCATE directly in the database. Row-level security does not
    // apply to TRUNCATE, so only the missing privilege can stop it.
    void learnerCannotTruncateOthersRows() {
        const QJsonObject a = main_->signUp();
        const QJsonObject b = main_->signUp();
        Headers asB = merge();
        asB.append(qMakePair(QByteArray("Authorization"), bearer(b)));
        QCOMPARE(main_
                     ->post(kUpsertSnapshots,
                            QJsonDocument(
                                QJsonArray{snapshotRow(userId(b), QStringLiteral("test1"), 7)}),
                            asB)
                     .status,
                 201);

        // As A, the way the servers run a request.
        QSqlDatabase db = database(QStringLiteral("marlevo"));
        // SET LOCAL and set_config(…, true) last only until the transaction ends. The rollback
        // therefore returns the cached connection to the login role for later tests.
        QVERIFY(db.transaction());
        QCOMPARE(sqlError(db, QStringLiteral("SET LOCAL ROLE authenticated")), QString());
        // A's decoded claims, compact JSON, become the request.jwt.claims setting, as a server
        // would set them for A's request.
        QCOMPARE(sqlError(db, QStringLiteral("SELECT set_config('request.jwt.claims', '%1', true)")
                                  .arg(QString::fromUtf8(
                                      QJsonDocument(claimsOf(a)).toJson(QJsonDocument::Compact)))),
                 QString());
        QCOMPARE(sqlError(db, QStringLiteral("TRUNCATE public.user_paper_snapshots")),
                 QStringLiteral("42501"));
        QVERIFY(db.rollback());

        // B's row must survive the attempt.
        const Reply still =
            main_->send("GET", kSnapshots + QStringLiteral("?user_id=eq.") + userId(b), {}, asB);
        QCOMPARE(still.array().size(), 1);
    }

    void rowsBeyondTheLimitsAreRefused_data() {
        QTest::addColumn<bool>("legacy");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<bool>("accepted");
        const QString profiles = QStringLiteral("user_profiles");
        const QString snapshots = QStringLiteral("user_paper_snapshots");
        // 1000 UUID strings are accepted; `tooMany` adds a 1001st entry to reach the count limit.
        QJsonArray thousand, tooMany;
        for (int i = 0; i < 1000; ++i)
            thousand.append(QUuid::createUuid().toString(QUuid::WithoutBraces));
        tooMany = thousand;
        tooMany.append(QStringLiteral("one more"));
        // Three ids of 30,000 characters: only three entries, well under the count limit, yet
        // 90,000 characters in total, so a size limit must refuse them.
        QJsonArray longIds;
        for (int i = 0; i < 3; ++i)
            longIds.append(QString(30000, QLatin1Char('q')));
        // 40 × U+263A is 120 bytes in UTF-8. Accepting it while 65 ASCII letters are refused shows
        // the nickname limit counts characters.
        const QString name40 = QString(40, QChar(0x263a));
        QTest::newRow("nickname of 40 characters")
            << false << profiles << QStringLiteral("display_name") << QJsonValue(name40) << true;
        QTest::newRow("nickname of 65 characters")
            << false << profiles << QStringLiteral("display_name")
            << QJsonValue(QString(65, QLatin1Char('n'))) << false;
        // 30 << 20 = 31,457,280 characters. The server may refuse this with 413 before any
        // database check.
        QTest::newRow("nickname of 30 MB refused by the server")
            << false << profiles << QStringLiteral("display_name")
            << QJsonValue(QString(30 << 20, QLatin1Char('n'))) << false;
        QTest::newRow("display language of 17 characters")
            << false << profiles << QStringLiteral("preferred_display_language")
            << QJsonValue(QString(17, QLatin1Char('x'))) << false;
        QTest::newRow("module key reading") << false << snapshots << QStringLiteral("module_key")
                                            << QJsonValue(QStringLiteral("reading")) << true;
        QTest::newRow("module key Reading") << false << snapshots << QStringLiteral("module_key")
                                            << QJsonValue(QStringLiteral("Reading")) << false;
        QTest::newRow("mode relaxed") << false << snapshots << QStringLiteral("mode")
                                      << QJsonValue(QStringLiteral("relaxed")) << true;
        QTest::newRow("mode exam") << false << snapshots << QStringLiteral("mode")
                                   << QJsonValue(QStringLiteral("exam")) << false;
        QTest::newRow("1000 wrong ids")
            << false << snapshots << QStringLiteral("wrong_question_uuids") << QJsonValue(thousand)
            << true;
        QTest::newRow("1001 wrong ids")
            << false << snapshots << QStringLiteral("wrong_question_uuids") << QJsonValue(tooMany)
            << false;
        QTest::newRow("wrong ids of 90 kB")
            << false << snapshots << QStringLiteral("wrong_question_uuids") << QJsonValue(longIds)
            << false;
        QTest::newRow("negative count")
            << false << snapshots << QStringLiteral("correct_count") << QJsonValue(-1) << false;
        QTest::newRow("legacy: mode exam") << true << snapshots << QStringLiteral("mode")
                                           << QJsonValue(QStringLiteral("exam")) << false;
        QTest::newRow("legacy: paper id of 129 characters")
            << true << snapshots << QStringLiteral("paper_display_id")
            << QJsonValue(QString(129, QLatin1Char('p'))) << false;
        QTest::newRow("legacy: nickname of 65 characters")
            << true << profiles << QStringLiteral("display_name")
            << QJsonValue(QString(65, QLatin1Char('n'))) << false;
    }
    void rowsBeyondTheLimitsAreRefused() {
        QFETCH(bool, legacy);
        QFETCH(QString, table);
        QFETCH(QString, column);
        QFETCH(QJsonValue, value);
        QFETCH(bool, accepted);
        // The legacy flag picks the server; every row signs up a fresh learner, so inserts never
        // conflict.
        Api& api = legacy ? *legacy_ : *main_;
        const QJsonObject session = api.signUp();
        QJsonObject row{{QStringLiteral("user_id"), userId(session)}};
        // Profile rows hold only user_id plus the tested column. Snapshot rows start from a
        // complete row of their layout, so only the tested value can break a constraint.
        if (table == QLatin1String("user_paper_snapshots")) {
            if (legacy) {
                row.insert(QStringLiteral("paper_display_id"), QStringLiteral("lst-1"));
            } else {
                row = snapshotRow(userId(session), QStringLiteral("lst-1"), 1);
            }
        }
        // Overwrites the base row's value when the tested column is already present, for example
        // `mode` or `correct_count`.
        row.insert(column, value);
        // Plain insert, with no merge preference.
        const Reply reply = api.post(QStringLiteral("/rest/v1/") + table, QJsonDocument(row),
                                     {{"Authorization", bearer(session)}});
        if (accepted) {
            QCOMPARE(reply.status, 201);
        } else {
            // Refusal is either the database's check (400 with 23514) or the server's size limit
            // (413, where no database code is checked).
            QVERIFY2(reply.status == 400 || reply.status == 413,
                     qPrintable(QString::number(reply.status)));
            if (reply.status == 400)
                QCOMPARE(reply.text(QStringLiteral("code")), QStringLiteral("23514"));
        }
    }

    void slowRequestsAreCut_data() {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("timeoutSetting");
        // Headers one byte every 100 ms: never complete, never idle.
        QTest::newRow("headers trickle")
            << QByteArray("GET /rest/v1/user_profiles HTTP/1.1\r\nHost: x\r\nX-Slow: " +
                          QByteArray(200, 'z'))
            << QByteArray() << QStringLiteral("MARLEVO_DEVBACKEND_HEADER_TIMEOUT_SECONDS");
        // An upload that stops after its first bytes.
        QTest::newRow("body stalls")
            << QByteArray("POST /rest/v1/user_profiles HTTP/1.1\r\nHost: x\r\n"
                          "Content-Length: 100\r\n\r\n")
            << QByteArray("[{\"user_id\":")
            << QStringLiteral("MARLEVO_DEVBACKEND_REQUEST_TIMEOUT_SECONDS");
    }
    void slowRequestsAreCut() {
        QFETCH(QByteArray, head);
        QFETCH(QByteArray, body);
        QFETCH(QString, timeoutSetting);
        // The setting is in seconds. A missing or non-numeric setting gives 0, which the next
        // check rejects.
        const int timeoutMs = env_.value(timeoutSetting).toInt() * 1000;
        QVERIFY(timeoutMs > 0);
        RawConnection raw(env_.value(QStringLiteral("MARLEVO_DEVBACKEND_URL")));
        QVERIFY(raw.connected());
        QElapsedTimer clock;
        clock.start();
        QByteArray answer;
        if (body.isEmpty()) {
            // One byte per round, then up to 100 ms of reading. Data keeps flowing, so only a
            // limit on total header time can end the request. The loop stops early once any answer
            // arrives or the server closes.
            for (qsizetype i = 0; i < head.size() && answer.isEmpty() && !raw.closedByServer();
                 ++i) {
                raw.socket.write(head.mid(i, 1));
                raw.socket.flush();
                answer += raw.readUntilClosed(100);
            }
        } else {
            raw.socket.write(head + body);
            raw.socket.flush();
        }
        // Whatever is left of the wait: the timeout plus three seconds of slack.
        answer += raw.readUntilClosed(timeoutMs + 3000);
        QVERIFY2(answer.startsWith("HTTP/1.1 408 "), answer.constData());
        QVERIFY(raw.closedByServer());
        // The cut must come no earlier than 200 ms before the setting and within 3 s after it. For
        // a 2-second setting, between 1800 and 5000 ms.
        QVERIFY(clock.elapsed() >= timeoutMs - 200);
        QVERIFY(clock.elapsed() < timeoutMs + 3000);
    }

    void oversizedBodyIsRefusedUnread() {
        RawConnection raw(env_.value(QStringLiteral("MARLEVO_DEVBACKEND_URL")));
        QVERIFY(raw.connected());
        // Eight megabytes declared, none sent: the answer must not wait for them.
        raw.socket.write("POST /rest/v1/user_profiles HTTP/1.1\r\nHost: x\r\n"
                         "Content-Type: application/json\r\nContent-Length: 8388608\r\n\r\n");
        raw.socket.flush();
        const QByteArray answer = raw.readUntilClosed(3000);
        QVERIFY2(answer.startsWith("HTTP/1.1 413 "), answer.constData());
        QVERIFY(raw.closedByServer());
    }

    // Uses the legacy server's URL. Opens eight connections beyond the fixture's cap, then counts
    // how many the server refuses.
    void connectionsOverTheCapAreRefused() {
        const QString base = env_.value(QStringLiteral("MARLEVO_DEVBACKEND_LEGACY_URL"));
        const int cap = env_.value(QStringLiteral("MARLEVO_DEVBACKEND_MAX_CONNECTIONS")).toInt();
        QVERIFY(cap > 0);
        const int extra = 8;
        std::vector<std::unique_ptr<RawConnection>> connections;
        for (int i = 0; i < cap + extra; ++i) {
            connections.push_back(std::make_unique<RawConnection>(base));
            QVERIFY(connections.back()->connected());
        }
        int refused = 0;
        QElapsedTimer clock;
        clock.start();
        // Recounts on every pass until at least the surplus is refused or five seconds pass. peek
        // leaves bytes unread, so a 503 keeps counting on later passes.
        do {
            refused = 0;
            for (auto& connection : connections) {
                // The short wait lets the socket register incoming data or a close before it is
                // checked.
                connection->socket.waitForReadyRead(10);
                if (connection->closedByServer() ||
                    connection->socket.peek(13).startsWith("HTTP/1.1 503"))
                    ++refused;
            }
        } while (refused < extra && clock.elapsed() < 5000);
        // This test's own kept-alive connections may take a place or two.
        QVERIFY2(refused >= extra && refused <= extra + 4, qPrintable(QString::number(refused)));
        // Destroying the sockets closes them, freeing the server's places.
        connections.clear();

        // Once they are gone the server answers again (here: no session, 401).
        int status = 0;
        // Up to 20 tries about 100 ms apart, giving the server time to notice the closed
        // connections.
        for (int attempt = 0; attempt < 20 && status != 401; ++attempt) {
            status = legacy_->send("GET", QStringLiteral("/auth/v1/user")).status;
            if (status != 401)
                QTest::qWait(100);
        }
        QCOMPARE(status, 401);
    }

    // The development expire route, given an account's e-mail, makes that account's already-issued
    // access tokens fail as expired on both routes. The refresh token keeps working.
    void devExpireEndsIssuedAccessTokens() {
        const QJsonObject session = main_->signUp();
        const QString email = session.value(QStringLiteral("user"))
                                  .toObject()
                                  .value(QStringLiteral("email"))
                                  .toString();
        const QString select =
            kSnapshots + QStringLiteral("?select=display_id&user_id=eq.") + userId(session);
        const Headers auth{{"Authorization", bearer(session)}};
        QCOMPARE(main_->send("GET", select, {}, auth).status, 200);

        // 204 for a known account. An unknown address gives 404, checked at the end.
        QCOMPARE(main_
                     ->post(QStringLiteral("/dev/v1/expire"),
                            QJsonDocument(QJsonObject{{QStringLiteral("email"), email}}))
                     .status,
                 204);
        const Reply table = main_->send("GET", select, {}, auth);
        QCOMPARE(table.status, 401);
        QCOMPARE(table.text(QStringLiteral("code")), QStringLiteral("PGRST303"));
        const Reply user = main_->send("GET", QStringLiteral("/auth/v1/user"), {}, auth);
        QCOMPARE(user.status, 403);
        QCOMPARE(user.text(QStringLiteral("error_code")), QStringLiteral("bad_jwt"));

        // A refresh, even within the same second, gives a token that works.
        const Reply refreshed = main_->post(
            kRefresh,
            QJsonDocument(refreshBody(session.value(QStringLiteral("refresh_token")).toString())));
        QCOMPARE(refreshed.status, 200);
        QCOMPARE(
            main_->send("GET", select, {}, {{"Authorization", bearer(refreshed.object())}}).status,
            200);

        QCOMPARE(
            main_
                ->post(QStringLiteral("/dev/v1/expire"),
                       QJsonDocument(QJsonObject{{QStringLiteral("email"), Api::uniqueEmail()}}))
                .status,
            404);
    }

    // A server of its own: tokens that are expired when issued, and options out of range.
    void serverIssuingExpiredTokens() {
        const QString binary = env_.value(QStringLiteral("MARLEVO_DEVBACKEND_SERVER"));
        QVERIFY(QFile::exists(binary));
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // The server takes its secrets from the environment: a 40-character signing secret, the
        // fixture's publishable key and the database password.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("MARLEVO_DEVBACKEND_JWT_SECRET"),
                           QString(40, QLatin1Char('s')));
        environment.insert(QStringLiteral("MARLEVO_DEVBACKEND_PUBLISHABLE_KEY"),
                           env_.value(QStringLiteral("MARLEVO_DEVBACKEND_KEY")));
        environment.insert(QStringLiteral("MARLEVO_DEVBACKEND_DB_PASSWORD"),
                           env_.value(QStringLiteral("MARLEVO_DEVBACKEND_PG_PASSWORD")));
        const QStringList common{
            QStringLiteral("--db-port"), env_.value(QStringLiteral("MARLEVO_DEVBACKEND_PG_PORT")),
            QStringLiteral("--db-name"), QStringLiteral("marlevo"),
            QStringLiteral("--db-user"), env_.value(QStringLiteral("MARLEVO_DEVBACKEND_PG_USER"))};

        // Out-of-range options: zero connections, and a non-numeric expiry. Each must make the
        // process exit with code 1 within ten seconds.
        for (const QStringList& wrong :
             {QStringList{QStringLiteral("--max-connections"), QStringLiteral("0")},
              QStringList{QStringLiteral("--jwt-expiry-seconds"), QStringLiteral("soon")}}) {
            QProcess refused;
            refused.setProcessEnvironment(environment);
            refused.start(binary, common + wrong);
            QVERIFY(refused.waitForFinished(10000));
            QCOMPARE(refused.exitCode(), 1);
        }

        // The server writes the port it listens on to this file. The test waits up to ten seconds
        // until the file is non-empty, then builds the base URL from it.
        const QString portFile = dir.filePath(QStringLiteral("port"));
        QProcess server;
        server.setProcessEnvironment(environment);
        // The server's stderr goes to the test's own output, so startup errors are visible.
        server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        server.start(binary, common + QStringList{QStringLiteral("--port-file"), portFile,
                                                  QStringLiteral("--jwt-expiry-seconds"),
                                                  QStringLiteral("0"),
                                                  QStringLiteral("--jwt-leeway-seconds"),
                                                  QStringLiteral("0")});
        QVERIFY(server.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(portFile).size() > 0, 10000);
        QFile file(portFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        Api api(QStringLiteral("http://127.0.0.1:") + QString::fromUtf8(file.readAll().trimmed()),
                env_.value(QStringLiteral("MARLEVO_DEVBACKEND_KEY")).toUtf8());

        // With expiry and leeway both 0, the token's exp is at most its iat, expires_in is 0, and
        // the very first table request is already refused as expired.
        const QJsonObject session = api.signUp();
        QVERIFY(!session.isEmpty());
        const QJsonObject claims = claimsOf(session);
        QVERIFY(claims.value(QStringLiteral("exp")).toInteger() <=
                claims.value(QStringLiteral("iat")).toInteger());
        QCOMPARE(session.value(QStringLiteral("expires_in")).toInt(), 0);
        const Reply table = api.send("GET", QStringLiteral("/rest/v1/user_profiles"), {},
                                     {{"Authorization", bearer(session)}});
        QCOMPARE(table.status, 401);
        QCOMPARE(table.text(QStringLiteral("code")), QStringLiteral("PGRST303"));

        // QTemporaryDir removes the port file when it goes out of scope.
        server.terminate();
        QVERIFY(server.waitForFinished(5000));
    }
};

// Runs the tests with a QCoreApplication, which is enough for network, sockets, processes and SQL.
// The moc include that follows is needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestDevBackend)
#include "tst_devbackend.moc"
