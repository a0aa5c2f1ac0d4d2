/*
 * Keeps secrets in the system keychain through QtKeychain jobs. Each operation builds a
 * self-deleting job for the service and key, starts it, awaits its finished signal, and then reads
 * the result. A read yields the text or nothing, a write yields success or failure, and a delete
 * ignores errors.
 */
#include "platform/qt/keychain_credential_store.h"

#include <QLoggingCategory>

#include <qcoro/qcorosignal.h>
#include <qt6keychain/keychain.h>

namespace marlevo {

Q_LOGGING_CATEGORY(lcCredentials, "marlevo.credentials")

namespace {

// Jobs live on the heap and delete themselves once finished.
template <class Job> Job* makeJob(const QString& service, const QString& key) {
    auto* job = new Job(service);
    job->setAutoDelete(true);
    // With insecure fallback off, an unavailable keychain makes the job fail. The secret is not
    // stored anywhere else.
    job->setInsecureFallback(false);
    job->setKey(key);
    return job;
}

} // namespace

KeychainCredentialStore::KeychainCredentialStore(QString service)
    : m_service(std::move(service)) {}

QCoro::Task<std::optional<QString>> KeychainCredentialStore::readSecret(QString key) {
    auto* job = makeJob<QKeychain::ReadPasswordJob>(m_service, key);
    job->start();
    // finished is declared on QKeychain::Job, hence the cast to the base class for qCoro.
    co_await qCoro(static_cast<QKeychain::Job*>(job), &QKeychain::Job::finished);
    if (job->error() != QKeychain::NoError) {
        // A missing entry is the normal "no secret" result and is not logged. Every other error is
        // logged, and both cases yield nullopt.
        if (job->error() != QKeychain::EntryNotFound)
            qCDebug(lcCredentials) << "keychain read unavailable:" << job->errorString();
        co_return std::nullopt;
    }
    co_return job->textData();
}

QCoro::Task<bool> KeychainCredentialStore::writeSecret(QString key, QString value) {
    auto* job = makeJob<QKeychain::WritePasswordJob>(m_service, key);
    job->setTextData(value);
    job->start();
    co_await qCoro(static_cast<QKeychain::Job*>(job), &QKeychain::Job::finished);
    if (job->error() != QKeychain::NoError) {
        qCDebug(lcCredentials) << "keychain write unavailable:" << job->errorString();
        co_return false;
    }
    co_return true;
}

QCoro::Task<> KeychainCredentialStore::deleteSecret(QString key) {
    auto* job = makeJob<QKeychain::DeletePasswordJob>(m_service, key);
    job->start();
    // Errors from the delete are neither checked nor reported to the caller.
    co_await qCoro(static_cast<QKeychain::Job*>(job), &QKeychain::Job::finished);
}

} // namespace marlevo
