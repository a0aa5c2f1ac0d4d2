#pragma once

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

namespace marlevo {

// The files shipped with the application, named by their asset path
// ("assets/data/listening_tests_metadata.json").
class AssetStore {
public:
    virtual ~AssetStore() = default;

    // The file's UTF-8 text. Throws std::runtime_error naming the path when
    // the asset does not exist or cannot be read.
    virtual QCoro::Task<QByteArray> loadText(QString path) = 0;
};

} // namespace marlevo
