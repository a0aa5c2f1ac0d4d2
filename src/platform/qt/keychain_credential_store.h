#pragma once

#include "core/platform/credential_store.h"

namespace marlevo {

// Secrets in the system keychain (macOS Keychain, Secret Service on Linux)
// through QtKeychain. Never falls back to a plain file.
class KeychainCredentialStore final : public CredentialStore {
public:
    explicit KeychainCredentialStore(QString service = QStringLiteral("marlevo"));

    QCoro::Task<std::optional<QString>> readSecret(QString key) override;
    QCoro::Task<bool> writeSecret(QString key, QString value) override;
    QCoro::Task<> deleteSecret(QString key) override;

private:
    QString m_service;
};

} // namespace marlevo
