#include "jwt.h"

#include <QJsonDocument>
#include <QMessageAuthenticationCode>

#include <optional>

namespace marlevo::devbackend {

namespace {

// Base64url without trailing "=" is the encoding of every JWT part, so a signature built here can
// be compared as text with a token's third part.
constexpr auto kBase64Url = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

QByteArray signature(const QByteArray& signingInput, const QByteArray& secret) {
    return QMessageAuthenticationCode::hash(signingInput, secret, QCryptographicHash::Sha256)
        .toBase64(kBase64Url);
}

// Every byte pair is XOR-ed into one accumulator and only the length check returns early, so the
// loop's time does not depend on where the first differing byte lies.
bool sameBytes(const QByteArray& a, const QByteArray& b) {
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// AbortOnBase64DecodingErrors makes any character outside the base64url alphabet a failure; a part
// that decodes but is not a JSON object also gives nullopt.
std::optional<QJsonObject> decodePart(const QByteArray& part) {
    const auto decoded = QByteArray::fromBase64Encoding(
        part, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(*decoded, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

} // namespace

QByteArray signJwt(const QJsonObject& claims, const QByteArray& secret) {
    const QJsonObject header{{QStringLiteral("alg"), QStringLiteral("HS256")},
                             {QStringLiteral("typ"), QStringLiteral("JWT")}};
    const QByteArray input =
        QJsonDocument(header).toJson(QJsonDocument::Compact).toBase64(kBase64Url) + '.' +
        QJsonDocument(claims).toJson(QJsonDocument::Compact).toBase64(kBase64Url);
    return input + '.' + signature(input, secret);
}

// Checks run in a fixed order: three parts, decodable header and claims, alg HS256, signature,
// then a numeric "exp". Format and claim failures set only the detail and keep JwtCheck's default
// status. Claims are returned only for Expired or Valid results, which are reached only after the
// signature has matched.
JwtCheck verifyJwt(const QByteArray& token, const QByteArray& secret, qint64 nowSeconds,
                   int leewaySeconds) {
    JwtCheck check;
    const QList<QByteArray> parts = token.split('.');
    if (parts.size() != 3) {
        check.detail = QStringLiteral("Expected 3 parts in JWT; got %1").arg(parts.size());
        return check;
    }
    const auto header = decodePart(parts[0]);
    const auto claims = decodePart(parts[1]);
    if (!header || !claims) {
        check.detail = QStringLiteral("token is malformed: could not decode the token");
        return check;
    }
    if (header->value(QStringLiteral("alg")).toString() != QStringLiteral("HS256")) {
        check.status = JwtCheck::Status::BadSignature;
        check.detail = QStringLiteral("signing method is not HS256");
        return check;
    }
    if (!sameBytes(signature(parts[0] + '.' + parts[1], secret), parts[2])) {
        check.status = JwtCheck::Status::BadSignature;
        check.detail = QStringLiteral("signature is invalid");
        return check;
    }
    const QJsonValue exp = claims->value(QStringLiteral("exp"));
    if (!exp.isDouble()) {
        check.detail = QStringLiteral("token has invalid claims: exp claim is required");
        return check;
    }
    // Fractional exp is truncated toward zero. With exp 1000 and leeway 30, the token is valid up
    // to now 1029 and expired from 1030.
    if (static_cast<qint64>(exp.toDouble()) + leewaySeconds <= nowSeconds) {
        check.status = JwtCheck::Status::Expired;
        check.detail = QStringLiteral("token has invalid claims: token is expired");
        check.claims = *claims;
        return check;
    }
    check.status = JwtCheck::Status::Valid;
    check.claims = *claims;
    return check;
}

} // namespace marlevo::devbackend
