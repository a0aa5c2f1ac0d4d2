#include "platform/qt/qt_http_client.h"

#include "core/media/media_log.h"

#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include <qcoro/qcorosignal.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <limits>
#include <vector>

namespace marlevo {

namespace {

std::exception_ptr failure(const QString& text) {
    return std::make_exception_ptr(std::runtime_error(text.toStdString()));
}

bool isSuccess(int status) {
    return status >= 200 && status <= 299;
}

// Milliseconds to move bytes at rate bytes per second, without overflow.
qint64 millisecondsAtRate(qint64 bytes, qint64 rate) {
    rate = std::clamp<qint64>(rate, 1, 1000LL * 1000 * 1000 * 1000);
    const qint64 whole = std::max<qint64>(bytes, 0) / rate;
    if (whole >= std::numeric_limits<qint64>::max() / 4000)
        return std::numeric_limits<qint64>::max() / 4;
    return whole * 1000 + std::max<qint64>(bytes, 0) % rate * 1000 / rate;
}

// One GET streamed into a file. It ends exactly once: with the number of
// bytes written, or with an error after which the file it created is gone.
class FileTransfer : public QObject {
    Q_OBJECT
public:
    FileTransfer(QUrl url, QString filePath, qint64 expectedBytes,
                 const QtHttpClientFactory::Options& options)
        : m_url(std::move(url))
        , m_file(std::move(filePath))
        , m_chunkSize(std::max<qint64>(1, options.readBufferSize))
        , m_expected(expectedBytes > 0 ? expectedBytes : 0)
        , m_limit(expectedBytes > 0 ? expectedBytes : options.unknownSizeLimit)
        , m_deadlineBaseMs(options.deadlineBase.count())
        , m_minimumRate(options.minimumBytesPerSecond) {
        m_idle.setSingleShot(true);
        m_idle.setInterval(options.idleTimeout);
        connect(&m_idle, &QTimer::timeout, this, [this] {
            fail(failure(QStringLiteral("No data received for %1 s from %2")
                             .arg(static_cast<double>(m_idle.interval()) / 1000.0)
                             .arg(m_url.toDisplayString())));
        });
        m_deadline.setSingleShot(true);
        connect(&m_deadline, &QTimer::timeout, this, &FileTransfer::armDeadline);
        m_pump.setInterval(0);
        connect(&m_pump, &QTimer::timeout, this, &FileTransfer::copyChunk);
    }

    ~FileTransfer() override { abort(QStringLiteral("Transfer abandoned")); }

    int managerIndex = -1;

    void startHttp(QNetworkAccessManager* manager, const QString& userAgent) {
        QNetworkRequest request(m_url);
        request.setHeader(QNetworkRequest::UserAgentHeader, userAgent);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::NoLessSafeRedirectPolicy);
        m_reply = manager->get(request);
        m_reply->setReadBufferSize(m_chunkSize);
        connect(m_reply, &QNetworkReply::metaDataChanged, this, &FileTransfer::onMetaData);
        connect(m_reply, &QNetworkReply::readyRead, this, &FileTransfer::onReadyRead);
        connect(m_reply, &QNetworkReply::finished, this, &FileTransfer::onFinished);
        m_started.start();
        m_idle.start();
        armDeadline();
    }

    // A file:// URL: the local file is copied chunk by chunk, one chunk per
    // turn of the event loop, so that other transfers keep flowing.
    void startCopy() {
        m_started.start();
        m_source.setFileName(m_url.toLocalFile());
        if (!m_source.open(QIODevice::ReadOnly)) {
            m_startError = failure(QStringLiteral("Cannot open ") + m_source.fileName() +
                                   QStringLiteral(": ") + m_source.errorString());
        } else if (!m_source.isSequential() && !lengthFits(m_source.size())) {
            m_startError = sizeError(m_source.size(), true);
        }
        if (m_startError) {
            // Reported from the event loop, like every other outcome.
            QTimer::singleShot(0, this, [this] { fail(m_startError); });
            return;
        }
        m_announced = m_source.isSequential() ? -1 : m_source.size();
        armDeadline();
        m_pump.start();
    }

    void abort(const QString& reason) {
        if (!m_ended)
            fail(failure(reason));
    }

    bool isEnded() const { return m_ended; }
    std::exception_ptr error() const { return m_error; }
    qint64 bytesWritten() const { return m_written; }

signals:
    void ended();

private:
    // The answer's head has arrived: an announced length that does not fit
    // ends the transfer before any body byte is read.
    void onMetaData() {
        if (m_ended)
            return;
        // Only a success is judged here: the head of a redirect being followed
        // says nothing of the body, and an error status is reported at the
        // end of its answer.
        const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (status.isValid() && isSuccess(status.toInt()))
            checkHead();
    }

    void onReadyRead() {
        if (m_ended)
            return;
        m_idle.start();
        // The body of an error status (an error page) is read and dropped;
        // the transfer fails when the answer ends. Aborting here would make
        // Qt report its own error for the status a second time.
        if (!statusIsSuccess()) {
            while (m_reply->bytesAvailable() > 0)
                m_reply->skip(m_reply->bytesAvailable());
            return;
        }
        if (!checkHead())
            return;
        drain();
    }

    void onFinished() {
        if (m_ended)
            return;
        if (!checkStatus())
            return;
        if (m_reply->error() != QNetworkReply::NoError) {
            fail(failure(QStringLiteral("Network error: ") + m_reply->errorString()));
            return;
        }
        if (!checkHead() || !drain())
            return;
        // A connection that closes early can end the reply without an error;
        // the announced length tells.
        if (m_announced >= 0 && m_written < m_announced) {
            fail(failure(QStringLiteral("Network error: the connection closed after %1 of %2 bytes")
                             .arg(m_written)
                             .arg(m_announced)));
            return;
        }
        succeed();
    }

    // False (and failed) when the status is not a success or the announced
    // length does not fit; checked once per answer.
    bool checkHead() {
        if (m_headChecked)
            return true;
        if (!checkStatus())
            return false;
        m_headChecked = true;
        // A decoded body has another length than the one announced.
        const QVariant declared = m_reply->header(QNetworkRequest::ContentLengthHeader);
        const QByteArray encoding = m_reply->rawHeader("Content-Encoding").trimmed().toLower();
        if (!declared.isValid() || !(encoding.isEmpty() || encoding == "identity"))
            return true;
        const qint64 length = declared.toLongLong();
        if (!lengthFits(length)) {
            fail(sizeError(length, true));
            return false;
        }
        m_announced = length;
        armDeadline();
        return true;
    }

    bool lengthFits(qint64 length) const {
        return m_expected > 0 ? length == m_expected : length <= m_limit;
    }

    std::exception_ptr sizeError(qint64 actual, bool announced) const {
        return std::make_exception_ptr(
            HttpBodySizeError(m_expected, m_limit, actual, announced, m_url));
    }

    bool statusIsSuccess() const {
        const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        return !status.isValid() || isSuccess(status.toInt());
    }

    // False (and failed) when the answer's status is not a success.
    bool checkStatus() {
        const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid() || isSuccess(status.toInt()))
            return true;
        const QString reason =
            m_reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
        fail(std::make_exception_ptr(HttpStatusError(status.toInt(), reason, m_url)));
        return false;
    }

    // Writes what the reply holds; false (and failed) on a write error.
    bool drain() {
        while (m_reply && m_reply->bytesAvailable() > 0) {
            if (!write(m_reply->read(m_chunkSize)))
                return false;
        }
        return true;
    }

    void copyChunk() {
        if (m_ended)
            return;
        const QByteArray chunk = m_source.read(m_chunkSize);
        if (chunk.isEmpty()) {
            if (!m_source.atEnd()) {
                fail(failure(QStringLiteral("Cannot read ") + m_source.fileName() +
                             QStringLiteral(": ") + m_source.errorString()));
                return;
            }
            succeed();
            return;
        }
        write(chunk);
    }

    // The overall deadline: (re)armed for the time left, failing once none is.
    void armDeadline() {
        if (m_ended)
            return;
        const qint64 size = m_expected > 0     ? m_expected
                            : m_announced >= 0 ? m_announced
                                               : m_written;
        const qint64 allowed =
            std::max<qint64>(m_deadlineBaseMs, 0) + millisecondsAtRate(size, m_minimumRate);
        const qint64 left = allowed - m_started.elapsed();
        if (left <= 0) {
            fail(failure(QStringLiteral("Transfer too slow: %1 bytes in %2 s from %3")
                             .arg(m_written)
                             .arg(static_cast<double>(m_started.elapsed()) / 1000.0, 0, 'f', 1)
                             .arg(m_url.toDisplayString())));
            return;
        }
        // Long deadlines are checked again each hour (a timer holds an int).
        m_deadline.start(std::chrono::milliseconds(std::min<qint64>(left, 3600 * 1000)));
    }

    bool ensureOpen() {
        if (m_file.isOpen())
            return true;
        // A new file only: an existing file or a link planted at the path is
        // never opened through. Unbuffered: a full disk shows at the write
        // that hits it.
        if (!m_file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
            fail(failure(QStringLiteral("Cannot create ") + m_file.fileName() +
                         QStringLiteral(": ") + m_file.errorString()));
            return false;
        }
        m_created = true;
        return true;
    }

    bool write(const QByteArray& chunk) {
        // Not a byte past the size allowed reaches the disk.
        if (m_written + chunk.size() > m_limit) {
            fail(sizeError(m_written + chunk.size(), false));
            return false;
        }
        if (!ensureOpen())
            return false;
        if (m_file.write(chunk) != chunk.size()) {
            // QFile leaves an unbuffered write's reason (a full disk) in errno.
            const QString reason = qt_error_string(errno);
            fail(failure(QStringLiteral("Cannot write ") + m_file.fileName() +
                         QStringLiteral(": ") + reason));
            return false;
        }
        m_written += chunk.size();
        return true;
    }

    void succeed() {
        if (!ensureOpen())
            return;
        if (!m_file.flush()) {
            fail(failure(QStringLiteral("Cannot write ") + m_file.fileName() +
                         QStringLiteral(": ") + m_file.errorString()));
            return;
        }
        m_file.close();
        finish();
    }

    void fail(std::exception_ptr error) {
        if (m_ended)
            return;
        m_error = std::move(error);
        if (m_file.isOpen())
            m_file.close();
        if (m_created)
            QFile::remove(m_file.fileName());
        finish();
    }

    void finish() {
        m_ended = true;
        m_idle.stop();
        m_deadline.stop();
        m_pump.stop();
        m_source.close();
        if (m_reply) {
            m_reply->disconnect(this);
            if (m_reply->isRunning())
                m_reply->abort();
            m_reply->deleteLater();
            m_reply = nullptr;
        }
        emit ended();
    }

    QUrl m_url;
    QFile m_file;
    QFile m_source;
    qint64 m_chunkSize;
    // The exact size asked for, or 0; the most bytes the body may hold.
    qint64 m_expected;
    qint64 m_limit;
    qint64 m_deadlineBaseMs;
    qint64 m_minimumRate;
    // The length the answer announced, or -1.
    qint64 m_announced = -1;
    QPointer<QNetworkReply> m_reply;
    QElapsedTimer m_started;
    QTimer m_idle;
    QTimer m_deadline;
    QTimer m_pump;
    std::exception_ptr m_error;
    std::exception_ptr m_startError;
    qint64 m_written = 0;
    bool m_headChecked = false;
    bool m_created = false;
    bool m_ended = false;
};

struct DeleteLater {
    void operator()(QObject* object) const { object->deleteLater(); }
};

// Shared by the client and its running transfers, so that a transfer that
// ends after the client is gone still finds its pool.
struct ClientState {
    QString userAgent;
    QtHttpClientFactory::Options options;
    std::vector<std::unique_ptr<QNetworkAccessManager>> managers;
    std::vector<int> load;
    QSet<FileTransfer*> active;
    bool closed = false;
};

QCoro::Task<qint64> runTransfer(std::shared_ptr<ClientState> state, QUrl url, QString filePath,
                                qint64 expectedBytes) {
    if (state->closed)
        throw std::runtime_error("HTTP client closed");
    std::unique_ptr<FileTransfer, DeleteLater> transfer(
        new FileTransfer(url, filePath, expectedBytes, state->options));
    if (url.isLocalFile()) {
        transfer->startCopy();
    } else {
        size_t pick = 0;
        for (size_t i = 1; i < state->managers.size(); ++i) {
            if (state->load[i] < state->load[pick])
                pick = i;
        }
        transfer->managerIndex = static_cast<int>(pick);
        ++state->load[pick];
        transfer->startHttp(state->managers[pick].get(), state->userAgent);
    }
    state->active.insert(transfer.get());
    if (!transfer->isEnded())
        co_await qCoro(transfer.get(), &FileTransfer::ended);
    state->active.remove(transfer.get());
    if (transfer->managerIndex >= 0)
        --state->load[static_cast<size_t>(transfer->managerIndex)];
    if (transfer->error())
        std::rethrow_exception(transfer->error());
    co_return transfer->bytesWritten();
}

class QtHttpClient final : public HttpClient {
public:
    QtHttpClient(const QString& userAgent, const QtHttpClientFactory::Options& options)
        : m_state(std::make_shared<ClientState>()) {
        m_state->userAgent = userAgent;
        m_state->options = options;
        const int count = std::max(1, options.managerCount);
        for (int i = 0; i < count; ++i) {
            m_state->managers.push_back(std::make_unique<QNetworkAccessManager>());
            m_state->load.push_back(0);
        }
    }

    ~QtHttpClient() override { close(); }

    QCoro::Task<qint64> downloadToFile(QUrl url, QString filePath, qint64 expectedBytes) override {
        return runTransfer(m_state, std::move(url), std::move(filePath), expectedBytes);
    }

    void close() override {
        m_state->closed = true;
        const QSet<FileTransfer*> running = m_state->active;
        for (FileTransfer* transfer : running)
            transfer->abort(QStringLiteral("Transfer cancelled"));
    }

private:
    std::shared_ptr<ClientState> m_state;
};

} // namespace

QtHttpClientFactory::QtHttpClientFactory()
    : QtHttpClientFactory(Options{}) {}

QtHttpClientFactory::QtHttpClientFactory(Options options)
    : m_options(options) {}

std::unique_ptr<HttpClient> QtHttpClientFactory::open(const QString& userAgent) {
    return std::make_unique<QtHttpClient>(userAgent, m_options);
}

} // namespace marlevo

#include "qt_http_client.moc"
