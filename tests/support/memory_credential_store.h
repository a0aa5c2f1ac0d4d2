#pragma once

#include "core/platform/credential_store.h"
#include "core/utils/pending_operation.h"

#include <QHash>
#include <QString>

#include <memory>
#include <optional>

namespace marlevo::test {

// Secrets held in memory, standing in for the system keychain. While a gate
// is set, writes wait for it, as a slow keychain would.
class MemoryCredentialStore final : public CredentialStore {
public:
    QCoro::Task<std::optional<QString>> readSecret(QString key) override {
        const auto it = values.constFind(key);
        co_return it == values.cend() ? std::nullopt : std::optional<QString>(*it);
    }
    QCoro::Task<bool> writeSecret(QString key, QString value) override {
        if (const std::shared_ptr<PendingOperation> held = gate)
            co_await held->settled();
        values.insert(key, value);
        co_return true;
    }
    QCoro::Task<> deleteSecret(QString key) override {
        values.remove(key);
        co_return;
    }

    QHash<QString, QString> values;
    std::shared_ptr<PendingOperation> gate;
};

} // namespace marlevo::test
