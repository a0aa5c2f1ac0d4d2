#pragma once

#include "core/platform/asset_store.h"

namespace marlevo {

// Reads assets below a root: the compiled-in Qt resources (":/") by
// default, or a directory on disk.
class QtAssetStore final : public AssetStore {
public:
    explicit QtAssetStore(QString root = QStringLiteral(":/"));

    QCoro::Task<QByteArray> loadText(QString path) override;

    // The synchronous read behind loadText.
    QByteArray readText(const QString& path) const;

private:
    QString m_root;
};

} // namespace marlevo
