#pragma once

#include "core/platform/http_client.h"

#include <chrono>

namespace marlevo {

// HTTP through QNetworkAccessManager. One manager runs at most six requests
// to one host at once, so each client keeps a small pool of managers and
// gives every transfer to the least busy one. Bodies are streamed to disk
// through a bounded read buffer and never grow past the size allowed.
//
// Two clocks end a transfer that does not progress: the idle time-out (no
// byte for a while) and an overall deadline for servers that trickle a byte
// now and then. The deadline of a body of N bytes is
//     deadlineBase + N / minimumBytesPerSecond
// (60 s + N at 16 KiB/s by default: 11 minutes for 10 MB), where N is the
// expected size, else the announced length, else the bytes received so far,
// so that a body of unknown length must keep up that average rate.
class QtHttpClientFactory final : public HttpClientFactory {
public:
    struct Options {
        // Managers per client: 3 carry up to 18 parallel transfers to one host.
        int managerCount = 3;
        // A transfer that receives no bytes for this long fails.
        std::chrono::milliseconds idleTimeout{30000};
        // Bytes held in memory per transfer at most (besides the socket's own).
        qint64 readBufferSize = 1024 * 1024;
        // The most bytes a body of unknown size may hold.
        qint64 unknownSizeLimit = HttpClient::unknownSizeLimit;
        // The overall deadline: this base, plus the body's size at this rate.
        std::chrono::milliseconds deadlineBase{60000};
        qint64 minimumBytesPerSecond = 16 * 1024;
    };

    QtHttpClientFactory();
    explicit QtHttpClientFactory(Options options);

    std::unique_ptr<HttpClient> open(const QString& userAgent) override;

private:
    Options m_options;
};

} // namespace marlevo
