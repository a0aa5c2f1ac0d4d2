#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

namespace marlevo::devbackend {

struct BackendConfig {
    QString publishableKey;
    QByteArray jwtSecret;
    QString baseUrl; // http://127.0.0.1:<port>, the issuer prefix of the tokens
    // Access token lifetime; 0 or less issues tokens that have already expired.
    int jwtExpirySeconds = 3600;
    // Tolerance for "exp" on table requests (the table service allows 30 s of clock skew).
    int jwtLeewaySeconds = 30;
    // A used refresh token presented again within this time gives the session's current one.
    int refreshReuseSeconds = 10;
    // When set, a new account must be confirmed before password sign-in.
    bool confirmEmail = false;
};

// Local-only: the access tokens an account was issued up to a moment count as
// expired from then on (POST /dev/v1/expire), so that tests can make a
// client hold an expired token without waiting for it.
class TokenCutoffs {
public:
    // Tokens of the user issued at or before `nowSeconds` count as expired.
    void expireIssuedUpTo(const QString& userId, qint64 nowSeconds) {
        cutoffs_.insert(userId, nowSeconds);
    }
    bool isCutOff(const QString& userId, qint64 issuedAt) const {
        const auto found = cutoffs_.constFind(userId);
        return found != cutoffs_.constEnd() && issuedAt <= *found;
    }
    // The "iat" of a token issued now: after the user's cut-off even within its second.
    qint64 issueTime(const QString& userId, qint64 nowSeconds) const {
        const auto found = cutoffs_.constFind(userId);
        return found != cutoffs_.constEnd() && nowSeconds <= *found ? *found + 1 : nowSeconds;
    }

private:
    QHash<QString, qint64> cutoffs_;
};

} // namespace marlevo::devbackend
