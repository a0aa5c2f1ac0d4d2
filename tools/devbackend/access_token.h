#pragma once

#include <QByteArray>
#include <QJsonObject>

namespace marlevo::devbackend {

// HS256 JSON Web Tokens, signed and verified with libjwt.
QByteArray signJwt(const QJsonObject& claims, const QByteArray& secret);

struct JwtCheck {
    enum class Status { Valid, Malformed, BadSignature, Expired };
    Status status = Status::Malformed;
    QString detail; // why it failed, for the error bodies
    QJsonObject claims;
};

// Checks the structure, the algorithm, the signature and "exp" (with the
// given tolerance in seconds) of a token.
JwtCheck verifyJwt(const QByteArray& token, const QByteArray& secret, qint64 nowSeconds,
                   int leewaySeconds);

} // namespace marlevo::devbackend
