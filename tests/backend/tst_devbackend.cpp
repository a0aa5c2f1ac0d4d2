// marlevo-devbackend on a real PostgreSQL, spoken to over HTTP: accounts,
// tokens, table requests, row-level security and both table layouts.

#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QUuid>

namespace {

struct Reply {
    int status = 0;
    QByteArray body;
    QHash<QByteArray, QByteArray> headers; // lower-cased names

    QJsonObject object() const { return QJsonDocument::fromJson(body).object(); }
    QJsonArray array() const { return QJsonDocument::fromJson(body).array(); }
    QString text(const QString& key) const { return object().value(key).toString(); }
};

using Headers = QList<QPair<QByteArray, QByteArray>>;

class Api {
public:
    Api(QString base, QByteArray key)
        : base_(std::move(base))
        , key_(std::move(key)) {}

    // One blocking request; the API key goes along unless the caller sets its own.
    Reply send(const QByteArray& verb, const QString& path, const QByteArray& body = {},
               const Headers& headers = {}) {
        QNetworkRequest request(QUrl::fromEncoded((base_ + path).toUtf8()));
        bool keySet = false;
        for (const auto& [name, value] : headers) {
            request.setRawHeader(name, value);
            keySet = keySet || name == "apikey";
        }
        if (!keySet)
            request.setRawHeader("apikey", key_);
        if (!body.isEmpty())
            request.setHeader(QNetworkRequest::ContentTypeHeader,
                              QByteArrayLiteral("application/json"));
        QNetworkReply* reply = manager_.sendCustomRequest(request, verb, body);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(20000, &loop, &QEventLoop::quit);
        loop.exec();
        Reply result;
        result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        result.body = reply->readAll();
        for (const auto& [name, value] : reply->rawHeaderPairs())
            result.headers.insert(name.toLower(), value);
        reply->deleteLater();
        return result;
    }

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
        return reply.status == 200 ? reply.object() : QJsonObject();
    }

    static QString uniqueEmail() {
        return QStringLiteral("learner-") + QUuid::createUuid().toString(QUuid::Id128).left(12) +
               QStringLiteral("@example.org");
    }

private:
    QString base_;
    QByteArray key_;
    QNetworkAccessManager manager_;
};

QByteArray bearer(const QJsonObject& session) {
    return "Bearer " + session.value(QStringLiteral("access_token")).toString().toUtf8();
}

QString userId(const QJsonObject& session) {
    return session.value(QStringLiteral("user")).toObject().value(QStringLiteral("id")).toString();
}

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
const QString kUpsertSnapshots =
    kSnapshots + QStringLiteral("?on_conflict=user_id,module_key,display_id");
const QString kRefresh = QStringLiteral("/auth/v1/token?grant_type=refresh_token");
const QString kPassword = QStringLiteral("/auth/v1/token?grant_type=password");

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

} // namespace

class TestDevBackend : public QObject {
    Q_OBJECT

    QHash<QString, QString> env_;
    std::unique_ptr<Api> main_, confirm_, shortExpiry_, legacy_;

    static const Headers& merge() {
        static const Headers headers{{"Prefer", "resolution=merge-duplicates"}};
        return headers;
    }

private slots:
    void initTestCase() {
        const QString path = qEnvironmentVariable("MARLEVO_DEVBACKEND_ENV");
        if (path.isEmpty())
            QSKIP("MARLEVO_DEVBACKEND_ENV is not set; run through ctest (fixture devbackend)");
        QFile file(path);
        QVERIFY2(file.open(QIODevice::ReadOnly),
                 "the devbackend fixture did not write its settings");
        for (const QByteArray& line : file.readAll().split('\n')) {
            const qsizetype eq = line.indexOf('=');
            if (eq > 0)
                env_.insert(QString::fromUtf8(line.left(eq)), QString::fromUtf8(line.mid(eq + 1)));
        }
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
        QTest::newRow("missing") << QByteArray() << QStringLiteral("No API key found in request");
        QTest::newRow("wrong") << QByteArray("sb_publishable_wrong")
                               << QStringLiteral("Invalid API key");
    }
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
        QCOMPARE(session.value(QStringLiteral("user"))
                     .toObject()
                     .value(QStringLiteral("user_metadata"))
                     .toObject(),
                 body.value(QStringLiteral("data")).toObject());

        const QJsonObject claims = claimsOf(session);
        QCOMPARE(claims.value(QStringLiteral("sub")).toString(), userId(session));
        QCOMPARE(claims.value(QStringLiteral("role")).toString(), QStringLiteral("authenticated"));
        QCOMPARE(claims.value(QStringLiteral("aud")).toString(), QStringLiteral("authenticated"));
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

        const Reply signIn = main_->post(
            kPassword, QJsonDocument(QJsonObject{
                           {QStringLiteral("email"), email.toUpper()},
                           {QStringLiteral("password"), QStringLiteral("correct horse")}}));
        QCOMPARE(signIn.status, 200);
        QCOMPARE(userId(signIn.object()), userId(session));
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
        QTest::newRow("unknown e-mail") << true << false << QStringLiteral("correct horse") << 400
                                        << QStringLiteral("invalid_credentials") << invalid;
        QTest::newRow("empty password")
            << true << true << QString() << 400 << QStringLiteral("invalid_credentials") << invalid;
    }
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
        QCOMPARE(reply.headers.value("x-sb-error-code"), code.toUtf8());
        const QJsonObject body = reply.object();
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

        QCOMPARE(
            confirm_->post(QStringLiteral("/dev/v1/confirm"), QJsonDocument(credentials)).status,
            200);
        signIn = confirm_->post(kPassword, QJsonDocument(credentials));
        QCOMPARE(signIn.status, 200);
        QCOMPARE(userId(signIn.object()), user.value(QStringLiteral("id")).toString());

        // A confirmed address signing up again gets a look-alike user, not an error.
        const Reply again =
            confirm_->post(QStringLiteral("/auth/v1/signup"), QJsonDocument(credentials));
        QCOMPARE(again.status, 200);
        QVERIFY(again.text(QStringLiteral("id")) != user.value(QStringLiteral("id")).toString());
        QCOMPARE(again.object().value(QStringLiteral("identities")).toArray().size(), 0);
    }

    void refreshRotates() {
        const QJsonObject session = main_->signUp();
        const QString first = session.value(QStringLiteral("refresh_token")).toString();
        const Reply refreshed = main_->post(kRefresh, QJsonDocument(refreshBody(first)));
        QCOMPARE(refreshed.status, 200);
        const QString second = refreshed.text(QStringLiteral("refresh_token"));
        QVERIFY(!second.isEmpty() && second != first);
        QCOMPARE(userId(refreshed.object()), userId(session));

        // A client that lost the answer may present the used token again: it gets the current one.
        const Reply retried = main_->post(kRefresh, QJsonDocument(refreshBody(first)));
        QCOMPARE(retried.status, 200);
        QCOMPARE(retried.text(QStringLiteral("refresh_token")), second);

        const Reply empty = main_->post(kRefresh, QJsonDocument(refreshBody(QString())));
        QCOMPARE(empty.status, 400);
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

    void refreshReuseRevokesTheSession() {
        // This server allows no reuse interval.
        const QJsonObject session = shortExpiry_->signUp();
        const QString first = session.value(QStringLiteral("refresh_token")).toString();
        const QString second = shortExpiry_->post(kRefresh, QJsonDocument(refreshBody(first)))
                                   .text(QStringLiteral("refresh_token"));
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

    void expiredAccessTokenThenRefresh() {
        const QJsonObject session = shortExpiry_->signUp();
        const QString select =
            kSnapshots + QStringLiteral("?select=display_id&user_id=eq.") + userId(session);
        QCOMPARE(shortExpiry_->send("GET", select, {}, {{"Authorization", bearer(session)}}).status,
                 200);
        QThread::sleep(3);

        const Reply table =
            shortExpiry_->send("GET", select, {}, {{"Authorization", bearer(session)}});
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
        const Reply current = main_->send("GET", QStringLiteral("/auth/v1/user"), {},
                                          {{"Authorization", bearer(session)}});
        QCOMPARE(current.status, 200);
        QCOMPARE(current.object().value(QStringLiteral("user_metadata")).toObject(), expected);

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
        const QJsonObject second =
            main_
                ->post(kPassword, QJsonDocument(QJsonObject{{QStringLiteral("email"), email},
                                                            {QStringLiteral("password"),
                                                             QStringLiteral("correct horse")}}))
                .object();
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
        Headers upsert = merge();
        upsert.append(auth.first());

        const QJsonArray rows{snapshotRow(user, QStringLiteral("test1"), 10),
                              snapshotRow(user, QStringLiteral("test 2+3"), 20)};
        QCOMPARE(main_->post(kUpsertSnapshots, QJsonDocument(rows), upsert).status, 201);

        // Only the given columns change on a conflict; the others are kept.

        const QJsonObject change{{QStringLiteral("user_id"), user},
                                 {QStringLiteral("module_key"), QStringLiteral("listening")},
                                 {QStringLiteral("display_id"), QStringLiteral("test1")},
                                 {QStringLiteral("correct_count"), 15}};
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
        QCOMPARE(main_->send("GET", byUser, {}, single).text(QStringLiteral("details")),
                 QStringLiteral("The result contains 2 rows"));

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
        payload.replace("\"u\"", QByteArray("\"" + userId(session).toUtf8() + "\""));
        const Reply reply = main_->send(
            verb, path, payload,
            {{"Authorization", bearer(session)}, {"Prefer", "resolution=merge-duplicates"}});
        QCOMPARE(reply.status, status);
        QCOMPARE(reply.text(QStringLiteral("code")), code);
        QCOMPARE(reply.text(QStringLiteral("message")), message);
        QVERIFY(reply.object().contains(QStringLiteral("details")) &&
                reply.object().contains(QStringLiteral("hint")));
    }

    void rowLevelSecuritySeparatesLearners() {
        const QJsonObject a = main_->signUp();
        const QJsonObject b = main_->signUp();
        const QString userA = userId(a);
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

        const QJsonObject profile{
            {QStringLiteral("user_id"), user},
            {QStringLiteral("preferred_display_language"), QStringLiteral("en")},
            {QStringLiteral("target_language"), QStringLiteral("fr")},
            {QStringLiteral("listening_auto_play_enabled"), true}};
        const Reply rejected =
            legacy_->post(QStringLiteral("/rest/v1/user_profiles?on_conflict=user_id"),
                          QJsonDocument(profile), upsert);
        QCOMPARE(rejected.status, 400);
        QCOMPARE(rejected.object(),
                 (QJsonObject{{QStringLiteral("code"), QStringLiteral("PGRST204")},
                              {QStringLiteral("message"),
                               QStringLiteral("Could not find the 'listening_auto_play_enabled' "
                                              "column of 'user_profiles' in the schema cache")},
                              {QStringLiteral("details"), QJsonValue::Null},
                              {QStringLiteral("hint"), QJsonValue::Null}}));
        QJsonObject older = profile;
        older.remove(QStringLiteral("listening_auto_play_enabled"));
        QCOMPARE(legacy_
                     ->post(QStringLiteral("/rest/v1/user_profiles?on_conflict=user_id"),
                            QJsonDocument(older), upsert)
                     .status,
                 201);

        const Reply current = legacy_->send(
            "GET", kSnapshots + QStringLiteral("?select=display_id&user_id=eq.") + user, {},
            upsert);
        QCOMPARE(current.status, 400);
        QCOMPARE(current.text(QStringLiteral("code")), QStringLiteral("42703"));
        const QJsonObject row{{QStringLiteral("user_id"), user},
                              {QStringLiteral("paper_display_id"), QStringLiteral("test1")},
                              {QStringLiteral("correct_count"), 3}};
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
};

QTEST_GUILESS_MAIN(TestDevBackend)
#include "tst_devbackend.moc"
