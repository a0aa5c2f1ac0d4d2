#pragma once

#include "core/platform/asset_store.h"

#include <QHash>

namespace marlevo::test {

// Assets held in memory. Counts reads per path; can answer after a turn of
// the event loop, as a slow store would.
class FakeAssetStore final : public AssetStore {
public:
    void setFile(const QString& path, QByteArray bytes) { m_files.insert(path, std::move(bytes)); }
    void removeFile(const QString& path) { m_files.remove(path); }
    void setAsynchronous(bool asynchronous) { m_asynchronous = asynchronous; }

    int readCount(const QString& path) const { return m_reads.value(path); }

    QCoro::Task<QByteArray> loadText(QString path) override;

private:
    QHash<QString, QByteArray> m_files;
    QHash<QString, int> m_reads;
    bool m_asynchronous = false;
};

} // namespace marlevo::test
