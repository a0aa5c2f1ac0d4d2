/*
 * Signs and verifies HS256 JSON Web Tokens with libjwt for the development backend. The libjwt
 * token objects and the strings libjwt allocates are held in unique_ptr handles with custom
 * deleters, so every early throw or return frees them. verifyJwt tests, in order, the three-part
 * shape, a decodable header and payload, the declared algorithm, the signature and then exp. It
 * stops at the first failure, so the status and detail say which step failed.
 */
#include "access_token.h"

#include <QJsonDocument>

#include <jwt.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>

namespace marlevo::devbackend {

namespace {

struct JwtDeleter {
    void operator()(jwt_t* token) const { jwt_free(token); }
};
using JwtHandle = std::unique_ptr<jwt_t, JwtDeleter>;

// The strings returned by jwt_encode_str and jwt_get_grants_json are released with std::free.
struct CStringDeleter {
    void operator()(char* text) const { std::free(text); }
};
using CString = std::unique_ptr<char, CStringDeleter>;

const unsigned char* keyBytes(const QByteArray& secret) {
    return reinterpret_cast<const unsigned char*>(secret.constData());
}

// AbortOnBase64DecodingErrors makes stray characters a failure instead of skipping them; a part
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
    jwt_t* raw = nullptr;
    if (jwt_new(&raw) != 0)
        throw std::runtime_error("jwt_new failed");
    const JwtHandle token(raw);
    const QByteArray json = QJsonDocument(claims).toJson(QJsonDocument::Compact);
    if (jwt_add_grants_json(token.get(), json.constData()) != 0 ||
        jwt_set_alg(token.get(), JWT_ALG_HS256, keyBytes(secret),
                    static_cast<int>(secret.size())) != 0)
        throw std::runtime_error("cannot build the access token");
    const CString encoded(jwt_encode_str(token.get()));
    if (!encoded)
        throw std::runtime_error("cannot sign the access token");
    return QByteArray(encoded.get());
}

JwtCheck verifyJwt(const QByteArray& token, const QByteArray& secret, qint64 nowSeconds,
                   int leewaySeconds) {
    JwtCheck check;
    // The structure is looked at first so that the answers can tell a
    // malformed token from a forged one, as the hosted services do.
    const QList<QByteArray> parts = token.split('.');
    // Example: "a.b" gives "Expected 3 parts in JWT; got 2", with the status left at its default,
    // Malformed.
    if (parts.size() != 3) {
        check.detail = QStringLiteral("Expected 3 parts in JWT; got %1").arg(parts.size());
        return check;
    }
    const auto header = decodePart(parts[0]);
    // A zero byte is refused because jwt_decode takes a C string and would read only the part
    // before it.
    if (!header || !decodePart(parts[1]) || token.contains('\0')) {
        check.detail = QStringLiteral("token is malformed: could not decode the token");
        return check;
    }
    // The declared algorithm is tested here and libjwt's decoded algorithm again below, so a token
    // naming another algorithm counts as a bad signature, not a malformed one.
    if (header->value(QStringLiteral("alg")).toString() != QStringLiteral("HS256")) {
        check.status = JwtCheck::Status::BadSignature;
        check.detail = QStringLiteral("signing method is not HS256");
        return check;
    }
    jwt_t* raw = nullptr;
    const int decoded =
        jwt_decode(&raw, token.constData(), keyBytes(secret), static_cast<int>(secret.size()));
    // Wrapped before the result is tested, so anything jwt_decode allocated is freed on failure
    // too.
    const JwtHandle verified(raw);
    if (decoded != 0 || !verified || jwt_get_alg(verified.get()) != JWT_ALG_HS256) {
        check.status = JwtCheck::Status::BadSignature;
        check.detail = QStringLiteral("signature is invalid");
        return check;
    }
    const CString grants(jwt_get_grants_json(verified.get(), nullptr));
    const QJsonObject claims =
        grants ? QJsonDocument::fromJson(QByteArray(grants.get())).object() : QJsonObject();
    const QJsonValue exp = claims.value(QStringLiteral("exp"));
    // exp must be a JSON number; a string exp is reported as if the claim were absent.
    if (!exp.isDouble()) {
        check.detail = QStringLiteral("token has invalid claims: exp claim is required");
        return check;
    }
    // Claims are returned for expired tokens as well, but not after any earlier failure.
    check.claims = claims;
    // A fractional exp is truncated. Example: exp 1000 and leeway 30 pass while now is below 1030
    // and count as expired from 1030.
    if (static_cast<qint64>(exp.toDouble()) + leewaySeconds <= nowSeconds) {
        check.status = JwtCheck::Status::Expired;
        check.detail = QStringLiteral("token has invalid claims: token is expired");
        return check;
    }
    check.status = JwtCheck::Status::Valid;
    return check;
}

} // namespace marlevo::devbackend
