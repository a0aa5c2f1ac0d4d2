#pragma once

#include <QByteArray>
#include <QString>

namespace marlevo::devbackend {

struct BackendConfig {
    QString publishableKey;
    QByteArray jwtSecret;
    QString baseUrl; // http://127.0.0.1:<port>, the issuer prefix of the tokens
    int jwtExpirySeconds = 3600;
    // Tolerance for "exp" on table requests (the table service allows 30 s of clock skew).
    int jwtLeewaySeconds = 30;
    // A used refresh token presented again within this time gives the session's current one.
    int refreshReuseSeconds = 10;
    // When set, a new account must be confirmed before password sign-in.
    bool confirmEmail = false;
};

} // namespace marlevo::devbackend
