#pragma once

#include "core/platform/http_client.h"

#include <chrono>

namespace marlevo {

// HTTP through QNetworkAccessManager. One manager runs at most six requests
// to one host at once, so each client keeps a small pool of managers and
// gives every transfer to the least busy one. Bodies are streamed to disk
// through a bounded read buffer.
class QtHttpClientFactory final : public HttpClientFactory {
public:
    struct Options {
        // Managers per client: 3 carry up to 18 parallel transfers to one host.
        int managerCount = 3;
        // A transfer that receives no bytes for this long fails.
        std::chrono::milliseconds idleTimeout{30000};
        // Bytes held in memory per transfer at most (besides the socket's own).
        qint64 readBufferSize = 1024 * 1024;
    };

    QtHttpClientFactory();
    explicit QtHttpClientFactory(Options options);

    std::unique_ptr<HttpClient> open(const QString& userAgent) override;

private:
    Options m_options;
};

} // namespace marlevo
