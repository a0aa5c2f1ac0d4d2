#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace marlevo {

// The operating system's store of secrets. Where none is available, reads
// give nothing and writes report false: callers then keep secrets in memory.
class CredentialStore {
public:
    virtual ~CredentialStore() = default;

    virtual QCoro::Task<std::optional<QString>> readSecret(QString key) = 0;
    // True when the secret was stored.
    virtual QCoro::Task<bool> writeSecret(QString key, QString value) = 0;
    virtual QCoro::Task<> deleteSecret(QString key) = 0;
};

} // namespace marlevo
