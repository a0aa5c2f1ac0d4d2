/*
 * Downloads the files of a shipped media manifest into a local cache root. _ensureBundle resolves
 * the root, reads the manifest and the stored version, and measures which files are present. When
 * work remains it creates a shared Run and loops: it starts transfers up to the controller's
 * concurrency, waits on the Run's one-shot transferEnded, and repeats until nothing is in flight.
 * Each startDownload runs _downloadItem, which checks the path and URL, writes a ".part" file and
 * renames it into place, then updates the Run's counters and wakes the loop. If any file failed,
 * the run ends failed; otherwise _markCompleted stores the version and the completion time.
 */
#include "application/media_bundle_bootstrap_notifier.h"

#include "core/media/adaptive_bootstrap_concurrency_controller.h"
#include "core/media/media_cache.h"
#include "core/media/media_log.h"
#include "core/utils/pending_operation.h"
#include "core/utils/time_text.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QPointer>
#include <QUrl>

#include <exception>
#include <stdexcept>

namespace marlevo {

namespace {

using Phase = MediaBundleBootstrapPhase;
using Changes = MediaBundleBootstrapState::Changes;

// Callers catch std::exception and report e.what(), so the message becomes the error text.
[[noreturn]] void fail(const QString& message) {
    throw std::runtime_error(message.toStdString());
}

// The deepest existing directory on the way to path.
QString existingAncestor(QString path) {
    // Walks up parent paths until one exists. The parent == path check stops at the top, where the
    // parent of "/" is "/" itself. Example: "/c/media/a/b.mp3", where only "/c/media" exists,
    // gives "/c/media". An empty path comes back empty.
    while (!path.isEmpty() && !QFileInfo::exists(path)) {
        const QString parent = QFileInfo(path).path();
        if (parent == path)
            break;
        path = parent;
    }
    return path;
}

// True when writing at path stays below root once links are followed.
bool staysBelow(const QString& root, const QString& path) {
    // canonicalFilePath resolves links and gives an empty string for a path that does not exist,
    // and an empty result refuses. The added '/' keeps "/c/media2" from counting as below
    // "/c/media".
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    const QString canonicalAncestor = QFileInfo(existingAncestor(path)).canonicalFilePath();
    if (canonicalRoot.isEmpty() || canonicalAncestor.isEmpty())
        return false;
    return canonicalAncestor == canonicalRoot || canonicalAncestor.startsWith(canonicalRoot + u'/');
}

// Makes each error fit on one line in the Run's error list. "\r\n" is replaced first, so it
// becomes one space and not two.
QString singleLine(QString text) {
    text = text.trimmed();
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    text.replace(u'\n', u' ');
    text.replace(u'\r', u' ');
    return text;
}

} // namespace

// One run of the bootstrap: shared by the scheduling loop and its transfers,
// so that transfers still ending after the holder is gone find their state.
struct MediaBundleBootstrapNotifier::Run {
    // Cleared when the holder goes: the loop then ends at its next wake-up.
    QPointer<MediaBundleBootstrapNotifier> owner;
    // Shared with the notifier, so transfers can still write files after the owner is gone.
    std::shared_ptr<FileSystem> fileSystem;
    QString root;
    qint64 totalBytes = 0;
    // A single client is opened per run and used by every transfer. It is closed when the loop
    // ends, on failure, or by the destructor.
    std::unique_ptr<HttpClient> client;
    detail::AdaptiveBootstrapConcurrencyController controller;
    // One "relativePath: message" line per failed file. The first line becomes the run's error
    // message.
    QStringList errors;
    // Transfers started and not yet ended. The loop stops once this is 0 after a turn.
    int inFlight = 0;
    // Starts from the files already present, so progress counts them as done.
    int completedItems = 0;
    qint64 completedBytes = 0;
    // The scheduling loop's current wait: a fresh one-shot per turn, made
    // before the turn starts transfers, so that a transfer ending at any
    // moment (even while it is being started) finishes the wait the loop is
    // in or is about to enter.
    std::shared_ptr<PendingOperation> transferEnded;
};

// m_fileSystem is declared before m_mediaCache and so is already set when a default MediaCache is
// built from it for a null mediaCache.
MediaBundleBootstrapNotifier::MediaBundleBootstrapNotifier(std::shared_ptr<AssetStore> assets,
                                                           std::shared_ptr<KeyValueStore> store,
                                                           std::shared_ptr<FileSystem> fileSystem,
                                                           std::shared_ptr<Clock> clock,
                                                           std::shared_ptr<HttpClientFactory> http,
                                                           std::shared_ptr<MediaCache> mediaCache,
                                                           QObject* parent)
    : Notifier(MediaBundleBootstrapState::initial(), parent)
    , m_assets(std::move(assets))
    , m_store(std::move(store))
    , m_fileSystem(std::move(fileSystem))
    , m_clock(std::move(clock))
    , m_http(std::move(http))
    , m_mediaCache(mediaCache ? std::move(mediaCache)
                              : std::make_shared<MediaCache>(m_fileSystem)) {}

// Without a run in progress, there is nothing to stop.
MediaBundleBootstrapNotifier::~MediaBundleBootstrapNotifier() {
    if (!m_run)
        return;
    // The transfers that close() ends wake the loop at once; it finds no owner.
    m_run->owner = nullptr;
    // Closing the client ends the running transfers. Their startDownload calls then find no owner
    // and publish nothing.
    if (m_run->client)
        m_run->client->close();
}

// Only the first call starts a run. The task from _ensureBundle is not awaited here, so build
// returns the state as it stands at the run's first suspension.
const MediaBundleBootstrapState& MediaBundleBootstrapNotifier::build() {
    if (!m_started) {
        m_started = true;
        publish(MediaBundleBootstrapState::initial());
        _ensureBundle();
    }
    return state();
}

QCoro::Task<> MediaBundleBootstrapNotifier::retry() {
    // A call while a run is in progress does nothing. Setting m_started also keeps a later build()
    // from starting a second run.
    if (m_running)
        co_return;
    m_started = true;
    publish(MediaBundleBootstrapState::initial());
    co_await _ensureBundle();
}

MediaBundleBootstrapNotifier::ManifestPresence
MediaBundleBootstrapNotifier::_measurePresence(const QString& root,
                                               const MediaBundleManifest& manifest) const {
    ManifestPresence presence;
    for (const MediaBundleItem& item : manifest.items) {
        qint64 length = -1;
        // A refused path is never looked up, so length stays -1 and the item counts as missing.
        if (mediaRelativePathProblem(item.relativePath).isEmpty())
            length = m_fileSystem->fileSize(root + u'/' + item.relativePath);
        // Example: size 1000 with a 900-byte file makes the item missing. Size 0 with a 500-byte
        // file makes it present and adds 500 bytes.
        if (length >= 0 && (item.sizeBytes <= 0 || length == item.sizeBytes)) {
            ++presence.presentItems;
            presence.presentBytes += item.sizeBytes > 0 ? item.sizeBytes : length;
        } else {
            presence.missingItems.append(item);
        }
    }
    return presence;
}

QCoro::Task<> MediaBundleBootstrapNotifier::_ensureBundle() {
    // The notifier may be destroyed while the coroutine is suspended. Every await is followed by a
    // check of self, and the coroutine returns without touching members when it is gone.
    const QPointer<MediaBundleBootstrapNotifier> self(this);
    m_running = true;
    QString failure;
    try {
        const QString root = co_await m_mediaCache->ensureDesktopMediaCacheRoot();
        if (!self)
            co_return;
        // A blank cache root means nothing is to be stored locally, so the run ends as notRequired
        // without reading the manifest.
        if (root.trimmed().isEmpty()) {
            Changes c;
            c.phase = Phase::notRequired;
            c.completedItems = 0;
            c.completedBytes = 0;
            c.activeConcurrency = 0;
            c.transferSpeedBytesPerSecond = 0;
            c.estimatedRemainingSeconds = -1;
            publish(state().copyWith(c));
            m_running = false;
            emit runFinished();
            co_return;
        }

        const QByteArray bytes =
            co_await m_assets->loadText(QString::fromLatin1(MediaBundleManifest::assetPath));
        if (!self)
            co_return;
        const MediaBundleManifest manifest = MediaBundleManifest::parse(bytes);
        const QString version = manifest.version();
        const int itemCount = static_cast<int>(manifest.items.size());
        const qint64 totalBytes = manifest.totalBytes();

        MediaBundleBootstrapState base = MediaBundleBootstrapState::initial();
        base.totalItems = itemCount;
        base.totalBytes = totalBytes;
        base.bundleVersion = version;

        // An empty manifest stores its version as completed and finishes without touching the
        // network.
        if (manifest.items.isEmpty()) {
            co_await _markCompleted(version);
            if (!self)
                co_return;
            base.phase = Phase::completed;
            publish(base);
            m_running = false;
            emit runFinished();
            co_return;
        }

        const std::optional<QString> stored =
            co_await m_store->getString(QString::fromLatin1(versionKey));
        if (!self)
            co_return;
        const QString storedVersion = stored.value_or(QString()).trimmed();
        const ManifestPresence presence = _measurePresence(root, manifest);
        qCDebug(lcMedia) << "media bundle" << version << "stored" << storedVersion << "present"
                         << presence.presentItems << "missing" << presence.missingItems.size();

        // Both conditions are needed: the same version with a missing file downloads, and a new
        // version with every file present goes through the run below. That run starts no transfer
        // and only stores the new version.
        if (storedVersion == version && presence.missingItems.isEmpty()) {
            base.phase = Phase::completed;
            base.completedItems = itemCount;
            base.completedBytes = totalBytes;
            base.estimatedRemainingSeconds = 0;
            publish(base);
            m_running = false;
            emit runFinished();
            co_return;
        }

        // m_run keeps the run reachable so the destructor can close its client and clear its
        // owner.
        auto run = std::make_shared<Run>();
        run->owner = this;
        run->fileSystem = m_fileSystem;
        run->root = root;
        run->totalBytes = totalBytes;
        run->completedItems = presence.presentItems;
        run->completedBytes = presence.presentBytes;
        m_run = run;

        base.phase = Phase::downloading;
        base.completedItems = presence.presentItems;
        base.completedBytes = presence.presentBytes;
        base.activeConcurrency = run->controller.currentConcurrency();
        publish(base);

        // The thrown error is caught below and ends the run as failed.
        if (!m_http)
            fail(QStringLiteral("No HTTP client available for the media download"));
        run->client = m_http->open(QString::fromLatin1(userAgent));

        const QList<MediaBundleItem>& missing = presence.missingItems;
        qsizetype next = 0;
        for (;;) {
            // Example: concurrency 3 and 10 missing files. The first turn starts 3 transfers. Each
            // time one ends, the wait finishes and the next turn starts another, as far as the
            // controller's current concurrency allows.
            const auto transferEnded = std::make_shared<PendingOperation>();
            run->transferEnded = transferEnded;
            while (next < missing.size() && run->inFlight < run->controller.currentConcurrency()) {
                ++run->inFlight;
                startDownload(run, missing.at(next++));
            }
            // No transfer is left, because all were started and each has ended.
            if (run->inFlight == 0)
                break;
            co_await transferEnded->wait();
            // The destructor cleared owner. The coroutine returns without publishing or emitting
            // anything.
            if (!self || !run->owner)
                co_return;
        }
        // Reached only after every transfer has ended, so closing the client cuts nothing short.
        run->client->close();

        // A single failed file fails the whole run. The version is not stored, so the next run
        // measures the files again.
        if (!run->errors.isEmpty()) {
            qCWarning(lcMedia) << "media bundle download failed for" << run->errors.size()
                               << "files; first:" << run->errors.first();
            Changes c;
            c.phase = Phase::failed;
            c.errorMessage = run->errors.first();
            publish(state().copyWith(c));
            m_running = false;
            emit runFinished();
            co_return;
        }

        // The version is stored only after every missing file has arrived.
        co_await _markCompleted(version);
        if (!self)
            co_return;
        Changes c;
        c.phase = Phase::completed;
        c.completedItems = itemCount;
        c.completedBytes = totalBytes;
        c.currentItemLabel = QString();
        c.activeConcurrency = 0;
        c.transferSpeedBytesPerSecond = run->controller.estimatedSpeed(totalBytes);
        c.estimatedRemainingSeconds = 0;
        // Removes any earlier error message from the published state.
        c.clearError = true;
        publish(state().copyWith(c));
    } catch (const std::exception& e) {
        // An exception with an empty message still gets a text, so failure is never null after a
        // catch.
        failure = QString::fromUtf8(e.what());
        if (failure.isEmpty())
            failure = QStringLiteral("Unknown error");
    } catch (...) {
        failure = QStringLiteral("Unknown error");
    }
    if (!self)
        co_return;
    // failure stays null unless one of the catch blocks ran.
    if (!failure.isNull()) {
        qCWarning(lcMedia) << "media bundle bootstrap failed:" << failure;
        // Closes the client so that transfers still running end.
        if (m_run && m_run->client)
            m_run->client->close();
        Changes c;
        c.phase = Phase::failed;
        c.errorMessage = failure;
        publish(state().copyWith(c));
    }
    m_running = false;
    emit runFinished();
}

QCoro::Task<> MediaBundleBootstrapNotifier::_markCompleted(QString version) {
    // The completion time is written in local time.
    const QString now = formatTimestamp(Timestamp::fromDateTime(m_clock->now().toLocalTime()));
    // The store is copied into a local pointer, and the version is taken by value, so both stay
    // alive across the awaits.
    const std::shared_ptr<KeyValueStore> store = m_store;
    co_await store->setString(QString::fromLatin1(versionKey), version);
    co_await store->setString(QString::fromLatin1(completedAtKey), now);
}

// Static and holding its own Run pointer, so it can finish after the notifier is gone. Every
// publish first checks that the owner is still there.
QCoro::Task<> MediaBundleBootstrapNotifier::startDownload(std::shared_ptr<Run> run,
                                                          MediaBundleItem item) {
    QElapsedTimer stopwatch;
    stopwatch.start();
    if (MediaBundleBootstrapNotifier* owner = run->owner) {
        Changes c;
        c.currentItemLabel = item.label();
        // Shows the file being started as the current item.
        owner->publish(owner->state().copyWith(c));
    }

    QString error;
    bool failed = false;
    try {
        // Catching every exception here lets one file fail without stopping the others. The
        // failure is recorded in errors instead.
        co_await _downloadItem(run, item);
    } catch (const std::exception& e) {
        failed = true;
        error = QString::fromUtf8(e.what());
    } catch (...) {
        failed = true;
        error = QStringLiteral("Unknown error");
    }
    const std::chrono::milliseconds elapsed(stopwatch.elapsed());

    if (!failed) {
        ++run->completedItems;
        // Adds the manifest's size for the item, not the number of bytes measured on disk.
        run->completedBytes += item.sizeBytes;
        run->controller.recordSuccess(item.sizeBytes, elapsed);
        if (MediaBundleBootstrapNotifier* owner = run->owner) {
            Changes c;
            c.phase = Phase::downloading;
            c.completedItems = run->completedItems;
            c.completedBytes = run->completedBytes;
            c.activeConcurrency = run->controller.currentConcurrency();
            // Speed and remaining time come from the controller and are given the bytes completed
            // so far.
            c.transferSpeedBytesPerSecond = run->controller.estimatedSpeed(run->completedBytes);
            c.estimatedRemainingSeconds =
                run->controller.estimatedRemainingSeconds(run->completedBytes, run->totalBytes);
            owner->publish(owner->state().copyWith(c));
        }
    } else {
        run->controller.recordFailure(elapsed);
        const QString line = item.relativePath + QStringLiteral(": ") + singleLine(error);
        qCDebug(lcMedia) << "media item failed:" << line;
        run->errors.append(line);
    }
    // Must come before finish(), which resumes the loop at once: the loop then reads inFlight, and
    // a stale count would keep it waiting or stop it from starting the next file.
    --run->inFlight;
    // Finishing resumes the loop at once, which begins its next wait; the
    // copy keeps this one alive until finish() returns.
    if (const std::shared_ptr<PendingOperation> transferEnded = run->transferEnded)
        transferEnded->finish();
}

QCoro::Task<> MediaBundleBootstrapNotifier::_downloadItem(std::shared_ptr<Run> run,
                                                          MediaBundleItem item) {
    // The manifest decides where files are written: nothing may land
    // outside the cache root.
    const QString problem = mediaRelativePathProblem(item.relativePath);
    // Refuses a relative path that mediaRelativePathProblem flags.
    if (!problem.isEmpty())
        fail(QStringLiteral("Refused: ") + problem);
    const QString target = run->root + u'/' + item.relativePath;
    // Refuses the write when it would end outside the root after links are followed, even though
    // the path itself passed the check above.
    if (!staysBelow(run->root, target))
        fail(QStringLiteral("Refused: relative path leaves the media cache: ") + item.relativePath);

    FileSystem& files = *run->fileSystem;
    const QString directory = QFileInfo(target).path();
    // Creates the missing parent directories of the target.
    if (!files.ensureDirectory(directory))
        fail(QStringLiteral("Cannot create directory ") + directory);

    // A stale ".part" of an earlier run is removed, but only a regular file:
    // anything else there (a link, a directory) was not left by a download.
    // The transfer then creates the file anew and never opens through one.
    const QString part = target + QStringLiteral(".part");
    const QFileInfo partInfo(part);
    if (partInfo.isSymLink() || (partInfo.exists() && !partInfo.isFile()))
        fail(QStringLiteral("Refused: ") + part + QStringLiteral(" is not a regular file"));
    if (!files.removeFile(part))
        fail(QStringLiteral("Cannot remove ") + part);

    // Only http, https and file URLs are accepted. The URL is trimmed first.
    const QUrl url(item.publicUrl.trimmed());
    const QString scheme = url.scheme();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https") &&
                           scheme != QLatin1String("file")))
        fail(QStringLiteral("Invalid download URL: ") + item.publicUrl);

    // The client stops a body at once when it announces or passes another
    // size than the manifest's (or, of unknown size, passes its limit).
    std::exception_ptr transferError;
    // The exception is kept and rethrown after the catch, so the ".part" file is removed whatever
    // the error was. Only then is the error sorted by type.
    try {
        co_await run->client->downloadToFile(url, part, item.sizeBytes);
    } catch (...) {
        transferError = std::current_exception();
    }
    if (transferError) {
        files.removeFile(part);
        QString mismatch;
        try {
            std::rethrow_exception(transferError);
        } catch (const HttpBodySizeError& e) {
            // A size error without an expected size is rethrown unchanged. Any other exception
            // type also leaves this try unchanged.
            if (e.expectedBytes() <= 0)
                throw;
            // Example: expected 1000 and announced 1200 gives "got 1200 (announced; not
            // downloaded)". A body stopped at 1001 bytes gives "got at least 1001 (stopped
            // there)".
            QString got = QString::number(e.actualBytes());
            if (e.announced())
                got += QStringLiteral(" (announced; not downloaded)");
            else
                got = QStringLiteral("at least ") + got + QStringLiteral(" (stopped there)");
            mismatch = QStringLiteral("Downloaded size mismatch, expected %1, got %2")
                           .arg(e.expectedBytes())
                           .arg(got);
        }
        // Reached only for a size error with an expected size, so mismatch always holds a message
        // here.
        fail(mismatch);
    }

    // A second size check on the finished file. An unknown manifest size (0 or less) skips it.
    const qint64 length = files.fileSize(part);
    if (item.sizeBytes > 0 && length != item.sizeBytes) {
        files.removeFile(part);
        fail(QStringLiteral("Downloaded size mismatch, expected ") +
             QString::number(item.sizeBytes) + QStringLiteral(", got ") + QString::number(length));
    }
    // One rename replaces an existing target, so it is never half-written.
    if (!files.replaceFile(part, target)) {
        // Removes the ".part" file so that a failed rename leaves no partial file behind.
        files.removeFile(part);
        fail(QStringLiteral("Cannot move ") + part + QStringLiteral(" into place"));
    }
}

} // namespace marlevo
