#pragma once

#include "core/platform/file_system.h"

namespace marlevo {

// Local files through Qt. The support directory is the platform's
// application data location unless one is given.
class QtFileSystem final : public FileSystem {
public:
    explicit QtFileSystem(QString supportDirectory = {});

    QString applicationSupportDirectory() const override;
    bool exists(const QString& path) const override;
    qint64 fileSize(const QString& path) const override;
    bool ensureDirectory(const QString& path) override;
    bool removeFile(const QString& path) override;
    bool replaceFile(const QString& from, const QString& to) override;

private:
    QString m_supportDirectory;
};

} // namespace marlevo
