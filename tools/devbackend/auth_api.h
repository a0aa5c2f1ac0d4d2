#pragma once

#include "backend_config.h"
#include "http_server.h"

#include <QJsonObject>

namespace marlevo::devbackend {

// The accounts part of the protocol (/auth/v1): sign-up, password and
// refresh-token grants, the current user, metadata update and sign-out.
class AuthApi {
public:
    AuthApi(const BackendConfig& config, TokenCutoffs& cutoffs)
        : config_(config)
        , cutoffs_(cutoffs) {}

    // route: the path after "/auth/v1", e.g. "/token".
    HttpResponse handle(const HttpRequest& request, const QString& route);
    // Local-only helper: marks an account's e-mail address as confirmed.
    HttpResponse confirmEmail(const HttpRequest& request);
    // Local-only helper: the account's access tokens issued so far count as expired.
    HttpResponse expireAccessTokens(const HttpRequest& request);

private:
    HttpResponse signUp(const HttpRequest& request);
    HttpResponse token(const HttpRequest& request);
    QJsonObject passwordGrant(const QJsonObject& body);
    QJsonObject refreshGrant(const QJsonObject& body);
    HttpResponse getUser(const HttpRequest& request);
    HttpResponse updateUser(const HttpRequest& request);
    HttpResponse logout(const HttpRequest& request);

    QJsonObject userJson(const QString& userId) const;
    QJsonObject issueSession(const QString& userId, const QString& sessionId,
                             const QString& refreshToken) const;
    QString newRefreshToken(const QString& userId, const QString& sessionId,
                            const QString& parent) const;
    // The verified claims of the request's bearer token (the user and session must still exist).
    QJsonObject requireUser(const HttpRequest& request) const;

    const BackendConfig& config_;
    TokenCutoffs& cutoffs_;
};

} // namespace marlevo::devbackend
