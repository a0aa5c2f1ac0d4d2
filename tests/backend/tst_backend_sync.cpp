// The Supabase client and the sync service against marlevo-devbackend on a
// real PostgreSQL: accounts, token refresh, both table layouts, two learners.

#include "application/registry/app_registry.h"
#include "data/remote/supabase_client.h"
#include "platform/qt/qt_clock.h"
#include "support/fake_clock.h"
#include "support/fake_platform.h"
#include "support/memory_credential_store.h"
#include "support/test_helpers.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUuid>
#include <QtTest>

using namespace marlevo;
using namespace marlevo::test;
using namespace Qt::Literals::StringLiterals;

namespace {

// Runs the backend client and the user sync service end to end against local dev servers whose
// addresses and key come from an env file read once in initTestCase. Each test signs up fresh
// accounts through uniqueEmail, so runs never collide on an address, and builds Device objects
// that bundle one learner's credential store, client and app registry. FaultyFront sits between a
// device and the backend to inject server errors or delay. failureOf pumps the event loop until a
// task ends and reports which kind of exception ended it. The email takes the first 12 characters
// of a new UUID.
QString uniqueEmail() {
    return u"learner-"_s + QUuid::createUuid().toString(QUuid::Id128).left(12) + u"@example.org"_s;
}

// Every account uses this password, so a second Device can sign in to an account that another
// Device signed up.
const QString kPassword = u"correct horse"_s;

// completedAt is 09:minute on one fixed day, so a larger minute means a later attempt; the merge
// test relies on minute 40 beating minute 10. The wrong-question ids come from paperId, so "test1"
// gives "test1-q3" and "test1-q9".
PaperAttemptSummary attempt(const QString& paperId, const QString& module, int minute,
                            int score = 300) {
    PaperAttemptSummary a;
    a.paperId = paperId;
    a.moduleKey = module;
    a.mode = PracticeMode::relaxed;
    a.completedAt = Timestamp::fromDateTime(QDateTime(QDate(2025, 3, 1), QTime(9, minute)));
    a.totalQuestions = 39;
    a.answeredCount = 35;
    a.correctCount = 20;
    a.wrongQuestionUuids = {paperId + u"-q3"_s, paperId + u"-q9"_s};
    a.weightedScore = score;
    a.clbLevel = u"5"_s;
    a.cefrLevel = u"B1"_s;
    return a;
}

// One learner's machine: its own records, store, clock and client.
struct Device {
    // The client is built in the initializer list from the credentials member, which works because
    // credentials is declared before client and so is constructed first. The overrides always
    // report the backend as configured and hand the registry this Device's client through a lambda
    // that captures this, so a Device must stay where it was built.
    explicit Device(const QString& url, const QString& key,
                    std::shared_ptr<Clock> clock = std::make_shared<QtClock>())
        : client(std::make_unique<SupabaseClient>(QUrl(url), key, std::move(clock), credentials)) {
        AppRegistry::Overrides overrides;
        overrides.backendAccess =
            BackendAccess{.isConfigured = [] { return true; },
                          .client = [this]() -> BackendClient* { return client.get(); }};
        registry = std::make_unique<AppRegistry>(platform.services(), overrides);
    }
    // Returns whatever the registry provides; tests call it after each sign-in so the service sees
    // the current session.
    UserSyncService* sync() { return registry->userSyncServiceProvider(); }
    QList<PaperAttemptSummary> attempts() {
        // Tests index this list by position and expect the attempts back in the order they were
        // given.
        return registry->paperAttemptHistoryProvider()->state().entries.values();
    }

    // Construction follows this order: the platform and the store first, then the client, then the
    // registry that reaches the client. Destruction runs the other way, so the registry goes
    // before the client it points at.
    FakePlatform platform;
    std::shared_ptr<MemoryCredentialStore> credentials = std::make_shared<MemoryCredentialStore>();
    std::unique_ptr<SupabaseClient> client;
    std::unique_ptr<AppRegistry> registry;
};

// An HTTP front for the local backend that either answers every request with
// a server error or forwards each one after a delay.
class FaultyFront final : public QObject {
public:
    // A nonzero failWithStatus answers every request at once with that status and never contacts
    // upstream. Zero forwards each request after delayMs and relays the upstream status and body.
    FaultyFront(QUrl upstream, int failWithStatus, int delayMs)
        : m_upstream(std::move(upstream))
        , m_failWithStatus(failWithStatus)
        , m_delayMs(delayMs) {
        // Listening without a port picks a free one, which url() reads back.
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                // Each socket delivers data in chunks, and read() collects them until a whole
                // request is there; a socket deletes itself when the peer disconnects.
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    QString url() const { return u"http://127.0.0.1:%1"_s.arg(m_server.serverPort()); }
    // Counts every complete request parsed, including those answered with a fault.
    int requests() const { return m_requests; }

private:
    // Parses one HTTP/1.1 request out of the socket's buffer and returns early until the header
    // block and the whole body have arrived. Host and Connection are left out of the copied
    // headers, so the forwarded request takes them from its own URL and connection.
    void read(QTcpSocket* socket) {
        QByteArray& buffer = m_buffers[socket];
        buffer += socket->readAll();
        // The blank line marks the end of the headers. Without it the request is still incomplete.
        const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        QList<QPair<QByteArray, QByteArray>> headers;
        qsizetype length = 0;
        // Starts at 1 to skip the request line. Lines keep their trailing carriage return from the
        // split, which trimmed() removes.
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            // Lines with no colon, or one at the start, have no header name and are skipped.
            if (colon <= 0)
                continue;
            const QByteArray name = lines[i].left(colon).trimmed();
            const QByteArray value = lines[i].mid(colon + 1).trimmed();
            if (name.compare("content-length", Qt::CaseInsensitive) == 0)
                length = value.toLongLong();
            else if (name.compare("host", Qt::CaseInsensitive) != 0 &&
                     name.compare("connection", Qt::CaseInsensitive) != 0)
                headers.append({name, value});
        }
        // The body must be fully buffered as well: with the headers ending at offset 100 and a
        // length of 20, at least 124 bytes are needed.
        if (buffer.size() < headerEnd + 4 + length)
            return;
        // A line such as "POST /rest/v1/t?x=1 HTTP/1.1" splits into method, path with query, and
        // version.
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        const QByteArray body = buffer.mid(headerEnd + 4, length);
        // Drops the consumed request so another request on the same connection starts at the front
        // of the buffer.
        buffer.remove(0, headerEnd + 4 + length);
        ++m_requests;
        // The fault is sent without forwarding, so nothing reaches the backend in that mode.
        if (m_failWithStatus) {
            answer(socket, m_failWithStatus, R"({"message":"upstream fault"})");
            return;
        }
        // The socket can disconnect and delete itself while the delay or the upstream round trip
        // runs; the QPointer turns null then and the answer is skipped.
        QPointer<QTcpSocket> guard(socket);
        // Captures by value because read() has returned by the time the timer fires.
        QTimer::singleShot(m_delayMs, this, [=, this] {
            QNetworkRequest request(
                QUrl(m_upstream.toString() + QString::fromUtf8(requestLine.value(1))));
            for (const auto& [name, value] : headers)
                request.setRawHeader(name, value);
            // The method is passed through verbatim, so any verb the client uses reaches the
            // backend unchanged.
            QNetworkReply* reply = m_network.sendCustomRequest(request, requestLine.value(0), body);
            connect(reply, &QNetworkReply::finished, this, [=, this] {
                // deleteLater defers deletion, so the reply is still readable below.
                reply->deleteLater();
                if (guard)
                    answer(guard,
                           reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                           reply->readAll());
            });
        });
    }

    // Writes a minimal response with a fixed reason phrase and a JSON content type. Content-Length
    // tells the client where the body ends.
    static void answer(QTcpSocket* socket, int status, const QByteArray& body) {
        socket->write("HTTP/1.1 " + QByteArray::number(status) +
                      " Status\r\nContent-Type: application/json\r\nContent-Length: " +
                      QByteArray::number(body.size()) + "\r\n\r\n" + body);
    }

    QUrl m_upstream;
    int m_failWithStatus;
    int m_delayMs;
    int m_requests = 0;
    QTcpServer m_server;
    QNetworkAccessManager m_network;
    QHash<QTcpSocket*, QByteArray> m_buffers;
};

// Serializes a session compactly, in the form kept under the session key of a credential store, so
// a device can start already signed in.
QByteArray sessionText(const BackendSession& session) {
    return QJsonDocument(sessionToJson(session)).toJson(QJsonDocument::Compact);
}

// A fake clock that starts at the real time, so the servers' tokens are
// fresh by it; tests move it instead of waiting.
std::shared_ptr<FakeClock> clockAtNow() {
    // Servers issue tokens by real time; starting here makes a fresh token valid by this clock
    // too.
    return std::make_shared<FakeClock>(QDateTime::currentDateTime());
}

// Makes the local backend refuse the access tokens issued to the account so
// far, as if they had expired; refreshed tokens work. Gives the HTTP status.
int expireAccessTokens(const QString& baseUrl, const QString& key, const QString& email) {
    // Blocks for up to ten seconds. When no reply arrives the status attribute is empty and reads
    // as 0, which fails the tests' check for 204.
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(baseUrl + u"/dev/v1/expire"_s));
    request.setRawHeader("apikey", key.toUtf8());
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    QNetworkReply* reply = network.post(request, jsonBytes({{u"email"_s, email}}));
    QSignalSpy finished(reply, &QNetworkReply::finished);
    finished.wait(10000);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    reply->deleteLater();
    return status;
}

// The kind of failure of a task: empty when it succeeded, else "auth",
// "table" or "plain", with the message.
struct Failure {
    // Besides the three kinds, failureOf sets "timed out" when the task never finishes.
    QString kind;
    QString message;
    // Set once classify has run to its end, whether the task succeeded or threw.
    bool finished = false;
};

// Catch clauses are tried in order, so the two backend error types are checked before the general
// std::exception.
QCoro::Task<> classify(QCoro::Task<> task, std::shared_ptr<Failure> out) {
    try {
        co_await std::move(task);
    } catch (const BackendAuthError& e) {
        out->kind = u"auth"_s;
        out->message = e.message();
    } catch (const BackendTableError& e) {
        out->kind = u"table"_s;
        out->message = e.message();
    } catch (const std::exception& e) {
        out->kind = u"plain"_s;
        out->message = QString::fromUtf8(e.what());
    }
    // Reached on success and after each handled exception, which ends failureOf's wait.
    out->finished = true;
}

// Starts classify without awaiting its task and pumps the event loop until the shared Failure is
// marked finished, for at most 20 seconds. The shared pointer keeps the record alive for the
// coroutine; a copy is returned.
Failure failureOf(QCoro::Task<> task) {
    auto out = std::make_shared<Failure>();
    classify(std::move(task), out);
    QElapsedTimer timer;
    timer.start();
    while (!out->finished && timer.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    if (!out->finished)
        out->kind = u"timed out"_s;
    return *out;
}

} // namespace

// The test functions share only the env values. Each one signs up its own accounts, so no order
// among them is needed.
class TestBackendSync : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void accountsAndEvents();
    void confirmationRequired();
    void expiredTokensAreRefreshed();
    void refusedTokens();
    void filterValuesAreEncoded();
    void syncMergesAndKeepsLearnersApart();
    void legacyLayout();
    void backendDownKeepsLocalRecords();
    void faultyBackendKeepsLocalRecords_data();
    void faultyBackendKeepsLocalRecords();
    void revokedSessionAtStartUp();

private:
    QHash<QString, QString> m_env;
    // A name missing from the env file yields an empty string.
    QString url(const char* name) const { return m_env.value(QString::fromLatin1(name)); }
    QString key() const { return m_env.value(u"MARLEVO_DEVBACKEND_KEY"_s); }
};

// The env variable names a file of NAME=value lines. When it cannot be opened, QSKIP skips the
// whole test class rather than failing.
void TestBackendSync::initTestCase() {
    QFile file(qEnvironmentVariable("MARLEVO_DEVBACKEND_ENV"));
    if (!file.open(QIODevice::ReadOnly))
        QSKIP("MARLEVO_DEVBACKEND_ENV is not set; run through ctest (fixture devbackend)");
    for (const QByteArray& line : file.readAll().split('\n')) {
        // Splitting at the first '=' lets a value contain '='. Lines with no '=', or with nothing
        // before it, are ignored.
        const qsizetype eq = line.indexOf('=');
        if (eq > 0)
            m_env.insert(QString::fromUtf8(line.left(eq)), QString::fromUtf8(line.mid(eq + 1)));
    }
}

void TestBackendSync::accountsAndEvents() {
    auto credentials = std::make_shared<MemoryCredentialStore>();
    SupabaseClient client(QUrl(url("MARLEVO_DEVBACKEND_URL")), key(), std::make_shared<QtClock>(),
                          credentials);
    // Collects the kind of each event the client emits while the subscription held in sub lives.
    QList<AuthStateEvent::Kind> events;
    QObject context;
    auto sub = client.subscribeAuthState(&context,
                                         [&](const AuthStateEvent& e) { events.append(e.kind); });

    const QString email = uniqueEmail();
    const auto signUp =
        run(client.signUpWithEmail(email, kPassword, {{u"display_name"_s, u"Amina"_s}}));
    QVERIFY2(signUp.value, qPrintable(signUp.error));
    QVERIFY(signUp.value->session.has_value());
    QCOMPARE(client.currentSession()->user.email, std::optional(email));
    // The stored session is what the relaunched client restores below.
    QVERIFY(credentials->values.contains(SupabaseClient::kSessionSecretKey));

    // Updating one key must keep the others: display_name from the sign-up survives.
    QCOMPARE(runVoid(client.updateUserMetadata({{u"listening_auto_play_enabled"_s, false}})),
             QString());
    const QJsonObject metadata = *client.currentSession()->user.userMetadata;
    QCOMPARE(metadata.value(u"display_name"_s).toString(), u"Amina"_s); // kept
    QCOMPARE(metadata.value(u"listening_auto_play_enabled"_s), QJsonValue(false));

    // A second launch restores the stored session.
    SupabaseClient relaunched(QUrl(url("MARLEVO_DEVBACKEND_URL")), key(),
                              std::make_shared<QtClock>(), credentials);
    QCOMPARE(runVoid(relaunched.initialize()), QString());
    QCOMPARE(relaunched.currentSession()->user.id, client.currentSession()->user.id);

    QCOMPARE(runVoid(client.signOut()), QString());
    QVERIFY(!client.currentSession());
    QVERIFY(!credentials->values.contains(SupabaseClient::kSessionSecretKey));
    // initialSession comes first even though initialize() is never called on this client. The
    // relaunch adds nothing, since only the first client is subscribed.
    QCOMPARE(events, (QList<AuthStateEvent::Kind>{
                         AuthStateEvent::Kind::initialSession, AuthStateEvent::Kind::signedIn,
                         AuthStateEvent::Kind::userUpdated, AuthStateEvent::Kind::signedOut}));

    const QString wrong = runVoid(client.signInWithEmail(email, u"wrong password"_s));
    // The server's message is passed through as the error text.
    QCOMPARE(wrong, u"Invalid login credentials"_s);
    QCOMPARE(runVoid(client.signInWithEmail(email, kPassword)), QString());
    QVERIFY(client.currentSession().has_value());
}

void TestBackendSync::confirmationRequired() {
    // A null credential store is accepted; this test never restores a session.
    SupabaseClient client(QUrl(url("MARLEVO_DEVBACKEND_CONFIRM_URL")), key(),
                          std::make_shared<QtClock>(), nullptr);
    const QString email = uniqueEmail();
    const auto signUp = run(client.signUpWithEmail(email, kPassword, {}));
    QVERIFY2(signUp.value, qPrintable(signUp.error));
    // With confirmation required, sign-up returns the user but no session, and the client stays
    // signed out.
    QVERIFY(!signUp.value->session);
    QVERIFY(signUp.value->user.has_value());
    QVERIFY(!client.currentSession());

    // The error must arrive as the task's result. An exception thrown by the call that creates the
    // task is caught here and fails the test.
    try {
        QCoro::Task<> task = client.signInWithEmail(email, kPassword);
        const QString error = runVoid(std::move(task));
        QCOMPARE(error, u"Email not confirmed"_s);
    } catch (...) {
        QFAIL("sign-in threw outside its task");
    }
}

void TestBackendSync::expiredTokensAreRefreshed() {
    // Due by our own clock: the lifetime counts from the sign-up's answer.
    auto clock = clockAtNow();
    SupabaseClient client(QUrl(url("MARLEVO_DEVBACKEND_URL")), key(), clock, nullptr);
    QCOMPARE(
        runVoid(client.signUpWithEmail(uniqueEmail(), kPassword, {}).then([](SignUpResult) {})),
        QString());
    const BackendSession first = *client.currentSession();
    // The session's expiry counts 3600 seconds from the sign-up answer by the client's clock.
    QCOMPARE(first.expiresAt, clock->now().toSecsSinceEpoch() + 3600);

    // Moves to 10 seconds before the refresh margin begins. With a margin of M, that is 3590 - M
    // seconds after sign-up, so the token is not yet due.
    clock->setNow(clock->now().addSecs(3600 - SupabaseClient::kExpiryMarginSeconds - 10));
    const auto early = run(client.selectRows(UserSyncService::kProfilesTable, {u"user_id"_s},
                                             u"user_id"_s, first.user.id));
    QVERIFY2(early.value, qPrintable(early.error));
    QCOMPARE(client.currentSession()->refreshToken, first.refreshToken); // not yet due

    // (An access token issued in the same second may read the same: the
    // single-use refresh token shows the refresh.)
    clock->setNow(clock->now().addSecs(20));
    const auto rows = run(client.selectRows(UserSyncService::kProfilesTable, {u"user_id"_s},
                                            u"user_id"_s, first.user.id));
    QVERIFY2(rows.value, qPrintable(rows.error));
    QVERIFY(client.currentSession()->refreshToken != first.refreshToken);
    // The new expiry counts from the moved clock, not from the first one.
    QCOMPARE(client.currentSession()->expiresAt, clock->now().toSecsSinceEpoch() + 3600);
    QCOMPARE(client.currentSession()->user.id, first.user.id);
}

void TestBackendSync::refusedTokens() {
    // The server refuses tokens our clock still counts as valid (revoked, or
    // a server clock ahead): one refresh, one retry, and a sync that works.
    const QString email = uniqueEmail();
    Device device(url("MARLEVO_DEVBACKEND_URL"), key());
    QCOMPARE(
        runVoid(device.client->signUpWithEmail(email, kPassword, {}).then([](SignUpResult) {})),
        QString());
    const QString userId = device.client->currentSession()->user.id;
    const QString firstToken = device.client->currentSession()->accessToken;
    // Hydration would replace the records, so the attempts are set after it.
    QCOMPARE(runVoid(device.sync()->hydrateFromLocalSnapshot()), QString());
    device.registry->paperAttemptHistoryProvider()->replaceWithSummaries(
        {attempt(u"test1"_s, u"listening"_s, 10), attempt(u"rdg-test2"_s, u"reading"_s, 20)});
    // 204 means the server accepted the request to refuse the current access tokens.
    QCOMPARE(expireAccessTokens(url("MARLEVO_DEVBACKEND_URL"), key(), email), 204);

    // The sync succeeds although the access token is refused, and the changed token shows that the
    // client refreshed and retried.
    QCOMPARE(runVoid(device.sync()->syncFullSnapshot()), QString());
    QVERIFY(device.client->currentSession()->accessToken != firstToken);
    const auto pushed = run(device.client->selectRows(UserSyncService::kSnapshotsTable,
                                                      {u"display_id"_s}, u"user_id"_s, userId));
    QVERIFY2(pushed.value, qPrintable(pushed.error));
    // One snapshot row for each of the two attempts.
    QCOMPARE(pushed.value->size(), 2);

    // Signed out everywhere from another machine, then the token refused:
    // an auth error (never a table error) and the session ends here too.
    const QString revokedEmail = uniqueEmail();
    Device revoked(url("MARLEVO_DEVBACKEND_URL"), key());
    QCOMPARE(
        runVoid(
            revoked.client->signUpWithEmail(revokedEmail, kPassword, {}).then([](SignUpResult) {})),
        QString());
    const QString revokedId = revoked.client->currentSession()->user.id;
    Device other(url("MARLEVO_DEVBACKEND_URL"), key());
    // Signing out from another device ends the account's sessions, and expiring the tokens then
    // makes the first device's access token refused with no refresh to fall back on.
    QCOMPARE(runVoid(other.client->signInWithEmail(revokedEmail, kPassword)), QString());
    QCOMPARE(runVoid(other.client->signOut()), QString());
    QCOMPARE(expireAccessTokens(url("MARLEVO_DEVBACKEND_URL"), key(), revokedEmail), 204);
    // Created after sign-up, so it counts only the events caused by the refused upsert.
    QSignalSpy events(revoked.client.get(), &SupabaseClient::authStateChanged);
    const Failure refused = failureOf(revoked.client->upsertRows(
        UserSyncService::kProfilesTable,
        {QJsonObject{{u"user_id"_s, revokedId}, {u"target_language"_s, u"fr"_s}}}, u"user_id"_s));
    QCOMPARE(refused.kind, u"auth"_s);
    QVERIFY(!revoked.client->currentSession());
    QVERIFY(!revoked.credentials->values.contains(SupabaseClient::kSessionSecretKey));
    // Exactly one event, signedOut, so the failure ends the session once.
    QCOMPARE(events.size(), 1);
    QCOMPARE(events.at(0).at(0).value<AuthStateEvent>().kind, AuthStateEvent::Kind::signedOut);

    // A row of another learner is forbidden: an auth error too.
    Device third(url("MARLEVO_DEVBACKEND_URL"), key());
    QCOMPARE(
        runVoid(
            third.client->signUpWithEmail(uniqueEmail(), kPassword, {}).then([](SignUpResult) {})),
        QString());
    // Writes a row under the first learner's user id. The server forbids it, and this too is
    // reported as an auth error.
    const Failure forbidden = failureOf(third.client->upsertRows(
        UserSyncService::kProfilesTable,
        {QJsonObject{{u"user_id"_s, userId}, {u"target_language"_s, u"fr"_s}}}, u"user_id"_s));
    QCOMPARE(forbidden.kind, u"auth"_s);
    // Unlike a refused token, a forbidden row keeps the session.
    QVERIFY(third.client->currentSession().has_value());
}

void TestBackendSync::filterValuesAreEncoded() {
    Device device(url("MARLEVO_DEVBACKEND_URL"), key());
    QCOMPARE(
        runVoid(
            device.client->signUpWithEmail(uniqueEmail(), kPassword, {}).then([](SignUpResult) {})),
        QString());
    const QUrl tableUrl =
        device.client->tableUrl(u"user_paper_snapshots"_s, {{u"display_id"_s, u"eq.a+b c&d"_s}});
    QVERIFY(tableUrl.toEncoded().contains("display_id=eq.a%2Bb%20c%26d"));

    const QString userId = device.client->currentSession()->user.id;
    QJsonObject row{
        {u"user_id"_s, userId},        {u"module_key"_s, u"listening"_s},
        {u"display_id"_s, u"a+b c"_s}, {u"paper_id"_s, u"a+b c"_s},
        {u"mode"_s, u"mock"_s},        {u"submitted_at"_s, u"2025-03-01T09:00:00.000"_s}};
    // The third argument is the comma-separated column list that identifies the row for the
    // upsert.
    QCOMPARE(runVoid(device.client->upsertRows(UserSyncService::kSnapshotsTable, {row},
                                               u"user_id,module_key,display_id"_s)),
             QString());
    // Selecting by the same raw value finds the row, so the encoding round-trips.
    const auto found = run(device.client->selectRows(
        UserSyncService::kSnapshotsTable, {u"display_id"_s}, u"display_id"_s, u"a+b c"_s));
    QVERIFY2(found.value, qPrintable(found.error));
    QCOMPARE(found.value->size(), 1);
}

void TestBackendSync::syncMergesAndKeepsLearnersApart() {
    const QString email = uniqueEmail();
    Device laptop(url("MARLEVO_DEVBACKEND_URL"), key());
    QCOMPARE(
        runVoid(laptop.client->signUpWithEmail(email, kPassword, {}).then([](SignUpResult) {})),
        QString());
    // Set before syncing to show that preferences reach the other device.
    laptop.registry->userPreferencesProvider()->setDisplayLanguage(u"zh"_s);
    laptop.registry->paperAttemptHistoryProvider()->replaceWithSummaries(
        {attempt(u"test1"_s, u"listening"_s, 10), attempt(u"rdg-test2"_s, u"reading"_s, 20)});
    // Hydration of the new scope happens first and would empty the records:
    // record them under that scope before syncing.
    QCOMPARE(runVoid(laptop.sync()->persistLocalSnapshot()), QString());
    QCOMPARE(runVoid(laptop.sync()->syncFullSnapshot()), QString());
    // Both attempts survive the sync thanks to the persist step above.
    QCOMPARE(laptop.attempts().size(), 2);

    // A fresh machine of the same learner: untouched preferences, no attempts.
    Device desktop(url("MARLEVO_DEVBACKEND_URL"), key());
    QCOMPARE(runVoid(desktop.client->signInWithEmail(email, kPassword)), QString());
    // A later local attempt of test1 on this machine wins over the cloud's.
    QCOMPARE(runVoid(desktop.sync()->syncFullSnapshot()), QString());
    QCOMPARE(desktop.registry->userPreferencesProvider()->state().displayLanguage, u"zh"_s);
    QCOMPARE(desktop.attempts().size(), 2);
    // Checks score and wrong-question ids on the first pulled attempt to show that the fields
    // round-trip.
    const PaperAttemptSummary pulled = desktop.attempts().at(0);
    QCOMPARE(pulled.paperId, u"test1"_s);
    QCOMPARE(pulled.weightedScore, 300);
    QCOMPARE(pulled.wrongQuestionUuids, (QStringList{u"test1-q3"_s, u"test1-q9"_s}));
    QCOMPARE(desktop.attempts().at(1).moduleKey, u"reading"_s);

    // Replaces test1 with a 09:40 attempt scoring 500 against the cloud's 09:10 one, and keeps the
    // reading attempt.
    desktop.registry->paperAttemptHistoryProvider()->replaceWithSummaries(
        {attempt(u"test1"_s, u"listening"_s, 40, 500), desktop.attempts().at(1)});
    QCOMPARE(runVoid(desktop.sync()->syncFullSnapshot()), QString());
    QCOMPARE(runVoid(laptop.sync()->syncFullSnapshot()), QString());
    // The laptop's sync takes the later desktop attempt, so its score becomes 500.
    QCOMPARE(laptop.attempts().at(0).weightedScore, 500);

    // Another learner sees none of it.
    Device other(url("MARLEVO_DEVBACKEND_URL"), key());
    QCOMPARE(
        runVoid(
            other.client->signUpWithEmail(uniqueEmail(), kPassword, {}).then([](SignUpResult) {})),
        QString());
    QCOMPARE(runVoid(other.sync()->syncFullSnapshot()), QString());
    // The new learner's sync pulls nothing.
    QVERIFY(other.attempts().isEmpty());
    const auto foreign =
        run(other.client->selectRows(UserSyncService::kSnapshotsTable, {u"display_id"_s},
                                     u"user_id"_s, laptop.client->currentSession()->user.id));
    // Reading another learner's rows gives an empty result and no error: such rows are filtered
    // out, while writing them was forbidden.
    QVERIFY(foreign.value && foreign.value->isEmpty());

    // Resetting a module removes only that module's rows.
    QCOMPARE(runVoid(laptop.sync()->clearModuleAttemptsRemote(u" Reading"_s, {u"rdg-test2"_s})),
             QString());
    const auto left =
        run(laptop.client->selectRows(UserSyncService::kSnapshotsTable, {u"display_id"_s},
                                      u"user_id"_s, laptop.client->currentSession()->user.id));
    QCOMPARE(left.value->size(), 1);
    QCOMPARE(left.value->at(0).value(u"display_id"_s).toString(), u"test1"_s);
}

void TestBackendSync::legacyLayout() {
    // This server uses the older table layout; the same service calls have to work against it.
    Device device(url("MARLEVO_DEVBACKEND_LEGACY_URL"), key());
    const QString email = uniqueEmail();
    QCOMPARE(
        runVoid(device.client->signUpWithEmail(email, kPassword, {}).then([](SignUpResult) {})),
        QString());
    device.registry->userPreferencesProvider()->setListeningAutoPlayEnabled(false);
    device.registry->userPreferencesProvider()->setDisplayLanguage(u"es"_s);
    // Runs after the preferences are set, yet the second device still reads "es" below.
    QCOMPARE(runVoid(device.sync()->hydrateFromLocalSnapshot()), QString());
    device.registry->paperAttemptHistoryProvider()->replaceWithSummaries(
        {attempt(u"test3"_s, u"listening"_s, 5), attempt(u"rdg-test4"_s, u"reading"_s, 6)});
    QCOMPARE(runVoid(device.sync()->syncFullSnapshot()), QString());

    Device second(url("MARLEVO_DEVBACKEND_LEGACY_URL"), key());
    QCOMPARE(runVoid(second.client->signInWithEmail(email, kPassword)), QString());
    QCOMPARE(runVoid(second.sync()->syncFullSnapshot()), QString());
    const UserPreferences prefs = second.registry->userPreferencesProvider()->state();
    QCOMPARE(prefs.displayLanguage, u"es"_s);
    QVERIFY(!prefs.listeningAutoPlayEnabled); // from the metadata copy of the flag
    QCOMPARE(second.attempts().size(), 2);
    // Legacy rows carry no score: the reader's defaults apply.
    QCOMPARE(second.attempts().at(0).weightedScore, 0);
    QCOMPARE(second.attempts().at(0).clbLevel, u"0"_s);
    QCOMPARE(second.attempts().at(1).moduleKey, u"reading"_s);

    QCOMPARE(
        runVoid(second.sync()->clearModuleAttemptsRemote(u"reading"_s, {u"rdg-test4"_s, u" "_s})),
        QString());
    const auto left =
        run(second.client->selectRows(UserSyncService::kSnapshotsTable, {u"paper_display_id"_s},
                                      u"user_id"_s, second.client->currentSession()->user.id));
    QVERIFY2(left.value, qPrintable(left.error));
    QCOMPARE(left.value->size(), 1);
    QCOMPARE(left.value->at(0).value(u"paper_display_id"_s).toString(), u"test3"_s);
}

void TestBackendSync::backendDownKeepsLocalRecords() {
    // A signed-in session on a server that has gone away.
    Device device(url("MARLEVO_DEVBACKEND_URL"), key());
    QCOMPARE(
        runVoid(
            device.client->signUpWithEmail(uniqueEmail(), kPassword, {}).then([](SignUpResult) {})),
        QString());
    // Taken while online; the offline device's cache is later loaded under this key, since both
    // hold the same user's session.
    const QString scope = device.sync()->_currentCacheScopeKey();
    QCOMPARE(runVoid(device.sync()->hydrateFromLocalSnapshot()), QString());
    device.registry->paperAttemptHistoryProvider()->replaceWithSummaries(
        {attempt(u"test1"_s, u"listening"_s, 10)});

    auto store = device.credentials;
    // Points at a local address instead of the backend, so every request of this device fails.
    Device offline(u"http://127.0.0.1:9"_s, key());
    store->values.insert(
        SupabaseClient::kSessionSecretKey,
        QString::fromUtf8(QJsonDocument(sessionToJson(*device.client->currentSession()))
                              .toJson(QJsonDocument::Compact)));
    offline.credentials->values = store->values;
    // Restoring the stored session needs no server: initialize() succeeds and keeps it.
    QCOMPARE(runVoid(offline.client->initialize()), QString());
    QVERIFY(offline.client->currentSession().has_value());
    offline.registry->paperAttemptHistoryProvider()->replaceWithSummaries(
        {attempt(u"test1"_s, u"listening"_s, 10)});
    // The first sync hydrates the (empty) scope, so the records are set after it.
    QCOMPARE(runVoid(offline.sync()->syncFullSnapshot()), QString());
    offline.registry->paperAttemptHistoryProvider()->replaceWithSummaries(
        {attempt(u"test1"_s, u"listening"_s, 10)});
    QCOMPARE(runVoid(offline.sync()->syncFullSnapshot()), QString()); // fails inside, logged
    // A failed sync still clears the syncing flag.
    QVERIFY(!offline.sync()->isSyncing());
    QCOMPARE(offline.attempts().size(), 1);
    // The records were also written to the local cache under the signed-in scope.
    const auto saved = run(offline.registry->userSnapshotCacheProvider()->load(scope));
    QVERIFY(saved.value && saved.value->has_value());
    QCOMPARE((*saved.value)->attempts.size(), 1);
}

void TestBackendSync::faultyBackendKeepsLocalRecords_data() {
    QTest::addColumn<int>("failWithStatus");
    QTest::addColumn<int>("delayMs");
    // The status rows answer each request with a fault at once; the slow row forwards each request
    // after 300 ms.
    QTest::newRow("answers 500") << 500 << 0;
    QTest::newRow("answers 503") << 503 << 0;
    QTest::newRow("slow") << 0 << 300;
}

void TestBackendSync::faultyBackendKeepsLocalRecords() {
    QFETCH(int, failWithStatus);
    QFETCH(int, delayMs);
    // Signs up directly against the backend; its session is then given to the device behind the
    // front, so no sign-in passes through the front.
    Device healthy(url("MARLEVO_DEVBACKEND_URL"), key());
    QCOMPARE(runVoid(healthy.client->signUpWithEmail(uniqueEmail(), kPassword, {})
                         .then([](SignUpResult) {})),
             QString());

    FaultyFront front(QUrl(url("MARLEVO_DEVBACKEND_URL")), failWithStatus, delayMs);
    Device device(front.url(), key());
    device.credentials->values.insert(
        SupabaseClient::kSessionSecretKey,
        QString::fromUtf8(sessionText(*healthy.client->currentSession())));
    QCOMPARE(runVoid(device.client->initialize()), QString());
    QVERIFY(device.client->currentSession().has_value());
    const QString scope = device.sync()->_currentCacheScopeKey();
    QCOMPARE(runVoid(device.sync()->hydrateFromLocalSnapshot()), QString());
    device.registry->paperAttemptHistoryProvider()->replaceWithSummaries(
        {attempt(u"test1"_s, u"listening"_s, 10), attempt(u"test2"_s, u"reading"_s, 20)});

    auto first = std::make_shared<Outcome<bool>>();
    // Starts the sync without waiting, so a second one can be asked for while it runs.
    detail::captureVoid(device.sync()->syncFullSnapshot(), first);
    // A fast fault may already have ended the sync; otherwise it must report as running.
    QVERIFY(device.sync()->isSyncing() || first->finished);
    // A sync asked for while one runs is dropped at once.
    if (!first->finished)
        QCOMPARE(runVoid(device.sync()->syncFullSnapshot(), 100), QString());
    detail::waitUntilFinished(*first, 20000);
    QVERIFY(first->finished);
    QCOMPARE(first->error, QString()); // failures end inside the sync, which goes on
    QVERIFY(!device.sync()->isSyncing());

    QCOMPARE(device.attempts().size(), 2);
    const auto saved = run(device.registry->userSnapshotCacheProvider()->load(scope));
    QVERIFY(saved.value && saved.value->has_value());
    QCOMPARE((*saved.value)->attempts.size(), 2);

    const auto remote =
        run(healthy.client->selectRows(UserSyncService::kSnapshotsTable, {u"paper_id"_s},
                                       u"user_id"_s, healthy.client->currentSession()->user.id));
    QVERIFY2(remote.value, qPrintable(remote.error));
    if (failWithStatus) {
        // A server fault is not a table error: no retry with the older layout.
        QCOMPARE(front.requests(), 1);
        QCOMPARE(remote.value->size(), 0);
    } else {
        // With only a delay, both attempts arrive through the front.
        QCOMPARE(remote.value->size(), 2);
    }
}

void TestBackendSync::revokedSessionAtStartUp() {
    // A session kept on this machine whose refresh token was revoked elsewhere
    // (signed out everywhere), read again after its access token expired.
    auto clock = clockAtNow();
    Device elsewhere(url("MARLEVO_DEVBACKEND_URL"), key(), clock);
    QCOMPARE(runVoid(elsewhere.client->signUpWithEmail(uniqueEmail(), kPassword, {})
                         .then([](SignUpResult) {})),
             QString());
    // Captured before signOut revokes this session's refresh token.
    const QByteArray kept = sessionText(*elsewhere.client->currentSession());
    QCOMPARE(runVoid(elsewhere.client->signOut()), QString());
    // Moves past the 3600-second lifetime, so by the client's clock the kept access token has
    // expired and startup must refresh with the revoked token.
    clock->setNow(clock->now().addSecs(3600 + 1));

    Device device(url("MARLEVO_DEVBACKEND_URL"), key(), clock);
    device.credentials->values.insert(SupabaseClient::kSessionSecretKey, QString::fromUtf8(kept));
    QSignalSpy events(device.client.get(), &SupabaseClient::authStateChanged);
    // The refused refresh is not reported as an error: the session is dropped and its stored copy
    // removed.
    QCOMPARE(runVoid(device.client->initialize()), QString());
    QVERIFY(!device.client->currentSession().has_value());
    QVERIFY(!device.credentials->values.contains(SupabaseClient::kSessionSecretKey));
    QVERIFY(!events.isEmpty());
    const auto last = events.last().at(0).value<AuthStateEvent>();
    // Startup ends with an initialSession event that carries no session, so the application starts
    // as a guest.
    QCOMPARE(last.kind, AuthStateEvent::Kind::initialSession);
    QVERIFY(!last.session.has_value());

    // The application goes on as a guest and keeps its records locally.
    QCOMPARE(runVoid(device.sync()->hydrateFromLocalSnapshot()), QString());
    device.registry->paperAttemptHistoryProvider()->replaceWithSummaries(
        {attempt(u"test4"_s, u"listening"_s, 30)});
    QCOMPARE(runVoid(device.sync()->syncFullSnapshot()), QString());
    const auto saved = run(
        device.registry->userSnapshotCacheProvider()->load(device.sync()->_currentCacheScopeKey()));
    QVERIFY(saved.value && saved.value->has_value());
    QCOMPARE((*saved.value)->attempts.size(), 1);
}

// Runs the tests under a non-GUI application object, which provides the event loop that the
// networking and the coroutines need.
QTEST_GUILESS_MAIN(TestBackendSync)
#include "tst_backend_sync.moc"
