// The Supabase client against a scripted HTTP server on 127.0.0.1 that holds
// chosen answers back: answers overtaken by a sign-out or another sign-in,
// refused tokens, error kinds, expiry by the local clock, redirects.

#include "data/remote/supabase_client.h"
#include "support/fake_clock.h"
#include "support/memory_credential_store.h"
#include "support/test_helpers.h"

#include <QJsonArray>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <deque>

using namespace marlevo;
using namespace marlevo::test;
using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace {

// One request as the server read it, answered now or later.
struct Exchange {
    // Both come from splitting the request line on spaces in read(); if the line has fewer parts,
    // the missing ones stay empty, because QList::value returns a default.
    QByteArray method;
    QByteArray target; // path and query
    // read() trims and lower-cases the names, so tests must look up "authorization" in lower case;
    // a repeated header keeps only its last value, since insert replaces.
    QHash<QByteArray, QByteArray> headers;
    QByteArray body;
    // The QPointer goes null once the socket is deleted after disconnecting, and answer() then
    // writes nothing for this exchange.
    QPointer<QTcpSocket> socket;
    // Set by answer(), so an exchange gets at most one reply even if both the script and a test
    // try to answer it.
    bool answered = false;

    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
};

// A reply as answer() writes it; extraHeaders is copied verbatim between the fixed headers, so
// each of its lines must carry its own \r\n or the header block breaks.
struct Answer {
    int status = 200;
    QByteArray body;
    QByteArray extraHeaders; // whole header lines, each ending in \r\n
};

// An HTTP/1.1 server (keep-alive, Content-Length bodies) whose script says
// how to answer each request: at once, or not yet (answer() later).
class ScriptedServer final : public QObject {
public:
    using Script = std::function<std::optional<Answer>(const Exchange&)>;

    // Listens on a port the system picks on the loopback address and aborts the run if it cannot.
    // With no script, every request is stored and left waiting until a test calls answer().
    explicit ScriptedServer(Script script = {})
        : m_script(std::move(script)) {
        if (!m_server.listen(QHostAddress::LocalHost))
            qFatal("cannot listen on 127.0.0.1");
        // Each accepted connection feeds its bytes to read(); deleteLater on disconnect is what
        // clears the QPointer held by that connection's exchanges.
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    // Applies only to requests parsed after the call; requests already stored are not run through
    // the new script.
    void setScript(Script script) { m_script = std::move(script); }
    QString url() const { return u"http://127.0.0.1:%1"_s.arg(m_server.serverPort()); }
    quint16 port() const { return m_server.serverPort(); }

    // Requests whose target begins with the prefix, in arrival order.
    QList<std::shared_ptr<Exchange>> requests(const QByteArray& prefix = {}) const {
        // Checks every stored exchange in arrival order; an empty prefix matches all of them, so
        // count() with no argument is every request read.
        QList<std::shared_ptr<Exchange>> found;
        for (const auto& exchange : m_exchanges)
            if (exchange->target.startsWith(prefix))
                found.append(exchange);
        return found;
    }
    qsizetype count(const QByteArray& prefix = {}) const { return requests(prefix).size(); }

    // Writes one complete HTTP/1.1 response with an exact Content-Length, which lets a keep-alive
    // client find where it ends. Example: Answer{204, {}, {}} writes "HTTP/1.1 204 Scripted" with
    // Content-Length: 0 and no body.
    void answer(Exchange& exchange, const Answer& a) {
        if (exchange.answered || !exchange.socket)
            return;
        exchange.answered = true;
        // The reason phrase is always "Scripted", and Content-Type is always application/json,
        // even for an empty body.
        exchange.socket->write("HTTP/1.1 " + QByteArray::number(a.status) +
                               " Scripted\r\nContent-Type: application/json\r\n" + a.extraHeaders +
                               "Content-Length: " + QByteArray::number(a.body.size()) + "\r\n\r\n" +
                               a.body);
    }

private:
    // Appends what arrived to this socket's buffer, then takes out as many whole requests as the
    // buffer holds. This handles both a request split over several reads and several requests in
    // one read.
    void read(QTcpSocket* socket) {
        QByteArray& buffer = m_buffers[socket];
        buffer += socket->readAll();
        for (;;) {
            const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
            // There is no blank line yet, so the headers are incomplete; the buffer is kept and
            // parsing resumes on the next readyRead.
            if (headerEnd < 0)
                return;
            // Lines are split on \n only; trimmed() on the request line and on each header name
            // and value removes the trailing \r.
            const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
            auto exchange = std::make_shared<Exchange>();
            // Example: "POST /auth/v1/token?grant_type=password HTTP/1.1" gives method POST and
            // the target with its query, which the path constants below match by prefix.
            const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
            exchange->method = requestLine.value(0);
            exchange->target = requestLine.value(1);
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const qsizetype colon = lines[i].indexOf(':');
                if (colon > 0)
                    exchange->headers.insert(lines[i].left(colon).trimmed().toLower(),
                                             lines[i].mid(colon + 1).trimmed());
            }
            // A missing or unreadable Content-Length reads as 0, so such a request has an empty
            // body; chunked bodies are not decoded.
            const qsizetype length = exchange->headers.value("content-length").toLongLong();
            // The body has not fully arrived: this exchange is dropped, and the headers are parsed
            // again when more bytes come. Example: headerEnd 120 and length 30 need 154 buffered
            // bytes.
            if (buffer.size() < headerEnd + 4 + length)
                return;
            exchange->body = buffer.mid(headerEnd + 4, length);
            exchange->socket = socket;
            // Removes exactly this request (headers, blank line and body), so the next turn of the
            // loop starts at the following request.
            buffer.remove(0, headerEnd + 4 + length);
            // Stored before the script runs, so a script that calls count() already sees this
            // request; tableRefusals relies on a count of 1 meaning the first table read.
            m_exchanges.push_back(exchange);
            // If the script returns nullopt, the exchange stays unanswered until a test calls
            // answer().
            if (m_script)
                if (const std::optional<Answer> a = m_script(*exchange))
                    answer(*exchange, *a);
        }
    }

    QTcpServer m_server;
    Script m_script;
    std::deque<std::shared_ptr<Exchange>> m_exchanges;
    QHash<QTcpSocket*, QByteArray> m_buffers;
};

// Matched against targets with startsWith; the query string is part of the match, which is how
// password and refresh grants are told apart.
const QByteArray kTokenPath = "/auth/v1/token?grant_type=password";
const QByteArray kRefreshPath = "/auth/v1/token?grant_type=refresh_token";
const QByteArray kTablePath = "/rest/v1/user_profiles";

// Tokens are "access-" or "refresh-" followed by the user id and generation, so
// sessionBody("amina", "2") carries access-amina-2, the bearer value later requests are checked
// for. expires_at is written only when given.
QByteArray sessionBody(const QString& userId, const QString& generation, qint64 expiresIn = 3600,
                       std::optional<qint64> expiresAt = std::nullopt,
                       const QJsonObject& metadata = {}) {
    const QString suffix = userId + u"-"_s + generation;
    const QString email = userId + u"@example.org"_s;
    const QJsonObject user{{u"id"_s, userId}, {u"email"_s, email}, {u"user_metadata"_s, metadata}};
    QJsonObject o{{u"access_token"_s, QString(u"access-"_s + suffix)},
                  {u"refresh_token"_s, QString(u"refresh-"_s + suffix)},
                  {u"token_type"_s, u"bearer"_s},
                  {u"expires_in"_s, expiresIn},
                  {u"user"_s, user}};
    if (expiresAt)
        o.insert(u"expires_at"_s, *expiresAt);
    return jsonBytes(o);
}

Answer ok(QByteArray body) {
    return Answer{200, std::move(body), {}};
}

Answer status(int code, const char* json) {
    return Answer{code, QByteArray(json), {}};
}

// Looks the name up by the enum's integer value, so the list order must match
// AuthStateEvent::Kind; a value past the end gives an empty name. With no user the result looks
// like "signedOut:".
QString eventText(AuthStateEvent::Kind kind, const QString& userId) {
    static const QStringList names{u"initialSession"_s, u"signedIn"_s, u"signedOut"_s,
                                   u"tokenRefreshed"_s, u"userUpdated"_s};
    return names.value(static_cast<int>(kind)) + u":"_s + userId;
}

// What a table read ended with: rows, or the kind of its failure.
struct TableOutcome {
    std::optional<QList<QJsonObject>> rows;
    QString kind = u"rows"_s; // rows, auth, table, plain
    QString message;
    int status = 0;
    // Set on every path, after the try block, so tests poll it to learn that the read ended.
    bool finished = false;
};

// Writes into a shared outcome instead of returning one, so the caller can drop the task and poll
// out->finished while the coroutine waits on the network.
QCoro::Task<> readProfile(SupabaseClient* client, std::shared_ptr<TableOutcome> out) {
    const QStringList columns{u"user_id"_s};
    try {
        out->rows =
            co_await client->selectRows(u"user_profiles"_s, columns, u"user_id"_s, u"amina"_s);
    } catch (const BackendError& e) {
        // One base: both kinds are caught together and told apart.
        out->kind = dynamic_cast<const BackendAuthError*>(&e) ? u"auth"_s : u"table"_s;
        out->message = e.message();
        out->status = e.status();
    } catch (const std::exception& e) {
        out->kind = u"plain"_s;
        out->message = QString::fromUtf8(e.what());
    }
    out->finished = true;
}

// One client on a fake clock, with its store, its events and its server.
struct Rig {
    // Members are built in declaration order: clock and credentials exist before the client
    // receives them, and the server is already listening when its url() is read.
    explicit Rig(ScriptedServer::Script script = {})
        : server(std::move(script))
        , client(QUrl(server.url()), u"sb_publishable_test"_s, clock, credentials) {
        // Records each auth event as "kind:userId"; the client is the connection's context, so the
        // handler is removed along with it.
        QObject::connect(
            &client, &BackendClient::authStateChanged, &client, [this](const AuthStateEvent& e) {
                events.append(eventText(e.kind, e.session ? e.session->user.id : QString()));
            });
    }

    // Signs in as the user: the server answers this one request at once.
    void signIn(const QString& userId, const QString& generation = u"1"_s) {
        // Counting first lets a second sign-in in the same test answer its own, newest, token
        // request rather than an earlier one.
        const auto before = server.count(kTokenPath);
        auto pending = std::make_shared<Outcome<bool>>();
        detail::captureVoid(client.signInWithEmail(userId + u"@example.org"_s, u"pw"_s), pending);
        QTRY_COMPARE(server.count(kTokenPath), before + 1);
        // Example: signIn("bruno") answers with access-bruno-1, the token that must survive in
        // lateAnswersAfterAnotherSignInAreDropped.
        server.answer(*server.requests(kTokenPath).last(), ok(sessionBody(userId, generation)));
        QTRY_VERIFY(pending->finished);
        QCOMPARE(pending->error, QString());
    }

    // Reads the session JSON the client stored under kSessionSecretKey and returns user.id; a
    // missing entry, or text that is not a JSON object, gives an empty string.
    QString storedUser() const {
        const QString text = credentials->values.value(SupabaseClient::kSessionSecretKey);
        return QJsonDocument::fromJson(text.toUtf8())
            .object()
            .value(u"user"_s)
            .toObject()
            .value(u"id"_s)
            .toString();
    }

    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<MemoryCredentialStore> credentials = std::make_shared<MemoryCredentialStore>();
    ScriptedServer server;
    SupabaseClient client;
    QStringList events;
};

} // namespace

class TestSupabaseClient : public QObject {
    Q_OBJECT

private slots:
    void lateRefreshAfterSignOutIsDropped();
    void signOutWaitsForRefreshUnderWay();
    void signOutDuringSlowStoreWrite();
    void lateAnswersAfterAnotherSignInAreDropped_data();
    void lateAnswersAfterAnotherSignInAreDropped();
    void tableRefusals_data();
    void tableRefusals();
    void expiryCountsFromTheLocalClock();
    void redirectsAreNotFollowed_data();
    void redirectsAreNotFollowed();
};

void TestSupabaseClient::lateRefreshAfterSignOutIsDropped() {
    Rig rig;
    rig.signIn(u"amina"_s);
    auto signOut = std::make_shared<Outcome<bool>>();
    detail::captureVoid(rig.client.signOut(), signOut);
    QTRY_COMPARE(rig.server.count("/auth/v1/logout"), 1);

    // The ticker starts a refresh while the sign-out is under way.
    rig.clock->advance(3600s - 60s);
    // Sign-in gave expires_in 3600, so 3540 seconds on the fake clock leaves 60 before expiry; the
    // refresh must go out while the logout is still unanswered.
    QTRY_COMPARE(rig.server.count(kRefreshPath), 1);
    // The logout is answered before the refresh, so the sign-out completes first and the refresh
    // answer arrives late.
    rig.server.answer(*rig.server.requests("/auth/v1/logout").first(), Answer{204, {}, {}});
    QTRY_VERIFY(signOut->finished);
    QVERIFY(!rig.client.currentSession());

    rig.server.answer(*rig.server.requests(kRefreshPath).first(),
                      ok(sessionBody(u"amina"_s, u"2"_s)));
    QTest::qWait(50); // let a wrongly adopted answer land
    QVERIFY(!rig.client.currentSession());
    // The stale refresh must neither restore a session in memory nor write one back to the store.
    QVERIFY(!rig.credentials->values.contains(SupabaseClient::kSessionSecretKey));
    QCOMPARE(rig.events.last(), eventText(AuthStateEvent::Kind::signedOut, {}));
}

// The logout is expected only after the refresh in progress ends, and it must carry the refreshed
// token.
void TestSupabaseClient::signOutWaitsForRefreshUnderWay() {
    Rig rig;
    rig.signIn(u"amina"_s);
    rig.clock->advance(3600s - 60s);
    QTRY_COMPARE(rig.server.count(kRefreshPath), 1);

    auto signOut = std::make_shared<Outcome<bool>>();
    detail::captureVoid(rig.client.signOut(), signOut);
    // A fixed wait, since the check here is that nothing gets sent.
    QTest::qWait(50);
    QCOMPARE(rig.server.count("/auth/v1/logout"), 0); // not before the refresh ends

    rig.server.answer(*rig.server.requests(kRefreshPath).first(),
                      ok(sessionBody(u"amina"_s, u"2"_s)));
    QTRY_COMPARE(rig.server.count("/auth/v1/logout"), 1);
    const auto logout = rig.server.requests("/auth/v1/logout").first();
    // access-amina-2 comes from the refresh answer, not from sign-in, so the logout waited for the
    // refresh and used its token.
    QCOMPARE(logout->headers.value("authorization"), QByteArray("Bearer access-amina-2"));
    rig.server.answer(*logout, Answer{204, {}, {}});
    QTRY_VERIFY(signOut->finished);
    QCOMPARE(signOut->error, QString());
    QVERIFY(!rig.client.currentSession());
    QVERIFY(!rig.credentials->values.contains(SupabaseClient::kSessionSecretKey));
    QCOMPARE(rig.events.last(), eventText(AuthStateEvent::Kind::signedOut, {}));
}

// Every request is answered at once; only the credential store's write is held back, by the gate,
// until finish().
void TestSupabaseClient::signOutDuringSlowStoreWrite() {
    Rig rig([](const Exchange& e) -> std::optional<Answer> {
        if (e.target.startsWith(kTokenPath))
            return ok(sessionBody(u"amina"_s, u"1"_s));
        return Answer{204, {}, {}};
    });
    rig.credentials->gate = std::make_shared<PendingOperation>();
    auto signIn = std::make_shared<Outcome<bool>>();
    detail::captureVoid(rig.client.signInWithEmail(u"amina@example.org"_s, u"pw"_s), signIn);
    QTRY_VERIFY(rig.client.currentSession().has_value()); // its store write is held

    auto signOut = std::make_shared<Outcome<bool>>();
    detail::captureVoid(rig.client.signOut(), signOut);
    // The logout goes out while the sign-in is still waiting on its store write.
    QTRY_COMPARE(rig.server.count("/auth/v1/logout"), 1);
    QTest::qWait(50);
    // The sign-in's write can finish only now; it must not bring the session back after the
    // sign-out.
    rig.credentials->gate->finish();
    QTRY_VERIFY(signIn->finished && signOut->finished);

    QVERIFY(!rig.client.currentSession());
    QVERIFY(!rig.credentials->values.contains(SupabaseClient::kSessionSecretKey));
    QCOMPARE(rig.events.last(), eventText(AuthStateEvent::Kind::signedOut, {}));
    // The held sign-in never announces itself, even though its session was briefly current in
    // memory.
    QVERIFY(!rig.events.contains(eventText(AuthStateEvent::Kind::signedIn, u"amina"_s)));
}

void TestSupabaseClient::lateAnswersAfterAnotherSignInAreDropped_data() {
    QTest::addColumn<bool>("userUpdate"); // else a token refresh
    QTest::newRow("token refresh") << false;
    QTest::newRow("user update") << true;
}

void TestSupabaseClient::lateAnswersAfterAnotherSignInAreDropped() {
    QFETCH(bool, userUpdate);
    Rig rig;
    rig.signIn(u"amina"_s);
    auto update = std::make_shared<Outcome<bool>>();
    QByteArray prefix = kRefreshPath;
    if (userUpdate) {
        prefix = "/auth/v1/user";
        detail::captureVoid(rig.client.updateUserMetadata({{u"display_name"_s, u"Amina"_s}}),
                            update);
    } else {
        rig.clock->advance(3600s - 60s);
    }
    QTRY_COMPARE(rig.server.count(prefix), 1);

    rig.signIn(u"bruno"_s); // another learner on the same machine
    // Baseline: any event added after this point would have to come from the late answer.
    const int eventsAfterSignIn = rig.events.size();
    QCOMPARE(rig.events.last(), eventText(AuthStateEvent::Kind::signedIn, u"bruno"_s));

    // Amina's answer arrives last.
    const QJsonObject aminaUser{{u"id"_s, u"amina"_s},
                                {u"user_metadata"_s, QJsonObject{{u"display_name"_s, u"Amina"_s}}}};
    // Answers the first user's request only now, with content that would replace bruno if it were
    // adopted.
    rig.server.answer(*rig.server.requests(prefix).first(),
                      ok(userUpdate ? jsonBytes(aminaUser) : sessionBody(u"amina"_s, u"2"_s)));
    QTest::qWait(50);
    if (userUpdate) {
        QTRY_VERIFY(update->finished);
        // The overtaken update is reported to its caller as a failure.
        QVERIFY(!update->error.isEmpty());
    }
    QCOMPARE(rig.client.currentSession()->user.id, u"bruno"_s);
    QCOMPARE(rig.client.currentSession()->accessToken, u"access-bruno-1"_s);
    QCOMPARE(rig.storedUser(), u"bruno"_s);
    QCOMPARE(rig.events.size(), eventsAfterSignIn);
}

// Only a 401 leads to a refresh, and a successful refresh leads to one retry. A refused refresh
// (400) signs the user out; an unreachable one (503) keeps the session and ends in a plain error.
void TestSupabaseClient::tableRefusals_data() {
    QTest::addColumn<int>("firstStatus");
    QTest::addColumn<QByteArray>("firstBody");
    QTest::addColumn<int>("refreshStatus"); // 0: no refresh expected
    QTest::addColumn<int>("retryStatus");   // 0: no retry expected
    QTest::addColumn<QString>("outcome");   // rows, auth, table, plain
    QTest::addColumn<bool>("signedOut");

    const QByteArray expired = R"({"code":"PGRST303","message":"JWT expired"})";
    QTest::newRow("refused token, refreshed, retried")
        << 401 << expired << 200 << 200 << u"rows"_s << false;
    QTest::newRow("refused again after the refresh")
        << 401 << expired << 200 << 401 << u"auth"_s << false;
    QTest::newRow("refresh refused too") << 401 << expired << 400 << 0 << u"auth"_s << true;
    QTest::newRow("refresh unreachable") << 401 << expired << 503 << 0 << u"plain"_s << false;
    // A 403 is an auth error, but it is neither refreshed nor retried.
    QTest::newRow("forbidden row")
        << 403
        << QByteArray(R"({"code":"42501","message":"new row violates row-level security policy"})")
        << 0 << 0 << u"auth"_s << false;
    // The 400 and 404 rows carry database codes and are table errors; 500 and 429 are plain, the
    // 429 even with an empty body.
    QTest::newRow("unknown column")
        << 400
        << QByteArray(R"({"code":"42703","message":"column user_profiles.x does not exist"})") << 0
        << 0 << u"table"_s << false;
    QTest::newRow("unknown table")
        << 404 << QByteArray(R"({"code":"PGRST205","message":"Could not find the table"})") << 0
        << 0 << u"table"_s << false;
    QTest::newRow("server fault") << 500 << QByteArray(R"({"message":"boom"})") << 0 << 0
                                  << u"plain"_s << false;
    QTest::newRow("rate limited") << 429 << QByteArray() << 0 << 0 << u"plain"_s << false;
}

void TestSupabaseClient::tableRefusals() {
    QFETCH(int, firstStatus);
    QFETCH(QByteArray, firstBody);
    QFETCH(int, refreshStatus);
    QFETCH(int, retryStatus);
    QFETCH(QString, outcome);
    QFETCH(bool, signedOut);

    Rig rig;
    rig.signIn(u"amina"_s);
    // The lambda captures the fetched columns and the rig by reference; it can do so because it
    // only runs while this function is waiting below. Other requests get no answer.
    rig.server.setScript([&](const Exchange& e) -> std::optional<Answer> {
        if (e.target.startsWith(kRefreshPath))
            return refreshStatus == 200
                       ? ok(sessionBody(u"amina"_s, u"2"_s))
                       : status(
                             refreshStatus,
                             R"({"code":"refresh_token_not_found","message":"Invalid Refresh Token"})");
        if (e.target.startsWith(kTablePath)) {
            // The current request is already counted, so a count of 1 means this is the first
            // table read.
            const bool first = rig.server.count(kTablePath) == 1;
            const int code = first ? firstStatus : retryStatus;
            // A retry that is not 200 gets the JWT-expired body, whatever the first body was.
            return code == 200
                       ? ok(R"([{"user_id":"amina"}])")
                       : Answer{code,
                                first
                                    ? firstBody
                                    : QByteArray(R"({"code":"PGRST303","message":"JWT expired"})"),
                                {}};
        }
        return std::nullopt;
    });

    auto result = std::make_shared<TableOutcome>();
    readProfile(&rig.client, result);
    QTRY_VERIFY(result->finished);

    QCOMPARE(result->kind, outcome);
    // A refreshStatus of 0 means the client must not have refreshed at all.
    QCOMPARE(rig.server.count(kRefreshPath), refreshStatus ? 1 : 0);
    QCOMPARE(rig.server.count(kTablePath), retryStatus ? 2 : 1);
    if (outcome == u"rows"_s)
        QCOMPARE(result->rows->size(), 1);
    else
        QVERIFY(!result->message.isEmpty());
    // The reported status must come from one of the answers this row sent.
    if (outcome == u"auth"_s || outcome == u"table"_s)
        QVERIFY(result->status == firstStatus || result->status == retryStatus ||
                result->status == refreshStatus);
    if (retryStatus) {
        // The retry carries the refreshed token.
        QCOMPARE(rig.server.requests(kTablePath).last()->headers.value("authorization"),
                 QByteArray("Bearer access-amina-2"));
    }
    // Only the refused-refresh row clears the session, and it must clear it in memory and in the
    // store alike.
    QCOMPARE(!rig.client.currentSession().has_value(), signedOut);
    QCOMPARE(rig.credentials->values.contains(SupabaseClient::kSessionSecretKey), !signedOut);
}

// expires_in and expires_at disagree by 1800 seconds; the client is expected to follow expires_in,
// counted from the local clock.
void TestSupabaseClient::expiryCountsFromTheLocalClock() {
    Rig rig;
    // The server's clock is half an hour ahead of ours.
    const qint64 now = rig.clock->now().toSecsSinceEpoch();
    rig.server.setScript([&](const Exchange& e) -> std::optional<Answer> {
        // One script serves both grants. The generation is the number of token requests read so
        // far, this one included, so sign-in tokens end in 1 and refresh tokens in 2.
        if (e.target.startsWith("/auth/v1/token"))
            return ok(sessionBody(u"amina"_s, QString::number(rig.server.count("/auth/v1/token")),
                                  3600, rig.clock->now().toSecsSinceEpoch() + 1800 + 3600));
        return ok("[]");
    });
    QCOMPARE(runVoid(rig.client.signInWithEmail(u"amina@example.org"_s, u"pw"_s)), QString());
    // This is now + 3600, not the server's expires_at of now + 5400.
    QCOMPARE(rig.client.currentSession()->expiresAt, now + 3600);

    // Within the margin by our clock, a table request refreshes first.
    rig.clock->setNow(rig.clock->now().addSecs(3600 - 80));
    // Local time is now 80 seconds before expiry, which the test expects to fall inside the
    // refresh margin; by the server's expires_at, 1880 seconds would still remain.
    const auto rows =
        run(rig.client.selectRows(u"user_profiles"_s, {u"user_id"_s}, u"user_id"_s, u"amina"_s));
    QVERIFY2(rows.value, qPrintable(rows.error));
    QCOMPARE(rig.server.count(kRefreshPath), 1);
    QCOMPARE(rig.server.requests(kTablePath).last()->headers.value("authorization"),
             QByteArray("Bearer access-amina-2"));
    // The new expiry again counts from the local clock: the refresh time, now + 3520, plus 3600.
    QCOMPARE(rig.client.currentSession()->expiresAt, now + 3600 - 80 + 3600);
}

void TestSupabaseClient::redirectsAreNotFollowed_data() {
    QTest::addColumn<bool>("tableRequest");
    QTest::newRow("password sign-in") << false;
    QTest::newRow("table read with the key") << true;
}

// The second server answers anything with 200, and the main server answers every request with a
// 307 pointing to the same target on the second server.
void TestSupabaseClient::redirectsAreNotFollowed() {
    QFETCH(bool, tableRequest);
    ScriptedServer elsewhere([](const Exchange&) { return ok("[]"); });
    Rig rig([&](const Exchange& e) -> std::optional<Answer> {
        return Answer{307,
                      {},
                      "Location: http://127.0.0.1:" + QByteArray::number(elsewhere.port()) +
                          e.target + "\r\n"};
    });
    const QString error =
        tableRequest ? run(rig.client.selectRows(u"user_profiles"_s, {u"user_id"_s}, u"user_id"_s,
                                                 u"amina"_s))
                           .error
                     : runVoid(rig.client.signInWithEmail(u"amina@example.org"_s, u"secret"_s));
    QVERIFY2(error.contains(u"redirect"_s), qPrintable(error));
    // Only the one original request reached the main server.
    QCOMPARE(rig.server.count(), 1);
    QTest::qWait(50);
    // After a short wait the redirect target still has no request, so the redirect was not
    // followed.
    QCOMPARE(elsewhere.count(), 0);
    QVERIFY(!rig.client.currentSession());
}

QTEST_GUILESS_MAIN(TestSupabaseClient)
#include "tst_supabase_client.moc"
