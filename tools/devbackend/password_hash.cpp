/*
 * Hashes and checks passwords with bcrypt through libcrypt's reentrant calls. hashPassword asks
 * crypt_gensalt_rn for a fresh "$2b$" setting at cost 10 and hashes with it. verifyPassword passes
 * the stored hash itself as the setting, so crypt_r reuses that hash's salt and cost, then
 * compares the two strings. Both go through runCrypt, which turns every failure into an empty
 * array.
 */
#include "password_hash.h"

#include <crypt.h>

#include <cstring>
#include <memory>
#include <stdexcept>

namespace marlevo::devbackend {

namespace {

constexpr unsigned long kBcryptCost = 10;

QByteArray runCrypt(const QByteArray& password, const char* setting) {
    // Each call gets its own zeroed crypt_data, so concurrent calls share no scratch state.
    auto data = std::make_unique<crypt_data>();
    std::memset(data.get(), 0, sizeof(crypt_data));
    const char* result = crypt_r(password.constData(), setting, data.get());
    // libxcrypt returns a string starting with "*" on failure.
    if (result == nullptr || result[0] == '*')
        return {};
    return QByteArray(result);
}

} // namespace

QByteArray hashPassword(const QByteArray& password) {
    char setting[CRYPT_GENSALT_OUTPUT_SIZE];
    // Passing no random bytes lets libxcrypt draw the salt itself.
    if (crypt_gensalt_rn("$2b$", kBcryptCost, nullptr, 0, setting, sizeof setting) == nullptr)
        throw std::runtime_error("crypt_gensalt_rn failed");
    QByteArray hash = runCrypt(password, setting);
    if (hash.isEmpty())
        throw std::runtime_error("crypt_r failed");
    return hash;
}

bool verifyPassword(const QByteArray& password, const QByteArray& hash) {
    // Only bcrypt-style hashes are accepted, and any other stored text fails without calling
    // crypt.
    if (!hash.startsWith("$2"))
        return false;
    const QByteArray computed = runCrypt(password, hash.constData());
    if (computed.size() != hash.size())
        return false;
    // Differences are ORed over every byte instead of stopping at the first mismatch, so the loop
    // always runs the full length.
    unsigned char diff = 0;
    for (qsizetype i = 0; i < hash.size(); ++i)
        diff |= static_cast<unsigned char>(computed[i] ^ hash[i]);
    return diff == 0;
}

} // namespace marlevo::devbackend
